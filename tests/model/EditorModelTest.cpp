// The editor model's life, its command road and its intake of engine state, through the
// real engine.
#include "ModelFixtures.h"

#include "core/Settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QJsonArray>

#include <cstring>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Nodes are keyed by id. The values matter to the tests: p1 has the lowest page order, "a" and "b"
// start at x 0 so a refused patch is easy to tell from an accepted one, the highest order on p1 is
// 4, and "locked" has no opacity, which shows that a patch to it was ignored.
const char* const kDocument = R"({
  "project": {"kind": "project", "title": "Spring"},
  "p1": {"kind": "page", "name": "One", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "name": "Two", "width": 500, "height": 500, "order": 1},
  "photo": {"kind": "image", "page": "p1", "x": 10, "y": 10, "width": 100, "height": 100, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 50, "height": 50, "order": 2},
  "b": {"kind": "rect", "page": "p2", "x": 0, "y": 0, "width": 50, "height": 50, "order": 1},
  "t": {"kind": "text", "page": "p1", "text": "Hi", "width": 100, "height": 40, "order": 3},
  "locked": {"kind": "rect", "page": "p1", "locked": true, "order": 4}
})";

// The label is fixed whatever the values are, so tests that read an undo or redo label after this
// command expect "Change x" even when the patch also sets y.
QJsonObject patchCommand(const char* id, const QJsonObject& values)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("patch")},
                       {QStringLiteral("id"), QString::fromUtf8(id)},
                       {QStringLiteral("values"), values},
                       {QStringLiteral("label"), QStringLiteral("Change x")}};
}

// Reads the committed document, not the scrub overlay or the render table. A missing node or key
// also gives 0, because Qt turns an undefined value into an empty object and then into 0, so an
// expected 0 does not prove that the key exists.
double valueOf(EditorModel& model, const char* id, const char* key)
{
    return model.document().value(QString::fromUtf8(id)).toObject().value(QString::fromUtf8(key)).toDouble();
}

} // namespace

// A new model begins with page "poster" and "photo" selected, then repairs both against the table
// it loads. The cases cover a page that exists or not, and a photo that is missing, deleted or on
// another page.
TEST(EditorModel, StartsFromTheEngineStateWithPageAndSelectionRepaired)
{
    struct Case {
        const char* name;
        const char* table;
        const char* page;
        QSet<QString> selection;
    };
    // In the first case the table has no "poster", so the page with the lowest order, p1, takes
    // over and the photo on it stays selected. In the third case the page becomes p1 while the
    // photo names p2, so the selection ends empty.
    const Case cases[] = {
        {"first page replaces poster", kDocument, "p1", {QStringLiteral("photo")}},
        {"a poster page stays",
         R"({"p1": {"kind": "page", "order": 0}, "poster": {"kind": "page", "order": 1},
            "photo": {"kind": "image", "page": "poster"}})",
         "poster",
         {QStringLiteral("photo")}},
        {"photo on another page is dropped",
         R"({"p1": {"kind": "page", "order": 0},
            "photo": {"kind": "image", "page": "p2"}})",
         "p1",
         {}},
        {"deleted photo is dropped",
         R"({"p1": {"kind": "page"}, "photo": {"kind": "image", "page": "p1",
            "deleted": true}})",
         "p1",
         {}},
        {"no page keeps poster", "{}", "poster", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(c.table));
        // Taking in the first state already counts as a revision, which is why later tests expect
        // 2 after one accepted command.
        EXPECT_EQ(model.revision(), 1);
        EXPECT_EQ(model.pageID(), QString::fromUtf8(c.page));
        EXPECT_EQ(model.selectionIDs(), c.selection);
        // The primary selection and the set must agree: when repair empties the set, the primary
        // must go too.
        EXPECT_EQ(model.selection().has_value(), !c.selection.isEmpty());
        EXPECT_FALSE(model.errorMessage().has_value());
    }
}

TEST(EditorModel, DataTheEngineRejectsStillGivesAWorkingEmptyModel)
{
    // The bytes are valid JSON, but the document is a number instead of a table of nodes. The
    // model reports this through its error message and starts with an empty document.
    EditorModel model(QByteArrayLiteral("{\"document\": 3}"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The document could not be read."));
    EXPECT_TRUE(model.document().isEmpty());
    model.add(QStringLiteral("rect"));
    // The table was empty and had no page, so the new rect is the single node. Adding therefore
    // does not depend on a page being there.
    EXPECT_EQ(model.document().size(), 1);
}

TEST(EditorModel, TitleComesFromTheProjectNode)
{
    // Only a string is taken as a title. A missing project, a missing key or the number 7 falls
    // back to "Untitled", while an empty string is a title of its own and is kept.
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "Untitled"},
        {R"({"project": {"kind": "project"}})", "Untitled"},
        {R"({"project": {"kind": "project", "title": 7}})", "Untitled"},
        {R"({"project": {"kind": "project", "title": ""}})", ""},
        {R"({"project": {"kind": "project", "title": "Spring"}})", "Spring"},
    };
    for (const auto& [table, title] : cases) {
        EditorModel model(documentFile(table));
        EXPECT_EQ(model.title(), QString::fromUtf8(title)) << table;
    }
    EXPECT_FALSE(EditorModel(documentFile("{}")).imageOnly());
}

TEST(EditorModel, UserDefaultsKeepTheirTypes)
{
    struct Case {
        QJsonValue stored;
        bool snap;
    };
    // Snapping is on by default, and only a stored Boolean false turns it off. The text "false"
    // and the number 0 have the wrong type, so they count as no setting and give true.
    const Case cases[] = {{QJsonValue(QJsonValue::Undefined), true},
                          {QJsonValue(QStringLiteral("false")), true},
                          {QJsonValue(0), true},
                          {QJsonValue(false), false},
                          {QJsonValue(true), true}};
    for (const Case& c : cases) {
        // The value is stored before the model is built, so that the new model starts from it.
        Settings::setValue(QStringLiteral("BrevantSnapToObjects"), c.stored);
        EditorModel model(documentFile("{}"));
        EXPECT_EQ(model.snapToObjects(), c.snap) << c.stored.toVariant().toString().toStdString();
    }

    // Removing the key first makes the default visible, whatever an earlier run or test stored.
    Settings::remove(QStringLiteral("BrevantShowRulers"));
    EditorModel first(documentFile("{}"));
    EXPECT_FALSE(first.showRulers());
    first.setShowRulers(true);
    // The first model is still alive here, so the second can see the flag only if the setter
    // itself stored it. Saving on destruction would fail this check.
    EditorModel second(documentFile("{}"));
    EXPECT_TRUE(second.showRulers());

    // On disk the flag is a JSON Boolean, not the text "true".
    QFile file(Settings::fileName());
    // An assertion instead of an expectation, since the checks on the file's content mean nothing
    // if it cannot be opened.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(stored.value(u"BrevantShowRulers").isBool());
    // The last case of the table stored true, so this model started with snapping on and the call
    // is a real change, which must reach the settings.
    first.setSnapToObjects(false);
    EXPECT_EQ(Settings::boolean(QStringLiteral("BrevantSnapToObjects")), false);
}

TEST(EditorModel, PublishedPropertiesAnnounceBeforeTheyChange)
{
    EditorModel model(documentFile(kDocument));
    // It stays empty if willChange never fires, so the later comparison with 0.7 also proves that
    // the signal was sent.
    std::optional<double> zoomSeenBefore;
    int changed = 0;
    // The handler reads the model from inside the signal. It must still find the old zoom, 0.7, so
    // an observer can keep the previous state before the setter stores 2.
    QObject::connect(&model, &EditorModel::willChange, [&] { zoomSeenBefore = model.zoom(); });
    QObject::connect(&model, &EditorModel::zoomChanged, [&] { ++changed; });
    model.setZoom(2);
    EXPECT_EQ(zoomSeenBefore, 0.7);
    EXPECT_EQ(changed, 1);
    // Reads zoom by name through Qt's property system, which checks that the declared property is
    // bound to the same value as the getter.
    EXPECT_EQ(model.property("zoom").toDouble(), 2);
}

TEST(EditorModel, CommandRoadIgnoresCommandsOfReadOnlyDocuments)
{
    struct Case {
        const char* name;
        bool connection;
        bool hosted;
        const char* role;
        bool accepted;
    };
    // A hosted document takes commands only from an editor or owner, so a role still "connecting"
    // is refused. A document that is not hosted refuses the viewer but lets an unlisted role such
    // as "guest" through. Without a connection the role is not consulted.
    const Case cases[] = {
        {"no live connection", false, false, "", true},         {"hosted, connecting", true, true, "connecting", false},
        {"hosted, editor", true, true, "editor", true},         {"hosted, owner", true, true, "owner", true},
        {"hosted, commenter", true, true, "commenter", false},  {"not hosted, viewer", true, false, "viewer", false},
        {"not hosted, other role", true, false, "guest", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(kDocument));
        // The fake is built in each case but handed to the model only when the case asks for a
        // connection, so the first case runs with none.
        auto connection = std::make_shared<FakeConnection>();
        connection->isHosted = c.hosted;
        connection->currentRole = QString::fromUtf8(c.role);
        if (c.connection)
            model.setLive(connection);
        // Counting starts after the connection is set, so that only what the command causes is
        // counted.
        const LocalChangeCount localChanges(model);
        EXPECT_EQ(model.readOnly(), !c.accepted);
        model.command(patchCommand("a", json(R"({"x": 99})")));
        // A refused command must leave no trace: x stays 0, the revision stays 1 and no local
        // change is announced. An accepted one sets x to 99 and raises both counts by one.
        EXPECT_EQ(valueOf(model, "a", "x"), c.accepted ? 99 : 0);
        EXPECT_EQ(model.revision(), c.accepted ? 2 : 1);
        EXPECT_EQ(localChanges.count(), c.accepted ? 1 : 0);
    }
}

// In a document of type "image" the command road lets through only patches that name the node
// given by imageID and hold no keys beyond the permitted ones. Other command types stop before the
// engine, even a transaction that changes just the src of that image.
TEST(EditorModel, ImageDocumentsTakeOnlyPatchesOfTheirImage)
{
    const char* table = R"({
      "project": {"kind": "project", "documentType": "image", "imageID": "img"},
      "p1": {"kind": "page", "width": 100, "height": 100},
      "img": {"kind": "image", "page": "p1", "src": "data:old"}})";
    struct Case {
        const char* name;
        QJsonObject command;
        bool reaches;
    };
    // A single foreign key refuses the whole patch: with src and x together, src is not written
    // either. A patch without values has no foreign key, so it passes.
    const Case cases[] = {
        {"src and rastrel", patchCommand("img", json(R"({"src": "data:new", "rastrel": "{}"})")), true},
        {"empty values", patchCommand("img", {}), true},
        {"with x", patchCommand("img", json(R"({"src": "data:new", "x": 3})")), false},
        {"another node", patchCommand("p1", json(R"({"src": "data:new"})")), false},
        {"add", json(R"({"type": "add", "id": "n", "values": {"kind": "rect"}, "label": "Add rect"})"), false},
        {"transaction",
         json(R"({"type": "transaction", "label": "T", "changes": [{"id": "img", "key": "src", "value": "x"}]})"),
         false},
        {"undo", json(R"({"type": "undo"})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(table));
        ASSERT_TRUE(model.isImageDocument());
        model.command(c.command);
        // The revision shows whether the engine was reached, not whether a node changed. The patch
        // with empty values changes nothing and still gives revision 2.
        EXPECT_EQ(model.revision(), c.reaches ? 2 : 1);
    }
    EditorModel model(documentFile(table));
    // Undo and redo are also called as methods, since these are a different entrance from the undo
    // command in the table above.
    model.undo();
    model.redo();
    EXPECT_EQ(model.revision(), 1);
}

TEST(EditorModel, EngineFailureLeavesTheModelAsItWas)
{
    EditorModel model(documentFile(kDocument));
    auto connection = std::make_shared<FakeConnection>();
    // An owner of a document that is not hosted may edit, so the command gets past the read-only
    // check and the failure comes from the engine itself.
    connection->isHosted = false;
    connection->currentRole = QStringLiteral("owner");
    model.setLive(connection);
    const LocalChangeCount localChanges(model);
    const QJsonObject before = model.document();
    // No node has this id, so the engine refuses the patch. Apart from the error message the model
    // must look untouched: same document, same revision, nothing to undo and no local change
    // announced.
    model.command(patchCommand("missing", json(R"({"x": 1})")));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The layer to change no longer exists."));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(model.revision(), 1);
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(localChanges.count(), 0);
}

// Between begin and end, patches and transactions are gathered per node and key in previewValues
// instead of going to the engine. Ending the scrub sends what is left as a single command, so a
// long drag is undone in one step.
TEST(EditorModel, NumericScrubKeepsValuesInTheOverlayAndCommitsOneStep)
{
    EditorModel model(documentFile(kDocument));
    model.beginNumericScrub();
    model.command(patchCommand("a", json(R"({"x": 5})")));
    model.command(patchCommand("a", json(R"({"x": 7, "y": 3})")));
    // The entry for "y" has no value, which means the key is removed. The overlay of "a" went from
    // x 5 to x 7 and y 3, and this takes y out again, leaving x 7.
    model.command(json(R"({"type": "transaction", "label": "T", "changes": [
        {"id": "photo", "key": "opacity", "value": 0.5}, {"id": "a", "key": "y"}]})"));
    EXPECT_EQ(model.revision(), 1) << "a scrub never reaches the engine";
    EXPECT_EQ(model.previewValues().value(QStringLiteral("a")), json(R"({"x": 7})"));
    EXPECT_EQ(model.previewValues().value(QStringLiteral("photo")), json(R"({"opacity": 0.5})"));

    // The label given here names the undo step. The labels of the gathered commands, "Change x"
    // and "T", are not used.
    model.endNumericScrub(QStringLiteral("Change opacity"));
    EXPECT_TRUE(model.previewValues().isEmpty());
    // Two nodes changed, yet the revision rises by only one because both values travel in one
    // command.
    EXPECT_EQ(model.revision(), 2);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change opacity"));
    EXPECT_EQ(valueOf(model, "a", "x"), 7);
    EXPECT_EQ(valueOf(model, "photo", "opacity"), 0.5);

    // An empty overlay submits nothing.
    model.beginNumericScrub();
    // With nothing gathered there is no command, so the revision stays 2 and no empty undo step
    // appears.
    model.endNumericScrub(QStringLiteral("Nothing"));
    EXPECT_EQ(model.revision(), 2);
}

// When a new state arrives during a scrub, overlay values whose base has changed are dropped, so
// that ending the scrub does not overwrite the other edit. The rest of the overlay is kept and
// committed.
TEST(EditorModel, ScrubDropsWhatChangedUnderIt)
{
    // The engine state that arrives while scrubbing stands in for a collaborator's edit.
    EditorModel model(documentFile(R"({
      "p1": {"kind": "page", "width": 100, "height": 100},
      "a": {"kind": "rect", "page": "p1", "x": 0, "y": 0},
      "s": {"kind": "path", "page": "p1", "x": 0, "pointCorners": "[]"}})"));
    model.beginNumericScrub();
    model.command(patchCommand("a", json(R"({"x": 5, "y": 6})")));
    model.command(patchCommand("s", json(R"({"pointCorners": "[1]"})")));
    // A collaborator's edit arrives through the engine meanwhile.
    const QJsonObject remote =
        model.session().bridge()->command(json(R"({"type": "transaction", "label": "Remote", "changes": [
        {"id": "a", "key": "x", "value": 40}, {"id": "s", "key": "x", "value": 9}]})"));
    // The command above went straight to the bridge, so the model learns of it only here. This is
    // the moment when the overlay is compared with the new state.
    model.absorb(remote, true);

    model.endNumericScrub(QStringLiteral("Change y"));
    EXPECT_EQ(valueOf(model, "a", "x"), 40) << "the collaborator's x stands";
    // Dropping works by key for plain values: the remote edit touched x of "a", so the scrubbed x
    // 5 gives way to 40, while the scrubbed y 6 is still committed.
    EXPECT_EQ(valueOf(model, "a", "y"), 6);
    // The point corners go further than plain values: the remote edit changed only x of "s", yet
    // the scrubbed "[1]" is dropped and the old "[]" remains.
    EXPECT_EQ(model.document().value(u"s").toObject().value(u"pointCorners").toString(), QStringLiteral("[]"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Change y"));
}

TEST(EditorModel, UndoDuringAScrubEmptiesTheOverlayWithoutTheEngine)
{
    EditorModel model(documentFile(kDocument));
    model.command(patchCommand("a", json(R"({"x": 5})")));
    model.beginNumericScrub();
    model.command(patchCommand("a", json(R"({"x": 9})")));
    // During a scrub, undo throws away the pending x 9 and stops there. The committed x 5 and
    // revision 2 stay, because the engine's own undo step is not used up.
    model.undo();
    EXPECT_TRUE(model.previewValues().isEmpty());
    EXPECT_EQ(valueOf(model, "a", "x"), 5);
    EXPECT_EQ(model.revision(), 2);
    // The scrub has to be ended before undo can act on the engine again. The next call then takes
    // x from 5 back to 0.
    model.cancelNumericScrub();
    model.undo();
    EXPECT_EQ(valueOf(model, "a", "x"), 0);
    EXPECT_EQ(model.redoLabel(), QStringLiteral("Change x"));
}

// Undo and redo have an order of receivers: an open raster session first, then the active text
// input, then the engine. The x value of 5 is the witness that the engine was not asked.
TEST(EditorModel, UndoGoesToTheRasterSessionOrTheTextInputFirst)
{
    EditorModel model(documentFile(kDocument));
    model.command(patchCommand("a", json(R"({"x": 5})")));

    auto input = std::make_shared<FakeTextInput>();
    model.setActiveTextInput(input);
    model.undo();
    model.redo();
    // The fake records false for an undo and true for a redo, so the list also shows the order in
    // which the two calls arrived.
    EXPECT_EQ(input->steps, (QList<bool>{false, true}));
    EXPECT_EQ(valueOf(model, "a", "x"), 5);

    auto raster = std::make_shared<FakeRaster>();
    raster->nodeID = QStringLiteral("photo");
    // The text input is still active at this point, so the checks below show that the raster
    // session wins over it: the input's count stays at the 2 steps from before.
    model.setPixelEditor(raster);
    model.undo();
    EXPECT_EQ(raster->steps, QList<bool>{false});
    EXPECT_EQ(input->steps.size(), 2);
    EXPECT_EQ(valueOf(model, "a", "x"), 5);
}

TEST(EditorModel, RasterSessionHidesItsImageAndReceivesPainting)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page"},
        "photo": {"kind": "image", "page": "p1", "rastrel": "R1"}})"));
    auto raster = std::make_shared<FakeRaster>();
    raster->nodeID = QStringLiteral("photo");
    model.setPixelEditor(raster);
    // Setting the editor passes it the node's stored "rastrel" text at once, so the session starts
    // from the painting the document already has.
    EXPECT_EQ(raster->received, QStringList{QStringLiteral("R1")});
    // Only the render table marks the image as hidden, since the session shows it instead. The
    // mark must never get into the document, or it would be kept as an edit. Closing the session
    // removes it again.
    EXPECT_TRUE(model.renderDocument().value(u"photo").toObject().value(u"hidden").toBool());
    EXPECT_FALSE(model.document().value(u"photo").toObject().contains(u"hidden"));
    model.setPixelEditor(nullptr);
    EXPECT_FALSE(model.renderDocument().value(u"photo").toObject().contains(u"hidden"));
}

namespace {

// The ids come from a set, which has no fixed order, so they are sorted before being compared with
// a written list.
QStringList changedIDs(const EditorModel& model)
{
    QStringList ids = model.changedNodes().ids.values();
    ids.sort();
    return ids;
}

} // namespace

// The model says which nodes each absorbed state changed, and keeps the parsed
// objects of the others.
TEST(EditorModel, ChangedNodesOfEachStateAndUnchangedNodesKeepTheirObjects)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page"},
        "a": {"kind": "rect", "page": "p1", "x": 1}, "b": {"kind": "rect", "page": "p1", "x": 1},
        "photo": {"kind": "image", "page": "p1"}})"));
    EXPECT_TRUE(model.changedNodes().everything) << "the first state is new throughout";

    const QJsonObject before = model.document();
    int revisions = 0;
    // The connection is kept in order to cut it later. A state absorbed without a list of changes
    // reports everything as changed, which would fail the expectation inside this handler.
    const QMetaObject::Connection watch = QObject::connect(&model, &EditorModel::revisionChanged, [&] {
        ++revisions;
        EXPECT_FALSE(model.changedNodes().everything) << "known when the revision rises";
    });
    model.command(patchCommand("a", json(R"({"x": 2})")));
    EXPECT_EQ(changedIDs(model), QStringList{QStringLiteral("a")});
    EXPECT_EQ(revisions, 1);
    // Unchanged nodes are the very objects of the state before (one shared pointer).
    const QJsonObject b = model.document().value(u"b").toObject();
    const QJsonObject b0 = before.value(u"b").toObject();
    // Comparing with == would also pass for an equal copy that was parsed anew. Comparing the
    // bytes shows that both objects hold the same shared data, so "b" was not rebuilt when "a"
    // changed.
    EXPECT_EQ(std::memcmp(static_cast<const void*>(&b), static_cast<const void*>(&b0), sizeof(QJsonObject)), 0);

    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                              {QStringLiteral("label"), QStringLiteral("Two")},
                              {QStringLiteral("changes"), QJsonArray{json(R"({"id": "a", "key": "y", "value": 3})"),
                                                                     json(R"({"id": "b", "key": "y", "value": 3})")}}});
    EXPECT_EQ(changedIDs(model), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Undo reports its changes as a command does: it takes back the transaction on both nodes, so
    // both ids are listed again.
    model.undo();
    EXPECT_EQ(changedIDs(model), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Painting hides its node in the render table: that node changes as shown.
    auto raster = std::make_shared<FakeRaster>();
    raster->nodeID = QStringLiteral("photo");
    model.setPixelEditor(raster);
    // No command was sent here. The node counts as changed because its look in the render table
    // did, and the same holds when the session closes.
    EXPECT_EQ(changedIDs(model), QStringList{QStringLiteral("photo")});
    model.setPixelEditor(nullptr);
    EXPECT_EQ(changedIDs(model), QStringList{QStringLiteral("photo")});

    // A state from elsewhere with nothing said about it may change anything.
    QObject::disconnect(watch);
    model.absorb(model.session().bridge()->read(), false);
    EXPECT_TRUE(model.changedNodes().everything);
    // The same state is given again, now together with the bridge's list of last changes. With
    // that list the model can tell that nothing differs, instead of assuming that everything does.
    model.absorb(model.session().bridge()->read(), false, model.session().bridge()->lastChanges());
    EXPECT_TRUE(model.changedNodes().empty()) << "the same state again";
}

TEST(EditorModel, AbsorbRepairsPageAndSelection)
{
    struct Case {
        const char* name;
        const char* changes;
        const char* page;
        QSet<QString> selection;
    };
    // Deleting p1 moves the model to p2 and empties the selection, since both selected nodes were
    // on p1. When only "a" is deleted or moved to p2, it alone leaves the selection. The change to
    // "b" on the other page touches neither.
    const Case cases[] = {
        {"current page deleted", R"([{"id": "p1", "key": "deleted", "value": true}])", "p2", {}},
        {"selected node deleted", R"([{"id": "a", "key": "deleted", "value": true}])", "p1", {QStringLiteral("photo")}},
        {"selected node moved to another page",
         R"([{"id": "a", "key": "page", "value": "p2"}])",
         "p1",
         {QStringLiteral("photo")}},
        {"unrelated change",
         R"([{"id": "b", "key": "x", "value": 4}])",
         "p1",
         {QStringLiteral("photo"), QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(kDocument));
        // Both nodes are on p1 and are selected before the change, so each case shows which of
        // them survives it.
        model.select(IdSet{QStringLiteral("photo"), QStringLiteral("a")});
        model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                  {QStringLiteral("label"), QStringLiteral("Change")},
                                  {QStringLiteral("changes"), QJsonDocument::fromJson(c.changes).array()}});
        EXPECT_EQ(model.pageID(), QString::fromUtf8(c.page));
        EXPECT_EQ(model.selectionIDs(), c.selection);
    }
}

TEST(EditorModel, AbsorbTakesRenderDocumentUndoStateAndTheSelectedPage)
{
    EditorModel model(documentFile(kDocument));
    model.choosePage(QStringLiteral("p2"), false);
    const QJsonObject document = model.document();
    QJsonObject render = document;
    // Leaving "b" out makes the render table differ from the document, so the check below can tell
    // which of the two the model draws.
    render.remove(QStringLiteral("b"));

    // A state can be handed over without running a command. Here canUndo is the number 1, which
    // counts as true, while the text "yes" further down counts as false.
    model.absorb(QJsonObject{{QStringLiteral("document"), document},
                             {QStringLiteral("renderDocument"), render},
                             {QStringLiteral("canUndo"), 1},
                             {QStringLiteral("undoLabel"), QStringLiteral("Move")}},
                 true);
    EXPECT_EQ(model.renderDocument(), render);
    EXPECT_TRUE(model.canUndo());
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Move"));

    // Without a usable render document the document itself is drawn; a page selected as a
    // whole that disappears becomes the current page.
    QJsonObject withoutP2 = document;
    withoutP2.remove(QStringLiteral("p2"));
    model.absorb(QJsonObject{{QStringLiteral("document"), withoutP2},
                             {QStringLiteral("renderDocument"), 3},
                             {QStringLiteral("canUndo"), QStringLiteral("yes")}},
                 true);
    EXPECT_EQ(model.renderDocument(), withoutP2);
    EXPECT_FALSE(model.canUndo());
    // This state carries no undoLabel. The earlier "Move" must not linger, so a missing label
    // becomes an empty one.
    EXPECT_EQ(model.undoLabel(), QString());
    EXPECT_EQ(model.pageID(), QStringLiteral("p1"));
    EXPECT_EQ(model.selectedPageID(), QStringLiteral("p1"));

    const int revision = model.revision();
    // Three unusable states: no document, an array instead of a table, and a table whose node is a
    // number. Each is ignored as a whole, so the revision and the document stay as they were.
    for (const QJsonObject& broken : {QJsonObject{}, json(R"({"document": []})"), json(R"({"document": {"a": 1}})")})
        model.absorb(broken, true);
    EXPECT_EQ(model.revision(), revision);
    EXPECT_EQ(model.document(), withoutP2);
}

TEST(EditorModel, PatchRulesForLockedAndTextNodes)
{
    struct Case {
        const char* name;
        const char* id;
        const char* values;
        const char* expected; // keys of the node after the patch, as JSON
    };
    // Some patches write more than they were given. A new width on a text node also sets
    // textLayout to "paragraph", new text empties the runs, and a new font empties the face. The
    // same width on a rect adds nothing. A locked node ignores the opacity patch but accepts the
    // one that unlocks it.
    const Case cases[] = {
        {"locked node ignores other keys", "locked", R"({"opacity": 0.5})", R"({"opacity": null})"},
        {"locked node can be unlocked", "locked", R"({"locked": false})", R"({"locked": false})"},
        {"text size becomes a paragraph", "t", R"({"width": 200})", R"({"width": 200, "textLayout": "paragraph"})"},
        {"new text clears the runs", "t", R"({"text": "Bye"})", R"({"text": "Bye", "textRuns": "[]"})"},
        {"font resets the face", "t", R"({"font": "Manrope"})", R"({"font": "Manrope", "fontFace": ""})"},
        {"other kinds are patched as given", "a", R"({"width": 200})", R"({"width": 200, "textLayout": null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(kDocument));
        model.patch(json(c.values), QString::fromUtf8(c.id), QStringLiteral("Change"));
        const QJsonObject node = model.document().value(QString::fromUtf8(c.id)).toObject();
        const QJsonObject expected = json(c.expected);
        // Only the keys named in the expectation are compared. A null there means that the node
        // must not have the key at all, because Qt returns an undefined value for a missing key,
        // which differs from null.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(node.value(it.key()), it->isNull() ? QJsonValue(QJsonValue::Undefined) : *it)
                << it.key().toStdString();
    }
    // Without an id the primary selection is patched; with neither nothing happens.
    EditorModel model(documentFile(kDocument));
    // The photo is the primary selection of a new model, so it receives the patch.
    model.patch(json(R"({"x": 4})"), std::nullopt, QStringLiteral("Change x"));
    EXPECT_EQ(valueOf(model, "photo", "x"), 4);
    model.select(IdSet{});
    model.patch(json(R"({"x": 8})"), std::nullopt, QStringLiteral("Change x"));
    // The first patch made revision 2. The second had neither an id nor a selection, so it sent no
    // command.
    EXPECT_EQ(model.revision(), 2);
}

TEST(EditorModel, PatchClearsStyledRunsOfTheStory)
{
    struct Stories : TextStories {
        QSet<QString> keys{QStringLiteral("size"), QStringLiteral("font"), QStringLiteral("fontFace")};
        const QSet<QString>& typographyKeys() const override { return keys; }
        QString root(const QJsonObject&, const QString&) const override { return QStringLiteral("first"); }
        QString clearingOverrides(const QString& runs, const QSet<QString>& cleared) const override
        {
            // A set has no fixed order, so the names are sorted to give the same text on each run.
            QStringList names(cleared.begin(), cleared.end());
            names.sort();
            return runs + u'-' + names.join(u',');
        }
        QJsonObject prepared(const QJsonObject& document) const override { return document; }
    } stories;
    // The service holds a pointer to a local object. The guard after it is destroyed before that
    // object, and the model below before the guard, so the pointer is valid for as long as the
    // model lives.
    EditorServices::setTextStories(&stories);
    AtExit unregister{[] { EditorServices::setTextStories(nullptr); }};

    EditorModel model(documentFile(R"({"p1": {"kind": "page"},
        "first": {"kind": "text", "page": "p1", "textRuns": "R"},
        "second": {"kind": "text", "page": "p1", "textFlowRoot": "first"}})"));
    model.patch(json(R"({"size": 20, "x": 1})"), QStringLiteral("second"), QStringLiteral("Change size"));
    // The runs "R" were read from the root "first" and the result was written to "second", the
    // patched node. Of the two patched keys only size is a typography key, so x is not in the
    // list.
    EXPECT_EQ(model.document().value(u"second").toObject().value(u"textRuns").toString(), QStringLiteral("R-size"));
    model.patch(json(R"({"font": "Manrope"})"), QStringLiteral("second"), QStringLiteral("Change font"));
    // Setting the font also resets the face, so both keys are cleared. The text starts again from
    // "R" and not from "R-size", because the runs are read from the root, which neither patch
    // changed.
    EXPECT_EQ(model.document().value(u"second").toObject().value(u"textRuns").toString(),
              QStringLiteral("R-font,fontFace"));
}

TEST(EditorModel, AddPlacesANewNodeOnTheCurrentPage)
{
    EditorModel empty(documentFile(R"({"p1": {"kind": "page", "width": 1000, "height": 800}})"));
    // Choosing another tool first makes it visible that adding a node returns to the select tool.
    empty.setTool(EditorTool::rect);
    empty.add(QStringLiteral("rect"));
    ASSERT_TRUE(empty.selection().has_value());
    const QString id = *empty.selection();
    // The id is a UUID in its 36-character text form, with hyphens, without braces and in upper
    // case.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    const QJsonObject node = empty.document().value(id).toObject();
    // The whole node is compared, so an extra or missing default fails as well. Its order is 1
    // because the page has no layers yet.
    EXPECT_EQ(node, json(R"({"kind": "rect", "page": "p1", "name": "Rect", "x": 220, "y": 240, "width": 180,
        "height": 140, "fill": "#F17D51", "opacity": 1, "rotation": 0, "order": 1})"));
    EXPECT_EQ(empty.undoLabel(), QStringLiteral("Add rect"));
    EXPECT_EQ(empty.tool(), EditorTool::select);
    EXPECT_EQ(empty.selectionIDs(), IdSet{id});

    EditorModel model(documentFile(kDocument));
    model.add(QStringLiteral("text"), QPointF(5, 6));
    const QJsonObject text = model.document().value(*model.selection()).toObject();
    // The top-most layer on p1 is "locked" with order 4, so the new text gets 5. The layer on p2
    // does not count towards this.
    EXPECT_EQ(text.value(u"order").toDouble(), 5) << "above the top-most layer";
    EXPECT_EQ(text.value(u"name").toString(), QStringLiteral("New text"));
    EXPECT_EQ(text.value(u"width").toDouble(), 330);
    EXPECT_EQ(text.value(u"x").toDouble(), 5);
    model.add(QStringLiteral("adjustment"));
    const QJsonObject adjustment = model.document().value(*model.selection()).toObject();
    // An adjustment layer is given the width of the page, 1000, and starts at x 0, instead of
    // using a default size and place like the rect above.
    EXPECT_EQ(adjustment.value(u"width").toDouble(), 1000);
    EXPECT_EQ(adjustment.value(u"x").toDouble(), 0);
    EXPECT_EQ(adjustment.value(u"name").toString(), QStringLiteral("Adjustment layer"));
}

TEST(EditorModel, AssetDownloadsStartOnceAndAFailureIsReportedOnce)
{
    FakeAssets assets;
    EditorServices::setAssetStore(&assets);
    AtExit unregister{[] { EditorServices::setAssetStore(nullptr); }};
    const QString missing = QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:") + QString(64, u'a');
    const QString cached = QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:") + QString(64, u'b');
    assets.cached.insert(cached);
    // Node "c" carries its picture inline and needs no download. The commands below change it so
    // that the model takes in new states without touching the nodes that wait for an asset.
    QJsonObject table = json(R"({"p1": {"kind": "page"}, "c": {"kind": "image", "page": "p1", "src": "data:x"}})");
    table.insert(QStringLiteral("a"),
                 QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")}, {QStringLiteral("src"), missing}});
    // This node names the missing asset as its mask and the cached one as its source. It shares
    // the download with "a" and shows that masks are searched too.
    table.insert(QStringLiteral("b"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                  {QStringLiteral("maskSrc"), missing},
                                                  {QStringLiteral("src"), cached}});

    EditorModel model(documentFile(table));
    EXPECT_EQ(assets.started, QStringList{missing}) << "one download for both nodes, none for cached ones";
    model.command(patchCommand("c", json(R"({"x": 1})")));
    EXPECT_EQ(assets.started.size(), 1) << "no second download while one runs";

    assets.finish(missing, QStringLiteral("The image could not be downloaded."));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The image could not be downloaded."));
    // A failed download must leave the list of running ones, otherwise the next edit could not
    // start it again.
    EXPECT_TRUE(model.loadingPixelAssets().isEmpty());

    // Offline, every remote edit retries; the same failure is not shown again.
    model.setErrorMessage(std::nullopt);
    for (int edit = 0; edit < 3; ++edit) {
        model.command(patchCommand("c", json(R"({"x": 2})")));
        // One download had been started before the loop, so the total is 2, 3 and 4 after the
        // three edits: each new state tries again once the previous attempt has ended. The second
        // and third edits write the same x and still cause a retry.
        EXPECT_EQ(assets.started.size(), 2 + edit);
        assets.finish(missing, QStringLiteral("The image could not be downloaded."));
    }
    EXPECT_FALSE(model.errorMessage().has_value());

    const int revision = model.revision();
    QList<QPair<QString, QStringList>> arrived;
    QObject::connect(&model, &EditorModel::assetArrived, [&](const QString& reference, const QStringList& ids) {
        arrived.append({reference, ids});
    });
    model.command(patchCommand("c", json(R"({"x": 3})")));
    assets.finish(missing, std::nullopt);
    EXPECT_EQ(model.revision(), revision + 1) << "the command only: an arrived picture changes no node";
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived[0].first, missing);
    // A view can redraw just these nodes, since the signal names each node that uses the asset.
    EXPECT_EQ(arrived[0].second, (QStringList{QStringLiteral("a"), QStringLiteral("b")})) << "by src and by maskSrc";

    // After a success, a new failure of the same asset is news again.
    assets.cached.clear();
    model.command(patchCommand("c", json(R"({"x": 4})")));
    assets.finish(missing, QStringLiteral("Offline."));
    // The success in between cleared the memory of the earlier failure, so this one is shown
    // although it concerns the same asset.
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Offline."));
}

TEST(EditorModel, AssetDownloadOfAReleasedModelEndsQuietly)
{
    FakeAssets assets;
    EditorServices::setAssetStore(&assets);
    AtExit unregister{[] { EditorServices::setAssetStore(nullptr); }};
    const QString missing = QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:") + QString(64, u'a');
    QJsonObject table;
    table.insert(QStringLiteral("a"), QJsonObject{{QStringLiteral("src"), missing}});
    auto model = std::make_unique<EditorModel>(documentFile(table));
    // The model goes away while its download is still running, and the store outlives it. The late
    // answer below must not reach the destroyed object.
    model.reset();
    assets.finish(missing, QStringLiteral("Offline."));
    // There is no state left to look at. Getting here without a crash is the result.
    SUCCEED();
}

TEST(EditorModel, ReleasingTheModelCancelsTheAIJob)
{
    // The task writes to a flag outside itself, because the task may already be gone together with
    // the model when the flag is read.
    struct Task : CancellableTask {
        bool* cancelled;
        explicit Task(bool* flag) : cancelled(flag) { }
        void cancel() override { *cancelled = true; }
    };
    bool cancelled = false;
    {
        EditorModel model(documentFile("{}"));
        // The test keeps no reference to the task, and the model is destroyed at the end of this
        // block. The flag can therefore only be set by the model cancelling the job as it goes.
        model.setAiTask(std::make_shared<Task>(&cancelled));
    }
    EXPECT_TRUE(cancelled);
}

TEST(EditorModel, SettingAPublishedPropertyToItsValueEmitsNothing)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page", "order": 0},
        "r": {"kind": "rect", "page": "p1", "x": 1, "y": 2, "width": 3, "height": 4, "order": 1}})"));
    // The page, the selection and the error message are given real values first, so that the cases
    // compare actual contents and not just empty ones.
    model.choosePage(QStringLiteral("p1"), false);
    model.select(IdSet{QStringLiteral("r")});
    model.setErrorMessage(QStringLiteral("Shown."));
    struct Case {
        const char* name;
        std::function<void(EditorModel&)> set;
        // A pointer to the signal of the property, so that one loop can attach a spy to a
        // different signal in each case.
        void (EditorModel::*changed)();
    };
    const Case cases[] = {
        {"plain", [](EditorModel& m) { m.setZoom(m.zoom()); }, &EditorModel::zoomChanged},
        {"optional", [](EditorModel& m) { m.setErrorMessage(m.errorMessage()); }, &EditorModel::errorMessageChanged},
        {"set", [](EditorModel& m) { m.setSelectionIDs(m.selectionIDs()); }, &EditorModel::selectionIDsChanged},
        {"value", [](EditorModel& m) { m.setBrush(m.brush()); }, &EditorModel::brushChanged},
        {"view mode", [](EditorModel& m) { m.setDocumentViewMode(m.documentViewMode()); },
         &EditorModel::documentViewModeChanged},
        {"connection", [](EditorModel& m) { m.setLive(m.live()); }, &EditorModel::liveChanged},
        {"observed document", [](EditorModel& m) { m.setDocument(m.document()); }, &EditorModel::documentChanged},
        {"observed page", [](EditorModel& m) { m.setPageID(m.pageID()); }, &EditorModel::pageIDChanged},
        {"observed selection", [](EditorModel& m) { m.setSelection(m.selection()); },
         &EditorModel::primarySelectionChanged},
        {"observed tool", [](EditorModel& m) { m.setTool(m.tool()); }, &EditorModel::toolChanged},
        {"observed point mode", [](EditorModel& m) { m.setVectorPointMode(m.vectorPointMode()); },
         &EditorModel::vectorPointModeChanged},
        {"observed rulers", [](EditorModel& m) { m.setShowRulers(m.showRulers()); }, &EditorModel::showRulersChanged},
        {"observed snapping", [](EditorModel& m) { m.setSnapToObjects(m.snapToObjects()); },
         &EditorModel::snapToObjectsChanged},
    };
    for (const Case& c : cases) {
        // The spies are made anew for each case, so the counts cover that one setter call. Both
        // signals must stay silent: willChange alone would already tell observers about a change
        // that does not come.
        QSignalSpy will(&model, &EditorModel::willChange);
        QSignalSpy changed(&model, c.changed);
        c.set(model);
        EXPECT_EQ(will.count(), 0) << c.name;
        EXPECT_EQ(changed.count(), 0) << c.name;
    }
    QSignalSpy will(&model, &EditorModel::willChange);
    QSignalSpy zoomed(&model, &EditorModel::zoomChanged);
    // The counterpart to the table: doubling a zoom that is not 0 is a real change, which proves
    // that the spies do hear the signals when there is something to announce.
    model.setZoom(model.zoom() * 2);
    EXPECT_EQ(will.count(), 1) << "a new value is announced once";
    EXPECT_EQ(zoomed.count(), 1);
    EXPECT_EQ(model.selectionIDs(), IdSet{QStringLiteral("r")}) << "nothing else moved";
}
