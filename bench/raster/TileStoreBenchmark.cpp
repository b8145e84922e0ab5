// The tile store: a copy-on-write tile beside a plain memcpy and pixman's copy, filling and
// snapshotting whole images of two sizes, and the history's bookkeeping on a full image.
#include "raster/RastrelGPU.h"
#include "render/WorkerPool.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <pixman.h>
#include <vector>

using namespace brevant;

namespace {

void fillPattern(TileBuffer& tile, int seed)
{
    auto* words = reinterpret_cast<quint32*>(tile.bits());
    for (int i = 0; i < TileBuffer::side * TileBuffer::side; ++i)
        words[i] = quint32(i * 2654435761u + quint32(seed)) | 0xFF000000u;
}

// The floor: one tile's bytes copied.
void BM_TileMemcpy(benchmark::State& state)
{
    std::vector<uchar> from(TileBuffer::byteCount, 7), to(TileBuffer::byteCount);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), TileBuffer::byteCount);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * TileBuffer::byteCount);
}
BENCHMARK(BM_TileMemcpy);

// What every writer does before it draws: a fresh tile from the allocator, the old bytes copied in.
void BM_FreshTileWithCopy(benchmark::State& state)
{
    RastrelGPU gpu(4096, 4096);
    TileRef old = TileBuffer::make();
    fillPattern(*old, 1);
    int made = 0;
    for (auto _ : state) {
        TileRef fresh = gpu.texture();
        std::memcpy(fresh->bits(), old->bits(), TileBuffer::byteCount);
        benchmark::DoNotOptimize(fresh->bits());
        if (++made == 1024) {
            gpu.recount(); // nothing holds the tiles: the budget comes back
            made = 0;
        }
    }
    state.SetBytesProcessed(state.iterations() * TileBuffer::byteCount);
}
BENCHMARK(BM_FreshTileWithCopy);

// The peer: pixman allocating a tile image and copying another into it.
void BM_PixmanFreshTileWithCopy(benchmark::State& state)
{
    TileRef old = TileBuffer::make();
    fillPattern(*old, 1);
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8b8g8r8, TileBuffer::side, TileBuffer::side,
                                                      reinterpret_cast<uint32_t*>(old->bits()), TileBuffer::rowBytes);
    for (auto _ : state) {
        pixman_image_t* fresh = pixman_image_create_bits(PIXMAN_a8b8g8r8, TileBuffer::side, TileBuffer::side, nullptr,
                                                         TileBuffer::rowBytes);
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, fresh, 0, 0, 0, 0, 0, 0, TileBuffer::side,
                                 TileBuffer::side);
        benchmark::DoNotOptimize(pixman_image_get_data(fresh));
        pixman_image_unref(fresh);
    }
    pixman_image_unref(source);
    state.SetBytesProcessed(state.iterations() * TileBuffer::byteCount);
}
BENCHMARK(BM_PixmanFreshTileWithCopy);

QList<PixelTile> allTiles(const RastrelGPU& gpu)
{
    QList<PixelTile> keys;
    for (const PixelTile& key : gpu.keys(QRectF(0, 0, gpu.width(), gpu.height())))
        keys.append(key);
    return keys;
}

// Every tile of an image made and filled: allocation on the calling thread, pixels in parallel.
void BM_FillImage(benchmark::State& state)
{
    const int side = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        RastrelGPU gpu(side, side);
        const QString id = gpu.addLayer(QStringLiteral("Paint"));
        const QList<PixelTile> keys = allTiles(gpu);
        state.ResumeTiming();
        std::vector<TileRef> fresh;
        fresh.reserve(keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i)
            fresh.push_back(gpu.texture());
        parallelFor(int(keys.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                fillPattern(*fresh[i], i);
        });
        PixelLayer* layer = gpu.layer(id);
        for (qsizetype i = 0; i < keys.size(); ++i)
            layer->tiles.insert(keys[i], fresh[i]);
        benchmark::DoNotOptimize(layer->tiles.size());
        state.PauseTiming();
        layer->tiles.clear();
        fresh.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4);
}
BENCHMARK(BM_FillImage)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole-image pixel action: a checkpoint, then every tile replaced by a fresh copy.
void BM_SnapshotImage(benchmark::State& state)
{
    const int side = int(state.range(0));
    RastrelGPU gpu(side, side);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    const QList<PixelTile> keys = allTiles(gpu);
    for (const PixelTile& key : keys) {
        TileRef tile = gpu.texture();
        fillPattern(*tile, key.x * 31 + key.y);
        gpu.layer(id)->tiles.insert(key, tile);
    }
    const QHash<PixelTile, TileRef> original = gpu.layer(id)->tiles;
    std::vector<TileRef> fresh(keys.size());
    for (auto _ : state) {
        gpu.checkpoint();
        PixelLayer* layer = gpu.layer(id);
        for (qsizetype i = 0; i < keys.size(); ++i)
            fresh[i] = gpu.texture();
        parallelFor(int(keys.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                std::memcpy(fresh[i]->bits(), original.value(keys[i])->bits(), TileBuffer::byteCount);
        });
        for (qsizetype i = 0; i < keys.size(); ++i)
            layer->tiles.insert(keys[i], fresh[i]);
        state.PauseTiming();
        // Back to the original tiles, which every saved list shares, so the budget holds.
        layer->tiles = original;
        std::fill(fresh.begin(), fresh.end(), nullptr);
        gpu.recount();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * qint64(side) * side * 4);
}
BENCHMARK(BM_SnapshotImage)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// An image of 2,000 resident tiles whose history is full: 1,872 loaded tiles and 128 strokes
// that each painted one more.
struct FullHistory {
    RastrelGPU gpu{12288, 12288};
    QString id = gpu.addLayer(QStringLiteral("Paint"));

    explicit FullHistory(int resident = 2000, int strokes = 128)
    {
        PixelLayer* layer = gpu.layer(id);
        const int perRow = 48;
        for (int i = 0; i < resident - strokes; ++i)
            layer->tiles.insert({i % perRow, i / perRow}, gpu.texture());
        for (int i = resident - strokes; i < resident; ++i) {
            gpu.setPainting(true);
            const PixelTile key{i % perRow, i / perRow};
            gpu.created().insert(key);
            layer->tiles.insert(key, gpu.texture());
            gpu.setPainting(false);
            gpu.recordTileStep();
        }
    }
};

void BM_Checkpoint(benchmark::State& state)
{
    FullHistory image;
    for (auto _ : state) {
        image.gpu.checkpoint();
        state.PauseTiming();
        image.gpu.undo(false);
        state.ResumeTiming();
    }
    state.counters["steps"] = double(image.gpu.history().size());
}
BENCHMARK(BM_Checkpoint)->Unit(benchmark::kMicrosecond);

// Undo and redo of a layer-list step on top of the full history (the heavier kind: every
// resident tile is marked dirty).
void BM_UndoRedo(benchmark::State& state)
{
    const bool redo = state.range(0) != 0;
    FullHistory image;
    image.gpu.checkpoint();
    for (auto _ : state) {
        if (redo) {
            state.PauseTiming();
            image.gpu.undo(false);
            state.ResumeTiming();
            image.gpu.undo(true);
        } else {
            image.gpu.undo(false);
            state.PauseTiming();
            image.gpu.undo(true);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_UndoRedo)->ArgName("redo")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Recount(benchmark::State& state)
{
    FullHistory image;
    for (auto _ : state)
        image.gpu.recount();
    state.counters["tiles"] = double(image.gpu.residentBytes() / RastrelGPU::tileBytes);
}
BENCHMARK(BM_Recount)->Unit(benchmark::kMicrosecond);

// Eviction under the budget: 64 saved tiles dropped one by one from an image of 500 or 2,000
// resident tiles (each drop recounts, so the cost per drop follows the resident count).
void BM_EvictTiles(benchmark::State& state)
{
    const int resident = int(state.range(0));
    FullHistory image(resident, 0);
    PixelLayer* layer = image.gpu.layer(image.id);
    QList<PixelTile> evicted;
    for (int i = 0; i < 64; ++i) {
        evicted.append({i % 48, i / 48});
        layer->sources.insert(evicted.last(), QStringLiteral("data:image/png;base64,%1").arg(i));
    }
    for (auto _ : state) {
        for (const PixelTile& key : evicted)
            image.gpu.drop(key);
        state.PauseTiming();
        for (const PixelTile& key : evicted)
            layer->tiles.insert(key, image.gpu.texture());
        image.gpu.recount();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * evicted.size());
}
BENCHMARK(BM_EvictTiles)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
