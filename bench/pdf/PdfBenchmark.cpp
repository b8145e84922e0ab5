// PDF writing speed and size: one A4 page of 1,000 or 10,000 shapes (solid fills of
// rectangles, ellipses and curved paths, dashed strokes, one shape in twenty with a
// gradient, 20 images with alpha and 100 opacity groups) drawn through PdfDrawing into a
// file in memory. The peer is cairo's PDF surface drawing the same shapes, written as SVG
// and rendered by librsvg, also into memory (the SVG is parsed before the clock starts).
// The two run interleaved, in turns that change who goes first; the counters give both
// times, both file sizes and the ratios.
#include "pdf/PdfDrawing.h"

#include "AgainstCairo.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <random>

using namespace brevant;

namespace {

// A4 in points, used alike by the SVG, the cairo surface and our page.
constexpr double kPageW = 595, kPageH = 842;
constexpr int kImages = 20, kGroups = 100;

struct Shape {
    enum Kind { rect, ellipse, curve } kind;
    QRectF box;
    QColor colour;
    bool dashed = false; // stroked with a dash pattern instead of filled
    bool gradient = false;
};

// One page in two forms: our writer draws the lists, the peer reads svg. images and imageBoxes go
// together by index.
struct Scene {
    QList<Shape> shapes;
    QList<QImage> images;
    QList<QRectF> imageBoxes;
    QByteArray svg;
};

// Writes a decimal point whatever the locale, as SVG needs. The SVG's coordinates are rounded to a
// thousandth of a point, while our writer gets the full doubles.
QString num(double v) { return QString::number(v, 'f', 3); }

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// Must give the same outline as svgPath() for each kind, or the two writers no longer draw the
// same page.
QPainterPath pathOf(const Shape& s)
{
    QPainterPath p;
    const QRectF& b = s.box;
    switch (s.kind) {
    case Shape::rect: p.addRect(b); break;
    case Shape::ellipse: p.addEllipse(b); break;
    case Shape::curve:
        // An arch between the bottom corners with a notch up to the centre. With a box of 40 × 20
        // at (0, 0) it starts at (0, 20), peaks at y = 5, comes down to (40, 20) and turns in to
        // (20, 10).
        p.moveTo(b.left(), b.bottom());
        p.cubicTo(b.left(), b.top(), b.right(), b.top(), b.right(), b.bottom());
        p.lineTo(b.center().x(), b.center().y());
        p.closeSubpath();
        break;
    }
    return p;
}

// Leaves the element open: the caller adds the paint attributes and closes it.
QString svgPath(const Shape& s)
{
    const QRectF& b = s.box;
    switch (s.kind) {
    case Shape::rect:
        return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"")
            .arg(num(b.x()), num(b.y()), num(b.width()), num(b.height()));
    case Shape::ellipse:
        return QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\"")
            .arg(num(b.center().x()), num(b.center().y()), num(b.width() / 2), num(b.height() / 2));
    case Shape::curve:
        return QStringLiteral("<path d=\"M%1 %2C%1 %3 %4 %3 %4 %2L%5 %6Z\"")
            .arg(num(b.left()), num(b.bottom()), num(b.top()), num(b.right()), num(b.center().x()),
                 num(b.center().y()));
    }
    return {};
}

Gradient gradientOf(const Shape& s)
{
    Gradient g;
    g.start = s.box.topLeft();
    g.end = s.box.bottomRight();
    // The second colour is the #14285a that scene() writes into the SVG; change both together.
    g.stops = {{0, s.colour}, {1, QColor(20, 40, 90)}};
    return g;
}

// Made once per count, since the benchmark library may call a benchmark several times. The
// reference stays valid, as a std::map does not move its entries when others are added.
const Scene& scene(int count)
{
    static std::map<int, Scene> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    Scene sc;
    // A fixed seed, so repeated runs draw the same page; a random call added or moved changes what
    // is drawn after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < count; ++i) {
        Shape s;
        s.kind = Shape::Kind(i % 3);
        const double w = 8 + unit(random) * 60, h = 8 + unit(random) * 60;
        s.box = QRectF(unit(random) * (kPageW - w), unit(random) * (kPageH - h), w, h);
        s.colour = QColor::fromHsvF(float(unit(random)), 0.7f, 0.85f);
        // Of 1,000 shapes 50 get a gradient, 250 are dashed and 700 have a solid fill.
        s.gradient = i % 20 == 0;
        s.dashed = !s.gradient && i % 4 == 1;
        sc.shapes.append(s);
    }
    for (int i = 0; i < kImages; ++i) {
        QImage image(64, 64, QImage::Format_ARGB32);
        // Alpha rises from 0 in the top left corner to 252 in the bottom right.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgba((x * 4 + i * 11) & 255, (y * 4) & 255, (i * 40) & 255, (x + y) * 2 & 255));
        sc.images.append(image);
        sc.imageBoxes.append(QRectF(unit(random) * (kPageW - 80), unit(random) * (kPageH - 80), 80, 80));
    }
    // The same page as SVG.
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"%1\" height=\"%2\">")
                      .arg(num(kPageW), num(kPageH));
    const int perGroup = std::max(1, count / kGroups / 3);
    // Every stride-th shape opens a group, and about a third of the stride goes into it: 1,000
    // shapes give 3 in each 10, 10,000 give 33 in each 100, so both make 100 groups. count must be
    // at least kGroups, or stride is 0 and the modulo divides by zero.
    const int stride = count / kGroups;
    for (int i = 0; i < count; ++i) {
        const Shape& s = sc.shapes[i];
        if (i % stride == 0)
            svg += QStringLiteral("<g opacity=\"0.6\">");
        if (s.gradient) {
            // The gradient stands just ahead of its shape, with the shape's index in the id so
            // that each reference finds its own.
            svg +=
                QStringLiteral("<linearGradient id=\"g%1\" gradientUnits=\"userSpaceOnUse\" x1=\"%2\" y1=\"%3\" "
                               "x2=\"%4\" y2=\"%5\"><stop offset=\"0\" stop-color=\"%6\"/>"
                               "<stop offset=\"1\" stop-color=\"#14285a\"/></linearGradient>")
                    .arg(i)
                    .arg(num(s.box.left()), num(s.box.top()), num(s.box.right()), num(s.box.bottom()), hex(s.colour));
            svg += svgPath(s) + QStringLiteral(" fill=\"url(#g%1)\"/>").arg(i);
        } else if (s.dashed) {
            svg += svgPath(s)
                   + QStringLiteral(" fill=\"none\" stroke=\"%1\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>")
                         .arg(hex(s.colour));
        } else {
            svg += svgPath(s) + QStringLiteral(" fill=\"%1\"/>").arg(hex(s.colour));
        }
        if (i % stride == perGroup - 1 || (perGroup == 1 && i % stride == 0))
            svg += QStringLiteral("</g>");
    }
    for (int i = 0; i < kImages; ++i) {
        // PNG keeps the alpha, and encoding it here leaves it out of both writers' times.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        sc.images[i].save(&buffer, "PNG");
        const QRectF& b = sc.imageBoxes[i];
        svg += QStringLiteral("<image x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" preserveAspectRatio=\"none\" "
                              "xlink:href=\"data:image/png;base64,%5\"/>")
                   .arg(num(b.x()), num(b.y()), num(b.width()), num(b.height()), QString::fromLatin1(png.toBase64()));
    }
    svg += QStringLiteral("</svg>");
    sc.svg = svg.toUtf8();
    return made.emplace(count, std::move(sc)).first->second;
}

using bench::Result;

// BREVANT_BENCH_PDF names a file for our page of the first run, to look at.
void keep(const QByteArray& file)
{
    static bool kept = false;
    const QByteArray where = qgetenv("BREVANT_BENCH_PDF");
    if (kept || where.isEmpty())
        return;
    // Set before the file is opened, so a failed open is not tried again.
    kept = true;
    QFile out(QString::fromLocal8Bit(where));
    if (out.open(QIODevice::WriteOnly))
        out.write(file);
}

Result ours(const Scene& sc)
{
    QElapsedTimer timer;
    // The time runs from the empty buffer to the finished file, building the paths included.
    timer.start();
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    PdfDocument document(&buffer, QStringLiteral("Benchmark"), QStringLiteral("Brevant"));
    {
        // The block ends the page's life before finish() is called on the document.
        PdfDrawing page(document, QSizeF(kPageW, kPageH));
        const qsizetype count = sc.shapes.size();
        // The same grouping as in scene(); the two must change together.
        const int perGroup = std::max<int>(1, int(count / kGroups / 3));
        const int stride = int(count / kGroups);
        bool open = false;
        StrokePen dashed;
        dashed.width = 2;
        dashed.dashes = {6, 3};
        for (qsizetype i = 0; i < count; ++i) {
            const Shape& s = sc.shapes[i];
            if (i % stride == 0) {
                page.beginLayer(0.6, BlendMode::normal);
                open = true;
            }
            const QPainterPath path = pathOf(s);
            if (s.gradient)
                page.fill(path, FillRule::nonZero, Paint::of(gradientOf(s)));
            else if (s.dashed)
                page.stroke(path, dashed, Paint::solid(s.colour));
            else
                page.fill(path, FillRule::nonZero, Paint::solid(s.colour));
            if (open && (i % stride == perGroup - 1 || (perGroup == 1 && i % stride == 0))) {
                page.endLayer();
                open = false;
            }
        }
        // After the shapes, as in the SVG, so the images lie on top in both.
        for (int i = 0; i < kImages; ++i)
            page.drawImage(sc.images[i], sc.imageBoxes[i], true);
    }
    document.finish();
    // The finishing part is not measured apart here, so its counter reads 0.
    const Result result{timer.nsecsElapsed() / 1e9, 0, qint64(file.size())};
    // After the time is taken, so writing the copy to disk does not count.
    keep(file);
    return result;
}

Result cairoPdf(const Scene& sc) { return bench::svgThroughCairo(sc.svg, kPageW, kPageH); }

// Argument: the number of shapes. The iteration time is ours.
void BM_PdfAgainstCairo(benchmark::State& state)
{
    const Scene& sc = scene(int(state.range(0)));
    // Our writer must come first: the counters tell the two apart by position.
    bench::againstCairo(
        state, [&] { return ours(sc); }, [&] { return cairoPdf(sc); });
}
// Manual time is needed because againstCairo() reports our seconds for each iteration; the loop's
// own time would include cairo's write.
BENCHMARK(BM_PdfAgainstCairo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
