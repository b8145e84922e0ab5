// Content-stream bytes: normalised into operator text, which is ASCII or nothing, and
// placed as the content of a one-page PDF (with a font and an ICC-based colour space to
// name) that the placed-PDF import reads with the installed converter: a readable page
// is never refused, and its layers, if any, are counted in the report.
#include "core/BrevantError.h"
#include "output/PlacedPdf.h"
#include "output/SmallPdf.h"

#include <QApplication>

#include <lcms2.h>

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

QByteArray srgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<QByteArray> text = PlacedPdf::normalisedStream(bytes))
        for (const char c : *text)
            if (static_cast<unsigned char>(c) >= 128)
                std::abort();

    static const QByteArray profile = srgbProfile();
    const QByteArray resources = "/MediaBox [0 0 40 30] /Resources << /Font << /F1 "
                                 + QByteArray::number(testing::extraNumber(1, 0)) + " 0 R >> /ColorSpace << /CS0 "
                                 + "[/ICCBased " + QByteArray::number(testing::extraNumber(1, 1)) + " 0 R] >> >>";
    const QByteArray pdf = testing::smallPdf(
        {{bytes, resources, {}}}, {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                   testing::streamObject(profile, "/N 3")});
    try {
        const InterchangeImport imported = AdobeInterchange::placedPDF(pdf, QStringLiteral("content.pdf"));
        int layers = 0;
        while (imported.document.contains(QStringLiteral("pdf_1_path_%1").arg(layers)))
            ++layers;
        if (imported.report.counts.pages != 1 || imported.report.counts.objects != 1 + layers)
            std::abort();
    } catch (const BrevantError&) {
        // The page itself is always readable: only its content varies.
        std::abort();
    }
    return 0;
}
