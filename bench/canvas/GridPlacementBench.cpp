// Grids: the engine's layout of `items` items for the grid sheet (asked on every change
// of a setting), in both modes, and its reading order of as many boxes; applying a grid
// of images to a page of twice as many layers (the document compared with the request's,
// the change list built and committed as one step); and the measurement of a commit to a
// shared document, beside writing the same table as compact JSON (the floor).
#include "canvas/GridPlacement.h"
#include "core/CoreBridge.h"
#include "model/EditorModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// The boxes follow from the index alone, so each run lays out the same input. Box 40 gets x = 1480
// % 1200 = 280, y = 2120 % 900 = 320, width 20 and height 25. The pair of x and y first repeats
// after 3600 boxes, so no two of the 2000 used here share a corner.
QJsonArray boxes(int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("n%1").arg(i)},
                                 {QStringLiteral("x"), (i * 37) % 1200},
                                 {QStringLiteral("y"), (i * 53) % 900},
                                 {QStringLiteral("width"), 20 + i % 40},
                                 {QStringLiteral("height"), 15 + i % 30}});
    return items;
}

// The first argument is the number of boxes, the second picks the mode. The bridge, boxes and
// options are built before the loop, so only the call to the engine is timed.
void BM_GridLayout(benchmark::State& state)
{
    CoreBridge bridge(std::nullopt, QStringLiteral("BENCH"));
    const QJsonArray items = boxes(int(state.range(0)));
    QJsonObject options{{QStringLiteral("columns"), 40}, {QStringLiteral("gapX"), 8}, {QStringLiteral("gapY"), 8}};
    // With 0 the options carry no mode at all, just the columns and gaps. Any other value adds the
    // place mode together with the rectangle to lay the items into.
    if (state.range(1)) {
        options.insert(QStringLiteral("mode"), QStringLiteral("place"));
        options.insert(QStringLiteral("x"), 30);
        options.insert(QStringLiteral("y"), 30);
        options.insert(QStringLiteral("width"), 3000);
        options.insert(QStringLiteral("height"), 2000);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.grid(items, options));
}
BENCHMARK(BM_GridLayout)
    ->ArgNames({"items", "place"})
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);

// Takes the same boxes as the layout benchmark, so the two can be compared at equal counts.
void BM_GridReadingOrder(benchmark::State& state)
{
    CoreBridge bridge(std::nullopt, QStringLiteral("BENCH"));
    const QJsonArray items = boxes(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.gridOrder(items));
}
BENCHMARK(BM_GridReadingOrder)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Each rectangle lies wholly on the page: x and y stay below 1900 and the size is 40 by 30, so the
// furthest edge is at 1939 of 2000. Layer 100 gets x = 3700 % 1900 = 1800 and y = 5300 % 1900 =
// 1500.
QByteArray pageFile(int layers)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 2000},
                                                        {QStringLiteral("height"), 2000},
                                                        {QStringLiteral("order"), 0}}}};
    // The page itself has order 0, so the layers count from 1 and no two share an order.
    for (int i = 0; i < layers; ++i)
        table.insert(QStringLiteral("r%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p")},
                                                               {QStringLiteral("x"), (i * 37) % 1900},
                                                               {QStringLiteral("y"), (i * 53) % 1900},
                                                               {QStringLiteral("width"), 40},
                                                               {QStringLiteral("height"), 30},
                                                               {QStringLiteral("fill"), QStringLiteral("#336699")},
                                                               {QStringLiteral("order"), i + 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Request and cells are built once by hand; an iteration applies them to the page and takes them
// off again, so that each one starts from the same layers.
void BM_ApplyImageGrid(benchmark::State& state)
{
    const int images = int(state.range(0));
    EditorModel model(pageFile(images * 2));
    model.choosePage(QStringLiteral("p"), false);
    GridPlacementRequest request;
    request.pageID = QStringLiteral("p");
    request.images = true;
    QJsonArray cells;
    // An item and its cell are paired by id. The "img" ids can't meet the "r" ids of the layers
    // already on the page, so the grid adds nodes and overwrites none.
    for (int i = 0; i < images; ++i) {
        const QString id = QStringLiteral("img%1").arg(i);
        request.items.append(QJsonObject{{QStringLiteral("id"), id},
                                         {QStringLiteral("x"), 0},
                                         {QStringLiteral("y"), 0},
                                         {QStringLiteral("width"), 64},
                                         {QStringLiteral("height"), 48},
                                         {QStringLiteral("src"), QStringLiteral("brevant-asset:%1").arg(i)},
                                         {QStringLiteral("naturalWidth"), 64},
                                         {QStringLiteral("naturalHeight"), 48},
                                         {QStringLiteral("name"), QStringLiteral("Photo %1").arg(i)}});
        // Rows of 25 cells at a pitch of 70 by 50, which leaves gaps of 6 and 2 around a 64 by 48
        // image. Image 30 lands at x = 5 * 70 = 350, y = 1 * 50 = 50. With 500 images the last row
        // ends at 950 + 48 = 998, still on the page.
        cells.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("x"), (i % 25) * 70},
                                 {QStringLiteral("y"), (i / 25) * 50},
                                 {QStringLiteral("width"), 64},
                                 {QStringLiteral("height"), 48}});
    }
    // Handing in a finished layout keeps the working out of the cells from the measured time.
    const QJsonObject layout{{QStringLiteral("cells"), cells}};
    for (auto _ : state) {
        state.PauseTiming();
        // The request is compared with the document, so its baseline has to be the document as it
        // stands right before the apply. Taking it is not timed.
        request.baseline = model.document();
        state.ResumeTiming();
        applyGrid(model, request, layout, QStringLiteral("cover"));
        state.PauseTiming();
        // The grid is committed as one step, so a single undo removes all its images. Without it
        // the next iteration would find their ids already in the document.
        model.undo();
        state.ResumeTiming();
    }
    // Checked once after the loop: an error held by the model marks the run as failed, so that the
    // time of a refused grid is not read as a result.
    if (model.errorMessage())
        state.SkipWithError(model.errorMessage()->toUtf8().constData());
}
BENCHMARK(BM_ApplyImageGrid)->ArgName("images")->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

// A table of about `mebibytes` MiB of compact JSON in nodes of 1 KiB, and a change list of
// an image grid of 500 nodes.
QJsonObject largeTable(int mebibytes)
{
    QJsonObject table;
    const QString filler(1000, u'x');
    // A node comes to about 1,045 characters, 1,000 of them filler, so 7 gives 7168 nodes and
    // roughly 7.1 MiB of JSON.
    for (int i = 0; i < mebibytes * 1024; ++i)
        table.insert(QStringLiteral("n%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p")},
                                                               {QStringLiteral("name"), filler}});
    return table;
}

// 500 nodes with six keys each make 3000 entries, the six of one node side by side. None of the
// "img" ids occurs in largeTable(), whose nodes are called "n0", "n1" and so on, so the list
// describes additions only.
QJsonArray gridChanges()
{
    QJsonArray changes;
    for (int i = 0; i < 500; ++i)
        for (const char* key : {"kind", "page", "x", "y", "width", "height"})
            changes.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("img%1").arg(i)},
                                       {QStringLiteral("key"), QLatin1StringView(key)},
                                       {QStringLiteral("value"), i}});
    return changes;
}

// Two parts are timed together: writing the change list as JSON to get its length, and the
// measurement of the table with those changes. The table is passed as it is and never altered, so
// all iterations do the same work.
void BM_CommitMeasurement(benchmark::State& state)
{
    const QJsonObject table = largeTable(int(state.range(0)));
    const QJsonArray changes = gridChanges();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument(changes).toJson(QJsonDocument::Compact).size());
        benchmark::DoNotOptimize(GridPlacement::changedDocumentBytes(table, changes));
    }
}
BENCHMARK(BM_CommitMeasurement)->ArgName("MiB")->Arg(7)->Arg(15)->Unit(benchmark::kMillisecond);

// Writes the whole table out for its length alone. It runs with the same sizes as
// BM_CommitMeasurement, so each of its rows is the floor for the row of equal MiB there.
void BM_CompactJsonFloor(benchmark::State& state)
{
    const QJsonObject table = largeTable(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument(table).toJson(QJsonDocument::Compact).size());
}
BENCHMARK(BM_CompactJsonFloor)->ArgName("MiB")->Arg(7)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace
