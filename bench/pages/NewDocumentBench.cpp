// The new-document panel's state: showing All Templates with its first template chosen,
// and what Create does for every template of the catalogue before the server is asked
// (the request and the node table from a fresh engine context).
#include "core/CoreBridge.h"
#include "pages/NewDocumentState.h"

#include <QUuid>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

void BM_SectionChangeToAllTemplates(benchmark::State& state)
{
    NewDocumentState panel = NewDocumentState::initial();
    panel.changeSection(WorkspaceSection::print);
    for (auto _ : state) {
        panel.changeSection(WorkspaceSection::all);
        benchmark::DoNotOptimize(panel.style);
    }
}
BENCHMARK(BM_SectionChangeToAllTemplates)->Unit(benchmark::kMicrosecond);

void BM_RequestAndTableForEveryTemplate(benchmark::State& state)
{
    NewDocumentState panel = NewDocumentState::initial();
    panel.changeSection(WorkspaceSection::all);
    const QList<TemplateStyle>& catalogue = TemplateStyle::all();
    for (auto _ : state) {
        for (const TemplateStyle& style : catalogue) {
            panel.select(style, true);
            CoreBridge engine(std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            benchmark::DoNotOptimize(engine.templateDocument(panel.request()));
        }
    }
    state.counters["templates"] = double(catalogue.size());
}
BENCHMARK(BM_RequestAndTableForEveryTemplate)->Unit(benchmark::kMillisecond);

} // namespace
