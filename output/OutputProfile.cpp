#include "output/OutputProfile.h"

#include "core/BrevantError.h"

#include <QFile>
#include <QFileInfo>

#include <lcms2.h>

#include <algorithm>

namespace brevant {

using Qt::StringLiterals::operator""_s;

bool OutputProfile::isCMYK(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kLimit)
        return false;
    cmsHPROFILE profile = cmsOpenProfileFromMemTHR(nullptr, bytes.constData(), cmsUInt32Number(bytes.size()));
    if (!profile)
        return false;
    const bool cmyk = cmsGetColorSpace(profile) == cmsSigCmykData;
    cmsCloseProfile(profile);
    return cmyk;
}

QList<std::array<double, 4>> OutputProfile::inks(const QByteArray& profile, const QList<QColor>& colours)
{
    const BrevantError refused(u"The output profile cannot convert colours."_s);
    if (!isCMYK(profile))
        throw refused;
    cmsHPROFILE output = cmsOpenProfileFromMemTHR(nullptr, profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(nullptr);
    cmsHTRANSFORM transform = output && srgb
                                  ? cmsCreateTransformTHR(nullptr, srgb, TYPE_RGB_DBL, output, TYPE_CMYK_DBL,
                                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION)
                                  : nullptr;
    if (srgb)
        cmsCloseProfile(srgb);
    if (output)
        cmsCloseProfile(output);
    if (!transform)
        throw refused;
    QList<std::array<double, 4>> out;
    out.reserve(colours.size());
    for (const QColor& colour : colours) {
        const QColor rgb = colour.toRgb();
        const double in[3] = {rgb.redF(), rgb.greenF(), rgb.blueF()};
        double ink[4] = {0, 0, 0, 0}; // Little CMS gives floating-point ink in percent
        cmsDoTransform(transform, in, ink, 1);
        std::array<double, 4> values{};
        for (std::size_t i = 0; i < 4; ++i)
            values[i] = std::clamp(ink[i] / 100, 0.0, 1.0);
        out.append(values);
    }
    cmsDeleteTransform(transform);
    return out;
}

QByteArray OutputProfile::read(const QString& path)
{
    const QString tooLarge = u"Choose an ICC profile up to 16 MB."_s;
    const QFileInfo info(path);
    // A pipe or device has no size to check before reading.
    if (!info.isFile() || info.size() > kLimit)
        throw BrevantError(tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(u"The profile could not be read."_s);
    // The file may have grown since its size was read.
    const QByteArray bytes = file.read(kLimit + 1);
    if (bytes.size() > kLimit)
        throw BrevantError(tooLarge);
    if (!isCMYK(bytes))
        throw BrevantError(u"Choose a CMYK output profile."_s);
    return bytes;
}

} // namespace brevant
