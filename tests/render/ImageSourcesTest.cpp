/*
 * Checks how a source string becomes a decoded image, and what is refused. A source is a data URI,
 * an asset reference answered by a lookup callback, or the one bundled sample; the bytes behind it
 * are decoded and successful results are cached. Most tests encode a small picture in memory, wrap
 * it with dataUri() and pass it to source(), then look at the image or at decodeCount() to tell a
 * cache hit from a fresh decode. Tests of the byte checks alone call the static decode() directly.
 */
#include "render/ImageSources.h"

#include "core/Resource.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libheif/heif.h>

using namespace brevant;

namespace {

// The marker spans a quarter of each side: 10 × 5 pixels in a 40 × 20 picture. With a side under 4
// pixels there is none, which does for tests that only look at size.
QImage sample(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    // A marker in the top-left quarter, to see orientation.
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255));
    return img;
}

QByteArray encoded(const QImage& img, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, 95);
    return bytes;
}

// A JPEG with an Exif orientation tag spliced in after the start marker.
QByteArray jpegWithOrientation(const QImage& img, quint16 orientation)
{
    const QByteArray jpeg = encoded(img, "JPG");
    // The length is passed because the data holds zero bytes, at which a plain C string would end.
    // "II" declares little-endian order, so the numbers in this block have their low byte first;
    // the last four bytes say that the directory starts at offset 8, right after this header.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00", 2); // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // 0x0112, SHORT, count 1
    tiff += char(orientation & 0xff);
    tiff += char(orientation >> 8);
    // A SHORT fills two of the entry's four value bytes; these two pad the rest.
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34. Unlike the block inside, JPEG stores it high byte first.
    const int length = int(payload.size()) + 2;
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    // The first two bytes of a JPEG are the start marker, which has to stay in front.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The type is only written into the string and need not match the bytes; some tests announce a
// wrong one on purpose.
QString dataUri(const QByteArray& bytes, const char* type = "image/png")
{
    return QStringLiteral("data:") + QLatin1StringView(type) + QStringLiteral(";base64,")
           + QString::fromLatin1(bytes.toBase64());
}

// A well-formed reference: the prefix, a UUID and 64 characters. No real asset is needed, as the
// tests supply the bytes through their own lookup.
const QString kAsset = QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:") + QString(64, u'a');

} // namespace

TEST(ImageSources, DataUris)
{
    ImageSources sources;
    const QByteArray png = encoded(sample(8, 6), "PNG");
    const QImage image = sources.source(dataUri(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(8, 6));
    // The image comes out in this format although the PNG was written from RGB32. At four bytes
    // per pixel it also explains the cache costs checked further down.
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);

    QString broken = dataUri(png);
    // The prefix "data:image/png;base64," is 22 characters long, so position 40 falls inside the
    // encoded data. Qt's default Base64 decoding skips such characters, so refusing them takes a
    // strict decode.
    broken.insert(40, u'\n');
    EXPECT_TRUE(sources.source(broken).isNull());
    // Starts again from an intact URI, so that the space is the only thing wrong with it.
    broken = dataUri(png);
    broken.insert(40, u' ');
    EXPECT_TRUE(sources.source(broken).isNull());
    EXPECT_TRUE(sources.source(QStringLiteral("data:") + QString::fromLatin1(png.toBase64())).isNull()); // no comma
    EXPECT_TRUE(sources.source(QString()).isNull());
    EXPECT_TRUE(sources.source(QStringLiteral("/etc/passwd")).isNull());
    EXPECT_TRUE(sources.source(QStringLiteral("file:///tmp/x.png")).isNull());
    // The media type is not looked at: a JPEG announced as text decodes.
    EXPECT_FALSE(sources.source(dataUri(encoded(sample(5, 5), "JPG"), "text/plain")).isNull());
}

// Orientation 6 asks for a quarter turn clockwise, so 40 × 20 becomes 20 × 40 and the 10 × 5
// marker lands at x 15 to 19, y 0 to 9. The limits on blue are wide because JPEG is lossy: the
// marker has 255, the background 40.
TEST(ImageSources, OrientationIsApplied)
{
    ImageSources sources;
    const QImage image = sources.source(dataUri(jpegWithOrientation(sample(40, 20), 6), "image/jpeg"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(20, 40));
    // Turned 90 degrees clockwise: the top-left marker is now top-right.
    EXPECT_GT(qBlue(image.pixel(17, 2)), 200);
    EXPECT_LT(qBlue(image.pixel(2, 2)), 100);
}

TEST(ImageSources, AssetReferencesComeOnlyFromTheCache)
{
    ImageSources sources;
    QByteArray stored;
    QStringList asked;
    // Captures by reference, so filling stored later changes the answer without setting the lookup
    // again.
    sources.setAssetLookup([&](const QString& ref) -> std::optional<QByteArray> {
        asked << ref;
        if (stored.isEmpty())
            return std::nullopt;
        return stored;
    });
    EXPECT_TRUE(sources.source(kAsset).isNull()); // not downloaded yet
    stored = encoded(sample(4, 4), "PNG");
    EXPECT_FALSE(sources.source(kAsset).isNull()); // the failure was not kept
    QString upper = kAsset;
    upper.replace(u'a', u'A');
    EXPECT_FALSE(ImageSources::isAssetReference(upper));
    EXPECT_TRUE(sources.source(upper).isNull());
    // One character short is already no reference.
    EXPECT_FALSE(ImageSources::isAssetReference(kAsset.left(kAsset.size() - 1)));
    // One call for the miss and one for the retry. The malformed reference was turned away before
    // the lookup was asked.
    EXPECT_EQ(asked.size(), 2);
}

TEST(ImageSources, DecodesOnceAndRetriesFailures)
{
    ImageSources sources;
    const QString good = dataUri(encoded(sample(4, 4), "PNG"));
    const QString bad =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("not an image").toBase64());
    sources.source(good);
    sources.source(good);
    EXPECT_EQ(sources.decodeCount(), 1);
    sources.source(bad);
    sources.source(bad);
    // One decode for the good source and two for the bad one: failed attempts count too, and a
    // failure is not remembered.
    EXPECT_EQ(sources.decodeCount(), 3);
}

TEST(ImageSources, DecodedImagesAreBoundedByTheirBytes)
{
    // Room for two 32 × 32 images (4 KiB each).
    ImageSources sources(9000);
    QStringList uris;
    for (int i = 0; i < 4; ++i) {
        QImage img(32, 32, QImage::Format_RGB32);
        // Each picture gets its own colour, since equal bytes would give equal URIs and so hit the
        // cache.
        img.fill(qRgb(i * 50, 0, 0));
        uris << dataUri(encoded(img, "PNG"));
        ASSERT_FALSE(sources.source(uris.last()).isNull());
    }
    // Each image costs 32 × 32 × 4 = 4096 bytes. Two make 8192, a third would make 12288 and pass
    // the 9000 allowed, so only the last two are left.
    EXPECT_EQ(sources.cache().count(), 2);
    EXPECT_LE(sources.cache().totalCost(), 9000);
    sources.source(uris[3]); // recent: still there
    EXPECT_EQ(sources.decodeCount(), 4);
    sources.source(uris[0]); // evicted: decoded again
    EXPECT_EQ(sources.decodeCount(), 5);
}

// Both files exist and hold the same picture, so only the name can decide which one is served.
TEST(ImageSources, ResourceSampleOnly)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("assets"));
    sample(6, 3).save(dir.path() + QStringLiteral("/assets/forest.jpg"), "JPG");
    sample(6, 3).save(dir.path() + QStringLiteral("/assets/other.jpg"), "JPG");
    Resource::overrideFolder(dir.path());
    ImageSources sources;
    EXPECT_EQ(sources.source(QStringLiteral("assets/forest.jpg")).size(), QSize(6, 3));
    EXPECT_TRUE(sources.source(QStringLiteral("assets/other.jpg")).isNull());
    // The override is not tied to this test's objects, so it has to be reset before the temporary
    // folder goes. The checks above are EXPECT, not ASSERT, so this line is reached even when they
    // fail.
    Resource::overrideFolder(QString());
}

TEST(ImageSources, RefusesOversizedImagesBeforeDecoding)
{
    // A PNG header announcing 20000 × 10 pixels; the data would not even be complete.
    QImage wide(20000, 1, QImage::Format_Mono);
    wide.fill(0);
    EXPECT_TRUE(ImageSources::decode(encoded(wide, "PNG")).isNull());
    // One row at one bit per pixel keeps both pictures tiny in memory, so the refusal above comes
    // from the width. The limit lies somewhere from 16000 up to, but not including, 20000.
    QImage ok(16000, 1, QImage::Format_Mono);
    ok.fill(0);
    EXPECT_FALSE(ImageSources::decode(encoded(ok, "PNG")).isNull());
}

TEST(ImageSources, Heic)
{
    // Whether libheif can write HEVC depends on how it was built or which plugins it finds.
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        GTEST_SKIP() << "no HEVC encoder to make a fixture";
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 32, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows may be padded, so each one is found through the stride and not by assuming 64 ×
            // 3 bytes.
            uint8_t* p = plane + y * stride + x * 3;
            p[0] = 20;
            p[1] = 180;
            p[2] = 60;
        }
    ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray bytes;
    heif_writer writer;
    // Tells libheif which version of the writer structure is filled in.
    writer.writer_api_version = 1;
    // libheif takes a plain function pointer, so the lambda cannot capture anything; the byte
    // array arrives through the user pointer instead.
    writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    // The context holds the encoded picture, so it is written out before the context is freed.
    heif_context_write(ctx, &writer, &bytes);
    heif_context_free(ctx);

    ImageSources sources;
    const QImage decoded = sources.source(dataUri(bytes, "image/heic"));
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(64, 32));
    const QRgb c = decoded.pixel(30, 15);
    // The tolerance leaves room for lossy compression and the colour conversion around it.
    EXPECT_NEAR(qRed(c), 20, 12);
    EXPECT_NEAR(qGreen(c), 180, 12);
    EXPECT_NEAR(qBlue(c), 60, 12);
}

// Raster formats decode by their signature; SVG (whose links would read local files)
// and every other format an installed plugin might read are refused like unreadable
// bytes.
TEST(ImageSources, OnlyRasterFormatsDecode)
{
    const QImage picture = sample(6, 4);
    // Kept as fixed bytes because Qt reads GIF but does not write it.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    for (const QByteArray& bytes : {encoded(picture, "PNG"), encoded(picture, "JPG"), encoded(picture, "BMP"),
                                    encoded(picture, "TIFF"), encoded(picture, "WEBP"), gif})
        EXPECT_FALSE(ImageSources::decode(bytes).isNull()) << bytes.left(4).toHex().toStdString();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The linked picture really exists, so the SVG cannot be refused merely because its link leads
    // nowhere.
    const QString local = folder.filePath(QStringLiteral("private.png"));
    ASSERT_TRUE(picture.save(local));
    const QByteArray svg =
        QStringLiteral(
            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='6' height='4'>"
            "<image width='6' height='4' xlink:href='%1'/></svg>")
            .arg(local)
            .toUtf8();
    // The SVG comes with and without an XML declaration, as either may open such a file. The last
    // entry has the two signature bytes of a BMP and nothing after them: a known signature alone
    // is not enough.
    const QByteArray refused[] = {
        svg,
        "<?xml version='1.0'?>" + svg,
        "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n",
        "P1\n1 1\n1\n",
        "#define x_width 1\n#define x_height 1\nstatic char x_bits[] = {0x01};\n",
        encoded(picture, "ICO"),
        encoded(picture, "TGA"),
        "BM",
    };
    ImageSources sources;
    // Each entry goes through both ways in, the bare decode and a data URI, here one that openly
    // announces SVG.
    for (const QByteArray& bytes : refused) {
        EXPECT_TRUE(ImageSources::decode(bytes).isNull()) << bytes.left(40).toStdString();
        EXPECT_TRUE(sources.source(dataUri(bytes, "image/svg+xml")).isNull()) << bytes.left(40).toStdString();
    }
}

TEST(ImageSources, RenderersSharingACacheDecodeAPictureOnce)
{
    auto shared = std::make_shared<DecodedImageCache>();
    ImageSources first, second, alone;
    first.share(shared);
    second.share(shared);
    const QString uri = dataUri(encoded(sample(8, 6), "PNG"));
    ASSERT_FALSE(first.source(uri).isNull());
    ASSERT_FALSE(second.source(uri).isNull());
    // The second renderer found the image that the first one had put in the shared cache.
    EXPECT_EQ(first.decodeCount() + second.decodeCount(), 1);
    EXPECT_EQ(shared->count(), 1);
    // The cost is the decoded size, four bytes per pixel, and not the length of the PNG.
    EXPECT_EQ(shared->totalCost(), 8 * 6 * 4);
    EXPECT_EQ(first.cache().count(), 0) << "nothing is held twice";
    ASSERT_FALSE(alone.source(uri).isNull());
    EXPECT_EQ(alone.decodeCount(), 1) << "a renderer of its own decodes for itself";
    // An undecodable source is not stored, so the next look tries again.
    EXPECT_TRUE(second.source(kAsset).isNull());
    // No lookup was set on second, so the reference yielded nothing and the cache still holds just
    // the first picture.
    EXPECT_EQ(shared->count(), 1);
}
