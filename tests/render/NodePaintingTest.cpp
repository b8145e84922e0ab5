#include "render/NodePainting.h"

#include "render/PainterDrawing.h"
#include "render/TangledPath.h"
#include "text/RendererServices.h"
#include "vector/StrokeGeometry.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QPainter>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// One node painted at a scale into a bitmap with a margin around its box, so that
// strokes and extrusions reaching outside the box are seen. Pixels are looked up by
// the node-unit position of their centre.
struct Painted {
    QImage image;
    bool drawn = false;
    int margin = 0;
    double scale = 1;

    QRgb at(double x, double y) const
    {
        const int px = int(std::floor(margin + x * scale)), py = int(std::floor(margin + y * scale));
        if (!image.valid(px, py))
            return 0;
        return qUnpremultiply(image.pixel(px, py));
    }
};

Painted paintNode(const QJsonObject& node, double scale = 1, int margin = 20, const NodePaintingServices& services = {},
                  PageRenderer* with = nullptr)
{
    PageRenderer own(false, PageRenderer::Services{});
    PageRenderer& renderer = with ? *with : own;
    Painted out;
    out.margin = margin;
    out.scale = scale;
    const double w = node.value(u"width"_s).toDouble(), h = node.value(u"height"_s).toDouble();
    out.image =
        PageRenderer::bitmap(qint64(std::ceil(w * scale)) + 2 * margin, qint64(std::ceil(h * scale)) + 2 * margin);
    PainterDrawing drawing(&out.image);
    drawing.setTransform(QTransform::fromScale(scale, scale) * QTransform::fromTranslate(margin, margin));
    out.drawn = drawArtwork(renderer, node, drawing, services);
    drawing.finish();
    return out;
}

QJsonObject shape(const QString& kind, double w, double h, const QString& fill = u"#FF0000"_s)
{
    return QJsonObject{{u"kind"_s, kind}, {u"width"_s, w}, {u"height"_s, h}, {u"fill"_s, fill}};
}

QJsonObject with(QJsonObject node, const QJsonObject& more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        node.insert(it.key(), it.value());
    return node;
}

bool clear(QRgb c) { return qAlpha(c) <= 8; }

void expectColour(QRgb actual, QRgb expected, int tolerance, const std::string& where)
{
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance) << where;
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance) << where;
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance) << where;
    EXPECT_NEAR(qAlpha(actual), qAlpha(expected), tolerance) << where;
}

std::string where(double x, double y) { return "at (" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A PNG data URI of w × h pixels in vertical stripes of equal width, one per colour.
QString stripes(int w, int h, const QList<QRgb>& colours)
{
    QImage picture(w, h, QImage::Format_ARGB32);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            picture.setPixel(x, y, colours[x * colours.size() / w]);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
}

} // namespace

TEST(NodePainting, RoundedCornersCutTheBox)
{
    struct Case {
        QJsonObject keys;
        double x, y;
        bool inside;
    } cases[] = {
        // Radius 20: the corner point lies 26.9 from the arc's centre, a point 17 away inside.
        {{{u"radius"_s, 20}}, 1.5, 1.5, false},
        {{{u"radius"_s, 20}}, 98.5, 98.5, false},
        {{{u"radius"_s, 20}}, 8, 8, true},
        {{{u"radius"_s, 20}}, 21, 0.5, true}, // where the top edge starts
        {{{u"radius"_s, 20}}, 50, 50, true},
        // Only the top-left corner rounded.
        {{{u"independentCorners"_s, true}, {u"radiusTopLeft"_s, 30}}, 3, 3, false},
        {{{u"independentCorners"_s, true}, {u"radiusTopLeft"_s, 30}}, 98.5, 98.5, true},
        // A radius too big for the box is limited so both corners of a side fit: 50.
        {{{u"radius"_s, 500}}, 50, 1.5, true},
        {{{u"radius"_s, 500}}, 10, 10, false},
        {{{u"radius"_s, 500}}, 20, 20, true},
    };
    for (const Case& c : cases) {
        const Painted p = paintNode(with(shape(u"rect"_s, 100, 100), c.keys));
        ASSERT_TRUE(p.drawn);
        const QRgb px = p.at(c.x, c.y);
        const std::string label =
            QJsonDocument(c.keys).toJson(QJsonDocument::Compact).toStdString() + " " + where(c.x, c.y);
        if (c.inside)
            expectColour(px, kRed, 2, label);
        else
            EXPECT_TRUE(clear(px)) << label << " alpha " << qAlpha(px);
    }
}

TEST(NodePainting, EllipseIsInscribedInTheBox)
{
    const Painted p = paintNode(shape(u"ellipse"_s, 100, 50));
    struct Sample {
        double x, y;
        bool inside;
    } samples[] = {
        {50, 25, true}, {50, 1.5, true}, {2, 25, true},   {97.5, 25, true},
        {3, 3, false},  {95, 10, false}, {50, -1, false}, {101, 25, false},
    };
    for (const Sample& s : samples) {
        if (s.inside)
            expectColour(p.at(s.x, s.y), kRed, 2, where(s.x, s.y));
        else
            EXPECT_TRUE(clear(p.at(s.x, s.y))) << where(s.x, s.y);
    }
}

TEST(NodePainting, PathsFillByTheirRuleScaledToTheBox)
{
    // Two squares wound the same way: a hole under even-odd, solid under non-zero.
    const QString squares = u"M0 0 L100 0 L100 100 L0 100 Z M25 25 L75 25 L75 75 L25 75 Z"_s;
    struct Case {
        QJsonObject keys;
        double width;
        bool holeClear;
        double ringX; // a point of the outer ring, in node units
    } cases[] = {
        {{{u"fillRule"_s, u"evenodd"_s}}, 100, true, 10},
        {{}, 100, true, 10}, // even-odd when not given
        {{{u"fillRule"_s, u"nonzero"_s}}, 100, false, 10},
        // Path units 100 wide drawn into a box 50 wide: the hole moves to 12.5...37.5.
        {{{u"pathWidth"_s, 100}, {u"pathHeight"_s, 100}}, 50, true, 5},
    };
    for (const Case& c : cases) {
        QJsonObject node = with(shape(u"path"_s, c.width, c.width), c.keys);
        node.insert(u"path"_s, squares);
        const Painted p = paintNode(node);
        ASSERT_TRUE(p.drawn);
        const std::string label = QJsonDocument(c.keys).toJson(QJsonDocument::Compact).toStdString();
        const double mid = c.width / 2;
        expectColour(p.at(c.ringX, mid), kRed, 2, label);
        if (c.holeClear)
            EXPECT_TRUE(clear(p.at(mid, mid))) << label;
        else
            expectColour(p.at(mid, mid), kRed, 2, label);
        EXPECT_TRUE(clear(p.at(c.width + 2, mid))) << label;
    }

    // A path box 0 wide scales as if it were 1 wide: 1 path unit spans the whole box.
    QJsonObject thin = shape(u"path"_s, 40, 40);
    thin.insert(u"path"_s, u"M0 0 L1 0 L1 40 L0 40 Z"_s);
    thin.insert(u"pathWidth"_s, 0);
    const Painted p = paintNode(thin);
    expectColour(p.at(38, 20), kRed, 2, "pathWidth 0");
}

TEST(NodePainting, UnparsablePathHasNoPainting)
{
    QJsonObject node = shape(u"path"_s, 40, 40);
    node.insert(u"path"_s, u"M0 0 L 10"_s);
    node.insert(u"strokeWidth"_s, 4);
    const Painted p = paintNode(node);
    EXPECT_FALSE(p.drawn);
    EXPECT_TRUE(clear(p.at(20, 20)));

    // Through the renderer the node then has no painting at all.
    PageRenderer renderer(false, withPainting({}));
    EXPECT_TRUE(renderer.paintUncached(node, 1).isNull());
    EXPECT_FALSE(renderer.paintUncached(shape(u"rect"_s, 40, 40), 1).isNull());
}

TEST(NodePainting, StrokeAlignmentPutsTheBandInsideAcrossOrOutsideTheEdge)
{
    // A 10-unit stroke on a white 100 × 100 box, sampled across its left edge.
    struct Case {
        QString alignment;
        QRgb expected[4]; // at x = -7.5, -2.5, 2.5, 7.5
    } cases[] = {
        {u"inside"_s, {0, 0, kBlue, kBlue}},
        {u"center"_s, {0, kBlue, kBlue, kWhite}},
        {u"outside"_s, {kBlue, kBlue, kWhite, kWhite}},
    };
    const double xs[4] = {-7.5, -2.5, 2.5, 7.5};
    for (const Case& c : cases) {
        for (const QString& kind : {u"rect"_s, u"ellipse"_s}) {
            const QJsonObject node =
                with(shape(kind, 100, 100, u"#FFFFFF"_s),
                     {{u"strokeWidth"_s, 10}, {u"stroke"_s, u"#0000FF"_s}, {u"strokeAlignment"_s, c.alignment}});
            const Painted p = paintNode(node);
            for (int i = 0; i < 4; ++i) {
                const std::string label = kind.toStdString() + " " + c.alignment.toStdString() + " " + where(xs[i], 50);
                if (c.expected[i] == 0)
                    EXPECT_TRUE(clear(p.at(xs[i], 50))) << label;
                else
                    expectColour(p.at(xs[i], 50), c.expected[i], 2, label);
            }
        }
    }
    // A rectangle's stroke is inside when no alignment is given.
    const Painted p =
        paintNode(with(shape(u"rect"_s, 100, 100), {{u"strokeWidth"_s, 10}, {u"stroke"_s, u"#0000FF"_s}}));
    EXPECT_TRUE(clear(p.at(-2.5, 50)));
    expectColour(p.at(2.5, 50), kBlue, 2, "default alignment");
}

TEST(NodePainting, DashedStrokeLeavesGaps)
{
    // An open horizontal line with 10 on, 10 off, 4 wide (open paths stroke centred).
    QJsonObject line = shape(u"path"_s, 100, 20);
    line.insert(u"path"_s, u"M0 10 L100 10"_s);
    line.insert(u"strokeWidth"_s, 4);
    line.insert(u"stroke"_s, u"#0000FF"_s);
    line.insert(u"strokeStyle"_s, u"custom"_s);
    line.insert(u"strokeDashPattern"_s, u"10, 10"_s);
    const Painted p = paintNode(line);
    for (double x : {5.0, 25.0, 45.0, 85.0})
        expectColour(p.at(x, 10), kBlue, 2, where(x, 10));
    for (double x : {15.0, 35.0, 55.0, 95.0})
        EXPECT_TRUE(clear(p.at(x, 10))) << where(x, 10);
    EXPECT_TRUE(clear(p.at(5, 13.5))) << "beyond half the width";

    // The dash offset shifts the pattern along the line.
    line.insert(u"strokeDashOffset"_s, 10);
    const Painted shifted = paintNode(line);
    EXPECT_TRUE(clear(shifted.at(5, 10)));
    expectColour(shifted.at(15, 10), kBlue, 2, "offset 10");
}

TEST(NodePainting, NonFiniteDashOffsetCountsAsNone)
{
    // Qt's dasher never finished on a NaN offset; the drawing draws it as offset 0.
    QJsonObject line = shape(u"path"_s, 100, 20);
    line.insert(u"path"_s, u"M0 10 L100 10"_s);
    line.insert(u"strokeWidth"_s, 4);
    line.insert(u"stroke"_s, u"#0000FF"_s);
    line.insert(u"strokeStyle"_s, u"custom"_s);
    line.insert(u"strokeDashPattern"_s, u"10, 10"_s);
    const Painted plain = paintNode(line);
    for (double offset :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        line.insert(u"strokeDashOffset"_s, offset);
        const Painted p = paintNode(line);
        EXPECT_EQ(p.image, plain.image) << offset;
    }
    // A huge finite offset is taken within one period: 1e300 is a whole number of periods
    // of 20 away from 1e300 − (1e300 mod 20).
    line.insert(u"strokeDashOffset"_s, 1e300);
    const Painted far = paintNode(line);
    line.insert(u"strokeDashOffset"_s, std::fmod(1e300, 20.0));
    EXPECT_EQ(far.image, paintNode(line).image);
}

TEST(NodePainting, TangledPathsFillAndStrokeInEveryAlignment)
{
    // 19,999 points, within the parser's limits: the inside stroke used to run for
    // minutes in the path boolean. Inside and outside strokes are the centred stroke
    // seen through the shape or its complement.
    QJsonObject node = shape(u"path"_s, 1000, 1000, u"#FF0000"_s);
    node.insert(u"path"_s, test::tangledPath(19999));
    node.insert(u"stroke"_s, u"#0000FF"_s);
    node.insert(u"strokeWidth"_s, 2);
    for (const QString& rule : {u"evenodd"_s, u"nonzero"_s}) {
        node.insert(u"fillRule"_s, rule);
        for (const QString& alignment : {u"center"_s, u"inside"_s, u"outside"_s}) {
            node.insert(u"strokeAlignment"_s, alignment);
            const Painted p = paintNode(node, 0.5, 10);
            EXPECT_TRUE(p.drawn) << rule.toStdString() << " " << alignment.toStdString();
        }
    }
    // Seen through the shape or its complement, a path's stroke lies where the cut
    // outline of the same rectangle lies.
    for (const QString& alignment : {u"inside"_s, u"outside"_s}) {
        const QJsonObject keys{{u"strokeWidth"_s, 10}, {u"stroke"_s, u"#0000FF"_s}, {u"strokeAlignment"_s, alignment}};
        QJsonObject square = with(shape(u"path"_s, 100, 100, u"#FFFFFF"_s), keys);
        square.insert(u"path"_s, u"M0 0 L100 0 L100 100 L0 100 Z"_s);
        const Painted path = paintNode(square), rect = paintNode(with(shape(u"rect"_s, 100, 100, u"#FFFFFF"_s), keys));
        ASSERT_EQ(path.image.size(), rect.image.size());
        for (int y = 0; y < rect.image.height(); y += 3)
            for (int x = 0; x < rect.image.width(); x += 3)
                expectColour(path.image.pixel(x, y), rect.image.pixel(x, y), 2,
                             alignment.toStdString() + " pixel " + std::to_string(x) + ", " + std::to_string(y));
    }
}

TEST(NodePainting, StrokesOnlyForShapesAndImagesAndWithoutFill)
{
    const QJsonObject stroke{{u"strokeWidth"_s, 6}, {u"stroke"_s, u"#0000FF"_s}, {u"strokeAlignment"_s, u"inside"_s}};
    // A frame is filled but never stroked here.
    const Painted frame = paintNode(with(shape(u"frame"_s, 60, 60), stroke));
    expectColour(frame.at(2, 30), kRed, 2, "frame");
    // Fill off: a rectangle keeps its stroke only.
    const Painted hollow = paintNode(with(shape(u"rect"_s, 60, 60), with(stroke, {{u"fillEnabled"_s, false}})));
    expectColour(hollow.at(2, 30), kBlue, 2, "hollow");
    EXPECT_TRUE(clear(hollow.at(30, 30)));
    // The number 0 also switches the fill off.
    const Painted zero = paintNode(with(shape(u"rect"_s, 60, 60), {{u"fillEnabled"_s, 0}}));
    EXPECT_TRUE(clear(zero.at(30, 30)));
    // A colour that cannot be read paints in the fallback colour.
    const Painted odd = paintNode(shape(u"rect"_s, 20, 20, u"not a colour"_s));
    expectColour(odd.at(10, 10), 0xFF203B30, 1, "fallback");
    // Missing fill on a shape: white.
    QJsonObject plain = shape(u"rect"_s, 20, 20);
    plain.remove(u"fill"_s);
    expectColour(paintNode(plain).at(10, 10), kWhite, 1, "default fill");
}

TEST(NodePainting, BrushStrokesDrawTheBrushEnginesOutline)
{
    QJsonObject stroke = shape(u"path"_s, 100, 20);
    stroke.insert(u"path"_s, u"M0 10 L100 10"_s);
    stroke.insert(u"brushProcedural"_s, true);
    stroke.insert(u"strokeWidth"_s, 2);
    stroke.insert(u"stroke"_s, u"#0000FF"_s);
    stroke.insert(u"fillEnabled"_s, false);
    // Without the brush engine there is nothing to draw, not even the plain line.
    EXPECT_TRUE(clear(paintNode(stroke).at(50, 10)));

    StrokeGeometry::BrushGeometry brush;
    brush.stencil = [](const QJsonObject& node) -> std::optional<QPainterPath> {
        if (!node.contains(u"brushClip"_s))
            return std::nullopt;
        QPainterPath clip;
        clip.addRect(0, 0, 40, 20);
        return clip;
    };
    brush.outline = [](const QJsonObject&) {
        QPainterPath parts;
        parts.addRect(0, 4, 100, 12);
        return parts;
    };
    StrokeGeometry::setBrushGeometry(brush);
    struct Uninstall {
        ~Uninstall() { StrokeGeometry::setBrushGeometry({}); }
    } uninstall;
    const Painted parts = paintNode(stroke);
    expectColour(parts.at(50, 5), kBlue, 2, "brush parts");
    EXPECT_TRUE(clear(parts.at(50, 2)));
    stroke.insert(u"brushClip"_s, u"{}"_s);
    const Painted sprayed = paintNode(stroke);
    expectColour(sprayed.at(20, 5), kBlue, 2, "inside the stencil");
    EXPECT_TRUE(clear(sprayed.at(50, 5))) << "outside the stencil";
}

TEST(NodePainting, LinearGradientRunsFromStartToEnd)
{
    const QJsonObject stops{{u"gradientStart"_s, u"#000000"_s}, {u"gradientEnd"_s, u"#FFFFFF"_s}};
    struct Case {
        QJsonObject keys;
        bool horizontal;
    } cases[] = {
        {{{u"gradientType"_s, u"linear"_s}, {u"gradientAngle"_s, 0}}, true},
        {{{u"gradientType"_s, u"linear"_s}}, false}, // 90 degrees: top to bottom
        {{{u"gradientType"_s, u"conic"_s}, {u"gradientAngle"_s, 0}}, true}, // unknown: linear
    };
    for (const Case& c : cases) {
        const Painted p = paintNode(with(with(shape(u"rect"_s, 100, 100), stops), c.keys), 1, 0);
        const std::string label = QJsonDocument(c.keys).toJson(QJsonDocument::Compact).toStdString();
        for (double t : {0.5, 25.5, 50.5, 75.5, 99.5}) {
            const QRgb px = c.horizontal ? p.at(t, 50) : p.at(50, t);
            const int level = int(std::lround(255 * t / 100));
            expectColour(px, qRgb(level, level, level), 3, label + " t " + std::to_string(t));
        }
        // Constant across the gradient's direction.
        EXPECT_EQ(c.horizontal ? p.at(30.5, 5) : p.at(5, 30.5), c.horizontal ? p.at(30.5, 95) : p.at(95, 30.5));
    }

    // Stop opacity becomes alpha; a gradient follows the shape's clip.
    QJsonObject fading =
        with(shape(u"ellipse"_s, 100, 100), {{u"gradientType"_s, u"linear"_s}, {u"gradientAngle"_s, 0}});
    fading.insert(
        u"gradientStops"_s,
        uR"([{"id":"a","position":0,"color":"#FF0000","opacity":1},{"id":"b","position":1,"color":"#FF0000","opacity":0}])"_s);
    const Painted p = paintNode(fading, 1, 0);
    EXPECT_NEAR(qAlpha(p.at(50.5, 50)), 127, 3);
    EXPECT_TRUE(clear(p.at(2, 2)));
}

TEST(NodePainting, RadialGradientSpreadsFromTheCentre)
{
    // 100 × 100: centre (50, 50), radius half the longer side (50), the end colour beyond.
    const QJsonObject node =
        with(shape(u"rect"_s, 100, 100),
             {{u"gradientType"_s, u"radial"_s}, {u"gradientStart"_s, u"#000000"_s}, {u"gradientEnd"_s, u"#FFFFFF"_s}});
    const Painted p = paintNode(node, 1, 0);
    struct Sample {
        double x, y;
        int level;
    } samples[] = {
        {50, 50, 0}, {75, 50, 128}, {50, 25, 128}, {32.32, 67.68, 128}, {99.5, 50, 252}, {2, 2, 255}, {98, 98, 255},
    };
    for (const Sample& s : samples)
        expectColour(p.at(s.x, s.y), qRgb(s.level, s.level, s.level), 4, where(s.x, s.y));
}

TEST(NodePainting, GradientGeometryFarOutsideTheShapeIsOneColour)
{
    // A centre at 1e50 or a scale of 1e200 crashed inside Qt; so far out, the gradient is
    // one colour over the whole shape: past the end, or within its first sliver.
    const QJsonObject base =
        with(shape(u"rect"_s, 100, 100), {{u"gradientStart"_s, u"#000000"_s}, {u"gradientEnd"_s, u"#FFFFFF"_s}});
    struct Case {
        QJsonObject keys;
        QRgb expected;
    } cases[] = {
        {{{u"gradientType"_s, u"radial"_s}, {u"gradientCenterX"_s, 1e50}}, kWhite},
        {{{u"gradientType"_s, u"radial"_s}, {u"gradientCenterY"_s, -1e50}}, kWhite},
        {{{u"gradientType"_s, u"radial"_s}, {u"gradientCenterX"_s, 1e300}, {u"gradientCenterY"_s, 1e300}}, kWhite},
        {{{u"gradientType"_s, u"radial"_s}, {u"gradientScale"_s, 1e200}}, 0xFF000000},
        {{{u"gradientType"_s, u"radial"_s}, {u"gradientScale"_s, 1e300}, {u"gradientCenterX"_s, 1e50}}, 0xFF000000},
        // (Far enough out that start and end still differ in a double.)
        {{{u"gradientType"_s, u"linear"_s}, {u"gradientAngle"_s, 0}, {u"gradientCenterX"_s, 1e6}}, 0xFF000000},
        {{{u"gradientType"_s, u"linear"_s}, {u"gradientAngle"_s, 0}, {u"gradientCenterX"_s, -1e6}}, kWhite},
        {{{u"gradientType"_s, u"linear"_s}, {u"gradientScale"_s, 1e200}}, qRgb(128, 128, 128)},
    };
    for (const Case& c : cases) {
        const std::string label = QJsonDocument(c.keys).toJson(QJsonDocument::Compact).toStdString();
        const Painted p = paintNode(with(base, c.keys), 1, 0);
        ASSERT_TRUE(p.drawn) << label;
        for (double x : {1.5, 50.5, 98.5})
            expectColour(p.at(x, x), c.expected, 2, label + " " + where(x, x));
    }
}

TEST(NodePainting, GradientStopsInterpolateColourAndOpacityApart)
{
    // Red at opacity 1 to green at opacity 0: halfway the colour is (128, 128, 0) at half
    // opacity, (192, 192, 128) over white; interpolated premultiplied it was (255, 128, 128).
    QJsonObject node = with(shape(u"rect"_s, 101, 10), {{u"gradientType"_s, u"linear"_s}, {u"gradientAngle"_s, 0}});
    node.insert(
        u"gradientStops"_s,
        uR"([{"id":"a","position":0,"color":"#FF0000","opacity":1},{"id":"b","position":1,"color":"#00FF00","opacity":0}])"_s);
    const Painted p = paintNode(node, 1, 0);
    const auto overWhite = [&](double x) {
        const QRgb q = p.image.pixel(int(x), 5); // premultiplied
        const int a = qAlpha(q);
        return qRgb(qRed(q) + 255 - a, qGreen(q) + 255 - a, qBlue(q) + 255 - a);
    };
    struct Sample {
        double x;
        QRgb expected; // over white: colour · alpha + (1 − alpha)
    } samples[] = {
        {50.5, qRgb(191, 191, 128)},
        {25.5, qRgb(207, 112, 64)}, // t = 1/4: colour (0.75, 0.25, 0), alpha 0.75
        {75.5, qRgb(207, 239, 191)}, // t = 3/4: colour (0.25, 0.75, 0), alpha 0.25
    };
    for (const Sample& s : samples)
        expectColour(overWhite(s.x), s.expected, 2, where(s.x, 5));
}

TEST(NodePainting, ImagesFitAndCropInsideTheirBox)
{
    constexpr QRgb A = 0xFFFF0000, B = 0xFF00FF00, C = 0xFF0000FF, D = 0xFFFFFF00;
    const QString src = stripes(400, 200, {A, B, C, D});
    struct Case {
        QJsonObject keys;
        // Expected colours at x = 10, 40, 60, 90 on the middle row; 0 is clear.
        QRgb row[4];
        bool topClear; // whether (50, 10) is clear
    } cases[] = {
        // Cover (default): 200 × 100 at x = -50, stripes 50 wide: B then C.
        {{}, {B, B, C, C}, false},
        {{{u"fit"_s, u"anything"_s}}, {B, B, C, C}, false},
        // Contain: 100 × 50 at y = 25, stripes 25 wide.
        {{{u"fit"_s, u"contain"_s}}, {A, B, C, D}, true},
        // Crop percentages: 0 shows the left edge, 100 the right.
        {{{u"cropX"_s, 0}}, {A, A, B, B}, false},
        {{{u"cropX"_s, 100}}, {C, C, D, D}, false},
        // Offsets in document units: 30 further right puts A at -20...30, B to 80.
        {{{u"cropOffsetX"_s, 30}}, {A, B, B, C}, false},
        // Twice the covering scale: 400 × 200 at x = -150, stripes 100 wide.
        {{{u"cropScale"_s, 2}}, {B, B, C, C}, false},
        {{{u"cropScale"_s, 2}, {u"cropX"_s, 0}}, {A, A, A, A}, false},
        // Contain moved to the top.
        {{{u"fit"_s, u"contain"_s}, {u"cropY"_s, 0}}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const QJsonObject node =
            with(QJsonObject{{u"kind"_s, u"image"_s}, {u"width"_s, 100}, {u"height"_s, 100}, {u"src"_s, src}}, c.keys);
        const Painted p = paintNode(node);
        ASSERT_TRUE(p.drawn);
        const std::string label = QJsonDocument(c.keys).toJson(QJsonDocument::Compact).toStdString();
        const double xs[4] = {10, 40, 60, 90};
        for (int i = 0; i < 4; ++i) {
            if (c.row[i] == 0)
                EXPECT_TRUE(clear(p.at(xs[i], 50))) << label << " x " << xs[i];
            else
                expectColour(p.at(xs[i], 50), c.row[i], 3, label + " x " + std::to_string(xs[i]));
        }
        EXPECT_EQ(clear(p.at(50, 10)), c.topClear) << label;
        EXPECT_TRUE(clear(p.at(-5, 50)) && clear(p.at(105, 50))) << label << ": cut by the box";
    }

    // Rounded corners clip the picture; its stroke is drawn over it.
    const QJsonObject rounded{
        {u"kind"_s, u"image"_s}, {u"width"_s, 100},     {u"height"_s, 100},         {u"src"_s, src},
        {u"radius"_s, 30},       {u"strokeWidth"_s, 4}, {u"stroke"_s, u"#FFFFFF"_s}};
    const Painted p = paintNode(rounded);
    EXPECT_TRUE(clear(p.at(3, 3)));
    expectColour(p.at(50, 1), kWhite, 2, "stroke");
    expectColour(p.at(10, 50), B, 3, "picture");
}

TEST(NodePainting, ImageWithoutPicturesShowsOnlyItsStroke)
{
    for (const QString& src : {u""_s, u"data:image/png;base64,AAAA"_s, u"/etc/passwd"_s}) {
        const QJsonObject node{
            {u"kind"_s, u"image"_s},   {u"width"_s, 50},      {u"height"_s, 50},          {u"src"_s, src},
            {u"fill"_s, u"#FF0000"_s}, {u"strokeWidth"_s, 4}, {u"stroke"_s, u"#0000FF"_s}};
        const Painted p = paintNode(node);
        EXPECT_TRUE(p.drawn);
        EXPECT_TRUE(clear(p.at(25, 25))) << src.toStdString();
        expectColour(p.at(1, 25), kBlue, 2, src.toStdString());
    }
}

TEST(NodePainting, ExtrusionLiesUnderTheShape)
{
    const QJsonObject plain = shape(u"rect"_s, 60, 60);
    const QJsonObject extruded =
        with(plain, {{u"extrudeEnabled"_s, true}, {u"extrudeDepth"_s, 20}, {u"extrudeAngle"_s, 45}});
    const Painted flat = paintNode(plain, 1, 40);
    const Painted deep = paintNode(extruded, 1, 40);
    ASSERT_TRUE(deep.drawn);
    int outside = 0;
    for (int y = 0; y < deep.image.height(); ++y)
        for (int x = 0; x < deep.image.width(); ++x) {
            const double ux = x - 40 + 0.5, uy = y - 40 + 0.5;
            if ((ux < 0 || uy < 0 || ux > 60 || uy > 60) && !clear(deep.at(ux, uy)))
                ++outside;
        }
    EXPECT_GT(outside, 300) << "the side faces reach out of the box";
    // The shape itself still covers its box in its own colour.
    for (double p : {1.0, 30.0, 59.0})
        expectColour(deep.at(p, p), flat.at(p, p), 2, "over the faces");
}

TEST(NodePainting, LeavesTheDrawingStateAsItFoundIt)
{
    QImage image = PageRenderer::bitmap(40, 40);
    PainterDrawing drawing(&image);
    const QTransform before = QTransform::fromTranslate(5, 5);
    drawing.setTransform(before);
    PageRenderer renderer(false, PageRenderer::Services{});
    QJsonObject path = shape(u"path"_s, 10, 10);
    path.insert(u"path"_s, u"M0 0 L10 0 L10 10 Z"_s);
    path.insert(u"strokeWidth"_s, 1);
    for (const QJsonObject& node : {with(shape(u"ellipse"_s, 10, 10), {{u"radius"_s, 3}}), path,
                                    QJsonObject{{u"kind"_s, u"image"_s}, {u"width"_s, 10}, {u"height"_s, 10}}}) {
        ASSERT_TRUE(drawArtwork(renderer, node, drawing));
        EXPECT_EQ(drawing.transform(), before);
    }
    // No clip is left behind: a fill of the whole bitmap covers it.
    QPainterPath all;
    all.addRect(QRectF(-5, -5, 40, 40));
    drawing.fill(all, FillRule::nonZero, Paint::solid(Qt::green));
    drawing.finish();
    EXPECT_EQ(image.pixel(39, 39), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(0, 0), 0xFF00FF00u);
}

TEST(NodePainting, TextThroughTheRendererServices)
{
    const PageRenderer::Services services = rendererServices();
    ASSERT_TRUE(services.drawArtwork);
    PageRenderer renderer(false, services);
    const auto paintText = [&](const QJsonObject& node, double scale) {
        Painted p;
        p.scale = scale;
        p.image = renderer.paintUncached(node, scale);
        p.drawn = !p.image.isNull();
        return p;
    };
    const auto inkInRow = [](const Painted& p, double y, double x0, double x1) {
        int n = 0;
        for (double x = x0; x < x1; x += 0.5)
            n += !clear(p.at(x, y));
        return n;
    };

    // Three lines, leading 1.5 at size 20: baselines at 16.8, 46.8 and 76.8, underlines
    // 2 below each (1.25 thick).
    const QJsonObject lines{
        {u"kind"_s, u"text"_s}, {u"width"_s, 200},   {u"height"_s, 90},         {u"text"_s, u"HHHH\nHHHH\nHHHH"_s},
        {u"size"_s, 20},        {u"leading"_s, 1.5}, {u"fill"_s, u"#FF0000"_s}, {u"underline"_s, true}};
    const Painted p = paintText(lines, 4);
    ASSERT_TRUE(p.drawn);
    for (double baseline : {16.8, 46.8, 76.8}) {
        const std::string label = "baseline " + std::to_string(baseline);
        EXPECT_GT(inkInRow(p, baseline - 3, 0, 200), 8) << label << ": glyphs above the baseline";
        EXPECT_GT(inkInRow(p, baseline - 0.3, 0, 200), 8) << label << ": glyphs stand on the baseline";
        EXPECT_EQ(inkInRow(p, baseline + 0.3, 0, 200), 0) << label << ": nothing below it";
        EXPECT_EQ(inkInRow(p, baseline + 0.6, 0, 200), 0) << label << ": nothing between baseline and underline";
        expectColour(p.at(1, baseline + 2), kRed, 3, label + ": underline starts at the line");
        EXPECT_EQ(inkInRow(p, baseline + 3.2, 0, 200), 0) << label << ": underline is 1.25 thick";
        EXPECT_EQ(inkInRow(p, baseline + 2, 120, 200), 0) << label << ": underline ends with the text";
    }

    // Right aligned: the line ends at the box's right edge.
    const Painted right = paintText(with(lines, {{u"align"_s, u"right"_s}, {u"text"_s, u"HHHH"_s}}), 4);
    expectColour(right.at(199.6, 18.8), kRed, 3, "right underline end");
    EXPECT_EQ(inkInRow(right, 18.8, 0, 80), 0);

    // A strikethrough of white space: at 0.53 em, at least one unit thick at a small size.
    const QJsonObject spaces{{u"kind"_s, u"text"_s},    {u"width"_s, 100}, {u"height"_s, 20},
                             {u"text"_s, u"    "_s},    {u"size"_s, 8},    {u"fill"_s, u"#0000FF"_s},
                             {u"strikethrough"_s, true}};
    const Painted strike = paintText(spaces, 4);
    expectColour(strike.at(1, 0.53 * 8), kBlue, 3, "strikethrough");
    EXPECT_FALSE(clear(strike.at(1, 0.53 * 8 + 0.4)));
    EXPECT_EQ(inkInRow(strike, 0.53 * 8 + 0.8, 0, 100), 0);

    // Fill off: nothing at all, not even decorations.
    const Painted off = paintText(with(lines, {{u"fillEnabled"_s, false}}), 1);
    ASSERT_TRUE(off.drawn);
    EXPECT_TRUE(
        off.image.isNull()
        || std::all_of(reinterpret_cast<const QRgb*>(off.image.constBits()),
                       reinterpret_cast<const QRgb*>(off.image.constBits()) + off.image.width() * off.image.height(),
                       [](QRgb c) { return qAlpha(c) == 0; }));

    // Paragraph layout goes through the full text layout, in the node's colour.
    const Painted paragraph = paintText(with(lines, {{u"textLayout"_s, u"paragraph"_s}, {u"underline"_s, false}}), 2);
    int red = 0;
    for (int y = 0; y < paragraph.image.height(); ++y)
        for (int x = 0; x < paragraph.image.width(); ++x) {
            const QRgb c = qUnpremultiply(paragraph.image.pixel(x, y));
            red += qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) < 60;
        }
    EXPECT_GT(red, 200);

    // The typography and frame keys take part in the painting's identity.
    EXPECT_TRUE(renderer.paintKeys().contains(u"font"_s));
    for (const QString& key : services.paintKeys)
        EXPECT_TRUE(renderer.paintKeys().contains(key)) << key.toStdString();
}

TEST(NodePainting, DefaultRenderersPaintNodesWithTheirEffects)
{
    // A renderer made without services of its own paints shapes and applies effects.
    PageRenderer renderer;
    QJsonObject doc{
        {u"P"_s, QJsonObject{{u"kind"_s, u"page"_s}, {u"width"_s, 60}, {u"height"_s, 60}, {u"fill"_s, u"#FFFFFF"_s}}}};
    doc.insert(u"r"_s, QJsonObject{{u"kind"_s, u"ellipse"_s},
                                   {u"page"_s, u"P"_s},
                                   {u"x"_s, 10},
                                   {u"y"_s, 10},
                                   {u"width"_s, 30},
                                   {u"height"_s, 30},
                                   {u"fill"_s, u"#FF0000"_s},
                                   {u"shadowOpacity"_s, 1},
                                   {u"shadowY"_s, 15},
                                   {u"shadowColor"_s, u"#000000"_s}});
    const auto out = renderer.composition(doc, u"P"_s, 1, false);
    ASSERT_TRUE(out);
    expectColour(qUnpremultiply(out->pixelAt(25, 25)), kRed, 2, "ellipse");
    expectColour(qUnpremultiply(out->pixelAt(11, 11)), kWhite, 2, "outside the ellipse");
    expectColour(qUnpremultiply(out->pixelAt(25, 50)), 0xFF000000, 2, "shadow 15 below");
}
