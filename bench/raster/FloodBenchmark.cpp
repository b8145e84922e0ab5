// The automatic selection and the flood fill as queued steps, each at two sizes: a wand click
// with sample-merged on over a painting of three layers, from the step's start to the new
// selection, with the longest stretch the main thread spent without returning to its event
// loop, once with the composites current (as the view leaves them after drawing) and once with
// all of them out of date (right after an undo of the whole image); and a bucket fill of a
// square region.
#include "model/EditorModel.h"
#include "raster/FakePaintSession.h"
#include "raster/PaintFloodFill.h"
#include "raster/PaintSelection.h"

#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace brevant;
using brevant::testing::FakePaintSession;

namespace {

class BenchSession : public FakePaintSession {
public:
    BenchSession(int width, int height, bool merged) : FakePaintSession(width, height), m_merged(merged) { }
    QPointer<EditorModel> model() const override { return m_document.get(); }
    bool sampleMerged() const override { return m_merged; }

private:
    bool m_merged;
    std::unique_ptr<EditorModel> m_document = std::make_unique<EditorModel>(QByteArray());
};

// Fills the pixels of a layer for which `colour` gives a value, tile by tile.
template <typename F> void paintLayer(RastrelGPU& gpu, PixelLayer& layer, F colour)
{
    const int side = TileBuffer::side;
    for (const PixelTile& key : gpu.keys(QRectF(0, 0, gpu.width(), gpu.height()))) {
        TileRef tile = gpu.texture();
        std::memset(tile->bits(), 0, std::size_t(TileBuffer::byteCount));
        bool any = false;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                quint32 word = 0;
                if (colour(key.x * side + x, key.y * side + y, word)) {
                    std::memcpy(tile->bits() + y * TileBuffer::rowBytes + x * 4, &word, 4);
                    any = true;
                }
            }
        if (any)
            layer.tiles.insert(key, tile);
    }
}

// A white ground, scattered opaque discs and a translucent band of strokes.
void paintThreeLayers(RastrelGPU& gpu)
{
    const int size = gpu.width();
    paintLayer(gpu, gpu.layers().last(), [](int, int, quint32& word) {
        word = 0xFFFFFFFFu;
        return true;
    });
    gpu.addLayer(QStringLiteral("Discs"));
    std::mt19937 random(3);
    struct Disc {
        double x, y, r;
    };
    std::vector<Disc> discs;
    for (int i = 0; i < 40; ++i)
        discs.push_back({double(random() % size), double(random() % size), 20.0 + random() % (size / 20)});
    paintLayer(gpu, gpu.layers().last(), [&](int x, int y, quint32& word) {
        for (const Disc& d : discs)
            if (std::hypot(x - d.x, y - d.y) < d.r) {
                word = 0xFF2040C0u;
                return true;
            }
        return false;
    });
    gpu.addLayer(QStringLiteral("Strokes"));
    paintLayer(gpu, gpu.layers().last(), [&](int x, int y, quint32& word) {
        const double wave = size * 0.5 + size * 0.1 * std::sin(x * 0.01);
        if (std::abs(y - wave) < size * 0.02 + 4 * std::sin(x * 0.3)) {
            word = 0x80004080u;
            return true;
        }
        return false;
    });
    gpu.invalidate();
}

// Runs one queued flood to its end and gives the longest time the main thread was away from
// its event loop meanwhile, in milliseconds.
double runStep(BenchSession& session, QPointF point, bool fill)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    beat.start();
    flood(session, point, fill, PaintCombine::replace);
    if (!session.settle())
        std::abort();
    beat.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

void BM_WandSampleMerged(benchmark::State& state)
{
    const int size = int(state.range(0));
    const bool stale = state.range(1) != 0;
    BenchSession session(size, size, true);
    paintThreeLayers(session.gpu());
    session.gpu().flattened();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.setSelectionValue(nullptr);
        if (stale)
            session.gpu().invalidate();
        state.ResumeTiming();
        longest = std::max(longest, runStep(session, QPointF(2.5, 2.5), false));
        if (!session.selection() || !session.message().isEmpty())
            state.SkipWithError("the wand selected nothing");
    }
    state.counters["main_thread_max_ms"] = longest;
}
BENCHMARK(BM_WandSampleMerged)
    ->ArgNames({"side", "stale"})
    ->Args({2048, 0})
    ->Args({4096, 0})
    ->Args({2048, 1})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BucketFill(benchmark::State& state)
{
    const int size = int(state.range(0));
    BenchSession session(size, size, false);
    double longest = 0;
    for (auto _ : state) {
        longest = std::max(longest, runStep(session, QPointF(size / 2.0, size / 2.0), true));
        if (session.changes == 0 || !session.message().isEmpty())
            state.SkipWithError("the fill changed nothing");
        state.PauseTiming();
        session.gpu().undo(false);
        state.ResumeTiming();
    }
    state.counters["main_thread_max_ms"] = longest;
}
BENCHMARK(BM_BucketFill)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
