// Layered image files through the formats script: a canvas of 20 full-size layers read and
// written at two sizes, beside ImageMagick flattening the same file as the reference cost.
#include "raster/RastrelFormats.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Times RastrelFormats on synthetic documents and an external program on the same bytes. The three
// benchmarks take width and height as arguments and share canvas(), which builds a document once
// per size, so that building it stays outside their timed loops. The bytes that readPSD and
// imageMagickFlatten consume come from RastrelFormats::writePSD, while the writePSD benchmark
// encodes the kept composite and layers again.
constexpr int kLayers = 20;

// Painting-like layers: flat areas, soft gradients and transparent margins.
QList<RastrelFormats::Layer> layers(int width, int height)
{
    QList<RastrelFormats::Layer> list;
    for (int i = 0; i < kLayers; ++i) {
        QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < height; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                // The opaque window moves by 97 pixels across and 53 down from one layer to the
                // next, wrapping at the edges. At width 1000, layer 1 passes the horizontal test
                // for x from 0 to 652 and from 903 to 999.
                const bool inside = (x + i * 97) % width < width * 3 / 4 && (y + i * 53) % height < height * 2 / 3;
                const uchar a = inside ? uchar(255 - (x / 16 + i) % 64) : 0;
                // The format is premultiplied, so no colour byte may exceed alpha. Inside the
                // window alpha runs from 192 to 255, and the last layer asks for blue 228, which
                // the minimum cuts where alpha is lower; outside, alpha 0 forces the colours to 0.
                row[x * 4] = uchar(std::min<int>(a, (x * 255 / width + i * 11) & 255));
                row[x * 4 + 1] = uchar(std::min<int>(a, (y * 255 / height) & 255));
                row[x * 4 + 2] = uchar(std::min<int>(a, i * 12));
                row[x * 4 + 3] = a;
            }
        }
        RastrelFormats::Layer layer;
        layer.name = QStringLiteral("Layer %1").arg(i + 1);
        layer.visible = true;
        layer.image = std::move(image);
        list.append(std::move(layer));
    }
    return list;
}

struct Canvas {
    int width;
    int height;
    QImage composite;
    QList<RastrelFormats::Layer> layers;
    QByteArray file;
};

const Canvas& canvas(int width, int height)
{
    // Lives as long as the process. Inserting into a std::map leaves references to its elements
    // valid, so a Canvas handed out earlier survives the building of another size.
    static std::map<std::pair<int, int>, Canvas> made;
    auto it = made.find({width, height});
    if (it == made.end()) {
        Canvas c{
            width, height, QImage(width, height, QImage::Format_RGBA8888_Premultiplied), layers(width, height), {}};
        // The composite is a flat colour, not a flattening of the layers.
        c.composite.fill(QColor(200, 180, 160));
        c.file = RastrelFormats::writePSD(width, height, c.composite, c.layers);
        it = made.emplace(std::pair{width, height}, std::move(c)).first;
    }
    return it->second;
}

void readPSD(benchmark::State& state)
{
    const Canvas& c = canvas(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        const RastrelFormats::Document document = RastrelFormats::readPSD(c.file);
        benchmark::DoNotOptimize(document.layers.size());
    }
    // Counts uncompressed RGBA bytes, not the file's size: 1000 x 750 x 4 x 20 gives 60,000,000 an
    // iteration.
    state.SetBytesProcessed(state.iterations() * qint64(c.width) * c.height * 4 * kLayers);
}

void writePSD(benchmark::State& state)
{
    const Canvas& c = canvas(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        const QByteArray file = RastrelFormats::writePSD(c.width, c.height, c.composite, c.layers);
        benchmark::DoNotOptimize(file.size());
    }
    state.SetBytesProcessed(state.iterations() * qint64(c.width) * c.height * 4 * kLayers);
}

// The reference: ImageMagick reading every layer of the same file and flattening it.
void imageMagickFlatten(benchmark::State& state)
{
    // Given a folder list, findExecutable looks only there and ignores PATH.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    const Canvas& c = canvas(int(state.range(0)), int(state.range(1)));
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.psd"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(c.file) != c.file.size()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    // Closing flushes QFile's buffer, so the other process finds the whole file.
    file.close();
    for (auto _ : state) {
        QProcess process;
        // The default resource limits (256 MiB of memory) refuse the larger file.
        process.start(convert, {QStringLiteral("-limit"), QStringLiteral("memory"), QStringLiteral("4GiB"),
                                QStringLiteral("-limit"), QStringLiteral("map"), QStringLiteral("4GiB"), in,
                                QStringLiteral("-flatten"), dir.filePath(QStringLiteral("out.png"))});
        // -1 lifts the default limit of 30 seconds. The measured time includes starting the
        // process and writing the PNG.
        process.waitForFinished(-1);
        if (process.exitCode() != 0) {
            const QByteArray error = "convert failed: " + process.readAllStandardError().left(200);
            state.SkipWithError(error.constData());
        }
    }
}

} // namespace

BENCHMARK(readPSD)->Args({1000, 750})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(writePSD)->Args({1000, 750})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(imageMagickFlatten)->Args({1000, 750})->Args({4000, 3000})->Unit(benchmark::kMillisecond)->Iterations(1);
