/*
 * Checks the outline of a stroke, its reduction and the smooth anchors made from it, partly
 * against numbers worked out by hand and partly against independent references: GEOS buffers and a
 * plain recursive reduction. The tests rely on one point order for a stroke of n samples: n points
 * on the left side, 7 on the end cap, n on the right side running backwards, 7 on the start cap,
 * so 2n + 14 in all. A dot is a ring of 24 points instead. Anchors follow the same order, with the
 * sides thinned out and the caps whole.
 */
#include "brushes/BrushGeometry.h"
#include "vector/GeosPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace brevant;

namespace {

constexpr double pi = std::numbers::pi;

BrushSample at(double x, double y, double pressure = 1)
{
    BrushSample sample;
    sample.point = QPointF(x, y);
    sample.pressure = pressure;
    return sample;
}

// Passing taper 0 and pressure 0 holds the radius at size ÷ 2 along the whole stroke, which the
// tests of pure shape depend on.
BrushSettings nib(double size, double taper = 0.12, double roundness = 1, double angle = 0, double pressure = 0.85)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = size;
    brush.taper = taper;
    brush.roundness = roundness;
    brush.angle = angle;
    brush.pressure = pressure;
    return brush;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A straight stroke of `count` samples from `from` along `heading` degrees, `length` long.
QList<BrushSample> straight(QPointF from, double heading, double length, int count)
{
    QList<BrushSample> samples;
    // A stroke of count samples has count − 1 gaps, so the last sample lands at the full length.
    // This needs a count of at least 2.
    const QPointF step = QPointF(std::cos(heading * pi / 180), std::sin(heading * pi / 180)) * (length / (count - 1));
    for (int i = 0; i < count; ++i)
        samples.append(at(from.x() + i * step.x(), from.y() + i * step.y()));
    return samples;
}

// A polygon of one ring as it is, for asking GEOS whether it crosses or touches itself.
GeosPeer::Geometry simplePolygon(const GeosPeer& geos, QPolygonF ring)
{
    // GEOS accepts a linear ring only when its last point repeats the first. The ring is passed by
    // value, so the caller's polygon stays open; it must hold at least one point.
    ring.append(ring.first());
    std::vector<double> xy;
    for (const QPointF p : ring) {
        xy.push_back(p.x());
        xy.push_back(p.y());
    }
    const GEOSContextHandle_t context = geos.context();
    // Ownership moves along: the ring takes over the coordinate sequence, the polygon takes over
    // the ring, and the returned Geometry holds the polygon, so nothing is freed here.
    GEOSGeometry* shell = GEOSGeom_createLinearRing_r(
        context, GEOSCoordSeq_copyFromBuffer_r(context, xy.data(), unsigned(ring.size()), 0, 0));
    return geos.geometry(GEOSGeom_createPolygon_r(context, shell, nullptr, 0));
}

} // namespace

TEST(BrushOutline, DotsStrokesAndCapsHaveTheirShape)
{
    struct Case {
        const char* name;
        QList<BrushSample> samples;
        BrushSettings brush;
        qsizetype points;
        double startRadius; // of the first sample's points
        double endRadius; // of the last sample's points
    };
    // The radii follow size ÷ 2 × (1 − p + p × pen pressure), with p the brush pressure: 5 × (1 −
    // 0.85) = 0.75 for the light sample. A tapered end shrinks to 8 %, 5 × 0.08 = 0.4. Nothing
    // goes below 0.05, which is what the tiny nib gets in place of 0.1 × 0.08 = 0.008.
    const Case cases[] = {
        {"no samples", {}, nib(10), 0, 0, 0},
        {"one sample", {at(3, 4)}, nib(10), 24, 5, 5},
        {"one light sample", {at(3, 4, 0)}, nib(10), 24, 0.75, 0.75},
        {"two samples tapered", {at(0, 0), at(100, 0)}, nib(10), 18, 0.4, 0.4},
        {"two samples untapered", {at(0, 0), at(100, 0)}, nib(10, 0), 18, 5, 5},
        {"shorter than 0.01 is a tapered dot", {at(0, 0), at(0.006, 0)}, nib(10), 24, 0.4, 0.4},
        {"coincident samples are a full dot", {at(1, 1), at(1, 1), at(1, 1)}, nib(10), 24, 5, 5},
        {"a tiny nib keeps 0.05", {at(0, 0), at(100, 0)}, nib(0.2), 18, 0.05, 0.05},
        {"four samples", straight({0, 0}, 30, 80, 4), nib(10), 22, 0.4, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QPointF> points = BrushGeometry::outline(c.samples, c.brush);
        ASSERT_EQ(points.size(), c.points);
        if (c.points == 0)
            continue;
        const QPointF first = c.samples.front().point;
        // The point count tells a dot from a stroke. Five samples would also give 2 × 5 + 14 = 24
        // points, so a stroke of five samples cannot be used as a case here.
        if (c.points == 24) {
            for (int j = 0; j < 24; ++j) {
                const double phi = j * pi / 12;
                EXPECT_NEAR(points[j].x(), first.x() + c.startRadius * std::cos(phi), 1e-12) << j;
                EXPECT_NEAR(points[j].y(), first.y() + c.startRadius * std::sin(phi), 1e-12) << j;
            }
            continue;
        }
        // With n = 2 the left side is points 0 and 1, the end cap 2 to 8, the right side 9 and 10,
        // and the start cap 11 to 17. The right side runs backwards, so its first point, n + 7,
        // belongs to the last sample.
        const qsizetype n = c.samples.size();
        const QPointF last = c.samples.back().point;
        // Left side, end cap, right side backwards, start cap.
        EXPECT_NEAR(distance(points[0], first), c.startRadius, 1e-12);
        EXPECT_NEAR(distance(points[n - 1], last), c.endRadius, 1e-12);
        EXPECT_NEAR(distance(points[n + 7], last), c.endRadius, 1e-12);
        EXPECT_NEAR(distance(points[2 * n + 6], first), c.startRadius, 1e-12);
        for (int k = 0; k < 7; ++k) {
            EXPECT_NEAR(distance(points[n + k], last), c.endRadius, 1e-12) << k;
            EXPECT_NEAR(distance(points[2 * n + 7 + k], first), c.startRadius, 1e-12) << k;
        }
        // Each cap is a half turn in eighths, its middle point straight ahead of (behind) the stroke.
        const QPointF ahead = (last - c.samples[n - 2].point) / distance(last, c.samples[n - 2].point);
        // The seven cap points stand at one to seven eighths of the half turn, so the one at index
        // 3 is at four eighths, 90° from either side. A cap that turned the wrong way would have
        // it inside the stroke.
        EXPECT_NEAR(distance(points[n + 3], last + c.endRadius * ahead), 0, 1e-9);
        const QPointF behind = (first - c.samples[1].point) / distance(first, c.samples[1].point);
        EXPECT_NEAR(distance(points[2 * n + 10], first + c.startRadius * behind), 0, 1e-9);
    }
}

TEST(BrushOutline, TheLeftSideRunsLeftOfTheStrokeAndTheRadiusFollowsPressureAndTaper)
{
    // Size 10, brush pressure 0.5, taper 0.2: T = min(6, 0.45 × 100) = 6.
    QList<BrushSample> samples;
    for (int i = 0; i <= 100; ++i)
        samples.append(at(i, 0, i == 50 ? 0.0 : 1.0));
    const QList<QPointF> points = BrushGeometry::outline(samples, nib(10, 0.2, 1, 0, 0.5));
    ASSERT_EQ(points.size(), 2 * 101 + 14);
    struct Case {
        int sample;
        double radius;
    };
    // The 8 % is a floor under the taper and not the start of its ramp: half way in, 5 × 0.5 = 2.5
    // is expected, where a ramp from 8 % to 100 % would give 2.7.
    const Case cases[] = {
        {0, 0.4}, // 8 % at the end
        {3, 2.5}, // half way into the taper
        {6, 5}, // the taper ends 6 in
        {50, 2.5}, // pen pressure 0 at brush pressure 0.5
        {97, 2.5}, {100, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const QPointF left = points[c.sample];
        // The right side is stored from the last sample to the first: sample 0 is at 101 + 7 + 100
        // = 208, the last point before the start cap.
        const QPointF right = points[101 + 7 + (100 - c.sample)];
        // The point must keep the sample's own x even where the radius changes from one sample to
        // the next: it is set off along the normal of the stroke, not of the slanting edge.
        EXPECT_NEAR(left.x(), c.sample, 1e-12);
        EXPECT_NEAR(left.y(), c.radius, 1e-12); // the normal (−t.y, t.x) of a stroke along +x
        EXPECT_NEAR(right.x(), c.sample, 1e-12);
        EXPECT_NEAR(right.y(), -c.radius, 1e-12);
    }
}

TEST(BrushOutline, AFlatNibIsWideAcrossItsAxisAndThinAlongIt)
{
    // Roundness 0.22 at −45°: the long axis runs along (1, −1) with semi-axis 12, the short
    // one along (1, 1) with 0.22 × 12.
    const BrushSettings brush = nib(24, 0, 0.22, -45, 0);
    struct Case {
        double heading;
        double width;
    };
    // The width is 2 × √((12 cos θ)² + (0.22 × 12 sin θ)²), θ being the angle between the stroke's
    // normal and the long axis. At heading 0, θ is 45° and the width is about 17.4.
    const Case cases[] = {
        {45, 24}, // across the nib: its whole length
        {-45, 2 * 0.22 * 12}, // along it: its thickness
        {0, 2 * 12 * std::sqrt((1 + 0.22 * 0.22) / 2)},
        {135, 2 * 0.22 * 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        const QList<BrushSample> samples = straight({50, 50}, c.heading, 100, 11);
        const QList<QPointF> points = BrushGeometry::outline(samples, brush);
        ASSERT_EQ(points.size(), 36);
        const QPointF normal(-std::sin(c.heading * pi / 180), std::cos(c.heading * pi / 180));
        for (int j = 0; j < 11; ++j) {
            // On a slanted nib the two outermost points of a sample do not lie straight across
            // from each other, so only the part of their difference along the normal is the width.
            const QPointF across = points[j] - points[11 + 7 + (10 - j)];
            EXPECT_NEAR(across.x() * normal.x() + across.y() * normal.y(), c.width, 1e-9) << j;
        }
        const QPointF u(std::cos(-pi / 4), std::sin(-pi / 4)), v(-u.y(), u.x());
        for (const QPointF p : points) {
            // Every point lies on the nib's rim round some sample: (d·u)² + (d·v ÷ R)² = r².
            double best = 1e9;
            for (const BrushSample& s : samples) {
                const QPointF d = p - s.point;
                const double a = d.x() * u.x() + d.y() * u.y();
                // Dividing the short-axis part by the roundness stretches the ellipse to a circle
                // of radius 12, so lying on the rim becomes a plain distance test.
                const double b = (d.x() * v.x() + d.y() * v.y()) / 0.22;
                best = std::min(best, std::fabs(std::hypot(a, b) - 12));
            }
            EXPECT_LT(best, 1e-9);
        }
    }
}

// The swept nib of a smooth stroke at constant radius is the stroke's Minkowski sum with the
// nib: for a round nib, GEOS's round buffer of the polyline; for an elliptical one, the same
// after the linear map that turns the nib into a circle.
TEST(BrushOutline, AgreesWithGeosBuffersOfTheStroke)
{
    const GeosPeer geos;
    const GEOSContextHandle_t context = geos.context();
    // The fixed seed repeats the same trials in each run, so the trial number in a failure message
    // can be looked up again.
    std::mt19937 generator(141);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    for (int trial = 0; trial < 16; ++trial) {
        const double size = 4 + 16 * unit(generator);
        // Odd trials use a round nib and even ones a flat nib, so both kinds are sure to be
        // covered.
        const double roundness = trial % 2 ? 1.0 : 0.3 + 0.7 * unit(generator);
        const double angle = 360 * unit(generator) - 180;
        // With brush pressure 0, the random pen pressures given to the samples below must have no
        // effect; the GEOS buffer knows a single radius only.
        const BrushSettings brush = nib(size, 0, roundness, angle, 0);
        const double r = size / 2;
        // A gentle wave whose bends stay wider than the nib.
        const double amplitude = 10 * unit(generator);
        // The tightest possible bend has radius (150 ÷ 2π)² ÷ 10 ≈ 57. The flattest side of the
        // thinnest nib, with half axes 10 and 3, has radius 10² ÷ 3 ≈ 33. As the bend is the wider
        // of the two, the inner side does not fold over itself; a shorter wave or a larger
        // amplitude could break the validity check further down.
        const double wavelength = 150 + 150 * unit(generator);
        const double phase = 2 * pi * unit(generator);
        const double heading = 2 * pi * unit(generator);
        QList<BrushSample> samples;
        for (double s = 0; s <= 200; s += 0.25) {
            const double x = s, y = amplitude * std::sin(2 * pi * s / wavelength + phase);
            samples.append(at(x * std::cos(heading) - y * std::sin(heading),
                              x * std::sin(heading) + y * std::cos(heading), unit(generator)));
        }
        // Into the space where the nib is a circle of radius r.
        const double alpha = angle * pi / 180;
        const QPointF u(std::cos(alpha), std::sin(alpha)), v(-u.y(), u.x());
        // Projects onto the nib's axes and stretches the short one by 1 ÷ roundness. The centre
        // line and the outline must both go through this map before they are compared.
        auto circular = [&](QPointF p) {
            return QPointF(p.x() * u.x() + p.y() * u.y(), (p.x() * v.x() + p.y() * v.y()) / roundness);
        };

        std::vector<double> line;
        for (const BrushSample& s : samples) {
            const QPointF p = circular(s.point);
            line.push_back(p.x());
            line.push_back(p.y());
        }
        const GeosPeer::Geometry centre = geos.geometry(GEOSGeom_createLineString_r(
            context, GEOSCoordSeq_copyFromBuffer_r(context, line.data(), unsigned(samples.size()), 0, 0)));
        // With 64 segments to a quarter circle the reference is much finer than the outline's
        // caps. The 5 is the mitre limit, which has no effect on round joins.
        const GeosPeer::Geometry expected = geos.geometry(
            GEOSBufferWithStyle_r(context, centre.get(), r, 64, GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5));

        QPolygonF ring;
        for (const QPointF p : BrushGeometry::outline(samples, brush))
            ring.append(circular(p));
        const GeosPeer::Geometry made = simplePolygon(geos, ring);
        ASSERT_EQ(GEOSisValid_r(context, made.get()), 1) << trial; // neither crosses nor touches itself

        // The caps are drawn in eighths of a half turn: their chords lie within r (1 − cos π/16).
        double apart = 0;
        ASSERT_EQ(GEOSHausdorffDistance_r(context, made.get(), expected.get(), &apart), 1);
        // 1 − cos(π/16) is 0.0192, so 0.025 leaves a little room beyond the caps' own error.
        EXPECT_LT(apart, 0.025 * r) << trial;
        const GeosPeer::Geometry difference = geos.apply(GeosPeer::Op::exclude, made.get(), expected.get());
        // GEOS takes its Hausdorff distance at the vertices, so the area is a second check that
        // also sees what happens between them.
        EXPECT_LT(geos.area(difference.get()), 0.004 * geos.area(expected.get())) << trial;

        // The smooth anchors keep to the polygon they were made from.
        QPainterPath smooth = VectorSubpath::path({VectorSubpath(BrushGeometry::anchors(samples, brush), true)});
        QPolygonF curve;
        for (const QPolygonF& loop : GeosPeer::flattened(smooth, 0.001))
            for (const QPointF p : loop)
                curve.append(circular(p));
        const GeosPeer::Geometry curved = simplePolygon(geos, curve);
        ASSERT_EQ(GEOSisValid_r(context, curved.get()), 1) << trial;
        ASSERT_EQ(GEOSHausdorffDistance_r(context, curved.get(), expected.get(), &apart), 1);
        // The second term is twice the reduction tolerance of size × 0.005, divided by the
        // roundness because the map stretches errors along the short axis by that much. For size
        // 12 and roundness 0.5 it is 0.24.
        EXPECT_LT(apart, 0.03 * r + 0.01 * size / roundness) << trial;
        ++checked;
    }
    EXPECT_EQ(checked, 16);
}

namespace {

// Ramer–Douglas–Peucker as plainly written: recursive, the farthest point first.
void reduce(const QList<QPointF>& points, qsizetype a, qsizetype z, double tolerance, std::vector<bool>& kept)
{
    // Starting from the squared tolerance and replacing it only with something larger gives two
    // rules at once: a point exactly at the tolerance is dropped, and of equally distant points
    // the first wins.
    double best = tolerance * tolerance;
    qsizetype chosen = -1;
    const QPointF chord = points[z] - points[a];
    const double chord2 = chord.x() * chord.x() + chord.y() * chord.y();
    for (qsizetype i = a + 1; i < z; ++i) {
        // A chord without length has no direction to project on, so the distance is then taken to
        // its end point.
        QPointF foot = points[z];
        if (chord2 > 0) {
            const QPointF d = points[i] - points[a];
            // The clamp measures to the segment and not to its endless line. For (5, 0) against
            // the chord from (0, 0) to (2, 0), t is 2.5, cut to 1, and the distance is 3 instead
            // of 0.
            const double t = std::clamp((d.x() * chord.x() + d.y() * chord.y()) / chord2, 0.0, 1.0);
            foot = points[a] + t * chord;
        }
        const QPointF off = points[i] - foot;
        const double d2 = off.x() * off.x() + off.y() * off.y();
        if (d2 > best) {
            best = d2;
            chosen = i;
        }
    }
    if (chosen < 0)
        return;
    kept[size_t(chosen)] = true;
    // The kept point becomes the end of one part and the start of the other, so both calls cover
    // fewer points and the recursion ends.
    reduce(points, a, chosen, tolerance, kept);
    reduce(points, chosen, z, tolerance, kept);
}

QList<QPointF> recursive(const QList<QPointF>& points, double tolerance)
{
    if (points.size() < 3)
        return points;
    std::vector<bool> kept(size_t(points.size()), false);
    // The two ends stay whatever the tolerance, since the reduction only looks at the points
    // between them.
    kept.front() = kept.back() = true;
    reduce(points, 0, points.size() - 1, tolerance, kept);
    QList<QPointF> out;
    for (qsizetype i = 0; i < points.size(); ++i)
        if (kept[size_t(i)])
            out.append(points[i]);
    return out;
}

} // namespace

TEST(BrushSimplify, KeepsWhatLiesStrictlyBeyondTheTolerance)
{
    struct Case {
        const char* name;
        QList<QPointF> points;
        double tolerance;
        QList<QPointF> kept;
    };
    // In the case of equal distances, (1, 1) and (3, 1) both lie 1 from the first chord. The first
    // is kept, and (3, 1) is then 0.63 from the chord between (1, 1) and (4, 0), within 0.7, so it
    // goes. Choosing the other one first would leave (3, 1) in the list instead.
    const Case cases[] = {
        {"empty", {}, 1, {}},
        {"two points", {{0, 0}, {5, 5}}, 100, {{0, 0}, {5, 5}}},
        {"collinear at tolerance 0", {{0, 0}, {1, 0}, {2, 0}}, 0, {{0, 0}, {2, 0}}},
        {"exactly at the tolerance", {{0, 0}, {1, 0.5}, {2, 0}}, 0.5, {{0, 0}, {2, 0}}},
        {"just beyond it", {{0, 0}, {1, 0.5 + 1e-9}, {2, 0}}, 0.5, {{0, 0}, {1, 0.5 + 1e-9}, {2, 0}}},
        {"equal distances keep the first", {{0, 0}, {1, 1}, {3, 1}, {4, 0}}, 0.7, {{0, 0}, {1, 1}, {4, 0}}},
        {"a zero-length chord measures to its end", {{0, 0}, {3, 4}, {0, 0}}, 4.9, {{0, 0}, {3, 4}, {0, 0}}},
        {"a zero-length chord within reach", {{0, 0}, {3, 4}, {0, 0}}, 5, {{0, 0}, {0, 0}}},
        {"past the segment's end, on its line", {{0, 0}, {5, 0}, {2, 0}}, 1, {{0, 0}, {5, 0}, {2, 0}}},
        {"a zigzag", {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}}, 0.5, {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}}},
        {"a zigzag flattened", {{0, 0}, {1, 0.2}, {2, 0}, {3, 0.2}, {4, 0}}, 0.5, {{0, 0}, {4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrushGeometry::simplify(c.points, c.tolerance), c.kept);
    }
}

TEST(BrushSimplify, AgreesWithARecursiveReduction)
{
    std::mt19937 generator(2026);
    for (int trial = 0; trial < 400; ++trial) {
        // Small integer grids make equal distances common; real walks make long lists.
        const bool grid = trial % 2 == 0;
        // Counting from 0 also covers lists too short to be reduced.
        const int count = std::uniform_int_distribution<int>(0, grid ? 12 : 600)(generator);
        QList<QPointF> points;
        QPointF walk;
        for (int i = 0; i < count; ++i) {
            if (grid) {
                points.append(QPointF(std::uniform_int_distribution<int>(0, 4)(generator),
                                      std::uniform_int_distribution<int>(0, 4)(generator)));
            } else {
                walk += QPointF(std::normal_distribution<double>(1, 1)(generator),
                                std::normal_distribution<double>(0, 1)(generator));
                points.append(walk);
            }
        }
        // Steps of 0.5 on an integer grid produce distances exactly equal to the tolerance, where
        // a change from > to ≥ would show.
        const double tolerance = grid ? std::uniform_int_distribution<int>(0, 3)(generator) * 0.5
                                      : std::uniform_real_distribution<double>(0, 3)(generator);
        EXPECT_EQ(BrushGeometry::simplify(points, tolerance), recursive(points, tolerance)) << trial;
    }
}

TEST(BrushAnchors, ADotIsTwentyFourSmoothAnchors)
{
    const QList<BrushSample> samples{at(10, 20)};
    const QList<QPointF> outline = BrushGeometry::outline(samples, nib(10));
    const QList<VectorAnchor> anchors = BrushGeometry::anchors(samples, nib(10));
    ASSERT_EQ(anchors.size(), 24);
    // The chord between neighbours 15° apart at radius 5 is 1.305, and a third of it is 0.435. The
    // usual handle for such an arc, 4/3 × tan(3.75°) × 5 ≈ 0.437, is slightly longer, so the third
    // of the edge is the limit that applies.
    const double edge = 2 * 5 * std::sin(pi / 24);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const VectorAnchor& a = anchors[i];
        EXPECT_EQ(a.point, outline[i]);
        ASSERT_TRUE(a.incoming && a.outgoing);
        // Along the circle's tangent, a third of an edge long (its turn asks for more).
        const QPointF out = *a.outgoing - a.point;
        const QPointF tangent(-std::sin(i * pi / 12), std::cos(i * pi / 12));
        EXPECT_NEAR(out.x(), tangent.x() * edge / 3, 1e-9);
        EXPECT_NEAR(out.y(), tangent.y() * edge / 3, 1e-9);
        // The incoming handle mirrors the outgoing one about the point, so the curve passes
        // through without a kink.
        EXPECT_NEAR(a.incoming->x() + out.x(), a.point.x(), 1e-12);
        EXPECT_NEAR(a.incoming->y() + out.y(), a.point.y(), 1e-12);
        EXPECT_EQ(a.radius, 0);
        EXPECT_FALSE(a.corner);
        EXPECT_EQ(a.gripRadius, 0);
        EXPECT_FALSE(a.smooth);
    }
    EXPECT_TRUE(BrushGeometry::anchors({}, nib(10)).isEmpty());
}

TEST(BrushAnchors, SideEndsKeepTheirSidesDirectionAndHandlesStayShort)
{
    const BrushSettings brush = nib(12, 0.12, 0.5, 30);
    QList<BrushSample> samples;
    for (int i = 0; i < 300; ++i)
        samples.append(at(i * 0.7, 25 * std::sin(i * 0.04), 0.4 + 0.6 * std::fabs(std::cos(i * 0.05))));
    const QList<QPointF> outline = BrushGeometry::outline(samples, brush);
    const QList<VectorAnchor> anchors = BrushGeometry::anchors(samples, brush);
    const qsizetype n = samples.size();
    ASSERT_EQ(outline.size(), 2 * n + 14);

    // Where the caps begin: the reduced sides lie between them.
    auto indexOf = [&](QPointF p) {
        for (qsizetype i = 0; i < anchors.size(); ++i)
            if (anchors[i].point == p)
                return i;
        return qsizetype(-1);
    };
    const qsizetype endCap = indexOf(outline[n]);
    const qsizetype startCap = indexOf(outline[2 * n + 7]);
    ASSERT_GT(endCap, 2);
    ASSERT_LT(endCap, n); // the sides were reduced
    ASSERT_EQ(anchors.size(), startCap + 7);
    // First and last anchor of each side: the left side runs up to the end cap, the right side
    // from just after its seven points up to the start cap.
    const qsizetype sides[][2] = {{0, endCap - 1}, {endCap + 7, startCap - 1}};

    auto direction = [](QPointF d) { return d / std::hypot(d.x(), d.y()); };
    auto near = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-9; };
    const qsizetype count = anchors.size();
    // Where a side meets a cap, the handle must lie along the side's own edge. A direction
    // averaged with the cap's first edge would bend the side near its end.
    for (const auto& side : sides) {
        const VectorAnchor& start = anchors[side[0]];
        const VectorAnchor& end = anchors[side[1]];
        EXPECT_TRUE(
            near(direction(*start.outgoing - start.point), direction(anchors[side[0] + 1].point - start.point)));
        EXPECT_TRUE(near(direction(end.point - *end.incoming), direction(end.point - anchors[side[1] - 1].point)));
    }
    for (qsizetype i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const VectorAnchor& a = anchors[i];
        ASSERT_TRUE(a.incoming && a.outgoing);
        // Neighbours wrap round because the anchors form a closed ring. Adding count before the
        // remainder keeps the index before anchor 0 from going negative.
        const double shorter = std::min(distance(a.point, anchors[(i + count - 1) % count].point),
                                        distance(a.point, anchors[(i + 1) % count].point));
        const double handle = distance(*a.outgoing, a.point);
        // With a third of the shorter edge as the limit, the two handles on one edge take up two
        // thirds of it at most and cannot meet.
        EXPECT_LE(handle, shorter / 3 + 1e-12);
        EXPECT_GT(handle, 0);
        EXPECT_NEAR(distance(*a.incoming, a.point), handle, 1e-9);
    }
}

TEST(BrushAnchors, SidesAreReducedWithinAToleranceFollowingTheSize)
{
    // A straight stroke's sides reduce to their ends; a wavy one keeps points within
    // clamp(size × 0.005, 0.001, 0.25) of the dropped ones.
    const QList<BrushSample> line = straight({0, 0}, 10, 100, 50);
    // Two ends for either side and seven points for either cap make 18 anchors, although the line
    // has 50 samples.
    EXPECT_EQ(BrushGeometry::anchors(line, nib(12, 0)).size(), 2 + 7 + 2 + 7);
    // The sizes reach both limits and the range between them: 0.1 gives 0.0005, raised to 0.001;
    // 12 gives 0.06; 200 gives 1, cut to 0.25.
    for (const double size : {0.1, 12.0, 200.0}) {
        SCOPED_TRACE(size);
        QList<BrushSample> wave;
        for (int i = 0; i < 400; ++i)
            wave.append(at(i * 0.5, 20 * std::sin(i * 0.03)));
        const BrushSettings brush = nib(size, 0);
        const QList<QPointF> outline = BrushGeometry::outline(wave, brush);
        const double tolerance = std::clamp(size * 0.005, 0.001, 0.25);
        // The left side is the first 400 outline points, and reducing it alone must give the first
        // anchors. A reduction across the whole ring could drop the points where side and cap
        // meet.
        const QList<QPointF> left = BrushGeometry::simplify(outline.mid(0, 400), tolerance);
        const QList<VectorAnchor> anchors = BrushGeometry::anchors(wave, brush);
        ASSERT_GE(anchors.size(), left.size());
        for (qsizetype i = 0; i < left.size(); ++i)
            EXPECT_EQ(anchors[i].point, left[i]);
        EXPECT_EQ(anchors[left.size()].point, outline[400]);
    }
}

TEST(BrushOutline, NumbersOutOfRangeKeepTheShapeOfTheAnswer)
{
    // Stored strokes may carry any number; the answer keeps its size and nothing fails.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Covers a coordinate that is not a number, an infinite one, pressures outside 0 to 1, and a
    // length whose square overflows to infinity.
    const QList<BrushSample> strokes[] = {
        {at(nan, 0), at(1, 1), at(2, 2)},
        {at(0, 0), at(inf, 0), at(5, 5)},
        {at(0, 0, nan), at(10, 0, -3), at(20, 0, 7)},
        {at(-1e300, 0), at(1e300, 0)},
    };
    const double values[] = {nan, inf, -inf, -5, 0, 1e300};
    for (const QList<BrushSample>& samples : strokes) {
        for (const double value : values) {
            for (int field = 0; field < 5; ++field) {
                BrushSettings brush = nib(10);
                // The pointers let one loop put a bad value into one setting at a time: 4 strokes
                // × 6 values × 5 settings, 120 combinations.
                double* fields[] = {&brush.size, &brush.pressure, &brush.roundness, &brush.angle, &brush.taper};
                *fields[field] = value;
                const qsizetype n = samples.size();
                const qsizetype points = BrushGeometry::outline(samples, brush).size();
                // A bad number may turn a stroke into a dot, so either size is accepted, but
                // nothing in between.
                EXPECT_TRUE(points == 24 || points == 2 * n + 14) << points;
                EXPECT_LE(BrushGeometry::anchors(samples, brush).size(), points);
            }
        }
        for (const double tolerance : values)
            EXPECT_LE(BrushGeometry::simplify(BrushGeometry::outline(samples, nib(10)), tolerance).size(),
                      2 * samples.size() + 14);
    }
}
