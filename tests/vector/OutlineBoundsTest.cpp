// The bounds of a node's drawn outline, held to lib2geom's exact bounds of the same curves
// on generated paths: curves reach past their anchors, and control points lie outside.
#include "vector/StrokeGeometry.h"

#include "vector/VectorPath.h"

#include <QJsonObject>
#include <gtest/gtest.h>

#include <2geom/bezier-curve.h>
#include <2geom/path.h>
#include <2geom/pathvector.h>

#include <random>

using namespace brevant;

namespace {

// Random path text of one to three subpaths of lines, quadratics and cubics, some closed,
// and the same curves for lib2geom scaled by (sx, sy).
struct Generated {
    // These coordinates are unscaled, while curves holds the same points already multiplied by sx
    // and sy, so the scaling of the text is left to the code under test.
    QString text;
    Geom::PathVector curves;
};

// Each point is drawn once, stored, and then written both to the text and, scaled, to the lib2geom
// path, so the two describe the same outline. Scaling the control points is enough, because that
// scales every point of a Bézier curve alike. There is at least one subpath with at least one
// segment, so the result has bounds.
Generated generate(std::mt19937& random, double sx, double sy)
{
    std::uniform_real_distribution<double> coordinate(-50, 150);
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> count(1, 5);
    const auto point = [&] { return QPointF(coordinate(random), coordinate(random)); };
    const auto scaled = [&](QPointF p) { return Geom::Point(p.x() * sx, p.y() * sy); };
    const auto number = [](double v) { return VectorPath::number(v); };
    Generated out;
    const int subpaths = std::uniform_int_distribution<int>(1, 3)(random);
    for (int s = 0; s < subpaths; ++s) {
        const QPointF start = point();
        out.text += QStringLiteral("M %1 %2 ").arg(number(start.x()), number(start.y()));
        Geom::Path path(scaled(start));
        for (int i = count(random); i > 0; --i) {
            // Three points are drawn whatever the kind: a line uses only end, a quadratic a and
            // end, a cubic all three.
            const QPointF a = point(), b = point(), end = point();
            switch (kind(random)) {
            case 0:
                out.text += QStringLiteral("L %1 %2 ").arg(number(end.x()), number(end.y()));
                // Only the points after the start are passed, since appendNew begins the segment
                // where the path so far ends, just as the text's commands do.
                path.appendNew<Geom::LineSegment>(scaled(end));
                break;
            case 1:
                out.text += QStringLiteral("Q %1 %2 %3 %4 ")
                                .arg(number(a.x()), number(a.y()), number(end.x()), number(end.y()));
                path.appendNew<Geom::QuadraticBezier>(scaled(a), scaled(end));
                break;
            default:
                out.text += QStringLiteral("C %1 %2 %3 %4 %5 %6 ")
                                .arg(number(a.x()), number(a.y()), number(b.x()), number(b.y()), number(end.x()),
                                     number(end.y()));
                path.appendNew<Geom::CubicBezier>(scaled(a), scaled(b), scaled(end));
            }
        }
        // Closing adds at most a straight edge between two points already on the outline, so it
        // leaves the bounds as they were.
        if (random() % 2) {
            out.text += QStringLiteral("Z ");
            path.close(true);
        }
        out.curves.push_back(path);
    }
    return out;
}

} // namespace

TEST(OutlineBounds, MatchTheExactBoundsOfTheCurvesOnGeneratedPaths)
{
    // The fixed seed repeats the same cases on every run with one standard library. Another
    // library may produce other paths, as the standard leaves the distributions' method open.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> extent(20, 400);
    for (int n = 0; n < 400; ++n) {
        const double width = extent(random), height = extent(random);
        const double pathWidth = extent(random), pathHeight = extent(random);
        // The node's box divided by the path's own size: with width 200 and pathWidth 100, sx is 2
        // and an x of 50 in the text lands at 100.
        const double sx = width / pathWidth, sy = height / pathHeight;
        const Generated path = generate(random, sx, sy);
        const QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")},
                               {QStringLiteral("path"), path.text},
                               {QStringLiteral("width"), width},
                               {QStringLiteral("height"), height},
                               {QStringLiteral("pathWidth"), pathWidth},
                               {QStringLiteral("pathHeight"), pathHeight}};
        const QRectF ours = StrokeGeometry::bounds(node);
        const Geom::OptRect exact = path.curves.boundsExact();
        // An OptRect is empty for a path vector without curves, so this must hold before exact is
        // dereferenced below.
        ASSERT_TRUE(exact);
        SCOPED_TRACE(path.text.toStdString());
        // The tolerance grows with the node's longer side: 0.00002 for a side of 20, 0.0004 for
        // one near 400.
        const double tolerance = 1e-6 * std::max({width, height, 1.0});
        EXPECT_NEAR(ours.left(), exact->left(), tolerance);
        EXPECT_NEAR(ours.top(), exact->top(), tolerance);
        EXPECT_NEAR(ours.right(), exact->right(), tolerance);
        EXPECT_NEAR(ours.bottom(), exact->bottom(), tolerance);
    }
}

TEST(OutlineBounds, NodesWithoutReadablePathDataHaveTheirBox)
{
    // Kinds without path text, a path with empty text, and a path whose last command lacks its
    // coordinates are all expected to give the box from the origin, 30 by 20.
    const struct {
        const char* kind;
        const char* path;
    } cases[] = {{"rect", ""}, {"ellipse", ""}, {"path", ""}, {"path", "M 0 0 L"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QJsonObject node{{QStringLiteral("kind"), QString::fromUtf8(c.kind)},
                               {QStringLiteral("path"), QString::fromUtf8(c.path)},
                               {QStringLiteral("width"), 30},
                               {QStringLiteral("height"), 20}};
        EXPECT_EQ(StrokeGeometry::bounds(node), QRectF(0, 0, 30, 20));
    }
}
