// The multi-selection inspector on a large document: 100 selected shapes among
// 10,000 (and 20,000 to show the growth). One evaluation after the preview changed, and
// one slider tick (the edit in the scrub's preview and the evaluation that follows it);
// "Direct" passes the whole shown document on every call, as a plain bridge call does.
#include "inspector/MultiInspectorEngine.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Shapes with varied values: every third one is an ellipse, the stroke width alternates between 0
// and 1, and sizes and positions cycle with different periods. A selection therefore meets equal
// values, such as the fill, as well as differing ones.
QByteArray documentFile(int nodes)
{
    QJsonObject table;
    table.insert(QStringLiteral("page-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                       {QStringLiteral("width"), 595},
                                                       {QStringLiteral("height"), 842}});
    for (int i = 0; i < nodes; ++i) {
        // The number is padded to six digits, as in "n000097". selection() builds its ids by the
        // same pattern, and the two must stay alike or the selected ids would name no shape.
        table.insert(QStringLiteral("n%1").arg(i, 6, 10, QLatin1Char('0')),
                     QJsonObject{{QStringLiteral("kind"), i % 3 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
                                 {QStringLiteral("page"), QStringLiteral("page-1")},
                                 {QStringLiteral("name"), QStringLiteral("Shape %1").arg(i)},
                                 {QStringLiteral("x"), (i * 37) % 560},
                                 {QStringLiteral("y"), (i * 53) % 800},
                                 {QStringLiteral("width"), 24 + i % 40},
                                 {QStringLiteral("height"), 18 + i % 30},
                                 {QStringLiteral("opacity"), 1},
                                 {QStringLiteral("fill"), QStringLiteral("#203B30")},
                                 {QStringLiteral("order"), i},
                                 {QStringLiteral("strokeWidth"), i % 2}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Takes 100 ids spread over the document in steps of 97, from n000000 to n009603. The last one
// stays below 10,000, so the smallest document here contains them all. As 97 leaves remainder 1
// when divided by 3, both kinds are picked: 34 ellipses and 66 rectangles.
IdSet selection()
{
    IdSet ids;
    for (int i = 0; i < 100; ++i)
        ids.insert(QStringLiteral("n%1").arg(i * 97, 6, 10, QLatin1Char('0')));
    return ids;
}

const QString kDesign = QStringLiteral("design");

// The engine's sections of the shown document, the document crossing into the engine
// for the one call.
QJsonArray directSections(EditorModel& model, const QStringList& ids)
{
    // The conversion by engineValue() is part of each call, so its cost grows with the document
    // and not with the 100 ids.
    DocumentSession& session = model.session();
    return session.multiInspector(*session.engineValue(model.visibleDocument()), ids, kDesign);
}

// Times the evaluation alone, with the preview change made while the clock is paused.
void BM_Evaluation(benchmark::State& state)
{
    EditorModel model(documentFile(int(state.range(0))));
    model.select(selection());
    MultiInspectorEngine& engine = MultiInspectorEngine::of(model);
    // A first evaluation before the loop keeps any one-time work of the engine out of the measured
    // passes.
    engine.sections(kDesign);
    double opacity = 0.5;
    for (auto _ : state) {
        state.PauseTiming();
        // Only one selected shape, the first in the set's iteration order, gets a preview value.
        model.setPreviewValues({{*model.selectionIDs().begin(), QJsonObject{{QStringLiteral("opacity"), opacity}}}});
        // Swaps between two values: 1.5 - 0.5 = 1.0, then 1.5 - 1.0 = 0.5. Each pass therefore
        // previews an opacity unlike the previous one.
        opacity = 1.5 - opacity;
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.sections(kDesign).size());
    }
}
BENCHMARK(BM_Evaluation)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Unlike BM_Evaluation, the edit is timed together with the evaluation after it.
void BM_SliderTick(benchmark::State& state)
{
    EditorModel model(documentFile(int(state.range(0))));
    model.select(selection());
    MultiInspectorEngine& engine = MultiInspectorEngine::of(model);
    engine.sections(kDesign);
    // The scrub is opened once around all ticks, as one drag of a slider would do, and must be
    // open before the first edit.
    model.beginNumericScrub();
    double shown = 10;
    for (auto _ : state) {
        applyMultiProperty(model, QStringLiteral("opacity"), shown, kDesign, false);
        benchmark::DoNotOptimize(engine.sections(kDesign).size());
        // Climbs from 10 to 90 in steps of 1 and starts over, so no two ticks in a row set the
        // same value.
        shown = shown >= 90 ? 10 : shown + 1;
    }
    // Ends the scrub by cancelling it, outside the measured loop.
    model.cancelNumericScrub();
}
BENCHMARK(BM_SliderTick)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DirectEvaluation(benchmark::State& state)
{
    EditorModel model(documentFile(int(state.range(0))));
    model.select(selection());
    // The ids are copied into a list once, so building it isn't timed.
    const QStringList ids(model.selectionIDs().begin(), model.selectionIDs().end());
    double opacity = 0.5;
    for (auto _ : state) {
        state.PauseTiming();
        model.setPreviewValues({{ids.first(), QJsonObject{{QStringLiteral("opacity"), opacity}}}});
        opacity = 1.5 - opacity;
        state.ResumeTiming();
        benchmark::DoNotOptimize(directSections(model, ids).size());
    }
}
BENCHMARK(BM_DirectEvaluation)->Arg(10000)->Unit(benchmark::kMillisecond);

// Does by hand what a tick needs: the engine works out the changes, a transaction applies them,
// and the sections are evaluated. The shown document is converted twice per tick.
void BM_DirectSliderTick(benchmark::State& state)
{
    EditorModel model(documentFile(int(state.range(0))));
    model.select(selection());
    const QStringList ids(model.selectionIDs().begin(), model.selectionIDs().end());
    model.beginNumericScrub();
    double shown = 10;
    for (auto _ : state) {
        const QJsonArray changes = model.session().multiProperty(*model.session().engineValue(model.visibleDocument()),
                                                                 ids, QStringLiteral("opacity"), shown, kDesign, false);
        model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                  {QStringLiteral("changes"), changes},
                                  {QStringLiteral("label"), QStringLiteral("Change selection opacity")}});
        // This must follow the command: visibleDocument() is read anew here, so that the sections
        // are evaluated after the edit.
        benchmark::DoNotOptimize(directSections(model, ids).size());
        shown = shown >= 90 ? 10 : shown + 1;
    }
    model.cancelNumericScrub();
}
// Runs at 10,000 shapes only, to be set against the same argument of BM_SliderTick.
BENCHMARK(BM_DirectSliderTick)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
