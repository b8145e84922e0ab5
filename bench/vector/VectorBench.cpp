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

void DashedStrokeOutline(benchmark::State& state)
{
    const QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")},
                           {QStringLiteral("path"), path10k()},
                           {QStringLiteral("width"), 1000},
                           {QStringLiteral("height"), 1000},
                           {QStringLiteral("strokeWidth"), 2},
                           {QStringLiteral("strokeAlignment"), QStringLiteral("center")},
                           {QStringLiteral("strokeDash"), 6},
                           {QStringLiteral("strokeGap"), 4}};
    const QPainterPath shape = StrokeGeometry::path(node);
    for (auto _ : state) {
        QPainterPath outline = StrokeGeometry::outline(shape, node);
        benchmark::DoNotOptimize(outline);
    }
    state.counters["length"] = shape.length();
}
BENCHMARK(DashedStrokeOutline)->Unit(benchmark::kMillisecond);

} // namespace
