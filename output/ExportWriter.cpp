// The export writer: one PDF, PNG, JPEG, TIFF or SVG file of a document, and the fitting
// of a page onto the sheet that the raster and SVG files are drawn from.
#include "output/PrintExport.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "output/DocumentPrint.h"
#include "output/ExportSize.h"
#include "output/LayerRefusal.h"
#include "output/SVGExport.h"
#include "pages/PageSizing.h"
#include "render/PageRenderer.h"
#include "text/PageParents.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/Typography.h"
#include "vector/StrokeStyle.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSaveFile>

#include <array>
#include <cmath>

namespace brevant::PrintExporter {

namespace {

using L = QLatin1StringView;

// The numeric node values that fittedDocument() multiplies by its scale. A length left out here
// would keep its old size while the rest of the page grows or shrinks. Dash patterns and text runs
// are stored as strings, so scaleDashes() and scaleRuns() handle them apart.
constexpr std::array<L, 32> kLengthKeys{
    L("x"),
    L("y"),
    L("width"),
    L("height"),
    L("size"),
    L("spacing"),
    L("radius"),
    L("strokeWidth"),
    L("strokeDash"),
    L("strokeGap"),
    L("strokeDashOffset"),
    L("blur"),
    L("maskFeather"),
    L("maskShift"),
    L("shadowRadius"),
    L("shadowX"),
    L("shadowY"),
    L("pixelate"),
    L("paragraphSpacing"),
    L("paragraphSpaceBefore"),
    L("paragraphIndentLeft"),
    L("paragraphIndentRight"),
    L("firstLineIndent"),
    L("baselineShift"),
    L("gridStep"),
    L("textColumnWidth"),
    L("textColumnGap"),
    L("textInsetTop"),
    L("textInsetRight"),
    L("textInsetBottom"),
    L("textInsetLeft"),
    L("textWrapMargin"),
};

// The lengths a single text run may override in its style; each is also in kLengthKeys for the
// node as a whole, and both must scale alike.
constexpr std::array<L, 8> kRunStyleKeys{
    L("size"),
    L("spacing"),
    L("baselineShift"),
    L("paragraphSpacing"),
    L("paragraphSpaceBefore"),
    L("paragraphIndentLeft"),
    L("paragraphIndentRight"),
    L("firstLineIndent"),
};

// The key of the rect that stands in for the page's own background; fittedDocument() also finds it
// by this key to stretch it over the bleed.
const QString kPaperBackground = QStringLiteral("export-paper-background");
const QString kUnrenderable = QStringLiteral("The page could not be rendered at this size.");

// Every present key becomes its number times the scale; anything but a number becomes 0.
template <std::size_t N> void scaleKeys(QJsonObject& values, const std::array<L, N>& keys, double scale)
{
    for (const L key : keys) {
        const auto it = values.find(key);
        if (it != values.end())
            *it = it->isDouble() ? it->toDouble() * scale : 0.0;
    }
}

// Scales the lengths in each run's style and writes the runs back as compact JSON text, the form
// the node stores them in. At scale 2 a run of size 12 becomes 24, in step with the node's own
// size.
void scaleRuns(QJsonObject& node, double scale)
{
    const QJsonArray runs = Typography::runs(node);
    // Runs that do not read stay as they are rather than becoming none.
    if (runs.isEmpty())
        return;
    QJsonArray scaled;
    for (const QJsonValue& run : runs) {
        QJsonObject item = run.toObject();
        QJsonObject style = item.value(L("style")).toObject();
        scaleKeys(style, kRunStyleKeys, scale);
        item.insert(QStringLiteral("style"), style);
        scaled.append(item);
    }
    node.insert(QStringLiteral("textRuns"), QString::fromUtf8(QJsonDocument(scaled).toJson(QJsonDocument::Compact)));
}

void scaleDashes(QJsonObject& node, double scale)
{
    const std::optional<QList<double>> pattern = StrokeStyle::parse(text(node, L("strokeDashPattern")));
    // A node whose pattern does not parse keeps it untouched.
    if (!pattern)
        return;
    QList<double> lengths = *pattern;
    for (double& length : lengths)
        length *= scale;
    node.insert(QStringLiteral("strokeDashPattern"), StrokeStyle::encode(lengths));
}

// Reads a position after scaling, with 0 for a missing or non-numeric one, so that such a node
// still moves by the page's offset.
double coordinate(const QJsonObject& node, L key)
{
    const auto it = node.constFind(key);
    return it != node.constEnd() && it->isDouble() ? it->toDouble() : 0;
}

// Looks at the node's own flags only, not at those of a parent.
bool counts(const QJsonObject& node) { return !flag(node, L("deleted")) && !flag(node, L("hidden")); }

// The raster archive of an image is the panel's to flatten; this writer reads none.
void checkArchives(const QJsonObject& document, const QString& pageID, bool allPages)
{
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, L("rastrel")).isEmpty() || !counts(node))
            continue;
        if (allPages || text(node, L("page")) == pageID)
            throw BrevantError(QStringLiteral("Use Share → Export to prepare the original Rastrel image tiles."));
    }
}

// Throws the same type as the PDF build, so a caller handles one kind of cancellation for every
// format.
void checkStop(const WriteControl& control)
{
    if (control.stop.stop_requested())
        throw PrintCancelled();
}

// QSaveFile writes to a temporary file and puts it at the path only on commit(), so a failed or
// stopped export leaves an existing file there as it was.
void save(const QString& path, const QByteArray& bytes, const WriteControl& control)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw BrevantError(QStringLiteral("The export couldn’t be saved: %1.").arg(file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelWriting(), which sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw BrevantError(QStringLiteral("The export couldn’t be saved: %1.").arg(reason));
    }
    // The last chance to stop: once commit() succeeds the file is in place.
    if (control.stop.stop_requested()) {
        file.cancelWriting();
        throw PrintCancelled();
    }
    if (!file.commit())
        throw BrevantError(QStringLiteral("The export couldn’t be saved: %1.").arg(file.errorString()));
}

double bleedMM(const QJsonObject& page, const ExportOptions& options)
{
    if (!options.includeBleed)
        return 0;
    // A negative bleed counts as none. With 10 units per millimetre, a bleed of 30 gives 3 mm.
    return std::max(number(page, L("bleed"), 0), 0.0) / PageSizing::unitsPerMM(page);
}

QByteArray encoded(const QImage& composed, ExportKind kind, int dpi)
{
    // Everything but PNG and JPEG falls through to TIFF, so PDF and SVG must be sent elsewhere
    // before this, as write() does.
    const QByteArray format = kind == ExportKind::png    ? QByteArrayLiteral("png")
                              : kind == ExportKind::jpeg ? QByteArrayLiteral("jpeg")
                                                         : QByteArrayLiteral("tiff");
    // Qt loads some image formats as plugins, so whether one can be written is known only at run
    // time.
    if (!QImageWriter::supportedImageFormats().contains(format))
        throw BrevantError(QStringLiteral("This image type is unavailable."));
    QImage image = composed;
    if (kind == ExportKind::jpeg) {
        // JPEG keeps no alpha: what shows through is the white of paper.
        image = QImage(composed.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawImage(0, 0, composed);
    }
    // Image files carry their resolution per metre in whole numbers: 300 dpi is 300 / 0.0254 =
    // 11811.02, stored as 11811.
    const int perMetre = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (kind == ExportKind::jpeg)
        writer.setQuality(95);
    if (kind == ExportKind::tiff)
        writer.setCompression(1); // LZW
    if (!writer.write(image))
        throw BrevantError(QStringLiteral("Could not encode the export."));
    return bytes;
}

QByteArray rasterFile(PageRenderer& renderer, const QJsonObject& document, const QString& pageID,
                      const QJsonObject& page, const ExportOptions& options, const WriteControl& control)
{
    // The size is checked first, before any pixel count is worked out from it.
    ExportSize::check(page, options.millimetres(page), bleedMM(page, options));
    options.validate(page);
    const ExportPixels target = options.pixels(page);
    // The bleed in pixels on each side: 3 mm at 300 dpi is 300 * 3 / 25.4, about 35.4.
    // fittedDocument() takes it off the target twice per axis, so the target counts the bleed
    // already.
    const double pad = options.dpi * bleedMM(page, options) / 25.4;
    const QJsonObject fitted =
        fittedDocument(document, pageID, QSizeF(double(target.width), double(target.height)), pad);
    checkStop(control);
    // One unit of the fitted document is one pixel of the target, so the page needs no further
    // enlargement here.
    const std::optional<RenderImage> composed = renderer.composition(fitted, pageID, 1, false);
    // A missing composition, an empty one and a failed conversion all end as a null image, which
    // the one test below refuses.
    const QImage image = composed && !composed->isEmpty()
                             ? composed->toImage(composed->extent()).convertToFormat(QImage::Format_RGBA8888)
                             : QImage();
    if (image.isNull())
        throw BrevantError(kUnrenderable);
    return encoded(image, options.kind, options.dpi);
}

QByteArray svgFile(const QJsonObject& document, const QString& pageID, const QJsonObject& page,
                   const ExportOptions& options)
{
    const QSizeF size = options.millimetres(page);
    const double bleed = bleedMM(page, options);
    ExportSize::check(page, size, bleed);
    const QSizeF sheet(size.width() + 2 * bleed, size.height() + 2 * bleed);
    // The fitted document has two units per millimetre, for the sheet and the bleed alike. A 210
    // by 297 mm page size with 3 mm bleed makes a sheet of 216 by 303 mm, a document of 432 by 606
    // units and a pad of 6.
    const QJsonObject fitted = fittedDocument(document, pageID, sheet * 2, 2 * bleed);
    return SVGExporter::data(fitted, pageID, sheet);
}

QByteArray pdfFile(const QJsonObject& document, const QString& pageID, const ExportOptions& options,
                   const WriteControl& control)
{
    const std::optional<QString> only = options.allPages ? std::nullopt : std::optional<QString>(pageID);
    const QList<ArtworkPrintPDF::Page> pages = ArtworkPrintPDF::pages(document, only);
    if (pages.isEmpty())
        throw BrevantError(QStringLiteral("Select a page to export."));
    options.validate(pages.first().node);
    // Without a project the first page in print order lends its name.
    const QString title = document.contains(L("project"))
                              ? text(document.value(L("project")).toObject(), L("title"))
                              : text(pages.first().node, L("name"), QStringLiteral("Artwork"));
    ArtworkPrintPDF::Control pdfControl{control.stop, control.progress};
    const QByteArray pdf = ArtworkPrintPDF::make(document, title, options, only, pdfControl);

    QList<double> bleeds;
    // One bleed per page, in the order of pages(), turned from millimetres into PDF points: 3 mm
    // is 3 * 72 / 25.4, about 8.5.
    for (const ArtworkPrintPDF::Page& page : pages)
        bleeds.append(options.includeBleed ? bleedMM(page.node, options) * 72 / 25.4 : 0);
    return PDFDelivery::finalize(pdf, title, options, bleeds);
}

} // namespace

// Returns a copy of the document in which the page is scaled and centred on a sheet of the target
// size. The caller picks the unit, pixels for rasters and half millimetres for SVG, and pad is the
// bleed on each side in that same unit. An unknown page ID gives the document back unchanged.
QJsonObject fittedDocument(const QJsonObject& document, const QString& pageID, QSizeF target, double pad)
{
    if (!document.contains(pageID))
        return document;
    const QJsonObject page = document.value(pageID).toObject();
    const double pw = number(page, L("width"), 0), ph = number(page, L("height"), 0);
    // A page without a size has no scale to fit it by.
    if (!std::isfinite(pw) || !std::isfinite(ph) || pw <= 0 || ph <= 0)
        throw BrevantError(kUnrenderable);
    // The smaller ratio keeps the page's proportions and lets it fit both ways. A 100 by 200 page
    // on a 320 by 420 target with pad 10 gets min(3, 2) = 2, and offsets of 60 and 10.
    const double scale = std::min((target.width() - 2 * pad) / pw, (target.height() - 2 * pad) / ph);
    const double offsetX = (target.width() - pw * scale) / 2, offsetY = (target.height() - ph * scale) / 2;

    QJsonObject fitted;
    // Pages and the project are left out; nodes of other pages stay and are scaled too.
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const QString kind = text(node, L("kind"));
        if (kind != L("page") && kind != L("project"))
            fitted.insert(it.key(), node);
    }
    // The page becomes a rect on itself, keeping its fill, because a page's own background could
    // not be scaled, moved and stretched like a node. The very low order puts it behind the
    // artwork.
    QJsonObject paper = page;
    paper.insert(QStringLiteral("kind"), QStringLiteral("rect"));
    paper.insert(QStringLiteral("page"), pageID);
    paper.insert(QStringLiteral("x"), 0);
    paper.insert(QStringLiteral("y"), 0);
    paper.insert(QStringLiteral("order"), -1000000);
    // A page without a fill of its own is white; a rect without one is not.
    if (!paper.contains(L("fill")))
        paper.insert(QStringLiteral("fill"), QStringLiteral("#FFFFFF"));
    fitted.insert(kPaperBackground, paper);

    // The paper is already in the table and scales with the rest; the new page is added after the
    // loop, or its target size would be scaled again.
    for (auto it = fitted.begin(); it != fitted.end(); ++it) {
        QJsonObject node = it->toObject();
        scaleKeys(node, kLengthKeys, scale);
        if (!text(node, L("textRuns")).isEmpty())
            scaleRuns(node, scale);
        scaleDashes(node, scale);
        // The offset is in target units, so it is added after scaling: with scale 2 and offset 60,
        // an x of 10 becomes 80.
        node.insert(QStringLiteral("x"), coordinate(node, L("x")) + offsetX);
        node.insert(QStringLiteral("y"), coordinate(node, L("y")) + offsetY);
        // Stretches the paper over the bleed, so the page's fill runs past the trim. In the
        // example of the 320 by 420 target it starts at 50, 0 and measures 220 by 420.
        if (pad > 0 && it.key() == kPaperBackground) {
            node.insert(QStringLiteral("x"), offsetX - pad);
            node.insert(QStringLiteral("y"), offsetY - pad);
            node.insert(QStringLiteral("width"), pw * scale + 2 * pad);
            node.insert(QStringLiteral("height"), ph * scale + 2 * pad);
        }
        *it = node;
    }
    // Takes the old page's ID, so the nodes' page references still hold. White shows wherever the
    // target is larger than the paper.
    fitted.insert(pageID, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                      {QStringLiteral("width"), target.width()},
                                      {QStringLiteral("height"), target.height()},
                                      {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
    return fitted;
}

void write(const QJsonObject& document, const QString& pageID, const ExportOptions& options, const QString& path,
           const WriteControl& control)
{
    checkArchives(document, pageID, options.allPages);
    checkStop(control);
    if (options.kind == ExportKind::pdf) {
        // The PDF build checks its layers and reports progress page by page itself, so nothing
        // below applies to it.
        save(path, pdfFile(document, pageID, options, control), control);
        return;
    }
    if (!document.contains(pageID))
        throw BrevantError(QStringLiteral("Select a page to export."));
    // The prepared copy serves this check only; the drawing starts from the document itself.
    StoryLines::verifyPortableType(TextFlow::prepared(document), pageID);
    const QJsonObject page = document.value(pageID).toObject();
    // The raster's images are decoded once, for the check and the drawing.
    PageRenderer renderer(false);
    // Refuses an unreadable layer before anything is drawn or a file is opened.
    LayerRefusal::checkPage(renderer, document, pageID);
    const QByteArray bytes =
        options.kind == ExportKind::svg
            ? svgFile(document, pageID, page, options)
            : rasterFile(renderer, PageParents::prepared(document, pageID), pageID, page, options, control);
    save(path, bytes, control);
    // Reported after save(), so one of one means the file is in place.
    if (control.progress)
        control.progress(1, 1);
}

} // namespace brevant::PrintExporter
