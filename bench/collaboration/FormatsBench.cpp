// Linked formats and shared copy: the Formats section's preview (the adapt request, its
// changes laid over a copy and the new page composed at 720 pixels) beside composing the
// source page at 720 pixels alone, which is the floor it cannot go below; the link rows
// the shared text controls ask for beside handing the same document to the engine; and
// an update rewriting every linked place. Each at two sizes.
#include "collaboration/ProductionPanel.h"
#include "core/CoreBridge.h"
#include "core/ScriptContext.h"
#include "model/EditorModel.h"
#include "render/PageRenderer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Padding to five digits makes the ids sort as their numbers do, up to 99999: 42 gives
// "layer-00042". The loops below also use it to find a layer again.
QString layerID(int i) { return QStringLiteral("layer-%1").arg(i, 5, 10, QLatin1Char('0')); }

// A 1200 × 1600 poster with `layers` layers: a background, shapes in a grid and every
// fifth a row frame's child.
QJsonObject posterDocument(int layers)
{
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("name"), QStringLiteral("Poster")},
                                                           {QStringLiteral("width"), 1200},
                                                           {QStringLiteral("height"), 1600}}},
                         {QStringLiteral("bg"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                            {QStringLiteral("page"), QStringLiteral("p")},
                                                            {QStringLiteral("isPageBackground"), true},
                                                            {QStringLiteral("x"), 0},
                                                            {QStringLiteral("y"), 0},
                                                            {QStringLiteral("width"), 1200},
                                                            {QStringLiteral("height"), 1600},
                                                            {QStringLiteral("fill"), QStringLiteral("#F4F1EA")}}},
                         {QStringLiteral("row"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                             {QStringLiteral("page"), QStringLiteral("p")},
                                                             {QStringLiteral("isFrame"), true},
                                                             {QStringLiteral("rdLayout"), QStringLiteral("row")},
                                                             {QStringLiteral("rdWrap"), true},
                                                             {QStringLiteral("order"), 1},
                                                             {QStringLiteral("x"), 0},
                                                             {QStringLiteral("y"), 1200},
                                                             {QStringLiteral("width"), 1200},
                                                             {QStringLiteral("height"), 400}}}};
    // The background and the row frame count as two of the layers, so 300 gives 298 shapes here;
    // the page entry comes on top of the count. Shapes stand 20 to a line, 60 apart: shape 45 is
    // at (300, 120). After 400 shapes the grid starts again from the top, so later ones lie over
    // earlier ones. The lowest line ends at 1190, just above the row frame at 1200.
    for (int i = 0; i < layers - 2; ++i) {
        QJsonObject layer{
            {QStringLiteral("kind"), i % 3 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
            {QStringLiteral("page"), QStringLiteral("p")},
            {QStringLiteral("order"), i + 2},
            {QStringLiteral("x"), (i % 20) * 60},
            {QStringLiteral("y"), (i / 20) % 20 * 60},
            {QStringLiteral("width"), 50},
            {QStringLiteral("height"), 50},
            {QStringLiteral("fill"), QStringLiteral("#%1").arg(i * 7919 % 0xFFFFFF, 6, 16, QLatin1Char('0'))}};
        // These keep the grid position they were given and only gain a parent. Of 298 shapes, 60
        // go into the row.
        if (i % 5 == 0)
            layer.insert(QStringLiteral("parentFrame"), QStringLiteral("row"));
        document.insert(layerID(i), layer);
    }
    return document;
}

QByteArray file(const QJsonObject& document)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), document}})
        .toJson(QJsonDocument::Compact);
}

void BM_UpdateFormat(benchmark::State& state)
{
    // The panel holds on to the model's address, so the model is declared first and outlives it.
    EditorModel model(file(posterDocument(int(state.range(0)))));
    model.setPageID(QStringLiteral("p"));
    collaboration::ProductionPanel panel(&model, collaboration::ProductionPanel::colour, [] {});
    // One update ahead of the loop shows that a preview comes out at all, and keeps first-use work
    // out of the timing. If there is none, the error set below stops the loop from running, so a
    // failed preview cannot pass for a fast one.
    panel.updateFormat();
    if (!panel.state().formatPreview)
        state.SkipWithError("no preview");
    for (auto _ : state) {
        panel.updateFormat();
        benchmark::DoNotOptimize(panel.state().formatPreview);
    }
}

void BM_UpdateFormatFloor(benchmark::State& state)
{
    const QJsonObject document = posterDocument(int(state.range(0)));
    for (auto _ : state) {
        // The renderer is made anew each round, so nothing it might keep carries over to the next
        // one.
        PageRenderer renderer(false);
        // The scale is 720 / 1600 = 0.45, which brings the 1200 × 1600 page to 540 × 720. The 1600
        // has to follow the height in posterDocument().
        std::optional<RenderImage> composed = renderer.composition(document, QStringLiteral("p"), 720.0 / 1600, false);
        if (!composed)
            state.SkipWithError("no page");
        // Turning the composition into an image is inside the loop, so the cost of producing the
        // pixels counts.
        benchmark::DoNotOptimize(composed->toImage(composed->extent()));
    }
}

CoreBridge& bridge()
{
    // Built at the first call and kept until the process ends, so all the shared copy benchmarks
    // use one script engine. What they leave in it, such as the rows kept by benchRows, lasts from
    // one benchmark to the next.
    static CoreBridge* shared = [] {
        auto* made = new CoreBridge(std::nullopt, QStringLiteral("BENCH"));
        JSValueRef exception = nullptr;
        // Adding the functions to BrevantPublication lets publication() reach them by name, over
        // the same path as the real "production" method.
        made->scriptContext().evaluate(QStringLiteral("BrevantPublication.benchFloor = function () { return []; };"),
                                       &exception);
        // The rows of the first document it is given, answered again without computing.
        made->scriptContext().evaluate(
            QStringLiteral("BrevantPublication.benchRows = (function () { var rows = null; return function (d, o) {"
                           " if (rows === null) rows = BrevantPublication.production(d, o); return rows; }; })();"),
            &exception);
        return made;
    }();
    return *shared;
}

// `places` frames, each with a story of some sixty words, runs, and one place linked to
// one of ten shared values in one of the six formats.
QJsonObject sharedDocument(int places)
{
    static const char* const formats[] = {"text", "upper", "month", "day", "dkk", "usd"};
    QJsonObject values;
    // The remainder keeps the day to one digit after the fixed 0, from 01 to 09. It wraps at
    // value9, which gets 2027-02-01 just like value0.
    for (int v = 0; v < 10; ++v)
        values.insert(QStringLiteral("value%1").arg(v), QStringLiteral("2027-02-0%1").arg(v % 9 + 1));
    // The shared values are stored as JSON text inside a string, not as a nested object; the runs
    // and links of each frame below take the same form.
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}},
                         {QStringLiteral("project"),
                          QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                      {QStringLiteral("sharedValues"),
                                       QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact))}}}};
    const QString before = QStringLiteral("The opening of the new season of the gallery is on ").repeated(3);
    for (int i = 0; i < places; ++i) {
        // This repeats the formula for the values above with v = i % 10, so the text shown equals
        // the linked value: place 19 is linked to value9 and shows 2027-02-01. The two must change
        // together.
        const QString shown = QStringLiteral("2027-02-0%1").arg(i % 10 % 9 + 1);
        // The link starts right after the opening text, at 3 × 51 = 153, and covers the ten
        // characters of the date. It therefore lies inside the italic run that starts at 150.
        // Values go round in tens and formats in sixes, so a pairing of the two comes back after
        // 30 places.
        const QJsonArray links{QJsonObject{{QStringLiteral("name"), QStringLiteral("value%1").arg(i % 10)},
                                           {QStringLiteral("format"), QString::fromLatin1(formats[i % 6])},
                                           {QStringLiteral("start"), before.size()},
                                           {QStringLiteral("length"), shown.size()},
                                           {QStringLiteral("shown"), shown},
                                           {QStringLiteral("local"), false}}};
        document.insert(layerID(i),
                        QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                    {QStringLiteral("page"), QStringLiteral("p")},
                                    {QStringLiteral("text"), before + shown + QStringLiteral(", all welcome.")},
                                    {QStringLiteral("textRuns"),
                                     QStringLiteral(R"([{"length":20,"start":0,"style":{"weight":700}},)"
                                                    R"({"length":30,"start":150,"style":{"italic":true}}])")},
                                    {QStringLiteral("sharedLinks"),
                                     QString::fromUtf8(QJsonDocument(links).toJson(QJsonDocument::Compact))}});
    }
    return document;
}

void BM_SharedRows(benchmark::State& state)
{
    const QJsonObject document = sharedDocument(int(state.range(0)));
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("sharedRows")}};
    // One row is expected for each place. The call also has the engine built before the loop, so
    // that its start is not timed here.
    if (bridge().publication(QStringLiteral("production"), document, options).size() != state.range(0))
        state.SkipWithError("unexpected rows");
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().publication(QStringLiteral("production"), document, options));
}

// Handing the same document to the engine for a method that answers at once.
void BM_SharedRowsFloor(benchmark::State& state)
{
    const QJsonObject document = sharedDocument(int(state.range(0)));
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("sharedRows")}};
    // The document and options are those of BM_SharedRows and only the method differs, so the gap
    // between the two times is the work on the rows and their way back.
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().publication(QStringLiteral("benchFloor"), document, options));
}

// The same document in, the rows computed once answered out: the cost of the bridge
// alone.
void BM_SharedRowsBridge(benchmark::State& state)
{
    const QJsonObject document = sharedDocument(int(state.range(0)));
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("sharedRows")}};
    // The very first call still computes the rows; as the bridge is kept, later rounds and later
    // runs of this function get them ready made. Set beside BM_SharedRowsFloor, this adds the cost
    // of carrying the rows back.
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().publication(QStringLiteral("benchRows"), document, options));
}

// Every place linked to one value, rewritten with a new one.
void BM_SharedUpdate(benchmark::State& state)
{
    QJsonObject document = sharedDocument(int(state.range(0)));
    // The links are JSON text, so the name is replaced in the string: place 3 goes from value3 to
    // value0 but still shows 2027-02-04. Objects taken out of a QJsonObject are copies, so both
    // the node and its entry in the document have to be put back. The pattern takes a single
    // digit, which suffices for ten values.
    for (int i = 0; i < int(state.range(0)); ++i) {
        QJsonObject node = document.value(layerID(i)).toObject();
        node.insert(QStringLiteral("sharedLinks"),
                    node.value(QStringLiteral("sharedLinks"))
                        .toString()
                        .replace(QRegularExpression(QStringLiteral("value[0-9]")), QStringLiteral("value0")));
        document.insert(layerID(i), node);
    }
    // The new value has 21 characters in place of ten, so the update changes the length of every
    // linked text, not just its letters.
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("sharedCopy")},
                              {QStringLiteral("mode"), QStringLiteral("update")},
                              {QStringLiteral("name"), QStringLiteral("value0")},
                              {QStringLiteral("value"), QStringLiteral("2027-03-01/2027-03-05")},
                              {QStringLiteral("format"), QStringLiteral("text")}};
    // The project's value and at least the text and places of every frame.
    if (bridge().publication(QStringLiteral("production"), document, options).size() < 1 + 2 * state.range(0))
        state.SkipWithError("unexpected changes");
    // The changes are returned and not laid over the document, so every round starts from the same
    // old texts and does the same work.
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge().publication(QStringLiteral("production"), document, options));
}

} // namespace

BENCHMARK(BM_UpdateFormat)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFormatFloor)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedRows)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedRowsFloor)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
// One size only: benchRows answers with the rows of the first document it was given, so a second
// size would get rows belonging to the first.
BENCHMARK(BM_SharedRowsBridge)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedUpdate)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
