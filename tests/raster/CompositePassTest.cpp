/*
 * Builds small layer stacks in a RastrelGPU, has them composited and compares the resulting
 * pixels, mostly for exact equality. Results are read in three ways: compositeTile for one key,
 * flattened for the whole image, and present for a painted viewport. They share the set of dirty
 * keys, which a successful pass empties and a failed one leaves alone. A test that edits a layer's
 * tiles directly must therefore call invalidate or insert the key into dirty before the next read.
 * Tiles are 256 pixels a side, so image pixel (700, 100) belongs to key {2, 0}.
 */
#include "RasterFixture.h"

#include "core/BrevantError.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

using namespace brevant;
using namespace brevant::testing;

namespace {

using Pixel = std::array<int, 4>;

void fill(TileBuffer& tile, const Pixel& pixel)
{
    for (int i = 0; i < TileBuffer::side * TileBuffer::side; ++i) {
        for (int c = 0; c < 4; ++c)
            tile.bits()[4 * i + c] = uchar(pixel[size_t(c)]);
    }
}

// A layer on top with the given role, holding one uniform tile at each given key.
PixelLayer& addLayer(RastrelGPU& gpu, const char* role, std::optional<Pixel> pixel = std::nullopt,
                     std::initializer_list<PixelTile> keys = {{0, 0}})
{
    // The new layer goes to the end of the list, which is the top of the stack, so a test lists
    // its layers from bottom to top.
    gpu.addLayer(QString::fromLatin1(role));
    PixelLayer& layer = gpu.layers().last();
    layer.role = QString::fromLatin1(role);
    // Without a pixel the layer gets no tiles and keys is ignored; tone layers and layers with
    // only stored sources are made this way.
    if (pixel) {
        for (const PixelTile& key : keys) {
            // A buffer of its own for each key, so a test can replace one tile without touching
            // the others.
            TileRef tile = gpu.texture();
            fill(*tile, *pixel);
            layer.tiles.insert(key, tile);
        }
    }
    // Callers set visible, opacity, blend or curves after this has run. That works because the
    // layers are not read until a pass is asked for.
    gpu.invalidate();
    // The reference points into gpu.layers(); finish with it before adding another layer, which
    // may move the entries.
    return layer;
}

Pixel pixelAt(const QImage& image, int x, int y)
{
    // Takes four bytes per pixel in the order R, G, B, A, so it fits RGBA8888 images only. The
    // ARGB32 screens below are read with QImage::pixel instead.
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Pixels given to tiles are premultiplied: a colour channel is at most as large as alpha, so
// half-transparent blue is {0, 0, 128, 128}.
constexpr Pixel red{255, 0, 0, 255};
constexpr Pixel blue{0, 0, 255, 255};
constexpr Pixel green{0, 255, 0, 255};
constexpr Pixel clear{0, 0, 0, 0};

struct PassCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Runs on an image of 512 by 256, which has the keys {0, 0} and {1, 0}. Only {0, 0} is
    // checked, so a tile at {1, 0} stands for a layer that has nothing here.
    std::function<void(RastrelGPU&)> build;
    std::optional<Pixel> expected; // none: the key has no composite
};

const PassCase passCases[] = {
    {"everyLayerHidden",
     [](RastrelGPU& gpu) {
         // Hidden layers still yield a composite, a transparent one. That differs from no
         // composite, which a key with tiles not in memory gives.
         addLayer(gpu, "paint", red).visible = false;
         addLayer(gpu, "paint", blue).visible = false;
     },
     clear},
    {"aMaskAtTheBottomDoesNothing",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "mask", green);
         addLayer(gpu, "paint", red);
     },
     red},
    {"aClipLayerOverAToneLayerAddsNothing",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         addLayer(gpu, "tone");
         // The layer directly below is a tone layer, which has no alpha to clip to. The blue is
         // dropped and does not fall through to the red further down.
         addLayer(gpu, "clipLayer", blue);
     },
     red},
    {"aClipLayerOverALayerWithoutATileAddsNothing",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", green);
         // The owner of the clip layer has its tile at {1, 0} only, so at {0, 0} the clip layer
         // has nothing to clip to, and the green below must not take the owner's place.
         addLayer(gpu, "paint", red, {{1, 0}});
         addLayer(gpu, "clipLayer", blue);
     },
     green},
    {"aClipLayerTakesItsOwnersAlpha",
     [](RastrelGPU& gpu) {
         // Opaque blue limited to the owner's alpha gives 255 * 128 / 255 = 128 in both blue and
         // alpha, and it covers the owner's red completely.
         addLayer(gpu, "paint", Pixel{100, 0, 0, 128});
         addLayer(gpu, "clipLayer", blue);
     },
     Pixel{0, 0, 128, 128}},
    {"aMaskOverAClipLayerMasksThatClipLayer",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         addLayer(gpu, "clipLayer", blue);
         // An opaque mask hides what it applies to. Here that is the clip layer directly below, so
         // the red owner shows again.
         addLayer(gpu, "mask", green);
     },
     red},
    {"aMaskOverTheOwnerMasksTheWholeGroup",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         addLayer(gpu, "mask", green);
         // The mask between them does not part the clip layer from its owner: both are hidden as
         // one group, and no blue remains.
         addLayer(gpu, "clipLayer", blue);
     },
     clear},
    {"aHiddenMaskDoesNotMask",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         addLayer(gpu, "mask", green).visible = false;
     },
     red},
    {"aMaskAtHalfOpacityHidesToHalf",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         // Mask alpha 1 at opacity 0.5 leaves half of the layer: 255 * 0.5 = 127.5, rounded to 128
         // in red and in alpha.
         addLayer(gpu, "mask", green).opacity = 0.5f;
     },
     Pixel{128, 0, 0, 128}},
    {"aMaskWithoutATileHereHidesNothing",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         addLayer(gpu, "mask", green, {{1, 0}}).opacity = 0.5f;
     },
     red},
    {"aClipRoleLayerKeepsTheAlphaBelow",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", Pixel{0, 0, 0, 0});
         addLayer(gpu, "paint", Pixel{0, 100, 0, 100}, {{0, 0}});
         // Unlike clipLayer, this role takes the alpha of what has been composited so far, here
         // 100. Opaque red becomes 255 * 100 / 255 = 100 and replaces the green.
         addLayer(gpu, "clip", red);
     },
     Pixel{100, 0, 0, 100}},
    {"aFilmOverATileNoLayerPaints",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red, {{1, 0}});
         gpu.addFilm(FilmEffect::grain);
     },
     clear},
    {"aFilmKeepsTheAlphaOfWhatItCovers",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", Pixel{128, 128, 128, 255});
         gpu.addFilm(FilmEffect::mono);
     },
     Pixel{128, 128, 128, 255}},
    {"twoToneLayersKeepTheirOwnTables",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", Pixel{200, 200, 200, 255});
         // The curve runs from (0, 1) to (1, 0) and so inverts: 200 becomes 55. The second tone
         // layer then turns 55 into 110, which comes out only if each layer uses its own settings,
         // in stack order.
         addLayer(gpu, "tone").curves = pixelcurve::Curves{{{0.f, 1.f}, {1.f, 0.f}}, {}, {}, {}};
         addLayer(gpu, "tone").highlights = 0.5f;
     },
     Pixel{110, 110, 110, 255}},
    {"anUnknownBlendCompositesAsNormal",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         // Blend names are case-sensitive, so this one is unknown. Normal gives red 255 * 127 /
         // 255 = 127 and keeps blue at 128; a real multiply would leave blue at 0, because the red
         // below has none.
         addLayer(gpu, "paint", Pixel{0, 0, 128, 128}).blend = QStringLiteral("Multiply");
     },
     Pixel{127, 0, 128, 255}},
    {"multiplyOverRed",
     [](RastrelGPU& gpu) {
         addLayer(gpu, "paint", red);
         addLayer(gpu, "paint", Pixel{128, 128, 128, 255}).blend = QStringLiteral("multiply");
     },
     Pixel{128, 0, 0, 255}},
    {"aKeyWithANonResidentTileIsSkipped",
     [](RastrelGPU& gpu) {
         PixelLayer& layer = addLayer(gpu, "paint");
         // A source without a tile under the same key means pixels that exist but are not in
         // memory. Compositing without them would give a wrong picture, so no composite is made.
         layer.sources.insert({0, 0}, QStringLiteral("data:image/png;base64,0"));
     },
     std::nullopt},
    {"aSkippedKeyKeepsItsOldComposite",
     [](RastrelGPU& gpu) {
         PixelLayer& layer = addLayer(gpu, "paint", red);
         layer.sources.insert({0, 0}, QStringLiteral("data:image/png;base64,0"));
         // Makes the red composite that has to survive. A failed assertion here leaves only this
         // lambda; the test body still runs.
         ASSERT_TRUE(gpu.compositeTile({0, 0}));
         gpu.layers().last().tiles.remove({0, 0}); // evicted, stored copy not yet loaded
         addLayer(gpu, "paint", blue);
     },
     red},
};

class Pass : public ::testing::TestWithParam<PassCase> { };

TEST_P(Pass, CompositesTheKeyAsTheLayersSay)
{
    RastrelGPU gpu(512, 256);
    GetParam().build(gpu);
    const std::optional<QImage> tile = gpu.compositeTile({0, 0});
    if (!GetParam().expected) {
        EXPECT_FALSE(tile);
        return;
    }
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(tile->size(), QSize(256, 256));
    // Two samples far apart, since a uniform stack must give the same pixel across the tile.
    EXPECT_EQ(pixelAt(*tile, 10, 10), *GetParam().expected);
    EXPECT_EQ(pixelAt(*tile, 250, 200), *GetParam().expected);
    // Asking for one key must leave no other key dirty either, and a skipped key leaves the set as
    // well.
    EXPECT_TRUE(gpu.dirty().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Layers, Pass, ::testing::ValuesIn(passCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A pass that runs out of budget halfway must look as if it had never started: same dirty keys,
// same composites, same byte count. After a recount the same pass succeeds.
TEST(PassFailure, AFullBudgetLeavesDirtyTheCompositesAndTheCountAsTheyWere)
{
    RastrelGPU gpu(1024, 256);
    addLayer(gpu, "paint", red, {{0, 0}, {1, 0}, {2, 0}});
    // With nothing dirty, compositeTile makes just the key it is asked for, so exactly one old
    // composite exists before the failure.
    gpu.dirty().clear();
    ASSERT_TRUE(gpu.compositeTile({0, 0}));
    ASSERT_EQ(gpu.composites().size(), 1);
    const TileRef kept = gpu.composites().value({0, 0});
    const QByteArray keptBytes = bytesOf(kept);
    addLayer(gpu, "paint", blue, {{0, 0}, {1, 0}, {2, 0}});
    // The buffers are let go at once: the counter, not the memory, decides.
    while (gpu.residentBytes() < RastrelGPU::budgetLimit - RastrelGPU::tileBytes)
        gpu.texture();
    // Taken after the counter has been filled up, since this is the state the failed pass has to
    // restore.
    const QSet<PixelTile> dirty = gpu.dirty();
    const qint64 counted = gpu.residentBytes();

    // One new composite fits, the second does not.
    std::optional<QString> failure;
    try {
        gpu.flattened();
    } catch (const BrevantError& error) {
        failure = error.message();
    }
    EXPECT_EQ(failure, RastrelGPU::budgetMessage);
    EXPECT_EQ(gpu.dirty(), dirty);
    EXPECT_EQ(gpu.residentBytes(), counted);
    EXPECT_EQ(gpu.composites().size(), 1);
    EXPECT_EQ(gpu.composites().value({0, 0}), kept);
    // Comparing the reference is not enough: a pass that drew into the old buffer in place would
    // keep the reference but change its bytes.
    EXPECT_EQ(bytesOf(kept), keptBytes);

    // The frame draws nothing and waits for memory.
    QImage screen(64, 64, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        gpu.present(painter, screen.rect());
    }
    EXPECT_EQ(screen.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_TRUE(gpu.needsDraw());

    // Sets the counter back to the memory really held. The buffers from the loop are gone, so the
    // pass now fits.
    gpu.recount();
    const QImage image = gpu.flattened();
    EXPECT_EQ(pixelAt(image, 700, 100), blue);
    EXPECT_TRUE(gpu.dirty().isEmpty());
}

TEST(PassMove, ALayerUnderAMoveDrawsTheHooksPixelsForTheMovesKeys)
{
    RastrelGPU gpu(512, 256);
    addLayer(gpu, "paint", blue);
    const QString moved = addLayer(gpu, "paint", red, {{0, 0}, {1, 0}}).id;
    // Fully transparent, so it adds no colour, but it makes the moved layer the owner of a clip
    // group while it is being moved.
    addLayer(gpu, "clipLayer", Pixel{0, 0, 0, 0});
    gpu.setMovement(RastrelGPU::Move{moved, nullptr, QPoint(5, 0), {{0, 0}}});
    EXPECT_EQ(pixelAt(*gpu.compositeTile({0, 0}), 9, 9), red); // no hook: the move itself

    // Atomic, so the count holds whichever thread calls the hook.
    std::atomic<int> calls = 0;
    gpu.setMoveHook([&](const PixelLayer& layer, const PixelTile& key, TileBuffer& out) {
        EXPECT_EQ(layer.id, moved);
        EXPECT_EQ(key, (PixelTile{0, 0}));
        fill(out, Pixel{0, 128, 0, 128});
        ++calls;
    });
    gpu.invalidate();
    const QImage image = gpu.flattened();
    // Both keys were dirty, but the move lists only {0, 0}; at {1, 0} the layer's own tile is
    // used, which is why x = 300 is still red.
    EXPECT_EQ(calls.load(), 1);
    // The hook's half-transparent green over blue: 255 * 127 / 255 = 127 of the blue remains, and
    // alpha is full.
    EXPECT_EQ(pixelAt(image, 9, 9), (Pixel{0, 128, 127, 255}));
    EXPECT_EQ(pixelAt(image, 300, 9), red);
}

// Films hash image coordinates: the single-tile read-back and the whole image agree.
TEST(PassReadBack, FilmsAgreeBetweenTheTileAndTheWholeImage)
{
    RastrelGPU gpu(700, 600);
    addLayer(gpu, "paint", Pixel{90, 120, 60, 200},
             {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}});
    for (const FilmEffect effect : film::allCases()) {
        gpu.addFilm(effect);
        gpu.layers().last().opacity = 1;
    }
    gpu.invalidate();
    const QImage whole = gpu.flattened();
    ASSERT_EQ(whole.size(), QSize(700, 600));
    ASSERT_EQ(whole.format(), QImage::Format_RGBA8888_Premultiplied);
    const std::optional<QImage> tile = gpu.compositeTile({2, 1});
    ASSERT_TRUE(tile);
    int differing = 0;
    for (int y = 0; y < 256; ++y) {
        // Key {2, 1} starts at (512, 256), and the image ends 188 columns into it. The rest of the
        // tile has no counterpart in the whole image.
        for (int x = 0; x < 700 - 512; ++x)
            differing += pixelAt(*tile, x, y) != pixelAt(whole, 512 + x, 256 + y);
    }
    EXPECT_EQ(differing, 0);
    // The films did change the colour, and kept the alpha.
    EXPECT_NE(pixelAt(whole, 300, 300), (Pixel{90, 120, 60, 200}));
    EXPECT_EQ(pixelAt(whole, 300, 300)[3], 200);
}

TEST(PassReadBack, TheWholeImageIsLimitedTo64Megapixels)
{
    RastrelGPU largest(8192, 8192);
    // 8192 / 256 = 32 tiles a side, so {31, 31} is the last one. It shows that the far corner is
    // reached and that keys without a composite read as transparent.
    addLayer(largest, "paint", red, {{31, 31}});
    largest.invalidate();
    const QImage image = largest.flattened();
    ASSERT_EQ(image.size(), QSize(8192, 8192));
    EXPECT_EQ(pixelAt(image, 8191, 8191), red);
    EXPECT_EQ(pixelAt(image, 0, 0), clear);

    // The limit is 8192 * 8192 = 67108864 pixels, inclusive. One more column exceeds it, and the
    // size alone is enough to be refused.
    RastrelGPU over(8193, 8192);
    std::optional<QString> failure;
    try {
        over.image({});
    } catch (const BrevantError& error) {
        failure = error.message();
    }
    EXPECT_EQ(failure, QStringLiteral("This export exceeds the current 64 megapixel compositing budget."));
}

TEST(PassReadBack, TilesAtTheEdgeAreCutToTheImage)
{
    RastrelGPU gpu(300, 260);
    // The tile begins at (256, 256), so just 44 columns and 4 rows of it lie inside the image. The
    // two clear samples sit one pixel to the left of it and one above.
    addLayer(gpu, "paint", blue, {{1, 1}});
    const QImage image = gpu.flattened();
    ASSERT_EQ(image.size(), QSize(300, 260));
    EXPECT_EQ(pixelAt(image, 299, 259), blue);
    EXPECT_EQ(pixelAt(image, 255, 259), clear);
    EXPECT_EQ(pixelAt(image, 299, 255), clear);
}

struct PreviewCase {
    QSize given;
    QSize kept;
};

class Preview : public ::testing::TestWithParam<PreviewCase> { };

TEST_P(Preview, IsScaledToAtMost2048PixelsOnItsLongSide)
{
    RastrelGPU gpu(64, 64);
    QImage image(GetParam().given, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 255));
    // Cleared first, so that the last check proves setPreview asked for the redraw.
    gpu.setNeedsDraw(false);
    gpu.setPreview(image);
    EXPECT_EQ(gpu.preview().size(), GetParam().kept);
    EXPECT_EQ(gpu.preview().format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(pixelAt(gpu.preview(), 0, 0), (Pixel{10, 20, 30, 255}));
    EXPECT_TRUE(gpu.needsDraw());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Preview,
                         ::testing::Values(PreviewCase{{4096, 1024}, {2048, 512}}, PreviewCase{{100, 50}, {100, 50}},
                                           PreviewCase{{1, 5000}, {1, 2048}}));

TEST(Present, DrawsTheViewportAndNothingWhileFlattening)
{
    RastrelGPU gpu(512, 512);
    addLayer(gpu, "paint", red, {{0, 0}});
    // A transparent composite is still a composite: it replaces what is under it, so the preview
    // must not show through at this key.
    addLayer(gpu, "paint", Pixel{0, 0, 0, 0}, {{1, 1}});
    QImage preview(8, 8, QImage::Format_ARGB32);
    preview.fill(QColor(0, 255, 0));
    gpu.setPreview(preview);

    QImage screen(256, 256, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    gpu.setFlattening(true);
    {
        QPainter painter(&screen);
        gpu.present(painter, screen.rect());
    }
    EXPECT_EQ(screen.pixel(10, 10), qRgb(255, 255, 255));
    // The skipped frame remains owed: the dirty keys and the draw request must survive until
    // flattening ends.
    EXPECT_TRUE(gpu.needsDraw());
    EXPECT_FALSE(gpu.dirty().isEmpty());

    // Half zoom: the whole image in 256 pixels; red tile top-left, transparent tile
    // bottom-right, the preview where no composite exists.
    gpu.setFlattening(false);
    {
        QPainter painter(&screen);
        gpu.present(painter, screen.rect());
    }
    EXPECT_FALSE(gpu.needsDraw());
    EXPECT_TRUE(gpu.dirty().isEmpty());
    EXPECT_EQ(screen.pixel(60, 60), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(screen.pixel(200, 200)), 0);
    EXPECT_EQ(screen.pixel(200, 60), qRgb(0, 255, 0));

    // Zoom 2 on the middle: one image pixel covers two screen pixels.
    gpu.setViewport(QRectF(192, 192, 128, 128));
    {
        QPainter painter(&screen);
        gpu.present(painter, screen.rect());
    }
    // The tile edge at image 256 falls on screen (256 - 192) * 2 = 128, so 126 is still in the red
    // tile and 130 is in the transparent one.
    EXPECT_EQ(screen.pixel(126, 126), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(screen.pixel(130, 130)), 0);
    EXPECT_TRUE(gpu.presentedRegion().isEmpty());

    // A change shows in the region of its tile only.
    gpu.dirty().insert({0, 0});
    // Key {0, 0} covers image 0 to 256; the viewport starts at 192, so 64 image pixels, or 128 on
    // screen, are visible in each direction.
    EXPECT_EQ(gpu.presentedRegion().boundingRect(), QRect(0, 0, 128, 128));
}

TEST(Present, FarOutDrawsTheHalvedLevelsOfEachComposite)
{
    RastrelGPU gpu(2048, 1024);
    addLayer(gpu, "paint", Pixel{0, 0, 200, 200}, {{0, 0}, {7, 3}});
    QImage screen(205, 102, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&screen);
        gpu.present(painter, screen.rect()); // zoom 0.1: kept for the next pass
        // Levels are made while a key is composited, for the zoom of the frame before. The
        // composites must therefore be made again once that zoom is known.
        gpu.invalidate();
        gpu.present(painter, screen.rect());
    }
    const RastrelGPU::DisplayLevels* levels = gpu.displayLevels({7, 3});
    ASSERT_TRUE(levels);
    const int sides[] = {128, 64, 32, 16, 8};
    for (int i = 0; i < RastrelGPU::DisplayLevels::count; ++i) {
        EXPECT_EQ(levels->images[size_t(i)].size(), QSize(sides[i], sides[i]));
        EXPECT_EQ(levels->images[size_t(i)].format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(levels->images[size_t(i)].pixel(3, 3), qRgba(0, 0, 200, 200));
    }
    // At zoom 0.1 this is about image pixel (2000, 970), inside key {7, 3}.
    EXPECT_EQ(screen.pixel(200, 97), qRgba(0, 0, 200, 200));
    EXPECT_EQ(screen.pixel(12, 12), qRgba(0, 0, 200, 200));

    // Dropping a composite must drop its levels too, or a far-out frame could go on drawing them.
    gpu.drop({7, 3});
    EXPECT_FALSE(gpu.displayLevels({7, 3}));
}

// Far out, a frame that redraws only the region of the changed tiles over the last one equals a
// whole frame, also where the filter reaches across the changed tile's edges.
TEST(Present, FarOutARedrawOfThePresentedRegionEqualsAWholeFrame)
{
    RastrelGPU gpu(768, 512);
    PixelLayer& layer = addLayer(gpu, "paint", red, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}});
    // Opaque noise, so that the filter's weights show in every pixel.
    std::uint32_t state = 12345;
    for (auto it = layer.tiles.begin(); it != layer.tiles.end(); ++it) {
        TileRef noise = gpu.texture();
        for (int i = 0; i < TileBuffer::side * TileBuffer::side; ++i) {
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                noise->bits()[4 * i + c] = uchar(state >> 24);
            }
            noise->bits()[4 * i + 3] = 255;
        }
        it.value() = noise;
    }
    gpu.invalidate();
    gpu.setViewport(QRectF(0, 0, 768, 512));
    // A tile is about 94.7 screen pixels wide here, so tile edges fall inside screen pixels and
    // the filter mixes neighbouring tiles there.
    const QRect target(0, 0, 284, 189); // zoom 0.37
    const auto frame = [&](QImage& screen, const QRegion& clip) {
        QPainter painter(&screen);
        // An empty region means the whole frame here, so it must not reach the painter as a clip.
        if (!clip.isEmpty())
            painter.setClipRegion(clip);
        gpu.present(painter, target);
    };
    QImage screen(target.size(), QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    frame(screen, {});
    frame(screen, {}); // with the levels kept for this zoom

    TileRef blueTile = gpu.texture();
    fill(*blueTile, blue);
    layer.tiles.insert({1, 0}, blueTile);
    gpu.dirty().insert({1, 0});
    // Must be read before the next frame, because presenting empties the dirty set that this
    // region comes from.
    const QRegion changed = gpu.presentedRegion();
    ASSERT_FALSE(changed.isEmpty());
    frame(screen, changed);

    QImage whole(target.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::white);
    frame(whole, {});
    EXPECT_EQ(screen, whole);
}

// Far out, every tile's level lands on its own place, half a tile in from the viewport's edge
// too, and keys without a composite show what lies under them: the cleared target, or the
// preview.
TEST(Present, FarOutEachLevelLandsOnItsTileAndKeysWithoutOneShowWhatIsUnder)
{
    for (const bool withPreview : {false, true}) {
        RastrelGPU gpu(2048, 1024);
        addLayer(gpu, "paint", red, {{0, 0}, {3, 2}, {7, 3}});
        addLayer(gpu, "paint", Pixel{0, 0, 200, 200}, {{1, 0}, {4, 2}});
        if (withPreview) {
            QImage preview(16, 8, QImage::Format_ARGB32);
            preview.fill(QColor(0, 255, 0));
            gpu.setPreview(preview);
        }
        // Zoom 1/8, so the 32-pixel level is drawn one to one.
        gpu.setViewport(QRectF(128, 0, 2048, 1024));
        QImage screen(256, 128, QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::white);
        {
            QPainter painter(&screen);
            gpu.present(painter, screen.rect());
            gpu.invalidate();
            gpu.present(painter, screen.rect()); // now with the levels made in the pass
        }
        const auto at = [&](int column, int row, int x, int y) {
            // Pixel (x, y) within a tile's 32-pixel square. In column 0, x must be at least 16,
            // since smaller values lie off the screen.
            return screen.pixel(column * 32 - 16 + x, row * 32 + y);
        };
        // Without a preview the white screen must turn transparent: present clears its target
        // instead of drawing over the old content.
        const QRgb under = withPreview ? qRgb(0, 255, 0) : qRgba(0, 0, 0, 0);
        const QRgb translucent = qRgba(0, 0, 200, 200);
        EXPECT_EQ(at(0, 0, 20, 5), qRgb(255, 0, 0)) << withPreview;
        EXPECT_EQ(at(0, 0, 31, 31), qRgb(255, 0, 0)) << withPreview;
        EXPECT_EQ(at(1, 0, 0, 0), translucent) << withPreview;
        // The same value is expected with and without a preview, so a translucent level replaces
        // the green and is not blended over it. Opposite corners also show that no neighbour
        // bleeds in.
        EXPECT_EQ(at(1, 0, 31, 31), translucent) << withPreview;
        EXPECT_EQ(at(2, 0, 0, 0), under) << withPreview;
        EXPECT_EQ(at(2, 0, 31, 31), under) << withPreview;
        EXPECT_EQ(at(3, 2, 0, 0), qRgb(255, 0, 0)) << withPreview;
        EXPECT_EQ(at(3, 2, 31, 31), qRgb(255, 0, 0)) << withPreview;
        EXPECT_EQ(at(4, 2, 16, 16), translucent) << withPreview;
        EXPECT_EQ(at(5, 2, 16, 16), under) << withPreview;
        EXPECT_EQ(at(7, 3, 31, 31), qRgb(255, 0, 0)) << withPreview;
        EXPECT_EQ(at(6, 3, 31, 31), under) << withPreview;
        EXPECT_EQ(at(3, 1, 16, 16), under) << withPreview;
    }
}

} // namespace
