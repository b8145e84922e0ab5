// The print PDF of a node table as documents and peers hand it over: the input's first byte
// picks the export options (none, a paper preset, bleed, press, a resolution), the rest is
// the JSON text of the table. Building refuses with a sentence or gives a whole PDF with one
// page per printable page; the options' pixel size and validation never fail otherwise.
#include "output/DocumentPrint.h"

#include "core/BrevantError.h"
#include "output/PrintExport.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QApplication>
#include <QJsonDocument>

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

    std::optional<ExportOptions> options;
    if (pick & 1) {
        options.emplace();
        static const char* papers[] = {"A4", "current", "Letter", "letter"};
        options->paper = QString::fromLatin1(papers[(pick >> 1) & 3]);
        options->landscape = pick & 8;
        options->includeBleed = pick & 16;
        options->press = pick & 32;
        options->allowComposite = pick & 64;
        options->dpi = pick & 128 ? 72 : 150;
        options->kind = pick & 64 ? ExportKind::png : ExportKind::pdf;
    }
    const QList<ArtworkPrintPDF::Page> pages = ArtworkPrintPDF::pages(document);
    for (const ArtworkPrintPDF::Page& page : pages) {
        if (options) {
            const ExportPixels pixels = options->pixels(page.node);
            (void)pixels;
            try {
                options->validate(page.node);
            } catch (const BrevantError& error) {
                if (!error.message().startsWith(u"This size exceeds") && !error.message().startsWith(u"Choose your"))
                    std::abort();
            }
        }
    }
    if (pages.size() > 4)
        return 0; // each page may composite at 300 ppi
    try {
        const QByteArray pdf = ArtworkPrintPDF::make(document, QStringLiteral("Fuzz"), options);
        if (pages.isEmpty() || !pdf.startsWith("%PDF-1.7\n") || !pdf.endsWith("%%EOF\n"))
            std::abort();
        if (pdf.count("/Type /Page /Parent") != pages.size())
            std::abort();
    } catch (const BrevantError& error) {
        if (error.message().isEmpty())
            std::abort();
    }
    return 0;
}
