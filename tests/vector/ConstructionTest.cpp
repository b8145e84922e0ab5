/*
 * Checks the operations that build one path node out of source shapes: boolean combinations,
 * offsets, stroke outlines, text outlines and the picking of single regions. Sources are made as
 * small JSON nodes, run through one entry point, and the returned node is measured by its box, its
 * covered area and its path elements. Expected areas come from arithmetic, from counting points on
 * a grid or from GEOS, so that the path code is not judged by itself. Failures are compared by
 * message, which also fixes the order of the checks.
 */
#include "vector/Construction.h"

#include "Coverage.h"
#include "GeosPeer.h"
#include "TestNodes.h"
#include "core/BrevantError.h"
#include "vector/StrokeGeometry.h"
#include "vector/VectorPath.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace brevant;
using C = Construction;

namespace {

// The extra text is pasted right after the order value, before the closing brace, so it has to
// begin with a comma when it is not empty.
QJsonObject rect(double x, double y, double w, double h, double order = 1, const char* extra = "")
{
    return node(QStringLiteral(R"({"kind": "rect", "page": "p1", "x": %1, "y": %2, "width": %3, "height": %4,
                                  "order": %5 %6})")
                    .arg(x)
                    .arg(y)
                    .arg(w)
                    .arg(h)
                    .arg(order)
                    .arg(QString::fromUtf8(extra))
                    .toUtf8()
                    .constData());
}

// An ellipse is stored by its box: centre (110, 50) and radius 50 give x 60, y 0 and a size of 100
// by 100.
QJsonObject circle(double cx, double cy, double r, double order = 1)
{
    QJsonObject n = rect(cx - r, cy - r, 2 * r, 2 * r, order);
    n.insert(QStringLiteral("kind"), QStringLiteral("ellipse"));
    return n;
}

// Takes the node by value and returns the changed copy, so shared constants such as kBack stay as
// they are and calls can be nested to set several keys.
QJsonObject with(QJsonObject n, const char* key, const QJsonValue& value)
{
    n.insert(QString::fromUtf8(key), value);
    return n;
}

// The result's region in page coordinates, filled with the non-zero rule it is written for.
QPainterPath region(const QJsonObject& result)
{
    QPainterPath path = VectorPath::painterPath(result.value(QLatin1StringView("path")).toString());
    // A Qt path fills by the even-odd rule unless told otherwise, which would show holes even
    // where the outlines run the wrong way for the non-zero rule.
    path.setFillRule(Qt::WindingFill);
    // Path data is relative to the node's box, so x and y have to be added before points are
    // compared in page coordinates.
    path.translate(result.value(QLatin1StringView("x")).toDouble(), result.value(QLatin1StringView("y")).toDouble());
    return path;
}

double area(const QJsonObject& result) { return coveredArea(region(result), 4); }

// Reads the stored keys and not the path. A box that disagrees with its path shows up just where a
// test also looks at the region or the path's bounds.
QRectF box(const QJsonObject& result)
{
    return {result.value(QLatin1StringView("x")).toDouble(), result.value(QLatin1StringView("y")).toDouble(),
            result.value(QLatin1StringView("width")).toDouble(), result.value(QLatin1StringView("height")).toDouble()};
}

// Compares position and size one by one, so a failure names the side that is off. A tolerance of 0
// asks for equal numbers.
void expectBox(const QJsonObject& result, QRectF expected, double tolerance = 0.01)
{
    const QRectF b = box(result);
    EXPECT_NEAR(b.left(), expected.left(), tolerance);
    EXPECT_NEAR(b.top(), expected.top(), tolerance);
    EXPECT_NEAR(b.width(), expected.width(), tolerance);
    EXPECT_NEAR(b.height(), expected.height(), tolerance);
}

// The area where a point test holds, counted on a fine grid: an answer worked out apart
// from any path boolean.
double gridArea(const std::function<bool(QPointF)>& inside, QRectF over, double step = 0.25)
{
    double count = 0;
    // Samples lie in the middle of the cells, half a step in from the border. At a step of 0.25 a
    // unit square holds 16 samples of 0.0625 each, which add up to 1.
    for (double y = over.top() + step / 2; y < over.bottom(); y += step)
        for (double x = over.left() + step / 2; x < over.right(); x += step)
            if (inside(QPointF(x, y)))
                ++count;
    return count * step * step;
}

bool inCircle(QPointF p, QPointF c, double r) { return std::hypot(p.x() - c.x(), p.y() - c.y()) <= r; }

// Gives the message of the refusal, or a marker text when the operation succeeds, so an unexpected
// success shows as a failed comparison. Exceptions of other types pass through and fail the test.
// The default distance of 4 is a valid offset, so other checks can be reached.
QString failure(C op, const QList<QJsonObject>& sources, double distance = 4,
                std::optional<qint64> regions = std::nullopt)
{
    try {
        Constructions::geometry(op, sources, distance, regions);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// The regions value is a set of bits that picks pieces of the overlapping sources; without it the
// operation works on the whole shapes.
QJsonObject build(C op, const QList<QJsonObject>& sources, double distance = 4,
                  std::optional<qint64> regions = std::nullopt)
{
    return Constructions::geometry(op, sources, distance, regions);
}

int subpathCount(const QJsonObject& result)
{
    int count = 0;
    for (const VectorPath::Element& e :
         VectorPath::parse(result.value(QLatin1StringView("path")).toString())->elements())
        count += e.kind == VectorPath::Element::Kind::move;
    return count;
}

// The two squares share the corner from (50, 50) to (100, 100), an area of 2500, which the
// expected numbers of many tests rest on.
const QJsonObject kBack = rect(0, 0, 100, 100, 1);
const QJsonObject kFront = rect(50, 50, 100, 100, 2);

} // namespace

TEST(Construction, TitlesHintsAndStoredNames)
{
    // A name written to a document has to lead back to the same operation, so a case with a
    // changed or doubled name fails here.
    for (C c : Constructions::allCases)
        EXPECT_EQ(Constructions::fromRawValue(Constructions::rawValue(c)), c);
    EXPECT_EQ(Constructions::rawValue(C::subtract), QStringLiteral("Subtract Front"));
    EXPECT_EQ(Constructions::hint(C::exclude), QStringLiteral("Remove areas covered by an even number of shapes"));
    EXPECT_EQ(Constructions::hint(C::grow), QStringLiteral("Outset"));
    // Reading by raw value is exact: the lower-case word is no stored name.
    EXPECT_FALSE(Constructions::fromRawValue(u"union"));

    // Older and foreign names also have to be understood. A plain offset takes its direction from
    // the sign, with 0 or a missing distance meaning outward, but Inset stays a shrink even with a
    // distance of 5. Spelling counts: Union and UNION are known, union and Difference are not. A
    // value that is no string gives nothing.
    const struct {
        const char* json;
        std::optional<C> expected;
    } cases[] = {
        {R"({"constructionOperation": "offset", "constructionOffset": -3})", C::shrink},
        {R"({"constructionOperation": "offset", "constructionOffset": 0})", C::grow},
        {R"({"constructionOperation": "offset"})", C::grow},
        {R"({"constructionOperation": "Union"})", C::unite},
        {R"({"constructionOperation": "UNION"})", C::unite},
        {R"({"constructionOperation": "INTERSECT"})", C::intersection},
        {R"({"constructionOperation": "DIFFERENCE"})", C::subtract},
        {R"({"constructionOperation": "Subtract Front"})", C::subtract},
        {R"({"constructionOperation": "XOR"})", C::exclude},
        {R"({"constructionOperation": "stroke"})", C::outline},
        {R"({"constructionOperation": "text"})", C::type},
        {R"({"constructionOperation": "Inset", "constructionOffset": 5})", C::shrink},
        {R"({"constructionOperation": "builder"})", std::nullopt},
        {R"({"constructionOperation": "union"})", std::nullopt},
        {R"({"constructionOperation": "Difference"})", std::nullopt},
        {R"({"constructionOperation": 3})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Constructions::stored(node(c.json)), c.expected) << c.json;
}

TEST(Construction, CombinesInOrderBackToFront)
{
    // The place in the list decides what is in the back, not the order key: with kFront listed
    // first, the result of a subtraction keeps kFront's box. The areas follow from the shared
    // 2500: 10000 - 2500 = 7500 for the cut, 17500 united and 15000 with the overlap removed.
    // Three nested squares under exclude give 10000 - 400 + 100 = 9700.
    const struct {
        C op;
        QList<QJsonObject> sources;
        double area;
        QRectF box;
    } cases[] = {
        {C::subtract, {kBack, kFront}, 7500, {0, 0, 100, 100}},
        {C::subtract, {kFront, kBack}, 7500, {50, 50, 100, 100}},
        {C::first, {kBack, kFront}, 10000, {0, 0, 100, 100}},
        {C::last, {kBack, kFront}, 10000, {50, 50, 100, 100}},
        {C::unite, {kBack, kFront}, 17500, {0, 0, 150, 150}},
        {C::intersection, {kBack, kFront}, 2500, {50, 50, 50, 50}},
        {C::exclude, {kBack, kFront}, 15000, {0, 0, 150, 150}},
        // Three shapes: every front shape is cut out of the back one.
        {C::subtract, {kBack, kFront, rect(0, 0, 20, 20)}, 7100, {0, 0, 100, 100}},
        // A hole: the result fills right under the non-zero rule.
        {C::subtract, {kBack, rect(40, 40, 20, 20)}, 9600, {0, 0, 100, 100}},
        {C::exclude, {kBack, rect(40, 40, 20, 20), rect(45, 45, 10, 10)}, 9700, {0, 0, 100, 100}},
        {C::unite, {kBack, rect(300, 0, 10, 10)}, 10100, {0, 0, 310, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Constructions::rawValue(c.op).toStdString());
        const QJsonObject result = build(c.op, c.sources);
        // Pins the number of keys, so one that is added to or dropped from the result node is
        // noticed.
        EXPECT_EQ(result.size(), 14);
        EXPECT_EQ(result.value(QLatin1StringView("name")).toString(), Constructions::rawValue(c.op));
        EXPECT_EQ(result.value(QLatin1StringView("fillRule")).toString(), QStringLiteral("nonzero"));
        // The allowance grows with the area, 0.2 percent: 15 for an area of 7500.
        EXPECT_NEAR(area(result), c.area, c.area * 0.002);
        expectBox(result, c.box);
        // The path starts at the box's corner and reads back.
        const QRectF drawn = VectorPath::parse(result.value(QLatin1StringView("path")).toString())->bounds();
        // The box carries the position, so the path itself must start at 0, 0. An offset left in
        // both would move the shape twice.
        EXPECT_NEAR(drawn.left(), 0, 1e-9);
        EXPECT_NEAR(drawn.top(), 0, 1e-9);
    }
    // Shapes that do not touch have no common area, and this is refused instead of giving a node
    // with an empty path.
    EXPECT_EQ(failure(C::intersection, {kBack, rect(300, 0, 10, 10)}),
              QStringLiteral("The result contains no visible area."));
}

TEST(Construction, RotatedSourcesMeetInPageSpace)
{
    // A square turned 45° about its centre is a diamond reaching 70.71 from (50, 50).
    const QJsonObject diamond = with(kBack, "rotation", 45);
    const QJsonObject bar = rect(100, 45, 50, 10, 2);
    const double reach = 50 * std::numbers::sqrt2;
    const QJsonObject result = build(C::unite, {diamond, bar});
    // The rotation has been worked into the path. If the key were kept as well, the shape would be
    // turned a second time when drawn.
    EXPECT_FALSE(result.contains(QLatin1StringView("rotation")));
    // The left edge is the diamond's tip at 50 - 70.71 = -20.71 and the right edge is the bar's
    // end at 150, so the width is 170.71.
    expectBox(result, QRectF(50 - reach, 50 - reach, 150 - (50 - reach), 2 * reach));
    const double expected = gridArea(
        [&](QPointF p) {
            // The points of a diamond are those whose horizontal and vertical distances from the
            // centre add up to no more than its reach.
            const bool inDiamond = std::abs(p.x() - 50) + std::abs(p.y() - 50) <= reach;
            return inDiamond || QRectF(100, 45, 50, 10).contains(p);
        },
        QRectF(-30, -30, 190, 160));
    EXPECT_NEAR(area(result), expected, expected * 0.003);
}

TEST(Construction, ResultTakesPaintFromTheBackAndOrderFromTheFront)
{
    const QJsonObject back = with(with(kBack, "fill", QStringLiteral("#112233")), "opacity", 0.4);
    const QJsonObject front = with(with(with(kFront, "fill", QStringLiteral("#445566")), "opacity", 0.9), "order", 5);
    // Fill and opacity come from the first source. The order is the last source's plus 0.01, which
    // puts the result just above it: 5 becomes 5.01.
    const QJsonObject result = build(C::unite, {back, front});
    EXPECT_DOUBLE_EQ(result.value(QLatin1StringView("order")).toDouble(), 5.01);
    EXPECT_EQ(result.value(QLatin1StringView("fill")).toString(), QStringLiteral("#112233"));
    EXPECT_DOUBLE_EQ(result.value(QLatin1StringView("opacity")).toDouble(), 0.4);
    EXPECT_EQ(result.value(QLatin1StringView("page")).toString(), QStringLiteral("p1"));

    // A null order in the front counts as 0 and gives 0.01; the back's order of 1 is not used in
    // its place. A source without fill or opacity gets the default green and full opacity.
    const QJsonObject plain = build(C::unite, {kBack, with(kFront, "order", QJsonValue())});
    EXPECT_EQ(plain.value(QLatin1StringView("fill")).toString(), QStringLiteral("#203B30"));
    EXPECT_DOUBLE_EQ(plain.value(QLatin1StringView("opacity")).toDouble(), 1);
    EXPECT_DOUBLE_EQ(plain.value(QLatin1StringView("order")).toDouble(), 0.01);
}

TEST(Construction, OutlineStrokeIsTheDrawnStroke)
{
    // A stroke of 4 inside a 100 by 100 square leaves 92 by 92 free, so the band covers 10000 -
    // 8464 = 1536.
    const QJsonObject stroked = with(with(with(kBack, "strokeWidth", 4), "strokeAlignment", QStringLiteral("inside")),
                                     "stroke", QStringLiteral("#AA0000"));
    const QJsonObject inside = build(C::outline, {stroked});
    EXPECT_NEAR(area(inside), 10000 - 92 * 92, 8);
    expectBox(inside, QRectF(0, 0, 100, 100));
    // The outlined stroke becomes a filled shape, so its fill is the stroke's colour and not the
    // source's fill.
    EXPECT_EQ(inside.value(QLatin1StringView("fill")).toString(), QStringLiteral("#AA0000"));
    // The band's inner edge is a hole under the non-zero rule.
    EXPECT_FALSE(region(inside).contains(QPointF(50, 50)));

    const QJsonObject centred = build(C::outline, {with(stroked, "strokeAlignment", QStringLiteral("center"))});
    // A centred stroke lies half outside: 2 on either side make 104.
    expectBox(centred, QRectF(-2, -2, 104, 104));

    // Turned with its shape.
    const QJsonObject turned = build(C::outline, {with(stroked, "rotation", 90)});
    expectBox(turned, QRectF(0, 0, 100, 100));

    // Dashes and gaps of 10 leave about half of the band. Some 400 units of outline hold around 20
    // dashes, each a subpath of its own, and the wide allowance takes up the dashes at corners and
    // at the seam.
    const QJsonObject dashed =
        build(C::outline,
              {with(with(with(stroked, "strokeStyle", QStringLiteral("dashed")), "strokeDash", 10), "strokeGap", 10)});
    EXPECT_GT(subpathCount(dashed), 10);
    EXPECT_NEAR(area(dashed), area(inside) / 2, area(inside) * 0.08);

    EXPECT_EQ(failure(C::outline, {kBack}), QStringLiteral("The layer has no stroke."));
    // A negative stroke width counts as no stroke, just like a missing one.
    EXPECT_EQ(failure(C::outline, {with(kBack, "strokeWidth", -1)}), QStringLiteral("The layer has no stroke."));
}

TEST(Construction, OutlineOfAnAlmostEmptyDashPatternStaysBounded)
{
    // A collaborator's pattern of nothing but specks is drawn solid, as the canvas draws
    // it, not expanded into billions of dashes.
    const QJsonObject specks = node(R"({"kind": "rect", "page": "p1", "x": 0, "y": 0, "width": 10, "height": 10,
        "strokeWidth": 2, "strokeStyle": "custom", "strokeDashPattern": "1e-9 1e-9"})");
    // Dashes of a billionth on 40 units of outline would come to about 20 billion. A solid band
    // needs two subpaths, its outer edge and its hole.
    const QJsonObject result = build(C::outline, {specks});
    EXPECT_LE(subpathCount(result), 2);
    // No alignment is given, and the expected area is that of a stroke lying inside: a width of 2
    // leaves 6 by 6 of the 10 by 10 square.
    EXPECT_NEAR(area(result), 100 - 36, 1);
}

TEST(Construction, OffsetDistances)
{
    // The direction belongs to the operation, so a negative distance is refused for growing and
    // shrinking alike. Infinity and NaN are refused as well and must not slip through the range
    // check.
    const struct {
        C op;
        double distance;
        std::optional<double> area; // none: refused
    } cases[] = {
        {C::grow, 0, std::nullopt},
        {C::grow, -2, std::nullopt},
        {C::shrink, -2, std::nullopt},
        {C::grow, std::numeric_limits<double>::infinity(), std::nullopt},
        {C::grow, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {C::grow, 10000.5, std::nullopt},
        // A square grown by 10 keeps its sides and rounds its corners by 10.
        {C::grow, 10, 100 * 100 + 4 * 100 * 10 + std::numbers::pi * 100},
        {C::shrink, 10, 80 * 80},
        {C::grow, 10000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        // The largest allowed distance has no area in the table, which would read as refused
        // below, so it is handled first and checked by its box: from -10000 to 10100 is 20100.
        if (c.distance == 10000) {
            const QJsonObject far = build(c.op, {kBack}, c.distance);
            expectBox(far, QRectF(-10000, -10000, 20100, 20100), 0.5);
            continue;
        }
        if (!c.area) {
            EXPECT_EQ(failure(c.op, {kBack}, c.distance), QStringLiteral("Choose a positive offset up to 10000."));
            continue;
        }
        const QJsonObject result = build(c.op, {kBack}, c.distance);
        EXPECT_NEAR(area(result), *c.area, *c.area * 0.002);
        // The sides move by 10 each, so the size changes by 20, to 120 or to 80.
        expectBox(result, c.op == C::grow ? QRectF(-10, -10, 120, 120) : QRectF(10, 10, 80, 80), 0.05);
    }
    // A corner of the grown square is round: its diagonal reaches 10 from the corner, not 14.
    const QPainterPath grown = region(build(C::grow, {kBack}, 10));
    // On the diagonal a round corner reaches 10 / 1.414 = 7.07 along both axes, so -6.9 is inside
    // and -7.2 outside. A pointed corner would hold both points.
    EXPECT_TRUE(grown.contains(QPointF(-6.9, -6.9)));
    EXPECT_FALSE(grown.contains(QPointF(-7.2, -7.2)));
    // A shape far beyond what path data holds is refused before its ring is made.
    EXPECT_EQ(failure(C::grow, {with(rect(0, 0, 1e12, 1e12), "rotation", 1e12)}, 50),
              QStringLiteral("Invalid vector coordinates."));
    // Shrinking past the middle leaves nothing.
    EXPECT_EQ(failure(C::shrink, {kBack}, 60), QStringLiteral("The result contains no visible area."));
}

// A request with several faults gets the message of the first check it fails: whether the layers
// belong together and can be edited, then their number, then their kind, then what the operation
// itself needs. An empty selection already fails the first check, before the number is looked at.
TEST(Construction, ChecksComeInTheirOrder)
{
    const QJsonObject label = node(R"({"kind": "text", "page": "p1", "x": 0, "y": 0, "width": 50, "height": 20})");
    const QString frame = QStringLiteral("Select unlocked artwork in the same group or page.");
    const QString compatible = QStringLiteral("Select compatible shapes or text.");
    const struct {
        C op;
        QList<QJsonObject> sources;
        QString message;
    } cases[] = {
        {C::unite, {}, frame},
        {C::outline, {}, frame},
        {C::unite, {kBack, with(kFront, "page", QStringLiteral("p2"))}, frame},
        {C::unite, {kBack, with(kFront, "parentFrame", QStringLiteral("f"))}, frame},
        {C::unite, {kBack, with(kFront, "locked", true)}, frame},
        {C::unite, {with(kBack, "hidden", true), kFront}, frame},
        {C::unite, {kBack, with(kFront, "isMask", true)}, frame},
        {C::unite, {kBack, with(kFront, "componentOwner", QStringLiteral("c"))}, frame},
        // A frame fails on the frame check before its kind is looked at.
        {C::unite, {label, with(kFront, "isFrame", true)}, frame},
        {C::unite, {kBack}, QStringLiteral("Select two or more shapes.")},
        {C::grow, {kBack, kFront}, QStringLiteral("Select one layer.")},
        {C::type, {label, label}, QStringLiteral("Select one layer.")},
        {C::type, {kBack}, compatible},
        {C::unite, {kBack, label}, compatible},
        {C::unite, {kBack, with(kFront, "kind", QStringLiteral("image"))}, compatible},
        {C::outline, {label}, compatible},
        {C::type, {label}, QStringLiteral("The result contains no visible area.")},
        // Shrinking an unstroked shape checks its distance, not its stroke.
        {C::shrink, {kBack}, QStringLiteral("Choose a positive offset up to 10000.")},
    };
    // Shrinking gets the bad distance of 0, while the other operations get the valid 4, so their
    // message comes from the check that the row is about.
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.op, c.sources, c.op == C::shrink ? 0 : 4), c.message)
            << Constructions::rawValue(c.op).toStdString() << " of " << c.sources.size();
}

TEST(Construction, ShapeBuilderRegionsOfTwoCircles)
{
    const QJsonObject a = circle(50, 50, 50, 1);
    const QJsonObject b = circle(110, 50, 50, 2);
    // Two circles of radius 50 with centres 60 apart share 2r² · acos(d / 2r) - (d / 2) · √(4r² -
    // d²). Here d / 2r is 60 / 100 and the root is 80, which gives about 2236.
    const double lens = 2 * 2500 * std::acos(0.6) - 30 * 80;
    const double disc = std::numbers::pi * 2500;

    // With two sources the bits stand for first alone, both, second alone. The value 2 sets the
    // middle bit and picks the lens, which spans x 60 to 100 and y 10 to 90.
    const QJsonObject overlap = build(C::unite, {a, b}, 4, 2);
    EXPECT_NEAR(area(overlap), lens, lens * 0.003);
    expectBox(overlap, QRectF(60, 10, 40, 80), 0.05);

    // The value 5 sets the outer two bits and picks the two crescents without the lens, so the
    // lens's middle at (80, 50) must stay empty.
    const QJsonObject crescents = build(C::unite, {a, b}, 4, 5);
    EXPECT_NEAR(area(crescents), 2 * (disc - lens), disc * 0.003);
    EXPECT_FALSE(region(crescents).contains(QPointF(80, 50)));
    expectBox(crescents, QRectF(0, 0, 160, 100), 0.05);

    // Bits of pieces that do not exist select nothing.
    EXPECT_NEAR(area(build(C::unite, {a, b}, 4, qint64(2) | (qint64(1) << 40))), lens, lens * 0.003);
    EXPECT_EQ(failure(C::unite, {a, b}, 4, 0), QStringLiteral("Select a visible region."));
    // Two circles have pieces at bits 0 to 2, so bit 3 alone picks nothing. Unlike the case above,
    // no valid bit is left, and the call fails.
    EXPECT_EQ(failure(C::unite, {a, b}, 4, qint64(1) << 3), QStringLiteral("Select a visible region."));

    // Six sources are not split into pieces, so even the lowest bit finds no region.
    QList<QJsonObject> six;
    for (int i = 0; i < 6; ++i)
        six.append(circle(50 + 10 * i, 50, 50, i));
    EXPECT_EQ(failure(C::unite, six, 4, 1), QStringLiteral("Select a visible region."));
}

TEST(Construction, PiecesOfThreeCircles)
{
    // The three circles overlap so that all seven combinations occur, the middle one shared by all
    // three included.
    const QPointF centres[] = {{50, 50}, {110, 50}, {80, 100}};
    QList<QPainterPath> paths;
    for (const QPointF c : centres) {
        QPainterPath p;
        p.addEllipse(c, 50, 50);
        paths.append(p);
    }
    const QList<QPainterPath> pieces = Constructions::pieces(paths);
    ASSERT_EQ(pieces.size(), 7);
    for (int k = 0; k < 7; ++k) {
        // From three sources on, the piece at index k covers the points whose membership, read as
        // bits, is k + 1: index 4 is mask 5, inside the first and third circle but not the second.
        const int mask = k + 1;
        const double expected = gridArea(
            [&](QPointF p) {
                for (int i = 0; i < 3; ++i)
                    if (inCircle(p, centres[i], 50) != bool(mask & (1 << i)))
                        return false;
                return true;
            },
            QRectF(-5, -5, 170, 160));
        SCOPED_TRACE(mask);
        EXPECT_NEAR(coveredArea(pieces[k], 4), expected, 15);
    }
    // Two regions come as first alone, both, second alone.
    const QList<QPainterPath> two = Constructions::pieces({paths[0], paths[1]});
    ASSERT_EQ(two.size(), 3);
    EXPECT_FALSE(two[0].contains(QPointF(80, 50)));
    EXPECT_TRUE(two[1].contains(QPointF(80, 50)));
    EXPECT_TRUE(two[2].contains(QPointF(150, 50)));
    // A combination that does not occur is an empty piece.
    QPainterPath far;
    far.addRect(500, 500, 10, 10);
    const QList<QPainterPath> apart = Constructions::pieces({paths[0], far});
    // The empty piece keeps its place in the list, so the bits that pick pieces mean the same
    // whether or not the shapes meet.
    EXPECT_TRUE(apart[1].isEmpty());
    // One region has nothing to be split against, and six are too many: both give an empty list.
    EXPECT_TRUE(Constructions::pieces({paths[0]}).isEmpty());
    EXPECT_TRUE(Constructions::pieces(QList<QPainterPath>(6, paths[0])).isEmpty());
}

TEST(Construction, EachSourceIsTheRegionItsOwnFillRuleShows)
{
    // Two squares drawn in one path overlapping each other, a star crossing itself and
    // a ring of two circles turned the same way: each source is the area the canvas
    // fills under its own rule (none given: even-odd).
    const QString squares = QStringLiteral("M 0 0 L 40 0 L 40 40 L 0 40 Z M 20 20 L 60 20 L 60 60 L 20 60 Z");
    const QString star = QStringLiteral("M 15 0 L 24 30 L 0 11 L 30 11 L 6 30 Z");
    QPainterPath rings;
    // Both circles are added in the same direction, so the inner one does not cancel the outer
    // under non-zero, and the ring becomes a full disc.
    rings.addEllipse(QRectF(0, 0, 60, 60));
    rings.addEllipse(QRectF(15, 15, 30, 30));
    const QString ring = VectorPath::source(rings);
    struct Case {
        QString path;
        QString rule;
        Construction operation;
        QJsonObject other;
        // A negative area means that no number is given by hand: the drawn path is measured under
        // its own rule instead.
        double area;
        QPointF inside, outside;
    };
    const double disc = std::numbers::pi * 900, hole = std::numbers::pi * 225;
    // The distant 5 by 5 square changes nothing when subtracted and adds 25 when united, so the
    // source's own rule decides the rest. The points tell the rules apart: for the star its centre
    // is a hole under even-odd and filled under non-zero.
    const QList<Case> cases{
        {squares, QStringLiteral("evenodd"), C::subtract, rect(100, 100, 5, 5), 2400, {10, 10}, {30, 30}},
        {squares, QStringLiteral("nonzero"), C::subtract, rect(100, 100, 5, 5), 2800, {30, 30}, {10, 50}},
        {squares, QStringLiteral("evenodd"), C::intersection, rect(10, 10, 40, 40), 1000, {15, 15}, {30, 30}},
        {squares, QStringLiteral("nonzero"), C::intersection, rect(10, 10, 40, 40), 1400, {30, 30}, {45, 15}},
        {star, QString(), C::intersection, rect(-5, -5, 40, 40), -1, {15, 5}, {15, 17}},
        {star, QStringLiteral("nonzero"), C::intersection, rect(-5, -5, 40, 40), -1, {15, 17}, {2, 2}},
        {ring, QStringLiteral("evenodd"), C::unite, rect(100, 100, 5, 5), disc - hole + 25, {5, 30}, {30, 30}},
        {ring, QString(), C::unite, rect(25, 25, 10, 10), disc - hole + 100, {30, 30}, {20, 30}},
        {ring, QStringLiteral("nonzero"), C::unite, rect(100, 100, 5, 5), disc + 25, {30, 30}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path.left(20) + u' ' + c.rule).toStdString());
        QJsonObject n = node(R"({"kind": "path", "page": "p1", "x": 0, "y": 0, "width": 60, "height": 60,
            "pathWidth": 60, "pathHeight": 60})");
        // The star is drawn in 30 by 30 units. Box and path size have to match it, so that the
        // path is taken at its own scale.
        if (c.path == star)
            for (const char* key : {"width", "height", "pathWidth", "pathHeight"})
                n.insert(QString::fromLatin1(key), 30);
        n.insert(QStringLiteral("path"), c.path);
        // Leaving the key out is a case of its own, which tests the default rule.
        if (!c.rule.isEmpty())
            n.insert(QStringLiteral("fillRule"), c.rule);
        const QJsonObject made = build(c.operation, {n, c.other});
        QPainterPath drawn = VectorPath::painterPath(c.path);
        // The rule is read from the node in the same way as for drawing, so a missing key is
        // covered here too.
        drawn.setFillRule(StrokeGeometry::qtFillRule(n));
        EXPECT_NEAR(area(made), c.area >= 0 ? c.area : coveredArea(drawn, 4), 6);
        EXPECT_TRUE(region(made).contains(c.inside));
        EXPECT_FALSE(region(made).contains(c.outside));
    }
}

TEST(Construction, OutlinesKeepTheirCurves)
{
    // A round outline that does not cross itself is cut with its curves, not flattened.
    const QJsonObject round = node(R"({"kind": "path", "page": "p1", "x": 0, "y": 0, "width": 100, "height": 100,
        "pathWidth": 100, "pathHeight": 100,
        "path": "M 100 50 C 100 77.6 77.6 100 50 100 C 22.4 100 0 77.6 0 50 C 0 22.4 22.4 0 50 0 C 77.6 0 100 22.4 100 50 Z"})");
    const QJsonObject half = build(C::intersection, {round, rect(-10, -10, 60, 120)});
    // The left half of four cubics needs few elements. A circle turned into short lines would go
    // well past 12.
    EXPECT_LE(VectorPath::parse(half.value(QLatin1StringView("path")).toString())->elements().size(), 12);
    expectBox(half, QRectF(0, 0, 50, 100), 0.05);
}

TEST(Construction, NearlyStraightCurvesOfOneOutlineAreNoCrossing)
{
    // Wobbly rings of 2000 almost straight cubics, written to a thousandth as documents
    // hold them: traced shapes look like this.
    const auto ring = [](double phase, double x) {
        const auto at = [&](int k) {
            const double t = 2 * std::numbers::pi * k / 2000;
            const double r = 400 + 30 * std::sin(7 * t + phase) + 12 * std::cos(23 * t);
            return QPointF(500 + r * std::cos(t), 500 + r * std::sin(t));
        };
        const auto point = [](QPointF p) {
            return VectorPath::number(std::round(p.x() * 1000) / 1000) + u' '
                   + VectorPath::number(std::round(p.y() * 1000) / 1000);
        };
        QString data = QStringLiteral("M ") + point(at(0));
        for (int i = 0; i < 2000; ++i) {
            const QPointF a = at(i), b = at(i + 1);
            // Control points at one and two thirds of a side make a cubic that is a straight line.
            // Rounding to a thousandth then bends it by a hair, which is what could be taken for a
            // crossing.
            data +=
                QStringLiteral(" C ") + point(a + (b - a) / 3) + u' ' + point(a + 2 * (b - a) / 3) + u' ' + point(b);
        }
        QJsonObject n = rect(x, 0, 1000, 1000);
        n.insert(QStringLiteral("kind"), QStringLiteral("path"));
        n.insert(QStringLiteral("pathWidth"), 1000);
        n.insert(QStringLiteral("pathHeight"), 1000);
        n.insert(QStringLiteral("path"), data + QStringLiteral(" Z"));
        return n;
    };
    const QJsonObject both = build(C::unite, {ring(0, 0), ring(1, 180)});
    // United with their curves, not merged flat into lines first.
    int cubics = 0;
    for (const VectorPath::Element& e : VectorPath::parse(both.value(QLatin1StringView("path")).toString())->elements())
        cubics += e.kind == VectorPath::Element::Kind::cubic;
    // Of the 4000 cubics the parts hidden inside the other ring drop out. Merging by lines would
    // leave no cubics at all.
    EXPECT_GT(cubics, 2000);
}

TEST(Construction, TextToCurvesTakesTheOutlineGiven)
{
    const QJsonObject label = node(R"({"kind": "text", "page": "p1", "x": 100, "y": 0, "width": 40, "height": 20,
                                       "rotation": 90, "fill": "#00FF00", "order": 3})");
    int calls = 0;
    // The operation asks the caller for the glyph outline, in the coordinates of the unturned text
    // frame. The counter makes sure that it asks once and hands over the node unchanged.
    const Constructions::TextOutline outline = [&](const QJsonObject& n) {
        ++calls;
        EXPECT_EQ(n, label);
        QPainterPath glyph;
        glyph.addRect(0, 0, 40, 10); // the upper half of the frame
        return VectorPath::elements(glyph);
    };
    const QJsonObject result = Constructions::geometry(C::type, {label}, 4, std::nullopt, outline);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.value(QLatin1StringView("name")).toString(), QStringLiteral("Text to Curves"));
    EXPECT_EQ(result.value(QLatin1StringView("fill")).toString(), QStringLiteral("#00FF00"));
    // Turned a quarter about the frame's centre (120, 10): the top half lands on the right.
    expectBox(result, QRectF(120, -10, 10, 40));
}

TEST(Construction, RestoreGivesTheSourceOutline)
{
    // Half a turn about its centre brings a square back onto itself, so the box stays at (50, 50).
    const QJsonObject result = build(C::restore, {with(kFront, "rotation", 180)});
    EXPECT_EQ(result.value(QLatin1StringView("name")).toString(), QStringLiteral("Restore Source Shapes"));
    expectBox(result, QRectF(50, 50, 100, 100));
    EXPECT_EQ(failure(C::restore, {kBack, kFront}), QStringLiteral("Select one layer."));
}

TEST(Construction, ResultsBeyondPathDataFail)
{
    // Path data holds coordinates up to 100000: the parse message reaches the caller.
    const QString message = failure(C::unite, {rect(0, 0, 300000, 10), rect(0, 0, 10, 10)});
    EXPECT_FALSE(message.isEmpty());
    EXPECT_NE(message, QStringLiteral("(no failure)"));
    EXPECT_NE(message, QStringLiteral("The result contains no visible area."));
}

TEST(ConstructionPlacement, CarriesSourceBoxesIntoTheOwnersFrame)
{
    // Made at (10, 20) 100 by 50, now at (110, 20) twice as wide.
    const QJsonObject owner = node(R"({"x": 110, "y": 20, "width": 200, "height": 50, "pathWidth": 100,
                                       "pathHeight": 50, "constructionX": 10, "constructionY": 20})");
    // With a scale of 2 by 1 the 50 by 50 source becomes 100 by 50. Its corner is the corner the
    // owner was made at, so it lands on the owner's corner at (110, 20).
    const QJsonObject source = node(R"({"x": 10, "y": 20, "width": 50, "height": 50, "rotation": 30})");
    const struct {
        double rotation;
        QRectF expected;
    } cases[] = {
        {0, {110, 20, 100, 50}}, {90, {160, -30, 100, 50}}, // the centre offset (−50, 0) turns to (0, −50)
    };
    for (const auto& c : cases) {
        const ConstructionPlacement placement(with(owner, "rotation", c.rotation));
        EXPECT_DOUBLE_EQ(placement.sx, 2);
        EXPECT_DOUBLE_EQ(placement.sy, 1);
        QJsonObject placed = source;
        // The node is changed in place, so a fresh copy is taken from the source on each pass.
        placement.place(placed);
        EXPECT_NEAR(placed.value(QLatin1StringView("x")).toDouble(), c.expected.x(), 1e-9);
        EXPECT_NEAR(placed.value(QLatin1StringView("y")).toDouble(), c.expected.y(), 1e-9);
        EXPECT_DOUBLE_EQ(placed.value(QLatin1StringView("width")).toDouble(), c.expected.width());
        EXPECT_DOUBLE_EQ(placed.value(QLatin1StringView("height")).toDouble(), c.expected.height());
        // The source keeps its own rotation of 30 in both cases.
        EXPECT_DOUBLE_EQ(placed.value(QLatin1StringView("rotation")).toDouble(), 30);
    }
    // Without construction keys the owner's own box is the source space.
    const ConstructionPlacement still(node(R"({"x": 5, "y": 6, "width": 10, "height": 10, "pathWidth": 10,
                                                "pathHeight": 10})"));
    EXPECT_TRUE(still.transform.isIdentity());
}

// Pieces share their edges; every chosen one must be in the result, wherever the sources lie.
TEST(Construction, ShapeBuilderKeepsEveryChosenPieceOfThreeCircles)
{
    const QPointF centres[] = {{320, 250}, {440, 250}, {380, 360}};
    QList<QJsonObject> sources;
    for (int i = 0; i < 3; ++i)
        sources.append(circle(centres[i].x(), centres[i].y(), 100, i + 1));
    // The seven pieces have bits 0 to 6. The value 127 takes them all, 63 leaves out the middle
    // shared by the three circles, 95 the part of the second and third, 119 the third circle
    // alone, and 31 both the second-and-third part and the middle.
    for (const qint64 mask : {qint64(63), qint64(95), qint64(119), qint64(31), qint64(127)}) {
        SCOPED_TRACE(mask);
        const double expected = gridArea(
            [&](QPointF p) {
                int membership = 0;
                for (int i = 0; i < 3; ++i)
                    membership |= inCircle(p, centres[i], 100) ? 1 << i : 0;
                // A point in no circle has membership 0 and must be dropped before the shift,
                // which would otherwise be by -1.
                return membership && (mask & (qint64(1) << (membership - 1)));
            },
            QRectF(200, 130, 360, 340), 0.5);
        EXPECT_NEAR(area(build(C::unite, sources, 4, mask)), expected, expected * 0.004);
    }
}

namespace {

// The area of a result written in lines only, exactly: the shoelace sum of its outlines,
// which are turned so that holes count against the outlines around them.
double lineArea(const QJsonObject& result)
{
    double sum = 0;
    QPointF start, last;
    for (const VectorPath::Element& e :
         VectorPath::parse(result.value(QLatin1StringView("path")).toString())->elements()) {
        // A cubic's first point is a control point and would falsify the sum, so results with
        // curves are reported here.
        EXPECT_NE(e.kind, VectorPath::Element::Kind::cubic);
        // A close carries no point of its own and counts as a side back to where the outline
        // began.
        const QPointF p = e.kind == VectorPath::Element::Kind::close ? start : e.points[0];
        // A move adds nothing to the sum: the jump from one outline to the next is no side.
        if (e.kind == VectorPath::Element::Kind::move)
            start = p;
        else
            sum += last.x() * p.y() - p.x() * last.y();
        last = p;
    }
    // The direction of the outlines decides the sign of the sum, so the absolute value is taken.
    return std::abs(sum) / 2;
}

// The number of sides of the outlines, the closing one included.
int lineCount(const QJsonObject& result)
{
    int count = 0;
    QPointF start, last;
    for (const VectorPath::Element& e :
         VectorPath::parse(result.value(QLatin1StringView("path")).toString())->elements()) {
        if (e.kind == VectorPath::Element::Kind::move)
            start = last = e.points[0];
        else if (e.kind == VectorPath::Element::Kind::close)
            count += last != start;
        else
            count += 1, last = e.points[0];
    }
    return count;
}

// The path's own size equals that of the box, so the data is used without scaling.
QJsonObject squarePath(const QString& data)
{
    QJsonObject n = rect(0, 0, 100, 100);
    n.insert(QStringLiteral("kind"), QStringLiteral("path"));
    n.insert(QStringLiteral("pathWidth"), 100);
    n.insert(QStringLiteral("pathHeight"), 100);
    n.insert(QStringLiteral("path"), data);
    return n;
}

} // namespace

TEST(Construction, CoincidentOperandsGiveTheExactResult)
{
    const QJsonObject square = rect(0, 0, 100, 100);
    const QJsonObject drawn = squarePath(QStringLiteral("M 0 0 L 100 0 L 100 100 L 0 100 Z"));
    // The same square drawn in the opposite direction: merely joining the two under the non-zero
    // rule would cancel them out instead of uniting them.
    const QJsonObject backwards = squarePath(QStringLiteral("M 0 100 L 100 100 L 100 0 L 0 0 Z"));
    const QJsonObject shifted = rect(50, 0, 100, 100);
    const QString empty = QStringLiteral("The result contains no visible area.");
    struct Case {
        const char* name;
        QJsonObject back, front;
        Construction operation;
        // The sign tells the two kinds of case apart. Equal shapes subtracted from or excluded
        // with each other must be refused, not leave slivers of almost no area.
        double area; // below 0: nothing remains
        QRectF box;
        // Counting sides finds leftovers that the area does not show. The half overlap united is a
        // rectangle of 4 sides, without extra points where the edges met, and excluded it is two
        // strips of 50 by 100 with 8 sides together.
        int lines;
    };
    const QRectF whole(0, 0, 100, 100);
    const QList<Case> cases{
        {"two rectangles", square, square, C::unite, 10000, whole, 4},
        {"two rectangles", square, square, C::intersection, 10000, whole, 4},
        {"two rectangles", square, square, C::subtract, -1, {}, 0},
        {"two rectangles", square, square, C::exclude, -1, {}, 0},
        {"rectangle and path", square, drawn, C::unite, 10000, whole, 4},
        {"rectangle and path", square, drawn, C::intersection, 10000, whole, 4},
        {"rectangle and path", square, drawn, C::subtract, -1, {}, 0},
        {"rectangle and path", square, drawn, C::exclude, -1, {}, 0},
        {"two paths", drawn, drawn, C::unite, 10000, whole, 4},
        {"two paths", drawn, drawn, C::intersection, 10000, whole, 4},
        {"two paths", drawn, drawn, C::subtract, -1, {}, 0},
        {"two paths", drawn, drawn, C::exclude, -1, {}, 0},
        {"paths turned apart", drawn, backwards, C::unite, 10000, whole, 4},
        {"paths turned apart", drawn, backwards, C::subtract, -1, {}, 0},
        {"half overlap", square, shifted, C::unite, 15000, {0, 0, 150, 100}, 4},
        {"half overlap", square, shifted, C::intersection, 5000, {50, 0, 50, 100}, 4},
        {"half overlap", square, shifted, C::subtract, 5000, {0, 0, 50, 100}, 4},
        {"half overlap", square, shifted, C::exclude, 10000, {0, 0, 150, 100}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + Constructions::rawValue(c.operation).toStdString());
        if (c.area < 0) {
            EXPECT_EQ(failure(c.operation, {c.back, c.front}), empty);
            continue;
        }
        const QJsonObject made = build(c.operation, {c.back, c.front});
        EXPECT_DOUBLE_EQ(lineArea(made), c.area);
        // No tolerance: with whole numbers as input, the edges have to lie exactly where they
        // were.
        expectBox(made, c.box, 0);
        EXPECT_EQ(lineCount(made), c.lines);
    }
}

TEST(Construction, FrontShapesSharingAnEdgeCutExactly)
{
    // A 100 by 100 square less 50 by 50 notches flush with its edges and corners, or
    // reaching beyond them.
    const QJsonObject square = rect(0, 0, 100, 100);
    struct Case {
        QRectF notch;
        double area;
        int lines;
    };
    // A notch in one side gives 8 sides and one in a corner 6; cutting off the upper half leaves
    // 4. A notch across the whole square leaves two strips, and one in the middle adds a hole,
    // both with 8. Parts beyond the square do not count: the notch 70 high that starts at -20
    // takes 50 by 50.
    const QList<Case> cases{
        {{25, 0, 50, 50}, 7500, 8},    {{25, 50, 50, 50}, 7500, 8}, {{0, 25, 50, 50}, 7500, 8},
        {{50, 25, 50, 50}, 7500, 8},   {{0, 0, 50, 50}, 7500, 6},   {{50, 50, 50, 50}, 7500, 6},
        {{25, -20, 50, 70}, 7500, 8},  {{0, 0, 100, 50}, 5000, 4},  {{25, 0, 50, 100}, 5000, 8},
        {{-10, 40, 120, 20}, 8000, 8}, {{25, 25, 50, 50}, 7500, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4")
                         .arg(c.notch.x())
                         .arg(c.notch.y())
                         .arg(c.notch.width())
                         .arg(c.notch.height())
                         .toStdString());
        const QJsonObject made =
            build(C::subtract, {square, rect(c.notch.x(), c.notch.y(), c.notch.width(), c.notch.height())});
        EXPECT_DOUBLE_EQ(lineArea(made), c.area);
        // The region is measured as well as the sides, so a hole whose outline runs the wrong way
        // would show up as filled.
        EXPECT_DOUBLE_EQ(area(made), c.area);
        EXPECT_EQ(lineCount(made), c.lines);
    }
}

namespace {

// The path size is set to the size of the box, so the data keeps its scale; its numbers are
// relative to the box's corner.
QJsonObject pathNode(const QString& data, QRectF box)
{
    QJsonObject n = rect(box.x(), box.y(), box.width(), box.height());
    n.insert(QStringLiteral("kind"), QStringLiteral("path"));
    n.insert(QStringLiteral("pathWidth"), box.width());
    n.insert(QStringLiteral("pathHeight"), box.height());
    n.insert(QStringLiteral("path"), data);
    return n;
}

// A closed polygon of that many corners around (500, 500), wavy so no two sides run on
// in one line.
QString wavyPolygon(int corners)
{
    QString data;
    for (int k = 0; k < corners; ++k) {
        const double t = 2 * std::numbers::pi * k / corners;
        const double r = 400 + 30 * std::sin(7 * t);
        data += (k ? QStringLiteral(" L ") : QStringLiteral("M ")) + VectorPath::number(500 + r * std::cos(t)) + u' '
                + VectorPath::number(500 + r * std::sin(t));
    }
    return data + QStringLiteral(" Z");
}

// Counts moves and closes along with the sides, so the limits in the tests have to leave some
// room.
qsizetype elementCount(const QJsonObject& result)
{
    return VectorPath::parse(result.value(QLatin1StringView("path")).toString())->elements().size();
}

} // namespace

TEST(Construction, AlignedOutlineStrokesStayOnTheirSide)
{
    // A square with a notch 4 wide and 80 deep cut in from its bottom edge.
    const QString notched = QStringLiteral("M 0 0 L 100 0 L 100 100 L 52 100 L 52 20 L 48 20 L 48 100 L 0 100 Z");
    // GEOS works out the expected band on its own, apart from the code under test.
    const GeosPeer geos;
    QPainterPath shape = VectorPath::painterPath(notched);
    shape.setFillRule(Qt::OddEvenFill);
    const GeosPeer::Geometry within = geos.region(shape, Qt::OddEvenFill, 0.001);
    const GeosPeer::Geometry boundary = geos.boundary(shape, 0.001);
    for (const char* alignment : {"inside", "outside"})
        for (const char* join : {"miter", "round", "bevel"})
            for (const double limit : {1.0, 2.0, 4.0, 10.0}) {
                SCOPED_TRACE(std::string(alignment) + " " + join + " " + std::to_string(limit));
                QJsonObject n = pathNode(notched, QRectF(0, 0, 100, 100));
                n.insert(QStringLiteral("strokeWidth"), 3);
                n.insert(QStringLiteral("strokeAlignment"), QString::fromLatin1(alignment));
                n.insert(QStringLiteral("strokeJoin"), QString::fromLatin1(join));
                n.insert(QStringLiteral("strokeMiterLimit"), limit);
                const QJsonObject made = build(C::outline, {n});
                // The result is written for the non-zero rule but read here by even-odd. The two
                // agree when its outlines do not overlap, so doubled parts would show as missing
                // area.
                const GeosPeer::Geometry stroke = geos.region(region(made), Qt::OddEvenFill, 0.00005);
                const bool inside = std::string(alignment) == "inside";
                // Nothing on the wrong side of the outline.
                const GeosPeer::Geometry wrong =
                    geos.apply(inside ? GeosPeer::Op::subtract : GeosPeer::Op::intersect, stroke.get(), within.get());
                EXPECT_LT(geos.area(wrong.get()), 0.01);
                // And everything within the width on the right side: a miter longer than
                // the limit allows is a bevel (the notch's corners need 1.42).
                const int peerJoin = std::string(join) == "round"                   ? 1
                                     : std::string(join) == "bevel" || limit < 1.42 ? 3
                                                                                    : 2;
                // The buffer spreads 3 to both sides of the outline, and cutting it with the shape
                // keeps the side asked for. In the notch, 4 wide, the outside strokes of the two
                // walls overlap and must be counted once.
                const GeosPeer::Geometry band = geos.buffer(boundary.get(), 3, 1024, peerJoin, limit);
                const GeosPeer::Geometry expected =
                    geos.apply(inside ? GeosPeer::Op::intersect : GeosPeer::Op::subtract, band.get(), within.get());
                EXPECT_NEAR(geos.area(stroke.get()), geos.area(expected.get()), 0.01);
            }
}

TEST(Construction, LargeOutlinesKeepTheirSize)
{
    // A closed polygon of 10,000 corners: its outset and its strokes on one side are
    // polygons of about as many corners.
    const QJsonObject polygon = pathNode(wavyPolygon(10000), QRectF(0, 0, 1000, 1000));
    const QJsonObject grown = build(C::grow, {polygon}, 4);
    // The upper limit catches corners being split into many points, the lower one below catches
    // the outline being thinned out.
    EXPECT_LE(elementCount(grown), 10100);
    EXPECT_GE(elementCount(grown), 9000);
    const QJsonObject shrunk = build(C::shrink, {polygon}, 4);
    EXPECT_LE(elementCount(shrunk), 10100);
    QJsonObject stroked = with(polygon, "strokeWidth", 2);
    for (const char* alignment : {"inside", "outside"}) {
        const QJsonObject outline =
            build(C::outline, {with(stroked, "strokeAlignment", QString::fromLatin1(alignment))});
        // A stroke on one side has two edges, the shape's own and the one moved by the width, so
        // twice the corners are allowed.
        EXPECT_LE(elementCount(outline), 2 * 10100);
    }

    // A round shape of 100 cubics: its outset keeps to curves of about as many.
    QString round;
    for (int k = 0; k <= 100; ++k) {
        const auto at = [](int i) {
            const double t = 2 * std::numbers::pi * i / 100;
            const double r = 80 + 10 * std::sin(5 * t);
            return QPointF(100 + r * std::cos(t), 100 + r * std::sin(t));
        };
        if (k == 0) {
            round = QStringLiteral("M ") + VectorPath::number(at(0).x()) + u' ' + VectorPath::number(at(0).y());
            continue;
        }
        const QPointF a = at(k - 1), b = at(k), before = at(k - 2), after = at(k + 1);
        // The control points follow from the neighbouring points, a sixth of the way along the
        // line between them, so consecutive cubics meet without a kink. At k = 1 the index before
        // is -1, which the sine and cosine take as the last point of the round.
        const QPointF c1 = a + (b - before) / 6, c2 = b - (after - a) / 6;
        for (const QPointF p : {c1, c2, b})
            round += (p == c1 ? QStringLiteral(" C ") : QStringLiteral(" ")) + VectorPath::number(p.x()) + u' '
                     + VectorPath::number(p.y());
    }
    const QJsonObject curved = pathNode(round + QStringLiteral(" Z"), QRectF(0, 0, 200, 200));
    for (const double distance : {4.0, 20.0}) {
        const QJsonObject out = build(C::grow, {curved}, distance);
        // One move, 100 cubics and a close go in. Up to 400 leaves room for splitting curves, but
        // not for turning them into short lines.
        EXPECT_LE(elementCount(out), 400);
        EXPECT_LE(elementCount(build(C::shrink, {curved}, distance)), 400);
    }
}

TEST(Construction, PathDataTheReaderRefusesIsRefused)
{
    // Beyond the reader's 60,000 tokens: the operations say so instead of working on
    // the path's box.
    QString data = QStringLiteral("M 0 0");
    // Each line takes 3 tokens, so 21000 of them make 63000, over the limit. The remainders keep
    // the points between 0 and 96, within the box, so that the length of the data is the one thing
    // to refuse.
    for (int k = 1; k <= 21000; ++k)
        data += QStringLiteral(" L %1 %2").arg(k % 97).arg(k % 89);
    const QJsonObject big = pathNode(data + QStringLiteral(" Z"), QRectF(0, 0, 100, 100));
    QString reason;
    try {
        VectorPath::parse(data);
    } catch (const BrevantError& error) {
        reason = error.message();
    }
    // If the reader took the data, the reason would stay empty and the comparisons below would
    // mean nothing, so the test stops here.
    ASSERT_FALSE(reason.isEmpty());
    // The reader's own message has to come through unchanged. The second shape lies inside the big
    // one's box, so working on the box would succeed and give a wrong result unnoticed.
    for (const Construction operation : {C::unite, C::intersection, C::subtract, C::exclude})
        EXPECT_EQ(failure(operation, {big, rect(10, 10, 20, 20)}), reason);
    EXPECT_EQ(failure(C::grow, {big}), reason);
    EXPECT_EQ(failure(C::outline, {with(big, "strokeWidth", 2)}), reason);
}
