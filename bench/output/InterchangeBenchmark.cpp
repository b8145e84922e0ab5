// The interchange bridge: the converter call, the crossing of a large import, the
// rasters built before an export, the SVG import and export of the converter, and slide decks.
#include "output/AdobeInterchange.h"

#include "InTurns.h"

#include "core/BrevantError.h"
#include "output/ConverterFixture.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

using namespace brevant;

namespace {

// The renderer's services as the application installs them, while it lives.
class WithRendererServices {
public:
    WithRendererServices() { PageRenderer::setDefaultServices(rendererServices()); }
    ~WithRendererServices() { PageRenderer::setDefaultServices(m_before); }
    WithRendererServices(const WithRendererServices&) = delete;
    WithRendererServices& operator=(const WithRendererServices&) = delete;

private:
    PageRenderer::Services m_before = PageRenderer::defaultServices();
};

// One request through the installed converter: the script is evaluated on every call.
void BM_ConverterCall(benchmark::State& state)
{
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(AdobeInterchange::call({}, AdobeInterchange::kExportTimeLimit));
        } catch (const BrevantError&) {
        }
    }
}
BENCHMARK(BM_ConverterCall)->Unit(benchmark::kMillisecond);

// A file of `megabytes` crossing to a converter that parses the request and answers a
// document holding the file's Base64 as an image source, so both directions carry it.
void BM_ImportCrossing(benchmark::State& state)
{
    brevant::testing::FixtureConverter converter(QStringLiteral(
        "var BrevantInterchange = { bridge(requestJSON) { const request = JSON.parse(requestJSON);"
        "return JSON.stringify({document: {project: {kind: 'project'}, i: {kind: 'image', src: "
        "'data:image/png;base64,' + request.data}}, report: {format: 'X', direction: 'import', issues: [], "
        "counts: {pages: 0, objects: 1}}}); } };"));
    QByteArray data(state.range(0) * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(3);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    for (auto _ : state) {
        const InterchangeImport imported = AdobeInterchange::read(data, QStringLiteral("large.idml"));
        benchmark::DoNotOptimize(imported.document.size());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ImportCrossing)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

QString webpURL(int seed)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 7 % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "WEBP");
    return QStringLiteral("data:image/webp;base64,") + QString::fromLatin1(bytes.toBase64());
}

QJsonObject pageOf(int layers, const QString& source = {})
{
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 2000},
                                                           {QStringLiteral("height"), 2000},
                                                           {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
    for (int i = 0; i < layers; ++i) {
        QJsonObject node{{QStringLiteral("page"), QStringLiteral("p")},
                         {QStringLiteral("x"), 90 * (i % 20)},
                         {QStringLiteral("y"), 90 * (i / 20)},
                         {QStringLiteral("width"), 400},
                         {QStringLiteral("height"), 300},
                         {QStringLiteral("order"), i + 1}};
        if (source.isEmpty()) {
            node.insert(QStringLiteral("kind"), QStringLiteral("rect"));
            node.insert(QStringLiteral("fill"), QColor::fromHsv(i * 17 % 360, 200, 200).name());
        } else {
            node.insert(QStringLiteral("kind"), QStringLiteral("image"));
            node.insert(QStringLiteral("src"), webpURL(i));
        }
        document.insert(QStringLiteral("n%1").arg(i), node);
    }
    return document;
}

void BM_EmbeddedImages(benchmark::State& state)
{
    const WithRendererServices services;
    const QJsonObject document = pageOf(int(state.range(0)), QStringLiteral("webp"));
    for (auto _ : state)
        benchmark::DoNotOptimize(AdobeInterchange::embeddedImages(document));
}
BENCHMARK(BM_EmbeddedImages)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhotoshopRasters(benchmark::State& state)
{
    const WithRendererServices services;
    const QJsonObject document = pageOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AdobeInterchange::photoshopRasters(document, QStringLiteral("p")));
}
BENCHMARK(BM_PhotoshopRasters)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// An SVG drawing of `elements` elements (about 200 bytes each, so 10,000 make 2 MB): groups of styled
// rectangles, circles, curved paths with arcs, polygons and gradients, in one viewBox.
QByteArray drawing(int elements)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400mm\" height=\"400mm\" "
                     "viewBox=\"0 0 2000 2000\"><style>.a{fill:#C03030;stroke:#202080}.b{fill:#30A060}</style>"
                     "<defs><linearGradient id=\"g\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#FF0000\"/>"
                     "<stop offset=\"1\" stop-color=\"#0000FF\"/></linearGradient></defs>";
    QRandomGenerator random(11);
    const auto at = [&random](int range) { return QByteArray::number(random.bounded(range)); };
    for (int i = 0; i < elements; ++i) {
        // Every element is named and carries paint details as drawing applications write them.
        const QByteArray named = " id=\"shape-" + QByteArray::number(i)
                                 + "\" stroke-linejoin=\"round\" stroke-miterlimit=\"4\" stroke-opacity=\"1\" ";
        if (i % 10 == 0)
            svg += (i ? "</g>" : "") + QByteArray("<g id=\"group-") + QByteArray::number(i / 10)
                   + "\" transform=\"translate(" + at(200) + " " + at(200) + ") rotate(" + at(90)
                   + ")\" opacity=\"0.9\">";
        switch (i % 5) {
        case 0:
            svg += "<rect" + named + "class=\"a\" x=\"" + at(1800) + "\" y=\"" + at(1800) + "\" width=\"" + at(200)
                   + "\" height=\"" + at(200) + "\" rx=\"6\" stroke-width=\"3\" stroke-dasharray=\"8 4\"/>";
            break;
        case 1:
            svg += "<circle" + named + "class=\"b\" cx=\"" + at(2000) + "\" cy=\"" + at(2000) + "\" r=\"" + at(80)
                   + "\" style=\"stroke:#000;stroke-width:2\"/>";
            break;
        case 2:
            svg += "<path" + named + "d=\"M" + at(1800) + " " + at(1800)
                   + " c 20 -40 60 -40 80 0 s 60 40 80 0 a 30 20 15 0 1 40 "
                     "30 q -20 40 -60 20 t -60 0 l -40 -20 h -20 v -30 z\" fill=\"url(#g)\" fill-rule=\"evenodd\"/>";
            break;
        case 3:
            svg += "<polygon" + named + "points=\"" + at(2000) + "," + at(2000) + " " + at(2000) + "," + at(2000) + " "
                   + at(2000) + "," + at(2000) + " " + at(2000) + "," + at(2000)
                   + "\" fill=\"#E0A000\" stroke=\"#402000\"/>";
            break;
        default:
            svg += "<ellipse" + named + "cx=\"" + at(2000) + "\" cy=\"" + at(2000) + "\" rx=\"" + at(90) + "\" ry=\""
                   + at(60) + "\" fill=\"rgb(40, 120, 200)\" transform=\"skewX(12)\"/>";
        }
    }
    return svg + "</g></svg>";
}

// librsvg reading the same file and drawing it into a picture of the page at one pixel a
// millimetre's user unit: the peer's cost of making the drawing from the file. Seconds,
// or −1 when it failed.
double rsvgReadAndDraw(const QByteArray& svg)
{
    QElapsedTimer timer;
    timer.start();
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.constData()), gsize(svg.size()), &error);
    g_clear_error(&error);
    if (!handle)
        return -1;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2000, 2000);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, 2000, 2000};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return drawn ? timer.nsecsElapsed() / 1e9 : -1;
}

// `read` of an SVG file of that many elements (10,000 make about 2 MB), the converter's
// evaluation included, beside librsvg's reading and drawing of the same file (counter
// "rsvg"). The iteration time is ours.
void BM_SvgImport(benchmark::State& state)
{
    const QByteArray svg = drawing(int(state.range(0)));
    qsizetype layers = 0;
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        try {
            layers = AdobeInterchange::read(svg, QStringLiteral("drawing.svg")).document.size();
        } catch (const BrevantError& error) {
            state.SkipWithError(error.message().toStdString().c_str());
        }
        return timer.nsecsElapsed() / 1e9;
    };
    bench::inTurns(state, "rsvg", ours, [&] { return rsvgReadAndDraw(svg); });
    state.counters["file_kb"] = double(svg.size()) / 1024;
    state.counters["layers"] = double(layers);
}
BENCHMARK(BM_SvgImport)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The "svg" export of a page of that many layers (the imported drawing of as many
// elements, groups included), the converter's evaluation and the image embedding included.
void BM_SvgExport(benchmark::State& state)
{
    const WithRendererServices services;
    QJsonObject document;
    try {
        document = AdobeInterchange::read(drawing(int(state.range(0)) * 10 / 11), QStringLiteral("page.svg")).document;
    } catch (const BrevantError& error) {
        state.SkipWithError(error.message().toStdString().c_str());
        return;
    }
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = AdobeInterchange::write(document, QStringLiteral("svg"), QStringLiteral("page-1"), std::nullopt)
                    .data.size();
    state.counters["layers"] = double(document.size() - 3);
    state.counters["svg_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_SvgExport)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A deck of `pages` pages of 1920 × 1080 with 100 objects each: rectangles, rounded ones,
// ellipses, curved paths and text frames with a styled run. `pictured` pages carry a shadow,
// so the slide plan asks for their pictures.
QJsonObject deck(int pages, int pictured)
{
    QJsonObject document{{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                                 {QStringLiteral("title"), QStringLiteral("Deck")}}}};
    for (int p = 0; p < pages; ++p) {
        const QString page = QStringLiteral("page-%1").arg(p);
        document.insert(page, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                          {QStringLiteral("order"), p},
                                          {QStringLiteral("width"), 1920},
                                          {QStringLiteral("height"), 1080},
                                          {QStringLiteral("unitsPerMM"), 96 / 25.4}});
        for (int i = 0; i < 100; ++i) {
            QJsonObject node{{QStringLiteral("page"), page},
                             {QStringLiteral("order"), i},
                             {QStringLiteral("x"), (i % 10) * 190},
                             {QStringLiteral("y"), (i / 10) * 105},
                             {QStringLiteral("width"), 160},
                             {QStringLiteral("height"), 90},
                             {QStringLiteral("fill"), QStringLiteral("#3A7D5C")},
                             {QStringLiteral("strokeWidth"), 2},
                             {QStringLiteral("rotation"), i % 7 * 5}};
            switch (i % 5) {
            case 0: node.insert(QStringLiteral("kind"), QStringLiteral("rect")); break;
            case 1:
                node.insert(QStringLiteral("kind"), QStringLiteral("rect"));
                node.insert(QStringLiteral("radius"), 12);
                break;
            case 2: node.insert(QStringLiteral("kind"), QStringLiteral("ellipse")); break;
            case 3:
                node.insert(QStringLiteral("kind"), QStringLiteral("path"));
                node.insert(QStringLiteral("pathWidth"), 160);
                node.insert(QStringLiteral("pathHeight"), 90);
                node.insert(QStringLiteral("path"),
                            QStringLiteral("M 0 0 L 160 0 C 160 45 80 90 0 90 Z M 20 20 L 60 20 L 60 60 Z"));
                break;
            default:
                node.insert(QStringLiteral("kind"), QStringLiteral("text"));
                node.insert(QStringLiteral("text"), QStringLiteral("Quarterly figures\nand what they mean"));
                node.insert(QStringLiteral("size"), 18);
                node.insert(QStringLiteral("textRuns"),
                            QStringLiteral(R"([{"length":9,"start":0,"style":{"weight":700}}])"));
            }
            if (p < pictured && i == 0)
                node.insert(QStringLiteral("shadowOpacity"), 0.5);
            document.insert(page + QStringLiteral("-%1").arg(i), node);
        }
    }
    return document;
}

// The "pptx" export of a deck of that many editable pages.
void BM_PptxExport(benchmark::State& state)
{
    const QJsonObject document = deck(int(state.range(0)), 0);
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = AdobeInterchange::write(document, QStringLiteral("pptx"), QStringLiteral("page-0"), QJsonObject())
                    .data.size();
    state.counters["pptx_kb"] = double(bytes) / 1024;
}
BENCHMARK(BM_PptxExport)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 50-page deck with that many planned pictures of 1920 × 1080, rendered once before;
// their rendering is measured by itself below.
void BM_PptxExportPictures(benchmark::State& state)
{
    const WithRendererServices services;
    const QJsonObject document = deck(50, int(state.range(0)));
    const QJsonObject rasters = AdobeInterchange::slideRasters(document);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AdobeInterchange::write(document, QStringLiteral("pptx"), QStringLiteral("page-0"), rasters));
    state.counters["pictures"] = double(rasters.size());
}
BENCHMARK(BM_PptxExportPictures)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slide plan and the rendering of that many planned pictures.
void BM_SlideRasters(benchmark::State& state)
{
    const WithRendererServices services;
    const QJsonObject document = deck(50, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AdobeInterchange::slideRasters(document));
}
BENCHMARK(BM_SlideRasters)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4000 × 3000 page of `layers` image layers, each a picture of 1600 × 1200 pixels with
// a gradient and soft shapes at its own place, and the rasters its PSD export receives.
struct LayeredPage {
    QJsonObject document;
    QJsonObject rasters;
};

QString pngURL(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 90);
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

LayeredPage layeredPage(int layers)
{
    constexpr int width = 4000;
    constexpr int height = 3000;
    LayeredPage page;
    page.document.insert(QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                          {QStringLiteral("width"), width},
                                                          {QStringLiteral("height"), height}});
    QImage composite(width, height, QImage::Format_ARGB32);
    composite.fill(Qt::white);
    QPainter all(&composite);
    for (int i = 0; i < layers; ++i) {
        QImage layer(width, height, QImage::Format_ARGB32);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        const QRect box(120 * i, 80 * i, 1600, 1200);
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, QColor::fromHsv(i * 37 % 360, 220, 240));
        gradient.setColorAt(1, QColor::fromHsv(i * 37 % 360, 120, 90, 200));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(box, 160, 160);
        painter.setBrush(QColor(255, 255, 255, 90));
        painter.drawEllipse(box.adjusted(300, 200, -300, -200));
        painter.end();
        all.drawImage(0, 0, layer);
        const QString id = QStringLiteral("n%1").arg(i);
        page.document.insert(id, QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                             {QStringLiteral("page"), QStringLiteral("p")},
                                             {QStringLiteral("name"), QStringLiteral("Layer %1").arg(i)},
                                             {QStringLiteral("order"), i + 1}});
        page.rasters.insert(id, pngURL(layer));
    }
    all.end();
    page.rasters.insert(QStringLiteral("composite"), pngURL(composite));
    return page;
}

// ImageMagick flattening the same file: the peer's cost of reading its layers. Seconds, or
// −1 when it failed.
double magickFlatten(const QString& file, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    QProcess convert;
    convert.start(QStringLiteral("convert"), {file, QStringLiteral("-flatten"), out});
    if (!convert.waitForFinished(600000) || convert.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// `read` of a layered 4000 × 3000 PSD (written by our export) of that many layers, beside
// ImageMagick flattening it (counter "magick"). The iteration time is ours.
void BM_PsdImport(benchmark::State& state)
{
    const LayeredPage page = layeredPage(int(state.range(0)));
    QByteArray file;
    try {
        file = AdobeInterchange::write(page.document, QStringLiteral("psd"), QStringLiteral("p"), page.rasters).data;
    } catch (const BrevantError& error) {
        state.SkipWithError(error.message().toStdString().c_str());
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("layers.psd"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    out.close();
    qsizetype nodes = 0;
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        try {
            nodes = AdobeInterchange::read(file, QStringLiteral("layers.psd")).document.size();
        } catch (const BrevantError& error) {
            state.SkipWithError(error.message().toStdString().c_str());
        }
        return timer.nsecsElapsed() / 1e9;
    };
    bench::inTurns(state, "magick", ours,
                   [&] { return magickFlatten(path, folder.filePath(QStringLiteral("f.png"))); });
    state.counters["file_mb"] = double(file.size()) / (1024 * 1024);
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_PsdImport)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The "psd" export of the same page from its rasters, beside ImageMagick flattening the
// file written (counter "magick").
void BM_PsdExport(benchmark::State& state)
{
    const LayeredPage page = layeredPage(int(state.range(0)));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("layers.psd"));
    QByteArray file;
    const auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        try {
            file =
                AdobeInterchange::write(page.document, QStringLiteral("psd"), QStringLiteral("p"), page.rasters).data;
        } catch (const BrevantError& error) {
            state.SkipWithError(error.message().toStdString().c_str());
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(file);
        return seconds;
    };
    ours();
    bench::inTurns(state, "magick", ours,
                   [&] { return magickFlatten(path, folder.filePath(QStringLiteral("f.png"))); });
    state.counters["file_mb"] = double(file.size()) / (1024 * 1024);
}
BENCHMARK(BM_PsdExport)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
