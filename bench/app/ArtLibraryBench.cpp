// The art library through the engine bridge: a search per keystroke (a three-letter query
// and the empty one), the layer of an icon, 24 generated layers made icons; and inserting
// a paper into a local document of 10 and of 10,000 layers, from reading the 2048 × 2048
// texture to the new layer selected.
#include "app/ArtLibrary.h"
#include "core/CoreBridge.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// One bridge shared by the library benchmarks, built on first use and kept until the process ends,
// so later calls do not pay for starting it again.
CoreBridge& bridge()
{
    static CoreBridge shared(std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return shared;
}

// Sends the engine one search over all kinds of item; only the query differs between callers.
QJsonObject search(const QString& query)
{
    return bridge().library({{QStringLiteral("action"), QStringLiteral("search")},
                             {QStringLiteral("query"), query},
                             {QStringLiteral("filter"), QStringLiteral("all")},
                             {QStringLiteral("danish"), false}});
}

// The same page serves the icon request and the generated documents, so both place their layers on
// equal dimensions.
const QJsonObject kPage{{QStringLiteral("kind"), QStringLiteral("page")},
                        {QStringLiteral("width"), 595},
                        {QStringLiteral("height"), 842},
                        {QStringLiteral("bleed"), 9}};

void BM_LibrarySearch(benchmark::State& state)
{
    // The argument only selects the query: 0 gives the empty one and any other value gives "hea",
    // so the 3 registered below is simply its length.
    const QString query = state.range(0) ? QStringLiteral("hea") : QString();
    for (auto _ : state)
        benchmark::DoNotOptimize(search(query));
}
BENCHMARK(BM_LibrarySearch)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_LibraryIconNode(benchmark::State& state)
{
    // The item is looked up once, before the loop, so that the timing covers making the layer and
    // not the search that found it.
    const QJsonObject item = search(QStringLiteral("heart")).value(u"items").toArray().first().toObject();
    const QJsonObject request{{QStringLiteral("action"), QStringLiteral("node")},
                              {QStringLiteral("page"), kPage},
                              {QStringLiteral("id"), QStringLiteral("page-1")},
                              {QStringLiteral("order"), 5},
                              {QStringLiteral("item"), item}};
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().library(request));
}
BENCHMARK(BM_LibraryIconNode)->Unit(benchmark::kMicrosecond);

void BM_LibraryGenerated(benchmark::State& state)
{
    // An assistant's composition: arcs, relative curves, rectangles and ellipses.
    QJsonArray layers;
    // The kinds take turns, which gives eight each of paths, rectangles and ellipses. Layer 23,
    // for example, has 23 % 3 = 2 and is an ellipse at (92, 69), 53 wide and 43 high.
    for (int i = 0; i < 24; ++i) {
        const int kind = i % 3;
        QJsonObject layer{{QStringLiteral("name"), QStringLiteral("Shape %1").arg(i)},
                          {QStringLiteral("x"), 4 * i},
                          {QStringLiteral("y"), 3 * i},
                          {QStringLiteral("width"), 30 + i},
                          {QStringLiteral("height"), 20 + i},
                          {QStringLiteral("fill"), QStringLiteral("#AA3300")}};
        layer.insert(QStringLiteral("kind"), kind == 0   ? QStringLiteral("path")
                                             : kind == 1 ? QStringLiteral("rect")
                                                         : QStringLiteral("ellipse"));
        // Only paths carry a coordinate box of their own. It is 100 by 100 whatever the layer's
        // size, so layer 0 has its outline given in that box but is itself 30 by 20.
        if (kind == 0) {
            layer.insert(QStringLiteral("pathWidth"), 100);
            layer.insert(QStringLiteral("pathHeight"), 100);
            layer.insert(QStringLiteral("path"),
                         QStringLiteral("M10 50 a40 40 0 1 1 80 0 c0 20 -20 30 -40 40 s-30 -10 -40 -40 "
                                        "q10 -20 20 -10 t20 10 h10 v10 l-5 5 z"));
        }
        layers.append(layer);
    }
    const QJsonObject request{{QStringLiteral("action"), QStringLiteral("generated")},
                              {QStringLiteral("layers"), layers}};
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().library(request));
}
BENCHMARK(BM_LibraryGenerated)->Unit(benchmark::kMicrosecond);

// Builds a document file with one page and the given number of small rectangles, laid out 500 to a
// row. Rectangle 501 lands at x = 1, y = 10, and 10,000 of them fill 20 rows, down to y = 190.
// Order starts at 1, so each rectangle has a distinct place in the stack.
QByteArray document(int layers)
{
    QJsonObject table{{QStringLiteral("page-1"), kPage}};
    for (int i = 0; i < layers; ++i)
        table.insert(QStringLiteral("r%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("page-1")},
                                                               {QStringLiteral("x"), i % 500},
                                                               {QStringLiteral("y"), (i / 500) * 10},
                                                               {QStringLiteral("width"), 8},
                                                               {QStringLiteral("height"), 8},
                                                               {QStringLiteral("order"), i + 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Wraps the insertion so that a plain loop can wait for it. The model and both flags are held by
// reference and must outlive the coroutine, while the item is taken by value because the caller's
// copy may not last across a suspension.
QCoro::Task<void> placing(EditorModel& model, QJsonObject item, bool& done, bool& failed)
{
    try {
        co_await placeLibraryItem(model, std::move(item));
    } catch (const std::exception&) {
        failed = true;
    }
    // Set last and on both paths, since the waiting loop would never end if a failure left it
    // false.
    done = true;
}

void BM_PlacePaper(benchmark::State& state)
{
    // Building the model and choosing the page happen once per run, outside the timed loop.
    EditorModel model(document(int(state.range(0))));
    model.choosePage(QStringLiteral("page-1"), false);
    const QJsonObject item{{QStringLiteral("type"), QStringLiteral("paper")},
                           {QStringLiteral("id"), QStringLiteral("kraft")},
                           {QStringLiteral("name"), QStringLiteral("Kraft paper")}};
    for (auto _ : state) {
        bool done = false;
        bool failed = false;
        auto task = placing(model, item, done, failed);
        // The insertion resumes through the event loop, so events must be processed here until it
        // reports back; each pass handles them for about a millisecond at most.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Google Benchmark requires the loop to be left after an error is reported.
        if (failed) {
            state.SkipWithError("The paper was not inserted.");
            break;
        }
        // Undoing is kept out of the timing and takes the new layer away again, so every iteration
        // inserts into a document of the same size.
        state.PauseTiming();
        model.undo();
        state.ResumeTiming();
    }
}
// Real time is measured because this thread's CPU time would leave out work that is done elsewhere
// while it waits.
BENCHMARK(BM_PlacePaper)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
