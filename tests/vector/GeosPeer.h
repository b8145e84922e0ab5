/*
 * Turns painter paths into GEOS geometries, combines or buffers them, and measures their area.
 * Curves are first flattened to point loops; `region` makes each loop a polygon and merges them
 * into one area, while `boundary` keeps them as lines. The results go on into `apply`, `buffer`
 * and `area`. All calls share the one context held by the peer, and each geometry frees itself
 * through that context, so the peer must outlive every geometry it hands out.
 */
#pragma once

#include <QList>
#include <QPainterPath>
#include <QPolygonF>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <memory>

// GEOS through its C API: the independent implementation the path operations are checked
// and measured against. Its input is paths flattened by `flattened`.
class GeosPeer {
public:
    // Carries the context because GEOS needs it to destroy a geometry. It is a plain copy of the
    // handle and does not keep the context alive.
    struct Free {
        GEOSContextHandle_t context;
        void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(context, g); }
    };
    using Geometry = std::unique_ptr<GEOSGeometry, Free>;
    enum class Op { unite, intersect, subtract, exclude };

    GeosPeer() : m_context(GEOS_init_r()) { }
    ~GeosPeer() { GEOS_finish_r(m_context); }
    // A copy would hold the same handle, and the context would then be finished twice.
    GeosPeer(const GeosPeer&) = delete;
    GeosPeer& operator=(const GeosPeer&) = delete;

    // Each subpath flattened to within the tolerance by even steps along its curves.
    static QList<QPolygonF> flattened(const QPainterPath& path, double tolerance)
    {
        QList<QPolygonF> out;
        QPointF current;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const QPointF p(e.x, e.y);
            if (e.type == QPainterPath::MoveToElement) {
                out.append(QPolygonF{p});
            } else if (e.type == QPainterPath::LineToElement) {
                if (out.isEmpty())
                    out.append(QPolygonF{current});
                out.last().append(p);
            } else if (e.type == QPainterPath::CurveToElement) {
                // Qt stores a cubic as three elements: the first control point, here `p`, then the
                // second control point and the end point.
                const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
                const QPointF to(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
                // The larger second difference of the control points bounds the bend. With n even
                // steps a chord strays at most 0.75 * dd / n² from the curve, which is solved for
                // n: dd = 12 and tolerance 0.25 give sqrt(36) = 6 steps. The tolerance must be
                // above zero.
                const QPointF d1 = current - 2 * p + c2, d2 = p - 2 * c2 + to;
                const double dd = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
                const int steps = std::max(1, int(std::ceil(std::sqrt(0.75 * dd / tolerance))));
                // Starts at 1 because the start point is already in the loop. At the last step `u`
                // is 0, so the curve ends exactly on `to`.
                for (int k = 1; k <= steps; ++k) {
                    const double t = double(k) / steps, u = 1 - t;
                    out.last().append(u * u * u * current + 3 * u * u * t * p + 3 * u * t * t * c2 + t * t * t * to);
                }
                // Skips the two data elements used above. The `continue` then avoids the
                // assignment below, which would make the control point the current point.
                i += 2;
                current = to;
                continue;
            }
            current = p;
        }
        return out;
    }

    Geometry geometry(GEOSGeometry* g) const { return Geometry(g, Free{m_context}); }

    // One outline as a polygon, made valid where it touches itself.
    Geometry polygon(const QPolygonF& loop) const
    {
        QPolygonF ring = loop;
        if (ring.size() < 3)
            return geometry(GEOSGeom_createEmptyPolygon_r(m_context));
        // GEOS accepts a ring only if its last point repeats the first.
        if (ring.first() != ring.last())
            ring.append(ring.first());
        std::vector<double> xy;
        xy.reserve(size_t(ring.size()) * 2);
        for (const QPointF& p : ring) {
            xy.push_back(p.x());
            xy.push_back(p.y());
        }
        GEOSCoordSequence* sequence = GEOSCoordSeq_copyFromBuffer_r(m_context, xy.data(), ring.size(), 0, 0);
        // The ring takes over the sequence, and the polygon takes over the ring, so `made` is the
        // only thing left to free.
        GEOSGeometry* shell = GEOSGeom_createLinearRing_r(m_context, sequence);
        Geometry made = geometry(GEOSGeom_createPolygon_r(m_context, shell, nullptr, 0));
        if (GEOSisValid_r(m_context, made.get()) == 1)
            return made;
        return geometry(GEOSMakeValid_r(m_context, made.get()));
    }

    // The region of a path under a fill rule: its outlines taken odd-even, or united (for
    // the non-zero rule, outlines must be turned the same way and not cross themselves).
    Geometry region(const QPainterPath& path, Qt::FillRule rule, double tolerance) const
    {
        Geometry out = geometry(GEOSGeom_createEmptyPolygon_r(m_context));
        for (const QPolygonF& loop : flattened(path, tolerance)) {
            const Geometry piece = polygon(loop);
            // The call reads the old `out` before the assignment frees it. For a square of area
            // 10000 around one of 2500, odd-even gives 7500 and the union 10000.
            out = geometry(rule == Qt::OddEvenFill ? GEOSSymDifference_r(m_context, out.get(), piece.get())
                                                   : GEOSUnion_r(m_context, out.get(), piece.get()));
        }
        return out;
    }

    Geometry apply(Op op, const GEOSGeometry* a, const GEOSGeometry* b) const
    {
        switch (op) {
        case Op::unite: return geometry(GEOSUnion_r(m_context, a, b));
        case Op::intersect: return geometry(GEOSIntersection_r(m_context, a, b));
        case Op::subtract: return geometry(GEOSDifference_r(m_context, a, b));
        case Op::exclude: return geometry(GEOSSymDifference_r(m_context, a, b));
        }
        // Reached by none of the four operations. `area` reports such a null geometry as -1.
        return geometry(nullptr);
    }

    // GEOS joins: 1 round, 2 mitre, 3 bevel.
    Geometry buffer(const GEOSGeometry* g, double distance, int quadrantSegments, int join = 1,
                    double mitreLimit = 10) const
    {
        GEOSBufferParams* params = GEOSBufferParams_create_r(m_context);
        GEOSBufferParams_setQuadrantSegments_r(m_context, params, quadrantSegments);
        GEOSBufferParams_setJoinStyle_r(m_context, params, join);
        GEOSBufferParams_setMitreLimit_r(m_context, params, mitreLimit);
        GEOSBufferParams_setEndCapStyle_r(m_context, params, 2); // flat
        Geometry out = geometry(GEOSBufferWithParams_r(m_context, g, params, distance));
        // The parameters have no owning wrapper, so they are destroyed by hand once the buffer is
        // made.
        GEOSBufferParams_destroy_r(m_context, params);
        return out;
    }

    // The closed outlines of a path as lines, for buffering its boundary.
    Geometry boundary(const QPainterPath& path, double tolerance) const
    {
        std::vector<GEOSGeometry*> lines;
        for (QPolygonF loop : flattened(path, tolerance)) {
            if (loop.first() != loop.last())
                loop.append(loop.first());
            std::vector<double> xy;
            for (const QPointF& p : loop) {
                xy.push_back(p.x());
                xy.push_back(p.y());
            }
            lines.push_back(GEOSGeom_createLineString_r(
                m_context, GEOSCoordSeq_copyFromBuffer_r(m_context, xy.data(), loop.size(), 0, 0)));
        }
        // The collection takes over the lines but not the array, which the vector still frees.
        return geometry(
            GEOSGeom_createCollection_r(m_context, GEOS_MULTILINESTRING, lines.data(), unsigned(lines.size())));
    }

    double area(const GEOSGeometry* g) const
    {
        double a = 0;
        // A null geometry or a failed call gives -1, which cannot be mistaken for the 0 of an
        // empty region.
        return g && GEOSArea_r(m_context, g, &a) == 1 ? a : -1;
    }

    GEOSContextHandle_t context() const { return m_context; }

private:
    GEOSContextHandle_t m_context;
};
