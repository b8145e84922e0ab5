// Images placed into the tiles of a layer: resident tiles compared with Qt's painter drawing
// the same placement, and stored tiles with their requests and recorded sources.
#include "ArchiveFixtures.h"
#include "RasterFixture.h"

#include "core/BrevantError.h"
#include "raster/RastrelImport.h"
#include "raster/TilePng.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstring>

using namespace brevant;
using namespace brevant::testing;

namespace {

// Every pixel tells where it came from; alpha varies, colours stay premultiplied.
QImage patterned(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Alpha runs from 128 to 255. Capping each colour at alpha keeps the pixel valid as
            // premultiplied. Pixel (300, 20) gets alpha 128 + 320 % 128 = 192, red 300 & 255 = 44
            // and green 20.
            const int a = 128 + (x + y) % 128;
            row[x * 4] = uchar(std::min(a, x & 0xFF));
            row[x * 4 + 1] = uchar(std::min(a, y & 0xFF));
            // Red and green repeat every 256 pixels, so blue carries the tile column and row: x =
            // 300, y = 20 gives 1 × 16 + 0 = 16. Without it a tile taken from the wrong place
            // could look right.
            row[x * 4 + 2] = uchar(std::min(a, (x >> 8) * 16 + (y >> 8)));
            row[x * 4 + 3] = uchar(a);
        }
    }
    return image;
}

// The tile as Qt's painter draws the image into it.
QByteArray painted(const QImage& image, int x, int y, const PixelTile& key)
{
    QImage tile(256, 256, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage has undefined contents, and the parts the picture does not cover must compare
    // as zero.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    // Source mode copies the pixels with their alpha instead of blending them, which keeps the
    // bytes exact.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Moves the picture into the tile's own coordinates: placed at x = 300 it starts at 300 - 256
    // = 44 in column 1. The painter clips the rest.
    painter.drawImage(QPoint(x - key.x * 256, y - key.y * 256), image);
    painter.end();
    // Rows of 256 × 4 bytes need no padding, so the image is one solid block of byteCount bytes.
    return QByteArray(reinterpret_cast<const char*>(tile.constBits()), TileBuffer::byteCount);
}

// Row by row, then by column, the order in which tileRange lists its keys. Hash keys come in no
// fixed order, so they are sorted before a comparison.
QList<PixelTile> sorted(QList<PixelTile> keys)
{
    std::sort(keys.begin(), keys.end(),
              [](const PixelTile& a, const PixelTile& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return keys;
}

} // namespace

// For each placement, compares the key list from tileRange, the tiles that become resident, the
// dirty set and the bytes of every tile. Pictures that end exactly at an image edge touch nothing:
// 300 wide at x = -300 covers up to but not including 0. At (900, 900) only tile (3, 3) is
// touched, as the image stops at 1,000.
TEST(RastrelImport, PlacesImagesAsThePainterDrawsThem)
{
    const struct {
        const char* name;
        QSize size;
        QPoint at;
        QList<PixelTile> touched;
    } cases[] = {
        {"right of the image", {300, 200}, {1000, 0}, {}},
        {"ending at the left edge", {300, 200}, {-300, 10}, {}},
        {"ending at the top edge", {300, 200}, {10, -200}, {}},
        {"below the image", {300, 200}, {0, 1000}, {}},
        {"300 × 300 at (-100, -100)", {300, 300}, {-100, -100}, {{0, 0}}},
        {"256 × 256 at (128, 0)", {256, 256}, {128, 0}, {{0, 0}, {1, 0}}},
        {"over the right and bottom edges", {300, 300}, {900, 900}, {{3, 3}}},
        {"across four tiles", {20, 20}, {250, 250}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"the whole image and more", {1100, 1100}, {-50, -50}, RastrelImport::tileRange(1000, 1000, 0, 0, 1000, 1000)},
        {"an empty image", {0, 0}, {10, 10}, {}},
    };
    for (const auto& each : cases) {
        RastrelGPU gpu(1000, 1000);
        gpu.addLayer(QStringLiteral("L"));
        const QImage image = patterned(each.size.width(), each.size.height());
        EXPECT_EQ(RastrelImport::tileRange(image.width(), image.height(), each.at.x(), each.at.y(), 1000, 1000),
                  each.touched)
            << each.name;
        gpu.dirty().clear();
        gpu.importImage(image, 0, each.at.x(), each.at.y());
        const PixelLayer& layer = gpu.layers()[0];
        EXPECT_EQ(sorted(layer.tiles.keys()), each.touched) << each.name;
        EXPECT_EQ(gpu.dirty(), QSet<PixelTile>(each.touched.cbegin(), each.touched.cend())) << each.name;
        for (const PixelTile& key : each.touched)
            EXPECT_EQ(bytesOf(layer.tiles.value(key)), painted(image, each.at.x(), each.at.y(), key))
                << each.name << " tile " << key.x << ", " << key.y;
    }

    // The lower-right 200 × 200 pixels of the image land in the corner of tile (0, 0).
    RastrelGPU gpu(1000, 1000);
    gpu.addLayer(QStringLiteral("L"));
    const QImage image = patterned(300, 300);
    gpu.importImage(image, 0, -100, -100);
    const QImage tile = RastrelGPU::tileImage(*gpu.layers()[0].tiles.value({0, 0}));
    // The picture starts 100 pixels left of and above the image, so tile pixel (0, 0) shows
    // picture pixel (100, 100), and (199, 199) shows its last pixel, (299, 299). From 200 on the
    // tile is transparent.
    EXPECT_EQ(tile.pixel(0, 0), image.pixel(100, 100));
    EXPECT_EQ(tile.pixel(199, 199), image.pixel(299, 299));
    EXPECT_EQ(qAlpha(tile.pixel(200, 0)), 0);
    EXPECT_EQ(qAlpha(tile.pixel(0, 200)), 0);
}

TEST(RastrelImport, ImportReplacesTheTileAndKeepsItsSource)
{
    RastrelGPU gpu(600, 600);
    PixelLayer* layer = gpu.layer(gpu.addLayer(QStringLiteral("L")));
    TileRef paint = gpu.texture();
    // Fills the old tile with opaque white, so that any of it surviving the import would show in
    // the comparison.
    std::memset(paint->bits(), 0xFF, TileBuffer::byteCount);
    layer->tiles.insert({1, 0}, paint);
    layer->sources.insert({1, 0}, QStringLiteral("data:image/png;base64,stored"));
    const QImage small = patterned(10, 10);
    // At (300, 20) the 10 × 10 picture falls entirely within tile (1, 0), starting at its pixel
    // (44, 20).
    gpu.importImage(small, 0, 300, 20);

    const TileRef now = gpu.layers()[0].tiles.value({1, 0});
    ASSERT_TRUE(now);
    // The import puts a new buffer in place rather than writing into the old one, so whoever still
    // holds the old buffer, such as an undo step, keeps its pixels.
    EXPECT_NE(now, paint);
    // The expected tile is transparent around the picture: an import replaces the whole tile and
    // does not draw over earlier paint.
    EXPECT_EQ(bytesOf(now), painted(small, 300, 20, {1, 0}));
    EXPECT_EQ(gpu.layers()[0].sources.value({1, 0}), QStringLiteral("data:image/png;base64,stored"));
    // importImage records no undo step itself.
    EXPECT_TRUE(gpu.history().isEmpty());

    // A layer index outside the list changes nothing.
    gpu.dirty().clear();
    gpu.importImage(small, 1, 0, 0);
    gpu.importImage(small, -1, 0, 0);
    EXPECT_TRUE(gpu.dirty().isEmpty());
    EXPECT_EQ(gpu.layers()[0].tiles.size(), 1);
}

TEST(RastrelImport, StoresNonEmptyTilesThirtyTwoToARequestInRowOrder)
{
    // 10 × 7 tiles of paint with a transparent tile at (4, 2) and transparency beyond.
    QImage image = patterned(2560, 1792 + 256);
    // Rows 512 to 767 are tile row 2. The byte offset 4 × 256 × 4 is the start of column 4, and
    // 256 × 4 bytes are one tile's width.
    for (int y = 512; y < 768; ++y)
        std::memset(image.scanLine(y) + 4 * 256 * 4, 0, 256 * 4);
    for (int y = 1792; y < image.height(); ++y)
        std::memset(image.scanLine(y), 0, size_t(image.bytesPerLine()));
    // One more painted tile keeps the count at 70.
    image.scanLine(1792 + 10)[9 * 256 * 4 + 3] = 1;

    // Larger than the picture, so no tile is cut off at an edge.
    RastrelGPU gpu(4000, 4000);
    gpu.addLayer(QStringLiteral("L"));
    gpu.dirty().clear();
    FakeAssets server;
    const Outcome<void> done = outcome(RastrelImport::image(image, gpu, 0, 0, 0, server.remote()));
    ASSERT_FALSE(done.failure) << done.failure->toStdString();

    QList<PixelTile> expected;
    for (const PixelTile& key : RastrelImport::tileRange(image.width(), image.height(), 0, 0, 4000, 4000)) {
        // Expects the seven painted rows without (4, 2), which makes 69, plus (9, 7). That last
        // tile has a single pixel of alpha 1, which is enough for a tile to count as non-empty.
        if (key != PixelTile{4, 2} && (key.y < 7 || key.x == 9))
            expected.append(key);
    }
    ASSERT_EQ(expected.size(), 70);
    // 70 tiles make requests of 32, 32 and 6; the last one is sent although it is not full.
    ASSERT_EQ(server.batches.size(), 3);
    EXPECT_EQ(server.batches[0].size(), 32);
    EXPECT_EQ(server.batches[1].size(), 32);
    EXPECT_EQ(server.batches[2].size(), 6);

    const PixelLayer& layer = gpu.layers()[0];
    // Unlike importImage, this path only records sources: it makes no tile resident and marks none
    // dirty.
    EXPECT_TRUE(layer.tiles.isEmpty());
    EXPECT_TRUE(gpu.dirty().isEmpty());
    EXPECT_TRUE(gpu.history().isEmpty());
    EXPECT_EQ(sorted(layer.sources.keys()), expected);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Requests follow the sorted keys, so tile i sits in batch i / 32 at place i % 32; tile 40
        // is the ninth of the second batch.
        const QByteArray& png = server.batches[i / 32][i % 32];
        EXPECT_EQ(layer.sources.value(expected[i]),
                  QStringLiteral("brevant-asset:%1:%2").arg(FakeAssets::document, sha256(png)));
        // Decoding must give back the exact premultiplied bytes, including pixels with partial
        // alpha.
        const QImage decoded = TilePng::decode(png);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(decoded.constBits()), TileBuffer::byteCount),
                  painted(image, 0, 0, expected[i]))
            << expected[i].x << ", " << expected[i].y;
    }
}

TEST(RastrelImport, StoresInlineWithoutAConnectionAndNothingForTransparency)
{
    RastrelGPU gpu(1000, 1000);
    gpu.addLayer(QStringLiteral("L"));
    PixelLayer& layer = gpu.layers()[0];
    // An earlier source at a tile the picture covers; it must be replaced, which the decoded
    // comparison below would reveal.
    layer.sources.insert({1, 0}, QStringLiteral("data:image/png;base64,old"));
    // At x = 200 the picture spans 200 to 599, which is tile columns 0 to 2.
    const QImage image = patterned(400, 100);
    const Outcome<void> done =
        outcome(RastrelImport::image(image, gpu, 0, 200, 0, static_cast<LiveConnection*>(nullptr)));
    ASSERT_FALSE(done.failure) << done.failure->toStdString();
    ASSERT_EQ(sorted(layer.sources.keys()), (QList<PixelTile>{{0, 0}, {1, 0}, {2, 0}}));
    for (const PixelTile& key : layer.sources.keys()) {
        const QString& src = layer.sources.value(key);
        ASSERT_TRUE(src.startsWith(QStringLiteral("data:image/png;base64,")));
        // The prefix checked above is 22 characters long, so the rest is the base64 text alone.
        const QImage decoded = TilePng::decode(QByteArray::fromBase64(src.mid(22).toLatin1()));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(decoded.constBits()), TileBuffer::byteCount),
                  painted(image, 200, 0, key));
    }

    // A plain ARGB picture rather than the premultiplied RGBA used elsewhere, so emptiness is also
    // recognised in another pixel format.
    QImage clear(900, 700, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    FakeAssets server;
    RastrelGPU other(1000, 1000);
    other.addLayer(QStringLiteral("L"));
    const Outcome<void> nothing = outcome(RastrelImport::image(clear, other, 0, 0, 0, server.remote()));
    // Having nothing to store counts as success, and no request is sent for it.
    EXPECT_TRUE(nothing.value);
    EXPECT_TRUE(server.batches.isEmpty());
    EXPECT_TRUE(other.layers()[0].sources.isEmpty());
}

TEST(RastrelImport, AFailedRequestEndsTheImportAndKeepsEarlierBatches)
{
    RastrelGPU gpu(4000, 4000);
    gpu.addLayer(QStringLiteral("L"));
    FakeAssets server;
    // Requests count from 0, so the second one fails. The 80 tiles would have needed three.
    server.failing = 1;
    const QImage image = patterned(2560, 2048); // 80 tiles
    const Outcome<void> done = outcome(RastrelImport::image(image, gpu, 0, 0, 0, server.remote()));
    EXPECT_EQ(done.failure.value_or(QString()), FakeAssets::failure);
    const QList<PixelTile> keys = RastrelImport::tileRange(2560, 2048, 0, 0, 4000, 4000);
    // Sources are recorded after each successful request, so exactly the first 32 keys in row
    // order remain: rows 0 to 2 and two tiles of row 3. A failure does not roll them back.
    EXPECT_EQ(sorted(gpu.layers()[0].sources.keys()), keys.mid(0, 32));
}
