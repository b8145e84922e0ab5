/*
 * Checks which cursor the canvas picks and how that cursor is drawn. The first tests need no view:
 * they build CanvasCursor values directly or hand CanvasCursors::decide a set of inputs. The later
 * ones set up a model and a CanvasView, with size, model and zoom in place before they ask
 * applyCursor about a view point. The brush tests then read the outline back from the overlay
 * layer that follows the pointer.
 */
#include "canvas/CanvasCursor.h"
#include "canvas/CanvasView.h"

#include "CanvasTestSupport.h"
#include "model/ModelFixtures.h"

#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

using Kind = CanvasCursor::Kind;

TEST(CanvasCursor, ResizeCursorsTurnWithTheFrameInFortyFiveDegreeSteps)
{
    // Rotation is rounded to whole 45-degree steps and added to the handle's own index, modulo
    // four. Handle 0 at 30 degrees goes from 1 to 2; handle 1 at 90 goes from 3 by two steps to 5,
    // which wraps to 1. Halves round away from zero: handle 5 goes from 0 to 1 at 22.5 degrees,
    // and to -1, which wraps to 3, at -22.5.
    const struct {
        int handle;
        double rotation;
        // Four values are enough for eight handles because opposite handles share one line of
        // movement, as 0 and 2 do here.
        int index;
    } cases[] = {
        {0, 0, 1}, {2, 0, 1},  {1, 0, 3},    {3, 0, 3},     {4, 0, 2},  {6, 0, 2},   {5, 0, 0},
        {7, 0, 0}, {0, 30, 2}, {5, 22.5, 1}, {5, -22.5, 3}, {1, 90, 1}, {5, 180, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanvasCursor::resize(FrameHandle(c.handle), c.rotation).index, c.index)
            << c.handle << " at " << c.rotation;
}

TEST(CanvasCursor, DrawnCursorsAreMadeAtTwiceTheirSizeWithTheirHotSpots)
{
    const struct {
        CanvasCursor cursor;
        QPoint hotSpot;
    } cases[] = {
        {CanvasCursor::of(Kind::rotate), QPoint(16, 16)},
        {CanvasCursor::of(Kind::zoomIn), QPoint(16, 16)},
        {CanvasCursor::resize(FrameHandle::nw, 0), QPoint(16, 16)},
        {CanvasCursor::curve(CanvasCursor::Badge::close), QPoint(9, 9)},
    };
    for (const auto& c : cases) {
        const QCursor native = c.cursor.native();
        EXPECT_EQ(native.shape(), Qt::BitmapCursor);
        // 64 pixels at a ratio of 2 make a cursor 32 units wide. The hot spot is counted in those
        // units, so (16, 16) is the middle of the picture.
        EXPECT_EQ(native.pixmap().size(), QSize(64, 64));
        EXPECT_EQ(native.pixmap().devicePixelRatio(), 2);
        EXPECT_EQ(native.hotSpot(), c.hotSpot);
    }
    // Upright and level resizing use the platform's own shapes; the unrotated diagonal in the
    // table above is a drawn bitmap.
    EXPECT_EQ(CanvasCursor::resize(FrameHandle::e, 0).native().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(CanvasCursor::resize(FrameHandle::n, 0).native().shape(), Qt::SizeVerCursor);
}

TEST(CanvasCursor, TheFirstRuleThatAppliesChoosesTheCursor)
{
    // Each case starts from fresh default inputs, so a flag set for one rule cannot reach the
    // next.
    const auto with = [](auto change) {
        CanvasCursorInputs in;
        change(in);
        return CanvasCursors::decide(in);
    };
    // Drops everything but the kind. Cases where the handle, angle or badge matters compare the
    // whole cursor instead.
    const auto kind = [](const CanvasCursor& c) { return c.kind; };
    EXPECT_EQ(kind(with([](CanvasCursorInputs&) {})), Kind::arrow);
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) { in.space = true; })), Kind::openHand);
    // Command turns the panning hand into a zoom cursor, and Option on top of it reverses the
    // direction.
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) { in.space = in.command = true; })), Kind::zoomIn);
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) { in.space = in.command = in.option = true; })), Kind::zoomOut);
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) { in.zoomDragOut = true; })), Kind::zoomOut);
    // A cursor asked for by a control comes before the Space rule, which alone would give the open
    // hand.
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.control = CanvasCursor::of(Kind::text);
                  in.space = true;
              })),
              Kind::text);
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.drag = CanvasDragKind::move;
                  in.option = true;
              })),
              Kind::copy);
    // The rotation must reach resize: the nw handle at 30 degrees has another index than at 0, so
    // a lost angle shows up here.
    EXPECT_EQ(with([](CanvasCursorInputs& in) {
                  in.drag = CanvasDragKind::resize;
                  in.dragHandle = FrameHandle::nw;
                  in.dragRotation = 30;
              }),
              CanvasCursor::resize(FrameHandle::nw, 30));
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.drag = CanvasDragKind::rotate;
                  in.space = true;
              })),
              Kind::rotate)
        << "a running drag wins over Space";
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) { in.tool = EditorTool::pencil; })), Kind::brush);
    // The pencil's brush promises an edit, so a read-only canvas falls back to the arrow.
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.tool = EditorTool::pencil;
                  in.readOnly = true;
              })),
              Kind::arrow);
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.tool = EditorTool::rect;
                  in.selectionHandle = FrameHandle::se;
              })),
              Kind::crosshair)
        << "a drawing tool draws over a handle";
    EXPECT_EQ(with([](CanvasCursorInputs& in) { in.vectorBadge = CanvasCursor::Badge::add; }).kind, Kind::arrow)
        << "badges only with the direct and pen tools";
    EXPECT_EQ(with([](CanvasCursorInputs& in) {
                  in.tool = EditorTool::pen;
                  in.vectorBadge = CanvasCursor::Badge::close;
              }),
              CanvasCursor::curve(CanvasCursor::Badge::close));
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.tool = EditorTool::text;
                  in.overText = true;
              })),
              Kind::text);
    // Right after a drawing the handle under the pointer does not change the cursor; without
    // justDrew it would ask for a resize cursor.
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.justDrew = true;
                  in.selectionHandle = FrameHandle::se;
              })),
              Kind::arrow);
    // Both flags are set on purpose, to pin that the rotation handle is asked before the cropped
    // image.
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.overRotationHandle = true;
                  in.overCroppedImage = true;
              })),
              Kind::rotate);
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.option = true;
                  in.nodeLocked = false;
              })),
              Kind::copy);
    // Option offers a copy over an unlocked node. A locked one cannot be dragged, so the arrow
    // stays.
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.option = true;
                  in.nodeLocked = true;
              })),
              Kind::arrow);
    EXPECT_EQ(kind(with([](CanvasCursorInputs& in) {
                  in.overPageTitle = true;
                  in.option = true;
              })),
              Kind::copy);
}

TEST(CanvasCursor, TheCanvasShowsTheRotatedHandleCursorOnHover)
{
    EditorModel model{documentFile(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "a": {"kind": "rect", "page": "p1", "x": 100, "y": 100, "width": 100, "height": 60, "order": 1, "rotation": 30}
    })")};
    CanvasView view{whitePictures()};
    view.resize(900, 700);
    view.setModel(&model);
    view.synchronise();
    view.setZoom(1, QPointF(0, 0));
    model.select(QStringLiteral("a"));
    framesSettled(view);
    QCoreApplication::processEvents();
    view.scheduleFrame();
    view.presentViewport();
    // The corners come in view points and already turned with the node, with the nw one first, so
    // they can be passed to applyCursor as they are.
    const QList<QPointF> corners = view.corners(model.document().value(u"a").toObject());
    EXPECT_EQ(view.applyCursor(corners.at(0)), CanvasCursor::resize(FrameHandle::nw, 30));
    // 30 degrees rounds to one 45-degree step, which turns the nw diagonal upright; hence the
    // platform's vertical shape and not a drawn one.
    EXPECT_EQ(view.cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(view.applyCursor(view.rotateHandle(model.document().value(u"a").toObject())).kind, Kind::rotate);
    EXPECT_EQ(view.applyCursor(QPointF(5, 5)).kind, Kind::arrow);
}

TEST(CanvasBrushCursor, ThePencilShowsTheBrushCircleAtThePointerAtItsCanvasSize)
{
    EditorModel model{documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    CanvasView view{whitePictures()};
    view.resize(900, 700);
    view.setModel(&model);
    view.synchronise();
    view.setZoom(2, QPointF(0, 0));
    BrushSettings brush = model.brush();
    brush.size = 10;
    brush.roundness = 0.5;
    // At angle 0 the ellipse's axes lie along the view's axes, so its bounding box gives both
    // diameters directly.
    brush.angle = 0;
    model.setBrush(brush);
    // The layer exists before the pencil is chosen and is shown or hidden later, so one pointer
    // serves the whole test.
    const OverlayLayer* root = view.overlay().find(QStringLiteral("brushCursor"));
    ASSERT_NE(root, nullptr);

    EXPECT_EQ(view.applyCursor(QPointF(300, 200)).kind, Kind::arrow);
    model.setTool(EditorTool::pencil);
    EXPECT_EQ(view.applyCursor(QPointF(300, 200)).kind, Kind::brush);
    ASSERT_TRUE(root->visible());
    const QRectF bounds = root->find(QStringLiteral("dark"))->path().boundingRect();
    EXPECT_NEAR(bounds.width(), 20, 1e-6) << "ten units at zoom 2";
    EXPECT_NEAR(bounds.height(), 10, 1e-6) << "roundness one half";
    EXPECT_NEAR(bounds.center().x(), 300, 1e-6);
    EXPECT_NEAR(bounds.center().y(), 200, 1e-6);

    QTest::keyPress(&view, Qt::Key_Space);
    // No pointer movement follows the key press, so the layer is refreshed by hand before its
    // visibility is read.
    view.updateBrushCursor();
    EXPECT_FALSE(root->visible()) << "hidden while Space pans";
    QTest::keyRelease(&view, Qt::Key_Space);
}

TEST(CanvasBrushCursor, TheOutlineTracesAUsableTipAndIsACircleOtherwise)
{
    EditorModel model{documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    CanvasView view{whitePictures()};
    view.resize(900, 700);
    view.setModel(&model);
    view.synchronise();
    view.setZoom(1, QPointF(0, 0));
    model.setTool(EditorTool::pencil);
    const OverlayLayer* root = view.overlay().find(QStringLiteral("brushCursor"));
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* what;
        std::optional<BrushTip> tip;
        QRectF bounds; // of the dark outline, a 20-unit brush at (300, 200)
    };
    // The tip's grid is stretched over the 20-unit square around (300, 200), so each pixel of a 2
    // by 2 tip covers 10 units. The first byte is the top left pixel, giving (290, 190, 10, 10),
    // and the last two are the bottom row, giving y 200 and height 10. A mask with fewer bytes
    // than width times height is not traced and falls back to the full circle. The explicit length
    // of 4 keeps the zero bytes inside the literals.
    const Case cases[] = {
        {"one solid pixel of four", BrushTip{2, 2, QByteArray("\xff\x00\x00\x00", 4)}, QRectF(290, 190, 10, 10)},
        {"a mask one byte short", BrushTip{2, 2, QByteArray(3, char(255))}, QRectF(290, 190, 20, 20)},
        {"no tip", std::nullopt, QRectF(290, 190, 20, 20)},
        {"the bottom row", BrushTip{2, 2, QByteArray("\x00\x00\xff\xff", 4)}, QRectF(290, 200, 20, 10)},
    };
    for (const Case& c : cases) {
        // Only size, tip and id are replaced. The 20 by 20 box of the circle cases relies on the
        // model's own roundness leaving the brush round.
        BrushSettings brush = model.brush();
        brush.size = 20;
        brush.tip = c.tip;
        // Another id each time: the outline is traced again when the id or the tip's size changes.
        brush.id = QString::fromLatin1(c.what);
        model.setBrush(brush);
        view.applyCursor(QPointF(300, 200));
        // The pointer rests on the same point in each case, so the outline is refreshed explicitly
        // for the new brush.
        view.updateBrushCursor();
        ASSERT_TRUE(root->visible()) << c.what;
        const QRectF bounds = root->find(QStringLiteral("dark"))->path().boundingRect();
        EXPECT_NEAR(bounds.left(), c.bounds.left(), 1e-6) << c.what;
        EXPECT_NEAR(bounds.top(), c.bounds.top(), 1e-6) << c.what;
        EXPECT_NEAR(bounds.width(), c.bounds.width(), 1e-6) << c.what;
        EXPECT_NEAR(bounds.height(), c.bounds.height(), 1e-6) << c.what;
    }
}
