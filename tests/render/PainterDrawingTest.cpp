/*
 * Draws small scenes through PainterDrawing onto in-memory images and checks the pixels that come
 * out, from fills, clips and gradients to layers, glyph runs, images and spot inks. A test usually
 * makes a canvas, draws in an inner scope so that the PainterDrawing is gone before the image is
 * read, then samples pixels chosen to lie clearly inside or outside the expected shape. Two tests
 * go further: they paint the same scene with a plain QPainter and compare the two images over
 * their whole area, within a tolerance. The tests share helpers but no state, so their order does
 * not matter.
 */
#include "render/PainterDrawing.h"

#include "render/Coverage.h"
#include "render/FontCollection.h"

#include "core/Resource.h"

#include <QFile>
#include <QPainter>
#include <QRawFont>

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// The format is premultiplied and `fill` is written as a raw pixel value, so a translucent colour
// would have to be passed premultiplied. The callers pass 0 (fully transparent) or opaque greys
// and blacks, for which both forms are equal.
QImage canvas(int w, int h, QRgb fill = 0)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// addRect winds in the same direction for rectangles of positive size, which FillRules relies on
// when it adds a second one to this path.
QPainterPath box(double x, double y, double w, double h)
{
    QPainterPath p;
    p.addRect(x, y, w, h);
    return p;
}

// pixel() returns the stored premultiplied value, so it is converted back before a colour is
// compared. Where just the alpha matters the tests read the pixel directly, as alpha is the same
// in both forms.
QRgb at(const QImage& img, int x, int y) { return qUnpremultiply(img.pixel(x, y)); }

} // namespace

TEST(PainterDrawing, FillRules)
{
    QPainterPath nested = box(0, 0, 10, 10);
    nested.addRect(3, 3, 4, 4); // same direction: a hole only for even-odd
    // Inside the inner square the winding number is 2: non-zero fills it, while even-odd leaves it
    // empty. Pixel (5, 5) lies in that square and (1, 1) in the ring around it, which both rules
    // fill.
    for (auto [rule, holeAlpha] : {std::pair{FillRule::nonZero, 255}, std::pair{FillRule::evenOdd, 0}}) {
        QImage img = canvas(10, 10);
        {
            PainterDrawing d(&img);
            d.fill(nested, rule, Paint::solid(Qt::red));
        }
        EXPECT_EQ(qAlpha(img.pixel(5, 5)), holeAlpha);
        EXPECT_EQ(qAlpha(img.pixel(1, 1)), 255);
    }
}

TEST(PainterDrawing, ClipsAndStateAreRestored)
{
    QImage img = canvas(10, 10);
    {
        PainterDrawing d(&img);
        d.save();
        // The clip is set before the scale, so it stays at device x 0 to 5. The red box then
        // covers 0 to 20 in device pixels and is cut at 5, which is why (6, 2) must stay
        // transparent.
        d.clip(box(0, 0, 5, 10), FillRule::nonZero);
        d.scale(2, 2);
        d.fill(box(0, 0, 10, 10), FillRule::nonZero, Paint::solid(Qt::red));
        d.restore();
        EXPECT_TRUE(d.transform().isIdentity());
        // Shows that restore() took back both things: with the old clip still set nothing would
        // appear at x 8, and with the scale still set the box would start at x 16, off the canvas.
        d.fill(box(8, 0, 2, 10), FillRule::nonZero, Paint::solid(Qt::blue));
    }
    EXPECT_EQ(at(img, 2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(img.pixel(6, 2)), 0);
    EXPECT_EQ(at(img, 9, 2), qRgb(0, 0, 255));
}

TEST(PainterDrawing, Gradients)
{
    Gradient g;
    g.start = {0, 0};
    g.end = {10, 0};
    g.stops = {{0, Qt::red}, {1, Qt::blue}};
    QImage img = canvas(20, 2);
    {
        PainterDrawing d(&img);
        d.fill(box(0, 0, 20, 2), FillRule::nonZero, Paint::of(g));
    }
    // Colours are taken at pixel centres, so the bounds leave room for half a pixel: pixel 0 is
    // sampled at 0.5 of 10, giving red 0.95 * 255 = 242, and pixel 9 at 9.5, giving blue 242.
    EXPECT_GT(qRed(at(img, 0, 0)), 240);
    EXPECT_GT(qBlue(at(img, 9, 0)), 230);
    // The centre of pixel 5 is at 5.5, so red is 0.45 * 255, about 115.
    EXPECT_NEAR(qRed(at(img, 5, 0)), 115, 15);
    EXPECT_EQ(at(img, 15, 0), qRgb(0, 0, 255)); // extended after the end

    g.extendEnd = false;
    img = canvas(20, 2);
    {
        PainterDrawing d(&img);
        d.fill(box(0, 0, 20, 2), FillRule::nonZero, Paint::of(g));
    }
    EXPECT_EQ(qAlpha(img.pixel(15, 0)), 0);

    // Without extension the paint ends where the gradient does, not at the stops: up to
    // there the end stops' colours hold.
    Gradient inner;
    // The gradient runs over x 4 to 16, 12 units long, so the stops fall at 4 + 0.25 * 12 = 7 and
    // 4 + 0.75 * 12 = 13. Pixel 5 is between the start and the first stop and pixel 14 between the
    // last stop and the end: both take a plain stop colour. Pixels 2 and 18 are outside the
    // gradient and stay empty.
    inner.start = {4, 0};
    inner.end = {16, 0};
    inner.stops = {{0.25, Qt::red}, {0.75, Qt::blue}};
    inner.extendStart = false;
    inner.extendEnd = false;
    img = canvas(20, 2);
    {
        PainterDrawing d(&img);
        d.fill(box(0, 0, 20, 2), FillRule::nonZero, Paint::of(inner));
    }
    EXPECT_EQ(qAlpha(img.pixel(2, 0)), 0);
    EXPECT_EQ(at(img, 5, 0), qRgb(255, 0, 0));
    EXPECT_EQ(at(img, 14, 0), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(img.pixel(18, 0)), 0);

    Gradient r;
    r.type = Gradient::Type::radial;
    // For a radial gradient `start` is the centre. Pixel (19, 10) has its centre about 9.5 from
    // there, so it is nearly at the black stop but not quite, hence a bound of 30 instead of 0.
    r.start = {10, 10};
    r.radius = 10;
    r.stops = {{0, Qt::white}, {1, Qt::black}};
    img = canvas(20, 20);
    {
        PainterDrawing d(&img);
        d.fill(box(0, 0, 20, 20), FillRule::nonZero, Paint::of(r));
    }
    EXPECT_GT(qRed(at(img, 10, 10)), 230);
    EXPECT_LT(qRed(at(img, 19, 10)), 30);
}

TEST(PainterDrawing, DashedStrokes)
{
    QImage img = canvas(20, 4);
    {
        PainterDrawing d(&img);
        QPainterPath line;
        line.moveTo(0, 2);
        line.lineTo(20, 2);
        StrokePen style;
        style.width = 2;
        // Dash lengths are in user units, not in multiples of the pen width as QPen counts them.
        // The marks cover x 0 to 4 and 8 to 12; counted in widths the first would reach to 8 and
        // paint pixel 6, which must be empty.
        style.dashes = {4, 4};
        d.stroke(line, style, Paint::solid(Qt::black));
    }
    EXPECT_EQ(qAlpha(img.pixel(2, 2)), 255);
    EXPECT_EQ(qAlpha(img.pixel(6, 2)), 0);
    EXPECT_EQ(qAlpha(img.pixel(10, 2)), 255);
}

TEST(PainterDrawing, DashesFinerThanATenthOfTheWidthStrokeSolid)
{
    // As node strokes are dashed: a flat-capped hatch of 0.05-unit bars on a 2-unit line
    // strokes solid instead of in hundreds of slivers.
    QImage img = canvas(20, 4);
    {
        PainterDrawing d(&img);
        QPainterPath line;
        line.moveTo(0, 2);
        line.lineTo(20, 2);
        StrokePen style;
        style.width = 2;
        // The bars are below a tenth of the width (0.2 here). Rasterised one by one they would
        // cover about half of a pixel, so a full alpha of 255 shows that the pattern was dropped.
        style.dashes = {0.05, 0.05};
        d.stroke(line, style, Paint::solid(Qt::black));
    }
    for (int x : {3, 10, 16})
        EXPECT_EQ(qAlpha(img.pixel(x, 2)), 255) << x;
}

TEST(PainterDrawing, NonFiniteNumbersAreDroppedAtTheInterface)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    QPainterPath line;
    line.moveTo(0, 2);
    line.lineTo(20, 2);
    // Strokes the same line with the given pen on a fresh canvas, so that results can be compared
    // as whole images.
    const auto stroked = [&](const StrokePen& style) {
        QImage img = canvas(20, 4);
        PainterDrawing d(&img);
        d.stroke(line, style, Paint::solid(Qt::black));
        // The image is returned while `d` is still alive, so the drawing has to be finished
        // explicitly here; elsewhere the end of the scope does it.
        d.finish();
        return img;
    };
    StrokePen dashed;
    dashed.width = 2;
    dashed.dashes = {4, 4};
    const QImage plain = stroked(dashed);
    // A dash offset that is not finite counts as the default one, and the dashes themselves are
    // kept.
    for (double offset : {nan, inf, -inf}) {
        StrokePen pen = dashed;
        pen.dashOffset = offset;
        EXPECT_EQ(stroked(pen), plain) << "offset " << offset;
    }
    StrokePen badDash = dashed;
    badDash.dashes = {4, nan};
    StrokePen solid = dashed;
    solid.dashes.clear();
    EXPECT_EQ(stroked(badDash), stroked(solid)) << "a pattern with a NaN is no pattern";
    // Unlike a bad offset or pattern, a width that is not finite has no substitute: nothing is
    // stroked and the canvas stays blank.
    for (double width : {nan, inf}) {
        StrokePen pen = dashed;
        pen.width = width;
        EXPECT_EQ(stroked(pen), canvas(20, 4)) << "width " << width;
    }

    // A gradient whose geometry is not finite is one colour: its last stop's.
    Gradient g;
    g.start = {nan, 0};
    g.end = {10, 0};
    g.stops = {{0, Qt::red}, {1, Qt::blue}};
    QImage img = canvas(20, 2);
    {
        PainterDrawing d(&img);
        d.fill(box(0, 0, 20, 2), FillRule::nonZero, Paint::of(g));
    }
    EXPECT_EQ(at(img, 5, 0), qRgb(0, 0, 255));
}

TEST(PainterDrawing, ComplexPathsAreFilledLikeQtFillsThem)
{
    // Above kComplexPathElements paths are rasterised by our coverage; it must agree
    // with Qt's rasteriser, for both rules, under a transform, through a layer mask.
    QPainterPath tangle;
    // A fixed seed and a generator of its own give the same path on every run. The arithmetic
    // wraps at 32 bits, and the shift drops the low bits, which repeat soonest in such a
    // generator. Coordinates come out in tenths from 0 to 99.9.
    quint32 state = 7;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % 1000 / 10.0;
    };
    tangle.moveTo(next(), next());
    for (int i = 0; i < 2500; ++i)
        tangle.lineTo(next(), next());
    // Without this check a raised threshold would let the test pass while the coverage code it is
    // meant for is not reached.
    ASSERT_GT(tangle.elementCount(), kComplexPathElements);
    // Qt applies the left factor first, so the shift is in device pixels. The largest x becomes
    // 99.9 * 2 + 3.25 = 203.05, inside the 210 pixel canvas, and the quarter and half pixel shifts
    // keep edges off the pixel grid.
    const QTransform transform = QTransform::fromScale(2, 2) * QTransform::fromTranslate(3.25, 2.5);
    for (const FillRule rule : {FillRule::nonZero, FillRule::evenOdd}) {
        QImage ours = canvas(210, 210), qt = canvas(210, 210);
        {
            PainterDrawing d(&ours);
            d.setTransform(transform);
            d.fill(tangle, rule, Paint::solid(Qt::red));
        }
        {
            QPainter p(&qt);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(transform);
            QPainterPath path = tangle;
            // QPainter takes the rule from the path, and a path starts as odd-even, so it is set
            // on a copy and the shared tangle stays as it is.
            path.setFillRule(rule == FillRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill);
            p.fillPath(path, Qt::red);
        }
        // Summed over the whole canvas and then divided by its 44100 pixels, so the limits below
        // bound the mean difference; a single pixel may differ by more.
        double total = 0;
        for (int y = 0; y < 210; ++y)
            for (int x = 0; x < 210; ++x)
                total += std::abs(qAlpha(ours.pixel(x, y)) - qAlpha(qt.pixel(x, y)));
        // Where many edges cross one pixel, even-odd coverage is approximated (by Qt too):
        // a few levels apart there, exact elsewhere.
        EXPECT_LT(total / (210 * 210), rule == FillRule::nonZero ? 0.5 : 2.5)
            << "mean alpha difference, rule " << int(rule);
    }

    // A layer masked by a square keeps the inside, or with `outside` the rest.
    QPainterPath square = box(5, 5, 10, 10);
    for (const bool outside : {false, true}) {
        QImage img = canvas(20, 20);
        {
            PainterDrawing d(&img);
            d.beginLayer(1, BlendMode::normal);
            d.fill(box(0, 0, 20, 20), FillRule::nonZero, Paint::solid(Qt::blue));
            // The mask works on what the layer already holds, so it comes after the fill and
            // before endLayer().
            d.maskLayer(square, FillRule::nonZero, outside);
            d.endLayer();
        }
        EXPECT_EQ(qAlpha(img.pixel(10, 10)), outside ? 0 : 255);
        EXPECT_EQ(qAlpha(img.pixel(2, 2)), outside ? 255 : 0);
    }
}

TEST(PainterDrawing, TransparencyLayers)
{
    // Group opacity: overlapping shapes inside one layer fade as one.
    QImage img = canvas(10, 10);
    {
        PainterDrawing d(&img);
        d.beginLayer(0.5, BlendMode::normal);
        d.fill(box(0, 0, 6, 10), FillRule::nonZero, Paint::solid(Qt::red));
        d.fill(box(4, 0, 6, 10), FillRule::nonZero, Paint::solid(Qt::red));
        d.endLayer();
    }
    // 0.5 * 255 rounds to 128. Pixel 5 lies where the boxes overlap (x 4 to 6): faded one by one
    // they would add up there to 0.75 * 255, about 191. Pixel 1 is under one box and must have the
    // same alpha.
    EXPECT_NEAR(qAlpha(img.pixel(5, 5)), 128, 1);
    EXPECT_NEAR(qAlpha(img.pixel(1, 5)), 128, 1);

    // Blend modes, QPainter's own and per pixel, keep to the clip of beginLayer.
    struct Case {
        BlendMode mode;
        // The result of red over grey 128. For `color`, red has luminosity 76.5, so 51.5 is added
        // to reach 128, giving (306.5, 51.5, 51.5). That is pulled back towards 128 until red fits
        // 255, a factor of 127 / 178.5, which leaves green and blue at about 73.
        QRgb expected;
    } cases[] = {
        {BlendMode::multiply, qRgb(128, 0, 0)},
        {BlendMode::luminosity, qRgb(76, 76, 76)}, // grey with red's luminosity (0.3)
        {BlendMode::color, qRgb(255, 73, 73)},
    };
    for (const auto& c : cases) {
        img = canvas(10, 10, qRgb(128, 128, 128));
        {
            PainterDrawing d(&img);
            d.clip(box(0, 0, 5, 10), FillRule::nonZero);
            d.beginLayer(1, c.mode);
            // Moves the content after the layer has begun, while the clip stays where it was set.
            // The box lands on x 0 to 10 and covers pixel 7 too, so the clip at 5 is what keeps
            // that pixel grey.
            d.translate(1, 0);
            d.fill(box(-1, 0, 10, 10), FillRule::nonZero, Paint::solid(Qt::red));
            d.endLayer();
        }
        const QRgb p = at(img, 2, 5);
        EXPECT_NEAR(qRed(p), qRed(c.expected), 2);
        EXPECT_NEAR(qGreen(p), qGreen(c.expected), 2);
        EXPECT_NEAR(qBlue(p), qBlue(c.expected), 2);
        EXPECT_EQ(at(img, 7, 5), qRgb(128, 128, 128));
    }
}

TEST(PainterDrawing, NestedLayersKeepTheUserSpace)
{
    QImage img = canvas(20, 20);
    {
        PainterDrawing d(&img);
        d.translate(5, 5);
        d.clip(box(0, 0, 10, 10), FillRule::nonZero);
        d.beginLayer(1, BlendMode::normal);
        d.beginLayer(1, BlendMode::screen);
        EXPECT_EQ(d.transform(), QTransform::fromTranslate(5, 5));
        // With the translation kept once, the box lands on 7 to 9 and covers pixel (8, 8). Were it
        // lost in a layer the box would be at 2 to 4, and applied twice at 12 to 14.
        d.fill(box(2, 2, 2, 2), FillRule::nonZero, Paint::solid(Qt::green));
        d.endLayer();
        d.endLayer();
    }
    EXPECT_EQ(at(img, 8, 8), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(img.pixel(5, 5)), 0);
}

TEST(PainterDrawing, GlyphRuns)
{
    QFile file(Resource::path(QStringLiteral("assets/dm-sans.ttf")));
    // An ASSERT ends the test here, as without the font there are no glyphs for the later lines to
    // index.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    GlyphRun run;
    run.face.data = file.readAll();
    run.size = 40;
    QRawFont raw(run.face.data, 40);
    ASSERT_TRUE(raw.isValid());
    run.glyphs = raw.glyphIndexesForString(QStringLiteral("I"));
    // The position is the glyph's origin on the baseline, in canvas coordinates, so the letter
    // stands above y 45.
    run.positions = {QPointF(10, 45)};
    run.text = QStringLiteral("I");
    QImage img = canvas(60, 60);
    {
        PainterDrawing d(&img);
        d.drawGlyphs(run, Paint::solid(Qt::black));
    }
    // The expected place comes from QRawFont's own metrics at the same size. Its rectangle is
    // relative to the glyph origin, hence the same shift as in `positions`. The centre of an "I"
    // is inside its stem, so it must be fully covered.
    const QRectF bounds = raw.boundingRect(run.glyphs[0]).translated(10, 45);
    const QPoint centre = bounds.center().toPoint();
    EXPECT_EQ(qAlpha(img.pixel(centre)), 255);
    EXPECT_EQ(qAlpha(img.pixel(50, 10)), 0);

    // Given outlines are filled instead of the face's own glyphs.
    run.outlines = {box(0, -20, 5, 20)};
    img = canvas(60, 60);
    {
        PainterDrawing d(&img);
        d.drawGlyphs(run, Paint::solid(Qt::black));
    }
    EXPECT_EQ(qAlpha(img.pixel(12, 35)), 255);
    EXPECT_EQ(qAlpha(img.pixel(20, 35)), 0);
}

TEST(PainterDrawing, GlyphRunsOfALaterFaceInACollection)
{
    QFile file(Resource::path(QStringLiteral("assets/dm-sans.ttf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray font = file.readAll();
    // Built from the single font, so the metrics used for the checks do not depend on how the
    // collection is read.
    QRawFont raw(font, 40);
    GlyphRun run;
    run.face.data = brevant::testing::collectionOfTwo(font);
    run.face.index = 1;
    run.size = 40;
    run.glyphs = raw.glyphIndexesForString(QStringLiteral("I"));
    run.positions = {QPointF(10, 45)};
    QImage img = canvas(60, 60);
    {
        PainterDrawing d(&img);
        d.drawGlyphs(run, Paint::solid(Qt::black));
    }
    const QRectF bounds = raw.boundingRect(run.glyphs[0]).translated(10, 45);
    EXPECT_EQ(qAlpha(img.pixel(bounds.center().toPoint())), 255);
    // A covered centre alone could come from a larger or different glyph. The points three pixels
    // right of the bounds and, below, three pixels above them must be empty, which ties the result
    // to the expected size.
    EXPECT_EQ(qAlpha(img.pixel(qRound(bounds.right()) + 3, qRound(bounds.center().y()))), 0);
    EXPECT_EQ(qAlpha(img.pixel(bounds.center().toPoint() - QPoint(0, qRound(bounds.height() / 2) + 3))), 0);
}

TEST(PainterDrawing, Images)
{
    // Stretched to 20 by 10, each of the two pixels covers ten columns, 0 to 9 and 10 to 19; the
    // samples keep away from the seam.
    QImage src(2, 1, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(255, 0, 0));
    src.setPixel(1, 0, qRgb(0, 0, 255));
    QImage img = canvas(20, 10);
    {
        PainterDrawing d(&img);
        d.drawImage(src, QRectF(0, 0, 20, 10), false);
    }
    EXPECT_EQ(at(img, 2, 5), qRgb(255, 0, 0));
    EXPECT_EQ(at(img, 17, 5), qRgb(0, 0, 255));
}

// A paint with a spot ink shows the ink's alternate at its tint, whatever its own colour.
TEST(PainterDrawing, SpotInksPaintTheirAlternate)
{
    struct Case {
        const char* what;
        SpotInk ink;
        // A tint mixes the alternate with white: 200 at half gives 200 + 55 / 2 = 227.5, rounded
        // to 228. Tints above 1 count as 1, and so does NaN. The CMYK row halves the black in CMYK
        // before converting to RGB.
        QRgb expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"full", {QStringLiteral("A"), QColor(200, 100, 0), 1, false}, qRgb(200, 100, 0)},
        {"half, over white", {QStringLiteral("A"), QColor(200, 100, 0), 0.5, false}, qRgb(228, 178, 128)},
        {"none", {QStringLiteral("A"), QColor(200, 100, 0), 0, true}, qRgb(255, 255, 255)},
        {"beyond full", {QStringLiteral("A"), QColor(200, 100, 0), 3, false}, qRgb(200, 100, 0)},
        {"not a number", {QStringLiteral("A"), QColor(200, 100, 0), nan, false}, qRgb(200, 100, 0)},
        {"CMYK at half",
         {QStringLiteral("K"), QColor::fromCmykF(0, 0, 0, 1), 0.5, false},
         QColor::fromCmykF(0, 0, 0, 0.5).toRgb().rgb()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The canvas is black so that a tint made by opacity would show: half of (200, 100, 0)
        // would then come out as (100, 50, 0) instead of being lightened.
        QImage img = canvas(20, 10, qRgb(0, 0, 0));
        {
            PainterDrawing d(&img);
            // Its own colour is red, which no case expects, so a paint that ignored the ink would
            // fail in every row.
            const Paint paint{Qt::red, std::nullopt, c.ink};
            d.fill(box(0, 0, 10, 10), FillRule::nonZero, paint);
            StrokePen pen;
            pen.width = 4;
            d.stroke(box(12, 2, 6, 6), pen, paint);
        }
        // The first point is in the filled box. The second is on the left edge of the stroked one,
        // whose 4 wide pen covers x 10 to 14, so fill and stroke are both checked.
        for (const QPoint p : {QPoint(5, 5), QPoint(12, 5)}) {
            const QRgb got = at(img, p.x(), p.y());
            EXPECT_NEAR(qRed(got), qRed(c.expected), 1) << p.x();
            EXPECT_NEAR(qGreen(got), qGreen(c.expected), 1) << p.x();
            EXPECT_NEAR(qBlue(got), qBlue(c.expected), 1) << p.x();
        }
    }
}

namespace {

// A rectangle as a rounded rectangle of radius 0 is built: corner curves of no length.
QPainterPath squareCorners(double w, double h)
{
    // The corner curves enclose no area, so the filled shape equals box(0, 0, w, h). The last line
    // is already back at the start, so closing adds no edge.
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(w, 0);
    p.cubicTo(w, 0, w, 0, w, 0);
    p.lineTo(w, h);
    p.cubicTo(w, h, w, h, w, h);
    p.lineTo(0, h);
    p.cubicTo(0, h, 0, h, 0, h);
    p.lineTo(0, 0);
    p.cubicTo(0, 0, 0, 0, 0, 0);
    p.closeSubpath();
    return p;
}

} // namespace

// Opaque fills of whole pixels are set without the rasteriser: the pixels are those Qt's
// antialiased painter gives the same calls, whether the fast way applies or not.
TEST(PainterDrawing, WholePixelFillsAreThePaintersPixels)
{
    const QColor opaque(200, 40, 90), faded(20, 90, 200, 128);
    // Each row draws one scene twice: `ours` through the Drawing interface, `painter` with the
    // device rectangles or paths it should amount to.
    const struct {
        const char* name;
        std::function<void(Drawing&)> ours;
        std::function<void(QPainter&)> painter;
    } table[] = {
        {"a rectangle on whole pixels at a scale",
         [&](Drawing& d) {
             d.scale(2, 2);
             // Half a unit becomes a whole pixel at this scale: x 3 to 13.5 maps to 6 to 27, 21
             // pixels wide. Whether a box lies on whole pixels can be told only after the
             // transform.
             d.fill(box(3, 4, 10.5, 6), FillRule::nonZero, Paint::solid(opaque));
         },
         [&](QPainter& p) { p.fillRect(QRect(6, 8, 21, 12), opaque); }},
        {"square corners under a clip of their own, over other paint",
         [&](Drawing& d) {
             d.fill(box(0, 0, 40, 40), FillRule::nonZero, Paint::solid(faded));
             d.save();
             d.translate(5, 7);
             d.clip(squareCorners(20, 10), FillRule::nonZero);
             d.fill(box(0, 0, 20, 10), FillRule::nonZero, Paint::solid(opaque));
             d.restore();
             // Drawn after restore(), so neither the translation nor the clip may act on it; of
             // its 20 by 20 pixels the canvas edge at 40 leaves 10 by 10.
             d.fill(box(30, 30, 20, 20), FillRule::nonZero, Paint::solid(opaque)); // past the edge
         },
         [&](QPainter& p) {
             p.fillRect(QRect(0, 0, 40, 40), faded);
             p.fillRect(QRect(5, 7, 20, 10), opaque);
             p.fillRect(QRect(30, 30, 10, 10), opaque);
         }},
        {"a clip of whole pixels cuts a fill",
         [&](Drawing& d) {
             // The clip spans 10 to 25 and the fill 0 to 20, so 10 to 20 is left in both
             // directions.
             d.clip(box(10, 10, 15, 15), FillRule::evenOdd);
             d.fill(box(0, 0, 20, 20), FillRule::nonZero, Paint::solid(opaque));
         },
         [&](QPainter& p) { p.fillRect(QRect(10, 10, 10, 10), opaque); }},
        {"half pixels and translucent paint are painted",
         [&](Drawing& d) {
             // The left and right edges cut columns 2 and 12 in half and the bottom covers a
             // quarter of row 12, so these pixels need partial alpha. The second box lies on whole
             // pixels, but its paint is translucent.
             d.fill(box(2.5, 2, 10, 10.25), FillRule::nonZero, Paint::solid(opaque));
             d.fill(box(20, 20, 10, 10), FillRule::nonZero, Paint::solid(faded));
         },
         [&](QPainter& p) {
             p.fillPath(box(2.5, 2, 10, 10.25), opaque);
             p.fillPath(box(20, 20, 10, 10), faded);
         }},
        {"a path clip keeps its own pixels",
         [&](Drawing& d) {
             QPainterPath round;
             round.addEllipse(QRectF(4, 4, 30, 30));
             d.clip(round, FillRule::nonZero);
             // The box itself is opaque and on whole pixels; it is the round clip that must still
             // shape the result.
             d.fill(box(0, 0, 40, 40), FillRule::nonZero, Paint::solid(opaque));
         },
         [&](QPainter& p) {
             QPainterPath round;
             round.addEllipse(QRectF(4, 4, 30, 30));
             p.setClipPath(round);
             p.fillPath(box(0, 0, 40, 40), opaque);
         }},
        {"inside a layer",
         [&](Drawing& d) {
             // A layer at full opacity in normal mode must give the same pixels as drawing
             // straight onto the canvas.
             d.beginLayer(1, BlendMode::normal);
             d.fill(box(8, 8, 16, 16), FillRule::nonZero, Paint::solid(opaque));
             d.endLayer();
         },
         [&](QPainter& p) { p.fillRect(QRect(8, 8, 16, 16), opaque); }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        QImage ours = canvas(40, 40), theirs = canvas(40, 40);
        {
            PainterDrawing d(&ours);
            row.ours(d);
        }
        {
            QPainter p(&theirs);
            p.setRenderHint(QPainter::Antialiasing);
            row.painter(p);
        }
        int differing = 0, worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
                // The largest difference in any channel, alpha included, taken on the
                // premultiplied values as stored. One level is allowed for rounding; the count of
                // differing pixels serves just the failure message.
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                differing += d > 0;
                worst = std::max(worst, d);
            }
        EXPECT_LE(worst, 1) << differing << " pixels differ";
    }
}
