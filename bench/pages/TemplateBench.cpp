// New documents: a fresh engine context building one template (as the custom-size form
// and the new-document panel do), a long booklet, and the catalogue filtered per keystroke.
#include "core/CoreBridge.h"
#include "core/Resource.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "pages/TemplateCatalogue.h"

#include <QJsonDocument>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A new name on each call, so bridges do not share one; where the bridge is made inside the loop,
// this is timed too.
QString newActor() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The keys the starter, booklet and calendar benchmarks share: an A4 page in millimetres.
// pageCount is sent even when booklet is false.
QJsonObject request(const char* style, bool booklet, int pages)
{
    return QJsonObject{
        {QStringLiteral("style"), QString::fromLatin1(style)},
        {QStringLiteral("language"), QStringLiteral("en")},
        {QStringLiteral("background"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("name"), QStringLiteral("Untitled")},
        {QStringLiteral("preset"), QJsonObject{{QStringLiteral("id"), QStringLiteral("A4")},
                                               {QStringLiteral("width"), 210},
                                               {QStringLiteral("height"), 297},
                                               {QStringLiteral("unit"), QStringLiteral("mm")},
                                               {QStringLiteral("bleedMM"), 3},
                                               {QStringLiteral("dpi"), 300.0}}},
        {QStringLiteral("duplex"), false},
        {QStringLiteral("booklet"), booklet},
        {QStringLiteral("pageCount"), pages},
    };
}

void BM_CreateBridgeOnly(benchmark::State& state)
{
    // The base cost to take off the fresh-bridge results below, which leaves the template's share.
    // The bridge dies at the end of each pass, so its destruction is timed here as it is there.
    for (auto _ : state) {
        CoreBridge bridge(std::nullopt, newActor());
        benchmark::DoNotOptimize(&bridge);
    }
}
BENCHMARK(BM_CreateBridgeOnly)->Unit(benchmark::kMillisecond);

void BM_FreshBridgeStarterA4(benchmark::State& state)
{
    const QJsonObject starter = request("starter", false, 8);
    for (auto _ : state) {
        CoreBridge bridge(std::nullopt, newActor());
        benchmark::DoNotOptimize(bridge.templateDocument(starter));
    }
}
BENCHMARK(BM_FreshBridgeStarterA4)->Unit(benchmark::kMillisecond);

// A booklet of `range(0)` pages from a fresh context: the pages' share grows with the count.
void BM_FreshBridgeBooklet(benchmark::State& state)
{
    const QJsonObject booklet = request("editorial", true, int(state.range(0)));
    for (auto _ : state) {
        CoreBridge bridge(std::nullopt, newActor());
        benchmark::DoNotOptimize(bridge.templateDocument(booklet));
    }
}
// Both counts pay the same for the new bridge, so the difference divided by the 120 extra pages
// gives the cost of one page.
BENCHMARK(BM_FreshBridgeBooklet)->Arg(8)->Arg(128)->Unit(benchmark::kMillisecond);

// Each designed style built in a context that has built one before, as the previews do.
void BM_DesignedStyleWarm(benchmark::State& state)
{
    CoreBridge bridge(std::nullopt, newActor());
    QList<QJsonObject> requests;
    for (const TemplateStyle& style : TemplateStyle::designs()) {
        // Inside this loop the local hides the function request(). Each design brings its own
        // size, and a page count of 8 even if it is no booklet.
        QJsonObject request{{QStringLiteral("style"), style.authoringStyle()},
                            {QStringLiteral("language"), QStringLiteral("en")},
                            {QStringLiteral("preset"), style.size()->json()},
                            {QStringLiteral("booklet"), style.isBooklet()},
                            {QStringLiteral("pageCount"), 8}};
        requests.append(request);
    }
    // One untimed build, so the first timed one is not the bridge's first. Here and in the modulo
    // below the list must not be empty.
    bridge.templateDocument(requests.first());
    qsizetype i = 0;
    // Takes the designs in turn, so the result is a mean over them and not the time of one.
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.templateDocument(requests.at(i++ % requests.size())));
}
BENCHMARK(BM_DesignedStyleWarm)->Unit(benchmark::kMillisecond);

void BM_CalendarTwelveMonths(benchmark::State& state)
{
    // One bridge serves all passes, so its construction is not timed, but the first build in it
    // is.
    CoreBridge bridge(std::nullopt, newActor());
    QJsonObject calendar = request("calendar", false, 8);
    calendar.insert(QStringLiteral("month"), 3);
    calendar.insert(QStringLiteral("year"), 2026);
    calendar.insert(QStringLiteral("months"), 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.templateDocument(calendar));
}
BENCHMARK(BM_CalendarTwelveMonths)->Unit(benchmark::kMillisecond);

void BM_EditorialBooklet128Warm(benchmark::State& state)
{
    // The request is that of the 128-page run of BM_FreshBridgeBooklet, but the bridge is made
    // before the loop and stays out of the time.
    CoreBridge bridge(std::nullopt, newActor());
    const QJsonObject booklet = request("editorial", true, 128);
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.templateDocument(booklet));
}
BENCHMARK(BM_EditorialBooklet128Warm)->Unit(benchmark::kMillisecond);

// The busiest first page (the exhibition poster's picture and texts) at 640 pixels, cold.
void BM_RenderPosterPreview(benchmark::State& state)
{
    Resource::registerFonts();
    CoreBridge bridge(std::nullopt, newActor());
    // The dereference needs find() to know this name; there is no fallback.
    const TemplateStyle poster = *TemplateStyle::find(QStringLiteral("exhibition"));
    const QJsonObject table = bridge.templateDocument(QJsonObject{{QStringLiteral("style"), poster.authoringStyle()},
                                                                  {QStringLiteral("preset"), poster.size()->json()}});
    // The scale rests on this node, so the template must have a page-1 with a size above zero.
    const QJsonObject page = table.value(u"page-1").toObject();
    // Fits the longer side to 640 pixels: a page of 400 × 500 gets 640 / 500 = 1.28 and comes out
    // 512 × 640.
    const double scale = 640 / std::max(page.value(u"width").toDouble(), page.value(u"height").toDouble());
    for (auto _ : state) {
        // A new renderer each pass, so nothing it keeps for itself carries over; making it is part
        // of the time.
        PageRenderer renderer(false, rendererServices());
        benchmark::DoNotOptimize(renderer.composition(table, QStringLiteral("page-1"), scale, false));
    }
}
BENCHMARK(BM_RenderPosterPreview)->Unit(benchmark::kMillisecond);

void BM_DesignsPerKeystroke(benchmark::State& state)
{
    // Each of the first four extends the one before, as when a word is typed.
    const QStringList searches{QStringLiteral("s"),      QStringLiteral("so"), QStringLiteral("soc"),
                               QStringLiteral("social"), QStringLiteral("a4"), QString()};
    designs(WorkspaceSection::all, {}, {}); // the catalogue is built once per process
    qsizetype i = 0;
    for (auto _ : state) {
        // The searches take turns, so the result is a mean over all six.
        benchmark::DoNotOptimize(designs(WorkspaceSection::all, {}, searches.at(i++ % searches.size())));
    }
}
BENCHMARK(BM_DesignsPerKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace
