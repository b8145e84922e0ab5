// The painting surface driven with synthetic pointers and keys: selection clicks and modifiers,
// the seed of the wand and the bucket, moves and gradients too short to count, the clone source
// click, the Alt pick, Escape, the samples of a mouse and a pen, the straight line, the
// eyedropper and the airbrush build-up.
#include "raster/PaintSelection.h"
#include "raster/RastrelSurface.h"
#include "raster/SessionFixtures.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Drives the surface over a one-tile image with synthetic presses, drags, releases and keys, then
// checks the session, the pixels and the undo history. Each test, and each row of a table, builds
// a fixture of its own, so no selection, colour or history leaks from one case into the next.
// Pointer events may leave work queued in the session, so committed results are read after
// drain(), while the surface's own gesture and painting state is read straight after the event.
// The tile side serves as image, viewport and unzoomed surface size alike, so one image point is
// one tile pixel.
constexpr int S = TileBuffer::side;

// A 256 × 256 image, red on the left half and blue on the right, shown 1:1 unless `zoom`.
struct Surface {
    // Declared first and therefore destroyed last: the session is opened on this model and the
    // surface is built from the session.
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
    std::unique_ptr<RastrelSurface> surface;

    // The zoom stretches the surface's bounds alone; image and viewport stay at S. With zoom 2 the
    // 256-pixel image is shown across 512 surface units.
    explicit Surface(double zoom = 1)
    {
        RastrelGPU gpu(S, S);
        gpu.addLayer(u"Paint"_s);
        QImage halves(S, S, QImage::Format_RGBA8888_Premultiplied);
        // Blue goes over everything first, then columns 0 to 127 turn red, so the colour border
        // runs between x = 127 and x = 128. The tests choose their points by that border.
        halves.fill(QColor(0, 0, 255));
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S / 2; ++x)
                halves.setPixelColor(x, y, QColor(255, 0, 0));
        gpu.importImage(halves, 0, 0, 0);
        gpu.setViewport(QRectF(0, 0, S, S));
        gpu.setActiveID(gpu.layers()[0].id);
        // The compositor moves into the session here, so later code has to reach it through
        // session->gpu().
        session = openSession(model, std::move(gpu));
        surface = std::make_unique<RastrelSurface>(session);
        surface->bounds = QSizeF(S * zoom, S * zoom);
        // A fixed answer in place of the real keyboard state: the precise brush follows this
        // callback, and a Caps Lock left on at the testing machine would otherwise change the
        // results.
        surface->setCapsLock([] { return false; });
    }
    ~Surface()
    {
        // A stroke's idle flush waits on a timer of its own: it runs out here, so nothing it
        // holds outlives the test.
        surface.reset();
        session.reset();
        // qWait() keeps the event loop running, which a pending timer needs in order to fire; a
        // plain sleep would not deliver it.
        QTest::qWait(50);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void setTool(PaintTool tool) { session->setTool(tool); }
    RasterInput press(QPointF at, Qt::KeyboardModifiers held = {}) { return surface->press(pointer(at, held)); }
    void drag(QPointF at, Qt::KeyboardModifiers held = {}) { surface->drag(pointer(at, held)); }
    void release(QPointF at, Qt::KeyboardModifiers held = {}) { surface->release(pointer(at, held)); }
    // No drag comes between the two events and both carry the same point, so the gesture has
    // exactly zero travel.
    void click(QPointF at, Qt::KeyboardModifiers held = {})
    {
        press(at, held);
        release(at, held);
    }
    // Tests speak in image coordinates, and this scales them to surface coordinates. At zoom 2 the
    // image point (30, 40) becomes (60, 80). Fields not set here keep their defaults, and a NaN
    // coordinate stays NaN.
    RasterPointer pointer(QPointF at, Qt::KeyboardModifiers held) const
    {
        RasterPointer p;
        p.point = at * (surface->bounds.width() / S);
        p.modifiers = held;
        return p;
    }
    // Sends a key press with no matching release and hands back the surface's answer, which the
    // tests expect to be true for Escape and undo but false for Caps Lock.
    bool key(int key, Qt::KeyboardModifiers held = {})
    {
        const QKeyEvent event(QEvent::KeyPress, key, held);
        return surface->key(event);
    }
    // Reads the first layer's tile (0, 0), which covers the whole image. That tile has to be
    // resident, since the reference is followed directly. The bytes are taken as they lie, red,
    // green, blue, alpha, and compared with opaque colours.
    QColor pixel(int x, int y) const
    {
        const TileBuffer& tile = *session->gpu().layers()[0].tiles.value(PixelTile{0, 0});
        const uchar* p = tile.bits() + y * TileBuffer::rowBytes + x * 4;
        return QColor(p[0], p[1], p[2], p[3]);
    }
};

// Makes a new object on every call, so two squares with the same numbers are still different
// pointers. The tests compare selections by pointer and rely on that.
std::shared_ptr<const PaintSelection> square(double x, double y, double side)
{
    QPainterPath path;
    path.addRect(QRectF(x, y, side, side));
    return std::make_shared<PaintSelection>(path);
}

const Qt::KeyboardModifiers shiftAlt = Qt::ShiftModifier | Qt::AltModifier;

} // namespace

TEST(Surface, AClickDeselectsInReplaceModeAndChangesNothingWithAModifier)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers held;
        bool deselects;
    };
    // The row without a modifier depends on the combine mode of a fresh session, which this test
    // leaves alone.
    const Case cases[] = {{"replace", {}, true},
                          {"shift adds", Qt::ShiftModifier, false},
                          {"alt subtracts", Qt::AltModifier, false},
                          {"both intersect", shiftAlt, false}};
    for (const PaintTool tool : {PaintTool::rectangle, PaintTool::ellipse, PaintTool::lasso}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(PaintTools::rawValue(tool).toStdString() + " " + c.name);
            Surface s;
            s.setTool(tool);
            // The square spans 10 to 60 and the click lands at (100, 100), outside it. Keeping
            // this pointer lets the check below reject a selection that was rebuilt with equal
            // geometry.
            const std::shared_ptr<const PaintSelection> before = square(10, 10, 50);
            s.session->setSelectionValue(before);
            s.click(QPointF(100, 100), c.held);
            ASSERT_TRUE(drain(*s.session));
            if (c.deselects)
                EXPECT_EQ(s.session->selection(), nullptr);
            else
                EXPECT_EQ(s.session->selection(), before);
            EXPECT_FALSE(s.surface->gesture());
        }
    }
}

TEST(Surface, ModifiersOverrideTheSessionsCombine)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers held;
        PaintCombine expected;
    };
    // The session is set to subtract, so the first row shows that mode coming through unmodified.
    // Shift and both keys together must win over it; Alt happens to name the same mode.
    const Case cases[] = {{"none", {}, PaintCombine::subtract},
                          {"shift", Qt::ShiftModifier, PaintCombine::add},
                          {"alt", Qt::AltModifier, PaintCombine::subtract},
                          {"both", shiftAlt, PaintCombine::intersect}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        s.setTool(PaintTool::rectangle);
        s.session->setCombine(PaintCombine::subtract);
        s.session->setSelectionValue(square(0, 0, 100));
        s.press(QPointF(50, 50), c.held);
        // Read while the button is still down: the modifiers held at the press already decide the
        // mode.
        EXPECT_EQ(s.surface->combination(), c.expected);
        s.drag(QPointF(150, 150), c.held);
        s.release(QPointF(150, 150), c.held);
        ASSERT_TRUE(drain(*s.session));
        ASSERT_TRUE(s.session->selection());
        const double area = s.session->selection()->region().area();
        // Squares 0 to 100 and 50 to 150 share a 50 × 50 corner. Adding gives 17500, subtracting
        // 7500, intersecting 2500, and the new square alone would be 10000. No two values are
        // close, so a wrong mode cannot pass within the tolerance of 1.
        const double expectedArea = c.expected == PaintCombine::add         ? 100 * 100 + 100 * 100 - 50 * 50
                                    : c.expected == PaintCombine::subtract  ? 100 * 100 - 50 * 50
                                    : c.expected == PaintCombine::intersect ? 50 * 50
                                                                            : 100 * 100;
        EXPECT_NEAR(area, expectedArea, 1);
    }
}

TEST(Surface, TheWandAndTheBucketActAtThePressPoint)
{
    for (const PaintTool tool : {PaintTool::wand, PaintTool::bucket}) {
        SCOPED_TRACE(PaintTools::rawValue(tool).toStdString());
        Surface s;
        s.setTool(tool);
        s.session->setBrushColor(u"#00FF00"_s);
        // Pressed in the red half and released in the blue one. A tool that took its seed from the
        // release point would select or fill the wrong half, and the checks below would catch it.
        s.press(QPointF(30, 128));
        s.drag(QPointF(200, 128));
        s.release(QPointF(200, 128));
        ASSERT_TRUE(drain(*s.session));
        EXPECT_EQ(s.session->message(), QString());
        if (tool == PaintTool::wand) {
            ASSERT_TRUE(s.session->selection());
            EXPECT_EQ(s.session->selection()->path().boundingRect(), QRectF(0, 0, 128, 256));
        } else {
            EXPECT_EQ(s.pixel(30, 128), QColor(0, 255, 0));
            EXPECT_EQ(s.pixel(200, 128), QColor(0, 0, 255));
        }
    }
}

TEST(Surface, AMoveWithinHalfAPixelCommitsNothingAndDropsThePreview)
{
    struct Case {
        QPointF to;
        bool commits;
    };
    // The middle row moves 0.4 right and 0.4 up. That is a length of about 0.57, yet it must not
    // commit, so the half pixel is a limit for each axis and not for the distance.
    const Case cases[] = {{QPointF(100, 100), false}, {QPointF(100.4, 99.6), false}, {QPointF(130, 100), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.x());
        Surface s;
        s.setTool(PaintTool::move);
        s.press(QPointF(100, 100));
        // Goes 20 pixels away first, so that a preview really exists before the pointer comes
        // back. Without this step the rows that commit nothing could not show that it is dropped.
        s.drag(QPointF(120, 100));
        EXPECT_TRUE(s.session->gpu().movement());
        s.drag(c.to);
        s.release(c.to);
        // Tested for the rows that commit nothing; in the committing row the movement may still
        // stand until the queue has drained.
        EXPECT_FALSE(s.session->gpu().movement() && !c.commits);
        ASSERT_TRUE(drain(*s.session));
        EXPECT_EQ(s.session->gpu().history().size(), c.commits ? 1 : 0);
        // Pixel 140 was blue at the start. After the shift it shows what lay at 110, inside the
        // red half.
        if (c.commits) {
            EXPECT_EQ(s.pixel(140, 10), QColor(255, 0, 0)); // red moved 30 pixels right
        }
    }
}

TEST(Surface, AMoveEndsCancelledWhenTheSelectionObjectChanges)
{
    Surface s;
    s.setTool(PaintTool::move);
    s.session->setSelectionValue(square(0, 0, 64));
    s.press(QPointF(10, 10));
    s.drag(QPointF(40, 10));
    ASSERT_TRUE(s.session->gpu().movement());
    s.session->setSelectionValue(square(0, 0, 64)); // equal, but a new object
    // The swap itself is a call on the session; the test looks for the cancelled gesture after the
    // next pointer event.
    s.drag(QPointF(50, 10));
    EXPECT_FALSE(s.surface->gesture());
    EXPECT_FALSE(s.session->gpu().movement());
    // The button still comes up after the cancellation, and this late release must not commit the
    // move.
    s.release(QPointF(50, 10));
    ASSERT_TRUE(drain(*s.session));
    EXPECT_TRUE(s.session->gpu().history().isEmpty());
}

TEST(Surface, AGradientShorterThanHalfAPixelDoesNothing)
{
    struct Case {
        QPointF to;
        int steps;
    };
    // From (10, 10) to (10.3, 10.3) is about 0.42 pixels, under the limit, so no undo step may
    // appear. The other row is 190 pixels long.
    const Case cases[] = {{QPointF(10.3, 10.3), 0}, {QPointF(200, 10), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.x());
        Surface s;
        s.setTool(PaintTool::gradient);
        s.press(QPointF(10, 10));
        // There is no drag in between, so the end of the gradient has to come from the release
        // itself.
        s.release(c.to);
        ASSERT_TRUE(drain(*s.session));
        EXPECT_EQ(s.session->gpu().history().size(), c.steps);
    }
}

TEST(Surface, TheFirstCloneClickSetsTheSourceAndPaintsNothing)
{
    Surface s;
    s.setTool(PaintTool::smudge);
    s.session->setSmudgeMode(SmudgeMode::clone);
    s.click(QPointF(40, 50));
    EXPECT_EQ(s.session->stampSource(), QPointF(40, 50));
    EXPECT_FALSE(s.surface->painting());
    // A null tail means the click queued no work at all, which is stronger than an empty history.
    EXPECT_FALSE(s.session->inputTail());
    s.press(QPointF(60, 50));
    EXPECT_TRUE(s.surface->painting());
    s.release(QPointF(70, 50));
    ASSERT_TRUE(drain(*s.session));
    EXPECT_EQ(s.session->gpu().history().size(), 1);
    // The offset is the first painted point minus the source: (60, 50) − (40, 50) = (20, 0). The
    // release at x = 70 does not change it.
    EXPECT_EQ(s.session->stampDelta(), QPointF(20, 0));
}

TEST(Surface, AltWithTheBrushPicksTheColourAndKeepsTheTool)
{
    Surface s;
    s.setTool(PaintTool::paint);
    EXPECT_EQ(s.surface->paintPointer(true).kind, CanvasCursor::Kind::crosshair);
    EXPECT_EQ(s.surface->paintPointer(false).kind, CanvasCursor::Kind::brush);
    s.press(QPointF(200, 30), Qt::AltModifier);
    // The running gesture differs from the chosen tool here: the surface samples while the session
    // stays on paint.
    EXPECT_EQ(s.surface->gesture(), PaintTool::sample);
    EXPECT_TRUE(s.surface->target());
    EXPECT_FALSE(s.surface->painting());
    s.release(QPointF(200, 30), Qt::AltModifier);
    ASSERT_TRUE(drain(*s.session));
    // The point (200, 30) lies in the blue half. Upper-casing makes the check independent of how
    // the hex digits are written.
    EXPECT_EQ(s.session->brush().color.toUpper(), u"#0000FF"_s);
    EXPECT_EQ(s.session->tool(), PaintTool::paint);
    EXPECT_TRUE(s.session->gpu().history().isEmpty());
}

TEST(Surface, EscapeDeselectsCancelsTheStrokeOrDropsTheGesture)
{
    struct Case {
        const char* name;
        PaintTool tool;
        bool press;
        bool selectionKept;
    };
    // Escape ends what is in progress first. A stroke or gesture takes the key and leaves the
    // selection alone; with nothing running, the selection goes.
    const Case cases[] = {{"idle", PaintTool::paint, false, false},
                          {"stroke", PaintTool::paint, true, true},
                          {"gesture", PaintTool::rectangle, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        s.setTool(c.tool);
        const std::shared_ptr<const PaintSelection> before = square(0, 0, 200);
        s.session->setSelectionValue(before);
        if (c.press) {
            s.press(QPointF(20, 20));
            s.drag(QPointF(120, 120));
        }
        EXPECT_TRUE(s.key(Qt::Key_Escape));
        EXPECT_FALSE(s.surface->painting());
        EXPECT_FALSE(s.surface->gesture());
        // Comes after Escape in every row, and in the idle row without any press before it. It
        // must neither resume nor commit anything.
        s.release(QPointF(150, 150));
        ASSERT_TRUE(drain(*s.session));
        EXPECT_EQ(s.session->selection(), c.selectionKept ? before : nullptr);
        EXPECT_TRUE(s.session->gpu().history().isEmpty()); // nothing committed
        EXPECT_EQ(s.pixel(20, 20), QColor(255, 0, 0));
    }
}

TEST(Surface, CtrlZUndoesThroughTheModel)
{
    Surface s;
    s.setTool(PaintTool::gradient);
    s.press(QPointF(10, 10));
    s.release(QPointF(200, 10));
    ASSERT_TRUE(drain(*s.session));
    ASSERT_EQ(s.session->gpu().history().size(), 1);
    // Recorded instead of spelled out, so the redo check does not depend on the gradient's
    // colours.
    const QColor painted = s.pixel(100, 10);
    EXPECT_TRUE(s.key(Qt::Key_Z, Qt::ControlModifier));
    ASSERT_TRUE(drain(*s.session));
    EXPECT_EQ(s.pixel(100, 10), QColor(255, 0, 0));
    EXPECT_TRUE(s.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_TRUE(drain(*s.session));
    EXPECT_EQ(s.pixel(100, 10), painted);
}

TEST(Surface, SamplesOfAMouseAndAPen)
{
    BrushSettings tilted = BrushSettings::studioInk();
    tilted.dynamics = BrushDynamics();
    tilted.dynamics->size.control = u"pen tilt"_s;
    BrushSettings plain = BrushSettings::studioInk();
    plain.dynamics = BrushDynamics();
    struct Case {
        const char* name;
        BrushSettings brush;
        bool pen;
        double pressure;
        double tiltX;
        double tiltY;
        std::optional<double> wheel;
    };
    // A mouse gets pressure 1 and no wheel, and a tilt of 45 when the brush size follows the tilt.
    // The pen keeps its own readings, and its tangential pressure of 0.5, on a scale from −1 to 1,
    // becomes (0.5 + 1) / 2 = 0.75.
    const Case cases[] = {
        {"mouse, tilt brush", tilted, false, 1, 45, 0, std::nullopt},
        {"mouse, plain dynamics", plain, false, 1, 0, 0, std::nullopt},
        {"mouse, no dynamics", BrushSettings::studioInk(), false, 1, 0, 0, std::nullopt},
        {"pen", tilted, true, 0.3, 20, -10, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(2);
        s.session->setBrush(c.brush);
        RasterPointer p = s.pointer(QPointF(30, 40), {});
        // Mouse rows carry the same pen readings from here on, so the test proves that they are
        // ignored and not just absent.
        p.pen = c.pen;
        p.pressure = 0.3;
        p.xTilt = 20;
        p.yTilt = -10;
        p.tangentialPressure = 0.5;
        p.time = 12.5;
        const std::optional<BrushSample> sample = s.surface->tabletSample(p);
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->point, QPointF(30, 40));
        EXPECT_EQ(sample->pressure, c.pressure);
        EXPECT_EQ(sample->tiltX, c.tiltX);
        EXPECT_EQ(sample->tiltY, c.tiltY);
        EXPECT_EQ(sample->wheel, c.wheel);
        EXPECT_EQ(sample->time, 12.5);
    }
}

TEST(Surface, APointerThatIsNotFiniteIsDropped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QPointF point;
        double pressure;
    };
    const Case cases[] = {{"x", QPointF(nan, 3), 0.5}, {"y", QPointF(3, inf), 0.5}, {"pressure", QPointF(3, 3), nan}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        RasterPointer p = s.pointer(c.point, {});
        // Marked as a pen because a mouse sample has its pressure replaced by 1, which would hide
        // the NaN in the last row.
        p.pen = true;
        p.pressure = c.pressure;
        EXPECT_FALSE(s.surface->tabletSample(p));
        s.surface->press(p);
        EXPECT_FALSE(s.surface->painting());
        EXPECT_FALSE(s.session->inputTail());
    }
}

TEST(Surface, TheLineToolPaintsWithPressureOneWhateverTheZoom)
{
    Surface s(3);
    s.setTool(PaintTool::line);
    RasterPointer down = s.pointer(QPointF(10, 10), {});
    // The pen reports 0.2 going down and 0.1 coming up. Neither may reach the line, whose last
    // sample must have pressure 1.
    down.pen = true;
    down.pressure = 0.2;
    s.surface->press(down);
    EXPECT_EQ(s.surface->gesture(), PaintTool::line);
    RasterPointer up = s.pointer(QPointF(100, 10), {});
    up.pen = true;
    up.pressure = 0.1;
    s.surface->release(up);
    EXPECT_FALSE(s.session->curve()); // unsmoothed
    ASSERT_TRUE(drain(*s.session));
    ASSERT_TRUE(s.session->previousPoint());
    EXPECT_EQ(s.session->previousPoint()->point, QPointF(100, 10));
    EXPECT_EQ(s.session->previousPoint()->pressure, 1);
    EXPECT_EQ(s.session->gpu().history().size(), 1);
}

TEST(Surface, TheEyedropperDoesNotTrackWithAnEmptyViewport)
{
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        Surface s;
        if (empty)
            s.session->gpu().setViewport(QRectF());
        s.setTool(PaintTool::sample);
        // An empty function replaces the fixture's callback, so the press and drag also run with
        // no Caps Lock source installed.
        s.surface->setCapsLock({});
        s.press(QPointF(50, 60));
        s.drag(QPointF(70, 80));
        // Nothing can be mapped through an empty viewport, so no loupe point may appear. With a
        // viewport the target follows the drag to (70, 80) and does not stay at the press.
        EXPECT_EQ(s.surface->loupePoint().has_value(), !empty);
        if (!empty) {
            ASSERT_TRUE(s.surface->target());
            EXPECT_EQ(s.surface->target()->image, QPoint(70, 80));
        }
    }
}

TEST(Surface, BuildUpDepositsOnlyWhileThePointerRests)
{
    Surface s;
    BrushSettings brush = BrushSettings::studioInk();
    brush.dynamics = BrushDynamics();
    brush.dynamics->buildUp = true;
    // Turns the smoothing on; the moving half of the test needs the painted point to lag behind
    // the pointer.
    brush.stabilize = 1;
    s.session->setBrush(brush);
    // A fixed time marks the samples that a tick makes. The ticks are called by hand below, so the
    // test does not wait for the real timer.
    s.surface->setClock([] { return 42.0; });
    s.press(QPointF(20, 20));
    EXPECT_TRUE(s.surface->buildingUp());
    ASSERT_TRUE(drain(*s.session));
    // At rest: the smoothing holds nothing, so a tick paints one sample of now.
    s.surface->buildUpTick();
    ASSERT_TRUE(drain(*s.session));
    ASSERT_TRUE(s.session->previousPoint());
    EXPECT_EQ(s.session->previousPoint()->time, 42);
    EXPECT_EQ(s.session->previousPoint()->point, QPointF(20, 20));
    // Moving: the smoothing lags behind, and the tick leaves it to the stroke.
    s.drag(QPointF(200, 20));
    ASSERT_TRUE(s.session->curve() && (s.session->curve()->midpoint() || s.session->curve()->target()));
    // Kept without draining, so that the comparison by pointer shows whether the tick queued
    // another item behind it.
    const std::shared_ptr<WorkItem> tail = s.session->inputTail();
    s.surface->buildUpTick();
    EXPECT_EQ(s.session->inputTail(), tail);
    s.release(QPointF(200, 20));
    EXPECT_FALSE(s.surface->buildingUp());
    ASSERT_TRUE(drain(*s.session));
    // The press, the resting tick and the drag belong to one stroke and so form a single undo
    // step.
    EXPECT_EQ(s.session->gpu().history().size(), 1);

    // A brush without build-up starts no timer.
    s.session->setBrush(BrushSettings::studioInk());
    s.press(QPointF(20, 20));
    EXPECT_FALSE(s.surface->buildingUp());
    s.release(QPointF(20, 20));
    ASSERT_TRUE(drain(*s.session));
}

TEST(Surface, CapsLockTurnsThePreciseBrushOnBetweenPointerEvents)
{
    Surface s;
    bool caps = false;
    // Captures the variable by reference, so changing it alters the answer the surface gets the
    // next time it asks.
    s.surface->setCapsLock([&] { return caps; });
    int redraws = 0;
    QObject::connect(s.surface.get(), &RastrelSurface::pointerChanged, [&] { ++redraws; });
    caps = true;
    // The key is reported as not handled although the surface has taken note of the new state.
    EXPECT_FALSE(s.key(Qt::Key_CapsLock));
    EXPECT_TRUE(s.surface->preciseBrush());
    EXPECT_GE(redraws, 1);
    caps = false;
    // The second way to notice the change: no key event arrives, just a modifier update carrying
    // no modifier.
    s.surface->modifiers(Qt::NoModifier);
    EXPECT_FALSE(s.surface->preciseBrush());
}
