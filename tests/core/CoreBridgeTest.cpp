#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/Resource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brevant;

namespace {

const QString kActor = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

QString messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// A copy of the built engine in which some modules are replaced by fixture scripts.
class FixtureEngine {
public:
    explicit FixtureEngine(std::initializer_list<std::pair<const char*, const char*>> replacements)
    {
        const QDir built(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
        for (const QString& name : built.entryList({QStringLiteral("*.js")}, QDir::Files))
            QFile::copy(built.filePath(name), m_dir.filePath(name));
        for (const auto& [file, text] : replacements) {
            QFile out(m_dir.filePath(QString::fromLatin1(file)));
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(text);
        }
        Resource::overrideFolder(m_dir.path());
    }
    ~FixtureEngine() { Resource::overrideFolder({}); }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(CoreBridge, RunsCommandsUndoAndRedoThroughTheRealEngine)
{
    CoreBridge bridge(std::nullopt, kActor);

    QJsonObject state = bridge.command(object(
        R"({"type":"add","id":"r1","label":"Add rectangle","values":{"kind":"rect","page":"p","x":10,"width":40}})"));
    EXPECT_EQ(state.value(u"document").toObject().value(u"r1").toObject(),
              object(R"({"kind":"rect","page":"p","x":10,"width":40})"));
    EXPECT_TRUE(state.value(u"canUndo").toBool());
    EXPECT_EQ(state.value(u"undoLabel").toString(), QStringLiteral("Add rectangle"));

    state = bridge.command(object(R"({"type":"patch","id":"r1","label":"Change x","values":{"x":25}})"));
    EXPECT_EQ(state.value(u"document").toObject().value(u"r1").toObject().value(u"x").toDouble(), 25);

    // One step: removes a key (no "value"), keeps null as a value, creates an unknown id.
    state = bridge.command(object(R"({"type":"transaction","label":"Move selection","changes":[
        {"id":"r1","key":"width"},{"id":"r1","key":"name","value":null},
        {"id":"r2","key":"kind","value":"ellipse"}]})"));
    const QJsonObject document = state.value(u"document").toObject();
    EXPECT_FALSE(document.value(u"r1").toObject().contains(u"width"));
    EXPECT_TRUE(document.value(u"r1").toObject().value(u"name").isNull());
    EXPECT_EQ(document.value(u"r2").toObject(), object(R"({"kind":"ellipse"})"));
    EXPECT_EQ(state.value(u"undoLabel").toString(), QStringLiteral("Move selection"));

    state = bridge.command(object(R"({"type":"undo"})"));
    EXPECT_EQ(state.value(u"document").toObject(), object(R"({"r1":{"kind":"rect","page":"p","x":25,"width":40}})"));
    EXPECT_EQ(state.value(u"redoLabel").toString(), QStringLiteral("Move selection"));
    EXPECT_EQ(state.value(u"undoLabel").toString(), QStringLiteral("Change x"));

    state = bridge.command(object(R"({"type":"redo"})"));
    EXPECT_EQ(state.value(u"document").toObject(), document);
    EXPECT_FALSE(state.value(u"canRedo").toBool());

    bridge.command(object(R"({"type":"undo"})"));
    bridge.command(object(R"({"type":"undo"})"));
    state = bridge.command(object(R"({"type":"undo"})"));
    EXPECT_TRUE(state.value(u"document").toObject().isEmpty());
    // Nothing left to undo: the state comes back unchanged.
    EXPECT_EQ(bridge.command(object(R"({"type":"undo"})")), state);
}

TEST(CoreBridge, EngineFailureLeavesTheBridgeUsable)
{
    CoreBridge bridge(std::nullopt, kActor);
    EXPECT_EQ(messageOf([&] { bridge.command(object(R"({"type":"patch","id":"missing","values":{"x":1}})")); }),
              QStringLiteral("The layer to change no longer exists."));
    const QJsonObject state = bridge.command(object(R"({"type":"add","id":"a","values":{"kind":"rect"}})"));
    EXPECT_TRUE(state.value(u"document").toObject().contains(u"a"));
}

// Engine and editor agree on every command, the refused ones included: values nested
// deeper than the application's reader goes are refused by the engine before it changes
// anything, and a node made by one change reaches the state at once.
TEST(CoreBridge, EngineAndStateStayTogether)
{
    CoreBridge bridge(std::nullopt, kActor);
    bridge.command(object(R"({"type":"add","id":"a","label":"Add","values":{"kind":"rect"}})"));
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    const QJsonObject before = parseEngineObject(bridge.callData(QStringLiteral("nativeRead")));
    for (const int depth : {513, 1100}) {
        const QByteArray text =
            R"({"type":"transaction","label":"Deep","changes":[{"id":"a","key":"v","value":)" + nested(depth) + "}]}";
        EXPECT_EQ(messageOf([&] { bridge.callData(QStringLiteral("nativeCommand"), {QString::fromUtf8(text)}); }),
                  QStringLiteral("The change holds values nested too deeply."))
            << depth;
        EXPECT_EQ(parseEngineObject(bridge.callData(QStringLiteral("nativeRead"))), before) << depth;
    }
    const QJsonObject state = bridge.command(
        object(R"({"type":"transaction","label":"One","changes":[{"id":"n1","key":"kind","value":"ellipse"}]})"));
    EXPECT_EQ(state.value(u"document").toObject().value(u"n1").toObject(), object(R"({"kind":"ellipse"})"));
    const QJsonObject undone = bridge.command(object(R"({"type":"undo"})"));
    EXPECT_FALSE(undone.value(u"document").toObject().contains(u"n1"));
    EXPECT_EQ(bridge.command(object(R"({"type":"redo"})")).value(u"document").toObject().value(u"n1").toObject(),
              object(R"({"kind":"ellipse"})"));
}

// A document whose values nest too deeply is refused with the engine's sentence, both
// below and beyond the depth that the reader of the engine's replies can take.
TEST(CoreBridge, DocumentsWithValuesNestedTooDeeplyAreRefused)
{
    for (const int depth : {513, 1021, 1100, 100000}) {
        const QByteArray file = R"({"document":{"r":{"kind":"rect","v":)" + QByteArray(depth, '[')
                                + QByteArray(depth, ']') + R"(}},"format":"brevant-prototype","version":1})";
        EXPECT_EQ(messageOf([&] { CoreBridge bridge(file, kActor); }),
                  QStringLiteral("The change holds values nested too deeply."))
            << depth;
    }
}

TEST(CoreBridge, StartsFromDocumentBytesOrEmpty)
{
    const QByteArray file =
        R"({"document":{"n":{"kind":"text","text":"Hej"}},"format":"brevant-prototype","version":1})";
    CoreBridge loaded(file, kActor);
    EXPECT_EQ(parseEngineObject(loaded.callData(QStringLiteral("nativeRead"))).value(u"document").toObject(),
              object(R"({"n":{"kind":"text","text":"Hej"}})"));

    // Bytes that are not UTF-8 are refused: an empty document in their place would be
    // saved over the file.
    for (const QByteArray& bytes : {QByteArray("\xff\xfe{", 3), QByteArray(R"({"document":{"n":{"name":"\xc3("}}})")})
        EXPECT_EQ(messageOf([&] { CoreBridge bridge(bytes, kActor); }),
                  QStringLiteral("The document could not be read."))
            << bytes.toStdString();
}

// A file's text reaches the engine whole and unchanged however it is spelled: text
// beyond ASCII, a byte order mark, and NUL bytes, which must not cut the text short.
TEST(CoreBridge, DocumentTextCrossesWhole)
{
    const QByteArray body = R"({"document":{"n":{"kind":"text","name":"é 😀 漢字 \u00e9","text":"Hej"}},"version":1})";
    const QJsonObject expected = object(R"({"n":{"kind":"text","name":"é 😀 漢字 é","text":"Hej"}})");
    struct Case {
        QByteArray bytes;
        std::optional<QJsonObject> document; // none: refused as unreadable
    };
    const Case cases[] = {
        {body, expected},
        {"\xEF\xBB\xBF" + body, expected},
        {body + QByteArray(1, '\0') + "garbage", std::nullopt},
        {QByteArray(R"({"document":{"n":{"kind":"te)") + QByteArray(1, '\0') + R"(xt"}}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        if (!c.document) {
            EXPECT_EQ(messageOf([&] { CoreBridge bridge(c.bytes, kActor); }),
                      QStringLiteral("The document could not be read."));
            continue;
        }
        CoreBridge bridge(c.bytes, kActor);
        EXPECT_EQ(bridge.read().value(u"document").toObject(), *c.document);
        EXPECT_EQ(parseEngineObject(bridge.callData(QStringLiteral("nativeRead"))).value(u"document").toObject(),
                  *c.document);
    }
}

TEST(CoreBridge, DefaultDataIsACompactSortedDocumentFile)
{
    const QByteArray data = CoreBridge::defaultData();
    EXPECT_TRUE(data.startsWith(R"({"document":{)")) << data.constData();
    EXPECT_TRUE(data.endsWith(R"(},"format":"brevant-prototype","version":1})")) << data.constData();
    EXPECT_FALSE(data.contains(' '));
    EXPECT_FALSE(data.contains('\n'));
}

TEST(CoreBridge, StartupExceptionChecks)
{
    struct Case {
        const char* file;
        const char* text;
        const char* expected; // the initialiser's error, or "" when it succeeds
    } cases[] = {
        // Modules 1 to 8 are not checked; their exception surfaces at the first check.
        {"components.js", "throw 'Broken components.';", "inspector-options.js: Broken components."},
        {"design.js", "throw 'Broken design.';", "design.js: Broken design."},
        // Modules after the last check never stop the start.
        {"sync.js", "throw 'Late failure.';", ""},
        // Module syntax the loader leaves to the classic script, such as a default export.
        {"image-canvas.js", "export default 1;", "image-canvas.js: SyntaxError"},
        // A file that is not one of the modules is never read.
        {"website.js", "throw 'Not a module.';", ""},
    };
    for (const auto& c : cases) {
        FixtureEngine engine({{c.file, c.text}});
        const QString message = messageOf([] { CoreBridge bridge(std::nullopt, kActor); });
        if (*c.expected)
            EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.expected))) << c.file << ": " << message.toStdString();
        else
            EXPECT_EQ(message, QStringLiteral("(no error)")) << c.file;
    }
}

TEST(CoreBridge, ModuleSyntaxInsideStringsStays)
{
    FixtureEngine engine({{"snapping.js", "import {clone} from './core.js';\n"
                                          "var fixtureText = 'export value, import it';\n"
                                          "export function fixtureProbe() { return fixtureText; }"}});
    CoreBridge bridge(std::nullopt, kActor);
    EXPECT_EQ(bridge.callData(QStringLiteral("fixtureProbe")), QByteArray("export value, import it"));
}

TEST(CoreBridge, CallProtocolFailures)
{
    FixtureEngine engine({{"snapping.js", R"(
        var fixtureMode = 'array';
        function fixtureSetMode(mode) { fixtureMode = mode; return '{}'; }
        function fixtureThrow() { throw 'Choose a page first.'; }
        var realCommand = nativeCommandChanges;
        nativeCommandChanges = function (text) {
          if (fixtureMode === 'echo') return JSON.stringify({ changed: {}, removed: [], state: { text } });
          if (fixtureMode === 'array') return '[]';
          if (fixtureMode === 'null') return 'null';
          if (fixtureMode === 'undefined') return undefined;
          return realCommand(text);
        };
    )"}});
    CoreBridge bridge(std::nullopt, kActor);
    const QJsonObject cmd = object(R"({"type":"patch","values":{"b":1,"a":2},"id":"x"})");

    struct Case {
        const char* mode;
        const char* message;
    } cases[] = {
        {"array", "The shared engine returned invalid document state."},
        {"null", "The shared engine returned invalid document state."},
        {"undefined", "The shared engine’s reply could not be read"},
    };
    for (const auto& c : cases) {
        bridge.callData(QStringLiteral("fixtureSetMode"), {QString::fromLatin1(c.mode)});
        EXPECT_TRUE(messageOf([&] { bridge.command(cmd); }).startsWith(QString::fromUtf8(c.message))) << c.mode;
    }

    EXPECT_EQ(messageOf([&] { bridge.callData(QStringLiteral("fixtureThrow")); }),
              QStringLiteral("Choose a page first."));
    EXPECT_EQ(messageOf([&] { bridge.callData(QStringLiteral("noSuchFunction")); }),
              QStringLiteral("The shared engine returned no data."));

    // The same dictionary always produces the same, key-sorted text.
    bridge.callData(QStringLiteral("fixtureSetMode"), {QStringLiteral("echo")});
    EXPECT_EQ(bridge.command(cmd).value(u"text").toString(),
              QStringLiteral(R"({"id":"x","type":"patch","values":{"a":2,"b":1}})"));
}

TEST(CoreBridge, EntryPointContracts)
{
    FixtureEngine engine({{"snapping.js", R"(
        var lastSnap = null;
        function nativeSnapBegin(text) { lastSnap = JSON.parse(text); return '{}'; }
        function fixtureLastSnap() { return JSON.stringify(lastSnap); }
        var templateReply = {};
        function fixtureTemplateReply(text) { templateReply = JSON.parse(text); return '{}'; }
        function templateBridge(text) { return JSON.stringify(templateReply); }
        function linkTextFrames(doc, ids) { return [{ mode: 'link', ids }]; }
        function splitTextStory(doc, id, offset) { return [{ mode: 'split', id, offset }]; }
        function gridReadingOrder(items) { return 'not an array'; }
        function gridLayout(items, options) { return [items.length]; }
        function multiTargets() { throw 'Hidden failure.'; }
        function nativeLayoutGuides() { throw 'Bad guides.'; }
        imageCanvasNode = function () { return 'not an object'; };
        var BrevantPublication = { names() { return ['a', 'b']; }, pages(doc) { return [{ count: Object.keys(doc).length }]; } };
    )"}});
    CoreBridge bridge(std::nullopt, kActor);

    // Snapping sends only the keys snapping reads, and "page" exactly when present.
    bridge.beginSnapping(object(R"({"a":{"kind":"text","x":1,"textRuns":"[]","path":"M0 0","page":"p"},"b":{"x":2}})"),
                         QStringLiteral("p"), {QStringLiteral("a")});
    EXPECT_EQ(parseEngineObject(bridge.callData(QStringLiteral("fixtureLastSnap"))),
              object(R"({"document":{"a":{"kind":"text","x":1,"page":"p"},"b":{"x":2}},"page":"p","ids":["a"]})"));

    bridge.callData(QStringLiteral("fixtureTemplateReply"),
                    {QStringLiteral(R"({"error":"No such template.","document":{"p":{}}})")});
    EXPECT_EQ(messageOf([&] { bridge.templateDocument({}); }), QStringLiteral("No such template."));
    // A reply without a usable first page is refused rather than opened as an empty document.
    for (const char* reply : {R"({"other":1})", R"({"document":{}})", R"({"document":{"page-1":{"kind":"rect"}}})",
                              R"({"document":{"page-1":{"kind":"page","width":0,"height":10}}})",
                              R"({"document":{"page-1":{"kind":"page","width":"10","height":10}}})"}) {
        bridge.callData(QStringLiteral("fixtureTemplateReply"), {QString::fromLatin1(reply)});
        EXPECT_EQ(messageOf([&] { bridge.templateDocument({}); }),
                  QStringLiteral("The shared engine returned invalid document state."))
            << reply;
    }
    bridge.callData(QStringLiteral("fixtureTemplateReply"),
                    {QStringLiteral(R"({"document":{"page-1":{"kind":"page","width":10,"height":20}}})")});
    EXPECT_EQ(bridge.templateDocument({}), object(R"({"page-1":{"kind":"page","width":10,"height":20}})"));

    for (const char* mode : {"split", "Link"}) {
        const QJsonArray changes = bridge.textFlow(QString::fromLatin1(mode), {}, {QStringLiteral("t1")}, 4);
        EXPECT_EQ(changes.at(0).toObject(), object(R"({"mode":"split","id":"t1","offset":4})")) << mode;
    }
    EXPECT_EQ(bridge.textFlow(QStringLiteral("link"), {}, {QStringLiteral("t1"), QStringLiteral("t2")}, 0)
                  .at(0)
                  .toObject()
                  .value(u"mode")
                  .toString(),
              QStringLiteral("link"));

    const QJsonArray items =
        QJsonDocument::fromJson(R"([{"id":"a","x":1,"y":2,"width":3,"height":4,"src":"s"}])").array();
    EXPECT_EQ(bridge.gridOrder(items), items);

    // A silent failure stays recorded; the next checking call clears it first.
    EXPECT_TRUE(bridge.multiTargets({}, {QStringLiteral("a")}, QStringLiteral("fill")).isEmpty());
    EXPECT_EQ(bridge.lastException(), QStringLiteral("Hidden failure."));
    EXPECT_EQ(bridge.publication(QStringLiteral("pages"), object(R"({"a":{},"b":{}})"), QJsonValue()).at(0).toObject(),
              object(R"({"count":2})"));

    EXPECT_TRUE(bridge.layoutGuides(100, 100, QStringLiteral("{"), 1).isEmpty());
    EXPECT_EQ(messageOf([&] { bridge.publication(QStringLiteral("names"), {}, QJsonValue()); }),
              QStringLiteral("Could not prepare the document changes."));
    EXPECT_EQ(messageOf([&] { bridge.grid(items, {}); }), QStringLiteral("Could not create grid."));
    EXPECT_EQ(messageOf([&] { bridge.imageCanvas({}, {}); }), QStringLiteral("Could not create image canvas."));
}

TEST(CoreBridge, StartupFailuresOfModulesAndInitialiser)
{
    {
        FixtureEngine engine({{"effects.js", "var broken = '\xff\xfe';"}});
        EXPECT_EQ(messageOf([] { CoreBridge bridge(std::nullopt, kActor); }),
                  QStringLiteral("The engine file “effects.js” is not UTF-8 text."));
    }
    {
        FixtureEngine engine(
            {{"snapping.js", "nativeInitialize = function () { throw 'The document is damaged.'; };"}});
        EXPECT_EQ(messageOf([] { CoreBridge bridge(std::nullopt, kActor); }),
                  QStringLiteral("The document is damaged."));
    }
    {
        FixtureEngine engine({{"snapping.js", "nativeInitialize = function () { return '[1]'; };"}});
        EXPECT_EQ(messageOf([] { CoreBridge bridge(std::nullopt, kActor); }),
                  QStringLiteral("The shared engine returned invalid document state."));
    }
}

TEST(CoreBridge, SnappingRequestTextKeepsEveryValueExact)
{
    FixtureEngine engine({{"snapping.js", R"(
        var lastSnap = null;
        function nativeSnapBegin(text) { lastSnap = JSON.parse(text); return '{}'; }
        function fixtureLastSnap() { return JSON.stringify(lastSnap); }
    )"}});
    CoreBridge bridge(std::nullopt, kActor);
    const QJsonObject document = object(R"({"a \"q\" \\ \n":{"kind":"te\u0001xt","x":0.1,"y":-3e-7,"width":1e21,
        "hidden":false,"layoutGuides":"{\"columns\":[1,2]}","groupID":"é 😀","page":"p"},"b":{"deleted":1}})");
    bridge.beginSnapping(document, QStringLiteral("p\"1"), {QStringLiteral("a \"q\" \\ \n"), QStringLiteral("b")});
    EXPECT_EQ(parseEngineObject(bridge.callData(QStringLiteral("fixtureLastSnap"))),
              (QJsonObject{{QStringLiteral("document"), document},
                           {QStringLiteral("page"), QStringLiteral("p\"1")},
                           {QStringLiteral("ids"), QJsonArray{QStringLiteral("a \"q\" \\ \n"), QStringLiteral("b")}}}));
}

// Every state the bridge hands over says which nodes it changed, whichever entry
// point produced it.
TEST(CoreBridge, StatesNameTheNodesTheyChanged)
{
    const QByteArray file = R"({"format":"brevant-prototype","version":1,"document":{
        "p1":{"kind":"page"},"a":{"kind":"rect","page":"p1","x":1},"b":{"kind":"rect","page":"p1","x":1}}})";
    CoreBridge bridge(file, kActor);
    bridge.read();
    EXPECT_TRUE(bridge.lastChanges().everything);
    bridge.read();
    EXPECT_TRUE(bridge.lastChanges().empty());
    bridge.command(object(R"({"type":"patch","id":"b","values":{"x":2},"label":"Move"})"));
    EXPECT_FALSE(bridge.lastChanges().everything);
    EXPECT_EQ(bridge.lastChanges().ids, QSet<QString>{QStringLiteral("b")});
    bridge.command(object(R"({"type":"undo"})"));
    EXPECT_EQ(bridge.lastChanges().ids, QSet<QString>{QStringLiteral("b")});
}

// A command on a live replica answers the operation it queued, exactly as the queue hands
// it over; no other state does.
TEST(CoreBridge, ALiveCommandAnswersTheOperationItQueued)
{
    const QByteArray file = R"({"format":"brevant-prototype","version":1,"document":{
        "p1":{"kind":"page"},"a":{"kind":"rect","page":"p1","x":1}}})";
    CoreBridge bridge(file, kActor);
    bridge.command(object(R"({"type":"patch","id":"a","values":{"x":2},"label":"Move"})"));
    EXPECT_FALSE(bridge.lastOperation()) << "a document without a replica queues nothing";

    bridge.liveConfigure(std::nullopt, QStringLiteral("mac-A"));
    EXPECT_FALSE(bridge.lastOperation());
    bridge.command(object(R"({"type":"add","id":"b","values":{"kind":"rect","x":3},"label":"Add"})"));
    ASSERT_TRUE(bridge.lastOperation());
    EXPECT_EQ(*bridge.lastOperation(), bridge.liveQueue(QStringLiteral("first")).value(u"operation").toObject());
    EXPECT_EQ(bridge.lastOperation()->value(u"label").toString(), QStringLiteral("Add"));
    bridge.command(object(R"({"type":"undo"})"));
    ASSERT_TRUE(bridge.lastOperation());
    EXPECT_EQ(bridge.lastOperation()->value(u"id"),
              bridge.liveQueue(QStringLiteral("ids")).value(u"ids").toArray().last());
    bridge.read();
    EXPECT_FALSE(bridge.lastOperation()) << "a state read again carries none";
    EXPECT_THROW(bridge.command(object(R"({"type":"nope"})")), BrevantError);
    EXPECT_FALSE(bridge.lastOperation());
}

// A change report the bridge cannot read fails the call, and the next state is read whole,
// so the bridge's state never drifts from the engine's.
TEST(CoreBridge, AReportThatCannotBeReadMakesTheNextOneWhole)
{
    FixtureEngine engine({{"snapping.js", R"(
        var fixtureBroken = false;
        function fixtureBreak() { fixtureBroken = true; return '{}'; }
        var realChanges = nativeCommandChanges;
        nativeCommandChanges = function (text) {
          const report = realChanges(text);
          if (!fixtureBroken) return report;
          fixtureBroken = false;
          return '{"changed":[]}';
        };
    )"}});
    const QByteArray file = R"({"format":"brevant-prototype","version":1,"document":{"b":{"kind":"rect","x":1}}})";
    CoreBridge bridge(file, kActor);
    bridge.read();
    bridge.callData(QStringLiteral("fixtureBreak"));
    EXPECT_EQ(
        messageOf([&] { bridge.command(object(R"({"type":"patch","id":"b","values":{"x":2},"label":"Move"})")); }),
        QStringLiteral("The shared engine returned invalid document state."));
    const QJsonObject state = bridge.read();
    EXPECT_TRUE(bridge.lastChanges().everything);
    EXPECT_EQ(state, parseEngineObject(bridge.callData(QStringLiteral("nativeRead"))));
    EXPECT_EQ(state.value(u"document").toObject().value(u"b").toObject().value(u"x").toInt(), 2);
}

// The items of the last grid call stay in the engine while they are that very array; an
// array changed in place since is a new one, and so is taken again.
TEST(CoreBridge, GridItemsAreTakenAgainOnceTheArrayChanges)
{
    CoreBridge bridge(std::nullopt, kActor);
    const QJsonObject options{{QStringLiteral("columns"), 2}, {QStringLiteral("gapX"), 10}};
    QJsonArray items = QJsonDocument::fromJson(R"([{"id":"a","x":0,"y":0,"width":30,"height":10,"src":"s"},
                                                  {"id":"b","x":50,"y":0,"width":20,"height":40}])")
                           .array();
    const auto widthOf = [&](const QJsonArray& list) { return bridge.grid(list, options).value(u"width").toDouble(); };
    EXPECT_EQ(widthOf(items), 60);
    EXPECT_EQ(widthOf(items), 60);
    QJsonObject wider = items.at(0).toObject();
    wider.insert(QStringLiteral("width"), 70);
    items.replace(0, wider);
    EXPECT_EQ(widthOf(items), 100);
    const QJsonArray copied = QJsonDocument::fromJson(QJsonDocument(items).toJson()).array();
    EXPECT_EQ(widthOf(copied), 100);
    items.removeLast();
    EXPECT_EQ(widthOf(items), 70);

    // The reading order answers the items as the grid reads them: their box and id only.
    const QJsonArray order = bridge.gridOrder(copied);
    ASSERT_EQ(order.size(), 2);
    EXPECT_EQ(order.at(0).toObject(),
              QJsonDocument::fromJson(R"({"id":"a","x":0,"y":0,"width":70,"height":10})").object());
    EXPECT_EQ(bridge.gridOrder(items).size(), 1);
}
