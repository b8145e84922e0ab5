// The sidebar's lists brought up to date after an edit: the page list of a document of
// `pages` pages (thumbnails are asked for, their rendering is not counted) and the layers
// outline of a page holding `layers` layers, a third of them in groups of ten, every
// group row expanded: after a change that no row shows, after a move (the signature is
// compared, nothing reloads) and after a rename (the rows are rebuilt and reused); row
// drags and the row menu.
#include "app/LayerOutline.h"
#include "app/PageList.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonObject>
#include <QMenu>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

using namespace brevant;

namespace {

double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

QByteArray documentFile(int pages, int layers)
{
    QJsonObject table;
    for (int p = 0; p < pages; ++p)
        table.insert(QStringLiteral("page%1").arg(p),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                 {QStringLiteral("name"), QStringLiteral("Page %1").arg(p)},
                                 {QStringLiteral("width"), 595},
                                 {QStringLiteral("height"), 842},
                                 {QStringLiteral("order"), p}});
    for (int i = 0; i < layers; ++i) {
        QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                         {QStringLiteral("name"), QStringLiteral("Layer %1").arg(i)},
                         {QStringLiteral("page"), QStringLiteral("page0")},
                         {QStringLiteral("x"), i % 500},
                         {QStringLiteral("y"), i % 700},
                         {QStringLiteral("width"), 30},
                         {QStringLiteral("height"), 20},
                         {QStringLiteral("order"), i + 1}};
        if (i % 3 == 0)
            node.insert(QStringLiteral("groupID"), QStringLiteral("g%1").arg(i / 30));
        table.insert(QStringLiteral("n%1").arg(i), node);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void edit(EditorModel& model, int step)
{
    model.patch(QJsonObject{{QStringLiteral("x"), step % 2}}, QStringLiteral("page0"), QStringLiteral("Move"));
}

void BM_PageListReload(benchmark::State& state)
{
    EditorModel model(documentFile(int(state.range(0)), 0));
    PageThumbnailRenderer thumbnails(
        [](const QJsonObject&, const QString&, double) { return PageThumbnailStore::Picture{}; });
    PageList list(&model, thumbnails);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(model, ++step);
        state.ResumeTiming();
        list.reload();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PageListReload)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

// The outline over a page of `layers` layers with every group row expanded.
struct OutlineBench {
    EditorModel model;
    LayerOutline outline;

    explicit OutlineBench(int layers) : model(documentFile(1, layers)), outline(&model)
    {
        model.choosePage(QStringLiteral("page0"), false);
        outline.resize(260, 800);
        outline.show();
        outline.updateRows();
        outline.expandAll();
        QApplication::processEvents();
    }
};

// A document opened into an outline shown at its usual size: the first rows and their
// first layout, with the peak of the process's resident memory so far beside it.
void BM_LayerOutlineOpen(benchmark::State& state)
{
    const QByteArray file = documentFile(1, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<EditorModel>(file);
        model->choosePage(QStringLiteral("page0"), false);
        (void)model->layers();
        state.ResumeTiming();
        {
            LayerOutline outline(model.get());
            outline.resize(260, 800);
            outline.show();
            QApplication::processEvents();
            state.PauseTiming();
        }
        model.reset();
        state.ResumeTiming();
    }
    state.counters["peakMB"] = peakResidentMB();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayerOutlineOpen)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

void BM_LayerOutlineUnchanged(benchmark::State& state)
{
    OutlineBench bench(int(state.range(0)));
    for (auto _ : state)
        bench.outline.updateRows();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayerOutlineUnchanged)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

void BM_LayerOutlineMove(benchmark::State& state)
{
    OutlineBench bench(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.patch(QJsonObject{{QStringLiteral("x"), ++step % 400}}, QStringLiteral("n1"),
                          QStringLiteral("Move"));
        state.ResumeTiming();
        bench.outline.updateRows();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayerOutlineMove)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

void BM_LayerOutlineRename(benchmark::State& state)
{
    OutlineBench bench(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.patch(QJsonObject{{QStringLiteral("name"), QStringLiteral("Renamed %1").arg(++step)}},
                          QStringLiteral("n1"), QStringLiteral("Rename"));
        state.ResumeTiming();
        bench.outline.updateRows();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayerOutlineRename)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

// A drag of a layer from further down the shown rows over the top rows: each move over
// another row asks for the landing place and the change list; moving over the same row
// again asks nothing.
void dragMoves(benchmark::State& state, bool sameRow)
{
    OutlineBench bench(int(state.range(0)));
    LayerOutline::Coordinator& rows = bench.outline.coordinator();
    rows.beginDrag({rows.roots()[10]});
    const QRect first = bench.outline.visualRect(rows.indexOf(rows.roots()[0]));
    const QRect third = bench.outline.visualRect(rows.indexOf(rows.roots()[2]));
    const QPoint points[] = {first.center() - QPoint(0, 5), third.center() - QPoint(0, 5)};
    int step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.outline.dropTarget(points[sameRow ? 0 : ++step % 2], &bench.outline));
    state.SetComplexityN(state.range(0));
}

void BM_LayerOutlineDragOverNewRow(benchmark::State& state) { dragMoves(state, false); }
BENCHMARK(BM_LayerOutlineDragOverNewRow)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

void BM_LayerOutlineDragOverSameRow(benchmark::State& state) { dragMoves(state, true); }
BENCHMARK(BM_LayerOutlineDragOverSameRow)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The menu of a component instance row, built as it opens.
void BM_LayerOutlineInstanceMenu(benchmark::State& state)
{
    OutlineBench bench(int(state.range(0)));
    bench.model.patch(QJsonObject{{QStringLiteral("componentRole"), QStringLiteral("main")}}, QStringLiteral("n1"),
                      QStringLiteral("Main"));
    bench.model.patch(QJsonObject{{QStringLiteral("componentRole"), QStringLiteral("instance")},
                                  {QStringLiteral("componentOwner"), QStringLiteral("n1")}},
                      QStringLiteral("n2"), QStringLiteral("Instance"));
    bench.outline.updateRows();
    LayerOutline::Coordinator& rows = bench.outline.coordinator();
    const QModelIndex instance = rows.indexOf(rows.item(QStringLiteral("n2")));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.outline.contextMenu(instance));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayerOutlineInstanceMenu)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

} // namespace
