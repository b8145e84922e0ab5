// The canvas on a document of ten pages, the current one holding `nodes` shapes: a pan
// step places the last picture and paints the view without rendering the page; a zoom
// step crosses a render quality level, so the settle after it renders the page again
// (timed from the step to the sharp picture on screen, less the settle's idle wait); a
// still re-render after one edit (the engine's own command not counted) runs from the
// canvas's synchronise to the picture on screen, and an edit to its presented frame
// from the inspector's patch on (the engine's command included), with all of the
// document's nodes on the shown page or a thousand of them. The first edit after
// opening is made before measuring. Twenty pages as tiles on the pasteboard: an edit on
// one of them, to the frame that shows it.
#include "canvas/CanvasView.h"
#include "render/PageRenderer.h"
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

// `pages` pages, the first holding `current` shapes, the others `others` each.
QByteArray documentFile(int pages, int current, int others)
{
    QJsonObject table;
    for (int p = 0; p < pages; ++p)
        table.insert(QStringLiteral("page%1").arg(p), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                                  {QStringLiteral("width"), 595},
                                                                  {QStringLiteral("height"), 842},
                                                                  {QStringLiteral("order"), p}});
    for (int p = 0; p < pages; ++p) {
        const int count = p == 0 ? current : others;
        for (int i = 0; i < count; ++i)
            table.insert(
                QStringLiteral("n%1_%2").arg(p).arg(i),
                QJsonObject{{QStringLiteral("kind"), i % 3 == 0 ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                            {QStringLiteral("page"), QStringLiteral("page%1").arg(p)},
                            {QStringLiteral("x"), (i * 37) % 560},
                            {QStringLiteral("y"), (i * 53) % 800},
                            {QStringLiteral("width"), 30},
                            {QStringLiteral("height"), 20},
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

    // `nodes` on the shown page, a tenth of that on each of the nine others; or, with
    // `total`, the document's other nodes spread over the nine.
    explicit Canvas(int nodes, int total = -1)
        : model(documentFile(10, nodes, total < 0 ? nodes / 10 : std::max(0, total - nodes) / 9))
    {
        PageRenderer::setDefaultServices(rendererServices());
        view.resize(1200, 900);
        model.choosePage(QStringLiteral("page0"), false);
        view.setModel(&model);
        view.synchronise();
        view.setZoom(1, QPointF(0, 0));
        spinUntil([&] { return !view.navigating() && view.stillFramesShown() > 0 && !view.interaction().busy(); });
        // The other pages' tiles render their first pictures before anything is timed.
        spinUntil([&] {
            present();
            for (const QString& key : view.pasteboard().keys()) {
                const PasteboardLayers::Tile* tile = view.pasteboard().find(key);
                if (tile->gpu && (tile->gpu->busy() || tile->gpu->hasPending()))
                    return false;
            }
            return !view.interaction().busy();
        });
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
BENCHMARK(BM_PanStep)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each step zooms in or back out by a factor of 2.1, which changes the render scale; the
// time runs from the step to the sharp picture, less the settle's wait for more steps.
void BM_ZoomStep(benchmark::State& state)
{
    Canvas canvas(int(state.range(0)));
    int step = 0;
    const int rendersBefore = canvas.view.stillFramesSubmitted();
    double settleMS = 0;
    for (auto _ : state) {
        const double scaleBefore = canvas.view.renderedScale();
        const int shown = canvas.view.stillFramesShown();
        const QPoint delta(0, (step++ % 2) ? -50 : 50);
        const auto start = std::chrono::steady_clock::now();
        QWheelEvent event(QPointF(600, 450), QPointF(600, 450), delta, delta, Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas.view, &event);
        canvas.present();
        const double stepSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        spinUntil([&] { return !canvas.view.navigating(); });
        const auto settled = std::chrono::steady_clock::now();
        spinUntil([&] { return canvas.view.stillFramesShown() > shown && !canvas.view.interaction().busy(); });
        canvas.present();
        const double crisp = std::chrono::duration<double>(std::chrono::steady_clock::now() - settled).count();
        if (canvas.view.renderedScale() == scaleBefore)
            state.SkipWithError("the step did not change the render scale");
        settleMS += crisp * 1e3;
        state.SetIterationTime(stepSeconds + crisp);
    }
    state.counters["renders"] = canvas.view.stillFramesSubmitted() - rendersBefore;
    state.counters["settleToSharpMS"] = settleMS / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ZoomStep)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_StillRenderAfterEdit)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From the inspector's edit (the engine's command and the model's update included) to
// the frame that shows it. Arguments: nodes on the shown page, nodes in the document.
// Counter: the part from the canvas's synchronise to the frame.
void BM_EditToPresentedFrame(benchmark::State& state)
{
    Canvas canvas(int(state.range(0)), int(state.range(1)));
    canvas.edit(0);
    canvas.showEdit();
    int step = 1;
    double renderSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        canvas.edit(step++);
        const auto edited = std::chrono::steady_clock::now();
        canvas.showEdit();
        canvas.present();
        const auto shown = std::chrono::steady_clock::now();
        renderSeconds += std::chrono::duration<double>(shown - edited).count();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
    state.counters["renderMS"] = renderSeconds * 1e3 / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["nodes"] = double(canvas.model.document().size());
}
BENCHMARK(BM_EditToPresentedFrame)
    ->Args({1000, 1000})
    ->Args({10000, 10000})
    ->Args({100000, 100000})
    ->Args({1000, 100000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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

// Twenty pages of `nodes` shapes each, all of them on screen as tiles. One edit of a layer
// on another page than the current one: the time from the edit (the engine's command
// included) to the frame presented with that page's new picture. Counters: tile renders
// and still renders of the current page per edit (one and none: the other pages keep
// their pictures), the tiles held and the bytes of their pictures.
constexpr int kPastedPages = 20;

struct Pasteboard {
    EditorModel model;
    CanvasView view;
    QImage screen{1600, 900, QImage::Format_ARGB32_Premultiplied};

    explicit Pasteboard(int nodes) : model(documentFile(kPastedPages, nodes, nodes))
    {
        PageRenderer::setDefaultServices(rendererServices());
        view.resize(1600, 900);
        model.choosePage(QStringLiteral("page0"), false);
        view.setModel(&model);
        view.synchronise();
        view.fitAllPages();
        spinUntil([&] { return !view.navigating(); });
        present();
        spinUntil([&] { return idle(); });
        present();
    }
    bool idle()
    {
        for (const QString& key : view.pasteboard().keys()) {
            const PasteboardLayers::Tile* tile = view.pasteboard().find(key);
            if (tile->gpu && (tile->gpu->busy() || tile->gpu->hasPending()))
                return false;
        }
        return !view.interaction().busy() && !view.interaction().hasPending();
    }
    void present()
    {
        view.scheduleFrame();
        view.presentViewport();
        view.render(&screen);
    }
    // One edit on page 7, shown on screen with that tile's new picture.
    void editAndShow(int step)
    {
        const PasteboardLayers::Tile* tile = view.pasteboard().find(QStringLiteral("page7"));
        const qint64 before = tile && tile->gpu ? tile->gpu->image().cacheKey() : 0;
        model.patch(QJsonObject{{QStringLiteral("x"), 100 + step % 50}}, QStringLiteral("n7_5"),
                    QStringLiteral("Move"));
        view.synchronise();
        present();
        spinUntil([&] { return idle() && tile->gpu->image().cacheKey() != before; });
        present();
    }
};

void BM_PasteboardEditToFrame(benchmark::State& state)
{
    Pasteboard board(int(state.range(0)));
    board.editAndShow(0);
    const int tileRenders = board.view.pasteboard().submissions();
    const int stillRenders = board.view.stillFramesSubmitted();
    int step = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        board.editAndShow(step++);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double edits = double(step - 1);
    state.counters["tileRendersPerEdit"] = (board.view.pasteboard().submissions() - tileRenders) / edits;
    state.counters["currentPageRendersPerEdit"] = (board.view.stillFramesSubmitted() - stillRenders) / edits;
    state.counters["tiles"] = double(board.view.pasteboard().keys().size());
    state.counters["tilePictureMB"] = double(board.view.pasteboard().pictureBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PasteboardEditToFrame)->Arg(250)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
