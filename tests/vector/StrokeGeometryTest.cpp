/*
 * Checks how strokes become geometry, paint and SVG, and the path boolean operations on filled
 * regions. Most tests parse a JSON node, build its shape with StrokeGeometry::path and hand both
 * to outline, draw or svg. Outlines are judged by covered area, bounds and number of separate
 * pieces, drawings by single pixels, and SVG by its exact text. An inside or outside stroke is
 * made at double width and cut back to one side of the shape, which is why dash lengths, bounds
 * and holes get cases of their own.
 */
#include "vector/StrokeGeometry.h"

#include "Coverage.h"
#include "TestNodes.h"
#include "vector/PathBoolean.h"

#include <QImage>
#include <QJsonDocument>
#include <QPainterPathStroker>
#include <QPainter>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <numbers>

using namespace brevant;

TEST(StrokeGeometry, AlignmentAndFillRule)
{
    struct Case {
        const char* node;
        bool canAlign;
        const char* alignment;
        const char* fillRule;
    };
    // Alignment needs every subpath closed: in the third case only the second of two lines ends in
    // Z, so the requested "outside" falls back to "center". Rectangles default to "inside" and
    // paths to "center", and an unknown name such as "sideways" gives the default of the kind.
    // Paths with brush samples default to the nonzero rule instead of evenodd, and an unknown rule
    // does not change that.
    const Case cases[] = {
        {R"~({"kind":"path","path":"M 0 0 L 10 0 L 10 10 Z"})~", true, "center", "evenodd"},
        {R"~({"kind":"path","path":"M 0 0 L 10 0 L 10 10 Z","strokeAlignment":"outside"})~", true, "outside",
         "evenodd"},
        {R"~({"kind":"path","path":"M 0 0 L 10 0 M 20 0 L 30 0 Z","strokeAlignment":"outside"})~", false, "center",
         "evenodd"},
        {R"~({"kind":"path","path":""})~", false, "center", "evenodd"},
        {R"~({"kind":"rect"})~", true, "inside", "evenodd"},
        {R"~({"kind":"rect","strokeAlignment":"sideways"})~", true, "inside", "evenodd"},
        {R"~({"kind":"ellipse","strokeAlignment":"center","fillRule":"nonzero"})~", true, "center", "nonzero"},
        {R"~({"kind":"path","path":"M 0 0 L 1 1 Z","brushSamples":"[1]","fillRule":"bogus"})~", true, "center",
         "nonzero"},
    };
    for (const Case& c : cases) {
        const QJsonObject n = node(c.node);
        EXPECT_EQ(StrokeGeometry::canAlign(n), c.canAlign) << c.node;
        EXPECT_EQ(StrokeGeometry::alignment(n), QString::fromLatin1(c.alignment)) << c.node;
        EXPECT_EQ(StrokeGeometry::fillRule(n), QString::fromLatin1(c.fillRule)) << c.node;
    }
}

TEST(StrokeGeometry, Padding)
{
    struct Case {
        const char* node;
        double scale;
        double padding;
    };
    // Padding is how far ink may reach past the box, scaled and then rounded up: 2 · 0.5 · 1.5 =
    // 1.5 becomes 2 for a round join. A mitered path allows for its longest spike, half the width
    // times the limit, so 1 · 10 = 10. An arrow of width 2 needs 8, even on an inside stroke, and
    // the larger need wins, hence 10 with a miter join. A miter limit below 1 counts as 1, and a
    // width given as a string counts as no stroke.
    const Case cases[] = {
        {R"~({"kind":"rect","strokeWidth":4})~", 1, 0},
        {R"~({"kind":"rect","strokeWidth":4,"strokeAlignment":"center"})~", 1.5, 3},
        {R"~({"kind":"rect","strokeWidth":4,"strokeAlignment":"outside"})~", 1.5, 6},
        {R"~({"kind":"image","strokeWidth":4,"strokeAlignment":"outside"})~", 2, 8},
        {R"~({"kind":"text","strokeWidth":4,"strokeAlignment":"outside"})~", 2, 0},
        {R"~({"kind":"path","path":"M 0 0 L 5 5","strokeWidth":2})~", 1, 10},
        {R"~({"kind":"path","path":"M 0 0 L 5 5","strokeWidth":2,"strokeJoin":"round"})~", 1.5, 2},
        {R"~({"kind":"path","path":"M 0 0 L 5 5","strokeWidth":2,"strokeJoin":"round","strokeEnd":"arrow"})~", 1, 8},
        {R"~({"kind":"path","path":"M 0 0 L 5 5","strokeWidth":2,"strokeEnd":"arrow"})~", 1, 10},
        {R"~({"kind":"path","path":"M 0 0 L 5 5 Z","strokeWidth":2,"strokeAlignment":"inside","strokeEnd":"arrow"})~",
         1, 8},
        {R"~({"kind":"path","path":"M 0 0 L 5 5 Z","strokeWidth":2,"strokeAlignment":"inside"})~", 1, 0},
        {R"~({"kind":"path","path":"M 0 0 L 5 5 Z","strokeWidth":2,"strokeAlignment":"outside","strokeMiterLimit":0.5})~",
         1, 2},
        {R"~({"kind":"path","path":"M 0 0 L 5 5","strokeWidth":"2"})~", 1, 0},
        {R"~({"kind":"text","strokeWidth":3,"brushProcedural":true,"strokeAlignment":"inside"})~", 1.5, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrokeGeometry::padding(node(c.node), c.scale), c.padding) << c.node;
}

TEST(StrokeGeometry, PathScalesPathUnitsToTheBox)
{
    // Each axis has its own factor, here 200/100 = 2 across and 25/50 = 0.5 down, so a path may be
    // stretched unevenly.
    const QPainterPath p = StrokeGeometry::path(
        node(R"~({"kind":"path","path":"M 0 0 L 100 50","width":200,"height":25,"pathWidth":100,"pathHeight":50})~"));
    EXPECT_EQ(p.boundingRect(), QRectF(0, 0, 200, 25));
    // Without a path box the box is the path box; a zero one counts as 1.
    EXPECT_EQ(StrokeGeometry::path(node(R"~({"kind":"path","path":"M 0 0 L 100 50","width":100,"height":50})~"))
                  .boundingRect(),
              QRectF(0, 0, 100, 50));
    EXPECT_EQ(StrokeGeometry::path(
                  node(R"~({"kind":"path","path":"M 0 0 L 1 1","width":10,"height":10,"pathWidth":0,"pathHeight":0})~"))
                  .boundingRect(),
              QRectF(0, 0, 10, 10));
    // Unparseable data falls back to the box.
    EXPECT_EQ(StrokeGeometry::path(node(R"~({"kind":"path","path":"m 0 0","width":30,"height":20})~")).boundingRect(),
              QRectF(0, 0, 30, 20));
    // A negative height is taken as 0, not mirrored.
    EXPECT_EQ(StrokeGeometry::path(node(R"~({"kind":"ellipse","width":30,"height":-20})~")).boundingRect(),
              QRectF(0, 0, 30, 0));
}

TEST(StrokeGeometry, AlignedOutlinesAreTheRightRegions)
{
    // Expected areas: rectangle 100 x 50, width 4: inside 5000 - 92 x 42, outside with
    // miter corners 108 x 58 - 5000, centre 104 x 54 - 96 x 46.
    // Ellipse 100 x 50 (perimeter P, half axes 50 and 25), width 4: inside P·4 - π·16,
    // outside P·4 + π·16, centre P·4.
    const double pi = std::numbers::pi;
    // Ramanujan's approximation for half axes 50 and 25, about 242.2. Its error is far below the
    // tolerance used for the areas.
    const double perimeter = pi * (3 * 75 - std::sqrt((3 * 50 + 25) * (50 + 3 * 25)));
    struct Case {
        const char* node;
        double area;
        QRectF bounds;
    };
    // With the hole, the bands add up from both edges. Inside: 10000 - 96² = 784 along the outer
    // edge plus 54² - 2500 = 416 around the hole, 1200 in all. Outside: 816 beyond the outer edge
    // plus 384 within the hole, also 1200. The bounds alone would not reveal a band on the wrong
    // side of the hole, but a different area would.
    const Case cases[] = {
        {R"~({"kind":"rect","width":100,"height":50,"strokeWidth":4})~", 5000 - 92 * 42, QRectF(0, 0, 100, 50)},
        {R"~({"kind":"rect","width":100,"height":50,"strokeWidth":4,"strokeAlignment":"outside"})~", 108 * 58 - 5000,
         QRectF(-4, -4, 108, 58)},
        {R"~({"kind":"rect","width":100,"height":50,"strokeWidth":4,"strokeAlignment":"center"})~", 104 * 54 - 96 * 46,
         QRectF(-2, -2, 104, 54)},
        {R"~({"kind":"ellipse","width":100,"height":50,"strokeWidth":4})~", perimeter * 4 - pi * 16,
         QRectF(0, 0, 100, 50)},
        {R"~({"kind":"ellipse","width":100,"height":50,"strokeWidth":4,"strokeAlignment":"outside"})~",
         perimeter * 4 + pi * 16, QRectF(-4, -4, 108, 58)},
        {R"~({"kind":"ellipse","width":100,"height":50,"strokeWidth":4,"strokeAlignment":"center"})~", perimeter * 4,
         QRectF(-2, -2, 104, 54)},
        // A closed path with a hole under the even-odd rule: the inside stroke runs
        // inside the ring on both of its edges.
        {R"~({"kind":"path","width":100,"height":100,"strokeWidth":2,"strokeAlignment":"inside",
             "path":"M 0 0 L 100 0 L 100 100 L 0 100 Z M 25 25 L 75 25 L 75 75 L 25 75 Z"})~",
         (10000 - 96 * 96) + (54 * 54 - 2500), QRectF(0, 0, 100, 100)},
        {R"~({"kind":"path","width":100,"height":100,"strokeWidth":2,"strokeAlignment":"outside",
             "path":"M 0 0 L 100 0 L 100 100 L 0 100 Z M 25 25 L 75 25 L 75 75 L 25 75 Z"})~",
         (104 * 104 - 10000) + (2500 - 46 * 46), QRectF(-2, -2, 104, 104)},
    };
    for (const Case& c : cases) {
        const QJsonObject n = node(c.node);
        // outline() returns an optional, and value() throws when it is empty, so a stroke that
        // could not be cut fails the test here instead of passing as an empty path.
        const QPainterPath outline = StrokeGeometry::outline(StrokeGeometry::path(n), n).value();
        // The tolerance is relative, 1.2 % of the area, so about 14 for the first rectangle's
        // 1136. The bounds below are held much tighter, to 0.05 units.
        EXPECT_NEAR(coveredArea(outline), c.area, c.area * 0.012) << c.node;
        const QRectF b = outline.boundingRect();
        EXPECT_NEAR(b.left(), c.bounds.left(), 0.05) << c.node;
        EXPECT_NEAR(b.top(), c.bounds.top(), 0.05) << c.node;
        EXPECT_NEAR(b.right(), c.bounds.right(), 0.05) << c.node;
        EXPECT_NEAR(b.bottom(), c.bounds.bottom(), 0.05) << c.node;
    }
}

TEST(StrokeGeometry, InsideOutlineKeepsTheShapesOwnCurves)
{
    // The inner edge of an outside stroke is the ellipse itself, kept as curves rather
    // than flattened, so fill and stroke meet without a seam at any zoom.
    const QJsonObject n =
        node(R"~({"kind":"ellipse","width":100,"height":50,"strokeWidth":4,"strokeAlignment":"outside"})~");
    const QPainterPath outline = StrokeGeometry::outline(StrokeGeometry::path(n), n).value();
    int curves = 0;
    // Qt stores a cubic curve as one CurveToElement followed by two data elements, so this counts
    // whole curves. Qt builds an ellipse from four of them; a flattened edge would have none.
    for (int i = 0; i < outline.elementCount(); ++i)
        curves += outline.elementAt(i).type == QPainterPath::CurveToElement;
    EXPECT_GE(curves, 4);
    // Every point of the ellipse boundary lies on the outline's edge: just inside is
    // not covered, just outside is.
    for (int i = 0; i < 36; ++i) {
        const double t = i * std::numbers::pi / 18;
        const QPointF on(50 + 50 * std::cos(t), 25 + 25 * std::sin(t));
        // The gradient of the ellipse equation at this point, which is perpendicular to the edge.
        // The direction from the centre would not be, except at the ends of the axes. It is scaled
        // to length 1 so that the step of 0.05 is a true distance.
        const QPointF normal(std::cos(t) / 50, std::sin(t) / 25);
        const QPointF unit = normal / std::hypot(normal.x(), normal.y());
        // Qt's four-curve ellipse strays from the true one by up to 0.03 % of the radius.
        EXPECT_FALSE(outline.contains(on - unit * 0.05)) << i;
        EXPECT_TRUE(outline.contains(on + unit * 0.05)) << i;
    }
}

TEST(StrokeGeometry, DashLengthsAreDocumentUnits)
{
    // A 100-unit line, dashes of 10 with gaps of 5: seven dashes, each 10 long, whatever
    // the width and whether the stroke is doubled for alignment.
    struct Case {
        const char* node;
    };
    const Case cases[] = {
        {R"~({"kind":"path","path":"M 0 0 L 100 0","width":100,"height":0,"strokeWidth":4,"strokeDash":10,"strokeGap":5})~"},
        {R"~({"kind":"path","path":"M 0 0 L 100 0","width":100,"height":0,"strokeWidth":0.5,"strokeDash":10,"strokeGap":5})~"},
        {R"~({"kind":"rect","width":100,"height":100,"strokeWidth":3,"strokeDash":10,"strokeGap":5})~"},
    };
    for (const Case& c : cases) {
        const QJsonObject n = node(c.node);
        const QPainterPath outline = StrokeGeometry::outline(StrokeGeometry::path(n), n).value();
        const QList<QPolygonF> fragments = outline.toSubpathPolygons();
        // An ASSERT, since front() below must not be called on an empty list.
        ASSERT_GE(fragments.size(), 7) << c.node;
        const QRectF first = fragments.front().boundingRect();
        // The longer side of the first piece is the dash length as long as the stroke is thinner
        // than 10. On the rectangle, whose stroke is inside and therefore doubled before cutting,
        // a pattern scaled by the doubled width would give 20.
        EXPECT_NEAR(std::max(first.width(), first.height()), 10, 1e-6) << c.node;
    }
    const QJsonObject line = node(cases[0].node);
    // Dashes start at 0, 15, 30 and so on up to 90, and the last ends exactly at 100, which makes
    // seven.
    EXPECT_EQ(StrokeGeometry::outline(StrokeGeometry::path(line), line).value().toSubpathPolygons().size(), 7);

    // The offset moves the pattern by document units too.
    QJsonObject shifted = line;
    // An offset of 5 starts the line halfway through a dash of 10, so the first piece is only 5
    // long.
    shifted.insert(QStringLiteral("strokeDashOffset"), 5);
    const QList<QPolygonF> fragments =
        StrokeGeometry::outline(StrokeGeometry::path(shifted), shifted).value().toSubpathPolygons();
    EXPECT_NEAR(fragments.front().boundingRect().width(), 5, 1e-6);
}

TEST(StrokeGeometry, DotsAreDrawnOneLineWidthAcross)
{
    const QJsonObject n =
        node(R"~({"kind":"path","path":"M 0 0 L 100 0","width":100,"strokeStyle":"dotted","strokeWidth":2})~");
    const QPainterPath outline = StrokeGeometry::outline(StrokeGeometry::path(n), n).value();
    // Dots every 4 units along 100 units: 26 dots of radius 1 (with no style list
    // installed "dotted" is unknown, so this runs with the test's option source).
    EXPECT_NEAR(coveredArea(outline, 16), 26 * std::numbers::pi, 26 * std::numbers::pi * 0.05);
}

TEST(StrokeGeometry, DashPatternsThatCannotShowAreDrawnSolid)
{
    const double nan = std::nan("");
    struct Case {
        QList<double> pattern;
        double width;
        double length;
        QList<double> drawn;
    };
    // An empty result means a solid line. The pattern must repeat over at least a tenth of the
    // width: at width 2, 0.1 + 0.1 = 0.2 just passes and 0.19 does not. At most ten thousand
    // dashes are laid: 50000 / 5 repeats of {3, 2} reach that limit, and {3, 1, 0, 1} reaches it
    // at half the length because each repeat holds two dashes. Negative lengths become 0, and a
    // pattern whose gaps are all 0 is solid.
    const Case cases[] = {
        {{6, 4}, 2, 100, {6, 4}},
        {{6}, 2, 100, {6, 6}}, // an odd pattern repeats
        {{0, 4}, 2, 100, {0, 4}}, // dots
        {{6, -1, 2, 3}, 2, 100, {6, 0, 2, 3}},
        {{6, 0, 0, 0}, 2, 100, {}}, // dashes that touch are one line
        {{6, 0}, 0.5, 100, {}},
        {{0.1, 0.1}, 2, 100, {0.1, 0.1}}, // a tenth of the width
        {{0.1, 0.09}, 2, 100, {}},
        {{1e-9, 1e-9}, 2, 100, {}},
        {{3, 2}, 1, 50000, {3, 2}}, // ten thousand dashes
        {{3, 2}, 1, 50010, {}},
        {{3, 1, 0, 1}, 1, 25000, {3, 1, 0, 1}},
        {{3, 1, 0, 1}, 1, 25010, {}},
        {{4, nan}, 2, 100, {}},
        {{4, 4}, 0, 100, {}},
        {{4, 4}, 2, nan, {}},
        {{}, 2, 100, {}},
    };
    // List equality would fail on a NaN entry, as NaN is not equal to itself. The NaN cases can be
    // compared because each expects an empty list.
    for (const Case& c : cases)
        EXPECT_EQ(StrokeGeometry::drawnDashes(c.pattern, c.width, c.length), c.drawn)
            << c.pattern.size() << " lengths, width " << c.width << ", path " << c.length;

    StrokeGeometry::Pen pen;
    pen.width = 2;
    pen.dashes = {6, 4};
    // Qt's stroker takes dash lengths as multiples of the pen width, so {6, 4} at width 2 must be
    // passed as {3, 2}. Passing the document units would draw the dashes twice as long.
    EXPECT_EQ(StrokeGeometry::strokerDashes(pen, 100), (QList<double>{3, 2})) << "in multiples of the width";
    pen.dashes = {1e-9, 1e-9};
    EXPECT_TRUE(StrokeGeometry::strokerDashes(pen, 100).isEmpty());

    // And the outline of such a pattern on a long path is computed promptly.
    const QJsonObject n = node(
        R"~({"kind":"path","path":"M 0 0 L 100000 0 L 100000 100000","width":100000,"height":100000,"strokeWidth":1,"strokeStyle":"custom","strokeDashPattern":"1e-300, 1e-300"})~");
    // The monotonic clock, so a change of the system time cannot upset the measurement. The limit
    // of 20 seconds is wide enough for slow machines, yet laying dashes of 1e-300 along 200000
    // units would never finish within it.
    const auto begin = std::chrono::steady_clock::now();
    const QPainterPath outline = StrokeGeometry::outline(StrokeGeometry::path(n), n).value();
    EXPECT_FALSE(outline.isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    EXPECT_EQ(outline.toSubpathPolygons().size(), 1) << "solid";
}

TEST(StrokeGeometry, DashedStrokesMakeBoundedDashesAndOutlineAsDrawn)
{
    struct Style {
        const char* keys;
        bool solid; // at every width and on every shape
    };
    const Style styles[] = {
        {R"("strokeStyle":"dash-dot","strokeGap":0)", true},
        {R"("strokeStyle":"dash-dot-dot","strokeGap":0)", true},
        {R"("strokeStyle":"dash-dot","strokeGap":0.1)", false},
        {R"("strokeStyle":"dashed")", false},
        {R"("strokeStyle":"dotted")", false},
        {R"("strokeStyle":"custom","strokeDashPattern":"0.001, 0.001")", true},
        {R"("strokeStyle":"custom","strokeDashPattern":"0.05, 0.05, 0.2, 0.05")", false},
    };
    // The third shape is open, so its "inside" and "outside" strokes are drawn centred. Together
    // with the styles, widths and alignments below this makes 7 · 4 · 3 · 3 = 252 strokes.
    const char* const shapes[] = {
        R"("kind":"rect","width":1000,"height":600)",
        R"("kind":"ellipse","width":800,"height":800)",
        R"("kind":"path","path":"M 0 0 C 300 -200 700 200 1000 0 L 1000 400","width":1000,"height":400)",
        // Curves long enough for tens of thousands of dashes: Qt's dasher would lay them all.
        R"("kind":"ellipse","width":40000,"height":40000)",
    };
    const char* const alignments[] = {"inside", "outside", "center"};
    for (const Style& style : styles)
        for (const char* shape : shapes)
            for (double width : {0.5, 2.0, 20.0})
                for (const char* alignment : alignments) {
                    // The two-argument arg() fills %1 and %2 in one pass, and the calls after it
                    // fill %3 and %4 in turn. The order of the calls therefore has to follow the
                    // numbers.
                    const QString json = QStringLiteral("{%1,%2,\"strokeWidth\":%3,\"strokeAlignment\":\"%4\"}")
                                             .arg(QString::fromLatin1(shape), QString::fromLatin1(style.keys))
                                             .arg(width)
                                             .arg(QString::fromLatin1(alignment));
                    const QJsonObject n = QJsonDocument::fromJson(json.toUtf8()).object();
                    const QPainterPath shapePath = StrokeGeometry::path(n);
                    const QPainterPath centred = StrokeGeometry::centredOutline(shapePath, n);
                    // Counted before the stroke is cut to its side, because cutting can split or
                    // merge pieces and would hide how many dashes were laid.
                    const qsizetype pieces = centred.toSubpathPolygons().size();
                    // Each dash is one piece (a closed solid ring two).
                    EXPECT_LE(pieces, qsizetype(StrokeGeometry::maximumDashes) + 1) << qPrintable(json);
                    if (style.solid) {
                        EXPECT_LE(pieces, 2) << qPrintable(json);
                    }
                    const std::optional<QPainterPath> outline = StrokeGeometry::outline(shapePath, n);
                    // Only a solid band must yield an outline. For dashed strokes outline() may
                    // return nothing, so its value must not be read here without a check.
                    if (style.solid) {
                        EXPECT_TRUE(outline.has_value()) << "a solid band is always cut: " << qPrintable(json);
                    }
                }
}

TEST(StrokeGeometry, TouchingDashesAreDrawnAsTheDashesWould)
{
    // Dashes with no gaps cover what a solid line covers, so drawing that line changes
    // nothing but the count.
    for (const char* style : {"dash-dot", "dashed"}) {
        QJsonObject n = node(
            R"~({"kind":"path","path":"M 0 0 C 30 -20 70 20 100 0 L 100 40","width":100,"height":40,"strokeWidth":4,"strokeGap":0,"strokeAlignment":"center"})~");
        n.insert(QStringLiteral("strokeStyle"), QString::fromLatin1(style));
        const QPainterPath shape = StrokeGeometry::path(n);
        const StrokeGeometry::Pen pen = StrokeGeometry::pen(n);
        QPainterPathStroker dashes;
        dashes.setWidth(pen.width);
        dashes.setCapStyle(pen.cap);
        dashes.setJoinStyle(pen.join);
        QList<qreal> pattern;
        // The reference is dashed by Qt itself. Lengths are divided by the width, as the stroker
        // expects, and a gap of 0 becomes 1e-4 of the width, so that the dashes stay separate
        // entries in the pattern but all but touch.
        for (double d : pen.dashes)
            pattern.append(std::max(d / pen.width, 1e-4));
        dashes.setDashPattern(pattern);
        const QPainterPath drawn = StrokeGeometry::outline(shape, n).value();
        EXPECT_EQ(drawn.toSubpathPolygons().size(), 1) << style;
        // Neighbouring dashes can overlap at joins and curves. simplified() merges them into one
        // region, so shared parts are not measured twice.
        const QPainterPath raw = dashes.createStroke(shape).simplified();
        EXPECT_NEAR(coveredArea(drawn, 4), coveredArea(raw, 4), coveredArea(raw, 4) * 0.01) << style;
    }
}

TEST(StrokeGeometry, DrawnInsideStrokeStaysInsideTheShape)
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    struct Case {
        const char* node;
        QPoint inkAt;
        QPoint clearAt;
    };
    // The painter is moved by 10, so the left edge of the shape is at x = 10. A stroke of 3 then
    // covers x from 10 to 13 inside, 7 to 10 outside and 8.5 to 11.5 centred. Each case picks one
    // pixel column within that range and one beyond it on the side where a misplaced stroke would
    // show.
    const Case cases[] = {
        {R"~({"kind":"rect","x":0,"width":40,"height":40,"strokeWidth":3,"stroke":"#FF0000"})~", {11, 20}, {9, 20}},
        {R"~({"kind":"rect","width":40,"height":40,"strokeWidth":3,"stroke":"#FF0000","strokeAlignment":"outside"})~",
         {8, 20},
         {11, 20}},
        {R"~({"kind":"rect","width":40,"height":40,"strokeWidth":3,"stroke":"#FF0000","strokeAlignment":"center"})~",
         {9, 20},
         {12, 20}},
    };
    for (const Case& c : cases) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(10, 10);
        const QJsonObject n = node(c.node);
        StrokeGeometry::draw(StrokeGeometry::path(n), n, painter);
        painter.end();
        EXPECT_EQ(image.pixel(c.inkAt), qRgb(255, 0, 0)) << c.node;
        EXPECT_EQ(qAlpha(image.pixel(c.clearAt)), 0) << c.node;
    }
}

TEST(StrokeGeometry, DrawingAddsTheEndMarkers)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QJsonObject n = node(
        R"~({"kind":"path","path":"M 0 10 L 30 10","width":30,"height":20,"pathWidth":30,"pathHeight":20,"strokeWidth":2,"stroke":"#0000FF","strokeEnd":"triangle"})~");
    StrokeGeometry::draw(StrokeGeometry::path(n), n, painter);
    painter.end();
    // The line is 2 wide; the triangle reaches 3 widths to either side at its base.
    EXPECT_EQ(image.pixel(25, 8), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(15, 7)), 0);
    EXPECT_EQ(image.pixel(15, 10), qRgb(0, 0, 255));
}

TEST(StrokeGeometry, RenderersOnSeveralThreadsDrawTheSameStroke)
{
    // The outline is computed once and then handed out from the cache to every thread.
    const QJsonObject n = node(
        R"~({"kind":"ellipse","width":50,"height":30,"strokeWidth":3,"strokeAlignment":"outside","strokeDash":4})~");
    auto render = [&n] {
        QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(7, 9);
        StrokeGeometry::draw(StrokeGeometry::path(n), n, painter);
        return image;
    };
    // Drawn before any thread starts, so the threads compare against a result made without
    // contention. Each of the four then draws 30 times into its own image, and only the node and
    // the cached outline are shared.
    const QImage reference = render();
    std::atomic<int> different = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i)
                if (render() != reference)
                    ++different;
        });
    // Joining first makes the count final, and it also keeps the locals captured by reference
    // alive for as long as the threads use them.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(different.load(), 0);
}

TEST(StrokeGeometry, ProceduralBrushWithoutBrushEnginePaintsNothing)
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QJsonObject n = node(
        R"~({"kind":"path","path":"M 0 0 L 10 10","width":10,"height":10,"strokeWidth":4,"brushProcedural":true})~");
    StrokeGeometry::draw(StrokeGeometry::path(n), n, painter);
    painter.end();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    // The SVG form differs from an ordinary stroke: the brush mark is a filled path under the
    // nonzero rule, here with empty data and the default colour, and not a stroked copy of the
    // shape.
    EXPECT_EQ(StrokeGeometry::svg(QStringLiteral("b"), n, QStringLiteral("<path")),
              QStringLiteral(R"~(<path d="" fill="#203B30" fill-rule="nonzero"/>)~"));
}

TEST(StrokeGeometry, SVG)
{
    struct Case {
        const char* id;
        const char* node;
        const char* svg;
    };
    // The last argument of svg() is the unfinished start of the shape's element, which is reused
    // for the clip, the mask and the stroke. Inside strokes double the width and clip to the
    // shape. Outside strokes double it and mask the shape out in black on a white box, here 3
    // units larger on each side: 10 + 2 · 3 = 16. Dash lengths are not doubled, ids are escaped in
    // both places, and a width that is 0 or a string gives no text at all.
    const Case cases[] = {
        {"r1",
         R"~({"kind":"rect","width":10,"height":10,"strokeAlignment":"center","strokeWidth":2,"stroke":"#112233"})~",
         R"~(<rect fill="none" stroke="#112233" stroke-width="2.0" stroke-linecap="butt" stroke-linejoin="miter" stroke-miterlimit="10.0"/>)~"},
        {"r1", R"~({"kind":"rect","width":10,"height":10,"strokeWidth":2,"stroke":"#112233"})~",
         R"~(<defs><clipPath id="stroke-r1"><rect clip-rule="evenodd"/></clipPath></defs><rect fill="none" stroke="#112233" stroke-width="4.0" stroke-linecap="butt" stroke-linejoin="miter" stroke-miterlimit="10.0" clip-path="url(#stroke-r1)"/>)~"},
        {"a&b",
         R"~({"kind":"rect","width":10,"height":20,"strokeWidth":2,"strokeAlignment":"outside","strokeJoin":"round","stroke":"<x>"})~",
         R"~(<defs><mask id="stroke-a&amp;b" maskUnits="userSpaceOnUse" x="-3.0" y="-3.0" width="16.0" height="26.0" style="mask-type:luminance"><rect x="-3.0" y="-3.0" width="16.0" height="26.0" fill="white"/><rect fill="black"/></mask></defs><rect fill="none" stroke="&lt;x&gt;" stroke-width="4.0" stroke-linecap="butt" stroke-linejoin="round" stroke-miterlimit="10.0" mask="url(#stroke-a&amp;b)"/>)~"},
        {"p",
         R"~({"kind":"path","path":"M 0 0 L 10 0","width":10,"strokeWidth":1,"strokeDash":3,"strokeGap":1.5,"strokeDashOffset":0.5,"strokeMiterLimit":0.5})~",
         R"~(<rect fill="none" stroke="#203B30" stroke-width="1.0" stroke-linecap="butt" stroke-linejoin="miter" stroke-miterlimit="1.0" stroke-dasharray="3.0 1.5" stroke-dashoffset="0.5"/>)~"},
        {"p",
         R"~({"kind":"path","path":"M 0 0 L 10 0 L 10 10 Z","width":10,"height":10,"strokeWidth":1,"strokeAlignment":"inside","strokeStyle":"dashed"})~",
         R"~(<defs><clipPath id="path-stroke-p"><rect clip-rule="evenodd"/></clipPath></defs><rect fill="none" stroke="#203B30" stroke-width="2.0" stroke-linecap="butt" stroke-linejoin="miter" stroke-miterlimit="10.0" stroke-dasharray="3.0 2.0" stroke-dashoffset="0.0" clip-path="url(#path-stroke-p)"/>)~"},
        // Dashes the canvas draws solid (touching, or finer than a tenth of the width) are
        // written solid.
        {"p",
         R"~({"kind":"path","path":"M 0 0 L 10 0","width":10,"strokeWidth":1,"strokeStyle":"dashed","strokeDash":3,"strokeGap":0})~",
         R"~(<rect fill="none" stroke="#203B30" stroke-width="1.0" stroke-linecap="butt" stroke-linejoin="miter" stroke-miterlimit="10.0"/>)~"},
        {"p",
         R"~({"kind":"path","path":"M 0 0 L 10 0","width":10,"strokeWidth":1,"strokeDash":0.05,"strokeGap":0.04})~",
         R"~(<rect fill="none" stroke="#203B30" stroke-width="1.0" stroke-linecap="butt" stroke-linejoin="miter" stroke-miterlimit="10.0"/>)~"},
        {"p", R"~({"kind":"path","path":"M 0 0 L 10 0","width":10,"strokeWidth":0})~", ""},
        {"p", R"~({"kind":"path","path":"M 0 0 L 10 0","width":10,"strokeWidth":"2"})~", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrokeGeometry::svg(QString::fromUtf8(c.id), node(c.node), QStringLiteral("<rect")).toStdString(),
                  c.svg)
            << c.node;

    // Markers follow the stroke element.
    const QString withArrow = StrokeGeometry::svg(
        QStringLiteral("p"),
        node(R"~({"kind":"path","path":"M 0 0 L 10 0","width":10,"strokeWidth":1,"strokeEnd":"arrow"})~"),
        QStringLiteral("<path"));
    EXPECT_TRUE(withArrow.startsWith(QStringLiteral("<path fill=\"none\"")));
    EXPECT_TRUE(withArrow.endsWith(QStringLiteral("stroke-linejoin=\"round\"/>")));
    // One element for the line and one for the arrow. The arrow comes last, as its round line join
    // at the end of the text shows.
    EXPECT_EQ(withArrow.count(QStringLiteral("<path")), 2);
}

TEST(PathBoolean, ExactOperands)
{
    // ASSERT macros cannot be used in a lambda that returns a value, so a missing result is
    // reported by EXPECT and turned into -1, which no expected area comes near.
    const auto area = [](PathOp op, const QPainterPath& x, const QPainterPath& y) {
        const std::optional<QPainterPath> result = PathBoolean::apply(op, Region(x), Region(y));
        EXPECT_TRUE(result.has_value());
        return result ? coveredArea(*result, 32) : -1.0;
    };
    // The part of an ellipse (centre 11, 5; half axes 5 and 4) left of x = 10: a circle
    // segment of radius 5 at distance 1, squeezed to 4/5.
    const double segment = 0.8 * (25 * std::acos(0.2) - std::sqrt(24.0));
    QPainterPath a;
    a.addRect(0, 0, 10, 10);
    QPainterPath b;
    b.addEllipse(QRectF(6, 1, 10, 8));
    EXPECT_NEAR(area(PathOp::intersect, a, b), segment, 0.1);
    EXPECT_NEAR(area(PathOp::subtract, a, b), 100 - segment, 0.1);
    // An empty operand is valid input: the result holds a value, and that value is an empty path.
    EXPECT_TRUE(PathBoolean::apply(PathOp::intersect, Region(a), Region(QPainterPath()))->isEmpty());
    EXPECT_NEAR(area(PathOp::subtract, a, QPainterPath()), 100, 0.5);
    // The area is π · 5 · 4, about 62.8. Uniting counts the overlap once, 100 + 62.8 - 23.5 =
    // 139.4, and excluding drops it from both shapes, 115.9.
    const double ellipse = 20 * std::numbers::pi;
    EXPECT_NEAR(area(PathOp::unite, a, b), 100 + ellipse - segment, 0.1);
    EXPECT_NEAR(area(PathOp::exclude, a, b), 100 + ellipse - 2 * segment, 0.1);
    EXPECT_NEAR(area(PathOp::unite, QPainterPath(), b), ellipse, 0.1);
    EXPECT_NEAR(area(PathOp::exclude, a, QPainterPath()), 100, 0.5);

    // Crossings exactly at the ends of the ellipse's curves.
    QPainterPath centred;
    // Centred on x = 10, the ellipse meets the square's edge at its top and bottom points, where
    // two of Qt's curves join. Half of it, 10π, lies in the square, so excluding removes as much
    // as it adds and leaves 100.
    centred.addEllipse(QRectF(5, 1, 10, 8));
    EXPECT_NEAR(area(PathOp::subtract, a, centred), 100 - 10 * std::numbers::pi, 0.1);
    EXPECT_NEAR(area(PathOp::exclude, a, centred), 100, 0.2);

    // Overlapping fragments of a non-zero outline count once.
    QPainterPath twice = a;
    twice.addRect(5, 0, 10, 10);
    // QPainterPath defaults to the even-odd rule, under which the strip from x = 5 to 10, covered
    // by both rectangles, would be a hole. With the winding rule the two form one region from 0 to
    // 15.
    twice.setFillRule(Qt::WindingFill);
    // The ellipse's tip past x = 15, a circle segment at distance 4 of radius 5 squeezed to 4/5,
    // about 3.3. The rest of the ellipse is inside, so about 59.6 is expected; treating the strip
    // as a hole would lose a further 23.5.
    const double beyond15 = 0.8 * (25 * std::acos(0.8) - 12);
    EXPECT_NEAR(area(PathOp::intersect, twice, b), 20 * std::numbers::pi - beyond15, 0.1);
}
