// Path data of 10,000 segments: parsing it into the drawing path (the render path of a
// node seen for the first time) and the outline of a dashed stroke along it.
#include "vector/StrokeGeometry.h"
#include "vector/VectorPath.h"

#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <random>

using namespace brevant;

namespace {

// A closed random walk of lines, cubics and quadratics inside a 1000 x 1000 box.
QString walk(int segments)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> step(-12, 12);
    double x = 500, y = 500;
    auto next = [&] {
        x = std::clamp(x + step(random), 0.0, 1000.0);
        y = std::clamp(y + step(random), 0.0, 1000.0);
        return VectorPath::number(std::round(x * 1000) / 1000) + u' ' + VectorPath::number(std::round(y * 1000) / 1000);
    };
    QString text = QStringLiteral("M ") + next();
    for (int i = 0; i < segments; ++i) {
        switch (i % 3) {
        case 0: text += QStringLiteral(" L ") + next(); break;
        case 1: text += QStringLiteral(" C ") + next() + u' ' + next() + u' ' + next(); break;
        default: text += QStringLiteral(" Q ") + next() + u' ' + next(); break;
        }
    }
    return text + QStringLiteral(" Z");
}

// A closed wobbly ring of cubic segments that never crosses itself, like a traced shape.
QString blob(int segments)
{
    auto at = [segments](int i) {
        const double t = 2 * 3.141592653589793 * i / segments;
        const double r = 400 + 30 * std::sin(7 * t) + 12 * std::cos(23 * t);
        return QPointF(500 + r * std::cos(t), 500 + r * std::sin(t));
    };
    auto point = [](const QPointF& p) { return VectorPath::number(p.x()) + u' ' + VectorPath::number(p.y()); };
    QString text = QStringLiteral("M ") + point(at(0));
    for (int i = 0; i < segments; ++i) {
        const QPointF a = at(i), b = at(i + 1);
        text += QStringLiteral(" C ") + point(a + (b - a) / 3) + u' ' + point(a + 2 * (b - a) / 3) + u' ' + point(b);
    }
    return text + QStringLiteral(" Z");
}

const QString& path10k()
{
    static const QString text = walk(10000);
    return text;
}

void ParseAndBuildDrawingPath(benchmark::State& state)
{
    // Texts that differ by trailing blanks: more of them than the cache keeps at this
    // size, so every parse is a first parse.
    std::vector<QString> texts;
    for (int i = 0; i < 64; ++i)
        texts.push_back(path10k() + QString(i + 1, u' '));
    size_t i = 0;
    for (auto _ : state) {
        QPainterPath path = VectorPath::parse(texts[i++ % texts.size()])->painterPath();
        benchmark::DoNotOptimize(path);
    }
    state.counters["tokens"] = static_cast<double>(VectorPath::parse(path10k())->tokenCount());
}
BENCHMARK(ParseAndBuildDrawingPath)->Unit(benchmark::kMillisecond);

void CachedDrawingPath(benchmark::State& state)
{
    VectorPath::parse(path10k());
    for (auto _ : state) {
        QPainterPath path = VectorPath::painterPath(path10k());
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(CachedDrawingPath)->Unit(benchmark::kMillisecond);

QJsonObject dashedNode()
{
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                       {QStringLiteral("path"), path10k()},
                       {QStringLiteral("width"), 1000},
                       {QStringLiteral("height"), 1000},
                       {QStringLiteral("strokeWidth"), 2},
                       {QStringLiteral("strokeAlignment"), QStringLiteral("center")},
                       {QStringLiteral("strokeDash"), 6},
                       {QStringLiteral("strokeGap"), 4}};
}

// A first outline each time: the dash offset changes, so the outline cache misses.
void DashedStrokeOutline(benchmark::State& state)
{
    QJsonObject node = dashedNode();
    const QPainterPath shape = StrokeGeometry::path(node);
    static int i = 0; // across runs too: each outline is new to the cache
    for (auto _ : state) {
        node.insert(QStringLiteral("strokeDashOffset"), ++i * 1e-6);
        QPainterPath outline = StrokeGeometry::outline(shape, node).value();
        benchmark::DoNotOptimize(outline);
    }
    state.counters["length"] = shape.length();
}
BENCHMARK(DashedStrokeOutline)->Unit(benchmark::kMillisecond);

// The same outline again, as the renderer asks for it on the next frame.
void CachedDashedStrokeOutline(benchmark::State& state)
{
    const QJsonObject node = dashedNode();
    const QPainterPath shape = StrokeGeometry::path(node);
    (void)StrokeGeometry::outline(shape, node);
    for (auto _ : state) {
        QPainterPath outline = StrokeGeometry::outline(shape, node).value();
        benchmark::DoNotOptimize(outline);
    }
}
BENCHMARK(CachedDashedStrokeOutline)->Unit(benchmark::kMillisecond);

// An inside stroke is the stroke outline intersected with the shape: the stroker's
// overlapping pieces are merged first, then cut exactly. Each iteration is a first
// outline (the width changes by a trifle).
void InsideStrokeOutline(benchmark::State& state)
{
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")},
                     {QStringLiteral("path"),
                      state.range(1) ? walk(static_cast<int>(state.range(0))) : blob(static_cast<int>(state.range(0)))},
                     {QStringLiteral("width"), 1000},
                     {QStringLiteral("height"), 1000},
                     {QStringLiteral("strokeAlignment"), QStringLiteral("inside")}};
    const QPainterPath shape = StrokeGeometry::path(node);
    static int i = 0; // across runs too: each outline is new to the cache
    for (auto _ : state) {
        node.insert(QStringLiteral("strokeWidth"), 2 + ++i * 1e-9);
        QPainterPath outline = StrokeGeometry::outline(shape, node).value();
        benchmark::DoNotOptimize(outline);
    }
}
// Second argument 1: the self-crossing random walk, the worst case for merging.
BENCHMARK(InsideStrokeOutline)->Args({100, 0})->Args({1000, 0})->Args({100, 1})->Unit(benchmark::kMillisecond);

} // namespace
