// Path operations over 2 and 5 overlapping shapes of 500 segments each: the panel's
// preview as its worker makes it (the combined shape, and the Shape Builder's pieces with
// the shape they keep), the main thread's share of one update of the panel (reading the
// sources and handing them to the worker), and one step of an operand drag (the union
// rebuilt for a pointer move).
#include "canvas/ConstructionEditing.h"
#include "inspector/ConstructionPanel.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace brevant;

namespace {

// A star-like ring of `segments` straight segments in a 1000 by 1000 box.
QString ring(int segments, double phase)
{
    QString text;
    for (int i = 0; i < segments; ++i) {
        const double t = 2 * std::numbers::pi * i / segments;
        const double r = 420 + 40 * std::sin(9 * t + phase);
        text += (i == 0 ? QStringLiteral("M ") : QStringLiteral(" L ")) + QString::number(500 + r * std::cos(t), 'f', 3)
                + u' ' + QString::number(500 + r * std::sin(t), 'f', 3);
    }
    return text + QStringLiteral(" Z");
}

QJsonObject shape(int index, int segments)
{
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                       {QStringLiteral("page"), QStringLiteral("p1")},
                       {QStringLiteral("path"), ring(segments, index)},
                       {QStringLiteral("x"), 150 * index},
                       {QStringLiteral("y"), 90 * index},
                       {QStringLiteral("width"), 1000},
                       {QStringLiteral("height"), 1000},
                       {QStringLiteral("pathWidth"), 1000},
                       {QStringLiteral("pathHeight"), 1000},
                       {QStringLiteral("order"), index + 1}};
}

QList<QJsonObject> shapes(int count, int segments)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out.append(shape(i, segments));
    return out;
}

void preview(benchmark::State& state, bool builder)
{
    ConstructionPreview::Request request;
    request.sources = shapes(int(state.range(0)), 500);
    if (builder)
        request.regions = 0b1010101;
    for (auto _ : state) {
        // A fresh panel: the pieces are made too.
        ConstructionPreview::Pieces pieces;
        ConstructionPreview::Result result = ConstructionPreview::compute(request, &pieces);
        if (!result.hasPreview)
            state.SkipWithError("no preview");
        benchmark::DoNotOptimize(result);
    }
}

void BM_PanelPreviewOnWorker(benchmark::State& state) { preview(state, false); }
BENCHMARK(BM_PanelPreviewOnWorker)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PanelBuilderPreviewOnWorker(benchmark::State& state) { preview(state, true); }
BENCHMARK(BM_PanelBuilderPreviewOnWorker)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

// A click on a piece: the pieces are kept, the kept shape is made again.
void BM_PanelBuilderClickOnWorker(benchmark::State& state)
{
    ConstructionPreview::Request request;
    request.sources = shapes(int(state.range(0)), 500);
    ConstructionPreview::Pieces pieces;
    qint64 mask = 0b1010101;
    for (auto _ : state) {
        mask ^= 2;
        request.regions = mask;
        benchmark::DoNotOptimize(ConstructionPreview::compute(request, &pieces));
    }
}
BENCHMARK(BM_PanelBuilderClickOnWorker)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

QByteArray documentOf(int count, IdSet& ids)
{
    QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("width"), 2000},
                                                         {QStringLiteral("height"), 2000},
                                                         {QStringLiteral("order"), 0}}}};
    for (int i = 0; i < count; ++i) {
        table.insert(QStringLiteral("s%1").arg(i), shape(i, 500));
        ids.insert(QStringLiteral("s%1").arg(i));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void BM_PanelUpdateMainThread(benchmark::State& state)
{
    IdSet ids;
    EditorModel model(documentOf(int(state.range(0)), ids));
    model.choosePage(QStringLiteral("p1"), false);
    model.select(ids);
    ConstructionPanel panel(&model);
    panel.resize(460, 520);
    panel.show();
    int index = 0;
    for (auto _ : state) {
        // One change of the operation: the sheet's whole update on this thread.
        index = 1 - index;
        panel.picker()->setCurrentIndex(index);
        state.PauseTiming();
        while (!panel.current())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
}
// Each step waits for the worker untimed: a fixed count keeps the run short.
BENCHMARK(BM_PanelUpdateMainThread)->Arg(2)->Arg(5)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_OperandDragStep(benchmark::State& state)
{
    IdSet ids;
    EditorModel model(documentOf(int(state.range(0)), ids));
    model.choosePage(QStringLiteral("p1"), false);
    model.select(ids);
    construct(model, Construction::unite, 4, false, std::nullopt);
    if (!editOperands(model, std::nullopt, std::nullopt)) {
        state.SkipWithError("no operands");
        return;
    }
    // The centre of the front source.
    const QPointF start(150 * (state.range(0) - 1) + 500, 90 * (state.range(0) - 1) + 500);
    beginOperandDrag(model, start, 7);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 20;
        updateOperand(model, start + QPointF(step, step / 2.0), false, false);
        // The coalesced rebuild runs on the next turn of the event loop.
        QCoreApplication::processEvents();
        if (!model.previewValues().value(*model.selection()).contains(QLatin1StringView("path")))
            state.SkipWithError("no rebuild");
    }
}
BENCHMARK(BM_OperandDragStep)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

} // namespace
