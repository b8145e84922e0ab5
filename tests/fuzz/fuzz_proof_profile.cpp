// Colour profile files as the production sheet's Colour section loads them: any bytes.
// A profile is kept only when its header names CMYK and Little CMS makes both preview
// transforms; a kept one previews an 8 × 8 picture on every plate as an image of that size,
// and a refusal is the section's sentence.
#include "output/ProcessProof.h"

#include "core/BrevantError.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::shared_ptr<const ProofProfile> profile = ProofProfile::load(bytes);
    if (!profile)
        return 0;
    if (bytes.mid(16, 4) != "CMYK" || profile->bytes() != bytes)
        std::abort();
    QImage source(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int alpha = (x * 8 + y) * 4;
            source.setPixel(x, y, qPremultiply(qRgba(x * 32, y * 32, 255 - x * 16, alpha)));
        }
    for (int plate = -1; plate <= ProcessProof::kPlates; ++plate) {
        try {
            const QImage image = ProcessProof::image(source, profile.get(), plate, plate % 2 == 0);
            if (plate < 0 || plate >= ProcessProof::kPlates || image.size() != source.size())
                std::abort();
        } catch (const BrevantError& error) {
            if ((plate >= 0 && plate < ProcessProof::kPlates)
                || error.message() != QStringLiteral("Choose a supported CMYK printer profile."))
                std::abort();
        }
    }
    return 0;
}
