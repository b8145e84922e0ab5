#include "vector/PathBoolean.h"

#include <QTransform>

#include <algorithm>

#include <2geom/bezier-curve.h>
#include <2geom/intersection-graph.h>
#include <2geom/path.h>
#include <2geom/pathvector.h>

namespace brevant::PathBoolean {

namespace {

// Qt flattens curves at half a unit when it merges regions; working 64 times larger
// keeps the error below a hundredth of a document unit. Qt's merge slows down faster
// than linearly with the number of edges, so large outlines are merged coarser (at most
// half a unit for the largest).
double normaliseScale(const QPainterPath& path)
{
    const int elements = path.elementCount();
    return elements <= 2000 ? 64 : elements <= 8000 ? 8 : elements <= 30000 ? 2 : 1;
}

Geom::PathVector toGeom(const QPainterPath& q)
{
    Geom::PathVector out;
    Geom::Path* current = nullptr;
    Geom::Point last;
    const int count = q.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = q.elementAt(i);
        const Geom::Point p(e.x, e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (current)
                current->close(true);
            out.push_back(Geom::Path(p));
            current = &out.back();
            last = p;
            break;
        case QPainterPath::LineToElement:
            if (current && p != last)
                current->appendNew<Geom::LineSegment>(p);
            last = p;
            break;
        case QPainterPath::CurveToElement:
            if (current && i + 2 < count) {
                const QPainterPath::Element c2 = q.elementAt(i + 1);
                const QPainterPath::Element to = q.elementAt(i + 2);
                const Geom::Point end(to.x, to.y);
                current->appendNew<Geom::CubicBezier>(p, Geom::Point(c2.x, c2.y), end);
                last = end;
            }
            i += 2;
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    if (current)
        current->close(true);
    // Subpaths that hold no segment are no region.
    Geom::PathVector kept;
    for (const Geom::Path& path : out)
        if (path.size_default() > 1)
            kept.push_back(path);
    return kept;
}

QPainterPath toQt(const Geom::PathVector& paths)
{
    QPainterPath q;
    q.setFillRule(Qt::OddEvenFill);
    for (const Geom::Path& path : paths) {
        q.moveTo(path.initialPoint()[Geom::X], path.initialPoint()[Geom::Y]);
        for (auto it = path.begin(); it != path.end_default(); ++it) {
            const auto* bezier = dynamic_cast<const Geom::BezierCurve*>(&*it);
            const Geom::Point end = it->finalPoint();
            if (bezier && bezier->order() == 3) {
                const Geom::Point c1 = (*bezier)[1];
                const Geom::Point c2 = (*bezier)[2];
                q.cubicTo(c1[Geom::X], c1[Geom::Y], c2[Geom::X], c2[Geom::Y], end[Geom::X], end[Geom::Y]);
            } else if (bezier && bezier->order() == 2) {
                const Geom::Point c = (*bezier)[1];
                q.quadTo(c[Geom::X], c[Geom::Y], end[Geom::X], end[Geom::Y]);
            } else {
                q.lineTo(end[Geom::X], end[Geom::Y]);
            }
        }
        q.closeSubpath();
    }
    return q;
}

enum class Operation { Intersect, Subtract, Unite, Exclude };

Geom::PathVector graphResult(Operation op, Geom::PathIntersectionGraph& graph)
{
    switch (op) {
    case Operation::Intersect: return graph.getIntersection();
    case Operation::Subtract: return graph.getAminusB();
    case Operation::Unite: return graph.getUnion();
    case Operation::Exclude: return graph.getXOR();
    }
    return {};
}

QPainterPath clipped(Operation op, const QPainterPath& l, const QPainterPath& r)
{
    switch (op) {
    case Operation::Intersect: return l.intersected(r);
    case Operation::Subtract: return l.subtracted(r);
    case Operation::Unite: return l.united(r);
    case Operation::Exclude: return l.subtracted(r).united(r.subtracted(l));
    }
    return {};
}

QPainterPath run(Operation op, const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean)
{
    // With an empty operand, only the other one's own region can remain.
    if (a.isEmpty() || b.isEmpty()) {
        const bool keepsA = !a.isEmpty() && op != Operation::Intersect;
        const bool keepsB = !b.isEmpty() && (op == Operation::Unite || op == Operation::Exclude);
        if (keepsA)
            return aClean ? a : normalised(a);
        if (keepsB)
            return bClean ? b : normalised(b);
        return {};
    }
    const QPainterPath left = aClean ? a : normalised(a);
    const QPainterPath right = bClean ? b : normalised(b);
    try {
        Geom::PathIntersectionGraph graph(toGeom(left), toGeom(right));
        if (graph.valid())
            return toQt(graphResult(op, graph));
    } catch (...) { // lib2geom also throws types of its own
    }
    // Degenerate input the exact graph cannot take (crossings at curve ends, coincident
    // edges): Qt's clipper gives the same region, flattened finely.
    const double scale = std::min(normaliseScale(left), normaliseScale(right));
    const QTransform up = QTransform::fromScale(scale, scale);
    const QTransform down = QTransform::fromScale(1 / scale, 1 / scale);
    QPainterPath result = down.map(clipped(op, up.map(left), up.map(right)));
    result.setFillRule(Qt::OddEvenFill);
    return result;
}

} // namespace

QPainterPath normalised(const QPainterPath& path)
{
    const double scale = normaliseScale(path);
    const QTransform up = QTransform::fromScale(scale, scale);
    const QTransform down = QTransform::fromScale(1 / scale, 1 / scale);
    QPainterPath merged = down.map(up.map(path).simplified());
    merged.setFillRule(Qt::OddEvenFill);
    return merged;
}

QPainterPath intersected(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean)
{
    return run(Operation::Intersect, a, aClean, b, bClean);
}

QPainterPath subtracted(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean)
{
    return run(Operation::Subtract, a, aClean, b, bClean);
}

QPainterPath united(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean)
{
    return run(Operation::Unite, a, aClean, b, bClean);
}

QPainterPath excluded(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean)
{
    return run(Operation::Exclude, a, aClean, b, bClean);
}

} // namespace brevant::PathBoolean
