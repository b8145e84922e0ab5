// Linked text frames: the engine's link and split commands through the bridge in a
// document of `nodes` shapes holding a 50,000-character story (the document crosses the
// bridge and the story is copied once), and the text frame section's refresh for a frame
// of a three-frame story, whose overset test reads the cached layouts.
#include "core/CoreBridge.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// An empty `next`, `root` or `text` leaves its key out of the node instead of storing an empty
// string, so the first frame of a story has no textFlowRoot and the last has no textNext. The
// order starts at 100000 to stay above the rectangles, whose orders run from 1 to `nodes` (at most
// 10,000 here): the frame at y 220 gets 100220.
QJsonObject textFrame(double y, const QString& next, const QString& root, const QString& text = {})
{
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("text")},
                     {QStringLiteral("page"), QStringLiteral("p1")},
                     {QStringLiteral("font"), QStringLiteral("DejaVu Sans")},
                     {QStringLiteral("size"), 10},
                     {QStringLiteral("x"), 20},
                     {QStringLiteral("y"), y},
                     {QStringLiteral("width"), 300},
                     {QStringLiteral("height"), 200},
                     {QStringLiteral("order"), 100000 + y}};
    if (!next.isEmpty())
        node.insert(QStringLiteral("textNext"), next);
    if (!root.isEmpty())
        node.insert(QStringLiteral("textFlowRoot"), root);
    if (!text.isEmpty())
        node.insert(QStringLiteral("text"), text);
    return node;
}

// `nodes` rectangles, the story s1 → s2 → s3 of `characters` characters and a lone frame.
QJsonObject table(int nodes, int characters)
{
    QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("name"), QStringLiteral("Page")},
                                                         {QStringLiteral("width"), 1000},
                                                         {QStringLiteral("height"), 1000},
                                                         {QStringLiteral("order"), 0}}}};
    // The multipliers scatter the rectangles the same way on every run, with x and y between 0 and
    // 899, so each one fits on the 1000 by 1000 page. Rectangle 25 lands at x = 925 % 900 = 25 and
    // y = 1325 % 900 = 425.
    for (int i = 0; i < nodes; ++i)
        table.insert(QStringLiteral("n%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p1")},
                                                               {QStringLiteral("x"), (i * 37) % 900},
                                                               {QStringLiteral("y"), (i * 53) % 900},
                                                               {QStringLiteral("width"), 30},
                                                               {QStringLiteral("height"), 20},
                                                               {QStringLiteral("order"), i + 1}});
    QString text;
    // The sentence has 32 characters, so 50,000 take 1,563 copies (50,016 characters), and the
    // truncation then drops the last 16.
    while (text.size() < characters)
        text += QStringLiteral("Words flow from frame to frame. ");
    text.truncate(characters);
    // The whole story is stored in s1; s2 and s3 carry links but no text of their own. Frames are
    // 200 high and start 220 apart, so they never overlap.
    table.insert(QStringLiteral("s1"), textFrame(0, QStringLiteral("s2"), {}, text));
    table.insert(QStringLiteral("s2"), textFrame(220, QStringLiteral("s3"), QStringLiteral("s1")));
    table.insert(QStringLiteral("s3"), textFrame(440, {}, QStringLiteral("s1")));
    table.insert(QStringLiteral("lone"), textFrame(660, {}, {}, QStringLiteral("More words.")));
    return table;
}

// The bridge and the document are built before the loop and stay out of the time. The document is
// const and the result is dropped, so each iteration links s2 and the lone frame from the same
// starting state.
void BM_LinkTextFrames(benchmark::State& state)
{
    CoreBridge bridge(std::nullopt, QStringLiteral("BENCH"));
    const QJsonObject document = table(int(state.range(0)), 50000);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bridge.textFlow(QStringLiteral("link"), document, {QStringLiteral("s2"), QStringLiteral("lone")}, 0));
}
BENCHMARK(BM_LinkTextFrames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The 25000 passed with s2 is half the length of the story. As with linking, the split result is
// never fed back, so the next iteration again gets an unsplit story.
void BM_SplitTextStory(benchmark::State& state)
{
    CoreBridge bridge(std::nullopt, QStringLiteral("BENCH"));
    const QJsonObject document = table(int(state.range(0)), 50000);
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.textFlow(QStringLiteral("split"), document, {QStringLiteral("s2")}, 25000));
}
BENCHMARK(BM_SplitTextStory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Times repeated refreshes of one section while the selection stays on s2, the middle frame, which
// has both a next frame and a root. Widgets are created here, so a QApplication must already
// exist.
void BM_TextFrameSectionRefresh(benchmark::State& state)
{
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), table(20, 3000)}})
                                .toJson(QJsonDocument::Compact);
    // Declared before the view, which keeps to this model by pointer: locals are destroyed in
    // reverse order, so the view goes first.
    EditorModel model(file);
    model.setPageID(QStringLiteral("p1"));
    model.select(IdSet{QStringLiteral("s2")});
    InspectorView view(&model);
    view.resize(280, 1400);
    view.show();
    // Handles the events queued by showing the view now, so that this work does not fall into the
    // timed loop.
    QApplication::processEvents();
    // The cast gives null both for a missing widget and for one of another type; either way the
    // benchmark ends with an error before the pointer is used.
    auto* section = qobject_cast<InspectorSection*>(view.entryWidget(InspectorEntry::textFrame));
    if (!section) {
        state.SkipWithError("no text frame section");
        return;
    }
    for (auto _ : state)
        section->refresh();
}
BENCHMARK(BM_TextFrameSectionRefresh)->Unit(benchmark::kMicrosecond);

} // namespace
