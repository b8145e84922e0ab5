/*
 * Drives a CanvasView with pointer and key input and checks the effect on its EditorModel, from
 * hit testing and the choice of gesture to drags, marquees and drawing. The Canvas fixture owns
 * both objects and turns page coordinates into view points. Some tests send Qt events through the
 * widget; others call pointerDown, pointerDragged and pointerUp directly, where fractional
 * positions or a given click count matter. While a drag runs its values are read from the model's
 * preview, and after the release from the document. Tests that aim at selection handles settle the
 * canvas after selecting.
 */
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "canvas/SelectionResize.h"
#include "model/ModelFixtures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Stands in for real drawing with a plain white picture of the requested size, so the gestures are
// tested without any node being rendered. A frame without a region gets a unit square.
InteractionRenderer::Composer plainComposer()
{
    return [](const InteractionFrame& frame) -> std::optional<QImage> {
        const QRectF region = frame.region.value_or(QRectF(0, 0, 1, 1));
        // The conversion to int truncates, so a region 0.5 wide at scale 1 would ask for zero
        // pixels and give a null image. One pixel is the least.
        QImage image(std::max(1, int(region.width() * frame.scale)), std::max(1, int(region.height() * frame.scale)),
                     QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so it is filled before it is handed on.
        image.fill(Qt::white);
        return image;
    };
}

// A model and a view wired together at zoom 1. The view is given a pointer to the model, so the
// model is declared first and destroyed last.
struct Canvas {
    EditorModel model;
    CanvasView view{plainComposer()};

    explicit Canvas(const char* document = kGestureDocument, bool snapping = false) : model(documentFile(document))
    {
        // Off unless a test asks for it, since snapping would alter the deltas that the other
        // tests expect to arrive unchanged.
        model.setSnapToObjects(snapping);
        view.resize(900, 700);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
        // At zoom 1 a page unit is one view point, so a pointer movement and the change it causes
        // have the same numbers.
        view.setZoom(1, QPointF(0, 0));
        settle();
    }
    // Lets pending frames finish, delivers queued events and then presents the viewport, so that
    // what is presented includes the results of both.
    void settle()
    {
        framesSettled(view);
        QCoreApplication::processEvents();
        view.presentViewport();
    }
    // The view point of a page point.
    QPoint at(double x, double y) const
    {
        // QTest takes whole points, so the position is rounded to the nearest one and can be off
        // by up to half a point on each axis.
        const QPointF p = view.pageOrigin() + QPointF(x, y) * view.zoom();
        return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    }
    // Unrounded, for cases that probe a limit by tenths of a point.
    QPointF atF(double x, double y) const { return view.pageOrigin() + QPointF(x, y) * view.zoom(); }
    // The committed state. An unknown id gives an empty object, whose numbers then read as 0.
    QJsonObject node(const char* id) { return model.document().value(QLatin1StringView(id)).toObject(); }
    // The uncommitted values of a running drag, or an empty object when nothing is previewed for
    // the node.
    QJsonObject preview(const char* id) { return model.previewValues().value(QLatin1StringView(id)); }

    void press(QPoint p, Qt::KeyboardModifiers held = {}) { QTest::mousePress(&view, Qt::LeftButton, held, p); }
    // Built by hand because QTest::mouseMove takes neither buttons nor modifiers. The left button
    // belongs in the buttons held, while the button that caused the event is none, as in a real
    // drag.
    void move(QPoint p, Qt::KeyboardModifiers held = {})
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), view.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                          held);
        QApplication::sendEvent(&view, &event);
    }
    void release(QPoint p, Qt::KeyboardModifiers held = {}) { QTest::mouseRelease(&view, Qt::LeftButton, held, p); }
    // Moves twice, halfway and to the end, so that a gesture is both begun and updated before the
    // release.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers held = {})
    {
        press(from, held);
        move((from + to) / 2, held);
        move(to, held);
        release(to, held);
    }
};

// A missing key reads as 0, so an expected 0 would not tell a stored value from an absent one.
double value(const QJsonObject& node, const char* key) { return node.value(QLatin1StringView(key)).toDouble(); }

} // namespace

// Hit testing ----------------------------------------------------------------------------

TEST(CanvasHitTest, AnswersTheTopMostNodeThatTheOutlineContains)
{
    // Each node stands for one rule. "high" covers "low" through its order, while "tie1" and
    // "tie2" share both place and order, and "tie1" must win although it is written second. A
    // locked node is still hit; a hidden one, an adjustment and a mask are not.
    Canvas canvas(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "low": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 100, "height": 100, "order": 1},
      "high": {"kind": "rect", "page": "p1", "x": 50, "y": 50, "width": 100, "height": 100, "order": 2},
      "tie2": {"kind": "rect", "page": "p1", "x": 200, "y": 0, "width": 50, "height": 50, "order": 5},
      "tie1": {"kind": "rect", "page": "p1", "x": 200, "y": 0, "width": 50, "height": 50, "order": 5},
      "locked": {"kind": "rect", "page": "p1", "x": 300, "y": 0, "width": 50, "height": 50, "order": 1, "locked": true},
      "hidden": {"kind": "rect", "page": "p1", "x": 300, "y": 100, "width": 50, "height": 50, "order": 1, "hidden": true},
      "turned": {"kind": "rect", "page": "p1", "x": 100, "y": 200, "width": 60, "height": 60, "order": 1, "rotation": 45},
      "shade": {"kind": "adjustment", "page": "p1", "x": 300, "y": 200, "width": 50, "height": 50, "order": 9},
      "mask": {"kind": "rect", "page": "p1", "x": 0, "y": 200, "width": 50, "height": 50, "order": 9, "isMask": true}
    })");
    // "turned" is a square of 60 around (130, 230), and at 45 degrees its corners lie about 42.4
    // from the centre along the axes. (102, 202) is inside the unturned box but 28 + 28 = 56 away
    // when both axes are added, so it lies outside the diamond and must miss.
    const struct {
        double x, y;
        std::optional<QString> hit;
    } cases[] = {
        {20, 20, QStringLiteral("low")},   {75, 75, QStringLiteral("high")},
        {225, 25, QStringLiteral("tie1")}, {325, 25, QStringLiteral("locked")},
        {325, 125, std::nullopt},          {130, 230, QStringLiteral("turned")},
        {102, 202, std::nullopt},          {325, 225, std::nullopt},
        {25, 225, std::nullopt},           {380, 280, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canvas.view.hitTestNode(canvas.atF(c.x, c.y)), c.hit) << c.x << ", " << c.y;

    // The same point that missed the mask in the table hits it once that mask is being edited.
    canvas.model.setEditingMaskID(QStringLiteral("mask"));
    EXPECT_EQ(canvas.view.hitTestNode(canvas.atF(25, 225)), QStringLiteral("mask"));
}

TEST(CanvasHitTest, AStrokedOpenPathIsHitAlongABandAtLeastTwelvePointsWide)
{
    Canvas canvas(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "line": {"kind": "path", "page": "p1", "x": 0, "y": 50, "width": 200, "height": 100, "order": 1,
               "path": "M 0 50 L 200 50", "strokeWidth": 1, "fillEnabled": false},
      "thick": {"kind": "path", "page": "p1", "x": 0, "y": 150, "width": 200, "height": 100, "order": 1,
                "path": "M 0 50 L 200 50", "strokeWidth": 20}
    })");
    // The line runs along page y = 100 and y = 200.
    const struct {
        double zoom, offset;
        const char* id;
        double line;
        bool hit;
    } cases[] = {
        {1, 5.9, "line", 100, true},  {1, 6.1, "line", 100, false}, {4, 1.4, "line", 100, true},
        {4, 1.6, "line", 100, false}, {1, 9.9, "thick", 200, true}, {1, 10.1, "thick", 200, false},
    };
    for (const auto& c : cases) {
        canvas.view.setZoom(c.zoom, QPointF(0, 0));
        const std::optional<QString> hit = canvas.view.hitTestNode(canvas.atF(100, c.line + c.offset));
        // Hitting nothing and hitting another node both count as a miss here.
        EXPECT_EQ(hit.has_value() && *hit == QLatin1StringView(c.id), c.hit) << c.zoom << " " << c.offset;
    }
}

TEST(CanvasHitTest, TheIndexFollowsTheRevisions)
{
    Canvas canvas;
    EXPECT_EQ(canvas.view.hitTestNode(canvas.atF(30, 30)), QStringLiteral("a"));
    // The node goes from x 10 to x 300 and the next queries follow without settling, so hit
    // testing has to notice the new revision by itself.
    canvas.model.patch(QJsonObject{{QStringLiteral("x"), 300}}, QStringLiteral("a"), QStringLiteral("Move"));
    EXPECT_EQ(canvas.view.hitTestNode(canvas.atF(30, 30)), std::nullopt);
    EXPECT_EQ(canvas.view.hitTestNode(canvas.atF(320, 30)), QStringLiteral("a"));
}

TEST(CanvasHitTest, HandlesOfTheSelectionFrame)
{
    Canvas canvas;
    canvas.model.select(QStringLiteral("a"));
    canvas.settle();
    using Handle = CanvasView::SelectionHandle;
    // The frame of "a" runs from (10, 10) to (60, 50), being 50 wide and 40 high.
    const QPointF se = canvas.atF(60, 50);
    EXPECT_EQ(canvas.view.selectionHandle(se + QPointF(8.9, 0)), (Handle{false, FrameHandle::se}));
    EXPECT_EQ(canvas.view.selectionHandle(canvas.atF(10, 10)), (Handle{false, FrameHandle::nw}));
    // The rotation handle floats 24 view points above the middle of the top edge, at any zoom a
    // distance on screen and not on the page. The flag marks it, and the nw beside it names no
    // corner that was pressed.
    EXPECT_EQ(canvas.view.selectionHandle(canvas.atF(35, 10) + QPointF(0, -24)), (Handle{true, FrameHandle::nw}));
    EXPECT_EQ(canvas.view.selectionHandle(canvas.atF(60, 30)), (Handle{false, FrameHandle::e}));
    // 9 points across and 7 down is out of the corner's reach, while 8.9 straight across was still
    // inside it.
    EXPECT_EQ(canvas.view.selectionHandle(se + QPointF(9.0, 0) + QPointF(0, 7)), std::nullopt);
    // With a shape tool the same corner gives no handle, so a press there can begin a drawing.
    canvas.model.setTool(EditorTool::rect);
    EXPECT_EQ(canvas.view.selectionHandle(se), std::nullopt);
}

// Pointer-down ---------------------------------------------------------------------------

TEST(CanvasPointer, PressesAreDispatchedInOrderOfPrecedence)
{
    enum class Outcome { pan, zoom, resize, rotate, move, marquee, drawing };
    // "a" is selected, so (60, 50) is its se handle; (210, 160) lies on the unselected "b" and
    // (150, 100) on the empty page. Several rows share a point and differ in tool or keys alone,
    // which shows what takes precedence: Space pans over a node, Control turns a corner's resize
    // into a rotation, and the rectangle tool ignores the handle.
    const struct {
        EditorTool tool;
        bool space;
        Qt::KeyboardModifiers held;
        double x, y;
        Outcome outcome;
    } cases[] = {
        {EditorTool::select, true, {}, 30, 30, Outcome::pan},
        {EditorTool::select, true, Qt::ControlModifier, 30, 30, Outcome::zoom},
        {EditorTool::hand, false, {}, 30, 30, Outcome::pan},
        {EditorTool::select, false, {}, 60, 50, Outcome::resize},
        {EditorTool::select, false, Qt::ControlModifier, 60, 50, Outcome::rotate},
        {EditorTool::rect, false, {}, 60, 50, Outcome::drawing},
        {EditorTool::select, false, {}, 210, 160, Outcome::move},
        {EditorTool::select, false, {}, 150, 100, Outcome::marquee},
    };
    for (const auto& c : cases) {
        // A new canvas for each row, so that no drag, tool or key state carries over.
        Canvas canvas;
        canvas.model.select(QStringLiteral("a"));
        canvas.model.setTool(c.tool);
        canvas.view.synchronise();
        // Selected once more so that the frame is present whatever the change of tool did to the
        // selection.
        canvas.model.select(QStringLiteral("a"));
        canvas.settle();
        if (c.space)
            QTest::keyPress(&canvas.view, Qt::Key_Space);
        canvas.press(canvas.at(c.x, c.y), c.held);
        // Read while the button is still down, because the release ends the gesture.
        const std::optional<CanvasDragKind> drag = canvas.view.dragType();
        Outcome seen = canvas.view.zoomDrag()           ? Outcome::zoom
                       : canvas.view.marquee()          ? Outcome::marquee
                       : canvas.view.drawing()          ? Outcome::drawing
                       : drag == CanvasDragKind::pan    ? Outcome::pan
                       : drag == CanvasDragKind::resize ? Outcome::resize
                       : drag == CanvasDragKind::rotate ? Outcome::rotate
                                                        : Outcome::move;
        EXPECT_EQ(int(seen), int(c.outcome)) << int(c.tool) << " at " << c.x << ", " << c.y;
        // Move is the answer left over when nothing else matched, even if no drag began, so the
        // drag kind is checked as well.
        if (c.outcome == Outcome::move) {
            EXPECT_EQ(drag, CanvasDragKind::move);
        }
        // QTest keeps the buttons it pressed for the events that follow.
        canvas.release(canvas.at(c.x, c.y), c.held);
        if (c.space)
            QTest::keyRelease(&canvas.view, Qt::Key_Space);
    }
}

TEST(CanvasPointer, ClicksAreCountedWithinTheDoubleClickIntervalAndDistance)
{
    Canvas canvas;
    // The platform decides the interval, so the times below are multiples of it and not fixed
    // numbers.
    const int interval = QApplication::styleHints()->mouseDoubleClickInterval();
    const auto click = [&](QPoint p, ulong time) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons describe the state after the event: left is held after the press and
            // nothing after the release.
            QMouseEvent event(type, QPointF(p), canvas.view.mapToGlobal(QPointF(p)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
            // Set timestamps let the test cover several intervals without waiting.
            event.setTimestamp(time);
            QApplication::sendEvent(&canvas.view, &event);
        }
        return canvas.view.clickCount();
    };
    const QPoint empty = canvas.at(150, 100);
    EXPECT_EQ(click(empty, 1000), 1);
    EXPECT_EQ(click(empty + QPoint(1, 0), 1000 + interval / 2), 2);
    // The gap is measured from the previous click, not the first. This one comes a full interval
    // after the first but only half of one after the second, so it counts as 3.
    EXPECT_EQ(click(empty, 1000 + interval), 3);
    // Two intervals have passed since the last click, so the count starts again at 1.
    EXPECT_EQ(click(empty, 1000 + 3 * interval), 1) << "too late";
    EXPECT_EQ(click(empty + QPoint(60, 0), 1000 + 3 * interval + 10), 1) << "too far";
}

TEST(CanvasPointer, ADoubleClickOnTextStartsEditingIt)
{
    Canvas canvas(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "t": {"kind": "text", "page": "p1", "x": 10, "y": 10, "width": 100, "height": 40, "order": 1, "text": "Hi"}
    })");
    // The last argument is the click count, so no timing is involved. A single click must leave
    // the text alone.
    canvas.view.pointerDown(canvas.atF(30, 30), {}, 1);
    canvas.view.pointerUp(canvas.atF(30, 30), {});
    EXPECT_EQ(canvas.model.editingTextID(), std::nullopt);
    canvas.view.pointerDown(canvas.atF(30, 30), {}, 2);
    // Checked before any release: editing begins on the second press.
    EXPECT_EQ(canvas.model.editingTextID(), QStringLiteral("t"));
}

TEST(CanvasPointer, ALockedNodeIsSelectedButNotMoved)
{
    Canvas canvas(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1, "locked": true}
    })");
    // Well past the distance that starts a drag, so x staying at 10 is due to the lock.
    canvas.drag(canvas.at(30, 30), canvas.at(80, 30));
    EXPECT_EQ(canvas.model.selectionIDs(), IdSet{QStringLiteral("a")});
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "x"), 10);
}

// Drags ----------------------------------------------------------------------------------

TEST(CanvasDrag, AMoveCommitsOneUndoStep)
{
    Canvas canvas;
    const int revision = canvas.model.revision();
    canvas.press(canvas.at(30, 30));
    canvas.move(canvas.at(50, 30));
    EXPECT_EQ(canvas.model.revision(), revision) << "drags only preview";
    EXPECT_DOUBLE_EQ(value(canvas.preview("a"), "x"), 30);
    // The delta runs from the press at (30, 30), giving (40, 15), and is applied to the committed
    // position (10, 10). Adding it to the earlier preview of x 30 would end at 70 and not at 50.
    canvas.move(canvas.at(70, 45));
    canvas.release(canvas.at(70, 45));
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "x"), 50);
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "y"), 25);
    EXPECT_TRUE(canvas.model.previewValues().isEmpty());
    // A single undo must bring back both axes, which shows that the intermediate moves left no
    // steps of their own.
    canvas.model.undo();
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "x"), 10);
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "y"), 10);
}

TEST(CanvasDrag, ShiftLocksTheAxisAndFollowsAModifierChangeAtOnce)
{
    Canvas canvas;
    canvas.press(canvas.at(30, 30));
    // The delta is (30, 20), so the free preview stands at (40, 30).
    canvas.move(canvas.at(60, 50));
    EXPECT_DOUBLE_EQ(value(canvas.preview("a"), "y"), 30);
    // The first flag is Shift. The pointer does not move here, so the preview has to be worked out
    // again from its last position: 30 across beats 20 down, and y returns to 10.
    canvas.view.modifiersChanged(CanvasModifiers{true, false, false, false});
    EXPECT_DOUBLE_EQ(value(canvas.preview("a"), "x"), 40);
    EXPECT_DOUBLE_EQ(value(canvas.preview("a"), "y"), 10) << "the shorter axis is dropped";
    // Now the delta is (20, 20), an exact tie.
    canvas.move(canvas.at(50, 50), Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(value(canvas.preview("a"), "x"), 30) << "a tie keeps the horizontal movement";
    EXPECT_DOUBLE_EQ(value(canvas.preview("a"), "y"), 10);
    canvas.release(canvas.at(50, 50), Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "x"), 30);
}

TEST(CanvasDrag, AClickWithoutMovementNarrowsTheSelectionAndCommitsNothing)
{
    Canvas canvas;
    canvas.model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    const int revision = canvas.model.revision();
    // The press lands on a node that is already selected. The selection must survive the press, or
    // a drag could not move both nodes, so narrowing to "a" waits for the release.
    canvas.press(canvas.at(30, 30));
    // One point each way is too little to start a drag, so the gesture still counts as a click.
    canvas.move(canvas.at(31, 31));
    canvas.release(canvas.at(31, 31));
    EXPECT_EQ(canvas.model.selectionIDs(), IdSet{QStringLiteral("a")});
    EXPECT_EQ(canvas.model.revision(), revision);

    canvas.model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    // Ten points do start a drag. This time nothing is narrowed, and "b" goes from x 200 to 210.
    canvas.drag(canvas.at(30, 30), canvas.at(40, 30));
    EXPECT_EQ(canvas.model.selectionIDs(), (IdSet{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_DOUBLE_EQ(value(canvas.node("b"), "x"), 210) << "the whole selection moved";
}

TEST(CanvasDrag, SnappingGuidesAppearAndTheSnappedDeltaIsApplied)
{
    Canvas canvas(kGestureDocument, true);
    // The top edge of "a" comes within a few points of the top edge of "b" (y 150).
    canvas.press(canvas.at(30, 30));
    canvas.move(canvas.at(30, 100));
    // The pointer is 138 below the press, which would put the top of "a" at 10 + 138 = 148. That
    // is 2 short of 150, so snapping supplies the rest.
    canvas.move(canvas.at(30, 168));
    EXPECT_FALSE(canvas.view.snapGuides().isEmpty());
    EXPECT_DOUBLE_EQ(value(canvas.preview("a"), "y"), 150);
    canvas.release(canvas.at(30, 168));
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "y"), 150);
    // Guides belong to the running drag and must not outlive it.
    EXPECT_TRUE(canvas.view.snapGuides().isEmpty());
}

TEST(CanvasDrag, ResizeFollowsShiftAndOption)
{
    const struct {
        Qt::KeyboardModifiers held;
        bool proportional, centre;
    } cases[] = {
        {{}, false, false},
        {Qt::ShiftModifier, true, false},
        {Qt::AltModifier, false, true},
        {Qt::ShiftModifier | Qt::AltModifier, true, true},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.model.select(QStringLiteral("a"));
        canvas.settle();
        const QJsonObject before = canvas.node("a");
        // The drag begins on the se corner at (60, 50), so the pointer's delta is (30, 10).
        canvas.drag(canvas.at(60, 50), canvas.at(90, 60), c.held);
        // The expectation comes from the same function the canvas is meant to use, so this test
        // covers the handle, the delta and the modifiers passed on, not the arithmetic of
        // resizing.
        const QJsonObject expected = SelectionResize::values(before, FrameHandle::se, 30, 10, c.proportional, c.centre);
        for (const char* key : {"x", "y", "width", "height"})
            EXPECT_NEAR(value(canvas.node("a"), key), value(expected, key), 1e-9) << key << " " << int(c.held);
        EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Transform element"));
        canvas.model.undo();
        EXPECT_DOUBLE_EQ(value(canvas.node("a"), "width"), 50);
    }
}

TEST(CanvasDrag, RotationUnwrapsPastTheOppositeDirectionAndStepsWithShift)
{
    // "b" is centred inside "a", so one node and both together turn about the same centre, (150,
    // 150), and the same numbers hold for either run.
    for (const bool several : {false, true}) {
        Canvas canvas(R"({
          "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
          "a": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 100, "order": 1},
          "b": {"kind": "rect", "page": "p1", "x": 125, "y": 125, "width": 50, "height": 50, "order": 2}
        })");
        if (several)
            canvas.model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
        else
            canvas.model.select(QStringLiteral("a"));
        canvas.settle();
        // The rotation handle lies above the centre (150, 150); the pointer then circles it.
        const QPointF handle = canvas.atF(150, 100) + QPointF(0, -24);
        canvas.view.pointerDown(handle, {}, 1);
        ASSERT_EQ(canvas.view.dragType(), CanvasDragKind::rotate);
        const QPointF centre = canvas.atF(150, 150);
        // Half the height of "a" plus the handle's gap, 50 + 24, so the circle passes through the
        // point that was pressed.
        const double radius = 74;
        double last = 0;
        // Anticlockwise: the pointer's direction passes from -180 to 180 degrees at -90.
        for (double degrees = -20; degrees >= -200; degrees -= 20) {
            // A rotation of 0 means straight up, which is -90 degrees as a direction with y
            // pointing down.
            const double t = (degrees - 90) * M_PI / 180;
            canvas.view.pointerDragged(centre + radius * QPointF(std::cos(t), std::sin(t)), {});
            last = value(canvas.preview("a"), "rotation");
            // Past the jump the preview must go on to -120 and down to -200. Taking the raw
            // difference of directions would leap by a full turn there.
            EXPECT_NEAR(last, degrees, 1e-6) << several;
        }
        const double t = (22.5 - 90) * M_PI / 180;
        canvas.view.pointerDragged(centre + radius * QPointF(std::cos(t), std::sin(t)),
                                   CanvasModifiers{true, false, false, false});
        // 22.5 unwraps to -337.5 after -200; the 15-degree step rounds halves away from zero.
        EXPECT_NEAR(value(canvas.preview("a"), "rotation"), -345, 1e-6);
        canvas.view.pointerUp(centre + radius * QPointF(std::cos(t), std::sin(t)),
                              CanvasModifiers{true, false, false, false});
        // Compared modulo a full turn, since -345 and 15 are the same rotation and either may be
        // stored.
        EXPECT_NEAR(std::remainder(value(canvas.node("a"), "rotation"), 360), 15, 1e-6);
        EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Transform element"));
    }
}

// Marquee and drawing --------------------------------------------------------------------

TEST(CanvasMarquee, SelectsTheTouchedNodesAndAddsWithShift)
{
    Canvas canvas;
    // Away from the page's edges, where the chosen page's artboard handles lie.
    canvas.drag(canvas.at(70, 20), canvas.at(50, 40));
    EXPECT_EQ(canvas.model.selectionIDs(), IdSet{QStringLiteral("a")});
    EXPECT_FALSE(canvas.view.marquee());
    // Starts on the empty page and ends just inside "b", whose corner is at (200, 150). With Shift
    // "a" stays selected; the same drag without it, below, replaces the selection.
    canvas.drag(canvas.at(150, 140), canvas.at(205, 155), Qt::ShiftModifier);
    EXPECT_EQ(canvas.model.selectionIDs(), (IdSet{QStringLiteral("a"), QStringLiteral("b")}));
    canvas.drag(canvas.at(150, 140), canvas.at(205, 155));
    EXPECT_EQ(canvas.model.selectionIDs(), IdSet{QStringLiteral("b")});
}

TEST(CanvasDrawing, ADrawingCommitsOnlyPastItsThreshold)
{
    // The second row is long but has no width, so length in one direction alone does not keep a
    // drawing.
    const struct {
        double dx, dy;
        bool kept;
    } cases[] = {{2, 2, false}, {0, 40, false}, {40, 30, true}};
    for (const auto& c : cases) {
        Canvas canvas;
        canvas.model.setTool(EditorTool::rect);
        canvas.view.synchronise();
        // The size counts every entry, pages included, so exactly one more means that the drawing
        // added one node and nothing else.
        const int count = canvas.model.document().size();
        canvas.drag(canvas.at(100, 100), canvas.at(100 + c.dx, 100 + c.dy));
        EXPECT_EQ(canvas.model.document().size(), count + (c.kept ? 1 : 0)) << c.dx << ", " << c.dy;
        EXPECT_FALSE(canvas.view.drawing());
        if (c.kept) {
            EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Draw rectangle"));
        }
    }
}

TEST(CanvasDrag, OptionDuplicatesAMoveInOneUndoStep)
{
    Canvas canvas;
    // Nodes flagged as deleted are left out, so a copy that undo keeps in the document with that
    // flag does not count.
    const auto rects = [&] {
        int n = 0;
        // Held in a local so that begin and end come from the same object.
        const QJsonObject document = canvas.model.document();
        for (auto it = document.begin(); it != document.end(); ++it)
            n += it->toObject().value(u"kind").toString() == u"rect" && !it->toObject().value(u"deleted").toBool();
        return n;
    };
    const int before = rects();
    // Alt plays the part of Option here.
    canvas.drag(canvas.at(30, 30), canvas.at(70, 30), Qt::AltModifier);
    EXPECT_EQ(rects(), before + 1);
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "x"), 10) << "the original stays";
    canvas.model.undo();
    EXPECT_EQ(rects(), before);
}

TEST(CanvasDrag, ResizingAMultiSelectionScalesEveryNodeInOneStep)
{
    Canvas canvas(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "a": {"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 50, "height": 50, "order": 1},
      "b": {"kind": "rect", "page": "p1", "x": 50, "y": 50, "width": 50, "height": 50, "order": 2}
    })");
    canvas.model.select(IdSet{QStringLiteral("a"), QStringLiteral("b")});
    canvas.settle();
    // The common frame runs from (0, 0) to (100, 100), and the drag doubles it about its nw
    // corner. Positions scale along with sizes: "b" goes from x 50 to 100 and from width 50 to
    // 100.
    canvas.drag(canvas.at(100, 100), canvas.at(200, 200));
    EXPECT_DOUBLE_EQ(value(canvas.node("b"), "x"), 100);
    EXPECT_DOUBLE_EQ(value(canvas.node("b"), "width"), 100);
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "width"), 100);
    EXPECT_EQ(canvas.model.undoLabel(), QStringLiteral("Transform element"));
    // One undo has to restore both nodes.
    canvas.model.undo();
    EXPECT_DOUBLE_EQ(value(canvas.node("b"), "x"), 50);
    EXPECT_DOUBLE_EQ(value(canvas.node("a"), "width"), 50);
}

TEST(CanvasDrag, EscapeEndsAMarqueeAndOptionShowsTheCopyCursorOverANode)
{
    Canvas canvas;
    canvas.model.select(QStringLiteral("b"));
    // This press is on the empty page, which starts a marquee; the selected "b" is there to show
    // whether Escape restores the selection.
    canvas.press(canvas.at(150, 100));
    canvas.move(canvas.at(170, 120));
    ASSERT_TRUE(canvas.view.marquee());
    QTest::keyPress(&canvas.view, Qt::Key_Escape);
    EXPECT_FALSE(canvas.view.marquee());
    EXPECT_EQ(canvas.model.selectionIDs(), IdSet{QStringLiteral("b")}) << "the selection is kept";
    // Escape ended the marquee but the button is still down, so it is released before the next
    // gesture.
    canvas.release(canvas.at(170, 120));

    canvas.view.pointerDown(canvas.atF(30, 30), {}, 1);
    EXPECT_EQ(canvas.view.cursorAt(canvas.atF(30, 30)).kind, CanvasCursor::Kind::arrow);
    // The third flag is Option. The pointer has not moved since the press, so the cursor must
    // follow the key alone.
    canvas.view.modifiersChanged(CanvasModifiers{false, false, true, false});
    EXPECT_EQ(canvas.view.cursorAt(canvas.atF(30, 30)).kind, CanvasCursor::Kind::copy) << "Option duplicates";
    canvas.view.pointerDragged(canvas.atF(50, 30), CanvasModifiers{false, false, true, false});
    EXPECT_EQ(canvas.view.cursorAt(canvas.atF(50, 30)).kind, CanvasCursor::Kind::copy);
    // Ends the drag that the press on "a" began, with Option still held.
    canvas.view.pointerUp(canvas.atF(50, 30), CanvasModifiers{false, false, true, false});
}

TEST(CanvasPointer, APressOnAPageTitleSelectsThePageAndTheTextToolEditsText)
{
    Canvas canvas(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "t": {"kind": "text", "page": "p1", "x": 10, "y": 10, "width": 100, "height": 40, "order": 1, "text": "Hi"}
    })");
    canvas.model.select(QStringLiteral("t"));
    // Ten points above the page's top edge, where its title lies. The text selected before must be
    // let go in favour of the page.
    canvas.view.pointerDown(canvas.atF(20, -10), {}, 1);
    canvas.view.pointerUp(canvas.atF(20, -10), {});
    EXPECT_TRUE(canvas.model.selectionIDs().isEmpty());
    EXPECT_EQ(canvas.model.selectedPageID(), QStringLiteral("p1"));

    canvas.model.setTool(EditorTool::text);
    canvas.view.synchronise();
    // One press is enough with the text tool, where the selection tool needs a double click.
    canvas.view.pointerDown(canvas.atF(30, 30), {}, 1);
    EXPECT_EQ(canvas.model.editingTextID(), QStringLiteral("t"));
    EXPECT_FALSE(canvas.view.drawing()) << "text under the text tool is edited, not drawn over";
}
