// Publication requests: their undo titles, and one submission per request over engine
// answers faked for the cases the real engine is not asked to give.
#include "collaboration/PublicationRequests.h"

#include "ForwardingEngine.h"
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/ScriptContext.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>

using namespace brevant;
using namespace brevant::test;
using brevant::collaboration::PublicationResult;

namespace {

// Answers the publication call itself and keeps what it was asked.
class ScriptedPublication : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // Must be set before anything is submitted, because the override calls it unchecked and an
    // empty std::function throws std::bad_function_call.
    std::function<QJsonArray()> answer;
    // Names of the publication calls received, including those whose answer threw. Other engine
    // calls are counted by the base class.
    QStringList methods;
    // Never forwards, so the document and options handed in have no influence on the answer.
    QJsonArray publication(const QString& method, const QJsonObject&, const QJsonValue&) override
    {
        methods.append(method);
        return answer();
    }
};

// Small enough to compare whole. The text frame has an x of 0, which lets the change list test
// tell a removed key from a zero value.
constexpr const char* kLayout = R"({
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "t": {"kind": "text", "page": "p", "text": "Hello", "x": 0, "y": 0, "width": 200, "height": 40}
})";

// The project entry's documentType makes this an image document, the kind that production tools
// must refuse.
constexpr const char* kImageDocument = R"({
  "project": {"kind": "project", "documentType": "image", "imageID": "img"},
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "img": {"kind": "image", "page": "p", "x": 0, "y": 0, "width": 400, "height": 300}
})";

// Text that does not parse gives an empty array, which submit would report as no matching changes
// rather than as an error.
QJsonArray changes(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).array(); }

} // namespace

// The action must match exactly. A longer name such as "tableEdit", a different case such as
// "Replace", an empty or missing action and a number all fall back to "Edit document".
TEST(PublicationRequests, ProductionLabelsFollowTheAction)
{
    const struct {
        const char* options;
        const char* label;
    } cases[] = {
        {R"({"action": "portableType"})", "Portable typography"},
        {R"({"action": "adapt", "id": "x"})", "Adapt page"},
        {R"({"action": "table"})", "Insert table"},
        {R"({"action": "formatStory"})", "Format story"},
        {R"({"action": "replace", "find": "a"})", "Replace all"},
        {R"({"action": "tableEdit"})", "Edit document"},
        {R"({"action": "Replace"})", "Edit document"},
        {R"({"action": ""})", "Edit document"},
        {R"({"action": 3})", "Edit document"},
        {R"({})", "Edit document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collaboration::productionLabel(json(c.options)), QString::fromUtf8(c.label)) << c.options;
}

// The "élan" case needs capitalising by character, since é takes two bytes in UTF-8. An empty kind
// leaves nothing before the separator instead of failing, and the action keeps its lower case.
TEST(PublicationRequests, StyleLabelsCapitaliseTheKindAndKeepTheAction)
{
    const struct {
        const char* kind;
        const char* action;
        const char* label;
    } cases[] = {
        {"paragraph", "apply", "Paragraph · apply"}, {"character", "create", "Character · create"},
        {"swatch", "detach", "Swatch · detach"},     {"object", "reset", "Object · reset"},
        {"élan", "update", "Élan · update"},         {"", "remove", " · remove"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collaboration::styleLabel(QString::fromUtf8(c.kind), QString::fromUtf8(c.action)),
                  QString::fromUtf8(c.label));
}

// An empty list and an engine error end differently, as nothing and as failed, but neither may
// reach the history. Each case gets a fresh model, so the call counts and undo state start from
// zero.
TEST(PublicationRequests, NoChangesAndRefusalsLeaveTheHistoryAlone)
{
    const struct {
        const char* name;
        std::function<QJsonArray()> answer;
        PublicationResult::Outcome outcome;
        const char* message;
    } cases[] = {
        {"empty list", [] { return QJsonArray(); }, PublicationResult::Outcome::nothing, "No matching changes."},
        {"engine sentence", []() -> QJsonArray { throw BrevantError(QStringLiteral("Select a text story first.")); },
         PublicationResult::Outcome::failed, "Select a text story first."},
    };
    for (const auto& c : cases) {
        EditorModel model(documentFile(kLayout));
        auto& engine = brevant_test::wrapEngine<ScriptedPublication>(model.session());
        engine.answer = c.answer;
        const QJsonObject before = model.document();
        const PublicationResult result = collaboration::submit(
            model, QStringLiteral("production"), json(R"({"action": "replace"})"), QStringLiteral("Replace all"));
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.name;
        // The engine is asked exactly once, and the zero count of "command" calls below shows that
        // no transaction follows, not even an empty one.
        EXPECT_EQ(engine.methods, QStringList{QStringLiteral("production")}) << c.name;
        EXPECT_EQ(engine.calls.value(QStringLiteral("command")), 0) << c.name;
        EXPECT_FALSE(model.canUndo()) << c.name;
        EXPECT_EQ(model.document(), before) << c.name;
    }
}

TEST(PublicationRequests, AChangeListIsOneUndoStepUnderTheLabel)
{
    EditorModel model(documentFile(kLayout));
    auto& engine = brevant_test::wrapEngine<ScriptedPublication>(model.session());
    engine.answer = [] {
        // Four kinds of change in one list: replacing a value, adding a key the frame did not
        // have, removing x by giving no value, and creating the node n.
        return changes(R"([{"id": "t", "key": "text", "value": "Goodbye"}, {"id": "t", "key": "gridStep", "value": 6},
                           {"id": "t", "key": "x"}, {"id": "n", "key": "kind", "value": "rect"}])");
    };
    const QJsonObject before = model.document();
    const PublicationResult result = collaboration::submit(model, QStringLiteral("styleChanges"), QJsonObject{},
                                                           QStringLiteral("Paragraph · apply"));
    EXPECT_EQ(result.outcome, PublicationResult::Outcome::submitted);
    EXPECT_TRUE(result.message.isEmpty());
    const QJsonObject t = model.document().value(u"t").toObject();
    EXPECT_EQ(t.value(u"text").toString(), QStringLiteral("Goodbye"));
    EXPECT_EQ(t.value(u"gridStep").toDouble(), 6);
    // Checks for the key itself, because reading a missing x as a number would give 0, the same as
    // the value it had before.
    EXPECT_FALSE(t.contains(u"x"));
    EXPECT_TRUE(model.document().contains(u"n"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Paragraph · apply"));
    // One undo must reverse all four entries. With nothing left to undo afterwards, they are known
    // to have been a single step.
    model.undo();
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.canUndo());
}

TEST(PublicationRequests, DocumentsThatCannotTakeChangesAreRefusedBeforeTheEngineIsAsked)
{
    const struct {
        const char* name;
        const char* table;
        bool viewer;
        const char* message;
    } cases[] = {
        {"view-only", kLayout, true, "This document is view-only."},
        {"image document", kImageDocument, false, "Production tools change layout documents only."},
    };
    for (const auto& c : cases) {
        EditorModel model(documentFile(c.table));
        auto link = std::make_shared<FakeConnection>();
        // The role is set before the link is attached, so the model is a viewer's from the moment
        // it goes live. The image case leaves the link unattached and is refused for its document
        // type alone.
        link->currentRole = QStringLiteral("viewer");
        if (c.viewer)
            model.setLive(link);
        // Wrapped after the model is set up, so the total checked below counts what submit itself
        // asks of the engine.
        auto& engine = brevant_test::wrapEngine<ScriptedPublication>(model.session());
        // A usable change to t, so if the refusal came too late the text would change and a step
        // would be recorded, instead of the case passing on an empty list.
        engine.answer = [] { return changes(R"([{"id": "t", "key": "text", "value": "Changed"}])"); };
        const PublicationResult result = collaboration::submit(
            model, QStringLiteral("production"), json(R"({"action": "adapt"})"), QStringLiteral("Adapt page"));
        EXPECT_EQ(result.outcome, PublicationResult::Outcome::failed) << c.name;
        EXPECT_EQ(result.message, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(engine.total(), 0) << c.name;
        EXPECT_TRUE(engine.methods.isEmpty()) << c.name;
        EXPECT_FALSE(model.canUndo()) << c.name;
    }
}

namespace {

// Counts the engine's reads of its own document in place of one handed in.
void countOwnTables(EditorModel& model)
{
    ScriptContext& script = model.session().bridge()->scriptContext();
    JSValueRef exception = nullptr;
    // Saves the engine's own function and then puts a counting one in its place, adding one when a
    // table is actually returned. The replacement is an assignment because a function declaration
    // would be hoisted and overwrite the original before it was saved. Run this once per script
    // context: a second run would make ownTable the counter itself, which would then call itself
    // without end. The added testRefused gives submit a method whose list the engine rejects.
    script.evaluate(QStringLiteral("var ownTables = 0; var ownTable = productionEngineTable;"
                                   "productionEngineTable = function () {"
                                   "  const table = ownTable(); if (table) ownTables += 1; return table; };"
                                   "BrevantPublication.testRefused = function () { return [{ id: '', key: 'x' }]; };"),
                    &exception);
    // A failure here returns from this helper alone; the calling test carries on.
    ASSERT_EQ(exception, nullptr);
}

// Reads the counter back from the script. It needs countOwnTables to have run on the same model
// first, since that declares the variable.
int ownTables(EditorModel& model)
{
    ScriptContext& script = model.session().bridge()->scriptContext();
    JSValueRef exception = nullptr;
    return int(JSValueToNumber(script.context(), script.evaluate(QStringLiteral("ownTables"), &exception), nullptr));
}

} // namespace

// Two models start alike. One uses submit; the other takes the long way, fetching the change list
// and sending it back as a transaction. Both must end with the same document, which makes the
// second the reference for the first.
TEST(PublicationRequests, OnTheRealEngineTheListIsRunThereAsItWouldBeSentBack)
{
    const QJsonValue options = json(R"({"action": "replace", "find": "Hello", "replacement": "Goodbye"})");
    EditorModel run(documentFile(kLayout));
    EditorModel sent(documentFile(kLayout));
    // Gives both models an earlier edit, moving x from 0 to 7, so the request runs on a changed
    // document with history. The counter is installed afterwards and does not see this step.
    for (EditorModel* model : {&run, &sent})
        model->patch(json(R"({"x": 7})"), QStringLiteral("t"), QStringLiteral("Move"));
    countOwnTables(run);
    const QJsonObject before = run.document();
    ASSERT_EQ(before, sent.document());

    const PublicationResult result =
        collaboration::submit(run, QStringLiteral("production"), options, QStringLiteral("Replace all"));
    sent.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                             {QStringLiteral("label"), QStringLiteral("Replace all")},
                             {QStringLiteral("changes"),
                              sent.session().publication(QStringLiteral("production"), sent.document(), options)}});

    EXPECT_EQ(result.outcome, PublicationResult::Outcome::submitted);
    // One read of its own table means the engine worked on the nodes it already held instead of a
    // copy of the document passed in.
    EXPECT_EQ(ownTables(run), 1) << "the model's table holds the engine's nodes";
    EXPECT_EQ(run.document(), sent.document());
    EXPECT_EQ(run.document().value(u"t").toObject().value(u"text").toString(), QStringLiteral("Goodbye"));
    EXPECT_EQ(run.undoLabel(), QStringLiteral("Replace all"));
    run.undo();
    // The earlier move is part of this state, so undoing the replacement must leave x at 7.
    EXPECT_EQ(run.document(), before);
}

// Here the list is produced without trouble and fails when it is applied, unlike the engine error
// above, which is thrown while asking. The user gets a general message and no undo step.
TEST(PublicationRequests, AListTheEngineRefusesIsReportedAndChangesNothing)
{
    EditorModel model(documentFile(kLayout));
    // Called for the testRefused method it installs; the count is not read in this test.
    countOwnTables(model);
    const QJsonObject before = model.document();
    const PublicationResult result =
        collaboration::submit(model, QStringLiteral("testRefused"), QJsonObject{}, QStringLiteral("Edit document"));
    EXPECT_EQ(result.outcome, PublicationResult::Outcome::failed);
    EXPECT_EQ(result.message, QStringLiteral("The change list could not be applied."));
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.canUndo());
}
