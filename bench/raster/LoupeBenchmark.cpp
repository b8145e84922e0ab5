// The eyedropper: a raster pick with its tiles resident read and drawn into the loupe's
// picture; a layout pick inside the sampler's cached area; a layout pick that renders a
// 201 × 201-point area of a page of 300 and of 600 nodes (what the sampler's thread does),
// beside the page renderer's composition of the same area as the floor.
#include "raster/FakePaintSession.h"
#include "raster/PaintLayoutSampler.h"
#include "raster/PaintLoupeView.h"
#include "render/PageRenderer.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>
#include <benchmark/benchmark.h>

using namespace brevant;
using brevant::testing::FakePaintSession;

namespace {

// A page of `count` overlapping squares around the area read, each of its own colour.
QJsonObject page(int count)
{
    QJsonObject table;
    table.insert(QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                   {QStringLiteral("width"), 1200},
                                                   {QStringLiteral("height"), 900}});
    for (int i = 0; i < count; ++i)
        table.insert(QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("page"), QStringLiteral("p1")},
                                 {QStringLiteral("order"), i},
                                 {QStringLiteral("x"), 300 + (i * 37) % 500},
                                 {QStringLiteral("y"), 200 + (i * 53) % 400},
                                 {QStringLiteral("width"), 60},
                                 {QStringLiteral("height"), 40},
                                 {QStringLiteral("fill"),
                                  QStringLiteral("#%1").arg(i * 2654435 % 0xFFFFFF, 6, 16, QLatin1Char('0'))}});
    return table;
}

// One edit: the topmost square takes another colour, so that the area is composed anew.
void edit(QJsonObject& table, int count, int step)
{
    const QString id = QStringLiteral("n%1").arg(count - 1, 4, 10, QLatin1Char('0'));
    QJsonObject node = table.value(id).toObject();
    node.insert(QStringLiteral("fill"), step % 2 ? QStringLiteral("#112233") : QStringLiteral("#332211"));
    table.insert(id, node);
}

PaintPick layoutPick(qint64 revision)
{
    PaintPick pick;
    pick.page = QStringLiteral("p1");
    pick.point = QPoint(550, 420);
    pick.revision = revision;
    return pick;
}

void BM_RasterPickToDrawnLoupe(benchmark::State& state)
{
    FakePaintSession session(1024, 1024);
    QImage image(1024, 1024, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(40, 120, 200));
    session.gpu().importImage(image, 0, 0, 0);
    PaintPick pick;
    pick.image = QPoint(511, 511); // a block over four tiles
    for (auto _ : state) {
        std::optional<PaintLoupePixels> block;
        [](PaintPick p, FakePaintSession& s, std::optional<PaintLoupePixels>& out) -> QCoro::Task<void> {
            out = co_await p.pixels(s, nullptr);
        }(pick, session, block);
        while (!block)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(PaintLoupeView::picture(*block, QStringLiteral("#3366CC")));
    }
}
BENCHMARK(BM_RasterPickToDrawnLoupe)->Unit(benchmark::kMillisecond);

void BM_LayoutPickInTheCachedArea(benchmark::State& state)
{
    PaintLayoutSampler::Worker worker;
    const QJsonObject table = page(300);
    PaintPick pick = layoutPick(1);
    worker.read(pick, QStringLiteral("p1"), table);
    int step = 0;
    for (auto _ : state) {
        pick.point = QPoint(550 + step % 90, 420 - step % 90);
        ++step;
        benchmark::DoNotOptimize(worker.read(pick, QStringLiteral("p1"), table));
    }
    if (worker.renders != 1)
        state.SkipWithError("the cached area was rendered again");
}
BENCHMARK(BM_LayoutPickInTheCachedArea)->Unit(benchmark::kMicrosecond);

void BM_LayoutPickRendering(benchmark::State& state)
{
    PaintLayoutSampler::Worker worker;
    const int count = int(state.range(0));
    QJsonObject table = page(count);
    qint64 revision = 0;
    for (auto _ : state) {
        // A new revision renders the area again.
        state.PauseTiming();
        edit(table, count, int(++revision));
        state.ResumeTiming();
        benchmark::DoNotOptimize(worker.read(layoutPick(revision), QStringLiteral("p1"), table));
    }
}
BENCHMARK(BM_LayoutPickRendering)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_CompositionOfTheArea(benchmark::State& state)
{
    PageRenderer renderer(true);
    const int count = int(state.range(0));
    QJsonObject table = page(count);
    const QRectF area = PaintLoupePixels::region(QPointF(550, 420)).adjusted(-96, -96, 96, 96);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit(table, count, ++step);
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.composition(table, QStringLiteral("p1"), 1, false, {}, area));
    }
}
BENCHMARK(BM_CompositionOfTheArea)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

void BM_LoupePicture(benchmark::State& state)
{
    PaintLoupePixels block;
    for (std::size_t i = 0; i < block.bytes.size(); ++i)
        block.bytes[i] = uchar(i * 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(PaintLoupeView::picture(block, QStringLiteral("#3366CC")));
}
BENCHMARK(BM_LoupePicture)->Unit(benchmark::kMillisecond);

} // namespace
