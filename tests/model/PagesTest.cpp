// Pages and layers of the model: stacking order, the lists' caches, the current page.
#include "ModelFixtures.h"

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Keeps the order of the names, which is what the stacking tests compare.
QStringList list(std::initializer_list<const char*> names)
{
    QStringList ids;
    for (const char* name : names)
        ids.append(QString::fromUtf8(name));
    return ids;
}

} // namespace

TEST(EditorModel, StackingOrderOfPagesAndLayers)
{
    struct Case {
        const char* name;
        const char* table;
        QStringList pages;
        QStringList layers;
    };
    // An order that is no number counts as 0, so the page with order "9" sorts between -1 and 2.
    // In the first row the layer is listed although no page node exists, so the current page id
    // must be "poster" there. In the last row a page value of 5 is no id, which leaves "odd"
    // without a page, and "bg" without an order comes last as 0.
    const Case cases[] = {
        {"no pages", R"({"x": {"kind": "rect", "page": "poster"}})", {}, list({"x"})},
        {"pages by order, missing counts as 0, deleted left out",
         R"({"a": {"kind": "page", "order": 2}, "b": {"kind": "page", "order": -1},
             "c": {"kind": "page", "deleted": true, "order": 0}, "d": {"kind": "page", "order": "9"}})",
         list({"b", "d", "a"}),
         {}},
        {"layers top-most first",
         R"({"p": {"kind": "page"}, "one": {"kind": "rect", "page": "p", "order": 1},
             "three": {"kind": "rect", "page": "p", "order": 3}, "two": {"kind": "rect", "page": "p", "order": 2}})",
         list({"p"}), list({"three", "two", "one"})},
        {"equal orders by ascending id",
         R"({"p": {"kind": "page"}, "b": {"kind": "rect", "page": "p", "order": 1},
             "a": {"kind": "rect", "page": "p", "order": 1}, "c": {"kind": "rect", "page": "p", "order": 1}})",
         list({"p"}), list({"a", "b", "c"})},
        {"every kind of layer is listed, deleted and pageless ones are not",
         R"({"p": {"kind": "page"}, "h": {"kind": "rect", "page": "p", "hidden": true, "order": 4},
             "l": {"kind": "rect", "page": "p", "locked": true, "order": 3},
             "bg": {"kind": "rect", "page": "p", "isPageBackground": true},
             "gone": {"kind": "rect", "page": "p", "deleted": true},
             "free": {"kind": "rect"}, "odd": {"kind": "rect", "page": 5}})",
         list({"p"}), list({"h", "l", "bg"})},
    };
    // No case chooses a page, so the layers listed are those of the page a newly opened model
    // starts on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(c.table));
        EXPECT_EQ(idsOf(model.pages()), c.pages);
        EXPECT_EQ(idsOf(model.layers()), c.layers);
    }

    // Equal and missing page orders come before a higher one, in some order.
    EditorModel model(documentFile(R"({"x": {"kind": "page", "order": 2}, "y": {"kind": "page", "order": 0},
        "z": {"kind": "page"}})"));
    // Only the last place and the count are fixed. The count makes sure that the page without an
    // order is not dropped.
    const QStringList pages = idsOf(model.pages());
    EXPECT_EQ(pages.last(), QStringLiteral("x"));
    EXPECT_EQ(pages.size(), 3);
}

TEST(EditorModel, SortedListsAreRebuiltOnlyWhenTheirInputsChange)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page", "order": 0}, "p2": {"kind": "page", "order": 1},
        "a": {"kind": "rect", "page": "p1", "order": 1}, "b": {"kind": "rect", "page": "p2", "order": 1}})"));
    // The address is kept to recognise the cached list. After the layers have been read, the same
    // address must come back, so reading one list does not replace the other.
    const QList<LayerItem>* pages = &model.pages();
    EXPECT_EQ(idsOf(model.layers()), list({"a"}));
    EXPECT_EQ(&model.pages(), pages);

    model.choosePage(QStringLiteral("p2"), false);
    // This has to be asked before the lists are read again, since reading fills the caches. The
    // layers depend on the current page and lose their cache, while the pages do not.
    EXPECT_TRUE(model.hasSortedPages()) << "a page change keeps the page list";
    EXPECT_FALSE(model.hasSortedLayers());
    EXPECT_EQ(idsOf(model.layers()), list({"b"}));

    model.add(QStringLiteral("rect"));
    EXPECT_EQ(model.layers().size(), 2) << "an engine change shows at the next read";
    // The added layer becomes the selection and goes on top of its page: b has order 1, so the new
    // one gets 2 and is listed first.
    EXPECT_EQ(model.layers().first().id, *model.selection());
    EXPECT_EQ(model.layers().first().values.value(u"order").toDouble(), 2);
}

TEST(EditorModel, ChoosingAPageEndsEditingAndClearsTheSelection)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page", "order": 0}, "p2": {"kind": "page", "order": 1},
        "a": {"kind": "rect", "page": "p1"}})"));
    auto input = std::make_shared<FakeTextInput>();
    model.setActiveTextInput(input);
    // Every editing mode is switched on for the same node, so one that is forgotten when a page is
    // chosen shows up in the loop below.
    model.select(IdSet{QStringLiteral("a")});
    model.setEditingTextID(QStringLiteral("a"));
    model.setEditingMaskID(QStringLiteral("a"));
    model.setEditingImageID(QStringLiteral("a"));
    model.setEditingGradientID(QStringLiteral("a"));
    model.setEditingOperand(QStringLiteral("a"));
    // During a scrub the patch stays a preview instead of an edit of the document. This gives the
    // check of the preview values something to find cleared.
    model.beginNumericScrub();
    model.patch(json(R"({"x": 3})"), QStringLiteral("a"), QStringLiteral("Change x"));
    const int fit = model.fitRequest();

    // Page p1 is already the current one. Choosing it again must still end the editing and clear
    // the selection, so an early return for an unchanged page would fail here.
    model.choosePage(QStringLiteral("p1"), false);
    EXPECT_EQ(model.pageID(), QStringLiteral("p1"));
    EXPECT_FALSE(model.selection().has_value());
    EXPECT_TRUE(model.selectionIDs().isEmpty());
    EXPECT_EQ(model.selectedPageID(), QStringLiteral("p1"));
    EXPECT_TRUE(model.previewValues().isEmpty());
    for (const auto& mode : {model.editingTextID(), model.editingMaskID(), model.editingImageID(),
                             model.editingGradientID(), model.editingOperand()})
        EXPECT_FALSE(mode.has_value());
    // The text input must be told to finish at least once. Being told again is allowed.
    EXPECT_GE(input->finished, 1);
    EXPECT_EQ(model.fitRequest(), fit);

    // The second argument asks for the page to be fitted. The call above passed false and left the
    // counter alone.
    model.choosePage(QStringLiteral("p1"), true);
    EXPECT_EQ(model.fitRequest(), fit + 1);
    // An id that names no page is accepted and leaves an empty page without layers.
    model.choosePage(QStringLiteral("nowhere"), false);
    EXPECT_TRUE(model.page().isEmpty());
    EXPECT_TRUE(model.layers().isEmpty());
}

TEST(EditorModel, ChoosingAnotherPageStopsFollowing)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page", "order": 0}, "p2": {"kind": "page", "order": 1}})"));
    model.setPeers({json(R"({"id": "peer", "page": "p1"})")});
    model.setFollowingID(QStringLiteral("peer"));
    // Choosing the page that is already shown, where the peer is too, keeps the following. Only a
    // move to a different page ends it.
    model.choosePage(QStringLiteral("p1"), false);
    EXPECT_EQ(model.followingID(), QStringLiteral("peer"));
    model.choosePage(QStringLiteral("p2"), false);
    EXPECT_FALSE(model.followingID().has_value());
}

TEST(EditorModel, ZoomSelectionBoundsCoverTheRotatedFrames)
{
    EditorModel model(documentFile(R"({"p1": {"kind": "page"},
        "a": {"kind": "rect", "page": "p1", "x": 10, "y": 20, "width": 100, "height": 50},
        "r": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 100, "height": 50, "rotation": 90},
        "h": {"kind": "rect", "page": "p1", "x": 500, "y": 500, "width": 10, "height": 10, "hidden": true}})"));
    model.select(IdSet{});
    EXPECT_FALSE(model.zoomSelectionBounds().has_value());
    // A selection of hidden nodes alone has no bounds, just like an empty one.
    model.select(IdSet{QStringLiteral("h")});
    EXPECT_FALSE(model.zoomSelectionBounds().has_value());

    model.select(IdSet{QStringLiteral("a"), QStringLiteral("h")});
    // The hidden node adds nothing. If it did, the bounds would reach to 510 in both directions.
    const QRectF one = *model.zoomSelectionBounds();
    EXPECT_DOUBLE_EQ(one.x(), 10);
    EXPECT_DOUBLE_EQ(one.y(), 20);
    // The size comes out 0.001 larger than the frame, while the origin stays exactly on it.
    EXPECT_NEAR(one.width(), 100.001, 1e-9);
    EXPECT_NEAR(one.height(), 50.001, 1e-9);

    model.select(IdSet{QStringLiteral("r")});
    // The frame turns about its centre (50, 25), and 100 by 50 becomes 50 by 100. The corner is
    // then (50 - 25, 25 - 50) = (25, -25).
    const QRectF turned = *model.zoomSelectionBounds();
    EXPECT_NEAR(turned.x(), 25, 1e-9);
    EXPECT_NEAR(turned.y(), -25, 1e-9);
    EXPECT_NEAR(turned.width(), 50.001, 1e-9);
    EXPECT_NEAR(turned.height(), 100.001, 1e-9);

    // The bounds follow the live preview.
    model.select(IdSet{QStringLiteral("a")});
    // The scrub is never ended, so the new x exists only in the preview when the bounds are read.
    model.beginNumericScrub();
    model.patch(json(R"({"x": 30})"), QStringLiteral("a"), QStringLiteral("Change x"));
    EXPECT_NEAR(model.zoomSelectionBounds()->x(), 30, 1e-9);
}
