// Stroke input of the raster session: the clamps, the clone offset and the smudge brush fixed at
// the stroke's start, the tiles made resident under the pointer, mirrored and along a straight
// line, the idle flush, cancelling, and the selection and role read when the work runs.
#include "raster/PaintSelection.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include <QCoro/QCoroTimer>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// The positions in these tests are picked for tiles of 256 pixels: x = 900 lies in column 3, and y
// = 10 in row 0.
constexpr int T = TileBuffer::side;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A viewer's connection: the document is read-only.
struct ViewerLink : LiveLink {
    QString role() const override { return u"viewer"_s; }
    bool hosted() const override { return false; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return u"me"_s; }
};

// A compositor of columns × rows stored tiles on one paint layer, none resident.
RastrelGPU storedImage(int columns, int rows)
{
    // Fills only `sources` and leaves `tiles` empty, so a tile that later turns up in `tiles` was
    // loaded by the session. All tiles share one encoded picture, as the tests look at which tiles
    // are loaded and not at their content.
    RastrelGPU gpu(columns * T, rows * T);
    gpu.addLayer(u"Paint"_s);
    const QString source = tileSource(tilePicture(1));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            gpu.layers().last().sources.insert({x, y}, source);
    return gpu;
}

QSet<PixelTile> resident(const RastrelGPU& gpu)
{
    QSet<PixelTile> keys;
    for (auto it = gpu.layers()[0].tiles.begin(); it != gpu.layers()[0].tiles.end(); ++it)
        keys.insert(it.key());
    return keys;
}

BrushSample at(double x, double y, double time = 0)
{
    BrushSample sample;
    sample.point = QPointF(x, y);
    sample.time = time;
    return sample;
}

// Keeps the event loop running for at least the given time so that timers can fire. drain() can't
// stand in for it, because it returns as soon as the queued work is settled.
void pump(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The model has to be declared before the session, which is built with a pointer to it.
struct Fixture {
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
    explicit Fixture(RastrelGPU gpu) { session = openSession(model, std::move(gpu)); }
};

// The layer has neither resident nor stored tiles, so an empty `tiles` afterwards means that
// nothing was painted or that it was undone.
RastrelGPU blank(int width = 256, int height = 256)
{
    RastrelGPU gpu(width, height);
    gpu.addLayer(u"Paint"_s);
    return gpu;
}

} // namespace

TEST(StrokeInput, SmoothingAndScaleAreClamped)
{
    struct Case {
        const char* name;
        double stabilize;
        double scale;
        double smoothing;
        double usedScale;
    };
    // Smoothing is limited to 0 to 1, with not-a-number read as 0. A scale that is zero or not
    // finite becomes 0.001; infinity falls to that lower bound too, not to some large value.
    const Case cases[] = {
        {"above one", 1.5, 2, 1, 2},
        {"negative", -0.2, 2, 0, 2},
        {"not a number", notANumber, 2, 0, 2},
        {"scale zero", 0.5, 0, 0.5, 0.001},
        {"scale not a number", 0.5, notANumber, 0.5, 0.001},
        {"scale infinite", 0.5, std::numeric_limits<double>::infinity(), 0.5, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(blank());
        BrushSettings brush = BrushSettings::studioInk();
        brush.stabilize = c.stabilize;
        f.session->setBrush(brush);
        f.session->beginStroke(at(10, 10), c.scale);
        // The curve is there as soon as beginStroke returns, so the clamped values can be read
        // before the queued work has run.
        ASSERT_TRUE(f.session->curve());
        EXPECT_EQ(f.session->curve()->smoothing(), c.smoothing);
        EXPECT_EQ(f.session->curve()->scale(), c.usedScale);
        f.session->endStroke(false);
        ASSERT_TRUE(drain(*f.session));
    }
}

TEST(StrokeInput, ANonFiniteFirstSampleStartsNothingAndLaterOnesAreDropped)
{
    Fixture f(blank());
    // A bad first sample is refused before anything is queued: there is neither a curve nor a work
    // item. The same session then takes a normal stroke.
    f.session->beginStroke(at(notANumber, 10), 1);
    EXPECT_FALSE(f.session->curve());
    EXPECT_FALSE(f.session->inputTail());

    f.session->setTool(PaintTool::line);
    f.session->beginStroke(at(10, 10), 1);
    BrushSample infinite = at(200, 10);
    infinite.pressure = std::numeric_limits<double>::infinity();
    // One sample is infinite only in its pressure, the other only in its position; either is
    // enough to drop it.
    f.session->moveStroke({infinite, at(std::numeric_limits<double>::infinity(), 3)});
    f.session->endStroke(false);
    ASSERT_TRUE(drain(*f.session));
    ASSERT_TRUE(f.session->previousPoint());
    EXPECT_EQ(f.session->previousPoint()->point, QPointF(10, 10)); // only the first was painted
    EXPECT_EQ(f.session->gpu().history().size(), 1);
}

TEST(StrokeInput, TheLineToolMovesOnceUnsmoothedWithTheWholeSegmentResident)
{
    Fixture f(storedImage(4, 2));
    f.session->setTool(PaintTool::line);
    f.session->beginStroke(at(10, 10), 3);
    EXPECT_FALSE(f.session->curve());
    // The segment runs from column 0 to column 3, and no sample falls in columns 1 and 2. They
    // become resident only if the whole line is considered, not just its ends. Row 1 starts at y =
    // 256, too far away to be needed.
    f.session->moveStroke({at(900, 10)});
    // The line tool holds no samples back, so there is nothing for an idle timer to flush.
    EXPECT_FALSE(f.session->idleFlush());
    ASSERT_TRUE(drain(*f.session));
    ASSERT_TRUE(f.session->previousPoint());
    EXPECT_EQ(f.session->previousPoint()->point, QPointF(900, 10)); // unchanged by smoothing
    const QSet<PixelTile> keys = resident(f.session->gpu());
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(keys.contains(PixelTile{x, 0})) << x;
    EXPECT_FALSE(keys.contains(PixelTile{0, 1}));
    f.session->endStroke(false);
    ASSERT_TRUE(drain(*f.session));
    EXPECT_EQ(f.session->gpu().history().size(), 1);
    EXPECT_EQ(f.session->message(), QString());
    EXPECT_EQ(f.session->imageGeneration(), 1);
}

TEST(StrokeInput, TheCloneOffsetIsRoundedHalfAwayFromZero)
{
    struct Case {
        const char* name;
        SmudgeMode mode;
        std::optional<QPointF> source;
        QPointF first;
        std::optional<QPointF> delta;
    };
    // The offset is the first point minus the source. (30.5, 40) - (10.4, 20.6) = (20.1, 19.4)
    // gives (20, 19), and (-0.5, -0.5) gives (-1, -1), where rounding halves upwards would give 0.
    // Without a source, or in another mode, there is no offset.
    const Case cases[] = {
        {"rounded", SmudgeMode::clone, QPointF(10.4, 20.6), QPointF(30.5, 40.0), QPointF(20, 19)},
        {"halves away from zero", SmudgeMode::clone, QPointF(10.5, 20.5), QPointF(10, 20), QPointF(-1, -1)},
        {"no source", SmudgeMode::clone, std::nullopt, QPointF(30, 40), std::nullopt},
        {"not clone", SmudgeMode::pull, QPointF(10.4, 20.6), QPointF(30.5, 40.0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(blank());
        f.session->setTool(PaintTool::smudge);
        f.session->setSmudgeMode(c.mode);
        f.session->setStampSource(c.source);
        f.session->beginStroke(at(c.first.x(), c.first.y()), 1);
        f.session->endStroke(false);
        ASSERT_TRUE(drain(*f.session));
        EXPECT_EQ(f.session->stampDelta(), c.delta);
    }
}

TEST(StrokeInput, TheSmudgeBrushIsSofterAndFlowsWithTheStrength)
{
    struct Case {
        PaintTool tool;
        double hardness;
        double flow;
    };
    // From a brush with hardness 0.9 and flow 0.3, a smudge stroke gets hardness 0.65 and takes
    // its flow from the strength. Painting and erasing keep the brush's own values and ignore the
    // strength.
    const Case cases[] = {{PaintTool::smudge, 0.65, 0.82}, {PaintTool::paint, 0.9, 0.3}, {PaintTool::erase, 0.9, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(PaintTools::rawValue(c.tool).toStdString());
        Fixture f(blank());
        BrushSettings brush = BrushSettings::studioInk();
        brush.hardness = 0.9;
        brush.flow = 0.3;
        f.session->setBrush(brush);
        f.session->setStrength(0.82);
        f.session->setTool(c.tool);
        f.session->beginStroke(at(20, 20), 1);
        f.session->endStroke(false);
        ASSERT_TRUE(drain(*f.session));
        EXPECT_EQ(f.session->strokeBrush().hardness, c.hardness);
        EXPECT_EQ(f.session->strokeBrush().flow, c.flow);
    }
}

TEST(StrokeInput, SymmetryMakesTheMirroredTilesResident)
{
    struct Case {
        PaintSymmetry symmetry;
        QList<PixelTile> expected;
        QList<PixelTile> absent;
    };
    // The image is 1024 pixels wide and high, so 100 mirrors to 924, which is in tile 3. The
    // absent tiles show that only the mirrored copies in use are loaded.
    const Case cases[] = {
        {PaintSymmetry::none, {{0, 0}}, {{3, 0}, {0, 3}, {3, 3}}},
        {PaintSymmetry::horizontal, {{0, 0}, {3, 0}}, {{0, 3}, {3, 3}}},
        {PaintSymmetry::vertical, {{0, 0}, {0, 3}}, {{3, 0}, {3, 3}}},
        {PaintSymmetry::quad, {{0, 0}, {3, 0}, {0, 3}, {3, 3}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.symmetry));
        Fixture f(storedImage(4, 4));
        f.session->setSymmetry(c.symmetry);
        f.session->beginStroke(at(100, 100), 1);
        // Drained while the stroke is still open: the tiles have to be resident for the first
        // sample already, not only once the stroke ends.
        ASSERT_TRUE(drain(*f.session));
        const QSet<PixelTile> keys = resident(f.session->gpu());
        for (const PixelTile& key : c.expected)
            EXPECT_TRUE(keys.contains(key)) << key.x << "," << key.y;
        for (const PixelTile& key : c.absent)
            EXPECT_FALSE(keys.contains(key)) << key.x << "," << key.y;
        EXPECT_EQ(f.session->message(), QString());
        f.session->endStroke(false);
        ASSERT_TRUE(drain(*f.session));
    }
}

TEST(StrokeInput, TheCloneSourceIsResidentToo)
{
    Fixture f(storedImage(4, 1));
    f.session->setTool(PaintTool::smudge);
    f.session->setSmudgeMode(SmudgeMode::clone);
    // The source is in tile 3 and the pointer in tile 0. The two places are loaded separately, so
    // tile 1 between them stays out, unlike along a straight line.
    f.session->setStampSource(QPointF(900, 100));
    f.session->beginStroke(at(100, 100), 1);
    ASSERT_TRUE(drain(*f.session));
    const QSet<PixelTile> keys = resident(f.session->gpu());
    EXPECT_TRUE(keys.contains(PixelTile{0, 0}));
    EXPECT_TRUE(keys.contains(PixelTile{3, 0}));
    EXPECT_FALSE(keys.contains(PixelTile{1, 0}));
    f.session->endStroke(true);
    ASSERT_TRUE(drain(*f.session));
}

TEST(StrokeInput, APauseFlushesTheHeldSamplesAndAMoveInTimeDoesNot)
{
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "moving");
        Fixture f(blank(1024, 256));
        BrushSettings brush = BrushSettings::studioInk();
        // Full smoothing makes the curve hold samples back, which shows as a midpoint or a target.
        // Without held samples there would be nothing to flush.
        brush.stabilize = 1;
        f.session->setBrush(brush);
        f.session->beginStroke(at(10, 10, 0), 1);
        f.session->moveStroke({at(200, 10, 0.01), at(400, 10, 0.02)});
        ASSERT_TRUE(f.session->curve());
        ASSERT_TRUE(f.session->curve()->midpoint() || f.session->curve()->target());
        ASSERT_TRUE(f.session->idleFlush());
        if (pause) {
            // Long enough for the idle timer to fire. The held samples are then submitted, and the
            // stroke reaches the last pointer position, 400, without another move.
            pump(45);
            EXPECT_FALSE(f.session->curve()->midpoint() || f.session->curve()->target());
            ASSERT_TRUE(drain(*f.session));
            ASSERT_TRUE(f.session->previousPoint());
            EXPECT_NEAR(f.session->previousPoint()->point.x(), 400, 1e-9);
        } else {
            // Keeps the handle of the pending flush, since the next move has to cancel it and put
            // a new one in its place. Otherwise a steady movement would be flushed midway and lose
            // its smoothing.
            const std::shared_ptr<Cancellation> pending = f.session->idleFlush();
            pump(2);
            f.session->moveStroke({at(401, 10, 0.03)});
            EXPECT_TRUE(pending->isCancelled());
            EXPECT_NE(f.session->idleFlush(), pending);
            EXPECT_TRUE(f.session->curve()->midpoint() || f.session->curve()->target());
        }
        f.session->endStroke(false);
        ASSERT_TRUE(drain(*f.session));
        EXPECT_EQ(f.session->gpu().history().size(), 1);
    }
}

TEST(StrokeInput, CancellingPaintsNoneOfTheHeldSamplesAndUndoesInPlace)
{
    Fixture f(blank(1024, 256));
    BrushSettings brush = BrushSettings::studioInk();
    brush.stabilize = 1;
    f.session->setBrush(brush);
    const qint64 generation = f.session->imageGeneration();
    f.session->beginStroke(at(10, 10, 0), 1);
    f.session->moveStroke({at(600, 10, 0.01), at(900, 10, 0.02)});
    ASSERT_TRUE(drain(*f.session));
    // Taken after the drain, so it is the last point really painted. If cancelling submitted the
    // held samples, this point would move on towards 900.
    const std::optional<BrushSample> painted = f.session->previousPoint();
    f.session->endStroke(true);
    ASSERT_TRUE(drain(*f.session));
    EXPECT_EQ(f.session->previousPoint(), painted); // nothing held was submitted
    EXPECT_FALSE(f.session->stroke().open());
    EXPECT_TRUE(f.session->gpu().history().isEmpty());
    EXPECT_TRUE(f.session->gpu().layers()[0].tiles.isEmpty()); // the painted tiles are gone again
    EXPECT_EQ(f.session->imageGeneration(), generation);
    EXPECT_FALSE(f.session->curve());
}

TEST(StrokeInput, ASelectionMadeWhileTheBeginWaitsIsTheStrokes)
{
    Fixture f(blank());
    // The first work item blocks the queue until `release` is set, so the stroke's begin, move and
    // end are all queued but not yet run when the selection changes.
    bool release = false;
    f.session->enqueue([&]() -> QCoro::Task<void> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    });
    f.session->setTool(PaintTool::line);
    f.session->beginStroke(at(20, 128), 1);
    f.session->moveStroke({at(236, 128)});
    f.session->endStroke(false);
    // Only the right half may be painted.
    QPainterPath right;
    right.addRect(QRectF(128, 0, 128, 256));
    // Set after endStroke was called but before the begin has run. The stroke is limited to the
    // right half only if the selection is read when the work runs.
    f.session->setSelectionValue(std::make_shared<PaintSelection>(right));
    release = true;
    ASSERT_TRUE(drain(*f.session));
    const QHash<PixelTile, TileRef>& tiles = f.session->gpu().layers()[0].tiles;
    ASSERT_TRUE(tiles.contains(PixelTile{0, 0}));
    const TileBuffer& tile = *tiles.value(PixelTile{0, 0});
    // Alpha is the fourth byte of a pixel. The line goes from x = 20 to x = 236, so both checked
    // points lie on it, one on each side of the selection's edge at 128.
    const auto alphaAt = [&](int x, int y) { return tile.bits()[y * TileBuffer::rowBytes + x * 4 + 3]; };
    EXPECT_EQ(alphaAt(40, 128), 0);
    EXPECT_GT(alphaAt(200, 128), 0);
}

TEST(StrokeInput, ADocumentThatTurnsReadOnlyAbandonsTheOpenStroke)
{
    Fixture f(blank());
    f.session->beginStroke(at(20, 20), 1);
    ASSERT_TRUE(drain(*f.session));
    ASSERT_TRUE(f.session->stroke().open());
    ASSERT_FALSE(f.session->gpu().layers()[0].tiles.isEmpty());
    // The document turns read-only after the first dab has been painted. The move and the end that
    // follow must not finish the stroke but take it back, leaving no history entry, message or new
    // image generation.
    f.model.setLive(std::make_shared<ViewerLink>());
    ASSERT_TRUE(f.model.readOnly());
    f.session->moveStroke({at(200, 200, 1)});
    f.session->endStroke(false);
    ASSERT_TRUE(drain(*f.session));
    EXPECT_FALSE(f.session->stroke().open());
    EXPECT_TRUE(f.session->gpu().layers()[0].tiles.isEmpty()); // put back
    EXPECT_TRUE(f.session->gpu().history().isEmpty());
    EXPECT_EQ(f.session->message(), QString());
    EXPECT_EQ(f.session->imageGeneration(), 0);

    // A stroke begun read-only does nothing at all.
    f.session->beginStroke(at(20, 20), 1);
    ASSERT_TRUE(drain(*f.session));
    EXPECT_FALSE(f.session->stroke().open());
}

TEST(StrokeInput, AStrokeOnAHiddenLayerShowsTheEnginesMessage)
{
    RastrelGPU gpu = blank();
    // The layer is hidden before the session takes over the compositor. The refusal comes from the
    // engine when the queued work runs, so the message is checked after the drain.
    gpu.layers()[0].visible = false;
    Fixture f(std::move(gpu));
    f.session->beginStroke(at(20, 20), 1);
    f.session->moveStroke({at(40, 20, 1)});
    f.session->endStroke(false);
    ASSERT_TRUE(drain(*f.session));
    EXPECT_EQ(f.session->message(), PaintStroke::layerMessage);
    EXPECT_TRUE(f.session->gpu().layers()[0].tiles.isEmpty());
    EXPECT_EQ(f.session->imageGeneration(), 0); // nothing changed, nothing to save
}

TEST(StrokeInput, CallsOutOfOrderPaintNothing)
{
    Fixture f(blank());
    // A move and an end without a begin are ignored silently: no tile, no history entry and no
    // message.
    f.session->moveStroke({at(20, 20), at(40, 20, 1)});
    f.session->endStroke(false);
    ASSERT_TRUE(drain(*f.session));
    EXPECT_TRUE(f.session->gpu().layers()[0].tiles.isEmpty());
    EXPECT_TRUE(f.session->gpu().history().isEmpty());
    EXPECT_EQ(f.session->message(), QString());
}
