/*
 * Turns the bytes of a PDF into a table of page, image and layer nodes. The file is opened twice,
 * by qpdf for boxes and content and by QtPdf for pictures, and one page index serves both, so
 * their page counts must agree. Each page is measured and drawn, then its PNG is encoded on
 * another thread while the converter tries to rebuild its layers. Finished PNGs are collected in
 * page order against one shared byte budget. A page that cannot be rebuilt stays a picture, but an
 * unreadable, badly sized or undrawable page ends the whole import.
 */
#include "output/PlacedPdf.h"

#include "core/BrevantError.h"
#include "output/PrintExport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPdfDocument>

#include <algorithm>
#include <charconv>
#include <deque>
#include <future>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace brevant {

namespace {

using L = QLatin1StringView;
using PlacedPdf::PageGeometry;

// Pictures encoded at the same time (each an A4 page at 300 ppi holds 35 MB).
constexpr size_t kEncodingsAtOnce = 4;

QString refusal()
{
    return QStringLiteral("Choose an unlocked PDF or PDF-compatible Illustrator file with up to 128 pages.");
}

QString tooLarge() { return QStringLiteral("The rendered PDF is too large to embed. Import fewer pages."); }

// A renderer's document over bytes it owns.
struct Pictures {
    // Declared before the device and the document so that it is destroyed after them; the document
    // goes on reading from the device while pages are drawn.
    QByteArray bytes;
    QBuffer device;
    QPdfDocument document;

    bool load(const QByteArray& data, int pages)
    {
        // A second call loads the repaired bytes over the first ones. The document lets go of the
        // device first, and the device must be closed because QBuffer ignores setData while it is
        // open.
        document.close();
        device.close();
        bytes = data;
        device.setData(bytes);
        if (!device.open(QIODevice::ReadOnly))
            return false;
        document.load(&device);
        return document.status() == QPdfDocument::Status::Ready && document.pageCount() == pages;
    }
};

QJsonObject pageNode(int n, const PageGeometry& g)
{
    // Sizes are in points of 1/72 inch, so a millimetre holds 72 / 25.4 = 2.835 units and a width
    // of 595.28 reads as 210 mm.
    return {{QStringLiteral("kind"), QStringLiteral("page")},
            {QStringLiteral("name"), QStringLiteral("Page %1").arg(n)},
            {QStringLiteral("width"), g.width},
            {QStringLiteral("height"), g.height},
            {QStringLiteral("unitsPerMM"), 72 / 25.4},
            {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
            {QStringLiteral("order"), n}};
}

// The converter's layers for the page, or none (the page stays flat).
QJsonArray rebuiltLayers(PlacedPdf::Objects& pdf, int index, const PageGeometry& g, const QString& pageID)
{
    // Both are filled while the content is read and may be half filled when none comes back; the
    // page then returns before they are used.
    QJsonObject fonts;
    QJsonObject encodings;
    std::optional<QByteArray> content;
    try {
        content = pdf.pathContent(index, fonts, encodings);
    } catch (const std::exception&) {
        return {};
    }
    if (!content)
        return {};
    // The matrix moves the crop box's top left corner to the origin and turns the y axis
    // downwards: x becomes x - llx and y becomes ury - y. With a crop box of 10 20 210 320, the
    // point (10, 320) lands on (0, 0) and (210, 20) on (200, 300).
    const QJsonObject request{
        {QStringLiteral("operation"), QStringLiteral("paths")},
        {QStringLiteral("page"), pageID},
        {QStringLiteral("fonts"), fonts},
        {QStringLiteral("matrix"), QJsonArray{1, 0, 0, -1, -g.crop.llx, g.crop.ury}},
        {QStringLiteral("content"), QString::fromLatin1(*content)},
        // What the converter needs besides: how the fonts' codes read, and the page's size
        // (a clip over all of it hides nothing).
        {QStringLiteral("encodings"), encodings},
        {QStringLiteral("size"), QJsonArray{g.width, g.height}},
    };
    QJsonObject reply;
    try {
        reply = AdobeInterchange::call(request, AdobeInterchange::kImportTimeLimit);
    } catch (const BrevantError&) {
        // A refusal by the converter costs this page its layers only; its picture is still
        // imported.
        return {};
    }
    const QJsonValue layers = reply.value(L("layers"));
    if (!layers.isArray())
        return {};
    const QJsonArray list = layers.toArray();
    // One entry that is not an object discards the whole list, so a page is never half rebuilt.
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& layer) { return layer.isObject(); }))
        return {};
    return list;
}

} // namespace

namespace AdobeInterchange {

InterchangeImport placedPDF(const QByteArray& data, const QString& name)
{
    std::unique_ptr<PlacedPdf::Objects> pdf;
    try {
        pdf = std::make_unique<PlacedPdf::Objects>(data, name);
    } catch (const std::exception&) {
        throw BrevantError(refusal());
    }
    const int count = pdf->pageCount();
    if (count < 1 || count > PlacedPdf::kMaxPages)
        throw BrevantError(refusal());

    Pictures pictures;
    // The renderer gets the original bytes first. If it cannot load them, or counts other pages
    // than qpdf does, it gets one more try with the file as qpdf writes it.
    if (!pictures.load(data, count)) {
        QByteArray repaired;
        try {
            repaired = pdf->rewritten();
        } catch (const std::exception&) {
            throw BrevantError(refusal());
        }
        if (!pictures.load(repaired, count))
            throw BrevantError(refusal());
    }

    const QString title = QFileInfo(name).completeBaseName();
    QJsonObject table{{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                              {QStringLiteral("title"), title}}}};
    // Shared by all pages: takeOldest subtracts each PNG's size, so many pages that are each
    // within the limit can still be refused together.
    qint64 budget = PlacedPdf::kPngBudget;
    int converted = 0;
    // Encoding a picture takes several times as long as drawing it, so the PNGs of the
    // last few pages are made on threads of their own while the next pages are drawn and
    // rebuilt. They are taken and checked in page order, so the first failure reported is
    // the one a page-by-page import meets first.
    struct Encoding {
        QString pageID;
        QJsonObject art;
        std::future<std::optional<QByteArray>> png;
    };
    std::deque<Encoding> encodings;
    // Waits for the oldest page's PNG, checks it and only then adds the image node to the table.
    const auto takeOldest = [&] {
        Encoding done = std::move(encodings.front());
        encodings.pop_front();
        const std::optional<QByteArray> png = done.png.get();
        if (!png || png->size() > PlacedPdf::kPagePngLimit || png->size() > budget)
            throw BrevantError(tooLarge());
        done.art.insert(QStringLiteral("src"),
                        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png->toBase64()));
        table.insert(done.pageID + QStringLiteral("_art"), done.art);
        budget -= png->size();
    };
    // Always throws. The pages still being encoded are taken first, so a PNG of page 2 that is too
    // large is reported before an unreadable page 4.
    const auto fail = [&](const QString& message) {
        while (!encodings.empty())
            takeOldest();
        throw BrevantError(message);
    };
    for (int n = 1; n <= count; ++n) {
        PageGeometry g;
        try {
            g = pdf->geometry(n - 1);
        } catch (const std::exception&) {
            fail(QStringLiteral("Unreadable PDF page."));
        }
        // Written as a negated range test so that a NaN side, which fails every comparison, is
        // refused too.
        if (!(g.width >= PlacedPdf::kMinSide && g.width <= PlacedPdf::kMaxSide && g.height >= PlacedPdf::kMinSide
              && g.height <= PlacedPdf::kMaxSide))
            fail(QStringLiteral("Invalid PDF page dimensions."));
        // The longer side decides. With the 4096 pixels the report names, a page of 1000 by 2000
        // points gets at most a scale of 2.048, which gives 2048 by 4096 pixels.
        const double scale = std::min(PlacedPdf::kMaxPixels / std::max(g.width, g.height), PlacedPdf::kMaxScale);
        // Rounding the product may pass the limit by a hair; the limit holds.
        const int pixelWidth = std::min(int(std::ceil(g.width * scale)), PlacedPdf::kMaxPixels);
        const int pixelHeight = std::min(int(std::ceil(g.height * scale)), PlacedPdf::kMaxPixels);

        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        QImage picture = pictures.document.render(n - 1, QSize(pixelWidth, pixelHeight), options);
        // A null picture does not tell why drawing failed, so an image of the same size is
        // allocated to find out. If that works, memory was not the cause, and the size comparison
        // below refuses the null picture instead.
        if (picture.isNull() && QImage(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied).isNull())
            fail(QStringLiteral("Cannot allocate PDF preview."));
        if (picture.size() != QSize(pixelWidth, pixelHeight))
            fail(tooLarge());

        const QString pageID = QStringLiteral("pdf_%1").arg(n);
        table.insert(pageID, pageNode(n, g));
        QJsonObject art{{QStringLiteral("kind"), QStringLiteral("image")},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("page"), pageID},
                        {QStringLiteral("x"), 0},
                        {QStringLiteral("y"), 0},
                        {QStringLiteral("width"), g.width},
                        {QStringLiteral("height"), g.height},
                        {QStringLiteral("naturalWidth"), pixelWidth},
                        {QStringLiteral("naturalHeight"), pixelHeight},
                        {QStringLiteral("opacity"), 1},
                        {QStringLiteral("order"), 1}};
        // The picture is moved into the task, so only the pixel sizes may be used after this
        // point.
        std::future<std::optional<QByteArray>> png =
            std::async(std::launch::async, [image = std::move(picture)] { return PrintExporter::pngData(image); });
        // The matrix given to the converter does not rotate, so only upright pages are rebuilt.
        // The total is tested before a page is converted, so the page that crosses the limit keeps
        // its layers and the later ones stay flat.
        if (g.rotation == 0 && converted <= PlacedPdf::kConvertedLimit) {
            const QJsonArray layers = rebuiltLayers(*pdf, n - 1, g, pageID);
            if (!layers.isEmpty()) {
                // The rebuilt layers take the picture's place; it stays in the document as a
                // hidden reference.
                art.insert(QStringLiteral("hidden"), true);
                for (qsizetype i = 0; i < layers.size(); ++i)
                    table.insert(pageID + QStringLiteral("_path_%1").arg(i), layers.at(i));
                converted += int(layers.size());
            }
        }
        encodings.push_back({pageID, std::move(art), std::move(png)});
        // Once page 4 is queued, page 1 is waited for, so at most three older encodings remain
        // while the next page is drawn.
        if (encodings.size() >= kEncodingsAtOnce)
            takeOldest();
    }
    while (!encodings.empty())
        takeOldest();

    InterchangeReport report;
    report.format = QStringLiteral("PDF");
    report.direction = QStringLiteral("import");
    report.issues.append(
        {QStringLiteral("placed-pdf"),
         QString::number(converted)
             + QStringLiteral(" editable paths and text objects recovered. Check typefaces and line breaks. Each "
                              "crop box also has a reference image at up to 300 ppi, limited to 4096 pixels per "
                              "side. Complex pages remain flat, including fonts, layers and spot inks. Keep the "
                              "original file."),
         name, QStringLiteral("loss")});
    // The second count adds one picture per page to the layers: 3 pages with 40 layers give 3 and
    // 43.
    report.counts = {count, count + converted};
    return {QUuid::createUuid(), std::move(table), std::move(report)};
}

} // namespace AdobeInterchange
} // namespace brevant
