// The export writer: the SVG of a page against cairo's SVG writer drawing the same page, the
// raster files of an A4 page at 300 ppi end to end, and the PNG file encoding against
// libpng at the same level.
#include "InTurns.h"

#include "output/PrintExport.h"
#include "output/SVGExport.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cairo-svg.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <map>

using namespace brevant;

namespace {

constexpr double kW = 420, kH = 594; // A4 at 2 units per millimetre

void installServices()
{
    static const bool installed = [] {
        PageRenderer::setDefaultServices(rendererServices());
        return true;
    }();
    (void)installed;
}

// Rectangles, ellipses, paths and plain texts over one A4 page, some turned, some faded.
const QJsonObject& document(int count)
{
    static std::map<int, QJsonObject> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    QJsonObject doc;
    doc.insert(QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                   {QStringLiteral("width"), kW},
                                                   {QStringLiteral("height"), kH},
                                                   {QStringLiteral("unitsPerMM"), 2},
                                                   {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    QRandomGenerator random(11);
    static const QString kinds[] = {QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("path"),
                                    QStringLiteral("text")};
    for (int i = 0; i < count; ++i) {
        QJsonObject node{
            {QStringLiteral("kind"), kinds[i % 4]},
            {QStringLiteral("page"), QStringLiteral("page")},
            {QStringLiteral("order"), i},
            {QStringLiteral("name"), QStringLiteral("Layer %1").arg(i)},
            {QStringLiteral("x"), random.bounded(400.0)},
            {QStringLiteral("y"), random.bounded(570.0)},
            {QStringLiteral("width"), 4 + random.bounded(30.0)},
            {QStringLiteral("height"), 4 + random.bounded(30.0)},
            {QStringLiteral("rotation"), i % 5 == 0 ? 15.0 : 0.0},
            {QStringLiteral("opacity"), i % 10 == 0 ? 0.6 : 1.0},
            {QStringLiteral("fill"), QStringLiteral("#%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0'))}};
        if (i % 4 == 2) {
            node.insert(QStringLiteral("path"), QStringLiteral("M0 0 L10 0 Q10 10 5 10 C2 10 0 6 0 4 Z"));
            node.insert(QStringLiteral("pathWidth"), 10);
            node.insert(QStringLiteral("pathHeight"), 10);
        }
        if (i % 4 == 3) {
            node.insert(QStringLiteral("text"), QStringLiteral("Line %1\nand more").arg(i));
            node.insert(QStringLiteral("size"), 6);
        }
        if (i % 7 == 0) {
            node.insert(QStringLiteral("strokeWidth"), 1);
            node.insert(QStringLiteral("stroke"), QStringLiteral("#203040"));
        }
        doc.insert(QStringLiteral("n%1").arg(i), node);
    }
    return made.emplace(count, std::move(doc)).first->second;
}

// The peer's writing: librsvg's document of the same page (read before the clock, as
// ours is a node table in memory) drawn into cairo's SVG surface, which writes SVG.
// Seconds, or −1 when it failed; `bytes` gets the size written.
cairo_status_t countBytes(void* closure, const unsigned char*, unsigned int length)
{
    *static_cast<qint64*>(closure) += length;
    return CAIRO_STATUS_SUCCESS;
}

double cairoSvgWrite(RsvgHandle* handle, qint64& bytes)
{
    QElapsedTimer timer;
    timer.start();
    bytes = 0;
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(countBytes, &bytes, kW, kH);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, kW, kH};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return drawn ? timer.nsecsElapsed() / 1e9 : -1;
}

// Our SVG writing beside another writer's, each from its document in memory to the
// finished text: ours from the node table, the peer (counter "cairo_svg") from librsvg's
// document of our SVG through cairo's SVG surface. Argument: the number of nodes on the
// page. The iteration time is ours.
void BM_SvgExportAgainstRsvg(benchmark::State& state)
{
    const QJsonObject& doc = document(int(state.range(0)));
    QByteArray svg = SVGExporter::data(doc, QStringLiteral("page"), {210, 297});
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.constData()), gsize(svg.size()), &error);
    g_clear_error(&error);
    if (!handle) {
        state.SkipWithError("librsvg could not read the SVG");
        return;
    }
    qint64 theirBytes = 0;
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        svg = SVGExporter::data(doc, QStringLiteral("page"), {210, 297});
        return timer.nsecsElapsed() / 1e9;
    };
    bench::inTurns(state, "cairo_svg", ours, [&] { return cairoSvgWrite(handle, theirBytes); });
    g_object_unref(handle);
    state.counters["svg_kb"] = double(svg.size()) / 1024;
    state.counters["cairo_svg_kb"] = double(theirBytes) / 1024;
}
BENCHMARK(BM_SvgExportAgainstRsvg)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

// Argument: the number of nodes; fitting the page onto an A4 sheet at 300 ppi with bleed.
void BM_FittedDocument(benchmark::State& state)
{
    const QJsonObject& doc = document(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PrintExporter::fittedDocument(doc, QStringLiteral("page"), {2551, 3579}, 35.43));
}
BENCHMARK(BM_FittedDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Argument: the kind (1 PNG, 2 JPEG, 3 TIFF); an A4 page of 1,000 nodes at 300 ppi written
// to a file, fitting, composing, encoding and saving included.
void BM_RasterExport(benchmark::State& state)
{
    installServices();
    const QJsonObject& doc = document(1000);
    ExportOptions options;
    options.paper = QStringLiteral("A4");
    options.dpi = 300;
    options.kind = ExportKind(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.") + ExportKinds::fileExtension(options.kind));
    for (auto _ : state)
        PrintExporter::write(doc, QStringLiteral("page"), options, path);
    state.SetLabel(ExportKinds::rawValue(options.kind).toStdString());
}
BENCHMARK(BM_RasterExport)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// An A4 page at 300 ppi as the composition gives it.
const QImage& sheet()
{
    static const QImage image = [] {
        QImage made(2480, 3508, QImage::Format_ARGB32_Premultiplied);
        made.fill(Qt::white);
        QPainter painter(&made);
        painter.setRenderHint(QPainter::Antialiasing);
        QRandomGenerator random(3);
        for (int i = 0; i < 400; ++i) {
            painter.setBrush(QColor::fromRgba(random.generate() | 0xFF000000));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(random.bounded(2400.0), random.bounded(3400.0), 40 + random.bounded(400.0),
                                       40 + random.bounded(400.0)));
        }
        return made.convertToFormat(QImage::Format_RGBA8888);
    }();
    return image;
}

// The PNG file writer of the export (Qt's, zlib's default level 6) against libpng at level
// 6 (the system's encoder), in turns. The iteration time is the export's writer.
void BM_PngFileAgainstLibpng(benchmark::State& state)
{
    const QImage& image = sheet();
    const auto writer = [&] {
        QElapsedTimer timer;
        timer.start();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        benchmark::DoNotOptimize(bytes);
        return timer.nsecsElapsed() / 1e9;
    };
    const auto libpng = [&] {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(PrintExporter::pngData(image));
        return timer.nsecsElapsed() / 1e9;
    };
    bench::inTurns(state, "libpng", writer, libpng);
}
BENCHMARK(BM_PngFileAgainstLibpng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

} // namespace
