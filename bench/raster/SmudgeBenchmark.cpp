// Smudge, heal and clone dabs of 12, 64 and 256 pixels through a stroke (each dab's pickup copy
// and its draw), beside libmypaint's smudge pattern: one colour read and one dab of the same
// size per dab. Dabs of 12 and 64 pixels stay in one tile and run on the calling thread; those of
// 256 pixels reach up to four tiles, which are drawn in parallel. Also the stroke curve's push of
// 1,000 and 4,000 samples along a zig-zag with smoothing 0.5.
#include "raster/PaintStroke.h"
#include "raster/PaintStrokeCurve.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <deque>
#include <mypaint-fixed-tiled-surface.h>
#include <omp.h>

using namespace brevant;

namespace {

constexpr int batch = 64;

// The same dabs for every stroke: a small circle around the centre of tile (1, 1).
struct CirclingDabs final : BrushDabs {
    struct Sampler final : DabSampler {
        double size;
        int next = 0;
        QList<BrushDab> push(const BrushSample&) override
        {
            QList<BrushDab> dabs;
            for (int i = 0; i < batch; ++i, ++next) {
                BrushDab dab;
                const double turn = next * 0.15;
                dab.x = 384 + std::cos(turn) * size * 0.3;
                dab.y = 384 + std::sin(turn) * size * 0.3;
                dab.size = size;
                dab.opacity = 0.8;
                dabs.append(dab);
            }
            return dabs;
        }
    };
    double size = 64;
    std::unique_ptr<DabSampler> sampler(const BrushSettings&, quint32) override
    {
        auto sampler = std::make_unique<Sampler>();
        sampler->size = size;
        return sampler;
    }
    BrushEffects effects(const BrushSettings&) override { return plainEffects; }
};

void strokeDabs(benchmark::State& state, SmudgeMode mode)
{
    CirclingDabs dabs;
    dabs.size = double(state.range(0));
    RasterServices::setBrushDabs(&dabs);
    RastrelGPU gpu(1024, 1024);
    const QString id = gpu.addLayer(QStringLiteral("Paint"));
    PixelLayer* layer = gpu.layer(id);
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            const TileRef tile = gpu.texture();
            for (int i = 0; i < TileBuffer::byteCount; ++i)
                tile->bits()[i] = uchar((i * 7 + tx * 31 + ty * 57) % 251);
            for (int i = 3; i < TileBuffer::byteCount; i += 4)
                tile->bits()[i] = 255;
            layer->tiles.insert({tx, ty}, tile);
        }
    PaintStroke stroke(gpu);
    BrushSettings brush = BrushSettings::studioInk();
    brush.hardness = 0.6;
    for (auto _ : state) {
        stroke.begin(brush, false, true, mode, QPointF(9, 5), nullptr, PaintSymmetry::none, false);
        stroke.samples({BrushSample{}});
        stroke.end(true);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    RasterServices::setBrushDabs(nullptr);
}

void smudgeDabs(benchmark::State& state) { strokeDabs(state, SmudgeMode::mix); }
void healDabs(benchmark::State& state) { strokeDabs(state, SmudgeMode::heal); }
void cloneDabs(benchmark::State& state) { strokeDabs(state, SmudgeMode::clone); }
BENCHMARK(smudgeDabs)->Name("Smudge/mix")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(healDabs)->Name("Smudge/heal")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(cloneDabs)->Name("Smudge/clone")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();

void libmypaintSmudge(benchmark::State& state)
{
    omp_set_num_threads(1);
    MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(1024, 1024);
    MyPaintSurface* paint = mypaint_fixed_tiled_surface_interface(surface);
    const float size = float(state.range(0)), radius = size / 2;
    mypaint_surface_begin_atomic(paint);
    mypaint_surface_draw_dab(paint, 384, 384, 400, 0.7f, 0.2f, 0.4f, 1, 0.5f, 1, 1, 0, 0, 0);
    mypaint_surface_end_atomic(paint, nullptr);
    int next = 0;
    for (auto _ : state) {
        mypaint_surface_begin_atomic(paint);
        for (int i = 0; i < batch; ++i, ++next) {
            const float turn = float(next) * 0.15f;
            const float x = 384 + std::cos(turn) * size * 0.3f, y = 384 + std::sin(turn) * size * 0.3f;
            float r = 0, g = 0, b = 0, a = 0;
            mypaint_surface_get_color(paint, x, y, radius, &r, &g, &b, &a);
            mypaint_surface_draw_dab(paint, x, y, radius, r, g, b, 0.8f, 0.6f, 1, 1, 0, 0, 0);
        }
        mypaint_surface_end_atomic(paint, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    mypaint_surface_unref(paint);
}
BENCHMARK(libmypaintSmudge)->Name("Smudge/libmypaint")->Arg(12)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void curvePush(benchmark::State& state)
{
    // Ten samples 4 pixels apart, then a turn of 120°, and so on.
    QList<BrushSample> samples;
    QPointF at(0, 0);
    for (int i = 0; i < state.range(0); ++i) {
        const double angle = (i / 10) % 2 ? -1.047 : 1.047;
        at += QPointF(std::cos(angle) * 4, std::sin(angle) * 4);
        BrushSample sample;
        sample.point = at;
        sample.time = 1 + i * 0.004;
        samples.append(sample);
    }
    for (auto _ : state) {
        PaintStrokeCurve curve(BrushSample{}, 0.5, 1);
        benchmark::DoNotOptimize(curve.push(samples));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(curvePush)->Name("Curve/push")->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
