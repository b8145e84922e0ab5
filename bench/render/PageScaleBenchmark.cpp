// A page's composition should cost what the page holds: the same 1,000-node page
// (shapes and text frames) composed alone and inside a 10,000-node document, warm.
// With an edit on another page between renders the document is new each time. And a
// page holding every node of the document, after moving one of them.
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace brevant;

namespace {

QJsonObject documentWith(int nodes)
{
    QJsonObject table;
    for (const char* page : {"page", "other"})
        table.insert(QString::fromLatin1(page), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                            {QStringLiteral("width"), 595},
                                                            {QStringLiteral("height"), 842}});
    for (int i = 0; i < nodes; ++i) {
        const bool onPage = i < 1000;
        QJsonObject node{{QStringLiteral("kind"), i % 25 == 0 ? QStringLiteral("text") : QStringLiteral("rect")},
                         {QStringLiteral("page"), onPage ? QStringLiteral("page") : QStringLiteral("other")},
                         {QStringLiteral("x"), (i * 37) % 560},
                         {QStringLiteral("y"), (i * 53) % 800},
                         {QStringLiteral("width"), 30},
                         {QStringLiteral("height"), 20},
                         {QStringLiteral("fill"), QStringLiteral("#203B30")},
                         {QStringLiteral("order"), i}};
        if (i % 25 == 0) {
            node.insert(QStringLiteral("text"), QStringLiteral("Hi"));
            node.insert(QStringLiteral("size"), 9);
        }
        table.insert(QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')), node);
    }
    return table;
}

void BM_UnchangedPage(benchmark::State& state)
{
    const QJsonObject document = documentWith(int(state.range(0)));
    PageRenderer renderer(false, rendererServices());
    renderer.composition(document, QStringLiteral("page"), 1, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.composition(document, QStringLiteral("page"), 1, false));
    state.counters["nodes"] = double(document.size());
}
BENCHMARK(BM_UnchangedPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PageAfterEditElsewhere(benchmark::State& state)
{
    QJsonObject document = documentWith(int(state.range(0)));
    PageRenderer renderer(false, rendererServices());
    renderer.composition(document, QStringLiteral("page"), 1, false);
    int step = 0;
    for (auto _ : state) {
        // The new table is the editor's work (the renderer holds the old one, so the
        // insertion copies the table); only the composition is timed.
        state.PauseTiming();
        document.insert(QStringLiteral("edited"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                              {QStringLiteral("page"), QStringLiteral("other")},
                                                              {QStringLiteral("x"), ++step % 100}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.composition(document, QStringLiteral("page"), 1, false));
    }
}
BENCHMARK(BM_PageAfterEditElsewhere)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// All nodes on the shown page, one of them moved between renders (the renderer's
// caches hold every layer): the render should cost what the moved layer touches, plus
// a walk over the page's layers. Counter: layer images made per render.
// One 2,000-unit page holding every node of the document: plain shapes in two fills.
QJsonObject largePage(int nodes)
{
    QJsonObject document{{QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                              {QStringLiteral("width"), 2000},
                                                              {QStringLiteral("height"), 2000}}}};
    for (int i = 0; i < nodes; ++i)
        document.insert(
            QStringLiteral("n%1").arg(i, 6, 10, QLatin1Char('0')),
            QJsonObject{{QStringLiteral("kind"), i % 3 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
                        {QStringLiteral("page"), QStringLiteral("page")},
                        {QStringLiteral("x"), (i * 37) % 1960},
                        {QStringLiteral("y"), (i * 53) % 1960},
                        {QStringLiteral("width"), 30},
                        {QStringLiteral("height"), 20},
                        {QStringLiteral("fill"), i % 2 ? QStringLiteral("#203B30") : QStringLiteral("#D2691E")},
                        {QStringLiteral("order"), i}});
    return document;
}

// What opening a document costs its canvas: a new renderer composing the whole page once,
// at the scale a window shows it. Counter: the renderer's cache entries afterwards.
void BM_FirstRenderOfLargePage(benchmark::State& state)
{
    const QJsonObject document = largePage(int(state.range(0)));
    double entries = 0;
    for (auto _ : state) {
        auto renderer = std::make_unique<PageRenderer>(true, rendererServices());
        benchmark::DoNotOptimize(renderer->composition(document, QStringLiteral("page"), 0.4, false));
        entries = double(renderer->layers.count() + renderer->inputs.count() + renderer->painted.count());
        state.PauseTiming(); // the caches' release is not the render's
        renderer.reset();
        state.ResumeTiming();
    }
    state.counters["cacheEntries"] = entries;
}
BENCHMARK(BM_FirstRenderOfLargePage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LargePageAfterMove(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    QJsonObject document = largePage(nodes);
    PageRenderer renderer(false, rendererServices());
    renderer.composition(document, QStringLiteral("page"), 1, false);
    const QString moved = QStringLiteral("n%1").arg(nodes / 2, 6, 10, QLatin1Char('0'));
    QJsonObject node = document.value(moved).toObject();
    const qsizetype made = renderer.layerImagesMade();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        node.insert(QStringLiteral("x"), 100 + (++step % 2) * 7);
        document.insert(moved, node);
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.composition(document, QStringLiteral("page"), 1, false));
    }
    state.counters["layersMadePerRender"] =
        double(renderer.layerImagesMade() - made) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_LargePageAfterMove)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
