// PDF files as the placed-PDF import reads them, with the installed converter rebuilding
// the pages. The import refuses with one of its sentences, or gives a document within
// every limit: 1 to 128 pages of 1 to 20,000 points, each with its reference picture of
// at most 4,096 pixels a side whose PNG has the stated size and fits the budgets, layers
// only on the pages that hide their picture, and a report that counts them.
#include "core/BrevantError.h"
#include "output/PlacedPdf.h"

#include <QApplication>
#include <QImage>
#include <QSet>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    return 0;
}

namespace {

const QSet<QString>& sentences()
{
    static const QSet<QString> all{
        QStringLiteral("Choose an unlocked PDF or PDF-compatible Illustrator file with up to 128 pages."),
        QStringLiteral("Unreadable PDF page."),
        QStringLiteral("Invalid PDF page dimensions."),
        QStringLiteral("Cannot allocate PDF preview."),
        QStringLiteral("The rendered PDF is too large to embed. Import fewer pages."),
    };
    return all;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    InterchangeImport imported;
    try {
        imported = AdobeInterchange::placedPDF(bytes, QStringLiteral("fuzz.pdf"));
    } catch (const BrevantError& error) {
        check(sentences().contains(error.message()));
        return 0;
    }
    const QJsonObject& document = imported.document;
    const int pages = imported.report.counts.pages;
    check(pages >= 1 && pages <= PlacedPdf::kMaxPages);
    qint64 pngTotal = 0;
    int layers = 0;
    for (int n = 1; n <= pages; ++n) {
        const QString id = QStringLiteral("pdf_%1").arg(n);
        const QJsonObject page = document.value(id).toObject();
        const double width = page.value(u"width").toDouble(), height = page.value(u"height").toDouble();
        check(page.value(u"kind").toString() == u"page");
        check(width >= PlacedPdf::kMinSide && width <= PlacedPdf::kMaxSide);
        check(height >= PlacedPdf::kMinSide && height <= PlacedPdf::kMaxSide);
        const QJsonObject art = document.value(id + QStringLiteral("_art")).toObject();
        const int pixelWidth = art.value(u"naturalWidth").toInt(), pixelHeight = art.value(u"naturalHeight").toInt();
        check(pixelWidth >= 1 && pixelHeight >= 1 && std::max(pixelWidth, pixelHeight) <= PlacedPdf::kMaxPixels);
        const QString source = art.value(u"src").toString();
        check(source.startsWith(u"data:image/png;base64,"));
        const QByteArray png = QByteArray::fromBase64(source.mid(22).toLatin1());
        check(png.size() <= PlacedPdf::kPagePngLimit);
        pngTotal += png.size();
        check(QImage::fromData(png, "PNG").size() == QSize(pixelWidth, pixelHeight));
        int pageLayers = 0;
        while (document.contains(id + QStringLiteral("_path_%1").arg(pageLayers)))
            ++pageLayers;
        check(art.contains(u"hidden") == (pageLayers > 0));
        layers += pageLayers;
    }
    check(pngTotal <= PlacedPdf::kPngBudget);
    check(!document.contains(QStringLiteral("pdf_%1").arg(pages + 1)));
    check(document.size() == 1 + 2 * pages + layers);
    check(imported.report.counts.objects == pages + layers);
    check(imported.report.issues.size() == 1 && imported.report.issues.first().isLoss());
    check(imported.report.issues.first().message.startsWith(QString::number(layers) + QStringLiteral(" editable")));
    return 0;
}
