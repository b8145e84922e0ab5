// Parent pages and numbered sections: composing a page whose parent holds half its layers
// against the same layers on the page itself, preparing the last page of long documents
// (numbers and headers walked over every page), and adding the pages of an overflowing
// story through the engine.
#include "model/EditorModel.h"
#include "model/StoryPagination.h"
#include "render/PageRenderer.h"
#include "text/PageParents.h"
#include "text/RendererServices.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// An empty parent leaves the "parentPage" key out altogether instead of storing an empty id.
QJsonObject pageNode(int order, const QString& parent = {})
{
    QJsonObject page{{QStringLiteral("kind"), QStringLiteral("page")},
                     {QStringLiteral("width"), 600},
                     {QStringLiteral("height"), 800},
                     {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
                     {QStringLiteral("order"), order}};
    if (!parent.isEmpty())
        page.insert(QStringLiteral("parentPage"), parent);
    return page;
}

// Everything follows from i, so runs are repeatable and both variants of composed() get the same
// shapes. Layer 10, for example, is an ellipse at (370, 530), 30 by 25. The colour product is
// unsigned and wraps; its low 24 bits become six padded hex digits, so i = 1 gives #3779b1 and i =
// 0 gives #000000.
QJsonObject layer(const QString& page, int i)
{
    return {{QStringLiteral("kind"), i % 2 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
            {QStringLiteral("page"), page},
            {QStringLiteral("x"), (i * 37) % 560},
            {QStringLiteral("y"), (i * 53) % 760},
            {QStringLiteral("width"), 20 + i % 30},
            {QStringLiteral("height"), 15 + i % 20},
            {QStringLiteral("fill"), QStringLiteral("#%1").arg((i * 2654435761u) & 0xFFFFFF, 6, 16, QLatin1Char('0'))},
            {QStringLiteral("order"), i}};
}

// 400 layers on page "p": all its own, or 200 of them on its parent "m".
QJsonObject composed(bool withParent)
{
    // Page "m" is in the table in both cases, empty when "p" has no parent, so both tables hold
    // 402 entries and differ only in where layers 0 to 199 live and in the link to the parent.
    QJsonObject table;
    table.insert(QStringLiteral("p"), pageNode(0, withParent ? QStringLiteral("m") : QString()));
    table.insert(QStringLiteral("m"), pageNode(1));
    for (int i = 0; i < 400; ++i)
        table.insert(QStringLiteral("n%1").arg(i),
                     layer(withParent && i < 200 ? QStringLiteral("m") : QStringLiteral("p"), i));
    return table;
}

void BM_ComposePage(benchmark::State& state)
{
    const bool withParent = state.range(0) != 0;
    const QJsonObject table = composed(withParent);
    // One renderer serves every iteration and is created outside the timing; with the table also
    // prepared beforehand, the loop measures composition alone.
    PageRenderer renderer(false, rendererServices());
    // Prepared once per revision, as a drawing of an unchanged document takes it again.
    const QJsonObject drawn = PageParents::prepared(table, QStringLiteral("p"));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.composition(drawn, QStringLiteral("p"), 1, false));
    state.SetLabel(withParent ? "200 on the parent" : "400 on the page");
}
BENCHMARK(BM_ComposePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// `pages` pages sharing one parent with a footer, a section every 10 pages, 8 layers each.
QJsonObject numbered(int pages)
{
    QJsonObject table;
    // The pages take orders 0 to pages - 1, so this order puts the parent after the last of them.
    table.insert(QStringLiteral("m"), pageNode(pages));
    // Borrows position, size and fill from a plain layer, then overwrites its kind, which for i =
    // 1 would be a rectangle.
    QJsonObject footer = layer(QStringLiteral("m"), 1);
    footer.insert(QStringLiteral("kind"), QStringLiteral("text"));
    footer.insert(QStringLiteral("text"), QStringLiteral("{section} · {page}"));
    table.insert(QStringLiteral("footer"), footer);
    for (int p = 0; p < pages; ++p) {
        QJsonObject page = pageNode(p, QStringLiteral("m"));
        // Pages 0, 10, 20 open "Chapter 1", "Chapter 2", "Chapter 3", each with section number 1.
        // With 150 pages the last one, page149, is the tenth page of Chapter 15, which opened at
        // page140.
        if (p % 10 == 0) {
            page.insert(QStringLiteral("sectionStart"), true);
            page.insert(QStringLiteral("sectionHeader"), QStringLiteral("Chapter %1").arg(p / 10 + 1));
            page.insert(QStringLiteral("sectionNumber"), 1);
        }
        // The page id prefixes its layers' ids, as in "page3-n0", which keeps the keys distinct; a
        // repeated key would replace the earlier node.
        const QString id = QStringLiteral("page%1").arg(p);
        table.insert(id, page);
        for (int i = 0; i < 8; ++i)
            table.insert(id + QStringLiteral("-n%1").arg(i), layer(id, i));
    }
    return table;
}

void BM_PrepareLastPage(benchmark::State& state)
{
    const int pages = int(state.range(0));
    // Built once outside the loop: 9 entries per page plus the parent and its footer, so 1,352 for
    // 150 pages and 2,702 for 300.
    const QJsonObject table = numbered(pages);
    const QString last = QStringLiteral("page%1").arg(pages - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(PageParents::prepared(table, last));
    state.SetComplexityN(pages);
}
BENCHMARK(BM_PrepareLastPage)->Arg(150)->Arg(300)->Unit(benchmark::kMicrosecond);

QByteArray file(const QJsonObject& table)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// A story of `lines` paragraphs in a frame that holds one: `lines` - 1 new pages.
void BM_PaginateStory(benchmark::State& state)
{
    const int lines = int(state.range(0));
    QString story;
    for (int i = 0; i < lines; ++i)
        story += QStringLiteral("line %1\n").arg(i);
    // Drops the final newline, which would otherwise leave an empty last paragraph and upset the
    // expected count of lines - 1 pages.
    story.chop(1);
    QJsonObject table;
    table.insert(QStringLiteral("p"), pageNode(0));
    // The frame is 50 high and the type size 32, so one line fits and two, at 64 or more, do not.
    // Changing either number changes how many pages the story needs.
    table.insert(QStringLiteral("s"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                                  {QStringLiteral("page"), QStringLiteral("p")},
                                                  {QStringLiteral("width"), 300},
                                                  {QStringLiteral("height"), 50},
                                                  {QStringLiteral("size"), 32},
                                                  {QStringLiteral("text"), story},
                                                  {QStringLiteral("autoPaginate"), true}});
    const QByteArray bytes = file(table);
    for (auto _ : state) {
        // Pagination adds pages to the model, so each iteration needs a new one read from the same
        // bytes; its construction is kept off the clock.
        state.PauseTiming();
        EditorModel model(bytes);
        state.ResumeTiming();
        if (paginateStory(model, QStringLiteral("s")) != lines - 1)
            state.SkipWithError("the story did not get its pages");
    }
}
BENCHMARK(BM_PaginateStory)->Arg(11)->Arg(21)->Unit(benchmark::kMillisecond);

} // namespace
