// Page thumbnails: what a revision costs the thumbnail worker for a 10-page document when
// one page changed, against drawing every page again at each revision; and a cold render.
#include "pages/PageThumbnail.h"

#include "core/NodeAccess.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace brevant;

namespace {

QString pageName(int page) { return QStringLiteral("page%1").arg(page); }

// `nodes` layers spread over `pages` A4 pages: boxes, ovals, every seventh a text frame,
// with `wrapping` a few shapes that text wraps around (every text frame of their page then
// takes the full paragraph layout); on each page a story runs into the next.
QJsonObject document(int nodes, int pages, bool wrapping = true)
{
    QJsonObject table;
    for (int p = 0; p < pages; ++p)
        table.insert(pageName(p), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                              {QStringLiteral("width"), 210},
                                              {QStringLiteral("height"), 297},
                                              {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
                                              {QStringLiteral("order"), p}});
    for (int i = 0; i < nodes; ++i) {
        const int page = i % pages;
        const bool text = i % 7 == 0;
        QJsonObject node{
            {QStringLiteral("kind"), text    ? QStringLiteral("text")
                                     : i % 2 ? QStringLiteral("rect")
                                             : QStringLiteral("ellipse")},
            {QStringLiteral("page"), pageName(page)},
            {QStringLiteral("x"), (i * 37) % 180},
            {QStringLiteral("y"), (i * 53) % 260},
            {QStringLiteral("width"), 20 + i % 30},
            {QStringLiteral("height"), 15 + i % 20},
            {QStringLiteral("fill"), QStringLiteral("#%1").arg((i * 2654435761u) & 0xFFFFFF, 6, 16, QLatin1Char('0'))},
            {QStringLiteral("order"), i + 1}};
        if (text)
            node.insert(QStringLiteral("text"), QStringLiteral("Line %1 of the page's copy").arg(i));
        if (wrapping && i % 331 == 6)
            node.insert(QStringLiteral("textWrap"), QStringLiteral("bounds"));
        table.insert(QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')), node);
    }
    // A text frame of 80 × 30 at (20, y) of the page, with the story's own keys.
    const auto frame = [&](int page, int y, int order, QJsonObject node) {
        node.insert(QStringLiteral("kind"), QStringLiteral("text"));
        node.insert(QStringLiteral("page"), pageName(page));
        node.insert(QStringLiteral("x"), 20);
        node.insert(QStringLiteral("y"), y);
        node.insert(QStringLiteral("width"), 80);
        node.insert(QStringLiteral("height"), 30);
        node.insert(QStringLiteral("order"), order);
        return node;
    };
    for (int p = 0; p + 1 < pages; ++p) {
        table.insert(QStringLiteral("story%1").arg(p),
                     frame(p, 200, nodes + 1,
                           {{QStringLiteral("text"), QStringLiteral("A story that runs on to the next page.")},
                            {QStringLiteral("textNext"), QStringLiteral("more%1").arg(p)}}));
        table.insert(QStringLiteral("more%1").arg(p),
                     frame(p + 1, 20, nodes + 2, {{QStringLiteral("textFlowRoot"), QStringLiteral("story%1").arg(p)}}));
    }
    return table;
}

// Revisions of the document, each moving one layer of `page` (a new table each time, its
// other nodes the same objects, as the engine hands them over).
std::vector<QJsonObject> revisions(const QJsonObject& base, int page, int count)
{
    QString moved;
    for (auto it = base.begin(); it != base.end() && moved.isEmpty(); ++it)
        if (text(it.value().toObject(), QLatin1StringView("page")) == pageName(page)
            && text(it.value().toObject(), QLatin1StringView("kind")) != QLatin1StringView("text"))
            moved = it.key();
    std::vector<QJsonObject> result;
    for (int i = 0; i < count; ++i) {
        QJsonObject table = base;
        QJsonObject node = table.value(moved).toObject();
        node.insert(QStringLiteral("x"), 5 + i);
        table.insert(moved, node);
        result.push_back(table);
    }
    return result;
}

// A white picture, counting the pictures drawn.
PageThumbnailStore::Compose counted(int& renders)
{
    return [&renders](const QJsonObject&, const QString&, double) {
        ++renders;
        QImage image(136, 192, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        return PageThumbnailStore::Picture{image, true};
    };
}

struct Services {
    Services() { PageRenderer::setDefaultServices(rendererServices()); }
};

// How thumbnails were made before: every page drawn again at each revision to fit
// 56 × 64, white under the artwork, by one renderer kept for the worker's life.
QImage redrawn(PageRenderer& renderer, const QJsonObject& document, const QString& page)
{
    const QJsonObject node = document.value(page).toObject();
    const double width = number(node, QLatin1StringView("width"), 0);
    const double height = number(node, QLatin1StringView("height"), 0);
    const double scale = std::min(56 / width, 64 / height);
    const std::optional<RenderImage> picture = renderer.composition(document, page, scale, false);
    if (!picture)
        return {};
    const QSize pixels(std::max(1, int(width * scale)), std::max(1, int(height * scale)));
    QImage image(pixels.boundedTo(picture->extent().size()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), picture->toImage(QRect(picture->extent().topLeft(), image.size())));
    return image;
}

// Baseline: a revision that changed one page of ten draws all ten.
void BM_EveryPageEachRevision(benchmark::State& state)
{
    static Services services;
    const std::vector<QJsonObject> tables = revisions(document(int(state.range(0)), 10), 3, 32);
    PageRenderer renderer(false);
    for (int p = 0; p < 10; ++p)
        redrawn(renderer, tables.front(), pageName(p));
    size_t i = 0;
    for (auto _ : state) {
        const QJsonObject& table = tables[++i % tables.size()];
        for (int p = 0; p < 10; ++p)
            benchmark::DoNotOptimize(redrawn(renderer, table, pageName(p)));
    }
    state.counters["renders"] = benchmark::Counter(10, benchmark::Counter::kDefaults);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EveryPageEachRevision)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

// A request for a page that did not change, on the worker: linked-text decoration of the
// page's stories, its slice and the comparison with the cached one.
void BM_UnchangedPageRequest(benchmark::State& state)
{
    static Services services;
    const std::vector<QJsonObject> tables = revisions(document(int(state.range(0)), 10), 3, 32);
    int renders = 0;
    PageThumbnailStore store(counted(renders));
    // page1 holds the end of page0's story and the start of its own.
    store.image(tables.front(), pageName(1));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.image(tables[++i % tables.size()], pageName(1)));
    if (renders != 1)
        state.SkipWithError("an unchanged page was drawn again");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnchangedPageRequest)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

// A revision that changed one page of ten asks for all ten: one is drawn, nine are cached.
void BM_OnePageOfTenChanged(benchmark::State& state)
{
    static Services services;
    const std::vector<QJsonObject> tables = revisions(document(int(state.range(0)), 10), 3, 32);
    PageThumbnailStore store;
    for (int p = 0; p < 10; ++p)
        store.image(tables.front(), pageName(p));
    size_t i = 0;
    for (auto _ : state) {
        const QJsonObject& table = tables[++i % tables.size()];
        for (int p = 0; p < 10; ++p)
            benchmark::DoNotOptimize(store.image(table, pageName(p)));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OnePageOfTenChanged)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

// How many pictures a revision that changed one page of ten draws.
void BM_OnePageOfTenChangedDraws(benchmark::State& state)
{
    static Services services;
    const std::vector<QJsonObject> tables = revisions(document(100, 10), 3, 32);
    int renders = 0;
    PageThumbnailStore store(counted(renders));
    for (int p = 0; p < 10; ++p)
        store.image(tables.front(), pageName(p));
    renders = 0;
    size_t i = 0;
    qint64 revisionsAsked = 0;
    for (auto _ : state) {
        const QJsonObject& table = tables[++i % tables.size()];
        for (int p = 0; p < 10; ++p)
            benchmark::DoNotOptimize(store.image(table, pageName(p)));
        ++revisionsAsked;
    }
    state.counters["renders"] = double(renders) / double(std::max<qint64>(revisionsAsked, 1));
}
BENCHMARK(BM_OnePageOfTenChangedDraws)->Unit(benchmark::kMicrosecond);

// A page of `range(0)` layers (with wrapping shapes when `range(1)`) drawn at 192 pixels by
// a new worker store (its page renderer made with the picture, every cache empty).
void BM_ColdRender(benchmark::State& state)
{
    static Services services;
    const QJsonObject table = document(int(state.range(0)), 1, state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<PageThumbnailStore>();
        state.ResumeTiming();
        const QImage image = store->image(table, pageName(0));
        state.PauseTiming();
        if (image.height() != 192)
            state.SkipWithError("no picture");
        store.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ColdRender)->Args({100, 1})->Args({1000, 1})->Args({1000, 0})->Unit(benchmark::kMillisecond);

} // namespace
