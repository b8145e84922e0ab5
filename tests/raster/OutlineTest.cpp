// The surface's own feedback read back from its layers: the selection outline with its
// underlay and marching dashes, the shape being dragged, the guides and symmetry axes, and the
// brush outline with its centre cross.
#include "raster/PaintSelection.h"
#include "raster/RastrelSurface.h"
#include "raster/SessionFixtures.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// The image is exactly one tile, 256 pixels a side. The numbers written out in the cases below
// rely on that.
constexpr int S = TileBuffer::side;

// A 256 × 256 image shown at `zoom` view points a pixel.
struct Outlined {
    // Declared first because the session is opened on it: members are built in this order, and the
    // model is destroyed after the other two.
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
    std::unique_ptr<RastrelSurface> surface;
    // The surface's clock, in seconds. Starting at 100 and not at 0 shows that the dashes are
    // timed from their own start.
    double now = 100;
    bool caps = false;

    explicit Outlined(double zoom = 1)
    {
        // The layer, viewport and active ID are set before the GPU is moved into the session. From
        // then on it is reached through session->gpu().
        RastrelGPU gpu(S, S);
        gpu.addLayer(u"Paint"_s);
        gpu.setViewport(QRectF(0, 0, S, S));
        gpu.setActiveID(gpu.layers()[0].id);
        session = openSession(model, std::move(gpu));
        surface = std::make_unique<RastrelSurface>(session);
        surface->bounds = QSizeF(S * zoom, S * zoom);
        // Caps Lock and the clock are read from the fixture instead of the machine, so the tests
        // decide both.
        surface->setCapsLock([this] { return caps; });
        surface->setClock([this] { return now; });
    }
    ~Outlined()
    {
        // The surface goes first, while its session still exists. The session then finishes its
        // pending work before it is released, and the short wait lets events that are still queued
        // run while the model is alive.
        surface.reset();
        drain(*session);
        session.reset();
        QTest::qWait(20);
    }
    // The two callbacks above hold this object's address, so a copy would go on reading the caps
    // and now of the original.
    Outlined(const Outlined&) = delete;
    Outlined& operator=(const Outlined&) = delete;

    // Derived from the surface's bounds, so it follows them if a test changes the size.
    double zoom() const { return surface->bounds.width() / S; }
    // Takes a point in image pixels and gives the event in view points: at zoom 2, (10, 20)
    // becomes (20, 40). The GPU's viewport is not considered, so the result is right only while
    // the viewport covers the whole image.
    RasterPointer pointer(QPointF image, Qt::KeyboardModifiers held = {}) const
    {
        RasterPointer p;
        p.point = image * zoom();
        p.modifiers = held;
        return p;
    }
    void press(QPointF at, Qt::KeyboardModifiers held = {}) { surface->press(pointer(at, held)); }
    void drag(QPointF at, Qt::KeyboardModifiers held = {}) { surface->drag(pointer(at, held)); }
    void release(QPointF at, Qt::KeyboardModifiers held = {}) { surface->release(pointer(at, held)); }
    QRectF dashes() const { return surface->dashes().path().boundingRect(); }
    // The result of find is dereferenced unchecked, so the name must be one of the layers under
    // the brush root.
    const OverlayLayer& brush(const char* name) const { return *surface->brushRoot().find(QString::fromLatin1(name)); }
};

// A square selection in image pixels.
std::shared_ptr<const PaintSelection> square(double x, double y, double side)
{
    QPainterPath path;
    path.addRect(QRectF(x, y, side, side));
    return std::make_shared<PaintSelection>(path);
}

// Compares side by side with a tolerance. An empty path has an empty bounding rectangle, so
// QRectF() as the expected value means that nothing is drawn.
void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

// The straight segments of a path, as pairs of end points.
QList<QLineF> segments(const QPainterPath& path)
{
    QList<QLineF> lines;
    // Starts at 1 because a line needs the element before it as its starting point. Elements that
    // move or curve are passed over, so separate lines in one path are not joined.
    for (int i = 1; i < path.elementCount(); ++i)
        if (path.elementAt(i).isLineTo())
            lines.append(QLineF(path.elementAt(i - 1), path.elementAt(i)));
    return lines;
}

} // namespace

TEST(SurfaceOutline, WithoutSelectionOrGestureTheLayersAreEmptyAndTheDashesStill)
{
    Outlined s;
    s.surface->refreshSelection();
    EXPECT_TRUE(s.surface->border().path().isEmpty());
    EXPECT_TRUE(s.surface->dashes().path().isEmpty());
    EXPECT_TRUE(s.surface->guide().path().isEmpty());
    EXPECT_FALSE(s.surface->marching());

    // A selection starts the dashes; taking it away stops them again.
    s.session->setSelectionValue(square(10, 20, 30));
    // The layers are read after an explicit refresh, here and after the selection is removed.
    s.surface->refreshSelection();
    EXPECT_TRUE(s.surface->marching());
    s.session->setSelectionValue(nullptr);
    s.surface->refreshSelection();
    EXPECT_FALSE(s.surface->marching());
    // The phase returns to 0 when the dashes stop, so nothing of the old march is carried into the
    // next selection.
    EXPECT_EQ(s.surface->dashPhase(), 0);
}

TEST(SurfaceOutline, TheSelectionIsDrawnInViewPointsThroughTheViewport)
{
    struct Case {
        const char* what;
        QRectF viewport;
        double zoom;
        QRectF shown;
    };
    // In the third case 128 pixels fill 256 points, so a pixel takes 2: the left edge is (10 - 32)
    // × 2 = -44, the top (20 - 32) × 2 = -24 and the side 30 × 2 = 60. The square reaches into the
    // view and keeps its full extent. In the last case it ends at 40 and 50 while the view begins
    // at 128, so nothing is left.
    const Case cases[] = {
        {"one to one", QRectF(0, 0, S, S), 1, QRectF(10, 20, 30, 30)},
        {"twice as large", QRectF(0, 0, S, S), 2, QRectF(20, 40, 60, 60)},
        {"a quarter reaching over it, magnified", QRectF(32, 32, 128, 128), 1, QRectF(-44, -24, 60, 60)},
        // Only what reaches the view is drawn.
        {"the lower right quarter, beside it", QRectF(128, 128, 128, 128), 1, QRectF()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outlined s(c.zoom);
        s.session->gpu().setViewport(c.viewport);
        s.session->setSelectionValue(square(10, 20, 30));
        s.surface->refreshSelection();
        expectRect(s.dashes(), c.shown);
        // The dashes run over an underlay of the same shape. If the two paths differed, dashes
        // would lie beside it.
        EXPECT_EQ(s.surface->border().path(), s.surface->dashes().path());
        EXPECT_EQ(s.surface->border().path().fillRule(), Qt::OddEvenFill);
        EXPECT_FALSE(s.surface->border().fillColour().isValid()) << "no fill without a gesture";
    }
}

TEST(SurfaceOutline, AReplacingRectangleHidesTheOldOutlineAndFillsBlueWhileShiftKeepsIt)
{
    struct Case {
        const char* what;
        Qt::KeyboardModifiers held;
        QRectF shown; // while dragging
    };
    // With Shift the old square from 10 to 50 and the new one from 100 to 150 are both outlined,
    // which gives bounds from 10 to 150, a side of 140. Without it the old outline disappears
    // during the drag.
    const Case cases[] = {
        {"replace", {}, QRectF(100, 100, 50, 50)},
        {"shift adds", Qt::ShiftModifier, QRectF(10, 10, 140, 140)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outlined s;
        s.session->setTool(PaintTool::rectangle);
        s.session->setSelectionValue(square(10, 10, 40));
        s.press(QPointF(100, 100), c.held);
        s.drag(QPointF(150, 150), c.held);
        expectRect(s.dashes(), c.shown);
        // The fill appears in both cases; it marks the running gesture and does not depend on
        // whether the selection is replaced or extended.
        EXPECT_EQ(s.surface->border().fillColour(), QColor::fromRgbF(0.2f, 0.54f, 1.0f, 0.12f));
        EXPECT_TRUE(s.surface->marching());
        s.release(QPointF(150, 150), c.held);
        // The release may leave work to the session, so that is finished before the final state is
        // read.
        ASSERT_TRUE(drain(*s.session));
        EXPECT_FALSE(s.surface->border().fillColour().isValid()) << "no fill after the release";
    }
}

TEST(SurfaceOutline, AMoveDragFollowsTheRoundedOffsetAndThenTheEnginesPreview)
{
    Outlined s;
    s.session->setTool(PaintTool::move);
    s.session->setSelectionValue(square(10, 10, 40));
    s.press(QPointF(20, 20));
    // The drag covers (10.4, 5.6), which rounds to (10, 6). The square at (10, 10) is therefore
    // outlined at (20, 16), on whole pixels.
    s.drag(QPointF(30.4, 25.6));
    // Only the moved outline: the selection itself is left out while it moves.
    expectRect(s.dashes(), QRectF(20, 16, 40, 40));
    EXPECT_FALSE(s.surface->border().fillColour().isValid());

    // Once the gesture is over, the engine's move preview places the outline.
    s.surface->key(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    ASSERT_FALSE(s.surface->gesture());
    // A move preview put together by hand, so its offset owes nothing to the drag above. Added to
    // the selection at (10, 10), the offset (7, -3) gives (17, 7).
    RastrelGPU::Move move;
    move.layer = s.session->gpu().activeID();
    move.mask = s.session->selection();
    move.offset = QPoint(7, -3);
    s.session->gpu().setMovement(move);
    s.surface->refreshSelection();
    expectRect(s.dashes(), QRectF(17, 7, 40, 40));
    // Takes the hand-made preview away again before the fixture closes the session.
    s.session->gpu().setMovement(std::nullopt);
}

TEST(SurfaceOutline, GuidesShowTheDragLineAndTheMirrorAxes)
{
    struct Case {
        const char* what;
        PaintSymmetry symmetry;
        std::optional<PaintTool> dragged;
        QList<QLineF> lines; // view points at zoom 2
    };
    // At zoom 2 the view is 512 points wide and high, so both axes run through 256. The drag from
    // (10, 20) to (100, 50) in image pixels doubles to the line below.
    const QLineF vertical(256, 0, 256, 512);
    const QLineF horizontal(0, 256, 512, 256);
    const QLineF dragLine(20, 40, 200, 100);
    // The order within each list matters, because whole lists are compared: the drag line first,
    // then the vertical axis, then the horizontal one.
    const Case cases[] = {
        {"none", PaintSymmetry::none, std::nullopt, {}},
        {"horizontal mirrors across the vertical axis", PaintSymmetry::horizontal, std::nullopt, {vertical}},
        {"vertical mirrors across the horizontal axis", PaintSymmetry::vertical, std::nullopt, {horizontal}},
        {"quad shows both", PaintSymmetry::quad, std::nullopt, {vertical, horizontal}},
        {"the line tool's drag", PaintSymmetry::none, PaintTool::line, {dragLine}},
        {"the gradient's drag over quad axes",
         PaintSymmetry::quad,
         PaintTool::gradient,
         {dragLine, vertical, horizontal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outlined s(2);
        s.session->setSymmetry(c.symmetry);
        if (c.dragged) {
            s.session->setTool(*c.dragged);
            s.press(QPointF(10, 20));
            s.drag(QPointF(100, 50));
        } else {
            // Without a drag there is no pointer event to bring the guide up to date, so it is
            // refreshed by hand.
            s.surface->refreshSelection();
        }
        EXPECT_EQ(segments(s.surface->guide().path()), c.lines);
        // Neither the axes nor these drags select anything, so they must stay out of the marching
        // outline.
        EXPECT_TRUE(s.surface->dashes().path().isEmpty());
        if (c.dragged)
            s.surface->key(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
}

TEST(SurfaceOutline, TheDashesMarchEightPointsInEightTenthsOfASecondOverTheOutlineOnly)
{
    Outlined s;
    s.session->setSelectionValue(square(10, 10, 40));
    s.surface->refreshSelection();
    ASSERT_TRUE(s.surface->marching());
    QSignalSpy moved(s.surface.get(), &RastrelSurface::dashesMoved);
    struct Step {
        double after; // seconds since the dashes started
        double phase; // points
    };
    // The dashes run 10 points a second, and the phase starts again after 8, the length of one
    // dash and one gap. After 0.9 seconds they have moved 9 points, which leaves a phase of 1.
    for (const Step& step : {Step{0.2, 2}, Step{0.4, 4}, Step{0.9, 1}}) {
        s.now = 100 + step.after;
        s.surface->marchTick();
        EXPECT_NEAR(s.surface->dashPhase(), step.phase, 1e-9) << step.after;
        // OverlayLayer counts dash lengths in stroke widths.
        EXPECT_NEAR(s.surface->dashes().dashOffset() * RastrelSurface::outlineWidth, step.phase, 1e-9);
    }
    // One signal for each tick; the area to draw again is its first argument.
    ASSERT_EQ(moved.size(), 3);
    const QRectF area = moved.last().at(0).toRectF();
    EXPECT_TRUE(area.contains(QRectF(10, 10, 40, 40)));
    // The outline is 40 wide, which leaves less than 10 points for the stroke and its margin on
    // both sides together.
    EXPECT_LT(area.width(), 50) << "only the outline's neighbourhood is drawn again";
    // A dash of 4 points and a gap of 4, each divided by the stroke width of 1.4, because the
    // pattern is counted in stroke widths too.
    EXPECT_EQ(s.surface->dashes().dash(), (QList<qreal>{4 / 1.4, 4 / 1.4}));
}

TEST(SurfaceOutline, TheBrushOutlineHasTheBrushsDiameterRoundnessAndAngle)
{
    struct Case {
        const char* what;
        double size; // image pixels
        double roundness;
        double angle;
        double zoom;
        QSizeF extent; // of the dark outline, view points
    };
    // An ellipse of half axes a and b turned by θ reaches √(a²cos²θ + b²sin²θ) across.
    const double a = 20, b = 10, cosine = std::cos(M_PI / 6), sine = std::sin(M_PI / 6);
    // The last two rows meet lower limits. A brush of 0.3 pixels is drawn 1 point across, and
    // roundness 0 counts as 0.02, so a size of 50 gives a height of 50 × 0.02 = 1.
    const Case cases[] = {
        {"a circle without a tip", 20, 1, 0, 2, QSizeF(40, 40)},
        {"half as high, turned 30°", 20, 0.5, 30, 2,
         QSizeF(2 * std::sqrt(a * a * cosine * cosine + b * b * sine * sine),
                2 * std::sqrt(a * a * sine * sine + b * b * cosine * cosine))},
        {"below a point still one point", 0.3, 1, 0, 1, QSizeF(1, 1)},
        {"the flattest is 0.02 high", 50, 0, 0, 1, QSizeF(50, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outlined s(c.zoom);
        BrushSettings brush = s.session->brush();
        // With a tip the outline would follow the tip's shape; without one it is the plain ellipse
        // whose extent can be calculated.
        brush.tip.reset();
        brush.size = c.size;
        brush.roundness = c.roundness;
        brush.angle = c.angle;
        s.session->setBrush(brush);
        s.session->setTool(PaintTool::paint);
        // The point is in view points, not image pixels, so the centre is expected at (100, 80) at
        // zoom 2 as well.
        s.surface->showBrush(QPointF(100, 80));
        ASSERT_TRUE(s.surface->brushRoot().visible());
        const QRectF dark = s.brush("dark").path().boundingRect();
        // Curves draw ellipses to within a few hundredths.
        EXPECT_NEAR(dark.width(), c.extent.width(), 0.05);
        EXPECT_NEAR(dark.height(), c.extent.height(), 0.05);
        EXPECT_NEAR(dark.center().x(), 100, 1e-6);
        EXPECT_NEAR(dark.center().y(), 80, 1e-6);
        // The light and dark strokes follow the same path, the light one with its own width.
        EXPECT_EQ(s.brush("light").path(), s.brush("dark").path());
        EXPECT_EQ(s.brush("light").strokeWidth(), 3);
        // The cross is 4 points across in every row: it grows neither with the zoom nor with the
        // brush.
        expectRect(s.brush("centre").path().boundingRect(), QRectF(98, 78, 4, 4));
    }
}

TEST(SurfaceOutline, TheTipIsTracedOncePerTipAndPlacingAtTheSamePointDoesNothing)
{
    Outlined s;
    s.session->setTool(PaintTool::paint);
    BrushSettings brush = s.session->brush();
    brush.id = u"square"_s;
    // Four bytes, one for each pixel of a 2 × 2 tip.
    brush.tip = BrushTip{2, 2, QByteArray(4, char(255))};
    s.session->setBrush(brush);
    s.surface->showBrush(QPointF(50, 50));
    const int traced = s.surface->brushCursor().traces();
    // The key joins the brush's ID with the tip's width, height and number of bytes.
    EXPECT_EQ(s.surface->brushCursor().key(), u"square|2|2|4"_s);
    // Counts the changes made to the layer, so an equal count afterwards proves that the second
    // call changed nothing.
    const int writes = s.surface->brushRoot().writes();
    s.surface->showBrush(QPointF(50, 50));
    EXPECT_EQ(s.surface->brushRoot().writes(), writes) << "the same point and scale";
    // Moving the pointer only places the traced outline anew. Tracing on each move would raise the
    // counter by ten.
    for (int i = 0; i < 10; ++i)
        s.surface->showBrush(QPointF(60 + i, 50));
    EXPECT_EQ(s.surface->brushCursor().traces(), traced);
    // The brush keeps its ID while the tip changes. Were the outline remembered by ID alone, the
    // old tip would go on being shown.
    brush.tip = BrushTip{4, 4, QByteArray(16, char(255))};
    s.session->setBrush(brush);
    s.surface->showBrush(QPointF(20, 20));
    EXPECT_EQ(s.surface->brushCursor().traces(), traced + 1);
}

TEST(SurfaceOutline, CapsLockHidesTheTipAndGrowsTheCrossAndOtherToolsHideTheOutline)
{
    Outlined s;
    s.session->setTool(PaintTool::paint);
    s.surface->showBrush(QPointF(100, 100));
    ASSERT_FALSE(s.brush("dark").path().isEmpty());
    s.caps = true;
    // Caps Lock is not among Qt's keyboard modifiers, so none are passed. The call makes the
    // surface ask the callback again.
    s.surface->modifiers(Qt::NoModifier);
    EXPECT_TRUE(s.surface->preciseBrush());
    EXPECT_TRUE(s.brush("dark").path().isEmpty());
    EXPECT_TRUE(s.brush("light").path().isEmpty());
    // The cross grows from 4 points to 14 around the same centre, 7 to each side, since it now
    // marks the position alone.
    expectRect(s.brush("centre").path().boundingRect(), QRectF(93, 93, 14, 14));
    s.caps = false;
    s.surface->modifiers(Qt::NoModifier);
    expectRect(s.brush("centre").path().boundingRect(), QRectF(98, 98, 4, 4));

    for (const PaintTool tool : {PaintTool::rectangle, PaintTool::move, PaintTool::sample, PaintTool::bucket}) {
        SCOPED_TRACE(PaintTools::rawValue(tool).toStdString());
        // Back to painting in each round, as the tool before it hid the outline. The short wait
        // lets that change reach the surface before the brush is shown.
        s.session->setTool(PaintTool::paint);
        QTest::qWait(1);
        s.surface->showBrush(QPointF(100, 100));
        // Makes sure there is something to hide; otherwise the check after the tool change could
        // pass without any effect of the tool.
        ASSERT_TRUE(s.surface->brushRoot().visible());
        s.session->setTool(tool);
        // The change reaches the surface once it is in place.
        QTest::qWait(1);
        EXPECT_FALSE(s.surface->brushRoot().visible());
    }
    s.session->setTool(PaintTool::paint);
    QTest::qWait(1);
    // No point means that the pointer is not over the surface: the outline goes and the hover
    // point is forgotten, though the tool would still show it.
    s.surface->showBrush(std::nullopt);
    EXPECT_FALSE(s.surface->brushRoot().visible());
    EXPECT_FALSE(s.surface->hoverPoint());
}

// A large selection is drawn only as far as it reaches the view: what shows, filled or dashed,
// is what the whole outline draws.
TEST(SurfaceOutline, TheOutlineReachingTheViewDrawsAsTheWholeOutline)
{
    Outlined s(1);
    QPainterPath path;
    // Rows of small rectangles, each row shifted by 0, 1 or 2 pixels in turn: 52 rows of 37, or
    // 1924 rectangles spread over the whole image.
    for (int y = 0; y < S; y += 5)
        for (int x = (y / 5) % 3; x < S; x += 7)
            path.addRect(QRectF(x, y, 3, 2));
    path.addEllipse(QRectF(70, 60, 40, 30)); // curves, crossing the view's edge
    // No edge of this rectangle lies within the view, yet it decides the filling there: under the
    // odd-even rule it turns inside into outside. Leaving it out because its edges are far away
    // would invert the fill.
    path.addRect(QRectF(-50, -50, S + 100, S + 100)); // a ring around the view, hole below
    path.addRect(QRectF(90, 90, 10, 10));
    const auto selection = std::make_shared<PaintSelection>(path);
    // A sixteenth of the image, magnified four times, away from the image's edges so that outlines
    // are cut off on all sides.
    const QRectF viewport(64, 64, 64, 64);
    s.session->gpu().setViewport(viewport);
    s.session->setSelectionValue(selection);
    s.surface->refreshSelection();
    ASSERT_LT(s.surface->dashes().path().elementCount(), selection->path().elementCount() / 4)
        << "most of the outline lies outside the view";

    // Qt applies the translation to a point first and the scale after it: 64 goes to 0, and 128 to
    // (128 - 64) × 4 = 256.
    const QTransform toView =
        QTransform::fromScale(S / viewport.width(), S / viewport.height()).translate(-viewport.left(), -viewport.top());
    QPainterPath whole = toView.map(selection->path());
    // The underlay's path is filled by the odd-even rule, so the reference needs the same rule for
    // its holes to match.
    whole.setFillRule(Qt::OddEvenFill);
    // Without a gesture the outline has no fill, so one is set by hand to have the filled area
    // compared as well as the lines.
    s.surface->border().setFill(QColor(40, 120, 250, 90));
    // Paints whatever paths the layers hold at the time of the call onto a white image of the
    // view's size. The painter is ended before the image is returned.
    const auto draw = [&s] {
        QImage image(S, S, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        s.surface->paintOutlines(painter);
        painter.end();
        return image;
    };
    // Drawn before the paths are replaced, because both images come from the same two layers.
    const QImage shown = draw();
    s.surface->border().setPath(whole);
    s.surface->dashes().setPath(whole);
    const QImage reference = draw();
    // Compared pixel by pixel without tolerance, so a dash that starts elsewhere because a part
    // was left out would show up too.
    EXPECT_EQ(shown, reference);
}
