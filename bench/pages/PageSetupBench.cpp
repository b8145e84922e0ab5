// Page setup: a centred page resize through the engine bridge (every layer of the page
// moves), and the preset match of the page setup sheet over the whole catalogue.
#include "core/CoreBridge.h"
#include "pages/PageSizing.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// An A4 page at 2 units per millimetre with a background layer and `layers` rectangles.
QByteArray pageOfLayers(int layers)
{
    // Units here are page units, two to the millimetre, so 210 by 297 mm is stored as 420 by 594
    // and a 3 mm bleed as 6. The background covers the bleed on all four sides: it starts at -6
    // and measures 420 + 2 * 6 = 432 by 594 + 2 * 6 = 606. Change the page size or the bleed and
    // these four numbers must follow.
    QJsonObject table{
        {QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                          {QStringLiteral("width"), 420},
                                          {QStringLiteral("height"), 594},
                                          {QStringLiteral("bleed"), 6},
                                          {QStringLiteral("unitsPerMM"), 2},
                                          {QStringLiteral("pageUnit"), QStringLiteral("mm")}}},
        {QStringLiteral("bg"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                           {QStringLiteral("page"), QStringLiteral("p")},
                                           {QStringLiteral("isPageBackground"), true},
                                           {QStringLiteral("x"), -6},
                                           {QStringLiteral("y"), -6},
                                           {QStringLiteral("width"), 432},
                                           {QStringLiteral("height"), 606}}},
    };
    // Order starts at 1 for the first rectangle. The moduli keep each 10-unit square inside the
    // trimmed page: x ends at 399 + 10 = 409 of 420, y at 579 + 10 = 589 of 594. The pair (x, y)
    // repeats only after 11,600 rectangles, so even the 10,000-layer page has no two in the same
    // place.
    for (int i = 0; i < layers; ++i)
        table.insert(QStringLiteral("r%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p")},
                                                               {QStringLiteral("order"), i + 1},
                                                               {QStringLiteral("x"), i % 400},
                                                               {QStringLiteral("y"), i % 580},
                                                               {QStringLiteral("width"), 10},
                                                               {QStringLiteral("height"), 10},
                                                               {QStringLiteral("fill"), QStringLiteral("#336699")}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Takes millimetres, unlike the stored page node, which holds page units: the bleed is 3 here and
// 6 there. The id "p" must match the page that pageOfLayers writes.
QJsonObject resize(double width, double height)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("resizePage")},
        {QStringLiteral("id"), QStringLiteral("p")},
        {QStringLiteral("order"), 1},
        {QStringLiteral("sourcePage"), QStringLiteral("p")},
        {QStringLiteral("artboard"), false},
        {QStringLiteral("settings"), QJsonObject{{QStringLiteral("width"), width},
                                                 {QStringLiteral("height"), height},
                                                 {QStringLiteral("bleed"), 3},
                                                 {QStringLiteral("unit"), QStringLiteral("mm")},
                                                 {QStringLiteral("unitsPerMM"), 2},
                                                 {QStringLiteral("anchor"), QStringLiteral("center")},
                                                 {QStringLiteral("name"), QStringLiteral("Untitled page")}}}};
}

// One "resizePage" with "center" on a page of range(0) layers, alternating between A4 and
// A3 so that every step moves every layer; the engine state is read back as the model does.
void BM_ResizePageCentred(benchmark::State& state)
{
    // Built before the loop, so reading the file is not timed. The same bridge serves every
    // iteration, and each resize starts from the page the previous one left.
    CoreBridge bridge(pageOfLayers(int(state.range(0))), QStringLiteral("BENCH"));
    // A3 comes first because the page starts as A4; the other order would open with a resize to
    // the size the page already has, which moves nothing. Both commands are built once, so the
    // loop does not time the making of their JSON.
    const QJsonObject sizes[] = {resize(297, 420), resize(210, 297)};
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bridge.command(sizes[next]));
        // Flips between 0 and 1, giving A3, A4, A3 and so on. Each step therefore changes the page
        // by 87 mm across and 123 mm down, in alternating directions.
        next ^= 1;
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ResizePageCentred)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The sheet's preset match of a size no preset has: every catalogue entry is compared.
void BM_PresetIDOverTheCatalogue(benchmark::State& state)
{
    // The page is A4 in its stored form, while the size asked for below, 211 by 298 mm, is one
    // millimetre larger each way. Using 210 by 297 there would give a size that the page's own
    // format names, and the search could end early.
    const QJsonObject page{{QStringLiteral("width"), 420},
                           {QStringLiteral("height"), 594},
                           {QStringLiteral("unitsPerMM"), 2},
                           {QStringLiteral("pageUnit"), QStringLiteral("mm")},
                           {QStringLiteral("format"), QStringLiteral("A4")}};
    const QString unit = QStringLiteral("mm");
    // Touches the catalogue before timing starts, so that any set-up on first use is not charged
    // to the first iteration.
    benchmark::DoNotOptimize(CanvasPreset::all().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(PageSizing::presetID(page, 211, 298, unit));
    // Reports the number of entries beside the time, so that a slower result can be told from a
    // longer catalogue.
    state.counters["presets"] = double(CanvasPreset::all().size());
}
BENCHMARK(BM_PresetIDOverTheCatalogue)->Unit(benchmark::kMicrosecond);

} // namespace
