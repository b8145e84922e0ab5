// The menu commands: their enable and title rules against documents in several states,
// the key equivalents through the modifier map, and menus that stay current without
// being opened.
#include "app/CommandTable.h"
#include "app/DocumentWindow.h"
#include "app/EditorContent.h"
#include "app/EditorToolbar.h"
#include "app/LayerOutline.h"
#include "canvas/CanvasToolPalette.h"
#include "canvas/CanvasZoomMenu.h"
#include "inspector/InspectorView.h"
#include "app/Updates.h"
#include "canvas/CanvasView.h"
#include "model/OperationFixtures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTest>

using namespace brevant;
using namespace brevant::test;

namespace {

// Each id stands for one case that the rows below select by name: "a" and "b" are plain shapes,
// "photo" is an image, "main" and "copy" are tied through componentOwner, and "masked" is a group
// whose maskID points at "a". Changing the kind, role or mask of an entry changes the outcome of
// the rows that select it, and the outline test counts on "a" being a layer that can be copied and
// cut.
const char* const kLayers = R"({
  "a": {"kind": "rect", "order": 1, "x": 10, "y": 10, "width": 50, "height": 50},
  "b": {"kind": "rect", "order": 2, "x": 100, "y": 10, "width": 50, "height": 50},
  "photo": {"kind": "image", "order": 3, "x": 200, "y": 10, "width": 50, "height": 50},
  "g": {"kind": "group", "isGroup": true, "order": 4, "x": 0, "y": 200, "width": 100, "height": 100},
  "inGroup": {"kind": "rect", "order": 5, "parentFrame": "g", "x": 0, "y": 200, "width": 40, "height": 40},
  "main": {"kind": "rect", "componentRole": "main", "order": 6, "x": 300, "y": 300, "width": 40, "height": 40},
  "copy": {"kind": "rect", "componentRole": "instance", "componentOwner": "main", "order": 7,
           "x": 400, "y": 300, "width": 40, "height": 40},
  "masked": {"kind": "group", "isGroup": true, "maskID": "a", "order": 8, "x": 0, "y": 500,
             "width": 50, "height": 50},
  "words": {"kind": "text", "order": 9, "x": 0, "y": 600, "width": 100, "height": 30, "text": "Words"}
})";

// The document in one of the states a window may show.
enum class Kind { layout, readOnly, imageDocument, painting, editingText };

// The connection is set for a read-only document alone and stays null otherwise. Tests that hand
// the model to a window move it out of here, which leaves the pointer null, so they take the raw
// pointer first.
struct Document {
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<FakeConnection> connection;
};

// The image document is made by editing the file's bytes before the model exists, while the other
// states are put on the finished model after the selection. That is why layout and imageDocument
// both fall through to the default case of the switch.
Document open(Kind kind, std::initializer_list<const char*> selection)
{
    QByteArray data = pageDocument(kLayers);
    if (kind == Kind::imageDocument) {
        QJsonObject file = QJsonDocument::fromJson(data).object();
        QJsonObject table = file.value(QLatin1StringView("document")).toObject();
        table.insert(QStringLiteral("project"), json(R"({"kind": "project", "documentType": "image"})"));
        // The objects read out of the JSON are copies, so the changed table has to be put back
        // into the file before it is written out again. Without this line the project entry would
        // be lost and the model would open a plain layout.
        file.insert(QStringLiteral("document"), table);
        data = QJsonDocument(file).toJson(QJsonDocument::Compact);
    }
    Document document{std::make_unique<EditorModel>(data), nullptr};
    // The reference points at the heap object and not at the local struct, so handing the struct
    // back to the caller does not move the model.
    EditorModel& model = *document.model;
    model.select(idSet(selection));
    switch (kind) {
    case Kind::readOnly:
        document.connection = std::make_shared<FakeConnection>();
        // The role is in place before the model gets the connection, so the model finds a viewer
        // from the first moment it looks.
        document.connection->currentRole = QStringLiteral("viewer");
        model.setLive(document.connection);
        break;
    case Kind::painting: {
        auto raster = std::make_shared<FakeRaster>();
        // The raster names a layer that exists in kLayers. The rest of the document is still a
        // layout, which is what the print row for painting depends on.
        raster->nodeID = QStringLiteral("photo");
        model.setPixelEditor(raster);
        break;
    }
    // No step has been recorded at this point, yet the rows expect Undo to be enabled here, just
    // as they do while painting.
    case Kind::editingText: model.setEditingTextID(QStringLiteral("a")); break;
    default: break;
    }
    return document;
}

// A row of the rule table. The selection is only a view of the array behind its braces, and that
// array lives as long as the row because the row is built as an aggregate. Giving this struct a
// constructor, or copying the rows into a vector, would leave the view dangling.
struct Rule {
    const char* name;
    Kind kind;
    std::initializer_list<const char*> selection;
    const char* command;
    bool enabled;
    const char* title; // none: the command's own title
};

} // namespace

// Every row opens a document of its own, so no row sees a selection, a role or an editing state
// left by the one before, and rows can be added or reordered freely.
TEST(CommandTable, EnableAndTitleRulesFollowTheDocument)
{
    // Rows come in groups that change one thing at a time, so a failure points at the condition
    // that broke. For the mask command, "photo" with "b" gives "Mask with Shape", two shapes give
    // "Use as Mask", and "photo" with "b" in a read-only document gives "Use as Mask" again, now
    // disabled. Some commands are enabled with nothing selected, such as ungroup and to the front,
    // while forward and backward are not, so one rule cannot be carried over to its neighbour.
    const Rule rules[] = {
        {"group needs two design layers", Kind::layout, {"a"}, "layer.group", false, nullptr},
        {"group with two", Kind::layout, {"a", "b"}, "layer.group", true, nullptr},
        {"group in an image document", Kind::imageDocument, {"a", "b"}, "layer.group", true, nullptr},
        {"ungroup is always there", Kind::layout, {}, "layer.ungroup", true, nullptr},
        {"duplicate needs a selection", Kind::layout, {}, "layer.duplicate", false, nullptr},
        {"duplicate with one", Kind::layout, {"a"}, "layer.duplicate", true, nullptr},
        {"forward needs a selection", Kind::layout, {}, "layer.forward", false, nullptr},
        {"backward needs a selection", Kind::layout, {}, "layer.backward", false, nullptr},
        {"to the front without a selection", Kind::layout, {}, "layer.toFront", true, nullptr},
        {"to the back without a selection", Kind::layout, {}, "layer.toBack", true, nullptr},
        {"create component needs a selection", Kind::layout, {}, "layer.createComponent", false, nullptr},
        {"create component from a plain layer", Kind::layout, {"a"}, "layer.createComponent", true, nullptr},
        {"create component from a main component", Kind::layout, {"main"}, "layer.createComponent", false, nullptr},
        {"create component from an instance", Kind::layout, {"copy"}, "layer.createComponent", false, nullptr},
        {"create component with a main among others",
         Kind::layout,
         {"a", "main"},
         "layer.createComponent",
         false,
         nullptr},
        {"instance commands on a plain layer", Kind::layout, {"a"}, "layer.mainComponent", false, nullptr},
        {"go to main from an instance", Kind::layout, {"copy"}, "layer.mainComponent", true, nullptr},
        {"reset an instance", Kind::layout, {"copy"}, "layer.resetOverrides", true, nullptr},
        {"detach an instance", Kind::layout, {"copy"}, "layer.detach", true, nullptr},
        {"mask title for an image and a shape", Kind::layout, {"photo", "b"}, "layer.mask", true, "Mask with Shape"},
        {"mask title for two shapes", Kind::layout, {"a", "b"}, "layer.mask", true, "Use as Mask"},
        {"mask title with one layer", Kind::layout, {"a"}, "layer.mask", false, "Use as Mask"},
        {"mask in a read-only document", Kind::readOnly, {"photo", "b"}, "layer.mask", false, "Use as Mask"},
        {"edit the mask of a mask group", Kind::layout, {"masked"}, "layer.editMask", true, nullptr},
        {"edit mask read-only", Kind::readOnly, {"masked"}, "layer.editMask", false, nullptr},
        {"remove mask read-only", Kind::readOnly, {"masked"}, "layer.removeMask", false, nullptr},
        {"remove mask without a mask", Kind::layout, {"a"}, "layer.removeMask", false, nullptr},
        {"undo with nothing to undo", Kind::layout, {}, "edit.undo", false, "Undo"},
        {"undo while painting", Kind::painting, {}, "edit.undo", true, "Undo"},
        {"redo while painting", Kind::painting, {}, "edit.redo", true, "Redo"},
        {"undo while editing text", Kind::editingText, {}, "edit.undo", true, "Undo"},
        {"export a copy of a read-only document", Kind::readOnly, {}, "file.exportCopy", true, nullptr},
        {"page setup of a layout", Kind::layout, {}, "file.pageSetup", true, nullptr},
        {"page setup of a read-only document", Kind::readOnly, {}, "file.pageSetup", false, nullptr},
        {"page setup of an image document", Kind::imageDocument, {}, "file.pageSetup", false, nullptr},
        {"export a read-only document", Kind::readOnly, {}, "file.export", true, nullptr},
        {"export an image document", Kind::imageDocument, {}, "file.export", true, nullptr},
        {"help for the selection", Kind::imageDocument, {}, "help.selection", true, nullptr},
        {"print a layout", Kind::layout, {}, "file.print", true, nullptr},
        {"print a read-only document", Kind::readOnly, {}, "file.print", true, nullptr},
        {"print while a layout's image is painted", Kind::painting, {}, "file.print", false, nullptr},
        {"show fonts for a text", Kind::layout, {"words"}, "edit.showFonts", true, nullptr},
        {"show fonts needs a text", Kind::layout, {"a"}, "edit.showFonts", false, nullptr},
        {"show fonts without a selection", Kind::layout, {}, "edit.showFonts", false, nullptr},
        {"show fonts read-only", Kind::readOnly, {"words"}, "edit.showFonts", false, nullptr},
    };
    for (const Rule& rule : rules) {
        // The rows share the same expectations below, so the name in the trace is what tells which
        // one failed.
        SCOPED_TRACE(rule.name);
        Document document = open(rule.kind, rule.selection);
        const CommandState state = CommandTable::state(QString::fromUtf8(rule.command), document.model.get());
        const Command* command = CommandTable::find(QString::fromUtf8(rule.command));
        // The check must come before the title comparison, which reads through the pointer. An
        // unknown id ends the whole test here, and the rows after it are not run.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(state.enabled, rule.enabled);
        // A row without a title is compared with the table's own text and so proves that the state
        // leaves it alone. Rows that spell out "Undo" or "Redo" fix the wording itself, which
        // shows that no step label was appended.
        EXPECT_EQ(state.title, rule.title ? QString::fromUtf8(rule.title) : command->title);
    }
}

// A null model stands for having no document window. The state has to be computed without touching
// the model, so a rule that reads it unguarded would crash here and not merely fail.
TEST(CommandTable, WithoutADocumentOnlyCommandsThatNeedNoneAreEnabled)
{
    // These include commands that the table above enables in every state it tries, such as
    // file.exportCopy and help.selection, so their rule still has to ask whether there is a
    // document at all.
    for (const char* id :
         {"file.exportCopy", "file.pageSetup", "file.export", "file.print", "layer.group", "layer.duplicate",
          "layer.mask", "layer.editMask", "edit.undo", "edit.redo", "help.selection"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(CommandTable::state(QString::fromUtf8(id), nullptr).enabled);
    }
    // Being enabled says nothing about there being something to act on: layer.ungroup and
    // layer.toFront stay enabled here as they do with an empty selection.
    for (const char* id : {"layer.ungroup", "layer.toFront", "layer.frame", "tool.rect", "canvas.fitAll",
                           "canvas.zoomIn", "help.book", "help.shortcuts"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(CommandTable::state(QString::fromUtf8(id), nullptr).enabled);
    }
    // Visibility is a separate answer from being enabled, so a settings toggle disappears from the
    // menu where other commands are greyed out.
    EXPECT_FALSE(CommandTable::state(QStringLiteral("canvas.snapping"), nullptr).visible)
        << "the settings toggles show only with a document";
}

// One step is followed through both commands. The title is the base word, a space and the label,
// and the label moves from Undo to Redo when the step is taken back, leaving the bare word behind.
TEST(CommandTable, UndoAndRedoCarryTheLabelOfTheStep)
{
    Document document = open(Kind::layout, {"a"});
    EditorModel& model = *document.model;
    // The layer starts at x 10, so 30 is a real change and there is a step to undo. The last
    // argument is the label that the titles must repeat.
    model.patch(QJsonObject{{QStringLiteral("x"), 30}}, QStringLiteral("a"), QStringLiteral("Change X"));
    EXPECT_EQ(CommandTable::state(QStringLiteral("edit.undo"), &model).title, QStringLiteral("Undo Change X"));
    EXPECT_EQ(CommandTable::state(QStringLiteral("edit.redo"), &model).title, QStringLiteral("Redo"));
    EXPECT_FALSE(CommandTable::state(QStringLiteral("edit.redo"), &model).enabled);
    // Undoing swaps the two sides: the only step has gone to the redo side, so Undo falls back to
    // its plain title.
    model.undo();
    EXPECT_EQ(CommandTable::state(QStringLiteral("edit.undo"), &model).title, QStringLiteral("Undo"));
    EXPECT_EQ(CommandTable::state(QStringLiteral("edit.redo"), &model).title, QStringLiteral("Redo Change X"));
    EXPECT_TRUE(CommandTable::state(QStringLiteral("edit.redo"), &model).enabled);
}

// The command is taken through its whole life on one layer: disabled with no selection, enabled
// for an open path, run, then disabled again because the path it closed no longer qualifies.
TEST(CommandTable, ClosePathClosesTheSelectedOpenPath)
{
    // The path data ends without a closing command, which is what makes it open. The table brings
    // its own page record, so it goes through documentFile and not through pageDocument as the
    // shared layers do.
    QJsonObject table = QJsonDocument::fromJson(R"({
      "p1": {"kind": "page", "width": 200, "height": 100, "order": 0},
      "v": {"kind": "path", "page": "p1", "order": 1, "x": 0, "y": 0, "width": 20, "height": 10,
            "pathWidth": 20, "pathHeight": 10, "path": "M 0 0 L 20 0 L 20 10"}})")
                            .object();
    EditorModel model(documentFile(table));
    const QString id = QStringLiteral("layer.closePath");
    EXPECT_FALSE(CommandTable::state(id, &model).enabled) << "nothing selected";
    model.select(QStringLiteral("v"));
    // This stops the test if the command is not on offer, since running it after that would tell
    // nothing about closing.
    ASSERT_TRUE(CommandTable::state(id, &model).enabled);
    EXPECT_EQ(CommandTable::find(id)->key.sequence(), QKeySequence(Qt::CTRL | Qt::Key_J));
    // The context carries the model and two null pointers, so this command has to do its work from
    // the model alone.
    CommandTable::find(id)->run(CommandContext{&model, nullptr, nullptr});
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Close path"));
    EXPECT_FALSE(CommandTable::state(id, &model).enabled) << "a closed path cannot be closed again";
}

// The expected keys are written out with Qt's modifiers and compared with what the table's own key
// type produces, so both the table entries and the mapping are covered.
TEST(CommandTable, KeyEquivalentsGoThroughTheModifierMap)
{
    // Qt::CTRL means the Command key on macOS and the Control key elsewhere. Fit all is the one
    // case here without it, using Shift alone, and for that reason it has a test of its own
    // further down.
    const struct {
        const char* id;
        QKeySequence keys;
    } cases[] = {
        {"edit.undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"edit.redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {"layer.createComponent", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
        {"layer.frame", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G)},
        {"layer.toFront", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight)},
        {"canvas.actualSize", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {"canvas.fitAll", QKeySequence(Qt::SHIFT | Qt::Key_1)},
        {"help.book", QKeySequence(Qt::CTRL | Qt::Key_Question)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Command* command = CommandTable::find(QString::fromUtf8(c.id));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->key.sequence(), c.keys);
    }
    // The first and the last flag are set, and they must come out as Ctrl plus Meta. The extra
    // parentheses are needed because the macro would otherwise split its arguments at the commas
    // inside the braces.
    EXPECT_EQ((KeyEquivalent{Qt::Key_G, true, false, false, true}.sequence()),
              QKeySequence(Qt::CTRL | Qt::META | Qt::Key_G))
        << "Control is the Meta key";

    // No two commands share a key equivalent.
    QSet<QKeySequence> seen;
    // Looking up comes before inserting, or each entry would find itself. The message names the
    // later of the two that clash. An empty sequence counts like any other, so two listed
    // shortcuts without keys would fail as well.
    for (const CommandTable::Shortcut& shortcut : CommandTable::shortcuts()) {
        EXPECT_FALSE(seen.contains(shortcut.keys)) << qPrintable(shortcut.title);
        seen.insert(shortcut.keys);
    }
}

// The setting is switched through the command and read back from the model, the menu state and a
// second model, so the check mark cannot drift away from the value it shows.
TEST(CommandTable, TogglesShowAndWriteTheModelsSettings)
{
    Document document = open(Kind::layout, {});
    EditorModel& model = *document.model;
    const Command* snapping = CommandTable::find(QStringLiteral("canvas.snapping"));
    ASSERT_NE(snapping, nullptr);
    // The setting outlives a single model, so its value at this point depends on what ran before.
    // Setting it first gives the toggle a known start.
    model.setSnapToObjects(true);
    // The check mark is optional: a command that is no toggle has no value at all. Comparing with
    // an optional that holds a value tells "off" from "not a toggle".
    EXPECT_EQ(CommandTable::state(QStringLiteral("canvas.snapping"), &model).checked, std::optional<bool>(true));
    snapping->run(CommandContext{&model, nullptr, nullptr});
    EXPECT_FALSE(model.snapToObjects());
    EXPECT_EQ(CommandTable::state(QStringLiteral("canvas.snapping"), &model).checked, std::optional<bool>(false));
    EXPECT_EQ(EditorModel(pageDocument("{}")).snapToObjects(), false) << "a later document reads the setting";
    // Switches the stored setting back on, since the run above left it off for every document
    // opened later.
    model.setSnapToObjects(true);
}

// Nothing in this test opens a menu or calls refresh, so the action can change only if the window
// follows the model by itself.
TEST(CommandTable, MenusStayCurrentWithoutBeingOpened)
{
    Document document = open(Kind::layout, {});
    // Taken before the move on the next line. From then on the window owns the model, and this
    // pointer is good for as long as the window lives.
    EditorModel* model = document.model.get();
    DocumentWindow window(std::move(document.model), std::nullopt, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAction* duplicate = window.commands()->action(QStringLiteral("layer.duplicate"));
    ASSERT_NE(duplicate, nullptr);
    EXPECT_FALSE(duplicate->isEnabled());

    model->select(IdSet{QStringLiteral("a")});
    // Gives a queued update its turn before the action is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(duplicate->isEnabled());

    // The key equivalent acts at once, on this window's document.
    const qsizetype before = model->layers().size();
    // Qt matches a window's shortcuts against the active window, so the window must be active
    // before the key is sent, and the focus must be on the content and not in some text field.
    window.activateWindow();
    window.content()->setFocus();
    // Layer "a" is still selected from above, so the duplicate adds exactly one layer.
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(model->layers().size(), before + 1);
    // The expected title is built from the model's current label, so the test holds whatever the
    // duplicate step is called, as long as menu and model agree.
    EXPECT_EQ(window.commands()->action(QStringLiteral("edit.undo"))->text(),
              QStringLiteral("Undo ") + model->undoLabel());
}

// The same key is pressed twice, once with the focus on the canvas and once in a text field. The
// shortcut must be on the action in the first case and gone from it in the second.
TEST(CommandTable, ShiftDigitsBelongToTheCanvasOnly)
{
    DocumentWindow window(std::make_unique<EditorModel>(pageDocument("{}")), std::nullopt, nullptr);
    // Created before the window is shown, so it becomes visible together with it. A child added
    // later would stay hidden, and a hidden widget cannot take the focus.
    auto* field = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QAction* fitAll = window.commands()->action(QStringLiteral("canvas.fitAll"));
    ASSERT_NE(fitAll, nullptr);

    window.content()->setFocus();
    QCoreApplication::processEvents();
    // Focusing the content must land on the canvas itself. Without this check the key test below
    // could pass or fail for the wrong reason.
    ASSERT_TRUE(qobject_cast<CanvasView*>(QApplication::focusWidget()));
    EXPECT_EQ(fitAll->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_1));
    // The model counts requests, so the test compares against the count found here and does not
    // assume that opening the window made none.
    const int requests = window.model()->fitAllRequest();
    QTest::keyClick(window.content(), Qt::Key_1, Qt::ShiftModifier);
    EXPECT_EQ(window.model()->fitAllRequest(), requests + 1);

    field->setFocus();
    QCoreApplication::processEvents();
    // The keys are taken off the action while the field has the focus, so the keystroke cannot
    // reach the command at all. The count below therefore still stands at the one request made
    // from the canvas.
    EXPECT_TRUE(fitAll->shortcut().isEmpty());
    QTest::keyClick(field, Qt::Key_1, Qt::ShiftModifier);
    EXPECT_EQ(window.model()->fitAllRequest(), requests + 1) << "typing in a field fits nothing";
}

// The two settings are driven from the menu and then read from the updater, and the dependent item
// has to follow in the same call, with no event processing in between.
TEST(CommandTable, UpdateItemsMirrorTheUpdater)
{
    // Any feed address that is not empty makes the settings meaningful. The object is declared
    // before the window that receives its address, so it is destroyed after the window.
    Updates updates(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")));
    // Starts from a known value, so that the trigger below is sure to switch the checks on and not
    // off.
    updates.setChecks(false);
    DocumentWindow window(std::make_unique<EditorModel>(pageDocument("{}")), std::nullopt, &updates);
    QAction* installs = window.commands()->action(QStringLiteral("updates.installs"));
    QAction* checks = window.commands()->action(QStringLiteral("updates.checks"));
    ASSERT_TRUE(installs && checks);
    EXPECT_FALSE(installs->isEnabled()) << "installing follows automatic checks";
    checks->trigger();
    EXPECT_TRUE(updates.checks());
    EXPECT_TRUE(checks->isChecked());
    EXPECT_TRUE(installs->isEnabled());
    updates.setChecks(false);

    // Without a feed the settings would change nothing.
    Updates none{QUrl()};
    // An updater exists here but has an empty feed address, which is a different case from the
    // null pointer most windows in these tests are given.
    DocumentWindow bare(std::make_unique<EditorModel>(pageDocument("{}")), std::nullopt, &none);
    EXPECT_FALSE(bare.commands()->action(QStringLiteral("updates.check"))->isEnabled());
    EXPECT_FALSE(bare.commands()->action(QStringLiteral("updates.checks"))->isEnabled());
}

// The alert is modal, so the test cannot close it from its own flow. A timer that runs inside the
// alert's event loop reads and accepts it, and the counter shows whether it came back.
TEST(DocumentWindow, ShowsTheModelsErrorOnceAndClearsIt)
{
    DocumentWindow window(std::make_unique<EditorModel>(pageDocument("{}")), std::nullopt, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QString shown;
    int alerts = 0;
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        // On most ticks there may be no alert, and then nothing happens. The text is copied before
        // accepting, while the box is certain to exist.
        if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = alert->informativeText();
            ++alerts;
            alert->accept();
        }
    });
    // Started before the error is set, because a modal alert can hold its caller until somebody
    // closes it.
    dismiss.start(10);
    window.model()->setErrorMessage(QStringLiteral("The copy couldn’t be saved: Disk full."));
    QTRY_VERIFY(!window.model()->errorMessage());
    // Clearing the message must not bring up a second alert. Fifty milliseconds leave room for
    // several ticks of the timer, which would find and count one.
    QTest::qWait(50);
    EXPECT_EQ(shown, QStringLiteral("The copy couldn’t be saved: Disk full."));
    EXPECT_EQ(alerts, 1);
}

// The parts are checked for being present and shown first and for being hidden last, because the
// final trigger changes the visibility that the earlier checks rely on.
TEST(DocumentWindow, HoldsTheEditorWithItsToolbarInspectorAndToolPalette)
{
    DocumentWindow window(std::make_unique<EditorModel>(pageDocument("{}")), std::nullopt, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    auto* content = qobject_cast<EditorContent*>(window.content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(window.toolBarArea(content->toolbar()), Qt::TopToolBarArea);
    EXPECT_TRUE(content->toolbar()->isVisible());
    ASSERT_NE(content->editorToolbar()->zoomMenu(), nullptr);
    EXPECT_TRUE(content->editorToolbar()->zoomMenu()->isVisible());
    auto* inspector = qobject_cast<InspectorView*>(content->inspector());
    ASSERT_NE(inspector, nullptr);
    // The inspector must edit the very model the window shows, so this compares pointers and not
    // contents.
    EXPECT_EQ(inspector->model(), window.model());
    auto* palette = content->canvas()->findChild<CanvasToolsOverlay*>();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->mainStrip()->isVisible());
    EXPECT_EQ(window.windowTitle(), window.model()->title() + QStringLiteral(" — Vesk"));

    // The side columns exist, so the commands that act on them are offered.
    for (const char* id : {"view.hideUI", "canvas.layers", "canvas.inspector"})
        EXPECT_TRUE(CommandTable::state(QString::fromLatin1(id), window.model()).visible) << id;
    // The parts are hidden and not destroyed: the toolbar and the tool strip are still reached
    // through the same pointers afterwards.
    window.commands()->action(QStringLiteral("view.hideUI"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(content->toolbar()->isVisible());
    EXPECT_FALSE(palette->mainStrip()->isVisible());
}

// The window is never shown, so the sizes come from its construction. Asking for 400 by 300 ends
// at 1000 by 680, because Qt raises both sides to the minimum.
TEST(DocumentWindow, OpensAtItsDefaultSizeAndNoSmallerThanItsMinimum)
{
    DocumentWindow window(std::make_unique<EditorModel>(pageDocument("{}")), std::nullopt, nullptr);
    EXPECT_EQ(window.size(), QSize(1360, 920));
    EXPECT_EQ(window.minimumSize(), QSize(1000, 680));
    window.resize(400, 300);
    EXPECT_EQ(window.size(), QSize(1000, 680));
}

// One and the same Copy action serves the canvas and a text field, and the focus decides which of
// them it acts on. Each change of focus or selection is followed by an explicit refresh, so the
// test does not depend on when the window would update by itself.
TEST(CommandTable, PasteboardCommandsGoToTheFocusedWidget)
{
    Document document = open(Kind::layout, {});
    EditorModel* model = document.model.get();
    DocumentWindow window(std::move(document.model), std::nullopt, nullptr);
    auto* field = new QLineEdit(QStringLiteral("typed words"), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QAction* copy = window.commands()->action(QStringLiteral("edit.copy"));
    QAction* selectAll = window.commands()->action(QStringLiteral("edit.selectAll"));

    window.content()->setFocus();
    window.commands()->refresh();
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected on the canvas";
    selectAll->trigger();
    // Select All went to the canvas, so each layer of the model is selected, and Copy has
    // something to take after the next refresh.
    EXPECT_EQ(model->selectionIDs().size(), model->layers().size());
    window.commands()->refresh();
    EXPECT_TRUE(copy->isEnabled());

    field->setFocus();
    // Five characters from the start cover "typed". All layers on the canvas are still selected,
    // so the enabled state alone would not show who is being asked. The clipboard text below does.
    field->setSelection(0, 5);
    window.commands()->refresh();
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("typed"));
}

// The Edit menu's Copy, Cut and Paste act on artwork while the layers outline has the
// focus, and the outline itself adds no shortcut of its own.
TEST(CommandTable, PasteboardCommandsActOnArtworkFromTheLayersOutline)
{
    Document document = open(Kind::layout, {});
    EditorModel* model = document.model.get();
    DocumentWindow window(std::move(document.model), std::nullopt, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    auto* outline = window.findChild<LayerOutline*>();
    ASSERT_NE(outline, nullptr);
    // Two enabled shortcuts with the same keys are ambiguous to Qt, and then neither action is
    // triggered. An action on the outline with the keys of the Edit menu would silence both.
    EXPECT_TRUE(outline->actions().isEmpty());
    QAction* copy = window.commands()->action(QStringLiteral("edit.copy"));
    QAction* cut = window.commands()->action(QStringLiteral("edit.cut"));
    QAction* paste = window.commands()->action(QStringLiteral("edit.paste"));

    outline->setFocus();
    window.commands()->refresh();
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected";
    EXPECT_TRUE(paste->isEnabled());
    model->select(IdSet{QStringLiteral("a")});
    window.commands()->refresh();
    ASSERT_TRUE(copy->isEnabled());
    ASSERT_TRUE(cut->isEnabled());
    // Emptied first, so that any text found afterwards must come from the keystroke below.
    QApplication::clipboard()->clear();
    // The key is sent to the outline instead of triggering the action, so the test also notices if
    // the outline keeps the key for itself.
    QTest::keyClick(outline, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
    EXPECT_NE(QApplication::clipboard()->text(), QStringLiteral("a")) << "artwork, not the row's text";

    // Paste adds one layer and cut takes one away, so the count must return to this value. Cutting
    // more or less than one layer would show at the end.
    const qsizetype before = model->layers().size();
    paste->trigger();
    EXPECT_EQ(model->layers().size(), before + 1);
    cut->trigger();
    EXPECT_EQ(model->layers().size(), before);
}
