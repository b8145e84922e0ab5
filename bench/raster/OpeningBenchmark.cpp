// Opening an image for painting, without a connection. A painted image reads only its archive
// (beside Qt's JSON reader of the same bytes, the floor); a never-painted JPEG is decoded whole
// once and cut into stored tiles on the workers (beside libjpeg's own decode through Qt, the
// floor). Two sizes each.
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelEditing.h"
#include "raster/RastrelSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// The buffer writes straight into bytes. A quality of -1 leaves the setting to Qt's writer for the
// format.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QString dataURL(const QByteArray& bytes, const char* type)
{
    return QStringLiteral("data:%1;base64,").arg(QLatin1StringView(type)) + QString::fromLatin1(bytes.toBase64());
}

// A side × side painting of 8 layers, each listing every tile as an asset reference.
const QByteArray& archiveText(int side)
{
    // Kept for the life of the process, because the library may call a benchmark function several
    // times while it settles the iteration count, and both archive benchmarks use the same text.
    // Map nodes do not move, so a returned reference stays valid when another size is added.
    static std::map<int, QByteArray> made;
    QByteArray& slot = made[side];
    if (slot.isEmpty()) {
        PixelArchive archive;
        archive.width = side;
        archive.height = side;
        // The side has to be a multiple of 256, or the division drops the partial tiles at the
        // edge: 8192 gives 32 columns and 16384 gives 64.
        const int columns = side / 256;
        const QString prefix = QStringLiteral("brevant-asset:3b241101-e2bb-4255-8caf-4136c566a962:");
        for (int l = 0; l < 8; ++l) {
            PixelArchive::Layer layer;
            layer.id = QStringLiteral("layer-%1").arg(l);
            layer.name = QStringLiteral("Layer %1").arg(l + 1);
            for (int y = 0; y < columns; ++y)
                for (int x = 0; x < columns; ++x) {
                    // The numbering runs on across rows and layers, so no two tiles share a
                    // reference: with 32 columns, layer 0 ends at 1023 and layer 1 starts at 1024.
                    const QByteArray digest = QCryptographicHash::hash(
                        QByteArray::number((l * columns + y) * columns + x), QCryptographicHash::Sha256);
                    layer.tiles.append({x, y, prefix + QString::fromLatin1(digest.toHex())});
                }
            archive.layers.append(layer);
        }
        slot = archive.encode();
    }
    return slot;
}

// A photo-like picture: smooth gradients with texture, so the JPEG is of ordinary size.
const QByteArray& jpegOf(int width, int height)
{
    // Cached by width and height, so the opening and its floor read identical bytes and the slow
    // encoding is done once per size.
    static std::map<std::pair<int, int>, QByteArray> made;
    QByteArray& slot = made[{width, height}];
    if (slot.isEmpty()) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            // The masks wrap what passes 255: at width 4000 the last column's red gradient is 254,
            // and a texture of 6 makes 260, stored as 4. Blue starts over every 4096 steps of x +
            // y.
            for (int x = 0; x < width; ++x)
                row[x] = qRgb((x * 255 / width + (x ^ y) % 7) & 0xFF, (y * 255 / height) & 0xFF, ((x + y) / 16) & 0xFF);
        }
        slot = encoded(image, "JPEG", 90);
    }
    return slot;
}

QByteArray documentFile(const QJsonObject& image)
{
    QJsonObject node{{u"kind"_s, u"image"_s}, {u"page"_s, u"p1"_s}, {u"width"_s, 100}, {u"height"_s, 100}};
    // insert() replaces, so a field given in image wins over the default of the same name set
    // above.
    for (auto it = image.constBegin(); it != image.constEnd(); ++it)
        node.insert(it.key(), *it);
    const QJsonObject table{{u"p1"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 400}, {u"height"_s, 300}}},
                            {u"img"_s, node}};
    return QJsonDocument(QJsonObject{{u"format"_s, u"brevant-prototype"_s}, {u"version"_s, 1}, {u"document"_s, table}})
        .toJson(QJsonDocument::Compact);
}

// One opening to its end, then the session is let go outside the timing.
void openAndClose(benchmark::State& state, EditorModel& model)
{
    for (auto _ : state) {
        // This only has to start the opening; the loop below pumps events until it is finished or
        // two minutes have passed.
        beginPixelEditing(model, QStringLiteral("img"), false);
        QDeadlineTimer deadline(120000);
        while (model.openingPixelImage() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The clock stops as soon as the wait ends, so neither the check nor cancel() counts
        // towards the opening.
        state.PauseTiming();
        const auto session = std::dynamic_pointer_cast<RastrelSession>(model.pixelEditor());
        if (!session) {
            state.SkipWithError(model.errorMessage().value_or(QStringLiteral("no session")).toUtf8().constData());
            break;
        }
        session->cancel();
        state.ResumeTiming();
    }
}

void BM_OpenPaintedImage(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QString preview = dataURL(encoded(QImage(64, 64, QImage::Format_RGB32), "PNG"), "image/png");
    EditorModel model(
        documentFile(QJsonObject{{u"rastrel"_s, QString::fromUtf8(archiveText(side))}, {u"src"_s, preview}}));
    openAndClose(state, model);
    // Tiles listed over all 8 layers: 32 × 32 × 8 = 8192 for a side of 8192, and 32768 for 16384.
    state.counters["tiles"] = double(side / 256) * (side / 256) * 8;
}

void BM_ArchiveJsonFloor(benchmark::State& state)
{
    const QByteArray& text = archiveText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text));
}

void BM_OpenNeverPaintedJpeg(benchmark::State& state)
{
    const QByteArray& jpeg = jpegOf(int(state.range(0)), int(state.range(1)));
    // The node gets a src and no rastrel field, which is what sets this opening apart from the
    // painted one.
    EditorModel model(documentFile(QJsonObject{{u"src"_s, dataURL(jpeg, "image/jpeg")}}));
    openAndClose(state, model);
}

void BM_JpegDecodeFloor(benchmark::State& state)
{
    const QByteArray& jpeg = jpegOf(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        // A reader uses up its device, so each pass needs a new buffer and reader. setData()
        // shares the byte array, so the JPEG is not copied within the timing.
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The limit is in MiB. The larger picture, 8000 × 6000 at four bytes a pixel, needs
        // 192,000,000 bytes, about 183 MiB. A picture over the limit would come back as a null
        // image, and the floor would then time a refusal instead of a decode.
        reader.setAllocationLimit(1024);
        benchmark::DoNotOptimize(reader.read());
    }
}

} // namespace

BENCHMARK(BM_OpenPaintedImage)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveJsonFloor)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenNeverPaintedJpeg)->Args({4000, 3000})->Args({8000, 6000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeFloor)->Args({4000, 3000})->Args({8000, 6000})->Unit(benchmark::kMillisecond);
