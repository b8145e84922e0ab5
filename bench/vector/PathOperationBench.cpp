// The path operations at 10 to 10,000 segments, of polygons and of curves, beside GEOS
// on the same outlines flattened as the operations flatten them to find crossings: the
// four booleans of two overlapping shapes, and the outset of one. The Construction
// figures are the whole operation as the editor runs it (reading and writing path data
// included).
#include "vector/Construction.h"
#include "vector/PathBoolean.h"
#include "vector/VectorPath.h"

#include "vector/GeosPeer.h"

#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace brevant;

namespace {

// The radius stays between 358 and 442, so the ring never crosses itself and fits the 1000 by 1000
// box. The sines and cosines take whole multiples of t, so i may run past either end: -1 gives the
// same point as segments - 1, apart from rounding. The curve code relies on this for neighbours at
// the seam.
QPointF wave(int i, int segments, double phase)
{
    const double t = 2 * std::numbers::pi * i / segments;
    const double r = 400 + 30 * std::sin(7 * t + phase) + 12 * std::cos(23 * t);
    return QPointF(500 + r * std::cos(t), 500 + r * std::sin(t));
}

// A wavy closed outline of that many lines or cubics in a 1000 by 1000 box.
QString outline(int segments, bool curved, double phase)
{
    // Four decimals keep the path text short; page() uses the unrounded points, so the two
    // outlines differ very slightly.
    const auto point = [](QPointF p) {
        return VectorPath::number(std::round(p.x() * 10000) / 10000) + u' '
               + VectorPath::number(std::round(p.y() * 10000) / 10000);
    };
    QString text = QStringLiteral("M ") + point(wave(0, segments, phase));
    // The last segment ends at wave(segments), which is the starting point again, so Z has no
    // visible gap left to close.
    for (int i = 1; i <= segments; ++i) {
        const QPointF b = wave(i, segments, phase);
        if (!curved) {
            text += QStringLiteral(" L ") + point(b);
            continue;
        }
        // Through the points with the tangents of their neighbours.
        const QPointF before = wave(i - 2, segments, phase), a = wave(i - 1, segments, phase),
                      after = wave(i + 1, segments, phase);
        // The tangent at a point is half the vector between its two neighbours, and a cubic's
        // handle is a third of the tangent, hence the division by 6. Adjoining cubics use the same
        // tangent at their shared point, so the joint is smooth before rounding.
        text +=
            QStringLiteral(" C ") + point(a + (b - before) / 6) + u' ' + point(b - (after - a) / 6) + u' ' + point(b);
    }
    return text + QStringLiteral(" Z");
}

// The index sets the offset, the stacking order and the phase of the wave, so nodes 0 and 1
// overlap without being copies of each other. The node's size equals its path box, so the path is
// not scaled.
QJsonObject node(int segments, bool curved, int index)
{
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                       {QStringLiteral("page"), QStringLiteral("p1")},
                       {QStringLiteral("x"), 180.0 * index},
                       {QStringLiteral("y"), 60.0 * index},
                       {QStringLiteral("width"), 1000},
                       {QStringLiteral("height"), 1000},
                       {QStringLiteral("pathWidth"), 1000},
                       {QStringLiteral("pathHeight"), 1000},
                       {QStringLiteral("order"), index},
                       {QStringLiteral("strokeWidth"), 4},
                       {QStringLiteral("strokeAlignment"), QStringLiteral("outside")},
                       {QStringLiteral("path"), outline(segments, curved, index)}};
}

// The same outline in page space, made directly (10,000 cubics are more than path data
// holds).
QPainterPath page(int segments, bool curved, int index)
{
    // This shift has to match x and y in node(), or the direct operations and the Construction
    // figures would work on different overlaps.
    const QPointF shift(180.0 * index, 60.0 * index);
    const auto at = [&](int i) { return wave(i, segments, index) + shift; };
    QPainterPath path;
    // The GEOS benchmarks pass the same fill rule when they convert this path, so both sides see
    // the same area.
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(at(0));
    for (int i = 1; i <= segments; ++i) {
        if (curved)
            path.cubicTo(at(i - 1) + (at(i) - at(i - 2)) / 6, at(i) - (at(i + 1) - at(i - 1)) / 6, at(i));
        else
            path.lineTo(at(i));
    }
    path.closeSubpath();
    return path;
}

GeosPeer::Op peerOf(PathOp op)
{
    // There is no default case, so a compiler can warn when a PathOp is added without its
    // counterpart here. The return after the switch only serves values outside the enumeration.
    switch (op) {
    case PathOp::unite: return GeosPeer::Op::unite;
    case PathOp::intersect: return GeosPeer::Op::intersect;
    case PathOp::subtract: return GeosPeer::Op::subtract;
    case PathOp::exclude: return GeosPeer::Op::exclude;
    }
    return GeosPeer::Op::unite;
}

void Boolean(benchmark::State& state, PathOp op, bool curved)
{
    const int segments = int(state.range(0));
    // Both regions are built before the loop, so the figure covers the operation and not the
    // making of its input.
    const Region a(page(segments, curved, 0)), b(page(segments, curved, 1));
    for (auto _ : state) {
        std::optional<QPainterPath> result = PathBoolean::apply(op, a, b);
        // An empty optional means that the operation failed, and the run is then reported as an
        // error.
        if (!result)
            state.SkipWithError("the operation failed");
        benchmark::DoNotOptimize(result);
    }
}

void GeosBoolean(benchmark::State& state, PathOp op, bool curved)
{
    const int segments = int(state.range(0));
    // This is declared before the geometries made from it, so it is destroyed after them.
    const GeosPeer geos;
    // The curves are flattened here, ahead of the timing, to the tolerance that PathBoolean itself
    // uses. Another tolerance would give GEOS a different number of segments and make the
    // comparison uneven.
    const GeosPeer::Geometry a = geos.region(page(segments, curved, 0), Qt::OddEvenFill, PathBoolean::flatness);
    const GeosPeer::Geometry b = geos.region(page(segments, curved, 1), Qt::OddEvenFill, PathBoolean::flatness);
    for (auto _ : state) {
        GeosPeer::Geometry result = geos.apply(peerOf(op), a.get(), b.get());
        benchmark::DoNotOptimize(result);
    }
}

void Outset(benchmark::State& state, bool curved)
{
    const Region a(page(int(state.range(0)), curved, 0));
    for (auto _ : state) {
        // The distance of 4 is repeated in GeosBuffer() and has to be changed in both places.
        std::optional<QPainterPath> result = PathBoolean::offset(a, 4);
        if (!result)
            state.SkipWithError("the operation failed");
        benchmark::DoNotOptimize(result);
    }
}

// GEOS's buffer with its default eight steps to the quarter turn.
void GeosBuffer(benchmark::State& state, bool curved)
{
    const GeosPeer geos;
    const GeosPeer::Geometry a =
        geos.region(page(int(state.range(0)), curved, 0), Qt::OddEvenFill, PathBoolean::flatness);
    for (auto _ : state) {
        GeosPeer::Geometry result = geos.buffer(a.get(), 4, 8);
        benchmark::DoNotOptimize(result);
    }
}

void Construct(benchmark::State& state, Construction op, bool curved)
{
    const int segments = int(state.range(0));
    QList<QJsonObject> sources{node(segments, curved, 0)};
    // Operations that combine shapes get a second, overlapping source; the others, such as the
    // outset, work on the first alone.
    if (Constructions::combines(op))
        sources.append(node(segments, curved, 1));
    for (auto _ : state) {
        // Here failure arrives as an exception, not as an empty optional, and any type of it marks
        // the run as an error.
        try {
            benchmark::DoNotOptimize(Constructions::geometry(op, sources, 4, std::nullopt));
        } catch (...) {
            state.SkipWithError("the operation failed");
        }
    }
}

} // namespace

// The macro begins with a call and no arrow, so it is used as ->SIZES after a registration.
#define SIZES Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
// Path data (60,000 tokens) holds some 8,000 cubics: the outline stroke of 3,000 such curves
// has both its sides (and a corner at most joints, where the data rounds the tangents).
#define CURVE_SIZES Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)

// Each Boolean entry is followed by a GeosBoolean entry with the same name, operation and sizes,
// so the two can be read side by side. A new case needs both.
BENCHMARK_CAPTURE(Boolean, UnitePolygons, PathOp::unite, false)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, UnitePolygons, PathOp::unite, false)->SIZES;
BENCHMARK_CAPTURE(Boolean, UniteCurves, PathOp::unite, true)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, UniteCurves, PathOp::unite, true)->SIZES;
BENCHMARK_CAPTURE(Boolean, IntersectPolygons, PathOp::intersect, false)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, IntersectPolygons, PathOp::intersect, false)->SIZES;
BENCHMARK_CAPTURE(Boolean, IntersectCurves, PathOp::intersect, true)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, IntersectCurves, PathOp::intersect, true)->SIZES;
BENCHMARK_CAPTURE(Boolean, SubtractPolygons, PathOp::subtract, false)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, SubtractPolygons, PathOp::subtract, false)->SIZES;
BENCHMARK_CAPTURE(Boolean, SubtractCurves, PathOp::subtract, true)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, SubtractCurves, PathOp::subtract, true)->SIZES;
BENCHMARK_CAPTURE(Boolean, ExcludePolygons, PathOp::exclude, false)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, ExcludePolygons, PathOp::exclude, false)->SIZES;
BENCHMARK_CAPTURE(Boolean, ExcludeCurves, PathOp::exclude, true)->SIZES;
BENCHMARK_CAPTURE(GeosBoolean, ExcludeCurves, PathOp::exclude, true)->SIZES;
// The outset pairs in the same way with the GEOS buffer.
BENCHMARK_CAPTURE(Outset, Polygon, false)->SIZES;
BENCHMARK_CAPTURE(GeosBuffer, Polygon, false)->SIZES;
BENCHMARK_CAPTURE(Outset, Curves, true)->SIZES;
BENCHMARK_CAPTURE(GeosBuffer, Curves, true)->SIZES;
// These have no GEOS counterpart. The curved cases stop at 3,000 segments because they go through
// path data; the polygons run to 10,000.
BENCHMARK_CAPTURE(Construct, UnionPolygons, Construction::unite, false)->SIZES;
BENCHMARK_CAPTURE(Construct, UnionCurves, Construction::unite, true)->CURVE_SIZES;
BENCHMARK_CAPTURE(Construct, SubtractCurves, Construction::subtract, true)->CURVE_SIZES;
BENCHMARK_CAPTURE(Construct, OutsetPolygon, Construction::grow, false)->SIZES;
BENCHMARK_CAPTURE(Construct, OutsetCurves, Construction::grow, true)->CURVE_SIZES;
BENCHMARK_CAPTURE(Construct, OutlineStrokePolygon, Construction::outline, false)->SIZES;
BENCHMARK_CAPTURE(Construct, OutlineStrokeCurves, Construction::outline, true)->CURVE_SIZES;
