// Brush stroke previews: vector previews, pixel previews beside libmypaint painting the same
// smoothed samples with the same radius and spacing on a canvas of the same size, and a cold
// run of many pixel previews through the queue as a library list asks for them.
#include "brushes/BrushEngine.h"
#include "brushes/BrushPreviewRenderer.h"
#include "raster/PaintStrokeCurve.h"
#include "raster/RastrelGPU.h"

#include <QCoreApplication>
#include <QObject>
#include <benchmark/benchmark.h>

#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>

#include <cmath>
#include <random>

using namespace brevant;
namespace Preview = BrushPreviewRenderer;

namespace {

// An id missing from the chosen list gives studioInk rather than an error, so a renamed preset
// would leave its benchmark measuring ink.
BrushSettings presetOf(const QString& id, bool vector)
{
    for (const BrushSettings& brush : vector ? BrushSettings::vectorPresets() : BrushSettings::presets())
        if (brush.id == id)
            return brush;
    return BrushSettings::studioInk();
}

// The alpha holds side × side bytes, each the low eight bits of one draw. The standard fixes
// mt19937's sequence for a seed, so every run paints with the same noise; callers pass different
// seeds to keep their bitmaps distinct.
BrushTip noiseTip(int side, unsigned seed)
{
    std::mt19937 random(seed);
    BrushTip tip{side, side, QByteArray(side * side, '\0')};
    for (char& byte : tip.alpha)
        byte = char(random() & 0xff);
    return tip;
}

// A textured brush with a dual tip, at the largest preview size.
BrushSettings texturedDual()
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.id = QStringLiteral("textured");
    brush.size = 46;
    brush.tip = noiseTip(64, 1);
    BrushDynamics dynamics;
    BrushDynamics::Texture texture;
    texture.tip = noiseTip(128, 2);
    texture.scale = 1;
    texture.depth = 0.6;
    texture.contrast = 0.2;
    texture.blendMode = QStringLiteral("multiply");
    dynamics.texture = texture;
    BrushDynamics::Dual dual;
    dual.shape = {0.5, 0, 1, 0.8};
    dual.tip = noiseTip(32, 3);
    dual.spacing = 0.2;
    dual.count = 1;
    dual.blendMode = QStringLiteral("multiply");
    dynamics.dual = dual;
    brush.dynamics = dynamics;
    return brush;
}

// Indices 0 to 3 need at least four raster presets, as at() asserts its range; higher ones give
// the textured brush. DenseRange(0, 4) and i % 5 below cover exactly these five cases.
BrushSettings pixelBrush(int index) { return index < 4 ? BrushSettings::presets().at(index) : texturedDual(); }

void vectorPreview(benchmark::State& state, const QString& id)
{
    const BrushSettings brush = presetOf(id, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(Preview::renderVector(brush));
}
BENCHMARK_CAPTURE(vectorPreview, ink, QStringLiteral("ink"))
    ->Name("BrushPreview/vector ink")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(vectorPreview, charcoal, QStringLiteral("charcoal"))
    ->Name("BrushPreview/vector charcoal")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(vectorPreview, spray, QStringLiteral("spray"))
    ->Name("BrushPreview/vector spray")
    ->Unit(benchmark::kMillisecond);

// Index 0-3: the raster presets; 4: the textured dual-tip brush.
void pixelPreview(benchmark::State& state)
{
    registerBrushEngine();
    const BrushSettings brush = pixelBrush(int(state.range(0)));
    const std::unique_ptr<RastrelGPU> engine = Preview::makeEngine();
    // One untimed render reports a failure before the loop starts and keeps this engine's
    // first-use costs out of the figures. The same engine then serves every iteration.
    if (!Preview::renderPixel(brush, *engine)) {
        state.SkipWithError("the preview failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Preview::renderPixel(brush, *engine));
    state.SetLabel(brush.id.toStdString());
}
BENCHMARK(pixelPreview)->Name("BrushPreview/pixel")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// libmypaint painting the preview's smoothed samples with the brush's radius and spacing.
void libmypaintPreview(benchmark::State& state)
{
    const BrushSettings brush = Preview::previewBrush(pixelBrush(int(state.range(0))));
    const QList<BrushSample>& raw = Preview::sampleStroke();
    // The curve starts from the first sample, so that one goes into the stroke by hand and push
    // gets the rest. flush adds what smoothing still holds back. All of it happens before the
    // loop, leaving only libmypaint's work in the timing.
    PaintStrokeCurve curve(raw.constFirst(), std::clamp(brush.stabilize, 0.0, 1.0), 1);
    QList<BrushSample> stroke{raw.constFirst()};
    stroke += curve.push(raw.mid(1));
    stroke += curve.flush();

    MyPaintBrush* paint = mypaint_brush_new();
    mypaint_brush_from_defaults(paint);
    // The setting is the natural logarithm of the radius, so a size of 46 would give ln 23, about
    // 3.14.
    mypaint_brush_set_base_value(paint, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, float(std::log(brush.size / 2)));
    // Spacing is a fraction of the diameter, while libmypaint counts dabs per radius: at 0.2, dabs
    // lie 0.4 radii apart, which makes 1 / 0.4 = 2.5 per radius. The two rates below would add
    // further dabs, so they are zero. Spacing itself must not be zero.
    mypaint_brush_set_base_value(paint, MYPAINT_BRUSH_SETTING_DABS_PER_ACTUAL_RADIUS, float(1 / (2 * brush.spacing)));
    mypaint_brush_set_base_value(paint, MYPAINT_BRUSH_SETTING_DABS_PER_BASIC_RADIUS, 0);
    mypaint_brush_set_base_value(paint, MYPAINT_BRUSH_SETTING_DABS_PER_SECOND, 0);
    mypaint_brush_set_base_value(paint, MYPAINT_BRUSH_SETTING_HARDNESS, float(brush.hardness));
    MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(Preview::width, Preview::height);
    MyPaintSurface* canvas = mypaint_fixed_tiled_surface_interface(surface);
    for (auto _ : state) {
        // Without the reset, a pass would begin with a line from the previous stroke's end. The
        // canvas is not cleared, so later passes paint over earlier ones.
        mypaint_brush_reset(paint);
        mypaint_brush_new_stroke(paint);
        mypaint_surface_begin_atomic(canvas);
        double time = stroke.constFirst().time;
        for (const BrushSample& sample : stroke) {
            // The time step is kept positive: the first sample is compared with its own time,
            // giving 0, which becomes 0.001.
            mypaint_brush_stroke_to(paint, canvas, float(sample.point.x()), float(sample.point.y()),
                                    float(sample.pressure), 0, 0, std::max(0.001, sample.time - time));
            time = sample.time;
        }
        mypaint_surface_end_atomic(canvas, nullptr);
    }
    mypaint_surface_unref(canvas);
    mypaint_brush_unref(paint);
    state.SetLabel(brush.id.toStdString());
}
BENCHMARK(libmypaintPreview)->Name("BrushPreview/libmypaint")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Previews of distinct brushes requested at once from an empty cache, until the last arrives.
void coldPreviews(benchmark::State& state)
{
    registerBrushEngine();
    const int count = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Preview::clearCache();
        Preview::cacheSize();
        ++round;
        state.ResumeTiming();
        QObject receiver;
        int arrived = 0;
        for (int i = 0; i < count; ++i) {
            BrushSettings brush = pixelBrush(i % 5);
            // pixelBrush repeats after five, so the name sets the requests apart: in round 2,
            // request 7 is brush 2 named "2 7". The round keeps names from recurring in later
            // iterations.
            brush.name = QStringLiteral("%1 %2").arg(round).arg(i);
            Preview::image(brush, false, &receiver, [&](const QImage&) { ++arrived; });
        }
        // The callbacks hold arrived by reference, so this scope has to last until all have run.
        // Each request must be answered for the wait to end.
        while (arrived < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(coldPreviews)
    ->Name("BrushPreview/cold pixel previews")
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
