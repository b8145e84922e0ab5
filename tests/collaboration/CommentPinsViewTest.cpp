// The comment pins of a canvas: where they stand at each zoom and on each page, what
// hides them and takes them off, that each is made once, and the comment tool's click.
#include "CommentCanvasSupport.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using namespace brevant;
using namespace comment_test;
using collaboration::CommentPin;
using test::json;

namespace {

// Two pages side by side; on the first a plain rectangle, a rectangle turned a quarter,
// an ellipse over a rectangle and a hidden rectangle over them.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 150, "order": 1},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1},
  "r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 50, "rotation": 90, "order": 2},
  "under": {"kind": "rect", "page": "p1", "x": 240, "y": 40, "width": 120, "height": 120, "order": 3},
  "e": {"kind": "ellipse", "page": "p1", "x": 250, "y": 50, "width": 100, "height": 100, "order": 4},
  "hid": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 60, "height": 60, "order": 9, "hidden": true}
})";

// Corner of a page in the canvas layout. An id that isn't in the layout gives (0, 0), the corner
// of an empty rectangle.
QPointF pageCorner(EditorModel& model, const char* page)
{
    return model.canvasPages().value(QString::fromUtf8(page)).topLeft();
}

// Allows one pixel on each axis, because a widget stands at whole pixels while the expected view
// point may have a fraction.
void expectNear(QPoint actual, QPointF expected, const std::string& what)
{
    EXPECT_LE(std::abs(actual.x() - expected.x()), 1.0) << what << " x " << actual.x() << " vs " << expected.x();
    EXPECT_LE(std::abs(actual.y() - expected.y()), 1.0) << what << " y " << actual.y() << " vs " << expected.y();
}

} // namespace

// Compares each pin's tip with the view point worked out from the page origin and the zoom, first
// over several zooms and pages on one canvas, then during a page drag, where the origin itself
// moves.
TEST(CommentPins, StandAtTheirAnchorsAtEachZoomOnEachPageAndWhileAPageIsDragged)
{
    // The pin on the quarter-turned rectangle stands at u 1, v 0.5 of its unturned frame:
    // the middle of its right edge, turned down to (150, 175).
    QJsonObject onTurned = at("p1", 0, 0);
    // The x and y of this anchor are left at (0, 0), far from the expected spot, so the pin can
    // reach it just through the node and its fractions.
    onTurned.insert(QStringLiteral("node"), QStringLiteral("r"));
    onTurned.insert(QStringLiteral("u"), 1);
    onTurned.insert(QStringLiteral("v"), 0.5);
    const QJsonArray threads{anchoredThread(QStringLiteral("t1"), QStringLiteral("me"), at("p1", 100, 80)),
                             anchoredThread(QStringLiteral("t2"), QStringLiteral("me"), at("p2", 30, 40)),
                             anchoredThread(QStringLiteral("t3"), QStringLiteral("me"), onTurned)};
    const struct {
        const char* name;
        double zoom;
        const char* id;
        const char* page;
        QPointF point; // on its page
    } cases[] = {
        {"half", 0.5, "t1", "p1", {100, 80}},
        {"one", 1, "t1", "p1", {100, 80}},
        {"four", 4, "t1", "p1", {100, 80}},
        {"other page", 1, "t2", "p2", {30, 40}},
        {"other page at 4", 4, "t2", "p2", {30, 40}},
        {"turned node", 1, "t3", "p1", {150, 175}},
        {"turned node at half", 0.5, "t3", "p1", {150, 175}},
    };
    PinCanvas canvas(kDocument, threads);
    for (const auto& c : cases) {
        canvas.view->setZoom(c.zoom, QPointF(450, 350));
        // The pins are laid out with a frame, so one has to be presented after each zoom before
        // their positions are read.
        canvas.present();
        CommentPin* pin = canvas.pin(QString::fromUtf8(c.id));
        ASSERT_TRUE(pin) << c.name;
        EXPECT_TRUE(pin->isVisible()) << c.name;
        // viewPoint() counts from the origin of the current page, here p1. A point on p2 is
        // therefore shifted by the distance between the two page corners, which is zero for p1
        // itself.
        const QPointF offset = pageCorner(canvas.model, c.page) - pageCorner(canvas.model, "p1");
        expectNear(PinCanvas::tip(*pin), canvas.viewPoint(c.point.x() + offset.x(), c.point.y() + offset.y()), c.name);
        // The pin keeps its size in view pixels at each zoom; just its position scales.
        EXPECT_EQ(pin->size(), QSize(34, 34));
    }

    // While the second page is dragged it is the current page and its origin follows the
    // drag: its pin goes along once, the first page's pin stays where the first page is.
    canvas.view->setZoom(1, QPointF(450, 350));
    canvas.present();
    // Worked out before the drag, because the drag makes p2 the current page and viewPoint() would
    // then count from there.
    const QPointF p1Before = canvas.viewPoint(100, 80);
    // The corner of p2 in the view. The layout distance can be added without scaling because the
    // zoom is 1.
    const QPointF title = canvas.view->pageOrigin() + pageCorner(canvas.model, "p2") - pageCorner(canvas.model, "p1");
    ASSERT_TRUE(canvas.view->beginPageDrag(QStringLiteral("p2"), title, false));
    canvas.view->pointerDragged(title + QPointF(37, 61), {});
    canvas.present();
    ASSERT_TRUE(canvas.view->pageDrag());
    // Read from the view and not assumed to equal the pointer's way of (37, 61).
    const QPointF delta = canvas.view->pageDrag()->delta;
    // With no movement the checks below would hold even if the pins ignored the drag.
    ASSERT_NE(delta, QPointF());
    ASSERT_EQ(canvas.model.pageID(), QStringLiteral("p2"));
    expectNear(PinCanvas::tip(*canvas.pin(QStringLiteral("t2"))), canvas.viewPoint(30, 40), "dragged page");
    // The same pin is checked a second way, from the corner before the drag plus the delta. This
    // doesn't rely on the current page origin, so a delta applied twice, or not at all, shows up.
    expectNear(PinCanvas::tip(*canvas.pin(QStringLiteral("t2"))), title + QPointF(30, 40) + delta, "dragged page");
    expectNear(PinCanvas::tip(*canvas.pin(QStringLiteral("t1"))), p1Before, "page left in place");
    canvas.view->endPageDrag(true);
}

// Hiding must keep the pin widget and its layout going. The pointer taken at the start is compared
// again at the end, so a pin that was deleted and made anew fails too.
TEST(CommentPins, HiddenWithShowPinsOffYetLaidOutAndBackInPlaceWhenShown)
{
    PinCanvas canvas(kDocument, {anchoredThread(QStringLiteral("t1"), QStringLiteral("me"), at("p1", 100, 80))});
    CommentPin* pin = canvas.pin(QStringLiteral("t1"));
    ASSERT_TRUE(pin);
    canvas.store->setShowPins(false);
    canvas.present();
    EXPECT_FALSE(pin->isVisible());
    // The view moves while the pins are off; shown again they stand at once in place.
    canvas.view->setZoom(2, QPointF(450, 350));
    canvas.present();
    // Laying out at the new zoom must not bring the hidden pin back.
    EXPECT_FALSE(pin->isVisible());
    canvas.store->setShowPins(true);
    canvas.present();
    EXPECT_EQ(canvas.pin(QStringLiteral("t1")), pin);
    EXPECT_TRUE(pin->isVisible());
    // The expected point uses zoom 2, which was set while the pins were off; a pin that kept its
    // old place would miss it.
    expectNear(PinCanvas::tip(*pin), canvas.viewPoint(100, 80), "shown again");
}

TEST(CommentPins, ADeletedPageAndAClosedResolvedThreadTakeTheirPinsOff)
{
    PinCanvas canvas(kDocument,
                     {anchoredThread(QStringLiteral("t1"), QStringLiteral("me"), at("p1", 100, 80)),
                      anchoredThread(QStringLiteral("t2"), QStringLiteral("me"), at("p2", 30, 40)),
                      anchoredThread(QStringLiteral("done"), QStringLiteral("me"), at("p1", 5, 5), 1, true)});
    EXPECT_TRUE(canvas.pin(QStringLiteral("t2")));
    EXPECT_FALSE(canvas.pin(QStringLiteral("done"))) << "resolved threads are off by default";

    // The page is marked as deleted and not taken out of the table, so its pins must go by the
    // flag and not by whether the id is still there.
    canvas.model.patch(QJsonObject{{QStringLiteral("deleted"), true}}, QStringLiteral("p2"), QStringLiteral("Delete"));
    canvas.present();
    EXPECT_FALSE(canvas.pin(QStringLiteral("t2")));
    EXPECT_TRUE(canvas.pin(QStringLiteral("t1")));

    // A resolved thread shows while it is open, and goes when it closes.
    canvas.store->setActiveID(QStringLiteral("done"));
    canvas.present();
    ASSERT_TRUE(canvas.pin(QStringLiteral("done")));
    canvas.store->setActiveID(std::nullopt);
    canvas.present();
    EXPECT_FALSE(canvas.pin(QStringLiteral("done")));
    // Counts what is left: t1 alone, with no remains of the removed pins.
    EXPECT_EQ(canvas.pins().size(), 1);
}

TEST(CommentPins, TheDraftLiesAboveAndEachPinIsMadeOnce)
{
    // The two threads and the draft stand within two points of each other, so their pins overlap
    // and the stacking order matters.
    PinCanvas canvas(kDocument, {anchoredThread(QStringLiteral("t1"), QStringLiteral("me"), at("p1", 100, 80)),
                                 anchoredThread(QStringLiteral("t2"), QStringLiteral("me"), at("p1", 102, 82))});
    // The draft is started before it is placed, as a user would first take up the tool and then
    // click.
    canvas.store->start();
    canvas.store->place(CommentAnchor{QStringLiteral("p1"), 101, 81, std::nullopt, std::nullopt, std::nullopt});
    canvas.present();
    const QList<CommentPin*> pins = canvas.pins();
    ASSERT_EQ(pins.size(), 3);
    // Later children lie above earlier ones: the draft is the top one.
    QStringList order;
    // Qt keeps child widgets in stacking order, so the order of children() shows which pin covers
    // which. Other children of the view are passed over by the cast.
    for (QObject* child : canvas.view->children())
        if (auto* pin = qobject_cast<CommentPin*>(child))
            order.append(pin->id());
    EXPECT_EQ(order, (QStringList{QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("new")}));

    CommentPin* first = canvas.pin(QStringLiteral("t1"));
    // Alternates between zoom 0.75 and 1.5 and presents a frame each time. The unchanged pointer
    // and the count of three afterwards show that frames reuse the pins; the last pass, with i =
    // 99, leaves the zoom at 1.5.
    for (int i = 0; i < 100; ++i) {
        canvas.view->setZoom(i % 2 ? 1.5 : 0.75, QPointF(450, 350));
        canvas.present();
    }
    EXPECT_EQ(canvas.pin(QStringLiteral("t1")), first);
    EXPECT_EQ(canvas.pins().size(), 3);
    expectNear(PinCanvas::tip(*first), canvas.viewPoint(100, 80), "after a hundred");
}

TEST(CommentPins, APinFarOffItsPageAtAHighZoomIsHiddenNotMoved)
{
    // The far pin is half a million units from its page's edge, and a high zoom multiplies that
    // beyond the positions a widget can take. The near one shows that the zoom alone doesn't hide
    // pins.
    PinCanvas canvas(kDocument, {anchoredThread(QStringLiteral("far"), QStringLiteral("me"), at("p1", 5e5, 100)),
                                 anchoredThread(QStringLiteral("near"), QStringLiteral("me"), at("p1", 100, 80))});
    canvas.view->setZoom(CanvasView::kMaxZoom, QPointF(0, 0));
    canvas.present();
    ASSERT_TRUE(canvas.pin(QStringLiteral("far")));
    // Qt reports a child as visible even when it lies outside its parent's area, so false means
    // that the pin was hidden on purpose and not merely scrolled out of view.
    EXPECT_FALSE(canvas.pin(QStringLiteral("far"))->isVisible());
    EXPECT_TRUE(canvas.pin(QStringLiteral("near"))->isVisible());
    // At zoom 1 half a million points is a widget position again.
    canvas.view->setZoom(1, QPointF(0, 0));
    canvas.present();
    ASSERT_TRUE(canvas.pin(QStringLiteral("far"))->isVisible());
    // The same pin is shown again at its exact spot, so hiding it has left its anchor as it was.
    expectNear(PinCanvas::tip(*canvas.pin(QStringLiteral("far"))), canvas.viewPoint(5e5, 100), "far at zoom 1");
}

// Runs all clicks on one canvas, so each one also has to replace the draft of the click before it,
// including its node: the last click, on bare paper, must drop the node of the turned rectangle.
TEST(CommentTool, AClickAnchorsTheDraftToTheTopMostVisibleNodeOrToThePage)
{
    const struct {
        const char* name;
        // Page points, worked out from the shapes: (30, 30) is inside both "hid" and "a"; (255,
        // 55) is about 64 from the centre of the ellipse, whose radius is 50, but inside "under";
        // (160, 90) is inside "r" just because its quarter turn makes it cover y 75 to 175.
        QPointF point;
        std::optional<QString> node;
    } cases[] = {
        // The hidden rectangle lies over "a": it is skipped.
        {"under a hidden node", {30, 30}, QStringLiteral("a")},
        // The ellipse lies over "under": inside the ellipse it wins, in its frame's
        // transparent corner "under" catches the click.
        {"top-most", {300, 100}, QStringLiteral("e")},
        {"ellipse corner", {255, 55}, QStringLiteral("under")},
        {"turned rectangle", {160, 90}, QStringLiteral("r")},
        {"bare paper", {380, 280}, std::nullopt},
    };
    PinCanvas canvas(kDocument);
    canvas.model.setTool(EditorTool::comment);
    ASSERT_EQ(canvas.model.tool(), EditorTool::comment);
    // Choosing the tool must reach the store as well: it is the store that takes the next click as
    // a place for the draft.
    ASSERT_TRUE(canvas.store->placing());
    for (const auto& c : cases) {
        // Press and release at the same point make a plain click, with no drag in between.
        canvas.view->pointerDown(canvas.viewPoint(c.point.x(), c.point.y()), {}, 1);
        canvas.view->pointerUp(canvas.viewPoint(c.point.x(), c.point.y()), {});
        const std::optional<CommentAnchor>& draft = canvas.store->draftAnchor();
        ASSERT_TRUE(draft) << c.name;
        EXPECT_EQ(draft->page, QStringLiteral("p1")) << c.name;
        EXPECT_NEAR(draft->x, c.point.x(), 1e-6) << c.name;
        EXPECT_NEAR(draft->y, c.point.y(), 1e-6) << c.name;
        EXPECT_EQ(draft->node, c.node) << c.name;
        // The fractions belong to a node; on bare paper they must be absent, or the anchor would
        // refer to a frame that isn't there.
        EXPECT_EQ(draft->u.has_value(), c.node.has_value()) << c.name;
        // A click places a pin and nothing else: no selection, no new layer.
        EXPECT_TRUE(canvas.model.selectionIDs().isEmpty()) << c.name;
        canvas.present();
        ASSERT_TRUE(canvas.pin(QStringLiteral("new"))) << c.name;
        // The draft's pin, and the thread its popover posts, stand at the latest click.
        EXPECT_EQ(canvas.pin(QStringLiteral("new"))->anchor(), *draft) << c.name;
        expectNear(PinCanvas::tip(*canvas.pin(QStringLiteral("new"))), canvas.viewPoint(c.point.x(), c.point.y()),
                   c.name);
    }
    // The table has as many entries as at the start, so no click has added a layer.
    EXPECT_EQ(canvas.model.document().size(), json(kDocument).size());
    EXPECT_EQ(canvas.pins().size(), 1) << "each click moved the one draft";
}

// The steps run one after another on the same canvas and build on each other, so an expected point
// may come from an earlier step. Layouts that are skipped because zoom and origin seem unchanged
// would leave a pin behind here.
TEST(CommentPins, FollowEveryChangeBetweenFramesOfOneViewport)
{
    // Each change comes between two frames at the same zoom and origin, or moves only
    // the viewport: the pins must show it all the same.
    QJsonObject onNode = at("p1", 0, 0);
    // Anchored to the middle of "a", which is at (10, 10) and 50 by 40 in size: (10 + 25, 10 + 20)
    // = (35, 30).
    onNode.insert(QStringLiteral("node"), QStringLiteral("a"));
    onNode.insert(QStringLiteral("u"), 0.5);
    onNode.insert(QStringLiteral("v"), 0.5);
    const QJsonArray threads{anchoredThread(QStringLiteral("t1"), QStringLiteral("me"), at("p1", 100, 80)),
                             anchoredThread(QStringLiteral("t2"), QStringLiteral("me"), at("p2", 30, 40)),
                             anchoredThread(QStringLiteral("t3"), QStringLiteral("me"), onNode)};
    struct Expected {
        const char* id;
        const char* page;
        QPointF point; // on its page; none: the pin is hidden
        // When this is false the point is not read, as a hidden pin has no position to compare.
        bool shown = true;
    };
    const struct {
        const char* name;
        std::function<void(PinCanvas&)> change;
        std::vector<Expected> expected;
    } steps[] = {
        {"as made", [](PinCanvas&) {}, {{"t1", "p1", {100, 80}}, {"t3", "p1", {35, 30}}}},
        {"scrolled",
         [](PinCanvas& canvas) {
             // A fatal assertion returns from this lambda alone; the test itself goes on with the
             // checks of the step. The pan goes 40 to the left and 30 down, and changes nothing
             // but the viewport.
             ASSERT_TRUE(canvas.view->beginMousePan(QPointF(300, 300), Qt::MiddleButton));
             canvas.view->updateMousePan(QPointF(260, 330));
             canvas.view->endMousePan(QPointF(260, 330));
         },
         {{"t1", "p1", {100, 80}}, {"t2", "p2", {30, 40}}}},
        {"zoomed",
         [](PinCanvas& canvas) { canvas.view->setZoom(2, QPointF(450, 350)); },
         {{"t1", "p1", {100, 80}}, {"t3", "p1", {35, 30}}}},
        {"thread moved by the server",
         [](PinCanvas& canvas) {
             // The thread comes again with the same id and another anchor, so the pin that is
             // already there must take up the new place.
             QJsonObject moved = anchoredThread(QStringLiteral("t1"), QStringLiteral("me"), at("p1", 120, 90));
             moved.insert(QStringLiteral("version"), 9);
             canvas.store->receive(moved);
         },
         {{"t1", "p1", {120, 90}}}},
        {"pin being dragged",
         [](PinCanvas& canvas) {
             // A moved anchor goes before the thread's own, which is at (120, 90) by now. It is
             // not cleared afterwards, so t1 is still expected at (60, 70) in the last step.
             canvas.store->setMovedAnchor(
                 QStringLiteral("t1"),
                 CommentAnchor{QStringLiteral("p1"), 60, 70, std::nullopt, std::nullopt, std::nullopt});
         },
         {{"t1", "p1", {60, 70}}}},
        {"its node moved",
         [](PinCanvas& canvas) {
             // The thread isn't touched here. Its node goes from x = 10 to x = 110, so the pin at
             // the middle has to follow from 35 to 110 + 25 = 135.
             canvas.model.patch(QJsonObject{{QStringLiteral("x"), 110}}, QStringLiteral("a"), QStringLiteral("Move"));
         },
         {{"t3", "p1", {135, 30}}}},
        {"pins off",
         [](PinCanvas& canvas) { canvas.store->setShowPins(false); },
         {{"t1", "p1", {}, false}, {"t3", "p1", {}, false}}},
        {"pins on and another page current",
         [](PinCanvas& canvas) {
             // The pins come back and the current page changes within one step, with no frame in
             // between, so the first layout after showing them must already use the new page
             // origin.
             canvas.store->setShowPins(true);
             canvas.model.choosePage(QStringLiteral("p2"), false);
             canvas.view->synchronise();
         },
         {{"t1", "p1", {60, 70}}, {"t2", "p2", {30, 40}}, {"t3", "p1", {135, 30}}}},
    };
    PinCanvas canvas(kDocument, threads);
    for (const auto& step : steps) {
        // Presenting before the change makes sure that the old state has been drawn; the change
        // then falls between two frames, and the second one has to notice it.
        canvas.present();
        step.change(canvas);
        canvas.present();
        for (const Expected& e : step.expected) {
            const std::string what = std::string(step.name) + " " + e.id;
            // Looked up again in each step, because pins may be taken off and made anew between
            // frames.
            CommentPin* pin = canvas.pin(QString::fromUtf8(e.id));
            ASSERT_TRUE(pin) << what;
            ASSERT_EQ(pin->isVisible(), e.shown) << what;
            if (!e.shown)
                continue;
            // Measured from whichever page is current. In the last step that is p2, so the points
            // of t1 and t3 are shifted back towards p1.
            const QPointF offset =
                pageCorner(canvas.model, e.page) - pageCorner(canvas.model, canvas.model.pageID().toUtf8().constData());
            expectNear(PinCanvas::tip(*pin), canvas.viewPoint(e.point.x() + offset.x(), e.point.y() + offset.y()),
                       what);
        }
    }
}
