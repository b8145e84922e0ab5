// Memory of documents of many pages as the canvas shows them: 24 pages on screen, each
// drawn through a renderer of its own as the page tiles are, for documents of 100 and
// 1,000 pages of 100 rectangles. The counters are the growth of resident memory while
// the tiles are held and the document's nodes.
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QFile>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace brevant;

namespace {

QJsonObject pagesDocument(int pages)
{
    QJsonObject table;
    for (int p = 0; p < pages; ++p) {
        const QString page = QStringLiteral("p%1").arg(p);
        table.insert(page, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                       {QStringLiteral("width"), 2000},
                                       {QStringLiteral("height"), 2000},
                                       {QStringLiteral("order"), p}});
        for (int r = 0; r < 100; ++r)
            table.insert(page + QStringLiteral("r%1").arg(r),
                         QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                     {QStringLiteral("page"), page},
                                     {QStringLiteral("x"), (r % 10) * 150},
                                     {QStringLiteral("y"), (r / 10) * 150},
                                     {QStringLiteral("width"), 100},
                                     {QStringLiteral("height"), 100},
                                     {QStringLiteral("order"), r + 1},
                                     {QStringLiteral("fill"), QStringLiteral("#F17D51")}});
    }
    return table;
}

// Resident memory in MB.
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

void BM_PageTilesOfManyPages(benchmark::State& state)
{
    const QJsonObject document = pagesDocument(int(state.range(0)));
    constexpr int kOnScreen = 24;
    double grown = 0;
    for (auto _ : state) {
        const double before = residentMB();
        std::vector<std::unique_ptr<PageRenderer>> tiles;
        for (int t = 0; t < kOnScreen; ++t) {
            tiles.push_back(std::make_unique<PageRenderer>(true, rendererServices()));
            auto image = tiles.back()->composition(document, QStringLiteral("p%1").arg(t), 0.1, false);
            benchmark::DoNotOptimize(image);
        }
        grown = residentMB() - before;
    }
    state.counters["residentMB"] = grown;
    state.counters["nodes"] = double(document.size());
}
BENCHMARK(BM_PageTilesOfManyPages)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
