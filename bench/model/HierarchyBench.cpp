// Costs that follow the depth of nested frames: the visibility of every node of a chain
// of nested frames after a change, the layer tree of a chain against as many frames side
// by side, a page of a chain drawn by the renderer, and the paste of such a chain
// through the editor, and the contents of its outermost frame.
#include "model/EditorModel.h"
#include "model/LayerHierarchy.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "vector/DesignGeometry.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace brevant;

namespace {

QJsonObject frame(int i)
{
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                     {QStringLiteral("isFrame"), true},
                     {QStringLiteral("page"), QStringLiteral("page")},
                     {QStringLiteral("x"), i},
                     {QStringLiteral("y"), i},
                     {QStringLiteral("width"), 100},
                     {QStringLiteral("height"), 100},
                     {QStringLiteral("order"), i}};
    if (i > 0)
        node.insert(QStringLiteral("parentFrame"), QStringLiteral("f%1").arg(i - 1));
    return node;
}

// A page and `depth` frames, each inside the one before.
QJsonObject chainDocument(int depth)
{
    QJsonObject table{{QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 2000},
                                                           {QStringLiteral("height"), 2000},
                                                           {QStringLiteral("order"), 0}}}};
    for (int i = 0; i < depth; ++i)
        table.insert(QStringLiteral("f%1").arg(i), frame(i));
    return table;
}

// One node changes, then every node is tested, as the renderer tests each layer it draws.
void BM_VisibilityOfFrameChain(benchmark::State& state)
{
    const int depth = int(state.range(0));
    QJsonObject document = chainDocument(depth);
    const QString last = QStringLiteral("f%1").arg(depth - 1);
    int visible = 0;
    int step = 0;
    for (auto _ : state) {
        QJsonObject node = document.value(last).toObject();
        node.insert(QStringLiteral("x"), ++step);
        document.insert(last, node);
        visible = 0;
        for (auto it = document.constBegin(); it != document.constEnd(); ++it)
            visible += DesignGeometry::isVisible(it->toObject(), document);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["nodes"] = double(document.size());
}
BENCHMARK(BM_VisibilityOfFrameChain)->Arg(500)->Arg(1000)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The layer list of a page of `count` frames, top-most first: nested in one chain, or
// side by side.
QList<LayerItem> frameLayers(int count, bool nested)
{
    QList<LayerItem> layers;
    for (int i = count - 1; i >= 0; --i) {
        QJsonObject node = frame(i);
        if (!nested)
            node.remove(QStringLiteral("parentFrame"));
        layers.append(LayerItem{QStringLiteral("f%1").arg(i), node});
    }
    return layers;
}

// Argument 2: the frames nested in one chain; otherwise side by side.
void BM_LayerTreeOfFrames(benchmark::State& state)
{
    const QList<LayerItem> layers = frameLayers(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        QList<LayerTreeItem> rows = LayerTreeItem::roots(layers);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayerTreeOfFrames)
    ->Args({2000, 0})
    ->Args({8000, 0})
    ->Args({2000, 1})
    ->Args({8000, 1})
    ->Unit(benchmark::kMillisecond);

// The first drawing of a page holding a chain of frames, one of them clipping, each
// frame a shape of its own.
void BM_PageOfFrameChain(benchmark::State& state)
{
    const int depth = int(state.range(0));
    QJsonObject document = chainDocument(depth);
    const QString middle = QStringLiteral("f%1").arg(depth / 2);
    QJsonObject clipping = document.value(middle).toObject();
    clipping.insert(QStringLiteral("clipContents"), true);
    document.insert(middle, clipping);
    for (auto _ : state) {
        PageRenderer renderer(false, rendererServices());
        auto image = renderer.composition(document, QStringLiteral("page"), 0.25, false);
        if (!image)
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_PageOfFrameChain)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clipboard text of a chain of nested frames pasted onto an empty page: the engine's
// paste, the transaction and the selection of what was pasted.
void BM_PasteFrameChain(benchmark::State& state)
{
    const int depth = int(state.range(0));
    QJsonObject layers;
    for (int i = 0; i < depth; ++i) {
        QJsonObject node = frame(i);
        node.remove(QStringLiteral("page"));
        layers.insert(QStringLiteral("f%1").arg(i), node);
    }
    const QString text =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("com.brevant.artwork")},
                                                    {QStringLiteral("version"), 1},
                                                    {QStringLiteral("layers"), layers}})
                              .toJson(QJsonDocument::Compact));
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), chainDocument(0)}})
                                .toJson(QJsonDocument::Compact);
    qsizetype selected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EditorModel model(file);
        model.setPageID(QStringLiteral("page"));
        state.ResumeTiming();
        model.pasteArtworkSelection(text, false);
        selected = model.selectionIDs().size();
    }
    state.counters["selected"] = double(selected);
    state.counters["textKB"] = double(text.size()) / 1000;
}
BENCHMARK(BM_PasteFrameChain)->Arg(2000)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The contents of the outermost frame of a chain of nested frames, from a frame index
// built anew; counter: the heap the index keeps, in bytes per frame.
void BM_DescendantsOfFrameChain(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), chainDocument(depth)}})
                                .toJson(QJsonDocument::Compact);
    EditorModel model(file);
    const auto heap = [] { return double(mallinfo2().uordblks); };
    double kept = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Another page and back: the layer list and the frame index are built again.
        model.setPageID(QStringLiteral("none"));
        model.setPageID(QStringLiteral("page"));
        model.layers();
        const double before = heap();
        state.ResumeTiming();
        found = model.descendants(QStringLiteral("f0")).size();
        state.PauseTiming();
        kept = heap() - before;
        state.ResumeTiming();
    }
    state.counters["found"] = double(found);
    state.counters["index_bytes_per_frame"] = kept / depth;
}
BENCHMARK(BM_DescendantsOfFrameChain)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace
