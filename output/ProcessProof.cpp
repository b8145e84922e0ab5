#include "output/ProcessProof.h"

#include "core/BrevantError.h"
#include "render/WorkerPool.h"

#include <lcms2.h>

#include <cstring>
#include <limits>

namespace brevant {

using Qt::StringLiterals::operator""_s;

namespace {

// Rows per chunk: a 1200-pixel row converts in a few microseconds, so chunks of many
// rows keep the pool's hand-offs cheap.
constexpr int kRowGrain = 32;

const QString& refused()
{
    static const QString sentence = u"Choose a supported CMYK printer profile."_s;
    return sentence;
}

// Straight 8-bit RGBA rows, the layout both transforms read and write.
QImage straight(const QImage& source)
{
    return source.format() == QImage::Format_RGBA8888 ? source : source.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

std::shared_ptr<const ProofProfile> ProofProfile::load(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max())
        return nullptr;
    std::shared_ptr<ProofProfile> profile(new ProofProfile);
    // Making a transform precalculates its table, most of a load's time: the two are made
    // at once, each from its own handles, since a profile handle reads its tags lazily.
    parallelFor(2, 1, [&](int begin, int end) {
        for (int way = begin; way < end; ++way) {
            cmsHPROFILE cmyk = cmsOpenProfileFromMemTHR(nullptr, bytes.constData(), cmsUInt32Number(bytes.size()));
            cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(nullptr);
            if (cmyk && srgb && cmsGetColorSpace(cmyk) == cmsSigCmykData) {
                if (way == 0)
                    profile->m_toInks = cmsCreateTransformTHR(nullptr, srgb, TYPE_RGBA_8, cmyk, TYPE_CMYK_8,
                                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
                else
                    profile->m_fromInks = cmsCreateTransformTHR(nullptr, cmyk, TYPE_CMYK_8, srgb, TYPE_RGBA_8,
                                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            }
            if (srgb)
                cmsCloseProfile(srgb);
            if (cmyk)
                cmsCloseProfile(cmyk);
        }
    });
    if (!profile->m_toInks || !profile->m_fromInks)
        return nullptr;
    profile->m_bytes = bytes;
    return profile;
}

ProofProfile::~ProofProfile()
{
    if (m_toInks)
        cmsDeleteTransform(m_toInks);
    if (m_fromInks)
        cmsDeleteTransform(m_fromInks);
}

QByteArray ProcessProof::separate(const QImage& source, const ProofProfile& profile, bool black)
{
    const qint64 width = source.width();
    const qint64 height = source.height();
    if (source.isNull() || width <= 0 || height <= 0 || width * height > std::numeric_limits<int>::max() / 4)
        return {};
    const QImage rgba = straight(source);
    if (rgba.isNull())
        return {};
    QByteArray inks(qsizetype(width * height * 4), Qt::Uninitialized);
    if (inks.size() != width * height * 4)
        return {};
    uchar* out = reinterpret_cast<uchar*>(inks.data());
    parallelFor(int(height), kRowGrain, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uchar* in = rgba.constScanLine(y);
            uchar* row = out + qint64(y) * width * 4;
            cmsDoTransform(profile.toInks(), in, row, cmsUInt32Number(width));
            for (qint64 x = 0; x < width; ++x) {
                const uchar* pixel = in + x * 4;
                uchar* ink = row + x * 4;
                const uint alpha = pixel[3];
                if (black && alpha == 255 && pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) {
                    ink[0] = ink[1] = ink[2] = 0;
                    ink[3] = 255;
                } else if (alpha < 255) {
                    // Paper carries no ink: a partly covered pixel lays its share of it.
                    for (int c = 0; c < 4; ++c)
                        ink[c] = uchar((ink[c] * alpha + 127) / 255);
                }
            }
        }
    });
    return inks;
}

QImage ProcessProof::image(const QImage& source, const ProofProfile* profile, int plate, bool black)
{
    if (!profile || plate < 0 || plate >= kPlates)
        throw BrevantError(refused());
    const QByteArray inks = separate(source, *profile, black);
    if (inks.isEmpty())
        throw BrevantError(refused());
    const int width = source.width();
    const int height = source.height();
    const uchar* in = reinterpret_cast<const uchar*>(inks.constData());
    if (plate > 0) {
        QImage grey(width, height, QImage::Format_Grayscale8);
        if (!grey.isNull()) {
            const int channel = plate - 1;
            parallelFor(height, kRowGrain, [&](int begin, int end) {
                for (int y = begin; y < end; ++y) {
                    const uchar* row = in + qint64(y) * width * 4 + channel;
                    uchar* out = grey.scanLine(y);
                    for (int x = 0; x < width; ++x)
                        out[x] = uchar(255 - row[qint64(x) * 4]);
                }
            });
            return grey;
        }
    }
    // Qt has no CMYK image to show, so the composite is shown as its inks look in sRGB.
    QImage composite(width, height, QImage::Format_RGBX8888);
    if (composite.isNull())
        throw BrevantError(u"Cannot render proof."_s);
    parallelFor(height, kRowGrain, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uchar* out = composite.scanLine(y);
            cmsDoTransform(profile->fromInks(), in + qint64(y) * width * 4, out, cmsUInt32Number(width));
            for (int x = 0; x < width; ++x)
                out[x * 4 + 3] = 255;
        }
    });
    return composite;
}

} // namespace brevant
