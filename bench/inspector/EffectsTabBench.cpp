// The Effects tab: a refresh for a layer carrying all fourteen effects, updated in place;
// the adjustment scan cold over 1,000 and 10,000 nodes and warm; one autoscroll tick of
// a drag over fourteen rows.
#include "inspector/EffectStack.h"
#include "inspector/LayerEffectRow.h"
#include "inspector/LayerEffectsInspector.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Times the effects view and the adjustment scan on documents built in memory. The builder makes a
// page, one node named all and rectangles r1 up to nodes - 1, so the nodes without the page number
// exactly as asked. With effects on, the node all collects the keys of every effect at its initial
// value. The view benchmarks select that node before show() lays out and first refreshes the view,
// which leaves the first refresh outside the timed loop. Each view is declared after its model, so
// it is destroyed first.
QByteArray document(int nodes, bool effects)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 2000},
                                                        {QStringLiteral("height"), 2000}}}};
    QJsonObject all{{QStringLiteral("kind"), QStringLiteral("rect")},
                    {QStringLiteral("page"), QStringLiteral("p")},
                    {QStringLiteral("width"), 100},
                    {QStringLiteral("height"), 100}};
    if (effects)
        for (const LayerEffect& effect : LayerEffect::all()) {
            // The keys of all effects are merged into one object; where two effects write the same
            // key, the later one wins.
            const QJsonObject keys = effect.applying(effect.initial, true);
            for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
                all.insert(it.key(), *it);
        }
    table.insert(QStringLiteral("all"), all);
    for (int i = 1; i < nodes; ++i)
        table.insert(QStringLiteral("r%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p")},
                                                               {QStringLiteral("x"), i % 1900},
                                                               {QStringLiteral("shadowOpacity"), 0.2},
                                                               {QStringLiteral("order"), i}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void show(LayerEffectsInspector& view)
{
    view.resize(300, 3000);
    view.show();
    view.refresh();
}

void BM_RefreshFourteenEffects(benchmark::State& state)
{
    EditorModel model(document(100, true));
    model.select(QSet<QString>{QStringLiteral("all")});
    LayerEffectsInspector view(&model);
    show(view);
    for (auto _ : state)
        view.refresh();
}
BENCHMARK(BM_RefreshFourteenEffects)->Unit(benchmark::kMillisecond);

// Only the last node carries nothing either: the scan reads every node.
void BM_AdjustmentsCold(benchmark::State& state)
{
    EditorModel model(document(int(state.range(0)), false));
    int revision = model.revision();
    for (auto _ : state) {
        // A new revision before each call keeps the scan from being answered by an earlier result.
        // The change of revision is inside the timed part.
        model.setRevision(++revision);
        benchmark::DoNotOptimize(hasAdjustments(model));
    }
}
BENCHMARK(BM_AdjustmentsCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AdjustmentsWarm(benchmark::State& state)
{
    EditorModel model(document(10000, false));
    // This untimed call does the scan once at the current revision, which then stays unchanged
    // through the loop.
    hasAdjustments(model);
    for (auto _ : state)
        benchmark::DoNotOptimize(hasAdjustments(model));
}
BENCHMARK(BM_AdjustmentsWarm)->Unit(benchmark::kMicrosecond);

void BM_AutoscrollTick(benchmark::State& state)
{
    EditorModel model(document(100, true));
    model.select(QSet<QString>{QStringLiteral("all")});
    LayerEffectsInspector view(&model);
    show(view);
    const QList<LayerEffectRow*> rows = view.rows();
    // The rows are read after show() has refreshed the view, and at(3) needs at least four of
    // them. The drag is entered once, outside the loop, so only the ticks are timed.
    view.stack()->enter(rows.at(3)->grip(), 20);
    for (auto _ : state)
        view.stack()->tick(20);
}
BENCHMARK(BM_AutoscrollTick)->Unit(benchmark::kMicrosecond);

} // namespace
