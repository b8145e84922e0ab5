// Editable anchors: the drawing path and the local preview values of subpaths, and the
// engine's inspect, build and nearest through the bridge, at two sizes each. Nearest is
// measured beside flattening the same path, the least any nearest-point search costs.
#include "core/CoreBridge.h"
#include "vector/VectorEditing.h"
#include "vector/VectorPath.h"

#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <cmath>

using namespace brevant;

namespace {

// A closed wobbly ring; every fourth anchor has handles, so that half the segments are curves. Coordinates are quarter units,
// exact in binary, so that the path data written for them stays short.
QList<VectorSubpath> ring(int anchors)
{
    QList<VectorAnchor> nodes;
    nodes.reserve(anchors);
    auto at = [anchors](double i) {
        const double t = 2 * 3.141592653589793 * i / anchors;
        const double r = 4000 + 300 * std::sin(7 * t);
        return QPointF(std::round((5000 + r * std::cos(t)) * 4) / 4, std::round((5000 + r * std::sin(t)) * 4) / 4);
    };
    for (int i = 0; i < anchors; ++i) {
        VectorAnchor anchor(at(i));
        if (i % 4 == 1) {
            anchor.incoming = at(i - 0.25);
            anchor.outgoing = at(i + 0.25);
        }
        nodes.append(anchor);
    }
    return {VectorSubpath(nodes, true)};
}

QJsonObject pathNode(int segments)
{
    QJsonObject values = VectorSubpath::previewValues(ring(segments));
    values.insert(QStringLiteral("fill"), QStringLiteral("#F17D51"));
    return values;
}

CoreBridge& bridge()
{
    static CoreBridge instance(std::nullopt, QStringLiteral("BENCH"));
    return instance;
}

void SubpathDrawingPath(benchmark::State& state)
{
    const QList<VectorSubpath> parts = ring(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QPainterPath path = VectorSubpath::path(parts);
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(SubpathDrawingPath)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void SubpathPreviewValues(benchmark::State& state)
{
    const QList<VectorSubpath> parts = ring(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QJsonObject values = VectorSubpath::previewValues(parts);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(SubpathPreviewValues)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// A first inspection each time, as for a node value not seen before: the engine keeps
// the anchors of its last few path texts, and these differ by trailing blanks.
void EngineInspect(benchmark::State& state)
{
    const QJsonObject node = pathNode(static_cast<int>(state.range(0)));
    const QString path = node.value(u"path").toString();
    std::vector<QJsonObject> requests;
    for (int i = 0; i < 8; ++i) {
        QJsonObject copy = node;
        copy.insert(QStringLiteral("path"), path + QString(i + 1, u' '));
        requests.push_back(VectorRequest::inspect(copy));
    }
    size_t i = 0;
    for (auto _ : state) {
        QJsonObject reply = bridge().vector(requests[i++ % requests.size()]);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(EngineInspect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The build of a point drag's release: the inspected parts stored back on the node.
void EngineBuild(benchmark::State& state)
{
    const QJsonObject node = pathNode(static_cast<int>(state.range(0)));
    const QList<VectorSubpath> parts = VectorSubpath::read(bridge().vector(VectorRequest::inspect(node)));
    const QJsonObject request = VectorRequest::build(node, parts);
    for (auto _ : state) {
        QJsonObject reply = bridge().vector(request);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(EngineBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A click on a node that was inspected for display before.
void EngineNearest(benchmark::State& state)
{
    const QJsonObject request = VectorRequest::nearest(pathNode(static_cast<int>(state.range(0))), QPointF(5000, 1100));
    for (auto _ : state) {
        QJsonObject reply = bridge().vector(request);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(EngineNearest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same path data parsed anew and flattened.
void FlattenFloor(benchmark::State& state)
{
    const QString text = pathNode(static_cast<int>(state.range(0))).value(u"path").toString();
    std::vector<QString> texts;
    // More texts than the path cache keeps (by count or by cost): every parse is a first one.
    for (int i = 0, n = state.range(0) > 1000 ? 40 : 300; i < n; ++i)
        texts.push_back(text + QString(i + 1, u' '));
    size_t i = 0;
    for (auto _ : state) {
        QList<QPolygonF> polygons = VectorPath::parse(texts[i++ % texts.size()])->painterPath().toSubpathPolygons();
        benchmark::DoNotOptimize(polygons);
    }
}
BENCHMARK(FlattenFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Point edits of 20 anchors spread over the path, as the point controls send them.
void EngineEdit(benchmark::State& state, const char* operation)
{
    const int segments = static_cast<int>(state.range(0));
    const QJsonObject node = pathNode(segments);
    QSet<VectorAnchorSelection> anchors;
    for (int i = 0; i < 20; ++i)
        anchors.insert({0, i * segments / 20 + 2});
    const QJsonObject request = VectorRequest::edit(node, VectorEdit::command(QString::fromLatin1(operation), anchors));
    for (auto _ : state) {
        QJsonObject reply = bridge().vector(request);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK_CAPTURE(EngineEdit, delete, "delete")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineEdit, smooth, "smooth")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
