// The tile image codec: exact round trips of premultiplied pixels, the stream it writes (byte for
// byte libpng's), the images it reads or refuses, agreement with Qt's PNG reader on generated
// files, and its own stream read as libpng reads it, damaged or not.
#include "ArchiveFixtures.h"

#include "core/BrevantError.h"
#include "raster/TilePng.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <ostream>

using namespace brevant;
using namespace brevant::testing;

namespace {

// The pixels are copied in one run of byteCount bytes, which is right only when rows follow each
// other without padding, hence the bytesPerLine check. Both checks are EXPECTs: a mismatch fails
// the test but the copy still runs. The returned array owns its bytes and may outlive the image.
QByteArray bytesOf(const QImage& image)
{
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(image.bytesPerLine(), TileBuffer::rowBytes);
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), TileBuffer::byteCount);
}

// Success and failure share one string so that a table of cases can compare either with a single
// EXPECT_EQ. Only BrevantError is turned into text; another exception type would leave this
// function and fail the test.
QString failureOf(const QByteArray& bytes)
{
    try {
        TilePng::decode(bytes);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return QStringLiteral("decoded");
}

// The encoder receives a bare pointer without a length, so the array must hold a whole tile of
// TileBuffer::byteCount bytes.
QByteArray encoded(const QByteArray& pixels)
{
    return TilePng::encode(reinterpret_cast<const uchar*>(pixels.constData()));
}

// Premultiplies straight RGBA bytes as the codec's readers must. Deep images are taken as Qt
// reads their 16-bit samples and rounded to the nearest 8-bit value.
QByteArray premultiply(const QImage& straight)
{
    // Grayscale16 needs its own test because it has only 16 bits per pixel and would fall below
    // the 48-bit limit despite its deep samples.
    const bool deep = straight.depth() >= 48 || straight.format() == QImage::Format_Grayscale16;
    const QImage image = straight.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    QByteArray out(TileBuffer::byteCount, '\0');
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            int u[4];
            if (deep) {
                // A 16-bit sample is 257 times its 8-bit value, so (2s + 257) / 514 is s / 257
                // rounded to nearest. For example 128 gives 513 / 514 = 0, 129 gives 515 / 514 =
                // 1, and 65535 gives 255.
                const auto* sample = reinterpret_cast<const quint16*>(image.constScanLine(y)) + x * 4;
                for (int c = 0; c < 4; ++c)
                    u[c] = (2 * sample[c] + 257) / 514;
            } else {
                for (int c = 0; c < 4; ++c)
                    u[c] = image.constScanLine(y)[x * 4 + c];
            }
            char* to = out.data() + y * TileBuffer::rowBytes + x * 4;
            // Adding 127 before dividing by 255 rounds to nearest. Red 200 at alpha 128 gives
            // (25600 + 127) / 255 = 100.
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
    // The tile starts as zeros, so a pixel of the key colour is simply skipped and stays
    // transparent black, the premultiplied form of full transparency.
    QByteArray out(TileBuffer::byteCount, '\0');
    const auto* samples = reinterpret_cast<const uchar*>(rows.constData());
    for (qsizetype i = 0; i < 65536; ++i) {
        int v[3];
        // Each pixel takes six bytes, two per sample with the high byte first, as PNG stores them.
        for (int c = 0; c < 3; ++c)
            v[c] = samples[i * 6 + c * 2] << 8 | samples[i * 6 + c * 2 + 1];
        // The key is matched on all 16 bits, before rounding. Samples 0x1234 and 0x1235 both round
        // to 18, so matching the rounded values would make neighbouring colours transparent too.
        if (v[0] == key.red && v[1] == key.green && v[2] == key.blue)
            continue;
        for (int c = 0; c < 3; ++c)
            out[i * 4 + c] = char((2 * v[c] + 257) / 514);
        // The remaining pixels are opaque, so their rounded colours are already premultiplied.
        out[i * 4 + 3] = char(255);
    }
    return out;
}

// One PNG chunk without its length and CRC; type is the four-letter name and data the payload.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// Walks from chunk to chunk, starting after the 8-byte signature. Every chunk costs 12 bytes
// besides its data: length, type and CRC. The walk ends when fewer than 12 bytes remain, and a
// length running past the end yields shortened data, since mid() clips. CRCs are not checked here.
QList<Chunk> chunks(const QByteArray& png)
{
    QList<Chunk> list;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        // The length is big-endian and counts the data alone. Bytes 00 00 01 2C mean 300, so the
        // next chunk starts 312 bytes further on.
        const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        list.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return list;
}

// The buffer writes into bytes through a pointer, so the array is declared first and outlives it.
// A failed write is reported with the format name, and whatever was written is still returned.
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

// The tile writer as libpng runs it: un-premultiplied rows, sRGB, the given filters, zlib level 3
// and a compression buffer large enough for one IDAT.
QByteArray libpngTile(const QByteArray& premultiplied, int filters = PNG_FILTER_UP)
{
    QByteArray rows(TileBuffer::byteCount, '\0');
    for (qsizetype i = 0; i < rows.size(); i += 4) {
        // Alpha 0 is handled apart because the division would be by zero; its colour becomes 0.
        // Otherwise adding a / 2 rounds to nearest: 100 at alpha 128 gives (25500 + 64) / 128 =
        // 199. The cap at 255 matters for a colour above its alpha, such as 101 at 100, which
        // would give 258 and wrap in a char.
        const int a = uchar(premultiplied[i + 3]);
        for (int c = 0; c < 3; ++c)
            rows[i + c] = a == 0 ? char(0) : char(std::min(255, (uchar(premultiplied[i + c]) * 255 + a / 2) / a));
        rows[i + 3] = char(a);
    }
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here, where setjmp then
    // returns nonzero. The writer is freed and an empty array returned. Both local arrays are
    // built before this point, so the jump skips none of their destructors.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The address of out travels through libpng to the append callback, so out must stay in place
    // until png_write_end has returned.
    png_set_write_fn(png, &out, detail::append, detail::flush);
    png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_level(png, 3);
    // This is 524,288 bytes, while the filtered rows come to 256 × 1025 = 262,400, so even rows
    // that do not compress fit in one buffer. A smaller buffer could split the stream into several
    // IDAT chunks and change the bytes.
    png_set_compression_buffer_size(png, 1 << 19);
    png_write_info(png, info);
    for (int y = 0; y < 256; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(rows.constData()) + y * TileBuffer::rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Tiles of every kind the codec meets: paint, noise, flat colour, nothing, soft alpha, the
// extremes of un-premultiplying.
QList<std::pair<const char*, QByteArray>> tileKinds()
{
    // Fixed seeds make every call return the same tiles. The order matters as well: three noise
    // tiles come first, so index 3 is "soft dabs", which the damage test picks by number. Append
    // new kinds at the end.
    QList<std::pair<const char*, QByteArray>> kinds;
    for (quint32 seed : {1u, 2u, 3u})
        kinds.append({"noise", paintedTile(seed)});
    QByteArray dabs(TileBuffer::byteCount, '\0');
    QRandomGenerator random(17);
    for (int dab = 0; dab < 60; ++dab) {
        // Declarators are evaluated from left to right, as are the braced initialisers below, so
        // the random draws fall in a fixed order and the tile is reproducible.
        const double cx = random.bounded(256.0), cy = random.bounded(256.0), radius = 10 + random.bounded(50.0);
        const int colour[3] = {int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256))};
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const double d = std::hypot(x - cx, y - cy) / radius;
                if (d >= 1)
                    continue;
                // Opacity falls from 0.6 at the centre to 0 at the rim; halfway out it is 0.6 ×
                // 0.75 = 0.45. The line below lays the dab over what is there: at a centre, an
                // empty pixel gets alpha 153 and a second dab raises it to 214.
                const double a = 0.6 * (1 - d * d);
                char* p = dabs.data() + (y * 256 + x) * 4;
                const int alpha = int(std::lround(255 * a + uchar(p[3]) * (1 - a)));
                // Capping at the new alpha holds the rule of premultiplied pixels, that no colour
                // exceeds its alpha. The old alpha in p[3] is replaced only after the colours are
                // done.
                for (int c = 0; c < 3; ++c)
                    p[c] = char(std::min<int>(alpha, int(std::lround(colour[c] * a + uchar(p[c]) * (1 - a)))));
                p[3] = char(alpha);
            }
        }
    }
    kinds.append({"soft dabs", dabs});
    QByteArray flat(TileBuffer::byteCount, '\0');
    for (qsizetype i = 0; i < flat.size(); i += 4) {
        flat[i] = char(200);
        flat[i + 1] = char(40);
        flat[i + 2] = char(90);
        flat[i + 3] = char(255);
    }
    kinds.append({"flat opaque", flat});
    kinds.append({"transparent", QByteArray(TileBuffer::byteCount, '\0')});
    QByteArray soft(TileBuffer::byteCount, '\0');
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Alpha grows with the column, and each colour stays at or below it: x * y / 255 is at
            // most x because y is at most 255. Column 0 is fully transparent.
            char* p = soft.data() + (y * 256 + x) * 4;
            p[3] = char(x);
            p[0] = char(x * y / 255);
            p[1] = char(x / 2);
            p[2] = char(x);
        }
    }
    kinds.append({"soft alpha", soft});
    // Colour at its alpha and one below it, where rounding up would pass 255.
    QByteArray edges(TileBuffer::byteCount, '\0');
    for (qsizetype i = 0; i < 65536; ++i) {
        // Alpha cycles through 1 to 255 and is never 0. The third channel advances once per cycle,
        // and with 257 full cycles in the tile it takes every value from 0 to a for each alpha.
        const int a = int(i % 255) + 1;
        edges[i * 4] = char(a);
        edges[i * 4 + 1] = char(a - 1);
        edges[i * 4 + 2] = char((i / 255) % (a + 1));
        edges[i * 4 + 3] = char(a);
    }
    kinds.append({"edges", edges});
    return kinds;
}

// The outcome of one decode: either pixels with an empty failure, or a message with no pixels.
// Equality covers both fields, so two readers agree on a refusal only if their messages match too.
struct Decoded {
    QByteArray pixels;
    QString failure;
    bool operator==(const Decoded&) const = default;
};

// GoogleTest finds this overload by argument lookup and uses it in failure messages, which then
// show a short digest instead of a tile's 262,144 bytes.
void PrintTo(const Decoded& decoded, std::ostream* out)
{
    if (decoded.failure.isEmpty())
        *out << "pixels of digest " << qPrintable(sha256(decoded.pixels).left(12));
    else
        *out << qPrintable(decoded.failure);
}

Decoded decodedOf(const QByteArray& bytes)
{
    try {
        return {bytesOf(TilePng::decode(bytes)), {}};
    } catch (const BrevantError& error) {
        return {{}, error.message()};
    }
}

// Recomputes the CRC of the chunk whose length field starts at offset chunk. That length must
// already be right and the four CRC bytes must exist, since they are overwritten in place.
void putCrc(QByteArray& png, qsizetype chunk)
{
    const auto* p = reinterpret_cast<const uchar*>(png.constData() + chunk);
    const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    // The CRC covers the type and the data but not the length field, hence p + 4 and length + 4.
    // It is finished before the first write, because writing may detach a shared array and leave p
    // pointing at the old bytes.
    const uLong crc = crc32(0, p + 4, uInt(length + 4));
    for (int i = 0; i < 4; ++i)
        png[chunk + 8 + length + i] = char(crc >> (24 - 8 * i));
}

QByteArray chunkBytes(const char* type, const QByteArray& data)
{
    // The four length bytes are filled in big-endian order: 1000 becomes 00 00 03 E8. The zeros
    // appended after the data only hold room for the CRC, which putCrc then fills in.
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(data.size() >> (24 - 8 * i));
    out += QByteArray(type, 4) + data + QByteArray(4, '\0');
    putCrc(out, 0);
    return out;
}

// Where the tile stream's IDAT starts: after the signature, IHDR and sRGB.
constexpr qsizetype kIdat = 8 + 25 + 13;

// The same bytes as libpng alone reads them: a comment after the header chunk (which libpng
// skips) keeps the codec's own reader out.
QByteArray throughLibpng(const QByteArray& png)
{
    // The signature takes 8 bytes and IHDR 25, that is 12 of framing and 13 of data. Input must be
    // at least this long, or the comment would not land behind a complete header.
    constexpr qsizetype afterHeader = 8 + 25;
    // The explicit size of 16 keeps the text after the zero byte that ends the keyword; without it
    // the string would stop at "Comment".
    return png.left(afterHeader) + chunkBytes("tEXt", QByteArray("Comment\0kept out", 16)) + png.mid(afterHeader);
}

} // namespace

TEST(TilePng, EveryPremultipliedPairComesBackExactly)
{
    // Each pixel holds three pairs (c, a) with c ≤ a: the whole set, rotated through R, G and B.
    QList<std::pair<int, int>> pairs;
    // There are 256 × 257 / 2 = 32,896 pairs. Alpha 0 is paired with colour 0 alone, as no other
    // colour is at or below it.
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c <= a; ++c)
            pairs.append({c, a});
    }
    QByteArray pixels(TileBuffer::byteCount, '\0');
    for (qsizetype i = 0; i < 65536; ++i) {
        const auto [c, a] = pairs[i % pairs.size()];
        pixels[i * 4] = char(c);
        // The remainder modulo a + 1 already lies within 0 to a, and alpha 0 gives a modulus of 1,
        // never 0.
        pixels[i * 4 + 1] = char(std::min(a, int((c * 7 + i) % (a + 1))));
        pixels[i * 4 + 2] = char(a - c);
        pixels[i * 4 + 3] = char(a);
    }
    // With fewer pixels than pairs, the tail of the list would go untested without any sign of it.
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
    // An ASSERT, because the lines below index list[0] and list[2] and must not run on a shorter
    // list.
    ASSERT_EQ(types, (QList<QByteArray>{"IHDR", "sRGB", "IDAT", "IEND"}));
    EXPECT_EQ(list[0].data, QByteArray::fromHex("00000100000001000806000000"));

    // Each row inflates to 1025 bytes, one filter byte and 1024 of pixels.
    uLongf size = uLongf(256 * 1025);
    QByteArray rows(qsizetype(size), '\0');
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                         reinterpret_cast<const Bytef*>(list[2].data.constData()), uLong(list[2].data.size())),
              Z_OK);
    // uncompress replaced size with the number of bytes it produced. The buffer is exactly full
    // size, so a longer stream has already failed with Z_BUF_ERROR, and this catches a shorter
    // one.
    ASSERT_EQ(size, uLongf(256 * 1025));
    for (int y = 0; y < 256; ++y)
        EXPECT_EQ(rows[y * 1025], char(2)) << "row " << y;
}

TEST(TilePng, ReadsOrRefusesEachKindOfFile)
{
    QRandomGenerator random(11);
    // The generator is captured by reference, so each call continues the same sequence. Reordering
    // the calls changes the bytes each case gets.
    const auto noise = [&](const PngSpec& spec) {
        QByteArray rows(rowBytes(spec) * spec.height, '\0');
        for (char& byte : rows)
            byte = char(random.bounded(256));
        return writePng(spec, rows);
    };
    std::vector<png_color> palette;
    for (int i = 0; i < 256; ++i)
        palette.push_back({png_byte(i), png_byte(255 - i), png_byte(i * 3)});
    // Only four of the 256 entries are given an alpha. PNG allows a transparency list shorter than
    // the palette and treats the remaining entries as opaque.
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

    // Each row names the exact outcome, "decoded" or the message of the error, so a file refused
    // for the wrong reason fails as well.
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
    // The tile is opaque here, so reading a pixel colour back involves no loss from
    // un-premultiplying. JPEG carries no alpha, which is why alpha is compared exactly and the
    // colours within 4.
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
                // PNG forbids a transparency chunk in images that already have an alpha channel.
                if (keyed && (kind.type & PNG_COLOR_MASK_ALPHA))
                    continue;
                PngSpec spec{.type = kind.type, .depth = kind.depth, .interlaced = interlaced};
                // A palette of 2^depth entries covers every index that random bits can form: depth
                // 2 gives indices 0 to 3 and four entries. For a palette, keyed means a random
                // alpha per entry rather than a key colour.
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
                    // Reads a sample of the first pixel. At 16 bits the high byte comes first.
                    // Below 8 bits the index is ignored, since only grey comes here with a single
                    // sample, held in the top bits of the first byte: at depth 2, 0xB4 >> 6 gives
                    // 2.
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
                // Stops the test on an exception, so an empty ours never reaches the comparison.
                ASSERT_NO_THROW(ours = bytesOf(TilePng::decode(png)));
                QByteArray expected;
                if (keyed && kind.type == PNG_COLOR_TYPE_RGB && kind.depth == 16) {
                    // Qt's reader gets this one combination wrong (its pixels come out shifted),
                    // so the samples themselves are the reference.
                    expected = keyedDeepRgb(rows, *spec.key);
                } else {
                    const QImage theirs = QImage::fromData(png, "PNG");
                    // premultiply would turn a null image into a transparent tile, which must not
                    // serve as a reference.
                    ASSERT_FALSE(theirs.isNull());
                    expected = premultiply(theirs);
                }
                EXPECT_EQ(ours, expected) << "type " << kind.type << ", depth " << kind.depth
                                          << (interlaced ? ", interlaced" : "") << (keyed ? ", keyed" : "");
                ++compared;
            }
        }
    }
    // Fifteen kinds, each interlaced or not and keyed or not, make 60; the four kinds with alpha
    // lose their keyed half, 8 cases, which leaves 52. Adjust the number when the table changes.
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

TEST(TilePng, WritesLibpngsStreamByteForByte)
{
    // Stored tiles are compared by digest, so the writer must keep libpng's bytes exactly.
    for (const auto& [name, pixels] : tileKinds()) {
        const QByteArray ours = encoded(pixels);
        // libpngTile returns an empty array on error, so without this check two empty results
        // would pass as equal.
        ASSERT_FALSE(ours.isEmpty()) << name;
        EXPECT_EQ(ours, libpngTile(pixels)) << name;
        EXPECT_EQ(bytesOf(TilePng::decode(ours)), pixels) << name;
    }
}

TEST(TilePng, ReadsItsOwnStreamAsLibpngDoes)
{
    // Rows filtered otherwise than Up (None, or libpng's choice per row) and the stream itself.
    for (const auto& [name, pixels] : tileKinds()) {
        // Up alone is what the codec writes itself. With several filters allowed, libpng picks one
        // for each row, so the filter can change from row to row within a tile.
        for (const int filters : {PNG_FILTER_UP, PNG_FILTER_NONE, PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH,
                                  int(PNG_ALL_FILTERS)}) {
            const QByteArray png = libpngTile(pixels, filters);
            const Decoded ours = decodedOf(png);
            EXPECT_EQ(ours, decodedOf(throughLibpng(png))) << name << ", filters " << filters;
            // The check above would also pass if both readers failed alike; this one demands the
            // right pixels.
            EXPECT_EQ(ours.pixels, pixels) << name << ", filters " << filters;
            EXPECT_EQ(premultiply(QImage::fromData(png, "PNG")), pixels) << name << ", filters " << filters;
        }
    }
}

TEST(TilePng, DamagedStreamsReadOrFailAsLibpngDecides)
{
    const QByteArray png = encoded(tileKinds()[3].second);
    // What remains after the 46 bytes before IDAT, the 12 bytes that frame IDAT and the 12 bytes
    // of an empty IEND. The assertion below on the chunk name guards these offsets.
    const qsizetype idatLength = png.size() - kIdat - 12 - 12;
    const qsizetype data = kIdat + 8;
    const qsizetype crc = data + idatLength;
    ASSERT_EQ(png.mid(kIdat + 4, 4), "IDAT");
    // With fixCrc the chunk is sound again and the damage reaches the zlib stream; without it the
    // CRC itself is what is wrong. It always starts from a fresh copy of png.
    const auto changed = [&](qsizetype at, char value, bool fixCrc) {
        QByteArray out = png;
        out[at] = value;
        if (fixCrc)
            putCrc(out, kIdat);
        return out;
    };
    // Two IDATs holding the one stream.
    const QByteArray stream = png.mid(data, idatLength);
    // PNG joins the data of consecutive IDAT chunks into one zlib stream, so the cut after 1000
    // bytes needs no regard for what lies there. png.mid(crc + 4) is the closing IEND.
    const QByteArray split = png.left(kIdat) + chunkBytes("IDAT", stream.left(1000))
                             + chunkBytes("IDAT", stream.mid(1000)) + png.mid(crc + 4);
    const QByteArray noSrgb = png.left(8 + 25) + png.mid(kIdat);
    // A zlib header declaring a window of 16 KiB, which the stream's distances may exceed.
    QByteArray smallWindow = png;
    // The low four bits, 8, mean deflate and the high four, 6, mean a window of 2^(6 + 8) = 16,384
    // bytes. The second byte must make the pair a multiple of 31, and 0x6843 = 26,691 = 31 × 861,
    // so the header stays valid.
    smallWindow[data] = char(0x68);
    smallWindow[data + 1] = char(0x43);
    putCrc(smallWindow, kIdat);
    QByteArray otherIntent = png;
    // Offset 41 is the single data byte of sRGB, the rendering intent, found after its length and
    // type.
    otherIntent[8 + 25 + 8] = char(1);
    putCrc(otherIntent, 8 + 25);

    // Here "any" sets no outcome of its own: the codec only has to do the same as libpng.
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"as written", png, QStringLiteral("decoded")},
        {"without IEND", png.left(crc + 4), QStringLiteral("decoded")},
        {"without the IDAT CRC", png.left(crc), TilePng::unreadableMessage},
        {"cut in the checksum", png.left(crc - 2), TilePng::unreadableMessage},
        {"cut in the pixels", png.left(data + idatLength / 2), TilePng::unreadableMessage},
        {"cut in the IDAT header", png.left(kIdat + 6), TilePng::unreadableMessage},
        {"a wrong IDAT CRC", changed(crc, char(png[crc] ^ 1), false), TilePng::unreadableMessage},
        {"a wrong stream checksum", changed(crc - 1, char(png[crc - 1] ^ 1), true), QStringLiteral("any")},
        {"a broken zlib header", changed(data, char(0x79), true), TilePng::unreadableMessage},
        {"a 16 KiB window", smallWindow, QStringLiteral("any")},
        {"two IDATs", split, QStringLiteral("decoded")},
        {"no sRGB", noSrgb, QStringLiteral("decoded")},
        {"another intent", otherIntent, QStringLiteral("decoded")},
    };
    for (const auto& each : cases) {
        const Decoded ours = decodedOf(each.bytes);
        EXPECT_EQ(ours, decodedOf(throughLibpng(each.bytes))) << each.name;
        if (each.expected == QLatin1String("decoded")) {
            EXPECT_EQ(ours.pixels, tileKinds()[3].second) << each.name;
        } else if (each.expected != QLatin1String("any")) {
            EXPECT_EQ(ours.failure, each.expected) << each.name;
        }
    }

    // Rows whose filter bytes say Sub, Average, Paeth or nothing defined, in a sound stream.
    uLongf size = uLongf(256 * 1025);
    QByteArray rows(qsizetype(size), '\0');
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                         reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size())),
              Z_OK);
    for (const char filter : {char(1), char(3), char(4), char(5)}) {
        QByteArray refiltered = rows;
        // Row 100 starts at byte 102,500 with its filter byte. Only that byte changes, so the
        // row's pixels turn into something else, and the reference is the libpng reading rather
        // than the original tile.
        refiltered[100 * 1025] = filter;
        // compress2 needs the worst-case size as room and then sets it to the size used, to which
        // the array is cut before being wrapped in a chunk.
        uLongf room = compressBound(uLong(refiltered.size()));
        QByteArray deflated(qsizetype(room), '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &room,
                            reinterpret_cast<const Bytef*>(refiltered.constData()), uLong(refiltered.size()), 3),
                  Z_OK);
        deflated.resize(qsizetype(room));
        const QByteArray bytes = png.left(kIdat) + chunkBytes("IDAT", deflated) + png.mid(crc + 4);
        const Decoded ours = decodedOf(bytes);
        EXPECT_EQ(ours, decodedOf(throughLibpng(bytes))) << "filter " << int(filter);
        EXPECT_EQ(ours.failure.isEmpty(), filter != char(5)) << "filter " << int(filter);
    }

    // Damage anywhere in the compressed pixels, the CRC made good so that the stream is what
    // is read, and cuts anywhere.
    QRandomGenerator random(29);
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
        // The offset covers the whole zlib stream, its header and checksum included, but not the
        // chunk's CRC.
        const qsizetype at = data + qsizetype(random.bounded(int(idatLength)));
        // The XOR value runs from 1 to 255 and is never 0, so the byte always changes.
        const QByteArray bytes = changed(at, char(png[at] ^ char(1 + random.bounded(255))), true);
        const Decoded ours = decodedOf(bytes);
        ASSERT_EQ(ours, decodedOf(throughLibpng(bytes))) << "byte " << at;
        failures += ours.failure.isEmpty() ? 0 : 1;
    }
    // Guards the loop itself: if nearly all the damaged streams still decoded, agreement would say
    // little about how failures are handled.
    EXPECT_GT(failures, 100);
    for (int i = 0; i < 100; ++i) {
        // Cuts leave at least the first 46 bytes, so the header is whole and throughLibpng can
        // insert its comment, and they always drop at least the last byte.
        const QByteArray bytes = png.left(kIdat + qsizetype(random.bounded(int(png.size() - kIdat))));
        ASSERT_EQ(decodedOf(bytes), decodedOf(throughLibpng(bytes))) << "cut at " << bytes.size();
    }
}
