// Editor model costs on a 10,000-node document: taking an engine state in, sorting the
// layers of its largest page, a whole command round trip through the model (also at
// 1,000 and 100,000 nodes), and hit testing one point against every node of a page.
#include "core/BrevantError.h"
#include "vector/DesignGeometry.h"
#include "core/CoreBridge.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <map>

using namespace brevant;

namespace {

// Two pages; the larger holds nine tenths of the nodes, some rotated, some in clipping
// frames. Written as text: a node table of 100,000 nodes built key by key would cost
// minutes of inserts.
QByteArray documentFile(int nodes)
{
    QString text = QStringLiteral(R"({"format":"brevant-prototype","version":1,"document":{)"
                                  R"("page-1":{"kind":"page","width":2000,"height":2000,"order":0},)"
                                  R"("page-2":{"kind":"page","width":595,"height":842,"order":1})");
    text.reserve(nodes * 260);
    QString frame;
    for (int i = 0; i < nodes; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        text += QStringLiteral(R"(,"%1":{"kind":"%2","page":"%3","name":"Shape %4","x":%5,"y":%6,"width":%7,)"
                               R"("height":%8,"rotation":%9,"opacity":1,"fill":"#203B30","order":%4)")
                    .arg(id, i % 3 ? QStringLiteral("rect") : QStringLiteral("ellipse"),
                         i % 10 ? QStringLiteral("page-1") : QStringLiteral("page-2"))
                    .arg(i)
                    .arg((i * 37) % 1900)
                    .arg((i * 53) % 1900)
                    .arg(24 + i % 40)
                    .arg(18 + i % 30)
                    .arg(i % 7 ? 0 : 30);
        if (i % 50 == 1) {
            text += QStringLiteral(R"(,"isFrame":true,"clipContents":true)");
            frame = id;
        } else if (i % 50 > 1 && i % 50 < 10 && !frame.isEmpty()) {
            text += QStringLiteral(R"(,"parentFrame":"%1")").arg(frame);
        }
        text += u'}';
    }
    text += QStringLiteral("}}");
    return text.toUtf8();
}

const QByteArray& documentOf(int nodes)
{
    static std::map<int, QByteArray> files;
    auto it = files.find(nodes);
    if (it == files.end())
        it = files.emplace(nodes, documentFile(nodes)).first;
    return it->second;
}

const QByteArray& largeDocument() { return documentOf(10000); }

QJsonObject engineState(EditorModel& model)
{
    return parseEngineObject(model.session().bridge()->callData(QStringLiteral("nativeRead")));
}

void BM_AbsorbEngineState(benchmark::State& state)
{
    EditorModel model(largeDocument());
    const QJsonObject engine = engineState(model);
    for (auto _ : state)
        model.absorb(engine, true);
    state.counters["nodes"] = double(model.document().size());
}
BENCHMARK(BM_AbsorbEngineState)->Unit(benchmark::kMillisecond);

void BM_SortedLayersOfLargestPage(benchmark::State& state)
{
    EditorModel model(largeDocument());
    const QJsonObject document = model.document();
    qsizetype count = 0;
    for (auto _ : state) {
        model.setDocument(document); // drops the sorted lists; the nodes are known
        count = model.layers().size();
    }
    state.counters["layers"] = double(count);
}
BENCHMARK(BM_SortedLayersOfLargestPage)->Unit(benchmark::kMillisecond);

// The same list when no node was seen before (a document opened or replaced whole): every
// node is read.
void BM_SortedLayersOfNewDocument(benchmark::State& state)
{
    EditorModel model(largeDocument());
    const QByteArray text = QJsonDocument(model.document()).toJson(QJsonDocument::Compact);
    qsizetype count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.setDocument(QJsonDocument::fromJson(text).object());
        state.ResumeTiming();
        count = model.layers().size();
    }
    state.counters["layers"] = double(count);
}
BENCHMARK(BM_SortedLayersOfNewDocument)->Unit(benchmark::kMillisecond);

// The first and the second edit after opening: the opening read already fills the
// bridge's node cache, so the first edit parses only the node it changed.
// Argument: the edits made before the timed one (0: the first edit, 1: the second).
void BM_EditAfterOpening(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        {
            EditorModel model(largeDocument());
            const QString target = model.layers().first().id;
            for (int edit = 0; edit < state.range(0); ++edit) {
                model.patch(QJsonObject{{QStringLiteral("x"), 7 + edit}}, target, QStringLiteral("Change x"));
                benchmark::DoNotOptimize(model.layers().size());
            }
            state.ResumeTiming();
            model.patch(QJsonObject{{QStringLiteral("x"), 100}}, target, QStringLiteral("Change x"));
            benchmark::DoNotOptimize(model.layers().size());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditAfterOpening)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// A state that changed one node behind the model's back (as a collaborator's frame
// does) taken in, the layers listed and the page's hit index brought up to date.
// With the reader, unchanged nodes keep their objects and the index updates one row;
// parsed whole, every node is new and the index is rebuilt.
void remoteStateOneChange(benchmark::State& state, bool parsedWhole)
{
    EditorModel model(documentOf(int(state.range(0))));
    NodeHitIndex index;
    index.update(model.document(), model.layers());
    const QString target = model.layers().first().id;
    int x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QJsonObject command{{QStringLiteral("type"), QStringLiteral("patch")},
                                  {QStringLiteral("id"), target},
                                  {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), ++x % 500}}},
                                  {QStringLiteral("label"), QStringLiteral("Remote")}};
        // Straight to the engine's command runner, which answers nothing: a state reply
        // here would cost a whole document's text per iteration.
        try {
            model.session().bridge()->callData(QStringLiteral("runCommand"), {command});
        } catch (const BrevantError&) {
        }
        state.ResumeTiming();
        if (parsedWhole)
            model.absorb(parseEngineObject(model.session().bridge()->callData(QStringLiteral("nativeRead"))), false);
        else
            model.absorb(model.session().bridge()->read(), false, model.session().bridge()->lastChanges());
        index.update(model.document(), model.layers(), model.changedNodes());
    }
}
void BM_RemoteStateOneChange(benchmark::State& state) { remoteStateOneChange(state, false); }
BENCHMARK(BM_RemoteStateOneChange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
void BM_RemoteStateOneChangeParsedWhole(benchmark::State& state) { remoteStateOneChange(state, true); }
BENCHMARK(BM_RemoteStateOneChangeParsedWhole)->Arg(10000)->Unit(benchmark::kMillisecond);

// What one inspector edit costs in a frame: the command through the engine, the state
// taken in, and the layer list brought up to date for the views.
void BM_PatchThroughModel(benchmark::State& state)
{
    EditorModel model(documentOf(int(state.range(0))));
    const QString target = model.layers().first().id;
    int x = 0;
    for (auto _ : state) {
        model.patch(QJsonObject{{QStringLiteral("x"), ++x % 500}}, target, QStringLiteral("Change x"));
        benchmark::DoNotOptimize(model.layers().size());
    }
}
BENCHMARK(BM_PatchThroughModel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every layer of the 9,000-node page tested top-down against a point that hits nothing
// (no early exit), as the canvas tests them: the gate of each, then its outline.
void BM_HitTestPage(benchmark::State& state)
{
    EditorModel model(largeDocument());
    const QList<LayerItem> layers = model.layers();
    const QJsonObject& document = model.document();
    const QPointF point(1999.5, 1999.5);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const LayerItem& layer : layers)
            if (DesignGeometry::acceptsHit(point, layer.values, document)
                && DesignGeometry::contains(point, layer.values))
                ++hits;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["nodes"] = double(layers.size());
}
BENCHMARK(BM_HitTestPage)->Unit(benchmark::kMillisecond);

// The same point through the page's hit index: the compact table first, the full tests
// only for the nodes whose box holds the point.
void BM_HitTestPageIndexed(benchmark::State& state)
{
    EditorModel model(largeDocument());
    NodeHitIndex index;
    index.update(model.document(), model.layers());
    const QPointF point(1999.5, 1999.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(index.topHit(point));
    state.counters["nodes"] = double(index.layers().size());
}
BENCHMARK(BM_HitTestPageIndexed)->Unit(benchmark::kMillisecond);

// A point inside a layer low in the stack, so that the layers above it are tested too.
void BM_HitTestPageIndexedOnANode(benchmark::State& state)
{
    EditorModel model(largeDocument());
    NodeHitIndex index;
    index.update(model.document(), model.layers());
    const QJsonObject& node = model.layers().at(8000).values;
    const QPointF point(node.value(u"x").toDouble() + 3, node.value(u"y").toDouble() + 3);
    qsizetype candidates = 0;
    for (auto _ : state) {
        candidates = index.candidates(point).size();
        benchmark::DoNotOptimize(index.topHit(point));
    }
    state.counters["candidates"] = double(candidates);
}
BENCHMARK(BM_HitTestPageIndexedOnANode)->Unit(benchmark::kMillisecond);

// Bringing the index up to date after one edit: only the changed node is read again.
void BM_HitIndexUpdateAfterEdit(benchmark::State& state)
{
    EditorModel model(largeDocument());
    NodeHitIndex index;
    index.update(model.document(), model.layers());
    const QString target = model.layers().first().id;
    int x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.patch(QJsonObject{{QStringLiteral("x"), ++x % 500}}, target, QStringLiteral("Change x"));
        const QList<LayerItem>& layers = model.layers();
        state.ResumeTiming();
        index.update(model.document(), layers);
    }
}
BENCHMARK(BM_HitIndexUpdateAfterEdit)->Unit(benchmark::kMillisecond);

// The first build of the index for the page.
void BM_HitIndexBuild(benchmark::State& state)
{
    EditorModel model(largeDocument());
    const QList<LayerItem> layers = model.layers();
    for (auto _ : state) {
        NodeHitIndex index;
        index.update(model.document(), layers);
        benchmark::DoNotOptimize(index.layers().size());
    }
}
BENCHMARK(BM_HitIndexBuild)->Unit(benchmark::kMillisecond);

// The same scan at a point inside many nodes' bounds, where every outline is built.
void BM_HitTestPageCrowded(benchmark::State& state)
{
    EditorModel model(largeDocument());
    const QList<LayerItem> layers = model.layers();
    const QJsonObject& document = model.document();
    for (auto _ : state) {
        int hits = 0;
        for (const LayerItem& layer : layers) {
            const QJsonObject& node = layer.values;
            const QPointF centre(node.value(u"x").toDouble() + 5, node.value(u"y").toDouble() + 5);
            if (DesignGeometry::acceptsHit(centre, node, document) && DesignGeometry::contains(centre, node))
                ++hits;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_HitTestPageCrowded)->Unit(benchmark::kMillisecond);

} // namespace
