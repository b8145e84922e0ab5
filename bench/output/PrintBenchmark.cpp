// The print PDF of node tables against librsvg drawing the same shapes into cairo's PDF
// surface, one composited page, and the PNG encoder against Qt's writer.
#include "pdf/AgainstCairo.h"
#include "InTurns.h"

#include "output/DocumentPrint.h"
#include "output/PrintExport.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <librsvg/rsvg.h>

#include <map>

using namespace brevant;

namespace {

constexpr double kW = 420, kH = 594; // A4 at 2 units per millimetre
// Points per document unit: 72 / 25.4 points per millimetre, halved for 2 units per millimetre,
// about 1.417. The width of 420 units becomes 595.28 points.
constexpr double kPoints = 72 / 25.4 / 2;

// One page in two forms, a node table for our exporter and SVG text for librsvg. The comparison
// holds only while both describe the same shapes, so scene() writes them in the same loop.
struct Scene {
    QJsonObject document;
    QByteArray svg;
};

void installServices()
{
    // The static's initialiser runs once per process, so benchmarks can call this at their start,
    // before anything is rendered, without installing the services again.
    static const bool installed = [] {
        PageRenderer::setDefaultServices(rendererServices());
        return true;
    }();
    (void)installed;
}

// Rectangles and ellipses in solid colours, some faded, over one A4 page.
const Scene& scene(int count)
{
    // Kept by count, because the benchmark library may enter a function several times while it
    // settles the number of iterations. Insertions leave references into a std::map valid, so a
    // scene handed out earlier survives the making of another.
    static std::map<int, Scene> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    Scene sc;
    sc.document.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), kW},
                                                           {QStringLiteral("height"), kH},
                                                           {QStringLiteral("unitsPerMM"), 2},
                                                           {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    // The outer size is in points and the viewBox in document units, so the shapes below can use
    // the nodes' coordinates unchanged while the page comes out at the exporter's A4 size.
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"0 0 %3 %4\"><rect width=\"%3\" height=\"%4\" fill=\"#FFFFFF\"/>")
                      .arg(kW * kPoints)
                      .arg(kH * kPoints)
                      .arg(kW)
                      .arg(kH);
    // A fixed seed gives the same shapes in every run; adding or reordering draws in the loop
    // changes the whole page and makes earlier timings incomparable.
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        const double x = random.bounded(400.0), y = random.bounded(570.0);
        const double w = 4 + random.bounded(30.0), h = 4 + random.bounded(30.0);
        // Padding to six digits keeps small numbers valid colours: 255 becomes #0000FF, not #FF.
        const QString fill = QStringLiteral("#%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0')).toUpper();
        const bool ellipse = i % 3 == 0;
        const double opacity = i % 10 == 0 ? 0.6 : 1;
        sc.document.insert(
            QStringLiteral("n%1").arg(i),
            QJsonObject{{QStringLiteral("kind"), ellipse ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                        {QStringLiteral("page"), QStringLiteral("page")},
                        {QStringLiteral("order"), i},
                        {QStringLiteral("x"), x},
                        {QStringLiteral("y"), y},
                        {QStringLiteral("width"), w},
                        {QStringLiteral("height"), h},
                        {QStringLiteral("fill"), fill},
                        {QStringLiteral("opacity"), opacity}});
        // SVG wants a centre and radii where the node has a box: x 10 and width 20 become cx 20
        // and rx 10. SVG paints in the order written, which is the nodes' "order" as well.
        svg += ellipse
                   ? QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" fill=\"%5\" opacity=\"%6\"/>")
                         .arg(x + w / 2)
                         .arg(y + h / 2)
                         .arg(w / 2)
                         .arg(h / 2)
                         .arg(fill)
                         .arg(opacity)
                   : QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" opacity=\"%6\"/>")
                         .arg(x)
                         .arg(y)
                         .arg(w)
                         .arg(h)
                         .arg(fill)
                         .arg(opacity);
    }
    svg += QStringLiteral("</svg>");
    sc.svg = svg.toUtf8();
    return made.emplace(count, std::move(sc)).first->second;
}

bench::Result ours(const Scene& sc)
{
    // The clock covers the export alone; the scene was built before. Nanoseconds are divided by
    // 1e9 to give seconds, and the PDF's size goes along in bytes.
    QElapsedTimer timer;
    timer.start();
    const QByteArray pdf = ArtworkPrintPDF::make(sc.document, QStringLiteral("Benchmark"));
    return {timer.nsecsElapsed() / 1e9, 0, qint64(pdf.size())};
}

bench::Result cairoPdf(const Scene& sc) { return bench::svgThroughCairo(sc.svg, kW * kPoints, kH * kPoints); }

// Argument: the number of vector nodes on the page. The iteration time is ours.
void BM_PrintPdfAgainstCairo(benchmark::State& state)
{
    installServices();
    const Scene& sc = scene(int(state.range(0)));
    // Both sides get the same cached scene, and each callback does one complete conversion and
    // returns its own result.
    bench::againstCairo(
        state, [&] { return ours(sc); }, [&] { return cairoPdf(sc); });
}
BENCHMARK(BM_PrintPdfAgainstCairo)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

// One A4 page that has to be composited (a blurred shape among 100 others) at 300 ppi.
void BM_PrintPdfComposite(benchmark::State& state)
{
    installServices();
    // This is a copy that detaches when changed, so the blur does not reach the cached scene of
    // 100 shapes.
    QJsonObject document = scene(100).document;
    // The value read from the document is a copy too, so the changed node has to be inserted again
    // under its key. Node n1 is an opaque rectangle, as 1 is divisible by neither 3 nor 10.
    QJsonObject blurred = document.value(QStringLiteral("n1")).toObject();
    blurred.insert(QStringLiteral("blur"), 4);
    document.insert(QStringLiteral("n1"), blurred);
    for (auto _ : state)
        benchmark::DoNotOptimize(ArtworkPrintPDF::make(document, QStringLiteral("Composite")));
}
BENCHMARK(BM_PrintPdfComposite)->Unit(benchmark::kMillisecond)->Iterations(3);

// An A4 page at 300 ppi as the renderer makes it: premultiplied, partly transparent.
const QImage& sheet()
{
    static const QImage image = [] {
        // 210 mm at 300 ppi are 2480.3 pixels and 297 mm are 3507.9, both rounded up.
        QImage made(2481, 3508, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before the ellipses are blended
        // over it.
        made.fill(Qt::transparent);
        QPainter painter(&made);
        painter.setRenderHint(QPainter::Antialiasing);
        QRandomGenerator random(3);
        for (int i = 0; i < 400; ++i) {
            // Setting this bit of the alpha byte keeps alpha at 64 or more of 255, so each ellipse
            // leaves a visible mark while many stay translucent.
            painter.setBrush(QColor::fromRgba(random.generate() | 0x40000000));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(random.bounded(2400.0), random.bounded(3400.0), 40 + random.bounded(400.0),
                                       40 + random.bounded(400.0)));
        }
        return made;
    }();
    return image;
}

// Ours and Qt's writer at the same zlib level (quality 39 is level 6 there), interleaved in
// turns that change who goes first, so that both meet the same load. The iteration time is
// ours; the counters give both means and sizes.
void BM_PngAgainstQtWriter(benchmark::State& state)
{
    // Fetched before the timed lambdas run, so painting the sheet is not charged to the first
    // encoder.
    const QImage& image = sheet();
    qint64 myBytes = 0, theirBytes = 0;
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        // A failed encoding counts as zero bytes and shows up as 0 in ours_kb.
        myBytes = PrintExporter::pngData(image).value_or(QByteArray()).size();
        return timer.nsecsElapsed() / 1e9;
    };
    // Qt writes into memory, as ours does, so no disk time enters the comparison.
    const auto qt = [&] {
        QElapsedTimer timer;
        timer.start();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        writer.setQuality(39);
        writer.write(image);
        theirBytes = bytes.size();
        return timer.nsecsElapsed() / 1e9;
    };
    bench::inTurns(state, "qt", ours, qt);
    state.counters["ours_kb"] = double(myBytes) / 1024;
    state.counters["qt_kb"] = double(theirBytes) / 1024;
}
BENCHMARK(BM_PngAgainstQtWriter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

} // namespace
