// New documents: a fresh engine context building one template (as the custom-size form
// and the new-document panel do), a long booklet, and the catalogue filtered per keystroke.
#include "core/CoreBridge.h"
#include "pages/TemplateCatalogue.h"

#include <QJsonDocument>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

QString newActor() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QJsonObject request(const char* style, bool booklet, int pages)
{
    return QJsonObject{
        {QStringLiteral("style"), QString::fromLatin1(style)},
        {QStringLiteral("language"), QStringLiteral("en")},
        {QStringLiteral("background"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("name"), QStringLiteral("Untitled")},
        {QStringLiteral("preset"), QJsonObject{{QStringLiteral("id"), QStringLiteral("A4")},
                                               {QStringLiteral("width"), 210},
                                               {QStringLiteral("height"), 297},
                                               {QStringLiteral("unit"), QStringLiteral("mm")},
                                               {QStringLiteral("bleedMM"), 3},
                                               {QStringLiteral("dpi"), 300.0}}},
        {QStringLiteral("duplex"), false},
        {QStringLiteral("booklet"), booklet},
        {QStringLiteral("pageCount"), pages},
    };
}

void BM_CreateBridgeOnly(benchmark::State& state)
{
    for (auto _ : state) {
        CoreBridge bridge(std::nullopt, newActor());
        benchmark::DoNotOptimize(&bridge);
    }
}
BENCHMARK(BM_CreateBridgeOnly)->Unit(benchmark::kMillisecond);

void BM_FreshBridgeStarterA4(benchmark::State& state)
{
    const QJsonObject starter = request("starter", false, 8);
    for (auto _ : state) {
        CoreBridge bridge(std::nullopt, newActor());
        benchmark::DoNotOptimize(bridge.templateDocument(starter));
    }
}
BENCHMARK(BM_FreshBridgeStarterA4)->Unit(benchmark::kMillisecond);

// A booklet of `range(0)` pages from a fresh context: the pages' share grows with the count.
void BM_FreshBridgeBooklet(benchmark::State& state)
{
    const QJsonObject booklet = request("editorial", true, int(state.range(0)));
    for (auto _ : state) {
        CoreBridge bridge(std::nullopt, newActor());
        benchmark::DoNotOptimize(bridge.templateDocument(booklet));
    }
}
BENCHMARK(BM_FreshBridgeBooklet)->Arg(8)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_DesignsPerKeystroke(benchmark::State& state)
{
    const QStringList searches{QStringLiteral("s"),      QStringLiteral("so"), QStringLiteral("soc"),
                               QStringLiteral("social"), QStringLiteral("a4"), QString()};
    designs(WorkspaceSection::all, {}, {}); // the catalogue is built once per process
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(designs(WorkspaceSection::all, {}, searches.at(i++ % searches.size())));
    }
}
BENCHMARK(BM_DesignsPerKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace
