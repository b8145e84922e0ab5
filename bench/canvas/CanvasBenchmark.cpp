// The canvas on a document of ten pages, the current one holding `nodes` shapes: a pan
// or zoom step places the last picture and paints the view without rendering the page;
// a still re-render after one edit (the engine's own command not counted) runs from the
// canvas's synchronise to the picture on screen. The first edit after opening is made
// before measuring.
#include "canvas/CanvasView.h"
#include "render/NativeRenderer.h"
#include "text/RendererServices.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace brevant;

namespace {

QByteArray documentFile(int nodes)
{
    QJsonObject table;
    for (int p = 0; p < 10; ++p)
        table.insert(QStringLiteral("page%1").arg(p), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                                  {QStringLiteral("width"), 595},
                                                                  {QStringLiteral("height"), 842},
                                                                  {QStringLiteral("order"), p}});
    for (int p = 0; p < 10; ++p) {
        // The current page holds `nodes`; the others a tenth as many.
        const int count = p == 0 ? nodes : nodes / 10;
        for (int i = 0; i < count; ++i)
            table.insert(QStringLiteral("n%1_%2").arg(p).arg(i),
                         QJsonObject{{QStringLiteral("kind"), i % 3 == 0 ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                                     {QStringLiteral("page"), QStringLiteral("page%1").arg(p)},
                                     {QStringLiteral("x"), (i * 37) % 560}, {QStringLiteral("y"), (i * 53) % 800},
                                     {QStringLiteral("width"), 30}, {QStringLiteral("height"), 20},
                                     {QStringLiteral("fill"), i % 2 ? QStringLiteral("#203B30") : QStringLiteral("#D2691E")},
                                     {QStringLiteral("order"), i + 1}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

bool spinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Canvas {
    EditorModel model;
    CanvasView view;
    QImage screen{1200, 900, QImage::Format_ARGB32_Premultiplied};

    explicit Canvas(int nodes)
        : model(documentFile(nodes))
    {
        NativeRenderer::setDefaultServices(rendererServices());
        view.resize(1200, 900);
        model.choosePage(QStringLiteral("page0"), false);
        view.setModel(&model);
        view.synchronise();
        view.setZoom(1, QPointF(0, 0));
        spinUntil([&] { return !view.navigating() && view.stillFramesShown() > 0 && !view.interaction().busy(); });
    }
    void present()
    {
        view.presentViewport();
        view.render(&screen);
    }
    // One edit, as the engine would report it, shown on screen.
    void edit(int step)
    {
        model.patch(QJsonObject{{QStringLiteral("x"), 100 + step % 50}}, QStringLiteral("n0_5"),
                    QStringLiteral("Move"));
    }
    void showEdit()
    {
        const int shown = view.stillFramesShown();
        view.synchronise();
        spinUntil([&] { return view.stillFramesShown() > shown && !view.interaction().busy(); });
    }
};

void BM_PanStep(benchmark::State& state)
{
    Canvas canvas(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        const QPoint delta(0, (step++ % 2) ? 12 : -12);
        QWheelEvent event(QPointF(600, 450), QPointF(600, 450), delta, delta, Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&canvas.view, &event);
        canvas.present();
    }
    state.counters["renders"] = canvas.view.stillFramesSubmitted();
}
BENCHMARK(BM_PanStep)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ZoomStep(benchmark::State& state)
{
    Canvas canvas(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        const QPoint delta(0, (step++ % 2) ? 10 : -10);
        QWheelEvent event(QPointF(600, 450), QPointF(600, 450), delta, delta, Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas.view, &event);
        canvas.present();
    }
    state.counters["renders"] = canvas.view.stillFramesSubmitted();
}
BENCHMARK(BM_ZoomStep)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_StillRenderAfterEdit(benchmark::State& state)
{
    Canvas canvas(int(state.range(0)));
    canvas.edit(0);
    canvas.showEdit();
    int step = 1;
    for (auto _ : state) {
        canvas.edit(step++);
        const auto start = std::chrono::steady_clock::now();
        canvas.showEdit();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (const auto& timing = canvas.view.interaction().lastTiming())
        state.counters["compositionMS"] = timing->compositionMS;
}
BENCHMARK(BM_StillRenderAfterEdit)->Arg(1000)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One hit test of the pointer over the page, the index current (as while hovering).
void BM_HitTest(benchmark::State& state)
{
    Canvas canvas(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        const QPointF point = canvas.view.pageOrigin() + QPointF((step * 37) % 560 + 5, (step * 53) % 800 + 5);
        ++step;
        benchmark::DoNotOptimize(canvas.view.hitTestNode(point));
    }
}
BENCHMARK(BM_HitTest)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// One pointer-drag event of a move: snapping through the engine and the preview.
void BM_MoveDragStep(benchmark::State& state)
{
    Canvas canvas(int(state.range(0)));
    const QPointF start = canvas.view.pageOrigin() + QPointF(5 + 37 * 5 % 560 + 2, 53 * 5 % 800 + 2);
    canvas.view.pointerDown(start, {}, 1);
    int step = 0;
    for (auto _ : state)
        canvas.view.pointerDragged(start + QPointF(10 + step++ % 40, 7), {});
    canvas.view.pointerUp(start + QPointF(10, 7), {});
}
BENCHMARK(BM_MoveDragStep)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
