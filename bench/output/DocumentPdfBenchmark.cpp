// The PDF a user exports, from the document to the finished file: 10 A4 pages of mixed
// artwork (rectangles, some rounded, ellipses and paths in solid fills, strokes in every
// alignment but outside, some dashed, faded shapes, pictures and text frames; no
// gradients, which our SVG writes as a composed picture of the whole page, nor outside
// strokes, whose SVG masks librsvg draws as pictures) made
// into the print PDF and finished, as the export does it. The peer is cairo's PDF
// surface: each page written as SVG by our exporter (before the clock) and drawn by
// librsvg, page after page, into one cairo PDF, its text through Pango. The two run in
// turns that change who goes first; the counters give both times, the finishing time,
// both sizes and the ratios.
#include "pdf/AgainstCairo.h"

#include "output/DocumentPrint.h"
#include "output/PrintExport.h"
#include "output/SVGExport.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <librsvg/rsvg.h>

#include <map>

using namespace brevant;

namespace {

constexpr int kPages = 10;
constexpr double kW = 420, kH = 594; // A4 at 2 units per millimetre
constexpr double kPoints = 72 / 25.4 / 2;

void installServices()
{
    static const bool installed = [] {
        PageRenderer::setDefaultServices(rendererServices());
        return true;
    }();
    (void)installed;
}

QString pictureSource(int seed)
{
    QImage image(48, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y, qRgb((x * 5 + seed * 40) & 255, (y * 5) & 255, (seed * 90 + x + y) & 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

struct Scene {
    QJsonObject document;
    QList<QByteArray> svgs; // a page each
};

QString hex(QRandomGenerator& random)
{
    return QStringLiteral("#%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0')).toUpper();
}

// `count` nodes on each of the ten pages.
const Scene& scene(int count)
{
    static std::map<int, Scene> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    Scene sc;
    QRandomGenerator random(95);
    const QString pictures[] = {pictureSource(1), pictureSource(2), pictureSource(3)};
    for (int p = 0; p < kPages; ++p) {
        const QString page = QStringLiteral("page%1").arg(p);
        sc.document.insert(page, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                             {QStringLiteral("name"), QStringLiteral("Page %1").arg(p + 1)},
                                             {QStringLiteral("order"), p},
                                             {QStringLiteral("width"), kW},
                                             {QStringLiteral("height"), kH},
                                             {QStringLiteral("unitsPerMM"), 2},
                                             {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
        for (int i = 0; i < count; ++i) {
            static const QString kinds[] = {QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("path"),
                                            QStringLiteral("text"), QStringLiteral("rect"),    QStringLiteral("path")};
            const QString kind = i % 50 == 49 ? QStringLiteral("image") : kinds[i % 6];
            const double w = 8 + random.bounded(60.0), h = 8 + random.bounded(60.0);
            QJsonObject node{{QStringLiteral("kind"), kind},
                             {QStringLiteral("page"), page},
                             {QStringLiteral("order"), i},
                             {QStringLiteral("name"), QStringLiteral("Layer %1").arg(i)},
                             {QStringLiteral("x"), random.bounded(kW - w)},
                             {QStringLiteral("y"), random.bounded(kH - h)},
                             {QStringLiteral("width"), kind == QLatin1StringView("text") ? 3 * w : w},
                             {QStringLiteral("height"), h},
                             {QStringLiteral("fill"), hex(random)}};
            if (i % 9 == 0)
                node.insert(QStringLiteral("opacity"), 0.6);
            if (i % 11 == 0 && kind != QLatin1StringView("text"))
                node.insert(QStringLiteral("rotation"), 20);
            if (kind == QLatin1StringView("rect") && i % 4 == 0)
                node.insert(QStringLiteral("radius"), 6);
            if (kind == QLatin1StringView("path")) {
                node.insert(QStringLiteral("path"), QStringLiteral("M0 0 L10 0 Q10 10 5 10 C2 10 0 6 0 4 Z"));
                node.insert(QStringLiteral("pathWidth"), 10);
                node.insert(QStringLiteral("pathHeight"), 10);
            }
            if (kind == QLatin1StringView("text")) {
                node.insert(QStringLiteral("text"), QStringLiteral("Item %1 of the list\nwith a second line").arg(i));
                node.insert(QStringLiteral("font"), QStringLiteral("DejaVu Sans"));
                node.insert(QStringLiteral("size"), 8);
            }
            if (kind == QLatin1StringView("image"))
                node.insert(QStringLiteral("src"), pictures[i % 3]);
            if (i % 3 == 0 && kind != QLatin1StringView("text")) {
                node.insert(QStringLiteral("strokeWidth"), 1 + (i % 4));
                node.insert(QStringLiteral("stroke"), hex(random));
                node.insert(QStringLiteral("strokeAlignment"),
                            (i / 3) % 2 ? QStringLiteral("inside") : QStringLiteral("center"));
                if (i % 12 == 0) {
                    node.insert(QStringLiteral("strokeDash"), 6);
                    node.insert(QStringLiteral("strokeGap"), 3);
                }
            }
            sc.document.insert(QStringLiteral("p%1n%2").arg(p).arg(i), node);
        }
    }
    for (int p = 0; p < kPages; ++p)
        sc.svgs.append(SVGExporter::data(sc.document, QStringLiteral("page%1").arg(p), {210, 297}));
    return made.emplace(count, std::move(sc)).first->second;
}

// BREVANT_BENCH_PDF names a file for our first finished PDF, BREVANT_BENCH_CAIRO_PDF one
// for the peer's, to look at.
void keep(const char* variable, const QByteArray& file)
{
    const QByteArray where = qgetenv(variable);
    if (where.isEmpty() || QFile::exists(QString::fromLocal8Bit(where)))
        return;
    QFile out(QString::fromLocal8Bit(where));
    if (out.open(QIODevice::WriteOnly))
        out.write(file);
}

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data), qsizetype(length));
    return CAIRO_STATUS_SUCCESS;
}

bench::Result ours(const Scene& sc)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray drawn = ArtworkPrintPDF::make(sc.document, QStringLiteral("Benchmark"));
    const qint64 before = timer.nsecsElapsed();
    const QByteArray finished =
        PDFDelivery::finalize(drawn, QStringLiteral("Benchmark"), ExportOptions{}, QList<double>(kPages, 0));
    const qint64 all = timer.nsecsElapsed();
    keep("BREVANT_BENCH_PDF", finished);
    return {all / 1e9, (all - before) / 1e9, qint64(finished.size())};
}

// The pages parsed by librsvg before the clock, then drawn one after another into one
// cairo PDF, counted but not kept.
bench::Result cairo(const Scene& sc)
{
    std::vector<RsvgHandle*> handles;
    for (const QByteArray& svg : sc.svgs) {
        GError* error = nullptr;
        RsvgHandle* handle =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.constData()), gsize(svg.size()), &error);
        g_clear_error(&error);
        if (!handle)
            break;
        handles.push_back(handle);
    }
    bool ok = handles.size() == size_t(sc.svgs.size());
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    QByteArray kept;
    const bool keeping = !qgetenv("BREVANT_BENCH_CAIRO_PDF").isEmpty();
    const double w = kW * kPoints, h = kH * kPoints;
    cairo_surface_t* surface = keeping ? cairo_pdf_surface_create_for_stream(collect, &kept, w, h)
                                       : cairo_pdf_surface_create_for_stream(bench::countBytes, &bytes, w, h);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, w, h};
    for (RsvgHandle* handle : handles) {
        if (!ok)
            break;
        GError* error = nullptr;
        ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
        g_clear_error(&error);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (keeping) {
        bytes = kept.size();
        keep("BREVANT_BENCH_CAIRO_PDF", kept);
    }
    for (RsvgHandle* handle : handles)
        g_object_unref(handle);
    return ok ? bench::Result{seconds, 0, bytes} : bench::Result{};
}

// Argument: the nodes on each of the ten pages. The iteration time is ours.
void BM_DocumentPdfAgainstCairo(benchmark::State& state)
{
    installServices();
    const Scene& sc = scene(int(state.range(0)));
    bench::againstCairo(
        state, [&] { return ours(sc); }, [&] { return cairo(sc); });
}
BENCHMARK(BM_DocumentPdfAgainstCairo)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
