// Documents whose cost once grew faster than their size, each at two sizes so that the
// growth shows: nested clipping frames (the frames and an ellipse, composed from a cold
// renderer at 2x), one story linked through a booklet of frames (every page drawn in
// turn by one renderer from nothing, as the thumbnail queue does, at 1,000 characters a
// frame), and layers with every effect at the top of its slider, drawn from nothing and
// again after one of them moved. Counters: nodes painted, layer
// images made and the process's peak resident size (meaningful when a benchmark runs
// alone: --benchmark_filter).
#include "render/StressDocuments.h"

#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace brevant;

namespace {

PageRenderer::Services services()
{
    static const PageRenderer::Services s = rendererServices();
    return s;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

void report(benchmark::State& state, const PageRenderer& renderer)
{
    state.counters["paints"] = double(renderer.paintCount());
    state.counters["layer_images"] = double(renderer.layerImagesMade());
    state.counters["peak_MB"] = peakMegabytes();
}

// Argument: the depth of the chain.
void BM_ClipChain(benchmark::State& state)
{
    const QJsonObject doc = stress::clipChain(int(state.range(0)), 400, 1.5);
    for (auto _ : state) {
        PageRenderer renderer(false, services());
        auto image = renderer.composition(doc, QStringLiteral("P"), 2, false);
        if (!image)
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
        report(state, renderer);
    }
}
BENCHMARK(BM_ClipChain)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the frames of the booklet, and the font: 0 for one that story lines lay out
// (the default), 1 for one our own layout does.
void BM_LinkedStory(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const QString font = state.range(1) ? QStringLiteral("DejaVu Sans") : QStringLiteral("DM Sans");
    int round = 0;
    for (auto _ : state) {
        // A story of its own each time: nothing of it is laid out yet.
        state.PauseTiming();
        QJsonObject doc = stress::linkedStory(frames, 1000 * frames, font);
        QJsonObject first = doc.value(QStringLiteral("t00000")).toObject();
        first.insert(QStringLiteral("text"), QString::number(++round) + first.value(QStringLiteral("text")).toString());
        doc.insert(QStringLiteral("t00000"), first);
        state.ResumeTiming();
        PageRenderer renderer(false, services());
        for (int i = 0; i < frames; ++i) {
            auto image = renderer.composition(doc, QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')), 0.5, false);
            if (!image)
                state.SkipWithError("no image");
            benchmark::DoNotOptimize(image);
        }
        report(state, renderer);
    }
}
BENCHMARK(BM_LinkedStory)
    ->Args({50, 0})
    ->Args({100, 0})
    ->Args({50, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Argument: the layers.
void BM_EffectMaxima(benchmark::State& state)
{
    const QJsonObject doc = stress::effectMaxima(int(state.range(0)));
    for (auto _ : state) {
        PageRenderer renderer(false, services());
        auto image = renderer.composition(doc, QStringLiteral("P"), 1, false);
        if (!image)
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
        report(state, renderer);
    }
}
BENCHMARK(BM_EffectMaxima)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page drawn again after one of its layers moved (timed alone): the layer
// images that stayed in the renderer's caches are not made again. Argument: the layers.
void BM_EffectMaximaRedraw(benchmark::State& state)
{
    QJsonObject doc = stress::effectMaxima(int(state.range(0)));
    PageRenderer renderer(false, services());
    if (!renderer.composition(doc, QStringLiteral("P"), 1, false))
        state.SkipWithError("no image");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QJsonObject moved = doc.value(QStringLiteral("n00000")).toObject();
        moved.insert(QStringLiteral("x"), 4 + (++round % 2));
        doc.insert(QStringLiteral("n00000"), moved);
        const qsizetype made = renderer.layerImagesMade();
        state.ResumeTiming();
        auto image = renderer.composition(doc, QStringLiteral("P"), 1, false);
        if (!image)
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
        state.counters["layer_images_again"] = double(renderer.layerImagesMade() - made);
        state.counters["peak_MB"] = peakMegabytes();
    }
}
BENCHMARK(BM_EffectMaximaRedraw)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
