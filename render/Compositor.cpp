/*
 * Moves, crops, resamples and blends premultiplied 32-bit images that each carry an origin on a
 * shared pixel plane. transformed() builds a Sampler, which either recognises a plain copy or
 * prepares an inverse mapping, and then has parallel tasks fill the rows of the result from it.
 * The blends first cut their output to the bounds and the area the inputs can affect, then mix row
 * by row, in linear light where colours really mix. An empty image stands both for nothing to draw
 * and for a failed allocation, so callers handle the two alike.
 */
#include "render/Compositor.h"

#include "render/PixelOps.h"
#include "render/WorkerPool.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace brevant {

using namespace pixel;

// The code below reads every row as 32-bit premultiplied words, so any other format is converted
// here, once. A matching image is only shared, not copied.
RenderImage::RenderImage(const QImage& pixels, QPoint origin)
    : m_pixels(pixels.format() == QImage::Format_ARGB32_Premultiplied
                   ? pixels
                   : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
      m_origin(origin)
{
}

RenderImage RenderImage::moved(QPoint delta) const
{
    // The copy shares its pixels with this image through QImage; only the origin differs.
    RenderImage r = *this;
    r.m_origin += delta;
    return r;
}

uint32_t RenderImage::pixelAt(int x, int y) const
{
    if (isEmpty())
        return 0;
    x -= m_origin.x();
    y -= m_origin.y();
    if (x < 0 || y < 0 || x >= m_pixels.width() || y >= m_pixels.height())
        return 0;
    return reinterpret_cast<const uint32_t*>(m_pixels.constScanLine(y))[x];
}

QImage RenderImage::toImage(const QRect& rect) const
{
    QImage out(rect.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(0);
    // Where the two do not meet, the intersection is a null rectangle whose bottom lies above its
    // top, so the loop does not run and the result stays transparent.
    const QRect both = rect & extent();
    for (int y = both.top(); y <= both.bottom(); ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(m_pixels.constScanLine(y - m_origin.y()));
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y - rect.y()));
        std::memcpy(dst + (both.x() - rect.x()), src + (both.x() - m_origin.x()), size_t(both.width()) * 4);
    }
    return out;
}

RenderImage RenderImage::blank(const QRect& rect)
{
    if (rect.isEmpty())
        return {};
    QImage img(rect.size(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return {};
    img.fill(0);
    return RenderImage(img, rect.topLeft());
}

namespace {

// Well inside the range of int, since converting a double beyond that range is undefined.
constexpr double kPlaneLimit = 1 << 30;

int clampCoord(double v)
{
    // NaN is not less than 0, so it lands on the positive limit together with +infinity.
    if (!std::isfinite(v))
        return v < 0 ? -int(kPlaneLimit) : int(kPlaneLimit);
    return int(std::clamp(v, -kPlaneLimit, kPlaneLimit));
}

// Rows are split in bands of about this many pixels per task.
int rowGrain(int width) { return std::max(1, 16384 / std::max(1, width)); }

// Box-filtered halving; odd edges count the missing pixels as transparent, which is
// what they are.
QImage halve(const QImage& src)
{
    // Rounded up so that an odd last column or row is kept: a width of 5 gives 3, and the last
    // output column averages source column 4 with a missing one.
    const int w = (src.width() + 1) / 2, h = (src.height() + 1) / 2;
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    const int sw = src.width(), sh = src.height();
    parallelFor(h, rowGrain(w * 4), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto* r0 = reinterpret_cast<const uint32_t*>(src.constScanLine(2 * y));
            const auto* r1 = 2 * y + 1 < sh ? reinterpret_cast<const uint32_t*>(src.constScanLine(2 * y + 1)) : nullptr;
            auto* d = reinterpret_cast<uint32_t*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int xa = 2 * x, xb = 2 * x + 1;
                uint32_t p[4] = {r0[xa], xb < sw ? r0[xb] : 0u, r1 ? r1[xa] : 0u, r1 && xb < sw ? r1[xb] : 0u};
                uint32_t res = 0;
                for (int c = 0; c < 32; c += 8) {
                    const uint32_t s =
                        ((p[0] >> c) & 255) + ((p[1] >> c) & 255) + ((p[2] >> c) & 255) + ((p[3] >> c) & 255);
                    // Adding 2 rounds to nearest: four bytes of 255 sum to 1020, and 1022 >> 2 is
                    // 255 again. Every channel is rounded alike, so no colour ends up above its
                    // alpha.
                    res |= ((s + 2) >> 2) << c;
                }
                d[x] = res;
            }
        }
    });
    return out;
}

// Plain view of a source image for the inner loops (no QImage calls per pixel).
struct Pixels {
    // Borrowed from the QImage, which must outlive the view and stay unchanged. The stride counts
    // pixels, not bytes.
    const uint32_t* bits = nullptr;
    qsizetype stride = 0;
    int w = 0, h = 0;

    explicit Pixels(const QImage& img)
        : bits(reinterpret_cast<const uint32_t*>(img.constBits())),
          stride(img.bytesPerLine() / 4),
          w(img.width()),
          h(img.height())
    {
    }
    // Null for a row outside the image; callers treat such a row as transparent.
    const uint32_t* line(int y) const { return y >= 0 && y < h ? bits + y * stride : nullptr; }
    uint32_t at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? bits[y * stride + x] : 0u; }
};

// Bilinear sample at source pixel coordinates (pixel centres at integers).
inline uint32_t bilinear(const Pixels& img, double u, double v)
{
    // floor, not a cast, so that positions left of the first pixel work: u = −0.25 gives x0 = −1
    // and wx = 192, three quarters of the weight on column 0. Rounding can bring a weight up to
    // 256, which means the next pixel alone.
    const double fu = std::floor(u), fv = std::floor(v);
    const int x0 = int(fu), y0 = int(fv);
    const uint32_t wx = uint32_t((u - fu) * 256.0 + 0.5), wy = uint32_t((v - fv) * 256.0 + 0.5);
    uint32_t p00, p10, p01, p11;
    // With all four taps inside the image they are read directly; at the edges at() supplies
    // transparent pixels.
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < img.w && y0 + 1 < img.h) {
        const uint32_t* r = img.bits + y0 * img.stride + x0;
        p00 = r[0];
        p10 = r[1];
        p01 = r[img.stride];
        p11 = r[img.stride + 1];
    } else {
        p00 = img.at(x0, y0);
        p10 = img.at(x0 + 1, y0);
        p01 = img.at(x0, y0 + 1);
        p11 = img.at(x0 + 1, y0 + 1);
    }
    return interpolate4(p00, p10, p01, p11, wx, wy);
}

// One row of a fractional translation: both weights are the same for every pixel.
// Output pixel x reads source columns x + sx and x + sx + 1 of rows a and b.
__attribute__((target_clones("avx2", "default"))) void
translatedRow(const uint32_t* a, const uint32_t* b, int width, int sx, uint32_t wx, uint32_t wy, uint32_t* out, int n)
{
    if (!a && !b) {
        std::fill(out, out + n, 0u);
        return;
    }
    const auto tap = [&](const uint32_t* row, int i) { return row && i >= 0 && i < width ? row[i] : 0u; };
    // Interior: both columns inside the source.
    const int first = std::clamp(-sx, 0, n), last = std::clamp(width - 1 - sx, first, n);
    // Columns before first and from last on have a tap outside the source. With sx = −2, width =
    // 10 and n = 20, first is 2 and last is 11: output 10 still reads columns 8 and 9, while
    // output 11 would need column 10.
    for (int x = 0; x < first; ++x)
        out[x] = interpolate4(tap(a, x + sx), tap(a, x + sx + 1), tap(b, x + sx), tap(b, x + sx + 1), wx, wy);
    if (last > first) {
        // Channel by channel in 16-bit arithmetic (weights sum to 256, so no sum passes
        // 65,280), which vectorises on every x86-64.
        const uint16_t w0 = uint16_t(256 - wx), w1 = uint16_t(wx), v0 = uint16_t(256 - wy), v1 = uint16_t(wy);
        // Counted in bytes: byte i + 4 is the same channel one pixel to the right, and last is
        // chosen so that this stays within the row.
        const int count = (last - first) * 4;
        auto* o = reinterpret_cast<uint8_t*>(out + first);
        const auto* ta = a ? reinterpret_cast<const uint8_t*>(a + sx + first) : nullptr;
        const auto* tb = b ? reinterpret_cast<const uint8_t*>(b + sx + first) : nullptr;
        if (ta && tb) {
            for (int i = 0; i < count; ++i) {
                // Each product is truncated to 16 bits on purpose: it fits, and saying so
                // lets the compiler use 16-bit lanes.
                const uint16_t top = uint16_t(uint16_t(uint16_t(ta[i] * w0) + uint16_t(ta[i + 4] * w1)) >> 8);
                const uint16_t bottom = uint16_t(uint16_t(uint16_t(tb[i] * w0) + uint16_t(tb[i + 4] * w1)) >> 8);
                o[i] = uint8_t(uint16_t(uint16_t(top * v0) + uint16_t(bottom * v1)) >> 8);
            }
        } else {
            // Only one row exists, at the top or bottom edge of the source. The missing row counts
            // as transparent, so the other is scaled by its own weight, v0 for a and v1 for b.
            const uint8_t* t = ta ? ta : tb;
            const uint16_t v = ta ? v0 : v1;
            for (int i = 0; i < count; ++i) {
                const uint16_t h = uint16_t(uint16_t(uint16_t(t[i] * w0) + uint16_t(t[i + 4] * w1)) >> 8);
                o[i] = uint8_t(uint16_t(h * v) >> 8);
            }
        }
    }
    for (int x = last; x < n; ++x)
        out[x] = interpolate4(tap(a, x + sx), tap(a, x + sx + 1), tap(b, x + sx), tap(b, x + sx + 1), wx, wy);
}

inline float cubicWeight(float t)
{
    // Catmull-Rom (a = -0.5)
    t = std::fabs(t);
    // The four weights of a sample sum to 1. Halfway between two pixels the distances are 1.5,
    // 0.5, 0.5 and 1.5, giving −0.0625, 0.5625, 0.5625 and −0.0625.
    if (t < 1.f)
        return (1.5f * t - 2.5f) * t * t + 1.f;
    if (t < 2.f)
        return ((-0.5f * t + 2.5f) * t - 4.f) * t + 2.f;
    return 0.f;
}

inline uint32_t bicubic(const Pixels& img, double u, double v)
{
    const double fu = std::floor(u), fv = std::floor(v);
    const int x0 = int(fu), y0 = int(fv);
    const float tx = float(u - fu), ty = float(v - fv);
    float wx[4], wy[4];
    // Entry i belongs to the pixel at x0 + i − 1, so the four taps run from one pixel before the
    // floor to two after it.
    for (int i = 0; i < 4; ++i) {
        wx[i] = cubicWeight(tx - float(i - 1));
        wy[i] = cubicWeight(ty - float(i - 1));
    }
    float acc[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const int y = y0 + j - 1;
        const uint32_t* row = img.line(y);
        // Taps outside the image add nothing and the other weights are not scaled up to make good,
        // so edges fade to transparent.
        if (!row)
            continue;
        for (int i = 0; i < 4; ++i) {
            const int x = x0 + i - 1;
            if (x < 0 || x >= img.w)
                continue;
            const uint32_t p = row[x];
            const float w = wx[i] * wy[j];
            acc[0] += w * float(p & 255);
            acc[1] += w * float((p >> 8) & 255);
            acc[2] += w * float((p >> 16) & 255);
            acc[3] += w * float(p >> 24);
        }
    }
    // The negative weights can push sums below 0 or above 255 next to sharp edges. Limiting each
    // colour to the clamped alpha keeps the pixel validly premultiplied.
    const float a = std::clamp(acc[3], 0.f, 255.f);
    auto ch = [&](float c) { return uint32_t(std::clamp(c, 0.f, a) + 0.5f); };
    return ch(acc[0]) | (ch(acc[1]) << 8) | (ch(acc[2]) << 16) | (uint32_t(a + 0.5f) << 24);
}

} // namespace

QRect pixelCover(const QRectF& r)
{
    if (r.isEmpty() && !(r.width() > 0 && r.height() > 0))
        return {};
    // A pixel belongs to the rectangle when its centre does, with the left and top edges included
    // and the right and bottom ones not. From 0.5 to 2.5 this takes pixels 0 and 1: centre 0.5
    // counts, centre 2.5 does not. Rectangles that share an edge thus do not both claim a pixel
    // along it.
    const int x0 = clampCoord(std::ceil(r.left() - 0.5)), x1 = clampCoord(std::ceil(r.right() - 0.5));
    const int y0 = clampCoord(std::ceil(r.top() - 0.5)), y1 = clampCoord(std::ceil(r.bottom() - 0.5));
    if (x1 <= x0 || y1 <= y0)
        return {};
    // QRect's corner form includes its last pixel, hence the −1.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

RenderImage solidImage(const QColor& color, const QRect& rect)
{
    if (rect.isEmpty())
        return {};
    QImage img(rect.size(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return {};
    // fill() stores the number as it is for this format, so the colour has to be premultiplied
    // first.
    img.fill(qPremultiply(color.rgba()));
    return RenderImage(img, rect.topLeft());
}

RenderImage roundedRectImage(const QRectF& extent, double radius, const QColor& color)
{
    // Rounded outwards, so that pixels the edge covers only in part exist to receive antialiased
    // coverage.
    const QRect rect = extent.toAlignedRect();
    if (rect.isEmpty())
        return {};
    RenderImage out = RenderImage::blank(rect);
    if (out.isEmpty())
        return {};
    QPainter p(&out.pixels());
    p.setRenderHint(QPainter::Antialiasing);
    // Lets the path below stay in plane coordinates, fractions included.
    p.translate(-rect.topLeft());
    QPainterPath path;
    // At most half the shorter side: a 100 by 40 rectangle with a radius of 50 is drawn with 20.
    const double r = std::clamp(radius, 0.0, std::min(extent.width(), extent.height()) / 2);
    path.addRoundedRect(extent, r, r);
    p.fillPath(path, color);
    return out;
}

RenderImage crop(const RenderImage& image, const QRect& rect)
{
    const QRect both = image.extent() & rect;
    if (both.isEmpty())
        return {};
    // Nothing is cut off, so the result shares its pixels with the input; blend() has to detach it
    // before writing.
    if (both == image.extent())
        return image;
    return RenderImage(image.pixels().copy(both.translated(-image.origin())), both.topLeft());
}

// Chooses between two modes: a whole-pixel copy described by m_shift, or resampling through
// m_inverse, which leads from the plane back to the source. On the returns that leave m_src null
// there is nothing to sample, and row() then yields transparent pixels.
Sampler::Sampler(const RenderImage& image, const QTransform& transform, Sampling sampling) : m_sampling(sampling)
{
    if (image.isEmpty() || !transform.isInvertible())
        return;
    // Document values can be anything: a transform that is not finite draws nothing.
    for (double m : {transform.m11(), transform.m12(), transform.m13(), transform.m21(), transform.m22(),
                     transform.m23(), transform.dx(), transform.dy(), transform.m33()})
        if (!std::isfinite(m))
            return;
    m_src = image.pixels();
    // The transform types are ordered, so this takes in the identity as well as pure translations.
    if (transform.type() <= QTransform::TxTranslate) {
        const double dx = transform.dx(), dy = transform.dy();
        if (dx == std::round(dx) && dy == std::round(dy) && std::fabs(dx) < kPlaneLimit
            && std::fabs(dy) < kPlaneLimit) {
            m_shift = image.origin() + QPoint(int(dx), int(dy));
            m_integral = true;
            m_bounds = QRect(m_shift, m_src.size());
            return;
        }
        // A translation whose bilinear weights round to whole pixels (a position that is
        // a whole pixel but for the error of its arithmetic) gives the very pixels of a
        // copy, so it is copied.
        const double tx = image.origin().x() + dx, ty = image.origin().y() + dy;
        // Computes the weight just as the sampling code would. For t = 3.001, u is −3.001, its
        // fraction 0.999 and the weight 256, so a single pixel is read; for t = 3.01 the weight is
        // 253 and two pixels really mix.
        const auto whole = [](double t) {
            const double u = -t;
            const uint32_t w = uint32_t((u - std::floor(u)) * 256.0 + 0.5);
            return w == 0 || w == 256;
        };
        // Bilinear only: the bicubic weights use the fraction itself, not steps of 1/256, so there
        // a tiny offset can still change pixels.
        if (sampling == Sampling::bilinear && std::fabs(tx) < kPlaneLimit && std::fabs(ty) < kPlaneLimit && whole(tx)
            && whole(ty)) {
            m_shift = QPoint(int(std::lround(tx)), int(std::lround(ty)));
            m_integral = true;
            m_bounds = QRect(m_shift, m_src.size());
            return;
        }
    }
    // Source pixel coordinates to the plane.
    QTransform toPlane = QTransform::fromTranslate(image.origin().x(), image.origin().y()) * transform;
    if (sampling == Sampling::high) {
        // Prefilter downscales so that at most two source pixels meet one output pixel.
        auto scaleOf = [](const QTransform& t) {
            return std::min(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
        };
        // The more strongly reduced axis decides. A scale of 0.2 is halved twice, going through
        // 0.4 to 0.8. An image already one pixel wide or high is left as it is.
        while (scaleOf(toPlane) < 0.5 && m_src.width() > 1 && m_src.height() > 1) {
            m_src = halve(m_src);
            if (m_src.isNull())
                return;
            // One pixel of the halved image spans two of the old ones, so coordinates are doubled
            // before the previous mapping applies. This is what raises the measured scale and ends
            // the loop.
            toPlane = QTransform::fromScale(2, 2) * toPlane;
        }
    }
    m_inverse = toPlane.inverted();
    const QRectF mapped = toPlane.mapRect(QRectF(0, 0, m_src.width(), m_src.height()));
    // A projective transform can send a corner to infinity even when all its entries are finite.
    // Dropping the source makes row() give transparent pixels.
    if (!mapped.isValid() || !std::isfinite(mapped.left()) || !std::isfinite(mapped.right())
        || !std::isfinite(mapped.top()) || !std::isfinite(mapped.bottom())) {
        m_src = QImage();
        return;
    }
    // Cut back before the conversion to whole pixels, which needs values that fit an int.
    const QRectF limited = mapped & QRectF(-kPlaneLimit, -kPlaneLimit, 2 * kPlaneLimit, 2 * kPlaneLimit);
    if (limited.isEmpty()) {
        m_src = QImage();
        return;
    }
    // The extra pixel on each side makes room for interpolated edges, which fade out beyond the
    // mapped outline.
    m_bounds = limited.toAlignedRect().adjusted(-1, -1, 1, 1);
}

// Gives n pixels of plane row y from column x0 on. The result is either scratch or, for a
// whole-pixel copy, a pointer straight into the source, so callers must use the returned pointer,
// must not write through it and must not keep it longer than the sampler. No member changes here,
// which lets parallel tasks share one sampler.
const uint32_t* Sampler::row(int y, int x0, int n, uint32_t* scratch) const
{
    if (m_src.isNull() || n <= 0) {
        std::fill(scratch, scratch + std::max(n, 0), 0u);
        return scratch;
    }
    if (m_integral) {
        const int sy = y - m_shift.y();
        const int sx = x0 - m_shift.x();
        if (sy < 0 || sy >= m_src.height()) {
            std::fill(scratch, scratch + n, 0u);
            return scratch;
        }
        const auto* line = reinterpret_cast<const uint32_t*>(m_src.constScanLine(sy));
        if (sx >= 0 && sx + n <= m_src.width())
            return line + sx;
        std::fill(scratch, scratch + n, 0u);
        // Copies just the overlap. With sx = −3, n = 10 and a source 5 wide, a is 3 and b is 8, so
        // source columns 0 to 4 land in scratch 3 to 7.
        const int a = std::max(0, -sx), b = std::min(n, m_src.width() - sx);
        if (b > a)
            std::memcpy(scratch + a, line + sx + a, size_t(b - a) * 4);
        return scratch;
    }
    const Pixels img(m_src);
    // On the plane a pixel's centre lies half a pixel past its corner, while the samplers expect
    // centres at whole numbers. So 0.5 is added before the mapping and taken off again after it.
    const double py = y + 0.5, px = x0 + 0.5;
    // Perspective divides by a different amount at each pixel, so there is no constant step to
    // follow along the row and each point is mapped on its own.
    if (m_inverse.type() == QTransform::TxProject) {
        for (int x = 0; x < n; ++x) {
            const QPointF q = m_inverse.map(QPointF(px + x, py));
            scratch[x] = m_sampling == Sampling::high ? bicubic(img, q.x() - 0.5, q.y() - 0.5)
                                                      : bilinear(img, q.x() - 0.5, q.y() - 0.5);
        }
        return scratch;
    }
    // Source position of the first pixel centre, less the half pixel.
    const double u0 = m_inverse.m11() * px + m_inverse.m21() * py + m_inverse.dx() - 0.5;
    const double v0 = m_inverse.m12() * px + m_inverse.m22() * py + m_inverse.dy() - 0.5;
    const double du = m_inverse.m11(), dv = m_inverse.m12();
    if (m_sampling == Sampling::bilinear && du == 1.0 && dv == 0.0 && m_inverse.m22() == 1.0
        && m_inverse.m21() == 0.0) {
        // Fractional translation.
        const double fu = std::floor(u0), fv = std::floor(v0);
        // Taken once for the whole row: moving one output pixel moves exactly one source pixel, so
        // the fractions do not change.
        const uint32_t wx = uint32_t((u0 - fu) * 256.0 + 0.5), wy = uint32_t((v0 - fv) * 256.0 + 0.5);
        int sx = int(fu), sy = int(fv);
        translatedRow(img.line(sy), img.line(sy + 1), img.w, sx, wx, wy, scratch, n);
        return scratch;
    }
    // Only the span of x whose sample can touch the source: -1 < u < w and -1 < v < h.
    double lo = 0, hi = n;
    // Narrows lo to hi to the x for which start + step · x lies between −1 and max. With start −3,
    // step 0.5 and max 10 that is 4 to 26. A step of 0 either sets no limit or empties the span,
    // and a later call can only narrow it further.
    const auto limit = [&](double start, double step, double max) {
        if (step == 0) {
            if (start <= -1.0 || start >= max)
                hi = lo - 1;
            return;
        }
        double a = (-1.0 - start) / step, b = (max - start) / step;
        if (a > b)
            std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
    };
    limit(u0, du, img.w);
    limit(v0, dv, img.h);
    // Widened outwards so that rounding in the divisions cannot lose an edge pixel; the loops
    // below test each sample again. An empty span gives 0 for both ends, and the second fill then
    // clears the whole row.
    const int begin = hi < lo ? 0 : std::clamp(int(std::floor(lo)), 0, n);
    const int end = hi < lo ? 0 : std::clamp(int(std::ceil(hi)) + 1, begin, n);
    std::fill(scratch, scratch + begin, 0u);
    std::fill(scratch + end, scratch + n, 0u);
    if (m_sampling == Sampling::bilinear && begin < end) {
        // 16.16 fixed point: one add per step instead of a floor per pixel.
        constexpr double one = 65536.0;
        int64_t u = int64_t(std::llround((u0 + du * begin) * one)), v = int64_t(std::llround((v0 + dv * begin) * one));
        // Rounding the step to 1/65536 lets the position drift by at most half of that per pixel,
        // or 1/32 of a source pixel after 4096 steps.
        const int64_t su = int64_t(std::llround(du * one)), sv = int64_t(std::llround(dv * one));
        for (int x = begin; x < end; ++x, u += su, v += sv) {
            // The shift rounds down for negative values too: −0.25 is held as −16384, giving xi =
            // −1 and a weight of 192, as floor does in bilinear().
            const int xi = int(u >> 16), yi = int(v >> 16);
            const uint32_t wx = uint32_t((u >> 8) & 255), wy = uint32_t((v >> 8) & 255);
            if (xi >= 0 && yi >= 0 && xi + 1 < img.w && yi + 1 < img.h) {
                const uint32_t* r = img.bits + yi * img.stride + xi;
                const uint32_t p00 = r[0], p10 = r[1], p01 = r[img.stride], p11 = r[img.stride + 1];
                // Inside flat areas all four taps agree; no need to mix them.
                scratch[x] = (p00 == p10 && p00 == p01 && p00 == p11) ? p00 : interpolate4(p00, p10, p01, p11, wx, wy);
            } else if (xi >= -1 && yi >= -1 && xi < img.w && yi < img.h) {
                scratch[x] = interpolate4(img.at(xi, yi), img.at(xi + 1, yi), img.at(xi, yi + 1),
                                          img.at(xi + 1, yi + 1), wx, wy);
            } else {
                scratch[x] = 0;
            }
        }
        return scratch;
    }
    double u = u0 + du * begin, v = v0 + dv * begin;
    for (int x = begin; x < end; ++x, u += du, v += dv) {
        // The cubic weights reach one pixel further out, but samples there are cleared, so both
        // filters end at the same limits.
        if (u <= -1.0 || v <= -1.0 || u >= img.w || v >= img.h) {
            scratch[x] = 0;
            continue;
        }
        scratch[x] = bicubic(img, u, v);
    }
    return scratch;
}

RenderImage transformed(const RenderImage& image, const QTransform& transform, const QRect& bounds, Sampling sampling)
{
    if (image.isEmpty() || bounds.isEmpty())
        return {};
    const Sampler sampler(image, transform, sampling);
    // A whole-pixel shift needs no resampling: the image is moved to where the sampler puts it and
    // cropped, sharing its pixels if nothing is cut off.
    if (sampler.isIntegral())
        return crop(image.moved(sampler.bounds().topLeft() - image.origin()), bounds);
    const QRect out = sampler.bounds() & bounds;
    if (out.isEmpty())
        return {};
    RenderImage result = RenderImage::blank(out);
    if (result.isEmpty())
        return {};
    // The tasks call scanLine() on this one image. Its pixels are not shared with another image,
    // so no call detaches them, and each task writes only its own rows.
    QImage& dstImg = result.pixels();
    // The factor stands for the cost per pixel: for a width of 100, bicubic bands have 20 rows and
    // bilinear ones 81.
    parallelFor(out.height(), rowGrain(out.width() * (sampling == Sampling::high ? 8 : 2)), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            auto* d = reinterpret_cast<uint32_t*>(dstImg.scanLine(r));
            // The destination row serves as scratch, so a copy is needed only when row() hands
            // back source pixels instead.
            const uint32_t* s = sampler.row(out.y() + r, out.x(), out.width(), d);
            if (s != d)
                std::memcpy(d, s, size_t(out.width()) * 4);
        }
    });
    return result;
}

RenderImage blend(const RenderImage& top, const RenderImage& bottom, BlendMode mode, const QRect& bounds)
{
    const QRect out = (top.extent() | bottom.extent()) & bounds;
    if (out.isEmpty())
        return {};
    // The top image does not reach the output, so the bottom shows through unchanged in every
    // mode.
    if (top.extent().intersected(out).isEmpty())
        return crop(bottom, out);
    RenderImage result;
    if (bottom.extent().contains(out) && !bottom.isEmpty()) {
        result = crop(bottom, out);
        // crop() may have returned the bottom image's own pixels. They are separated here, before
        // the tasks start; otherwise the bottom could be seen to change or several tasks could
        // detach at once.
        result.pixels().detach();
        if (result.pixels().isNull())
            return {};
    } else {
        // The bottom does not cover the whole output, so it is laid on a transparent image of full
        // size.
        result = RenderImage(bottom.isEmpty() ? [&] {
            QImage i(out.size(), QImage::Format_ARGB32_Premultiplied);
            if (!i.isNull())
                i.fill(0);
            return i;
        }() : bottom.toImage(out), out.topLeft());
        if (result.isEmpty())
            return {};
    }
    // Only the area under the top image is blended; the rest already holds the bottom's pixels.
    const QRect t = top.extent() & out;
    QImage& dst = result.pixels();
    const QImage& src = top.pixels();
    parallelFor(t.height(), rowGrain(t.width() * (mode == BlendMode::normal ? 4 : 8)), [&](int r0, int r1) {
        // One buffer per task, with four 16-bit channels per pixel, reused for all its rows.
        std::vector<uint16_t> linear(size_t(t.width()) * 4);
        for (int r = r0; r < r1; ++r) {
            const int y = t.y() + r;
            const auto* s =
                reinterpret_cast<const uint32_t*>(src.constScanLine(y - top.origin().y())) + (t.x() - top.origin().x());
            auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(y - out.y())) + (t.x() - out.x());
            // The bottom row is widened to linear light, blended there with the top row in its
            // stored form, and encoded back over itself.
            toLinearRow(d, linear.data(), t.width());
            linearBlendRow(mode, s, linear.data(), t.width());
            toSrgbRow(linear.data(), d, t.width());
        }
    });
    return result;
}

namespace {

// Shows the image where the mask is full, the background where it is 0 and a mix in between. Alpha
// selects the mask's alpha byte; otherwise its green byte is used.
template <bool Alpha>
RenderImage maskedBlend(const RenderImage& image, const RenderImage& background, const RenderImage& mask,
                        const QRect& bounds)
{
    QRect out = (image.extent() | background.extent()) & bounds;
    // Outside the mask only the background would show. When there is none, those pixels are clear
    // and need no work.
    if (background.isEmpty())
        out &= mask.extent();
    if (out.isEmpty())
        return {};
    RenderImage result = RenderImage::blank(out);
    if (result.isEmpty())
        return {};
    QImage& dst = result.pixels();
    parallelFor(out.height(), rowGrain(out.width() * 2), [&](int r0, int r1) {
        std::vector<uint32_t> a(size_t(out.width())), b(size_t(out.width())), m(size_t(out.width()));
        for (int r = r0; r < r1; ++r) {
            const int y = out.y() + r;
            // Lays one row of an image into a buffer as wide as the output, transparent where the
            // image does not reach. The pixel loop can then read all three buffers without testing
            // bounds.
            auto row = [&](const RenderImage& img, std::vector<uint32_t>& buf) {
                std::fill(buf.begin(), buf.end(), 0u);
                if (img.isEmpty() || y < img.extent().top() || y > img.extent().bottom())
                    return;
                const int x0 = std::max(out.left(), img.extent().left()),
                          x1 = std::min(out.right(), img.extent().right());
                if (x1 < x0)
                    return;
                const auto* s = reinterpret_cast<const uint32_t*>(img.pixels().constScanLine(y - img.origin().y()));
                std::memcpy(buf.data() + (x0 - out.x()), s + (x0 - img.origin().x()), size_t(x1 - x0 + 1) * 4);
            };
            row(image, a);
            row(background, b);
            row(mask, m);
            auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(r));
            const int n = out.width();
            for (int x = 0; x < n; ++x) {
                // The mask is premultiplied, so even the green byte takes in its opacity: white at
                // alpha 128 counts as 128.
                const uint32_t k = Alpha ? (m[size_t(x)] >> 24) : ((m[size_t(x)] >> 8) & 255);
                const uint32_t pa = a[size_t(x)], pb = b[size_t(x)];
                // Equal pixels give the same result for any k, and taking them directly spares the
                // rounding of a trip through linear light.
                if (k == 255 || pa == pb) {
                    d[x] = pa;
                } else if (k == 0) {
                    d[x] = pb;
                } else if (pb == 0 || pa == 0) {
                    // Against clear only alpha scales, the same in any encoding.
                    d[x] = interpolate255(pa, k, pb, 255 - k);
                } else {
                    // Mixed in linear light.
                    uint16_t la[4], lb[4], lo[4];
                    toLinearRow(&pa, la, 1);
                    toLinearRow(&pb, lb, 1);
                    // Adding 127 rounds to nearest: 1000 over 0 at k = 128 gives 128127 / 255 =
                    // 502. The largest sum, 65535 · 255 + 127, fits in 32 bits.
                    for (int c = 0; c < 4; ++c)
                        lo[c] = uint16_t((uint32_t(la[c]) * k + uint32_t(lb[c]) * (255 - k) + 127) / 255);
                    toSrgbRow(lo, &d[x], 1);
                }
            }
        }
    });
    return result;
}

} // namespace

RenderImage blendWithMask(const RenderImage& image, const RenderImage& background, const RenderImage& mask,
                          const QRect& bounds)
{
    return maskedBlend<false>(image, background, mask, bounds);
}

RenderImage blendWithAlphaMask(const RenderImage& image, const RenderImage& background, const RenderImage& mask,
                               const QRect& bounds)
{
    return maskedBlend<true>(image, background, mask, bounds);
}

} // namespace brevant
