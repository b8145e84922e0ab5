// The canvas during a responsive page resize: a page of `layers` layers, rows of ten
// rectangles sharing the width of their frame in a column that fills the page, its
// right edge dragged by the artboard handle. One drag step to its presented frame on the
// main thread (the engine's re-layout, the overlay laid over the render document and the
// view painted; the page's picture is composed on the renderer's queue and not waited
// for), beside the same step on a document that is not responsive; and a frame
// presented again with nothing changed (no engine call).
#include "canvas/CanvasView.h"
#include "canvas/PageDrag.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Returns the document as compact JSON. `layers` counts the row frames too: each index divisible
// by 11 becomes a row, and the indexes up to the next row become its children. 50 layers give 5
// rows and 45 rectangles, the last row holding only 5; 2,000 give 182 rows and 1,818 rectangles.
QByteArray responsiveFile(int layers, bool responsive)
{
    QJsonObject table;
    // The flag in this node is the only thing that differs between the responsive document and its
    // counterpart, so their timings compare the same layers.
    table.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                        {QStringLiteral("responsiveEnabled"), responsive}});
    table.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                     {QStringLiteral("width"), 1200},
                                                     {QStringLiteral("height"), 800},
                                                     {QStringLiteral("order"), 0},
                                                     {QStringLiteral("rdLayout"), QStringLiteral("column")},
                                                     {QStringLiteral("rdGap"), 4},
                                                     {QStringLiteral("rdPadding"), 16}});
    // Holds the id of the latest row. Index 0 makes a row, so this is set before the first
    // rectangle names it as its parent.
    QString frame;
    for (int i = 0; i < layers; ++i) {
        if (i % 11 == 0) {
            frame = QStringLiteral("row%1").arg(i);
            // The stored boxes already agree with the page's column: 1168 is 1200 less a padding
            // of 16 on both sides, and a step of 24 is the height of 20 plus the gap of 4. Layer
            // 22, the third row, is stored at y = 64. With 2,000 layers the last row lies at y =
            // 4360, far below the page's height of 800.
            table.insert(frame, QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                            {QStringLiteral("page"), QStringLiteral("page")},
                                            {QStringLiteral("isFrame"), true},
                                            {QStringLiteral("x"), 16},
                                            {QStringLiteral("y"), 16 + (i / 11) * 24},
                                            {QStringLiteral("width"), 1168},
                                            {QStringLiteral("height"), 20},
                                            {QStringLiteral("rdLayout"), QStringLiteral("row")},
                                            {QStringLiteral("rdWidth"), QStringLiteral("fill")},
                                            {QStringLiteral("rdGap"), 4},
                                            {QStringLiteral("rdPadding"), 2},
                                            {QStringLiteral("fill"), QStringLiteral("#E0E4E2")},
                                            {QStringLiteral("order"), i + 1}});
            continue;
        }
        // Siblings share one stored position and width; their spread along the row has to come
        // from the layout, through the "fill" width.
        table.insert(QStringLiteral("n%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("page")},
                                                               {QStringLiteral("parentFrame"), frame},
                                                               {QStringLiteral("x"), 0},
                                                               {QStringLiteral("y"), 0},
                                                               {QStringLiteral("width"), 100},
                                                               {QStringLiteral("height"), 16},
                                                               {QStringLiteral("rdWidth"), QStringLiteral("fill")},
                                                               {QStringLiteral("fill"), QStringLiteral("#3366CC")},
                                                               {QStringLiteral("order"), i + 1}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Runs this thread's event loop until `done` holds, or returns false after 60 seconds. The
// condition is tested before any event is processed, so one that holds already costs nothing.
// `done` is called again after each pass and should stay cheap.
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

struct Drag {
    // Declared before the view, which is given a pointer to it: members are destroyed in reverse
    // order, so the model outlives the view.
    EditorModel model;
    CanvasView view;
    QImage screen{1600, 1000, QImage::Format_ARGB32_Premultiplied};
    // The pressed point in view coordinates, from which each step measures its offset.
    QPointF handle;
    bool ready = false; // the press caught the page's resize handle

    // Brings the view to the middle of a resize, so that only steps remain to be timed. The order
    // matters: the handle's position depends on the fitted origin and zoom, and the press needs
    // the page selected.
    Drag(int layers, bool responsive) : model(responsiveFile(layers, responsive))
    {
        // Set before the view gets its model, so that the services are in place for the first
        // picture of the page.
        PageRenderer::setDefaultServices(rendererServices());
        view.resize(1600, 1000);
        model.choosePage(QStringLiteral("page"), false);
        view.setModel(&model);
        view.synchronise();
        // As large as the view itself, 1600 × 1000. It leaves 300 units free to the right of the
        // page, room for the 80 by which a step widens it at most.
        view.fitCanvasRect(QRectF(-100, -100, 1600, 1000), 0);
        // Waits for the view to stop moving and for a still frame to be shown; otherwise the
        // handle could be computed from a passing origin, and work from the setup would run into
        // the timed steps.
        spinUntil([&] { return !view.navigating() && view.stillFramesShown() > 0 && !view.interaction().busy(); });
        model.setSelectedPageID(QStringLiteral("page"));
        present();
        // The middle of the right edge of the 1200 × 800 page, mapped from page units to the view.
        handle = view.origin() + QPointF(1200, 400) * view.zoom();
        view.pointerDown(handle, {}, 1);
        // Stays false if the press started no page drag or one without the handle; the benchmarks
        // then skip instead of timing some other gesture.
        ready = view.pageDrag() && view.pageDrag()->handle;
    }
    // Ends the drag while the model and the view both still exist.
    ~Drag() { view.endPageDrag(true); }
    void present()
    {
        // Presents and paints directly, without going back to the event loop, so the whole cost
        // falls within the caller's timing.
        view.scheduleFrame();
        view.presentViewport();
        view.render(&screen);
    }
    // One step of the drag, presented: the page 40 or 80 units wider than stored.
    void step(int i)
    {
        // The offset counts from the pressed point and not from the last step, so the width never
        // accumulates: odd steps give 1240, even ones 1280. Consecutive numbers therefore always
        // change the width. The zoom turns page units into view units; at 0.5, 80 units are a move
        // of 40.
        view.pointerDragged(handle + QPointF(i % 2 ? 40 : 80, 0) * view.zoom(), {});
        present();
    }
};

void BM_ResponsiveDragStep(benchmark::State& state)
{
    Drag drag(int(state.range(0)), state.range(1) != 0);
    if (!drag.ready) {
        state.SkipWithError("the page's resize handle was not pressed");
        return;
    }
    // An untimed step to 1280 takes the costs of the first move. Counting goes on from 1, so the
    // first timed step goes to 1240 and is a real change.
    drag.step(0);
    int i = 1;
    for (auto _ : state)
        drag.step(i++);
    // Read while the drag is still on; it describes the last step, not a sum over all of them.
    state.counters["relaidNodes"] = double(drag.view.pasteboard().responsive().changes().size());
    // Lets running and queued picture work finish before `drag` is destroyed.
    spinUntil([&] { return !drag.view.interaction().busy() && !drag.view.interaction().hasPending(); });
}
BENCHMARK(BM_ResponsiveDragStep)
    ->ArgNames({"layers", "responsive"})
    ->Args({50, 1})
    ->Args({2000, 1})
    ->Args({50, 0})
    ->Args({2000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ResponsiveUnchangedFrame(benchmark::State& state)
{
    Drag drag(int(state.range(0)), state.range(1) != 0);
    if (!drag.ready) {
        state.SkipWithError("the page's resize handle was not pressed");
        return;
    }
    drag.step(0);
    // Work left over from the step must be done first, or its result could arrive among frames
    // meant to have no change.
    spinUntil([&] { return !drag.view.interaction().busy() && !drag.view.interaction().hasPending(); });
    // Compared with the value after the loop: a counter of 0 shows that no repeated frame caused
    // another layout.
    const int serial = drag.view.pasteboard().responsive().serial();
    for (auto _ : state)
        drag.present();
    state.counters["relayouts"] = double(drag.view.pasteboard().responsive().serial() - serial);
}
BENCHMARK(BM_ResponsiveUnchangedFrame)
    ->ArgNames({"layers", "responsive"})
    ->Args({50, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
