// Merging a collaborator's painting: tiles that both sides changed in different words, merged on
// all cores, beside a parallel memcmp of the same words as the floor; and tiles only the
// collaborator changed, which are taken by reference without touching a pixel. Each at two sizes.
#include "raster/PixelArchive.h"
#include "raster/RastrelGPU.h"
#include "render/WorkerPool.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

using namespace brevant;

namespace {

constexpr int side = TileBuffer::side;
constexpr int columns = 16;
using Pixels = QHash<QString, std::shared_ptr<const TilePixels>>;

TilePixels randomWords(unsigned seed)
{
    std::mt19937 random(seed);
    TilePixels words(static_cast<size_t>(RastrelGPU::tileWords));
    for (std::uint32_t& word : words)
        word = std::uint32_t(random());
    return words;
}

PixelArchive::Layer paintLayer()
{
    PixelArchive::Layer layer;
    layer.id = QStringLiteral("L");
    layer.name = QStringLiteral("Paint");
    return layer;
}

// `tiles` tiles, 16 across; the collaborator changed the top rows of every tile and the local
// side, which edited every tile since, the bottom rows.
struct BothChanged {
    PixelArchive base;
    PixelArchive remote;
    Pixels pixels;
    std::vector<TilePixels> locals;
    RastrelGPU gpu;

    explicit BothChanged(int tiles)
        : base(make(tiles, QStringLiteral("b"))), remote(make(tiles, QStringLiteral("r"))), gpu(layersFromArchive(base))
    {
        PixelLayer& layer = gpu.layers()[0];
        for (int i = 0; i < tiles; ++i) {
            TilePixels b = randomWords(unsigned(i));
            TilePixels r = b;
            TilePixels l = b;
            for (size_t at = 0; at < 64 * size_t(side); ++at)
                r[at] ^= 0x01010101u;
            for (size_t at = 192 * size_t(side); at < r.size(); ++at)
                l[at] ^= 0x02020202u;
            pixels.insert(base.layers[0].tiles[i].src, std::make_shared<const TilePixels>(std::move(b)));
            pixels.insert(remote.layers[0].tiles[i].src, std::make_shared<const TilePixels>(std::move(r)));
            const PixelTile key{i % columns, i / columns};
            TileRef buffer = gpu.texture();
            std::memcpy(buffer->bits(), l.data(), size_t(TileBuffer::byteCount));
            layer.tiles.insert(key, buffer);
            layer.sources.remove(key);
            locals.push_back(std::move(l));
        }
    }

    static PixelArchive make(int tiles, const QString& prefix)
    {
        PixelArchive archive;
        archive.width = columns * side;
        archive.height = ((tiles + columns - 1) / columns) * side;
        archive.layers.append(paintLayer());
        for (int i = 0; i < tiles; ++i)
            archive.layers[0].tiles.append(
                {i % columns, i / columns, QStringLiteral("data:image/png;base64,%1%2").arg(prefix).arg(i)});
        return archive;
    }
};

// Merging again gives the same tiles: the local side then holds the merged words, which still
// differ from the base only where one side changed them.
void BM_MergeBothChanged(benchmark::State& state)
{
    BothChanged sides(int(state.range(0)));
    for (auto _ : state) {
        sides.gpu.mergeTiles(sides.base, sides.remote, sides.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeBothChanged)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same three inputs read in full on all cores (memcmp of the base and the local
// words against equal copies, so that neither stops early) and nothing written.
void BM_MergeMemcmpFloor(benchmark::State& state)
{
    BothChanged sides(int(state.range(0)));
    std::vector<TilePixels> copies;
    std::vector<const TilePixels*> bases;
    for (const PixelArchive::Tile& tile : sides.base.layers[0].tiles) {
        bases.push_back(sides.pixels.value(tile.src).get());
        copies.push_back(*bases.back());
    }
    std::vector<TilePixels> localCopies = sides.locals;
    for (auto _ : state) {
        std::atomic<int> differing{0};
        parallelFor(int(bases.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const size_t n = size_t(TileBuffer::byteCount);
                differing += std::memcmp(bases[size_t(i)]->data(), copies[size_t(i)].data(), n) != 0;
                differing += std::memcmp(sides.locals[size_t(i)].data(), localCopies[size_t(i)].data(), n) != 0;
            }
        });
        benchmark::DoNotOptimize(differing.load());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeMemcmpFloor)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// `tiles` tiles, 100 across, that only the collaborator changed; the local side holds the base's
// sources. Merging back and forth takes each reference in turn.
void BM_MergeRemoteOnly(benchmark::State& state)
{
    const int tiles = int(state.range(0));
    constexpr int across = 100;
    PixelArchive base;
    base.width = across * side;
    base.height = ((tiles + across - 1) / across) * side;
    base.layers.append(paintLayer());
    PixelArchive remote = base;
    for (int i = 0; i < tiles; ++i) {
        const QString key = QStringLiteral("%1").arg(i);
        base.layers[0].tiles.append({i % across, i / across, QStringLiteral("data:image/png;base64,b") + key});
        remote.layers[0].tiles.append({i % across, i / across, QStringLiteral("data:image/png;base64,r") + key});
    }
    RastrelGPU gpu = layersFromArchive(base);
    const Pixels pixels;
    bool forth = true;
    for (auto _ : state) {
        if (forth)
            gpu.mergeTiles(base, remote, pixels);
        else
            gpu.mergeTiles(remote, base, pixels);
        forth = !forth;
    }
    state.SetItemsProcessed(state.iterations() * tiles);
}
BENCHMARK(BM_MergeRemoteOnly)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
