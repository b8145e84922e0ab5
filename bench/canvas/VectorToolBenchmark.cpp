// The vector tools' feedback: one overlay update of a path whose anchors all show their
// handles (a pan between updates, so every layer's path is written again), against
// stroking the same outline once with QPainter as the floor; a pen press on a page of
// shapes through to the painted frame; one drag step of a direct-selection anchor, its
// preview and the overlay together, on a plain path and on one with rounded anchors (whose
// every step asks the engine to rebuild and inspect it); and a hundred overlay refreshes
// of a selected path that does not change.
#include "canvas/CanvasView.h"
#include "canvas/VectorEditing.h"
#include "canvas/VectorOverlayLayers.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "vector/VectorPath.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <cmath>

using namespace brevant;

namespace {

// A closed wavy loop of `count` smooth anchors, in page units.
QList<VectorSubpath> loop(int count)
{
    // Handles are set on every anchor, so an overlay asked to show them all has two per anchor to
    // draw. The radius swings nine times round the loop between 370 and 430, which keeps the
    // points between 70 and 930 on both axes.
    QList<VectorAnchor> anchors;
    anchors.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = 2 * M_PI * i / count;
        const double r = 400 + 30 * std::sin(9 * t);
        VectorAnchor a(QPointF(500 + r * std::cos(t), 500 + r * std::sin(t)));
        // The direction is that of a plain circle at angle t, ignoring the wave, with a length of
        // 4. At t = 0 the point is (900, 500) and the tangent (0, 4), so the handles sit at (900,
        // 496) and (900, 504), in line with the anchor and equally far from it.
        const QPointF tangent(-std::sin(t) * 4, std::cos(t) * 4);
        a.incoming = a.point - tangent;
        a.outgoing = a.point + tangent;
        anchors.append(a);
    }
    // The true closes the subpath, so the last anchor joins the first and no anchor has to be
    // repeated at the end.
    return {VectorSubpath(anchors, true)};
}

void BM_VectorOverlayUpdate(benchmark::State& state)
{
    const QList<VectorSubpath> parts = loop(int(state.range(0)));
    // The layers are built on this root, so it is declared first and, by the order of destruction,
    // outlives them.
    OverlayLayer root(QStringLiteral("vector"));
    VectorOverlayLayers layers(root);
    // The step's remainder by 2 moves the offset between 0 and 1 from one update to the next. Two
    // updates in a row thus never get the same offset, and the layers cannot answer with what they
    // wrote last time.
    int step = 0;
    for (auto _ : state)
        layers.update(parts, {}, std::nullopt, true, QPointF(step++ % 2, 0), 0.8, std::nullopt, std::nullopt, Qt::blue);
}
BENCHMARK(BM_VectorOverlayUpdate)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_StrokeOutlineFloor(benchmark::State& state)
{
    // The outline is scaled by 0.8, the factor the overlay update is given, before the loop
    // starts. Building and mapping the path are therefore not timed, only the painter and the
    // stroke.
    const QPainterPath outline = QTransform::fromScale(0.8, 0.8).map(VectorSubpath::path(loop(int(state.range(0)))));
    QImage screen(1200, 900, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    for (auto _ : state) {
        // A painter is made for each pass and ends at the closing brace, so its setup belongs to
        // the measured floor. The image is not cleared between passes; the same line is painted
        // over itself.
        QPainter painter(&screen);
        painter.setRenderHint(QPainter::Antialiasing);
        // The path was mapped beforehand instead of scaling the painter, so the pen keeps its
        // width of 1.25 in image pixels.
        painter.strokePath(outline, QPen(Qt::blue, 1.25));
    }
}
BENCHMARK(BM_StrokeOutlineFloor)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

QByteArray page(int nodes)
{
    QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("width"), 595},
                                                         {QStringLiteral("height"), 842},
                                                         {QStringLiteral("order"), 0}}}};
    // The multipliers scatter the shapes without random numbers, so each run gets the same page. x
    // stays at or below 559 and y at or below 799, which with a size of 30 by 20 keeps every shape
    // on the 595 by 842 page. The pair of positions repeats only after 5600 nodes, more than
    // either benchmark size asks for. Orders start at 1, so no two shapes share one.
    for (int i = 0; i < nodes; ++i)
        table.insert(
            QStringLiteral("n%1").arg(i),
            QJsonObject{{QStringLiteral("kind"), i % 3 == 0 ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                        {QStringLiteral("page"), QStringLiteral("p1")},
                        {QStringLiteral("x"), (i * 37) % 560},
                        {QStringLiteral("y"), (i * 53) % 800},
                        {QStringLiteral("width"), 30},
                        {QStringLiteral("height"), 20},
                        {QStringLiteral("fill"), i % 2 ? QStringLiteral("#203B30") : QStringLiteral("#D2691E")},
                        {QStringLiteral("order"), i + 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// From the press of the pen (hit test and session included) to the view painted with the
// new anchor. The path is dropped every 20 anchors, outside the timing.
void BM_PenPressToFrame(benchmark::State& state)
{
    // The renderer's services are set before the model and the view exist, so nothing is rendered
    // without them.
    PageRenderer::setDefaultServices(rendererServices());
    EditorModel model(page(int(state.range(0))));
    CanvasView view;
    QImage screen(1200, 900, QImage::Format_ARGB32_Premultiplied);
    view.resize(1200, 900);
    model.choosePage(QStringLiteral("p1"), false);
    view.setModel(&model);
    view.synchronise();
    view.setZoom(1, QPointF(0, 0));
    model.setTool(EditorTool::pen);
    QDeadlineTimer deadline(60000);
    // The first still frame and any navigation must be over before timing, or their work would be
    // counted in the first presses. The event loop has to run for that to happen, and the deadline
    // bounds the wait at 60 seconds.
    while (!deadline.hasExpired() && (view.navigating() || view.stillFramesShown() == 0 || view.interaction().busy()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    int step = 0;
    for (auto _ : state) {
        // This holds at steps 0, 20, 40 and so on, so the pen's path has at most 20 anchors and a
        // press does not grow dearer as the run goes on. The clock starts further down, which
        // leaves the reset out.
        if (step % 20 == 0)
            view.vectorSession().reset();
        // Presses walk over the page in page units and are moved to view coordinates by the page's
        // origin, which is enough because the zoom is 1. Step 0 falls at (20, 20), step 1 at (49,
        // 61); x stays below 560 and y below 800, inside the page.
        const QPointF at = view.pageOrigin() + QPointF(20 + (step * 29) % 540, 20 + (step * 41) % 780);
        ++step;
        const auto start = std::chrono::steady_clock::now();
        // Press and release together place the anchor. The viewport is then presented and the view
        // painted into the image in the same thread, so the clock stops after the pixels are
        // written.
        view.pointerDown(at, {}, 1);
        view.pointerUp(at, {});
        view.presentViewport();
        view.render(&screen);
        // Manual time is given in seconds and is what the report uses, because the benchmark is
        // registered with UseManualTime. Without this call an iteration would count as no time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_PenPressToFrame)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

QByteArray pathDocument(int count)
{
    QString path;
    for (int i = 0; i < count; ++i) {
        const double t = 2 * M_PI * i / count;
        const double r = 400 + 30 * std::sin(9 * t);
        // Only the first point gets the M; the rest are lines. Here i = 0 is a point of its own,
        // (900, 500), and the Z after the loop draws the last side, so the path has exactly
        // `count` anchors and none doubled.
        path += (i ? QStringLiteral(" L ") : QStringLiteral("M "))
                + VectorPath::number(std::round((500 + r * std::cos(t)) * 4) / 4) + u' '
                + VectorPath::number(std::round((500 + r * std::sin(t)) * 4) / 4);
    }
    path += QStringLiteral(" Z");
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 1000},
                                                               {QStringLiteral("height"), 1000},
                                                               {QStringLiteral("order"), 0}}},
                            {QStringLiteral("v"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                                                              {QStringLiteral("page"), QStringLiteral("p1")},
                                                              {QStringLiteral("order"), 1},
                                                              {QStringLiteral("width"), 1000},
                                                              {QStringLiteral("height"), 1000},
                                                              {QStringLiteral("pathWidth"), 1000},
                                                              {QStringLiteral("pathHeight"), 1000},
                                                              {QStringLiteral("path"), path}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// The selected path "v" with direct selection, its anchors rounded by `radius` first when
// it is above 0, and an overlay to draw it.
struct PointEditing {
    // The order of the members matters: they are built from top to bottom, and the overlay takes
    // the root above it in its initialiser.
    EditorModel model;
    VectorToolSession session;
    OverlayLayer root{QStringLiteral("vector")};
    VectorOverlayLayers overlay{root};

    PointEditing(int count, double radius) : model(pathDocument(count))
    {
        model.select(QStringLiteral("v"));
        model.setTool(EditorTool::direct);
        // The radius call takes no list of anchors, only the model, so every anchor of subpath 0
        // is selected first. The selection is emptied afterwards, and the plain and the rounded
        // variant both begin their drag with nothing selected.
        if (radius > 0) {
            QSet<VectorAnchorSelection> all;
            for (int i = 0; i < count; ++i)
                all.insert({0, i});
            model.setVectorAnchors(all);
            setPointRadius(model, radius);
            model.setVectorAnchors({});
        }
    }
    // One full overlay pass: subpaths and highlights are asked of the session again each time, so
    // whatever the session keeps or recomputes between calls is part of the cost.
    void refresh()
    {
        overlay.update(session.parts(model), session.highlighted(model), session.marquee, false, QPointF(), 0.8,
                       std::nullopt, std::nullopt, Qt::blue);
    }
};

void directDrag(benchmark::State& state, double radius)
{
    PointEditing editing(int(state.range(0)), radius);
    editing.refresh();
    // The position is read once, before the press, and every move is measured from it. The offsets
    // therefore do not add up over the iterations.
    const QPointF anchor = editing.session.parts(editing.model)[0].nodes[0].point;
    editing.session.down(anchor, editing.model, 1, QStringLiteral("v"), {}, 14);
    int step = 0;
    for (auto _ : state) {
        // The offset in x runs from 5 to 24 and starts over, with y fixed at 3. Consecutive steps
        // thus always differ, and none returns the anchor to where it was pressed.
        editing.session.move(anchor + QPointF(5 + step++ % 20, 3), editing.model, 1, {});
        editing.refresh();
    }
    // The counter is 1 when the last step left a preview of "v" and 0 when it did not, which tells
    // a real drag from moves that did nothing. It has to be read before the session is reset.
    state.counters["previewed"] = editing.model.previewValues().contains(QStringLiteral("v"));
    editing.session.reset();
}

void BM_DirectAnchorDragStep(benchmark::State& state) { directDrag(state, 0); }
BENCHMARK(BM_DirectAnchorDragStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A radius above 0 makes the constructor round all anchors first; the plain drag passes 0 and
// skips that. The sizes are a tenth of the plain ones.
void BM_DirectRoundedAnchorDragStep(benchmark::State& state) { directDrag(state, 4); }
BENCHMARK(BM_DirectRoundedAnchorDragStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Counter: how often the shown subpaths were inspected again (a new list each time).
void BM_DirectOverlayRefreshes(benchmark::State& state)
{
    double inspections = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Parsing the document and making the model happen while the clock is paused. The object
        // is on the heap so that its destruction can be put under a pause too, instead of falling
        // at the end of the timed scope.
        auto editing = std::make_unique<PointEditing>(int(state.range(0)), 0);
        state.ResumeTiming();
        const VectorSubpath* last = nullptr;
        for (int i = 0; i < 100; ++i) {
            editing->refresh();
            // The address of the list's data shows whether the session still holds the same list.
            // With no last address the first refresh always counts, so a list kept through all
            // hundred refreshes gives 1 inspection. constData is used because it does not detach a
            // shared list, and the old pointer is only compared, not read.
            if (editing->session.cachedParts.constData() != last) {
                last = editing->session.cachedParts.constData();
                ++inspections;
            }
        }
        state.PauseTiming();
        editing.reset();
        state.ResumeTiming();
    }
    // kAvgIterations divides the sum by the number of iterations: 5 iterations with one inspection
    // each report 1, not 5.
    state.counters["inspections"] = benchmark::Counter(inspections, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DirectOverlayRefreshes)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
