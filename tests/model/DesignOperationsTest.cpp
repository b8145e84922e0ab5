// Selection units, groups, frames and components; position, size, corners, alignment,
// spacing and stacking. Every operation runs through the real engine.
#include "OperationFixtures.h"

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Ids come out in the order layers() gives them, which the arrangement cases read as top first.
QStringList stackOf(EditorModel& model)
{
    QStringList ids;
    for (const LayerItem& layer : model.layers())
        ids.append(layer.id);
    return ids;
}

// Runs of spaces leave no empty entries, so the result can be compared directly with a list of
// ids.
QStringList words(const char* text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); }

} // namespace

// Derived sets ---------------------------------------------------------------------------

TEST(DesignOperations, LayoutUnitsFollowGroupsFramesAndTheStack)
{
    // From the top the orders run top 9, adjust 8, locked 7, a 5, b 4, src 3, inside 2, frame 1. A
    // shared groupID makes a and b one unit, and inside travels with its frame. src is left out
    // because another layer owns it as construction, and the adjustment and the locked rect form
    // no unit at all.
    EditorModel model(pageDocument(R"({
      "a": {"kind": "rect", "groupID": "G", "order": 5},
      "b": {"kind": "rect", "groupID": "G", "order": 4},
      "src": {"kind": "rect", "groupID": "G", "constructionOwner": "a", "order": 3},
      "frame": {"kind": "rect", "isFrame": true, "order": 1},
      "inside": {"kind": "rect", "parentFrame": "frame", "order": 2},
      "top": {"kind": "rect", "order": 9},
      "adjust": {"kind": "adjustment", "order": 8},
      "locked": {"kind": "rect", "locked": true, "order": 7}
    })"));
    model.select(idSet({"a", "b", "src", "frame", "inside", "top", "adjust", "locked"}));
    // The list order matters as well as the sets: units are expected top first, so the group at 5
    // and 4 precedes the frame at 1 and 2.
    const QList<IdSet> expected{idSet({"top"}), idSet({"a", "b"}), idSet({"frame", "inside"})};
    EXPECT_EQ(model.layoutUnits(), expected);
    // Asking for the units must also leave them in the selection cache.
    EXPECT_TRUE(model.selectionCache().units.has_value());
}

// Two rules meet here: a box is measured after rotation, and a node inside a frame that is also in
// the set does not widen the result.
TEST(DesignOperations, BoundsCoverRotatedCornersAndSkipFrameContents)
{
    EditorModel model(pageDocument(R"({
      "r": {"kind": "rect", "x": 0, "y": 0, "width": 100, "height": 100, "rotation": 45},
      "frame": {"kind": "rect", "isFrame": true, "x": 500, "y": 500, "width": 10, "height": 10},
      "child": {"kind": "rect", "parentFrame": "frame", "x": 900, "y": 900, "width": 10, "height": 10}
    })"));
    const std::optional<QRectF> rotated = model.bounds(idSet({"r"}));
    ASSERT_TRUE(rotated);
    // A 100 by 100 square turned by 45 degrees about its centre (50, 50) reaches half its diagonal
    // in each direction. That is about 70.71, so the left edge lies near -20.71 and the width is
    // about 141.42.
    const double half = 50 * std::sqrt(2.0);
    EXPECT_NEAR(rotated->left(), 50 - half, 1e-9);
    EXPECT_NEAR(rotated->width(), 2 * half, 1e-9);
    // The child lies far outside its frame at 900, so counting it would stretch the box to 410 by
    // 410 instead of leaving the frame's own 10 by 10.
    EXPECT_EQ(model.bounds(idSet({"frame", "child"})), QRectF(500, 500, 10, 10));
    EXPECT_EQ(model.bounds(idSet({"child"})), QRectF(900, 900, 10, 10)) << "a child alone counts";
    // An id with no node gives no box at all, which callers can tell apart from a box of zero
    // size.
    EXPECT_FALSE(model.bounds(idSet({"missing"})).has_value());
}

TEST(DesignOperations, InstancesMainComponentsAndFramesUnderAPoint)
{
    // The nodes serve three separate queries: four mains with awkward names, an instance with one
    // owned part, and four overlapping frames of which the upper two are locked or hidden.
    EditorModel model(pageDocument(R"({
      "m10": {"kind": "rect", "componentRole": "main", "name": "Card 10"},
      "m2": {"kind": "rect", "componentRole": "main", "name": "Card 2"},
      "anon": {"kind": "rect", "componentRole": "main"},
      "dead": {"kind": "rect", "componentRole": "main", "name": "A", "deleted": true},
      "inst": {"kind": "rect", "componentRole": "instance", "componentID": "m2", "order": 1},
      "part": {"kind": "rect", "componentOwner": "inst", "order": 2},
      "low": {"kind": "rect", "isFrame": true, "x": 0, "y": 0, "width": 100, "height": 100, "order": 3},
      "high": {"kind": "rect", "isFrame": true, "x": 50, "y": 50, "width": 100, "height": 100, "order": 4},
      "shut": {"kind": "rect", "isFrame": true, "locked": true, "x": 0, "y": 0, "width": 300, "height": 300, "order": 5},
      "veil": {"kind": "rect", "isFrame": true, "hidden": true, "x": 0, "y": 0, "width": 300, "height": 300, "order": 6}
    })"));
    QStringList mains;
    for (const LayerItem& item : model.mainComponents())
        mains.append(item.id);
    // Names sort by their numeric value, so Card 2 precedes Card 10 although plain text order
    // would reverse them. The unnamed main comes last and the deleted one is missing.
    EXPECT_EQ(mains, words("m2 m10 anon"));

    // A part leads to its instance through componentOwner, while the instance node answers with
    // itself. A plain frame is neither, so the result is empty.
    model.select(QStringLiteral("part"));
    EXPECT_EQ(model.selectedInstance(), QStringLiteral("inst"));
    model.select(QStringLiteral("inst"));
    EXPECT_EQ(model.selectedInstance(), QStringLiteral("inst"));
    model.select(QStringLiteral("low"));
    EXPECT_FALSE(model.selectedInstance());

    // All four frames cover (75, 75). The two with the highest orders, 5 and 6, are locked and
    // hidden, so high at 4 wins over low at 3. At (10, 10) high no longer applies and low is
    // found.
    EXPECT_EQ(model.frameAt(QPointF(75, 75)), QStringLiteral("high"));
    EXPECT_EQ(model.frameAt(QPointF(10, 10)), QStringLiteral("low"));
    EXPECT_FALSE(model.frameAt(QPointF(250, 250))) << "locked and hidden frames are passed over";
}

TEST(DesignOperations, RemappedCopiesKeepTheirGroupsFramesAndMasks)
{
    // The document is empty because the copies and the id map are both passed in, so the result
    // depends on those arguments alone.
    EditorModel model(pageDocument("{}"));
    // c3 is written before c1 on purpose: the new group id must be built from c1, the smallest id
    // in the group, and not from the first one in the text.
    const NodeTable copies = json(R"({
      "c3": {"groupID": "G", "parentFrame": "f"}, "c1": {"groupID": "G", "maskID": "m"},
      "c2": {"groupID": "G", "parentFrame": "outside"}, "c4": {"groupID": ""}
    })");
    // Only ids listed here are redirected. The parent called outside has no entry, so c2 keeps
    // pointing at the frame it had before.
    const QHash<QString, QString> map{{QStringLiteral("f"), QStringLiteral("cf")},
                                      {QStringLiteral("m"), QStringLiteral("cm")}};
    const NodeTable result = model.remapCopies(copies, map);
    // All members of G need the same new group id. One id per copy would split the group, and
    // keeping G would join the copies to their originals.
    for (const char* id : {"c1", "c2", "c3"})
        EXPECT_EQ(result.value(QString::fromUtf8(id))[QStringLiteral("groupID")], QStringLiteral("copy-c1")) << id;
    EXPECT_EQ(result.value(QStringLiteral("c3"))[QStringLiteral("parentFrame")], QStringLiteral("cf"));
    EXPECT_EQ(result.value(QStringLiteral("c1"))[QStringLiteral("maskID")], QStringLiteral("cm"));
    EXPECT_EQ(result.value(QStringLiteral("c2"))[QStringLiteral("parentFrame")], QStringLiteral("outside"));
    // An empty groupID means no group, so it must stay empty and must not turn into a group of
    // one.
    EXPECT_EQ(result.value(QStringLiteral("c4"))[QStringLiteral("groupID")], QString());
}

// Groups and components ------------------------------------------------------------------

const char* const kPair = R"({
  "a": {"kind": "rect", "name": "Badge", "x": 10, "y": 10, "width": 50, "height": 50, "order": 1},
  "b": {"kind": "ellipse", "x": 100, "y": 20, "width": 40, "height": 40, "order": 2}
})";

// Grouping adds a node and reparents the members, and ungrouping reverses that. Each must be a
// single entry in the history although several nodes change.
TEST(DesignOperations, GroupingAndUngroupingAreOneStepEach)
{
    EditorModel model(pageDocument(kPair));
    const QJsonObject before = model.document();
    model.select(idSet({"a", "b"}));
    model.groupSelection();
    // The assertion stops the test here if nothing is selected, because the next line dereferences
    // the optional.
    ASSERT_TRUE(model.selection());
    const QString group = *model.selection();
    EXPECT_TRUE(flag(model.document().value(group).toObject(), QLatin1StringView("isGroup")));
    // The members stay selected alongside the new group, so the selection holds three ids and not
    // just the group.
    EXPECT_EQ(model.selectionIDs(), (IdSet{group, QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(nodeOf(model, "a")[QStringLiteral("parentFrame")], group);

    // Only the group is selected now, so ungrouping has to find the children by itself.
    model.select(IdSet{group});
    model.ungroupSelection();
    EXPECT_EQ(model.selectionIDs(), idSet({"a", "b"})) << "the former children are selected";
    // The group node stays in the document and is marked as deleted.
    EXPECT_TRUE(flag(model.document().value(group).toObject(), QLatin1StringView("deleted")));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Ungroup selection"));
    // The first undo brings the group back and the second removes it. Equality with the starting
    // document also proves that no trace of the group node is left behind.
    model.undo();
    model.undo();
    EXPECT_EQ(model.document(), before);
}

// Two ids are selected, but the child already belongs to the selected frame, so there is one root
// and nothing to group.
TEST(DesignOperations, GroupingOneRootDoesNothing)
{
    EditorModel model(pageDocument(R"({
      "frame": {"kind": "rect", "isFrame": true, "order": 1},
      "child": {"kind": "rect", "parentFrame": "frame", "order": 2}
    })"));
    model.select(idSet({"frame", "child"}));
    model.groupSelection();
    // The absence of an undo entry shows that the call left the history alone and did not record
    // an empty step.
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.selectionIDs(), idSet({"frame", "child"}));
}

TEST(DesignOperations, MainComponentTakesTheNameOfItsOnlyRoot)
{
    struct Case {
        IdSet selection;
        const char* name;
    };
    // With a alone the component is called Badge after it. With a and b there is no single root to
    // take a name from, so the generic name Component is used even though a has a name of its own.
    for (const Case& c : {Case{idSet({"a"}), "Badge"}, Case{idSet({"a", "b"}), "Component"}}) {
        // Each case starts from a fresh model, so ids and history from the case before cannot leak
        // in.
        EditorModel model(pageDocument(kPair));
        const QJsonObject before = model.document();
        model.select(c.selection);
        model.makeComponent();
        ASSERT_TRUE(model.selection());
        const QJsonObject main = model.document().value(*model.selection()).toObject();
        EXPECT_EQ(main[QStringLiteral("componentRole")], QStringLiteral("main"));
        EXPECT_EQ(main[QStringLiteral("name")], QString::fromUtf8(c.name));
        expectOneUndoableStep(model, before, "Create main component");
    }
}

TEST(DesignOperations, InstancesAreInsertedDetachedAndLeadToTheirMain)
{
    // The main lives on p2 while p1 is the page in view, so inserting, following and returning all
    // have to cross pages.
    EditorModel model(pageDocument(R"({
      "main": {"kind": "rect", "isFrame": true, "isGroup": true, "componentRole": "main", "name": "Card",
               "x": 0, "y": 0, "width": 100, "height": 50, "order": 1, "page": "p2"},
      "face": {"kind": "rect", "parentFrame": "main", "x": 0, "y": 0, "width": 100, "height": 50, "order": 2, "page": "p2"}
    })"));
    const QJsonObject before = model.document();
    model.insertComponent(QStringLiteral("main"));
    ASSERT_TRUE(model.selection());
    // The id is generated on insertion, so it is kept here for the later steps, which move the
    // selection away and back.
    const QString instance = *model.selection();
    const QJsonObject node = model.document().value(instance).toObject();
    EXPECT_EQ(node[QStringLiteral("componentID")], QStringLiteral("main"));
    // The new node must take the current page; copying the main's own page would put the instance
    // on p2, out of view.
    EXPECT_EQ(node[QStringLiteral("page")], QStringLiteral("p1"));
    // The page is 1000 wide, so 0.15 of it is 150. The main's own x of 0 plays no part in the
    // placement.
    EXPECT_DOUBLE_EQ(node[QStringLiteral("x")].toDouble(), 150) << "0.15 of the page's width";
    EXPECT_DOUBLE_EQ(node[QStringLiteral("y")].toDouble(), 120);
    EXPECT_EQ(model.selectionIDs().size(), 2) << "the instance and its member";
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Insert component instance"));

    // The call follows the componentID of the selected instance, switches to the main's page and
    // selects the main together with its contents.
    model.goToMainComponent();
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
    EXPECT_EQ(model.selectionIDs(), idSet({"main", "face"}));

    // Following the main changed both page and selection, so both are restored before the same
    // navigation is tried again.
    model.choosePage(QStringLiteral("p1"), false);
    model.select(IdSet{instance});
    auto viewer = std::make_shared<FakeConnection>();
    // The viewer role makes the document read-only. Navigation changes only what is shown, so it
    // has to keep working.
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    model.goToMainComponent();
    EXPECT_EQ(model.pageID(), QStringLiteral("p2")) << "navigation works in a read-only document";
    // The connection is dropped again because detaching is an edit, which the viewer role would
    // block.
    model.setLive(nullptr);

    model.choosePage(QStringLiteral("p1"), false);
    model.select(IdSet{instance});
    model.detachComponent();
    // Detaching keeps the same node and id and removes only the link to the main.
    EXPECT_FALSE(model.document().value(instance).toObject().contains(QLatin1StringView("componentID")));
    EXPECT_TRUE(model.selectionIDs().contains(instance));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Detach component instance"));
    // Two undos are enough for the detachment and the insertion, so page changes, selection and
    // navigation added no entries of their own.
    model.undo();
    model.undo();
    EXPECT_EQ(model.document(), before);
}

TEST(DesignOperations, DuplicatesAreOffsetAndSelected)
{
    EditorModel model(pageDocument(kPair));
    const QJsonObject before = model.document();
    model.select(idSet({"a"}));
    // The two numbers are added to the original's position: 10 + 16 gives 26 on both axes.
    model.duplicateSelection(16, 16);
    // The size is asserted first because the next line dereferences begin(), which is invalid for
    // an empty set.
    ASSERT_EQ(model.selectionIDs().size(), 1);
    const QString copy = *model.selectionIDs().begin();
    EXPECT_NE(copy, QStringLiteral("a"));
    const QJsonObject node = model.document().value(copy).toObject();
    EXPECT_DOUBLE_EQ(node[QStringLiteral("x")].toDouble(), 26);
    EXPECT_DOUBLE_EQ(node[QStringLiteral("y")].toDouble(), 26);
    EXPECT_EQ(node[QStringLiteral("name")], QStringLiteral("Badge copy"));
    expectOneUndoableStep(model, before, "Duplicate selection");
}

// Each command gets a prepared answer from a replaced bridge, so the test checks how the model
// handles an answer that holds no usable change.
TEST(DesignOperations, AnswersWithoutChangesSubmitNothingAndKeepTheSelection)
{
    struct Case {
        const char* name;
        // This is a JavaScript expression and not JSON, which is why its keys may be unquoted. It
        // is pasted into the replacement function and turned into JSON there.
        const char* answer;
        std::function<void(EditorModel&)> run;
    };
    const Case cases[] = {
        {"group, empty list", "{changes: []}", [](EditorModel& m) { m.groupSelection(); }},
        {"main, no list", "{}", [](EditorModel& m) { m.makeComponent(); }},
        {"ungroup, ill-typed list", "{changes: [1]}", [](EditorModel& m) { m.ungroupSelection(); }},
        {"instance, empty list", "{changes: []}", [](EditorModel& m) { m.insertComponent(QStringLiteral("a")); }},
        {"duplicate, a selection but no changes", "{changes: [], selected: ['ghost']}",
         [](EditorModel& m) { m.duplicateSelection(16, 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(pageDocument(kPair));
        // The replacement ignores the request text and returns the same answer each time. The
        // temporary string behind c_str() lives until the call is over.
        replaceEngineGlobal(model, "componentBridge",
                            (std::string("function (text) { return JSON.stringify(") + c.answer + "); }").c_str());
        model.select(idSet({"a", "b"}));
        // The revision is read after selecting, so only the command under test could move it.
        const int revision = model.revision();
        c.run(model);
        EXPECT_EQ(model.revision(), revision) << "nothing was submitted";
        // The duplicate case names ghost as the new selection. With no changes to go with it, that
        // name must be ignored, or the selection would point at a node that does not exist.
        EXPECT_EQ(model.selectionIDs(), idSet({"a", "b"}));
        // An empty or ill-typed list counts as nothing to do and must not be reported as an error.
        EXPECT_FALSE(model.errorMessage());
    }
}

TEST(DesignOperations, AnImageDocumentIgnoresTheChangesAndKeepsTheSelection)
{
    // The documentType of image on the project node is what sets this case apart: a and b alone
    // would be an ordinary pair to group.
    EditorModel model(pageDocument(R"({
      "project": {"kind": "project", "documentType": "image", "imageID": "a"},
      "a": {"kind": "image", "x": 0, "y": 0, "width": 10, "height": 10, "order": 1},
      "b": {"kind": "rect", "x": 20, "y": 0, "width": 10, "height": 10, "order": 2}
    })"));
    model.select(idSet({"a", "b"}));
    // Both commands run before the checks, so neither may leave a history entry or replace the
    // selection with ids that were never added.
    model.groupSelection();
    model.duplicateSelection(16, 16);
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.selectionIDs(), idSet({"a", "b"})) << "nothing was made, so nothing new is selected";
}

TEST(DesignOperations, EngineRefusalsAndReadOnlyDocumentsChangeNothing)
{
    // Only a is locked, which shows that one locked layer is enough to refuse the whole selection.
    EditorModel model(pageDocument(R"({"a": {"kind": "rect", "locked": true, "order": 1},
                                       "b": {"kind": "rect", "order": 2}})"));
    model.select(idSet({"a", "b"}));
    model.groupSelection();
    // The text comes from the engine's refusal and reaches the user through errorMessage().
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Unlock the selected layers first."));
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.selectionIDs(), idSet({"a", "b"}));

    auto viewer = std::make_shared<FakeConnection>();
    viewer->currentRole = QStringLiteral("viewer");
    model.setLive(viewer);
    // The earlier refusal is cleared first. If the engine were asked about the locked layer again
    // the message would return, so an empty one shows that the read-only check comes before the
    // call.
    model.setErrorMessage(std::nullopt);
    EXPECT_FALSE(model.componentAction(QStringLiteral("group"), {}, QStringLiteral("Group selection")));
    EXPECT_FALSE(model.errorMessage()) << "the engine was not asked";
    // b is unlocked, so duplicating and positioning it are stopped here by the viewer role and not
    // by a lock.
    model.select(idSet({"b"}));
    model.duplicateSelection(16, 16);
    model.position(QStringLiteral("b"), 5, 5);
    model.releaseFrame(QStringLiteral("b"));
    EXPECT_FALSE(model.canUndo());
}

// Frames ---------------------------------------------------------------------------------

TEST(DesignOperations, FramingWrapsTheSelectionBelowItsLowestNode)
{
    // box, parent and order describe the frame that should be created; an empty parent means the
    // top level.
    struct Case {
        const char* name;
        const char* layers;
        IdSet selection;
        QRectF box;
        QString parent;
        double order;
    };
    // The new order is half a step below the lowest selected node: 3 gives 2.5, 2 gives 1.5, and a
    // missing order counts as 0 and gives -0.5. The box is the union of the nodes, so a at (10,
    // 10) and b at (210, 30), both 10 by 10, give 210 by 30. A width of 0 is raised to 1. The
    // parent is kept only if all nodes share it.
    const Case cases[] = {
        {"a vertical line is one unit wide",
         R"({"line": {"kind": "path", "x": 10, "y": 20, "width": 0, "height": 100, "order": 3}})", idSet({"line"}),
         QRectF(10, 20, 1, 100), QString(), 2.5},
        {"nodes of two frames make a top-level frame",
         R"({"f1": {"kind": "rect", "isFrame": true, "x": 0, "y": 0, "width": 100, "height": 100},
             "f2": {"kind": "rect", "isFrame": true, "x": 200, "y": 0, "width": 100, "height": 100},
             "a": {"kind": "rect", "parentFrame": "f1", "x": 10, "y": 10, "width": 10, "height": 10},
             "b": {"kind": "rect", "parentFrame": "f2", "x": 210, "y": 30, "width": 10, "height": 10}})",
         idSet({"a", "b"}), QRectF(10, 10, 210, 30), QString(), -0.5},
        {"nodes of one frame stay in it",
         R"({"f1": {"kind": "rect", "isFrame": true, "x": 0, "y": 0, "width": 100, "height": 100, "order": 1},
             "a": {"kind": "rect", "parentFrame": "f1", "x": 10, "y": 10, "width": 10, "height": 10, "order": 4},
             "b": {"kind": "rect", "parentFrame": "f1", "x": 30, "y": 10, "width": 10, "height": 10, "order": 2}})",
         idSet({"a", "b"}), QRectF(10, 10, 30, 10), QStringLiteral("f1"), 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(pageDocument(c.layers));
        const QJsonObject before = model.document();
        model.select(c.selection);
        model.frameSelection();
        // The frame's id is not known beforehand. Taking the original ids out of the new selection
        // leaves exactly the created node, whether or not the wrapped nodes are still selected.
        IdSet fresh = model.selectionIDs() - c.selection;
        ASSERT_EQ(fresh.size(), 1);
        const QJsonObject frame = model.document().value(*fresh.begin()).toObject();
        EXPECT_EQ(QRectF(frame[QStringLiteral("x")].toDouble(), frame[QStringLiteral("y")].toDouble(),
                         frame[QStringLiteral("width")].toDouble(), frame[QStringLiteral("height")].toDouble()),
                  c.box);
        EXPECT_EQ(frame[QStringLiteral("parentFrame")], c.parent);
        // The fraction places the frame under its contents without renumbering other layers. In
        // the last case 1.5 still lies above the parent f1 at 1 and below b at 2.
        EXPECT_DOUBLE_EQ(frame[QStringLiteral("order")].toDouble(), c.order);
        EXPECT_TRUE(frame[QStringLiteral("isFrame")].toBool());
        EXPECT_EQ(frame[QStringLiteral("kind")], QStringLiteral("rect"));
        for (const QString& id : c.selection)
            EXPECT_EQ(model.document().value(id).toObject()[QStringLiteral("parentFrame")], *fresh.begin());
        expectOneUndoableStep(model, before, "Frame selection");
    }
}

TEST(DesignOperations, FramingKeepsChildrenInTheirSelectedFrame)
{
    EditorModel model(pageDocument(R"({
      "f": {"kind": "rect", "isFrame": true, "x": 0, "y": 0, "width": 100, "height": 100, "order": 1},
      "c": {"kind": "rect", "parentFrame": "f", "x": 10, "y": 10, "width": 10, "height": 10, "order": 2},
      "adj": {"kind": "adjustment", "order": 3}
    })"));
    // The frame and its child are both selected, but only f may move into the new frame. Moving c
    // as well would take it out of f and flatten the nesting.
    model.select(idSet({"f", "c"}));
    model.frameSelection();
    EXPECT_EQ(nodeOf(model, "c")[QStringLiteral("parentFrame")], QStringLiteral("f"));
    // f had no parent, so any non-empty value shows that it was wrapped.
    EXPECT_NE(nodeOf(model, "f")[QStringLiteral("parentFrame")].toString(), QString());

    // An adjustment cannot be framed, so a selection made up of nothing else leaves no node to
    // wrap and no frame is created.
    EditorModel adjustments(pageDocument(R"({"adj": {"kind": "adjustment", "order": 3}})"));
    adjustments.select(idSet({"adj"}));
    adjustments.frameSelection();
    EXPECT_FALSE(adjustments.canUndo());
}

TEST(DesignOperations, ReleasingAFrameHandsItsChildrenToItsParent)
{
    // The chain is outer, inner, a, deep. Releasing inner must move a up by one level and leave
    // the rest of the chain alone.
    EditorModel model(pageDocument(R"({
      "outer": {"kind": "rect", "isFrame": true, "order": 1},
      "inner": {"kind": "rect", "isFrame": true, "parentFrame": "outer", "order": 2},
      "a": {"kind": "rect", "parentFrame": "inner", "order": 3},
      "deep": {"kind": "rect", "parentFrame": "a", "order": 4},
      "empty": {"kind": "rect", "isFrame": true, "order": 5},
      "shut": {"kind": "rect", "isFrame": true, "locked": true, "order": 6}
    })"));
    const QJsonObject before = model.document();
    // Nothing is selected before this call: the frame is named by id, and the selection checked
    // below is set by the release.
    model.releaseFrame(QStringLiteral("inner"));
    EXPECT_EQ(nodeOf(model, "a")[QStringLiteral("parentFrame")], QStringLiteral("outer"));
    // deep belongs to a and not to inner, so its parent must not change.
    EXPECT_EQ(nodeOf(model, "deep")[QStringLiteral("parentFrame")], QStringLiteral("a"));
    EXPECT_TRUE(nodeOf(model, "inner")[QStringLiteral("deleted")].toBool());
    EXPECT_EQ(model.selectionIDs(), idSet({"a"}));
    expectOneUndoableStep(model, before, "Release frame");

    // Something is selected first, so the empty selection afterwards must come from releasing a
    // frame without children.
    model.select(idSet({"a"}));
    model.releaseFrame(QStringLiteral("empty"));
    EXPECT_TRUE(model.selectionIDs().isEmpty());
    // A locked frame is not released, so it is not marked as deleted.
    model.releaseFrame(QStringLiteral("shut"));
    EXPECT_FALSE(nodeOf(model, "shut")[QStringLiteral("deleted")].toBool());
}

// Position and size ----------------------------------------------------------------------

TEST(DesignOperations, PositionCarriesFrameContentsAndSendsGroupsToTheEngine)
{
    EditorModel model(pageDocument(R"({
      "f": {"kind": "rect", "isFrame": true, "x": 100, "y": 100, "width": 50, "height": 50, "order": 1},
      "c": {"kind": "rect", "parentFrame": "f", "x": 110, "y": 120, "width": 5, "height": 5, "order": 2},
      "g": {"kind": "rect", "isFrame": true, "isGroup": true, "x": 0, "y": 0, "width": 20, "height": 20, "order": 3},
      "m": {"kind": "rect", "parentFrame": "g", "x": 0, "y": 0, "width": 20, "height": 20, "order": 4},
      "l": {"kind": "rect", "locked": true, "x": 1, "y": 1, "order": 5}
    })"));
    const QJsonObject before = model.document();
    // The given x is an absolute position, and the contents move by the difference: f goes from
    // 100 to 200, so c goes from 110 to 210. The missing y leaves that axis alone.
    model.position(QStringLiteral("f"), 200, std::nullopt);
    EXPECT_DOUBLE_EQ(numberOf(model, "f", "x"), 200);
    EXPECT_DOUBLE_EQ(numberOf(model, "c", "x"), 210);
    EXPECT_DOUBLE_EQ(numberOf(model, "c", "y"), 120);
    // The helper leaves the model back at the starting document, which is why the same before
    // serves again for the group below.
    expectOneUndoableStep(model, before, "Position element");

    // A group is also a frame, but it takes another route with its own undo label. The member has
    // to follow just the same, from 0 to 40.
    model.position(QStringLiteral("g"), std::nullopt, 40);
    EXPECT_DOUBLE_EQ(numberOf(model, "m", "y"), 40) << "the engine moved the group's member";
    EXPECT_DOUBLE_EQ(numberOf(model, "m", "x"), 0);
    expectOneUndoableStep(model, before, "Position group");

    // A locked node is left where it is, without a history entry.
    model.position(QStringLiteral("l"), 50, 50);
    EXPECT_FALSE(model.canUndo());
}

TEST(DesignOperations, ResizeClampsAndKeepsTheAspect)
{
    // An empty width or height means that the caller did not set that side.
    struct Case {
        const char* name;
        const char* node;
        std::optional<double> width;
        std::optional<double> height;
        bool keepAspect;
        double expectedWidth;
        double expectedHeight;
    };
    // A given size is limited to 1 through 20000 before the other is derived, so 30000 becomes
    // 20000 and gives a height of 10000, not 15000. The ratio divides by at least 1: width 0.5 and
    // height 3 at a new width of 10 give 3 * 10 / 1 = 30, not 60. With both sizes set, height 60
    // gives 200 * 60 / 100 = 120. A derived 0.01 is raised to 1.
    const Case cases[] = {
        {"width 0 sets 1", R"({"width": 200, "height": 100})", 0.0, std::nullopt, false, 1, 100},
        {"width 50000 sets 20000", R"({"width": 200, "height": 100})", 50000.0, std::nullopt, false, 20000, 100},
        {"keep aspect from the width", R"({"width": 200, "height": 100})", 50.0, std::nullopt, true, 50, 25},
        {"a node under 1 wide scales its height directly", R"({"width": 0.5, "height": 3})", 10.0, std::nullopt, true,
         10, 30},
        {"keep aspect from the height", R"({"width": 200, "height": 100})", std::nullopt, 10.0, true, 20, 10},
        {"both sizes: the height wins", R"({"width": 200, "height": 100})", 50.0, 60.0, true, 120, 60},
        {"derived sizes are clamped too", R"({"width": 200, "height": 100})", 30000.0, std::nullopt, true, 20000,
         10000},
        {"a derived size is at least 1", R"({"width": 1000, "height": 1})", 10.0, std::nullopt, true, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject node = json(c.node);
        node.insert(QLatin1StringView("kind"), QStringLiteral("rect"));
        // The document is assembled by hand because the node comes from the table as separate text
        // and still needs its kind and page.
        EditorModel model(
            documentFile(QJsonObject{{QStringLiteral("p1"), json(R"({"kind": "page", "width": 100, "height": 100})")},
                                     {QStringLiteral("n"), [&] {
                                          // The lambda runs on the spot: it adds the page to the
                                          // captured node and returns a copy as the value for n,
                                          // so node cannot be const.
                                          node.insert(QLatin1StringView("page"), QStringLiteral("p1"));
                                          return node;
                                      }()}}));
        const QJsonObject before = model.document();
        model.resize(QStringLiteral("n"), c.width, c.height, c.keepAspect);
        EXPECT_DOUBLE_EQ(numberOf(model, "n", "width"), c.expectedWidth);
        EXPECT_DOUBLE_EQ(numberOf(model, "n", "height"), c.expectedHeight);
        expectOneUndoableStep(model, before, "Resize element");
    }
}

TEST(DesignOperations, ResizingAGroupScalesItsMembers)
{
    EditorModel model(pageDocument(R"({
      "g": {"kind": "rect", "isFrame": true, "isGroup": true, "x": 0, "y": 0, "width": 100, "height": 50, "order": 1},
      "m": {"kind": "rect", "parentFrame": "g", "x": 0, "y": 0, "width": 100, "height": 50, "order": 2}
    })"));
    const QJsonObject before = model.document();
    // Only the width is given and the aspect is kept, so 100 to 200 means a factor of 2. The
    // member must grow by it on both axes, to 200 by 100.
    model.resize(QStringLiteral("g"), 200, std::nullopt, true);
    EXPECT_DOUBLE_EQ(numberOf(model, "m", "width"), 200);
    EXPECT_DOUBLE_EQ(numberOf(model, "m", "height"), 100);
    expectOneUndoableStep(model, before, "Resize group");
}

// Corners and shared properties ----------------------------------------------------------

TEST(DesignOperations, CornersAndPropertiesChangeOnlyTheTargetsThatTakeThem)
{
    // All three are selected together: a plain rect, a group that is also stored as a rect, and an
    // ellipse. Kind alone therefore does not decide who takes a radius.
    EditorModel model(pageDocument(R"({
      "r": {"kind": "rect", "radius": 4, "order": 1},
      "g": {"kind": "rect", "isFrame": true, "isGroup": true, "order": 2},
      "e": {"kind": "ellipse", "order": 3}
    })"));
    model.select(idSet({"r", "g", "e"}));
    const QJsonObject before = model.document();
    model.setCornerRadius(12);
    EXPECT_DOUBLE_EQ(numberOf(model, "r", "radius"), 12);
    // The group must not even gain the field, although its kind is rect.
    EXPECT_FALSE(nodeOf(model, "g").contains(QLatin1StringView("radius")));
    expectOneUndoableStep(model, before, "Change corner radius");

    // A value that is not a number is dropped before it reaches the document. The history is empty
    // at this point because the previous step was undone by its check.
    model.setCornerRadius(std::nan(""));
    EXPECT_FALSE(model.canUndo());

    model.setIndependentCorners(true);
    EXPECT_TRUE(nodeOf(model, "r")[QStringLiteral("independentCorners")].toBool());
    // Each corner starts from the shared radius, so the shape looks the same when the switch is
    // turned on. The value is 4 and not 12 because the earlier change was undone.
    EXPECT_DOUBLE_EQ(numberOf(model, "r", "radiusBottomLeft"), 4);
    expectOneUndoableStep(model, before, "Use independent corners");

    // The last argument limits the patch to the listed kinds. No selected node is an image, so
    // nothing is recorded.
    model.patchSelection(json(R"({"fill": "#112233"})"), QStringLiteral("Change fill"),
                         QSet<QString>{QStringLiteral("image")});
    EXPECT_FALSE(model.canUndo()) << "no target has that kind";
    model.patchSelection(json(R"({"fill": "#112233"})"), QStringLiteral("Change fill"),
                         QSet<QString>{QStringLiteral("ellipse")});
    // With ellipse listed, e alone takes the fill, although r is still selected.
    EXPECT_EQ(nodeOf(model, "e")[QStringLiteral("fill")], QStringLiteral("#112233"));
    EXPECT_FALSE(nodeOf(model, "r").contains(QLatin1StringView("fill")));
    expectOneUndoableStep(model, before, "Change fill");
}

// Alignment and spacing ------------------------------------------------------------------

// Three boxes on a 1000-wide page: a at x 0 (width 10), b at 20 (width 20), c at 60 (width 10).
const char* const kRow = R"({
  "a": {"kind": "rect", "x": 0, "y": 0, "width": 10, "height": 10, "order": 1},
  "b": {"kind": "rect", "x": 20, "y": 50, "width": 20, "height": 30, "order": 2},
  "c": {"kind": "rect", "x": 60, "y": 100, "width": 10, "height": 10, "order": 3}
})";

// A gap is reported only if all neighbouring units are equally far apart, within a small
// tolerance.
TEST(DesignOperations, SelectionGapOfTheUnits)
{
    struct Case {
        const char* name;
        const char* layers;
        std::optional<double> gap;
    };
    // The gap runs from the right edge of one unit to the left edge of the next: a ends at 10 and
    // b starts at 20, which gives 10. If b starts at 5 the result is -5, so overlaps are reported
    // and not cut off at 0.
    const Case cases[] = {
        {"gaps 10 and 10.000001 agree",
         R"({"a": {"kind": "rect", "x": 0, "width": 10}, "b": {"kind": "rect", "x": 20, "width": 10},
             "c": {"kind": "rect", "x": 40.000001, "width": 10}})",
         10.0},
        {"gaps 10 and 11 do not",
         R"({"a": {"kind": "rect", "x": 0, "width": 10}, "b": {"kind": "rect", "x": 20, "width": 10},
             "c": {"kind": "rect", "x": 41, "width": 10}})",
         std::nullopt},
        {"overlapping units have a negative gap",
         R"({"a": {"kind": "rect", "x": 0, "width": 10}, "b": {"kind": "rect", "x": 5, "width": 10}})", -5.0},
        {"one unit has none", R"({"a": {"kind": "rect", "x": 0, "width": 10}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(pageDocument(c.layers));
        // All three ids are selected in every case, including those whose document lacks b or c;
        // ids without a node form no unit.
        model.select(idSet({"a", "b", "c"}));
        const std::optional<double> gap = model.selectionGap(true);
        // Whether a value exists is compared first, so both optionals can be dereferenced below.
        ASSERT_EQ(gap.has_value(), c.gap.has_value());
        if (gap) {
            EXPECT_NEAR(*gap, *c.gap, 1e-5);
        }
    }
}

TEST(DesignOperations, DistributionShiftsTheUnitsAfterTheFirst)
{
    struct Case {
        const char* name;
        IdSet selection;
        std::optional<double> gap;
        QList<double> xs; // a, b, c afterwards
        int changes; // x changes submitted
    };
    // Without a gap the ends stay and the free space is shared: the row spans 70 and the widths
    // add up to 40, so each gap is 15 and b lands at 25. Gap 10 puts b at 20, where it already is,
    // and c at 20 + 20 + 10 = 50. Two units have no unit between them to move.
    const Case cases[] = {
        {"even spread keeps the ends", idSet({"a", "b", "c"}), std::nullopt, {0, 25, 60}, 1},
        {"gap 0 abuts every unit", idSet({"a", "b", "c"}), 0.0, {0, 10, 30}, 2},
        {"a unit already in place gets no change", idSet({"a", "b", "c"}), 10.0, {0, 20, 50}, 1},
        {"two units without a gap do nothing", idSet({"a", "c"}), std::nullopt, {0, 20, 60}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(pageDocument(kRow));
        const QJsonObject before = model.document();
        model.select(c.selection);
        model.distributeSelection(true, c.gap);
        EXPECT_EQ((QList<double>{numberOf(model, "a", "x"), numberOf(model, "b", "x"), numberOf(model, "c", "x")}),
                  c.xs);
        // Whole nodes are compared with the starting document, so a change to any other field
        // would be counted too. Each comparison adds 0 or 1.
        int changed = 0;
        for (const char* id : {"a", "b", "c"})
            changed += nodeOf(model, id) != before.value(QString::fromUtf8(id)).toObject();
        EXPECT_EQ(changed, c.changes);
        if (c.changes) {
            // However many units move, the result is one undo entry; without a move there must be
            // none.
            expectOneUndoableStep(model, before, "Space horizontally");
        } else {
            EXPECT_FALSE(model.canUndo());
        }
    }
}

TEST(DesignOperations, DistributionDuringAScrubPreviewsEveryUnitAfterTheFirst)
{
    EditorModel model(pageDocument(kRow));
    model.select(idSet({"a", "b", "c"}));
    // Between begin and end, edits go to previewValues() and are not yet committed.
    model.beginNumericScrub();
    model.distributeSelection(true, 10.0);
    // This differs from the direct call, where a unit already in place gets no change. The first
    // unit a is the anchor and has no preview.
    EXPECT_EQ(model.previewValues().keys(), words("b c")) << "b is in place and still previewed";
    EXPECT_DOUBLE_EQ(model.previewValues().value(QStringLiteral("c")).value(QStringLiteral("x")).toDouble(), 50);
    // Ending the scrub commits the previewed values under the given label, as one named step.
    model.endNumericScrub(QStringLiteral("Space horizontally"));
    EXPECT_DOUBLE_EQ(numberOf(model, "c", "x"), 50);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Space horizontally"));
}

TEST(DesignOperations, AlignmentMovesEachUnitToTheReference)
{
    struct Case {
        DesignAlignment alignment;
        double ax, ay, cx, cy; // a and c afterwards
    };
    // a (0,0 10×10) and c (60,100 10×10) together span (0,0)–(70,110).
    const Case cases[] = {
        {DesignAlignment::left, 0, 0, 0, 100},
        {DesignAlignment::horizontalCentre, 30, 0, 30, 100},
        {DesignAlignment::right, 60, 0, 60, 100},
        {DesignAlignment::top, 0, 0, 60, 0},
        {DesignAlignment::verticalCentre, 0, 50, 60, 50},
        {DesignAlignment::bottom, 0, 100, 60, 100},
    };
    for (const Case& c : cases) {
        // The same title names the case in a failure and serves as the expected undo label.
        const QString title = DesignAlignments::title(c.alignment);
        SCOPED_TRACE(title.toStdString());
        EditorModel model(pageDocument(kRow));
        const QJsonObject before = model.document();
        model.select(idSet({"a", "c"}));
        // With more than one unit and false here, the reference is the box of the selection and
        // not the page.
        model.alignSelection(c.alignment, false);
        EXPECT_DOUBLE_EQ(numberOf(model, "a", "x"), c.ax);
        EXPECT_DOUBLE_EQ(numberOf(model, "a", "y"), c.ay);
        EXPECT_DOUBLE_EQ(numberOf(model, "c", "x"), c.cx);
        EXPECT_DOUBLE_EQ(numberOf(model, "c", "y"), c.cy);
        if (nodeOf(model, "a") != before.value(QStringLiteral("a")).toObject()
            || nodeOf(model, "c") != before.value(QStringLiteral("c")).toObject())
            expectOneUndoableStep(model, before, title.toUtf8().constData());
    }
}

// A single unit would already be aligned with its own box, so the page becomes the reference.
TEST(DesignOperations, ASingleUnitAlignsToThePageByItsRotatedBox)
{
    EditorModel model(pageDocument(R"({
      "r": {"kind": "rect", "x": 100, "y": 100, "width": 100, "height": 100, "rotation": 45, "order": 1}
    })"));
    model.select(idSet({"r"}));
    model.alignSelection(DesignAlignment::right, false);
    const double half = 50 * std::sqrt(2.0);
    // x is the left edge before rotation, while the alignment uses the rotated box, whose right
    // edge is x + 50 + 70.71. Setting that to 1000 gives an x of about 879.29.
    EXPECT_NEAR(numberOf(model, "r", "x"), 1000 - 50 - half, 1e-9) << "the rotated corner touches the page edge";
    model.alignSelection(DesignAlignment::top, true);
    // The rotated top is y + 50 - 70.71, so touching 0 needs a y of about 20.71. Aligning the
    // unrotated box would have given 0.
    EXPECT_NEAR(numberOf(model, "r", "y"), half - 50, 1e-9);
}

// Stacking -------------------------------------------------------------------------------

TEST(DesignOperations, ArrangementRenumbersThePageInOneStep)
{
    // Bottom to top: a b c d e.
    const char* const layers = R"({
      "a": {"kind": "rect", "order": 1}, "b": {"kind": "rect", "order": 2}, "c": {"kind": "rect", "order": 3},
      "d": {"kind": "rect", "order": 4}, "e": {"kind": "rect", "order": 5}
    })";
    struct Case {
        const char* name;
        LayerArrangement arrangement;
        IdSet selection;
        const char* stack; // top first
    };
    // The stack starts as e d c b a, top first. Forward moves each selected layer past the next
    // unselected one above it: d passes e and b passes c, giving d e b c a. Neighbours b and c
    // pass d together and keep their order. At the top there is nothing left to pass, so the stack
    // stays as it was.
    const Case cases[] = {
        {"to front", LayerArrangement::toFront, idSet({"b", "d"}), "d b e c a"},
        {"to back keeps the selection's order", LayerArrangement::toBack, idSet({"b", "d"}), "e c a d b"},
        {"forward", LayerArrangement::forward, idSet({"b", "d"}), "d e b c a"},
        {"forward moves a block together", LayerArrangement::forward, idSet({"b", "c"}), "e c b d a"},
        {"forward at the top keeps the stack", LayerArrangement::forward, idSet({"d", "e"}), "e d c b a"},
        {"backward", LayerArrangement::backward, idSet({"b", "d"}), "e c d a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(pageDocument(layers));
        const QJsonObject before = model.document();
        model.select(c.selection);
        model.arrangeSelection(c.arrangement);
        EXPECT_EQ(stackOf(model), words(c.stack));
        const QStringList stack = stackOf(model);
        // Orders are rewritten as whole numbers from 0 at the bottom. With five layers the top one
        // gets 4.
        for (qsizetype i = 0; i < stack.size(); ++i)
            EXPECT_EQ(model.document().value(stack[i]).toObject()[QStringLiteral("order")].toDouble(),
                      double(stack.size() - 1 - i));
        // The case that keeps its stack still records a step, because renumbering turns the
        // starting orders 1 to 5 into 0 to 4.
        expectOneUndoableStep(model, before, "Arrange selection");
    }
}
