// Masks, layer reordering, page duplication and deletion, selection flags and the
// context menu, run through the real engine.
#include "OperationFixtures.h"

using namespace brevant;
using namespace brevant::test;

namespace {

// Splits a list of ids at the spaces. Empty parts are skipped, so an empty text gives an empty
// list and not one empty id.
QStringList words(const char* text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); }

QStringList actionIDs(const QList<ContextAction>& actions)
{
    QStringList ids;
    for (const ContextAction& action : actions)
        ids.append(action.id);
    return ids;
}

} // namespace

// Masks ----------------------------------------------------------------------------------

TEST(EditingOperations, MaskTitleForTheSelection)
{
    const char* const layers = R"({
      "img": {"kind": "image", "order": 1}, "img2": {"kind": "image", "order": 2},
      "rect": {"kind": "rect", "order": 3}, "frame": {"kind": "rect", "isFrame": true, "order": 4},
      "frame2": {"kind": "rect", "isFrame": true, "order": 5}, "lockedRect": {"kind": "rect", "locked": true, "order": 6},
      "hiddenRect": {"kind": "rect", "hidden": true, "order": 7}, "part": {"kind": "rect", "componentOwner": "x", "order": 8},
      "adj": {"kind": "adjustment", "order": 9}, "shape": {"kind": "ellipse", "isMask": true, "order": 10},
      "f": {"kind": "rect", "isFrame": true, "order": 11}, "inF": {"kind": "rect", "parentFrame": "f", "order": 12}
    })";
    struct Case {
        const char* name;
        IdSet selection;
        std::optional<QString> title;
    };
    // No title means that masking is not offered. Most pairs keep the image and vary its partner:
    // the image can be masked with a rectangle or a frame, so the refusals further down come from
    // the second layer. In the last row the image lies on the page and inF inside f, so the two
    // have different parents.
    const Case cases[] = {
        {"one layer", idSet({"img"}), std::nullopt},
        {"two images", idSet({"img", "img2"}), QStringLiteral("Use as Mask")},
        {"an image with a rectangle", idSet({"img", "rect"}), QStringLiteral("Mask with Shape")},
        {"an image with a frame", idSet({"img", "frame"}), QStringLiteral("Use as Mask")},
        {"two frames", idSet({"frame", "frame2"}), std::nullopt},
        {"a locked layer", idSet({"img", "lockedRect"}), std::nullopt},
        {"a hidden layer", idSet({"img", "hiddenRect"}), std::nullopt},
        {"a component part", idSet({"img", "part"}), std::nullopt},
        {"an adjustment layer", idSet({"img", "adj"}), std::nullopt},
        {"a mask shape", idSet({"img", "shape"}), std::nullopt},
        {"two parent frames", idSet({"img", "inF"}), std::nullopt},
    };
    // One model serves all rows, as each changes the selection and then just reads the title.
    EditorModel model(pageDocument(layers));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.select(c.selection);
        EXPECT_EQ(model.maskActionTitle(), c.title);
    }
}

const char* const kMasked = R"({
  "group": {"kind": "rect", "isFrame": true, "isGroup": true, "maskID": "shape", "vectorMask": true,
            "x": 0, "y": 0, "width": 100, "height": 100, "order": 1},
  "shape": {"kind": "path", "isMask": true, "parentFrame": "group", "x": 0, "y": 0, "width": 100, "height": 100, "order": 3},
  "photo": {"kind": "image", "parentFrame": "group", "x": 0, "y": 0, "width": 100, "height": 100, "order": 2},
  "inner": {"kind": "rect", "isFrame": true, "parentFrame": "group", "order": 4},
  "deep": {"kind": "rect", "parentFrame": "inner", "order": 5},
  "loose": {"kind": "image", "order": 6},
  "oval": {"kind": "ellipse", "order": 7},
  "hiddenImage": {"kind": "image", "parentFrame": "group", "hidden": true, "order": 8}
})";

TEST(EditingOperations, MaskGroupOfTheSelectionIsTheNearestMaskedFrame)
{
    EditorModel model(pageDocument(kMasked));
    // The search climbs the parent frames and starts with the layer itself. From deep it passes
    // inner, a frame without a mask, and goes on to group.
    for (const char* id : {"group", "photo", "deep"}) {
        model.select(IdSet{QString::fromUtf8(id)});
        EXPECT_EQ(model.maskGroup(), QStringLiteral("group")) << id;
    }
    model.select(IdSet{QStringLiteral("loose")});
    EXPECT_FALSE(model.maskGroup());
    // Of the layers under group just photo qualifies: shape is the mask, inner and deep are not
    // images, and hiddenImage is hidden.
    EXPECT_EQ(idsOf(model.maskedImages(QStringLiteral("group"))), words("photo"));
    // A shape is offered when it shares the parent of the image. Loose and oval both lie directly
    // on the page.
    EXPECT_EQ(idsOf(model.maskShapes(QStringLiteral("loose"))), words("oval"));
    EXPECT_TRUE(model.maskShapes(QStringLiteral("photo")).isEmpty()) << "no shape shares the photo's frame";
    EXPECT_TRUE(model.maskShapes(QStringLiteral("oval")).isEmpty()) << "not an image";
}

TEST(EditingOperations, MaskingSelectsTheNewGroupAndRemovingSelectsTheShape)
{
    EditorModel model(pageDocument(R"({
      "img": {"kind": "image", "x": 0, "y": 0, "width": 100, "height": 100, "order": 1},
      "circle": {"kind": "ellipse", "x": 10, "y": 10, "width": 50, "height": 50, "order": 2}
    })"));
    const QJsonObject before = model.document();
    // The section and the tool start on other values, so the checks below show that masking itself
    // switches both.
    model.setInspectorSection(QStringLiteral("Layers"));
    model.setTool(EditorTool::rect);
    model.select(IdSet{QStringLiteral("img")});
    // The selected layer is what gets masked; the argument names the shape. The two end up under a
    // new group that refers to the shape by maskID.
    model.makeShapeMask(QStringLiteral("circle"));
    ASSERT_TRUE(model.selection());
    const QString group = *model.selection();
    EXPECT_EQ(model.document().value(group).toObject()[QStringLiteral("maskID")], QStringLiteral("circle"));
    EXPECT_EQ(model.tool(), EditorTool::select);
    EXPECT_EQ(model.inspectorSection(), QStringLiteral("Design"));
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Use as mask"));

    model.releaseMask();
    EXPECT_EQ(model.selectionIDs(), idSet({"circle"}));
    EXPECT_FALSE(nodeOf(model, "circle")[QStringLiteral("isMask")].toBool());
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Remove mask"));
    // Masking and releasing are one step each, so two undos must give back the very same document,
    // without a trace of the group.
    model.undo();
    model.undo();
    EXPECT_EQ(model.document(), before);
}

TEST(EditingOperations, EditingAMaskSelectsItsShapeAndFinishingReturnsToTheGroup)
{
    EditorModel model(pageDocument(kMasked));
    model.select(IdSet{QStringLiteral("photo")});
    // The selection is the photo, not the mask: editMask finds the group above it and goes to the
    // shape that the group names.
    model.editMask();
    EXPECT_EQ(model.editingMaskID(), QStringLiteral("shape"));
    EXPECT_EQ(model.selectionIDs(), idSet({"shape"}));
    EXPECT_EQ(model.tool(), EditorTool::direct) << "a path mask is edited by its points";

    model.finishMaskEditing();
    EXPECT_FALSE(model.editingMaskID());
    EXPECT_EQ(model.tool(), EditorTool::select);
    // The selection holds the group and everything below it, down to deep inside inner and the
    // hidden image.
    EXPECT_EQ(model.selectionIDs(), idSet({"group", "shape", "photo", "inner", "deep", "hiddenImage"}));

    // Without a mask being edited, finishing still resets the tool but must leave the selection
    // alone.
    model.select(IdSet{QStringLiteral("oval")});
    model.setTool(EditorTool::direct);
    model.finishMaskEditing();
    EXPECT_EQ(model.tool(), EditorTool::select);
    EXPECT_EQ(model.selectionIDs(), idSet({"oval"})) << "no mask was being edited";
}

// Layer reordering -----------------------------------------------------------------------

TEST(EditingOperations, LayerDropsAcceptedAndRefused)
{
    // Top first: top, g1 g2 (group G), frame with kid, low, locked, part, bottom.
    const char* const layers = R"({
      "top": {"kind": "rect", "order": 9},
      "g1": {"kind": "rect", "groupID": "G", "order": 8},
      "g2": {"kind": "rect", "groupID": "G", "order": 7},
      "frame": {"kind": "rect", "isFrame": true, "order": 5},
      "kid": {"kind": "rect", "parentFrame": "frame", "order": 6},
      "low": {"kind": "rect", "order": 4},
      "locked": {"kind": "rect", "locked": true, "order": 3},
      "part": {"kind": "rect", "componentOwner": "x", "order": 2},
      "bottom": {"kind": "rect", "order": 1},
      "away": {"kind": "rect", "page": "p2", "order": 1}
    })";
    struct Case {
        const char* name;
        IdSet dragged;
        const char* target;
        bool after;
        const char* stack; // top first afterwards; empty: refused
    };
    // A drop with after false lands above the target in this list, with after true below it. A
    // dragged group member takes the rest along in their own order, so g2 dropped after bottom
    // ends as g1 g2. One locked layer is enough to refuse the whole drop, even beside a free one.
    // Low dropped before locked is already in place, so a drop that changes nothing counts as
    // refused too.
    const Case cases[] = {
        {"before a layer", idSet({"bottom"}), "top", false, "bottom top g1 g2 kid frame low locked part"},
        {"after a layer", idSet({"top"}), "low", true, "g1 g2 kid frame low top locked part bottom"},
        {"a group member brings its group", idSet({"g2"}), "bottom", true,
         "top kid frame low locked part bottom g1 g2"},
        {"after a frame lands below its contents", idSet({"top"}), "frame", true,
         "g1 g2 kid frame top low locked part bottom"},
        {"a frame with its child moves as the frame", idSet({"frame", "kid"}), "top", false,
         "kid frame top g1 g2 low locked part bottom"},
        {"onto its own row", idSet({"low"}), "low", false, ""},
        {"onto a member of its own group", idSet({"g1"}), "g2", false, ""},
        {"a locked layer refuses the drop", idSet({"locked", "low"}), "top", false, ""},
        {"a component part", idSet({"part"}), "top", false, ""},
        {"a layer of another page", idSet({"away"}), "top", false, ""},
        {"a layer of another frame", idSet({"kid"}), "top", false, ""},
        {"before the layer directly below", idSet({"low"}), "locked", false, ""},
        {"a missing target", idSet({"low"}), "nothing", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted drop changes the stack, so each row needs a fresh model.
        EditorModel model(pageDocument(layers));
        const QJsonObject before = model.document();
        const QString target = QString::fromUtf8(c.target);
        const bool refused = *c.stack == '\0';
        // The computed changes and the actual move are checked against each other: the list is
        // empty exactly when moveLayers returns false.
        EXPECT_EQ(model.layerReorderChanges(c.dragged, target, c.after).isEmpty(), refused);
        EXPECT_EQ(model.moveLayers(c.dragged, target, c.after), !refused);
        if (refused) {
            EXPECT_FALSE(model.canUndo());
            continue;
        }
        // The layer on p2 is not in the list, which holds the layers of the current page.
        EXPECT_EQ(idsOf(model.layers()), words(c.stack));
        expectOneUndoableStep(model, before, "Reorder layers");
    }
}

TEST(EditingOperations, ReorderingChangesOnlyTheOrdersThatDiffer)
{
    // Dense orders: moving b above d changes b, c and d only.
    EditorModel dense(pageDocument(R"({
      "a": {"kind": "rect", "order": 0}, "b": {"kind": "rect", "order": 1}, "c": {"kind": "rect", "order": 2},
      "d": {"kind": "rect", "order": 3}, "e": {"kind": "rect", "order": 4}
    })"));
    // From the bottom up the stack a b c d e becomes a c d b e. With orders 0 to 4 handed out
    // again, c gets 1, d gets 2 and b gets 3, while a and e keep 0 and 4 and are left out.
    const QJsonArray changes = dense.layerReorderChanges(idSet({"b"}), QStringLiteral("d"), false);
    QStringList changed;
    for (const QJsonValue& entry : changes)
        changed.append(entry[QStringLiteral("id")].toString() + u'='
                       + QString::number(entry[QStringLiteral("value")].toInt()));
    EXPECT_EQ(changed, words("c=1 d=2 b=3")) << "listed from the bottom up";

    // Without orders the list runs by id; the first move renumbers all but the bottom one.
    EditorModel plain(pageDocument(R"({"a": {"kind": "rect"}, "b": {"kind": "rect"}, "c": {"kind": "rect"}})"));
    EXPECT_EQ(idsOf(plain.layers()), words("a b c"));
    // From the bottom up the new stack is b a c. A missing order counts as 0, which suits b
    // already, so just a and c get a value.
    const QJsonArray all = plain.layerReorderChanges(idSet({"c"}), QStringLiteral("a"), false);
    EXPECT_EQ(all.size(), 2);
}

// Pages ----------------------------------------------------------------------------------

const char* const kPages = R"({
  "p1": {"kind": "page", "name": "Cover", "width": 100, "height": 100, "order": 0, "canvasX": 0, "canvasY": 40},
  "p2": {"kind": "page", "width": 200, "height": 100, "order": 3, "canvasX": 500, "canvasY": 0},
  "frame": {"kind": "rect", "isFrame": true, "page": "p1", "order": 1},
  "shape": {"kind": "rect", "page": "p1", "parentFrame": "frame", "isMask": true, "rdSource": "x", "order": 2},
  "masked": {"kind": "rect", "page": "p1", "maskID": "shape", "groupID": "frame", "order": 3},
  "main": {"kind": "rect", "page": "p1", "componentRole": "main", "order": 4},
  "local": {"kind": "rect", "page": "p1", "componentRole": "instance", "componentID": "main", "order": 5},
  "foreign": {"kind": "rect", "page": "p1", "componentRole": "instance", "componentID": "elsewhere", "groupID": "T", "order": 6},
  "elsewhere": {"kind": "rect", "page": "p2", "componentRole": "main", "order": 1},
  "gone": {"kind": "rect", "page": "p1", "deleted": true}
})";

TEST(EditingOperations, DuplicatedPagesCarryTheirReferences)
{
    EditorModel model(pageDocument(kPages));
    const QJsonObject before = model.document();
    model.duplicatePage(QStringLiteral("p1"), false);
    // Duplicating makes the copy the current page, so its new id can be read here and layers()
    // below lists the copied layers.
    const QString copy = model.pageID();
    ASSERT_NE(copy, QStringLiteral("p1"));
    const QJsonObject page = model.document().value(copy).toObject();
    EXPECT_EQ(page[QStringLiteral("name")], QStringLiteral("Cover copy"));
    // The page furthest to the right is p2, from 500 to 700, so the copy starts at 700 + 120.
    EXPECT_DOUBLE_EQ(page[QStringLiteral("canvasX")].toDouble(), 820) << "120 past the right-most page";
    EXPECT_DOUBLE_EQ(page[QStringLiteral("canvasY")].toDouble(), 40) << "level with the source page";
    // One past the highest page order, 3: the copy goes to the end and not next to its source.
    EXPECT_DOUBLE_EQ(page[QStringLiteral("order")].toDouble(), 4);
    // Both keys have to be present and empty. An absent key would read as undefined, which is not
    // equal to an empty string.
    EXPECT_EQ(page[QStringLiteral("duplexPair")], QString());
    EXPECT_EQ(page[QStringLiteral("pageSide")], QString());
    EXPECT_EQ(model.fitRequest(), 1);

    QHash<QString, QJsonObject> copies; // by the original's "order"
    // The copies have new ids but keep their orders, so the order tells which original a copy came
    // from.
    for (const LayerItem& layer : model.layers())
        copies.insert(QString::number(number(layer.values, QLatin1StringView("order"), 0)), layer.values);
    ASSERT_EQ(copies.size(), 6) << "deleted layers are left behind";
    // Gives the new id of the layer copied from the original with that order, or an empty string
    // when there is none.
    const auto idOfCopy = [&](int order) {
        for (const LayerItem& layer : model.layers())
            if (number(layer.values, QLatin1StringView("order"), 0) == order)
                return layer.id;
        return QString();
    };
    const QJsonObject shape = copies.value(QStringLiteral("2"));
    // References to nodes that were copied along must lead to the copies, or the new page would
    // depend on the old one.
    EXPECT_EQ(shape[QStringLiteral("parentFrame")], idOfCopy(1));
    EXPECT_FALSE(shape.contains(QLatin1StringView("rdSource")));
    EXPECT_EQ(copies.value(QStringLiteral("3"))[QStringLiteral("maskID")], idOfCopy(2));
    EXPECT_EQ(copies.value(QStringLiteral("3"))[QStringLiteral("groupID")], idOfCopy(1)) << "names a copied node";
    EXPECT_EQ(copies.value(QStringLiteral("5"))[QStringLiteral("componentID")], idOfCopy(4));
    // The main component of this instance lies on p2 and was not copied, so the reference stays as
    // it was. The instance with order 5 has its main on p1 and follows the copy instead.
    EXPECT_EQ(copies.value(QStringLiteral("6"))[QStringLiteral("componentID")], QStringLiteral("elsewhere"));
    // T is the id of no copied node, just a shared label, so it is carried over as it stands.
    EXPECT_EQ(copies.value(QStringLiteral("6"))[QStringLiteral("groupID")], QStringLiteral("T"));
    expectOneUndoableStep(model, before, "Duplicate page");
}

TEST(EditingOperations, DuplicatedPagesKeepConstructionsAndStoriesToThemselves)
{
    // The sources are a JSON list kept as text inside a string, so copying has to rewrite the ids
    // within that text as well as the plain reference keys. The two text layers refer to each
    // other, forward by textNext and back by textFlowRoot.
    EditorModel model(pageDocument(R"({
      "made": {"kind": "path", "constructionSources": "[\"s1\",\"s2\"]", "order": 3},
      "s1": {"kind": "rect", "constructionOwner": "made", "order": 1},
      "s2": {"kind": "ellipse", "constructionOwner": "made", "order": 2},
      "t1": {"kind": "text", "textNext": "t2", "order": 4},
      "t2": {"kind": "text", "textFlowRoot": "t1", "order": 5}
    })"));
    model.duplicatePage(QStringLiteral("p1"), false);
    QHash<QString, QString> byKind; // kind to copy id; each kind but text is unique
    QHash<QString, QJsonObject> byOrder;
    for (const LayerItem& layer : model.layers()) {
        byKind.insert(text(layer.values, QLatin1StringView("kind")), layer.id);
        byOrder.insert(QString::number(number(layer.values, QLatin1StringView("order"), 0)), layer.values);
    }
    const QString made = byKind.value(QStringLiteral("path"));
    // The reference is followed both ways: the copied source names the copied path here, and the
    // list of the path must name the copied rectangle below.
    EXPECT_EQ(byOrder.value(QStringLiteral("1"))[QStringLiteral("constructionOwner")], made);
    const QJsonObject path = model.document().value(made).toObject();
    const QString sources = path[QStringLiteral("constructionSources")].toString();
    EXPECT_FALSE(sources.contains(QLatin1StringView("s1")) || sources.contains(QLatin1StringView("s2")))
        << sources.toStdString();
    EXPECT_TRUE(sources.contains(byKind.value(QStringLiteral("rect")))) << sources.toStdString();
    // These two checks ask just that the copies no longer name the original text layers, which
    // would join the new page to the old story.
    EXPECT_NE(byOrder.value(QStringLiteral("4"))[QStringLiteral("textNext")], QStringLiteral("t2"));
    EXPECT_NE(byOrder.value(QStringLiteral("5"))[QStringLiteral("textFlowRoot")], QStringLiteral("t1"));
}

TEST(EditingOperations, ReverseSidesJoinThePairOfTheirSource)
{
    EditorModel model(
        pageDocument(R"({"p2": {"kind": "page", "name": "Flyer", "width": 500, "order": 1, "duplexPair": "PAIR",
                                              "pageSide": "back"}})"));
    const QJsonObject before = model.document();
    // The second argument asks for a reverse side. The source was itself marked as a back, so it
    // has to turn into the front while the new page becomes the back of the same pair.
    model.duplicatePage(QStringLiteral("p2"), true);
    const QJsonObject back = model.document().value(model.pageID()).toObject();
    EXPECT_EQ(back[QStringLiteral("name")], QStringLiteral("Flyer · Back"));
    EXPECT_EQ(back[QStringLiteral("duplexPair")], QStringLiteral("PAIR"));
    EXPECT_EQ(back[QStringLiteral("pageSide")], QStringLiteral("back"));
    EXPECT_EQ(nodeOf(model, "p2")[QStringLiteral("pageSide")], QStringLiteral("front"));
    // p1 (1000 wide) lies at 0 and p2 120 past it: the source is pinned where it lies.
    EXPECT_DOUBLE_EQ(numberOf(model, "p2", "canvasX"), 1120);
    EXPECT_DOUBLE_EQ(numberOf(model, "p2", "canvasY"), 0);
    // The source starts at 1120 and is 500 wide, so the new page lies at 1120 + 500 + 120.
    EXPECT_DOUBLE_EQ(back[QStringLiteral("canvasX")].toDouble(), 1740);
    expectOneUndoableStep(model, before, "Add reverse side");

    // The helper above has taken the reverse side back, so p2 is a back page again when it is
    // copied, as the check on its side confirms.
    model.duplicatePage(QStringLiteral("p2"), false);
    const QJsonObject plain = model.document().value(model.pageID()).toObject();
    EXPECT_EQ(plain[QStringLiteral("duplexPair")], QString()) << "an ordinary copy of a back page is unpaired";
    EXPECT_EQ(nodeOf(model, "p2")[QStringLiteral("pageSide")], QStringLiteral("back"));

    EditorModel unnamed(pageDocument(R"({"p2": {"kind": "page", "order": 1}})"));
    unnamed.duplicatePage(QStringLiteral("p2"), false);
    EXPECT_EQ(unnamed.document().value(unnamed.pageID()).toObject()[QStringLiteral("name")],
              QStringLiteral("Page copy"));
    // Ids that name no page are ignored, which leaves p1, p2 and the one copy.
    unnamed.duplicatePage(QStringLiteral("frame"), false);
    unnamed.duplicatePage(QStringLiteral("missing"), false);
    EXPECT_EQ(unnamed.pages().size(), 3);
}

TEST(EditingOperations, DeletingAPageMarksItsNodesAndShowsAnotherPage)
{
    EditorModel model(pageDocument(kPages));
    // The instance foreign on p1 uses elsewhere, whose main lies on p2. Deleting p2 would leave it
    // without a source, so the page stays, with a message and no undo step.
    model.deletePage(QStringLiteral("p2"));
    EXPECT_EQ(model.errorMessage(),
              QStringLiteral("This page contains a main component used on another page. Move that component first."));
    EXPECT_FALSE(model.canUndo());

    const QJsonObject before = model.document();
    model.choosePage(QStringLiteral("p2"), false);
    // This page also holds a main component, but its instance lies on the same page and goes with
    // it, so nothing stands in the way.
    model.deletePage(QStringLiteral("p1"));
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
    // Deleted nodes stay in the document with a flag, which is why they can still be looked up
    // here. The page itself is marked like its layers.
    for (const char* id : {"p1", "frame", "shape", "gone"})
        EXPECT_TRUE(nodeOf(model, id)[QStringLiteral("deleted")].toBool()) << id;
    EXPECT_FALSE(nodeOf(model, "elsewhere")[QStringLiteral("deleted")].toBool());
    expectOneUndoableStep(model, before, "Delete page");

    // pageDocument supplies p1 and p2 by itself, so an empty object is enough for two pages.
    EditorModel other(pageDocument("{}"));
    other.deletePage(QStringLiteral("p2"));
    EXPECT_EQ(other.pageID(), QStringLiteral("p1")) << "deleting a later page shows the first";
    EXPECT_TRUE(nodeOf(other, "p2")[QStringLiteral("deleted")].toBool());

    // The last page cannot be deleted; the attempt leaves nothing to undo.
    EditorModel single(documentFile(R"({"only": {"kind": "page"}})"));
    single.deletePage(QStringLiteral("only"));
    EXPECT_FALSE(single.canUndo());
}

// Selection flags and context actions ----------------------------------------------------

const char* const kMenu = R"({
  "r": {"kind": "rect", "order": 1},
  "lockedR": {"kind": "rect", "locked": true, "order": 2},
  "t": {"kind": "text", "order": 3},
  "path": {"kind": "path", "order": 4},
  "g": {"kind": "rect", "isFrame": true, "isGroup": true, "order": 5},
  "shown": {"kind": "rect", "hidden": false, "order": 6}
})";

TEST(EditingOperations, ContextMenusForPagesNothingAndLayers)
{
    EditorModel model(pageDocument(kMenu));
    EXPECT_EQ(actionIDs(model.contextActions()), words("paste pasteImage addPage resizePage selectAll"));
    model.setSelectedPageID(QStringLiteral("p1"));
    // Setting the ids directly leaves the selected page in place, and the page menu then wins over
    // the one for layers. In the loop below select is used instead, after which the layer menus
    // appear.
    model.setSelectionIDs(idSet({"r"}));
    EXPECT_EQ(actionIDs(model.contextActions()), words("duplicateCanvasPage resizePage deleteCanvasPage fitAllPages"));
    EXPECT_EQ(model.contextActions()[1].title, QStringLiteral("Resize page…"));

    struct Case {
        const char* name;
        IdSet selection;
        const char* actions;
    };
    // The menus share a common core, and the selection adds to it. Text and paths get an edit
    // entry in front, two layers get group, and a group gets ungroup. One locked layer turns lock
    // into unlock for the whole selection and also takes away mask, which the two free shapes do
    // get.
    const Case cases[] = {
        {"one rectangle", idSet({"r"}), "cut copy paste duplicate front back lock hide delete"},
        {"a locked layer among them", idSet({"r", "lockedR"}),
         "cut copy paste duplicate front back group unlock hide delete"},
        {"text", idSet({"t"}), "editText cut copy paste duplicate front back lock hide delete"},
        {"a path", idSet({"path"}), "editPath cut copy paste duplicate front back lock hide delete"},
        {"a group", idSet({"g"}), "cut copy paste duplicate front back ungroup lock hide delete"},
        {"two shapes", idSet({"r", "shown"}), "cut copy paste duplicate front back group mask lock hide delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.select(c.selection);
        EXPECT_EQ(actionIDs(model.contextActions()), words(c.actions));
    }

    FakeContextFeatures features;
    EditingServices::setContextMenuFeatures(&features);
    // Declared after the features, so it runs first and clears the registered pointer while they
    // still exist.
    AtExit unregister{[] { EditingServices::setContextMenuFeatures(nullptr); }};
    features.title = QStringLiteral("Vectorise image");
    features.closable = true;
    model.select(idSet({"path"}));
    const QList<ContextAction> actions = model.contextActions();
    EXPECT_EQ(actions.first(), (ContextAction{QStringLiteral("Vectorise image"), QStringLiteral("vectorise")}));
    // The entries of the features are placed around the path entry: vectorise before it, closePath
    // after it.
    EXPECT_EQ(actionIDs(actions).mid(0, 3), words("vectorise editPath closePath"));
    model.contextAction(QStringLiteral("closePath"));
    model.select(IdSet{});
    model.contextAction(QStringLiteral("pasteImage"));
    // Both actions went to the registered features, and the calls are recorded in the order in
    // which they were made.
    EXPECT_EQ(features.calls, (QStringList{QStringLiteral("close"), QStringLiteral("image 0 0 0")}));
}

TEST(EditingOperations, ContextActionsReachTheirOperations)
{
    EditorModel model(pageDocument(kMenu));
    model.select(idSet({"path"}));
    model.contextAction(QStringLiteral("editPath"));
    EXPECT_EQ(model.tool(), EditorTool::direct);
    EXPECT_EQ(model.selectionIDs(), idSet({"path"}));

    model.contextAction(QStringLiteral("addPage"));
    EXPECT_TRUE(model.newPageSetup());
    EXPECT_TRUE(model.showPageSetup());
    // Adding and resizing share the page setup; the flag tells a new page from the current one, so
    // resizing has to clear it again.
    model.contextAction(QStringLiteral("resizePage"));
    EXPECT_FALSE(model.newPageSetup());

    model.contextAction(QStringLiteral("fitAllPages"));
    EXPECT_EQ(model.fitAllRequest(), 1);
    // An unknown id must do nothing. The document is stored right after it, and the steps below
    // are measured from there.
    model.contextAction(QStringLiteral("no such action"));

    const QJsonObject before = model.document();
    model.select(idSet({"r"}));
    model.contextAction(QStringLiteral("duplicate"));
    ASSERT_EQ(model.selectionIDs().size(), 1);
    const QJsonObject copy = model.document().value(*model.selectionIDs().begin()).toObject();
    // The original has no position and counts as lying at 0, so the copy is 16 further right and
    // down, and it alone is selected.
    EXPECT_DOUBLE_EQ(copy[QStringLiteral("x")].toDouble(), 16);
    EXPECT_DOUBLE_EQ(copy[QStringLiteral("y")].toDouble(), 16);
    // The helper also undoes the step it checks, so the same stored document serves for the next
    // action below.
    expectOneUndoableStep(model, before, "Duplicate selection");

    model.select(idSet({"r"}));
    model.contextAction(QStringLiteral("front"));
    // The layer started with the lowest order and now heads the list, which runs from the top
    // down.
    EXPECT_EQ(model.layers().first().id, QStringLiteral("r"));
    expectOneUndoableStep(model, before, "Arrange selection");

    // The canvas page actions work on the selected page and not on the current one, so without a
    // selected page nothing is copied.
    model.contextAction(QStringLiteral("duplicateCanvasPage"));
    EXPECT_EQ(model.pages().size(), 2) << "no canvas page is selected";
    model.setSelectedPageID(QStringLiteral("p2"));
    model.contextAction(QStringLiteral("duplicateCanvasPage"));
    ASSERT_EQ(model.pages().size(), 3);
    EXPECT_EQ(model.selectedPageID(), model.pageID()) << "the copy is current and selected";
    // The copy is the selected page by now, so this deletes the copy and the model goes back to
    // showing the first page.
    model.contextAction(QStringLiteral("deleteCanvasPage"));
    EXPECT_EQ(model.pages().size(), 2);
    EXPECT_EQ(model.pageID(), QStringLiteral("p1"));
}

TEST(EditingOperations, SelectionFlagsChangeOnlyWhatDiffers)
{
    EditorModel model(pageDocument(kMenu));
    const QJsonObject before = model.document();
    // One of the two layers is locked, so unlocking has to change that one and leave the other
    // without a new key.
    model.select(idSet({"r", "lockedR"}));
    model.contextAction(QStringLiteral("unlock"));
    EXPECT_FALSE(nodeOf(model, "lockedR")[QStringLiteral("locked")].toBool());
    EXPECT_FALSE(nodeOf(model, "r").contains(QLatin1StringView("locked"))) << "no change for the unlocked layer";
    expectOneUndoableStep(model, before, "Change selection locked");

    model.select(idSet({"r"}));
    model.contextAction(QStringLiteral("show"));
    // The helper has undone the unlocking, so a step that can be undone here could come just from
    // the show action.
    EXPECT_FALSE(model.canUndo()) << "showing a layer without the key changes nothing";
    model.contextAction(QStringLiteral("hide"));
    EXPECT_TRUE(nodeOf(model, "r")[QStringLiteral("hidden")].toBool());
    expectOneUndoableStep(model, before, "Change selection hidden");

    model.select(idSet({"shown"}));
    // This layer already stores hidden as false, so there is no difference to write.
    model.setSelectionFlag(QStringLiteral("hidden"), false);
    // The name is not a selection flag: the call leaves no step behind although the value would
    // differ.
    model.setSelectionFlag(QStringLiteral("name"), true);
    EXPECT_FALSE(model.canUndo());
}
