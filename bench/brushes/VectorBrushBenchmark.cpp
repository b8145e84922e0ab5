// Vector brush strokes as stored nodes: the outline parts of strokes of 2,000 samples (and of
// 500, for the growth) at size 12 in ink, charcoal and spray; a hit of the outline cache; a
// page of 500 (and 250) brush strokes composed at scale 1 cold and with its painted cache,
// beside the same centre lines stroked at width 12 by Qt's stroker and filled; one hit test
// over the 500 strokes with a warm cache.
#include "brushes/BrushEngine.h"
#include "brushes/BrushOutlineCache.h"
#include "brushes/VectorBrush.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "vector/DesignGeometry.h"
#include "vector/VectorPath.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <map>

using namespace brevant;

namespace {

// Shared by the page node, the peer's image and the hit point, so the two ways of painting fill
// the same area and the hit test aims at the centre, (400, 300).
constexpr double kPageW = 800, kPageH = 600;

// A wavy stroke of `count` samples with the pressure rising and falling, offset by `seed`.
QList<BrushSample> wave(int count, int seed)
{
    // With a count of 0 the loop never runs, so nothing is divided by zero and the list comes back
    // empty.
    QList<BrushSample> samples;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count;
        BrushSample s;
        // The offset is (seed % 7) * 3, so 0 to 18 across. As t stays below 1, the last of 200
        // samples is at x = 298.5 plus that offset; y stays between 10 and 110.
        s.point = QPointF(t * 300 + seed % 7 * 3, 60 + 40 * std::sin(t * 12 + seed) + 10 * std::sin(t * 57));
        // Pressure starts at 0.5, peaks at 1 near t = 0.17 and falls to 0 near t = 0.52, so one
        // stroke covers the whole range of widths.
        s.pressure = 0.5 + 0.5 * std::sin(t * 9);
        samples.append(s);
    }
    return samples;
}

// The seed shapes both the wave and the brush, so equal arguments give the same input on each run.
QJsonObject strokeNode(int count, const QString& medium, int seed)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 12;
    brush.medium = medium;
    brush.seed = quint32(seed);
    const QList<BrushSample> samples = wave(count, seed);
    // The centre line goes in first and the brush's own keys after it; insert replaces a value
    // already there, so on a shared key the brush wins, and "kind" is set last.
    QJsonObject node = VectorSubpath::previewValues({VectorBrush::centerline(samples, brush)});
    const QJsonObject keys = VectorBrush::properties(samples, brush);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        node.insert(it.key(), it.value());
    node.insert(QStringLiteral("kind"), QStringLiteral("path"));
    return node;
}

const QString& medium(int index)
{
    // Static, so the returned reference outlives the call. The index must be 0 to 2: callers pass
    // a benchmark argument from that range or i % 3.
    static const QString names[] = {QStringLiteral("ink"), QStringLiteral("charcoal"), QStringLiteral("spray")};
    return names[index];
}

void BM_Parts(benchmark::State& state)
{
    const QJsonObject node = strokeNode(int(state.range(1)), medium(int(state.range(0))), 3);
    qsizetype anchors = 0;
    for (auto _ : state) {
        const QList<VectorSubpath> parts = VectorBrush::parts(node);
        // Reset on each pass, so the counter reports the anchors of one outline and not a sum that
        // grows with the number of iterations.
        anchors = 0;
        for (const VectorSubpath& p : parts)
            anchors += p.nodes.size();
        benchmark::DoNotOptimize(anchors);
    }
    state.SetLabel(medium(int(state.range(0))).toStdString());
    state.counters["anchors"] = double(anchors);
}
// Six runs: each medium at 500 and at 2,000 samples. Comparing the two lengths shows how the cost
// grows for four times the input.
BENCHMARK(BM_Parts)->ArgsProduct({{0, 1, 2}, {500, 2000}})->Unit(benchmark::kMicrosecond);

void BM_CacheHit(benchmark::State& state)
{
    const QJsonObject node = strokeNode(int(state.range(0)), QStringLiteral("charcoal"), 3);
    // Untimed first lookup, so the loop measures only repeated lookups of the same node.
    BrushOutlineCache::find(node);
    for (auto _ : state)
        benchmark::DoNotOptimize(BrushOutlineCache::find(node));
}
BENCHMARK(BM_CacheHit)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

// A page of `count` strokes of 200 samples, media in turn, laid in a grid.
const QJsonObject& page(int count)
{
    // Built once per count and shared by the cold, warm, peer and hit benchmarks. A std::map does
    // not move its entries on insertion, so references handed out earlier stay valid when another
    // count is added.
    static std::map<int, QJsonObject> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    QJsonObject document;
    document.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), kPageW},
                                                        {QStringLiteral("height"), kPageH},
                                                        {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    for (int i = 0; i < count; ++i) {
        QJsonObject node = strokeNode(200, medium(i % 3), i);
        node.insert(QStringLiteral("page"), QStringLiteral("page"));
        node.insert(QStringLiteral("order"), i);
        // 25 strokes to a row: i = 137 is column 12, row 5, so it sits at (240, 125). For 500
        // strokes the centre lines end below x = 797 and y = 586, so they stay on the page while
        // overlapping heavily.
        node.insert(QStringLiteral("x"), (i % 25) * 20.0);
        node.insert(QStringLiteral("y"), (i / 25) * 25.0);
        // QJsonObject keeps its keys sorted; the padding to five digits (n00042) makes that order
        // match "order", so the peer, which walks the document, paints in the same sequence.
        document.insert(QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')), node);
    }
    return made.emplace(count, document).first->second;
}

const PageRenderer::Services& services()
{
    // Made on the first call and then reused. The brush engine is registered before the services
    // are fetched, and the brush keys are added to the paint keys already there.
    static const PageRenderer::Services made = [] {
        registerBrushEngine();
        PageRenderer::Services s = rendererServices();
        s.paintKeys |= VectorBrush::keys();
        return s;
    }();
    return made;
}

void BM_PageCold(benchmark::State& state)
{
    const QJsonObject& document = page(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing the outlines and making a new renderer on each pass keeps results of the
        // previous pass out of the timed composition. Both happen while the clock is stopped.
        BrushOutlineCache::clear();
        PageRenderer renderer(false, services());
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.composition(document, QStringLiteral("page"), 1, false));
    }
}
BENCHMARK(BM_PageCold)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PageWarm(benchmark::State& state)
{
    const QJsonObject& document = page(int(state.range(0)));
    PageRenderer renderer(false, services());
    // Fills the caches before timing; the loop must keep using this same renderer, or it would
    // measure the cold case again.
    renderer.composition(document, QStringLiteral("page"), 1, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.composition(document, QStringLiteral("page"), 1, false));
}
BENCHMARK(BM_PageWarm)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

// The peer: the same centre lines stroked at width 12 by Qt's stroker and filled.
void BM_PageStrokerPeer(benchmark::State& state)
{
    const QJsonObject& document = page(int(state.range(0)));
    QList<std::pair<QPointF, QPainterPath>> lines;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QJsonObject node = it->toObject();
        // Passes over the page entry, which has no brush key; only strokes are collected. Paths
        // are parsed here, outside the timed loop.
        if (!node.contains(QStringLiteral("brushProcedural")))
            continue;
        lines.append({QPointF(node.value(QStringLiteral("x")).toDouble(), node.value(QStringLiteral("y")).toDouble()),
                      VectorPath::painterPath(node.value(QStringLiteral("path")).toString())});
    }
    for (auto _ : state) {
        // The image is allocated and filled inside the loop, so the peer's time covers a whole
        // page and not just the strokes.
        QImage image(int(kPageW), int(kPageH), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPathStroker stroker;
        stroker.setWidth(12);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        for (const auto& [at, path] : lines)
            painter.fillPath(stroker.createStroke(path).translated(at), QColor(32, 59, 48));
        // Painting has to be finished before the pixels are read below, and that read keeps the
        // drawing from being optimised away.
        painter.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PageStrokerPeer)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state)
{
    // Called directly because this benchmark does not go through services(), where the page
    // benchmarks register the engine.
    registerBrushEngine();
    const QJsonObject& document = page(int(state.range(0)));
    QList<QJsonObject> nodes;
    for (auto it = document.begin(); it != document.end(); ++it)
        if (it->toObject().contains(QStringLiteral("brushProcedural")))
            nodes.append(it->toObject());
    const QPointF point(kPageW / 2, kPageH / 2);
    // One untimed pass over the strokes warms the cache. Each timed iteration then tests all of
    // them, so the reported time is for 250 or 500 tests together.
    for (const QJsonObject& n : nodes)
        DesignGeometry::contains(point, n);
    for (auto _ : state) {
        int hits = 0;
        for (const QJsonObject& n : nodes)
            hits += DesignGeometry::contains(point, n);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_HitTest)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
