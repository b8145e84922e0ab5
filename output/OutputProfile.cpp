#include "output/OutputProfile.h"

#include "core/BrevantError.h"

#include <QFile>
#include <QFileInfo>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace brevant {

using Qt::StringLiterals::operator""_s;

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// A header names its colour space before any tag is read; only converting colours reads
// the tables a press reader will use. Relative colorimetric is the intent a PDF reader
// applies to an output intent when the file names none.
bool convertsFromSRGB(cmsHPROFILE cmyk)
{
    const Profile srgb(cmsCreate_sRGBProfileTHR(nullptr));
    if (!srgb)
        return false;
    const Transform transform(cmsCreateTransformTHR(nullptr, srgb.get(), TYPE_RGB_DBL, cmyk, TYPE_CMYK_DBL,
                                                    INTENT_RELATIVE_COLORIMETRIC,
                                                    cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
    if (!transform)
        return false;
    constexpr std::array<double, 18> rgb{0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.2, 0.5, 0.8};
    std::array<double, 24> inks{};
    cmsDoTransform(transform.get(), rgb.data(), inks.data(), cmsUInt32Number(rgb.size() / 3));
    return std::all_of(inks.cbegin(), inks.cend(), [](double ink) { return std::isfinite(ink); });
}

} // namespace

bool OutputProfile::isCMYK(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kLimit)
        return false;
    const Profile profile(cmsOpenProfileFromMemTHR(nullptr, bytes.constData(), cmsUInt32Number(bytes.size())));
    return profile && cmsGetColorSpace(profile.get()) == cmsSigCmykData && convertsFromSRGB(profile.get());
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
    const QString unreadable = u"The profile could not be read."_s;
    const QFileInfo info(path);
    // A pipe or device has no size to check and may never end: it is not read at all.
    if (info.exists() && !info.isFile() && !info.isDir())
        throw BrevantError(unreadable);
    if (!info.isFile() || info.size() > kLimit)
        throw BrevantError(tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(unreadable);
    // The file may have grown since its size was read.
    const QByteArray bytes = file.read(kLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw BrevantError(unreadable);
    if (bytes.size() > kLimit)
        throw BrevantError(tooLarge);
    if (!isCMYK(bytes))
        throw BrevantError(u"Choose a CMYK output profile."_s);
    return bytes;
}

} // namespace brevant
