// Colour profile files as the export sheet's profile chooser reads them: any bytes, once
// from memory and once from a file. A profile is accepted only when its header names the
// CMYK colour space and Little CMS makes a transform from sRGB into it; one that such a
// transform takes into finite inks is not refused; both ways agree, and a refusal is the
// chooser's sentence.
#include "output/OutputProfile.h"

#include "core/BrevantError.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

// Whether Little CMS converts sRGB into the profile, and into finite inks in doubles.
struct Verdict {
    bool converts = false;
    bool finite = false;
};

Verdict littleCms(const QByteArray& bytes)
{
    Verdict verdict;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    if (!profile)
        return verdict;
    if (cmsGetColorSpace(profile) == cmsSigCmykData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (cmsHTRANSFORM bytesWise = cmsCreateTransform(srgb, TYPE_RGB_8, profile, TYPE_CMYK_8,
                                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE)) {
            verdict.converts = true;
            cmsDeleteTransform(bytesWise);
        }
        if (cmsHTRANSFORM exact = cmsCreateTransform(srgb, TYPE_RGB_DBL, profile, TYPE_CMYK_DBL,
                                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE)) {
            const std::array<double, 9> rgb{0, 0, 0, 1, 1, 1, 0.2, 0.5, 0.8};
            std::array<double, 12> inks{};
            cmsDoTransform(exact, rgb.data(), inks.data(), 3);
            verdict.finite = true;
            for (const double ink : inks)
                verdict.finite = verdict.finite && std::isfinite(ink);
            cmsDeleteTransform(exact);
        }
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(profile);
    return verdict;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool cmyk = OutputProfile::isCMYK(bytes);
    const Verdict verdict = bytes.isEmpty() ? Verdict{} : littleCms(bytes);
    if (cmyk && (bytes.mid(16, 4) != "CMYK" || !verdict.converts))
        std::abort();
    if (!cmyk && verdict.converts && verdict.finite)
        std::abort();
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return 0;
    try {
        if (OutputProfile::read(file.fileName()) != bytes || !cmyk)
            std::abort();
    } catch (const BrevantError& error) {
        if (cmyk || error.message() != QStringLiteral("Choose a CMYK output profile."))
            std::abort();
    }
    return 0;
}
