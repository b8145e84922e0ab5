// A node table's JSON text as documents and peers hand it over, exported as SVG: the input's
// first byte picks the sheet (millimetres) and the pad of the fitting. The exporter refuses
// with a sentence or gives well-formed markup with one svg root; fitting never changes the
// table it is given, and gives the page the sheet's size.
#include "output/PrintExport.h"
#include "output/SVGExport.h"

#include "core/BrevantError.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QApplication>
#include <QJsonDocument>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    PageRenderer::setDefaultServices(rendererServices());
    return 0;
}

namespace {

// Well-formed XML whose one root is the svg element.
bool wellFormed(const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    int roots = 0, depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (depth == 0 && (++roots > 1 || reader.name() != u"svg"))
                return false;
            ++depth;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    return !reader.hasError() && roots == 1;
}

void exportPage(const QJsonObject& document, const QString& pageID, QSizeF sheet)
{
    try {
        const QByteArray svg = SVGExporter::data(document, pageID, sheet);
        if (!wellFormed(svg))
            std::abort();
    } catch (const BrevantError& error) {
        if (error.message().isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 20000)
        return 0;
    const uint8_t pick = data[0];
    const QJsonDocument parsed =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    if (!parsed.isObject())
        return 0;
    const QJsonObject document = parsed.object();
    QString pageID = QStringLiteral("p");
    for (auto it = document.constBegin(); it != document.constEnd(); ++it)
        if (it->toObject().value(u"kind").toString() == u"page") {
            pageID = it.key();
            break;
        }

    // The page as it is, then fitted onto a sheet as the export writer does.
    exportPage(document, pageID, {210, 297});
    const QSizeF sheet(10 + (pick & 15) * 20, 10 + (pick >> 4) * 20);
    const double pad = (pick & 3) * 1.5;
    const QJsonObject before = document;
    try {
        const QJsonObject fitted = PrintExporter::fittedDocument(document, pageID, sheet * 2, pad);
        if (document != before)
            std::abort();
        if (document.contains(pageID)) {
            const QJsonObject page = fitted.value(pageID).toObject();
            if (page.value(u"width").toDouble() != sheet.width() * 2
                || page.value(u"height").toDouble() != sheet.height() * 2
                || !fitted.contains(u"export-paper-background"))
                std::abort();
        }
        exportPage(fitted, pageID, sheet);
    } catch (const BrevantError& error) {
        if (error.message() != u"The page could not be rendered at this size.")
            std::abort();
    }
    return 0;
}
