// Tracing a flat-colour logo: the contour tracer in mono and with six colours, the
// default smoothed trace, the tracing script's centre lines, and the default trace
// interleaved with potrace on the same ink at 512 and 2048 pixels, with the pixel error
// of both (pixels whose centre the outline puts on the wrong side, against the ink).
#include "vector/ImageTracer.h"
#include "vector/TracePeer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>

using namespace brevant;

namespace {

// Six flat colours on white, no antialiasing: rings, a rounded badge, a star, bars.
QImage logo(int side)
{
    QImage image(side, side, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(side / 512.0, side / 512.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 40, 90));
    painter.drawRoundedRect(QRectF(32, 32, 448, 448), 64, 64);
    painter.setBrush(QColor(240, 190, 40));
    painter.drawEllipse(QPointF(256, 220), 150, 150);
    painter.setBrush(QColor(200, 40, 50));
    painter.drawEllipse(QPointF(256, 220), 100, 100);
    painter.setBrush(QColor(250, 250, 250));
    painter.drawEllipse(QPointF(256, 220), 50, 50);
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 20 : 45;
        const double t = 3.141592653589793 * i / 5 - 3.141592653589793 / 2;
        const QPointF p(256 + r * std::cos(t), 220 + r * std::sin(t));
        i ? star.lineTo(p) : star.moveTo(p);
    }
    painter.setBrush(QColor(30, 140, 80));
    painter.drawPath(star.simplified());
    painter.setBrush(QColor(120, 60, 160));
    for (int i = 0; i < 5; ++i)
        painter.drawRect(QRectF(96 + i * 68, 400, 40, 48));
    return image;
}

TraceOptions options(int side, bool colour, double smoothing, bool centerline)
{
    TraceOptions o;
    o.detail = side;
    o.colour = colour;
    o.colours = 6;
    o.smoothing = smoothing;
    o.centerline = centerline;
    return o;
}

void run(benchmark::State& state, const TraceOptions& o)
{
    const QImage image = logo(int(state.range(0)));
    qsizetype points = 0;
    for (auto _ : state) {
        const TraceResult result = ImageTracer::trace(image, o);
        points = result.pointCount();
        benchmark::DoNotOptimize(points);
    }
    state.counters["L points"] = double(points);
}

void NativeMono(benchmark::State& state) { run(state, options(int(state.range(0)), false, 0, false)); }
void NativeSixColours(benchmark::State& state) { run(state, options(int(state.range(0)), true, 0, false)); }
void SmoothedMono(benchmark::State& state) { run(state, options(int(state.range(0)), false, 0.4, false)); }
void ScriptCentreLines(benchmark::State& state) { run(state, options(int(state.range(0)), false, 0.4, true)); }

// One iteration traces the bitmap with ours and then with potrace; the reported time is
// ours, potrace's mean time and the ratio are counters beside it, and the pixel errors
// of both outlines are measured once after the runs. potrace gets its bitmap packed in
// advance, so its time is its tracing alone while ours includes labelling the pixels.
void interleaved(benchmark::State& state, const QImage& bitmap, const TraceOptions& traceOptions,
                 const std::function<TraceResult()>& ours)
{
    const tracepeer::Mask ink = tracepeer::inkOf(bitmap, traceOptions.threshold);
    const tracepeer::PotraceBitmap packed(ink);
    potrace_param_t* param = potrace_param_default(); // corner threshold 1: our default smoothing's
    double oursSeconds = 0, potraceSeconds = 0;
    qsizetype points = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const TraceResult result = ours();
        const auto middle = std::chrono::steady_clock::now();
        potrace_state_t* traced = potrace_trace(param, packed.get());
        const auto end = std::chrono::steady_clock::now();
        points = result.pointCount();
        benchmark::DoNotOptimize(traced->plist);
        potrace_state_free(traced);
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        potraceSeconds += std::chrono::duration<double>(end - middle).count();
    }
    potrace_param_free(param);
    const double potraceMs = potraceSeconds * 1000 / double(state.iterations());
    const TraceResult result = ours();
    const long long ourError =
        tracepeer::differingPixels(tracepeer::rasterise(tracepeer::outlinesOf(result), ink.width, ink.height), ink);
    const long long theirError =
        tracepeer::differingPixels(tracepeer::rasterise(tracepeer::potraceOutlines(ink), ink.width, ink.height), ink);
    state.counters["potrace ms"] = potraceMs;
    state.counters["ours/potrace"] = oursSeconds / potraceSeconds;
    state.counters["pixel error"] = double(ourError);
    state.counters["potrace pixel error"] = double(theirError);
    state.counters["points"] = double(points);
    state.counters["potrace points"] = double(tracepeer::potraceSegments(ink));
    if (ourError > theirError)
        state.SkipWithError("the pixel error is above potrace's");
}

// The default options on a working bitmap of the given side (2048 is past the panel's
// 512: the tracer's own work at four times the side).
void DefaultAgainstPotrace(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QImage bitmap = logo(side).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const TraceOptions defaults;
    interleaved(state, bitmap, defaults, [&] { return ImageTracer::traceBitmap(bitmap, defaults); });
}

// What the panel pays for a 512-pixel image with its first options: the reduction to the
// 256-pixel working bitmap and the trace; potrace traces that working bitmap.
void PanelDefaultsAgainstPotrace(benchmark::State& state)
{
    const QImage image = logo(int(state.range(0)));
    const TraceOptions defaults;
    const QImage bitmap = ImageTracer::workingBitmap(image, defaults.detail);
    interleaved(state, bitmap, defaults, [&] { return ImageTracer::trace(image, defaults); });
}

} // namespace

BENCHMARK(NativeMono)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeSixColours)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(SmoothedMono)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptCentreLines)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(DefaultAgainstPotrace)->Arg(512)->Arg(2048)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PanelDefaultsAgainstPotrace)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond);
