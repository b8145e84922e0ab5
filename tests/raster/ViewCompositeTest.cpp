// A frame composites only the tiles in view: the others stay dirty, and are made exact when a
// whole-image reader asks for them or when they come into view.
#include "RasterFixture.h"

#include "raster/CompositeKernel.h"
#include "raster/PixelCurve.h"

#include <QCoro/QCoroTask>
#include <QPainter>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>

using namespace brevant;
using namespace brevant::testing;

namespace {

constexpr int T = TileBuffer::side;

TileRef patternTile(RastrelGPU& gpu, const PixelTile& key, int stroke, bool opaque)
{
    TileRef tile = gpu.texture();
    const QByteArray bytes = tilePattern(key, stroke);
    std::memcpy(tile->bits(), bytes.constData(), TileBuffer::byteCount);
    // Premultiplied: no channel above its alpha.
    for (int i = 0; i < T * T; ++i) {
        uchar* pixel = tile->bits() + 4 * i;
        if (opaque)
            pixel[3] = 255;
        for (int c = 0; c < 3; ++c)
            pixel[c] = std::min(pixel[c], pixel[3]);
    }
    return tile;
}

// A 4 × 2 tile painting: an opaque paint layer, a half-transparent one above it on some tiles,
// and a tone layer with an S curve on red. The view shows the top-left tile.
struct Painting {
    RastrelGPU gpu{4 * T, 2 * T};
    QString tone;

    Painting()
    {
        gpu.addLayer(QStringLiteral("Ground"));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                gpu.layers().last().tiles.insert({x, y}, patternTile(gpu, {x, y}, 1, true));
        gpu.addLayer(QStringLiteral("Wash"));
        gpu.layers().last().opacity = 0.6f;
        for (const PixelTile& key : {PixelTile{0, 0}, PixelTile{3, 1}})
            gpu.layers().last().tiles.insert(key, patternTile(gpu, key, 2, false));
        tone = gpu.addLayer(QStringLiteral("Tone"));
        gpu.layers().last().role = QStringLiteral("tone");
        gpu.invalidate();
        gpu.setViewport(QRectF(0, 0, T, T));
        show();
    }

    // The tone layer's red curve changed, as a drag step writes it.
    void bend(float y)
    {
        pixelcurve::Curves curves = pixelcurve::empty();
        curves[1] = {{0.f, 0.f}, {0.25f, y}, {1.f, 1.f}};
        gpu.layer(tone)->curves = curves;
        gpu.invalidate();
    }

    QImage show(QSize size = QSize(T, T))
    {
        QImage screen(size, QImage::Format_RGBA8888_Premultiplied);
        screen.fill(Qt::transparent);
        QPainter painter(&screen);
        gpu.present(painter, screen.rect());
        return screen;
    }

    // The same layers composited by a compositor that never drew a frame.
    QImage fromScratch() const
    {
        RastrelGPU fresh(gpu.width(), gpu.height());
        fresh.layers() = gpu.layers();
        fresh.invalidate();
        return fresh.flattened();
    }

    QImage composite(const PixelTile& key)
    {
        const TileRef tile = gpu.composites().value(key);
        return tile ? RastrelGPU::tileImage(*tile) : QImage();
    }
};

QImage tileOf(const QImage& image, const PixelTile& key) { return image.copy(key.x * T, key.y * T, T, T); }

TEST(ViewComposite, AFrameAfterAChangeCompositesOnlyTheTilesInView)
{
    Painting p;
    const QImage stale = p.composite({3, 1});
    p.bend(0.1f);
    p.show();
    EXPECT_FALSE(p.gpu.dirty().contains({0, 0}));
    EXPECT_EQ(p.gpu.dirty().size(), 7);
    EXPECT_EQ(p.composite({3, 1}), stale) << "out of view, not composited";
    const QImage exact = p.fromScratch();
    EXPECT_NE(tileOf(exact, {3, 1}), stale) << "the curve changes the tile";
    EXPECT_EQ(p.composite({0, 0}), tileOf(exact, {0, 0}));
    EXPECT_TRUE(p.gpu.presentedRegion().isEmpty()) << "nothing in view is left to draw";
}

// Every reader of the whole image, and the view moving onto the tile, gets the exact composite
// of a tile left dirty outside the view.
struct ReaderCase {
    const char* name;
    std::function<QImage(Painting&, const PixelTile&)> read;
    QRect area = QRect(0, 0, T, T); // what it reads of the tile
};

const ReaderCase readers[] = {
    {"flattened", [](Painting& p, const PixelTile& key) { return tileOf(p.gpu.flattened(), key); }},
    {"compositeTileOfTheKey",
     [](Painting& p, const PixelTile& key) { return p.gpu.compositeTile(key).value_or(QImage()); }},
    {"compositeTileOfAnotherKeyThenTheTable", // as export reads a run of keys
     [](Painting& p, const PixelTile& key) {
         p.gpu.compositeTile({0, 0});
         return tileOf(p.gpu.image(p.gpu.composites()), key);
     }},
    {"loupeOverTheTile",
     [](Painting& p, const PixelTile& key) {
         // The 9 × 9 block around (100, 60) of the tile.
         const PaintLoupePixels block = QCoro::waitFor(p.gpu.loupePixels(QPointF(key.x * T + 100.5, key.y * T + 60.5)));
         QImage out(PaintLoupePixels::side, PaintLoupePixels::side, QImage::Format_RGBA8888_Premultiplied);
         for (int y = 0; y < PaintLoupePixels::side; ++y)
             std::memcpy(out.scanLine(y), block.bytes.data() + y * PaintLoupePixels::side * 4,
                         PaintLoupePixels::side * 4);
         return out;
     },
     QRect(96, 56, PaintLoupePixels::side, PaintLoupePixels::side)},
    {"pannedIntoView",
     [](Painting& p, const PixelTile& key) {
         p.gpu.setViewport(QRectF(key.x * T, key.y * T, T, T));
         const QImage screen = p.show();
         EXPECT_EQ(screen, p.composite(key)) << "the frame draws the new composite";
         return p.composite(key);
     }},
    {"pannedIntoViewFarOut", // a quarter zoom over the whole painting: the halved levels
     [](Painting& p, const PixelTile& key) {
         p.gpu.setViewport(QRectF(0, 0, 4 * T, 2 * T));
         const QImage screen = p.show(QSize(T, T / 2));
         RastrelGPU fresh(p.gpu.width(), p.gpu.height());
         fresh.layers() = p.gpu.layers();
         fresh.invalidate();
         fresh.setViewport(p.gpu.viewport());
         QImage expected(T, T / 2, QImage::Format_RGBA8888_Premultiplied);
         expected.fill(Qt::transparent);
         {
             QPainter painter(&expected);
             fresh.present(painter, expected.rect());
         }
         EXPECT_EQ(screen, expected) << "drawn as a compositor that never drew before draws it";
         return p.composite(key);
     }},
};

class DirtyOutsideTheView : public ::testing::TestWithParam<ReaderCase> { };

TEST_P(DirtyOutsideTheView, IsCompositedExactlyWhenRead)
{
    Painting p;
    p.bend(0.1f);
    p.show();
    ASSERT_TRUE(p.gpu.dirty().contains({3, 1}));
    const QImage read = GetParam().read(p, {3, 1});
    EXPECT_EQ(read, tileOf(p.fromScratch(), {3, 1}).copy(GetParam().area));
    EXPECT_FALSE(p.gpu.dirty().contains({3, 1}));
}

INSTANTIATE_TEST_SUITE_P(Readers, DirtyOutsideTheView, ::testing::ValuesIn(readers),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ViewComposite, ATileWithoutAStoredCopyDroppedOutOfViewIsCompositedWhenShownAgain)
{
    Painting p;
    // The ground's tile has a stored copy, the wash's none (its copy could not be written).
    PixelLayer& ground = p.gpu.layers()[0];
    const TileRef groundTile = ground.tiles.value({3, 1});
    ground.sources.insert({3, 1}, QStringLiteral("data:image/png;base64,AAAA"));
    p.bend(0.2f);
    p.gpu.drop({3, 1});
    EXPECT_FALSE(ground.tiles.contains({3, 1}));
    EXPECT_FALSE(p.gpu.composites().contains({3, 1}));
    EXPECT_TRUE(p.gpu.dirty().contains({3, 1})) << "the wash keeps pixels that need a composite";
    // Loaded back, as the session does when the tile comes into view.
    p.gpu.importTile(0, {3, 1}, groundTile);
    p.gpu.setViewport(QRectF(3 * T, T, T, T));
    EXPECT_EQ(p.show(), tileOf(p.fromScratch(), {3, 1}));

    // A tile whose every layer let its buffer go needs nothing until it is loaded.
    ground.sources.insert({2, 0}, QStringLiteral("data:image/png;base64,AAAB"));
    p.gpu.dirty().insert({2, 0});
    p.gpu.drop({2, 0});
    EXPECT_FALSE(p.gpu.dirty().contains({2, 0}));
}

// The passes a common painting can skip or shorten give the bytes the full pass gives.

// Every byte value in every channel, opaque where asked.
std::vector<uchar> everyByte(bool opaque)
{
    std::vector<uchar> bytes(TileBuffer::byteCount);
    for (int i = 0; i < T * T; ++i)
        for (int c = 0; c < 4; ++c)
            bytes[size_t(4 * i + c)] = c == 3 && opaque ? 255 : uchar((i * (c + 1) * 37 + c * 11) & 0xFF);
    return bytes;
}

TEST(ViewComposite, AnOpaqueToneRowGivesTheBytesOfTheFullPass)
{
    // One transparent pixel at the end of each odd row sends that row down the full pass; every
    // other pixel of it must come out as on the even rows beside it, which take the short one.
    for (const bool masked : {false, true}) {
        std::vector<uchar> base = everyByte(true);
        for (int y = 1; y < T; y += 2) {
            std::memcpy(&base[size_t(y) * TileBuffer::rowBytes], &base[size_t(y - 1) * TileBuffer::rowBytes],
                        TileBuffer::rowBytes);
            std::memset(&base[size_t(y) * TileBuffer::rowBytes + (T - 1) * 4], 0, 4);
        }
        pixelcurve::Curves curves = pixelcurve::empty();
        curves[0] = {{0.f, 0.f}, {0.3f, 0.7f}, {1.f, 1.f}};
        curves[2] = {{0.f, 0.2f}, {1.f, 0.9f}};
        const auto table = pixelcurve::table(&curves, 0.05f, 0.95f, 0.1f);
        CompositeLayer layer;
        layer.mode = CompositeMode::tone;
        layer.tone = table.data();
        // A mask of no strength covers fully too.
        const std::vector<uchar> mask = everyByte(false);
        layer.maskStrength = 0;
        std::vector<uchar> out(TileBuffer::byteCount);
        compositeLayer(base.data(), TileBuffer::empty()->bits(), masked ? mask.data() : nullptr, out.data(), layer);
        for (int y = 1; y < T; y += 2) {
            SCOPED_TRACE(y);
            const uchar* shortRow = &out[size_t(y - 1) * TileBuffer::rowBytes];
            const uchar* fullRow = &out[size_t(y) * TileBuffer::rowBytes];
            ASSERT_EQ(std::memcmp(shortRow, fullRow, (T - 1) * 4), 0);
        }
    }
}

TEST(ViewComposite, ALayerOverNothingIsCompositedAsThePassWouldGiveIt)
{
    // Over the empty tile at full strength, the pass gives the layer's own bytes.
    const std::vector<uchar> top = everyByte(false);
    std::vector<uchar> out(TileBuffer::byteCount);
    compositeLayer(TileBuffer::empty()->bits(), top.data(), nullptr, out.data(), CompositeLayer{});
    ASSERT_EQ(out, top);

    // And the compositor, which skips that pass, gives the same under a clip group, a tone
    // layer and a move.
    RastrelGPU gpu(T, T);
    gpu.addLayer(QStringLiteral("Paint"));
    TileRef tile = gpu.texture();
    std::memcpy(tile->bits(), top.data(), top.size());
    gpu.layers().last().tiles.insert({0, 0}, tile);
    EXPECT_EQ(gpu.compositeTile({0, 0}), RastrelGPU::tileImage(*tile));

    gpu.addLayer(QStringLiteral("Clipped"));
    gpu.layers().last().role = QStringLiteral("clipLayer");
    gpu.layers().last().opacity = 0.5f;
    gpu.layers().last().tiles.insert({0, 0}, patternTile(gpu, {0, 0}, 3, false));
    gpu.addLayer(QStringLiteral("Tone"));
    gpu.layers().last().role = QStringLiteral("tone");
    gpu.layers().last().midpoint = 0.2f;
    gpu.invalidate();
    const QImage grouped = *gpu.compositeTile({0, 0});
    std::vector<uchar> group(TileBuffer::byteCount), toned(TileBuffer::byteCount);
    CompositeLayer clip;
    clip.mode = CompositeMode::clip;
    clip.opacity = 0.5f;
    compositeLayer(top.data(), gpu.layers()[1].tiles.value({0, 0})->bits(), nullptr, group.data(), clip);
    compositeLayer(TileBuffer::empty()->bits(), group.data(), nullptr, out.data(), CompositeLayer{});
    const auto table = pixelcurve::table(gpu.layers()[2]);
    CompositeLayer tone;
    tone.mode = CompositeMode::tone;
    tone.tone = table.data();
    compositeLayer(out.data(), TileBuffer::empty()->bits(), nullptr, toned.data(), tone);
    EXPECT_EQ(std::memcmp(grouped.constBits(), toned.data(), toned.size()), 0);

    gpu.setActiveID(gpu.layers()[0].id);
    gpu.previewMove(nullptr, QPointF(7, 3));
    ASSERT_TRUE(gpu.movement());
    const QImage moved = *gpu.compositeTile({0, 0});
    TileRef shifted = gpu.texture();
    gpu.translate(gpu.layers()[0], {0, 0}, QPointF(7, 3), nullptr, *shifted);
    compositeLayer(shifted->bits(), gpu.layers()[1].tiles.value({0, 0})->bits(), nullptr, group.data(), clip);
    compositeLayer(group.data(), TileBuffer::empty()->bits(), nullptr, toned.data(), tone);
    EXPECT_EQ(std::memcmp(moved.constBits(), toned.data(), toned.size()), 0);
}

} // namespace
