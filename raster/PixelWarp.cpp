/*
 * Works backwards from the output: for each output pixel a mapping gives the source point that
 * lands there, and a bilinear sampler reads it, so a stretched area gets no holes. Both warps
 * bring the input to premultiplied RGBA, allocate an output of the same size and hand their
 * mapping to one shared row loop. That loop runs on several threads at once, so a mapping may only
 * read what it captures.
 */
#include "raster/PixelWarp.h"

#include "render/WorkerPool.h"

#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace brevant::pixelwarp {

namespace {

// Reads one premultiplied pixel at continuous coordinates whose integers are pixel centres,
// writing the rounded bilinear blend of its four neighbours; neighbours off the image are
// transparent, so edges fade over one pixel instead of smearing.
class Sampler {
public:
    // Keeps a bare pointer into the pixels, so the image must outlive the sampler and have four
    // bytes per pixel.
    explicit Sampler(const QImage& image)
        : m_bits(image.constBits()), m_stride(image.bytesPerLine()), m_width(image.width()), m_height(image.height())
    {
    }

    void sample(double x, double y, uchar* out) const
    {
        // Far-off points (beyond a fold, or not finite) read nothing; the bound keeps the
        // casts below defined.
        if (!(x > -1 && y > -1 && x < m_width && y < m_height)) {
            std::memset(out, 0, 4);
            return;
        }
        // Floor, not a cast, which would round towards zero: x = -0.25 must give x0 = -1 and fx =
        // 0.75, so that column 0 gets weight 0.75 and the missing column the rest.
        const double fx0 = std::floor(x), fy0 = std::floor(y);
        const int x0 = int(fx0), y0 = int(fy0);
        const float fx = float(x - fx0), fy = float(y - fy0);
        const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        float sum[4] = {0, 0, 0, 0};
        for (int corner = 0; corner < 4; ++corner) {
            const int px = x0 + (corner & 1), py = y0 + (corner >> 1);
            if (px < 0 || py < 0 || px >= m_width || py >= m_height || weights[corner] == 0)
                continue;
            const uchar* p = m_bits + qsizetype(py) * m_stride + qsizetype(px) * 4;
            for (int c = 0; c < 4; ++c)
                sum[c] += weights[corner] * float(p[c]);
        }
        // Rounding is monotonic, so no colour ends above its alpha.
        for (int c = 0; c < 4; ++c)
            out[c] = uchar(std::min(255.0f, sum[c] + 0.5f));
    }

private:
    const uchar* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
};

// A null input comes out null, which both warps test for afterwards.
QImage premultiplied(const QImage& source)
{
    return source.format() == QImage::Format_RGBA8888_Premultiplied
               ? source
               : source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Fills every row of `out` from the source point each output pixel centre maps back to.
template <typename Map> void warpRows(const QImage& source, QImage& out, const Map& map)
{
    const Sampler sampler(source);
    const int width = out.width();
    parallelFor(out.height(), 8, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uchar* row = out.scanLine(y);
            for (int x = 0; x < width; ++x) {
                double sx, sy;
                map(x + 0.5, y + 0.5, sx, sy);
                // Mappings count from the image's corner, where the first pixel's centre is 0.5,
                // while the sampler counts from that centre; the two half-pixel shifts make an
                // unchanged mapping hit whole pixels exactly.
                sampler.sample(sx - 0.5, sy - 0.5, row + qsizetype(x) * 4);
            }
        }
    });
}

} // namespace

double clampedAmount(double amount)
{
    return std::isnan(amount) ? amount : std::clamp(amount, -amountLimit, amountLimit);
}

QImage perspective(const QImage& input, double amount)
{
    const QImage source = premultiplied(input);
    const double w = source.width(), h = source.height();
    // With w = 400 and amount 0.5, d is 100: the top edge runs from 100 to 300 and the bottom from
    // -100 to 500. The clamp keeps the top at least a quarter of the width.
    const double d = clampedAmount(amount) * w * 0.5;
    QTransform forward;
    if (source.isNull()
        || !QTransform::quadToQuad(QPolygonF({{0, 0}, {w, 0}, {w, h}, {0, h}}),
                                   QPolygonF({{d, 0}, {w - d, 0}, {w + d, h}, {-d, h}}), forward))
        return {};
    bool invertible = false;
    const QTransform inverse = forward.inverted(&invertible);
    if (!invertible)
        return {};
    QImage out(source.size(), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};
    const double m11 = inverse.m11(), m12 = inverse.m12(), m13 = inverse.m13();
    const double m21 = inverse.m21(), m22 = inverse.m22(), m23 = inverse.m23();
    const double m31 = inverse.m31(), m32 = inverse.m32(), m33 = inverse.m33();
    warpRows(source, out, [&](double x, double y, double& sx, double& sy) {
        // The projective divisor, which varies across the output and has to be divided out per
        // pixel.
        const double q = m13 * x + m23 * y + m33;
        // Behind the horizon nothing of the source shows.
        if (!(q > 0)) {
            // Any point at or below -1 after the half-pixel shift makes the sampler write
            // transparent.
            sx = sy = -2;
            return;
        }
        sx = (m11 * x + m21 * y + m31) / q;
        sy = (m12 * x + m22 * y + m32) / q;
    });
    return out;
}

QImage bulge(const QImage& input, double amount)
{
    const QImage source = premultiplied(input);
    if (source.isNull())
        return {};
    QImage out(source.size(), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};
    const double s = clampedAmount(amount);
    const double cx = source.width() * 0.5, cy = source.height() * 0.5;
    const double r = std::min(source.width(), source.height()) * 0.5;
    const double r2 = r * r;
    warpRows(source, out, [&](double x, double y, double& sx, double& sy) {
        const double vx = x - cx, vy = y - cy;
        const double d2 = vx * vx + vy * vy;
        // At the rim t is 0 and the factor 1, so the warped disc joins the untouched rest without
        // a seam.
        if (d2 >= r2) {
            sx = x;
            sy = y;
            return;
        }
        const double t = 1 - d2 / r2;
        // With s = 0.5, halfway out, t = 0.75 and the factor is 0.71875, so the pixel shows the
        // source from about 0.36 r; at the centre the factor is 0.5, a twofold enlargement.
        const double factor = 1 - s * t * t;
        sx = cx + vx * factor;
        sy = cy + vy * factor;
    });
    return out;
}

} // namespace brevant::pixelwarp
