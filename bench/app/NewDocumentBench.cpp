// The new-document panel's form: one edit shown in place (the layout settings with the
// Size list of a category's presets), and switching between an image template and the
// calendar, which swaps the image rows for the layout settings and shows the calendar's.
#include "app/NewDocumentPanel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

NewDocumentPanel& panel()
{
    static NewDocumentPanel* made = [] {
        auto* shown = new NewDocumentPanel(
            WorkspaceSection::all, [](QJsonObject) -> QCoro::Task<bool> { co_return false; }, [] {});
        shown->resize(1200, 800);
        shown->show();
        QCoreApplication::processEvents();
        return shown;
    }();
    return *made;
}

// An edit of the name (the field keeps its focus) reaching every row of the form; `range(0)`
// picks the category whose presets fill the Size list.
void BM_StateChangeReachesTheForm(benchmark::State& state)
{
    NewDocumentPanel& shown = panel();
    shown.select(*TemplateStyle::find(QStringLiteral("menu")));
    shown.edit([&](NewDocumentState& s) {
        s.changeFormat(state.range(0) ? QStringLiteral("Social") : QStringLiteral("Print"));
    });
    int round = 0;
    for (auto _ : state)
        shown.edit([&](NewDocumentState& s) { s.name = QString::number(++round); });
    state.counters["presets"] = double(shown.state().sizes().size());
}
BENCHMARK(BM_StateChangeReachesTheForm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ImageToCalendar(benchmark::State& state)
{
    NewDocumentPanel& shown = panel();
    const TemplateStyle image = *TemplateStyle::find(QStringLiteral("image"));
    const TemplateStyle calendar = *TemplateStyle::find(QStringLiteral("calendar"));
    for (auto _ : state) {
        state.PauseTiming();
        shown.select(image);
        state.ResumeTiming();
        shown.select(calendar);
    }
}
BENCHMARK(BM_ImageToCalendar)->Unit(benchmark::kMicrosecond);

} // namespace
