/*
 * Checks what paint actions do to layers, tiles, undo history and memory use, and what the
 * eyedropper does to the brush. The first tests call the engine's apply() directly; the later ones
 * queue a step with paintAction() or sampleColor() on a session and let it run with settle(), so a
 * test can change the session between the two. Pixels are written by paint(), mostly from
 * pattern(), and read back by at(), which lets a moved or mirrored pixel be traced to its origin.
 * A refused action is recognised by unchanged tile buffers and an empty history.
 */
#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "raster/FakePaintSession.h"
#include "raster/PaintAction.h"
#include "raster/PaintSelection.h"

#include <QImage>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace brevant;
using brevant::testing::FakePaintSession;

namespace {

constexpr int side = TileBuffer::side;
using Pixel = std::array<int, 4>;
// What at() gives both for a missing tile and for a tile's transparent pixel; tests that must tell
// them apart look at the layer's tiles.
const Pixel kClear{0, 0, 0, 0};

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The pixel of a layer, zero where it has no tile.
Pixel at(const PixelLayer& layer, int x, int y)
{
    // Splits the position into tile and place within it: x = 257, y = 3 is tile (1, 0), column 1,
    // row 3. The four bytes are returned as stored, with colour premultiplied by alpha, so
    // half-covered red reads 128, 0, 0, 128.
    const TileRef tile = layer.tiles.value({x / side, y / side});
    if (!tile)
        return kClear;
    const uchar* p = tile->bits() + (y % side) * TileBuffer::rowBytes + (x % side) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The id has to name an existing layer, since the result of the lookup is dereferenced at once.
Pixel at(RastrelGPU& gpu, const QString& id, int x, int y) { return at(*gpu.layer(id), x, y); }

// Writes pixels into a layer through fresh buffers, as a finished stroke leaves them.
void paint(RastrelGPU& gpu, const QString& id, const QRect& rect, const std::function<Pixel(int x, int y)>& colour)
{
    PixelLayer& layer = *gpu.layer(id);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const PixelTile key{x / side, y / side};
            // A tile is made when the first pixel falls on it, so a painted rectangle creates just
            // the tiles it touches.
            if (!layer.tiles.contains(key))
                layer.tiles.insert(key, gpu.texture());
            const Pixel p = colour(x, y);
            uchar* bytes = layer.tiles[key]->bits() + (y % side) * TileBuffer::rowBytes + (x % side) * 4;
            // Bytes go straight into the buffer without an undo step. Tests rely on this when they
            // expect an empty history after a refused action, or exactly one step after a move.
            for (int c = 0; c < 4; ++c)
                bytes[c] = uchar(p[size_t(c)]);
        }
    // The engine can't notice writes made directly into its buffers, so it has to be told.
    gpu.invalidate();
}

// Opaque colours that differ at every pixel of a small image.
Pixel pattern(int x, int y) { return {(x * 7) & 0xFF, (y * 11) & 0xFF, (x * 3 + y * 5) & 0xFF, 255}; }

// Fills the whole image with opaque pixels, creating its tiles in the process.
void paintPattern(RastrelGPU& gpu, const QString& id)
{
    paint(gpu, id, QRect(0, 0, gpu.width(), gpu.height()), pattern);
}

// Gives the error's sentence, or nothing if the act went through, so that the text can be
// compared. Other exceptions pass on and fail the test.
std::optional<QString> failure(const std::function<void()>& act)
{
    try {
        act();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return std::nullopt;
}

// Shortens the engine call with defaults of opaque red and no alpha lock. The blue passed along is
// the second colour, which matters for gradients.
QPainterPath apply(RastrelGPU& gpu, PaintAction action, const QPainterPath& region, QPointF from = {}, QPointF to = {},
                   const QString& color = QStringLiteral("#FF0000"), double alpha = 1, bool lock = false)
{
    return gpu.apply(action, region, from, to, color, QStringLiteral("#0000FF"), alpha, lock);
}

// The layers by identity of their tiles: a refused action leaves every buffer where it was.
std::vector<QHash<PixelTile, TileRef>> tilesOf(const RastrelGPU& gpu)
{
    // Comparing two such snapshots tells whether a buffer was replaced, added or removed, even
    // where the new pixels would look the same.
    std::vector<QHash<PixelTile, TileRef>> tiles;
    for (const PixelLayer& layer : gpu.layers())
        tiles.push_back(layer.tiles);
    return tiles;
}

bool sameRegion(const QPainterPath& a, const QPainterPath& b)
{
    const PaintRegion ra = PaintRegion::fromPath(a), rb = PaintRegion::fromPath(b);
    // Nothing may be left over in either direction, so two paths with different outlines of one
    // shape count as equal. The last condition keeps two empty regions from passing.
    return ra.subtracted(rb).area() < 1e-6 && rb.subtracted(ra).area() < 1e-6 && ra.area() > 0;
}

// The session with an open document, whose writability, currency and tool settings a test sets.
class ActionSession : public FakePaintSession {
public:
    ActionSession(int width, int height) : FakePaintSession(width, height) { }

    // A closed session gives no model, as if the document had gone while a step was waiting.
    QPointer<EditorModel> model() const override { return closed ? nullptr : document.get(); }
    bool readOnly() const override { return locked; }
    bool current() const override { return open; }
    const BrushSettings& brush() const override { return settings; }
    void setBrushColor(const QString& color) override { settings.color = color; }
    bool alphaLock() const override { return keepAlpha; }
    QString gradientEnd() const override { return end; }
    QCoro::Task<void> ensure(QSet<PixelTile> keys, bool includeHidden) override
    {
        // Noted before the load is awaited and before the keys are moved away, so a test sees what
        // was asked for whatever comes of it.
        ensured.unite(keys);
        co_await FakePaintSession::ensure(std::move(keys), includeHidden);
    }

    std::unique_ptr<EditorModel> document = std::make_unique<EditorModel>(QByteArray());
    // The switches below are read through the overrides at the time a step asks, so a test may
    // turn them before queueing the step or while it waits.
    bool closed = false;
    bool locked = false;
    bool open = true;
    BrushSettings settings;
    bool keepAlpha = false;
    QString end = QStringLiteral("#FFFFFF");
    QSet<PixelTile> ensured;
};

// Returns the very object that was set, because undo is expected to bring back that same selection
// and not an equal copy.
std::shared_ptr<const PaintSelection> select(PaintSession& session, const QRectF& rect)
{
    auto selection = std::make_shared<const PaintSelection>(rectPath(rect));
    session.setSelectionValue(selection);
    return selection;
}

} // namespace

// Each refusal in its place in the order: the setup breaks every later rule too, so a check
// made out of order gives a later message.
TEST(PixelAction, RefusalsComeInTheirOrderAndChangeNothing)
{
    struct Case {
        const char* name;
        PaintAction action;
        std::function<void(RastrelGPU&)> setup;
        QString message;
    };
    // Adds layers up to the limit and then makes the painted layer active again, so the rest of a
    // setup works on that one.
    const auto crowd = [](RastrelGPU& gpu) {
        const QString active = gpu.activeID();
        while (gpu.layers().size() < RastrelGPU::layerLimit)
            gpu.addLayer(QStringLiteral("More"));
        gpu.setActiveID(active);
    };
    // Breaks three rules at once: the image is full, and the layer is locked and a film layer.
    const auto everything = [&](RastrelGPU& gpu) {
        crowd(gpu);
        PixelLayer& layer = *gpu.layer(gpu.activeID());
        layer.locked = true;
        layer.film = FilmEffect{};
    };
    // The order that follows: active and visible layer, paint layer, lock, room for a new layer.
    // The film case, for instance, is also locked and full, yet must report the film. Copy may
    // read a locked layer and so gets as far as the layer limit.
    const std::vector<Case> cases{
        {"unknown layer", PaintAction::fill,
         [&](RastrelGPU& gpu) {
             everything(gpu);
             gpu.setActiveID(QStringLiteral("gone"));
         },
         RastrelGPU::activeLayerMessage},
        {"hidden", PaintAction::cut,
         [&](RastrelGPU& gpu) {
             everything(gpu);
             gpu.layer(gpu.activeID())->visible = false;
         },
         RastrelGPU::activeLayerMessage},
        {"film", PaintAction::cut, everything, RastrelGPU::paintLayerMessage},
        {"locked cut", PaintAction::cut,
         [&](RastrelGPU& gpu) {
             crowd(gpu);
             gpu.layer(gpu.activeID())->locked = true;
         },
         RastrelGPU::lockedLayerMessage},
        {"locked fill", PaintAction::fill, [&](RastrelGPU& gpu) { gpu.layer(gpu.activeID())->locked = true; },
         RastrelGPU::lockedLayerMessage},
        {"copy at 256 layers", PaintAction::copy,
         [&](RastrelGPU& gpu) {
             crowd(gpu);
             gpu.layer(gpu.activeID())->locked = true;
         },
         RastrelGPU::layersFullMessage},
        {"cut at 256 layers", PaintAction::cut, crowd, RastrelGPU::layersFullMessage},
    };
    for (const Case& c : cases) {
        RastrelGPU gpu(300, 300);
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        paintPattern(gpu, id);
        c.setup(gpu);
        // Taken after the setup, so that only what the refused action itself does can make a
        // difference.
        const auto tiles = tilesOf(gpu);
        const qsizetype layers = gpu.layers().size();
        EXPECT_EQ(failure([&] { apply(gpu, c.action, rectPath(QRectF(10, 10, 50, 50))); }), c.message) << c.name;
        EXPECT_EQ(tilesOf(gpu), tiles) << c.name;
        EXPECT_EQ(gpu.layers().size(), layers) << c.name;
        EXPECT_TRUE(gpu.history().isEmpty()) << c.name;
    }
}

TEST(PixelAction, WarpsOverTheirSizeAndRegionsMovedOffTheImageAreRefused)
{
    struct Case {
        const char* name;
        QSize image;
        PaintAction action;
        QRectF region;
        QPointF to;
        QString message;
    };
    // 4000 × 2100 is 8,400,000 pixels and refused, while the 8,386,816 of the last check pass. The
    // strip of 16,385 × 4 has a small area, so only its length can be at fault. Moved up by 60,
    // the square from y 10 to 60 ends at 0 and only touches the edge, which counts as outside.
    const std::vector<Case> cases{
        {"bulge over 8 megapixels",
         {4000, 2100},
         PaintAction::bulge,
         {0, 0, 4000, 2100},
         {0.5, 0},
         RastrelGPU::warpSizeMessage},
        {"perspective over 16,384 across",
         {16385, 4},
         PaintAction::perspective,
         {0, 0, 16385, 4},
         {0.5, 0},
         RastrelGPU::warpSizeMessage},
        {"moved wholly off", {300, 300}, PaintAction::move, {10, 10, 50, 50}, {400, 0}, RastrelGPU::outsideMessage},
        {"moved off upwards", {300, 300}, PaintAction::move, {10, 10, 50, 50}, {0, -60}, RastrelGPU::outsideMessage},
    };
    for (const Case& c : cases) {
        RastrelGPU gpu(c.image.width(), c.image.height());
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        paint(gpu, id, QRect(0, 0, 4, 4), pattern);
        const auto tiles = tilesOf(gpu);
        EXPECT_EQ(failure([&] { apply(gpu, c.action, rectPath(c.region), {}, c.to); }), c.message) << c.name;
        EXPECT_EQ(tilesOf(gpu), tiles) << c.name;
        EXPECT_TRUE(gpu.history().isEmpty()) << c.name;
    }
    // 2,896 × 2,896 is just under the limit.
    RastrelGPU gpu(2896, 2896);
    gpu.addLayer(QStringLiteral("Paint"));
    EXPECT_EQ(failure([&] {
                  apply(gpu, PaintAction::bulge, rectPath(QRectF(0, 0, 2896, 2896)), {}, {0.5, 0});
              }),
              std::nullopt);
}

TEST(PixelAction, FillCoversTheRegionOrOnlyWhatTheLayerCoversUnderTheLock)
{
    RastrelGPU gpu(300, 300);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    // One opaque dot in the first tile and one half-covered dot in tile (1, 1). Under the lock a
    // fill may colour these two pixels and nothing else.
    paint(gpu, id, QRect(50, 60, 1, 1), [](int, int) { return Pixel{0, 0, 255, 255}; });
    paint(gpu, id, QRect(270, 270, 1, 1), [](int, int) { return Pixel{0, 0, 128, 128}; });
    const QPainterPath whole = rectPath(QRectF(0, 0, 300, 300));

    apply(gpu, PaintAction::fill, whole, {}, {}, QStringLiteral("#FF0000"), 1, true);
    EXPECT_EQ(at(gpu, id, 50, 60), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(gpu, id, 270, 270), (Pixel{128, 0, 0, 128})) << "the colour changes, the alpha stays";
    // Neighbours of the dot and far corners, some in tiles without a buffer: the locked fill must
    // neither spread nor leave colour there.
    for (const QPoint p : {QPoint(0, 0), QPoint(49, 60), QPoint(51, 60), QPoint(50, 61), QPoint(299, 299)})
        EXPECT_EQ(at(gpu, id, p.x(), p.y()), kClear) << p.x() << "," << p.y();

    // Without the lock, at half opacity over the dot and over nothing; unreadable text is the
    // fallback colour.
    gpu.undo(false);
    apply(gpu, PaintAction::fill, rectPath(QRectF(40, 40, 20, 30)), {}, {}, QStringLiteral("#00FF00"), 0.5, false);
    // Half green over nothing is stored premultiplied: 255 · 0.5 is about 128 in green and in
    // alpha. Over the opaque blue dot, green and blue both come to about 128 while alpha stays
    // 255.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(at(gpu, id, 41, 41)[size_t(c)], (Pixel{0, 128, 0, 128})[size_t(c)], 1);
    EXPECT_NEAR(at(gpu, id, 50, 60)[1], 128, 1);
    EXPECT_NEAR(at(gpu, id, 50, 60)[2], 128, 1);
    EXPECT_EQ(at(gpu, id, 50, 60)[3], 255);
    // The region runs from x 40 to 60, so 59 is its last column; 39 and 60 must stay empty.
    EXPECT_EQ(at(gpu, id, 39, 41), kClear);
    EXPECT_EQ(at(gpu, id, 60, 41), kClear);
    apply(gpu, PaintAction::fill, rectPath(QRectF(200, 0, 10, 10)), {}, {}, QStringLiteral("green?"), 1, false);
    // The fallback is #203B30, the colour a fresh brush has in the eyedropper test.
    EXPECT_EQ(at(gpu, id, 205, 5), (Pixel{0x20, 0x3B, 0x30, 255}));
}

TEST(PixelAction, AGradientKeepsItsEndColoursBeyondBothEnds)
{
    struct Case {
        QPointF from, to;
        int before, middle, after; // the last column in the start colour, halfway, the first in the end colour
    };
    // Starting at x = 0 there is no column before the gradient, so `before` is −1 and the first
    // loop does nothing. Starting at 40, column 39 is the last plain one and 140 the first in the
    // end colour.
    for (const Case& c : {Case{{0, 0}, {100, 0}, -1, 50, 100}, Case{{40, 5}, {140, 5}, 39, 90, 140}}) {
        RastrelGPU gpu(256, 8);
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        gpu.apply(PaintAction::gradient, rectPath(QRectF(0, 0, 256, 8)), c.from, c.to, QStringLiteral("#000000"),
                  QStringLiteral("#FFFFFF"), 1, false);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x <= c.before; ++x)
                ASSERT_EQ(at(gpu, id, x, y), (Pixel{0, 0, 0, 255})) << x;
            for (int x = c.after; x < 256; ++x)
                ASSERT_EQ(at(gpu, id, x, y), (Pixel{255, 255, 255, 255})) << x;
            // One column is worth 255 / 100, about 2.5 steps, so a tolerance of 3 allows a shift
            // of about one column. The next check makes sure that the ramp rises in the right
            // direction.
            EXPECT_NEAR(at(gpu, id, c.middle, y)[0], 128, 3);
            EXPECT_LT(at(gpu, id, c.middle - 10, y)[0], at(gpu, id, c.middle + 10, y)[0]);
        }
    }
}

TEST(PixelAction, ClearMakesTheRegionTransparentAndCreatesNoTiles)
{
    RastrelGPU gpu(600, 600);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    paint(gpu, id, QRect(0, 0, 256, 256), pattern);
    // This region lies in tile (1, 1), which was never painted. Clearing must not create an empty
    // buffer there, as it would only cost memory.
    apply(gpu, PaintAction::clear, rectPath(QRectF(300, 300, 200, 200)));
    EXPECT_EQ(gpu.layer(id)->tiles.size(), 1);

    // From (100, 200) to (300, 400), over four tiles of which one exists. The pixels just left of
    // and above the corner show that the clearing starts exactly at the edge.
    apply(gpu, PaintAction::clear, rectPath(QRectF(100, 200, 200, 200)));
    EXPECT_EQ(gpu.layer(id)->tiles.keys(), QList<PixelTile>{PixelTile{}});
    EXPECT_EQ(at(gpu, id, 100, 200), kClear);
    EXPECT_EQ(at(gpu, id, 255, 255), kClear);
    EXPECT_EQ(at(gpu, id, 99, 200), pattern(99, 200));
    EXPECT_EQ(at(gpu, id, 100, 199), pattern(100, 199));
}

TEST(PixelAction, CopyAndCutPutTheRegionOnANewLayerAboveTheSource)
{
    for (const PaintAction action : {PaintAction::copy, PaintAction::cut}) {
        RastrelGPU gpu(600, 300);
        const QString below = gpu.addLayer(QStringLiteral("Below"));
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        gpu.addLayer(QStringLiteral("Above"));
        gpu.setActiveID(id);
        paintPattern(gpu, id);
        gpu.layer(id)->locked = action == PaintAction::copy; // copying from a locked layer is allowed
        // Remembers the source's buffers, to show at the end that a copy didn't replace them.
        const QHash<PixelTile, TileRef> source = gpu.layer(id)->tiles;
        const QRectF region(200, 50, 100, 100); // across two tiles

        apply(gpu, action, rectPath(region));
        ASSERT_EQ(gpu.layers().size(), 4);
        // Index 2 is directly above the source at index 1, and the former upper layer moves to 3.
        // A new layer put on top of everything would show up here.
        const PixelLayer& made = gpu.layers()[2];
        EXPECT_EQ(gpu.layers()[1].id, id);
        EXPECT_EQ(gpu.layers()[0].id, below);
        EXPECT_EQ(made.name, QStringLiteral("Selection"));
        EXPECT_EQ(gpu.activeID(), made.id);
        EXPECT_TRUE(made.visible && !made.locked && !made.film && made.opacity == 1 && made.sources.isEmpty());
        EXPECT_EQ(made.tiles.size(), 2);
        // Two corners of the region and the pixels on both sides of the tile edge at 256; the
        // second list lies one pixel outside each of the four sides.
        for (const QPoint p : {QPoint(200, 50), QPoint(299, 149), QPoint(255, 100), QPoint(256, 100)}) {
            EXPECT_EQ(at(made, p.x(), p.y()), pattern(p.x(), p.y()));
            EXPECT_EQ(at(gpu, id, p.x(), p.y()), action == PaintAction::cut ? kClear : pattern(p.x(), p.y()));
        }
        for (const QPoint p : {QPoint(199, 50), QPoint(300, 100), QPoint(250, 49), QPoint(250, 150)}) {
            EXPECT_EQ(at(made, p.x(), p.y()), kClear);
            EXPECT_EQ(at(gpu, id, p.x(), p.y()), pattern(p.x(), p.y()));
        }
        if (action == PaintAction::copy) {
            EXPECT_EQ(gpu.layer(id)->tiles, source) << "copy shares the source's buffers untouched";
        }
    }
}

TEST(PixelAction, CopyWorksAt255LayersAndMakes256)
{
    RastrelGPU gpu(64, 64);
    // Stops one short of the limit, so the first copy must still succeed and the second, with 256
    // layers present, must not.
    while (gpu.layers().size() < 255)
        gpu.addLayer(QStringLiteral("Paint"));
    paintPattern(gpu, gpu.activeID());
    apply(gpu, PaintAction::copy, rectPath(QRectF(0, 0, 10, 10)));
    EXPECT_EQ(gpu.layers().size(), 256);
    EXPECT_EQ(failure([&] { apply(gpu, PaintAction::copy, rectPath(QRectF(0, 0, 10, 10))); }),
              RastrelGPU::layersFullMessage);
}

// Pixel i of a mirrored span comes from pixel doubled − 1 − i; pixels edges meet pixel edges.
TEST(PixelAction, FlipsMirrorAboutTheRoundedDoubledCentre)
{
    struct Case {
        const char* name;
        PaintAction action;
        QRectF region;
        int doubled; // the rounded doubled centre
    };
    // The doubled centre is left plus right: 10 + 21 = 31, so column 10 is filled from 31 − 1 − 10
    // = 20. Halves round up: 10 + 20.5 = 30.5 becomes 31, and 260 + 270.5 = 530.5 becomes 531. The
    // rows 250 to 261 add up to 511 and cross the tile edge at 256.
    const std::vector<Case> cases{
        {"x 10 to 21", PaintAction::flipX, {10, 5, 11, 20}, 31},
        {"doubled 30.5", PaintAction::flipX, {10, 5, 10.5, 20}, 31},
        {"doubled −0.5 leftwards", PaintAction::flipX, {260, 5, 10.5, 20}, 531}, // 530.5
        {"y across a tile edge", PaintAction::flipY, {3, 250, 20, 11}, 511},
        {"doubled 30.5 down", PaintAction::flipY, {3, 10, 20, 10.5}, 31},
    };
    for (const Case& c : cases) {
        RastrelGPU gpu(600, 300);
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        paintPattern(gpu, id);
        // The far edge becomes the near one: for the region 10 to 20.5 with doubled centre 31, the
        // result runs from 10.5 to 21. Rounding thus shifts the region by up to half a pixel.
        const QRectF mirrored =
            c.action == PaintAction::flipX
                ? QRectF(c.doubled - c.region.right(), c.region.top(), c.region.width(), c.region.height())
                : QRectF(c.region.left(), c.doubled - c.region.bottom(), c.region.width(), c.region.height());
        const QPainterPath result = apply(gpu, c.action, rectPath(c.region));
        EXPECT_TRUE(sameRegion(result, rectPath(mirrored))) << c.name;
        // Pixels wholly inside the mirrored region show their mirror image; far ones stay.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 600; ++x) {
                // Pixels cut by an edge of either region are skipped, as their mix of old and new
                // colour isn't the subject. Those wholly inside must match exactly, those clear of
                // both regions must be untouched.
                const QRectF pixel(x, y, 1, 1);
                if (mirrored.contains(pixel)) {
                    const int sx = c.action == PaintAction::flipX ? c.doubled - 1 - x : x;
                    const int sy = c.action == PaintAction::flipY ? c.doubled - 1 - y : y;
                    ASSERT_EQ(at(gpu, id, x, y), pattern(sx, sy)) << c.name << " " << x << "," << y;
                } else if (!pixel.intersects(c.region.united(mirrored))) {
                    ASSERT_EQ(at(gpu, id, x, y), pattern(x, y)) << c.name << " " << x << "," << y;
                }
            }
    }
}

TEST(PixelAction, AFlipOfAnUnevenShapeMirrorsTheShape)
{
    RastrelGPU gpu(300, 300);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    paintPattern(gpu, id);
    // A stem from x 100 to 110 and a foot reaching to 140. United into one region, the two
    // rectangles no longer share an inner edge that could affect the outline.
    QPainterPath ell = rectPath(QRectF(100, 100, 10, 40));
    ell.addRect(QRectF(110, 130, 30, 10));
    ell = PaintRegion::fromPath(ell).united(PaintRegion::fromPath(rectPath(QRectF(110, 130, 30, 10)))).path();
    const QPainterPath result = apply(gpu, PaintAction::flipX, ell);
    // Bounds 100 to 140: mirrored about 120, the foot now points left.
    QPainterPath expected = rectPath(QRectF(130, 100, 10, 40));
    expected = PaintRegion::fromPath(expected).united(PaintRegion::fromPath(rectPath(QRectF(100, 130, 30, 10)))).path();
    EXPECT_TRUE(sameRegion(result, expected));
    // The doubled centre is 100 + 140 = 240, so column 135 comes from 240 − 1 − 135 = 104 and
    // column 101, below, from 138.
    EXPECT_EQ(at(gpu, id, 135, 105), pattern(104, 105));
    EXPECT_EQ(at(gpu, id, 105, 105), kClear) << "left of the old stem, now outside the shape";
    EXPECT_EQ(at(gpu, id, 101, 135), pattern(138, 135));
}

TEST(PixelAction, AMoveGoesByTheRoundedOffset)
{
    RastrelGPU gpu(300, 300);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    paintPattern(gpu, id);
    const QPainterPath result = apply(gpu, PaintAction::move, rectPath(QRectF(10, 10, 20, 20)), {5, 5}, {17.5, 1.6});
    EXPECT_TRUE(sameRegion(result, rectPath(QRectF(23, 7, 20, 20)))); // (12.5, −3.4) → (13, −3)
    // The first and the last pixel of the square, each moved by (13, −3): (10, 10) to (23, 7) and
    // (29, 29) to (42, 26). The pixel checked next, (10, 29), belonged only to the old place and
    // must be empty.
    EXPECT_EQ(at(gpu, id, 23, 7), pattern(10, 10));
    EXPECT_EQ(at(gpu, id, 42, 26), pattern(29, 29));
    EXPECT_EQ(at(gpu, id, 10, 29), kClear);
    // Lifting the pixels and putting them down again is one undo step, not two.
    EXPECT_EQ(gpu.history().size(), 1);
}

TEST(PixelAction, WarpAmountsBeyondTheLimitActAsTheLimit)
{
    for (const PaintAction action : {PaintAction::bulge, PaintAction::perspective}) {
        // Each amount is applied to a freshly painted image, so the results can be compared whole.
        const auto warped = [&](double amount) {
            RastrelGPU gpu(200, 150);
            const QString id = gpu.addLayer(QStringLiteral("Paint"));
            paintPattern(gpu, id);
            apply(gpu, action, rectPath(QRectF(20, 10, 150, 120)), {}, {amount, 7});
            QList<Pixel> pixels;
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 200; ++x)
                    pixels.append(at(gpu, id, x, y));
            return pixels;
        };
        // The limit is 0.75 in both directions. The comparisons with 0.5 below guard against a
        // warp that ignores its amount, for which the first two checks would hold as well.
        EXPECT_EQ(warped(2), warped(0.75));
        EXPECT_EQ(warped(-1), warped(-0.75));
        EXPECT_NE(warped(0.75), warped(0.5));
        EXPECT_NE(warped(-0.75), warped(-0.5));
    }
}

TEST(PixelAction, WarpsUnderTheLockKeepTheLayersAlpha)
{
    RastrelGPU gpu(100, 100);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    // A half-covered disc of pattern: the warp moves colour, and the lock keeps the coverage.
    paint(gpu, id, QRect(0, 0, 100, 100), [](int x, int y) {
        return (x - 50) * (x - 50) + (y - 50) * (y - 50) < 900 ? Pixel{x, y, 0, 255} : kClear;
    });
    // Records the coverage before the warp, row by row, so pixel (x, y) is found again at y · 100
    // + x.
    std::vector<int> alphas;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            alphas.push_back(at(gpu, id, x, y)[3]);
    apply(gpu, PaintAction::bulge, rectPath(QRectF(0, 0, 100, 100)), {}, {0.5, 0}, {}, 1, true);
    bool moved = false;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(at(gpu, id, x, y)[3], alphas[size_t(y * 100 + x)]) << x << "," << y;
            // Red and green hold the pixel's own position, so a shift of colour shows. At least
            // one must have occurred, or an action that does nothing would pass the alpha check.
            moved |= at(gpu, id, x, y) != (alphas[size_t(y * 100 + x)] ? Pixel{x, y, 0, 255} : kClear);
        }
    EXPECT_TRUE(moved);
}

TEST(PixelAction, NonFiniteInputsAndEmptyRegionsChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        PaintAction action;
        QPainterPath region;
        QPointF from, to;
    };
    const QPainterPath square = rectPath(QRectF(10, 10, 30, 30));
    const std::vector<Case> cases{
        {"bulge NaN", PaintAction::bulge, square, {}, {nan, 0}},
        {"perspective infinite", PaintAction::perspective, square, {}, {inf, 0}},
        {"gradient NaN", PaintAction::gradient, square, {nan, 0}, {10, 0}},
        {"move infinite", PaintAction::move, square, {0, 0}, {0, -inf}},
        {"empty", PaintAction::fill, QPainterPath(), {}, {}},
        {"a line",
         PaintAction::fill,
         [] {
             QPainterPath p;
             p.moveTo(5, 5);
             p.lineTo(50, 5);
             return p;
         }(),
         {},
         {}},
    };
    for (const Case& c : cases) {
        RastrelGPU gpu(100, 100);
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        paintPattern(gpu, id);
        const auto tiles = tilesOf(gpu);
        // The region comes back as it was given and no error is thrown. A caller that adopts the
        // result as its selection therefore keeps what it had.
        EXPECT_EQ(apply(gpu, c.action, c.region, c.from, c.to), c.region) << c.name;
        EXPECT_EQ(tilesOf(gpu), tiles) << c.name;
        EXPECT_TRUE(gpu.history().isEmpty()) << c.name;
    }
}

TEST(PixelAction, EveryFailureAfterTheChecksLeavesTheImageAndTheBudgetAsTheyWere)
{
    RastrelGPU gpu(4096, 4096);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    // Fill the budget to within a few tiles: the fill of 256 tiles runs out half way.
    while (gpu.residentBytes() <= RastrelGPU::budgetLimit - 8 * RastrelGPU::tileBytes)
        gpu.layer(id)->tiles.insert({int(gpu.layer(id)->tiles.size() % 16), int(gpu.layer(id)->tiles.size() / 16)},
                                    gpu.texture());
    // Brings the byte count in line with the tiles that are really held, so that the comparison
    // after the failure starts from a true figure.
    gpu.recount();
    const qint64 bytes = gpu.residentBytes();
    const auto tiles = tilesOf(gpu);
    EXPECT_EQ(failure([&] { apply(gpu, PaintAction::fill, rectPath(QRectF(0, 0, 4096, 4096))); }),
              RastrelGPU::budgetMessage);
    // The tiles made before the budget ran out must be given back. If their bytes stayed counted,
    // each failed attempt would leave less room for the next.
    EXPECT_EQ(gpu.residentBytes(), bytes);
    EXPECT_EQ(tilesOf(gpu), tiles);
    EXPECT_TRUE(gpu.history().isEmpty());
}

TEST(PixelAction, UndoRestoresLayersAndTilesAndRedoTheResult)
{
    for (const PaintAction action : PaintActions::allCases) {
        RastrelGPU gpu(300, 300);
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        paint(gpu, id, QRect(0, 0, 200, 300), pattern); // the right tile column stays empty
        const auto before = tilesOf(gpu);
        const QString active = gpu.activeID();
        // One pair of points serves each action: a warp reads 0.5 as its amount, a move rounds
        // (0.5, 7) to (1, 7), and a gradient gets a direction. The region crosses the tile edge at
        // 256 and reaches into the unpainted part.
        apply(gpu, action, rectPath(QRectF(150, 40, 120, 80)), {0, 0}, {0.5, 7});
        const auto after = tilesOf(gpu);
        const QString activeAfter = gpu.activeID();
        // Without a visible effect, the undo checks that follow would hold for an action that did
        // nothing.
        EXPECT_NE(after, before) << PaintActions::rawValue(action).toStdString();
        gpu.undo(false);
        EXPECT_EQ(tilesOf(gpu), before) << PaintActions::rawValue(action).toStdString();
        // Copy and cut make their new layer active, so undo and redo have to switch the active
        // layer along with the tiles.
        EXPECT_EQ(gpu.activeID(), active);
        gpu.undo(true);
        EXPECT_EQ(tilesOf(gpu), after) << PaintActions::rawValue(action).toStdString();
        EXPECT_EQ(gpu.activeID(), activeAfter);
    }
}

// Through the session's queue.

TEST(PaintActionStep, CopyAndCutClearTheSelectionChooseMoveAndUndoAsAWhole)
{
    for (const PaintAction action : {PaintAction::copy, PaintAction::cut}) {
        ActionSession session(300, 300);
        RastrelGPU& gpu = session.gpu();
        const QString id = gpu.activeID();
        paintPattern(gpu, id);
        const QList<PixelLayer> layersBefore = gpu.layers();
        const auto selection = select(session, QRectF(20, 20, 40, 40));
        // An old message shows whether a successful step clears it.
        session.setMessage(QStringLiteral("old news"));

        // This only queues the step; settle() lets it run. With no region given, the selection is
        // used.
        paintAction(session, action, {}, {}, std::nullopt);
        ASSERT_TRUE(session.settle());
        EXPECT_EQ(session.message(), QString());
        EXPECT_EQ(session.changes, 1);
        EXPECT_EQ(session.selection(), nullptr);
        // Move is chosen so that the new layer can be dragged at once.
        EXPECT_EQ(session.tool(), PaintTool::move);
        ASSERT_EQ(gpu.layers().size(), 2);
        const QList<PixelLayer> layersAfter = gpu.layers();
        EXPECT_EQ(at(gpu, gpu.activeID(), 30, 30), pattern(30, 30));
        EXPECT_EQ(at(gpu, gpu.activeID(), 10, 30), kClear);
        EXPECT_EQ(at(gpu, id, 30, 30), action == PaintAction::cut ? kClear : pattern(30, 30));

        gpu.undo(false);
        // The selection isn't part of the layers, yet it has to follow the engine's undo, as the
        // very object that was selected before.
        EXPECT_EQ(session.selection(), selection);
        ASSERT_EQ(gpu.layers().size(), 1);
        EXPECT_EQ(gpu.layers()[0].tiles, layersBefore[0].tiles);
        EXPECT_EQ(gpu.activeID(), id);
        gpu.undo(true);
        EXPECT_EQ(session.selection(), nullptr);
        ASSERT_EQ(gpu.layers().size(), 2);
        EXPECT_EQ(gpu.layers()[0].tiles, layersAfter[0].tiles);
        EXPECT_EQ(gpu.layers()[1].tiles, layersAfter[1].tiles);
        EXPECT_EQ(gpu.activeID(), layersAfter[1].id);
    }
}

TEST(PaintActionStep, FlipsAndMovesSelectWhatTheyProducedAndUndoRestoresIt)
{
    struct Case {
        PaintAction action;
        QPointF to;
        QRectF expected;
    };
    // The flipped square runs from 20 to 60 and lands on itself, so only a new object shows that
    // the selection was replaced. Moved by 270, the square spans 290 to 330, and the image edge at
    // 300 leaves a width of 10.
    for (const Case& c :
         {Case{PaintAction::flipX, {}, {20, 20, 40, 40}}, Case{PaintAction::move, {30, -5}, {50, 15, 40, 40}},
          Case{PaintAction::move, {270, 0}, {290, 20, 10, 40}}}) {
        ActionSession session(300, 300);
        RastrelGPU& gpu = session.gpu();
        paintPattern(gpu, gpu.activeID());
        const auto selection = select(session, QRectF(20, 20, 40, 40));
        paintAction(session, c.action, {}, c.to, std::nullopt);
        ASSERT_TRUE(session.settle());
        EXPECT_EQ(session.message(), QString());
        const auto now = session.selection();
        ASSERT_TRUE(now);
        EXPECT_NE(now, selection);
        EXPECT_TRUE(sameRegion(now->path(), rectPath(c.expected)));
        // Flips and moves leave the tool alone, whereas copy and cut switch to move.
        EXPECT_EQ(session.tool(), PaintTool::paint);
        gpu.undo(false);
        EXPECT_EQ(session.selection(), selection);
        gpu.undo(true);
        EXPECT_EQ(session.selection(), now);
    }
}

TEST(PaintActionStep, OtherActionsKeepTheSelectionAndUseTheSessionsSettings)
{
    ActionSession session(300, 300);
    RastrelGPU& gpu = session.gpu();
    const QString id = gpu.activeID();
    paint(gpu, id, QRect(25, 25, 1, 1), [](int, int) { return Pixel{0, 0, 255, 255}; });
    const auto selection = select(session, QRectF(20, 20, 40, 40));
    session.settings.color = QStringLiteral("#00FF00");
    // With the lock on, the green fill may colour only the dot at (25, 25); the empty rest of the
    // selection stays empty.
    session.keepAlpha = true;
    paintAction(session, PaintAction::fill, {}, {}, std::nullopt);
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.selection(), selection);
    EXPECT_EQ(at(gpu, id, 25, 25), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(gpu, id, 30, 30), kClear);

    session.keepAlpha = false;
    session.settings.opacity = 0.5;
    session.settings.color = QStringLiteral("#FF0000");
    // A region passed in takes precedence over the selection, which is still set: (30, 30) lies in
    // the selection and must stay clear.
    paintAction(session, PaintAction::fill, {}, {}, rectPath(QRectF(100, 100, 10, 10)));
    ASSERT_TRUE(session.settle());
    // The given region, at the brush's opacity.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(at(gpu, id, 105, 105)[size_t(c)], (Pixel{128, 0, 0, 128})[size_t(c)], 1);
    EXPECT_EQ(at(gpu, id, 30, 30), kClear);
    EXPECT_EQ(session.changes, 2);
}

TEST(PaintActionStep, StopsSilentlyWhenItShouldNotAct)
{
    struct Case {
        const char* name;
        std::function<void(ActionSession&)> before; // at call time
        std::function<void(ActionSession&)> meanwhile; // after the call, before the step runs
        PaintAction action;
        QPointF to;
    };
    const auto none = [](ActionSession&) {};
    // A step checks the session when it runs, not only when it is queued, hence the cases with a
    // change in between. A move is also tied to the layer and selection it was queued for; were it
    // applied to others, it would shift pixels the user never dragged. Offsets of 0.4 round to
    // zero.
    const std::vector<Case> cases{
        {"model gone", [](ActionSession& s) { s.closed = true; }, none, PaintAction::fill, {}},
        {"read-only", [](ActionSession& s) { s.locked = true; }, none, PaintAction::fill, {}},
        {"read-only meanwhile", none, [](ActionSession& s) { s.locked = true; }, PaintAction::fill, {}},
        {"session closed", [](ActionSession& s) { s.open = false; }, none, PaintAction::clear, {}},
        {"move rounds to nothing", none, none, PaintAction::move, {0.4, -0.4}},
        {"move after the layer changed",
         none,
         [](ActionSession& s) { s.gpu().setActiveID(s.gpu().addLayer(QStringLiteral("Other"))); },
         PaintAction::move,
         {5, 5}},
        {"move after the selection changed",
         none,
         [](ActionSession& s) { select(s, QRectF(0, 0, 10, 10)); },
         PaintAction::move,
         {5, 5}},
        {"move with a non-finite offset", none, none, PaintAction::move, {std::nan(""), 5}},
    };
    for (const Case& c : cases) {
        ActionSession session(300, 300);
        RastrelGPU& gpu = session.gpu();
        paintPattern(gpu, gpu.activeID());
        select(session, QRectF(20, 20, 40, 40));
        c.before(session);
        const auto tiles = tilesOf(gpu);
        const auto selection = session.selection();
        paintAction(session, c.action, {}, c.to, std::nullopt);
        c.meanwhile(session);
        // Read after the interference, because two of the cases replace the layer or the selection
        // themselves; the step has to leave whatever is there now.
        const auto selectionMeanwhile = session.selection();
        ASSERT_TRUE(session.settle()) << c.name;
        EXPECT_EQ(session.message(), QString()) << c.name;
        EXPECT_EQ(session.changes, 0) << c.name;
        EXPECT_EQ(session.selection(), selectionMeanwhile) << c.name;
        EXPECT_TRUE(gpu.history().isEmpty()) << c.name;
        // Only the painted layer is compared, since one case adds a second.
        EXPECT_EQ(gpu.layers()[0].tiles, tiles[0]) << c.name;
    }
}

TEST(PaintActionStep, MoreThan768TilesAreRefusedBeforeAnyLoading)
{
    // 28 × 28 = 784 tiles; the whole image without a selection.
    ActionSession session(28 * side, 28 * side);
    paintAction(session, PaintAction::fill, {}, {}, std::nullopt);
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.message(), PaintActions::areaMessage);
    // Nothing was requested, so the count is checked before loading; loading first would fill
    // memory for an action that can't go ahead.
    EXPECT_TRUE(session.ensured.isEmpty());
    EXPECT_TRUE(session.gpu().layers()[0].tiles.isEmpty());
    // 768 exactly is allowed: 32 × 24.
    ActionSession allowed(32 * side, 24 * side);
    paintAction(allowed, PaintAction::clear, {}, {}, std::nullopt);
    ASSERT_TRUE(allowed.settle());
    EXPECT_EQ(allowed.message(), QString());
    // The whole permitted area is asked for, even for clearing a layer without tiles.
    EXPECT_EQ(allowed.ensured.size(), 768);
}

TEST(PaintActionStep, ErrorsOfTheStepBecomeTheMessage)
{
    ActionSession session(300, 300);
    paintPattern(session.gpu(), session.gpu().activeID());
    select(session, QRectF(20, 20, 40, 40));
    // The square from 20 to 60 would land beyond 500 in an image 300 wide. The engine throws, and
    // the step turns that into a message without counting a change.
    paintAction(session, PaintAction::move, {}, {500, 0}, std::nullopt);
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.message(), RastrelGPU::outsideMessage);
    EXPECT_EQ(session.changes, 0);

    session.gpu().layers()[0].locked = true;
    paintAction(session, PaintAction::flipY, {}, {}, std::nullopt);
    ASSERT_TRUE(session.settle());
    // The new error replaces the former one, and the failed step before it didn't block the queue.
    EXPECT_EQ(session.message(), RastrelGPU::lockedLayerMessage);
}

TEST(PaintActionStep, TheMovePreviewGoesHoweverAMoveEnds)
{
    // Three endings: an offset that rounds to zero, a move that succeeds, and one that the engine
    // refuses as outside the image.
    for (const QPointF to : {QPointF(0.4, 0.2), QPointF(12, 3), QPointF(900, 0)}) {
        ActionSession session(300, 300);
        RastrelGPU& gpu = session.gpu();
        paintPattern(gpu, gpu.activeID());
        const auto selection = select(session, QRectF(20, 20, 40, 40));
        gpu.previewMove(selection, QPointF(12, 3));
        ASSERT_TRUE(gpu.movement());
        // Kept aside because the keys vanish together with the preview. Clearing the dirty state
        // next makes sure that what is found later was marked by the ending.
        const QSet<PixelTile> shown = gpu.movement()->keys;
        gpu.dirty().clear();
        paintAction(session, PaintAction::move, {}, to, std::nullopt);
        ASSERT_TRUE(session.settle());
        EXPECT_FALSE(gpu.movement()) << to.x();
        // The tiles the preview covered have to be redrawn, or its last picture would remain on
        // screen.
        EXPECT_TRUE(gpu.dirty().contains(shown)) << to.x();
        EXPECT_TRUE(gpu.needsDraw());
    }
}

// A tile stored but not resident, right of a selection whose mirror image reaches one pixel
// into it: it is loaded before the flip, so it keeps its pixels.
TEST(PaintActionStep, AFlipLoadsTheTilesItsMirrorImageReaches)
{
    ActionSession session(600, 256);
    RastrelGPU& gpu = session.gpu();
    const QString id = gpu.activeID();
    paint(gpu, id, QRect(0, 0, 256, 256), pattern);
    // The pattern goes on from column 256, so the stored tile continues the painted one. It is
    // opaque, so premultiplying changes no value.
    QImage stored(side, side, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const Pixel p = pattern(x + 256, y);
            stored.setPixelColor(x, y, QColor(p[0], p[1], p[2], p[3]));
        }
    session.images.insert(QStringLiteral("stored-tile"), stored);
    // The tile is known only by this source and has no buffer until the step loads it.
    gpu.layer(id)->sources.insert({1, 0}, QStringLiteral("stored-tile"));
    // Bounds 200.7 to 255.9: the doubled centre 456.6 rounds to 457, the mirror reaches 256.3.
    select(session, QRectF(200.7, 10, 55.2, 100));
    paintAction(session, PaintAction::flipX, {}, {}, std::nullopt);
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.message(), QString());
    EXPECT_TRUE(session.ensured.contains(PixelTile{1, 0}));
    // Starts at 257 because the mirrored edge at 256.3 covers part of column 256. If the flip had
    // written into an unloaded tile, the remaining columns would be empty.
    for (int y = 0; y < side; ++y)
        for (int x = 257; x < 512; ++x)
            ASSERT_EQ(at(gpu, id, x, y), pattern(x, y)) << x << "," << y;
    EXPECT_FALSE(gpu.layer(id)->sources.contains(PixelTile{1, 0})) << "the tile was rewritten";
}

TEST(Eyedropper, TakesAnOpaquePixelIntoTheBrushAndLeavesTransparentOnesAlone)
{
    struct Case {
        std::array<uchar, 4> centre;
        PaintTool tool;
        QString color;
        PaintTool after;
    };
    // A transparent centre changes neither colour nor tool. Half-covered pixels are divided by
    // their alpha: 64 · 255 / 128 gives 128, or 80 in hex, and 32 gives 64, or 40. The sample tool
    // hands over to paint after a hit, while the bucket stays chosen.
    const std::vector<Case> cases{
        {{0, 0, 0, 0}, PaintTool::sample, QStringLiteral("#203B30"), PaintTool::sample},
        {{255, 128, 0, 255}, PaintTool::sample, QStringLiteral("#FF8000"), PaintTool::paint},
        {{64, 0, 32, 128}, PaintTool::sample, QStringLiteral("#800040"), PaintTool::paint},
        {{10, 20, 30, 255}, PaintTool::bucket, QStringLiteral("#0A141E"), PaintTool::bucket},
    };
    for (const Case& c : cases) {
        ActionSession session(50, 50);
        session.setTool(c.tool);
        PaintLoupePixels pixels;
        std::fill(pixels.bytes.begin(), pixels.bytes.end(), uchar(200)); // every other pixel opaque grey
        // The pixels form a 9 × 9 square, and row 4, column 4 is its middle. A wrong position
        // would pick up the grey of the others.
        std::copy(c.centre.begin(), c.centre.end(), pixels.bytes.begin() + (4 * 9 + 4) * 4);
        session.loupe = pixels;
        const PaintPick pick{QPoint(7, 8), std::nullopt, QPoint(7, 8), std::nullopt, 3, false};
        sampleColor(session, pick);
        ASSERT_TRUE(session.settle());
        EXPECT_EQ(session.picks, QList<PaintPick>{pick});
        EXPECT_EQ(session.brush().color, c.color);
        EXPECT_EQ(session.tool(), c.after);
    }
    // A closed session takes nothing; a failed read becomes the message.
    ActionSession session(50, 50);
    session.open = false;
    session.loupe = PaintLoupePixels{};
    // Opaque white would be taken if the closed session were read, so the unchanged brush colour
    // proves that it wasn't.
    session.loupe->bytes.fill(255);
    sampleColor(session, {});
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.brush().color, QStringLiteral("#203B30"));
    session.open = true;
    // With no pixels to hand out, the read fails while the session is open, so this time the user
    // gets a message.
    session.loupe.reset();
    sampleColor(session, {});
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.message(), QStringLiteral("Unable to sample the image."));
}
