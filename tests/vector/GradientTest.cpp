/*
 * Checks how a node's gradient stops are read, sampled and written back, and how the gradient's
 * handles are placed, hit and dragged. Nodes are small JSON objects, and the stops travel inside
 * them as a string that itself holds JSON. A list that breaks a rule reads as two default stops,
 * so a refusal shows up as equality with `fallback`. The geometry tests mostly use a 200 x 100
 * box, so the expected points can be worked out by hand.
 */
#include "vector/GradientGeometry.h"
#include "vector/GradientStops.h"

#include "TestNodes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using GradientStops::GradientStop;

namespace {

// The fill matters as well as the stops: when the list is refused, the first default stop takes
// its colour from it, which is where the "#111111" in `fallback` comes from.
QJsonObject withStops(const QString& stops)
{
    return QJsonObject{{QStringLiteral("gradientStops"), stops}, {QStringLiteral("fill"), QStringLiteral("#111111")}};
}

// Builds `count` evenly spaced stops, s0 at 0 up to the last at 1; three stops sit at 0, 0.5 and
// 1. The divisor is held at 1 or more so that a count of 1 does not divide by zero. IDs and colour
// differ from the defaults, so an accepted list cannot be mistaken for them.
QString stopsText(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("s%1").arg(i)},
                                {QStringLiteral("position"), i / double(std::max(count - 1, 1))},
                                {QStringLiteral("color"), QStringLiteral("#a0b1c2")},
                                {QStringLiteral("opacity"), 1}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// What read() gives for a node from withStops() whose list is refused: the fill at 0 and the fixed
// end colour at 1.
const QList<GradientStop> fallback{{QStringLiteral("start"), 0, QStringLiteral("#111111"), 1},
                                   {QStringLiteral("end"), 1, QStringLiteral("#E6EDB5"), 1}};

} // namespace

namespace brevant::GradientStops {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// GradientStop; inside the unnamed namespace it would not be found and failures would print raw
// bytes.
void PrintTo(const GradientStop& s, std::ostream* out)
{
    *out << s.id.toStdString() << " " << s.position << " " << s.color.toStdString() << " " << s.opacity;
}
} // namespace brevant::GradientStops

namespace {

// Compares each coordinate to within 1e-9, since the points come out of sines, cosines and square
// roots. `what` names the failing case.
void expectNear(const QPointF& a, const QPointF& b, const char* what)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

} // namespace

TEST(GradientStops, InvalidListsReadAsTheDefaults)
{
    // Each text breaks one rule: too few stops, a repeated ID, a position or opacity outside 0 to
    // 1, a colour that is not six hex digits, an ID with a space, a missing position or colour, an
    // entry that is no object, a top level that is no array, and text that is not JSON. One bad
    // entry costs the whole list, even when the others are good.
    const char* refused[] = {
        R"([{"id":"a","position":0,"color":"#000000"}])",
        R"([{"id":"a","position":0,"color":"#000000"},{"id":"a","position":1,"color":"#000000"}])",
        R"([{"id":"a","position":0,"color":"#000000"},{"id":"b","position":1.5,"color":"#000000"}])",
        R"([{"id":"a","position":-0.1,"color":"#000000"},{"id":"b","position":1,"color":"#000000"}])",
        R"([{"id":"a","position":0,"color":"#000000","opacity":1.2},{"id":"b","position":1,"color":"#000000"}])",
        R"([{"id":"a","position":0,"color":"#000"},{"id":"b","position":1,"color":"#000000"}])",
        R"([{"id":"a","position":0,"color":"red"},{"id":"b","position":1,"color":"#000000"}])",
        R"([{"id":"a b","position":0,"color":"#000000"},{"id":"b","position":1,"color":"#000000"}])",
        R"([{"id":"a","color":"#000000"},{"id":"b","position":1,"color":"#000000"}])",
        R"([{"id":"a","position":0},{"id":"b","position":1,"color":"#000000"}])",
        R"([{"id":"a","position":0,"color":"#000000"},7])",
        R"({"id":"a"})",
        R"(not json)",
        "",
    };
    for (const char* text : refused)
        EXPECT_EQ(GradientStops::read(withStops(QString::fromUtf8(text))), fallback) << text;
    // 64 stops is the most a list may hold, so 65 well-formed ones still read as the defaults.
    EXPECT_EQ(GradientStops::read(withStops(stopsText(65))), fallback);
    EXPECT_EQ(GradientStops::read(withStops(stopsText(64))).size(), 64);
    EXPECT_EQ(GradientStops::read(withStops(stopsText(2))).size(), 2);

    // Over 32,768 bytes is refused whatever it holds; the limit itself is accepted.
    QString padded = stopsText(2);
    // Spaces after the opening bracket are plain JSON whitespace, so they change the length and
    // not the content. The text is ASCII, so its size in UTF-16 units equals its size in bytes.
    padded.insert(1, QString(GradientStops::maximumBytes - padded.size(), u' '));
    ASSERT_EQ(padded.toUtf8().size(), GradientStops::maximumBytes);
    EXPECT_EQ(GradientStops::read(withStops(padded)).size(), 2);
    // The defaults are two stops as well, so the size alone would not show that the padded list
    // was accepted.
    EXPECT_NE(GradientStops::read(withStops(padded)), fallback);
    // One more space makes the text maximumBytes + 1 long.
    padded.insert(1, u' ');
    EXPECT_EQ(GradientStops::read(withStops(padded)), fallback);
}

TEST(GradientStops, ReadingFillsIDsOpacityAndOrder)
{
    // Missing IDs are numbered by place in the list before sorting: the stop at 0.8 comes first
    // and becomes stop-0, the one at 0.2 becomes stop-1 and then sorts to the front. The two stops
    // at 0.5 keep their order, a missing opacity reads as 1, and colours come back in upper case.
    const auto stops = GradientStops::read(withStops(QStringLiteral(
        R"([{"position":0.8,"color":"#a0b1c2"},{"position":0.2,"color":"#000000","opacity":0.5},{"id":"x","position":0.5,"color":"#FFFFFF"},{"id":"y","position":0.5,"color":"#FFFFFF"}])")));
    ASSERT_EQ(stops.size(), 4);
    EXPECT_EQ(stops[0], (GradientStop{QStringLiteral("stop-1"), 0.2, QStringLiteral("#000000"), 0.5}));
    EXPECT_EQ(stops[1].id, QStringLiteral("x"));
    EXPECT_EQ(stops[2].id, QStringLiteral("y"));
    EXPECT_EQ(stops[3], (GradientStop{QStringLiteral("stop-0"), 0.8, QStringLiteral("#A0B1C2"), 1}));
}

TEST(GradientStops, DefaultStops)
{
    struct Case {
        const char* node;
        const char* first;
        const char* last;
    };
    // The first default comes from gradientStart, else the fill, else "#203B30"; the last from
    // gradientEnd, else "#E6EDB5". Text in gradientStart and gradientEnd is passed on as it
    // stands, so "#abc" and "tomato" survive here although a stop list would refuse them. A value
    // that is no string, such as 5, counts as missing.
    const Case cases[] = {
        {R"({})", "#203B30", "#E6EDB5"},
        {R"({"fill":"#FFFFFF"})", "#FFFFFF", "#E6EDB5"},
        {R"({"fill":"#FFFFFF","gradientStart":"#abc","gradientEnd":"tomato"})", "#abc", "tomato"},
        {R"({"fill":"#FFFFFF","gradientStart":5})", "#FFFFFF", "#E6EDB5"},
    };
    for (const Case& c : cases) {
        const auto stops = GradientStops::read(node(c.node));
        ASSERT_EQ(stops.size(), 2);
        EXPECT_EQ(stops[0].color, QString::fromLatin1(c.first)) << c.node;
        EXPECT_EQ(stops[1].color, QString::fromLatin1(c.last)) << c.node;
        EXPECT_EQ(stops[0].id, QStringLiteral("start"));
        EXPECT_EQ(stops[1].position, 1);
    }
}

TEST(GradientStops, Sampling)
{
    // Colours mix weighted by opacity. Halfway, at 0.5, the clear blue adds nothing, so the result
    // stays pure red at opacity 0.5 and does not turn purple.
    const QList<GradientStop> redToClearBlue{{QStringLiteral("a"), 0.2, QStringLiteral("#FF0000"), 1},
                                             {QStringLiteral("b"), 0.8, QStringLiteral("#0000FF"), 0}};
    // With both opacities 0 there is no weight to divide by, so the colours mix plainly: 255 / 2
    // rounds to 128, hex 80, in red and in blue.
    const QList<GradientStop> clear{{QStringLiteral("a"), 0, QStringLiteral("#FF0000"), 0},
                                    {QStringLiteral("b"), 1, QStringLiteral("#0000FF"), 0}};
    // Two stops share 0.5, and sampling there takes the later one. At 0.75 the mix runs from that
    // stop to the last: (32 + 255) / 2 = 143.5, which rounds to 144, hex 90.
    const QList<GradientStop> stacked{{QStringLiteral("a"), 0, QStringLiteral("#000000"), 1},
                                      {QStringLiteral("b"), 0.5, QStringLiteral("#101010"), 1},
                                      {QStringLiteral("c"), 0.5, QStringLiteral("#202020"), 1},
                                      {QStringLiteral("d"), 1, QStringLiteral("#FFFFFF"), 1}};
    // `stops` is a reference, so the lists above have to outlive the table.
    struct Case {
        const QList<GradientStop>& stops;
        double at;
        GradientStop expected;
    };
    // Between 0 and the first stop the first colour holds, and past the last stop the last one. A
    // position outside 0 to 1 is clamped in the result too: -0.3 comes back as 0 and 1.7 as 1.
    const Case cases[] = {
        {redToClearBlue, 0.5, {QStringLiteral("n"), 0.5, QStringLiteral("#FF0000"), 0.5}},
        {redToClearBlue, 0.1, {QStringLiteral("n"), 0.1, QStringLiteral("#FF0000"), 1}},
        {redToClearBlue, 0.9, {QStringLiteral("n"), 0.9, QStringLiteral("#0000FF"), 0}},
        {redToClearBlue, -0.3, {QStringLiteral("n"), 0, QStringLiteral("#FF0000"), 1}},
        {redToClearBlue, 1.7, {QStringLiteral("n"), 1, QStringLiteral("#0000FF"), 0}},
        {clear, 0.5, {QStringLiteral("n"), 0.5, QStringLiteral("#800080"), 0}},
        {stacked, 0.5, {QStringLiteral("n"), 0.5, QStringLiteral("#202020"), 1}},
        {stacked, 0.75, {QStringLiteral("n"), 0.75, QStringLiteral("#909090"), 1}},
    };
    for (const Case& c : cases) {
        const GradientStop s = GradientStops::sample(c.stops, c.at, QStringLiteral("n"));
        EXPECT_EQ(s.id, c.expected.id);
        EXPECT_EQ(s.position, c.expected.position) << c.at;
        EXPECT_EQ(s.color, c.expected.color) << c.at;
        EXPECT_NEAR(s.opacity, c.expected.opacity, 1e-12) << c.at;
    }
}

TEST(GradientStops, EncodeThenReadRoundTrips)
{
    // Given out of order and with a lower-case colour, so that the round trip also shows what
    // reading changes: the order and the letter case, but neither the IDs, the positions nor the
    // opacities.
    const QList<GradientStop> stops{{QStringLiteral("b"), 0.7, QStringLiteral("#abcdef"), 0.25},
                                    {QStringLiteral("a"), 0.1, QStringLiteral("#000000"), 1}};
    const QString text = GradientStops::encode(stops);
    EXPECT_FALSE(text.contains(u'\n'));
    const auto read = GradientStops::read(withStops(text));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], stops[1]);
    EXPECT_EQ(read[1], (GradientStop{QStringLiteral("b"), 0.7, QStringLiteral("#ABCDEF"), 0.25}));
}

TEST(GradientGeometry, Points)
{
    struct Case {
        const char* node;
        QPointF start, center, end;
    };
    // Half the length of a 45 degree gradient across 200 x 100: the box measures (200 + 100) *
    // sqrt(0.5) = 212.1 along that direction, half of it 106.1. Each coordinate then moves by
    // 106.1 * sqrt(0.5) = 75, so the line runs from (25, -25) to (175, 125).
    const double h45 = 0.5 * 300 * std::sqrt(0.5);
    // An empty node acts as a 1 x 1 box with its gradient pointing down. A radial gradient reaches
    // half the longer side, 100, at either angle, which is why it leaves the box at 90 degrees.
    // Scales of 0 and -3 both end up at 0.001, giving 100 * 0.001 = 0.1 either side of the centre,
    // so start and end never fall together.
    const Case cases[] = {
        {R"({})", {0.5, 0}, {0.5, 0.5}, {0.5, 1}},
        {R"({"width":200,"height":100})", {100, 0}, {100, 50}, {100, 100}},
        {R"({"width":200,"height":100,"gradientAngle":0})", {0, 50}, {100, 50}, {200, 50}},
        {R"({"width":200,"height":100,"gradientAngle":45})",
         {100 - h45 * std::sqrt(0.5), 50 - h45 * std::sqrt(0.5)},
         {100, 50},
         {100 + h45 * std::sqrt(0.5), 50 + h45 * std::sqrt(0.5)}},
        {R"({"width":200,"height":100,"gradientType":"radial","gradientAngle":0})", {0, 50}, {100, 50}, {200, 50}},
        {R"({"width":200,"height":100,"gradientType":"radial","gradientAngle":90})", {100, -50}, {100, 50}, {100, 150}},
        {R"({"width":200,"height":100,"gradientAngle":0,"gradientScale":0})", {99.9, 50}, {100, 50}, {100.1, 50}},
        {R"({"width":200,"height":100,"gradientAngle":0,"gradientScale":-3,"gradientCenterX":0})",
         {-0.1, 50},
         {0, 50},
         {0.1, 50}},
    };
    for (const Case& c : cases) {
        const auto p = GradientGeometry::points(node(c.node));
        expectNear(p.start, c.start, c.node);
        expectNear(p.center, c.center, c.node);
        expectNear(p.end, c.end, c.node);
    }
}

TEST(GradientGeometry, PageAndLocalSpace)
{
    // Local points count from the node's own top-left corner before turning. That corner lies
    // (-50, -25) from the centre, and a clockwise quarter turn with y pointing down makes it (25,
    // -50), hence (85, -5) on the page.
    const QJsonObject n = node(R"({"x":10,"y":20,"width":100,"height":50,"rotation":90})");
    // Turning clockwise by 90 degrees about the centre (60, 45): the local top-left
    // corner lands at the top right of the turned frame.
    expectNear(GradientGeometry::page({0, 0}, n), {85, -5}, "page");
    expectNear(GradientGeometry::local({85, -5}, n), {0, 0}, "local");
    const QPointF q(33.3, 71.2);
    expectNear(GradientGeometry::page(GradientGeometry::local(q, n), n), q, "round trip");
}

TEST(GradientGeometry, HitTesting)
{
    // A 200 x 100 linear gradient pointing right at the page origin, zoom 1, tolerance 10:
    // start (0, 50), end (200, 50); stop markers 16 below the line.
    const QJsonObject linear = node(R"({"width":200,"height":100,"gradientType":"linear","gradientAngle":0})");
    struct Case {
        QPointF at;
        // 0 is the centre or the line, 1 the start handle, 2 the end handle, and 100 + i the
        // marker of stop i. The nodes here hold no stops, so the markers are those of the two
        // default ones.
        std::optional<int> code;
    };
    const Case cases[] = {
        {{0, 66}, 100}, // the first stop's marker, over the start handle's reach
        {{200, 62}, 101}, // the last stop's marker beats the end handle
        {{200, 50}, 2},
        {{3, 48}, 1},
        {{100, 50}, 0},
        {{60, 55}, 0}, // on the line, 5 away
        {{60, 57}, std::nullopt}, // 0.7 r from the line
        {{300, 300}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradientGeometry::hit(c.at, linear, 1, 10), c.code) << c.at.x() << "," << c.at.y();

    const QJsonObject radial = node(R"({"width":200,"height":100,"gradientType":"radial","gradientAngle":0})");
    // The radial start handle (the mirror of the end) is never offered: a point there
    // falls through to the line test, which only runs from the centre outwards.
    EXPECT_EQ(GradientGeometry::hit({0, 50}, radial, 1, 10), std::nullopt);
    EXPECT_EQ(GradientGeometry::hit({200, 50}, radial, 1, 10), 2);
    // At a tiny zoom the markers sit 16 / 0.005 = 3200 below the line and catch points
    // 10 / 0.005 = 2000 page units away.
    EXPECT_EQ(GradientGeometry::hit({1900, 3250}, linear, 0.001, 10), 100);
    // A zoom of 0.001 is treated as 0.005. The point before this one, at x 1900, is in reach of
    // both markers and goes to the first, although the second is nearer (1700 against 1900). This
    // one is 2100 from the first marker, out of reach, so the second gets it.
    EXPECT_EQ(GradientGeometry::hit({2100, 3250}, linear, 0.001, 10), 101);
}

TEST(GradientGeometry, ProjectionAndStopPoints)
{
    // The projection is the share of the way along the gradient, whatever the distance to the
    // side: x 50 of 200 gives 0.25. It is not clamped, so a point before the start is negative. A
    // radial gradient counts from the centre, so x 150 is (150 - 100) / 100 = 0.5.
    const QJsonObject linear = node(R"({"width":200,"height":100,"gradientAngle":0})");
    EXPECT_NEAR(GradientGeometry::projection({50, 80}, linear), 0.25, 1e-12);
    EXPECT_NEAR(GradientGeometry::projection({-100, 0}, linear), -0.5, 1e-12);
    const QJsonObject radial = node(R"({"width":200,"height":100,"gradientType":"radial","gradientAngle":0})");
    EXPECT_NEAR(GradientGeometry::projection({150, 50}, radial), 0.5, 1e-12);
    // At zoom 2 the markers sit 16 / 2 = 8 page units below the line, at y 58.
    const auto points = GradientGeometry::stopPoints(linear, 2);
    ASSERT_EQ(points.size(), 2);
    expectNear(points[0], {0, 58}, "first stop");
    expectNear(points[1], {200, 58}, "last stop");
}

TEST(GradientGeometry, DraggingHandlesAndStops)
{
    const QJsonObject linear = node(
        R"({"width":200,"height":100,"gradientType":"linear","gradientAngle":0,"gradientStops":"[{\"id\":\"a\",\"position\":0,\"color\":\"#000000\",\"opacity\":1},{\"id\":\"b\",\"position\":0.5,\"color\":\"#FFFFFF\",\"opacity\":1}]"})");
    // A stop dragged far past the end clamps to 1 and changes places by the sort.
    const QJsonObject moved = GradientGeometry::values(linear, 100, {0, 66}, {5000, 66}, false);
    const auto stops = GradientStops::read(
        QJsonObject{{QStringLiteral("gradientStops"), moved.value(QStringLiteral("gradientStops"))}});
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[1].id, QStringLiteral("a"));
    EXPECT_EQ(stops[1].position, 1);
    // Code 102 names a third stop, and the node has two, so there is nothing to change.
    EXPECT_TRUE(GradientGeometry::values(linear, 102, {0, 0}, {1, 1}, false).isEmpty());

    // The end dragged to 10 degrees above the start's horizontal snaps to -15 degrees.
    const double r = 200;
    // The point keeps the gradient's length of 200, so the angle is what the drag changes. With y
    // pointing down, an angle above the horizontal is negative.
    const QPointF target(r * std::cos(-10 * std::numbers::pi / 180), 50 + r * std::sin(-10 * std::numbers::pi / 180));
    const QJsonObject snapped = GradientGeometry::values(linear, 2, {200, 50}, target, true);
    EXPECT_NEAR(snapped.value(QStringLiteral("gradientAngle")).toDouble(), -15, 1e-9);

    // The start handle moves with the end fixed; the centre is the new midpoint.
    const QJsonObject start = GradientGeometry::values(linear, 1, {0, 50}, {100, 50}, false);
    EXPECT_NEAR(start.value(QStringLiteral("gradientCenterX")).toDouble(), 0.75, 1e-12);
    EXPECT_NEAR(start.value(QStringLiteral("gradientCenterY")).toDouble(), 0.5, 1e-12);
    EXPECT_NEAR(start.value(QStringLiteral("gradientAngle")).toDouble(), 0, 1e-12);
    EXPECT_NEAR(start.value(QStringLiteral("gradientScale")).toDouble(), 0.5, 1e-12);

    // The centre moves by (20, -10) to (120, 40), or 0.6 and 0.4 of the box. The last argument
    // asks for snapping, which leaves a moved centre alone.
    const QJsonObject centre = GradientGeometry::values(linear, 0, {100, 50}, {120, 40}, true);
    EXPECT_NEAR(centre.value(QStringLiteral("gradientCenterX")).toDouble(), 0.6, 1e-12);
    EXPECT_NEAR(centre.value(QStringLiteral("gradientCenterY")).toDouble(), 0.4, 1e-12);

    // A radial end keeps the centre and measures its radius against half the extent.
    const QJsonObject radial = node(R"({"width":200,"height":100,"gradientType":"radial","gradientAngle":0})");
    // The new end lies 150 straight below the centre (100, 50): angle 90, and 150 / 100 = 1.5 as
    // the scale.
    const QJsonObject grown = GradientGeometry::values(radial, 2, {200, 50}, {100, 200}, false);
    EXPECT_NEAR(grown.value(QStringLiteral("gradientCenterX")).toDouble(), 0.5, 1e-12);
    EXPECT_NEAR(grown.value(QStringLiteral("gradientAngle")).toDouble(), 90, 1e-12);
    EXPECT_NEAR(grown.value(QStringLiteral("gradientScale")).toDouble(), 1.5, 1e-12);
}

TEST(GradientGeometry, ValidityAndChangeDetection)
{
    struct Case {
        const char* node;
        bool valid;
    };
    // Flags go by truthiness as in JavaScript: 0 switches the fill off, 1 locks the node, and the
    // text "false" counts as true. A missing fillEnabled leaves the fill on, while a missing
    // gradientType means there is no gradient to edit.
    const Case cases[] = {
        {R"({"gradientType":"linear"})", true},
        {R"({"gradientType":"radial","fillEnabled":true})", true},
        {R"({"gradientType":"none"})", false},
        {R"({})", false},
        {R"({"gradientType":"linear","fillEnabled":false})", false},
        {R"({"gradientType":"linear","fillEnabled":0})", false},
        {R"({"gradientType":"linear","fillEnabled":"false"})", true},
        {R"({"gradientType":"linear","locked":1})", false},
        {R"({"gradientType":"linear","hidden":true})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradientGeometry::valid(node(c.node)), c.valid) << c.node;

    // The name plays no part in the comparison, so renaming a node is no change to its gradient;
    // gaining a stop list is one.
    const QJsonObject a = node(R"({"name":"a","gradientAngle":30})");
    EXPECT_TRUE(GradientGeometry::unchanged(a, node(R"({"name":"b","gradientAngle":30})")));
    EXPECT_FALSE(GradientGeometry::unchanged(a, node(R"({"name":"a","gradientAngle":30,"gradientStops":"[]"})")));
}
