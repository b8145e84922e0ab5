// The live responsive re-layout: one page resize step through the engine for a page of
// nested stacks and grids (50 and 2,000 layers; every step of a drag pays this), and
// the preview's per-frame check with unchanged inputs at 2,000 preview entries.
#include "core/CoreBridge.h"
#include "model/EditorModel.h"
#include "model/ResponsivePreview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Sections of a column page: each a row stack of cards, every third a grid; each card a
// frame holding a column with a title and a picture.
QJsonObject stackedPage(int layers)
{
    // The project and the page are not counted as layers, so a page of 2,000 layers makes 2,002
    // nodes.
    QJsonObject nodes{
        {QStringLiteral("project"),
         QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")}, {QStringLiteral("responsiveEnabled"), true}}},
        {QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                          {QStringLiteral("width"), 1200},
                                          {QStringLiteral("height"), 4000},
                                          {QStringLiteral("rdLayout"), QStringLiteral("column")}}},
    };
    // Fills in the keys all layers share; keys comes by value, so the inserts change only this
    // call's copy.
    const auto add = [&](const QString& id, const QString& parent, QJsonObject keys) {
        keys.insert(QStringLiteral("kind"), QStringLiteral("rect"));
        keys.insert(QStringLiteral("page"), QStringLiteral("p"));
        // A section sits straight on the page and names no parent frame; a card or part names the
        // frame that holds it.
        if (parent != QLatin1StringView("p"))
            keys.insert(QStringLiteral("parentFrame"), parent);
        // A missing size falls back to 120 × 80, while a card's own width of 160 stays.
        keys.insert(QStringLiteral("width"), keys.value(QStringLiteral("width")).toDouble(120));
        keys.insert(QStringLiteral("height"), keys.value(QStringLiteral("height")).toDouble(80));
        nodes.insert(id, keys);
    };
    int made = 0;
    // made is tested at all three levels, so exactly the asked number of layers comes out, even in
    // the middle of a card. A full section holds 1 + 6 × (1 + 2) = 19 layers: 50 layers make two
    // full sections and a third with its frame, three whole cards and one card with a single part.
    for (int section = 0; made < layers; ++section) {
        const QString sectionID = QStringLiteral("s%1").arg(section);
        add(sectionID, QStringLiteral("p"),
            {{QStringLiteral("isFrame"), true},
             {QStringLiteral("rdLayout"), section % 3 == 2 ? QStringLiteral("grid") : QStringLiteral("row")},
             {QStringLiteral("rdWrap"), true},
             {QStringLiteral("rdWidth"), QStringLiteral("fill")},
             {QStringLiteral("rdHeight"), QStringLiteral("hug")},
             {QStringLiteral("order"), section}});
        ++made;
        for (int card = 0; card < 6 && made < layers; ++card) {
            const QString cardID = QStringLiteral("%1-c%2").arg(sectionID).arg(card);
            add(cardID, sectionID,
                {{QStringLiteral("isFrame"), true},
                 {QStringLiteral("rdLayout"), QStringLiteral("column")},
                 {QStringLiteral("rdHeight"), QStringLiteral("hug")},
                 {QStringLiteral("rdWidth"), card % 2 ? QStringLiteral("fill") : QStringLiteral("fixed")},
                 {QStringLiteral("width"), 160},
                 {QStringLiteral("order"), card}});
            ++made;
            for (int part = 0; part < 2 && made < layers; ++part, ++made)
                add(QStringLiteral("%1-%2").arg(cardID).arg(part), cardID,
                    {{QStringLiteral("order"), part}, {QStringLiteral("rdWidth"), QStringLiteral("fill")}});
        }
    }
    return nodes;
}

// Wraps the node table in the format, version and document keys; both benchmarks load their page
// from these bytes.
QByteArray file(const QJsonObject& nodes)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), nodes}})
        .toJson(QJsonDocument::Compact);
}

void BM_ResponsivePreviewResizeStep(benchmark::State& state)
{
    // Loading happens before the loop, so only the resize steps are timed.
    CoreBridge core(file(stackedPage(int(state.range(0)))), QStringLiteral("BENCH"));
    qsizetype entries = 0;
    int step = 0;
    // Widths run from 900 to 1,299 and then start over, so no two steps in a row ask for the same
    // one. Building the small values object counts in the time.
    for (auto _ : state) {
        // Each drag step a new width, as the pointer moves.
        const QJsonObject values{{QStringLiteral("p"), QJsonObject{{QStringLiteral("width"), 900 + (step++ % 400)},
                                                                   {QStringLiteral("height"), 4000}}}};
        entries = core.responsivePreview(values).size();
        benchmark::DoNotOptimize(entries);
    }
    // The count from the last step, not a sum or a mean.
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ResponsivePreviewResizeStep)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ResponsivePreviewUnchangedFrame(benchmark::State& state)
{
    EditorModel model(file(stackedPage(2000)));
    NodeValues remote;
    // Takes nodes in the document's order until 2,000 are in or the document ends; the counter
    // below tells how many there were.
    for (auto it = model.document().begin(); it != model.document().end() && remote.size() < 2000; ++it)
        remote.insert(it.key(), QJsonObject{{QStringLiteral("x"), 1}});
    ResponsivePreview preview;
    // The first update runs before the clock, so each timed call gets the very inputs of the call
    // before it.
    preview.update(model, remote, std::nullopt);
    for (auto _ : state) {
        preview.update(model, remote, std::nullopt);
        benchmark::DoNotOptimize(preview.serial());
    }
    state.counters["entries"] = double(remote.size());
}
BENCHMARK(BM_ResponsivePreviewUnchangedFrame)->Unit(benchmark::kMicrosecond);

} // namespace
