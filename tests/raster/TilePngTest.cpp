// The tile image codec: exact round trips of premultiplied pixels, the stream it writes, the
// images it reads or refuses, and agreement with Qt's PNG reader on generated files.
#include "ArchiveFixtures.h"

#include "core/BrevantError.h"
#include "raster/TilePng.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

using namespace brevant;
using namespace brevant::testing;

namespace {

QByteArray bytesOf(const QImage& image)
{
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(image.bytesPerLine(), TileBuffer::rowBytes);
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), TileBuffer::byteCount);
}

QString failureOf(const QByteArray& bytes)
{
    try {
        TilePng::decode(bytes);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return QStringLiteral("decoded");
}

QByteArray encoded(const QByteArray& pixels)
{
    return TilePng::encode(reinterpret_cast<const uchar*>(pixels.constData()));
}

// Premultiplies straight RGBA bytes as the codec's readers must. Deep images are taken as Qt
// reads their 16-bit samples and rounded to the nearest 8-bit value.
QByteArray premultiply(const QImage& straight)
{
    const bool deep = straight.depth() >= 48 || straight.format() == QImage::Format_Grayscale16;
    const QImage image = straight.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    QByteArray out(TileBuffer::byteCount, '\0');
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            int u[4];
            if (deep) {
                const auto* sample = reinterpret_cast<const quint16*>(image.constScanLine(y)) + x * 4;
                for (int c = 0; c < 4; ++c)
                    u[c] = (2 * sample[c] + 257) / 514;
            } else {
                for (int c = 0; c < 4; ++c)
                    u[c] = image.constScanLine(y)[x * 4 + c];
            }
            char* to = out.data() + y * TileBuffer::rowBytes + x * 4;
            for (int c = 0; c < 3; ++c)
                to[c] = char((u[c] * u[3] + 127) / 255);
            to[3] = char(u[3]);
        }
    }
    return out;
}

// The tile of 16-bit RGB rows whose key colour is transparent, each sample rounded to 8 bits.
QByteArray keyedDeepRgb(const QByteArray& rows, const png_color_16& key)
{
    QByteArray out(TileBuffer::byteCount, '\0');
    const auto* samples = reinterpret_cast<const uchar*>(rows.constData());
    for (qsizetype i = 0; i < 65536; ++i) {
        int v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = samples[i * 6 + c * 2] << 8 | samples[i * 6 + c * 2 + 1];
        if (v[0] == key.red && v[1] == key.green && v[2] == key.blue)
            continue;
        for (int c = 0; c < 3; ++c)
            out[i * 4 + c] = char((2 * v[c] + 257) / 514);
        out[i * 4 + 3] = char(255);
    }
    return out;
}

struct Chunk {
    QByteArray type;
    QByteArray data;
};

QList<Chunk> chunks(const QByteArray& png)
{
    QList<Chunk> list;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        list.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return list;
}

QByteArray encodedAs(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QImage opaqueImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(QColor(200, 40, 90));
    return image;
}

} // namespace

TEST(TilePng, EveryPremultipliedPairComesBackExactly)
{
    // Each pixel holds three pairs (c, a) with c ≤ a: the whole set, rotated through R, G and B.
    QList<std::pair<int, int>> pairs;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c <= a; ++c)
            pairs.append({c, a});
    }
    QByteArray pixels(TileBuffer::byteCount, '\0');
    for (qsizetype i = 0; i < 65536; ++i) {
        const auto [c, a] = pairs[i % pairs.size()];
        pixels[i * 4] = char(c);
        pixels[i * 4 + 1] = char(std::min(a, int((c * 7 + i) % (a + 1))));
        pixels[i * 4 + 2] = char(a - c);
        pixels[i * 4 + 3] = char(a);
    }
    ASSERT_GT(65536, pairs.size());
    const QByteArray png = encoded(pixels);
    ASSERT_FALSE(png.isEmpty());
    EXPECT_EQ(bytesOf(TilePng::decode(png)), pixels);
    // Qt's reader sees the same pixels.
    EXPECT_EQ(premultiply(QImage::fromData(png, "PNG")), pixels);
}

TEST(TilePng, WritesOneDeterministicStreamFilteredUp)
{
    const QByteArray pixels = paintedTile(7);
    const QByteArray png = encoded(pixels);
    EXPECT_EQ(png, encoded(pixels));
    EXPECT_NE(png, encoded(paintedTile(8)));

    const QList<Chunk> list = chunks(png);
    QList<QByteArray> types;
    for (const Chunk& chunk : list)
        types.append(chunk.type);
    ASSERT_EQ(types, (QList<QByteArray>{"IHDR", "sRGB", "IDAT", "IEND"}));
    EXPECT_EQ(list[0].data, QByteArray::fromHex("00000100000001000806000000"));

    uLongf size = uLongf(256 * 1025);
    QByteArray rows(qsizetype(size), '\0');
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                         reinterpret_cast<const Bytef*>(list[2].data.constData()), uLong(list[2].data.size())),
              Z_OK);
    ASSERT_EQ(size, uLongf(256 * 1025));
    for (int y = 0; y < 256; ++y)
        EXPECT_EQ(rows[y * 1025], char(2)) << "row " << y;
}

TEST(TilePng, ReadsOrRefusesEachKindOfFile)
{
    QRandomGenerator random(11);
    const auto noise = [&](const PngSpec& spec) {
        QByteArray rows(rowBytes(spec) * spec.height, '\0');
        for (char& byte : rows)
            byte = char(random.bounded(256));
        return writePng(spec, rows);
    };
    std::vector<png_color> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back({png_byte(i), png_byte(255 - i), png_byte(i * 3)});
    PngSpec paletted{.type = PNG_COLOR_TYPE_PALETTE, .depth = 8, .palette = palette, .paletteAlpha = {0, 128, 255, 7}};
    PngSpec grey{.type = PNG_COLOR_TYPE_GRAY, .depth = 8};
    PngSpec deep{.type = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 16};
    PngSpec interlaced{.type = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 8, .interlaced = true};
    PngSpec narrow{.width = 255, .height = 256};
    // Signature and header chunk only: the size alone refuses it.
    const QByteArray hugeHeader = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a00800000000");
    const QByteArray photo = encodedAs(opaqueImage(256, 256), "JPEG");
    const QByteArray smallPhoto = encodedAs(opaqueImage(200, 256), "JPEG");
    const QByteArray bitmap = encodedAs(opaqueImage(256, 256), "BMP");
    const QByteArray full = noise(grey);

    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"palette with transparency", noise(paletted), QStringLiteral("decoded")},
        {"grey", noise(grey), QStringLiteral("decoded")},
        {"16-bit", noise(deep), QStringLiteral("decoded")},
        {"interlaced", noise(interlaced), QStringLiteral("decoded")},
        {"255 × 256", noise(narrow), TilePng::dimensionsMessage},
        {"a header of 100,000 × 100,000", hugeHeader, TilePng::dimensionsMessage},
        {"JPEG", photo, QStringLiteral("decoded")},
        {"JPEG of 200 × 256", smallPhoto, TilePng::dimensionsMessage},
        {"BMP", bitmap, QStringLiteral("decoded")},
        {"garbage", QByteArray("not an image at all"), TilePng::unreadableMessage},
        {"empty", QByteArray(), TilePng::unreadableMessage},
        {"PNG signature alone", full.left(8), TilePng::unreadableMessage},
        {"PNG cut in its pixels", full.left(full.size() / 2), TilePng::unreadableMessage},
        {"PNG with a broken pixel stream", full.left(60) + QByteArray(200, 'x') + full.mid(260),
         TilePng::unreadableMessage},
    };
    for (const auto& each : cases)
        EXPECT_EQ(failureOf(each.bytes), each.expected) << each.name;

    // A photo reads as opaque pixels of its colour, give or take the codec's loss.
    const QImage tile = TilePng::decode(photo);
    EXPECT_EQ(tile.size(), QSize(256, 256));
    EXPECT_EQ(tile.format(), QImage::Format_RGBA8888_Premultiplied);
    const QColor middle = tile.pixelColor(128, 128);
    EXPECT_NEAR(middle.red(), 200, 4);
    EXPECT_NEAR(middle.green(), 40, 4);
    EXPECT_EQ(middle.alpha(), 255);
}

TEST(TilePng, AgreesWithQtsReaderOnGeneratedFiles)
{
    struct Kind {
        int type;
        int depth;
    };
    const Kind kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},       {PNG_COLOR_TYPE_GRAY, 4},
        {PNG_COLOR_TYPE_GRAY, 8},        {PNG_COLOR_TYPE_GRAY, 16},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8},        {PNG_COLOR_TYPE_RGB, 16},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8},   {PNG_COLOR_TYPE_RGB_ALPHA, 16}, {PNG_COLOR_TYPE_PALETTE, 1},
        {PNG_COLOR_TYPE_PALETTE, 2},     {PNG_COLOR_TYPE_PALETTE, 4},    {PNG_COLOR_TYPE_PALETTE, 8},
    };
    QRandomGenerator random(5);
    int compared = 0;
    for (const Kind& kind : kinds) {
        for (const bool interlaced : {false, true}) {
            for (const bool keyed : {false, true}) {
                if (keyed && (kind.type & PNG_COLOR_MASK_ALPHA))
                    continue;
                PngSpec spec{.type = kind.type, .depth = kind.depth, .interlaced = interlaced};
                const int entries = kind.type == PNG_COLOR_TYPE_PALETTE ? 1 << kind.depth : 0;
                for (int i = 0; i < entries; ++i) {
                    spec.palette.push_back(
                        {png_byte(random.bounded(256)), png_byte(random.bounded(256)), png_byte(random.bounded(256))});
                    if (keyed)
                        spec.paletteAlpha.push_back(png_byte(random.bounded(256)));
                }
                QByteArray rows(rowBytes(spec) * spec.height, '\0');
                for (char& byte : rows)
                    byte = char(random.bounded(256));
                if (keyed && kind.type != PNG_COLOR_TYPE_PALETTE) {
                    // A colour that occurs: the first sample(s) of the first pixel.
                    const int mask = kind.depth == 16 ? 0xFFFF : (1 << kind.depth) - 1;
                    const auto sample = [&](int index) {
                        if (kind.depth == 16)
                            return (uchar(rows[index * 2]) << 8 | uchar(rows[index * 2 + 1])) & mask;
                        if (kind.depth == 8)
                            return int(uchar(rows[index]));
                        return (uchar(rows[0]) >> (8 - kind.depth)) & mask;
                    };
                    png_color_16 key{};
                    key.gray = png_uint_16(sample(0));
                    if (kind.type == PNG_COLOR_TYPE_RGB) {
                        key.red = png_uint_16(sample(0));
                        key.green = png_uint_16(sample(1));
                        key.blue = png_uint_16(sample(2));
                    }
                    spec.key = key;
                }
                const QByteArray png = writePng(spec, rows);
                QByteArray ours;
                ASSERT_NO_THROW(ours = bytesOf(TilePng::decode(png)));
                QByteArray expected;
                if (keyed && kind.type == PNG_COLOR_TYPE_RGB && kind.depth == 16) {
                    // Qt's reader gets this one combination wrong (its pixels come out shifted),
                    // so the samples themselves are the reference.
                    expected = keyedDeepRgb(rows, *spec.key);
                } else {
                    const QImage theirs = QImage::fromData(png, "PNG");
                    ASSERT_FALSE(theirs.isNull());
                    expected = premultiply(theirs);
                }
                EXPECT_EQ(ours, expected) << "type " << kind.type << ", depth " << kind.depth
                                          << (interlaced ? ", interlaced" : "") << (keyed ? ", keyed" : "");
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 52);
}

TEST(TilePng, PaintedTilesSurviveTheTrip)
{
    for (quint32 seed = 1; seed <= 4; ++seed) {
        const QByteArray pixels = paintedTile(seed);
        const QByteArray png = encoded(pixels);
        EXPECT_EQ(bytesOf(TilePng::decode(png)), pixels) << seed;
        EXPECT_EQ(premultiply(QImage::fromData(png, "PNG")), pixels) << seed;
    }
}
