/*
 * Drives PaintStroke against a small RastrelGPU image and reads the result back from the layer's
 * tiles, the undo history and the tile sets that the stroke returns. A stroke runs through begin,
 * any number of samples calls and end, where end(false) keeps the paint as one undo step and
 * end(true) takes it back. Most tests script the exact dabs through a Registered object, so the
 * painted area can be worked out from position and size; the size test uses the brush's own
 * sampler instead. Canvas ties the image, its layer and the stroke together.
 */
#include "core/BrevantError.h"
#include "raster/PaintSelection.h"
#include "raster/PaintStroke.h"
#include "ScriptedDabs.h"
#include "raster/RasterFixture.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cmath>
#include <deque>
#include <limits>

using namespace brevant;
using brevant::testing::bytesOf;
using brevant::testing::SourceStore;

namespace {

using brevant::testing::ScriptedDabs;
using Registered = brevant::testing::RegisteredDabs;

// Size is a diameter: a dab at x = −5 with size 20 spans −15 to 5. The colour is fully opaque, so
// alpha near the centre of a dab comes out high.
BrushDab round(double x, double y, double size, double angle = 0, double roundness = 1)
{
    BrushDab dab;
    dab.x = x;
    dab.y = y;
    dab.size = size;
    dab.angle = angle;
    dab.roundness = roundness;
    dab.color = {0.2f, 0.4f, 0.8f, 1};
    return dab;
}

// Reads the active layer, and a missing tile counts as transparent. Pixel (300, 10) lies in tile
// (1, 0) at column 44, so its alpha is byte (10 · 256 + 44) · 4 + 3 = 10419. Coordinates must not
// be negative, since / and % round towards zero and would give a negative byte index.
int alphaAt(RastrelGPU& gpu, int x, int y)
{
    const TileRef tile = gpu.layer(gpu.activeID())->tiles.value(PixelTile{x / 256, y / 256});
    return tile ? tile->bits()[((y % 256) * 256 + x % 256) * 4 + 3] : 0;
}

// The member order matters: gpu is built first because addLayer and the stroke both use it, and it
// is destroyed last, after the stroke that refers to it.
struct Canvas {
    RastrelGPU gpu;
    QString layer;
    PaintStroke stroke{gpu};
    Canvas(int width, int height) : gpu(width, height), layer(gpu.addLayer(QStringLiteral("Paint"))) { }

    void begin(bool erase = false, bool alphaLock = false, std::shared_ptr<const PaintSelection> selection = nullptr,
               PaintSymmetry symmetry = PaintSymmetry::none, BrushSettings settings = BrushSettings::studioInk())
    {
        stroke.begin(settings, erase, false, SmudgeMode::pull, {}, std::move(selection), symmetry, alphaLock);
    }
    // Queues one list of dabs and sends one blank sample to make the stroke ask for it, so each
    // call is one batch. Returns the tiles that must be loaded before the stroke can draw.
    QSet<PixelTile> paint(ScriptedDabs& dabs, QList<BrushDab> list)
    {
        dabs.script.push_back(std::move(list));
        return stroke.samples({BrushSample{}});
    }
    QList<PixelTile> keys() { return gpu.layer(layer)->tiles.keys(); }
};

} // namespace

// The dab at (256, 256) with size 8 spans 252 to 260 both ways and so touches four tiles, while
// the one at (500, 300) with size 30 runs past the right edge at 512 and must not create a tile
// there.
TEST(PaintStroke, DabsPaintOnlyTilesWithinTheirReachInsideTheImage)
{
    struct Case {
        BrushDab dab;
        QList<PixelTile> tiles;
        int paintedX, paintedY; // a pixel that gets paint, or −1
    };
    const Case cases[] = {
        {round(-200, 100, 10), {}, -1, -1},
        {round(100, -30, 20), {}, -1, -1},
        {round(-5, 100, 20), {{0, 0}}, 2, 100},
        {round(600, 300, 30), {}, -1, -1}, // wholly right of a 512-pixel image
        {round(500, 300, 30), {{1, 1}}, 505, 300},
        {round(256, 256, 8), {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 256, 256},
    };
    for (const Case& c : cases) {
        Registered registered;
        Canvas canvas(512, 400);
        canvas.begin();
        canvas.paint(registered.dabs, {c.dab});
        canvas.stroke.end(false);
        const QList<PixelTile> keys = canvas.keys();
        EXPECT_EQ(QSet<PixelTile>(keys.begin(), keys.end()), QSet<PixelTile>(c.tiles.begin(), c.tiles.end()))
            << c.dab.x << ", " << c.dab.y;
        if (c.paintedX >= 0) {
            EXPECT_GT(alphaAt(canvas.gpu, c.paintedX, c.paintedY), 200);
        }
        // A stroke that touched no tile must not leave an empty undo step.
        EXPECT_EQ(canvas.gpu.history().size(), keys.isEmpty() ? 0 : 1);
    }
}

TEST(PaintStroke, SymmetryMirrorsWithNegatedAngleAndFlip)
{
    Registered registered;
    Canvas canvas(1000, 300);
    canvas.begin(false, false, nullptr, PaintSymmetry::horizontal);
    // An elongated, turned dab shows whether the copy is the mirror image.
    canvas.paint(registered.dabs, {round(10, 100, 16, 0.6, 0.3)});
    canvas.stroke.end(false);
    int painted = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 0; x < 30; ++x) {
            // In an image 1000 pixels wide, column x mirrors to 999 − x.
            const int left = alphaAt(canvas.gpu, x, y), right = alphaAt(canvas.gpu, 999 - x, y);
            EXPECT_NEAR(left, right, 1) << x << ", " << y;
            painted += left > 0;
        }
    // Without this the comparison above would also pass on two blank halves.
    EXPECT_GT(painted, 20);
    EXPECT_GT(alphaAt(canvas.gpu, 990, 100), 200);
    // Not symmetric on its own: the turned ellipse differs from its own mirror.
    int asymmetric = 0;
    // Compares columns at equal distance on both sides of the dab's centre at x = 10: 9 with 10, 8
    // with 11 and so on.
    for (int y = 90; y < 110; ++y)
        for (int x = 0; x < 10; ++x)
            asymmetric += std::abs(alphaAt(canvas.gpu, 9 - x, y) - alphaAt(canvas.gpu, 10 + x, y)) > 20;
    EXPECT_GT(asymmetric, 0);
}

TEST(PaintStroke, SizeIsClampedAndThePlainSamplerPaintsAtIt)
{
    Canvas canvas(2400, 300);
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 10000;
    brush.hardness = 1;
    canvas.begin(false, false, nullptr, PaintSymmetry::none, brush);
    EXPECT_EQ(canvas.stroke.settings().size, 4096);
    BrushSample sample;
    sample.point = QPointF(0, 0);
    canvas.stroke.samples({sample});
    canvas.stroke.end(false);
    // The clamped size 4096 gives a radius of 2048 around x = 0, so 2030 is inside and 2070
    // outside; the requested 10000 would have covered both.
    EXPECT_GT(alphaAt(canvas.gpu, 2030, 10), 200);
    EXPECT_EQ(alphaAt(canvas.gpu, 2070, 10), 0);
    brush.size = 0;
    canvas.begin(false, false, nullptr, PaintSymmetry::none, brush);
    EXPECT_EQ(canvas.stroke.settings().size, PaintStroke::minSize);
    canvas.stroke.end(true);
}

TEST(PaintStroke, CancelRestoresTheSameBuffersAndOneStrokeIsOneStep)
{
    Registered registered;
    Canvas canvas(768, 512);
    PixelLayer* layer = canvas.gpu.layer(canvas.layer);
    const TileRef kept = canvas.gpu.texture();
    std::memset(kept->bits(), 90, TileBuffer::byteCount);
    layer->tiles.insert({0, 0}, kept);
    const auto history = canvas.gpu.history().size();

    canvas.begin();
    canvas.paint(registered.dabs, {round(250, 100, 40), round(400, 300, 60)});
    canvas.paint(registered.dabs, {round(260, 110, 40)});
    // Painting puts another buffer in the tile's place and leaves `kept` untouched, which is what
    // lets cancel and undo put the same one back.
    EXPECT_NE(layer->tiles.value({0, 0}), kept);
    canvas.stroke.end(true);
    EXPECT_EQ(layer->tiles.size(), 1);
    EXPECT_EQ(layer->tiles.value({0, 0}), kept);
    EXPECT_EQ(bytesOf(kept), QByteArray(TileBuffer::byteCount, char(90)));
    EXPECT_EQ(canvas.gpu.history().size(), history);
    EXPECT_FALSE(canvas.gpu.painting());

    canvas.begin();
    canvas.paint(registered.dabs, {round(250, 100, 40), round(400, 300, 60)});
    canvas.paint(registered.dabs, {round(260, 110, 40)});
    canvas.stroke.end(false);
    EXPECT_EQ(canvas.gpu.history().size(), history + 1);
    // The first dab spans x 230 to 270 and adds tile (1, 0) to (0, 0); the one at (400, 300) lies
    // wholly in (1, 1).
    EXPECT_EQ(layer->tiles.size(), 3);
    canvas.gpu.undo(false);
    EXPECT_EQ(layer->tiles.size(), 1);
    EXPECT_EQ(layer->tiles.value({0, 0}), kept);
}

TEST(PaintStroke, BeginRefusesWithItsSentencesAndStaysIdle)
{
    // A tip needs one byte per pixel, so 2 × 2 with 3 bytes is one short. The 5000 × 1 texture tip
    // below has the right byte count and is refused for its dimensions.
    const auto badTip = [] { return BrushTip{2, 2, QByteArray(3, 0)}; };
    struct Case {
        std::function<void(RastrelGPU&, BrushSettings&)> setUp;
        QString message;
    };
    const Case cases[] = {
        {[](RastrelGPU& gpu, BrushSettings&) { gpu.layer(gpu.activeID())->film = FilmEffect::grain; },
         PaintStroke::filmRefusal()},
        {[](RastrelGPU& gpu, BrushSettings&) { gpu.layer(gpu.activeID())->visible = false; },
         PaintStroke::layerMessage},
        {[](RastrelGPU& gpu, BrushSettings&) { gpu.layer(gpu.activeID())->locked = true; }, PaintStroke::layerMessage},
        {[](RastrelGPU& gpu, BrushSettings&) { gpu.setActiveID(QStringLiteral("gone")); }, PaintStroke::layerMessage},
        {[&](RastrelGPU&, BrushSettings& brush) { brush.tip = badTip(); }, DabBitmap::invalidMessage},
        {[&](RastrelGPU&, BrushSettings& brush) {
             brush.dynamics = BrushDynamics{};
             brush.dynamics->dual = BrushDynamics::Dual{};
             brush.dynamics->dual->tip = badTip();
         },
         DabBitmap::invalidMessage},
        {[&](RastrelGPU&, BrushSettings& brush) {
             brush.dynamics = BrushDynamics{};
             brush.dynamics->texture = BrushDynamics::Texture{};
             brush.dynamics->texture->tip = BrushTip{5000, 1, QByteArray(5000, 0)};
         },
         DabBitmap::invalidMessage},
        {[&](RastrelGPU&, BrushSettings& brush) { brush.tip = BrushTip{}; }, DabBitmap::invalidMessage},
    };
    for (const Case& c : cases) {
        Canvas canvas(300, 300);
        BrushSettings brush = BrushSettings::studioInk();
        c.setUp(canvas.gpu, brush);
        try {
            canvas.begin(false, false, nullptr, PaintSymmetry::none, brush);
            ADD_FAILURE() << "began: " << c.message.toStdString();
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_FALSE(canvas.stroke.open());
        EXPECT_FALSE(canvas.gpu.painting());
        // Samples sent to a stroke that never began are ignored: no tile is asked for and none is
        // created.
        EXPECT_TRUE(canvas.stroke.samples({BrushSample{}}).isEmpty());
        EXPECT_TRUE(canvas.keys().isEmpty());
    }
    // The refusal exists in two languages, so the test accepts either text.
    EXPECT_TRUE(PaintStroke::filmRefusal() == PaintStroke::filmMessage
                || PaintStroke::filmRefusal() == PaintStroke::filmMessageDanish);
}

TEST(PaintStroke, SelectionLimitsTilesToItsBoundsAndPaintToItsMask)
{
    Registered registered;
    Canvas canvas(768, 768);
    QPainterPath path;
    path.addRect(QRectF(100, 100, 100, 100));
    canvas.begin(false, false, std::make_shared<PaintSelection>(path));
    // The first dab has radius 150 and would reach four tiles, but the selection lies wholly in
    // (0, 0). The second is outside the selection altogether.
    canvas.paint(registered.dabs, {round(250, 150, 300), round(600, 600, 40)});
    canvas.stroke.end(false);
    EXPECT_EQ(canvas.keys(), (QList<PixelTile>{PixelTile{0, 0}}));
    EXPECT_GT(alphaAt(canvas.gpu, 150, 150), 200);
    // This pixel and the one at (150, 90) are within the dab's radius, so only the selection mask
    // can have kept them clear.
    EXPECT_EQ(alphaAt(canvas.gpu, 210, 150), 0);
    EXPECT_EQ(alphaAt(canvas.gpu, 150, 90), 0);
}

TEST(PaintStroke, PreserveAlphaKeepsAlphaAndEraseIgnoresIt)
{
    for (const bool erase : {false, true}) {
        Registered registered;
        Canvas canvas(256, 256);
        const TileRef tile = canvas.gpu.texture();
        for (int i = 0; i < 256 * 256; ++i)
            tile->bits()[i * 4 + 3] = uchar(i % 200 + 30);
        canvas.gpu.layer(canvas.layer)->tiles.insert({0, 0}, tile);
        canvas.begin(erase, true);
        // The radius of 200 exceeds the 181 or so pixels from the centre to a corner, so the dab
        // covers the whole tile and erasing must lower every pixel.
        canvas.paint(registered.dabs, {round(128, 128, 400)});
        canvas.stroke.end(false);
        const TileRef now = canvas.gpu.layer(canvas.layer)->tiles.value({0, 0});
        int lower = 0;
        for (int i = 0; i < 256 * 256; ++i) {
            if (!erase) {
                EXPECT_EQ(now->bits()[i * 4 + 3], tile->bits()[i * 4 + 3]);
            }
            lower += now->bits()[i * 4 + 3] < tile->bits()[i * 4 + 3];
        }
        if (erase) {
            EXPECT_EQ(lower, 256 * 256);
        }
    }
}

TEST(PaintStroke, ATileWithOnlyAStoredCopyIsLoadedBeforeItIsPainted)
{
    Registered registered;
    Canvas canvas(512, 256);
    SourceStore store;
    PixelLayer* layer = canvas.gpu.layer(canvas.layer);
    const TileRef saved = canvas.gpu.texture();
    std::memset(saved->bits(), 77, TileBuffer::byteCount);
    layer->tiles.insert({1, 0}, saved);
    // Saving before the drop leaves the layer with a stored copy but no tile in memory.
    store.save(canvas.gpu, canvas.layer, {1, 0});
    canvas.gpu.drop({1, 0});
    ASSERT_FALSE(layer->tiles.contains({1, 0}));

    canvas.begin();
    // The dab reaches a new tile and the evicted one: neither is drawn yet.
    const QSet<PixelTile> needed = canvas.paint(registered.dabs, {round(256, 100, 30)});
    // Tile (0, 0) has no stored copy and needs no loading, yet it is not drawn either: the whole
    // batch waits until (1, 0) is there.
    EXPECT_EQ(needed, (QSet<PixelTile>{PixelTile{1, 0}}));
    EXPECT_TRUE(layer->tiles.isEmpty());
    EXPECT_TRUE(canvas.gpu.created().isEmpty());
    // Still waiting until the session has loaded it.
    EXPECT_EQ(canvas.stroke.samples({}), needed);
    ASSERT_TRUE(store.load(canvas.gpu, canvas.layer, {1, 0}));
    // An empty list retries the waiting dabs; an empty result means that they are now drawn.
    EXPECT_TRUE(canvas.stroke.samples({}).isEmpty());
    // Once the tile is painted, its stored copy no longer matches, so the layer must stop
    // referring to it.
    EXPECT_FALSE(layer->sources.contains({1, 0}));
    EXPECT_GT(alphaAt(canvas.gpu, 258, 100), 200);
    EXPECT_GT(alphaAt(canvas.gpu, 250, 100), 200);
    EXPECT_EQ(alphaAt(canvas.gpu, 400, 200), 77); // the stored painting, not a blank tile
    canvas.stroke.end(false);
    canvas.gpu.undo(false);
    EXPECT_EQ(bytesOf(layer->tiles.value({1, 0})), QByteArray(TileBuffer::byteCount, char(77)));
}

// The last dab is finite but far outside the image: turning 1e300 into an integer tile index would
// be undefined, so it has to be dropped before that.
TEST(PaintStroke, NonFiniteDabsAreDropped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Registered registered;
    Canvas canvas(512, 512);
    canvas.begin();
    canvas.paint(registered.dabs, {round(nan, 10, 10), round(10, inf, 10), round(10, 10, inf), round(10, 10, 10, nan),
                                   round(1e300, 10, 10)});
    canvas.stroke.end(false);
    EXPECT_TRUE(canvas.keys().isEmpty());
}

TEST(PaintStroke, DabsWithoutSizePaintNothing)
{
    // Negative sizes turn the dab's quad inside out; it would otherwise reach across whole tiles.
    for (const double size : {0.0, -0.5, -30.0, -1e300}) {
        Registered registered;
        Canvas canvas(512, 512);
        canvas.begin();
        canvas.paint(registered.dabs, {round(128, 128, size)});
        canvas.stroke.end(false);
        EXPECT_TRUE(canvas.keys().isEmpty()) << size;
    }
}

// The tip's bitmap outlives the stroke and is reused by the next begin if size and bytes are
// equal; one changed byte is enough to build another, and a brush without a tip clears it.
TEST(PaintStroke, UnchangedBitmapsAreNotRebuilt)
{
    Canvas canvas(64, 64);
    BrushSettings brush = BrushSettings::studioInk();
    const QByteArray bytes(16, char(200));
    brush.tip = BrushTip{4, 4, bytes};
    canvas.begin(false, false, nullptr, PaintSymmetry::none, brush);
    canvas.stroke.end(true);
    const auto first = canvas.stroke.tip();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->levels.size(), 3u);
    canvas.begin(false, false, nullptr, PaintSymmetry::none, brush);
    canvas.stroke.end(true);
    EXPECT_EQ(canvas.stroke.tip(), first);
    QByteArray changed = bytes;
    changed[5] = 1;
    brush.tip = BrushTip{4, 4, changed};
    canvas.begin(false, false, nullptr, PaintSymmetry::none, brush);
    canvas.stroke.end(true);
    EXPECT_NE(canvas.stroke.tip(), first);
    brush.tip.reset();
    canvas.begin(false, false, nullptr, PaintSymmetry::none, brush);
    canvas.stroke.end(true);
    EXPECT_FALSE(canvas.stroke.tip());
}
