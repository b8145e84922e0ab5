// Responsive edits: one undo step of the engine's changes, failures told once, nothing
// at all on a read-only document, and the view after a breakpoint is added.
#include "ForwardingEngine.h"
#include "ModelFixtures.h"
#include "core/BrevantError.h"
#include "model/EditorServices.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Answers the publication call itself and keeps what it was asked.
class ScriptedActions : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // Left empty, the call goes on to the real engine, so a test can watch the questions without
    // changing the answers.
    std::function<QJsonArray(const QJsonObject&)> answer;
    // Filled before the answer is made, so a question whose answer throws is kept as well.
    QList<QJsonObject> asked;
    QJsonArray publication(const QString& method, const QJsonObject& document, const QJsonValue& options) override
    {
        asked.append(QJsonObject{{QStringLiteral("method"), method},
                                 {QStringLiteral("options"), options},
                                 {QStringLiteral("document"), document}});
        return answer ? answer(options.toObject()) : ForwardingEngine::publication(method, document, options);
    }
};

// Stands in for an open text field. The callback must be set before the model can finish the
// input, because calling an empty std::function throws.
class FinishingInput : public TextInput {
public:
    std::function<void()> onFinish;
    void finish() override { onFinish(); }
    void stepHistory(bool) override { }
};

// There is no project node, so a test can see the edit create one. The rect a sits inside the
// frame f and moves when the frame gets a layout, and l is locked for the refusals.
constexpr const char* kPage = R"({
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "f": {"kind": "rect", "page": "p", "isFrame": true, "x": 0, "y": 0, "width": 400, "height": 100},
  "a": {"kind": "rect", "page": "p", "parentFrame": "f", "x": 300, "y": 50, "width": 50, "height": 20},
  "l": {"kind": "rect", "page": "p", "locked": true, "x": 0, "y": 0, "width": 5, "height": 5}
})";

// A node that is not there gives an empty object, so a check for a missing key also passes for a
// missing node.
QJsonObject node(const EditorModel& model, const char* id)
{
    return model.document().value(QString::fromUtf8(id)).toObject();
}

} // namespace

TEST(ResponsiveEdit, TheEnginesChangesAreOneStepUnderTheLabel)
{
    EditorModel model(documentFile(kPage));
    model.responsiveEdit(json(R"({"action": "set", "id": "f", "values": {"rdLayout": "column"}})"),
                         QStringLiteral("Change responsive layout"));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(node(model, "f").value(QStringLiteral("rdLayout")).toString(), QStringLiteral("column"));
    // The edit named only the frame; the project node with this switch is part of the engine's
    // answer.
    EXPECT_TRUE(node(model, "project").value(QStringLiteral("responsiveEnabled")).toBool());
    EXPECT_EQ(node(model, "a").value(QStringLiteral("x")).toDouble(), 16) << "laid out by the column";
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change responsive layout"));
    // One undo has to take back the layout key, the moved child and the new project node together.
    // If they were separate steps, some of the checks below would still find the changed values.
    model.command(json(R"({"type": "undo"})"));
    EXPECT_FALSE(model.document().contains(QStringLiteral("project")));
    EXPECT_EQ(node(model, "a").value(QStringLiteral("x")).toDouble(), 300);
    EXPECT_FALSE(node(model, "f").contains(QStringLiteral("rdLayout")));
}

TEST(ResponsiveEdit, ARefusalIsToldAndChangesNothing)
{
    EditorModel model(documentFile(kPage));
    const int revision = model.revision();
    model.responsiveEdit(json(R"({"action": "constraint", "id": "l", "key": "rdX", "value": "end"})"),
                         QStringLiteral("Change constraints"));
    // The layer l is locked, and the message is the one for the user.
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Unlock the layer before changing its layout."));
    EXPECT_EQ(model.revision(), revision);
    // An answer that is no change list is told in the general sentence.
    auto& engine = brevant_test::wrapEngine<ScriptedActions>(model.session());
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit the function's signature.
    engine.answer = [](const QJsonObject&) -> QJsonArray {
        throw BrevantError(QStringLiteral("Could not prepare the document changes."));
    };
    // Cleared first, so the sentence found afterwards can only come from the second edit.
    model.setErrorMessage(std::nullopt);
    model.responsiveEdit(json(R"({"action": "set", "id": "f", "values": {"rdGap": 3}})"), QStringLiteral("x"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Could not prepare the document changes."));
    EXPECT_EQ(model.revision(), revision);
}

TEST(ResponsiveEdit, AReadOnlyDocumentAsksNothingAndTellsNothing)
{
    // The edit used here targets the locked layer, which gives an error message on a writable
    // document. The silence below shows that the read-only check comes before the lock check.
    EditorModel model(documentFile(kPage));
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    model.setLive(connection);
    auto& engine = brevant_test::wrapEngine<ScriptedActions>(model.session());
    model.responsiveEdit(json(R"({"action": "constraint", "id": "l", "key": "rdX", "value": "end"})"),
                         QStringLiteral("Change constraints"));
    // No question was asked at all, so nothing had to be thrown away afterwards.
    EXPECT_TRUE(engine.asked.isEmpty());
    EXPECT_FALSE(model.errorMessage());
}

TEST(ResponsiveEdit, AnOpenTextEditIsFinishedBeforeTheEngineReadsTheDocument)
{
    EditorModel model(documentFile(kPage));
    auto& engine = brevant_test::wrapEngine<ScriptedActions>(model.session());
    auto input = std::make_shared<FinishingInput>();
    // Finishing writes the typed name into the document as a patch of its own, much as a field
    // would commit its text.
    input->onFinish = [&] {
        model.command(json(R"({"type": "patch", "id": "a", "values": {"name": "Typed"}, "label": "Typing"})"));
    };
    model.setActiveTextInput(input);
    model.responsiveEdit(json(R"({"action": "set", "id": "f", "values": {"rdGap": 3}})"), QStringLiteral("Gap"));
    // The question was put once, after the text was finished. Asking first and finishing later
    // would give the engine a document without the typed name, and its answer would rest on old
    // content.
    ASSERT_EQ(engine.asked.size(), 1);
    EXPECT_EQ(engine.asked[0]
                  .value(QStringLiteral("document"))
                  .toObject()
                  .value(QStringLiteral("a"))
                  .toObject()
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("Typed"));
    EXPECT_EQ(engine.asked[0].value(QStringLiteral("method")).toString(), QStringLiteral("responsiveAction"));
}

TEST(ResponsiveEdit, AnAddedBreakpointIsShownOnTheCanvasOnlyWhenItExists)
{
    struct Case {
        bool made;
        DocumentViewMode view;
    };
    // A breakpoint that is made must lead to the canvas from either view. One that is not made
    // must leave the single view alone.
    for (const Case c : {Case{true, DocumentViewMode::single}, Case{true, DocumentViewMode::canvas},
                         Case{false, DocumentViewMode::single}}) {
        EditorModel model(documentFile(kPage));
        auto& engine = brevant_test::wrapEngine<ScriptedActions>(model.session());
        // The scripted changes build a new page from its kind and size; an empty list stands for
        // an engine that added nothing.
        engine.answer = [&](const QJsonObject&) {
            return c.made ? QJsonDocument::fromJson(R"([{"id": "NEW", "key": "kind", "value": "page"},
                                                         {"id": "NEW", "key": "width", "value": 393},
                                                         {"id": "NEW", "key": "height", "value": 852}])")
                                .array()
                          : QJsonArray();
        };
        model.setDocumentView(c.view);
        model.select(std::optional<QString>(QStringLiteral("a")));
        // Read after the view and the selection are set, so only requests made by the edit itself
        // are counted.
        const int fit = model.fitAllRequest();
        model.responsiveEdit(json(R"({"action": "add", "id": "NEW", "page": "p", "preset": 0, "name": "Custom",
                                      "width": 393, "height": 852})"),
                             QStringLiteral("Add breakpoint"));
        EXPECT_EQ(model.documentViewMode(), c.made ? DocumentViewMode::canvas : c.view);
        // The selection is dropped exactly when the page was made; otherwise the selected layer
        // stays selected.
        EXPECT_EQ(model.selectionIDs().isEmpty(), c.made);
        // One request to fit everything brings the new page into sight, also when the canvas was
        // already shown.
        EXPECT_EQ(model.fitAllRequest(), fit + (c.made ? 1 : 0));
    }
}

TEST(ResponsiveEdit, ALockedNodeIsRefusedWithoutAskingTheEngine)
{
    // Locked itself, or inside a locked frame.
    EditorModel model(documentFile(R"({
      "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
      "l": {"kind": "rect", "page": "p", "locked": true, "x": 0, "y": 0, "width": 5, "height": 5},
      "lf": {"kind": "rect", "page": "p", "isFrame": true, "locked": true, "x": 0, "y": 0, "width": 50, "height": 50},
      "c": {"kind": "rect", "page": "p", "parentFrame": "lf", "x": 0, "y": 0, "width": 5, "height": 5}
    })"));
    auto& engine = brevant_test::wrapEngine<ScriptedActions>(model.session());
    const int revision = model.revision();
    // The three actions cover a locked layer, a locked frame and an unlocked child whose frame is
    // locked.
    for (const char* action : {R"({"action": "constraint", "id": "l", "pin": "left"})",
                               R"({"action": "set", "id": "lf", "values": {"rdLayout": "row"}})",
                               R"({"action": "reset", "id": "c", "key": "rdGap"})"}) {
        SCOPED_TRACE(action);
        // Each round starts without a message, or the first refusal would satisfy the check in the
        // later rounds.
        model.setErrorMessage(std::nullopt);
        model.responsiveEdit(json(action), QStringLiteral("Change constraints"));
        // The refusal comes from the model before any question, so it holds whatever the engine
        // would answer.
        EXPECT_TRUE(engine.asked.isEmpty());
        EXPECT_EQ(model.errorMessage(), QStringLiteral("Unlock the layer before changing its layout."));
        EXPECT_EQ(model.revision(), revision);
    }
}

TEST(ResponsiveEdit, NothingToChangeIsNoUndoStepAndNoLiveEdit)
{
    EditorModel model(documentFile(kPage));
    // Counts the edits that would be passed on to collaborators, apart from the revision and the
    // undo history.
    const LocalChangeCount localChanges(model);
    const QJsonObject column = json(R"({"action": "set", "id": "f", "values": {"rdLayout": "column"}})");
    model.responsiveEdit(column, QStringLiteral("First"));
    ASSERT_EQ(localChanges.count(), 1);
    const int revision = model.revision();
    // The same value again: the engine has nothing to change.
    model.responsiveEdit(column, QStringLiteral("Again"));
    // Wrapped only now, so the repeated edit above was answered by the real engine and this one by
    // a scripted empty list. Both ways of having nothing to change are covered.
    auto& engine = brevant_test::wrapEngine<ScriptedActions>(model.session());
    engine.answer = [](const QJsonObject&) { return QJsonArray(); };
    model.responsiveEdit(json(R"({"action": "reset", "id": "f"})"), QStringLiteral("Reset overrides"));
    // The model did ask; it is the empty answer that makes no step, and it is not taken for a
    // failure.
    EXPECT_EQ(engine.asked.size(), 1);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(localChanges.count(), 1);
    EXPECT_EQ(model.revision(), revision);
    // An empty step would have put its own label, "Again" or "Reset overrides", on top.
    EXPECT_EQ(model.undoLabel(), QStringLiteral("First"));
    model.command(json(R"({"type": "undo"})"));
    EXPECT_FALSE(model.canUndo()) << "no empty step stood between";
    EXPECT_FALSE(node(model, "f").contains(QStringLiteral("rdLayout")));
}
