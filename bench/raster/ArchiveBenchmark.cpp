// Stored paintings: reading and checking, and writing, a pixel archive beside Qt's JSON reader of
// the same bytes; the tile image codec beside libpng's plain writer of the same rows; storing a
// photo's tiles without a connection. Two sizes each where the work walks the painting.
#include "raster/PixelArchive.h"
#include "raster/RastrelImport.h"
#include "raster/TilePng.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace brevant;

namespace {

// `layers` layers sharing `tiles` tiles spread over a 131,072-pixel-square grid, each an asset
// reference of its own digest, and settings on every tenth layer.
const PixelArchive& archiveOf(int layers, int tiles)
{
    static std::map<std::pair<int, int>, std::unique_ptr<PixelArchive>> made;
    // One archive is kept for each pair of counts and built on the first request, so the decode
    // and encode benchmarks work on equal data and later calls cost only a lookup. The map never
    // erases an entry, so the returned reference stays good while other sizes are added.
    auto& slot = made[{layers, tiles}];
    if (!slot) {
        slot = std::make_unique<PixelArchive>();
        slot->width = 131072;
        slot->height = 131072;
        const QString prefix = QStringLiteral("brevant-asset:3b241101-e2bb-4255-8caf-4136c566a962:");
        int given = 0;
        for (int l = 0; l < layers; ++l) {
            PixelArchive::Layer layer;
            layer.id = QStringLiteral("5F0E8B52-1C2D-4E6F-8A9B-%1").arg(l, 12, 10, QLatin1Char('0'));
            layer.name = QStringLiteral("Layer %1").arg(l + 1);
            layer.opacity = 0.8f;
            layer.role = QStringLiteral("paint");
            layer.shadows = 0.f;
            layer.highlights = 1.f;
            layer.midpoint = 0.f;
            // Layers with index 9, 19 and so on: of 16 layers just one gets curves, of 256 layers
            // 25 do.
            if (l % 10 == 9)
                layer.curves = PixelArchive::StoredCurves{{{0.f, 0.f}, {0.5f, 0.6f}, {1.f, 1.f}}, {}, {}, {}};
            // Shares what is left among the layers still to come, so rounding never loses a tile:
            // the last layer divides by 1 and takes the rest. For 62,500 tiles in 16 layers, the
            // first 12 get 3,906 and the last four 3,907.
            const int count = (tiles - given) / (layers - l);
            for (int i = 0; i < count; ++i) {
                // The hashed number runs on across layers, so no two tiles carry the same
                // reference and the text can't gain from repeats.
                const QByteArray digest =
                    QCryptographicHash::hash(QByteArray::number(given + i), QCryptographicHash::Sha256).toHex();
                // Tiles fill rows of 512 from the top left corner, 512 being 131,072 / 256. Each
                // layer starts again at 0, 0, so the layers overlap; tile 3,906 lands in column
                // 322 of row 7.
                layer.tiles.append({i % 512, i / 512, prefix + QString::fromLatin1(digest)});
            }
            given += count;
            slot->layers.append(std::move(layer));
        }
    }
    return *slot;
}

const QByteArray& textOf(int layers, int tiles)
{
    static std::map<std::pair<int, int>, QByteArray> made;
    QByteArray& text = made[{layers, tiles}];
    // An empty text marks an entry not made yet. Encoding happens here once, before the timed
    // loops of the callers.
    if (text.isEmpty())
        text = archiveOf(layers, tiles).encode();
    return text;
}

void sizes(benchmark::internal::Benchmark* b)
{
    // Layers and tiles both grow sixteenfold, which keeps about 3,906 tiles in a layer at either
    // size.
    b->Args({16, 62500})->Args({256, 1000000})->Unit(benchmark::kMillisecond);
}

void BM_ArchiveDecodeValidate(benchmark::State& state)
{
    const QByteArray& text = textOf(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        // The archive lives for one pass, so freeing its layers and tiles is timed along with
        // decoding and checking.
        PixelArchive archive = PixelArchive::decode(text);
        archive.validate();
        benchmark::DoNotOptimize(archive.layers.size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_ArchiveDecodeValidate)->Apply(sizes);

// The floor: Qt's JSON reader of the same bytes, building nothing of ours.
void BM_ArchiveJsonReaderFloor(benchmark::State& state)
{
    const QByteArray& text = textOf(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(document.isObject());
    }
    // Counted over the same text as the decode benchmark, so the two byte rates can be compared
    // directly.
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_ArchiveJsonReaderFloor)->Apply(sizes);

void BM_ArchiveEncode(benchmark::State& state)
{
    const PixelArchive& archive = archiveOf(int(state.range(0)), int(state.range(1)));
    // Kept outside the loop because each pass frees its text, while the rate needs the length
    // afterwards.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray text = archive.encode();
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * size);
}
BENCHMARK(BM_ArchiveEncode)->Apply(sizes);

// A painted tile: overlapping soft dabs of a few colours over transparency.
const QByteArray& paintedTile()
{
    static const QByteArray tile = [] {
        QByteArray bytes(TileBuffer::byteCount, '\0');
        auto* pixels = reinterpret_cast<uchar*>(bytes.data());
        // The fixed seed gives the same tile in every run, so times and PNG sizes stay comparable.
        QRandomGenerator random(17);
        for (int dab = 0; dab < 60; ++dab) {
            const double cx = random.bounded(256.0), cy = random.bounded(256.0), radius = 10 + random.bounded(50.0);
            const int colour[3] = {int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256))};
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    const double d = std::hypot(x - cx, y - cy) / radius;
                    if (d >= 1)
                        continue;
                    // Opacity falls from 0.6 in the middle to 0 at the rim; half way out it is 0.6
                    // * (1 - 0.25) = 0.45.
                    const double a = 0.6 * (1 - d * d);
                    uchar* p = pixels + (y * 256 + x) * 4;
                    // Source-over on premultiplied values: the new colour is scaled by its
                    // opacity, the old one by the remainder. A colour of 200 at a dab's centre
                    // over empty pixels gives 120, with alpha 153.
                    for (int c = 0; c < 3; ++c)
                        p[c] = uchar(std::lround(colour[c] * a + p[c] * (1 - a)));
                    p[3] = uchar(std::lround(255 * a + p[3] * (1 - a)));
                    // Holds the premultiplied rule that no colour exceeds its alpha, whatever the
                    // rounding did.
                    for (int c = 0; c < 3; ++c)
                        p[c] = std::min(p[c], p[3]);
                }
            }
        }
        return bytes;
    }();
    return tile;
}

void BM_TileEncode(benchmark::State& state)
{
    const auto* pixels = reinterpret_cast<const uchar*>(paintedTile().constData());
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray png = TilePng::encode(pixels);
        size = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    // The size stands beside the time because a faster encoder may pay with a larger file; the
    // libpng peer reports the same counter.
    state.counters["png_bytes"] = double(size);
}
BENCHMARK(BM_TileEncode)->Unit(benchmark::kMicrosecond);

void BM_TileDecode(benchmark::State& state)
{
    const QByteArray png = TilePng::encode(reinterpret_cast<const uchar*>(paintedTile().constData()));
    for (auto _ : state) {
        const QImage tile = TilePng::decode(png);
        benchmark::DoNotOptimize(tile.constBits());
    }
}
BENCHMARK(BM_TileDecode)->Unit(benchmark::kMicrosecond);

// libpng hands over its output in pieces; the io pointer is the byte array given to
// png_set_write_fn.
void appendPng(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(size));
}
// Memory needs no flushing, but a null callback would make libpng fall back to its own flush,
// which takes the io pointer for a FILE.
void flushPng(png_structp) { }

// The peer: libpng's writer with its own defaults over the same (premultiplied) rows.
void BM_LibpngPlainWrite(benchmark::State& state)
{
    const auto* pixels = reinterpret_cast<const uchar*>(paintedTile().constData());
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // With no error handler given, libpng reports a failure by jumping back here with a
        // nonzero value, which skips the writing and goes on to the cleanup.
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_set_write_fn(png, &out, appendPng, flushPng);
            png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (int y = 0; y < 256; ++y)
                png_write_row(png, pixels + y * TileBuffer::rowBytes);
            png_write_end(png, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        size = out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["png_bytes"] = double(size);
}
BENCHMARK(BM_LibpngPlainWrite)->Unit(benchmark::kMicrosecond);

// A read position over borrowed bytes, which must outlive the read.
struct PngInput {
    const QByteArray* bytes;
    qsizetype at = 0;
};

void readPng(png_structp png, png_bytep out, png_size_t size)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the caller's setjmp, so the copy below runs only when
    // enough bytes remain.
    if (qsizetype(size) > input->bytes->size() - input->at)
        png_error(png, "cut short");
    std::memcpy(out, input->bytes->constData() + input->at, size);
    input->at += qsizetype(size);
}

// The peer of the tile decode: libpng reading the same stream into straight rows.
void BM_LibpngPlainRead(benchmark::State& state)
{
    const QByteArray stream = TilePng::encode(reinterpret_cast<const uchar*>(paintedTile().constData()));
    std::vector<uchar> rows(TileBuffer::byteCount);
    std::vector<png_bytep> pointers(256);
    // png_read_image wants one pointer per row. The table and the buffer are made once, outside
    // the timed loop, and each pass overwrites the same rows.
    for (int y = 0; y < 256; ++y)
        pointers[size_t(y)] = rows.data() + y * TileBuffer::rowBytes;
    for (auto _ : state) {
        // Every pass needs a fresh input, starting at byte 0.
        PngInput input{&stream};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_set_read_fn(png, &input, readPng);
            png_read_info(png, info);
            png_read_image(png, pointers.data());
        }
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_LibpngPlainRead)->Unit(benchmark::kMicrosecond);

// A photo-like picture: smooth gradients with grain.
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    QRandomGenerator random(23);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Grain of -4 to 4, shared by the three colours, so it changes brightness rather than
            // hue. The clamps stop it from wrapping round at the dark and bright ends of the
            // gradients.
            const int grain = int(random.bounded(9)) - 4;
            row[x * 4] = uchar(std::clamp(x * 255 / w + grain, 0, 255));
            row[x * 4 + 1] = uchar(std::clamp(y * 255 / h + grain, 0, 255));
            row[x * 4 + 2] = uchar(std::clamp(128 + int(60 * std::sin(x * 0.01 + y * 0.02)) + grain, 0, 255));
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

void BM_ImportPhotoInline(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const QImage image = photo(w, h);
    for (auto _ : state) {
        // A new painting for each pass, so every import meets an empty layer; making and freeing
        // it is part of the time.
        RastrelGPU gpu(w, h);
        gpu.addLayer(QStringLiteral("Photo"));
        QCoro::waitFor(RastrelImport::image(image, gpu, 0, 0, 0, static_cast<LiveConnection*>(nullptr)));
        benchmark::DoNotOptimize(gpu.layers()[0].sources.size());
    }
    // Items are tiles, with partial ones at the edges counted whole: 1500 by 1000 gives 6 * 4 =
    // 24, and 6000 by 4000 gives 24 * 16 = 384.
    state.SetItemsProcessed(qint64(state.iterations()) * ((w + 255) / 256) * ((h + 255) / 256));
}
BENCHMARK(BM_ImportPhotoInline)->Args({1500, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond);

} // namespace
