// Compositor kernels on a 1000 × 1000 image: the costs behind every layer effect.
#include "render/Compositor.h"

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Each benchmark builds its input from the pattern generator before the timed loop, so only the
// kernel call is measured, and DoNotOptimize keeps its unused result from being discarded. The
// shared area sets the size of the input and, except for morphology, the region passed to the
// kernel.
const QRect kArea(0, 0, 1000, 1000);

RenderImage pattern(uint32_t seed)
{
    RenderImage img = RenderImage::blank(kArea);
    for (int y = 0; y < kArea.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.pixels().scanLine(y));
        // Alpha runs through all 256 values along a row, so clear, partial and opaque pixels are
        // covered: with seed 1 and y 0, x 254 gives 255 and x 255 wraps to 0. Premultiplying keeps
        // each colour channel no greater than its alpha.
        for (int x = 0; x < kArea.width(); ++x)
            row[x] = qPremultiply(qRgba(int((x * 7 + seed) & 255), int((y * 3 + seed) & 255), int((x ^ y) & 255),
                                        int((x + y + seed) % 256)));
    }
    return img;
}

void BM_Blend(benchmark::State& state)
{
    const RenderImage top = pattern(1), bottom = pattern(2);
    const auto mode = BlendMode(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(blend(top, bottom, mode, kArea));
    // One item is one pixel, a million per iteration.
    state.SetItemsProcessed(state.iterations() * kArea.width() * kArea.height());
}
BENCHMARK(BM_Blend)
    ->Arg(int(BlendMode::normal))
    ->Arg(int(BlendMode::multiply))
    ->Arg(int(BlendMode::softLight))
    ->Arg(int(BlendMode::luminosity))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Transform(benchmark::State& state)
{
    const RenderImage img = pattern(3);
    QTransform t;
    // QTransform applies the last call first: the centre moves to the origin, turns, then moves
    // back, so (500, 500) stays put at any angle.
    t.translate(500, 500).rotate(double(state.range(0))).translate(-500, -500);
    const Sampling sampling = state.range(1) ? Sampling::high : Sampling::bilinear;
    for (auto _ : state)
        benchmark::DoNotOptimize(transformed(img, t, kArea, sampling));
    state.SetItemsProcessed(state.iterations() * kArea.width() * kArea.height());
}
BENCHMARK(BM_Transform)->Args({0, 0})->Args({17, 0})->Args({17, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianBlur(benchmark::State& state)
{
    const RenderImage img = pattern(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(gaussianBlur(img, double(state.range(0)), kArea));
}
BENCHMARK(BM_GaussianBlur)->Arg(2)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Morphology(benchmark::State& state)
{
    const RenderImage img = pattern(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(morphology(img, double(state.range(0)), Morphology::maximum));
}
BENCHMARK(BM_Morphology)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
