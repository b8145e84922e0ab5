// Preflight: the checks with their rules script over a document of 10,000 nodes (1,000
// text frames, 200 images) and over one of half that, so that the time can be seen to grow
// linearly; a free text of one huge line, overflowing, cancelled and closed; the list of
// installed fonts on its own.
#include "output/Preflight.h"
#include "output/PreflightWorker.h"

#include "pdf/PdfSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace brevant;

namespace {

// `scale` 1: 10,000 nodes on 20 pages, every tenth a text frame, every fiftieth an image.
QJsonObject document(int scale)
{
    QJsonObject doc{{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")}}}};
    const int pages = 20 * scale / 2, nodes = 10000 * scale / 2;
    for (int p = 0; p < pages; ++p)
        doc.insert(QStringLiteral("page%1").arg(p),
                   QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                               {QStringLiteral("name"), QStringLiteral("Page %1").arg(p + 1)},
                               {QStringLiteral("format"), QStringLiteral("A4")},
                               {QStringLiteral("width"), 420},
                               {QStringLiteral("height"), 594},
                               {QStringLiteral("bleed"), 6},
                               {QStringLiteral("order"), p}});
    const QString picture = brevant::testing::pngDataUrl(QSize(64, 48));
    for (int i = 0; i < nodes; ++i) {
        QJsonObject node{{QStringLiteral("page"), QStringLiteral("page%1").arg(i % pages)},
                         {QStringLiteral("name"), QStringLiteral("Node %1").arg(i)},
                         {QStringLiteral("order"), i},
                         {QStringLiteral("x"), 10 + i % 300},
                         {QStringLiteral("y"), 10 + i % 500},
                         {QStringLiteral("width"), 60},
                         {QStringLiteral("height"), 40},
                         {QStringLiteral("strokeWidth"), 1}};
        if (i % 10 == 0) {
            node.insert(QStringLiteral("kind"), QStringLiteral("text"));
            node.insert(QStringLiteral("font"),
                        i % 20 == 0 ? QStringLiteral("DM Sans") : QStringLiteral("Nowhere Sans"));
            node.insert(QStringLiteral("size"), 12);
            node.insert(QStringLiteral("text"), QStringLiteral("Headline %1\nand a second line").arg(i));
        } else if (i % 50 == 1) {
            node.insert(QStringLiteral("kind"), QStringLiteral("image"));
            node.insert(QStringLiteral("src"), picture);
            node.insert(QStringLiteral("naturalWidth"), 64);
            node.insert(QStringLiteral("naturalHeight"), 48);
        } else {
            node.insert(QStringLiteral("kind"), QStringLiteral("rect"));
        }
        doc.insert(QStringLiteral("n%1").arg(i), node);
    }
    return doc;
}

// Argument: 1 for 5,000 nodes, 2 for 10,000.
void BM_PreflightIssues(benchmark::State& state)
{
    const QJsonObject doc = document(int(state.range(0)));
    PrintChecks::issues(doc, {}); // warms the layout and font caches as a running worker has them
    qsizetype found = 0;
    for (auto _ : state)
        found = PrintChecks::issues(doc, {}).size();
    state.counters["nodes"] = double(doc.size());
    state.counters["issues"] = double(found);
}
BENCHMARK(BM_PreflightIssues)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The records alone, without the rules script.
void BM_PreflightRecords(benchmark::State& state)
{
    const QJsonObject doc = document(int(state.range(0)));
    PrintChecks::records(doc, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(PrintChecks::records(doc, {}));
}
BENCHMARK(BM_PreflightRecords)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One free text of one line of `mebibytes` MiB of words in a box `width` wide. The words
// are all different, and different from those of any other `round`, so that no layout
// cached for one line serves another.
QJsonObject longLine(qsizetype mebibytes, double width, int round)
{
    QString line;
    line.reserve(mebibytes * 512 * 1024);
    for (qsizetype i = qsizetype(round) << 32; line.size() < mebibytes * 512 * 1024; ++i)
        line += QString::number(i, 36) + u' ';
    return {{QStringLiteral("t"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                              {QStringLiteral("font"), QStringLiteral("DejaVu Sans")},
                                              {QStringLiteral("size"), 10},
                                              {QStringLiteral("width"), width},
                                              {QStringLiteral("height"), 20},
                                              {QStringLiteral("text"), line}}}};
}

// The line of range(0) MiB in a box 300 wide: the overflow is found in its first few
// thousand characters, and what is left grows with the size is reading the text.
void BM_PreflightOverflowingLine(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QJsonObject doc = longLine(state.range(0), 300, ++round);
        state.ResumeTiming();
        const QJsonArray records = PrintChecks::records(doc, {});
        state.counters["overflow"] = records.first().toObject().value(u"overflow").toBool();
    }
}
BENCHMARK(BM_PreflightOverflowingLine)->Arg(1)->Arg(16)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same line in a box wide enough to hold it, cancelled once the check is inside it:
// the check ends within a piece of the line.
void BM_PreflightCancelledInALine(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QJsonObject doc = longLine(state.range(0), 1e12, ++round);
        state.ResumeTiming();
        int asks = 0;
        try {
            PrintChecks::records(doc, {}, [&] { return ++asks > 2; });
        } catch (const PreflightCancelled&) {
        }
    }
}
BENCHMARK(BM_PreflightCancelledInALine)->Arg(1)->Arg(16)->Iterations(5)->Unit(benchmark::kMillisecond);

// Closing a window while its check measures that line: the time from the cancel to the
// end of the worker, which waits for its thread.
void BM_PreflightWorkerClosedInALine(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        const QJsonObject doc = longLine(state.range(0), 1e12, ++round);
        auto worker = std::make_unique<PreflightWorker>();
        QObject context;
        const std::shared_ptr<std::atomic_bool> cancelled =
            worker->check(doc, std::nullopt, QString(), false, &context, [](const PreflightWorker::Result&) {});
        QThread::msleep(150); // well inside the line
        const auto begin = std::chrono::steady_clock::now();
        *cancelled = true;
        worker.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}
BENCHMARK(BM_PreflightWorkerClosedInALine)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_PreflightFontList(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PrintChecks::availableFonts());
}
BENCHMARK(BM_PreflightFontList)->Unit(benchmark::kMillisecond);

} // namespace
