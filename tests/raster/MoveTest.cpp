/*
 * Checks moving a layer's pixels at three levels, then the colour loupe. First moveTile, which
 * builds one output tile from an old tile and up to four source tiles, is compared with a slow
 * per-pixel reference. Then the preview, commit and undo of RastrelGPU run on small layered
 * images, where previewMove changes only what is composited and commitMove replaces the layer's
 * tiles. The preview rounds an offset and the commit cuts it toward zero, so many expectations
 * depend on which of the two is called. Several cases first composite the image to empty the dirty
 * set, because a later check on that set would otherwise prove nothing. The last tests read 9 × 9
 * blocks through a coroutine and turn pixels into hex colours.
 */
#include "RasterFixture.h"

#include "core/BrevantError.h"
#include "raster/MoveKernel.h"
#include "raster/PaintSelection.h"

#include <QCoro/QCoroTask>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <vector>

using namespace brevant;
using namespace brevant::testing;

namespace {

// Masks hold one byte per pixel, so they are side * side bytes, while tiles hold four. Several
// cases further down write 256 and 255 as plain numbers for the tile's size and last pixel, so
// they hold only for a side of 256.
constexpr int side = TileBuffer::side;
using Pixel = std::array<int, 4>;

// Copies the four bytes in storage order. Nothing is checked: x and y must lie in 0 to side - 1,
// and the tile must not be null.
Pixel pixelOf(const uchar* tile, int x, int y)
{
    const uchar* p = tile + y * TileBuffer::rowBytes + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Premultiplied pixels of every alpha.
void randomPixels(uchar* bits, std::mt19937& random)
{
    for (int i = 0; i < side * side; ++i) {
        // The alpha is drawn first because it limits the colours. Taking the remainder by alpha +
        // 1 lets a channel reach alpha itself and avoids a division by zero at alpha 0, where all
        // three colours become 0.
        const unsigned alpha = random() % 256;
        for (int c = 0; c < 3; ++c)
            bits[4 * i + c] = uchar(random() % (alpha + 1));
        bits[4 * i + 3] = uchar(alpha);
    }
}

// The move of one pixel written from its description: what stays of the old pixel outside the
// selection, and the pixel that moves here, weighted by its coverage, laid over it.
int scaled(int a, int b) { return (a * b + 127) / 255; }

// Works out one output pixel in plain integers, as the yardstick for every kernel variant.
// Equality is exact, so the rounding and its order count: each product goes through scaled on its
// own, for example scaled(200, 128) = 25727 / 255 = 100. A null tile reads as transparent, and a
// null mask as coverage 0.
Pixel referencePixel(const MoveTile& tile, int px, int py)
{
    const auto at = [](const uchar* bytes, int x, int y) -> Pixel {
        return bytes ? pixelOf(bytes, x, y) : Pixel{0, 0, 0, 0};
    };
    const auto coverage = [](const uchar* mask, int x, int y) { return mask ? int(mask[y * side + x]) : 0; };
    Pixel remain{0, 0, 0, 0};
    // Without a mask the whole layer moves, so nothing remains and the old tile is not even read.
    if (tile.masked) {
        const Pixel old = at(tile.old, px, py);
        // With a missing mask the coverage is 0 and keep is 255, which leaves the old pixel
        // unchanged, since scaled(a, 255) gives back a.
        const int keep = 255 - (tile.old ? coverage(tile.oldMask, px, py) : 0);
        for (int c = 0; c < 4; ++c)
            remain[size_t(c)] = scaled(old[size_t(c)], keep);
    }
    Pixel moved{0, 0, 0, 0};
    // The origin is the image point whose pixel lands on the output tile's pixel (0, 0), so this
    // is where the arriving pixel comes from. It may lie outside the image, and then nothing
    // arrives, even if a source tile has bytes there.
    const int sx = tile.originX + px, sy = tile.originY + py;
    if (sx >= 0 && sy >= 0 && sx < tile.imageWidth && sy < tile.imageHeight) {
        // The remainder of a negative number is negative in C++, so side is added and the
        // remainder taken again. With origin -1 the start is column 255: px 0 gives tx 255, which
        // is image column -1 and already rejected, and px 1 gives tx 256, the first column of the
        // next tile.
        const int tx = px + ((tile.originX % side) + side) % side;
        const int ty = py + ((tile.originY % side) + side) % side;
        // The four sources are numbered by position: 0 is the upper left, 1 its right neighbour, 2
        // the one below and 3 the diagonal one. tx and ty stay below 2 * side, so one comparison
        // per axis is enough.
        const size_t which = size_t((tx >= side ? 1 : 0) + (ty >= side ? 2 : 0));
        const Pixel source = at(tile.source[which], tx % side, ty % side);
        const int weight = tile.masked ? coverage(tile.sourceMask[which], tx % side, ty % side) : 255;
        for (int c = 0; c < 4; ++c)
            moved[size_t(c)] = scaled(source[size_t(c)], weight);
    }
    Pixel out;
    // Source-over on premultiplied values: a moved channel of 100 with alpha 128 over a remaining
    // 200 gives 100 + scaled(200, 127) = 200. For premultiplied input the sum cannot pass 255,
    // because the second term is at most 255 - moved[3]; the limit matters only where a colour
    // exceeds its alpha.
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = std::min(255, moved[size_t(c)] + scaled(remain[size_t(c)], 255 - moved[3]));
    return out;
}

std::shared_ptr<const PaintSelection> selectionOf(const QPainterPath& path)
{
    return std::make_shared<const PaintSelection>(path);
}

std::shared_ptr<const PaintSelection> rectSelection(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return selectionOf(path);
}

// One paint layer with tiles from tilePattern at every key of the image; returns its id.
QString patternLayer(RastrelGPU& gpu)
{
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    for (const PixelTile& key : gpu.keys(QRectF(0, 0, gpu.width(), gpu.height()))) {
        // Taken from the gpu so that the buffer is counted in residentBytes, which the budget and
        // limit tests compare.
        TileRef tile = gpu.texture();
        const QByteArray bytes = tilePattern(key, 1);
        std::memcpy(tile->bits(), bytes.constData(), TileBuffer::byteCount);
        gpu.layer(id)->tiles.insert(key, tile);
    }
    // The tiles were put straight into the layer, without a commit, so the composites have to be
    // marked stale by hand. No history step arises either, and the cases can expect an empty
    // history at the start.
    gpu.invalidate();
    return id;
}

// The pixel of the layer at an image point, zero where it has no tile.
Pixel layerPixel(const PixelLayer& layer, int x, int y)
{
    // x and y must not be negative: division cuts toward zero, so -1 would pick tile 0 and then
    // read in front of its row. Callers test the image bounds first.
    const TileRef tile = layer.tiles.value({x / side, y / side});
    return tile ? pixelOf(tile->bits(), x % side, y % side) : Pixel{0, 0, 0, 0};
}

QSet<PixelTile> everyKey(const RastrelGPU& gpu) { return gpu.keys(QRectF(0, 0, gpu.width(), gpu.height())); }

} // namespace

TEST(MoveKernel, EqualsTheReferenceOnRandomTilesAndMasks)
{
    // A fixed seed gives the same sequence on every run, so a failure named by its round can be
    // repeated. Adding or reordering a draw changes all the rounds after it.
    std::mt19937 random(119);
    std::vector<TileRef> tiles;
    std::vector<std::vector<uchar>> masks;
    // Index 0 serves as the old tile and 1 to 4 as the four sources, each with its own mask.
    for (int i = 0; i < 5; ++i) {
        tiles.push_back(TileBuffer::make());
        randomPixels(tiles.back()->bits(), random);
        std::vector<uchar> mask(size_t(side) * side);
        // Mostly whole coverage and none, as selections are, with soft values between.
        for (uchar& m : mask) {
            const unsigned pick = random() % 4;
            m = pick == 0 ? 0 : pick == 1 ? 255 : uchar(random() % 256);
        }
        masks.push_back(std::move(mask));
    }
    std::vector<KernelVariant> variants{KernelVariant::automatic, KernelVariant::portable};
    // The wide variant is asked for by name only where the machine offers it; the other two run
    // everywhere.
    if (wideKernelAvailable())
        variants.push_back(KernelVariant::wide);

    TileRef out = TileBuffer::make();
    for (int round = 0; round < 48; ++round) {
        MoveTile tile;
        // Rounds 0, 3, 6 and so on are unmasked. They still get mask pointers, which the kernel
        // has to ignore just as the reference does.
        tile.masked = round % 3 != 0;
        // Some tiles and masks missing, as where a layer has no tile.
        const auto pick = [&](int index, const uchar*& pixels, const uchar*& mask) {
            pixels = random() % 5 == 0 ? nullptr : tiles[size_t(index)]->bits();
            mask = random() % 6 == 0 ? nullptr : masks[size_t(index)].data();
        };
        pick(0, tile.old, tile.oldMask);
        for (int i = 0; i < 4; ++i)
            pick(i + 1, tile.source[size_t(i)], tile.sourceMask[size_t(i)]);
        // Origins on and off tile edges, before the image and past its end.
        const int origins[] = {0, 256, -256, -1, 1, 255, -300, 700};
        // The first 16 rounds go through the edge cases, with the row index advancing at half the
        // pace so that the axes form different pairs: round 9 has origin 256 across and 1 down.
        // Later rounds draw from -600 to 799.
        tile.originX = round < 16 ? origins[round % 8] : int(random() % 1400) - 600;
        tile.originY = round < 16 ? origins[(round / 2) % 8] : int(random() % 1400) - 600;
        // Sizes from 1 to 900 put the image's edge inside a source tile, or leave the whole source
        // outside.
        tile.imageWidth = 1 + int(random() % 900);
        tile.imageHeight = 1 + int(random() % 900);

        for (const KernelVariant variant : variants) {
            // The buffer is shared by all rounds and variants. Filling it with a nonzero pattern
            // first makes a pixel that the kernel leaves unwritten show up, instead of passing as
            // a transparent one or as the last variant's result.
            std::memset(out->bits(), 0xA5, TileBuffer::byteCount);
            moveTile(tile, out->bits(), variant);
            int wrong = 0;
            // Both loops stop at the third wrong pixel, so a broken kernel does not report all the
            // pixels of a tile.
            for (int y = 0; y < side && wrong < 3; ++y) {
                for (int x = 0; x < side && wrong < 3; ++x) {
                    const Pixel expected = referencePixel(tile, x, y);
                    const Pixel actual = pixelOf(out->bits(), x, y);
                    if (expected != actual) {
                        ++wrong;
                        ADD_FAILURE() << "round " << round << " variant " << int(variant) << " pixel " << x << "," << y
                                      << ": " << actual[0] << " " << actual[1] << " " << actual[2] << " " << actual[3]
                                      << " instead of " << expected[0] << " " << expected[1] << " " << expected[2]
                                      << " " << expected[3];
                    }
                }
            }
        }
    }
}

TEST(MoveKernel, EqualsTheReferenceOnMasksOfWholeRunsAndUniformTiles)
{
    // Complements the random masks above, where long stretches of equal coverage hardly occur:
    // here whole runs and whole tiles let a kernel take its shortcuts, and each shortcut must give
    // the same bytes as the full calculation.
    std::mt19937 random(1190);
    std::vector<TileRef> tiles;
    for (int i = 0; i < 5; ++i) {
        tiles.push_back(TileBuffer::make());
        randomPixels(tiles.back()->bits(), random);
    }
    // Runs of no and whole coverage of every length, some with a soft pixel or a soft stretch,
    // across and along rows; and tiles of one coverage, with their hint and without.
    const auto runs = [&] {
        std::vector<uchar> mask(size_t(side) * side);
        for (size_t at = 0; at < mask.size();) {
            // A run is 1 to 90 pixels long and may continue into the next row, since the mask is
            // filled as one long line. The minimum ends the last run exactly at the end of the
            // mask.
            const size_t length = std::min(mask.size() - at, size_t(1 + random() % 90));
            // Two kinds in five give no coverage and two give whole coverage; the fifth draws a
            // fresh value for each pixel of the run.
            const unsigned kind = random() % 5;
            for (size_t i = at; i < at + length; ++i)
                mask[i] = kind < 2 ? 0 : kind < 4 ? 255 : uchar(random() % 256);
            at += length;
        }
        return mask;
    };
    const std::vector<uchar> none(size_t(side) * side, 0), whole(size_t(side) * side, 255);
    // The hint has to be true of the bytes: none and whole go only with uniform masks, while
    // partial is allowed for any mask, uniform ones included. The reference never reads the hint,
    // so a kernel that trusts it is still measured against the bytes.
    struct Mask {
        std::vector<uchar> bytes;
        MoveCoverage hint;
    };
    std::vector<Mask> masks{{none, MoveCoverage::none},      {whole, MoveCoverage::whole},
                            {none, MoveCoverage::partial},   {whole, MoveCoverage::partial},
                            {runs(), MoveCoverage::partial}, {runs(), MoveCoverage::partial},
                            {runs(), MoveCoverage::partial}};
    std::vector<KernelVariant> variants{KernelVariant::automatic, KernelVariant::portable};
    if (wideKernelAvailable())
        variants.push_back(KernelVariant::wide);

    TileRef out = TileBuffer::make();
    for (int round = 0; round < 64; ++round) {
        MoveTile tile;
        tile.masked = true;
        const auto pick = [&](int index, const uchar*& pixels, const uchar*& bytes, MoveCoverage& hint) {
            pixels = random() % 7 == 0 ? nullptr : tiles[size_t(index)]->bits();
            // The mask is drawn independently of the tile index, so several positions may share
            // one mask, and a missing tile can come with a whole-coverage hint.
            const Mask& mask = masks[random() % masks.size()];
            bytes = mask.bytes.data();
            hint = mask.hint;
        };
        pick(0, tile.old, tile.oldMask, tile.oldCoverage);
        for (int i = 0; i < 4; ++i)
            pick(i + 1, tile.source[size_t(i)], tile.sourceMask[size_t(i)], tile.sourceCoverage[size_t(i)]);
        tile.originX = int(random() % 1400) - 600;
        tile.originY = int(random() % 1400) - 600;
        tile.imageWidth = 1 + int(random() % 900);
        tile.imageHeight = 1 + int(random() % 900);

        for (const KernelVariant variant : variants) {
            std::memset(out->bits(), 0xA5, TileBuffer::byteCount);
            moveTile(tile, out->bits(), variant);
            int wrong = 0;
            for (int y = 0; y < side && wrong < 3; ++y) {
                for (int x = 0; x < side && wrong < 3; ++x) {
                    if (referencePixel(tile, x, y) != pixelOf(out->bits(), x, y)) {
                        ++wrong;
                        ADD_FAILURE() << "round " << round << " variant " << int(variant) << " pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(MoveKernel, WholePixelsAreCutTowardZeroAndHeldInReach)
{
    // Finite values are cut toward zero and then held to ±262144, but NaN and infinity give 0 and
    // not the limit. Note that -0.9 becomes 0 and not -1, as rounding down would give.
    const std::pair<double, int> cases[] = {{0.9, 0},        {-0.9, 0},         {2.5, 2},          {-2.5, -2},
                                            {1e300, 262144}, {-1e300, -262144}, {std::nan(""), 0}, {INFINITY, 0}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(wholeMovePixels(value), expected) << value;
}

namespace {

// The gpu must be declared before the layer, because members are initialised in order of
// declaration and patternLayer already needs the finished gpu. The default size is 3 × 2 tiles.
struct Scene {
    RastrelGPU gpu;
    QString layer;
    explicit Scene(int width = 768, int height = 512) : gpu(width, height), layer(patternLayer(gpu)) { }
    // Looks the layer up by its id at every call, so it still finds the pattern layer after a case
    // has added others.
    PixelLayer& paint() { return *gpu.layer(layer); }
    // The composite of the whole image, after any preview.
    QImage shown() { return gpu.flattened(); }
};

Pixel imagePixel(const QImage& image, int x, int y)
{
    // Uses the image's own row stride and expects four bytes per pixel in the same order as the
    // tiles.
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// The image shows, at every pixel, the layer's pixel at `from(x, y)`, or nothing where that is
// none. Counts the pixels that differ.
int differences(const QImage& image, const PixelLayer& layer,
                const std::function<std::optional<QPoint>(int, int)>& from)
{
    // The layer passed in must hold the pixels from before the move. For a preview that is the
    // layer itself, which stays unchanged; after a commit it has to be a copy taken earlier.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const std::optional<QPoint> source = from(x, y);
            const Pixel expected = source ? layerPixel(layer, source->x(), source->y()) : Pixel{0, 0, 0, 0};
            wrong += imagePixel(image, x, y) != expected;
        }
    }
    return wrong;
}

// One row of the table below. The name becomes part of the gtest test name, so it may hold only
// letters, digits and underscores and must be unique.
struct MoveCase {
    const char* name;
    // Returns nothing because the ASSERT macros leave the enclosing function with a plain return.
    // A failed ASSERT therefore ends only this case.
    std::function<void(Scene&)> run;
};

const MoveCase moveCases[] = {
    {"offsetsBelowHalfAPixelClearThePreviewAndHalfAPixelMovesOne",
     [](Scene& s) {
         s.gpu.previewMove(nullptr, QPointF(3, 0));
         ASSERT_TRUE(s.gpu.movement());
         // Compositing empties the dirty set. Without it the tiles marked by the first preview
         // would still be there, and the check after the second one would pass whatever that
         // preview did.
         s.shown();
         s.gpu.previewMove(nullptr, QPointF(0.4, -0.4));
         EXPECT_FALSE(s.gpu.movement());
         EXPECT_EQ(s.gpu.dirty(), everyKey(s.gpu)); // the old preview's tiles are redone
         EXPECT_EQ(differences(s.shown(), s.paint(), [](int x, int y) { return QPoint(x, y); }), 0);

         // Halves round away from zero: 0.5 gives 1, and below -0.5 gives -1 and -2.5 gives -3.
         s.gpu.previewMove(nullptr, QPointF(0.5, 0));
         ASSERT_TRUE(s.gpu.movement());
         EXPECT_EQ(s.gpu.movement()->offset, QPoint(1, 0));
         EXPECT_EQ(differences(s.shown(), s.paint(),
                               [](int x, int y) { return x == 0 ? std::nullopt : std::optional(QPoint(x - 1, y)); }),
                   0);
         s.gpu.previewMove(nullptr, QPointF(-0.5, -2.5));
         EXPECT_EQ(s.gpu.movement()->offset, QPoint(-1, -3));
         // A preview never changes the layer or the history.
         EXPECT_TRUE(s.gpu.history().isEmpty());
         EXPECT_EQ(bytesOf(s.paint().tiles.value({1, 1})), tilePattern({1, 1}, 1));
     }},
    {"theSameOffsetAndSelectionAgainMarkNothingDirty",
     [](Scene& s) {
         const auto selection = rectSelection(QRectF(10, 10, 100, 100));
         s.gpu.previewMove(selection, QPointF(20, 5));
         s.shown();
         ASSERT_TRUE(s.gpu.dirty().isEmpty());
         // 19.6 and 5.4 round to (20, 5) again. What counts is the rounded offset, so pointer
         // movements below a pixel cause no new compositing.
         s.gpu.previewMove(selection, QPointF(19.6, 5.4));
         EXPECT_TRUE(s.gpu.dirty().isEmpty());
         // Another selection object with the same outline is a change.
         s.gpu.previewMove(rectSelection(QRectF(10, 10, 100, 100)), QPointF(20, 5));
         EXPECT_FALSE(s.gpu.dirty().isEmpty());
         s.shown();
         // So is another active layer.
         s.gpu.addLayer(QStringLiteral("Other"));
         // Hands back the very selection object the preview already holds, with the same offset,
         // so that the active layer is the only difference.
         s.gpu.previewMove(s.gpu.movement()->mask, QPointF(20, 5));
         ASSERT_TRUE(s.gpu.movement());
         EXPECT_EQ(s.gpu.movement()->layer, s.gpu.activeID());
         EXPECT_FALSE(s.gpu.dirty().isEmpty());
     }},
    {"aWholeLayerMoveBy256GivesEachTileItsLeftNeighbour",
     [](Scene& s) {
         // The copy keeps references to the old buffers. It serves as the original below because a
         // commit puts new buffers into the layer and does not write into the old ones.
         const PixelLayer before = s.paint();
         s.gpu.previewMove(nullptr, QPointF(256, 0));
         EXPECT_EQ(differences(s.shown(), before,
                               [](int x, int y) { return x < 256 ? std::nullopt : std::optional(QPoint(x - 256, y)); }),
                   0);
         s.gpu.commitMove(0, everyKey(s.gpu), QPointF(256, 0), nullptr);
         EXPECT_FALSE(s.gpu.movement());
         for (const PixelTile& key : everyKey(s.gpu)) {
             // Column 0 has no left neighbour, so its tiles must come out fully transparent; the
             // others must equal their neighbour's pattern byte for byte.
             const QByteArray expected = key.x == 0 ? QByteArray(TileBuffer::byteCount, '\0')
                                                    : tilePattern({key.x - 1, key.y}, 1);
             EXPECT_EQ(bytesOf(s.paint().tiles.value(key)), expected) << key.x << "," << key.y;
         }
     }},
    {"aMoveByMinusOneAssemblesATileFromFourAndClearsTheLastColumnAndRow",
     [](Scene& s) {
         const PixelLayer before = s.paint();
         // Moving by (-1, -1) means that the pixel at (x, y) comes from (x + 1, y + 1). At the
         // last column or row that point is outside the image, and nothing arrives.
         const auto from = [&](int x, int y) {
             return x + 1 >= s.gpu.width() || y + 1 >= s.gpu.height() ? std::nullopt
                                                                      : std::optional(QPoint(x + 1, y + 1));
         };
         s.gpu.previewMove(nullptr, QPointF(-1, -1));
         EXPECT_EQ(differences(s.shown(), before, from), 0);
         s.gpu.commitMove(0, everyKey(s.gpu), QPointF(-1, -1), nullptr);
         EXPECT_EQ(differences(s.gpu.image(s.paint().tiles), before, from), 0);
         const TileRef corner = s.paint().tiles.value({0, 0});
         // These three pixels come from three different neighbours of tile (0, 0): image point
         // (256, 1) is in tile (1, 0), (1, 256) in tile (0, 1) and (256, 256) in tile (1, 1).
         EXPECT_EQ(pixelOf(corner->bits(), 255, 0), layerPixel(before, 256, 1));
         EXPECT_EQ(pixelOf(corner->bits(), 0, 255), layerPixel(before, 1, 256));
         EXPECT_EQ(pixelOf(corner->bits(), 255, 255), layerPixel(before, 256, 256));
     }},
    {"aSoftSelectionMovesWithItsCoverageOverWhatStays",
     [](Scene& s) {
         // Red on the left half of tile (0, 0), blue on the right; a soft disc of red moves
         // onto the blue.
         const Pixel red{200, 0, 0, 255}, blue{0, 0, 200, 255};
         TileRef tile = s.gpu.texture();
         for (int y = 0; y < side; ++y) {
             for (int x = 0; x < side; ++x) {
                 const Pixel& colour = x < 128 ? red : blue;
                 for (int c = 0; c < 4; ++c)
                     tile->bits()[y * TileBuffer::rowBytes + 4 * x + c] = uchar(colour[size_t(c)]);
             }
         }
         s.paint().tiles.insert({0, 0}, tile);
         QPainterPath disc;
         // The disc spans about 24.1 to 104.5 across, and after the move by 128 about 152.1 to
         // 232.5. It thus starts wholly in the red half, lands wholly in the blue one and never
         // leaves the tile.
         disc.addEllipse(QPointF(64.3, 128.6), 40.2, 30.7);
         const auto selection = selectionOf(disc);
         const std::shared_ptr<const MaskTile> mask = selection->mask({0, 0});
         s.gpu.commitMove(0, s.gpu.keys(QRectF(0, 0, 256, 256)), QPointF(128, 0), selection);
         const uchar* moved = s.paint().tiles.value({0, 0})->bits();
         int soft = 0;
         for (int y = 0; y < side; ++y) {
             for (int x = 0; x < side; ++x) {
                 const int here = mask->at(x, y);
                 // Coverage travels with its pixel, so what arrives at x is weighted by the mask
                 // at x - 128. Left of column 128 the source would lie outside the image.
                 const int arriving = x >= 128 ? mask->at(x - 128, y) : 0;
                 const Pixel& under = x < 128 ? red : blue;
                 Pixel expected;
                 for (int c = 0; c < 4; ++c) {
                     // Written in floating point and rounded once at the end, while the kernel
                     // rounds each product. That is why the comparison allows a difference of 1
                     // per channel, unlike the exact reference above.
                     const double stays = under[size_t(c)] * (1 - here / 255.0);
                     const double lands = red[size_t(c)] * arriving / 255.0;
                     expected[size_t(c)] = int(std::lround(lands + stays * (1 - arriving / 255.0)));
                 }
                 const Pixel actual = pixelOf(moved, x, y);
                 for (int c = 0; c < 4; ++c)
                     ASSERT_LE(std::abs(actual[size_t(c)] - expected[size_t(c)]), 1) << x << "," << y << " " << c;
                 soft += here > 0 && here < 255;
             }
         }
         EXPECT_GT(soft, 100); // the edge is soft
         EXPECT_EQ(pixelOf(moved, 5, 5), red); // unselected pixels stay
         EXPECT_EQ(pixelOf(moved, 192, 128), red); // whole coverage lands opaque
         EXPECT_EQ(pixelOf(moved, 64, 128), (Pixel{0, 0, 0, 0})); // and leaves nothing
         // The tiles beside keep their pixels: nothing of the selection reaches them.
         EXPECT_EQ(bytesOf(s.paint().tiles.value({1, 0})), tilePattern({1, 0}, 1));
     }},
    {"hiddenLockedAndFilmLayersPreviewNothing",
     [](Scene& s) {
         const std::function<void(Scene&)> kinds[] = {
             [](Scene& scene) { scene.paint().visible = false; },
             [](Scene& scene) { scene.paint().locked = true; },
             [](Scene& scene) { scene.gpu.addFilm(FilmEffect::grain); },
         };
         for (const auto& kind : kinds) {
             // Each kind changes the scene for good, so each gets its own. It is composited before
             // the preview so that an empty dirty set shows that the refused preview marked
             // nothing.
             Scene fresh;
             kind(fresh);
             fresh.shown();
             fresh.gpu.previewMove(nullptr, QPointF(10, 10));
             EXPECT_FALSE(fresh.gpu.movement());
             EXPECT_TRUE(fresh.gpu.dirty().isEmpty());
         }
         s.gpu.layers().clear();
         s.gpu.previewMove(nullptr, QPointF(10, 10)); // no active layer
         EXPECT_FALSE(s.gpu.movement());
     }},
    {"thePreviewIsLimitedToTheViewport",
     [](Scene& s) {
         // The viewport from 300 to 400 lies inside tile (1, 1). The selection lands there at 310
         // to 330, while tile (0, 0), which loses those pixels, is out of view and must not be
         // among the keys.
         s.gpu.setViewport(QRectF(300, 300, 100, 100));
         s.gpu.previewMove(rectSelection(QRectF(10, 10, 20, 20)), QPointF(300, 300));
         ASSERT_TRUE(s.gpu.movement());
         EXPECT_EQ(s.gpu.movement()->keys, (QSet<PixelTile>{{1, 1}}));
         s.gpu.previewMove(nullptr, QPointF(300, 300));
         EXPECT_EQ(s.gpu.movement()->keys, (QSet<PixelTile>{{1, 1}}));
     }},
    {"anIndexOutsideTheLayerListIsRefusedSilently",
     [](Scene& s) {
         const PixelLayer before = s.paint();
         // The scene has one layer, so 0 is the only valid index. One value below it, the first
         // one past the end and one further away are tried.
         for (const int index : {-1, 1, 7}) {
             s.gpu.commitMove(index, everyKey(s.gpu), QPointF(5, 0), nullptr);
             EXPECT_TRUE(s.gpu.history().isEmpty());
             EXPECT_EQ(s.paint().tiles, before.tiles);
         }
     }},
    {"aZeroMoveCommitsNothing",
     [](Scene& s) {
         // A commit cuts both parts to 0, so there is nothing to move and no undo step is made. A
         // preview of this offset would round it to (1, -1).
         s.gpu.commitMove(0, everyKey(s.gpu), QPointF(0.6, -0.6), nullptr);
         EXPECT_TRUE(s.gpu.history().isEmpty());
     }},
    {"commitThenUndoGivesBackTheSameBuffersAndSources",
     [](Scene& s) {
         // Sources are kept per tile key. Only (1, 1) is among the committed keys, so its source
         // has to go, while the one at (2, 0) stays with its untouched tile.
         s.paint().sources.insert({1, 1}, QStringLiteral("data:image/png;base64,AAAA"));
         s.paint().sources.insert({2, 0}, QStringLiteral("data:image/png;base64,BBBB"));
         const PixelLayer before = s.paint();
         s.gpu.previewMove(nullptr, QPointF(3, 4));
         s.gpu.commitMove(0, {{1, 1}, {0, 0}}, QPointF(3, 4), nullptr);
         EXPECT_FALSE(s.gpu.movement());
         EXPECT_EQ(s.gpu.history().size(), 1);
         EXPECT_NE(s.paint().tiles.value({1, 1}), before.tiles.value({1, 1}));
         EXPECT_FALSE(s.paint().sources.contains({1, 1}));
         EXPECT_TRUE(s.paint().sources.contains({2, 0}));
         EXPECT_EQ(s.paint().tiles.value({2, 0}), before.tiles.value({2, 0}));
         // The argument gives the direction: false goes back a step, and true takes the step
         // forward again.
         s.gpu.undo(false);
         EXPECT_EQ(s.paint().tiles, before.tiles);
         EXPECT_EQ(s.paint().sources, before.sources);
         s.gpu.undo(true);
         // Pixel (10, 10) of tile (1, 1) is image point (266, 266); less the offset (3, 4) it
         // comes from (263, 262).
         EXPECT_EQ(pixelOf(s.paint().tiles.value({1, 1})->bits(), 10, 10), layerPixel(before, 263, 262));
     }},
    {"aFailedCommitChangesNothing",
     [](Scene& s) {
         const PixelLayer before = s.paint();
         s.gpu.previewMove(nullptr, QPointF(3, 4));
         const auto movement = s.gpu.movement();
         // The buffers are let go at once: the counter, not the memory, decides.
         while (s.gpu.residentBytes() <= RastrelGPU::budgetLimit - 2 * RastrelGPU::tileBytes)
             s.gpu.texture();
         // After the loop there is room for fewer than two more tiles, while the commit below
         // would write six. The value is noted here because a failed commit must leave the counter
         // exactly as it was.
         const qint64 counted = s.gpu.residentBytes();
         // The budget is still used up when the NaN offset is tried, so this also shows that the
         // offset failure is the one reported. NaN is refused here, although wholeMovePixels alone
         // would turn it into 0.
         const std::pair<QPointF, QString> failures[] = {{QPointF(3, 4), RastrelGPU::budgetMessage},
                                                         {QPointF(NAN, 4), RastrelGPU::offsetMessage}};
         for (const auto& [offset, message] : failures) {
             // Stays empty if nothing is thrown, so the comparison with the message fails then
             // too.
             std::optional<QString> failure;
             try {
                 s.gpu.commitMove(0, everyKey(s.gpu), offset, nullptr);
             } catch (const BrevantError& error) {
                 failure = error.message();
             }
             EXPECT_EQ(failure, message);
             EXPECT_EQ(s.gpu.residentBytes(), counted);
             EXPECT_TRUE(s.gpu.history().isEmpty());
             EXPECT_EQ(s.paint().tiles, before.tiles);
             EXPECT_TRUE(s.gpu.movement());
         }
     }},
};

class Moving : public ::testing::TestWithParam<MoveCase> { };

TEST_P(Moving, Case)
{
    // A new scene for each case, so no case sees the layers, history or counters of another.
    Scene scene;
    GetParam().run(scene);
}

INSTANTIATE_TEST_SUITE_P(Pixels, Moving, ::testing::ValuesIn(moveCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace

TEST(MoveLimit, MoreThan768TilesPreviewNothingButCommit)
{
    // 28 × 28 tiles; the layer holds only two of them.
    RastrelGPU gpu(28 * side, 28 * side);
    // 28 × 28 is 784 tiles, just above the limit of 768.
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    for (const PixelTile key : {PixelTile{0, 0}, PixelTile{27, 27}}) {
        TileRef tile = gpu.texture();
        const QByteArray bytes = tilePattern(key, 1);
        std::memcpy(tile->bits(), bytes.constData(), TileBuffer::byteCount);
        gpu.layer(id)->tiles.insert(key, tile);
    }
    gpu.previewMove(nullptr, QPointF(256, 256));
    EXPECT_FALSE(gpu.movement());
    // A viewport of 768 tiles or fewer previews.
    gpu.setViewport(QRectF(0, 0, 28 * side, 27 * side - 1));
    gpu.previewMove(nullptr, QPointF(256, 256));
    ASSERT_TRUE(gpu.movement());
    EXPECT_EQ(gpu.movement()->keys.size(), 28 * 27);
    // A zero offset drops the preview, so the commit starts without one.
    gpu.previewMove(nullptr, QPointF(0, 0));

    gpu.commitMove(0, everyKey(gpu), QPointF(256, 256), nullptr);
    const PixelLayer& moved = *gpu.layer(id);
    // Every committed key receives a tile, even where nothing arrives. Of the two original tiles
    // only (0, 0) can still be seen, at (1, 1); the other has moved past the image's edge.
    EXPECT_EQ(moved.tiles.size(), 28 * 28);
    EXPECT_EQ(bytesOf(moved.tiles.value({1, 1})), tilePattern({0, 0}, 1));
    EXPECT_EQ(bytesOf(moved.tiles.value({0, 0})), QByteArray(TileBuffer::byteCount, '\0'));
    EXPECT_EQ(gpu.residentBytes(), qint64(28 * 28 + 2) * RastrelGPU::tileBytes); // with the undo step's two
}

TEST(MoveHook, TheCompositeOfALayerUnderAMoveWithASelectionShowsTheMove)
{
    // A soft outline over 64 tiles, whose masks the workers draw at once.
    Scene s(2048, 2048);
    QPainterPath outline;
    outline.addEllipse(QPointF(1000.5, 1030.25), 900.3, 700.7);
    const auto selection = selectionOf(outline);
    s.gpu.previewMove(selection, QPointF(-37, 11));
    const QImage preview = s.shown();
    // Drops the preview, so the commit works from the selection alone and the comparison is
    // between two separate calculations.
    s.gpu.previewMove(nullptr, QPointF());
    s.gpu.commitMove(0, everyKey(s.gpu), QPointF(-37, 11), selection);
    EXPECT_EQ(preview, s.gpu.image(s.paint().tiles));
    // The last history step holds the layers from before the commit. This check shows that the
    // move really changed pixels, as a preview and a commit that both did nothing would also be
    // equal.
    EXPECT_NE(preview, s.gpu.image(s.gpu.history().constLast().layers->constLast().tiles));
}

TEST(MoveHook, PreviewAndCommitOfASelectionWithWholeTilesEqualTheReference)
{
    // Four tiles wholly selected, a soft disc apart from them, and tiles not selected at all;
    // the move carries each kind of mask onto each other kind.
    Scene s(1024, 768);
    QPainterPath outline;
    outline.addRect(QRectF(0, 0, 512, 512));
    outline.addEllipse(QPointF(820.5, 600.25), 150.3, 120.7);
    const auto selection = selectionOf(outline);
    const PixelLayer before = s.paint();
    const QPoint offset(-300, 37);
    const auto coverage = [&](int x, int y) {
        return int(selection->mask({x / side, y / side})->at(x % side, y % side));
    };
    // The same formula as referencePixel, but in image coordinates and without a MoveTile. It
    // therefore also checks how preview and commit choose the source tiles, masks and coverage
    // hints for each output tile.
    const auto expected = [&](int x, int y) {
        const Pixel old = layerPixel(before, x, y);
        const int stays = 255 - coverage(x, y);
        // The source lies against the offset: pixel (0, 37) takes its colour from (300, 0).
        const int sx = x - offset.x(), sy = y - offset.y();
        const bool inside = sx >= 0 && sy >= 0 && sx < s.gpu.width() && sy < s.gpu.height();
        const Pixel source = inside ? layerPixel(before, sx, sy) : Pixel{0, 0, 0, 0};
        const int moves = inside ? coverage(sx, sy) : 0;
        // Uses the alpha of the arriving pixel after its coverage is applied. The old pixel is
        // reduced twice, first by its own coverage and then by this value, with a rounding after
        // each, and the order must match the kernel's.
        const int keep = 255 - scaled(source[3], moves);
        Pixel out;
        for (size_t c = 0; c < 4; ++c)
            out[c] = std::min(255, scaled(source[c], moves) + scaled(scaled(old[c], stays), keep));
        return out;
    };
    const auto wrongIn = [&](const QImage& image) {
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                wrong += imagePixel(image, x, y) != expected(x, y);
        }
        return wrong;
    };

    s.gpu.previewMove(selection, QPointF(offset));
    EXPECT_EQ(wrongIn(s.shown()), 0);
    s.gpu.commitMove(0, everyKey(s.gpu), QPointF(offset), selection);
    EXPECT_EQ(wrongIn(s.gpu.image(s.paint().tiles)), 0);
    // Without a preview the commit draws its own masks.
    s.gpu.undo(false);
    s.gpu.commitMove(0, everyKey(s.gpu), QPointF(offset), selection);
    EXPECT_EQ(wrongIn(s.gpu.image(s.paint().tiles)), 0);
}

TEST(MoveHook, GeneratedMovesEqualThePerPixelReferenceUnderEveryLayerSetting)
{
    // An image whose last column and row of tiles are partial, a layer with tiles missing, and
    // the moved layer alone, faded, over another layer and under one.
    constexpr int width = 1100, height = 700;
    enum class Setting { alone, faded, overOne, underOne };
    const Setting settings[] = {Setting::alone, Setting::faded, Setting::overOne, Setting::underOne};
    QPainterPath soft;
    soft.addEllipse(QPointF(530.3, 340.6), 420.2, 250.9);
    QPainterPath hard; // whole-pixel edges, from the canvas corner and to the far edges
    hard.addRect(QRectF(0, 0, 512, 300));
    hard.addRect(QRectF(700, 250, 400, 450));
    QPainterPath both = hard;
    both.addEllipse(QPointF(260.5, 520.25), 200.1, 150.7);
    const std::shared_ptr<const PaintSelection> selections[] = {nullptr, selectionOf(soft), selectionOf(hard),
                                                                selectionOf(both)};
    // Fractional, one pixel across tile edges, a whole tile, and most of the layer off the canvas.
    const QPointF offsets[] = {{-300.4, 37.6}, {-1, 1}, {256, 0}, {900.5, -650.5}};

    // Random tiles made once; within one case no two keys share one.
    std::mt19937 random(1191);
    // A case has at most two layers of 15 keys, so it takes 30 tiles at most and does not come
    // round to the first one again.
    std::vector<TileRef> pool(48);
    for (TileRef& tile : pool) {
        tile = TileBuffer::make();
        randomPixels(tile->bits(), random);
    }
    size_t next = 0;
    const auto randomLayer = [&](RastrelGPU& gpu, const QString& name) {
        const QString id = gpu.addLayer(name);
        for (const PixelTile& key : everyKey(gpu)) {
            // The position advances even when the tile is then left out. It is not reset between
            // cases, so different tiles meet different settings.
            const TileRef& tile = pool[next++ % pool.size()];
            if (random() % 5 != 0)
                gpu.layer(id)->tiles.insert(key, tile);
        }
        return id;
    };

    for (const Setting setting : settings) {
        for (const auto& selection : selections) {
            for (const QPointF offset : offsets) {
                // Names the case in every failure below. The number of path elements tells the
                // selections apart, with 0 for none.
                SCOPED_TRACE(::testing::Message() << "setting " << int(setting) << " selection "
                                                  << (selection ? selection->path().elementCount() : 0) << " offset "
                                                  << offset.x() << "," << offset.y());
                RastrelGPU gpu(width, height);
                if (setting == Setting::overOne)
                    randomLayer(gpu, QStringLiteral("Below"));
                const QString moved = randomLayer(gpu, QStringLiteral("Moved"));
                if (setting == Setting::faded)
                    gpu.layer(moved)->opacity = 0.5f;
                if (setting == Setting::underOne) {
                    randomLayer(gpu, QStringLiteral("Above"));
                    // The layer added last becomes the active one, and previewMove works on the
                    // active layer, so the moved layer has to be chosen again.
                    gpu.setActiveID(moved);
                }
                gpu.invalidate();
                // Built from the tiles alone, without opacity or the other layers. The pixel check
                // below therefore uses one formula for all four settings.
                const QImage before = gpu.image(gpu.layer(moved)->tiles);
                // Starts at whole coverage, which also describes a move without a selection: stays
                // becomes 0 and every source pixel arrives in full.
                std::vector<uchar> coverage(size_t(width) * height, 255);
                for (int y = 0; y < height && selection; ++y) {
                    for (int x = 0; x < width; x += side) {
                        // Fetched once per tile and row and not per pixel. The inner loop stops at
                        // the image's width, because the last tile reaches beyond it.
                        const auto mask = selection->mask({x / side, y / side});
                        for (int i = x; i < std::min(width, x + side); ++i)
                            coverage[size_t(y) * width + size_t(i)] = mask->at(i % side, y % side);
                    }
                }
                // The committed layer, pixel by pixel, for a move by whole pixels.
                const auto wrongIn = [&](const PixelLayer& layer, QPoint by) {
                    const QImage after = gpu.image(layer.tiles);
                    const auto at = [](const QImage& image, int x, int y) {
                        return image.constBits() + qsizetype(y) * image.bytesPerLine() + 4 * x;
                    };
                    int wrong = 0;
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < width; ++x) {
                            const uchar* old = at(before, x, y);
                            const int stays = 255 - coverage[size_t(y) * width + size_t(x)];
                            const int sx = x - by.x(), sy = y - by.y();
                            const bool inside = sx >= 0 && sy >= 0 && sx < width && sy < height;
                            static constexpr uchar none[4] = {};
                            const uchar* source = inside ? at(before, sx, sy) : none;
                            const int moves = inside ? coverage[size_t(sy) * width + size_t(sx)] : 0;
                            const int keep = 255 - scaled(source[3], moves);
                            const uchar* actual = at(after, x, y);
                            for (size_t c = 0; c < 4; ++c)
                                wrong +=
                                    actual[c]
                                    != std::min(255, scaled(source[c], moves) + scaled(scaled(old[c], stays), keep));
                        }
                    }
                    return wrong;
                };

                gpu.previewMove(selection, offset);
                ASSERT_TRUE(gpu.movement());
                // Read from the gpu rather than rounded here again. For (-300.4, 37.6) it is
                // (-300, 38), while the commit cuts to (-300, 37).
                const QPoint rounded = gpu.movement()->offset;
                // Has to be taken before any commit, since a commit ends the preview.
                const QImage frame = gpu.flattened();
                // New layers go to the end of the list, so the moved layer is the last one, or the
                // last but one when another was added above it.
                const int index = int(gpu.layers().size()) - (setting == Setting::underOne ? 2 : 1);
                // A commit cuts toward zero where the preview rounds.
                const QPoint whole(wholeMovePixels(offset.x()), wholeMovePixels(offset.y()));
                if (whole != rounded) {
                    gpu.commitMove(index, everyKey(gpu), offset, selection);
                    EXPECT_EQ(wrongIn(*gpu.layer(moved), whole), 0);
                    // Puts the original tiles back, so that the second commit does not move a
                    // layer that has already been moved.
                    gpu.undo(false);
                }
                // The frame is the composite of the layer committed at the preview's offset.
                gpu.commitMove(index, everyKey(gpu), QPointF(rounded), selection);
                EXPECT_EQ(wrongIn(*gpu.layer(moved), rounded), 0);
                // Unlike the pixel check, this takes in the opacity and the neighbouring layer, so
                // the preview must be applied at the layer's own place in the stack.
                EXPECT_TRUE(gpu.flattened() == frame);
            }
        }
    }
}

namespace {

// The block or the failure; waitFor alone would not hand a failure on.
struct Sampled {
    std::optional<PaintLoupePixels> block;
    std::optional<QString> failure;
};

// Turns the result into plain values inside the coroutine. Both references must stay valid until
// it ends, which holds here because sampled blocks until then.
QCoro::Task<void> sample(RastrelGPU& gpu, QPointF point, Sampled& out)
{
    try {
        out.block = co_await gpu.loupePixels(point);
    } catch (const BrevantError& error) {
        out.failure = error.message();
    }
}

Sampled sampled(RastrelGPU& gpu, QPointF point)
{
    Sampled out;
    QCoro::waitFor(sample(gpu, point, out));
    return out;
}

PaintLoupePixels loupe(RastrelGPU& gpu, QPointF point)
{
    // The message is built only when the check fails, which is when a failure is present, so
    // reading it there is valid. The caller then goes on with a default block.
    Sampled out = sampled(gpu, point);
    EXPECT_FALSE(out.failure) << out.failure->toStdString();
    return out.block.value_or(PaintLoupePixels{});
}

Pixel blockPixel(const PaintLoupePixels& block, int column, int row)
{
    // Rows follow each other without gaps, and side is the loupe's here, not the tile's. With 9
    // columns the centre pixel (4, 4) begins at byte (4 * 9 + 4) * 4 = 160.
    const size_t at = size_t(row * PaintLoupePixels::side + column) * 4;
    return {block.bytes[at], block.bytes[at + 1], block.bytes[at + 2], block.bytes[at + 3]};
}

} // namespace

TEST(Loupe, ReadsTheCompositesAroundThePointAndZeroOutsideTheImage)
{
    // 300 × 300 pixels: the second column and row of tiles are cut by the image's edge.
    Scene s(300, 300);
    const QImage image = s.gpu.image(s.paint().tiles);
    ASSERT_TRUE(s.gpu.composites().isEmpty()); // composited by the loupe itself
    struct Probe {
        QPointF point;
        QPoint corner;
    };
    // The corner is the point rounded down, less 4. For -3.5 that is -4 - 4 = -8, where cutting
    // toward zero would give -7. The block at (255.5, 256.5) reaches over the corner where four
    // tiles meet, and the last one lies wholly outside the image.
    const Probe probes[] = {{{0, 0}, {-4, -4}},           {{0.99, 0.2}, {-4, -4}},  {{255.5, 256.5}, {251, 252}},
                            {{299.9, 299.0}, {295, 295}}, {{-3.5, 150}, {-8, 146}}, {{5000, 5000}, {4996, 4996}}};
    for (const Probe& probe : probes) {
        const PaintLoupePixels block = loupe(s.gpu, probe.point);
        EXPECT_EQ(PaintLoupePixels::region(probe.point), QRectF(probe.corner, QSizeF(9, 9)));
        for (int row = 0; row < 9; ++row) {
            for (int column = 0; column < 9; ++column) {
                const int x = probe.corner.x() + column, y = probe.corner.y() + row;
                const bool inside = x >= 0 && y >= 0 && x < 300 && y < 300;
                EXPECT_EQ(blockPixel(block, column, row), (inside ? imagePixel(image, x, y) : Pixel{0, 0, 0, 0}))
                    << probe.point.x() << "," << probe.point.y() << " at " << column << "," << row;
            }
        }
    }
    EXPECT_FALSE(s.gpu.composites().isEmpty());
}

TEST(Loupe, TilesWithoutContentGiveZerosAndStaleCompositesAreRedone)
{
    RastrelGPU gpu(1024, 1024);
    gpu.addLayer(QStringLiteral("Paint"));
    // This also composites the area while it is empty, so the tile added next makes that composite
    // stale.
    EXPECT_EQ(loupe(gpu, QPointF(600, 600)).bytes, PaintLoupePixels{}.bytes);

    TileRef tile = gpu.texture();
    std::memset(tile->bits(), 0x40, TileBuffer::byteCount);
    gpu.layers().last().tiles.insert({2, 2}, tile);
    gpu.invalidate();
    // The block starts at column 508, so its column 3 is x = 511 in tile (1, 2) and its column 4
    // is x = 512, the first of tile (2, 2).
    const PaintLoupePixels block = loupe(gpu, QPointF(512, 600));
    EXPECT_EQ(blockPixel(block, 3, 4), (Pixel{0, 0, 0, 0})); // tile (1, 2) is empty
    EXPECT_EQ(blockPixel(block, 4, 4), (Pixel{0x40, 0x40, 0x40, 0x40}));
    EXPECT_TRUE(gpu.dirty().isEmpty());

    const Sampled refused = sampled(gpu, QPointF(NAN, 3));
    EXPECT_FALSE(refused.block);
    EXPECT_EQ(refused.failure, QStringLiteral("Unable to sample the image."));
}

TEST(Loupe, HexUnpremultipliesWithRounding)
{
    // Each colour is divided by alpha, scaled to 255 and rounded: 64 / 128 gives 127.5 and so 80,
    // and 32 / 128 gives 63.75 and so 40. A colour above its alpha, like 200 over 100, is held at
    // FF, and alpha 0 has no colour at all.
    const std::pair<std::array<uchar, 4>, std::optional<QString>> cases[] = {
        {{64, 32, 0, 128}, QStringLiteral("#804000")},     {{10, 20, 30, 0}, std::nullopt},
        {{255, 255, 255, 255}, QStringLiteral("#FFFFFF")}, {{200, 0, 0, 100}, QStringLiteral("#FF0000")},
        {{1, 2, 0, 3}, QStringLiteral("#55AA00")},         {{0, 1, 1, 2}, QStringLiteral("#008080")},
    };
    for (const auto& [pixel, expected] : cases)
        EXPECT_EQ(PaintLoupePixels::hex(pixel), expected) << int(pixel[0]) << " " << int(pixel[3]);
    // A point that is not finite has no block around it, so the region is empty.
    EXPECT_TRUE(PaintLoupePixels::region(QPointF(INFINITY, 0)).isEmpty());
}
