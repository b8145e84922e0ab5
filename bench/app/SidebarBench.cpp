// The sidebar's lists rebuilt from the model after an edit: the page list of a document
// of `pages` pages (thumbnails are asked for, their rendering is not counted) and the
// layer tree of a page holding `layers` layers, a third of them in groups.
#include "app/LayerSidebar.h"
#include "app/PageList.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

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

void BM_LayerTreeReload(benchmark::State& state)
{
    EditorModel model(documentFile(1, int(state.range(0))));
    model.choosePage(QStringLiteral("page0"), false);
    LayerTree tree(&model);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(model, ++step);
        state.ResumeTiming();
        tree.reload();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayerTreeReload)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

} // namespace
