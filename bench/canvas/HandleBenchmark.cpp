// The canvas's handle editors on every pointer move: one gradient overlay update, and one
// corner drag step on a rectangle (local) and on a path (through the engine).
#include "canvas/CornerDrag.h"
#include "canvas/GradientOverlay.h"
#include "model/EditorModel.h"
#include "vector/GradientStops.h"
#include "vector/VectorEditing.h"
#include "vector/VectorPath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

#include <cmath>

using namespace brevant;

namespace {

// The node under test is always stored as "v" beside the page "p1"; the corner drags below select
// it by that id and name that page.
QByteArray document(const QJsonObject& node)
{
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 1000},
                                                               {QStringLiteral("height"), 1000}}},
                            {QStringLiteral("v"), node}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Spreads the stops evenly, with `shift` moving them all by a part of one interval. Two stops sit
// at 0 and 0.5 without a shift, and at 0.25 and 0.75 with 0.5. A shift below 1 keeps them all
// below 1. The ids count from "s0", so the "s1" passed to the overlay needs at least two stops.
QJsonObject gradientNode(int count, double shift)
{
    QList<GradientStops::GradientStop> stops;
    for (int i = 0; i < count; ++i)
        stops.append({QStringLiteral("s%1").arg(i), (i + shift) / count, QStringLiteral("#336699"), 1});
    return {{QStringLiteral("kind"), QStringLiteral("rect")},
            {QStringLiteral("x"), 100},
            {QStringLiteral("y"), 100},
            {QStringLiteral("width"), 400},
            {QStringLiteral("height"), 300},
            {QStringLiteral("rotation"), 12},
            {QStringLiteral("gradientType"), QStringLiteral("linear")},
            {QStringLiteral("gradientAngle"), 30},
            {QStringLiteral("gradientStops"), GradientStops::encode(stops)}};
}

// A handle drag: the gradient turns at every step, its stops stay.
void GradientOverlayUpdate(benchmark::State& state)
{
    QJsonObject node = gradientNode(static_cast<int>(state.range(0)), 0);
    OverlayLayer root;
    GradientOverlay overlay(root);
    int step = 0;
    for (auto _ : state) {
        // Angles run from 30 to 37 and start over, so no update receives the same gradient as the
        // one before it.
        node.insert(QStringLiteral("gradientAngle"), 30 + (step++ & 7));
        overlay.update(node, QPointF(20, 30), 1.5, QStringLiteral("s1"));
        benchmark::DoNotOptimize(root.writes());
    }
}
BENCHMARK(GradientOverlayUpdate)->Arg(2)->Arg(64)->Unit(benchmark::kMicrosecond);

// A stop drag: the stops change at every step.
void GradientOverlayStopDrag(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // Both nodes are encoded before the loop, so only the overlay's work is timed. Alternating
    // between them moves each stop by half an interval per update, which is 1/128 with 64 stops.
    const QJsonObject nodes[] = {gradientNode(count, 0), gradientNode(count, 0.5)};
    OverlayLayer root;
    GradientOverlay overlay(root);
    int step = 0;
    for (auto _ : state) {
        overlay.update(nodes[step++ & 1], QPointF(20, 30), 1.5, QStringLiteral("s1"));
        benchmark::DoNotOptimize(root.writes());
    }
}
BENCHMARK(GradientOverlayStopDrag)->Arg(2)->Arg(64)->Unit(benchmark::kMicrosecond);

// Moves the pointer over a plain rectangle, reading the model's preview values after each step.
// The drag is given no handle, where the path benchmark passes the one it got from the engine.
void RectangleCornerDragStep(benchmark::State& state)
{
    const QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                           {QStringLiteral("page"), QStringLiteral("p1")},
                           {QStringLiteral("order"), 1},
                           {QStringLiteral("x"), 100},
                           {QStringLiteral("y"), 100},
                           {QStringLiteral("width"), 300},
                           {QStringLiteral("height"), 200},
                           {QStringLiteral("radius"), 12}};
    EditorModel model(document(node));
    model.select(QStringLiteral("v"));
    // The rectangle ends at (400, 300), so the press at (370, 270) lies 30 inside its bottom right
    // corner on both axes.
    CornerDrag drag{QStringLiteral("v"),
                    model.document().value(QStringLiteral("v")).toObject(),
                    2,
                    QPointF(370, 270),
                    false,
                    std::nullopt,
                    1};
    int step = 0;
    for (auto _ : state) {
        // The pointer's x cycles from 360 down to 353, so each step differs from the last.
        drag.update(QPointF(360 - (step++ & 7), 260), model);
        benchmark::DoNotOptimize(model.previewValues());
    }
}
BENCHMARK(RectangleCornerDragStep)->Unit(benchmark::kMicrosecond);

// A star of `anchors` corners, every one of them roundable.
void PathCornerDragStep(benchmark::State& state)
{
    // The count has to be even for the radii to alternate all the way round; an odd one would put
    // two outer points side by side where the path closes. Both registered counts are even.
    const int anchors = static_cast<int>(state.range(0));
    QString path;
    for (int i = 0; i < anchors; ++i) {
        // The angle is measured clockwise from the top. Anchor 0 has radius 400 and falls on (500,
        // 100); odd anchors use 300. All points stay between 100 and 900 on both axes, inside the
        // 1000 by 1000 box.
        const double t = 2 * 3.141592653589793 * i / anchors;
        const double r = i % 2 ? 300 : 400;
        path += (i ? QStringLiteral(" L ") : QStringLiteral("M ")) + VectorPath::number(500 + r * std::sin(t)) + u' '
                + VectorPath::number(500 - r * std::cos(t));
    }
    // Closing the path gives the first and last anchors a segment on both sides, which they need
    // to be corners at all.
    path += QStringLiteral(" Z");
    // The node's size equals the path's own size and its origin is 0, so path coordinates and page
    // coordinates are the same numbers.
    const QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")},
                           {QStringLiteral("page"), QStringLiteral("p1")},
                           {QStringLiteral("order"), 1},
                           {QStringLiteral("x"), 0},
                           {QStringLiteral("y"), 0},
                           {QStringLiteral("width"), 1000},
                           {QStringLiteral("height"), 1000},
                           {QStringLiteral("pathWidth"), 1000},
                           {QStringLiteral("pathHeight"), 1000},
                           {QStringLiteral("path"), path}};
    EditorModel model(document(node));
    model.select(QStringLiteral("v"));
    // The handles and the drag both start from the node as the model holds it after loading, so
    // they agree on one state.
    const QJsonObject stored = model.document().value(QStringLiteral("v")).toObject();
    const QJsonArray handles =
        model.session().vector(VectorRequest::cornerHandles(stored, 1)).value(QStringLiteral("handles")).toArray();
    // Fewer handles would mean that the engine worked on a simpler shape than the argument says,
    // so the run stops before anything is timed.
    if (handles.size() != anchors) {
        state.SkipWithError("the path has fewer roundable anchors");
        return;
    }
    const QJsonObject handle = handles.first().toObject();
    // The press is placed exactly on the handle; the pointer then moves 2 to 5 down from there, so
    // it is never back at the start and never twice in the same place.
    const QPointF start(handle.value(QStringLiteral("x")).toDouble(), handle.value(QStringLiteral("y")).toDouble());
    CornerDrag drag{QStringLiteral("v"), stored, 0, start, false, handle, 1};
    int step = 0;
    for (auto _ : state) {
        drag.update(start + QPointF(0, 2 + (step++ & 3)), model);
        benchmark::DoNotOptimize(model.previewValues());
    }
    // Looked at once after the loop, because steps that were refused would not show the cost of a
    // real drag.
    if (drag.failed)
        state.SkipWithError("the engine refused the drag");
}
BENCHMARK(PathCornerDragStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
