/*
 * Pins down how a freehand stroke becomes stored node keys and how those keys become a filled
 * outline again. Going in, samples are reduced to a centre line with handles, a pressure profile
 * and brush settings; coming back, a node's path, profile and clamped settings give closed
 * subpaths that serve SVG data, drawing, hit testing and the outline cache. Many tests compare
 * outlines as SVG text, and use pixel counts where only the covered area matters. The later tests
 * need the brush engine registered first; they compare the renderer with QPainter and with an
 * exported file.
 */
#include "brushes/VectorBrush.h"

#include "brushes/BrushEngine.h"
#include "brushes/BrushOutlineCache.h"
#include "output/SVGExport.h"
#include "render/NodePainting.h"
#include "render/PainterDrawing.h"
#include "vector/DesignGeometry.h"
#include "vector/VectorPath.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <limits>
#include <optional>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

BrushSample at(double x, double y, double pressure = 1)
{
    BrushSample sample;
    sample.point = QPointF(x, y);
    sample.pressure = pressure;
    return sample;
}

// A brush stroke node: a curve across a 100 × 100 box, painted with a medium.
QJsonObject stroke(const QString& preset = u"ink"_s, const QString& path = u"M 10 50 C 40 10 60 90 90 50"_s)
{
    // Path box and size are both 100, so path units equal node units until a test changes one. No
    // profile is stored, which means full pressure along the stroke; the taper of 0.5 stays in
    // force unless a test replaces it.
    return QJsonObject{{u"kind"_s, u"path"_s},       {u"path"_s, path},           {u"pathWidth"_s, 100},
                       {u"pathHeight"_s, 100},       {u"width"_s, 100},           {u"height"_s, 100},
                       {u"strokeWidth"_s, 12},       {u"stroke"_s, u"#0000FF"_s}, {u"fillEnabled"_s, false},
                       {u"brushProcedural"_s, true}, {u"brushPreset"_s, preset},  {u"brushTaper"_s, 0.5}};
}

QJsonObject with(QJsonObject node, const QJsonObject& more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

QJsonObject without(QJsonObject node, const QString& key)
{
    node.remove(key);
    return node;
}

// Measures area by counting pixels instead of computing it, so overlapping subpaths are not
// counted twice: a 10 × 10 square gives about 100. The path's own fill rule decides what is
// inside.
double pathArea(const QPainterPath& path)
{
    QImage image(240, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Puts the origin at (70, 70), so coordinates from −70 up to 170 are on the image; anything
    // painted beyond that is not counted.
    painter.translate(70, 70);
    painter.fillPath(path, Qt::black);
    painter.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 127;
    return count;
}

} // namespace

TEST(VectorBrush, KeysAreTheTenPaintKeys)
{
    const QSet<QString> expected{u"brushProcedural"_s, u"brushClip"_s,   u"brushSeed"_s,      u"brushPreset"_s,
                                 u"brushPressure"_s,   u"brushTaper"_s,  u"brushRoundness"_s, u"brushAngle"_s,
                                 u"brushRoughness"_s,  u"brushProfile"_s};
    EXPECT_EQ(VectorBrush::keys(), expected);
}

TEST(VectorBrush, PropertiesOfAThreeSampleStroke)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.name = u"Pencil"_s;
    brush.color = u"#112233"_s;
    brush.size = 8;
    brush.pressure = 0.5;
    brush.taper = 0.25;
    brush.roundness = 0.5;
    brush.angle = 30;
    const QList<BrushSample> samples{at(0, 0, 1), at(10, 0, 0.75), at(20, 0, 1)};
    const QJsonObject values = VectorBrush::properties(samples, brush);

    QJsonArray encodedSamples;
    for (const BrushSample& s : samples)
        encodedSamples.append(sampleJson(s));
    // A brush without a seed, opacity or medium stores 17, 1 and ink. The profile follows from
    // three points 10 apart: 0, 10 / 20 = 0.5 and 1, with the pressures beside them.
    const QJsonObject expected{
        {u"brushSeed"_s, 17},
        {u"name"_s, u"Pencil stroke"_s},
        {u"fillEnabled"_s, false},
        {u"strokeEnabled"_s, true},
        {u"stroke"_s, u"#112233"_s},
        {u"strokeWidth"_s, 8},
        {u"strokeAlignment"_s, u"center"_s},
        {u"strokeCap"_s, u"round"_s},
        {u"strokeJoin"_s, u"round"_s},
        {u"opacity"_s, 1.0},
        {u"brushProcedural"_s, true},
        {u"brushPreset"_s, u"ink"_s},
        {u"brushPressure"_s, 0.5},
        {u"brushTaper"_s, 0.25},
        {u"brushRoundness"_s, 0.5},
        {u"brushAngle"_s, 30},
        {u"brushRoughness"_s, 0},
        {u"brushProfile"_s, u"[[0,1],[0.5,0.75],[1,1]]"_s},
        {u"brushSamples"_s, QString::fromUtf8(QJsonDocument(encodedSamples).toJson(QJsonDocument::Compact))},
        {u"brushDefinition"_s, QString::fromUtf8(QJsonDocument(brushJson(brush)).toJson(QJsonDocument::Compact))},
    };
    EXPECT_EQ(values, expected);
    EXPECT_EQ(values.size(), 20);
    EXPECT_TRUE(values.value(u"brushSeed"_s).isDouble());

    // The seed, opacity and medium name of a brush that has them.
    brush.seed = 4000000000u;
    brush.opacity = 0.5;
    brush.medium = u"charcoal"_s;
    const QJsonObject seeded = VectorBrush::properties(samples, brush);
    // 4000000000 is above the largest signed 32-bit number, 2147483647, so it is read back as a
    // 64-bit integer.
    EXPECT_EQ(seeded.value(u"brushSeed"_s).toInteger(), 4000000000LL);
    EXPECT_EQ(seeded.value(u"opacity"_s).toDouble(), 0.5);
    EXPECT_EQ(seeded.value(u"brushPreset"_s).toString(), u"charcoal"_s);

    // Numbers JSON cannot hold leave their texts empty.
    brush.size = std::numeric_limits<double>::infinity();
    // The infinite size spoils the definition, and the infinite point spoils the samples and the
    // lengths behind the profile. The texts come back empty, and the call itself does not fail.
    const QList<BrushSample> wild{at(0, 0), at(std::numeric_limits<double>::infinity(), 0)};
    const QJsonObject broken = VectorBrush::properties(wild, brush);
    EXPECT_EQ(broken.value(u"brushProfile"_s).toString(), u""_s);
    EXPECT_EQ(broken.value(u"brushSamples"_s).toString(), u""_s);
    EXPECT_EQ(broken.value(u"brushDefinition"_s).toString(), u""_s);
}

TEST(VectorBrush, SettingsClampTheStoredKeys)
{
    const BrushSettings defaults = VectorBrush::settings({});
    EXPECT_EQ(defaults.seed, 17u);
    EXPECT_EQ(defaults.id, u"ink"_s);
    EXPECT_EQ(defaults.name, u"Studio Ink"_s);
    EXPECT_EQ(defaults.size, 12);
    EXPECT_EQ(defaults.pressure, 0.85);
    EXPECT_EQ(defaults.taper, 0.12);
    EXPECT_EQ(defaults.roundness, 1);
    EXPECT_EQ(defaults.angle, 0);
    EXPECT_EQ(defaults.color, u"#203B30"_s);
    EXPECT_FALSE(defaults.medium);
    EXPECT_FALSE(defaults.opacity);

    struct Case {
        const char* key;
        QJsonValue stored;
        double expected;
    };
    // Numbers are cut to their range, and a seed loses its fraction: 12.9 becomes 12. Text is not
    // read as a number, so "9" gives the default seed, while true counts as 1 for the width.
    // Angles pass through as they are, even beyond a full turn.
    const Case cases[] = {
        {"brushSeed", -5, 0},       {"brushSeed", 1e12, 4294967295.0}, {"brushSeed", 12.9, 12},
        {"brushSeed", u"9"_s, 17},  {"strokeWidth", 0, 0.1},           {"strokeWidth", 1e6, 4096},
        {"strokeWidth", true, 1},   {"brushPressure", 2, 1},           {"brushPressure", -1, 0},
        {"brushTaper", 3, 1},       {"brushRoundness", 0, 0.02},       {"brushRoundness", 5, 1},
        {"brushAngle", -720, -720}, {"brushAngle", 1000, 1000},
    };
    for (const Case& c : cases) {
        const BrushSettings brush = VectorBrush::settings(QJsonObject{{QString::fromLatin1(c.key), c.stored}});
        const QString key = QString::fromLatin1(c.key);
        // The key picks the field to check; the angle is the fallback, so a new key in the table
        // needs a branch here.
        const double got = key == u"brushSeed"_s        ? double(*brush.seed)
                           : key == u"strokeWidth"_s    ? brush.size
                           : key == u"brushPressure"_s  ? brush.pressure
                           : key == u"brushTaper"_s     ? brush.taper
                           : key == u"brushRoundness"_s ? brush.roundness
                                                        : brush.angle;
        EXPECT_EQ(got, c.expected) << c.key << " " << QJsonDocument(QJsonArray{c.stored}).toJson().constData();
    }
}

TEST(VectorBrush, RoughnessIsClampedWhereItIsRead)
{
    // 3 paints as 0.5, and -1 as 0: the same outlines as those values stored.
    const QJsonObject base = stroke(u"ink"_s);
    const auto svgWith = [&](double roughness) {
        return VectorBrush::svg(with(base, {{u"brushRoughness"_s, roughness}}));
    };
    EXPECT_EQ(svgWith(3), svgWith(0.5));
    EXPECT_EQ(svgWith(-1), svgWith(0));
    // Shows that roughness matters at all for this medium; without it, the two equalities above
    // would hold even if the key were ignored.
    EXPECT_NE(svgWith(0.5), svgWith(0));
}

TEST(VectorBrush, CenterlineHandlesAtAThirdOfEachChord)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.size = 10;
    const QList<BrushSample> samples{at(0, 0), at(30, 0), at(30, 30)};
    const VectorSubpath centre = VectorBrush::centerline(samples, brush);
    ASSERT_EQ(centre.nodes.size(), 3);
    EXPECT_FALSE(centre.closed);
    EXPECT_FALSE(centre.displayNodes);
    const auto& a = centre.nodes;
    EXPECT_FALSE(a[0].incoming);
    ASSERT_TRUE(a[0].outgoing);
    // The first chord is 30 long, so the handle lies 10 along it, at (10, 0).
    EXPECT_NEAR(a[0].outgoing->x(), 10, 1e-9);
    EXPECT_NEAR(a[0].outgoing->y(), 0, 1e-9);
    // The corner's tangent halves the turn: (1, 1)/√2, handles 10 long either way.
    const double d = 10 / std::sqrt(2.0);
    ASSERT_TRUE(a[1].incoming && a[1].outgoing);
    EXPECT_NEAR(a[1].incoming->x(), 30 - d, 1e-9);
    EXPECT_NEAR(a[1].incoming->y(), -d, 1e-9);
    EXPECT_NEAR(a[1].outgoing->x(), 30 + d, 1e-9);
    EXPECT_NEAR(a[1].outgoing->y(), d, 1e-9);
    ASSERT_TRUE(a[2].incoming);
    EXPECT_FALSE(a[2].outgoing);
    EXPECT_NEAR(a[2].incoming->x(), 30, 1e-9);
    EXPECT_NEAR(a[2].incoming->y(), 20, 1e-9);
    for (const VectorAnchor& anchor : a) {
        EXPECT_EQ(anchor.radius, 0);
        EXPECT_FALSE(anchor.corner);
        EXPECT_FALSE(anchor.smooth);
    }

    // Points closer to their chord than the tolerance go; one sample is one bare anchor.
    const VectorSubpath straight = VectorBrush::centerline({at(0, 0), at(10, 0.01), at(20, 0)}, brush);
    EXPECT_EQ(straight.nodes.size(), 2);
    const VectorSubpath single = VectorBrush::centerline({at(5, 6)}, brush);
    ASSERT_EQ(single.nodes.size(), 1);
    EXPECT_EQ(single.nodes[0].point, QPointF(5, 6));
    EXPECT_FALSE(single.nodes[0].incoming);
    EXPECT_FALSE(single.nodes[0].outgoing);
    EXPECT_TRUE(VectorBrush::centerline({}, brush).nodes.isEmpty());
}

TEST(VectorBrush, ProfileIsArcLengthShareAndClampedPressure)
{
    // The lengths are 30 and 10, 40 in all, so the middle sample sits at 30 / 40 = 0.75. Pressures
    // 1.5 and −1 are clamped to 1 and 0; 0.2 stays.
    const VectorBrush::Profile p = VectorBrush::profile({at(0, 0, 0.2), at(30, 0, 1.5), at(30, 10, -1)});
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0], (std::array<double, 2>{0, 0.2}));
    EXPECT_EQ(p[1], (std::array<double, 2>{0.75, 1}));
    EXPECT_EQ(p[2], (std::array<double, 2>{1, 0}));
    // With no length at all, the shares are 0 for both samples instead of the result of 0 / 0.
    const VectorBrush::Profile still = VectorBrush::profile({at(4, 4, 0.5), at(4, 4, 0.7)});
    ASSERT_EQ(still.size(), 2);
    EXPECT_EQ(still[0][0], 0);
    EXPECT_EQ(still[1][0], 0);
}

TEST(VectorBrush, PartsTable)
{
    const QList<VectorSubpath> reference = VectorBrush::parts(stroke());
    ASSERT_EQ(reference.size(), 1);
    // The full-width reference: a damaged profile has to paint exactly as if none were stored.
    const QString full = VectorBrush::svg(stroke());

    struct Case {
        const char* name;
        QJsonObject node;
        enum { none, fullWidth, different } expect;
    };
    // The procedural flag must be a real boolean, so the text "true" does not count. A single bad
    // profile entry discards the whole profile: [[0,0.2,1],[1,0.2]] would paint thin if its good
    // second entry were kept, yet full width is expected. The last row shows that a valid profile
    // is in fact read.
    const Case cases[] = {
        {"not procedural", without(stroke(), u"brushProcedural"_s), Case::none},
        {"procedural false", with(stroke(), {{u"brushProcedural"_s, false}}), Case::none},
        {"procedural as text", with(stroke(), {{u"brushProcedural"_s, u"true"_s}}), Case::none},
        {"width 0", with(stroke(), {{u"strokeWidth"_s, 0}}), Case::none},
        {"width missing", without(stroke(), u"strokeWidth"_s), Case::none},
        {"unreadable path", with(stroke(), {{u"path"_s, u"M 1 2 Q"_s}}), Case::none},
        {"empty path", with(stroke(), {{u"path"_s, u""_s}}), Case::none},
        {"profile missing", stroke(), Case::fullWidth},
        {"profile empty array", with(stroke(), {{u"brushProfile"_s, u"[]"_s}}), Case::fullWidth},
        {"profile not JSON", with(stroke(), {{u"brushProfile"_s, u"[[0,1"_s}}), Case::fullWidth},
        {"profile one number", with(stroke(), {{u"brushProfile"_s, u"[[0,0.2],[1]]"_s}}), Case::fullWidth},
        {"profile three numbers", with(stroke(), {{u"brushProfile"_s, u"[[0,0.2,1],[1,0.2]]"_s}}), Case::fullWidth},
        {"profile text entry", with(stroke(), {{u"brushProfile"_s, u"[[0,\"a\"],[1,0.2]]"_s}}), Case::fullWidth},
        {"profile huge number", with(stroke(), {{u"brushProfile"_s, u"[[0,1e999],[1,0.2]]"_s}}), Case::fullWidth},
        {"profile as stored", with(stroke(), {{u"brushProfile"_s, u"[[0,1],[1,1]]"_s}}), Case::fullWidth},
        {"profile thinner", with(stroke(), {{u"brushProfile"_s, u"[[0,0.3],[1,0.3]]"_s}}), Case::different},
    };
    for (const Case& c : cases) {
        const QList<VectorSubpath> parts = VectorBrush::parts(c.node);
        const QString svg = VectorBrush::svg(c.node);
        switch (c.expect) {
        case Case::none:
            EXPECT_TRUE(parts.isEmpty()) << c.name;
            EXPECT_TRUE(svg.isEmpty()) << c.name;
            break;
        case Case::fullWidth: EXPECT_EQ(svg, full) << c.name; break;
        case Case::different: EXPECT_NE(svg, full) << c.name; break;
        }
    }
}

TEST(VectorBrush, OnePairGivesConstantWidth)
{
    // A constant profile: the same outline as a two-entry profile of that width.
    const QJsonObject one = with(stroke(), {{u"brushProfile"_s, u"[[0.4,0.5]]"_s}});
    const QJsonObject two = with(stroke(), {{u"brushProfile"_s, u"[[0,0.5],[1,0.5]]"_s}});
    EXPECT_EQ(VectorBrush::svg(one), VectorBrush::svg(two));
    // Equality alone would also hold if both profiles were ignored, so the half pressure must also
    // cut the area by more than a fifth.
    EXPECT_LT(pathArea(VectorBrush::outline(one)), pathArea(VectorBrush::outline(stroke())) * 0.8);
}

TEST(VectorBrush, ClosedCentreHasNoTaper)
{
    // The same square open and closed: the closed one paints as the open one without taper.
    const QString open = u"M 20 20 L 80 20 L 80 80 L 20 80 L 20 20"_s;
    // Z closes this path; the open one above returns to the same corner but still has two ends for
    // the taper to act on.
    const QString closed = u"M 20 20 L 80 20 L 80 80 L 20 80 Z"_s;
    const QJsonObject taper = with(stroke(u"charcoal"_s), {{u"brushTaper"_s, 1}});
    const QJsonObject flat = with(taper, {{u"brushTaper"_s, 0}});
    const QString closedTaper = VectorBrush::svg(with(taper, {{u"path"_s, closed}}));
    EXPECT_EQ(closedTaper, VectorBrush::svg(with(flat, {{u"path"_s, closed}})));
    // Guards the equality above: on the open path the taper does change the outline.
    EXPECT_NE(VectorBrush::svg(with(taper, {{u"path"_s, open}})), VectorBrush::svg(with(flat, {{u"path"_s, open}})));
}

TEST(VectorBrush, LoneMoveIsPainted)
{
    for (const QString& preset : {u"ink"_s, u"charcoal"_s, u"spray"_s}) {
        // A lone move has no length and so no direction, yet each medium has to leave a dot.
        const QList<VectorSubpath> parts = VectorBrush::parts(with(stroke(preset), {{u"path"_s, u"M 50 50"_s}}));
        EXPECT_FALSE(parts.isEmpty()) << preset.toStdString();
        for (const VectorSubpath& part : parts)
            EXPECT_TRUE(part.closed);
        // Spray flecks are small: a dot of them still covers some pixels.
        EXPECT_GT(pathArea(VectorSubpath::path(parts)), 5) << preset.toStdString();
    }
}

TEST(VectorBrush, OutlineMediaGiveOneSubpathPerCentreSubpath)
{
    // One open curve and one closed triangle, so an outline medium has to give two closed parts,
    // whether or not the centre itself is closed.
    const QString twoCurves = u"M 10 10 C 30 0 60 30 90 10 M 10 80 L 90 60 L 50 90 Z"_s;
    for (const QString& preset : {u"ink"_s, u"marker"_s}) {
        const QList<VectorSubpath> parts = VectorBrush::parts(with(stroke(preset), {{u"path"_s, twoCurves}}));
        ASSERT_EQ(parts.size(), 2) << preset.toStdString();
        for (const VectorSubpath& part : parts) {
            EXPECT_TRUE(part.closed);
            EXPECT_FALSE(part.displayNodes);
            EXPECT_GT(part.nodes.size(), 3);
        }
    }
    // Natural media paint many shapes.
    EXPECT_GT(VectorBrush::parts(with(stroke(u"charcoal"_s), {{u"path"_s, twoCurves}})).size(), 10);
}

TEST(VectorBrush, OutlineCoversTheCentreLine)
{
    // The outline of a full-width ink stroke covers its centre line and leaves its far
    // surroundings: compared with Qt's stroker at the brush width.
    QJsonObject node = with(stroke(), {{u"brushTaper"_s, 0}, {u"brushPressure"_s, 0}});
    // With taper and pressure at 0 the stroke keeps its full width of 12, which is what makes the
    // stroker below a fair comparison.
    const QPainterPath outline = VectorBrush::outline(node);
    QPainterPathStroker stroker;
    stroker.setWidth(12);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath peer = stroker.createStroke(VectorPath::painterPath(node.value(u"path"_s).toString()));
    const double ours = pathArea(outline), theirs = pathArea(peer);
    EXPECT_NEAR(ours, theirs, theirs * 0.08);
    // Equal areas could also come from a shifted outline, so the shared area has to be more than
    // nine tenths as well.
    EXPECT_GT(pathArea(outline.intersected(peer)), theirs * 0.9);
}

TEST(VectorBrush, SvgWritesEverySegmentBackToTheFirstAnchor)
{
    VectorAnchor a(QPointF(12, 0.00001));
    a.outgoing = QPointF(13, 1);
    VectorAnchor b(QPointF(20, 5));
    b.incoming = QPointF(19, 4);
    // An anchor without handles uses its own point for both, as the repeated numbers in the
    // expected text show: from b to c the controls are 20 5 and −3.5 2.
    VectorAnchor c(QPointF(-3.5, 2));
    const VectorSubpath first({a, b, c}, true);
    const VectorSubpath second({VectorAnchor(QPointF(1, 2)), VectorAnchor(QPointF(3, 4)), VectorAnchor(QPointF(5, 6))},
                               true);
    EXPECT_EQ(
        VectorBrush::svg(QList<VectorSubpath>{first, second}),
        u"M 12.0 1e-05 C 13.0 1.0 19.0 4.0 20.0 5.0 C 20.0 5.0 -3.5 2.0 -3.5 2.0 C -3.5 2.0 12.0 1e-05 12.0 1e-05 Z "
        "M 1.0 2.0 C 1.0 2.0 3.0 4.0 3.0 4.0 C 3.0 4.0 5.0 6.0 5.0 6.0 C 5.0 6.0 1.0 2.0 1.0 2.0 Z "_s);
    // A single anchor still gets a segment, from itself to itself, so that the subpath is not just
    // a move.
    EXPECT_EQ(VectorBrush::svg(QList<VectorSubpath>{VectorSubpath({VectorAnchor(QPointF(1, 1))}, true)}),
              u"M 1.0 1.0 C 1.0 1.0 1.0 1.0 1.0 1.0 Z "_s);
    EXPECT_EQ(VectorBrush::svg(QList<VectorSubpath>{}), u""_s);

    // The data of a node reads back as the path of its parts.
    const QJsonObject node = stroke(u"graphite"_s);
    const QString d = VectorBrush::svg(node);
    ASSERT_FALSE(d.isEmpty());
    QPainterPath read = VectorPath::parse(d)->painterPath();
    // Marks of a natural medium can overlap, and an even-odd fill would turn the overlaps into
    // holes and shrink the area.
    read.setFillRule(Qt::WindingFill);
    EXPECT_NEAR(pathArea(read), pathArea(VectorBrush::outline(node)), 2);
}

TEST(VectorBrush, HostileCentreLinesStayBounded)
{
    // A long zigzag with a tiny brush would lay millions of points: the flattening
    // coarsens, and the shape stays where it was. Sprayed, so that the painter's own
    // bound keeps the test short.
    QString path = u"M 0 0"_s;
    // Odd steps go to x = 1000 and even ones to 0, with y rising 0.05 each time: 3999 lines of
    // about 1000 units, close to four million in all, ending at y = 199.95.
    for (int i = 1; i < 4000; ++i)
        path += (i % 2 ? u" L 1000 "_s : u" L 0 "_s) + QString::number(i * 0.05);
    QJsonObject node = with(stroke(u"spray"_s), {{u"path"_s, path},
                                                 {u"strokeWidth"_s, 0.1},
                                                 {u"pathWidth"_s, 1000},
                                                 {u"pathHeight"_s, 200},
                                                 {u"width"_s, 1000},
                                                 {u"height"_s, 200}});
    const QList<VectorSubpath> parts = VectorBrush::parts(node);
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_LE(parts.size(), 402 * 12);
    // Coarser flattening must not move the shape: the zigzag spans 0 to 1000 and ends near 200, so
    // its box has to as well, within one unit.
    const QRectF box = VectorSubpath::path(parts).boundingRect();
    EXPECT_NEAR(box.left(), 0, 1);
    EXPECT_NEAR(box.right(), 1000, 1);
    EXPECT_NEAR(box.bottom(), 200, 1);
    // A profile text over the limit counts as none.
    QString huge = u"[[0,0.5],[1,0.5]"_s + QString(VectorBrush::maximumText, u' ') + u"]"_s;
    // The added spaces keep the text valid JSON and only make it too long. If it were read,
    // pressure 0.5 would give a thinner outline than the node without a profile.
    EXPECT_EQ(VectorBrush::svg(with(stroke(), {{u"brushProfile"_s, huge}})), VectorBrush::svg(stroke()));
    // Coordinates beyond what a document holds paint nothing.
    EXPECT_TRUE(VectorBrush::parts(with(stroke(), {{u"path"_s, u"M 0 0 L 1e300 0"_s}})).isEmpty());
}

// Drawing, hit testing and the renderer go through what the brush engine installs.
class InstalledBrushes : public ::testing::Test {
protected:
    // Runs once before the first test of this suite, so drawing and hit testing find the brush
    // engine in place.
    static void SetUpTestSuite() { registerBrushEngine(); }
};

TEST_F(InstalledBrushes, RendererFillsTheParts)
{
    const auto paint = [](const QJsonObject& n) {
        PageRenderer renderer(false, PageRenderer::Services{});
        QImage image = PageRenderer::bitmap(200, 100);
        PainterDrawing drawing(&image);
        drawArtwork(renderer, n, drawing);
        drawing.finish();
        return image;
    };
    // Outlines of many elements go through the renderer's own exact coverage, which gives
    // sub-pixel flecks less than QPainter's rasteriser does: no pixel may differ by more
    // than half, and the total coverage agrees to within a tenth.
    for (const QString& preset : {u"ink"_s, u"marker"_s, u"charcoal"_s, u"spray"_s}) {
        const QJsonObject node =
            with(stroke(preset), {{u"width"_s, 200}, {u"pathWidth"_s, 100}, {u"strokeWidth"_s, 40}});
        const QImage drawn = paint(node);
        QImage expected(drawn.size(), drawn.format());
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(VectorBrush::outline(node), QColor(0, 0, 255));
        }
        int differing = 0, painted = 0;
        double ours = 0, theirs = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
                painted += qAlpha(b) > 0;
                ours += qAlpha(a);
                theirs += qAlpha(b);
                // The stroke is pure blue, so red or green above 8 counts as a wrong pixel even
                // where the alpha agrees.
                differing += std::abs(qAlpha(a) - qAlpha(b)) > 128 || std::abs(qBlue(a) - qBlue(b)) > 128 || qRed(a) > 8
                             || qGreen(a) > 8;
            }
        // Without enough painted pixels, the two limits below would pass on a pair of empty
        // images.
        EXPECT_GT(painted, 200) << preset.toStdString();
        EXPECT_LE(differing, painted / 50) << preset.toStdString();
        EXPECT_NEAR(ours, theirs, theirs * 0.1) << preset.toStdString();
    }

    // Another seed paints other pixels.
    const QJsonObject charcoal = stroke(u"charcoal"_s);
    // The plain node has no seed and so uses the default 17, which differs from the 18 here.
    EXPECT_NE(paint(with(charcoal, {{u"brushSeed"_s, 18}})), paint(charcoal));
}

TEST_F(InstalledBrushes, HitsFollowTheOutlineAndTheStencil)
{
    // At half its parameter the curve passes x = (10 + 120 + 180 + 90) / 8 = 50 and y = (50 + 30 +
    // 270 + 50) / 8 = 50, the point tested first.
    QJsonObject node = with(stroke(), {{u"x"_s, 0}, {u"y"_s, 0}, {u"brushTaper"_s, 0}});
    // On the curve's middle, and far from it.
    EXPECT_TRUE(DesignGeometry::contains(QPointF(50, 50), node));
    // Both misses lie inside the 100 × 100 box, so testing the box alone would report a hit.
    EXPECT_FALSE(DesignGeometry::contains(QPointF(50, 90), node));
    EXPECT_FALSE(DesignGeometry::contains(QPointF(5, 5), node));
    // A stencil of the box's left half lets the left part be hit and not the right.
    node.insert(u"brushClip"_s, u"{\"paths\":[{\"path\":\"M0 0L45 0L45 100L0 100Z\"}],\"x\":0,\"y\":0}"_s);
    const QPointF left = VectorSubpath::path(VectorBrush::parts(node)).pointAtPercent(0.1);
    // (20, 37) is within the half width of 6 of the curve, which passes near (23, 39). The other
    // point lies on the outline's edge, where a test may fall either way, so one hit of the two is
    // enough.
    EXPECT_TRUE(DesignGeometry::contains(QPointF(20, 37), node) || DesignGeometry::contains(left, node));
    EXPECT_FALSE(DesignGeometry::contains(QPointF(50, 50), node));
    // Unreadable path data: nothing to hit, not the box.
    EXPECT_FALSE(DesignGeometry::contains(QPointF(50, 50), with(stroke(), {{u"path"_s, u"M 1 Q"_s}})));
}

TEST_F(InstalledBrushes, OutlineCacheKeysOnWhatTheOutlineReads)
{
    const QJsonObject node = stroke(u"charcoal"_s);
    // The name does not change the outline, so renaming a node must not make the cache compute it
    // again.
    EXPECT_EQ(BrushOutlineCache::key(node), BrushOutlineCache::key(with(node, {{u"name"_s, u"other"_s}})));
    // Each of these keys gets the value 3, which differs from what the node holds or lacks; were
    // one left out of the cache key, nodes that differ in it would share an entry.
    for (const char* key : {"brushSeed", "brushClip", "strokeWidth", "path", "width", "pathHeight", "stroke"})
        EXPECT_NE(BrushOutlineCache::key(node), BrushOutlineCache::key(with(node, {{QString::fromLatin1(key), 3}})))
            << key;
    EXPECT_EQ(BrushOutlineCache::find(node), BrushOutlineCache::find(node));
    EXPECT_EQ(BrushOutlineCache::parts(node), VectorBrush::outline(node));
}

namespace {

// Runs a tool over stdin; its standard output, or none when it fails.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    // A tool that is not installed does not start, and gives none like one that fails.
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    // Ends the tool's input; a tool that reads until the end of input would otherwise keep
    // waiting.
    process.closeWriteChannel();
    // Waits without a time limit. Success is decided below, where a crash and a non-zero exit code
    // both give none.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace

TEST_F(InstalledBrushes, ExportedSprayClipMatchesTheCanvas)
{
    // A spray stroke across a page, confined to nested squares stored without a rule: the
    // canvas clips them non-zero (the inner square stays painted), and so must the file.
    QJsonObject node = with(stroke(u"spray"_s, u"M 0 50 L 200 50"_s), {{u"strokeWidth"_s, 40},
                                                                       {u"x"_s, 0},
                                                                       {u"y"_s, 0},
                                                                       {u"width"_s, 200},
                                                                       {u"height"_s, 100},
                                                                       {u"pathWidth"_s, 200},
                                                                       {u"pathHeight"_s, 100},
                                                                       {u"page"_s, u"page"_s},
                                                                       {u"order"_s, 1}});
    // Both squares run the same way round, so the inner area has winding 2: non-zero keeps it,
    // even-odd would cut it out.
    node.insert(u"brushClip"_s, u"{\"paths\":[{\"path\":\"M10 10L130 10L130 90L10 90Z M40 30L100 30L100 70L40 70Z\"}],"
                                "\"x\":0,\"y\":0}"_s);
    const QJsonObject document{
        {u"page"_s,
         QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 200}, {u"height"_s, 100}, {u"fill"_s, u"#FFFFFF"_s}}},
        {u"n1"_s, node}};
    // The page is 200 × 100 points at 72 to the inch, passed on in millimetres: 200 × 25.4 / 72 is
    // about 70.56.
    const QByteArray svg = SVGExporter::data(document, u"page"_s, QSizeF(200 * 25.4 / 72, 100 * 25.4 / 72));
    ASSERT_TRUE(svg.contains("clip-rule=\"nonzero\"")) << svg.constData();
    ASSERT_TRUE(run(u"xmllint"_s, {u"--noout"_s, u"-"_s}, svg)) << svg.constData();
    // Rendered at the canvas size, so the same rectangles can be counted in both images. The test
    // needs both command-line tools installed.
    const std::optional<QByteArray> png = run(u"rsvg-convert"_s, {u"-w"_s, u"200"_s, u"-h"_s, u"100"_s}, svg);
    ASSERT_TRUE(png);
    QImage file = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(file.size(), QSize(200, 100));

    QImage canvas = PageRenderer::bitmap(200, 100);
    // White like the page fill in the file, since the counting below relies on a white ground.
    canvas.fill(Qt::white);
    {
        PageRenderer renderer(false, PageRenderer::Services{});
        PainterDrawing drawing(&canvas);
        drawArtwork(renderer, node, drawing);
        drawing.finish();
    }
    canvas = canvas.convertToFormat(QImage::Format_ARGB32);
    // Painted pixels (bluish on white) per region, on the canvas and in the file.
    const auto painted = [](const QImage& image, QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                // Blue over white leaves the blue channel at 255, so red decides: coverage 0.4
                // leaves red at 153 and is not counted, 0.6 leaves 102 and is.
                count += qAlpha(c) > 0 && qRed(c) < 128 && qBlue(c) > 128;
            }
        return count;
    };
    // The three areas keep off the clip edges: inner lies within 40 to 100 by 30 to 70, ring
    // between the left sides of the two squares, and outside starts at 140, beyond the clip's end
    // at 130.
    const QRect inner(42, 32, 56, 36), ring(12, 32, 26, 36), outside(140, 0, 60, 100);
    EXPECT_GT(painted(canvas, inner), 100);
    // The flecks are drawn by two different rasterisers, so the counts may differ by a quarter.
    EXPECT_NEAR(painted(file, inner), painted(canvas, inner), painted(canvas, inner) * 0.25);
    EXPECT_NEAR(painted(file, ring), painted(canvas, ring), painted(canvas, ring) * 0.25 + 5);
    // The stroke itself reaches x = 200, so pixels would show here if the clip were not applied.
    EXPECT_EQ(painted(canvas, outside), 0);
    EXPECT_EQ(painted(file, outside), 0);
}
