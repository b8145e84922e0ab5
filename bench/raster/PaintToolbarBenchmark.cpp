// The paint toolbar's settings strip is made again on every tool change, so a tool key must
// show its controls in the next frame: the rebuild after a change among the brush, a selection
// tool, flood fill and move, with 0 and 1,000 imported brushes in the session. Rebuilding the
// drawing tools strip after a tool change is measured beside it as the floor.
#include "canvas/DrawingToolControls.h"
#include "raster/RastrelControls.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QEvent>
#include <benchmark/benchmark.h>

using namespace brevant;
using namespace brevant::test;

namespace {

void BM_PaintSettingsAfterToolChange(benchmark::State& state)
{
    EditorModel model(documentFile(sessionTable()));
    auto session = openSession(model, RastrelGPU(1024, 1024));
    QList<BrushSettings> imported;
    for (int i = 0; i < state.range(0); ++i) {
        BrushSettings brush = BrushSettings::studioInk();
        brush.id = QStringLiteral("imported-%1").arg(i);
        imported.append(brush);
    }
    session->setImportedBrushes(imported);
    RastrelControls settings(session.get(), true, CanvasToolbarEdge::bottom);
    const PaintTool cycle[] = {PaintTool::paint, PaintTool::lasso, PaintTool::bucket, PaintTool::move};
    const int before = settings.rebuilds();
    std::size_t next = 0;
    for (auto _ : state) {
        session->setTool(cycle[next++ % std::size(cycle)]);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rebuilds"] = double(settings.rebuilds() - before);
    model.setPixelEditorValue(nullptr);
}
BENCHMARK(BM_PaintSettingsAfterToolChange)->Arg(0)->Arg(1000)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_DrawingToolsAfterToolChangeFloor(benchmark::State& state)
{
    EditorModel model(documentFile(sessionTable()));
    DrawingTools tools(&model, CanvasToolbarEdge::bottom);
    bool pen = false;
    for (auto _ : state) {
        state.PauseTiming();
        model.setTool((pen = !pen) ? EditorTool::pen : EditorTool::select);
        state.ResumeTiming();
        tools.refresh();
    }
}
BENCHMARK(BM_DrawingToolsAfterToolChangeFloor)->Iterations(400)->Unit(benchmark::kMicrosecond);

} // namespace
