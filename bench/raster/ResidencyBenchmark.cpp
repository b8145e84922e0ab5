// Tile residency of the raster session, each beside the engine's own floor: loading the tiles of
// a view from inline PNG copies (decoding on the workers, with the longest stretch the main
// thread spent away from its event loop) beside decoding the same tiles on one thread; storing
// and releasing painted tiles out of view; the preview rebuilt after a stroke with its kept
// pieces, beside the full rebuild; and one step's hand-over in the work chain. Two sizes each.
#include "raster/PaintedTile.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>

using namespace brevant;
using namespace brevant::test;

namespace {

constexpr int T = TileBuffer::side;

const QList<QString>& sources()
{
    static const QList<QString> made = [] {
        QList<QString> list;
        for (int i = 0; i < 64; ++i)
            list.append(tileSource(paintedTile(i)));
        return list;
    }();
    return made;
}

struct Bench {
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;

    Bench(int columns, int rows)
    {
        RastrelGPU gpu(columns * T, rows * T);
        gpu.addLayer(QStringLiteral("Paint"));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                gpu.layers()[0].sources.insert({x, y}, sources().at((y * columns + x) % 64));
        session = openSession(model, std::move(gpu));
    }
    RastrelGPU& gpu() { return session->gpu(); }
};

// Runs `task` to its end in the event loop and gives the longest stretch in milliseconds the main
// thread was away from it.
template <typename Result> double runLooped(QCoro::Task<Result>&& task)
{
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        co_await task;
        done = true;
    };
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
    const QCoro::Task<void> running = wrapper();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    beat.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

// Runs `task` to its end in the event loop, waiting in it while the workers decode, and gives the
// main thread's own processor time in milliseconds.
double mainThreadBusy(QCoro::Task<void>&& task)
{
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        co_await task;
        done = true;
    };
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
    };
    const double start = now();
    const QCoro::Task<void> running = wrapper();
    // Blocks while nothing is pending, so waiting costs no processor time.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return now() - start;
}

void BM_EnsureView(benchmark::State& state)
{
    const int side = int(state.range(0)) / T;
    Bench bench(side, side);
    const QSet<PixelTile> keys = bench.gpu().keys(QRectF(0, 0, side * T - 1, side * T - 1));
    double longest = 0;
    double busy = 0;
    int rounds = 0;
    for (auto _ : state) {
        // Every other round without the heartbeat, which costs the main thread time of its own.
        if (++rounds % 2)
            longest = std::max(longest, runLooped(bench.session->ensure(keys, false)));
        else
            busy += mainThreadBusy(bench.session->ensure(keys, false));
        state.PauseTiming();
        if (bench.gpu().layers()[0].tiles.size() != keys.size())
            state.SkipWithError("not every tile loaded");
        bench.gpu().layers()[0].tiles.clear();
        bench.gpu().recount();
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(keys.size());
    state.counters["main_thread_max_ms"] = longest;
    state.counters["main_thread_busy_ms"] = busy / std::max(1, rounds / 2);
}
BENCHMARK(BM_EnsureView)->ArgName("view")->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same tiles' bytes decoded on one thread.
void BM_DecodeTilesOneThread(benchmark::State& state)
{
    const int count = (int(state.range(0)) / T) * (int(state.range(0)) / T);
    QList<QByteArray> bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(QByteArray::fromBase64(sources().at(i % 64).section(QLatin1Char(','), 1).toLatin1()));
    for (auto _ : state) {
        for (const QByteArray& each : bytes)
            benchmark::DoNotOptimize(TilePng::decode(each));
    }
    state.counters["tiles"] = double(count);
}
BENCHMARK(BM_DecodeTilesOneThread)->ArgName("view")->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_EvictPaintedTiles(benchmark::State& state)
{
    const int count = int(state.range(0));
    Bench bench(20, 10);
    bench.gpu().layers()[0].sources.clear();
    bench.gpu().setViewport(QRectF(0, 100 * T, 10, 10)); // nothing in view
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i)
            bench.gpu().importImage(paintedTile(i % 64), 0, (i % 20) * T, (i / 20) * T);
        bench.gpu().layers()[0].sources.clear();
        state.ResumeTiming();
        runLooped(bench.session->evict());
        state.PauseTiming();
        if (!bench.gpu().layers()[0].tiles.isEmpty() || bench.gpu().layers()[0].sources.size() != count)
            state.SkipWithError("not every tile was stored and released");
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(count);
}
BENCHMARK(BM_EvictPaintedTiles)->ArgName("tiles")->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stroke changed 6 tiles since the last rebuild; with `kept` false the kept pieces are thrown
// away first (a new session), which is the full rebuild.
void BM_PreviewAfterStroke(benchmark::State& state)
{
    const int side = int(state.range(0)) / T;
    const bool kept = state.range(1) != 0;
    Bench bench(side, side);
    runLooped(bench.session->previewImage());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<RastrelSession> session = bench.session;
        if (!kept) {
            EditorModel* model = &bench.model;
            session = openSession(*model, bench.gpu());
        }
        RastrelGPU& gpu = session->gpu();
        for (int i = 0; i < 6; ++i) {
            const PixelTile key{(round * 7 + i) % side, (round * 3) % side};
            gpu.importImage(paintedTile(round + i), 0, key.x * T, key.y * T);
            gpu.layers()[0].sources.remove(key);
        }
        ++round;
        state.ResumeTiming();
        runLooped(session->previewImage());
        if (!kept) {
            state.PauseTiming();
            bench.model.setPixelEditor(bench.session);
            state.ResumeTiming();
        }
    }
    state.counters["tiles"] = double(side) * side;
}
BENCHMARK(BM_PreviewAfterStroke)
    ->ArgNames({"side", "kept"})
    ->Args({8192, 1})
    ->Args({16384, 1})
    ->Args({8192, 0})
    ->Args({16384, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One step's hand-over: steps that do nothing, queued together and run to the end.
void BM_ChainHandOver(benchmark::State& state)
{
    const int count = int(state.range(0));
    Bench bench(1, 1);
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            bench.session->enqueue([&ran]() -> QCoro::Task<void> {
                ++ran;
                co_return;
            });
        if (!drain(*bench.session))
            std::abort();
    }
    if (ran != count * int(state.iterations()))
        state.SkipWithError("steps were skipped");
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_ChainHandOver)->ArgName("steps")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
