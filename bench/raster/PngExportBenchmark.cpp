// Paintings leaving the application: a square image written stripe by stripe by the striped PNG
// writer beside libpng writing the same rows (level 3, no filter), and a document's painting of
// four layers flattened for output. Two sizes each; "peak_MiB" is how far the process's peak
// resident size rose above what it held before the run.
#include "raster/RastrelExport.h"
#include "raster/TilePng.h"
#include "raster/TiledPNG.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QIODevice>
#include <QJsonObject>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

using namespace brevant;

namespace {

qint64 statusKiB(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts a peak measurement; the resident size now.
qint64 peakStart()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
    return statusKiB("VmRSS:");
}

double peakMiB(qint64 start) { return double(statusKiB("VmHWM:") - start) / 1024.0; }

// A device that takes every byte and keeps none, so the figures are the writer's.
class Discard : public QIODevice {
public:
    Discard() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        written += size;
        return size;
    }
};

// Painted-looking premultiplied tiles: soft gradients with a little grain (none when `smooth`),
// half opaque.
QByteArray paintTile(int column, int row, bool smooth = false)
{
    QRandomGenerator random(quint32(column * 7919 + row));
    QByteArray bytes(TileBuffer::byteCount, '\0');
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x, p += 4) {
            const int a = smooth ? 160 + (x + y) / 8 : (x + y + column * 13) % 2 ? 255 : 128 + (x % 128);
            const int grain = smooth ? 0 : int(random.bounded(8));
            p[0] = uchar(std::min(a, (x + grain) * a / 263));
            p[1] = uchar(std::min(a, (y + grain) * a / 263));
            p[2] = uchar(std::min(a, ((smooth ? (x + y) / 2 : x ^ y) + grain) * a / 263));
            p[3] = uchar(a);
        }
    }
    return bytes;
}

void BM_TiledPngStripes(benchmark::State& state)
{
    const int side = int(state.range(0));
    const int columns = side / 256;
    // One row of tiles, handed over for every stripe: the caller's share stays one stripe.
    std::vector<QByteArray> tiles;
    for (int c = 0; c < columns; ++c)
        tiles.push_back(paintTile(c, 0));
    TiledPNG::Stripe stripe;
    for (int c = 0; c < columns; ++c)
        stripe.insert(c, QByteArrayView(tiles[size_t(c)]));
    double peak = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const qint64 start = peakStart();
        Discard out;
        TiledPNG writer(out, side, side);
        for (int row = 0; row < columns; ++row)
            writer.stripe(stripe);
        peak = peakMiB(start);
        bytes = out.written;
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = double(bytes) / 1048576.0;
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4);
}
BENCHMARK(BM_TiledPngStripes)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1);

void discardWrite(png_structp png, png_bytep, png_size_t size)
{
    *static_cast<qint64*>(png_get_io_ptr(png)) += qint64(size);
}
void noFlush(png_structp) { }

void BM_LibpngRows(benchmark::State& state)
{
    const int side = int(state.range(0));
    const int columns = side / 256;
    std::vector<QByteArray> tiles;
    for (int c = 0; c < columns; ++c)
        tiles.push_back(paintTile(c, 0));
    double peak = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const qint64 start = peakStart();
        bytes = 0;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) != 0) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            return;
        }
        png_set_write_fn(png, &bytes, discardWrite, noFlush);
        png_set_compression_level(png, 3);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_write_info(png, info);
        // The same straight rows the writer makes from the tiles.
        std::vector<png_byte> line(size_t(side) * 4);
        for (int y = 0; y < side; ++y) {
            for (int c = 0; c < columns; ++c) {
                const auto* from = reinterpret_cast<const uchar*>(tiles[size_t(c)].constData()) + (y % 256) * 1024;
                png_byte* to = line.data() + size_t(c) * 1024;
                for (int i = 0; i < 1024; i += 4) {
                    const unsigned a = from[i + 3];
                    for (int k = 0; k < 3; ++k)
                        to[i + k] = a == 0 || a == 255 ? from[i + k]
                                                       : png_byte(std::min(255u, (from[i + k] * 255u + a / 2) / a));
                    to[i + 3] = png_byte(a);
                }
            }
            png_write_row(png, line.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        peak = peakMiB(start);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = double(bytes) / 1048576.0;
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4);
}
BENCHMARK(BM_LibpngRows)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1);

// One image node holding a painting of four fully painted layers of inline tiles.
QJsonObject paintedDocument(int side)
{
    PixelArchive archive;
    archive.width = side;
    archive.height = side;
    const int columns = side / 256;
    // A handful of distinct tiles, reused: the flattening decodes every one of them anyway. Smooth
    // paint, as most stored tiles hold: grain makes each PNG nearly as large as its pixels.
    std::vector<QString> sources;
    for (int i = 0; i < 16; ++i)
        sources.push_back(
            RastrelExport::pngPrefix
            + QString::fromLatin1(
                TilePng::encode(reinterpret_cast<const uchar*>(paintTile(i, 1, true).constData())).toBase64()));
    for (int l = 0; l < 4; ++l) {
        PixelArchive::Layer layer;
        layer.id = QStringLiteral("layer-%1").arg(l);
        layer.name = layer.id;
        layer.opacity = l == 0 ? 1.f : 0.6f;
        for (int y = 0; y < columns; ++y)
            for (int x = 0; x < columns; ++x)
                layer.tiles.append({x, y, sources[size_t((x * 3 + y * 5 + l) % 16)]});
        archive.layers.append(layer);
    }
    QJsonObject node;
    node.insert(QStringLiteral("kind"), QStringLiteral("image"));
    node.insert(QStringLiteral("rastrel"), QString::fromUtf8(archive.encode()));
    QJsonObject document;
    document.insert(QStringLiteral("painting"), node);
    return document;
}

void BM_PreparedPainting(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QJsonObject document = paintedDocument(side);
    const qsizetype archiveBytes =
        document.value(QStringLiteral("painting")).toObject().value(QStringLiteral("rastrel")).toString().size();
    double peak = 0;
    for (auto _ : state) {
        const qint64 start = peakStart();
        const QJsonObject result = QCoro::waitFor(RastrelExport::prepared(document, nullptr, std::nullopt, false));
        benchmark::DoNotOptimize(result.size());
        peak = peakMiB(start);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["archive_MiB"] = double(archiveBytes) / 1048576.0;
}
BENCHMARK(BM_PreparedPainting)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
