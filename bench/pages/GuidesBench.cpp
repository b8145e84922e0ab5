// Layout guides through the engine bridge: a plain page with a 20-unit grid, and a large
// page whose tiny grid step, full columns and rows and many ruler guides the stride keeps
// to about a thousand grid lines per axis.
#include "core/CoreBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

QString guides(double side, double step, int bands, int rulers)
{
    QJsonArray positions;
    for (int i = 0; i < rulers; ++i)
        positions.append(side * (i + 0.5) / rulers);
    const QJsonObject settings{
        {QStringLiteral("grid"), true},          {QStringLiteral("gridStep"), step},
        {QStringLiteral("margins"), true},       {QStringLiteral("top"), side / 20},
        {QStringLiteral("right"), side / 20},    {QStringLiteral("bottom"), side / 20},
        {QStringLiteral("left"), side / 20},     {QStringLiteral("guides"), true},
        {QStringLiteral("columns"), bands},      {QStringLiteral("rows"), bands},
        {QStringLiteral("columnGap"), 1},        {QStringLiteral("rowGap"), 1},
        {QStringLiteral("vertical"), positions}, {QStringLiteral("horizontal"), positions},
    };
    return QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

void run(benchmark::State& state, double side, const QString& raw)
{
    CoreBridge core(std::nullopt, QStringLiteral("BENCH"));
    qsizetype lines = 0;
    for (auto _ : state) {
        const QJsonObject reply = core.layoutGuides(side, side, raw, 1);
        lines = reply.value(QLatin1StringView("lines")).toObject().value(QLatin1StringView("grid")).toArray().size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["gridLines"] = double(lines);
}

void BM_LayoutGuidesPage(benchmark::State& state) { run(state, 1000, guides(1000, 20, 3, 2)); }
BENCHMARK(BM_LayoutGuidesPage)->Unit(benchmark::kMillisecond);

void BM_LayoutGuidesLargePageTinyStep(benchmark::State& state) { run(state, 20000, guides(20000, 0.001, 100, 128)); }
BENCHMARK(BM_LayoutGuidesLargePageTinyStep)->Unit(benchmark::kMillisecond);

} // namespace
