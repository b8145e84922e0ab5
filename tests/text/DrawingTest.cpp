/*
 * Renders text nodes to images and SVG strings and compares the results with a stored image, with
 * other drawing routes, or with expected strings and bounds. The pixel tests draw on a white image
 * through PainterDrawing, then count differing pixels or look for ink by colour. Most take their
 * node from one shared sample that mixes fonts, colours and writing directions. The SVG tests
 * match markup with regular expressions, or hand in a QPainterPath to receive the outlines
 * instead. Several checks exist only to prove that a comparison had something to compare, so keep
 * them when changing thresholds.
 */
#include "TextTestSupport.h"
#include "render/PainterDrawing.h"
#include "text/Typography.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::object;

namespace {

// Width and height are in the node's units; the image has `scale` times as many pixels each way,
// and the drawing is scaled to match, so 240 by 80 at scale 2 fills 480 by 160 pixels.
QImage render(const QJsonObject& node, int width, int height, double scale)
{
    QImage image(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    PainterDrawing drawing(&image);
    drawing.scale(scale, scale);
    Typography::draw(node, drawing);
    drawing.finish();
    return image;
}

// Fraction of pixels whose channels differ by more than `tolerance` levels.
double differingFraction(const QImage& a, const QImage& b, int tolerance)
{
    // Images of unequal size count as wholly different, which also keeps the loop below from
    // reading outside `b`.
    if (a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A difference equal to the tolerance still passes, so a tolerance of 0 counts every
            // pixel that is not identical.
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++differing;
        }
    return double(differing) / (double(a.width()) * a.height());
}

const char* const sample = R"({"text":"Brevant type ffi\n\u05E9\u05DC\u05D5\u05DD 42","size":22,"width":240,"height":80,
    "font":"DejaVu Sans","fill":"#203B30",
    "textRuns":"[{\"length\":7,\"start\":0,\"style\":{\"fill\":\"#C02020\",\"underline\":true,\"font\":\"Source Serif 4\",\"weight\":700}}]"})";

TEST(Drawing, RenderedTextMatchesTheExpectedImage)
{
    const QImage image = render(object(sample), 240, 80, 2);
    const QString expectedFile = QStringLiteral(BREVANT_TEST_DATA "/expected-text.png");
    // With the variable set, the fresh image replaces the expected one before it is loaded, so the
    // comparison below then passes against itself. Only a run without the variable tests anything.
    if (qEnvironmentVariableIsSet("BREVANT_UPDATE_EXPECTED"))
        image.save(expectedFile);
    const QImage expected(expectedFile);
    // A missing or unreadable file loads as a null image, so the test stops here instead of
    // reporting a size mismatch as a drawing difference.
    ASSERT_FALSE(expected.isNull());
    // Tolerance: anti-aliasing may move by a few levels between rasteriser versions;
    // at most 0.5 % of the pixels may differ by more than 48 levels in any channel.
    EXPECT_LE(differingFraction(image.convertToFormat(QImage::Format_ARGB32),
                                expected.convertToFormat(QImage::Format_ARGB32), 48),
              0.005);
}

// Glyphs blitted from the glyph cache (inside rectangular clips, in layers too) look
// like the painter's own glyph drawing, which an elliptic clip around all of it forces.
TEST(Drawing, CachedGlyphsMatchThePaintersOwnAndKeepToTheClip)
{
    const QJsonObject node = object(sample);
    // Mode 0 draws plainly, mode 1 inside the elliptic clip, and mode 2 inside a layer.
    auto draw = [&](int mode) {
        QImage image(480, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        PainterDrawing drawing(&image);
        drawing.scale(2, 2);
        if (mode == 1) {
            QPainterPath ellipse;
            // The ellipse is centred on the 240 by 80 frame at (120, 40) with radii 520 and 440,
            // so even the frame's corners lie well inside. It changes the route the glyphs take
            // without cutting any of them.
            ellipse.addEllipse(QRectF(-400, -400, 1040, 880));
            drawing.clip(ellipse, FillRule::nonZero);
        } else if (mode == 2) {
            drawing.beginLayer(1, BlendMode::normal);
        }
        Typography::draw(node, drawing);
        if (mode == 2)
            drawing.endLayer();
        drawing.finish();
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage cached = draw(0);
    const QImage painters = draw(1);
    EXPECT_LE(differingFraction(cached, painters, 64), 0.005);
    // Unlike the comparison with the painter's glyphs, this one allows no difference at all: going
    // through a layer must not alter a single pixel.
    EXPECT_EQ(differingFraction(cached, draw(2), 0), 0);

    // If both drawings took the same route they would be identical, and the tolerant comparison
    // above would prove nothing.
    EXPECT_GT(differingFraction(cached, painters, 0), 0); // two different paths were taken

    // A clip through the text: nothing is drawn past it.
    QImage clipped(480, 160, QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::white);
    {
        // The enclosing block destroys the drawing before the pixels of `clipped` are read.
        PainterDrawing drawing(&clipped);
        drawing.scale(2, 2);
        QPainterPath half;
        // The clip is given after scaling by 2, so its right edge at 60 falls on pixel column 120,
        // the first one that must stay free of ink.
        half.addRect(QRectF(0, 0, 60, 80));
        drawing.clip(half, FillRule::nonZero);
        Typography::draw(node, drawing);
    }
    int inside = 0;
    for (int y = 0; y < clipped.height(); ++y)
        for (int x = 0; x < clipped.width(); ++x) {
            const bool ink = qGray(clipped.pixel(x, y)) < 200;
            EXPECT_FALSE(ink && x >= 120) << x << "," << y;
            inside += ink ? 1 : 0;
        }
    // Without a minimum of ink inside the clip, an empty drawing would pass the check above.
    EXPECT_GT(inside, 100);
}

TEST(Drawing, ClipsToTheFrameAndColoursRuns)
{
    const QImage image = render(object(sample), 240, 80, 1);
    bool red = false, green = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The run's #C02020 is (192, 32, 32) and meets the first test; the node's #203B30 is
            // (32, 59, 48) and meets the second. The margins leave room for anti-aliased edges.
            red = red || (c.red() > 150 && c.green() < 90);
            green = green || (c.red() < 60 && c.green() < 80 && c.blue() < 70);
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);
    // Nothing is drawn outside a frame whose box is smaller than its text.
    QJsonObject small = object(sample);
    // These replace the sample's own 80 and 240. At scale 1 a unit is a pixel, so the frame ends
    // at column 30 and row 20, less than the 22 point text needs.
    small.insert(QStringLiteral("height"), 20);
    small.insert(QStringLiteral("width"), 30);
    const QImage clipped = render(small, 240, 80, 1);
    for (int y = 0; y < clipped.height(); ++y)
        for (int x = 0; x < clipped.width(); ++x) {
            if (x >= 30 || y >= 20) {
                ASSERT_EQ(clipped.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }
        }
}

TEST(Drawing, GlyphRunsCarryTheirText)
{
    const Typography::Layout l = Typography::layout(object(sample));
    const auto runs = Typography::glyphRuns(l);
    // Stops the test before the indexed reads below if the layout yields too few runs.
    ASSERT_GE(runs.size(), 3u);
    // Weight 700 in the run's style has to select the bold face itself, and the seven glyphs show
    // that the run ends where its text does.
    EXPECT_EQ(runs[0].font.postScriptName, u"SourceSerif4-Bold");
    EXPECT_EQ(runs[0].colour, QColor(0xC0, 0x20, 0x20));
    EXPECT_EQ(runs[0].glyphs.size(), 7u);
    EXPECT_EQ(runs[1].font.postScriptName, u"DejaVuSans");
}

TEST(Drawing, SingleLinesOfPlainText)
{
    const Font font = Typography::font(object(R"({"font":"DejaVu Sans","size":20})"));
    const Typography::TextLine a = Typography::line(QStringLiteral("Hello"), font, Qt::black);
    const Typography::TextLine b = Typography::line(QStringLiteral("Hello "), font, Qt::black);
    const Typography::TextLine c = Typography::line(QStringLiteral("Hello"), font, Qt::black, 3);
    ASSERT_EQ(a.runs.size(), 1u);
    EXPECT_EQ(a.runs[0].glyphs.size(), 5u);
    EXPECT_EQ(a.runs[0].positions[0], QPointF(0, 0));
    // A trailing space counts towards the width of a line.
    EXPECT_GT(b.width, a.width + 4);
    // The extra 3 is added after each of the five letters, the last included: 5 × 3 = 15.
    EXPECT_NEAR(c.width, a.width + 15, 1e-6);
    // A long line is never wrapped.
    const Typography::TextLine wide = Typography::line(QString(400, u'x') + u' ' + QString(400, u'y'), font, Qt::black);
    for (const auto& run : wide.runs)
        for (const QPointF& p : run.positions)
            EXPECT_EQ(p.y(), 0);
}

struct NumberCase {
    double value;
    const char* text;
};

TEST(Svg, Numbers)
{
    // Whole numbers keep a ".0", very large and very small ones take an exponent of at least two
    // digits, and 0.1 + 0.2 shows that digits are not rounded away.
    for (const NumberCase& c : {NumberCase{12, "12.0"}, NumberCase{0.5, "0.5"}, NumberCase{-3, "-3.0"},
                                NumberCase{0.1 + 0.2, "0.30000000000000004"}, NumberCase{1e-7, "1e-07"},
                                NumberCase{1e16, "1e+16"}, NumberCase{0, "0.0"}})
        EXPECT_EQ(Typography::svgNumber(c.value), QString::fromLatin1(c.text));
    Outline o;
    o.push_back({'M', {QPointF(0, 12.5)}});
    o.push_back({'L', {QPointF(4, 12.5)}});
    o.push_back({'Q', {QPointF(1, 2), QPointF(3, 4)}});
    o.push_back({'Z', {}});
    // Coordinates are written as they stand, with no flip of the y axis; Z takes no points.
    EXPECT_EQ(Typography::pathData(o), u"M0.0 12.5 L4.0 12.5 Q1.0 2.0 3.0 4.0 Z");
}

TEST(Svg, EscapesAndClips)
{
    const QJsonObject node = object(R"({"text":"x<y & \"z\"","size":12,"width":100,"height":40})");
    const QString svg = Typography::svg(node, QStringLiteral("a&b"));
    // The identifier has to be escaped the same way in the id and in the url() that refers to it,
    // or the clip would not be found.
    EXPECT_TRUE(
        svg.startsWith(u"<defs><clipPath id=\"text-a&amp;b\"><rect width=\"100.0\" height=\"40.0\"/></clipPath></defs>"
                       "<g aria-label=\"x&lt;y &amp; &quot;z&quot;\" clip-path=\"url(#text-a&amp;b)\">"))
        << svg.left(300).toStdString();
    EXPECT_TRUE(svg.endsWith(u"</g>"));
    // The node sets no fill, so #203B30 is the default text colour here. The scale(1 -1) turns the
    // y-up glyph outline over for SVG's downward axis.
    static const QRegularExpression glyph(
        QStringLiteral("<path fill=\"#203B30\" d=\"M[-0-9.e]+ [-0-9.e]+ [^\"]*Z\" transform=\"translate\\([-0-9.e]+ "
                       "[-0-9.e]+\\) scale\\(1 -1\\)\"/>"));
    EXPECT_EQ(svg.count(glyph), 7); // x < y & " z " without the spaces
}

TEST(Svg, DecorationsFollowTheGlyphs)
{
    const QJsonObject node = object(
        R"({"text":"ab","size":12,"width":100,"height":40,"underline":true,"strikethrough":1,"fill":"#FF0000"})");
    const QString svg = Typography::svg(node, QStringLiteral("n"));
    static const QRegularExpression decoration(
        QStringLiteral("<path d=\"M[-0-9.e]+ [-0-9.e]+h[-0-9.e]+\" stroke=\"#FF0000\" stroke-width=\"([-0-9.e]+)\"/>"));
    // Two letters with two decorations give four strokes. The strikethrough is given as the number
    // 1 and still counts as on.
    EXPECT_EQ(svg.count(decoration), 4);
    // The first decoration comes after the last glyph, so the lines are painted over the letters.
    EXPECT_GT(svg.indexOf(decoration), svg.lastIndexOf(u"<path fill="));
    for (auto it = decoration.globalMatch(svg); it.hasNext();)
        EXPECT_GE(it.next().captured(1).toDouble(), 0.5);
}

TEST(Svg, CollectsOutlinesIntoAPath)
{
    const QJsonObject node = object(R"({"text":"Hi","size":20,"width":100,"height":40,"font":"DejaVu Sans"})");
    QPainterPath path;
    const QString svg = Typography::svg(node, QStringLiteral("n"), &path);
    // Given a path to fill, the call puts the outlines there and leaves them out of the markup.
    EXPECT_FALSE(svg.contains(u"<path"));
    ASSERT_FALSE(path.isEmpty());
    const QRectF bounds = path.boundingRect();
    // Glyphs stand on the first baseline (24 pt line, 20 pt DejaVu: descent 4.66) y-down.
    const Typography::Layout l = Typography::layout(node);
    const double baseline = l.data->lines[0].baseline;
    EXPECT_NEAR(bounds.bottom(), baseline, 0.5);
    EXPECT_GT(bounds.top(), baseline - 20);
    EXPECT_GE(bounds.left(), 0);

    QJsonObject underlined = node;
    underlined.insert(QStringLiteral("underline"), true);
    QPainterPath withLine;
    Typography::svg(underlined, QStringLiteral("n"), &withLine);
    // "Hi" has nothing below the baseline, so a lower bottom edge can only come from the
    // underline, which is collected along with the glyphs.
    EXPECT_GT(withLine.boundingRect().bottom(), baseline + 0.5);
}

TEST(Svg, OutlinesAsVectorPaths)
{
    // TrueType outlines keep their quadratic curves; the path lands where the glyphs are.
    const QJsonObject node =
        object(R"({"text":"So","size":20,"width":100,"height":40,"font":"DejaVu Sans","underline":true})");
    // QPainterPath stores quadratic curves as cubic ones, so the curve kinds can be counted only
    // on these elements, not on the collected path.
    const VectorPath::Elements elements = Typography::outlineElements(node);
    ASSERT_FALSE(elements.isEmpty());
    int quads = 0, closes = 0;
    for (const VectorPath::Element& e : elements) {
        quads += e.kind == VectorPath::Element::Kind::quad ? 1 : 0;
        closes += e.kind == VectorPath::Element::Kind::close ? 1 : 0;
    }
    EXPECT_GT(quads, 4);
    EXPECT_GE(closes, 4); // S, the two contours of o, and two underline rectangles
    QPainterPath collected;
    Typography::svg(node, QStringLiteral("n"), &collected);
    const QRectF a = VectorPath::toPainterPath(elements).boundingRect();
    const QRectF b = collected.boundingRect();
    // The two routes hold different curve types, so their bounds are compared instead of their
    // elements.
    EXPECT_NEAR(a.left(), b.left(), 1e-6);
    EXPECT_NEAR(a.top(), b.top(), 1e-6);
    EXPECT_NEAR(a.right(), b.right(), 1e-6);
    EXPECT_NEAR(a.bottom(), b.bottom(), 1e-6);
}

TEST(Svg, ColourGlyphsBecomeImages)
{
    const QJsonObject node = object(R"({"text":"\ud83d\ude00","size":20,"width":100,"height":40})");
    const Typography::Layout l = Typography::layout(node);
    // The surrogate pair is one character and must give one glyph; this also guards the index used
    // next.
    ASSERT_EQ(l.data->glyphs.size(), 1u);
    // The colour font wins over outline fonts that also cover the character.
    ASSERT_EQ(l.data->fonts[std::size_t(l.data->glyphs[0].font)].family, u"Noto Color Emoji");
    const QString svg = Typography::svg(node, QStringLiteral("e"));
    // The \3 at the end requires xlink:href to repeat exactly the data captured from href.
    static const QRegularExpression image(
        QStringLiteral("<image x=\"[-0-9.e]+\" y=\"[-0-9.e]+\" width=\"([-0-9.e]+)\" height=\"([-0-9.e]+)\" "
                       "href=\"data:image/png;base64,([A-Za-z0-9+/=]+)\" xlink:href=\"data:image/png;base64,\\3\"/>"));
    const QRegularExpressionMatch m = image.match(svg);
    ASSERT_TRUE(m.hasMatch()) << svg.left(300).toStdString();
    const QImage png = QImage::fromData(QByteArray::fromBase64(m.captured(3).toLatin1()), "PNG");
    // The bitmap has two pixels per unit of the displayed size, rounded up: a width of 23.3 would
    // need 47 pixels.
    EXPECT_EQ(png.width(), int(std::ceil(2 * m.captured(1).toDouble())));
    EXPECT_EQ(png.height(), int(std::ceil(2 * m.captured(2).toDouble())));
    QPainterPath path;
    // A colour glyph has no outline to collect, so with a path given it adds neither an image nor
    // any path elements.
    EXPECT_FALSE(Typography::svg(node, QStringLiteral("e"), &path).contains(u"<image"));
    EXPECT_TRUE(path.isEmpty());

    // Drawn, the glyph shows its own colours (the face is yellow), not the text colour.
    const QImage drawn = render(node, 100, 40, 1);
    int yellow = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // The default text colour has a red value of only 32, so a glyph filled with it could
            // not be counted as yellow.
            yellow += c.red() > 200 && c.green() > 150 && c.blue() < 100 ? 1 : 0;
        }
    EXPECT_GT(yellow, 50);
}

} // namespace

// Drawing only the lines that meet a visible band of a tall column draws those lines as
// the whole drawing does, underlines included, and nothing far outside the band.
TEST(Drawing, AVisibleBandDrawsItsLinesAsTheWholeLayoutDoes)
{
    QString story;
    for (int i = 0; i < 60; ++i)
        story += QStringLiteral("Line %1 of a tall column\n").arg(i);
    QJsonObject node = object(R"({"size":12,"width":200,"height":1200,"font":"DejaVu Sans","fill":"#203B30",
        "textRuns":"[{\"length\":40,\"start\":300,\"style\":{\"underline\":true}}]"})");
    node.insert(QStringLiteral("text"), story);
    // Both drawings share this one layout, so any difference between them comes from the band
    // alone.
    const Typography::Layout layout = Typography::layout(node);
    const QRectF band(0, 300, 200, 120);
    const auto draw = [&](const QRectF* visible) {
        QImage image(200, 1200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        PainterDrawing drawing(&image);
        if (visible)
            Typography::drawLayout(layout, drawing, *visible);
        else
            Typography::drawLayout(layout, drawing);
        drawing.finish();
        return image;
    };
    const QImage whole = draw(nullptr), part = draw(&band);
    const auto blank = [](const QRect& r) {
        QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    };
    // The far region starts 280 units below the band's lower edge at 420, because a line that
    // straddles the edge may be drawn past it.
    const QRect inside = band.toRect(), far(0, 700, 200, 400);
    EXPECT_EQ(differingFraction(whole.copy(inside), part.copy(inside), 0), 0);
    // The whole drawing must have ink in both regions; otherwise blank areas would satisfy the
    // equality checks.
    EXPECT_GT(differingFraction(whole.copy(inside), blank(inside), 0), 0.01);
    EXPECT_EQ(differingFraction(part.copy(far), blank(far), 0), 0);
    EXPECT_GT(differingFraction(whole.copy(far), blank(far), 0), 0.01);
}
