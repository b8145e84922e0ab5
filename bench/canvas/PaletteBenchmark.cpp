// The palette's design tools follow every model change. After a document edit that
// leaves the tool, the remembered shape and path tools, the read-only state, the
// commenting right and the letters as they were, bringing them up to date must not
// rebuild a button or a menu: 1,000 edits, with the rebuilds counted. A tool change,
// which does rebuild, is measured beside it.
#include "canvas/DrawingToolControls.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

QByteArray documentFile()
{
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 595},
                                                               {QStringLiteral("height"), 842},
                                                               {QStringLiteral("order"), 0}}},
                            {QStringLiteral("a"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                              {QStringLiteral("page"), QStringLiteral("p1")},
                                                              {QStringLiteral("x"), 10},
                                                              {QStringLiteral("y"), 10},
                                                              {QStringLiteral("width"), 50},
                                                              {QStringLiteral("height"), 40},
                                                              {QStringLiteral("order"), 1}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void BM_DrawingToolsAfterDocumentEdit(benchmark::State& state)
{
    EditorModel model(documentFile());
    DrawingTools tools(&model, CanvasToolbarEdge::bottom);
    const int before = tools.rebuilds();
    int x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.patch(QJsonObject{{QStringLiteral("x"), ++x}}, QStringLiteral("a"), QStringLiteral("Move"));
        state.ResumeTiming();
        tools.refresh();
    }
    state.counters["edits"] = double(state.iterations());
    state.counters["rebuilds"] = double(tools.rebuilds() - before);
}
BENCHMARK(BM_DrawingToolsAfterDocumentEdit)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_DrawingToolsAfterToolChange(benchmark::State& state)
{
    EditorModel model(documentFile());
    DrawingTools tools(&model, CanvasToolbarEdge::bottom);
    const int before = tools.rebuilds();
    bool pen = false;
    for (auto _ : state) {
        state.PauseTiming();
        model.setTool((pen = !pen) ? EditorTool::pen : EditorTool::select);
        state.ResumeTiming();
        tools.refresh();
    }
    state.counters["rebuilds"] = double(tools.rebuilds() - before);
}
BENCHMARK(BM_DrawingToolsAfterToolChange)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
