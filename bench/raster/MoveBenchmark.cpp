// Moving pixels: the preview frame of a soft selection moved by (37, −11) on all cores (the
// composite pass with the move and without it), beside a parallel memcpy of the same tiles as
// the floor; one step of a drag; committing a move; the loupe with nothing dirty. Each at two
// sizes. The parallel ones report the CPU time of all threads too, which a busy machine sways
// less than the wall time.
#include "raster/PaintSelection.h"
#include "raster/RastrelGPU.h"
#include "render/WorkerPool.h"

#include <QCoro/QCoroTask>
#include <QPainterPath>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

using namespace brevant;

namespace {

constexpr int side = TileBuffer::side;
constexpr int columns = 32;

// Premultiplied pixels of every alpha.
void randomFill(uchar* bits, unsigned seed)
{
    std::mt19937 random(seed);
    for (int i = 0; i < side * side; ++i) {
        const unsigned alpha = random() % 256;
        for (int c = 0; c < 3; ++c)
            bits[4 * i + c] = uchar(random() % (alpha + 1));
        bits[4 * i + 3] = uchar(alpha);
    }
}

// A painting of `tiles` tiles, 32 across, with its own buffer at every key.
struct Painting {
    RastrelGPU gpu;
    QList<PixelTile> keys;
    std::shared_ptr<const PaintSelection> selection;

    explicit Painting(int tiles) : gpu(columns * side, (tiles / columns) * side)
    {
        gpu.addLayer(QStringLiteral("Paint"));
        PixelLayer& layer = gpu.layers().last();
        for (const PixelTile& key : gpu.keys(QRectF(0, 0, gpu.width(), gpu.height()))) {
            TileRef tile = gpu.texture();
            randomFill(tile->bits(), unsigned(key.x * 131 + key.y));
            layer.tiles.insert(key, tile);
            keys.append(key);
        }
        // A soft-edged disc over most of the painting: every tile has soft and whole coverage.
        QPainterPath disc;
        disc.addEllipse(QRectF(40.5, 20.5, gpu.width() - 81, gpu.height() - 41));
        selection = std::make_shared<const PaintSelection>(disc);
        gpu.invalidate();
        gpu.flattened();
    }
};

// The floor: the same tiles copied, on all cores.
void BM_MovePreviewMemcpyFloor(benchmark::State& state)
{
    Painting painting(int(state.range(0)));
    std::vector<TileRef> out;
    for (qsizetype i = 0; i < painting.keys.size(); ++i)
        out.push_back(TileBuffer::make());
    const PixelLayer& layer = painting.gpu.layers().last();
    for (auto _ : state) {
        parallelFor(int(painting.keys.size()), 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                std::memcpy(out[size_t(i)]->bits(), layer.tiles.value(painting.keys[i])->bits(), TileBuffer::byteCount);
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * painting.keys.size());
}
BENCHMARK(BM_MovePreviewMemcpyFloor)
    ->Arg(192)
    ->Arg(768)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The whole frame: the composite pass over every key, with the move (1) or without (0).
void BM_MovePreviewFrame(benchmark::State& state)
{
    Painting painting(int(state.range(0)));
    if (state.range(1))
        painting.gpu.previewMove(painting.selection, QPointF(37, -11));
    // The first frame of a preview draws the selection's masks; a drag's later frames reuse them.
    painting.gpu.invalidate();
    painting.gpu.compositeTile({0, 0});
    for (auto _ : state) {
        painting.gpu.invalidate();
        benchmark::DoNotOptimize(painting.gpu.compositeTile({0, 0}));
    }
    state.SetItemsProcessed(state.iterations() * painting.keys.size());
}
BENCHMARK(BM_MovePreviewFrame)
    ->Args({192, 0})
    ->Args({192, 1})
    ->Args({768, 0})
    ->Args({768, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One step of a drag: the preview moved by one more pixel and the tiles it marks recomposited,
// as each pointer move of the gesture does, with the selection's masks already drawn.
void BM_MoveDragFrame(benchmark::State& state)
{
    Painting painting(int(state.range(0)));
    painting.gpu.previewMove(painting.selection, QPointF(37, -11));
    painting.gpu.compositeTile({0, 0});
    int step = 0;
    for (auto _ : state) {
        painting.gpu.previewMove(painting.selection, QPointF(37 + (++step & 1), -11));
        benchmark::DoNotOptimize(painting.gpu.compositeTile({0, 0}));
    }
    state.SetItemsProcessed(state.iterations() * painting.gpu.movement()->keys.size());
}
BENCHMARK(BM_MoveDragFrame)->Arg(192)->Arg(768)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Committing a move of every tile, with the soft selection (1) or the whole layer (0); undone
// outside the timing.
void BM_CommitMove(benchmark::State& state)
{
    Painting painting(int(state.range(0)));
    const QSet<PixelTile> keys(painting.keys.cbegin(), painting.keys.cend());
    const auto mask = state.range(1) ? painting.selection : nullptr;
    for (auto _ : state) {
        painting.gpu.commitMove(0, keys, QPointF(37, -11), mask);
        state.PauseTiming();
        painting.gpu.undo(false);
        painting.gpu.recount();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * painting.keys.size());
}
BENCHMARK(BM_CommitMove)
    ->Args({64, 0})
    ->Args({256, 0})
    ->Args({64, 1})
    ->Args({256, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The loupe with every composite current, across a tile corner, on two painting sizes.
void BM_LoupePixels(benchmark::State& state)
{
    Painting painting(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(painting.gpu.loupePixels(QPointF(256.5, 255.5))));
}
BENCHMARK(BM_LoupePixels)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
