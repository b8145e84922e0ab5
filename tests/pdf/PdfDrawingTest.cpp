/*
 * Checks that drawing calls written to PDF look like the same calls painted by the raster backend,
 * and that the PDF operators come out in the expected, economical form. Small drawing functions
 * are run twice: through pdfOf into a PDF that poppler and Ghostscript render, and through painted
 * into a reference picture; compare then measures how far the two are apart. Further tests inflate
 * the PDF's streams with contentOf and search the text for exact operators and counts, so a change
 * in number format, operator order or line breaks in the writer shows up there. The picture tests
 * need the command line tools qpdf, pdftoppm, gs and pdfimages. The cases live in static lists
 * shared between tests, and a page's drawing object has to end before its document is finished.
 */
#include "pdf/PdfDrawing.h"

#include "render/PainterDrawing.h"

#include "core/Resource.h"

#include "pdf/PdfSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <zlib.h>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::tool;
using brevant::testing::ToolRun;

namespace {

// The cases lay out their shapes in this square, with y running down from the top left corner, so
// a change here moves nothing and only cuts off or adds room.
constexpr double kPage = 60; // points on a side
constexpr int kScale = 2; // pixels per point in the comparisons

// The subpath is closed, so stroking it gives four joins and no caps.
QPainterPath box(double x, double y, double w, double h)
{
    QPainterPath p;
    p.addRect(x, y, w, h);
    return p;
}

// Takes the bounding box, not a centre and radii. A box and an ellipse with the same arguments
// therefore have the same bounds, which the clip cases rely on.
QPainterPath ellipse(double x, double y, double w, double h)
{
    QPainterPath p;
    p.addEllipse(x, y, w, h);
    return p;
}

// An 8 × 8 image whose alpha varies: opaque red and green quarters, a half-clear blue
// quarter and a clear one.
QImage quarters()
{
    // Not premultiplied, so setPixel stores the half-clear blue just as it is given. A new image
    // is built on each call, which the test of a picture decoded again depends on.
    QImage image(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y,
                           x < 4 ? (y < 4 ? qRgba(255, 0, 0, 255) : qRgba(0, 160, 0, 255))
                                 : (y < 4 ? qRgba(0, 0, 255, 128) : qRgba(0, 0, 0, 0)));
    return image;
}

// One drawing with the rules for judging it. The function sees only the Drawing interface, so the
// same calls can go to the PDF and to the raster backend.
struct Case {
    const char* name;
    std::function<void(Drawing&)> draw;
    // CMYK has no single RGB reading (each renderer has its own profile): only where
    // paint lands is compared.
    bool coverageOnly = false;
    // A renderer known to draw this case wrongly: poppler's Hue and Saturation blend modes
    // do not follow PDF's formulas (Ghostscript and the raster backend agree on them).
    const char* wrongRenderer = nullptr;
};

// The list is built on the first call and then shared, so references into it stay valid. Names
// become file names, and one test looks a case up by its name.
const QList<Case>& cases()
{
    static const QList<Case> all = {
        {"fill rules",
         [](Drawing& d) {
             for (auto [x, rule] : {std::pair{4.0, FillRule::nonZero}, std::pair{32.0, FillRule::evenOdd}}) {
                 // Both rectangles wind the same way, so the winding number inside the inner one
                 // is 2. The non-zero rule fills it and the even-odd rule leaves a hole of 12 by
                 // 20.
                 QPainterPath nested = box(x, 10, 24, 40);
                 nested.addRect(x + 6, 20, 12, 20);
                 d.fill(nested, rule, Paint::solid(QColor(200, 30, 60)));
             }
         }},
        {"dashes",
         [](Drawing& d) {
             StrokePen pen;
             pen.width = 4;
             for (int i = 0; i < 4; ++i) {
                 QPainterPath line;
                 line.moveTo(6, 8 + i * 14);
                 line.lineTo(54, 8 + i * 14);
                 // The single entry {6} serves as both dash and gap. The four-entry pattern comes
                 // twice, first with round caps and then with an offset of 5, which starts that
                 // line halfway through its 10-point dash.
                 pen.dashes = i == 0 ? QList<double>{8, 4} : i == 1 ? QList<double>{6} : QList<double>{10, 3, 2, 3};
                 pen.dashOffset = i == 3 ? 5 : 0;
                 pen.cap = i == 2 ? Qt::RoundCap : Qt::FlatCap;
                 d.stroke(line, pen, Paint::solid(QColor(20, 40, 160)));
             }
         }},
        {"caps and joins",
         [](Drawing& d) {
             const std::tuple<Qt::PenCapStyle, Qt::PenJoinStyle, double> styles[] = {
                 {Qt::FlatCap, Qt::MiterJoin, 6},
                 {Qt::RoundCap, Qt::RoundJoin, 24},
                 {Qt::SquareCap, Qt::BevelJoin, 42}};
             for (auto [cap, join, x] : styles) {
                 QPainterPath zig;
                 zig.moveTo(x, 50);
                 zig.lineTo(x + 6, 12);
                 zig.lineTo(x + 12, 50);
                 StrokePen pen;
                 pen.width = 5;
                 pen.cap = cap;
                 pen.join = join;
                 // The colour is translucent, so a stroke put together from overlapping pieces
                 // would show darker patches at the joins.
                 d.stroke(zig, pen, Paint::solid(QColor(30, 120, 40, 200)));
             }
         }},
        {"nested clips",
         [](Drawing& d) {
             d.clip(box(5, 5, 40, 50), FillRule::nonZero);
             d.save();
             QPainterPath ring = ellipse(10, 10, 44, 44);
             ring.addEllipse(22, 22, 20, 20);
             // A clip narrows the one before it. The orange fill lands only inside the ring and
             // also inside the box from x 5 to 45 and y 5 to 55.
             d.clip(ring, FillRule::evenOdd);
             d.fill(box(0, 0, 60, 60), FillRule::nonZero, Paint::solid(QColor(230, 120, 0)));
             d.restore();
             // After the restore only the outer box clips, so this bar of 60 by 12 shows from x 5
             // to 45 and y 48 to 55. The outer clip is left in place when the case ends.
             d.fill(box(0, 48, 60, 12), FillRule::nonZero, Paint::solid(QColor(0, 90, 200)));
         }},
        {"linear gradient",
         [](Drawing& d) {
             Gradient g;
             g.start = {10, 0};
             g.end = {50, 0};
             // On an axis of 40 points starting at x 10, the stops fall at x 18, 34 and 46, so no
             // stop sits on an end of the axis. The middle one also changes alpha, which has to be
             // interpolated along with the colour.
             g.stops = {{0.2, QColor(255, 0, 0)}, {0.6, QColor(0, 0, 255, 60)}, {0.9, QColor(0, 200, 0)}};
             g.extendStart = false;
             d.fill(box(0, 4, 60, 24), FillRule::nonZero, Paint::of(g));
             // The lower band extends the gradient before its start and not past its end, so the
             // two ends are tested separately.
             g.extendStart = true;
             g.extendEnd = false;
             d.fill(box(0, 32, 60, 24), FillRule::nonZero, Paint::of(g));
         }},
        {"radial gradient",
         [](Drawing& d) {
             Gradient g;
             g.type = Gradient::Type::radial;
             g.start = {18, 18};
             g.radius = 14;
             g.stops = {{0, QColor(255, 255, 0)}, {0.5, QColor(255, 0, 128, 128)}, {1, QColor(0, 0, 128)}};
             // The circle reaches 14 points from the centre and the box 18, so without extension
             // the box stays bare outside the circle.
             g.extendEnd = false;
             d.fill(box(0, 0, 36, 36), FillRule::nonZero, Paint::of(g));
             g.start = {42, 42};
             // The ellipse has a radius of 18 around the same centre as the gradient, so the ring
             // between 14 and 18 points takes the last stop's colour.
             g.extendEnd = true;
             d.fill(ellipse(24, 24, 36, 36), FillRule::nonZero, Paint::of(g));
         }},
        {"image drawn twice",
         [](Drawing& d) {
             static const QImage image = quarters();
             // The band from y 20 to 40 runs under the bottom of the first image and the top of
             // the second, so a lost or inverted alpha channel shows against it.
             d.fill(box(0, 20, 60, 20), FillRule::nonZero, Paint::solid(QColor(240, 200, 0)));
             d.drawImage(image, QRectF(4, 4, 24, 24), false);
             d.drawImage(image, QRectF(32, 32, 24, 24), false);
         }},
        {"opacity group",
         [](Drawing& d) {
             d.fill(box(0, 25, 60, 10), FillRule::nonZero, Paint::solid(Qt::black));
             // The opacity applies to the finished group, not to each fill. Where the boxes
             // overlap, from 24 to 36 both ways, blue first covers red and is then halved, so no
             // red shows there; the black band shows through both.
             d.beginLayer(0.5, BlendMode::normal);
             d.fill(box(6, 6, 30, 30), FillRule::nonZero, Paint::solid(QColor(255, 0, 0)));
             d.fill(box(24, 24, 30, 30), FillRule::nonZero, Paint::solid(QColor(0, 0, 255)));
             d.endLayer();
         }},
        {"mask layers",
         [](Drawing& d) {
             d.beginLayer(1, BlendMode::normal);
             d.fill(box(2, 2, 26, 56), FillRule::nonZero, Paint::solid(QColor(0, 130, 90)));
             d.maskLayer(ellipse(4, 10, 22, 22), FillRule::nonZero, false);
             d.endLayer();
             d.beginLayer(1, BlendMode::normal);
             d.fill(box(32, 2, 26, 56), FillRule::nonZero, Paint::solid(QColor(150, 0, 150)));
             d.maskLayer(ellipse(34, 10, 22, 22), FillRule::nonZero, true);
             // A second mask nests one more group; what follows it is not masked.
             d.maskLayer(box(30, 0, 30, 45), FillRule::nonZero, false);
             // The box starts at y 50, below the second mask's lower edge at y 45, so it would
             // vanish if that mask still applied to it.
             d.fill(box(40, 50, 10, 6), FillRule::nonZero, Paint::solid(QColor(250, 120, 0)));
             d.endLayer();
         }},
        {"cmyk colour",
         [](Drawing& d) {
             d.fill(box(10, 10, 40, 20), FillRule::nonZero, Paint::solid(QColor::fromCmykF(1, 0, 0, 0)));
             StrokePen pen;
             pen.width = 4;
             QPainterPath line;
             line.moveTo(10, 45);
             line.lineTo(50, 45);
             d.stroke(line, pen, Paint::solid(QColor::fromCmykF(0, 0.8, 0.6, 0.1)));
         },
         true},
        {"non-invertible transform",
         [](Drawing& d) {
             d.fill(box(5, 5, 20, 20), FillRule::nonZero, Paint::solid(QColor(0, 0, 0)));
             d.save();
             // This flattens x to nothing, so the red box has no area. The restore has to bring
             // back a usable transform, or the blue box after it would be lost too.
             d.scale(0, 1);
             d.fill(box(0, 0, 60, 60), FillRule::nonZero, Paint::solid(QColor(255, 0, 0)));
             d.restore();
             d.fill(box(35, 35, 20, 20), FillRule::nonZero, Paint::solid(QColor(0, 0, 200)));
         }},
        {"glyph run and transform",
         [](Drawing& d) {
             // The font is read once per run of the program, and the drawing and the glyph lookup
             // below use the same bytes, so the glyph indexes match the face.
             static const QByteArray font = [] {
                 QFile file(Resource::path(QStringLiteral("assets/dm-sans.ttf")));
                 return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
             }();
             GlyphRun run;
             run.face.data = font;
             run.size = 30;
             QRawFont raw(font, 30);
             run.glyphs = raw.glyphIndexesForString(QStringLiteral("Ag"));
             // The raw font has the run's size of 30, so its advances are in the run's own units.
             // The second glyph starts one advance after the first, and value(0) gives a zero
             // point if there are no advances.
             run.positions = {QPointF(0, 0), QPointF(raw.advancesForGlyphIndexes(run.glyphs).value(0).x(), 0)};
             d.save();
             // Translating first puts the baseline's start at (8, 40) and turns the text around
             // it. In the other order the start itself would swing around the page's corner.
             d.translate(8, 40);
             d.concat(QTransform().rotate(-10));
             d.drawGlyphs(run, Paint::solid(QColor(60, 20, 20)));
             d.restore();
         }},
        {"spot inks at their tints",
         [](Drawing& d) {
             // An sRGB alternate: every reader shows the tint as the raster backend does.
             const SpotInk gold{QStringLiteral("Gold"), QColor(200, 150, 0), 1, false};
             for (int i = 0; i < 3; ++i) {
                 SpotInk tinted = gold;
                 // The tints are 1, 0.5 and 0. The last box has no ink at all and should come out
                 // as white paper.
                 tinted.tint = 1 - i * 0.5;
                 d.fill(box(4 + i * 18, 6, 16, 30), FillRule::nonZero, Paint::of(tinted));
             }
             StrokePen pen;
             pen.width = 4;
             // The last field asks for overprint, which picks other graphics states than the gold
             // boxes use.
             SpotInk blue{QStringLiteral("Deep Blue"), QColor(20, 40, 160), 0.7, true};
             d.stroke(box(8, 42, 44, 10), pen, Paint::of(blue));
         }},
        {"a spot ink with CMYK values",
         [](Drawing& d) {
             const SpotInk ink{QStringLiteral("Green"), QColor::fromCmykF(0.8f, 0.1f, 0.9f, 0.05f), 0.6, false};
             d.fill(ellipse(10, 10, 40, 40), FillRule::nonZero, Paint::of(ink));
         },
         true},
        {"clips that are written late or not at all",
         [](Drawing& d) {
             // A shape's clip around a fill of its box, with a gradient too; a box clip
             // around a path inside it; a clip that a later fill crosses.
             d.save();
             // The ring's bounds are exactly the box filled first, so that fill can become a fill
             // of the ring itself. The second fill reaches across the page and does need the clip.
             QPainterPath ring = ellipse(2, 2, 26, 26);
             ring.addEllipse(9, 9, 12, 12);
             d.clip(ring, FillRule::evenOdd);
             d.fill(box(2, 2, 26, 26), FillRule::nonZero, Paint::solid(QColor(200, 40, 40)));
             d.fill(box(0, 0, 60, 8), FillRule::nonZero, Paint::solid(QColor(20, 20, 160)));
             d.restore();
             d.save();
             d.clip(ellipse(32, 2, 26, 26), FillRule::nonZero);
             Gradient g;
             g.start = {32, 0};
             g.end = {58, 0};
             g.stops = {{0, QColor(255, 200, 0)}, {1, QColor(0, 120, 60)}};
             d.fill(box(32, 2, 26, 26), FillRule::nonZero, Paint::of(g));
             d.restore();
             d.save();
             d.clip(box(2, 32, 26, 26), FillRule::nonZero);
             d.fill(ellipse(4, 34, 22, 22), FillRule::nonZero, Paint::solid(QColor(0, 150, 150)));
             StrokePen pen;
             pen.width = 6;
             // Half the pen's width is 3, so the stroke covers x 3 to 27 and y 33 to 57 and stays
             // inside the clip box of x 2 to 28 and y 32 to 58.
             d.stroke(box(6, 36, 18, 18), pen, Paint::solid(QColor(90, 0, 90)));
             // The image runs to x 40 and y 70, past the clip box's edges at 28 and 58, so here
             // the clip can no longer be left out.
             d.drawImage(quarters(), QRectF(20, 50, 20, 20), false);
             d.restore();
             d.save();
             d.translate(32, 32);
             d.clip(ellipse(0, 0, 26, 26), FillRule::nonZero);
             // The clip was set under one transform and the fill comes under another. Both cover x
             // and y from 32 to 58 on the page, which shows only once they are brought into the
             // same coordinates.
             d.translate(13, 13);
             d.fill(box(-13, -13, 26, 26), FillRule::nonZero, Paint::solid(QColor(120, 120, 0)));
             d.restore();
         }},
        {"colours selected inside saves",
         [](Drawing& d) {
             // What a save selected ends with it: the colour after it is selected again.
             d.save();
             d.fill(box(4, 4, 20, 20), FillRule::nonZero, Paint::solid(QColor(200, 0, 0)));
             d.restore();
             d.fill(box(30, 4, 20, 20), FillRule::nonZero, Paint::solid(QColor(0, 0, 200)));
             // CMYK black between two RGB fills forces the sRGB space to be selected again for the
             // green one.
             d.fill(box(4, 30, 20, 20), FillRule::nonZero, Paint::solid(QColor::fromCmykF(0, 0, 0, 1)));
             d.fill(box(30, 30, 20, 20), FillRule::nonZero, Paint::solid(QColor(0, 160, 0)));
         }},
    };
    return all;
}

// Four blend modes a page, each on a tile big enough that a wrong one shows.
const QList<Case>& blendCases()
{
    static const QList<Case> all = [] {
        static const char* names[] = {"blend modes 1", "blend modes 2", "blend modes 3", "blend modes 4"};
        QList<Case> out;
        for (int group = 0; group < 4; ++group)
            out.append({names[group],
                        [group](Drawing& d) {
                            for (int i = 0; i < 4; ++i) {
                                // Integer division gives the row: tile 3 sits at (30, 30).
                                const double x = (i % 2) * 30, y = (i / 2) * 30;
                                d.fill(box(x, y, 30, 15), FillRule::nonZero, Paint::solid(QColor(40, 110, 220)));
                                d.fill(box(x, y + 15, 30, 15), FillRule::nonZero, Paint::solid(QColor(230, 200, 60)));
                                // The layer is composited with the blend mode under test. Its
                                // number comes from the page and the tile, so the enumerators must
                                // run from 0 to 15 without gaps: page 2, tile 3 gives 11.
                                d.beginLayer(1, BlendMode(group * 4 + i));
                                // The square covers the seam between the blue and yellow halves at
                                // y + 15, so each mode is tried on two backdrops, and a border of
                                // 5 points keeps them visible for comparison.
                                d.fill(box(x + 5, y + 5, 20, 20), FillRule::nonZero,
                                       Paint::solid(QColor(200, 60, 120)));
                                d.endLayer();
                            }
                        },
                        false, group == 3 ? "pdftoppm" : nullptr});
        return out;
    }();
    return all;
}

// The ordinary cases come first, 16 of them, then the 4 blend pages. The grid in allCases has room
// for exactly these 20.
QList<Case> everyCase() { return cases() + blendCases(); }

// Title and producer are fixed strings, so the bytes depend only on the drawing and the page size.
QByteArray pdfOf(const std::function<void(PdfDrawing&)>& draw, QSizeF size = QSizeF(kPage, kPage))
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PdfDocument document(&buffer, QStringLiteral("Cases"), QStringLiteral("Brevant"));
    {
        // The block ends the page before finish() closes the document, and the buffer is read only
        // after that.
        PdfDrawing page(document, size);
        draw(page);
    }
    document.finish();
    return buffer.data();
}

QImage painted(const std::function<void(Drawing&)>& draw)
{
    // At 2 pixels a point this is 120 by 120 pixels, the size the two PDF renderers give at 144
    // dpi. compare treats different sizes as a complete mismatch.
    QImage layer(int(kPage) * kScale, int(kPage) * kScale, QImage::Format_ARGB32_Premultiplied);
    layer.fill(0);
    {
        // The block ends the painting before the layer is read. The scale lets the cases keep
        // working in points.
        PainterDrawing d(&layer);
        d.scale(kScale, kScale);
        draw(d);
    }
    QImage paper(layer.size(), QImage::Format_RGB32);
    // The PDF renderers put the page on white paper, so the transparent layer is laid on white too
    // before anything is compared.
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, layer);
    return paper;
}

// The page rendered by poppler (pdftoppm) and by Ghostscript at the comparison scale.
QList<std::pair<QString, QImage>> rendered(const QString& pdf, const QString& folder)
{
    QList<std::pair<QString, QImage>> out;
    // A point is 1/72 inch, so 2 pixels a point is 144 dpi.
    const QString dpi = QString::number(72 * kScale);
    const QString popplerBase = folder + QStringLiteral("/poppler");
    const ToolRun p = tool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), dpi,
                                                        QStringLiteral("-singlefile"), pdf, popplerBase});
    // With -singlefile the output gets no page number, only the .png ending. The file names are
    // the same for each case, so a failed run returns a null image rather than whatever picture an
    // earlier case left there.
    out.append({QStringLiteral("pdftoppm"), p.code == 0 ? QImage(popplerBase + QStringLiteral(".png")) : QImage()});
    const QString gsFile = folder + QStringLiteral("/gs.png");
    // Four alpha bits turn on antialiasing for graphics and text. Without them the hard edges
    // would count as differences all around each shape.
    const ToolRun g =
        tool(QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"), QStringLiteral("-dSAFER"),
              QStringLiteral("-sDEVICE=png16m"), QStringLiteral("-r") + dpi, QStringLiteral("-dGraphicsAlphaBits=4"),
              QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-o"), gsFile, pdf});
    out.append({QStringLiteral("gs"), g.code == 0 ? QImage(gsFile) : QImage()});
    return out;
}

// Pixels further apart than 48 of 255 in any channel (outside antialiased edges these
// renderers agree within a few steps), and the mean difference over all channels.
struct Difference {
    // The defaults are the worst values possible, so a comparison that could not be made fails
    // both limits.
    double farShare = 1;
    double mean = 255;
};

// Gives the share of pixels that are far apart and the mean difference, from 0 to 255. Both images
// are brought to one 32-bit format first, so that their rows can be read as QRgb.
Difference compare(const QImage& a, const QImage& b, bool coverageOnly)
{
    if (a.size() != b.size())
        return {};
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 far = 0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            int worst = 0;
            if (coverageOnly) {
                // A pixel counts as inked when its grey value is below 250, which leaves a little
                // room for paper that is not quite white. Very pale paint would count as paper
                // too.
                const bool inkP = qGray(p[col]) < 250, inkQ = qGray(q[col]) < 250;
                // A pixel inked in only one image is as far apart as can be, so in this mode the
                // mean is 255 times the share.
                worst = inkP == inkQ ? 0 : 255;
                sum += worst;
            } else {
                for (int shift : {16, 8, 0}) {
                    const int d = std::abs(int((p[col] >> shift) & 0xff) - int((q[col] >> shift) & 0xff));
                    worst = std::max(worst, d);
                    // Each channel adds a third to the mean, while the far count looks at the
                    // worst channel alone. Differences of 60, 0 and 0 add 20 to the sum and still
                    // make the pixel far.
                    sum += d / 3.0;
                }
            }
            far += worst > 48;
        }
    }
    const double n = double(x.width()) * x.height();
    return {far / n, sum / n};
}

} // namespace

// Each case as a page of its own: a sound file, and a picture from both PDF renderers
// that matches the raster backend's. Edges are antialiased differently, so up to 3 % of
// the pixels (the edges) may differ widely; the mean difference stays below 4 of 255.
TEST(PdfDrawing, CasesRenderAsThePainterDrawsThem)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : everyCase()) {
        SCOPED_TRACE(c.name);
        // "fill rules" becomes fill-rules.pdf.
        const QString pdf = folder.filePath(QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".pdf"));
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdfOf([&](PdfDrawing& d) { c.draw(d); }));
        file.close();
        // qpdf must both exit with 0 and print its message that no errors were found, so a damaged
        // file fails here, before any picture is judged.
        const ToolRun check = tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        EXPECT_EQ(check.code, 0) << check.output.constData();
        EXPECT_TRUE(check.output.contains("No syntax or stream encoding errors")) << check.output.constData();
        const QImage ours = painted(c.draw);
        for (const auto& [renderer, image] : rendered(pdf, folder.path())) {
            SCOPED_TRACE(renderer.toStdString());
            // This comes before the exemption below, so a renderer known to draw a case wrongly
            // must still open the file and produce a picture. A null image ends the whole test,
            // not only this case.
            ASSERT_FALSE(image.isNull());
            if (c.wrongRenderer && renderer == QLatin1String(c.wrongRenderer))
                continue;
            const Difference diff = compare(ours, image, c.coverageOnly);
            EXPECT_LE(diff.farShare, 0.03);
            // Of the 14400 pixels, 432 may be far apart. For coverage cases this second limit is
            // the tighter one: a mean of 4 is reached at about 1.6 % of the pixels, some 225.
            EXPECT_LE(diff.mean, 4.0);
            if (diff.farShare > 0.03 || diff.mean > 4.0) {
                ours.save(folder.filePath(QStringLiteral("painter.png")));
                // The temporary folder is deleted when the test ends, so the pictures of a failing
                // case are also kept outside it.
                image.save(QStringLiteral("/tmp/pdf-case-%1-%2.png").arg(QString::fromLatin1(c.name), renderer));
                ours.save(QStringLiteral("/tmp/pdf-case-%1-painter.png").arg(QString::fromLatin1(c.name)));
            }
        }
    }
}

TEST(PdfDrawing, AnImageDrawnTwiceIsWrittenOnceWithItsMask)
{
    // The case is found by its name, so it must keep exactly this one in cases().
    const Case& c = *std::find_if(cases().begin(), cases().end(),
                                  [](const Case& k) { return QByteArray(k.name) == "image drawn twice"; });
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("image.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdfOf([&](PdfDrawing& d) { c.draw(d); }));
    file.close();
    const ToolRun list = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    ASSERT_EQ(list.code, 0);
    // Every listed use names one image object and one soft mask object.
    QSet<QByteArray> images, masks;
    // The first two lines of the listing are the column titles and a rule.
    for (const QByteArray& line : list.output.split('\n').mid(2)) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // The empty piece after the last line break has too few columns. In the others, column 2
        // is the type and columns 10 and 11 are the object's number and generation, so two uses of
        // one object fall together in the set.
        if (f.size() < 12)
            continue;
        (f[2] == "smask" ? masks : images).insert(f[10] + ' ' + f[11]);
    }
    EXPECT_EQ(images.size(), 1);
    EXPECT_EQ(masks.size(), 1);
}

// The same picture decoded again for another page (another QImage of the same pixels)
// is the same object; other pixels of the same size are not.
TEST(PdfDrawing, APictureDecodedAgainIsWrittenOnce)
{
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("pages.pdf"));
    {
        // The block closes the document and then the file, so that everything is on disk before
        // pdfimages reads it.
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        PdfDocument document(&file, QStringLiteral("Pages"), QStringLiteral("Brevant"));
        QImage other = quarters();
        // One changed pixel is enough to make a different picture, so comparing sizes or a few
        // samples would not do.
        other.setPixel(0, 0, qRgba(1, 2, 3, 255));
        // The first two images have equal pixels in separate memory, so they can only be
        // recognised by their content.
        for (const QImage& image : {quarters(), quarters().copy(), other}) {
            // Each page ends with its turn of the loop, before the next one starts and before the
            // document is finished.
            PdfDrawing page(document, QSizeF(kPage, kPage));
            page.drawImage(image, QRectF(4, 4, 24, 24), false);
        }
        document.finish();
    }
    const ToolRun list = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    ASSERT_EQ(list.code, 0);
    QList<QByteArray> objects; // of the colour images, by page
    for (const QByteArray& line : list.output.split('\n').mid(2)) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Soft masks have rows of their own and are passed over, which leaves one entry for each
        // of the three pages in page order.
        if (f.size() >= 12 && f[2] == "image")
            objects.append(f[10]);
    }
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(objects[0], objects[1]);
    EXPECT_NE(objects[0], objects[2]);
}

// All cases on one page, as a look at everything together and for the rewrite test.
void allCases(PdfDrawing& d)
{
    int i = 0;
    for (const Case& c : everyCase()) {
        // The save confines what a case leaves behind, such as the outer clip of "nested clips",
        // to its own tile.
        d.save();
        // Tiles are 60 points with gaps of 4, five to a row. The last of the 20 starts at (260,
        // 196), which is why the callers use a page of 324 by 260.
        d.translate((i % 5) * 64.0 + 4, (i / 5) * 64.0 + 4);
        // Stands in for the page's edge, so a case cannot paint into its neighbours.
        d.clip(box(0, 0, kPage, kPage), FillRule::nonZero);
        c.draw(d);
        d.restore();
        ++i;
    }
}

// Nothing that changes between runs, such as the time or a random identifier, may get into the
// output.
TEST(PdfDrawing, TheSameDrawingGivesTheSameBytes)
{
    const QByteArray first = pdfOf(allCases, QSizeF(324, 260));
    const QByteArray second = pdfOf(allCases, QSizeF(324, 260));
    // Two empty results would be equal as well, so the size is checked first.
    EXPECT_GT(first.size(), 1000);
    EXPECT_EQ(first, second);
    // Setting this variable to a path keeps the page there for viewing; the test's result does not
    // depend on it.
    if (const QByteArray where = qgetenv("BREVANT_PDF_CASES"); !where.isEmpty()) {
        QFile file(QString::fromLocal8Bit(where));
        if (file.open(QIODevice::WriteOnly))
            file.write(first);
    }
}

namespace {

// The file as written, with every stream inflated: what a reader of our own form sees.
QByteArray contentOf(const QByteArray& pdf)
{
    // Copies what lies between streams unchanged and puts the inflated data where the compressed
    // data was. Page content, layers and objects end up in one text, so counts made on it cover
    // the whole file.
    QByteArray out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype begin = pdf.indexOf(">>\nstream\n", at);
        if (begin < 0)
            break;
        // The marker is 10 bytes long, so this is the first byte of the data. The search needs a
        // dictionary's end and the keyword in exactly this form.
        const qsizetype data = begin + 10;
        const qsizetype end = pdf.indexOf("\nendstream", data);
        // A stream without an end gives an empty result, which callers can tell from real content.
        if (end < 0)
            return {};
        out += pdf.mid(at, data - at);
        z_stream z{};
        inflateInit(&z);
        // Room for 1 MiB a stream. Inflating stops when it is full, so larger content would be cut
        // off in the text.
        QByteArray inflated(1 << 20, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.constData() + data));
        z.avail_in = uInt(end - data);
        z.next_out = reinterpret_cast<Bytef*>(inflated.data());
        z.avail_out = uInt(inflated.size());
        inflate(&z, Z_FINISH);
        inflated.resize(qsizetype(z.total_out));
        inflateEnd(&z);
        out += inflated;
        // Goes on from the end marker, so "endstream" itself is copied along with what follows.
        at = end;
    }
    return out + pdf.mid(at);
}

} // namespace

TEST(PdfDrawing, ColoursAndAlphaUseTheirOperatorForms)
{
    const QByteArray pdf = contentOf(pdfOf([](PdfDrawing& d) {
        d.fill(box(0, 0, 10, 10), FillRule::nonZero, Paint::solid(QColor(255, 128, 0, 128)));
        d.fill(box(10, 0, 10, 10), FillRule::evenOdd, Paint::solid(QColor(255, 128, 0, 128)));
        StrokePen pen;
        d.stroke(box(0, 20, 10, 10), pen, Paint::solid(QColor(0, 0, 255)));
        // 51 of 255 is 0.2, the third operand expected below. The alpha and green of 128 likewise
        // become 0.502.
        d.fill(box(20, 0, 10, 10), FillRule::nonZero, Paint::solid(QColor::fromCmyk(255, 0, 51, 0)));
    }));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(pdf.contains("/CS0 cs /CS0 CS\n1 0.502 0 sc\n"));
    EXPECT_EQ(pdf.count("1 0.502 0 sc\n"), 1); // the second fill keeps it
    // No RGB colour follows the CMYK fill, so the space is not selected a second time.
    EXPECT_EQ(pdf.count("/CS0 cs"), 1);
    EXPECT_TRUE(pdf.contains("\n0 0 1 SC\n"));
    EXPECT_TRUE(pdf.contains("1 0 0.2 0 k\n"));
    EXPECT_TRUE(pdf.contains("f*\n"));
    // One sRGB profile and one state per alpha value.
    EXPECT_EQ(pdf.count("/ICCBased"), 1);
    EXPECT_EQ(pdf.count("/ca 0.502 /CA 0.502"), 1);
    // The stroke and the CMYK fill are both opaque and share one state.
    EXPECT_EQ(pdf.count("/ca 1 /CA 1"), 1);
}

// Clips are written where they change what is drawn, once: not a clip that holds all
// that is drawn under it, nor one that a fill of its box turns into the fill of its shape.
TEST(PdfDrawing, AClipIsWrittenOnlyWhereItChangesWhatIsDrawn)
{
    QPainterPath ring = ellipse(10, 10, 40, 40);
    ring.addEllipse(20, 20, 20, 20);
    const struct {
        const char* name;
        std::function<void(PdfDrawing&)> draw;
        qsizetype clips;
        qsizetype fills;
    } table[] = {
        {"the page's own box",
         [](PdfDrawing& d) {
             d.clip(box(0, 0, kPage, kPage), FillRule::nonZero);
             d.fill(box(5, 5, 10, 10), FillRule::nonZero, Paint::solid(Qt::red));
         },
         0, 1},
        {"a box around what is drawn",
         [](PdfDrawing& d) {
             d.clip(box(2, 2, 40, 40), FillRule::nonZero);
             d.fill(ellipse(5, 5, 30, 30), FillRule::nonZero, Paint::solid(Qt::red));
             // An image is placed with its own operator, not a fill, so only the ellipse counts as
             // one.
             d.drawImage(quarters(), QRectF(4, 4, 8, 8), false);
         },
         0, 1},
        {"a shape around a fill of its box",
         [&](PdfDrawing& d) {
             d.save();
             d.clip(ring, FillRule::evenOdd);
             // The box equals the ring's bounds, so filling it under the clip gives the ring
             // itself: one even-odd fill and no clip.
             d.fill(box(10, 10, 40, 40), FillRule::nonZero, Paint::solid(Qt::red));
             d.restore();
         },
         0, 1},
        {"a shape clipping a fill beyond it, once for two",
         [&](PdfDrawing& d) {
             d.clip(ring, FillRule::evenOdd);
             d.fill(box(0, 0, 60, 30), FillRule::nonZero, Paint::solid(Qt::red));
             d.fill(box(0, 30, 60, 30), FillRule::nonZero, Paint::solid(Qt::blue));
         },
         1, 2},
        {"a box that a stroke crosses",
         [](PdfDrawing& d) {
             d.clip(box(10, 10, 20, 20), FillRule::nonZero);
             StrokePen pen;
             pen.width = 4;
             // The pen reaches 2 points to each side, from 8 to 32, past the clip's edges at 10
             // and 30. A path inside the clip is not enough; the stroke's outline has to be.
             d.stroke(box(10, 10, 20, 20), pen, Paint::solid(Qt::red));
         },
         1, 0},
        {"a clip before a save, written once for what the save draws",
         [&](PdfDrawing& d) {
             // A clip written inside the first save would end with it and have to be repeated for
             // the other two. For a count of 1 it must be written before that save.
             d.clip(ring, FillRule::evenOdd);
             for (int i = 0; i < 3; ++i) {
                 d.save();
                 d.fill(box(i * 20, 0, 20, 60), FillRule::nonZero, Paint::solid(Qt::red));
                 d.restore();
             }
         },
         1, 3},
        {"a clip under a layer",
         [&](PdfDrawing& d) {
             d.clip(ring, FillRule::evenOdd);
             d.beginLayer(0.5, BlendMode::normal);
             // The layer's content is a stream of its own, and the counts cover it together with
             // the page's.
             d.fill(box(5, 5, 50, 50), FillRule::nonZero, Paint::solid(Qt::red));
             d.endLayer();
         },
         1, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const QByteArray pdf = contentOf(pdfOf(row.draw));
        ASSERT_FALSE(pdf.isEmpty());
        // W and W* are PDF's clips by the non-zero and the even-odd rule, f and f* the fills. The
        // line breaks make sure that an operator is matched alone on its line.
        EXPECT_EQ(pdf.count("W n\n") + pdf.count("W* n\n"), row.clips) << pdf.constData();
        EXPECT_EQ(pdf.count("\nf\n") + pdf.count("\nf*\n"), row.fills) << pdf.constData();
    }
}

// The sRGB space is selected once in a stream, at its start, so that no save inside it
// selects it again; a colour in another space, CMYK here, makes it be selected anew.
TEST(PdfDrawing, TheColourSpaceIsSelectedOnceAStream)
{
    const QByteArray pdf = contentOf(pdfOf([](PdfDrawing& d) {
        for (int i = 0; i < 5; ++i) {
            d.save();
            // The first box is black, which a newly selected space starts with, so it needs no
            // colour operator. The second has 50 of 255 red, written as 0.1961.
            d.fill(box(i * 10, 10, 10, 10), FillRule::nonZero, Paint::solid(QColor(i * 50, 0, 0)));
            d.restore();
        }
        StrokePen pen;
        d.save();
        d.stroke(box(20, 20, 10, 10), pen, Paint::solid(QColor(0, 255, 0)));
        d.restore();
        d.stroke(box(40, 20, 10, 10), pen, Paint::solid(QColor(0, 0, 0))); // black, as selected
        // The CMYK operator k changes the fill's space and leaves the stroke's alone. That is why
        // cs is expected three times below and CS only twice.
        d.fill(box(0, 40, 10, 10), FillRule::nonZero, Paint::solid(QColor::fromCmykF(0, 1, 0, 0)));
        d.fill(box(10, 40, 10, 10), FillRule::nonZero, Paint::solid(QColor(0, 0, 255)));
        d.beginLayer(0.5, BlendMode::normal);
        d.fill(box(30, 40, 10, 10), FillRule::nonZero, Paint::solid(QColor(0, 0, 255)));
        d.endLayer();
    }));
    ASSERT_FALSE(pdf.isEmpty());
    // This is the tail of the page's first matrix, which turns y over on a page 60 points high, so
    // that y 0 is at the top. The colour space follows it directly, before any save.
    EXPECT_TRUE(pdf.contains("-1 0 60 cm\n/CS0 cs /CS0 CS\n")) << pdf.constData();
    EXPECT_EQ(pdf.count("/CS0 cs"), 3) << "at the page's start, after the CMYK fill, at the layer's start";
    EXPECT_EQ(pdf.count("/CS0 CS"), 2);
    EXPECT_TRUE(pdf.contains("q\n0 10 10 10 re\nf\nQ\n")) << "black, as the space begins";
    EXPECT_TRUE(pdf.contains("q\n0.1961 0 0 sc\n"));
    EXPECT_TRUE(pdf.contains("q\n0 1 0 SC\n"));
    const qsizetype black = pdf.indexOf("40 20 10 10 re\nS\n");
    ASSERT_GT(black, 0);
    // Looks only at the text between the last restore and the black stroke, where no stroke colour
    // may be set.
    EXPECT_FALSE(pdf.mid(pdf.lastIndexOf("Q\n", black), black - pdf.lastIndexOf("Q\n", black)).contains("SC"));
    EXPECT_TRUE(pdf.contains("0 1 0 0 k\n0 40 10 10 re\nf\n/CS0 cs 0 0 1 sc\n10 40 10 10 re\n"));
    EXPECT_TRUE(pdf.contains("stream\n/CS0 cs /CS0 CS\n0 0 1 sc\n30 40 10 10 re\n")) << "the layer's own";
}

TEST(PdfDrawing, NothingDrawsPastANonInvertibleTransformOrAnEmptyClip)
{
    const QByteArray pdf = contentOf(pdfOf([](PdfDrawing& d) {
        d.save();
        d.setTransform(QTransform::fromScale(0, 2));
        // PDF's cm operator can only multiply onto the current matrix, and no factor turns one
        // that flattens x back into the identity. Only the restore undoes it, so the red box must
        // be dropped.
        d.setTransform(QTransform()); // no way back in PDF
        d.fill(box(0, 0, 10, 10), FillRule::nonZero, Paint::solid(Qt::red));
        d.restore();
        d.save();
        // An empty clip lets nothing through, unlike having no clip at all.
        d.clip(QPainterPath(), FillRule::nonZero);
        d.fill(box(0, 0, 10, 10), FillRule::nonZero, Paint::solid(Qt::red));
        d.restore();
        d.fill(QPainterPath(), FillRule::nonZero, Paint::solid(Qt::red));
        EXPECT_TRUE(d.transform().isIdentity());
        d.fill(box(1, 2, 3, 4), FillRule::nonZero, Paint::solid(Qt::blue));
    }));
    // Only the blue box may appear as a rectangle: neither the red ones nor the empty paths leave
    // one behind.
    EXPECT_EQ(pdf.count(" re\n"), 1);
    EXPECT_TRUE(pdf.contains("1 2 3 4 re\nf\n"));
    EXPECT_FALSE(pdf.contains(" cm\n0 0 10 10"));
}

TEST(PdfDrawing, MarkedContentSpansBalanceAroundWhatTheyHold)
{
    const QByteArray pdf = contentOf(pdfOf([](PdfDrawing& d) {
        // A byte array is written as a PDF name and a number as a number. The space in the name
        // has to be escaped as #20, so "Spot 1" becomes /Spot#201.
        d.beginMarkedContent("Ink", {{QStringLiteral("Name"), QByteArray("Spot 1")}, {QStringLiteral("Tint"), 0.5}});
        d.beginLayer(0.5, BlendMode::multiply);
        d.fill(box(0, 0, 10, 10), FillRule::nonZero, Paint::solid(Qt::red));
        d.endLayer();
        d.endMarkedContent();
        d.save();
        d.beginMarkedContent("Open");
        d.restore(); // closes the span opened inside the save
        d.endMarkedContent(); // nothing left to close
    }));
    EXPECT_TRUE(pdf.contains("/Ink << /Name /Spot#201 /Tint 0.5 >> BDC\n"));
    // The layer is painted by a Do on the page, and that has to stand between the span's start and
    // end for the span to hold the layer.
    const qsizetype bdc = pdf.indexOf("BDC"), draw = pdf.indexOf(" Do"), emc = pdf.indexOf("EMC");
    EXPECT_LT(bdc, draw);
    EXPECT_LT(draw, emc);
    EXPECT_TRUE(pdf.contains("q\n/Open BMC\nEMC\nQ\n"));
    // One end for each of the two spans; the surplus call writes none.
    EXPECT_EQ(pdf.count("EMC"), 2);
    EXPECT_TRUE(pdf.contains("/BM /Multiply"));
    EXPECT_TRUE(pdf.contains("/Group << /S /Transparency /I true /K false /CS"));
}

TEST(PdfDrawing, DashesAreWrittenAsTheRasterBackendDrawsThem)
{
    // Dashes finer than a tenth of the width, or touching, are written as a solid line;
    // a pattern that can be seen is written as it is.
    const QByteArray pdf = contentOf(pdfOf([](PdfDrawing& d) {
        StrokePen pen;
        pen.width = 2;
        // At a width of 2 the limit is 0.2, so dashes of 0.05 are too fine to see. In {6, 0} the
        // gap is zero and the dashes touch. Only {6, 3} is left as a pattern.
        for (const QList<double>& dashes : {QList<double>{0.05, 0.05}, QList<double>{6, 0}, QList<double>{6, 3}}) {
            pen.dashes = dashes;
            d.stroke(box(0, 0, 40, 40), pen, Paint::solid(Qt::black));
        }
    }));
    EXPECT_FALSE(pdf.contains("[0.05 0.05]"));
    EXPECT_FALSE(pdf.contains("[6 0]"));
    EXPECT_TRUE(pdf.contains("[6 3] 0 d\n"));
}

TEST(PdfDrawing, SpotInksSelectTheirSeparationAndOverprintOnlyWhereTheyAsk)
{
    const SpotInk gold{QStringLiteral("Gold Ink"), QColor::fromCmykF(0, 0.25f, 0.9f, 0.1f), 0.5, false};
    // The colour is RGB, so its alternate is in the sRGB space: 240 and 220 of 255 are the 0.9412
    // and 0.8627 expected below.
    SpotInk varnish{QStringLiteral("Varnish"), QColor(240, 240, 220), 1, true};
    const QByteArray pdf = contentOf(pdfOf([&](PdfDrawing& d) {
        d.fill(box(0, 0, 10, 10), FillRule::nonZero, Paint::of(gold));
        d.fill(box(10, 0, 10, 10), FillRule::nonZero, Paint::of(gold)); // the same space and tint
        d.fill(box(20, 0, 10, 10), FillRule::nonZero, Paint::of(varnish));
        d.fill(box(30, 0, 10, 10), FillRule::nonZero, Paint::solid(Qt::red)); // knocks out again
        // This layer mixes a plain fill with an overprinting one, the next has no overprint, so
        // the two groups have to be written differently.
        d.beginLayer(0.5, BlendMode::normal);
        d.fill(box(0, 20, 10, 10), FillRule::nonZero, Paint::solid(Qt::blue));
        d.fill(box(0, 20, 10, 10), FillRule::nonZero, Paint::of(varnish));
        d.endLayer();
        d.beginLayer(0.5, BlendMode::normal);
        d.fill(box(20, 20, 10, 10), FillRule::nonZero, Paint::of(gold));
        d.endLayer();
    }));
    ASSERT_FALSE(pdf.isEmpty());
    // The first number is the colour space's object, which its resource name is built from below.
    // The second is the object of the function that turns a tint into CMYK.
    const QRegularExpression separation(
        QStringLiteral(R"((\d+) 0 obj\n\[/Separation /Gold#20Ink /DeviceCMYK (\d+) 0 R\])"));
    const QRegularExpressionMatch space = separation.match(QString::fromLatin1(pdf));
    ASSERT_TRUE(space.hasMatch()) << pdf.constData();
    // The function runs straight from no ink at tint 0 to the full colour at 1. Gold's tint of 0.5
    // gives 0, 0.125, 0.45 and 0.05.
    EXPECT_TRUE(pdf.contains(
        (space.captured(2)
         + QStringLiteral(" 0 obj\n<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.25 0.9 0.1] /N 1 >>"))
            .toLatin1()));
    const QByteArray name = "/CS" + space.captured(1).toLatin1();
    EXPECT_EQ(pdf.count(name + " cs 0.5 scn\n"), 2) << "once on the page, once in the second layer";
    EXPECT_EQ(pdf.count("/Separation"), 2);
    EXPECT_EQ(pdf.count("/Separation /Varnish "), 1) << "its alternate in the sRGB space";
    // In RGB no ink is white, so the function starts from 1 1 1 here and not from zeros as with
    // CMYK.
    EXPECT_TRUE(pdf.contains("/C0 [1 1 1] /C1 [0.9412 0.9412 0.8627]"));

    const QRegularExpression states(QStringLiteral(R"((\d+) 0 obj\n<< /Type /ExtGState /OP (true|false))"));
    QByteArray on, off;
    // State names are made from object numbers, so they are looked up in the file rather than
    // written into the test.
    for (const QRegularExpressionMatch& m : states.globalMatch(QString::fromLatin1(pdf)))
        (m.captured(2) == u"true" ? on : off) = "/GS" + m.captured(1).toLatin1() + " gs";
    ASSERT_FALSE(on.isEmpty());
    ASSERT_FALSE(off.isEmpty());
    // On the page: on for the varnish, off again for the red; the overprinting layer is put
    // down with overprint on.
    const qsizetype varnishAt = pdf.indexOf(on), redAt = pdf.indexOf("/CS0 cs 1 0 0 sc");
    ASSERT_GE(varnishAt, 0);
    EXPECT_GT(redAt, varnishAt);
    // Makes sure that the off state was found at all: a result of -1 would pass the next check.
    EXPECT_GT(pdf.indexOf(off, varnishAt), varnishAt);
    EXPECT_LT(pdf.indexOf(off, varnishAt), pdf.indexOf("30 0 10 10 re\nf\n")) << "before the red is painted";
    // Two groups, the overprinting one neither isolated nor started with overprint on.
    EXPECT_EQ(pdf.count("/Group << /S /Transparency /I false /K false"), 1);
    EXPECT_EQ(pdf.count("/Group << /S /Transparency /I true /K false"), 1);
    // A group takes over the graphics state in force where it is painted, and here that has
    // overprint on. Its stream must turn overprint off first, or the blue fill would overprint
    // too.
    EXPECT_TRUE(pdf.contains("stream\n" + off + "\n/CS0 cs /CS0 CS\n0 0 1 sc"));
    // Overprint and the layer's opacity are two separate states, set one after the other inside a
    // save so that neither reaches what follows the layer.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("q ") + QRegularExpression::escape(QString::fromLatin1(on))
                                   + QStringLiteral(R"( /GS\d+ gs /Fm\d+ Do Q)"))
                    .match(QString::fromLatin1(pdf))
                    .hasMatch());
}
