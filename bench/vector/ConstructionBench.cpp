// Path operations over shapes of many segments: union and subtraction of 2 and 5 shapes
// against Qt's own path booleans, Shape Builder pieces, and the outline of a dashed
// stroke. Every figure is one whole operation as the editor runs it.
#include "core/BrevantError.h"
#include "vector/Construction.h"
#include "vector/StrokeGeometry.h"
#include "vector/VectorPath.h"

#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace brevant;

namespace {

// A wobbly ring of cubic segments that never crosses itself, like a traced shape, in a
// 1000 by 1000 box.
QString blob(int segments, double phase)
{
    auto at = [&](int i) {
        const double t = 2 * std::numbers::pi * i / segments;
        const double r = 400 + 30 * std::sin(7 * t + phase) + 12 * std::cos(23 * t);
        return QPointF(500 + r * std::cos(t), 500 + r * std::sin(t));
    };
    auto point = [](const QPointF& p) {
        return VectorPath::number(std::round(p.x() * 1000) / 1000) + u' '
               + VectorPath::number(std::round(p.y() * 1000) / 1000);
    };
    QString text = QStringLiteral("M ") + point(at(0));
    for (int i = 0; i < segments; ++i) {
        const QPointF a = at(i), b = at(i + 1);
        text += QStringLiteral(" C ") + point(a + (b - a) / 3) + u' ' + point(a + 2 * (b - a) / 3) + u' ' + point(b);
    }
    return text + QStringLiteral(" Z");
}

// `count` overlapping path nodes of `segments` segments each, back to front.
QList<QJsonObject> shapes(int count, int segments)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                               {QStringLiteral("page"), QStringLiteral("p1")},
                               {QStringLiteral("x"), 180.0 * i},
                               {QStringLiteral("y"), 60.0 * i},
                               {QStringLiteral("width"), 1000},
                               {QStringLiteral("height"), 1000},
                               {QStringLiteral("pathWidth"), 1000},
                               {QStringLiteral("pathHeight"), 1000},
                               {QStringLiteral("order"), i},
                               {QStringLiteral("path"), blob(segments, i)}});
    return out;
}

QList<QPainterPath> pagePaths(const QList<QJsonObject>& nodes)
{
    QList<QPainterPath> out;
    for (const QJsonObject& n : nodes)
        out.append(Constructions::pageOutline(StrokeGeometry::path(n), n));
    return out;
}

void Combine(benchmark::State& state, Construction op)
{
    const QList<QJsonObject> sources = shapes(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Constructions::geometry(op, sources, 4, std::nullopt));
}

void Union(benchmark::State& state) { Combine(state, Construction::unite); }
void Subtract(benchmark::State& state) { Combine(state, Construction::subtract); }

// The peer: Qt's path clipper on the same page-space outlines (it flattens curves).
void QtCombine(benchmark::State& state, bool unite)
{
    const QList<QPainterPath> paths = pagePaths(shapes(int(state.range(0)), int(state.range(1))));
    for (auto _ : state) {
        QPainterPath result = paths.first();
        for (qsizetype i = 1; i < paths.size(); ++i)
            result = unite ? result.united(paths[i]) : result.subtracted(paths[i]);
        benchmark::DoNotOptimize(result);
    }
}

void QtUnited(benchmark::State& state) { QtCombine(state, true); }
void QtSubtracted(benchmark::State& state) { QtCombine(state, false); }

void PiecesOfCircles(benchmark::State& state)
{
    QList<QPainterPath> circles;
    for (int i = 0; i < state.range(0); ++i) {
        QPainterPath circle;
        const double angle = 2 * std::numbers::pi * i / double(state.range(0));
        circle.addEllipse(QPointF(100 + 40 * std::cos(angle), 100 + 40 * std::sin(angle)), 60, 60);
        circles.append(circle);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Constructions::pieces(circles));
}

void PiecesOfShapes(benchmark::State& state)
{
    const QList<QPainterPath> paths = pagePaths(shapes(5, int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(Constructions::pieces(paths));
}

// The same ring as straight segments: path data holds 10,000 of them, not of cubics.
QString polygon(int segments)
{
    QString text;
    for (int i = 0; i < segments; ++i) {
        const double t = 2 * std::numbers::pi * i / segments;
        const double r = 400 + 30 * std::sin(7 * t) + 12 * std::cos(23 * t);
        text += (i ? QStringLiteral(" L ") : QStringLiteral("M "))
                + VectorPath::number(std::round((500 + r * std::cos(t)) * 1000) / 1000) + u' '
                + VectorPath::number(std::round((500 + r * std::sin(t)) * 1000) / 1000);
    }
    return text + QStringLiteral(" Z");
}

// Outline Stroke of a closed path with a dashed, centred stroke of width 3: short dashes
// with long gaps, so that the outline of 10,000 segments still fits in path data.
void DashedOutline(benchmark::State& state)
{
    QJsonObject node = shapes(1, 1).first();
    node.insert(QStringLiteral("path"), polygon(int(state.range(0))));
    node.insert(QStringLiteral("strokeWidth"), 3);
    node.insert(QStringLiteral("strokeStyle"), QStringLiteral("dashed"));
    node.insert(QStringLiteral("strokeDash"), 6);
    node.insert(QStringLiteral("strokeGap"), 30);
    for (auto _ : state)
        benchmark::DoNotOptimize(Constructions::geometry(Construction::outline, {node}, 4, std::nullopt));
}

// Outline Stroke of an inside dash-dot stroke 2 wide round a square of side range(0),
// with gaps of range(1) tenths: touching dashes (gap 0) are one solid band, gaps of 0.1
// thousands of dashes. Each round moves the pattern by a little, so that no result
// comes from the outline cache.
void DashDotOutline(benchmark::State& state)
{
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                     {QStringLiteral("page"), QStringLiteral("p1")},
                     {QStringLiteral("width"), double(state.range(0))},
                     {QStringLiteral("height"), double(state.range(0))},
                     {QStringLiteral("strokeWidth"), 2},
                     {QStringLiteral("strokeAlignment"), QStringLiteral("inside")},
                     {QStringLiteral("strokeStyle"), QStringLiteral("dash-dot")},
                     {QStringLiteral("strokeGap"), double(state.range(1)) / 10}};
    double offset = 0;
    for (auto _ : state) {
        node.insert(QStringLiteral("strokeDashOffset"), offset += 1e-3);
        try {
            benchmark::DoNotOptimize(Constructions::geometry(Construction::outline, {node}, 4, std::nullopt));
        } catch (const BrevantError&) {
            state.counters["refused"] = 1; // too many crossings to cut
        }
    }
    const QPainterPath centred = StrokeGeometry::centredOutline(StrokeGeometry::path(node), node);
    state.counters["pieces"] = double(centred.toSubpathPolygons().size());
}

} // namespace

BENCHMARK(Union)->Args({2, 100})->Args({2, 2000})->Args({5, 100})->Args({5, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(QtUnited)->Args({2, 100})->Args({2, 2000})->Args({5, 100})->Args({5, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(Subtract)->Args({2, 100})->Args({2, 2000})->Args({5, 100})->Args({5, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(QtSubtracted)
    ->Args({2, 100})
    ->Args({2, 2000})
    ->Args({5, 100})
    ->Args({5, 2000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PiecesOfCircles)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(PiecesOfShapes)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(DashedOutline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DashDotOutline)
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Unit(benchmark::kMillisecond);
