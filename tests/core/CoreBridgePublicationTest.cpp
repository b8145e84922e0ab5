// The publication requests on the engine's own document: the same replies as on an equal
// copy handed in, and a request run at once as one command changing the document as its
// list sent back as a transaction does.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/NodeAccess.h"
#include "core/ScriptContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;

namespace {

const QString kActor = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Ids that JSON objects order in different ways ("10" before "9" in a script object, "é"
// after "Z"), "__proto__", and a text to find in several stories.
constexpr const char* kLayout = R"({
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "b": {"kind": "text", "page": "p", "text": "margin and ink", "x": 0, "y": 0, "width": 200, "height": 40},
  "aa": {"kind": "rect", "page": "p", "x": 10, "y": 10, "width": 5, "height": 5, "order": 2},
  "10": {"kind": "text", "page": "p", "text": "a margin", "x": 1, "y": 1, "width": 90, "height": 20},
  "9": {"kind": "text", "page": "p", "text": "one margin more", "x": 2, "y": 2, "width": 90, "height": 20},
  "__proto__": {"kind": "text", "page": "p", "text": "margin", "x": 0, "y": 50, "width": 100, "height": 20},
  "\u00e9": {"kind": "text", "page": "p", "text": "margin \u00e9", "x": 0, "y": 80, "width": 100, "height": 20},
  "Z": {"kind": "rect", "page": "p", "x": 0, "y": 0, "width": 3, "height": 3, "paragraphStyle": "S"},
  "S": {"kind": "style", "styleKind": "paragraph", "name": "Body", "styleValues": "{\"size\":14}"}
})";

QByteArray documentFile(const QJsonObject& table)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// An engine on the layout whose nodes have changed since it was opened, as an edited
// document's have: keys added after the others, an id added after the others.
std::unique_ptr<CoreBridge> editedEngine()
{
    auto bridge = std::make_unique<CoreBridge>(documentFile(object(kLayout)), kActor);
    bridge->read();
    bridge->command(
        object(R"({"type":"patch","id":"aa","label":"x","values":{"a":1,"blend":{"mode":"m","amount":1}}})"));
    bridge->command(
        object(R"({"type":"add","id":"A","label":"y","values":{"kind":"text","page":"p","text":"margin"}})"));
    bridge->command(object(R"({"type":"add","id":"cell","label":"z","values":{"kind":"text","page":"p","tableID":"TT",
        "tableRow":0,"tableColumn":0,"x":0,"y":200,"width":50,"height":20,"text":"c"}})"));
    bridge->command(object(R"({"type":"patch","id":"cell","label":"z","values":{"fill":"#000000"}})"));
    return bridge;
}

QJsonObject copyOf(const QJsonObject& table)
{
    return QJsonDocument::fromJson(QJsonDocument(table).toJson(QJsonDocument::Compact)).object();
}

struct Request {
    const char* method;
    const char* options;
};

// Every family of requests, with answers and with refusals.
const Request kRequests[] = {
    {"production", R"({"action":"replace","find":"margin","replacement":"gutter"})"},
    {"production", R"({"action":"replace","find":"absent","replacement":"gutter"})"},
    {"production", R"({"action":"portableType","id":"","all":true,"enabled":true,"family":"DM Sans"})"},
    {"production", R"({"action":"table","id":"T","page":"p","data":"a\tb\nc\td"})"},
    {"production", R"({"action":"tableEdit","id":"nope","operation":"addRow","token":"R","amount":4})"},
    {"production", R"({"action":"tableEdit","id":"cell","operation":"addRow","token":"R","amount":4})"},
    {"production", R"({"action":"restore","libraryID":"","revision":"r","id":"p","source":{
        "p": {"kind": "page", "order": 0, "width": 500, "height": 300},
        "b": {"kind": "text", "page": "p", "text": "saved", "x": 30},
        "gone": {"kind": "rect", "page": "p", "x": 0, "y": 0, "width": 9, "height": 9}}})"},
    {"production", R"({"action":"nothing"})"},
    {"styles", R"(["b","Z"])"},
    {"styleChanges", R"({"ids":["b"],"action":"apply","id":"S","kind":"paragraph"})"},
    {"styleChanges", R"({"ids":["b"],"action":"create","id":"N","kind":"paragraph","name":"New"})"},
    {"pageChanges", R"({"action":"nothing"})"},
};

QJsonValue optionsOf(const Request& request)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(request.options);
    return parsed.isArray() ? QJsonValue(parsed.array()) : QJsonValue(parsed.object());
}

// The reply's list, or the sentence the engine refused with.
QString replyOf(CoreBridge& bridge, const Request& request, const QJsonObject& table)
{
    try {
        return QString::fromUtf8(
            QJsonDocument(bridge.publication(QString::fromLatin1(request.method), table, optionsOf(request)))
                .toJson(QJsonDocument::Compact));
    } catch (const BrevantError& error) {
        return QStringLiteral("refused: ") + error.message();
    }
}

// Counts the engine's reads of its own table.
void countOwnTables(CoreBridge& bridge)
{
    JSValueRef exception = nullptr;
    bridge.scriptContext().evaluate(QStringLiteral("var ownTables = 0; var ownTable = productionEngineTable;"
                                                   "productionEngineTable = function () {"
                                                   "  const table = ownTable(); if (table) ownTables += 1;"
                                                   "  return table; };"),
                                    &exception);
    ASSERT_EQ(exception, nullptr);
}

int ownTables(CoreBridge& bridge)
{
    JSValueRef exception = nullptr;
    return int(JSValueToNumber(bridge.scriptContext().context(),
                               bridge.scriptContext().evaluate(QStringLiteral("ownTables"), &exception), nullptr));
}

} // namespace

TEST(CoreBridgePublication, TheEngineDocumentAndAnEqualCopyGiveTheSameReply)
{
    std::unique_ptr<CoreBridge> bridge = editedEngine();
    // An engine of another document, to which the copy is handed in.
    CoreBridge other(std::nullopt, kActor);
    countOwnTables(*bridge);
    const QJsonObject own = bridge->engineDocument();
    const QJsonObject copy = copyOf(own);
    ASSERT_TRUE(sharesData(own, bridge->engineDocument()));
    ASSERT_FALSE(sharesData(copy, own));
    ASSERT_EQ(copy, own);
    int answered = 0;
    for (const Request& request : kRequests) {
        const QString onCopy = replyOf(other, request, copy);
        EXPECT_EQ(ownTables(*bridge), answered) << request.options;
        EXPECT_EQ(replyOf(*bridge, request, own), onCopy) << request.options;
        EXPECT_EQ(ownTables(*bridge), ++answered) << request.options;
    }
    // The replies are real ones: changes, rows and refusals.
    EXPECT_TRUE(replyOf(*bridge, kRequests[0], own).contains(u"gutter"));
    EXPECT_EQ(replyOf(*bridge, kRequests[1], own), QStringLiteral("[]"));
    EXPECT_TRUE(replyOf(*bridge, kRequests[7], own).startsWith(u"refused: "));
    EXPECT_EQ(bridge->engineDocument(), copy) << "no request changed the engine's document";
}

TEST(CoreBridgePublication, AnEngineChangedSinceItsLastStateReadsTheTableHandedIn)
{
    std::unique_ptr<CoreBridge> bridge = editedEngine();
    countOwnTables(*bridge);
    const QJsonObject held = bridge->engineDocument();
    // Changed without its state read: the table the caller holds is no longer the engine's.
    bridge->callData(QStringLiteral("nativeCommand"),
                     {QStringLiteral(R"({"type":"patch","id":"b","label":"z","values":{"text":"no more"}})")});
    const Request replace = kRequests[0];
    const QString reply = replyOf(*bridge, replace, held);
    EXPECT_EQ(ownTables(*bridge), 0);
    EXPECT_EQ(reply, replyOf(*bridge, replace, copyOf(held)));
    EXPECT_TRUE(reply.contains(u"\"id\":\"b\"")) << "the held table's story still holds the text";
}

TEST(CoreBridgePublication, ARequestRunAsOneCommandMatchesItsListSentBack)
{
    for (const Request& request : kRequests) {
        std::unique_ptr<CoreBridge> sent = editedEngine();
        std::unique_ptr<CoreBridge> run = editedEngine();
        const QString method = QString::fromLatin1(request.method);
        const QJsonValue options = optionsOf(request);
        QString sentOutcome;
        try {
            const QJsonArray changes = sent->publication(method, sent->engineDocument(), options);
            if (!changes.isEmpty())
                sent->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                          {QStringLiteral("label"), QStringLiteral("Step")},
                                          {QStringLiteral("changes"), changes}});
            sentOutcome = changes.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("changed");
        } catch (const BrevantError& error) {
            sentOutcome = error.message();
        }
        QString runOutcome;
        std::optional<QJsonObject> state;
        NodeChanges made;
        try {
            state = run->publicationCommand(method, run->engineDocument(), options, QStringLiteral("Step"));
            made = run->lastChanges();
            runOutcome = state ? QStringLiteral("changed") : QStringLiteral("nothing");
        } catch (const BrevantError& error) {
            runOutcome = error.message();
        }
        EXPECT_EQ(runOutcome, sentOutcome) << request.options;
        if (state) {
            EXPECT_EQ(state->value(u"undoLabel").toString(), QStringLiteral("Step")) << request.options;
            EXPECT_FALSE(made.empty()) << request.options;
            EXPECT_EQ(*state, run->read()) << request.options;
        }
        EXPECT_EQ(run->read(), sent->read()) << request.options;
    }
}

TEST(CoreBridgePublication, ValuesHandedInReadAsTheirJsonTextDoes)
{
    CoreBridge bridge(std::nullopt, kActor);
    JSValueRef exception = nullptr;
    bridge.scriptContext().evaluate(
        QStringLiteral("BrevantPublication.testEcho = function (table, options) {"
                       "  return [{ table: table, options: options, proto: Object.keys(options).length }]; };"),
        &exception);
    ASSERT_EQ(exception, nullptr);
    QJsonObject tricky{
        {QStringLiteral("text"), QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00)
                                     + QStringLiteral("\u0001\t\n\"\\/\u007f\u2028é😀")},
        {QStringLiteral("numbers"),
         QJsonArray{0.1, 1e21, -0.0, 1e-7, 0.000001, 1e15, 999999999999999.0, -5, 2.5e-308, 1.7976931348623157e308,
                    qint64(9007199254740993LL), qint64(-123456789012345678LL), std::nan(""), HUGE_VAL}},
        {QStringLiteral("nested"), QJsonArray{QJsonObject{}, QJsonArray{}, QJsonValue::Null, true, false,
                                              QJsonObject{{QStringLiteral("__proto__"), 1}}}},
        {QStringLiteral("__proto__"), QJsonObject{{QStringLiteral("polluted"), true}}},
        {QString(QChar(0)) + QStringLiteral("key\""), QString()},
    };
    const QJsonObject table{{QStringLiteral("10"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}},
                            {QStringLiteral("9"), tricky}};
    const QJsonArray reply = bridge.publication(QStringLiteral("testEcho"), table, tricky);
    ASSERT_EQ(reply.size(), 1);
    // What the engine read back out, beside the same values sent through Qt's writer.
    ScriptContext& script = bridge.scriptContext();
    const auto through = [&](const QJsonObject& value) {
        return script.toJson(script.fromJsonText(QJsonDocument(value).toJson(QJsonDocument::Compact)))->toObject();
    };
    const QJsonObject answer = reply[0].toObject();
    EXPECT_EQ(answer.value(u"options").toObject(), through(tricky));
    EXPECT_EQ(answer.value(u"table").toObject(), through(table));
    EXPECT_EQ(answer.value(u"proto").toInt(), tricky.size()) << "\"__proto__\" stays a key";
    const QJsonArray numbers = answer.value(u"options").toObject().value(u"numbers").toArray();
    EXPECT_EQ(numbers.at(10).toDouble(), 9007199254740992.0);
    EXPECT_TRUE(numbers.at(12).isNull());
    EXPECT_EQ(answer.value(u"options").toObject().value(u"text").toString(), tricky.value(u"text").toString());
}

TEST(CoreBridgePublication, ATableKeptFromTheEngineNodeByNodeIsReadAsItsOwn)
{
    std::unique_ptr<CoreBridge> bridge = editedEngine();
    CoreBridge other(std::nullopt, kActor);
    countOwnTables(*bridge);
    const QJsonObject& engine = bridge->engineDocument();
    // As the model keeps it: a table of its own sharing each node.
    QJsonObject kept;
    for (auto it = engine.constBegin(); it != engine.constEnd(); ++it)
        kept.insert(it.key(), it.value());
    QJsonObject deepCopied = kept;
    deepCopied.insert(QStringLiteral("b"), copyOf(engine.value(u"b").toObject()));
    QJsonObject changed = kept;
    QJsonObject story = engine.value(u"b").toObject();
    story.insert(QStringLiteral("text"), QStringLiteral("no more"));
    changed.insert(QStringLiteral("b"), story);
    QJsonObject renamed = kept;
    renamed.insert(QStringLiteral("c"), renamed.take(QStringLiteral("b")));
    QJsonObject fewer = kept;
    fewer.remove(QStringLiteral("b"));
    const struct {
        const char* name;
        const QJsonObject& table;
        bool own;
    } cases[] = {
        {"node by node", kept, true},         {"one node equal by value", deepCopied, true},
        {"one node changed", changed, false}, {"one node under another id", renamed, false},
        {"one node fewer", fewer, false},
    };
    int owned = 0;
    for (const auto& c : cases) {
        ASSERT_FALSE(sharesData(c.table, engine)) << c.name;
        const QString reply = replyOf(*bridge, kRequests[0], c.table);
        owned += c.own ? 1 : 0;
        EXPECT_EQ(ownTables(*bridge), owned) << c.name;
        EXPECT_EQ(reply, replyOf(other, kRequests[0], c.table)) << c.name;
    }
}

// Tables handed in one after another, each kept from the one before but for a few nodes,
// are made from the table converted before; every reply is that of the table converted whole.
TEST(CoreBridgePublication, ATableChangedInAFewNodesGivesTheRepliesOfItsWholeText)
{
    CoreBridge bridge(std::nullopt, kActor);
    CoreBridge reference(std::nullopt, kActor);
    JSValueRef exception = nullptr;
    bridge.scriptContext().evaluate(QStringLiteral("var patched = 0; var patch = productionPatchedTable;"
                                                   "productionPatchedTable = function (...a) {"
                                                   "  patched += 1; return patch(...a); };"),
                                    &exception);
    ASSERT_EQ(exception, nullptr);
    const auto patchedCount = [&] {
        return int(JSValueToNumber(bridge.scriptContext().context(),
                                   bridge.scriptContext().evaluate(QStringLiteral("patched"), &exception), nullptr));
    };

    QJsonObject table = object(kLayout);
    const auto sameReplies = [&](const char* step) {
        for (const Request& request : kRequests)
            EXPECT_EQ(replyOf(bridge, request, table), replyOf(reference, request, copyOf(table)))
                << step << " " << request.options;
    };
    sameReplies("first");
    EXPECT_EQ(patchedCount(), 0);
    QJsonObject story = table.value(u"b").toObject();
    story.insert(QStringLiteral("text"), QStringLiteral("margin, margin"));
    table.insert(QStringLiteral("b"), story);
    sameReplies("one node changed");
    EXPECT_EQ(patchedCount(), 1);
    table.remove(QStringLiteral("aa"));
    sameReplies("one node removed");
    table.insert(QStringLiteral("__proto__"), object(R"({"kind":"text","page":"p","text":"no margin"})"));
    table.insert(QStringLiteral("8"), object(R"({"kind":"text","page":"p","text":"margin 8","x":3})"));
    sameReplies("one node changed and one added");
    EXPECT_EQ(patchedCount(), 3);
    // Too many nodes new: converted whole.
    table = copyOf(table);
    sameReplies("copied");
    EXPECT_EQ(patchedCount(), 3);
}
