/*
 * Checks corner rounding of JSON nodes: node() turns text into an object, a CornerGeometry call
 * takes it, and the returned radii, outline, handle points, change set or SVG text is compared
 * with fixed values. Several tests loop over a local table of cases. No state passes between
 * tests, so they can run in any order. Corner arrays run top left, top right, bottom right, bottom
 * left, and the expected values rely on that order.
 */
#include "vector/CornerGeometry.h"

#include "TestNodes.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;

namespace {
// QJsonObject keeps its keys sorted, so change sets can be compared as text. Expected strings must
// list keys alphabetically and without spaces.
QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
} // namespace

TEST(CornerGeometry, RequestedAndEffectiveRadii)
{
    // The requested radii are read without regard to the box size; the effective ones are cut to
    // what the box can hold.
    struct Case {
        const char* node;
        CornerGeometry::Radii requested;
        CornerGeometry::Radii effective;
    };
    // With independentCorners set, a missing corner falls back to radius; without it, per-corner
    // values are ignored, as 30 is beside 3. Negative radii become 0. A linked radius stops at
    // half the short side, so 40 in a box 50 high gives 25. An independent corner may exceed half:
    // 80 is cut to the height of 60, while its neighbour keeps 10 instead of shrinking in
    // proportion. An empty or negative side affects only the effective radii.
    const Case cases[] = {
        {R"({"kind":"rect","width":100,"height":50})", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {R"({"kind":"rect","width":100,"height":50,"radius":12,"independentCorners":true,"radiusTopRight":4})",
         {12, 4, 12, 12},
         {12, 4, 12, 12}},
        {R"({"kind":"rect","width":100,"height":50,"radius":3,"radiusTopLeft":30})", {3, 3, 3, 3}, {3, 3, 3, 3}},
        {R"({"kind":"rect","width":100,"height":50,"radius":-5})", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {R"({"kind":"rect","width":100,"height":50,"radius":40})", {40, 40, 40, 40}, {25, 25, 25, 25}},
        {R"({"kind":"rect","width":100,"height":60,"independentCorners":true,"radiusTopLeft":80,"radiusTopRight":10})",
         {80, 10, 0, 0},
         {60, 10, 0, 0}},
        {R"({"kind":"rect","width":0,"height":60,"radius":10})", {10, 10, 10, 10}, {0, 0, 0, 0}},
        {R"({"kind":"rect","width":-20,"height":60,"radius":10})", {10, 10, 10, 10}, {0, 0, 0, 0}},
        // A flag counts as a number, text does not.
        {R"({"kind":"rect","width":100,"height":100,"radius":"9"})", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const QJsonObject n = node(c.node);
        EXPECT_EQ(CornerGeometry::requestedRadii(n), c.requested) << c.node;
        EXPECT_EQ(CornerGeometry::radii(n), c.effective) << c.node;
    }
}

TEST(CornerGeometry, OutlineIsFourLinesAndFourCurves)
{
    // Qt drops curves that do not move, so a plain box is its four lines.
    const QPainterPath plain = CornerGeometry::path(node(R"({"kind":"rect","width":100,"height":50})"));
    EXPECT_EQ(plain.boundingRect(), QRectF(0, 0, 100, 50));
    // A point this close to the corner is inside only if the corner is square.
    EXPECT_TRUE(plain.contains(QPointF(0.5, 0.5)));
    const QPainterPath eight = CornerGeometry::path(node(R"({"kind":"rect","width":100,"height":50,"radius":8})"));
    int curves = 0;
    // Qt stores a cubic as one CurveToElement followed by two data elements, so counting this type
    // alone counts each curve once.
    for (int i = 0; i < eight.elementCount(); ++i)
        curves += eight.elementAt(i).type == QPainterPath::CurveToElement;
    EXPECT_EQ(curves, 4);

    const QPainterPath round = CornerGeometry::path(node(R"({"kind":"rect","width":100,"height":50,"radius":25})"));
    EXPECT_NEAR(round.boundingRect().width(), 100, 1e-9);
    // The corner cut-outs: a point just inside the box corner is outside the outline,
    // the middle of the arc is on it.
    EXPECT_FALSE(round.contains(QPointF(2, 2)));
    // The arc crosses the diagonal at 25 - 25 / sqrt(2), about 7.32, so 7.4 lies just within the
    // outline.
    EXPECT_TRUE(round.contains(QPointF(25 - 17.6, 25 - 17.6)));
}

TEST(CornerGeometry, Handles)
{
    // Room for handles depends on the size on screen: a 40 wide box has none at zoom 1 but does at
    // zoom 2, where it covers 80 pixels.
    EXPECT_FALSE(CornerGeometry::handles(node(R"({"kind":"rect","width":40,"height":100})"), 1));
    EXPECT_TRUE(CornerGeometry::handles(node(R"({"kind":"rect","width":40,"height":100})"), 2));
    EXPECT_FALSE(CornerGeometry::handles(node(R"({"kind":"ellipse","width":400,"height":400})"), 1));

    struct Case {
        const char* node;
        double zoom;
        QPointF topLeft;
    };
    // A radius of 200 is effectively 50 here. The expected 41 equals 16 plus half of that. At zoom
    // 0.5, 16 pixels span 32 units, and 32 + 25 = 57 would pass the centre, which fits the
    // expected 50.
    const Case cases[] = {
        {R"({"kind":"rect","width":100,"height":100})", 1, {16, 16}},
        {R"({"kind":"rect","width":100,"height":100,"radius":200})", 1, {41, 41}},
        {R"({"kind":"rect","width":100,"height":100,"radius":200})", 0.5, {50, 50}},
    };
    for (const Case& c : cases) {
        const auto h = CornerGeometry::handles(node(c.node), c.zoom);
        // Must be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(h) << c.node;
        EXPECT_EQ((*h)[0], c.topLeft) << c.node;
    }
    const auto h = CornerGeometry::handles(node(R"({"kind":"image","width":200,"height":100})"), 1);
    ASSERT_TRUE(h);
    // Index 2 is the bottom right corner, inset by 16 from both sides: 200 - 16 and 100 - 16.
    EXPECT_EQ((*h)[2], QPointF(184, 84));
}

TEST(CornerGeometry, ModesAndValues)
{
    struct Case {
        QJsonObject changes;
        const char* expected;
    };
    const QJsonObject independent = node(
        R"({"kind":"rect","independentCorners":true,"radiusTopLeft":7,"radiusTopRight":3,"radiusBottomRight":3,"radiusBottomLeft":3})");
    const QJsonObject linked = node(R"({"kind":"rect","radius":5})");
    // Results hold only the keys to write, not a whole node. Linking keeps the top left value, 7,
    // and unlinking copies the shared radius to four corners. Setting one corner of a linked node
    // also unlinks it and writes the other three, so they keep 5. Setting all corners of an
    // independent node leaves its flag alone. Negative input becomes 0, while infinity and NaN
    // yield no change.
    const Case cases[] = {
        {CornerGeometry::mode(independent, false), R"({"independentCorners":false,"radius":7})"},
        {CornerGeometry::mode(linked, true),
         R"({"independentCorners":true,"radiusBottomLeft":5,"radiusBottomRight":5,"radiusTopLeft":5,"radiusTopRight":5})"},
        {CornerGeometry::values(linked, 9, 2),
         R"({"independentCorners":true,"radiusBottomLeft":5,"radiusBottomRight":9,"radiusTopLeft":5,"radiusTopRight":5})"},
        {CornerGeometry::values(linked, -5), R"({"radius":0})"},
        {CornerGeometry::values(independent, 4),
         R"({"radius":4,"radiusBottomLeft":4,"radiusBottomRight":4,"radiusTopLeft":4,"radiusTopRight":4})"},
        {CornerGeometry::values(linked, std::numeric_limits<double>::infinity()), R"({})"},
        {CornerGeometry::values(linked, std::numeric_limits<double>::quiet_NaN(), 1), R"({})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json(c.changes), QByteArray(c.expected));
}

TEST(CornerGeometry, SVG)
{
    struct Case {
        const char* node;
        const char* svg;
    };
    // Equal corners give a rect with rx, unequal ones a path. The text stops before the tag is
    // closed, so further attributes can follow. Unlike the Qt outline, square corners stay in the
    // path as curves of no length. The control point 4.477 is 10 * (1 - 0.5523), the usual cubic
    // approximation of a quarter circle.
    const Case cases[] = {
        {R"({"kind":"rect","width":100,"height":50})", R"(<rect width="100.0" height="50.0" rx="0.0")"},
        {R"({"kind":"rect","width":100,"height":50,"radius":8})", R"(<rect width="100.0" height="50.0" rx="8.0")"},
        {R"({"kind":"rect","width":100,"height":50,"independentCorners":true,"radiusTopLeft":10})",
         R"(<path d="M10.0 0 L100.0 0 C100.0 0 100.0 0.0 100.0 0.0 L100.0 50.0 C100.0 50.0 100.0 50.0 100.0 50.0 L0.0 50.0 C0.0 50.0 0 50.0 0 50.0 L0 10.0 C0 4.477152501692064 4.477152501692064 0 10.0 0 Z")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CornerGeometry::svg(node(c.node)), QString::fromUtf8(c.svg)) << c.node;
}

TEST(CornerGeometry, SupportAndChangeDetection)
{
    EXPECT_TRUE(CornerGeometry::supported(node(R"({"kind":"rect"})")));
    EXPECT_TRUE(CornerGeometry::supported(node(R"({"kind":"image"})")));
    // A group is refused even when its kind is rect.
    EXPECT_FALSE(CornerGeometry::supported(node(R"({"kind":"rect","isGroup":true})")));
    EXPECT_FALSE(CornerGeometry::supported(node(R"({"kind":"ellipse"})")));
    EXPECT_FALSE(CornerGeometry::supported(node(R"({"kind":"path"})")));

    const QJsonObject base = node(R"({"kind":"rect","x":1,"fill":"#000000","locked":true,"path":[1,{"a":2}]})");
    EXPECT_FALSE(CornerGeometry::unchanged(
        base, node(R"({"kind":"rect","x":2,"fill":"#000000","locked":true,"path":[1,{"a":2}]})")));
    // A different fill does not count as a change, whereas x above does.
    EXPECT_TRUE(CornerGeometry::unchanged(
        base, node(R"({"kind":"rect","x":1,"fill":"#FFFFFF","locked":true,"path":[1,{"a":2}]})")));
    // A flag counts as 1.
    EXPECT_TRUE(CornerGeometry::unchanged(base, node(R"({"kind":"rect","x":1,"locked":1,"path":[1,{"a":2}]})")));
    // Nested values are compared in depth, so a change inside an object within the path array is
    // noticed.
    EXPECT_FALSE(CornerGeometry::unchanged(base, node(R"({"kind":"rect","x":1,"locked":true,"path":[1,{"a":3}]})")));
    // A key that appears counts as a change even if its value, 0, equals the radius used when it
    // is absent.
    EXPECT_FALSE(
        CornerGeometry::unchanged(base, node(R"({"kind":"rect","x":1,"locked":true,"path":[1,{"a":2}],"radius":0})")));
}
