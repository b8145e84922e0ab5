// The painting leaving the session and a layered file coming in, through the session itself: the
// full-size PNG export of a painting of stored tiles (its dialog answered at once) beside libpng
// writing the same rows from pictures already in memory (level 3, no filter, as the striped
// writer compresses); the layered export of eight layers beside the converter writing the same
// layers; and the install of a twelve-layer document, its tiles cut on the workers. Two sizes
// each; time from the call until the file is written or the new session is in place.
#include "FileDialogs.h"
#include "core/BrevantError.h"
#include "raster/PaintedTile.h"
#include "raster/RastrelFormats.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace brevant;
using namespace brevant::test;

namespace {

constexpr int T = TileBuffer::side;

constexpr int distinct = 64;

const QList<QImage>& pictures()
{
    static const QList<QImage> made = [] {
        QList<QImage> list;
        for (int i = 0; i < distinct; ++i)
            list.append(paintedTile(i));
        return list;
    }();
    return made;
}

const QList<QString>& sources()
{
    static const QList<QString> made = [] {
        QList<QString> list;
        for (const QImage& picture : pictures())
            list.append(tileSource(picture));
        return list;
    }();
    return made;
}

bool settleFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(600000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A session over `layers` layers of stored tiles covering a `side` square.
struct Painting {
    dialogs::OwnHome home;
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;

    Painting(int side, int layers)
    {
        RastrelGPU gpu(side, side);
        const int columns = side / T;
        for (int l = 0; l < layers; ++l) {
            gpu.addLayer(QStringLiteral("Layer %1").arg(l + 1));
            for (int y = 0; y < columns; ++y)
                for (int x = 0; x < columns; ++x)
                    gpu.layers()[l].sources.insert({x, y}, sources().at((y * columns + x + l) % distinct));
        }
        // A view of one tile, so that preparing it afterwards costs next to nothing.
        gpu.setViewport(QRectF(0, 0, T, T));
        session = openSession(model, std::move(gpu));
    }
    ~Painting()
    {
        settleFor([&] { return !session->saving(); });
        drain(*session);
    }
};

void BM_SessionPngExport(benchmark::State& state)
{
    const int side = int(state.range(0));
    Painting painting(side, 1);
    const QString path = painting.home.folder(QStringLiteral("out")) + QStringLiteral("/painting.png");
    qint64 bytes = 0;
    for (auto _ : state) {
        dialogs::answerNext(path);
        painting.session->exportPNG();
        if (!settleFor([&] { return !painting.session->saving(); })
            || painting.session->message() != RastrelSession::pngDoneMessage) {
            state.SkipWithError("the export did not finish");
            return;
        }
        state.PauseTiming();
        bytes = QFile(path).size();
        QFile::remove(path);
        drain(*painting.session);
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(side / T) * double(side / T);
    state.counters["file_MiB"] = double(bytes) / 1048576.0;
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4);
}
BENCHMARK(BM_SessionPngExport)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1);

void toFile(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<QFile*>(png_get_io_ptr(png))->write(reinterpret_cast<const char*>(data), qint64(size));
}
void noFlush(png_structp) { }

// The floor: libpng writing the same rows into a file from the tile pictures in memory.
void BM_LibpngFloor(benchmark::State& state)
{
    const int side = int(state.range(0));
    const int columns = side / T;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("floor.png"));
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write");
            return;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) != 0) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            return;
        }
        png_set_write_fn(png, &file, toFile, noFlush);
        png_set_compression_level(png, 3);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The tiles are opaque: their premultiplied rows are the straight rows.
        std::vector<png_byte> line(size_t(side) * 4);
        for (int y = 0; y < side; ++y) {
            for (int c = 0; c < columns; ++c)
                std::memcpy(line.data() + size_t(c) * 1024,
                            pictures().at(((y / T) * columns + c) % distinct).constScanLine(y % T), 1024);
            png_write_row(png, line.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
    }
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4);
}
BENCHMARK(BM_LibpngFloor)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SessionPsdExport(benchmark::State& state)
{
    const int side = int(state.range(0));
    Painting painting(side, 8);
    const QString path = painting.home.folder(QStringLiteral("out")) + QStringLiteral("/layers.psd");
    qint64 bytes = 0;
    for (auto _ : state) {
        dialogs::answerNext(path);
        painting.session->exportPSD();
        if (!settleFor([&] { return QFile::exists(path) || !painting.session->message().isEmpty(); })
            || !QFile::exists(path)) {
            state.SkipWithError(painting.session->message().toUtf8().constData());
            return;
        }
        state.PauseTiming();
        bytes = QFile(path).size();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = double(bytes) / 1048576.0;
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4 * 8);
}
BENCHMARK(BM_SessionPsdExport)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

// The full-size image of one layer of `Painting`: its tile pictures in place.
QImage layerPicture(int side, int layer)
{
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    const int columns = side / T;
    for (int y = 0; y < side; ++y)
        for (int c = 0; c < columns; ++c)
            std::memcpy(image.scanLine(y) + c * 1024,
                        pictures().at(((y / T) * columns + c + layer) % distinct).constScanLine(y % T), 1024);
    return image;
}

// The converter's share of the layered export: the same eight layers and composite written.
void BM_WritePsdFloor(benchmark::State& state)
{
    const int side = int(state.range(0));
    QList<RastrelFormats::Layer> layers;
    for (int l = 0; l < 8; ++l) {
        RastrelFormats::Layer layer;
        layer.name = QStringLiteral("Layer %1").arg(l + 1);
        layer.visible = true;
        layer.image = layerPicture(side, l);
        layers.append(layer);
    }
    const QImage composite = layerPicture(side, 7);
    for (auto _ : state) {
        const QByteArray file = RastrelFormats::writePSD(side, side, composite, layers);
        benchmark::DoNotOptimize(file.size());
    }
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4 * 8);
}
BENCHMARK(BM_WritePsdFloor)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PsdInstall(benchmark::State& state)
{
    const int side = int(state.range(0));
    RastrelFormats::Document document;
    document.width = side;
    document.height = side;
    for (int l = 0; l < 12; ++l) {
        RastrelFormats::Layer layer;
        layer.name = QStringLiteral("Layer %1").arg(l + 1);
        layer.visible = true;
        layer.image = layerPicture(side, l);
        document.layers.append(layer);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto painting = std::make_unique<Painting>(T, 1);
        state.ResumeTiming();
        bool ended = false;
        QString failure;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                const QCoro::Task<void> installing = painting->session->installPSD(document);
                co_await installing;
            } catch (const BrevantError& error) {
                failure = error.message();
            }
            ended = true;
        };
        const QCoro::Task<void> running = run();
        if (!settleFor([&] { return ended; }) || !failure.isEmpty()) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        state.PauseTiming();
        if (const auto next = std::dynamic_pointer_cast<RastrelSession>(painting->model.pixelEditor()))
            drain(*next);
        painting.reset();
        state.ResumeTiming();
    }
    state.counters["tiles"] = 12.0 * double(side / T) * double(side / T);
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4 * 12);
}
BENCHMARK(BM_PsdInstall)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
