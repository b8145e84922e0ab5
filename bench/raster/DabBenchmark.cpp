// Brush dabs: round dabs of 12, 64 and 256 pixels on one thread, beside libmypaint drawing the
// same dabs on its fixed tiled surface; a 512 × 512 bitmap tip drawn at 64 pixels; one pointer
// frame of 60 and 120 samples of a 64-pixel brush with four-way symmetry on all cores; one dab
// of 4,096 pixels over 256 tiles.
#include "raster/DabKernel.h"
#include "raster/PaintStroke.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <cmath>
#include <mypaint-fixed-tiled-surface.h>
#include <omp.h>

using namespace brevant;

namespace {

// Dabs per timed iteration; it also scales the item counts, so the reported rates are dabs per
// second.
constexpr int batch = 64;

// The colour 0.8, 0.3, 0.1 and the values 0.5 and 0.8 are repeated by hand in libmypaintDabs.
// Change both together, or the two series stop drawing the same dabs.
PixelDab roundDab(float x, float y, float size)
{
    return PixelDab{{x, y}, size, 0.5f, {0.8f, 0.3f, 0.1f, 1}, {0.8f, 0, 1, 0}, {1, 1, 0, 0}, {x, y, 0, 0}};
}

// Centres step through an 8 × 8 grid of fractional offsets, so the dabs fall on varied subpixel
// positions while staying near (128, 128): dab 0 sits there exactly, dab 63 at (130.59, 130.03).
std::vector<PixelDab> dabsOf(float size)
{
    std::vector<PixelDab> dabs;
    for (int i = 0; i < batch; ++i)
        dabs.push_back(roundDab(128 + float(i % 8) * 0.37f, 128 + float(i / 8) * 0.29f, size));
    return dabs;
}

void roundDabs(benchmark::State& state)
{
    auto tile = TileBuffer::make();
    const std::vector<PixelDab> dabs = dabsOf(float(state.range(0)));
    DabInputs in;
    for (auto _ : state) {
        drawDabs(*tile, dabs, in);
        benchmark::DoNotOptimize(tile->bits());
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(roundDabs)->Name("Dabs/round")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void libmypaintDabs(benchmark::State& state)
{
    // Holds libmypaint's OpenMP work to the calling thread, to match the single-threaded round
    // dabs.
    omp_set_num_threads(1);
    MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(256, 256);
    MyPaintSurface* paint = mypaint_fixed_tiled_surface_interface(surface);
    // libmypaint takes a radius where PixelDab takes a size, so 64 becomes 32.
    const float radius = float(state.range(0)) / 2;
    for (auto _ : state) {
        // Between begin and end libmypaint only queues dabs per tile; the pixels are rendered at
        // the end call, which therefore has to stay inside the timed loop.
        mypaint_surface_begin_atomic(paint);
        for (int i = 0; i < batch; ++i)
            mypaint_surface_draw_dab(paint, 128 + float(i % 8) * 0.37f, 128 + float(i / 8) * 0.29f, radius, 0.8f, 0.3f,
                                     0.1f, 0.5f, 0.8f, 1, 1, 0, 0, 0);
        mypaint_surface_end_atomic(paint, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    mypaint_surface_unref(paint);
}
BENCHMARK(libmypaintDabs)->Name("Dabs/libmypaint")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void bitmapTip(benchmark::State& state)
{
    QByteArray bytes(512 * 512, '\0');
    // A disc of radius 250 with an uneven pattern inside and zero outside: (300, 200) gives 484 &
    // 255 = 228, while the corner (0, 0) lies about 361 from the centre and stays 0.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            bytes[y * 512 + x] = char(std::hypot(x - 255.5, y - 255.5) < 250 ? (x ^ y) & 0xFF : 0);
    DabBitmap tip = DabBitmap::decode(QJsonObject{{QStringLiteral("width"), 512},
                                                  {QStringLiteral("height"), 512},
                                                  {QStringLiteral("alpha"), QString::fromLatin1(bytes.toBase64())}});
    // Built once before the loop, so the timing covers drawing alone.
    tip.buildLevels();
    auto tile = TileBuffer::make();
    std::vector<PixelDab> dabs = dabsOf(64);
    for (PixelDab& dab : dabs)
        dab.tip[3] = 1;
    DabInputs in;
    in.tip = &tip;
    for (auto _ : state) {
        drawDabs(*tile, dabs, in);
        benchmark::DoNotOptimize(tile->bits());
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(bitmapTip)->Name("Dabs/bitmapTip512at64")->Unit(benchmark::kMicrosecond);

// One frame of pointer samples painted and cancelled, so every iteration starts from blank.
void pointerFrame(benchmark::State& state)
{
    RastrelGPU gpu(2048, 2048);
    gpu.addLayer(QStringLiteral("Paint"));
    PaintStroke stroke(gpu);
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 64;
    brush.spacing = 0.15;
    QList<BrushSample> samples;
    // Samples lie 9.6 pixels apart, the size 64 times the spacing 0.15, along the unit direction
    // (0.8, 0.6). Even the last of 120, near (1114, 985), stays inside the canvas.
    for (int i = 0; i < state.range(0); ++i) {
        BrushSample sample;
        sample.point = QPointF(200 + i * 9.6 * 0.8, 300 + i * 9.6 * 0.6);
        samples.append(sample);
    }
    for (auto _ : state) {
        stroke.begin(brush, false, false, SmudgeMode::pull, {}, nullptr, PaintSymmetry::quad, false);
        stroke.samples(samples);
        stroke.end(true);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Wall time is reported because the calling thread's CPU time would miss work done on other
// threads.
BENCHMARK(pointerFrame)->Name("Stroke/quadFrame")->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

void largestDab(benchmark::State& state)
{
    RastrelGPU gpu(4096, 4096);
    gpu.addLayer(QStringLiteral("Paint"));
    PaintStroke stroke(gpu);
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 4096;
    BrushSample sample;
    // Centred, the dab's square spans the canvas exactly, 16 × 16 tiles.
    sample.point = QPointF(2048, 2048);
    for (auto _ : state) {
        stroke.begin(brush, false, false, SmudgeMode::pull, {}, nullptr, PaintSymmetry::none, false);
        stroke.samples({sample});
        stroke.end(true);
    }
}
BENCHMARK(largestDab)->Name("Stroke/dab4096")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
