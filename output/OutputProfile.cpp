#include "output/OutputProfile.h"

#include "core/BrevantError.h"

#include <QFile>
#include <QFileInfo>

#include <lcms2.h>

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
