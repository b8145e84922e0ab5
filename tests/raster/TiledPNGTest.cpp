// The striped PNG writer: exact file layout, stripe checks before anything is written, the
// un-premultiply, batch sizes, cancellation, and files that stay as they were until complete.
// Every file is read back by zlib, libpng and pngcheck.
#include "raster/TiledPNG.h"

#include "ArchiveFixtures.h"
#include "PngCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::testing;

namespace {

// Runs the call and turns a thrown BrevantError into its message, so a refusal can be compared
// with a constant. An empty string means nothing was thrown. Any other exception type passes
// through, so cancellation has to arrive as a BrevantError too.
template <typename F> QString failureOf(F&& call)
{
    try {
        call();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

QByteArray tile(quint32 seed) { return paintedTile(seed); }

QByteArray filled(uchar r, uchar g, uchar b, uchar a)
{
    // The four values go in as given, already premultiplied, so a caller who wants valid paint
    // keeps each colour at or below alpha.
    QByteArray bytes(TiledPNG::tileBytes, '\0');
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        bytes[i] = char(r);
        bytes[i + 1] = char(g);
        bytes[i + 2] = char(b);
        bytes[i + 3] = char(a);
    }
    return bytes;
}

// What a straight-alpha reader must see: colours divided by alpha, rounded half up.
uchar straight(uchar c, uchar a)
{
    // Zero alpha must be caught here because the division below would have no answer; the expected
    // colour is then the stored one, unchanged.
    if (a == 0 || a == 255)
        return c;
    // With alpha 128, 64 gives 127.5 and becomes 128, while 32 gives 63.75 and becomes 64. The cap
    // matters when a colour exceeds its alpha: 200 at alpha 100 would be 510 and wrap in a uchar.
    return uchar(std::min(255.0, std::floor(double(c) * 255.0 / double(a) + 0.5)));
}

// The expected pixels of an image from its stripes of tiles (column to bytes per stripe).
QByteArray expectedPixels(int width, int height, const QList<QMap<qint64, QByteArray>>& stripes)
{
    // Starting from zeros makes every column without a tile transparent black, which is what a
    // missing tile has to look like in the file.
    QByteArray out(qsizetype(width) * height * 4, '\0');
    for (qsizetype s = 0; s < stripes.size(); ++s) {
        for (auto it = stripes[s].cbegin(); it != stripes[s].cend(); ++it) {
            for (int ty = 0; ty < 256; ++ty) {
                const qint64 y = s * 256 + ty;
                // Tiles are always full size, so the last stripe is cut here. At height 300 the
                // second stripe stops at ty 44, where y reaches 300.
                if (y >= height)
                    break;
                for (int tx = 0; tx < 256; ++tx) {
                    const qint64 x = it.key() * 256 + tx;
                    if (x >= width)
                        break;
                    // A tile row is 256 pixels of 4 bytes, hence the step of 1024. The image row
                    // has its own stride of width * 4, so the two offsets are computed separately.
                    const auto* p = reinterpret_cast<const uchar*>(it.value().constData()) + ty * 1024 + tx * 4;
                    uchar* q = reinterpret_cast<uchar*>(out.data()) + (y * width + x) * 4;
                    for (int c = 0; c < 3; ++c)
                        q[c] = straight(p[c], p[3]);
                    q[3] = p[3];
                }
            }
        }
    }
    return out;
}

TiledPNG::Stripe viewsOf(const QMap<qint64, QByteArray>& tiles)
{
    // The stripe only borrows the bytes: the map passed in must live until the writer has used the
    // views. A temporary map inside the call expression lasts just long enough.
    TiledPNG::Stripe stripe;
    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it)
        stripe.insert(it.key(), QByteArrayView(it.value()));
    return stripe;
}

// Writes the image into memory and returns the PNG.
QByteArray written(int width, int height, const QList<QMap<qint64, QByteArray>>& stripes)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TiledPNG writer(buffer, width, height);
    for (const auto& stripe : stripes)
        writer.stripe(viewsOf(stripe));
    // Holds only if the stripes given cover the whole height, one per 256 rows or part of them.
    // The buffer is read while the writer still exists, so the last stripe itself must have
    // finished the image.
    EXPECT_TRUE(writer.complete());
    return buffer.data();
}

// Every structural promise of the format, and the pixels read back by libpng.
void expectSound(const QByteArray& png, int width, int height, const QByteArray& pixels)
{
    // An ASSERT that fails here leaves only this helper; the calling test carries on with its next
    // statement.
    const auto chunks = pngChunks(png);
    ASSERT_TRUE(chunks);
    // The smallest valid result is IHDR, sRGB, one IDAT and IEND.
    ASSERT_GE(chunks->size(), 4);
    EXPECT_EQ(chunks->at(0).type, "IHDR");
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    // Bit depth 8 and colour type 6, which is RGB with alpha. The three bytes left at zero stand
    // for deflate, the standard filter method and no interlacing.
    header[8] = 8;
    header[9] = 6;
    EXPECT_EQ(chunks->at(0).data, header);
    EXPECT_EQ(chunks->at(1).type, "sRGB");
    EXPECT_EQ(chunks->at(1).data, QByteArray(1, '\0'));
    EXPECT_EQ(chunks->constLast().type, "IEND");
    EXPECT_TRUE(png.endsWith(QByteArray::fromHex("0000000049454e44ae426082")));
    // Starts after IHDR and sRGB and stops before IEND, so everything between must be IDAT and no
    // other chunk may slip in.
    for (qsizetype i = 2; i + 1 < chunks->size(); ++i) {
        EXPECT_EQ(chunks->at(i).type, "IDAT");
        EXPECT_GE(chunks->at(i).data.size(), 1);
        EXPECT_LE(chunks->at(i).data.size(), 65536);
    }
    for (const PngChunk& chunk : *chunks)
        EXPECT_TRUE(chunk.crcMatches) << chunk.type.constData();

    const auto raw = inflatedImageData(*chunks);
    ASSERT_TRUE(raw);
    // Each scanline is one filter byte and four bytes per pixel, so 1000 pixels take 4001 bytes.
    const qsizetype scanline = 4 * qsizetype(width) + 1;
    ASSERT_EQ(raw->size(), height * scanline);
    for (int y = 0; y < height; ++y) {
        // Filter type 0 leaves the row unfiltered, which is why the bytes after it can be compared
        // with the pixels directly.
        ASSERT_EQ(raw->at(y * scanline), '\0') << "filter byte of row " << y;
        ASSERT_EQ(raw->mid(y * scanline + 1, scanline - 1), pixels.mid(qsizetype(y) * width * 4, width * 4))
            << "row " << y;
    }

    const auto read = libpngPixels(png);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, width);
    EXPECT_EQ(read->height, height);
    EXPECT_TRUE(read->rgba == pixels) << "libpng reads other pixels";
    QString report;
    EXPECT_TRUE(pngcheckAccepts(png, &report)) << report.toStdString();
}

// A device that asks the writer's task to stop as soon as the first IDAT arrives.
class StoppingDevice : public QBuffer {
public:
    // Tests pass this source's token to stripe(), so the request made during a write reaches the
    // writer that caused it.
    std::stop_source source;

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        // A chunk begins with a four-byte length, so its type sits at offset 4. This relies on
        // length and type arriving in the same write; shorter writes are skipped before those
        // bytes are touched.
        if (size >= 8 && QByteArrayView(data + 4, 4) == "IDAT")
            source.request_stop();
        // The bytes are stored even after the request, so stopping is left to the writer and the
        // device never reports an error.
        return QBuffer::writeData(data, size);
    }
};

QByteArray read(const QString& path)
{
    // A file that can't be opened reads as empty, so a missing file fails the comparisons instead
    // of crashing them.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(TiledPNG, OneByOneIsByteExactAndTakesNoSecondStripe)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("one.png"));
    // Premultiplied 64, 32, 0 at alpha 128 must come out as 0x80, 0x40, 0 with alpha 0x80, the
    // bytes of the scanline compressed below.
    QByteArray pixel = filled(64, 32, 0, 128);
    {
        TiledPNG writer(path, 1, 1);
        writer.stripe(viewsOf({{0, pixel}}));
        // One row is a complete image after one stripe, so even a stripe without tiles is one too
        // many.
        EXPECT_EQ(failureOf([&] { writer.stripe({}); }), TiledPNG::rowMessage);
    }
    const QByteArray png = read(path);

    // The whole file from first principles: one scanline, compressed by zlib at level 3.
    const QByteArray scanline = QByteArray::fromHex("0080400080");
    // Far more room than five input bytes need, so a single deflate call with Z_FINISH can end the
    // stream.
    QByteArray idat(256, '\0');
    uLongf idatSize = uLongf(idat.size());
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 3), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(scanline.constData()));
    z.avail_in = uInt(scanline.size());
    z.next_out = reinterpret_cast<Bytef*>(idat.data());
    z.avail_out = uInt(idatSize);
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    idat.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray out(4, '\0');
        qToBigEndian(quint32(data.size()), out.data());
        // The length field counts the data alone, but the CRC covers the type and the data, so
        // both are joined before it is computed.
        const QByteArray body = QByteArray(type) + data;
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                     crc.data());
        return out + crc;
    };
    const QByteArray expected = QByteArray::fromHex("89504e470d0a1a0a")
                                + QByteArray::fromHex("0000000d49484452000000010000000108060000001f15c489")
                                + QByteArray::fromHex("000000017352474200aece1ce9") + chunk("IDAT", idat)
                                + QByteArray::fromHex("0000000049454e44ae426082");
    EXPECT_EQ(png.toHex(), expected.toHex());
    expectSound(png, 1, 1, QByteArray::fromHex("80400080"));
}

TEST(TiledPNG, SidesOutsideTheRangeAreRefused)
{
    // The limit is 131072 on either side, itself included; 131073 is the first size refused.
    const struct {
        int width, height;
        bool accepted;
    } cases[] = {{0, 1, false},  {1, 0, false},     {131073, 1, false}, {1, 131073, false},
                 {-5, 4, false}, {131072, 1, true}, {1, 131072, true}};
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const QString failure = failureOf([&] { TiledPNG writer(buffer, c.width, c.height); });
        EXPECT_EQ(failure, c.accepted ? QString() : TiledPNG::createMessage) << c.width << " × " << c.height;
        // An accepted size has bytes in the buffer right after construction, because the
        // constructor already writes the start of the file.
        EXPECT_EQ(buffer.size() > 0, c.accepted) << "nothing is written for a refused size";
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("never.png"));
    EXPECT_EQ(failureOf([&] { TiledPNG writer(path, 0, 10); }), TiledPNG::createMessage);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(TiledPNG, BatchesStayNearOneMebibyte)
{
    // The counts are 1048576 divided by 4 * width + 1, rounded down. At 65536 pixels a scanline is
    // 262145 bytes and four would overshoot by 4, so 3 rows fit; one pixel less and 4 fit.
    const struct {
        int width;
        qsizetype rows;
    } cases[] = {{131072, 1}, {131071, 2}, {1000, 262}, {1, 209715}, {300, 873}, {65536, 3}, {65535, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(TiledPNG::batchRows(c.width), c.rows) << c.width;
}

TEST(TiledPNG, TheWidestImageIsWrittenOneScanlineAtATime)
{
    // Two rows of 131,072 pixels: only the first and last columns hold tiles.
    const QByteArray left = tile(1), right = tile(2);
    // Column 511 is the last one, since 131072 / 256 is 512.
    const QMap<qint64, QByteArray> stripe{{0, left}, {511, right}};
    StoppingDevice device;
    device.open(QIODevice::WriteOnly);
    TiledPNG writer(device, 131072, 2);
    EXPECT_EQ(failureOf([&] { writer.stripe(viewsOf(stripe), device.source.get_token()); }),
              RasterCancelled::cancelledMessage)
        << "the first scanline's IDAT came out, and the second scanline is another batch";
    // Rows are counted by finished stripes: the scanline that already went out does not show.
    EXPECT_EQ(writer.rows(), 0);

    const QByteArray png = written(131072, 2, {stripe});
    expectSound(png, 131072, 2, expectedPixels(131072, 2, {stripe}));
}

TEST(TiledPNG, CancellationIsCheckedBetweenBatches)
{
    // 4,096 pixels across take batches of 63 rows: random pixels give IDATs in the first.
    QMap<qint64, QByteArray> stripe;
    // A scanline here is 16385 bytes, so 63 fit in a batch and the 256 rows need five batches,
    // leaving later ones for the stop to prevent.
    for (int column = 0; column < 16; ++column)
        stripe.insert(column, tile(quint32(100 + column)));
    StoppingDevice device;
    device.open(QIODevice::WriteOnly);
    TiledPNG writer(device, 4096, 256);
    EXPECT_EQ(failureOf([&] { writer.stripe(viewsOf(stripe), device.source.get_token()); }),
              RasterCancelled::cancelledMessage);
    EXPECT_EQ(writer.rows(), 0);
    EXPECT_FALSE(device.data().contains("IEND"));

    QBuffer early;
    early.open(QIODevice::WriteOnly);
    TiledPNG stopped(early, 16, 16);
    // The size after construction is the baseline, since the header is written before any stripe
    // is given.
    const qsizetype header = early.size();
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(failureOf([&] { stopped.stripe({}, source.get_token()); }), RasterCancelled::cancelledMessage);
    EXPECT_EQ(early.size(), header) << "a stop before the first batch writes nothing";
}

TEST(TiledPNG, AThousandPixelsAcrossIsOneBatchPerStripe)
{
    // Four columns, the last cut to 232 pixels, and rows of 300 split into 256 and 44. A batch
    // could take 262 rows, more than a stripe has. Each stripe leaves out different columns.
    QList<QMap<qint64, QByteArray>> stripes{{{0, tile(3)}, {3, tile(4)}}, {{1, tile(5)}, {2, tile(6)}}};
    const QByteArray png = written(1000, 300, stripes);
    expectSound(png, 1000, 300, expectedPixels(1000, 300, stripes));
}

TEST(TiledPNG, ColumnsBeyondTheImageAreRefusedAndTheLastOneIsCut)
{
    const QByteArray opaque = filled(9, 99, 199, 255);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TiledPNG writer(buffer, 300, 1);
    const qsizetype before = buffer.size();
    // Width 300 has columns 0 and 1 only, so 2 is the first one outside. Each bad column comes
    // with a valid one, which must not be written either.
    for (const qint64 column : {qint64(2), qint64(-1), qint64(1000)}) {
        EXPECT_EQ(failureOf([&] {
                      writer.stripe(viewsOf({{1, opaque}, {column, opaque}}));
                  }),
                  TiledPNG::rowMessage)
            << column;
    }
    EXPECT_EQ(buffer.size(), before);
    // The same writer still takes a good stripe, so a refusal must leave its state untouched.
    writer.stripe(viewsOf({{1, opaque}}));
    // Column 0 has no tile and stays zero; column 1 supplies just the 44 pixels from 256 to 299.
    QByteArray pixels(300 * 4, '\0');
    for (int x = 256; x < 300; ++x)
        pixels.replace(x * 4, 4, QByteArray::fromHex("0963c7ff"));
    expectSound(buffer.data(), 300, 1, pixels);
}

TEST(TiledPNG, ThreeHundredRowsAreTwoStripesAndTheFileAppearsWhenComplete)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tall.png"));
    QList<QMap<qint64, QByteArray>> stripes{{{0, tile(7)}}, {{0, tile(8)}, {1, tile(9)}}};
    TiledPNG writer(path, 400, 300);
    writer.stripe(viewsOf(stripes[0]));
    EXPECT_EQ(writer.rows(), 256);
    EXPECT_FALSE(QFile::exists(path)) << "nothing is in place before the image is complete";
    writer.stripe(viewsOf(stripes[1]));
    EXPECT_EQ(writer.rows(), 300);
    EXPECT_TRUE(writer.complete());
    EXPECT_EQ(failureOf([&] { writer.stripe({}); }), TiledPNG::rowMessage);
    // The writer is still alive here, so the finished file must be put in place by the last stripe
    // and not by the destructor.
    const QByteArray png = read(path);
    EXPECT_EQ(png.right(12), QByteArray::fromHex("0000000049454e44ae426082"));
    expectSound(png, 400, 300, expectedPixels(400, 300, stripes));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("tall.png")});
}

TEST(TiledPNG, AnAbandonedOrFailedWriteLeavesTheOldFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("old.png"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the picture from last week");
    }
    {
        // Height 300 leaves 44 rows open after the first stripe. The writer is destroyed
        // incomplete at the end of this block, before the folder is looked at.
        TiledPNG writer(path, 10, 300);
        writer.stripe(viewsOf({{0, tile(10)}}));
        std::stop_source source;
        source.request_stop();
        EXPECT_EQ(failureOf([&] { writer.stripe({}, source.get_token()); }), RasterCancelled::cancelledMessage);
    }
    EXPECT_EQ(read(path), QByteArray("the picture from last week"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.png")})
        << "no temporary file stays behind";

    // A folder that is a file cannot hold the image: the file system's own sentence.
    const QString failure = failureOf([&] { TiledPNG writer(path + QStringLiteral("/inside.png"), 4, 4); });
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_NE(failure, TiledPNG::createMessage);
    // An empty message fails endsWith first, so at(0) is never reached without a character to
    // read.
    EXPECT_TRUE(failure.endsWith(QLatin1Char('.')) && failure.at(0).isUpper()) << failure.toStdString();
}

TEST(TiledPNG, AnEmptyStripeIsTransparent)
{
    // The list holds one stripe without tiles, which still counts as the two rows. Width 513
    // reaches one pixel into a third column.
    const QByteArray png = written(513, 2, {{}});
    expectSound(png, 513, 2, QByteArray(513 * 2 * 4, '\0'));
}

TEST(TiledPNG, TilesOfAnotherSizeAreRefusedWithNothingWritten)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TiledPNG writer(buffer, 256, 256);
    const QByteArray before = buffer.data();
    // A tile is 262144 bytes: one too few, one too many and none are tried. An empty view is
    // refused, not taken for a missing tile.
    for (const qsizetype size : {qsizetype(262143), qsizetype(262145), qsizetype(0)}) {
        const QByteArray wrong(size, '\x7f');
        EXPECT_EQ(failureOf([&] { writer.stripe(viewsOf({{0, wrong}})); }), TiledPNG::rowMessage) << size;
        EXPECT_EQ(buffer.data(), before);
        EXPECT_EQ(writer.rows(), 0);
    }
    const QByteArray good = tile(11);
    writer.stripe(viewsOf({{0, good}}));
    expectSound(buffer.data(), 256, 256, expectedPixels(256, 256, {{{0, good}}}));
}

TEST(TiledPNG, PremultipliedColoursAreDividedByAlpha)
{
    QByteArray pixels = filled(0, 0, 0, 0);
    // Four cases in turn: ordinary division, 200 over alpha 100 capped at 255, colour under zero
    // alpha kept as it is, and opaque colour unchanged.
    const QByteArray given = QByteArray::fromHex("40200080"
                                                 "c8000064"
                                                 "0a141e00"
                                                 "0a141eff");
    pixels.replace(0, given.size(), given);
    const QByteArray png = written(4, 1, {{{0, pixels}}});
    expectSound(png, 4, 1,
                QByteArray::fromHex("80400080"
                                    "ff000064"
                                    "0a141e00"
                                    "0a141eff"));
}

TEST(TiledPNG, ChunksOfAWideNoisyImageStayWithinTheirBounds)
{
    // Incompressible pixels over several stripes give many full IDATs and a short last one.
    QList<QMap<qint64, QByteArray>> stripes;
    for (int s = 0; s < 3; ++s) {
        QMap<qint64, QByteArray> stripe;
        // The gap moves with the stripe: columns 0 and 4 are missing in the first, 3 in the second
        // and 2 in the third.
        for (int column = 0; column < 5; ++column)
            if ((s + column) % 4 != 0)
                stripe.insert(column, tile(quint32(1000 + s * 10 + column)));
        stripes.append(stripe);
    }
    const QByteArray png = written(1200, 700, stripes);
    const auto chunks = pngChunks(png);
    ASSERT_TRUE(chunks);
    EXPECT_GT(std::count_if(chunks->cbegin(), chunks->cend(),
                            [](const PngChunk& c) { return c.type == "IDAT" && c.data.size() == 65536; }),
              10);
    expectSound(png, 1200, 700, expectedPixels(1200, 700, stripes));
}

namespace {

// Premultiplied paint that repeats from row to row and along each row, so deflate matches reach
// back across the places where one worker's piece of scanlines ends and the next one's begins.
QByteArray smoothTile(quint32 seed)
{
    QByteArray bytes(TiledPNG::tileBytes, '\0');
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Alpha runs from 96 to 255 and holds for 16 pixels at a time. It never reaches zero,
            // so every colour here goes through the division or is opaque.
            const int a = 96 + int((x / 16 + seed) % 160);
            uchar* p = reinterpret_cast<uchar*>(bytes.data()) + y * 1024 + x * 4;
            // The remainder by a + 1 keeps the colour at or below alpha, as premultiplied paint
            // requires: alpha 96 allows 0 to 96.
            p[0] = uchar((x * 3 + int(seed)) % (a + 1));
            // Changes only every 64 rows, so the rows within such a band are identical.
            p[1] = uchar((y / 64 * 40 + int(seed)) % (a + 1));
            p[2] = uchar(a / 2);
            p[3] = uchar(a);
        }
    }
    return bytes;
}

} // namespace

TEST(TiledPNG, GeneratedImagesReadBackAsWrittenByLibpngAndQImage)
{
    // Sizes sit on and just past tile edges: 257 × 513 spills one pixel into another column and
    // one row into a third stripe, and 131072 is the widest allowed.
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {300, 1}, {257, 513}, {1000, 300}, {4097, 260}, {8191, 40}, {16384, 20}, {131072, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " × " << size.height);
        const int columns = (size.width + 255) / 256;
        const int stripeCount = (size.height + 255) / 256;
        // Smooth, noisy, missing and fully opaque tiles mixed, so pieces differ in how well they pack.
        QList<QMap<qint64, QByteArray>> stripes;
        for (int s = 0; s < stripeCount; ++s) {
            QMap<qint64, QByteArray> stripe;
            for (int c = 0; c < columns; ++c) {
                const quint32 seed = quint32(s * 1000 + c);
                // Each stripe shifts the pattern by two, so column 0 is smooth in the first stripe
                // and noisy in the second.
                switch ((s * 7 + c) % 5) {
                case 0:
                case 1: stripe.insert(c, smoothTile(seed)); break;
                case 2: stripe.insert(c, tile(seed)); break;
                case 3: break;
                // The column wraps past 255 in the widest image, which does no harm: with full
                // alpha any colour is valid.
                default: stripe.insert(c, filled(uchar(c), uchar(s), 200, 255)); break;
                }
            }
            stripes.append(stripe);
        }
        const QByteArray png = written(size.width, size.height, stripes);
        const QByteArray pixels = expectedPixels(size.width, size.height, stripes);
        expectSound(png, size.width, size.height, pixels);

        // RGBA8888 is straight alpha in the same byte order as the expected pixels, so rows can be
        // compared as memory. A failed decode gives a null image, which the size check stops
        // before any row is read.
        const QImage read = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(read.size(), QSize(size.width, size.height));
        for (int y = 0; y < size.height; ++y)
            ASSERT_EQ(std::memcmp(read.constScanLine(y), pixels.constData() + qsizetype(y) * size.width * 4,
                                  size_t(size.width) * 4),
                      0)
                << "QImage reads other pixels in row " << y;
    }
}

TEST(TiledPNG, TheSamePictureGivesTheSameFileWhateverTheWorkersTiming)
{
    QList<QMap<qint64, QByteArray>> stripes;
    for (int s = 0; s < 2; ++s)
        stripes.append({{0, smoothTile(quint32(s))}, {1, tile(quint32(40 + s))}, {3, smoothTile(quint32(9 + s))}});
    const QByteArray first = written(1000, 400, stripes);
    // Compares the compressed bytes, not the pixels: different chunk or piece boundaries could
    // decode to the same picture and would still fail here.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(written(1000, 400, stripes), first) << "run " << run;
}
