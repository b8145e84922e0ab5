// Opening an image node for painting: the refusals, the layers built from a pixel archive (inline
// or as a cached asset) or from a never-painted picture, the picture guard, the final node
// comparison, the session's observers and leaving without saving.
#include "core/BrevantError.h"
#include "model/ModelFixtures.h"
#include "raster/PaintCatalogue.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"
#include "raster/PixelEditing.h"
#include "raster/RastrelSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

QString dataURL(const QByteArray& bytes, const char* type = "image/png")
{
    return QStringLiteral("data:%1;base64,").arg(QLatin1StringView(type)) + QString::fromLatin1(bytes.toBase64());
}

// Encodes in memory, so that the tests need no picture files.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Opaque, so turning it into premultiplied pixels changes no value. Factors 7 and 5 are odd, so
// red takes 256 different values over 256 columns and green does so over 256 rows; a shifted tile
// is noticed.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7) & 0xFF, (y * 5) & 0xFF, 90, 255));
    return image;
}

// A JPEG whose EXIF orientation is `orientation` (6: turned a quarter clockwise on display).
QByteArray orientedJpeg(const QImage& image, quint16 orientation)
{
    const QByteArray jpeg = encoded(image, "JPEG");
    // Lengths are passed explicitly here and below because the literals contain zero bytes, where
    // a plain string would end.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    const char entry[] = {0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01};
    tiff.append(entry, sizeof entry);
    // The value is stored high byte first and padded to the four bytes that the field takes up.
    tiff.append(char(orientation >> 8)).append(char(orientation & 0xFF)).append(QByteArray(2, '\0'));
    tiff.append(QByteArray(4, '\0'));
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment's length counts its own two bytes: the payload is 32 bytes here, so 34 is
    // written.
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    // The segment goes directly behind the two-byte start marker, ahead of everything the encoder
    // wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Builds one PNG chunk: length, type, data, checksum. The length covers the data alone, while the
// checksum covers type and data; mixing these up makes decoders reject the file. Empty data is
// valid and gives length 0.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                          crc.data());
    return out + crc;
}

// Signature and header chunk only, 33 bytes in all. The last three header bytes stay zero, which
// selects the standard compression and filtering without interlacing.
QByteArray pngHeader(quint32 width, quint32 height, char depth, char colour)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = depth;
    ihdr[9] = colour;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
}

// A complete 1-bit grey PNG of zero rows, compressed as it streams.
QByteArray blankPng(quint32 width, quint32 height)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    // One filter byte, then eight pixels to a byte, rounded up: a width of 100,000 gives 1 +
    // 12,500 bytes. The same row is fed in each time, so the full picture, about 125 MB at 10,000
    // rows, is never held in memory.
    QByteArray row(qsizetype(1 + (width + 7) / 8), '\0');
    QByteArray compressed;
    std::vector<Bytef> out(1 << 16);
    for (quint32 y = 0; y < height; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        // Only the last row ends the stream, so the height must be at least 1; without the finish
        // the compressed data would be incomplete.
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer means that more may be pending, so deflate runs again
        // until it leaves room.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return pngHeader(width, height, 1, 0) + chunk("IDAT", compressed) + chunk("IEND", {});
}

// A page with a rectangle and an image on it. The rectangle serves as a node that cannot be
// painted and as a selection other than the image.
const char* const kTable = R"({
  "p1": {"kind": "page", "width": 400, "height": 300},
  "r": {"kind": "rect", "page": "p1", "width": 10, "height": 10},
  "img": {"kind": "image", "page": "p1", "width": 100, "height": 100}})";

// Adds the given values to the image node, replacing any of the same name. With imageDocument set,
// a project node also names that image as the document's subject.
QJsonObject table(const QJsonObject& image, bool imageDocument = false)
{
    QJsonObject out = json(kTable);
    QJsonObject node = out.value(QStringLiteral("img")).toObject();
    for (auto it = image.constBegin(); it != image.constEnd(); ++it)
        node.insert(it.key(), *it);
    // The node taken out above is a copy, so it has to be put back for the changes to count.
    out.insert(QStringLiteral("img"), node);
    if (imageDocument)
        out.insert(QStringLiteral("project"),
                   json(R"({"kind": "project", "documentType": "image", "imageID": "img"})"));
    return out;
}

// Runs the event loop until no opening runs; false after twenty seconds.
bool settle(EditorModel& model)
{
    QDeadlineTimer deadline(20000);
    // Opening continues through the event loop, so events must be processed for it to finish; the
    // deadline turns a hang into a failed test.
    while (model.openingPixelImage() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !model.openingPixelImage();
}

std::shared_ptr<RastrelSession> sessionOf(const EditorModel& model)
{
    // Gives null both when no editor is open and when the open one is of another kind, such as the
    // fake raster used below.
    return std::dynamic_pointer_cast<RastrelSession>(model.pixelEditor());
}

// A full 256 × 256 tile for archives. The picture after it is 40 × 30, unlike the archive's 600 ×
// 300, so tests can tell which of the two a size came from.
const QString kTileSource = dataURL(encoded(picture(256, 256), "PNG"));
const QString kPicture = dataURL(encoded(picture(40, 30), "PNG"));

// An archive of 600 × 300 pixels: one full layer, one layer of defaults, in that order.
QJsonObject archive(bool withLayers)
{
    QJsonArray layers;
    if (withLayers) {
        // Each value differs from a new layer's default, so a field that is not read from the
        // archive shows up.
        layers.append(QJsonObject{{u"id"_s, u"tone"_s},
                                  {u"name"_s, u"Levels"_s},
                                  {u"visible"_s, false},
                                  {u"opacity"_s, 0.5},
                                  {u"blend"_s, u"multiply"_s},
                                  {u"locked"_s, true},
                                  {u"role"_s, u"tone"_s},
                                  {u"shadows"_s, 0.25},
                                  {u"highlights"_s, 0.75},
                                  {u"midpoint"_s, 0.125},
                                  {u"tiles"_s, QJsonArray{}}});
        // Leaves out role, shadows, highlights and midpoint, so the reader must fill in their
        // defaults. Tile (2, 1) is the last one of a 600 × 300 image, which has three columns and
        // two rows.
        layers.append(
            QJsonObject{{u"id"_s, u"paint"_s},
                        {u"name"_s, u"Ink"_s},
                        {u"visible"_s, true},
                        {u"opacity"_s, 1},
                        {u"blend"_s, u"normal"_s},
                        {u"locked"_s, false},
                        {u"tiles"_s, QJsonArray{QJsonObject{{u"x"_s, 0}, {u"y"_s, 0}, {u"src"_s, kTileSource}},
                                                QJsonObject{{u"x"_s, 2}, {u"y"_s, 1}, {u"src"_s, kTileSource}}}}});
    }
    return QJsonObject{
        {u"version"_s, 1}, {u"tileSize"_s, 256}, {u"width"_s, 600}, {u"height"_s, 300}, {u"layers"_s, layers}};
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Puts bytes in the local asset cache as a verified download would, and returns their reference.
QString cachedAsset(const QByteArray& bytes)
{
    // The file is named by the SHA-256 of its bytes and the reference ends in the same digest, so
    // name and content have to agree.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QDir().mkpath(PixelAssets::folder());
    QFile file(PixelAssets::folder() + QLatin1Char('/') + digest);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QStringLiteral("brevant-asset:3b241101-e2bb-4255-8caf-4136c566a962:") + digest;
}

} // namespace

// Each case breaks one condition for opening. A refusal must be silent: tool, selection, error
// message, opening flag and editor all stay as they were.
TEST(PixelEditing, RefusalsChangeNothing)
{
    struct Case {
        const char* name;
        // Without an id the selected node is meant.
        std::optional<QString> id;
        QJsonObject image;
        // Puts the model into its starting state; it may be empty when the node itself is the
        // reason for the refusal.
        std::function<void(EditorModel&)> arrange;
    };
    const auto viewer = [](EditorModel& model) {
        auto connection = std::make_shared<FakeConnection>();
        connection->currentRole = QStringLiteral("viewer");
        model.setLive(connection);
    };
    const Case cases[] = {
        {"no id and no selection", std::nullopt, {}, [](EditorModel& model) { model.select(IdSet{}); }},
        {"a session open",
         QStringLiteral("img"),
         {},
         [](EditorModel& model) { model.setPixelEditorValue(std::make_shared<FakeRaster>()); }},
        {"an opening running", QStringLiteral("img"), {}, [](EditorModel& model) { model.setOpeningPixelImage(true); }},
        {"not an image", QStringLiteral("r"), {}, {}},
        {"absent", QStringLiteral("gone"), {}, {}},
        {"locked", QStringLiteral("img"), json(R"({"locked": true})"), {}},
        {"linked", QStringLiteral("img"), json(R"({"linkedImageID": "elsewhere"})"), {}},
        {"read-only", QStringLiteral("img"), {}, viewer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject image = c.image;
        // Every image gets a usable picture, so only the case's own condition can cause the
        // refusal.
        image.insert(QStringLiteral("src"), kPicture);
        EditorModel model(documentFile(table(image)));
        // Selects the rectangle, not the image, so that a wrong switch of the selection to the
        // image would be noticed.
        model.select(IdSet{QStringLiteral("r")});
        if (c.arrange)
            c.arrange(model);
        // Recorded after arrange has run, because some cases change these values themselves, such
        // as the opening flag or the editor.
        const std::optional<QString> selection = model.selection();
        const QSet<QString> selected = model.selectionIDs();
        const bool opening = model.openingPixelImage();
        const auto editor = model.pixelEditor();
        beginPixelEditing(model, c.id, false);
        EXPECT_EQ(model.tool(), EditorTool::select);
        EXPECT_EQ(model.selection(), selection);
        EXPECT_EQ(model.selectionIDs(), selected);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_EQ(model.openingPixelImage(), opening);
        EXPECT_EQ(model.pixelEditor(), editor);
    }
}

// Opens the same archive as inline text and as a cached asset, and one without layers. Size and
// layers come from the archive, while the node's picture serves only as the preview.
TEST(PixelEditing, AnArchiveOpensWithItsLayersAndNoTileDecoded)
{
    const QString inlineArchive = compact(archive(true));
    struct Case {
        const char* name;
        QString rastrel;
        QStringList ids;
        QString active;
    };
    const Case cases[] = {
        {"inline text", inlineArchive, {u"tone"_s, u"paint"_s}, u"paint"_s},
        {"an asset", cachedAsset(inlineArchive.toUtf8()), {u"tone"_s, u"paint"_s}, u"paint"_s},
        {"no layers", compact(archive(false)), {}, u""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(table(QJsonObject{{u"rastrel"_s, c.rastrel}, {u"src"_s, kPicture}})));
        // Taken before the opening, to show below that not a single tile buffer was made.
        const qint64 made = TileBuffer::madeCount();
        beginPixelEditing(model, QStringLiteral("img"), false);
        // Tool and selection change at once, before the opening has finished.
        EXPECT_EQ(model.tool(), EditorTool::hand);
        EXPECT_EQ(model.selection(), QStringLiteral("img"));
        ASSERT_TRUE(settle(model));
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        const auto session = sessionOf(model);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->id(), QStringLiteral("img"));
        // Tiles stay as source references until something asks for them, so a large archive opens
        // without using the tile budget.
        EXPECT_EQ(TileBuffer::madeCount(), made);
        RastrelGPU& gpu = session->gpu();
        EXPECT_EQ(gpu.width(), 600);
        EXPECT_EQ(gpu.height(), 300);
        QStringList ids;
        for (const PixelLayer& layer : gpu.layers()) {
            ids.append(layer.id);
            EXPECT_TRUE(layer.tiles.isEmpty());
        }
        EXPECT_EQ(ids, c.ids);
        // Here the paint layer is active, although the locked tone layer comes first; with no
        // layers the id is empty.
        EXPECT_EQ(gpu.activeID(), c.active);
        // The preview is the "src" picture, small enough to decode at once.
        EXPECT_EQ(gpu.preview().size(), QSize(40, 30));
        if (c.ids.size() == 2) {
            const PixelLayer& tone = gpu.layers().at(0);
            EXPECT_EQ(tone.role, QStringLiteral("tone"));
            EXPECT_FALSE(tone.visible);
            EXPECT_TRUE(tone.locked);
            EXPECT_FLOAT_EQ(tone.opacity, 0.5f);
            EXPECT_EQ(tone.blend, QStringLiteral("multiply"));
            EXPECT_FLOAT_EQ(tone.shadows, 0.25f);
            EXPECT_FLOAT_EQ(tone.highlights, 0.75f);
            EXPECT_FLOAT_EQ(tone.midpoint, 0.125f);
            const PixelLayer& paint = gpu.layers().at(1);
            // From here on, values that the archive leaves out: they equal those of a newly added
            // layer.
            EXPECT_EQ(paint.role, QStringLiteral("paint"));
            EXPECT_FLOAT_EQ(paint.shadows, 0.f);
            EXPECT_FLOAT_EQ(paint.highlights, 1.f);
            EXPECT_FLOAT_EQ(paint.midpoint, 0.f);
            EXPECT_EQ(paint.sources.size(), 2);
            EXPECT_EQ(paint.sources.value(PixelTile{2, 1}), kTileSource);
        }
        // The session keeps the whole node as it was when opened.
        EXPECT_EQ(session->original(), model.document().value(QStringLiteral("img")).toObject());
    }
}

TEST(PixelEditing, OpeningFailuresReachTheErrorMessage)
{
    // Starts from the valid archive and moves one tile to column 9, which begins at x = 2304, far
    // outside the 600-pixel width.
    QJsonObject badTile = archive(true);
    QJsonArray layers = badTile.value(u"layers"_s).toArray();
    QJsonObject paint = layers.at(1).toObject();
    paint.insert(u"tiles"_s, QJsonArray{QJsonObject{{u"x"_s, 9}, {u"y"_s, 0}, {u"src"_s, kTileSource}}});
    // Qt's JSON containers hold values, so the changed layer must be put back into the array and
    // the array back into the archive.
    layers.replace(1, paint);
    badTile.insert(u"layers"_s, layers);
    struct Case {
        const char* name;
        QJsonObject image;
        QString message;
    };
    const Case cases[] = {
        {"an archive that is no JSON", QJsonObject{{u"rastrel"_s, u"{"_s}, {u"src"_s, kPicture}},
         PixelArchive::unreadableMessage},
        {"a tile outside the image", QJsonObject{{u"rastrel"_s, compact(badTile)}, {u"src"_s, kPicture}},
         PixelArchive::tileMessage},
        // A valid archive still needs its picture.
        {"an archive without its picture", QJsonObject{{u"rastrel"_s, compact(archive(true))}},
         QStringLiteral("Unsupported image asset.")},
        {"a picture that is no image", QJsonObject{{u"src"_s, dataURL("not an image")}},
         RastrelSession::undecodableMessage},
        {"a picture in another format", QJsonObject{{u"src"_s, dataURL(encoded(picture(8, 8), "BMP"), "image/bmp")}},
         RastrelSession::undecodableMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(table(c.image)));
        beginPixelEditing(model, QStringLiteral("img"), false);
        ASSERT_TRUE(settle(model));
        // Compares the exact text, so each kind of failure keeps its own message.
        EXPECT_EQ(model.errorMessage(), c.message);
        EXPECT_FALSE(model.pixelEditor());
        // A failed opening does not restore the tool or the selection, although it leaves no
        // session behind.
        EXPECT_EQ(model.tool(), EditorTool::hand);
        EXPECT_EQ(model.selection(), QStringLiteral("img"));
    }
}

// A picture without an archive is turned into two layers. The picture itself lies locked at the
// bottom, and the empty paint layer above it is active, so strokes do not touch the original.
TEST(PixelEditing, ANeverPaintedPictureBecomesALockedOriginalUnderAPaintLayer)
{
    // 300 × 200 pixels take two tiles, (0, 0) and (1, 0), the second one only 44 pixels wide.
    const QImage source = picture(300, 200);
    EditorModel model(documentFile(table(QJsonObject{{u"src"_s, dataURL(encoded(source, "PNG"))}})));
    beginPixelEditing(model, std::nullopt, false); // nothing selected: nothing happens
    EXPECT_FALSE(model.openingPixelImage());
    model.select(IdSet{QStringLiteral("img")});
    beginPixelEditing(model, std::nullopt, false);
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.errorMessage(), std::nullopt);
    const auto session = sessionOf(model);
    ASSERT_TRUE(session);
    RastrelGPU& gpu = session->gpu();
    EXPECT_EQ(gpu.width(), 300);
    EXPECT_EQ(gpu.height(), 200);
    ASSERT_EQ(gpu.layers().size(), 2);
    const PixelLayer& original = gpu.layers().at(0);
    const PixelLayer& paint = gpu.layers().at(1);
    EXPECT_EQ(original.name, QStringLiteral("Original image"));
    EXPECT_TRUE(original.locked);
    EXPECT_EQ(paint.name, QStringLiteral("Paint layer"));
    EXPECT_FALSE(paint.locked);
    EXPECT_EQ(gpu.activeID(), paint.id);
    EXPECT_TRUE(paint.sources.isEmpty());
    // Stored as tiles, not resident: the picture reads back from them pixel for pixel.
    EXPECT_EQ(original.sources.size(), 2);
    EXPECT_TRUE(original.tiles.isEmpty());
    // Loads one tile from its stored source; waiting keeps the event loop running until the task
    // is done.
    const QCoro::Task<void> loading = session->ensure({PixelTile{1, 0}}, false);
    QCoro::waitFor(loading);
    // The layer is looked up again after loading, and the tile is now resident.
    const TileRef tile = gpu.layers().at(0).tiles.value(PixelTile{1, 0});
    ASSERT_TRUE(tile);
    // The tile holds premultiplied RGBA, so the picture is brought into that format before its
    // bytes are compared.
    const QImage expected = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The first column of the tile, the picture's last pixel and one in between. Tile columns
    // start at picture column 256, so (299, 199) is tile pixel (43, 199).
    for (const QPoint p : {QPoint(256, 0), QPoint(299, 199), QPoint(280, 100)})
        EXPECT_EQ(0, std::memcmp(tile->bits() + p.y() * TileBuffer::rowBytes + (p.x() - 256) * 4,
                                 expected.constScanLine(p.y()) + p.x() * 4, 4))
            << p.x() << "," << p.y();
    EXPECT_FALSE(session->imageOnly());
    EXPECT_FALSE(model.imageOnly());
}

TEST(PixelEditing, AnOrientedJpegOpensUpright)
{
    // Stored as 64 × 32 but displayed a quarter turn round, so layers, preview and full decode
    // must all be 32 wide and 64 high.
    const QByteArray jpeg = orientedJpeg(picture(64, 32), 6);
    EditorModel model(documentFile(table(QJsonObject{{u"src"_s, dataURL(jpeg, "image/jpeg")}})));
    beginPixelEditing(model, QStringLiteral("img"), false);
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.errorMessage(), std::nullopt);
    const auto session = sessionOf(model);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->gpu().width(), 32);
    EXPECT_EQ(session->gpu().height(), 64);
    EXPECT_EQ(session->gpu().preview().size(), QSize(32, 64));
    EXPECT_EQ(PictureDecode::full(jpeg).size(), QSize(32, 64));
}

TEST(PixelEditing, TheGuardRefusesPicturesBeyondTheBudgetBeforeDecoding)
{
    // Claims about 17 billion pixels yet carries no picture data, so the refusal can only come
    // from reading the header.
    QByteArray header = pngHeader(131072, 131072, 8, 6);
    header.append(QByteArray(40 - header.size(), '\0'));
    ASSERT_EQ(header.size(), 40);
    // A complete, well-formed file of a billion pixels that compresses to very little, so the size
    // of the file says nothing about the memory it would need.
    const QByteArray wide = blankPng(100000, 10000);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {{"a header of 131,072 a side", header}, {"100,000 by 10,000", wide}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PictureDecode::full(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), RastrelSession::tooLargeMessage);
        }
        // The preview reports the same refusal with an empty result instead of an exception.
        EXPECT_EQ(PictureDecode::preview(c.bytes, 2048), std::nullopt);

        EditorModel model(documentFile(table(QJsonObject{{u"src"_s, dataURL(c.bytes)}})));
        // Counts buffers around the opening: the refusal must come before any tile is made.
        const qint64 made = TileBuffer::madeCount();
        beginPixelEditing(model, QStringLiteral("img"), true);
        ASSERT_TRUE(settle(model));
        EXPECT_EQ(model.errorMessage(),
                  QStringLiteral("This image is too large to paint. Its limit is 268 megapixels."));
        EXPECT_FALSE(model.pixelEditor());
        EXPECT_EQ(TileBuffer::madeCount(), made);
    }
    // At the budget's edge the picture decodes.
    EXPECT_EQ(PictureDecode::full(blankPng(16384, 16)).size(), QSize(16384, 16));
}

TEST(PixelEditing, ANodeEditedWhileOpeningGivesNoSession)
{
    // Large enough for nine tiles, so the opening has tile work left when the call returns.
    EditorModel model(documentFile(table(QJsonObject{{u"src"_s, dataURL(encoded(picture(600, 600), "PNG"))}})));
    beginPixelEditing(model, QStringLiteral("img"), false);
    // The opening is suspended at the tile import.
    ASSERT_TRUE(model.openingPixelImage());
    // Changes the very node being opened while its opening waits. Even a new name counts, because
    // the node is compared before a session is handed to the model.
    model.command(QJsonObject{{u"type"_s, u"patch"_s},
                              {u"id"_s, u"img"_s},
                              {u"values"_s, QJsonObject{{u"name"_s, u"Renamed"_s}}},
                              {u"label"_s, u"Rename"_s}});
    // Makes sure that the edit took effect; otherwise the message expected below would have
    // another cause.
    ASSERT_EQ(model.document().value(u"img"_s).toObject().value(u"name"_s).toString(), QStringLiteral("Renamed"));
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The image changed while opening."));
    EXPECT_FALSE(model.pixelEditor());
    // A second opening is allowed again, and succeeds.
    model.setErrorMessage(std::nullopt);
    // The failed attempt must have reset the opening flag, or this call would be refused as one
    // already running.
    beginPixelEditing(model, QStringLiteral("img"), false);
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(sessionOf(model));
}

// Either the argument or the kind of document is enough to set the mode.
TEST(PixelEditing, ImageOnlyComesFromTheArgumentOrTheImageDocument)
{
    struct Case {
        const char* name;
        bool argument;
        bool imageDocument;
        bool imageOnly;
    };
    const Case cases[] = {
        {"in place", false, false, false},
        {"isolated", true, false, true},
        {"an image document", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(table(QJsonObject{{u"src"_s, kPicture}}, c.imageDocument)));
        beginPixelEditing(model, QStringLiteral("img"), c.argument);
        ASSERT_TRUE(settle(model));
        const auto session = sessionOf(model);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->imageOnly(), c.imageOnly);
        // The model must give the same answer as its session.
        EXPECT_EQ(model.imageOnly(), c.imageOnly);
    }
}

// Cancelling never writes to the node. In a layout it also closes the session, whereas an image
// document keeps its editor and the hand tool.
TEST(PixelEditing, CancelLeavesTheNodeAndSelectsTheSelectTool)
{
    for (const bool imageDocument : {false, true}) {
        SCOPED_TRACE(imageDocument ? "image document" : "layout");
        EditorModel model(documentFile(table(QJsonObject{{u"src"_s, kPicture}}, imageDocument)));
        const QJsonObject before = model.document().value(u"img"_s).toObject();
        beginPixelEditing(model, QStringLiteral("img"), false);
        ASSERT_TRUE(settle(model));
        // Held weakly, so that the test itself does not keep the session alive and can see whether
        // the model let go of it.
        std::weak_ptr<RastrelSession> weak = sessionOf(model);
        ASSERT_FALSE(weak.expired());
        // The temporary pointer from lock() keeps the session alive until cancel() returns, even
        // though the model may drop its own reference during the call.
        weak.lock()->cancel();
        EXPECT_EQ(model.document().value(u"img"_s).toObject(), before);
        if (imageDocument) {
            EXPECT_TRUE(model.pixelEditor());
            EXPECT_EQ(model.tool(), EditorTool::hand);
        } else {
            EXPECT_FALSE(model.pixelEditor());
            EXPECT_EQ(model.tool(), EditorTool::select);
            // Nothing else may hold on to the session once the model has closed it.
            EXPECT_TRUE(weak.expired());
        }
    }
}

TEST(RastrelSession, ToolGroupsRememberTheirLastTool)
{
    // A session can be created without a model, which is enough for state of its own such as the
    // tools.
    RastrelSession session(nullptr, QStringLiteral("img"), {}, RastrelGPU(10, 10));
    EXPECT_EQ(session.selectionTool(), PaintTool::lasso);
    EXPECT_EQ(session.colourTool(), PaintTool::sample);
    session.setTool(PaintTool::wand);
    // The paint tool belongs to neither group, so both remembered tools stay; the move tool below
    // does the same.
    session.setTool(PaintTool::paint);
    EXPECT_EQ(session.selectionTool(), PaintTool::wand);
    session.setTool(PaintTool::gradient);
    EXPECT_EQ(session.colourTool(), PaintTool::gradient);
    session.setTool(PaintTool::move);
    EXPECT_EQ(session.selectionTool(), PaintTool::wand);
    EXPECT_EQ(session.colourTool(), PaintTool::gradient);
    EXPECT_EQ(session.tool(), PaintTool::move);
}

TEST(RastrelSession, PublishedFieldsAnnounceOnlyRealChanges)
{
    EditorModel model(documentFile(table(QJsonObject{{u"src"_s, kPicture}})));
    // Created directly rather than by opening, so it is not yet the model's editor.
    const auto session =
        std::make_shared<RastrelSession>(&model, QStringLiteral("img"), QJsonObject{}, RastrelGPU(10, 10));
    EXPECT_EQ(session->brush(), model.brush());
    EXPECT_EQ(session->strokeBrush(), BrushSettings::studioInk());
    EXPECT_TRUE(session->sampleMerged());
    EXPECT_DOUBLE_EQ(session->tolerance(), 0.1);
    EXPECT_DOUBLE_EQ(session->strength(), 0.82);
    EXPECT_EQ(session->gradientEnd(), QStringLiteral("#FFFFFF"));

    // Collects the notifications of session and model in one list, so that their order relative to
    // each other can be checked.
    QStringList events;
    QObject::connect(session.get(), &RastrelSession::willChange, [&] { events.append(u"session will"_s); });
    QObject::connect(session.get(), &RastrelSession::toleranceChanged, [&] { events.append(u"tolerance"_s); });
    QObject::connect(session.get(), &RastrelSession::imageOnlyChanged, [&] { events.append(u"session imageOnly"_s); });
    QObject::connect(&model, &EditorModel::willChange, [&] { events.append(u"model will"_s); });
    QObject::connect(&model, &EditorModel::imageOnlyChanged, [&] { events.append(u"model imageOnly"_s); });

    // The tolerance is 0.1 already, so this call must stay silent; only the next one is announced,
    // before and after the change.
    session->setTolerance(0.1);
    session->setTolerance(0.3);
    EXPECT_EQ(events, QStringList({u"session will"_s, u"tolerance"_s}));

    // Not the model's session yet: the model says nothing.
    events.clear();
    session->setImageOnly(true);
    EXPECT_EQ(events, QStringList({u"session will"_s, u"session imageOnly"_s}));

    model.setPixelEditor(session);
    // Drops whatever installing the session announced, so that only the calls below are seen.
    events.clear();
    session->setImageOnly(true);
    EXPECT_TRUE(events.isEmpty());
    session->setImageOnly(false);
    // The model's notifications enclose the session's: its observers hear of the change before the
    // session's do and get the result after them.
    EXPECT_EQ(events, QStringList({u"model will"_s, u"session will"_s, u"session imageOnly"_s, u"model imageOnly"_s}));
    EXPECT_FALSE(model.imageOnly());
}

TEST(RastrelSession, UndoStepsRunOnTheChainWhileTheSessionIsOpen)
{
    EditorModel model(documentFile(table(QJsonObject{{u"src"_s, kPicture}})));
    RastrelGPU gpu(10, 10);
    gpu.addLayer(QStringLiteral("A"));
    // The checkpoint lies between the two layers, so there is one step to undo when the session
    // opens.
    gpu.checkpoint();
    gpu.addLayer(QStringLiteral("B"));
    const auto session = std::make_shared<RastrelSession>(&model, QStringLiteral("img"), QJsonObject{}, std::move(gpu));
    // Noted before undo(), to show that the call itself leaves the layers alone.
    const qsizetype layers = session->gpu().layers().size();
    model.setPixelEditor(session);
    model.undo();
    EXPECT_EQ(session->gpu().layers().size(), layers); // queued, not run inside undo()
    QDeadlineTimer deadline(5000);
    // The revision rises once the queued step has run, which happens only while events are
    // processed.
    while (session->revision() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(session->revision(), 1);
    // Items queued for a session the model let go are skipped.
    model.setPixelEditor(nullptr);
    // The test still holds the session, so the step can be queued, but it must do nothing because
    // the model no longer has this session as its editor.
    session->stepHistory(true);
    // Gives the queued step ample chance to run, since there is no event to wait for when nothing
    // should happen.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(session->revision(), 1);
}

TEST(RastrelSession, TheBrushLibraryIsReadAtCreation)
{
    const QString path = brushLibraryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonObject brush = brushJson(BrushSettings::studioInk());
    brush.insert(u"id"_s, u"mine"_s);
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        QStringList ids;
    };
    // A missing or unreadable file, or one that is not an array, gives an empty library rather
    // than an error. An element that is no brush is skipped on its own, and the valid ones stay.
    const Case cases[] = {
        {"missing", std::nullopt, {}},
        {"one brush", QJsonDocument(QJsonArray{brush}).toJson(), {u"mine"_s}},
        {"not an array", QJsonDocument(brush).toJson(), {}},
        {"an element that is no brush", QJsonDocument(QJsonArray{brush, 3}).toJson(), {u"mine"_s}},
        {"no JSON", QByteArray("[{"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case wrote, so that the case without a file really starts
        // without one.
        QFile::remove(path);
        if (c.file) {
            // The file object closes at the end of this block, so its contents are written out
            // before the session reads them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        RastrelSession session(nullptr, QStringLiteral("img"), {}, RastrelGPU(10, 10));
        QStringList ids;
        for (const BrushSettings& each : session.importedBrushes())
            ids.append(each.id);
        EXPECT_EQ(ids, c.ids);
    }
    // The path lies outside this test, so the file must go, or later sessions would load its
    // brush.
    QFile::remove(path);
}

TEST(RastrelSession, DelayedTasksRunUnlessCancelledOrTheSessionIsGone)
{
    auto session = std::make_shared<RastrelSession>(nullptr, QStringLiteral("img"), QJsonObject{}, RastrelGPU(10, 10));
    QStringList ran;
    const auto kept = session->after(std::chrono::milliseconds(5), [&](RastrelSession&) { ran.append(u"kept"_s); });
    const auto cancelled =
        session->after(std::chrono::milliseconds(5), [&](RastrelSession&) { ran.append(u"cancelled"_s); });
    cancelled->cancel();
    // Its 40 milliseconds leave time for the first task to run and the session to be released
    // before this one is due.
    const auto orphaned =
        session->after(std::chrono::milliseconds(40), [&](RastrelSession&) { ran.append(u"gone"_s); });
    QDeadlineTimer deadline(5000);
    // Waits only for the first task; processing events is what lets the timers fire.
    while (ran.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Releases the session while its last task is still waiting. The handle is still held and was
    // never cancelled, so only the missing session can stop the task.
    session.reset();
    // 200 milliseconds go well past the 40 of the last task, so it would have shown up by then.
    QDeadlineTimer rest(200);
    while (!rest.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ran, QStringList{u"kept"_s});
}
