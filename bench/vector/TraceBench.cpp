// Tracing a flat-colour logo at 256 and 512 pixels: the contour tracer in mono and with
// six colours, the tracing script smoothed and as centre lines, and potrace on the same
// mono bitmap as the peer.
#include "vector/ImageTracer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>

#include <climits>
#include <potracelib.h>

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
void ScriptSmoothed(benchmark::State& state) { run(state, options(int(state.range(0)), false, 0.4, false)); }
void ScriptCentreLines(benchmark::State& state) { run(state, options(int(state.range(0)), false, 0.4, true)); }

// The same working bitmap, thresholded as the mono trace does, packed for potrace.
void PotraceMono(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QImage bitmap = ImageTracer::workingBitmap(logo(side), side);
    constexpr int bits = int(sizeof(potrace_word) * CHAR_BIT);
    const int words = (bitmap.width() + bits - 1) / bits;
    std::vector<potrace_word> map(size_t(words) * size_t(bitmap.height()), 0);
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            const uchar* p = row + size_t(x) * 4;
            const double a = p[3] / 255.0;
            if (a <= 0.15 || std::min({p[0], p[1], p[2]}) / a > 242)
                continue;
            if ((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / a / 255 < 0.5)
                map[size_t(y) * size_t(words) + size_t(x / bits)] |= potrace_word(1) << (bits - 1 - x % bits);
        }
    }
    potrace_bitmap_t potraceBitmap{bitmap.width(), bitmap.height(), words, map.data()};
    potrace_param_t* param = potrace_param_default();
    for (auto _ : state) {
        potrace_state_t* traced = potrace_trace(param, &potraceBitmap);
        benchmark::DoNotOptimize(traced->plist);
        potrace_state_free(traced);
    }
    potrace_param_free(param);
}

} // namespace

BENCHMARK(NativeMono)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeSixColours)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptSmoothed)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptCentreLines)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(PotraceMono)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
