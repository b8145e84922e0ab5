// The dab sampler: a stroke of 2,000 samples (and one of 500, for the growth) at sizes 12, 64
// and 256 with spacing 0.15, (a) without dynamics and (b) with full dynamics, dabs per second on
// one thread, beside libmypaint's stroke_to of the same samples on a surface that only counts.
// The whole stroke: the sampler feeding a paint stroke on a 4,096 × 4,096 image, beside
// libmypaint drawing the same dabs on its fixed tiled surface and beside the memory floor, one
// read and one write of the bytes under every dab's bounding square.
#include "brushes/BrushDabSampler.h"
#include "brushes/BrushEngine.h"
#include "raster/PaintStroke.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>
#include <vector>

using namespace brevant;

namespace {

// Shared by brushOf and mypaintBrush, so both samplers space their dabs alike; changing one side
// alone would spoil the comparison.
constexpr double kSpacing = 0.15;

// A wave across the image with the pressure rising and falling.
QList<BrushSample> strokeSamples(int count)
{
    QList<BrushSample> samples;
    for (int i = 0; i < count; ++i) {
        // t stops just short of 1, at 0.998 for 500 samples, so x stays within 200 to 3,900 and y
        // within 848 to 3,248, inside the 4,096 image. Both counts follow nearly the same path,
        // only sampled more or less densely.
        const double t = double(i) / count;
        BrushSample sample;
        sample.point = QPointF(200 + 3700 * t, 2048 + 1200 * std::sin(t * 12));
        sample.pressure = 0.3 + 0.7 * std::fabs(std::sin(t * 20));
        sample.tiltX = 20 * std::cos(t * 7);
        sample.tiltY = 10;
        sample.time = 1 + i * 0.004;
        samples.append(sample);
    }
    return samples;
}

BrushDynamicChannel pressured(double jitter) { return {QStringLiteral("pen pressure"), 25, jitter, 0.1}; }

BrushSettings brushOf(double size, bool dynamics)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = size;
    brush.spacing = kSpacing;
    if (!dynamics)
        return brush;
    BrushDynamics d;
    // Six channels share one setting; scatter is set apart, with a jitter of 0.5 instead of 0.3.
    for (BrushDynamicChannel* channel : {&d.size, &d.angle, &d.roundness, &d.opacity, &d.flow, &d.countDynamics})
        *channel = pressured(0.3);
    d.scatter = pressured(0.5);
    d.bothAxes = true;
    d.count = 4;
    d.color.hue = 0.05;
    d.color.saturation = 0.2;
    d.color.brightness = 0.2;
    d.texture = BrushDynamics::Texture{
        {8, 8, QByteArray(64, '\x80')}, 1, 0.7, 0, 0, false, false, QStringLiteral("multiply"), pressured(0.2)};
    // A default dual goes in first because the lines below write through it. The first value of
    // its shape scales with the brush: 4 at size 12, about 85 at 256.
    d.dual = BrushDynamics::Dual{};
    d.dual->shape = {size / 3, 30, 0.5, 0.8};
    d.dual->count = 3;
    d.dual->useScatter = true;
    d.dual->scatterDynamics = pressured(0.4);
    d.dual->countDynamics = pressured(0.3);
    brush.dynamics = d;
    return brush;
}

// Lays the whole stroke ahead of the timed loops of libmypaintDabs and bandwidthFloor, starting
// from the same seed as samplerAlone.
QList<BrushDab> dabsOf(const BrushSettings& brush, const QList<BrushSample>& samples)
{
    BrushDabSampler sampler(brush, 12345);
    QList<BrushDab> dabs;
    for (const BrushSample& sample : samples)
        dabs.append(sampler.push(sample));
    return dabs;
}

void samplerAlone(benchmark::State& state, bool dynamics)
{
    const BrushSettings brush = brushOf(double(state.range(0)), dynamics);
    const QList<BrushSample> samples = strokeSamples(int(state.range(1)));
    qint64 dabs = 0;
    for (auto _ : state) {
        // A new sampler each time starts from the same seed with nothing left of the previous
        // stroke, at the price of timing its construction too.
        BrushDabSampler sampler(brush, 12345);
        for (const BrushSample& sample : samples) {
            const QList<BrushDab> laid = sampler.push(sample);
            dabs += laid.size();
            benchmark::DoNotOptimize(laid.constData());
        }
    }
    // The count is summed over all iterations, and kIsRate divides it by the elapsed time, giving
    // dabs per second however many iterations ran.
    state.counters["dabs"] = benchmark::Counter(double(dabs), benchmark::Counter::kIsRate);
}
void plainSampler(benchmark::State& state) { samplerAlone(state, false); }
void dynamicSampler(benchmark::State& state) { samplerAlone(state, true); }

// Args puts the size in range(0) and the sample count in range(1), the order samplerAlone and
// libmypaintStroke read. The six cases run from {12, 500} to {256, 2000}.
void strokeArgs(benchmark::internal::Benchmark* bench)
{
    for (const int samples : {500, 2000})
        for (const int size : {12, 64, 256})
            bench->Args({size, samples});
    bench->Unit(benchmark::kMicrosecond);
}
BENCHMARK(plainSampler)->Name("DabSampler/plain")->Apply(strokeArgs);
BENCHMARK(dynamicSampler)->Name("DabSampler/dynamics")->Apply(strokeArgs);

// A libmypaint surface that only counts the dabs it is given.
struct CountingSurface {
    // Has to stay the first member: countDab receives a pointer to it and casts that back to the
    // whole CountingSurface.
    MyPaintSurface surface;
    qint64 dabs = 0;
};

int countDab(MyPaintSurface* self, float, float, float, float, float, float, float, float, float, float, float, float,
             float)
{
    ++reinterpret_cast<CountingSurface*>(self)->dabs;
    // Non-zero tells libmypaint that the dab changed the surface.
    return 1;
}
void noColour(MyPaintSurface*, float, float, float, float* r, float* g, float* b, float* a) { *r = *g = *b = *a = 0; }
void noAtomic(MyPaintSurface*) { }
void noEnd(MyPaintSurface*, MyPaintRectangle*) { }

MyPaintBrush* mypaintBrush(double size, bool dynamics)
{
    MyPaintBrush* brush = mypaint_brush_new();
    mypaint_brush_from_defaults(brush);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, float(std::log(size / 2)));
    // Spacing by diameter turned into dabs per radius: 0.15 gives 1 / 0.3, about 3.33. The next
    // two rates would add to this one, so they are zero.
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_ACTUAL_RADIUS, float(1 / (2 * kSpacing)));
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_BASIC_RADIUS, 0);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_SECOND, 0);
    if (dynamics) {
        mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_OFFSET_BY_RANDOM, 0.5f);
        mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_BY_RANDOM, 0.3f);
    }
    return brush;
}

void libmypaintStroke(benchmark::State& state, bool dynamics)
{
    MyPaintBrush* brush = mypaintBrush(double(state.range(0)), dynamics);
    const QList<BrushSample> samples = strokeSamples(int(state.range(1)));
    CountingSurface counting;
    // Filled by position: the draw, colour, begin and end callbacks, no destroy or save function,
    // and a reference count of 1. The surface lives on the stack, so nothing here unreferences it.
    counting.surface = {countDab, noColour, noAtomic, noEnd, nullptr, nullptr, 1};
    for (auto _ : state) {
        mypaint_brush_reset(brush);
        for (const BrushSample& sample : samples)
            mypaint_brush_stroke_to(brush, &counting.surface, float(sample.point.x()), float(sample.point.y()),
                                    float(sample.pressure), 0, 0, 0.004);
    }
    state.counters["dabs"] = benchmark::Counter(double(counting.dabs), benchmark::Counter::kIsRate);
    mypaint_brush_unref(brush);
}
void libmypaintPlain(benchmark::State& state) { libmypaintStroke(state, false); }
void libmypaintDynamic(benchmark::State& state) { libmypaintStroke(state, true); }
BENCHMARK(libmypaintPlain)->Name("DabSampler/libmypaint plain")->Apply(strokeArgs);
BENCHMARK(libmypaintDynamic)->Name("DabSampler/libmypaint random")->Apply(strokeArgs);

// The engine's dabs, counted on their way to the stroke.
struct CountingDabs final : BrushDabs {
    // The dabs pointer leads into the CountingDabs that made the sampler, which therefore has to
    // outlive it. The inner sampler's dabs pass through unchanged, so counting does not alter what
    // is painted.
    struct Sampler final : DabSampler {
        std::unique_ptr<DabSampler> inner;
        qint64* dabs;
        QList<BrushDab> push(const BrushSample& sample) override
        {
            QList<BrushDab> laid = inner->push(sample);
            *dabs += laid.size();
            return laid;
        }
    };
    BrushDabs* engine = nullptr;
    qint64 dabs = 0;
    std::unique_ptr<DabSampler> sampler(const BrushSettings& settings, quint32 seed) override
    {
        auto sampler = std::make_unique<Sampler>();
        sampler->inner = engine->sampler(settings, seed);
        sampler->dabs = &dabs;
        return sampler;
    }
    BrushEffects effects(const BrushSettings& settings) override { return engine->effects(settings); }
};

void wholeStroke(benchmark::State& state, bool dynamics)
{
    registerBrushEngine();
    CountingDabs counting;
    // The current service is fetched before it is replaced; the other way round, counting would
    // forward to itself without end. As counting is declared before the stroke, it is destroyed
    // after it, and the samplers' counter stays valid.
    counting.engine = &RasterServices::brushDabs();
    RasterServices::setBrushDabs(&counting);
    const BrushSettings brush = brushOf(double(state.range(0)), dynamics);
    const QList<BrushSample> samples = strokeSamples(2000);
    RastrelGPU gpu(4096, 4096);
    gpu.addLayer(QStringLiteral("Paint"));
    PaintStroke stroke(gpu);
    for (auto _ : state) {
        stroke.begin(brush, false, false, SmudgeMode::pull, {}, nullptr, PaintSymmetry::none, false);
        // As a pointer delivers them: a few samples a frame.
        for (qsizetype i = 0; i < samples.size(); i += 8)
            stroke.samples(samples.mid(i, 8));
        stroke.end(true);
    }
    state.counters["dabs"] = benchmark::Counter(double(counting.dabs), benchmark::Counter::kIsRate);
    // counting is a local, so the service must not go on pointing to it after the return.
    RasterServices::setBrushDabs(nullptr);
}
void wholePlain(benchmark::State& state) { wholeStroke(state, false); }
void wholeDynamic(benchmark::State& state) { wholeStroke(state, true); }
// Wall time, because the default CPU time covers the calling thread alone and would leave out work
// done on others.
BENCHMARK(wholePlain)
    ->Name("DabStroke/plain")
    ->Arg(12)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(wholeDynamic)
    ->Name("DabStroke/dynamics")
    ->Arg(12)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void libmypaintDabs(benchmark::State& state, bool dynamics)
{
    const QList<BrushDab> dabs = dabsOf(brushOf(double(state.range(0)), dynamics), strokeSamples(2000));
    MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(4096, 4096);
    MyPaintSurface* paint = mypaint_fixed_tiled_surface_interface(surface);
    for (auto _ : state) {
        // Dabs go in atomic groups of up to 64, drawn by the time each group ends: 150 dabs would
        // make groups of 64, 64 and 22, the min cutting the last one short.
        for (qsizetype i = 0; i < dabs.size(); i += 64) {
            mypaint_surface_begin_atomic(paint);
            for (qsizetype k = i; k < std::min(i + 64, dabs.size()); ++k) {
                const BrushDab& d = dabs[k];
                // libmypaint takes a radius, an aspect ratio and degrees: size 12 becomes 6,
                // roundness 0.5 becomes 2, and an angle of π/2 becomes 90. Roundness must not be
                // zero. Texture and the dual tip are not passed on, so the dynamic case draws
                // plain ellipses.
                mypaint_surface_draw_dab(paint, float(d.x), float(d.y), float(d.size / 2), d.color[0], d.color[1],
                                         d.color[2], float(d.opacity), 1, 1, float(1 / d.roundness),
                                         float(d.angle * 180 / 3.14159265358979), 0, 0);
            }
            mypaint_surface_end_atomic(paint, nullptr);
        }
    }
    state.counters["dabs"] = benchmark::Counter(double(state.iterations() * dabs.size()), benchmark::Counter::kIsRate);
    mypaint_surface_unref(paint);
}
void libmypaintPlainDabs(benchmark::State& state) { libmypaintDabs(state, false); }
void libmypaintDynamicDabs(benchmark::State& state) { libmypaintDabs(state, true); }
BENCHMARK(libmypaintPlainDabs)
    ->Name("DabStroke/libmypaint plain")
    ->Arg(12)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(libmypaintDynamicDabs)
    ->Name("DabStroke/libmypaint dynamics")
    ->Arg(12)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void bandwidthFloor(benchmark::State& state, bool dynamics)
{
    const QList<BrushDab> dabs = dabsOf(brushOf(double(state.range(0)), dynamics), strokeSamples(2000));
    std::size_t bytes = 0;
    for (const BrushDab& dab : dabs) {
        // The extra pixel allows for a dab that lies off the pixel grid. At four bytes a pixel,
        // size 12 gives a side of 13 and 676 bytes; size 12.3 gives 14 and 784.
        const std::size_t side = std::size_t(std::ceil(dab.size)) + 1;
        bytes += side * side * 4;
    }
    // Filling both buffers here touches their pages before the loop, so first-use page faults are
    // not timed.
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Nothing reads the copy, so these two calls keep the compiler from dropping the memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Doubled because each byte is read once and written once.
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes) * 2);
    state.counters["dabs"] = benchmark::Counter(double(state.iterations() * dabs.size()), benchmark::Counter::kIsRate);
}
void floorPlain(benchmark::State& state) { bandwidthFloor(state, false); }
void floorDynamic(benchmark::State& state) { bandwidthFloor(state, true); }
BENCHMARK(floorPlain)->Name("DabStroke/floor plain")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(floorDynamic)->Name("DabStroke/floor dynamics")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
