/*
 * Drives `flood` on a fake session and checks what it selects or paints, and when it must leave
 * things alone. `flood` puts a step in the session's queue; the step waits for tiles, searches for
 * the connected region, then combines it with the selection or, for a fill, waits again and paints
 * the layer. A table runs that path for one case after another: prepare, call, change something,
 * settle, check. `FloodSession` supplies the document state as plain fields and can change them in
 * the middle of a wait. Settings changed between the call and `settle` show what is fixed at call
 * time.
 */
#include "model/EditorModel.h"
#include "raster/FakePaintSession.h"
#include "raster/PaintFlood.h"
#include "raster/PaintFloodFill.h"
#include "raster/PaintSelection.h"

#include <QImage>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <array>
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
// Bytes run red, green, blue, alpha with the colour premultiplied by alpha, so half-opaque green
// reads (0, 128, 0, 128).
const Pixel kClear{0, 0, 0, 0};
const Pixel kWall{0, 0, 255, 255};
const Pixel kBlock{255, 0, 0, 255};

// Finds the tile by division and the byte by remainder, so it is for coordinates of zero and up. A
// tile the layer does not hold counts as clear, which lets tests ask about untouched areas.
Pixel at(const PixelLayer& layer, int x, int y)
{
    const TileRef tile = layer.tiles.value({x / side, y / side});
    if (!tile)
        return kClear;
    const uchar* p = tile->bits() + (y % side) * TileBuffer::rowBytes + (x % side) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Writes straight into the tiles, which adds no entry to the history; `expectNothing` depends on
// that. Where `colour` gives no value the old pixel stays.
void paint(RastrelGPU& gpu, const QString& id, const QRect& rect,
           const std::function<std::optional<Pixel>(int, int)>& colour)
{
    PixelLayer& layer = *gpu.layer(id);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const std::optional<Pixel> p = colour(x, y);
            if (!p)
                continue;
            const PixelTile key{x / side, y / side};
            // A tile is made at its first painted pixel, so wholly unpainted areas stay without
            // one and a test can tell whether a fill created it.
            if (!layer.tiles.contains(key))
                layer.tiles.insert(key, gpu.texture());
            uchar* bytes = layer.tiles[key]->bits() + (y % side) * TileBuffer::rowBytes + (x % side) * 4;
            for (int c = 0; c < 4; ++c)
                bytes[c] = uchar((*p)[size_t(c)]);
        }
    gpu.invalidate();
}

// The outline of the square from (10, 10) to (40, 40): its inside is 29 × 29 pixels.
bool onWall(int x, int y)
{
    // Both ends are inclusive, which closes the one-pixel wall at its corners and leaves columns
    // and rows 11 to 39 inside.
    const bool within = x >= 10 && x <= 40 && y >= 10 && y <= 40;
    return within && (x == 10 || x == 40 || y == 10 || y == 40);
}
constexpr int kInside = 29 * 29;

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The session with an open document, its settings set by the test, and a hook into each wait
// for tiles (numbered from 1) to change things while the step waits.
class FloodSession : public FakePaintSession {
public:
    // Makes a second layer and returns to the first, so that tests work on `base` with something
    // above it. The colour gives fills a known pixel, (0, 255, 0, 255) at full strength.
    FloodSession(int width, int height) : FakePaintSession(width, height)
    {
        base = gpu().activeID();
        top = gpu().addLayer(QStringLiteral("Top"));
        gpu().setActiveID(base);
        settings.color = QStringLiteral("#00FF00");
        settings.opacity.reset();
    }

    // Plays a closed document by returning null while the model itself stays alive.
    QPointer<EditorModel> model() const override { return closed ? nullptr : document.get(); }
    bool readOnly() const override { return locked; }
    bool current() const override { return open; }
    const BrushSettings& brush() const override { return settings; }
    double tolerance() const override { return range; }
    bool sampleMerged() const override { return merged; }
    bool alphaLock() const override { return keepAlpha; }
    // Records the wait, loads the tiles, then runs the hook, so a change made there meets the step
    // just as it resumes. The keys are copied into `waited` before they are moved on. When loading
    // throws, the hook is skipped but the wait is still recorded.
    QCoro::Task<void> ensure(QSet<PixelTile> keys, bool includeHidden) override
    {
        ++waits;
        waited.push_back(keys);
        co_await FakePaintSession::ensure(std::move(keys), includeHidden);
        if (duringWait)
            duringWait(*this, waits);
    }

    // The walled square on the active layer and a block inside it on the layer above.
    void walls()
    {
        paint(gpu(), base, QRect(0, 0, gpu().width(), gpu().height()),
              [](int x, int y) { return onWall(x, y) ? std::optional(kWall) : std::nullopt; });
        // Columns and rows 20 to 24, which makes the 25 pixels that the merged case subtracts.
        paint(gpu(), top, QRect(20, 20, 5, 5), [](int, int) { return kBlock; });
    }
    const PixelLayer& baseLayer() { return *gpu().layer(base); }
    double selected() const { return selection() ? selection()->region().area() : 0; }
    bool selects(double x, double y) const { return selection() && selection()->path().contains(QPointF(x, y)); }

    QString base;
    QString top;
    std::unique_ptr<EditorModel> document = std::make_unique<EditorModel>(QByteArray());
    bool closed = false;
    bool locked = false;
    bool open = true;
    BrushSettings settings = BrushSettings::studioInk();
    double range = 0.1;
    bool merged = false;
    bool keepAlpha = false;
    int waits = 0;
    std::vector<QSet<PixelTile>> waited;
    // The wait number lets a case act on the search, wait 1, or on the second load that a fill
    // makes, wait 2.
    std::function<void(FloodSession&, int wait)> duringWait;
};

// One row of the table, its fields in the order the test uses them. `none` stands in where nothing
// is to be done, since calling an empty std::function would throw. An empty `message` means that
// none may appear.
struct FloodCase {
    const char* name;
    QSize image;
    std::function<void(FloodSession&)> before; // before the call
    QPointF point;
    bool fill;
    PaintCombine combine;
    std::function<void(FloodSession&)> meanwhile; // after the call, before the step runs
    QString message;
    std::function<void(FloodSession&)> expect;
};

const auto none = [](FloodSession&) {};

// Fits only cases that start without a selection, since it demands that none exists afterwards.
void expectNothing(FloodSession& s)
{
    EXPECT_EQ(s.selection(), nullptr);
    EXPECT_EQ(s.changes, 0);
    EXPECT_TRUE(s.gpu().history().isEmpty());
}

// The layer's pixels are as `walls` painted them.
void expectWallsOnly(FloodSession& s)
{
    // ASSERT leaves this helper at the first wrong pixel, so one fault does not print thousands of
    // lines.
    for (int y = 0; y < s.gpu().height(); ++y)
        for (int x = 0; x < s.gpu().width(); ++x)
            ASSERT_EQ(at(s.baseLayer(), x, y), onWall(x, y) ? kWall : kClear) << x << "," << y;
}

} // namespace

TEST(FloodStep, SelectsOrFillsTheConnectedRegionOrStopsAsItShould)
{
    // The message expected of the striped case: its rows 1 to 399 have 300 separate clear pixels
    // each, 119,700 spans, which is past the limit of 100,000.
    const QString detail = PaintFlood::detailMessage;
    const std::vector<FloodCase> cases{
        {"a transparent seed selects its walled area, the layer above ignored",
         {64, 64},
         [](FloodSession& s) { s.walls(); },
         {15.5, 15.5},
         false,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) {
             // A tolerance of 0.1 allows byte differences up to 25; the wall differs by 255 in
             // blue and alpha, so the region ends there with 841 pixels.
             EXPECT_EQ(s.selected(), kInside);
             EXPECT_TRUE(s.selects(22.5, 22.5));
             EXPECT_FALSE(s.selects(5, 5));
             EXPECT_FALSE(s.selects(10.5, 20));
             EXPECT_EQ(s.changes, 0);
         }},
        {"sample-merged sees the layer above",
         {64, 64},
         [](FloodSession& s) {
             s.walls();
             s.merged = true;
         },
         {15.5, 15.5},
         false,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) {
             // The block is a hole in the region: 841 - 25 = 816 pixels. Point (26.5, 22.5) lies
             // to its right, so the search went round it.
             EXPECT_EQ(s.selected(), kInside - 25);
             EXPECT_FALSE(s.selects(22.5, 22.5));
             EXPECT_TRUE(s.selects(26.5, 22.5));
         }},
        {"a hidden layer is not sampled",
         {64, 64},
         [](FloodSession& s) {
             s.walls();
             s.merged = true;
             s.gpu().layer(s.top)->visible = false;
         },
         {15.5, 15.5},
         false,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) { EXPECT_EQ(s.selected(), kInside); }},
        {"a stored tile is loaded before it is read",
         {64, 64},
         [](FloodSession& s) {
             // The walls exist here as a stored picture and the layer has just a reference to it.
             // If the search ran before the load, the layer would seem clear and 4,096 pixels
             // would be selected instead of 841.
             QImage tile(side, side, QImage::Format_RGBA8888_Premultiplied);
             tile.fill(Qt::transparent);
             for (int y = 0; y < 64; ++y)
                 for (int x = 0; x < 64; ++x)
                     if (onWall(x, y))
                         tile.setPixelColor(x, y, QColor(0, 0, 255));
             s.images.insert(QStringLiteral("walls"), tile);
             s.gpu().layer(s.base)->sources.insert({0, 0}, QStringLiteral("walls"));
         },
         {15.5, 15.5},
         false,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) { EXPECT_EQ(s.selected(), kInside); }},
        {"the region combines with the selection",
         {64, 64},
         [](FloodSession& s) {
             s.walls();
             // This square lies outside the walls and does not touch the region, so its 16 pixels
             // add to the 841.
             setSelection(s, rectPath(QRectF(0, 0, 4, 4)), PaintCombine::replace);
         },
         {15.5, 15.5},
         false,
         PaintCombine::add,
         none,
         {},
         [](FloodSession& s) {
             EXPECT_EQ(s.selected(), kInside + 16);
             EXPECT_TRUE(s.selects(1, 1));
         }},
        {"the tolerance is the one at call time",
         {64, 64},
         [](FloodSession& s) { s.walls(); },
         {15.5, 15.5},
         false,
         PaintCombine::replace,
         [](FloodSession& s) { s.range = 1; },
         {},
         [](FloodSession& s) { EXPECT_EQ(s.selected(), kInside); }},
        {"4,096 × 4,096 is accepted",
         {4096, 4096},
         none,
         {4095.5, 0},
         false,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) { EXPECT_EQ(s.selected(), 4096.0 * 4096.0); }},
        {"4,097 × 4,096 is refused",
         {4097, 4096},
         none,
         {1, 1},
         false,
         PaintCombine::replace,
         none,
         PaintFloodFill::sizeMessage,
         expectNothing},
        {"a region of too many spans is refused",
         {600, 400},
         [](FloodSession& s) {
             // Columns of one pixel hanging from the top row: every other pixel of each row.
             paint(s.gpu(), s.base, QRect(0, 1, 600, 399),
                   [](int x, int) { return x % 2 ? std::optional(kWall) : std::nullopt; });
         },
         {0, 0},
         false,
         PaintCombine::replace,
         none,
         detail,
         expectNothing},
        {"a fill inside a selection stays inside it",
         {64, 64},
         [](FloodSession& s) { setSelection(s, rectPath(QRectF(8, 8, 16, 16)), PaintCombine::replace); },
         {10, 10},
         true,
         PaintCombine::replace,
         // The selection is the one at call time.
         [](FloodSession& s) { s.setSelectionValue(nullptr); },
         {},
         [](FloodSession& s) {
             // `meanwhile` has dropped the selection, yet the fill below keeps to it. It was taken
             // when `flood` was called, and the fill does not bring it back.
             EXPECT_EQ(s.selection(), nullptr);
             for (int y = 0; y < 64; ++y)
                 for (int x = 0; x < 64; ++x) {
                     const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
                     ASSERT_EQ(at(s.baseLayer(), x, y), inside ? (Pixel{0, 255, 0, 255}) : kClear) << x << "," << y;
                 }
             EXPECT_EQ(s.changes, 1);
             EXPECT_EQ(s.gpu().history().size(), 1);
         }},
        {"a fill keeps the selection and the other layers",
         {64, 64},
         [](FloodSession& s) {
             s.walls();
             setSelection(s, rectPath(QRectF(0, 0, 30, 64)), PaintCombine::replace);
             s.settings.opacity = 0.5;
         },
         {15.5, 15.5},
         true,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) {
             EXPECT_TRUE(s.selects(1, 1));
             // Half of 255 is 127.5, so either rounding is accepted. The colour falls with the
             // alpha because it is premultiplied.
             EXPECT_NEAR(at(s.baseLayer(), 15, 15)[1], 128, 1);
             EXPECT_NEAR(at(s.baseLayer(), 15, 15)[3], 128, 1);
             // x = 30 is the selection's open edge, so column 29 is the last one filled though the
             // region runs on to 39.
             EXPECT_EQ(at(s.baseLayer(), 30, 15), kClear) << "outside the selection";
             EXPECT_EQ(at(s.baseLayer(), 5, 5), kClear) << "outside the region";
             EXPECT_EQ(at(*s.gpu().layer(s.top), 22, 22), kBlock);
         }},
        {"with the alpha lock a fill lands only where the layer has alpha",
         {64, 64},
         [](FloodSession& s) {
             // The left half is half-opaque grey. With the tolerance at 1 the seed on the clear
             // right half still reaches it, so the two halves differ only in what the lock allows.
             paint(s.gpu(), s.base, QRect(0, 0, 32, 64), [](int, int) { return Pixel{64, 64, 64, 128}; });
             s.range = 1;
             s.keepAlpha = true;
         },
         {40, 40},
         true,
         PaintCombine::replace,
         [](FloodSession& s) { s.keepAlpha = false; },
         {},
         [](FloodSession& s) {
             // The lock keeps the alpha of 128 and replaces the colour with green scaled to that
             // alpha. It holds although `meanwhile` turned it off after the call.
             EXPECT_EQ(at(s.baseLayer(), 5, 5), (Pixel{0, 128, 0, 128}));
             EXPECT_EQ(at(s.baseLayer(), 40, 40), kClear);
         }},
        {"without the lock it covers the region",
         {64, 64},
         [](FloodSession& s) {
             paint(s.gpu(), s.base, QRect(0, 0, 32, 64), [](int, int) { return Pixel{64, 64, 64, 128}; });
             s.range = 1;
         },
         {40, 40},
         true,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) {
             EXPECT_EQ(at(s.baseLayer(), 5, 5), (Pixel{0, 255, 0, 255}));
             EXPECT_EQ(at(s.baseLayer(), 40, 40), (Pixel{0, 255, 0, 255}));
         }},
        {"a point left of the image", {64, 64}, none, {-0.5, 3}, false, PaintCombine::replace, none, {}, expectNothing},
        {"a point on the right edge", {64, 64}, none, {64, 3}, true, PaintCombine::replace, none, {}, expectNothing},
        {"a point below the image", {64, 64}, none, {3, 64}, false, PaintCombine::replace, none, {}, expectNothing},
        {"a point that is not a number",
         {64, 64},
         none,
         {std::numeric_limits<double>::quiet_NaN(), 3},
         true,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"no layer has the active id",
         {64, 64},
         [](FloodSession& s) { s.gpu().setActiveID(QStringLiteral("gone")); },
         {3, 3},
         false,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"the active layer changes during the wait for tiles",
         {64, 64},
         [](FloodSession& s) { s.duringWait = [](FloodSession& f, int) { f.gpu().setActiveID(f.top); }; },
         {3, 3},
         false,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"the active layer changes during the fill's wait",
         {64, 64},
         [](FloodSession& s) {
             // Wait 1 is left alone so that the search succeeds; the change comes between finding
             // the region and painting it.
             s.duringWait = [](FloodSession& f, int wait) {
                 if (wait == 2)
                     f.gpu().setActiveID(f.top);
             };
         },
         {3, 3},
         true,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"the document turns read-only during the fill's wait",
         {64, 64},
         [](FloodSession& s) { s.duringWait = [](FloodSession& f, int wait) { f.locked = wait == 2; }; },
         {3, 3},
         true,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"a read-only document is not filled",
         {64, 64},
         [](FloodSession& s) { s.locked = true; },
         {3, 3},
         true,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"a read-only document may still be selected in",
         {64, 64},
         [](FloodSession& s) { s.locked = true; },
         {3, 3},
         false,
         PaintCombine::replace,
         none,
         {},
         [](FloodSession& s) { EXPECT_EQ(s.selected(), 64 * 64); }},
        {"the session is replaced during the wait",
         {64, 64},
         [](FloodSession& s) { s.duringWait = [](FloodSession& f, int) { f.open = false; }; },
         {3, 3},
         false,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"the document closes during the wait",
         {64, 64},
         [](FloodSession& s) { s.duringWait = [](FloodSession& f, int) { f.closed = true; }; },
         {3, 3},
         true,
         PaintCombine::replace,
         none,
         {},
         expectNothing},
        {"a tile that cannot be loaded",
         {64, 64},
         [](FloodSession& s) {
             s.walls();
             // The broken reference is on the layer above, and merged sampling is off, yet the
             // load still fails: the wait covers layers that are not sampled.
             s.gpu().layer(s.top)->sources.insert({0, 0}, QStringLiteral("missing"));
         },
         {15.5, 15.5},
         true,
         PaintCombine::replace,
         none,
         QStringLiteral("Cannot read image tile."),
         [](FloodSession& s) {
             expectNothing(s);
             expectWallsOnly(s);
         }},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        FloodSession session(c.image.width(), c.image.height());
        c.before(session);
        // The call returns before the step has run, which leaves room for `meanwhile`; `settle`
        // then runs the queue to its end.
        flood(session, c.point, c.fill, c.combine);
        c.meanwhile(session);
        ASSERT_TRUE(session.settle());
        EXPECT_EQ(session.message(), c.message);
        c.expect(session);
    }
}

// A fill makes the whole image resident for the search, then again the tiles under its region.
TEST(FloodStep, AFillLoadsTheWholeImageThenTheTilesUnderItsRegion)
{
    FloodSession session(600, 300);
    // The wall runs the full height at column 300 and cuts the image in two, so the region is
    // columns 0 to 299.
    paint(session.gpu(), session.base, QRect(300, 0, 1, 300), [](int, int) { return kWall; });
    const QSet<PixelTile> all = session.gpu().allKeys();
    flood(session, {10, 10}, true, PaintCombine::replace);
    ASSERT_TRUE(session.settle());
    ASSERT_EQ(session.waited.size(), 2u);
    EXPECT_EQ(session.waited[0], all);
    // The third column of tiles lies wholly right of the wall, so the second load does not ask for
    // it again.
    EXPECT_EQ(session.waited[1], (QSet<PixelTile>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(at(session.baseLayer(), 299, 299), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(session.baseLayer(), 301, 0), kClear);
    EXPECT_FALSE(session.baseLayer().tiles.contains(PixelTile{2, 0})) << "no tile right of the wall was made";
}
