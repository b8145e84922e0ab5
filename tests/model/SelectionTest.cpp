// Tools, the selection and the editing modes they end.
#include "ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Two top-level layers, a frame with a child and a locked child, a locked frame with a
// child, a group of two, a hidden layer, a text layer, a path and a layer on page two.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "width": 500, "height": 500, "order": 1},
  "bg": {"kind": "rect", "page": "p1", "isPageBackground": true, "order": 0},
  "low": {"kind": "rect", "page": "p1", "order": 1},
  "high": {"kind": "rect", "page": "p1", "order": 9},
  "frame": {"kind": "rect", "page": "p1", "isFrame": true, "order": 2},
  "child": {"kind": "rect", "page": "p1", "parentFrame": "frame", "order": 3},
  "lockedChild": {"kind": "rect", "page": "p1", "parentFrame": "frame", "locked": true, "order": 4},
  "lockedFrame": {"kind": "rect", "page": "p1", "isFrame": true, "locked": true, "order": 5},
  "inLocked": {"kind": "rect", "page": "p1", "parentFrame": "lockedFrame", "order": 6},
  "g1": {"kind": "rect", "page": "p1", "groupID": "G", "order": 7},
  "g2": {"kind": "ellipse", "page": "p1", "groupID": "G", "order": 8},
  "hidden": {"kind": "rect", "page": "p1", "hidden": true, "order": 10},
  "adjust": {"kind": "adjustment", "page": "p1", "order": 11},
  "t": {"kind": "text", "page": "p1", "order": 12},
  "lockedText": {"kind": "text", "page": "p1", "locked": true, "order": 13},
  "path": {"kind": "path", "page": "p1", "order": 14},
  "part": {"kind": "rect", "page": "p1", "componentOwner": "inst", "order": 15},
  "gone": {"kind": "rect", "page": "p1", "deleted": true},
  "other": {"kind": "rect", "page": "p2"}
})";

} // namespace

TEST(EditorTool, NamesSymbolsAndKinds)
{
    // The count is pinned, so a tool added to or dropped from the list fails here until the number
    // is changed too.
    EXPECT_EQ(EditorTools::allCases.size(), 14u);
    // Each tool goes to its raw value and back. If two tools shared a raw value, at least one of
    // them would come back as the other.
    for (EditorTool tool : EditorTools::allCases)
        EXPECT_EQ(EditorTools::fromRawValue(EditorTools::rawValue(tool)), tool);
    // A raw value that matches no tool gives an empty optional, not a default tool.
    EXPECT_FALSE(EditorTools::fromRawValue(u"Select").has_value());
    EXPECT_EQ(EditorTools::title(EditorTool::direct), QStringLiteral("Edit Path"));
    EXPECT_EQ(EditorTools::symbol(EditorTool::pencil), QStringLiteral("paintbrush.pointed"));
    // Text counts as a drawing tool while the pen does not, so the pen must not be assumed to pass
    // checks made with isDrawing.
    EXPECT_TRUE(EditorTools::isDrawing(EditorTool::text));
    EXPECT_FALSE(EditorTools::isDrawing(EditorTool::pen));
    EXPECT_TRUE(EditorTools::isVectorTool(EditorTool::arrow));
    // The caller's label becomes the first line of the hint. The tool's own explanation and the
    // line about shortcuts follow it, joined by line breaks.
    EXPECT_EQ(
        EditorTools::hint(EditorTool::hand, QStringLiteral("Pan · H")),
        QStringLiteral("Pan · H\nDrag the canvas, or hold Space with any tool.\nDouble-click to change shortcut"));
}

TEST(EditorModel, ToolsThatMayBeChosen)
{
    EditorModel model(documentFile(kDocument));
    EXPECT_FALSE(model.canUseTool(EditorTool::comment)) << "no comment store yet";
    auto comments = std::make_shared<FakeComments>();
    // The store has to be in place before the loop below, because without one the comment tool is
    // refused whatever the state of the connection.
    model.setCommentStore(comments);
    EXPECT_TRUE(model.canUseTool(EditorTool::comment));

    auto connection = std::make_shared<FakeConnection>();
    model.setLive(connection); // hosted and still connecting: read-only
    // Going through the whole list, not just a few samples, means that a newly listed tool is
    // expected to be refused in a read-only document unless it is added to the three exceptions.
    for (EditorTool tool : EditorTools::allCases) {
        const bool allowed = tool == EditorTool::select || tool == EditorTool::hand || tool == EditorTool::comment;
        EXPECT_EQ(model.canUseTool(tool), allowed) << EditorTools::rawValue(tool).toStdString();
    }
}

TEST(EditorModel, ChoosingAToolEndsTheModesItDoesNotKeep)
{
    EditorModel model(documentFile(kDocument));
    auto input = std::make_shared<FakeTextInput>();
    // The fake input is registered before editing starts, so that its finished counter can show
    // when the model closes the text session.
    model.setActiveTextInput(input);
    model.beginTextEditing(QStringLiteral("t"), false);
    ASSERT_EQ(model.editingTextID(), QStringLiteral("t"));

    model.setTool(EditorTool::select);
    EXPECT_EQ(model.editingTextID(), QStringLiteral("t")) << "select keeps text editing";
    model.setEditingImageID(QStringLiteral("t"));
    model.setTool(EditorTool::hand);
    EXPECT_FALSE(model.editingTextID().has_value());
    EXPECT_FALSE(model.editingImageID().has_value());
    // The counter spans both tool changes above. One means that the change to select did not
    // finish the input and the change to hand did so once.
    EXPECT_EQ(input->finished, 1);

    // The pencil raises the request for the vector library, and going on to the pen withdraws it.
    model.setTool(EditorTool::pencil);
    EXPECT_TRUE(model.vectorLibraryRequested());
    model.setTool(EditorTool::pen);
    EXPECT_FALSE(model.vectorLibraryRequested());

    model.setTool(EditorTool::direct);
    model.setVectorAnchors({VectorAnchorSelection{0, 1}});
    model.setVectorPointMode(QStringLiteral("add"));
    // Leaving the move mode for add clears the anchors, as PointModesAndShapeSides checks. They
    // are set again here, since otherwise the list could already be empty before the tool changes
    // and the check below would prove nothing.
    model.setVectorAnchors({VectorAnchorSelection{0, 1}});
    model.setTool(EditorTool::rect);
    EXPECT_TRUE(model.vectorAnchors().isEmpty());
    // Leaving point editing resets the mode as well as the anchors: add, set above, has gone back
    // to move.
    EXPECT_EQ(model.vectorPointMode(), QStringLiteral("move"));
}

TEST(EditorModel, CommentToolNeedsTheRightToComment)
{
    EditorModel model(documentFile(kDocument));
    auto comments = std::make_shared<FakeComments>();
    model.setCommentStore(comments);
    // Mask editing is switched on only so that entering the comment tool can be seen to end it.
    model.setEditingMaskID(QStringLiteral("low"));
    model.setTool(EditorTool::comment);
    EXPECT_EQ(comments->starts, 1);
    EXPECT_FALSE(model.editingMaskID().has_value());
    model.setTool(EditorTool::select);
    EXPECT_EQ(comments->stops, 1);

    comments->allowed = false;
    // Rect is chosen first so that the refused change has a previous tool to fall back to that is
    // neither select nor comment.
    model.setTool(EditorTool::rect);
    model.setTool(EditorTool::comment);
    EXPECT_EQ(model.tool(), EditorTool::rect) << "falls back to the previous tool";
    // The count is still the one from the permitted attempt, so the refused one never started
    // commenting.
    EXPECT_EQ(comments->starts, 1);
    EXPECT_EQ(comments->stops, 2) << "reset as on leaving the comment tool";
}

TEST(EditorModel, SelectKeepsOnlyLiveNodesOfTheCurrentPage)
{
    struct Case {
        const char* name;
        IdSet request;
        IdSet selected;
        std::optional<QString> primary;
    };
    // With two separate layers the higher order wins: high has 9 and low has 1. A frame selected
    // together with its child is different: frame has order 2 and child has 3, yet frame becomes
    // primary. Stacking order alone therefore does not decide.
    const Case cases[] = {
        {"missing, deleted and other page dropped", ids({"low", "nope", "gone", "other"}), ids({"low"}),
         QStringLiteral("low")},
        {"empty set", {}, {}, std::nullopt},
        {"two layers: the top-most is primary", ids({"low", "high"}), ids({"low", "high"}), QStringLiteral("high")},
        {"frame with its child: the frame is primary", ids({"child", "frame"}), ids({"child", "frame"}),
         QStringLiteral("frame")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new model, because a primary left from the case before would be kept
        // if it were in the next request and would hide the rule being checked.
        EditorModel model(documentFile(kDocument));
        model.select(c.request);
        EXPECT_EQ(model.selectionIDs(), c.selected);
        EXPECT_EQ(model.selection(), c.primary);
    }

    EditorModel model(documentFile(kDocument));
    model.select(ids({"low"}));
    // On a new model this request would make high the primary, as in the table above. Here low was
    // already primary and is still in the set, so it stays.
    model.select(ids({"low", "high"}));
    EXPECT_EQ(model.selection(), QStringLiteral("low")) << "the previous primary stays when among them";
}

TEST(EditorModel, SelectingTheSameSetStillSignals)
{
    EditorModel model(documentFile(kDocument));
    auto connection = std::make_shared<FakeConnection>();
    // The connection is attached so that what the model sends out about its selection can be read
    // from the fake's records.
    model.setLive(connection);
    model.select(ids({"low", "high"}));
    int assigned = 0;
    int signalled = 0;
    // The counters are connected after the first select, and the record count is taken after it
    // too, so only the repeated request is measured.
    QObject::connect(&model, &EditorModel::selectionIDsChanged, [&] { ++assigned; });
    QObject::connect(&model, &EditorModel::selectionChanged, [&] { ++signalled; });
    const qsizetype records = connection->records.size();
    model.select(ids({"low", "high"}));
    // Repeating a set leaves selectionIDsChanged silent but still emits selectionChanged and sends
    // one more record. Code that must react to every request has to listen to selectionChanged.
    EXPECT_EQ(assigned, 0);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(connection->records.size(), records + 1);
    EXPECT_EQ(connection->records.last().value(u"selection").toString(), QStringLiteral("high"));
}

TEST(EditorModel, SelectEndsEditingModesThatNoLongerApply)
{
    EditorModel model(documentFile(kDocument));
    // Five modes are set up at once, with ids chosen so that the next selection keeps some and
    // ends others. Gradient and mask editing each point at a different layer of that selection.
    model.setEditingGradientID(QStringLiteral("low"));
    model.setEditingMaskID(QStringLiteral("high"));
    model.setEditingImageID(QStringLiteral("low"));
    model.setSelectedPageID(QStringLiteral("p1"));
    model.setEditingOperand(QStringLiteral("x"));
    model.select(ids({"low", "high"}));
    EXPECT_EQ(model.editingGradientID(), QStringLiteral("low"));
    EXPECT_EQ(model.editingMaskID(), QStringLiteral("high"));
    // The set contains low, but also high, so image editing ends. Gradient editing, which is on
    // the same id, goes on because being among the selected is enough for it.
    EXPECT_FALSE(model.editingImageID().has_value()) << "image editing needs exactly its own id";
    EXPECT_FALSE(model.selectedPageID().has_value());
    EXPECT_FALSE(model.editingOperand().has_value());

    // Operand editing was ended by the change of set above, so it is started again to show that
    // repeating the same set leaves it alone.
    model.setEditingOperand(QStringLiteral("x"));
    model.select(ids({"low", "high"}));
    EXPECT_EQ(model.editingOperand(), QStringLiteral("x")) << "the same set keeps operand editing";
    // Dropping high from the set ends mask editing on it. Gradient editing on low would survive
    // this step and ends only with the empty set below.
    model.select(ids({"low"}));
    EXPECT_FALSE(model.editingMaskID().has_value());
    EXPECT_FALSE(model.editingOperand().has_value());
    model.select(IdSet{});
    EXPECT_FALSE(model.editingGradientID().has_value());

    // Selecting during a scrub ends the scrub and drops its overlay.
    model.beginNumericScrub();
    // During a scrub the patch shows up in the preview values. The assertion after it makes sure
    // there is an overlay to drop, or the final check would pass without testing anything.
    model.patch(json(R"({"x": 5})"), QStringLiteral("low"), QStringLiteral("Change x"));
    ASSERT_FALSE(model.previewValues().isEmpty());
    model.select(ids({"high"}));
    EXPECT_FALSE(model.numericScrubbing());
    EXPECT_TRUE(model.previewValues().isEmpty());
}

TEST(EditorModel, AssigningThePrimarySelectionSelectsExactlyThatNode)
{
    EditorModel model(documentFile(kDocument));
    model.select(ids({"low", "high"}));
    model.setVectorAnchors({VectorAnchorSelection{0, 0}});
    model.setEditingImageID(QStringLiteral("high"));
    // Assigning the primary replaces the whole set. Both low and high leave it, although neither
    // was named, and the anchors and image editing that belonged to the old selection end with
    // them.
    model.setSelection(QStringLiteral("child"));
    EXPECT_EQ(model.selectionIDs(), ids({"child"}));
    EXPECT_TRUE(model.vectorAnchors().isEmpty());
    EXPECT_FALSE(model.editingImageID().has_value());
    model.setSelection(std::nullopt);
    EXPECT_TRUE(model.selectionIDs().isEmpty());
}

TEST(EditorModel, SelectingOneIdTakesItsSelectionUnit)
{
    EditorModel model(documentFile(kDocument));
    // The two layers share the group id G, so asking for one of them brings in the other.
    model.select(QStringLiteral("g1"));
    EXPECT_EQ(model.selectionIDs(), ids({"g1", "g2"}));
    // A frame brings its children with it, the locked one included, and remains the primary
    // itself.
    model.select(QStringLiteral("frame"));
    EXPECT_EQ(model.selectionIDs(), ids({"frame", "child", "lockedChild"}));
    EXPECT_EQ(model.selection(), QStringLiteral("frame"));
    // The typed empty optional picks the overload for a single id. An IdSet would go to the
    // overload that takes a set as it is, without widening it to groups or frame contents.
    model.select(std::optional<QString>());
    EXPECT_TRUE(model.selectionIDs().isEmpty());
}

TEST(EditorModel, EditableSelection)
{
    struct Case {
        const char* name;
        IdSet selected;
        IdSet editable;
    };
    // A lock on the layer itself can be outweighed: lockedChild is editable when its frame is
    // selected with it. A lock on the frame cannot: inLocked carries no lock of its own, yet
    // selecting it with lockedFrame leaves nothing editable.
    const Case cases[] = {
        {"plain layers", ids({"low", "high"}), ids({"low", "high"})},
        {"locked layer alone", ids({"lockedText"}), {}},
        {"locked child with its frame", ids({"frame", "lockedChild"}), ids({"frame", "lockedChild"})},
        {"hidden layer alone", ids({"hidden"}), {}},
        {"inside a locked frame never", ids({"inLocked", "lockedFrame"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(kDocument));
        model.select(c.selected);
        const QStringList keys = model.editableSelection().keys();
        EXPECT_EQ(IdSet(keys.begin(), keys.end()), c.editable);
        // Reading the editable selection fills the cache, even when the result is empty. The
        // optional therefore tells a computed empty result from one that has not been computed
        // yet.
        EXPECT_TRUE(model.selectionCache().editable.has_value());
    }
}

TEST(EditorModel, SelectionCacheIsEmptiedOnEveryChangeOfItsInputs)
{
    EditorModel model(documentFile(kDocument));
    model.select(ids({"low"}));
    // Two calls are enough to fill three entries, as the roots are stored on the way. The lambda
    // returns true only when all three are present, so each step below starts from a full cache.
    const auto fill = [&] {
        model.editableSelection();
        model.designTargets();
        return model.selectionCache().editable && model.selectionCache().roots && model.selectionCache().targets;
    };
    ASSERT_TRUE(fill());
    // Assigning the very same document still empties the cache. The assignment counts, not a
    // difference in content.
    model.setDocument(model.document());
    EXPECT_FALSE(model.selectionCache().editable.has_value());
    ASSERT_TRUE(fill());
    model.select(ids({"high"}));
    EXPECT_FALSE(model.selectionCache().editable.has_value());
    ASSERT_TRUE(fill());
    model.setPageID(QStringLiteral("p2"));
    EXPECT_FALSE(model.selectionCache().targets.has_value());
    ASSERT_TRUE(fill());
    // Unlike the document, an unchanged page id is recognised and the cache stays. The fill just
    // before matters, because otherwise there would be nothing to keep.
    model.setPageID(QStringLiteral("p2"));
    EXPECT_TRUE(model.selectionCache().targets.has_value()) << "the same page keeps it";
}

TEST(EditorModel, DeleteSelectionMarksTheEditableNodes)
{
    EditorModel model(documentFile(kDocument));
    model.select(IdSet{});
    model.deleteSelection();
    EXPECT_EQ(model.revision(), 1);

    // Three editable layers and a locked one are selected together. The revision goes from 1 to 2,
    // so the three deletions form a single step that one undo takes back.
    model.select(ids({"low", "high", "child", "lockedText"}));
    model.deleteSelection();
    EXPECT_EQ(model.revision(), 2);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Delete selection"));
    // Deleted nodes stay in the document table and only get a deleted flag, so code that walks the
    // table has to check for it.
    for (const char* id : {"low", "high", "child"})
        EXPECT_TRUE(model.document().value(QString::fromUtf8(id)).toObject().value(u"deleted").toBool()) << id;
    // What could not be deleted stays selected, while the deleted ids leave the selection.
    EXPECT_EQ(model.selectionIDs(), ids({"lockedText"}));
    model.undo();
    // Undo takes the key away again instead of setting it to false, which restores the node as it
    // was.
    EXPECT_FALSE(model.document().value(u"low").toObject().contains(u"deleted"));
}

TEST(EditorModel, TextEditingBeginsOnlyOnEditableTextNodes)
{
    EditorModel model(documentFile(kDocument));
    // Starting from rect makes the change to select visible when text editing finally begins.
    model.setTool(EditorTool::rect);
    // One id for each ground of refusal: a locked text, a layer that is not text and an id that is
    // not in the document.
    for (const char* id : {"lockedText", "low", "missing"}) {
        model.beginTextEditing(QString::fromUtf8(id), true);
        EXPECT_FALSE(model.editingTextID().has_value()) << id;
    }
    model.beginTextEditing(QStringLiteral("t"), true);
    EXPECT_EQ(model.editingTextID(), QStringLiteral("t"));
    EXPECT_EQ(model.tool(), EditorTool::select);
    // The refused calls in the loop also asked for the font panel. A count of one shows that only
    // the call that began editing passed the request on.
    EXPECT_EQ(model.fontPanelRequest(), 1);
    EXPECT_EQ(model.selectionIDs(), ids({"t"}));

    EditorModel readOnly(documentFile(kDocument));
    readOnly.setLive(std::make_shared<FakeConnection>());
    readOnly.beginTextEditing(QStringLiteral("t"), false);
    EXPECT_FALSE(readOnly.editingTextID().has_value());
}

TEST(EditorModel, PointEditingOfShapes)
{
    struct Case {
        const char* id;
        bool begins;
    };
    // Plain rects and ellipses can be edited by points, not just paths. The refused ids are a
    // frame, a text, the page background, a hidden layer, a locked one, one inside a locked frame,
    // one with a component owner and one that does not exist.
    const Case cases[] = {{"path", true},      {"low", true},   {"g2", true},      {"frame", false},
                          {"t", false},        {"bg", false},   {"hidden", false}, {"lockedChild", false},
                          {"inLocked", false}, {"part", false}, {"missing", false}};
    for (const Case& c : cases) {
        EditorModel model(documentFile(kDocument));
        // Gradient editing is switched on beforehand so that a successful start can be seen to end
        // it.
        model.setEditingGradientID(QStringLiteral("low"));
        EXPECT_EQ(model.editShapePoints(QString::fromUtf8(c.id)), c.begins) << c.id;
        if (c.begins) {
            EXPECT_EQ(model.tool(), EditorTool::direct);
            EXPECT_EQ(model.vectorPointMode(), QStringLiteral("move"));
            // Point editing selects the shape alone. For g2 this means that g1 is left out,
            // whereas selecting g2 as a single id would take the whole group.
            EXPECT_EQ(model.selectionIDs(), ids({c.id}));
            EXPECT_FALSE(model.editingGradientID().has_value());
        }
    }
}

TEST(EditorModel, EditSelectedObjectEntersOrLeavesAMode)
{
    EditorModel model(documentFile(kDocument));
    model.select(ids({"t"}));
    EXPECT_TRUE(model.editSelectedObject());
    EXPECT_EQ(model.editingTextID(), QStringLiteral("t"));

    model.select(ids({"path"}));
    EXPECT_TRUE(model.editSelectedObject());
    EXPECT_EQ(model.tool(), EditorTool::direct);
    // The call works as a toggle: with the path already in point editing it returns true again and
    // goes back to the select tool.
    EXPECT_TRUE(model.editSelectedObject()) << "leaves point editing";
    EXPECT_EQ(model.tool(), EditorTool::select);

    model.select(ids({"low", "high"}));
    // Two layers offer no single object to edit, so nothing is entered and the result is false.
    EXPECT_FALSE(model.editSelectedObject());
    model.setEditingOperand(QStringLiteral("low"));
    // With the same two layers selected the call now succeeds, because leaving operand editing
    // counts as handling it.
    EXPECT_TRUE(model.editSelectedObject());
    EXPECT_FALSE(model.editingOperand().has_value());
}

TEST(EditorModel, SelectAllTakesThePlainLayersOfThePage)
{
    EditorModel model(documentFile(kDocument));
    model.selectAll();
    // Locked and hidden layers, the adjustment, the background, the deleted node and the other
    // page are left out. The child of the locked frame is taken, although editableSelection would
    // drop it, so the result of selectAll is not the same as what can be edited.
    EXPECT_EQ(model.selectionIDs(),
              ids({"low", "high", "frame", "child", "inLocked", "g1", "g2", "t", "path", "part"}));
}

TEST(EditorModel, PointModesAndShapeSides)
{
    struct Case {
        const char* from;
        const char* to;
        bool keeps;
    };
    // Move and multi share their anchors in both directions. Going to or from add, or from add to
    // delete, drops them.
    const Case cases[] = {{"move", "multi", true}, {"multi", "move", true}, {"move", "move", true},
                          {"move", "add", false},  {"add", "move", false},  {"add", "delete", false}};
    for (const Case& c : cases) {
        EditorModel model(documentFile(kDocument));
        model.setVectorPointMode(QString::fromUtf8(c.from));
        // The anchor is set after the starting mode, because changing the mode could already clear
        // it.
        model.setVectorAnchor(VectorAnchorSelection{1, 2});
        model.setVectorPointMode(QString::fromUtf8(c.to));
        EXPECT_EQ(model.vectorAnchors().size(), c.keeps ? 1 : 0) << c.from << " to " << c.to;
    }

    EditorModel model(documentFile(kDocument));
    // The number goes to the active tool's own setting. With a new model 7 lands in the polygon
    // sides; once the star is chosen the getter reads 5 and 9 is stored as star points, leaving
    // the polygon at 7.
    model.setShapeSides(7);
    EXPECT_EQ(model.polygonSides(), 7);
    model.setTool(EditorTool::star);
    EXPECT_EQ(model.shapeSides(), 5);
    model.setShapeSides(9);
    EXPECT_EQ(model.starPoints(), 9);
    EXPECT_EQ(model.polygonSides(), 7);
}
