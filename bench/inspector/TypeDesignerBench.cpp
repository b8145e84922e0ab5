// The type designer: one slider change (the design, its style previewed on 1 and 50
// selected stories, and the specimens drawn with the new design's font built cold), and
// "Generate" with its three specimen fonts built cold.
#include "TextStories.h"

#include "inspector/TypeDesigner.h"
#include "model/EditorModel.h"
#include "text/StoryLines.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

struct Panel {
    EditorModel model;
    TypeDesigner* panel;
    explicit Panel(int stories) : model(bench::storyDocument(stories))
    {
        model.setPageID(QStringLiteral("p1"));
        IdSet ids;
        for (int i = 0; i < stories; ++i)
            ids.insert(bench::storyID(i));
        model.select(ids);
        panel = new TypeDesigner(&model, QStringLiteral("DejaVu Sans"));
        panel->open(QRect(100, 100, 10, 10));
    }
    ~Panel() { delete panel; }
};

// Slant and width walk through 36 × 36 designs, far more than the font cache keeps, so
// every specimen font is built anew.
void BM_SliderChange(benchmark::State& state)
{
    Panel p(int(state.range(0)));
    p.panel->briefField()->setText(QStringLiteral("Soft, wide retro lettering"));
    p.panel->generate();
    int step = 0;
    for (auto _ : state) {
        p.panel->control(step % 2 ? QStringLiteral("slant") : QStringLiteral("width"),
                         step % 2 ? -12 + (step / 2) % 36 : 64 + 2 * ((step * 7) % 36));
        benchmark::DoNotOptimize(p.panel->grab());
        ++step;
    }
    state.counters["stories"] = double(state.range(0));
}
BENCHMARK(BM_SliderChange)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_Generate(benchmark::State& state)
{
    Panel p(1);
    int brief = 0;
    p.panel->briefField()->setText(QStringLiteral("brief start"));
    p.panel->generate();
    if (!StoryLines::designedFont(p.panel->recipe().value(u"font").toString(), 400, 32)) {
        state.SkipWithError("no designed fonts: the story-lines script or its glyph tables are missing");
        return;
    }
    for (auto _ : state) {
        // Briefs of words the designer does not know: each a design of its own.
        p.panel->briefField()->setText(QStringLiteral("brief %1").arg(brief++));
        p.panel->generate();
        benchmark::DoNotOptimize(p.panel->grab());
    }
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond);

} // namespace
