// Stroke input: a pointer stroke of a 40-pixel brush on a 4,096 × 4,096 image through the raster
// session, handed over in 8 ms batches (items: samples; "batch_ms" the main thread's mean time a
// batch), beside libmypaint drawing the dabs of the same stroke into its 64-pixel tiles of the
// same image size; and the tiles a quad-symmetry clone stroke must make resident, per sample.
// Two stroke lengths each.
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <omp.h>

#include <mypaint-fixed-tiled-surface.h>

using namespace brevant;
using namespace brevant::test;

namespace {

constexpr int side = 4096;
constexpr double brushSize = 40;
// A 1 kHz pen: eight samples in each 8 ms batch.
constexpr int batchSamples = 8;

// A gentle S across the image, 2.5 pixels a sample.
BrushSample strokeSample(int i, int count)
{
    const double t = double(i) / std::max(count - 1, 1);
    BrushSample sample;
    sample.point = QPointF(200 + t * 2.5 * count * 0.8, 2048 + 600 * std::sin(t * 6.283));
    sample.pressure = 0.4 + 0.6 * t;
    sample.time = i * 0.001;
    return sample;
}

void sessionStroke(benchmark::State& state)
{
    const int count = int(state.range(0));
    EditorModel model(documentFile(sessionTable()));
    double batchSeconds = 0;
    qint64 batches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RastrelGPU gpu(side, side);
        gpu.addLayer(QStringLiteral("Paint"));
        gpu.setViewport(QRectF(0, 0, side, side));
        const auto session = openSession(model, std::move(gpu));
        BrushSettings brush = BrushSettings::studioInk();
        brush.size = brushSize;
        session->setBrush(brush);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        session->beginStroke(strokeSample(0, count), 1);
        for (int i = 1; i < count; i += batchSamples) {
            QList<BrushSample> batch;
            for (int j = i; j < std::min(count, i + batchSamples); ++j)
                batch.append(strokeSample(j, count));
            const qint64 before = clock.nsecsElapsed();
            session->moveStroke(batch);
            // The batch's work items run on the main thread before the next batch arrives.
            drain(*session);
            batchSeconds += double(clock.nsecsElapsed() - before) / 1e9;
            ++batches;
        }
        session->endStroke(false);
        drain(*session);
        benchmark::DoNotOptimize(session->gpu().history().size());
        state.PauseTiming();
        model.setPixelEditor(nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["batch_ms"] = batches ? batchSeconds * 1000 / double(batches) : 0;
}
BENCHMARK(sessionStroke)->Name("Stroke/session")->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void libmypaintStroke(benchmark::State& state)
{
    omp_set_num_threads(1);
    const int count = int(state.range(0));
    // The session's brush places a dab every 15 % of its size along the path.
    QList<QPointF> dabs;
    QPointF last = strokeSample(0, count).point;
    dabs.append(last);
    double carried = 0;
    for (int i = 1; i < count; ++i) {
        const QPointF next = strokeSample(i, count).point;
        const double length = QLineF(last, next).length();
        const double step = brushSize * 0.15;
        double at = step - carried;
        while (at <= length) {
            dabs.append(last + (next - last) * (at / length));
            at += step;
        }
        carried = length - (at - step);
        last = next;
    }
    for (auto _ : state) {
        state.PauseTiming();
        MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(side, side);
        MyPaintSurface* paint = mypaint_fixed_tiled_surface_interface(surface);
        state.ResumeTiming();
        mypaint_surface_begin_atomic(paint);
        for (const QPointF& dab : dabs)
            mypaint_surface_draw_dab(paint, float(dab.x()), float(dab.y()), float(brushSize / 2), 0.8f, 0.3f, 0.1f, 1,
                                     1, 1, 1, 0, 0, 0);
        mypaint_surface_end_atomic(paint, nullptr);
        state.PauseTiming();
        mypaint_surface_unref(paint);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["dabs"] = double(dabs.size());
}
BENCHMARK(libmypaintStroke)->Name("Stroke/libmypaint")->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void quadCloneKeys(benchmark::State& state)
{
    const int count = int(state.range(0));
    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(side, side);
    gpu.addLayer(QStringLiteral("Paint"));
    const auto session = openSession(model, std::move(gpu));
    session->setStrokeSymmetry(PaintSymmetry::quad);
    session->setStampDelta(QPointF(300, -120));
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = brushSize;
    const double reach = RastrelSession::reach(brush);
    for (auto _ : state) {
        session->setPreviousPoint(std::nullopt);
        qsizetype keys = 0;
        for (int i = 0; i < count; ++i)
            keys += session->strokeKeys(strokeSample(i, count), reach).size();
        benchmark::DoNotOptimize(keys);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(quadCloneKeys)->Name("Stroke/prepareQuadClone")->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
