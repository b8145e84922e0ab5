/*
 * Tests how an image file is read for placement: which contents are accepted, which limits apply,
 * and what values and thumbnail come out. The helpers build fixtures in memory, some through Qt or
 * libheif and some byte by byte where a header must claim something special, and each test writes
 * them into a temporary folder. Most pictures carry a red quarter, so a probe of one pixel per
 * quarter reveals a turn. Refusals are recognised by their exact message, which keeps them apart
 * from read errors.
 */
#include "pages/PlacementFile.h"

#include "core/BrevantError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <functional>
#include <thread>

using namespace brevant;

namespace {

// Compared as a whole text with the message of the thrown error, so a change of the wording there
// has to be made here too.
const QString kRefusal = QStringLiteral("Choose a supported image smaller than 50 MB.");

// Blue with a red top-left quarter, so a turned picture shows which way it turned.
QImage pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(20, 40, 220));
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixelColor(x, y, QColor(230, 20, 20));
    return image;
}

// Returns no bytes on failure, and callers must check for that, or a missing fixture could pass
// for a file that is rightly refused.
QByteArray encode(const QImage& image, const char* format,
                  QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (transformation != QImageIOHandler::TransformationNone) {
        // Without this check a format that cannot store a transformation might be written unturned
        // and then fail the orientation test for the wrong reason.
        if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
            return {};
        writer.setTransformation(transformation);
    }
    if (!writer.write(image))
        return {};
    return buffer.data();
}

// Most significant byte first, the order PNG uses: 13 becomes 00 00 00 0D.
void appendBig32(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

// Least significant byte first, to match the "II" header of the Exif data: 0x0112 becomes 12 01.
void appendLittle16(QByteArray& out, quint16 value)
{
    out += char(value & 0xff);
    out += char(value >> 8);
}

// A JPEG with an Exif orientation tag spliced in after the start marker.
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    // Lengths are given explicitly throughout, because these literals contain zero bytes at which
    // a plain string would end.
    QByteArray tiff("II*\0", 4);
    tiff += QByteArray("\x08\0\0\0", 4); // first directory right after the header
    appendLittle16(tiff, 1); // one entry
    appendLittle16(tiff, 0x0112); // orientation
    appendLittle16(tiff, 3); // SHORT
    tiff += QByteArray("\x01\0\0\0", 4); // count 1
    appendLittle16(tiff, orientation);
    // The value field of an entry is four bytes wide and a SHORT fills only the first two, so two
    // more bytes complete it.
    appendLittle16(tiff, 0);
    tiff += QByteArray(4, '\0'); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The segment length counts its own two bytes but not the marker. The payload is 6 + 26 = 32
    // bytes, so 34 is written, high byte first.
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xff);
    segment += payload;
    QByteArray jpeg = encode(image, "jpeg");
    // The first two bytes are the start marker; the segment goes between it and the rest, which
    // stays unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The checksum that PNG requires after each chunk, worked out bit by bit without a table. It
// starts from all ones and is inverted at the end, as the standard demands.
quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xffffffffu;
    for (const char ch : data) {
        c ^= quint8(ch);
        // The low bit decides each step: 0u minus 1 is a mask of all ones that lets the polynomial
        // through, and 0u minus 0 blocks it.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk such as IEND is therefore still twelve bytes long.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    appendBig32(out, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    appendBig32(out, crc32(body));
    return out;
}

// A black one-bit PNG of any size, compressed to a few kilobytes even when it claims
// a hundred million pixels: decoding it would be costly, reading its header is not.
QByteArray blankPng(quint32 w, quint32 h, bool withPixels = true)
{
    QByteArray header;
    appendBig32(header, w);
    appendBig32(header, h);
    header += QByteArray("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", header);
    // Leaving the pixels out gives a file with a proper header that nonetheless cannot be decoded.
    if (withPixels) {
        // Each row is a filter byte followed by its bits rounded up to whole bytes: a width of
        // 16001 needs 1 + 2001. Zeros mean no filter and black pixels. The row length is widened
        // before it is multiplied by the height, so the product is computed in 64 bits on a 64-bit
        // platform.
        const QByteArray raw(qsizetype(1 + (w + 7) / 8) * h, '\0');
        png += pngChunk("IDAT", qCompress(raw, 1).mid(4)); // qCompress prefixes the length
    }
    png += pngChunk("IEND", {});
    return png;
}

// A GIF (Qt writes none) of palette indices: red in the top-left quarter, blue
// elsewhere. A clear code after every two pixels keeps every code three bits wide.
QByteArray gifOf(int w, int h)
{
    QByteArray gif("GIF89a");
    appendLittle16(gif, quint16(w));
    appendLittle16(gif, quint16(h));
    gif += QByteArray("\x81\x00\x00", 3); // four-colour global table
    gif += QByteArray("\xe6\x14\x14\x14\x28\xdc\x00\x00\x00\xff\xff\xff", 12);
    gif += char(0x2c);
    appendLittle16(gif, 0);
    appendLittle16(gif, 0);
    appendLittle16(gif, quint16(w));
    appendLittle16(gif, quint16(h));
    gif += char(0);
    gif += char(2); // minimum code size
    QList<int> codes;
    for (int i = 0; i < w * h; ++i) {
        // With a minimum code size of 2, code 4 clears the decoder's table and code 5 ends the
        // data. Without the regular clearing the table would grow until codes needed four bits,
        // and the fixed three-bit packing below would be misread.
        if (i % 2 == 0)
            codes << 4;
        const int x = i % w, y = i / w;
        codes << (x < w / 2 && y < h / 2 ? 0 : 1);
    }
    codes << 5;
    QByteArray packed;
    quint32 acc = 0;
    int bits = 0;
    // Codes are packed from the lowest bit up. The codes 4, 0, 0 make nine bits: the byte 0x04
    // goes out and one bit waits for the next code.
    for (const int code : codes) {
        acc |= quint32(code) << bits;
        bits += 3;
        while (bits >= 8) {
            packed += char(acc & 0xff);
            acc >>= 8;
            bits -= 8;
        }
    }
    // The last bits seldom fill a byte; they go out padded with zeros, or the end code could be
    // lost.
    if (bits > 0)
        packed += char(acc & 0xff);
    // GIF stores the data in blocks led by a one-byte length, so a block holds at most 255 bytes.
    // The zero length after the loop marks the end.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    gif += char(0);
    gif += char(0x3b);
    return gif;
}

// A HEVC-coded HEIF of the pattern with the given orientation, or nothing when libheif
// has no HEVC encoder here.
QByteArray heicOf(int w, int h, heif_orientation orientation = heif_orientation_normal)
{
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return {};
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // An encoder can be listed and still fail to open, so this path also returns nothing, after
    // freeing the context.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(ctx);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
    // The library chooses the row length, which may exceed three bytes per pixel times the width,
    // so rows are addressed through it.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const QImage source = pattern(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = source.pixelColor(x, y);
            uint8_t* px = plane + y * stride + x * 3;
            px[0] = uint8_t(c.red());
            px[1] = uint8_t(c.green());
            px[2] = uint8_t(c.blue());
        }
    heif_encoding_options* options = heif_encoding_options_alloc();
    // Only the option carries the orientation; the pixels are handed over unturned, so a reader
    // has to apply it to get the expected picture.
    options->image_orientation = orientation;
    // The outcome is kept in a flag and not returned at once, so the options, encoder and image
    // are released on success and on failure.
    const bool encoded = heif_context_encode_image(ctx, image, encoder, options, nullptr).code == heif_error_Ok;
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray bytes;
    if (encoded) {
        heif_writer writer;
        writer.writer_api_version = 1;
        // The library takes a plain function pointer, so the lambda captures nothing and the byte
        // array reaches it through the user pointer. Data is appended, so it may arrive in several
        // pieces.
        writer.write = [](heif_context*, const void* data, size_t size, void* user) {
            static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
        };
        heif_context_write(ctx, &writer, &bytes);
    }
    heif_context_free(ctx);
    return bytes;
}

// The order matters: 3 minus a quarter is the one diagonally opposite, so topRight (1) pairs with
// bottomLeft (2).
enum Quarter { topLeft, topRight, bottomLeft, bottomRight };

// Probes the middle of the quarter, away from the colour borders that lossy formats blur. In a 5 ×
// 3 picture topLeft reads (1, 0), which is still red. The thresholds leave room for compression
// between the red of 230 and the other area's 20.
bool redIn(const QImage& image, Quarter quarter)
{
    const int x = (quarter == topLeft || quarter == bottomLeft) ? image.width() / 4 : image.width() * 3 / 4;
    const int y = (quarter == topLeft || quarter == topRight) ? image.height() / 4 : image.height() * 3 / 4;
    const QColor c = image.pixelColor(x, y);
    return c.red() > 150 && c.blue() < 100;
}

// A wrong MIME type, a missing source or broken base64 gives no bytes, which then differ from the
// fixture's.
QByteArray srcBytes(const QJsonObject& values, const QString& mime)
{
    const QString src = values.value(u"src").toString();
    const QString prefix = QStringLiteral("data:") + mime + QStringLiteral(";base64,");
    if (!src.startsWith(prefix))
        return {};
    // Strict decoding, because the default skips invalid characters and would let a damaged data
    // URL pass.
    const auto decoded =
        QByteArray::fromBase64Encoding(src.mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Returns the message of a BrevantError, or an empty text when nothing was thrown. Other
// exceptions pass through and fail the test.
QString messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

// Each test gets a folder of its own, which is removed with the fixture object.
class PlacementFileTest : public ::testing::Test {
protected:
    // Writing a name again replaces the earlier content, so the cases of a loop can share one. The
    // file is closed when the function returns, so all bytes are on disk before the path is used.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // An EXPECT, since ASSERT returns without a value and cannot stand in a function that
        // returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

// Checks the fields, the values and the thumbnail for each format. The last case puts PNG bytes
// under a .jpg name and must be reported as PNG.
TEST_F(PlacementFileTest, ReadsEveryAcceptedType)
{
    struct Case {
        const char* file;
        QByteArray bytes;
        const char* mime;
        QSize size;
    };
    const QImage picture = pattern(40, 30);
    const Case cases[] = {
        {"picture.png", encode(picture, "png"), "image/png", {40, 30}},
        {"picture.jpg", encode(picture, "jpeg"), "image/jpeg", {40, 30}},
        {"picture.tiff", encode(picture, "tiff"), "image/tiff", {40, 30}},
        {"picture.webp", encode(picture, "webp"), "image/webp", {40, 30}},
        {"picture.gif", gifOf(5, 3), "image/gif", {5, 3}},
        {"picture.heic", heicOf(64, 32), "image/heic", {64, 32}},
        // The content decides, not the name.
        {"picture.jpg", encode(picture, "png"), "image/png", {40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        if (c.bytes.isEmpty()) {
            // Only the HEIC fixture may be absent; an empty one of any other format is a failure
            // and not a reason to skip.
            ASSERT_STREQ(c.mime, "image/heic") << "fixture not written";
            continue; // no HEVC encoder on this machine
        }
        const PlacementFile file(write(QString::fromLatin1(c.file), c.bytes));
        EXPECT_EQ(file.mime, QLatin1StringView(c.mime));
        EXPECT_EQ(file.size, QSizeF(c.size));
        EXPECT_EQ(file.name, u"picture");
        // The file's bytes are kept exactly, not encoded anew, and the data URL below must decode
        // to the same ones.
        EXPECT_EQ(file.bytes, c.bytes);

        const QJsonObject values = file.values();
        // A JSON object lists its keys in alphabetical order, so the expected list is written that
        // way.
        EXPECT_EQ(values.keys(), (QStringList{u"name"_qs, u"naturalHeight"_qs, u"naturalWidth"_qs, u"src"_qs}));
        EXPECT_EQ(values.value(u"naturalWidth"), QJsonValue(c.size.width()));
        EXPECT_EQ(values.value(u"naturalHeight"), QJsonValue(c.size.height()));
        EXPECT_EQ(values.value(u"name"), QJsonValue(u"picture"_qs));
        EXPECT_EQ(srcBytes(values, file.mime), c.bytes);

        const PreparedPlacementImage prepared = file.prepared();
        EXPECT_EQ(prepared.values, values);
        ASSERT_TRUE(prepared.thumbnail.has_value());
        EXPECT_EQ(prepared.thumbnail->size(), c.size);
        EXPECT_TRUE(redIn(*prepared.thumbnail, topLeft));
        EXPECT_FALSE(redIn(*prepared.thumbnail, bottomRight));
    }
}

// The last two cases have a sound PNG header, so reading the size is not enough: the pixels have
// to be decoded before the file is accepted.
TEST_F(PlacementFileTest, RefusesEverythingElse)
{
    const QByteArray png = encode(pattern(40, 30), "png");
    const struct {
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"picture.bmp", encode(pattern(40, 30), "bmp")},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                        "<rect width=\"40\" height=\"30\" fill=\"red\"/></svg>"},
        {"document.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
        {"notes.png", "These are plain words in a file whose name ends in .png.\n"},
        {"empty.png", ""},
        {"header-only.png", blankPng(40, 30, false)},
        {"cut-short.png", png.left(png.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // An encoder that wrote nothing would leave an empty file, which is refused as well, and
        // the case would prove nothing. Comparing through string_view compares the text, not the
        // pointers.
        ASSERT_TRUE(c.file == std::string_view("empty.png") || !c.bytes.isEmpty());
        const QString path = write(QString::fromLatin1(c.file), c.bytes);
        // The braces matter: PlacementFile(path); as a statement would declare a variable named
        // path instead of reading the file.
        EXPECT_EQ(messageOf([&] { PlacementFile{path}; }), kRefusal);
    }
}

// Orientation 6 turns the picture a quarter clockwise, so 40 × 30 shows as 30 × 40 with the red at
// the top right. Orientation 8 turns it the other way and 3 upside down, which keeps the size.
TEST_F(PlacementFileTest, AppliesOrientationButKeepsTheBytes)
{
    const QImage stored = pattern(40, 30);
    const struct {
        const char* label;
        const char* file;
        QByteArray bytes;
        QSize shown;
        Quarter marker;
    } cases[] = {
        {"jpeg 6", "turned.jpg", jpegWithOrientation(stored, 6), {30, 40}, topRight},
        {"jpeg 8", "turned.jpg", jpegWithOrientation(stored, 8), {30, 40}, bottomLeft},
        {"jpeg 3", "turned.jpg", jpegWithOrientation(stored, 3), {40, 30}, bottomRight},
        {"tiff 90", "turned.tiff", encode(stored, "tiff", QImageIOHandler::TransformationRotate90), {30, 40}, topRight},
        {"heic 90", "turned.heic", heicOf(64, 32, heif_orientation_rotate_90_cw), {32, 64}, topRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.bytes.isEmpty())
            continue; // this machine cannot write the fixture (no HEVC encoder)
        const PlacementFile file(write(QString::fromLatin1(c.file), c.bytes));
        EXPECT_EQ(file.size, QSizeF(c.shown));
        const QJsonObject values = file.values();
        EXPECT_EQ(values.value(u"naturalWidth").toInt(), c.shown.width());
        EXPECT_EQ(values.value(u"naturalHeight").toInt(), c.shown.height());
        // The turn affects the reported size and the thumbnail only; the source still carries the
        // stored bytes with their orientation tag.
        EXPECT_EQ(srcBytes(values, file.mime), c.bytes);
        const auto thumbnail = file.prepared().thumbnail;
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_EQ(thumbnail->size(), c.shown);
        EXPECT_TRUE(redIn(*thumbnail, c.marker));
        // The opposite quarter must not be red, so a picture that came out red all over would not
        // pass.
        EXPECT_FALSE(redIn(*thumbnail, Quarter(3 - c.marker)));
    }
}

// The limit is strict and counts decimal megabytes: 49,999,999 bytes are accepted and 50,000,000
// are not.
TEST_F(PlacementFileTest, RefusesFilesOfFiftyMillionBytes)
{
    // A valid PNG followed by padding, which the decoder never reads.
    const QByteArray png = encode(pattern(40, 30), "png");
    const struct {
        qsizetype size;
        bool accepted;
    } cases[] = {{49'999'999, true}, {50'000'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QString path = write(u"large.png"_qs, png + QByteArray(c.size - png.size(), '\0'));
        // Confirms that the whole file was written, since a short write could turn the refused
        // case into an accepted one.
        ASSERT_EQ(QFileInfo(path).size(), c.size);
        if (c.accepted) {
            const PlacementFile file(path);
            // The padding counts as part of the file and is kept with its bytes.
            EXPECT_EQ(file.bytes.size(), c.size);
            EXPECT_EQ(file.size, QSizeF(40, 30));
        } else {
            EXPECT_EQ(messageOf([&] { PlacementFile{path}; }), kRefusal);
        }
    }
}

// A side may be 16000 pixels long but not 16001. The 10000 × 10000 case stays within that and is
// still refused for its hundred million pixels, so the area has a limit of its own.
TEST_F(PlacementFileTest, PixelLimitsComeFromTheHeader)
{
    // Every file here decodes; only its pixel count decides.
    const struct {
        quint32 w, h;
        bool accepted;
        QSize thumbnail;
    } cases[] = {
        {16000, 1, true, {256, 1}}, {1, 16000, true, {1, 256}}, {16001, 1, false, {}},
        {1, 16001, false, {}},      {10000, 10000, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const QString path = write(u"wide.png"_qs, blankPng(c.w, c.h));
        if (c.accepted) {
            const PlacementFile file(path);
            EXPECT_EQ(file.size, QSizeF(c.w, c.h));
            const auto thumbnail = file.prepared().thumbnail;
            ASSERT_TRUE(thumbnail.has_value());
            // Scaling 16000 down to 256 would leave the short side 0.016 pixels, so it is held at
            // one to avoid an empty image.
            EXPECT_EQ(thumbnail->size(), c.thumbnail);
        } else {
            EXPECT_EQ(messageOf([&] { PlacementFile{path}; }), kRefusal);
        }
    }
}

// The longer side is brought down to 256 and the other follows: 1000 × 500 becomes 256 × 128. At
// 257 the scaling just begins, while 256 × 100 and 100 × 40 keep their size.
TEST_F(PlacementFileTest, ThumbnailFitsTheLongerSideWithoutEnlarging)
{
    const struct {
        QSize picture, thumbnail;
    } cases[] = {
        {{1000, 500}, {256, 128}}, {{500, 1000}, {128, 256}}, {{257, 257}, {256, 256}},
        {{256, 100}, {256, 100}},  {{100, 40}, {100, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
        const PlacementFile file(
            write(u"picture.png"_qs, encode(pattern(c.picture.width(), c.picture.height()), "png")));
        EXPECT_EQ(file.size, QSizeF(c.picture));
        const auto thumbnail = file.prepared().thumbnail;
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_EQ(thumbnail->size(), c.thumbnail);
        EXPECT_TRUE(redIn(*thumbnail, topLeft));
        EXPECT_FALSE(redIn(*thumbnail, bottomRight));
    }
}

// The object is filled in field by field here, without a file, so none of the checks made on
// reading have run.
TEST_F(PlacementFileTest, ValuesMadeByHandHaveAThumbnailOnlyForImageBytes)
{
    PlacementFile file;
    file.bytes = encode(pattern(600, 300), "png");
    file.mime = u"image/png"_qs;
    file.name = u"made"_qs;
    // The fractions show that the values are cut off and not rounded: 600.9 must give 600.
    file.size = QSizeF(600.9, 300.2);
    const PreparedPlacementImage prepared = file.prepared();
    EXPECT_EQ(prepared.values.value(u"naturalWidth"), QJsonValue(600));
    EXPECT_EQ(prepared.values.value(u"naturalHeight"), QJsonValue(300));
    ASSERT_TRUE(prepared.thumbnail.has_value());
    EXPECT_EQ(prepared.thumbnail->size(), QSize(256, 128));

    // The MIME type still says PNG, so the bytes alone decide. Undecodable ones leave the
    // thumbnail out without an exception.
    file.bytes = "not an image";
    EXPECT_FALSE(file.prepared().thumbnail.has_value());
}

// Passing a reference swaps only the source; the natural size, the name and the thumbnail still
// come from the file.
TEST_F(PlacementFileTest, UploadedSourceReplacesTheDataUrl)
{
    const PlacementFile file(write(u"picture.webp"_qs, encode(pattern(40, 30), "webp")));
    const QString reference = u"brevant-asset:0f8e4c7a-1b2d-4e6f-8a9b-0c1d2e3f4a5b:"_qs + QString(64, u'a');
    const PreparedPlacementImage prepared = file.prepared(reference);
    EXPECT_EQ(
        prepared.values,
        (QJsonObject{
            {u"src"_qs, reference}, {u"naturalWidth"_qs, 40}, {u"naturalHeight"_qs, 30}, {u"name"_qs, u"picture"_qs}}));
    EXPECT_TRUE(prepared.thumbnail.has_value());
    // The file object itself is unchanged: without a reference its values still hold the data URL.
    EXPECT_TRUE(file.values().value(u"src").toString().startsWith(u"data:image/webp;base64,"));
}

// Only the last suffix is dropped, and a name without a dot stays whole. The file "scan" is still
// recognised, since its type comes from the content.
TEST_F(PlacementFileTest, NameKeepsEverythingBeforeTheLastDot)
{
    const QByteArray png = encode(pattern(8, 8), "png");
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"holiday.photo.v2.png", "holiday.photo.v2"},
        {"photo.png", "photo"},
        {"scan", "scan"},
        {"Grüße 2024.png", "Grüße 2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Converted from UTF-8, unlike the plain names in the other tests, because one name here
        // has letters beyond ASCII.
        const PlacementFile file(write(QString::fromUtf8(c.file), png));
        EXPECT_EQ(file.name, QString::fromUtf8(c.name));
        EXPECT_EQ(file.values().value(u"name").toString(), QString::fromUtf8(c.name));
    }
}

// A path that cannot be read must give a message naming the file, not the advice to choose another
// image. The folder has an image's name, so its suffix cannot be what decides.
TEST_F(PlacementFileTest, ReadErrorsAreNotRefusals)
{
    const QString missing = dir.filePath(u"missing.png"_qs);
    const QString folder = dir.filePath(u"folder.png"_qs);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.png"_qs));
    for (const QString& path : {missing, folder}) {
        SCOPED_TRACE(path.toStdString());
        const QString message = messageOf([&] { PlacementFile{path}; });
        EXPECT_FALSE(message.isEmpty());
        EXPECT_NE(message, kRefusal);
        EXPECT_TRUE(message.contains(QFileInfo(path).fileName())) << message.toStdString();
    }
}

// The picture is 300 × 400 after the turn, and 256/400 of that is 192 × 256. Both the reading and
// the scaling happen on the worker.
TEST_F(PlacementFileTest, ReadsOffTheMainThread)
{
    const QString path = write(u"picture.jpg"_qs, jpegWithOrientation(pattern(400, 300), 6));
    std::optional<PreparedPlacementImage> prepared;
    // An exception leaving this lambda would end the whole test program, since nothing catches it
    // on that thread.
    std::thread worker([&] { prepared = PlacementFile(path).prepared(); });
    // Joining before the result is read is what makes the unguarded optional fit to share between
    // the threads.
    worker.join();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->values.value(u"naturalWidth").toInt(), 300);
    ASSERT_TRUE(prepared->thumbnail.has_value());
    EXPECT_EQ(prepared->thumbnail->size(), QSize(192, 256));
}
