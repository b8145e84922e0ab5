/*
 * Paints strokes with each medium and checks the resulting subpaths by count, shape, position and
 * radius. Samples and brushes come from small builders; the shapes that come back are split into
 * flecks, which are four anchors with handles, and bands, which are the rest. Flecks keep the
 * order of their steps, so fleck i belongs to step i ÷ flecks per step, and the taper and seed
 * tests rest on that. The last test draws the shapes to an image and compares it with a stored
 * one, which also catches a change of order.
 */
#include "brushes/NaturalMedia.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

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

// The id stays that of Studio Ink. A null name still fills the medium, so a test that wants the id
// to decide must reset the field afterwards.
BrushSettings medium(const QString& name, double size = 20, double taper = 0.12, double pressure = 0.8)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.medium = name;
    brush.size = size;
    brush.taper = taper;
    brush.pressure = pressure;
    return brush;
}

// A horizontal stroke from (0, 0), `length` long, one sample a unit apart at least.
QList<BrushSample> line(double length, double pressure = 1)
{
    // A length of 120 gives 121 samples one unit apart. The minimum of two keeps the divisor count
    // − 1 above 0 when the length is 0.
    QList<BrushSample> samples;
    const int count = std::max(2, int(std::ceil(length)) + 1);
    for (int i = 0; i < count; ++i)
        samples.append(at(length * i / (count - 1), 0, pressure));
    return samples;
}

// A fleck is four anchors with handles; a band's anchors have none.
bool isFleck(const VectorSubpath& shape) { return shape.nodes.size() == 4 && shape.nodes.front().incoming; }

struct Fleck {
    QPointF centre;
    double radius;
};

// Needs the node order that AFleckIsACircleOfFourCurves pins down: node 0 on the right and node 2
// on the left. A shape with fewer than three nodes would be read out of range.
Fleck fleckOf(const VectorSubpath& shape)
{
    const QPointF right = shape.nodes[0].point, left = shape.nodes[2].point;
    return {(right + left) / 2, (right.x() - left.x()) / 2};
}

QList<Fleck> flecks(const QList<VectorSubpath>& shapes)
{
    QList<Fleck> out;
    for (const VectorSubpath& shape : shapes)
        if (isFleck(shape))
            out.append(fleckOf(shape));
    return out;
}

qsizetype bandCount(const QList<VectorSubpath>& shapes) { return shapes.size() - flecks(shapes).size(); }

} // namespace

TEST(NaturalMedia, TheMediumIsNamedByTheBrushOrItsId)
{
    // A set medium wins over the id even when it is a null string; the id counts only while the
    // medium is unset.
    BrushSettings brush = BrushSettings::studioInk();
    EXPECT_EQ(NaturalMedia::mediumName(brush), u"ink"_s);
    brush.id = QStringLiteral("charcoal");
    EXPECT_EQ(NaturalMedia::mediumName(brush), u"charcoal"_s);
    brush.medium = QStringLiteral("spray");
    EXPECT_EQ(NaturalMedia::mediumName(brush), u"spray"_s);
    brush.medium = QString();
    EXPECT_EQ(NaturalMedia::mediumName(brush), QString());

    // The id paints when there is no medium; any other name paints as "paint".
    BrushSettings byId = medium(QString());
    byId.medium.reset();
    byId.id = QStringLiteral("charcoal");
    const QList<BrushSample> samples = line(120);
    EXPECT_EQ(NaturalMedia::paint(samples, byId), NaturalMedia::paint(samples, medium(u"charcoal"_s)));
    for (const QString& other : {u"ink"_s, u""_s, u"Charcoal"_s})
        EXPECT_EQ(NaturalMedia::paint(samples, medium(other)), NaturalMedia::paint(samples, medium(u"paint"_s)))
            << other.toStdString();
    EXPECT_NE(NaturalMedia::paint(samples, medium(u"graphite"_s)), NaturalMedia::paint(samples, medium(u"paint"_s)));
}

TEST(NaturalMedia, EachMediumLaysItsBandsAndFlecks)
{
    // 200 units at size 20: steps of 2.3 (1.76 for spray), so 88 steps (115).
    struct Case {
        const char* name;
        qsizetype flecks;
        bool bands;
    };
    // A stroke of 200 takes 200 ÷ 2.3, rounded up to 87 intervals, and so 88 steps with the end
    // included; spray takes 200 ÷ 1.76, rounded up to 114, and so 115. The second factors are the
    // flecks a step: 3 for graphite, 8 for charcoal and 12 for spray, against 1 for paint.
    const Case cases[] = {
        {"paint", 88, true},        {"gouache", 0, true},       {"graphite", 88 * 3, true},
        {"charcoal", 88 * 8, true}, {"spray", 115 * 12, false},
    };
    const QList<BrushSample> samples = line(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<VectorSubpath> shapes = NaturalMedia::paint(samples, medium(QString::fromLatin1(c.name)));
        EXPECT_EQ(flecks(shapes).size(), c.flecks);
        EXPECT_EQ(bandCount(shapes) > 0, c.bands);
        for (const VectorSubpath& shape : shapes) {
            EXPECT_TRUE(shape.closed);
            EXPECT_FALSE(shape.displayNodes);
            for (const VectorAnchor& anchor : shape.nodes) {
                EXPECT_EQ(anchor.radius, 0);
                EXPECT_FALSE(anchor.corner);
                EXPECT_EQ(anchor.gripRadius, 0);
                EXPECT_FALSE(anchor.smooth);
                EXPECT_TRUE(std::isfinite(anchor.point.x()) && std::isfinite(anchor.point.y()));
            }
            if (isFleck(shape))
                continue;
            // A band: its left edge forwards, then its right edge back, at least two of each.
            ASSERT_GE(shape.nodes.size(), 4);
            ASSERT_EQ(shape.nodes.size() % 2, 0);
            // With 6 nodes, half is 3 and node i pairs with node 5 − i: 0 with 5, 1 with 4, 2 with
            // 3. An odd count would leave a node without a partner, hence the assertion before.
            const qsizetype half = shape.nodes.size() / 2;
            for (qsizetype i = 0; i < shape.nodes.size(); ++i) {
                EXPECT_FALSE(shape.nodes[i].incoming || shape.nodes[i].outgoing);
                // Left and right of one step share their x on a horizontal stroke.
                if (i < half) {
                    EXPECT_NEAR(shape.nodes[i].point.x(), shape.nodes[2 * half - 1 - i].point.x(), 1e-9);
                }
            }
            for (qsizetype i = 1; i < half; ++i)
                EXPECT_GT(shape.nodes[i].point.x(), shape.nodes[i - 1].point.x());
        }
    }
}

TEST(NaturalMedia, AFleckIsACircleOfFourCurves)
{
    const QList<VectorSubpath> shapes = NaturalMedia::paint({at(30, 40)}, medium(u"spray"_s));
    ASSERT_FALSE(shapes.isEmpty());
    const VectorSubpath& shape = shapes.front();
    const Fleck f = fleckOf(shape);
    const double x = f.centre.x(), y = f.centre.y(), r = f.radius, e = 0.55228475 * r;
    // Each row holds a point, its incoming and its outgoing handle. The nodes run right, top,
    // left, bottom with y pointing down, so node 0's outgoing handle at y − e leads towards node 1
    // at y − r.
    const QPointF expected[4][3] = {
        {{x + r, y}, {x + r, y + e}, {x + r, y - e}},
        {{x, y - r}, {x + e, y - r}, {x - e, y - r}},
        {{x - r, y}, {x - r, y - e}, {x - r, y + e}},
        {{x, y + r}, {x - e, y + r}, {x + e, y + r}},
    };
    ASSERT_EQ(shape.nodes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const VectorAnchor& a = shape.nodes[i];
        const QPointF got[3] = {a.point, *a.incoming, *a.outgoing};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k].x(), expected[i][k].x(), 1e-12);
            EXPECT_NEAR(got[k].y(), expected[i][k].y(), 1e-12);
        }
    }
}

TEST(NaturalMedia, DotsAreFlecksOnly)
{
    // Size 20 at full pressure: r = 10, so dot flecks lie within 1.08 r (r for spray) and have
    // radii (u + 0.26) × factor × r.
    struct Case {
        const char* medium;
        QList<BrushSample> samples;
        qsizetype flecks;
        double factor;
        double spread;
    };
    // Three samples on one spot have no length, and must paint as many flecks as a single sample
    // does.
    const QList<BrushSample> coincident{at(5, 5), at(5, 5), at(5, 5)};
    const Case cases[] = {
        {"paint", {at(5, 5)}, 40, 0.26, 1.08},    {"gouache", {at(5, 5)}, 40, 0.26, 1.08},
        {"graphite", coincident, 40, 0.26, 1.08}, {"charcoal", {at(5, 5)}, 40, 0.26, 1.08},
        {"charcoal", coincident, 40, 0.26, 1.08}, {"spray", {at(5, 5)}, 64, 0.067, 1},
        {"spray", coincident, 64, 0.067, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.medium) + " of " + std::to_string(c.samples.size()));
        const QList<VectorSubpath> shapes = NaturalMedia::paint(c.samples, medium(QString::fromLatin1(c.medium)));
        ASSERT_EQ(shapes.size(), c.flecks);
        // With u from 0 up to but not including 1, a paint fleck's radius lies from 0.26 × 0.26 ×
        // 10 = 0.676 to below 1.26 × 0.26 × 10 = 3.276. The largest must also pass 0.9 × 0.26 × 10
        // = 2.34, which does not vary between runs because the draws depend on the seed.
        double smallest = 1e9, largest = 0;
        for (const VectorSubpath& shape : shapes) {
            ASSERT_TRUE(isFleck(shape));
            const Fleck f = fleckOf(shape);
            EXPECT_LE(std::hypot(f.centre.x() - 5, f.centre.y() - 5), c.spread * 10 + 1e-9);
            smallest = std::min(smallest, f.radius);
            largest = std::max(largest, f.radius);
        }
        EXPECT_GE(smallest, 0.26 * c.factor * 10 - 1e-9);
        EXPECT_LT(largest, 1.26 * c.factor * 10);
        EXPECT_GT(largest, 0.9 * c.factor * 10); // the factor is not that of a step's flecks
    }
    EXPECT_TRUE(NaturalMedia::paint({}, medium(u"charcoal"_s)).isEmpty());
}

TEST(NaturalMedia, AStrokeShorterThanADotAddsTheDotsFlecksAtEveryStep)
{
    // 0.006 long: steps of L ÷ 3, so four steps.
    const QList<BrushSample> samples{at(0, 0), at(0.006, 0)};
    const QList<VectorSubpath> spray = NaturalMedia::paint(samples, medium(u"spray"_s));
    // The dot's 64 flecks take the place of the step's usual 12, so the total is 256 with no bands
    // among them.
    EXPECT_EQ(spray.size(), 4 * 64);
    const QList<VectorSubpath> paint = NaturalMedia::paint(samples, medium(u"paint"_s));
    EXPECT_EQ(flecks(paint).size(), 4 * 40);
    EXPECT_GT(bandCount(paint), 0);
    // Gouache lays no flecks on a longer stroke, so these 160 all come from the dot.
    const QList<VectorSubpath> gouache = NaturalMedia::paint(samples, medium(u"gouache"_s));
    EXPECT_EQ(flecks(gouache).size(), 4 * 40);
}

TEST(NaturalMedia, ALongStrokeTakesAtMost401Steps)
{
    struct Case {
        double length;
        qsizetype spraySteps;
        qsizetype graphiteSteps;
    };
    // At size 72 spray steps 6.336 units and graphite 8.28: 10,000 units would take 1,579
    // and 1,208 steps of those.
    const Case cases[] = {{10000, 401, 401}, {1e7, 401, 401}, {100, 17, 14}};
    // The step length is the larger of the medium's own and L ÷ 400: 10,000 ÷ 400 = 25 replaces
    // 6.336. The stroke of 100 stays below the bound: 100 ÷ 6.336 rounds up to 16 intervals, so 17
    // steps for spray, and 100 ÷ 8.28 rounds up to 13, so 14 for graphite.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QList<BrushSample> samples{at(0, 0), at(c.length / 2, 0), at(c.length, 0)};
        EXPECT_EQ(NaturalMedia::paint(samples, medium(u"spray"_s, 72)).size(), c.spraySteps * 12);
        EXPECT_EQ(flecks(NaturalMedia::paint(samples, medium(u"graphite"_s, 72))).size(), c.graphiteSteps * 3);
    }
}

TEST(NaturalMedia, TaperNarrowsBothEndsToEightPercent)
{
    // Spray lays twelve flecks a step whose radii scale with the step's radius, from the same
    // draws whatever the taper: the ratio of two paintings is the taper factor at each step.
    // 1,000 units at size 20: 401 steps of 2.5 (L ÷ 400 is longer than 1.76); taper 1 gives T = 60.
    const QList<BrushSample> samples = line(1000);
    const QList<Fleck> full = flecks(NaturalMedia::paint(samples, medium(u"spray"_s, 20, 0)));
    const QList<Fleck> tapered = flecks(NaturalMedia::paint(samples, medium(u"spray"_s, 20, 1)));
    ASSERT_EQ(full.size(), 401 * 12);
    ASSERT_EQ(tapered.size(), full.size());
    struct Case {
        int step;
        double factor;
    };
    // The factor is the distance to the nearer end ÷ 60, held between 0.08 and 1. Step 1 is 2.5
    // units in, which gives 0.042 and is raised to 0.08; step 12 is 30 units in and gives 0.5;
    // step 24 reaches 60 and full width. Step 377 is 57.5 units from the far end and mirrors step
    // 23.
    const Case cases[] = {{0, 0.08}, {1, 0.08},        {12, 0.5},  {23, 57.5 / 60}, {24, 1},    {300, 1},
                          {376, 1},  {377, 57.5 / 60}, {388, 0.5}, {399, 0.08},     {400, 0.08}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(tapered[c.step * 12 + k].radius / full[c.step * 12 + k].radius, c.factor, 1e-9);
    }
    // Untapered, a step's flecks have the full radius r = 10 at the very ends too.
    for (const int step : {0, 400}) {
        // If the ends were narrowed to 0.08, the largest radius would stay below 0.067 × 10 × 1.26
        // × 0.08 = 0.068, far under the 0.335 asked for.
        double largest = 0;
        for (int k = 0; k < 12; ++k)
            largest = std::max(largest, full[step * 12 + k].radius);
        EXPECT_GT(largest, 0.067 * 10 * 0.26);
        EXPECT_LT(largest, 0.067 * 10 * 1.26);
        EXPECT_GT(largest, 0.067 * 10 * 0.5);
    }
}

TEST(NaturalMedia, BrushPressureZeroIsFullWidthAtAnyPenPressure)
{
    for (const char* name : {"charcoal", "spray", "gouache"}) {
        SCOPED_TRACE(name);
        // A brush pressure of 0 takes the pen out of the width, so strokes at 0.1, 1 and 0 must
        // give identical shapes. The sensitive brush below is the counterpart that does react.
        const BrushSettings brush = medium(QString::fromLatin1(name), 20, 0.12, 0);
        const QList<VectorSubpath> light = NaturalMedia::paint(line(150, 0.1), brush);
        EXPECT_EQ(light, NaturalMedia::paint(line(150, 1), brush));
        EXPECT_EQ(light, NaturalMedia::paint(line(150, 0), brush));
        const BrushSettings sensitive = medium(QString::fromLatin1(name), 20, 0.12, 0.8);
        EXPECT_NE(NaturalMedia::paint(line(150, 0.1), sensitive), NaturalMedia::paint(line(150, 1), sensitive));
    }
    // A pressure below 0 counts as 0 rather than leaving shapes without coordinates.
    const QList<VectorSubpath> negative = NaturalMedia::paint(line(50, -1), medium(u"charcoal"_s));
    EXPECT_EQ(negative, NaturalMedia::paint(line(50, 0), medium(u"charcoal"_s)));
}

TEST(NaturalMedia, TheSeedMovesGapsJitterAndFlecksButNotTheSteps)
{
    QList<BrushSample> samples;
    for (int i = 0; i <= 300; ++i)
        samples.append(at(i, 30 * std::sin(i * 0.02), 0.5 + 0.5 * std::sin(i * 0.05)));
    BrushSettings brush = medium(u"charcoal"_s);
    const QList<VectorSubpath> first = NaturalMedia::paint(samples, brush);
    NaturalMedia::paint(line(40), medium(u"paint"_s)); // nothing carries over between calls
    EXPECT_EQ(NaturalMedia::paint(samples, brush), first);
    brush.seed = 17;
    EXPECT_EQ(NaturalMedia::paint(samples, brush), first); // 17 without a seed

    brush.seed = 99;
    const QList<VectorSubpath> reseeded = NaturalMedia::paint(samples, brush);
    EXPECT_NE(reseeded, first);
    // The same steps: as many flecks, and on a spray stroke each fleck within r of its step.
    const QList<Fleck> a = flecks(first), b = flecks(reseeded);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(bandCount(first), 0);
    qsizetype moved = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        moved += a[i].centre != b[i].centre;
    EXPECT_GT(moved, a.size() * 9 / 10);

    const QList<BrushSample> straight = line(300);
    for (const quint32 seed : {1u, 2u, 4000000000u}) {
        BrushSettings spray = medium(u"spray"_s, 20, 0);
        spray.seed = seed;
        const QList<Fleck> made = flecks(NaturalMedia::paint(straight, spray));
        ASSERT_EQ(made.size(), 172 * 12); // 300 ÷ 1.76, and the end
        const double stepLength = 1.76;
        for (qsizetype i = 0; i < made.size(); ++i) {
            // i / 12 is an integer division that yields the step. The last, step 171, would lie at
            // 171 × 1.76 = 300.96 and is held to the stroke's end at 300. The brush has no taper
            // and the pen full pressure, so r is 10 along the whole stroke.
            const QPointF step(std::min(double(i / 12) * stepLength, 300.0), 0);
            ASSERT_LE(std::hypot(made[i].centre.x() - step.x(), made[i].centre.y()), 10 + 1e-9) << seed << " " << i;
        }
    }
}

TEST(NaturalMedia, NumbersOutOfRangeStayWithinTheStepBound)
{
    // Stored strokes may carry any number; at most 401 steps of bands and flecks, never a failure.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Between them: coordinates that are NaN or infinite, pressures that are NaN, negative or
    // above 1, a length near 2e300 whose square overflows, and the smallest positive double, a
    // third of which rounds to 0.
    const QList<BrushSample> strokes[] = {
        {at(nan, 0), at(1, 1), at(2, 2)},
        {at(0, 0), at(inf, 0), at(5, 5)},
        {at(0, 0, nan), at(10, 0, -3), at(20, 0, 7)},
        {at(-1e300, 0), at(1e300, 0)},
        {at(0, 0), at(5e-324, 0)},
    };
    const double values[] = {nan, inf, -inf, -5, 0, 5e-324, 1e300};
    for (const QList<BrushSample>& samples : strokes) {
        for (const double value : values) {
            for (int field = 0; field < 3; ++field) {
                for (const char* name : {"charcoal", "spray"}) {
                    BrushSettings brush = medium(QString::fromLatin1(name));
                    // The pointers refer to the brush made in this pass, so one field holds the
                    // odd value while the other two keep the values from medium().
                    double* fields[] = {&brush.size, &brush.pressure, &brush.taper};
                    *fields[field] = value;
                    const qsizetype perStep = name[0] == 'c' ? 10 + 40 : 64;
                    EXPECT_LE(NaturalMedia::paint(samples, brush).size(), 401 * perStep);
                }
            }
        }
    }
}

namespace {

// Each shape in a colour of its own, in the order given, so the image shows the order too.
QImage filled(const QList<VectorSubpath>& shapes)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor palette[] = {QColor(0x20, 0x3B, 0x30), QColor(0xC0, 0x40, 0x30), QColor(0x30, 0x60, 0xC0),
                              QColor(0xE0, 0xA0, 0x20), QColor(0x80, 0x30, 0x90)};
    int index = 0;
    for (const VectorSubpath& shape : shapes) {
        // Shapes are drawn one by one, since a single path of them all would lose their order. The
        // winding fill keeps a shape solid where its outline overlaps itself in the same
        // direction.
        QPainterPath path = VectorSubpath::path({shape});
        path.setFillRule(Qt::WindingFill);
        QColor colour = palette[index++ % 5];
        // At 0.8 the shape below shows through, so overlapping shapes leave a trace of both
        // colours.
        colour.setAlphaF(0.8f);
        painter.setBrush(colour);
        painter.drawPath(path);
    }
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The pixels differing by more than `tolerance` in a channel.
int differing(const QImage& a, const QImage& b, int tolerance)
{
    // A pixel counts once however many channels differ. Both images must have the same size, which
    // the caller asserts first, as the loops take their limits from a alone.
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            count += std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                     || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance;
        }
    return count;
}

} // namespace

TEST(NaturalMedia, FixedStrokesPaintAsTheyAlwaysHave)
{
    // The 121 samples run from x = 30 to 226 with y within 60 of 128, so their points stay inside
    // the 256 × 256 image. Pressure climbs from 0.35 to about 1 near the middle and falls back to
    // about 0.38.
    QList<BrushSample> samples;
    for (int i = 0; i <= 120; ++i) {
        const double t = i / 120.0;
        samples.append(at(30 + 196 * t, 128 + 60 * std::sin(t * 5), 0.35 + 0.65 * std::sin(t * 3.1)));
    }
    struct Case {
        const char* file;
        BrushSettings brush;
    };
    // Presets are picked by position, so a reordered list would swap the brush; the medium name
    // asserted in the loop catches that.
    BrushSettings charcoal = BrushSettings::vectorPresets()[4];
    BrushSettings spray = BrushSettings::vectorPresets()[7];
    spray.size = 40;
    spray.seed = 20260101;
    const Case cases[] = {{"charcoal-stroke.png", charcoal}, {"spray-stroke.png", spray}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(NaturalMedia::mediumName(c.brush), QString::fromLatin1(c.file).section(u'-', 0, 0));
        const QImage image = filled(NaturalMedia::paint(samples, c.brush));
        const QString file = QStringLiteral(BREVANT_SHARED_TEST_DATA "/brushes/") + QString::fromLatin1(c.file);
        // With the variable set, the stored image is rewritten first and then read back, so the
        // comparison runs against the painting just made.
        if (qEnvironmentVariableIsSet("BREVANT_UPDATE_EXPECTED"))
            image.save(file);
        const QImage expected = QImage(file).convertToFormat(QImage::Format_ARGB32);
        // A file that cannot be read gives a null image of size 0 × 0, and the test stops here.
        ASSERT_EQ(expected.size(), image.size());
        // Anti-aliasing may move by a level or two between rasteriser builds; the shapes may not.
        EXPECT_LE(differing(image, expected, 2), 0);
        // Up to 65,536 ÷ 200 = 327 pixels may differ at all, and by no more than the two levels
        // allowed above.
        EXPECT_LE(differing(image, expected, 0), 256 * 256 / 200);
    }
}
