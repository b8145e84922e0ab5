// Painted images leaving the application: archives resolved, nodes flattened for output by the
// striped writer (read back by libpng beside the compositor's own whole-image read-back), and
// self-contained copies.
#include "raster/RastrelExport.h"

#include "ArchiveFixtures.h"
#include "PngCheck.h"

#include "raster/TilePng.h"
#include "raster/TiledPNG.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::testing;

namespace {

// Middle part of the references built by cachedAsset and missingAsset; both share it, so the two
// kinds differ only in the digest that follows.
const QString kDocument = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Labels any bytes as PNG without looking at them. That lets a test pass bytes that are no image,
// and lets it state the label expected for bytes of an unknown format.
QString png64(const QByteArray& bytes) { return RastrelExport::pngPrefix + QString::fromLatin1(bytes.toBase64()); }

QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    // QBuffer writes straight into `bytes` and keeps nothing back, so the array is complete when
    // it is returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An opaque 3 by 2 picture. The size matters: it differs from the 20 by 10 archive used beside it,
// so a test can tell a resolved source from a flattened one.
QByteArray smallPicture(const char* format = "PNG")
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return encodedImage(image, format);
}

// Straight RGBA of a premultiplied RGBA8888 image, rounded as the writer rounds.
QByteArray straightPixels(const QImage& premultiplied)
{
    // Fixes the byte order in memory to red, green, blue, alpha, which the offsets below rely on,
    // whatever format the caller's image has.
    const QImage image = premultiplied.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QByteArray out;
    out.reserve(qsizetype(image.width()) * image.height() * 4);
    // Rows are fetched one at a time, so the output is tightly packed and does not depend on the
    // image's stride.
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width() * 4; x += 4) {
            const uchar a = row[x + 3];
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. Alpha 0 would divide by zero and alpha 255 needs no change, so both copy the
            // byte. The min holds a colour above its alpha to a byte: 129 at alpha 128 would give
            // 257.
            for (int c = 0; c < 3; ++c)
                out.append(char(a == 0 || a == 255 ? row[x + c] : std::min(255, (row[x + c] * 255 + a / 2) / a)));
            out.append(char(a));
        }
    }
    return out;
}

// Each test starts and ends with no local cache folder. A reference therefore resolves without a
// connection only if the test itself wrote the bytes through cachedAsset.
class RastrelExportTest : public ::testing::Test {
protected:
    // Cleared here as well as in TearDown, because a run that died midway never reached its
    // TearDown.
    void SetUp() override { QDir(PixelAssets::folder()).removeRecursively(); }
    void TearDown() override { QDir(PixelAssets::folder()).removeRecursively(); }

    // The bytes in the local cache, as a verified download leaves them, and their reference.
    static QString cachedAsset(const QByteArray& bytes)
    {
        // SetUp removed the folder, so the first asset of a test has to create it again; a later
        // call finds it there and changes nothing.
        QDir().mkpath(PixelAssets::folder());
        // The file is named by the digest of its content, so caching the same bytes twice rewrites
        // one file and gives the same reference. `out` closes as the function returns, so the file
        // is complete before the caller can use the reference.
        QFile out(PixelAssets::folder() + QLatin1Char('/') + sha256(bytes));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QStringLiteral("brevant-asset:") + kDocument + QLatin1Char(':') + sha256(bytes);
    }
    // A reference to bytes this machine does not hold.
    static QString missingAsset()
    {
        // 64 characters is the length of a SHA-256 digest in hex, so the reference is well formed
        // and fails only because no cached file carries that name.
        return QStringLiteral("brevant-asset:") + kDocument + QLatin1Char(':') + QString(64, u'c');
    }

    // The name repeats the id, and opacity and blend keep the defaults of PixelArchive::Layer; a
    // test that needs others sets them afterwards.
    static PixelArchive::Layer layer(const QString& id, QList<PixelArchive::Tile> tiles, bool visible = true)
    {
        PixelArchive::Layer out;
        out.id = id;
        out.name = id;
        out.visible = visible;
        out.tiles = std::move(tiles);
        return out;
    }
    // Sets the size and the layers only. Settings that encoding always writes stay unset here,
    // which is why comparisons with a decoded archive go through reread.
    static PixelArchive painting(qint64 width, qint64 height, QList<PixelArchive::Layer> layers)
    {
        PixelArchive out;
        out.width = width;
        out.height = height;
        out.layers = std::move(layers);
        return out;
    }
    // The archive as a node carries it inline in "rastrel", as opposed to a cachedAsset reference
    // to the same encoded bytes.
    static QString text(const PixelArchive& archive) { return QString::fromUtf8(archive.encode()); }
    // The archive as reading its written form gives it: the always-written settings filled in.
    static PixelArchive reread(const PixelArchive& archive) { return PixelArchive::decode(archive.encode()); }

    // The composite the compositor gives for the whole image, every visible tile decoded.
    static QImage wholeComposite(const PixelArchive& archive)
    {
        RastrelGPU gpu = layersFromArchive(archive);
        for (int i = 0; i < gpu.layers().size(); ++i) {
            // Hidden layers have to be skipped before loading, not merely left out of the result:
            // one test gives a hidden layer a tile that cannot be loaded, and `*bytes.value` below
            // needs a value.
            if (!gpu.layers()[i].visible)
                continue;
            // Iterates over a copy, so the iterators stay valid whatever importImage does to the
            // layer's own table.
            const QHash<PixelTile, QString> sources = gpu.layers()[i].sources;
            for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
                // No connection is given, so a visible tile must be inline or already cached by
                // the test.
                const auto bytes = outcome(PixelAssets::load(it.value(), static_cast<LiveConnection*>(nullptr)));
                // Tile keys count in tiles of 256 pixels: key (2, 1) is placed at pixel (512,
                // 256).
                gpu.importImage(TilePng::decode(*bytes.value), i, it.key().x * 256, it.key().y * 256);
            }
        }
        return gpu.flattened();
    }

    // The PNG behind a flattened node's "src".
    static QByteArray flattenedPng(const QJsonObject& node)
    {
        // Expects the PNG prefix and the removal of "rastrel", then decodes what follows the
        // prefix. The message shows only the first 40 characters, as the whole source may be
        // megabytes of base64.
        const QString src = node.value(QLatin1StringView("src")).toString();
        EXPECT_TRUE(src.startsWith(RastrelExport::pngPrefix)) << src.left(40).toStdString();
        EXPECT_FALSE(node.contains(QLatin1StringView("rastrel")));
        return QByteArray::fromBase64(src.mid(RastrelExport::pngPrefix.size()).toLatin1());
    }

    // Runs the export without a connection. With no `failure` pointer a failure fails the test;
    // with one, the message, or its absence, is handed to the caller. A failed run returns an
    // empty object.
    static QJsonObject prepared(const QJsonObject& document, std::optional<QSet<QString>> pages, bool printing,
                                std::optional<QString>* failure = nullptr)
    {
        auto result = outcome(RastrelExport::prepared(document, nullptr, std::move(pages), printing));
        if (failure)
            *failure = result.failure;
        else
            EXPECT_FALSE(result.failure) << result.failure->toStdString();
        return result.value.value_or(QJsonObject());
    }
};

// A node value: text, number or flag.
struct V {
    QJsonValue value;
    // Needed for literals: without this overload a `const char*` would convert to bool, and "page"
    // would be stored as true. The constructors are implicit so that node() can take plain values
    // in braces.
    V(const char* text) : value(QString::fromUtf8(text)) { }
    V(const QString& text) : value(text) { }
    V(int number) : value(number) { }
    V(bool flag) : value(flag) { }
};

// Builds one node of the document table. A key given twice keeps its later value, as insert
// replaces.
QJsonObject node(std::initializer_list<std::pair<const char*, V>> values)
{
    QJsonObject out;
    for (const auto& [key, value] : values)
        out.insert(QString::fromUtf8(key), value.value);
    return out;
}

// An empty list gives a set that matches no page, while {""} gives a set holding the empty id; the
// tests tell these two apart.
QSet<QString> pageSet(std::initializer_list<const char*> ids)
{
    QSet<QString> out;
    for (const char* id : ids)
        out.insert(QString::fromUtf8(id));
    return out;
}

} // namespace

// The same archive is read as inline text and through a cached reference, then three inputs fail,
// each with its own message: text that is not JSON, JSON with a width of 0, and a reference that
// cannot be fetched without a connection.
TEST_F(RastrelExportTest, ArchivesResolveFromTextAndReferences)
{
    // The single tile sits in column 1, which starts at pixel 256, so only 44 of its columns lie
    // inside the 300 pixel width.
    const PixelArchive stored =
        painting(300, 200,
                 {layer(QStringLiteral("a"),
                        {{1, 0, png64(TilePng::encode(reinterpret_cast<const uchar*>(paintedTile(1).constData())))}})});
    const auto inline_ = outcome(RastrelExport::archive(text(stored), nullptr));
    ASSERT_TRUE(inline_.value);
    EXPECT_EQ(*inline_.value, reread(stored));
    const auto referenced = outcome(RastrelExport::archive(cachedAsset(stored.encode()), nullptr));
    ASSERT_TRUE(referenced.value);
    EXPECT_EQ(*referenced.value, reread(stored));

    EXPECT_EQ(outcome(RastrelExport::archive(QStringLiteral("{not json"), nullptr)).failure,
              PixelArchive::unreadableMessage);
    EXPECT_EQ(outcome(RastrelExport::archive(text(painting(0, 10, {})), nullptr)).failure,
              PixelArchive::archiveMessage);
    EXPECT_EQ(outcome(RastrelExport::archive(missingAsset(), nullptr)).failure,
              QStringLiteral("Connect to the hosted document to download its image assets."));
}

TEST_F(RastrelExportTest, FlatteningMatchesTheWholeComposite)
{
    // Two visible layers over three tile rows, a hidden one that must not show, tiles both
    // inline and cached, and an image whose edges cut the last tiles.
    const auto tileOf = [](quint32 seed) {
        // paintedTile supplies raw pixel bytes and TilePng::encode wraps them as a PNG. Each tile
        // gets its own seed, so a tile put in the wrong place is not mistaken for another.
        return TilePng::encode(reinterpret_cast<const uchar*>(paintedTile(seed).constData()));
    };
    // At 600 by 530 the grid is 3 by 3 tiles. The last column keeps 600 - 512 = 88 pixels and the
    // last row 530 - 512 = 18, so tile (2, 0) is cut on the right, (1, 2) at the bottom and (2, 2)
    // on both sides.
    PixelArchive stored =
        painting(600, 530,
                 {layer(QStringLiteral("base"),
                        {{0, 0, png64(tileOf(1))}, {2, 0, cachedAsset(tileOf(2))}, {1, 2, png64(tileOf(3))}}),
                  layer(QStringLiteral("hidden"), {{0, 1, png64(tileOf(4))}, {1, 0, missingAsset()}}, false),
                  layer(QStringLiteral("top"), {{0, 0, png64(tileOf(5))}, {2, 2, cachedAsset(tileOf(6))}})});
    // Index 2 is "top". Its tile (0, 0) lies over one of "base", which exercises multiply at half
    // opacity, while its tile (2, 2) has nothing beneath it.
    stored.layers[2].opacity = 0.5f;
    stored.layers[2].blend = QStringLiteral("multiply");

    // The hidden layer holds a reference that cannot be loaded, so success here also shows that
    // hidden tiles are not fetched.
    const auto png = outcome(RastrelExport::flattened(stored, nullptr));
    ASSERT_TRUE(png.value) << png.failure->toStdString();
    const auto pixels = libpngPixels(*png.value);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 600);
    EXPECT_EQ(pixels->height, 530);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both arrays of 600 * 530 * 4 =
    // 1,272,000 bytes on a mismatch.
    EXPECT_TRUE(pixels->rgba == straightPixels(wholeComposite(stored)));
    QString report;
    EXPECT_TRUE(pngcheckAccepts(*png.value, &report)) << report.toStdString();
}

// Runs one document through several page and printing choices, and checks for each node that it
// either was resolved or came back exactly as it went in.
TEST_F(RastrelExportTest, NodesTakePartByKindFlagsPagesAndFrames)
{
    const QByteArray picture = smallPicture();
    const QString asset = cachedAsset(picture);
    const QString inlinePicture = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture.toBase64());
    // The archive measures 20 by 10 and the picture in "src" 3 by 2, so the size of the output
    // shows which of the two was used.
    const QString archive = text(painting(20, 10, {layer(QStringLiteral("a"), {})}));
    // Apart from the two pages, each node isolates one condition. "hidden" is given both as 1 and
    // as true, since either form has to count. "framed" is itself visible and is affected only
    // through its hidden parent frame.
    const QJsonObject document{
        {QStringLiteral("p1"), node({{"kind", "page"}})},
        {QStringLiteral("p2"), node({{"kind", "page"}})},
        {QStringLiteral("paint"),
         node({{"kind", "image"}, {"page", "p1"}, {"src", asset}, {"rastrel", archive}, {"width", 20}})},
        {QStringLiteral("plain"), node({{"kind", "image"}, {"page", "p1"}, {"src", inlinePicture}})},
        {QStringLiteral("hidden"), node({{"kind", "image"}, {"page", "p1"}, {"src", asset}, {"hidden", 1}})},
        {QStringLiteral("deleted"), node({{"kind", "image"}, {"page", "p1"}, {"src", asset}, {"deleted", true}})},
        {QStringLiteral("elsewhere"), node({{"kind", "image"}, {"page", "p2"}, {"src", asset}})},
        {QStringLiteral("frame"), node({{"kind", "frame"}, {"isFrame", true}, {"page", "p1"}, {"hidden", true}})},
        {QStringLiteral("framed"), node({{"kind", "image"}, {"page", "p1"}, {"parentFrame", "frame"}, {"src", asset}})},
        {QStringLiteral("masked"), node({{"kind", "rect"}, {"page", "p1"}, {"maskSrc", asset}})},
        {QStringLiteral("maskedHidden"), node({{"kind", "rect"}, {"page", "p1"}, {"maskSrc", asset}, {"hidden", 1}})},
        {QStringLiteral("pageless"), node({{"kind", "image"}, {"src", asset}})},
    };
    const QJsonObject before = document;

    // No page set means every page, an empty set means none, and a node without "page" belongs to
    // the empty id. "framed" changes in the export of every page but not in printing, so a hidden
    // frame holds back its content only when printing.
    const struct {
        const char* what;
        bool printing;
        std::optional<QSet<QString>> pages;
        std::vector<const char*> changed;
    } cases[] = {
        {"printing every page", true, std::nullopt, {"paint", "elsewhere", "masked", "pageless"}},
        {"export of every page", false, std::nullopt, {"paint", "elsewhere", "framed", "masked", "pageless"}},
        {"printing one page", true, pageSet({"p1"}), {"paint", "masked"}},
        {"export of the other page", false, pageSet({"p2"}), {"elsewhere"}},
        {"no page", false, pageSet({}), {}},
        {"the empty page id", false, pageSet({""}), {"pageless"}},
    };
    for (const auto& c : cases) {
        const QJsonObject result = prepared(document, c.pages, c.printing);
        // Stops the case if a node was dropped or added, since the loop below looks up results by
        // the input's ids and would not notice an extra one.
        ASSERT_EQ(result.keys(), document.keys()) << c.what;
        for (const QString& id : document.keys()) {
            const QJsonObject was = document.value(id).toObject();
            const QJsonObject now = result.value(id).toObject();
            const bool changed = std::any_of(c.changed.cbegin(), c.changed.cend(),
                                             [&](const char* each) { return id == QLatin1StringView(each); });
            if (!changed) {
                // Nodes that take no part keep their asset reference unresolved, so whole nodes
                // can be compared.
                EXPECT_EQ(now, was) << c.what << ": " << id.toStdString();
                continue;
            }
            // The node with an archive gets the flattened painting as its "src", not the picture
            // its reference names. Its own "width" field has to survive the replacement.
            if (id == u"paint") {
                const auto pixels = libpngPixels(flattenedPng(now));
                ASSERT_TRUE(pixels) << c.what;
                EXPECT_EQ(pixels->width, 20);
                EXPECT_EQ(pixels->height, 10);
                EXPECT_EQ(now.value(QLatin1StringView("width")), was.value(QLatin1StringView("width")));
                continue;
            }
            const char* key = id == u"masked" ? "maskSrc" : "src";
            EXPECT_EQ(now.value(QLatin1StringView(key)).toString(), inlinePicture)
                << c.what << ": " << id.toStdString();
            // Together with the key check, an equal field count shows that the value was replaced
            // in place and no helper field was added.
            EXPECT_EQ(now.size(), was.size()) << c.what << ": " << id.toStdString();
        }
    }
    EXPECT_EQ(document, before);
}

// An empty `failure` means the case must succeed. `transparent` asks for a full decode; the other
// successes are judged by the PNG header alone, which spares decoding 8192 * 8192 * 4 =
// 268,435,456 bytes.
TEST_F(RastrelExportTest, FlatteningLimitsAndTransparentImages)
{
    const QByteArray corner = TilePng::encode(reinterpret_cast<const uchar*>(paintedTile(9).constData()));
    // 8192 * 8192 is 67,108,864 pixels and still accepted; one more row adds 8,192 and is refused.
    // Tile (31, 31) starts at pixel 7936, so it is the very last one of the largest image. The two
    // faulty tiles differ in kind: one decodes but is 255 wide instead of 256, the other does not
    // decode.
    const struct {
        const char* what;
        PixelArchive archive;
        QString failure;
        bool transparent;
    } cases[] = {
        {"64 megapixels", painting(8192, 8192, {layer(QStringLiteral("a"), {{31, 31, png64(corner)}})}), {}, false},
        {"one row more", painting(8192, 8193, {layer(QStringLiteral("a"), {})}), RastrelExport::sizeMessage, false},
        {"no layers", painting(700, 300, {}), {}, true},
        {"all hidden", painting(300, 700, {layer(QStringLiteral("a"), {{0, 0, png64(corner)}}, false)}), {}, true},
        {"a short tile",
         painting(300, 300,
                  {layer(QStringLiteral("a"),
                         {{0, 0, png64(encodedImage(QImage(255, 256, QImage::Format_ARGB32), "PNG"))}})}),
         TilePng::dimensionsMessage, false},
        {"no picture", painting(300, 300, {layer(QStringLiteral("a"), {{0, 0, png64("not an image at all")}})}),
         RastrelExport::decodeMessage, false},
    };
    for (const auto& c : cases) {
        const QJsonObject document{{QStringLiteral("img"), node({{"kind", "image"}, {"rastrel", text(c.archive)}})}};
        std::optional<QString> failure;
        const QJsonObject result = prepared(document, std::nullopt, false, &failure);
        // Turning "no failure" into an empty string lets a single comparison cover both outcomes.
        EXPECT_EQ(failure.value_or(QString()), c.failure) << c.what;
        if (failure) {
            EXPECT_TRUE(result.isEmpty()) << c.what;
            continue;
        }
        const QByteArray png = flattenedPng(result.value(QLatin1StringView("img")).toObject());
        const auto chunks = pngChunks(png);
        ASSERT_TRUE(chunks && !chunks->isEmpty()) << c.what;
        // The first chunk of a PNG is IHDR, whose data opens with the width and then the height,
        // each four bytes, big-endian.
        EXPECT_EQ(qFromBigEndian<quint32>(chunks->at(0).data.constData()), quint32(c.archive.width)) << c.what;
        EXPECT_EQ(qFromBigEndian<quint32>(chunks->at(0).data.constData() + 4), quint32(c.archive.height)) << c.what;
        if (c.transparent) {
            const auto pixels = libpngPixels(png);
            ASSERT_TRUE(pixels) << c.what;
            // Zero in all four channels: the pixels must be transparent and also carry no leftover
            // colour.
            EXPECT_TRUE(pixels->rgba == QByteArray(pixels->rgba.size(), '\0')) << c.what;
        }
    }
}

// The stop is requested before either call, so the outcome depends only on whether a node takes
// part: with all pages the image node does and the call fails, with an empty page set none does
// and the document comes back unchanged.
TEST_F(RastrelExportTest, CancellationEndsPreparingBeforeANodeTakesPart)
{
    const QJsonObject document{{QStringLiteral("img"), node({{"kind", "image"}, {"src", cachedAsset(smallPicture())}})},
                               {QStringLiteral("r"), node({{"kind", "rect"}})}};
    std::stop_source stop;
    stop.request_stop();
    const auto cancelled = outcome(RastrelExport::prepared(document, nullptr, std::nullopt, false, stop.get_token()));
    EXPECT_EQ(cancelled.failure, RasterCancelled::cancelledMessage);
    const auto idle = outcome(RastrelExport::prepared(document, nullptr, QSet<QString>(), false, stop.get_token()));
    EXPECT_EQ(idle.value, document) << "no node takes part, so nothing is cancelled";
}

// Unlike prepared, portable takes no page set or printing flag: hidden and deleted nodes are
// inlined as well, and a painted node keeps its archive instead of being flattened.
TEST_F(RastrelExportTest, PortableInlinesEverythingOnEveryNode)
{
    const QByteArray picture = smallPicture();
    const QByteArray jpeg = smallPicture("JPEG");
    // The length of 18 takes in the literal's closing NUL after its 17 characters.
    const QByteArray unknown("\x01\x02 not any format", 18);
    const QByteArray tile = TilePng::encode(reinterpret_cast<const uchar*>(paintedTile(3).constData()));
    // One tile is a reference and the other is already inline, so both the replacement and the
    // pass-through are seen in one archive.
    const PixelArchive referencedTiles =
        painting(300, 300, {layer(QStringLiteral("a"), {{0, 0, cachedAsset(tile)}, {1, 1, png64(tile)}})});
    const PixelArchive inlineArchive = painting(10, 10, {layer(QStringLiteral("b"), {{0, 0, png64(tile)}})});
    // Spaced out, as an older writer might have left it: it comes back in the compact form.
    const QString spaced =
        QString::fromUtf8(QJsonDocument::fromJson(inlineArchive.encode()).toJson(QJsonDocument::Indented));

    // Each node covers one path: a mask on a hidden node, a JPEG on a deleted one, bytes of no
    // known format beside a numeric "maskSrc", a reference to an archive that itself holds a
    // reference, and an archive given as text.
    const QJsonObject document{
        {QStringLiteral("hiddenMask"), node({{"kind", "rect"}, {"hidden", 1}, {"maskSrc", cachedAsset(picture)}})},
        {QStringLiteral("deletedImage"), node({{"kind", "image"}, {"deleted", 1}, {"src", cachedAsset(jpeg)}})},
        {QStringLiteral("unknown"), node({{"kind", "image"}, {"src", cachedAsset(unknown)}, {"maskSrc", 5}})},
        {QStringLiteral("painted"),
         node({{"kind", "image"}, {"src", cachedAsset(picture)}, {"rastrel", cachedAsset(referencedTiles.encode())}})},
        {QStringLiteral("inline"),
         node({{"kind", "image"}, {"rastrel", spaced}, {"src", "data:image/gif;base64,R0lG"}})},
    };
    const auto result = outcome(RastrelExport::portable(document, nullptr));
    ASSERT_TRUE(result.value) << result.failure->toStdString();
    const QJsonObject& out = *result.value;
    // A missing node or key yields an undefined or empty value, so a lost field fails the
    // comparison without stopping the test.
    const auto value = [&](const char* id, const char* key) {
        return out.value(QLatin1StringView(id)).toObject().value(QLatin1StringView(key));
    };
    EXPECT_EQ(value("hiddenMask", "maskSrc").toString(), png64(picture));
    EXPECT_EQ(value("deletedImage", "src").toString(),
              QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()));
    // Bytes whose format is not recognised are kept as they are and labelled PNG; a "maskSrc" that
    // is not text passes through untouched.
    EXPECT_EQ(value("unknown", "src").toString(), png64(unknown));
    EXPECT_EQ(value("unknown", "maskSrc"), QJsonValue(5));

    const QString painted = value("painted", "rastrel").toString();
    const PixelArchive packed = PixelArchive::decode(painted.toUtf8());
    EXPECT_EQ(packed.layers.at(0).tiles.at(0).src, png64(tile));
    for (const PixelArchive::Tile& each : packed.layers.at(0).tiles)
        EXPECT_TRUE(each.src.startsWith(QLatin1StringView("data:")));
    // The expected archive is the input with just that one tile source replaced, so a change to
    // any other setting would show in the comparison.
    PixelArchive expected = referencedTiles;
    expected.layers[0].tiles[0].src = png64(tile);
    EXPECT_EQ(packed, reread(expected));
    EXPECT_EQ(value("painted", "src").toString(), png64(picture)) << "never flattened";

    EXPECT_EQ(value("inline", "rastrel").toString(), QString::fromUtf8(inlineArchive.encode()));
    EXPECT_EQ(value("inline", "src").toString(), QStringLiteral("data:image/gif;base64,R0lG"));
}

// QJsonObject keeps its keys sorted, so "a" comes before "b". "a" can be resolved and "b" cannot;
// the result must then be b's message and no table at all, not one with "a" already filled in.
// Both entry points are held to this.
TEST_F(RastrelExportTest, TheFirstFailureReturnsNoTable)
{
    const QJsonObject document{
        {QStringLiteral("a"), node({{"kind", "image"}, {"src", cachedAsset(smallPicture())}})},
        {QStringLiteral("b"), node({{"kind", "image"}, {"src", missingAsset()}})},
        {QStringLiteral("c"), node({{"kind", "image"}, {"rastrel", "{}"}})},
    };
    const QJsonObject before = document;
    const auto exported = outcome(RastrelExport::prepared(document, nullptr, std::nullopt, true));
    EXPECT_FALSE(exported.value);
    EXPECT_EQ(exported.failure, QStringLiteral("Connect to the hosted document to download its image assets."));
    const auto packaged = outcome(RastrelExport::portable(document, nullptr));
    EXPECT_FALSE(packaged.value);
    EXPECT_EQ(packaged.failure, QStringLiteral("Connect to the hosted document to download its image assets."));
    EXPECT_EQ(document, before);
}
