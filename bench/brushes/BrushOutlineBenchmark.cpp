// Vector brush outlines: the smooth anchors of a wavy stroke of 2,000 samples (and of 500, for
// the growth) at size 12, beside QPainterPathStroker's round-capped, round-joined outline of the
// same polyline at width 12; the natural media of the same stroke in charcoal and spray; and the
// charcoal shapes filled into a 1,000 × 1,000 image, beside filling the ink outline as the floor.
#include "brushes/BrushGeometry.h"
#include "brushes/NaturalMedia.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>

using namespace brevant;

namespace {

// A wave across a 1,000-unit square, with the pressure rising and falling.
QList<BrushSample> wavySamples(int count)
{
    QList<BrushSample> samples;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        BrushSample sample;
        sample.point = QPointF(50 + 900 * t, 500 + 300 * std::sin(t * 12));
        sample.pressure = 0.3 + 0.7 * std::fabs(std::sin(t * 20));
        samples.append(sample);
    }
    return samples;
}

BrushSettings brushFor(const char* medium)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 12;
    if (medium)
        brush.medium = QString::fromLatin1(medium);
    return brush;
}

void anchors(benchmark::State& state)
{
    const QList<BrushSample> samples = wavySamples(int(state.range(0)));
    const BrushSettings brush = brushFor(nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(BrushGeometry::anchors(samples, brush));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(anchors)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void stroker(benchmark::State& state)
{
    const QList<BrushSample> samples = wavySamples(int(state.range(0)));
    QPainterPath line(samples.front().point);
    for (qsizetype i = 1; i < samples.size(); ++i)
        line.lineTo(samples[i].point);
    QPainterPathStroker peer;
    peer.setWidth(12);
    peer.setCapStyle(Qt::RoundCap);
    peer.setJoinStyle(Qt::RoundJoin);
    for (auto _ : state)
        benchmark::DoNotOptimize(peer.createStroke(line));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(stroker)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void media(benchmark::State& state, const char* medium)
{
    const QList<BrushSample> samples = wavySamples(int(state.range(0)));
    const BrushSettings brush = brushFor(medium);
    qsizetype shapes = 0;
    for (auto _ : state) {
        const QList<VectorSubpath> made = NaturalMedia::paint(samples, brush);
        shapes = made.size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["shapes"] = double(shapes);
}
BENCHMARK_CAPTURE(media, charcoal, "charcoal")->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(media, spray, "spray")->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void fill(benchmark::State& state, const QPainterPath& path)
{
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, QColor(0x20, 0x3B, 0x30));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void fillCharcoal(benchmark::State& state)
{
    QPainterPath path = VectorSubpath::path(NaturalMedia::paint(wavySamples(2000), brushFor("charcoal")));
    path.setFillRule(Qt::WindingFill);
    fill(state, path);
}
BENCHMARK(fillCharcoal)->Unit(benchmark::kMillisecond);

// The same shapes filled one by one: many small paths suit the rasteriser better than one of
// thousands of subpaths.
void fillCharcoalShapes(benchmark::State& state)
{
    QList<QPainterPath> paths;
    for (const VectorSubpath& shape : NaturalMedia::paint(wavySamples(2000), brushFor("charcoal")))
        paths.append(VectorSubpath::path({shape}));
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QPainterPath& path : paths)
            painter.fillPath(path, QColor(0x20, 0x3B, 0x30));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(fillCharcoalShapes)->Unit(benchmark::kMillisecond);

void fillInk(benchmark::State& state)
{
    QPainterPath path =
        VectorSubpath::path({VectorSubpath(BrushGeometry::anchors(wavySamples(2000), brushFor(nullptr)), true)});
    path.setFillRule(Qt::WindingFill);
    fill(state, path);
}
BENCHMARK(fillInk)->Unit(benchmark::kMillisecond);

} // namespace
