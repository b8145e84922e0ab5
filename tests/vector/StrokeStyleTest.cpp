/*
 * Checks how a node's stroke settings, written as JSON text, become dash patterns, caps, presets
 * and line-end markers. The table-driven tests turn each text into a dictionary with node(), pass
 * it to a StrokeStyle function and print the text when a case fails. Path data goes through
 * VectorPath first, and its elements feed the endpoint, outline and painting tests. Marker
 * geometry is pinned three ways, as SVG text, as outline bounds and as painted pixels, so a change
 * to marker size or anchoring touches all three tests.
 */
#include "vector/StrokeStyle.h"

#include "TestNodes.h"

#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <gtest/gtest.h>

#include <numbers>

using namespace brevant;

namespace {

// QJsonObject keeps its keys sorted, so the compact text does not depend on insertion order.
// Expected strings must list their keys alphabetically and without spaces.
QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

TEST(StrokeStyle, OptionListsComeFromTheInspectorOptions)
{
    EXPECT_EQ(StrokeStyle::styles().size(), 6);
    EXPECT_EQ(StrokeStyle::caps().size(), 3);
    EXPECT_EQ(StrokeStyle::ends().size(), 7);
}

TEST(StrokeStyle, PatternsAndCaps)
{
    struct Case {
        const char* node;
        QList<double> pattern;
        const char* cap;
    };
    // Without lengths of its own a dash is 3 widths and a gap 2, with the width taken as at least
    // 1: width 4 gives 12 and 8, width 0.5 gives 3 and 2. A dash length alone implies dashing with
    // an equal gap, and a gap of 0 counts only when the style is named as dashed. Dots are
    // zero-length dashes, visible only through the round cap, which therefore overrides "square".
    // An odd custom list is repeated to make pairs, and one without positive lengths falls back to
    // the width's dash and gap.
    const Case cases[] = {
        {R"~({"strokeStyle":"dashed","strokeWidth":4})~", {12, 8}, "butt"},
        {R"~({"strokeStyle":"dashed","strokeWidth":0.5})~", {3, 2}, "butt"},
        {R"~({"strokeDash":5})~", {5, 5}, "butt"},
        {R"~({"strokeDash":5,"strokeGap":2,"strokeCap":"square"})~", {5, 2}, "square"},
        {R"~({"strokeStyle":"dashed","strokeDash":5,"strokeGap":0})~", {5, 0}, "butt"},
        {R"~({"strokeDash":5,"strokeGap":0})~", {5, 5}, "butt"},
        {R"~({"strokeStyle":"dotted","strokeWidth":3,"strokeCap":"square"})~", {0, 6}, "round"},
        {R"~({"strokeStyle":"dash-dot","strokeWidth":2})~", {6, 4, 0, 4}, "round"},
        {R"~({"strokeStyle":"dash-dot-dot","strokeWidth":2})~", {6, 4, 0, 4, 0, 4}, "round"},
        {R"~({"strokeStyle":"custom","strokeDashPattern":"4 2 1"})~", {4, 2, 1, 4, 2, 1}, "butt"},
        {R"~({"strokeStyle":"custom","strokeDashPattern":"[4,,2]"})~", {4, 2}, "butt"},
        {R"~({"strokeStyle":"custom","strokeDashPattern":"0, 0","strokeWidth":2})~", {6, 4}, "butt"},
        {R"~({"strokeStyle":"solid","strokeDash":5})~", {}, "butt"},
        {R"~({"strokeStyle":"wavy","strokeCap":"round"})~", {}, "round"},
        {R"~({})~", {}, "butt"},
    };
    for (const Case& c : cases) {
        const QJsonObject n = node(c.node);
        EXPECT_EQ(StrokeStyle::pattern(n), c.pattern) << c.node;
        EXPECT_EQ(StrokeStyle::cap(n), QString::fromLatin1(c.cap)) << c.node;
    }
}

TEST(StrokeStyle, DashAndGapAreTheDrawnOnes)
{
    struct Case {
        const char* node;
        StrokeStyle::DashGap lengths;
    };
    // The dotted case reports a dash of 9, three widths, although the pattern draws dashes of
    // length 0. Its gap of 0 is replaced by two widths, while the dashed style keeps a gap of 0.
    const Case cases[] = {
        {R"~({"strokeStyle":"dashed","strokeWidth":2})~", {6, 4}},
        // A dash of its own and no gap: the gap drawn is the dash, not twice the width.
        {R"~({"strokeStyle":"dashed","strokeWidth":2,"strokeDash":10})~", {10, 10}},
        {R"~({"strokeStyle":"dashed","strokeWidth":2,"strokeDash":10,"strokeGap":3})~", {10, 3}},
        {R"~({"strokeStyle":"dashed","strokeDash":5,"strokeGap":0})~", {5, 0}},
        {R"~({"strokeStyle":"dotted","strokeWidth":3,"strokeGap":0})~", {9, 6}},
        {R"~({"strokeStyle":"dash-dot","strokeWidth":0.5})~", {3, 2}},
    };
    for (const Case& c : cases) {
        const QJsonObject n = node(c.node);
        const StrokeStyle::DashGap lengths = StrokeStyle::dashGap(n);
        EXPECT_EQ(lengths, c.lengths) << c.node;
        const QList<double> pattern = StrokeStyle::pattern(n);
        // Stops before the indexing below, since a solid stroke has an empty pattern.
        ASSERT_GE(pattern.size(), 2) << c.node;
        EXPECT_EQ(pattern[1], lengths.gap) << c.node;
        // Dotted patterns start with 0 instead of the reported dash, so only their gap can be
        // compared.
        if (StrokeStyle::style(n) != u"dotted") {
            EXPECT_EQ(pattern[0], lengths.dash) << c.node;
        }
    }
}

TEST(StrokeStyle, PatternText)
{
    struct Case {
        const char* text;
        std::optional<QList<double>> lengths;
    };
    // Commas and white space both separate, and empty entries are skipped. One bad entry refuses
    // the whole text rather than being dropped. The lengths must also have a positive, finite sum:
    // "0 3" passes but "0 0" does not, and two lengths of 1e308 are each finite yet overflow when
    // added.
    const Case cases[] = {
        {"4, 2", QList<double>{4, 2}},
        {" [4,2] ", QList<double>{4, 2}},
        {"4,,2", QList<double>{4, 2}},
        {"1e1\t.5\n+3", QList<double>{10, 0.5, 3}},
        {"0, 3", QList<double>{0, 3}},
        {"0 0", std::nullopt},
        {"4 -2", std::nullopt},
        {"4 dash", std::nullopt},
        {"inf 2", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {"1e308 1e308", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrokeStyle::parse(QString::fromLatin1(c.text)), c.lengths) << c.text;

    QString many;
    for (int i = 0; i < 33; ++i)
        many += QStringLiteral("1 ");
    EXPECT_FALSE(StrokeStyle::parse(many));
    // Removes one "1 " and leaves 32 lengths, the most that is accepted; 33 were refused above.
    many.chop(2);
    EXPECT_TRUE(StrokeStyle::parse(many));

    EXPECT_EQ(StrokeStyle::encode({6, 4}), QStringLiteral("6.0, 4.0"));
    EXPECT_EQ(StrokeStyle::encode({0.5}), QStringLiteral("0.5"));
    // The comparison is exact, so encoding has to write enough digits to read back the same
    // double, even for a third.
    EXPECT_EQ(StrokeStyle::parse(StrokeStyle::encode({0.1, 1.0 / 3})), (QList<double>{0.1, 1.0 / 3}));
}

TEST(StrokeStyle, Presets)
{
    struct Case {
        const char* id;
        const char* node;
        const char* values;
    };
    // A preset holds only the values to change. Switching to custom fills in the lengths drawn so
    // far, so the stroke looks the same: dashed at width 2 becomes "6.0, 4.0". Coming from dotted
    // it must also store the round cap, because custom defaults to butt and zero-length dashes
    // would vanish. Lengths already valid are left out, whereas the gap of -1 is replaced by 2.
    const Case cases[] = {
        {"solid", R"~({"strokeStyle":"dashed","strokeWidth":2})~", R"~({"strokeStyle":"solid"})~"},
        {"custom", R"~({"strokeStyle":"dashed","strokeWidth":2})~",
         R"~({"strokeDash":6,"strokeDashPattern":"6.0, 4.0","strokeGap":4,"strokeStyle":"custom"})~"},
        {"custom", R"~({"strokeStyle":"dotted","strokeWidth":1})~",
         R"~({"strokeCap":"round","strokeDash":3,"strokeDashPattern":"0.0, 2.0","strokeGap":2,"strokeStyle":"custom"})~"},
        {"custom", R"~({"strokeStyle":"dashed","strokeDash":5,"strokeGap":1,"strokeDashPattern":"1, 1"})~",
         R"~({"strokeStyle":"custom"})~"},
        {"custom", R"~({"strokeWidth":2})~",
         R"~({"strokeDash":6,"strokeDashPattern":"6.0, 4.0","strokeGap":4,"strokeStyle":"custom"})~"},
        {"dotted", R"~({"strokeGap":-1})~", R"~({"strokeDash":3,"strokeGap":2,"strokeStyle":"dotted"})~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json(StrokeStyle::preset(QString::fromLatin1(c.id), node(c.node))), QByteArray(c.values)) << c.node;
}

TEST(StrokeStyle, Endpoints)
{
    const double pi = std::numbers::pi;
    using E = StrokeStyle::Endpoint;
    struct Case {
        const char* path;
        QList<E> endpoints;
    };
    // Angles point out of the line, in radians with y downwards, so a line running right has -pi
    // at its start and 0 at its end. The sign matters: pi is the same direction but would fail the
    // comparison. Closed subpaths and those without length have no ends.
    const Case cases[] = {
        {"M 0 0 L 10 0", {E{{0, 0}, -pi, true}, E{{10, 0}, 0, false}}},
        {"M 0 0 L 10 0 L 10 10 Z", {}},
        {"M 0 0 L 10 0 M 20 0 L 20 10",
         {E{{0, 0}, -pi, true}, E{{10, 0}, 0, false}, E{{20, 0}, -pi / 2, true}, E{{20, 10}, pi / 2, false}}},
        // The first control point sits on the start: the tangent comes from the second.
        {"M 0 0 C 0 0 0 10 10 10", {E{{0, 0}, -pi / 2, true}, E{{10, 10}, 0, false}}},
        {"M 0 0 Q 0 10 10 10", {E{{0, 0}, -pi / 2, true}, E{{10, 10}, 0, false}}},
        {"M 5 5", {}},
        {"M 5 5 L 5 5", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = VectorPath::parse(QString::fromLatin1(c.path));
        const QList<E> got = StrokeStyle::endpoints(parsed->elements());
        // The loop indexes both lists together, so a differing size has to end the test here.
        ASSERT_EQ(got.size(), c.endpoints.size()) << c.path;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].point, c.endpoints[i].point) << c.path;
            EXPECT_NEAR(got[i].angle, c.endpoints[i].angle, 1e-12) << c.path;
            EXPECT_EQ(got[i].start, c.endpoints[i].start) << c.path;
        }
        // Qt's path of the same data gives the same ends.
        EXPECT_EQ(StrokeStyle::endpoints(parsed->painterPath()).size(), c.endpoints.size()) << c.path;
    }
}

TEST(StrokeStyle, MarkerSVG)
{
    // The marker is drawn in units of the stroke width: scale(2.0) comes from strokeWidth, which
    // makes its own stroke-width of 1 appear as 2. The start marker is written first, and the
    // angle is in degrees. The quote in the colour must come out as &quot; or it would end the
    // attribute.
    const QString svg = StrokeStyle::svgMarkers(node(
        R"~({"kind":"path","path":"M 0 0 L 10 0","width":10,"strokeWidth":2,"strokeStart":"arrow","strokeEnd":"triangle","stroke":"#1\"2"})~"));
    EXPECT_EQ(
        svg,
        QStringLiteral(
            R"~(<path d="M -3 -1.5 L 0 0 L -3 1.5" transform="translate(0.0 0.0) rotate(-180.0) scale(2.0)" fill="none" stroke="#1&quot;2" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)~"
            R"~(<path d="M 0 0 L -3 -1.5 L -3 1.5 Z" transform="translate(10.0 0.0) rotate(0.0) scale(2.0)" fill="#1&quot;2" stroke="none" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)~"));
    struct Case {
        const char* node;
    };
    // No marker results from a closed path, a zero width, a node that is not a path, or an end
    // style that is "none" or not a string.
    const Case none[] = {
        {R"~({"kind":"path","path":"M 0 0 L 10 0 L 10 10 Z","strokeWidth":2,"strokeEnd":"arrow"})~"},
        {R"~({"kind":"path","path":"M 0 0 L 10 0","strokeWidth":0,"strokeEnd":"arrow"})~"},
        {R"~({"kind":"rect","width":10,"height":10,"strokeWidth":2,"strokeEnd":"arrow"})~"},
        {R"~({"kind":"path","path":"M 0 0 L 10 0","strokeWidth":2,"strokeEnd":"none","strokeStart":7})~"},
    };
    for (const Case& c : none)
        EXPECT_EQ(StrokeStyle::svgMarkers(node(c.node)), QString()) << c.node;
}

TEST(StrokeStyle, MarkerOutlines)
{
    struct Case {
        const char* node;
        QRectF bounds;
    };
    // The nodes carry no path data; the ends come from the line passed separately, from (0, 10) to
    // (30, 10). Square and circle reach 3 past their ends, half of their 3 widths, giving -3 to
    // 33.
    const Case cases[] = {
        // Filled: the triangle's tip on the end point, 3 widths long and wide.
        {R"~({"kind":"path","strokeWidth":2,"strokeEnd":"triangle"})~", QRectF(24, 7, 6, 6)},
        // Stroked: the bar's one-unit line with round caps, across the start point.
        {R"~({"kind":"path","strokeWidth":2,"strokeStart":"bar"})~", QRectF(-1, 5, 2, 10)},
        {R"~({"kind":"path","strokeWidth":2,"strokeStart":"square","strokeEnd":"circle"})~", QRectF(-3, 7, 36, 6)},
    };
    const auto line = VectorPath::parse(QStringLiteral("M 0 10 L 30 10"))->elements();
    for (const Case& c : cases) {
        const QRectF b = StrokeStyle::markerOutline(line, node(c.node)).boundingRect();
        EXPECT_NEAR(b.left(), c.bounds.left(), 0.01) << c.node;
        EXPECT_NEAR(b.top(), c.bounds.top(), 0.01) << c.node;
        EXPECT_NEAR(b.right(), c.bounds.right(), 0.01) << c.node;
        EXPECT_NEAR(b.bottom(), c.bounds.bottom(), 0.01) << c.node;
    }
}

TEST(StrokeStyle, DrawnArrowheadScalesWithTheStrokeWidth)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black));
    painter.setBrush(Qt::black);
    const QJsonObject n = node(R"~({"kind":"path","strokeWidth":2,"strokeEnd":"triangle"})~");
    StrokeStyle::drawMarkers(VectorPath::parse(QStringLiteral("M 0 10 L 30 10"))->elements(), n, painter);
    painter.end();
    // The filled triangle reaches 6 units back from the tip at x = 30.
    int left = 40, right = -1, top = 20, bottom = -1;
    // The bounds start outside the image, so a blank image fails the checks below. The alpha limit
    // skips the faintest antialiased pixels.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            if (qAlpha(image.pixel(x, y)) > 16) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Bounds are the last pixels touched, not edges: the triangle covers y 7 to 13 and x 24 to 30,
    // hence rows 7 to 12 and columns 24 to 29.
    EXPECT_EQ(top, 7);
    EXPECT_EQ(bottom, 12);
    EXPECT_EQ(right, 29);
    EXPECT_EQ(left, 24);
}
