/*
 * Drives the canvas with pointer and key events in page points and checks how dragging a corner
 * handle changes a node's rounding. A press on a handle starts a drag held by the view, moves past
 * a small distance write preview values to the model, and the release turns them into one undo
 * step. Rectangles work out the radius directly, while paths ask an engine, whose handles the
 * overlay keeps until the zoom or the outline changes. A drag that was cancelled or abandoned must
 * leave the later release without effect.
 */
#include "canvas/CanvasView.h"

#include "HandleCanvasSupport.h"
#include "canvas/CornerDrag.h"
#include "canvas/GradientEditing.h"
#include "model/ModelFixtures.h"
#include "vector/CornerGeometry.h"
#include "vector/GradientGeometry.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

using L1 = QLatin1StringView;

// The sizes carry the edge cases: "big" has a radius of 80 although half its side is 50, "thin" is
// 40 wide and so under the size limit at zoom 1, and "r" has no radius key, so an unwritten radius
// can be told from a written 0. "path" is a square like "r" but goes through the engine.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 600, "height": 500, "order": 0},
  "r": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1},
  "round": {"kind": "rect", "page": "p1", "x": 300, "y": 100, "width": 100, "height": 100, "order": 2, "radius": 20},
  "big": {"kind": "rect", "page": "p1", "x": 100, "y": 300, "width": 100, "height": 100, "order": 3, "radius": 80},
  "thin": {"kind": "rect", "page": "p1", "x": 300, "y": 300, "width": 40, "height": 100, "order": 4},
  "path": {"kind": "path", "page": "p1", "x": 450, "y": 100, "width": 100, "height": 100, "order": 5,
           "path": "M 0 0 L 100 0 L 100 100 L 0 100 Z", "pathWidth": 100, "pathHeight": 100},
  "member": {"kind": "path", "page": "p1", "x": 450, "y": 300, "width": 50, "height": 50, "order": 6,
             "componentOwner": "main", "path": "M 0 0 L 50 0 L 50 50 Z", "pathWidth": 50, "pathHeight": 50},
  "image": {"kind": "image", "page": "p1", "x": 450, "y": 400, "width": 80, "height": 80, "order": 7}
})";

// QPainterPath stores an ellipse as 13 elements, one move and four curves of three, so circles()
// divides the overlay's element count by 13. The result holds only while the overlay's path
// consists of ellipses alone.
struct Canvas : HandleCanvas {
    Canvas() : HandleCanvas(kDocument) { }
    QJsonObject preview(const char* id) { return model.previewValues().value(L1(id)); }
    // The number of handle circles drawn.
    int circles() const { return view.cornerOverlay().layer().path().elementCount() / 13; }
};

} // namespace

// With no radius the handles sit 16 points in on both axes, so a square from 100 to 200 has them
// at 116 and 184. The hit index runs clockwise from the top left.
TEST(CornerHandles, ARectangleShowsFourHandlesSixteenPointsIn)
{
    Canvas canvas;
    canvas.select("r");
    EXPECT_EQ(activeCornerID(canvas.model), QStringLiteral("r"));
    ASSERT_EQ(canvas.circles(), 4);
    const QJsonObject node = canvas.node("r");
    const QPointF expected[] = {{116, 116}, {184, 116}, {184, 184}, {116, 184}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(canvas.view.cornerOverlay().hit(expected[i], node, 1, 0.5), i);
        EXPECT_EQ(canvas.view.cursorAt(canvas.at(expected[i].x(), expected[i].y())).kind,
                  CanvasCursor::Kind::crosshair);
    }
    EXPECT_FALSE(canvas.view.cornerOverlay().hit(QPointF(130, 130), node, 1, 9));
    // The circles have a radius of 4, so the bounds run from 116 - 4 = 112 to 184 + 4 = 188, which
    // is 76 wide.
    EXPECT_EQ(canvas.view.cornerOverlay().layer().path().boundingRect(),
              QRectF(112, 112, 76, 76).translated(canvas.view.origin()));
}

// Movement towards the inside of the shape is summed over both axes and added to the radius. From
// the top left, 10 right and 5 down give 0 + 10 + 5 = 15. From the bottom right both signs flip:
// 10 and 10 outward give 20 - 20 = 0, and 20 and 20 outward would give -20, which is held at 0.
TEST(CornerHandles, RectangleDragsFollowTheCornersSigns)
{
    struct Case {
        const char* id;
        QPointF from; // page points
        QPointF to;
        bool option;
        QJsonObject preview;
    };
    // With option held the drag rounds the grabbed corner alone. It switches on independentCorners
    // and writes the other three radii as well, here as 0 because the node had none.
    const Case cases[] = {
        {"r", {116, 116}, {126, 121}, false, {{QStringLiteral("radius"), 15}}},
        {"r",
         {116, 116},
         {126, 121},
         true,
         {{QStringLiteral("independentCorners"), true},
          {QStringLiteral("radiusTopLeft"), 15},
          {QStringLiteral("radiusTopRight"), 0},
          {QStringLiteral("radiusBottomRight"), 0},
          {QStringLiteral("radiusBottomLeft"), 0}}},
        // Bottom right, radius 20 (handle 26 in): outward on both axes counts negative.
        {"round", {374, 174}, {384, 184}, false, {{QStringLiteral("radius"), 0}}},
        {"round", {374, 174}, {394, 194}, false, {{QStringLiteral("radius"), 0}}},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        canvas.select(c.id);
        const CanvasModifiers held{false, false, c.option, false};
        canvas.view.pointerDown(canvas.at(c.from.x(), c.from.y()), held, 1);
        ASSERT_TRUE(canvas.view.cornerDrag()) << c.id;
        canvas.view.pointerDragged(canvas.at(c.to.x(), c.to.y()), held);
        EXPECT_EQ(canvas.preview(c.id), c.preview) << c.id << c.option;
        EXPECT_EQ(canvas.view.cursorAt(canvas.at(c.to.x(), c.to.y())).kind, CanvasCursor::Kind::crosshair);
        canvas.view.pointerUp(canvas.at(c.to.x(), c.to.y()), held);
        EXPECT_FALSE(canvas.view.cornerDrag());
        EXPECT_TRUE(canvas.model.previewValues().isEmpty());
        EXPECT_EQ(canvas.model.undoLabel(), u"Change corner radius") << c.id;
        // The node holds more keys than the preview, so the commit is compared key by key.
        for (auto it = c.preview.begin(); it != c.preview.end(); ++it)
            EXPECT_EQ(canvas.node(c.id).value(it.key()), it.value()) << c.id << it.key().toStdString();
        canvas.model.undo();
        EXPECT_FALSE(canvas.model.canUndo()) << "one undo step";
    }
}

// A radius of 80 cannot fit on a square of 100, where two neighbouring corners leave room for 50
// each. A click that wrote back a fitted radius would lose the stored 80 without the user having
// dragged anything.
TEST(CornerHandles, AClickOnAHandleRewritesNoRadius)
{
    for (const char* id : {"big", "r"}) {
        Canvas canvas;
        canvas.select(id);
        const QJsonObject before = canvas.node(id);
        // The handle is computed and mapped from the node to the page, so the press lands on it
        // wherever the radius puts it.
        const QPointF handle = GradientGeometry::page(CornerGeometry::handles(before, 1)->front(), before);
        const int revision = canvas.model.revision();
        canvas.view.pointerDown(canvas.at(handle.x(), handle.y()), {}, 1);
        ASSERT_TRUE(canvas.view.cornerDrag()) << id;
        canvas.view.pointerDragged(canvas.at(handle.x() + 0.5, handle.y()), {});
        EXPECT_TRUE(canvas.model.previewValues().isEmpty()) << id;
        canvas.view.pointerUp(canvas.at(handle.x(), handle.y()), {});
        EXPECT_EQ(canvas.model.revision(), revision) << id;
        EXPECT_EQ(canvas.node(id), before) << "80 stays 80 on a 100 × 100 rectangle";
    }
}

TEST(CornerHandles, EscapeCancelsARunningDrag)
{
    Canvas canvas;
    canvas.select("r");
    canvas.view.pointerDown(canvas.at(116, 116), {}, 1);
    canvas.view.pointerDragged(canvas.at(130, 130), {});
    ASSERT_FALSE(canvas.model.previewValues().isEmpty());
    QTest::keyClick(&canvas.view, Qt::Key_Escape);
    EXPECT_FALSE(canvas.view.cornerDrag());
    EXPECT_TRUE(canvas.model.previewValues().isEmpty());
    EXPECT_EQ(canvas.model.selectionIDs(), IdSet{QStringLiteral("r")}) << "only the drag ends";
    // The button is still down when Escape ends the drag, so the release arrives afterwards and
    // must not commit.
    canvas.view.pointerUp(canvas.at(130, 130), {});
    EXPECT_FALSE(canvas.model.canUndo());
}

// The drag remembers the node as it was at the press, and a move that finds it different gives up.
// Here x goes from 100 to 110 between two moves: the next move clears the preview, and the release
// adds no undo step on top of "Move".
TEST(CornerHandles, AChangeOfTheNodeDuringADragAbandonsIt)
{
    Canvas canvas;
    canvas.select("r");
    canvas.view.pointerDown(canvas.at(116, 116), {}, 1);
    canvas.view.pointerDragged(canvas.at(126, 126), {});
    canvas.model.patch({{QStringLiteral("x"), 110}}, QStringLiteral("r"), QStringLiteral("Move"));
    canvas.view.pointerDragged(canvas.at(136, 136), {});
    EXPECT_TRUE(canvas.model.previewValues().isEmpty());
    canvas.view.pointerUp(canvas.at(136, 136), {});
    EXPECT_EQ(canvas.model.undoLabel(), u"Move");
    EXPECT_FALSE(canvas.node("r").contains(L1("radius")));
}

// The limit applies to the shorter side in screen points and lets 48 itself pass: 40 at zoom 1 is
// too small, 40 × 1.2 = 48 is enough.
TEST(CornerHandles, NoHandlesUnderFortyEightScreenPoints)
{
    Canvas canvas;
    canvas.select("thin");
    EXPECT_EQ(canvas.circles(), 0);
    EXPECT_TRUE(canvas.view.cornerOverlay().layer().visible()) << "the node is active, it is only too small";
    canvas.view.setZoom(1.2, QPointF(0, 0));
    canvas.refresh();
    EXPECT_EQ(canvas.circles(), 4);
}

TEST(CornerHandles, APathsHandlesAreFetchedOncePerZoomAndShape)
{
    Canvas canvas;
    canvas.select("path");
    // Read after selecting, so the first fetch is already counted and only later requests show as
    // a difference.
    const int first = canvas.view.cornerOverlay().engineRequests();
    EXPECT_EQ(canvas.circles(), 4);
    for (int i = 0; i < 3; ++i) {
        canvas.model.sendPresence(std::nullopt);
        canvas.view.scheduleFrame();
        canvas.refresh();
    }
    canvas.model.patch({{QStringLiteral("name"), QStringLiteral("Square")}}, QStringLiteral("path"),
                       QStringLiteral("Rename"));
    canvas.refresh();
    EXPECT_EQ(canvas.view.cornerOverlay().engineRequests(), first) << "refreshes and other keys ask nothing";
    canvas.view.setZoom(2, QPointF(0, 0));
    canvas.refresh();
    canvas.refresh();
    EXPECT_EQ(canvas.view.cornerOverlay().engineRequests(), first + 1);
    // The new outline is a triangle, so the kept handles are wrong in number too: one more request
    // brings three circles instead of four.
    canvas.model.patch({{QStringLiteral("path"), QStringLiteral("M 0 0 L 100 0 L 0 100 Z")}}, QStringLiteral("path"),
                       QStringLiteral("Reshape"));
    canvas.refresh();
    canvas.refresh();
    EXPECT_EQ(canvas.view.cornerOverlay().engineRequests(), first + 2);
    EXPECT_EQ(canvas.circles(), 3);
}

TEST(CornerHandles, APathDragRoundsThroughTheEngineAndCommitsOnce)
{
    Canvas canvas;
    canvas.select("path");
    // The top-left handle lies 16 points in along the bisector.
    const double d = 16 / std::sqrt(2.0);
    // A path's handle lies 16 points from the corner along the diagonal, about 11.31 on each axis,
    // whereas an unrounded rectangle's lies 16 in on both.
    canvas.view.pointerDown(canvas.at(450 + d, 100 + d), {}, 1);
    ASSERT_TRUE(canvas.view.cornerDrag());
    ASSERT_TRUE(canvas.view.cornerDrag()->pathHandle);
    canvas.view.pointerDragged(canvas.at(450 + d + 5, 100 + d + 5), {});
    EXPECT_TRUE(canvas.preview("path").contains(L1("pointCorners")));
    // This is about 0.42 points from the press. The distance is judged again on each move, so
    // dragging back to the start withdraws a preview that was already showing.
    canvas.view.pointerDragged(canvas.at(450 + d + 0.3, 100 + d + 0.3), {});
    EXPECT_TRUE(canvas.model.previewValues().isEmpty()) << "under one point the preview goes";
    canvas.view.pointerDragged(canvas.at(450 + d + 5, 100 + d + 5), {});
    canvas.view.pointerUp(canvas.at(450 + d + 5, 100 + d + 5), {});
    EXPECT_EQ(canvas.model.undoLabel(), u"Change corner radius");
    EXPECT_FALSE(text(canvas.node("path"), L1("pointCorners")).isEmpty());
    canvas.model.undo();
    EXPECT_FALSE(canvas.model.canUndo());
}

TEST(CornerHandles, AnEngineFailureDropsThePathDragUntilTheRelease)
{
    Canvas canvas;
    canvas.select("path");
    // Built by hand so that the handle can name index 9. The outline has four points, numbered 0
    // to 3, so the engine has to refuse it.
    CornerDrag drag{QStringLiteral("path"),
                    canvas.node("path"),
                    0,
                    QPointF(460, 110),
                    false,
                    QJsonObject{{QStringLiteral("subpath"), 0}, {QStringLiteral("index"), 9}},
                    1};
    // Under one screen point the engine is not asked: its refusal would show.
    drag.update(QPointF(460.5, 110), canvas.model);
    EXPECT_FALSE(canvas.model.errorMessage());
    drag.update(QPointF(470, 120), canvas.model);
    ASSERT_TRUE(canvas.model.errorMessage());
    EXPECT_TRUE(drag.failed);
    // Clearing the message makes a second report visible, should the next update ask the engine
    // again.
    canvas.model.setErrorMessage(std::nullopt);
    drag.update(QPointF(480, 130), canvas.model);
    EXPECT_FALSE(canvas.model.errorMessage()) << "the message shows once";
    drag.finish(canvas.model, false);
    EXPECT_FALSE(canvas.model.canUndo());
}

TEST(CornerHandles, WhoShowsHandles)
{
    struct Case {
        const char* name;
        const char* select;
        std::function<void(EditorModel&)> state;
        bool shown;
    };
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    const Case cases[] = {
        {"image", "image", [](EditorModel&) {}, true},
        {"component path", "member", [](EditorModel&) {}, false},
        {"interface hidden", "r", [](EditorModel& m) { m.setInterfaceHidden(true); }, false},
        {"read-only", "r", [&](EditorModel& m) { m.setLive(connection); }, false},
        {"gradient", "r",
         [](EditorModel& m) {
             // The fill becomes a gradient first, so that there is one to edit.
             m.patch({{QStringLiteral("gradientType"), QStringLiteral("linear")}}, QStringLiteral("r"),
                     QStringLiteral("Change fill"));
             beginGradientEditing(m, QStringLiteral("r"));
         },
         false},
        {"text editing", "r", [](EditorModel& m) { m.setEditingTextID(QStringLiteral("r")); }, false},
        {"raster session", "image",
         [](EditorModel& m) {
             auto raster = std::make_shared<FakeRaster>();
             raster->nodeID = QStringLiteral("image");
             m.setPixelEditor(raster);
         },
         false},
        {"another tool", "r", [](EditorModel& m) { m.setTool(EditorTool::rect); }, false},
        {"two shapes", "r",
         [](EditorModel& m) {
             m.select(IdSet{QStringLiteral("r"), QStringLiteral("round")});
         },
         false},
    };
    // A fresh canvas for each row keeps one state from leaking into the next. The model's answer
    // and the overlay's visibility are checked separately, because they have to agree.
    for (const Case& c : cases) {
        Canvas canvas;
        canvas.select(c.select);
        c.state(canvas.model);
        canvas.refresh();
        EXPECT_EQ(activeCornerID(canvas.model).has_value(), c.shown) << c.name;
        EXPECT_EQ(canvas.view.cornerOverlay().layer().visible(), c.shown) << c.name;
    }
}
