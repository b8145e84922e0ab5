/*
 * Checks boolean operations, offsets and stroke outlines against GEOS by comparing areas. Seeded
 * generators build the shapes, which go both to the code under test and, flattened to fine
 * polylines, to GeosPeer; the result is then flattened the same way and compared with GEOS's own
 * answer. Two measures are taken each time: the difference of the two areas, and the area that
 * just one of them covers. The results are read by the odd-even rule, so a stroke outline has to
 * be normalised before it is compared. A last test covers input that has to be refused and results
 * that are rightly empty.
 */
#include "vector/PathBoolean.h"

#include "GeosPeer.h"
#include "vector/StrokeGeometry.h"

#include <QJsonObject>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

using namespace brevant;

namespace {

// A fixed sequence of numbers in [0, 1), the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) { }
    double next()
    {
        // The state moves on by a fixed odd step and the lines below mix a copy of it, so the
        // sequence depends on the seed alone. The sums and products are meant to wrap, which
        // unsigned arithmetic defines.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd.
        // The largest result is therefore one step below 1, and never 1 itself.
        return double((z ^ (z >> 31)) >> 11) / double(1ull << 53);
    }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    std::uint64_t m_state;
};

// A polygon around a centre, its corners at rising angles: it never crosses itself.
QPainterPath star(Random& random, QPointF centre, double radius, int corners)
{
    QPainterPath path;
    for (int i = 0; i < corners; ++i) {
        // Corner i stays between 0.1 and 0.9 of its own slot, so angles rise strictly. Two
        // neighbours are less than 1.8 slots apart: with 5 corners of 72 degrees each that is
        // under 129.6 degrees, short of the half turn at which the centre could fall outside.
        const double angle = 2 * std::numbers::pi * (i + random.between(0.1, 0.9)) / corners;
        const double r = radius * random.between(0.55, 1);
        const QPointF p = centre + r * QPointF(std::cos(angle), std::sin(angle));
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// A round blob of cubics through points around a centre (gently varying radii keep it
// from crossing itself).
QPainterPath blob(Random& random, QPointF centre, double radius, int points)
{
    QList<QPointF> p;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * std::numbers::pi * i / points;
        p.append(centre + radius * random.between(0.8, 1) * QPointF(std::cos(angle), std::sin(angle)));
    }
    QPainterPath path;
    path.moveTo(p[0]);
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = p[(i + n - 1) % n], b = p[i], c = p[(i + 1) % n], d = p[(i + 2) % n];
        // The tangent at each point runs along the line between its two neighbours, so adjoining
        // cubics meet without a corner. Indices wrap round: with 5 points, i = 4 takes a, b, c, d
        // from points 3, 4, 0, 1. That last cubic ends exactly on p[0], so closing the subpath
        // adds no further edge.
        path.cubicTo(b + (c - a) / 6, c - (d - b) / 6, c);
    }
    path.closeSubpath();
    return path;
}

QPainterPath ellipse(Random& random, QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(QPointF(), radius * random.between(0.5, 1), radius * random.between(0.5, 1));
    QTransform t;
    // The transform called last acts first on the points: the ellipse turns about its own centre
    // at the origin and is then moved. In the other order it would swing round the origin, away
    // from centre.
    t.translate(centre.x(), centre.y());
    t.rotate(random.between(0, 180));
    return t.map(path);
}

// Two circles in one path turned the same way: under the odd-even rule a ring.
QPainterPath ring(Random& random, QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    const double inner = radius * random.between(0.3, 0.7);
    // The inner circle stays within the outer one: its centre moves by at most about 0.14 of the
    // radius and its own radius is under 0.7, together less than 0.85.
    path.addEllipse(centre + QPointF(random.between(-0.1, 0.1), random.between(-0.1, 0.1)) * radius, inner, inner);
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath rectangle(double x, double y, double w, double h)
{
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

constexpr double fine = 0.00005; // how finely GEOS's input follows the curves

// What our result fills, as GEOS geometry: its outlines neither cross nor overlap, so
// the odd-even rule gives it.
GeosPeer::Geometry ours(const GeosPeer& geos, const QPainterPath& result)
{
    return geos.region(result, Qt::OddEvenFill, fine);
}

// The area of what exactly one of the two covers.
double apart(const GeosPeer& geos, const GEOSGeometry* a, const GEOSGeometry* b)
{
    // Equal areas alone don't show equal shapes: two like squares lying side by side differ by 0
    // in area, yet this gives the sum of both.
    const GeosPeer::Geometry difference = geos.apply(GeosPeer::Op::exclude, a, b);
    return geos.area(difference.get());
}

// One case for all four operations. The family serves only to name the case in failure messages.
struct Pair {
    std::string family;
    Region a, b;
};

// The generator is seeded here, so each call gives the same 53 pairs. All families draw from it in
// turn, so an added or removed draw changes the random shapes that come after it.
QList<Pair> pairs()
{
    Random random(20261228);
    QList<Pair> out;
    // Moves a centre by at most 25 each way, about 35 in all, against radii of 40 to 50.
    const auto jitter = [&] { return QPointF(random.between(-25, 25), random.between(-25, 25)); };
    const QPointF c(100, 100);
    for (int i = 0; i < 6; ++i) {
        out.append({"polygons", Region(star(random, c, 50, 5 + i * 3)), Region(star(random, c + jitter(), 50, 7 + i))});
        out.append({"curves", Region(blob(random, c, 50, 5 + i)), Region(ellipse(random, c + jitter(), 50))});
        out.append({"polygon and curve", Region(star(random, c, 50, 9)), Region(blob(random, c + jitter(), 45, 7))});
    }
    for (int i = 0; i < 3; ++i) {
        const QPainterPath p = star(random, c, 50, 8 + i), q = blob(random, c, 50, 6 + i);
        // Outlines lying exactly on each other, in full, with the direction reversed, or in part.
        // Here intersecting must give the whole shape back, and subtracting or excluding a shape
        // from itself must leave nothing.
        out.append({"coincident", Region(p), Region(p)});
        out.append({"coincident", Region(q), Region(q)});
        out.append({"coincident backwards", Region(q), Region(q.toReversed())});
        out.append({"coincident in part", Region(p), Region(p.united(rectangle(90, 90, 80, 80)))});
    }
    for (int i = 0; i < 6; ++i) {
        // Whole tens let edges fall exactly on one another. With x = 20 and y = 0 the second
        // rectangle spans 20 to 70 and shares the first one's top edge from 20 to 60.
        const int x = int(random.between(0, 4)) * 10, y = int(random.between(0, 4)) * 10;
        out.append({"shared edges", Region(rectangle(0, 0, 60, 40)), Region(rectangle(x, y, 30 + x, 20))});
        // The smaller rectangle starts on the square's top edge, so subtracting it opens that edge
        // instead of making a hole. For i = 5 it spans 60 to 80 and is 55 deep.
        out.append({"notch", Region(rectangle(0, 0, 100, 100)), Region(rectangle(10 + 10 * i, 0, 20, 30 + 5 * i))});
    }
    for (int i = 0; i < 4; ++i) {
        out.append({"even-odd ring", Region(ring(random, c, 50)), Region(star(random, c + jitter(), 40, 9))});
        out.append({"even-odd rings", Region(ring(random, c, 50)), Region(ring(random, c + jitter(), 45))});
    }
    // Two outlines of one path overlapping, turned the same way: the non-zero rule fills both.
    for (int i = 0; i < 3; ++i) {
        QPainterPath both = blob(random, c, 40, 6);
        both.addPath(blob(random, c + QPointF(30, 0), 40, 6));
        both.setFillRule(Qt::WindingFill);
        out.append({"non-zero overlap", Region(both), Region(star(random, c + jitter(), 45, 10))});
    }
    return out;
}

} // namespace

TEST(PathBoolean, AgreesWithGeosOnGeneratedShapes)
{
    const GeosPeer geos;
    const std::pair<PathOp, GeosPeer::Op> ops[] = {{PathOp::unite, GeosPeer::Op::unite},
                                                   {PathOp::intersect, GeosPeer::Op::intersect},
                                                   {PathOp::subtract, GeosPeer::Op::subtract},
                                                   {PathOp::exclude, GeosPeer::Op::exclude}};
    int index = 0;
    for (const Pair& pair : pairs()) {
        // Both operands are flattened once and serve all four operations.
        const GeosPeer::Geometry a = geos.region(pair.a.path, pair.a.rule, fine);
        const GeosPeer::Geometry b = geos.region(pair.b.path, pair.b.rule, fine);
        for (const auto& [op, peer] : ops) {
            SCOPED_TRACE(pair.family + " case " + std::to_string(index) + " op " + std::to_string(int(op)));
            const std::optional<QPainterPath> result = PathBoolean::apply(op, pair.a, pair.b);
            // An empty optional means the operation failed. The assertion ends the whole test, not
            // just this case, and guards the dereference below.
            ASSERT_TRUE(result.has_value());
            const GeosPeer::Geometry expected = geos.apply(peer, a.get(), b.get());
            const GeosPeer::Geometry made = ours(geos, *result);
            // The limit is absolute, in square units: for a square of side 100 it is a millionth
            // of the area.
            EXPECT_NEAR(geos.area(made.get()), geos.area(expected.get()), 0.01);
            EXPECT_LT(apart(geos, made.get(), expected.get()), 0.01);
        }
        ++index;
    }
}

TEST(PathBoolean, OffsetsAgreeWithGeosBuffers)
{
    const GeosPeer geos;
    Random random(7);
    const QPointF c(100, 100);
    QList<Region> shapes;
    for (int i = 0; i < 3; ++i) {
        shapes.append(Region(star(random, c, 50, 6 + 3 * i)));
        shapes.append(Region(blob(random, c, 50, 5 + i)));
        shapes.append(Region(ellipse(random, c, 50)));
        shapes.append(Region(ring(random, c, 50)));
    }
    // A slot 3 wide and 60 deep, open at the top. Growing by 0.5 narrows it to 2, while growing by
    // 2 or 5 makes its sides meet, so part of the outline has to vanish.
    QPainterPath notched = rectangle(0, 0, 100, 100).subtracted(rectangle(40, 0, 3, 60));
    shapes.append(Region(notched, Qt::OddEvenFill));
    int index = 0;
    for (const Region& shape : shapes) {
        const GeosPeer::Geometry region = geos.region(shape.path, shape.rule, fine);
        // GEOS simplifies the concave side of its input by a hundredth of the distance
        // before it offsets, which past about 5 units is more than the hundredth of a
        // unit compared here.
        for (const double distance : {-5.0, -1.5, 0.5, 2.0, 5.0}) {
            SCOPED_TRACE("shape " + std::to_string(index) + " by " + std::to_string(distance));
            const std::optional<QPainterPath> result = PathBoolean::offset(shape, distance);
            ASSERT_TRUE(result.has_value());
            // Fine steps: GEOS rounds each corner of its flattened input with chords of
            // that many to the quarter turn.
            const GeosPeer::Geometry expected = geos.buffer(region.get(), distance, 1024);
            const GeosPeer::Geometry made = ours(geos, *result);
            EXPECT_NEAR(geos.area(made.get()), geos.area(expected.get()), 0.01);
            EXPECT_LT(apart(geos, made.get(), expected.get()), 0.01);
        }
        ++index;
    }
}

TEST(PathBoolean, OutlineStrokesOfEveryAlignmentAgreeWithGeos)
{
    const GeosPeer geos;
    Random random(11);
    int index = 0;
    for (int i = 0; i < 6; ++i) {
        // Polygons without corners sharper than the miter limit allows: GEOS cuts a long
        // miter off square where a stroke bevels it.
        QPainterPath shape;
        // Draws new stars until one has every corner above 0.25 radians. A miter there reaches at
        // most 1 / sin(0.125), about 8 times the half width, which is under the limit of 10.
        bool gentle = false;
        while (!gentle) {
            shape = star(random, QPointF(100, 100), 50, 6 + i);
            const QList<QPolygonF> loops = shape.toSubpathPolygons();
            const QPolygonF& p = loops.first();
            gentle = true;
            // The closed polygon repeats its first point at the end, and that copy is left out.
            // Counted as a corner, it would give an edge of length zero, an angle that is not a
            // number, and a loop that never finds a gentle shape.
            const qsizetype n = p.size() - 1;
            for (qsizetype k = 0; k < n; ++k) {
                const QPointF u = p[(k + n - 1) % n] - p[k], v = p[(k + 1) % n] - p[k];
                // The angle between the edges to both neighbours, from 0 to pi, so a narrow notch
                // counts the same as a narrow tip.
                const double angle =
                    std::acos(QPointF::dotProduct(u, v) / std::hypot(u.x(), u.y()) / std::hypot(v.x(), v.y()));
                gentle = gentle && angle > 0.25;
            }
        }
        const GeosPeer::Geometry region = geos.region(shape, Qt::OddEvenFill, fine);
        const GeosPeer::Geometry boundary = geos.boundary(shape, fine);
        for (const char* alignment : {"inside", "center", "outside"})
            for (const auto& [join, peerJoin] : {std::pair{"round", 1}, std::pair{"bevel", 3}, std::pair{"miter", 2}}) {
                SCOPED_TRACE(std::string(alignment) + " " + join + " " + std::to_string(index));
                const double width = random.between(1, 8);
                // The shape is passed to outline as its own argument, and the expected band is
                // built from that shape alone. The short path text here doesn't describe it.
                const QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")},
                                       {QStringLiteral("path"), QStringLiteral("M 0 0 L 1 1 Z")},
                                       {QStringLiteral("strokeWidth"), width},
                                       {QStringLiteral("strokeAlignment"), QString::fromLatin1(alignment)},
                                       {QStringLiteral("strokeJoin"), QString::fromLatin1(join)},
                                       {QStringLiteral("strokeMiterLimit"), 10}};
                const std::optional<QPainterPath> stroke = StrokeGeometry::outline(shape, node);
                ASSERT_TRUE(stroke.has_value());
                // A stroke's outline may overlap itself, and the odd-even reading in ours would
                // turn such overlaps into holes, so it is normalised first.
                const std::optional<QPainterPath> filled = PathBoolean::normalised(Region(*stroke));
                ASSERT_TRUE(filled.has_value());
                const bool centred = std::string(alignment) == "center";
                // The buffer reaches equally far to both sides of the boundary. A centred stroke
                // of width 6 needs 3 each way; the other alignments take 6 each way, and the
                // unwanted side is cut off below.
                const GeosPeer::Geometry band =
                    geos.buffer(boundary.get(), centred ? width / 2 : width, 256, peerJoin, 10);
                // Uniting the band with itself leaves its area as it is. Intersecting with the
                // region keeps the inner side of the band, and subtracting the region keeps the
                // outer side.
                const GeosPeer::Geometry expected = centred ? geos.apply(GeosPeer::Op::unite, band.get(), band.get())
                                                            : geos.apply(std::string(alignment) == "inside"
                                                                             ? GeosPeer::Op::intersect
                                                                             : GeosPeer::Op::subtract,
                                                                         band.get(), region.get());
                const GeosPeer::Geometry made = ours(geos, *filled);
                EXPECT_NEAR(geos.area(made.get()), geos.area(expected.get()), 0.01);
                EXPECT_LT(apart(geos, made.get(), expected.get()), 0.01);
            }
        ++index;
    }
}

TEST(PathBoolean, SaysWhenItCannotWork)
{
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    QPainterPath broken = square; // Qt refuses to add a NaN, but keeps one put in place
    broken.setElementPositionAt(1, std::numeric_limits<double>::quiet_NaN(), 0);
    QPainterPath far = square;
    // A finite point, but with its x at twice the permitted extent.
    far.lineTo(2 * PathBoolean::maximumExtent, 5);
    for (const PathOp op : {PathOp::unite, PathOp::intersect, PathOp::subtract, PathOp::exclude}) {
        SCOPED_TRACE(int(op));
        // The unusable operand comes second here and first in the next line, so both positions are
        // covered.
        EXPECT_FALSE(PathBoolean::apply(op, Region(square), Region(broken)).has_value());
        EXPECT_FALSE(PathBoolean::apply(op, Region(far), Region(square)).has_value());
        // Nothing left is a result, not a failure.
        const std::optional<QPainterPath> none = PathBoolean::apply(op, Region(QPainterPath()), Region(QPainterPath()));
        // The optional must hold a value, and that value must be an empty path. An empty optional
        // would report failure instead.
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->isEmpty());
    }
    EXPECT_FALSE(PathBoolean::normalised(Region(broken)).has_value());
    EXPECT_FALSE(PathBoolean::offset(Region(broken), 2).has_value());
    EXPECT_FALSE(PathBoolean::offset(Region(square), std::numeric_limits<double>::infinity()).has_value());
    // Moving each side of a square of 10 inwards by 6 takes 12 from its width, so nothing remains,
    // and the outcome is an empty path, not a failure.
    const std::optional<QPainterPath> gone = PathBoolean::offset(Region(square), -6);
    ASSERT_TRUE(gone.has_value());
    EXPECT_TRUE(gone->isEmpty());
}
