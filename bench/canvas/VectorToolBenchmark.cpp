// The vector tools' feedback: one overlay update of a path whose anchors all show their
// handles (a pan between updates, so every layer's path is written again), against
// stroking the same outline once with QPainter as the floor; and a pen press on a page of
// a thousand shapes through to the painted frame.
#include "canvas/CanvasView.h"
#include "canvas/VectorOverlayLayers.h"
#include "render/NativeRenderer.h"
#include "text/RendererServices.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace brevant;

namespace {

// A closed wavy loop of `count` smooth anchors, in page units.
QList<VectorSubpath> loop(int count)
{
    QList<VectorAnchor> anchors;
    anchors.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = 2 * M_PI * i / count;
        const double r = 400 + 30 * std::sin(9 * t);
        VectorAnchor a(QPointF(500 + r * std::cos(t), 500 + r * std::sin(t)));
        const QPointF tangent(-std::sin(t) * 4, std::cos(t) * 4);
        a.incoming = a.point - tangent;
        a.outgoing = a.point + tangent;
        anchors.append(a);
    }
    return {VectorSubpath(anchors, true)};
}

void BM_VectorOverlayUpdate(benchmark::State& state)
{
    const QList<VectorSubpath> parts = loop(int(state.range(0)));
    OverlayLayer root(QStringLiteral("vector"));
    VectorOverlayLayers layers(root);
    int step = 0;
    for (auto _ : state)
        layers.update(parts, {}, std::nullopt, true, QPointF(step++ % 2, 0), 0.8, std::nullopt, std::nullopt, Qt::blue);
}
BENCHMARK(BM_VectorOverlayUpdate)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_StrokeOutlineFloor(benchmark::State& state)
{
    const QPainterPath outline = QTransform::fromScale(0.8, 0.8).map(VectorSubpath::path(loop(int(state.range(0)))));
    QImage screen(1200, 900, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.setRenderHint(QPainter::Antialiasing);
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
    NativeRenderer::setDefaultServices(rendererServices());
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
    while (!deadline.hasExpired() && (view.navigating() || view.stillFramesShown() == 0 || view.interaction().busy()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    int step = 0;
    for (auto _ : state) {
        if (step % 20 == 0)
            view.vectorSession().reset();
        const QPointF at = view.pageOrigin() + QPointF(20 + (step * 29) % 540, 20 + (step * 41) % 780);
        ++step;
        const auto start = std::chrono::steady_clock::now();
        view.pointerDown(at, {}, 1);
        view.pointerUp(at, {});
        view.presentViewport();
        view.render(&screen);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_PenPressToFrame)->Arg(1000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
