#include "output/ProcessProof.h"

#include "core/BrevantError.h"
#include "render/WorkerPool.h"

#include <lcms2.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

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

// Converts a row of four-byte pixels, converting only the first pixel of each run of one
// value. Pages are mostly flat paper and fills, where this skips nearly all of Little CMS's
// work; its transforms are pure per pixel, so the result is that of converting every pixel.
class RunConverter {
public:
    RunConverter(cmsHTRANSFORM transform, qsizetype width)
        : m_transform(transform),
          m_width(width),
          m_unique(std::size_t(width)),
          m_converted(std::size_t(width)),
          m_runs(std::size_t(width))
    {
    }

    void row(const uchar* in, uchar* out)
    {
        qsizetype count = 0;
        for (qsizetype x = 0; x < m_width;) {
            const quint32 value = pixel(in, x);
            qsizetype end = x + 1;
            while (end < m_width && pixel(in, end) == value)
                ++end;
            m_unique[std::size_t(count)] = value;
            m_runs[std::size_t(count)] = end - x;
            ++count;
            x = end;
        }
        if (count == m_width) {
            cmsDoTransform(m_transform, in, out, cmsUInt32Number(m_width));
            return;
        }
        cmsDoTransform(m_transform, m_unique.data(), m_converted.data(), cmsUInt32Number(count));
        uchar* target = out;
        for (qsizetype run = 0; run < count; ++run)
            for (qsizetype i = 0; i < m_runs[std::size_t(run)]; ++i, target += 4)
                std::memcpy(target, &m_converted[std::size_t(run)], 4);
    }

private:
    static quint32 pixel(const uchar* row, qsizetype x)
    {
        quint32 value;
        std::memcpy(&value, row + x * 4, 4);
        return value;
    }

    cmsHTRANSFORM m_transform;
    qsizetype m_width;
    std::vector<quint32> m_unique, m_converted;
    std::vector<qsizetype> m_runs;
};

// A row equal to the one before it: its finished result can be copied.
bool sameRow(const uchar* row, const uchar* previous, qsizetype bytes)
{
    return previous && std::memcmp(row, previous, std::size_t(bytes)) == 0;
}

// The source's inks laid on paper, rows [begin, end) of `rgba` into `out`.
void inkRows(const QImage& rgba, const ProofProfile& profile, bool black, int begin, int end, uchar* out)
{
    const qint64 width = rgba.width();
    RunConverter converter(profile.toInks(), width);
    const uchar* previous = nullptr;
    for (int y = begin; y < end; ++y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* row = out + qint64(y) * width * 4;
        if (sameRow(in, std::exchange(previous, in), width * 4)) {
            std::memcpy(row, row - width * 4, std::size_t(width) * 4);
            continue;
        }
        converter.row(in, row);
        for (qint64 x = 0; x < width; ++x) {
            const uchar* pixel = in + x * 4;
            const uint alpha = pixel[3];
            if (alpha == 255 && !(black && pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0))
                continue;
            uchar* ink = row + x * 4;
            if (alpha == 255) {
                ink[0] = ink[1] = ink[2] = 0;
                ink[3] = 255;
            } else {
                // Paper carries no ink: a partly covered pixel lays its share of it.
                for (int c = 0; c < 4; ++c)
                    ink[c] = uchar((ink[c] * alpha + 127) / 255);
            }
        }
    }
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
    parallelFor(int(height), kRowGrain, [&](int begin, int end) { inkRows(rgba, profile, black, begin, end, out); });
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
        RunConverter converter(profile->fromInks(), width);
        const uchar* previous = nullptr;
        for (int y = begin; y < end; ++y) {
            uchar* out = composite.scanLine(y);
            const uchar* row = in + qint64(y) * width * 4;
            if (sameRow(row, std::exchange(previous, row), qsizetype(width) * 4)) {
                std::memcpy(out, composite.constScanLine(y - 1), std::size_t(width) * 4);
                continue;
            }
            converter.row(row, out);
            for (int x = 0; x < width; ++x)
                out[x * 4 + 3] = 255;
        }
    });
    return composite;
}

} // namespace brevant
