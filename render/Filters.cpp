// Image filters of the compositor. Colour filters work on unpremultiplied float colour;
// blur works on premultiplied float planes (blurring premultiplied colour keeps edges
// from bleeding dark); results are rounded back to 8 bits once per filter.
#include "render/Compositor.h"
#include "render/PixelOps.h"
#include "render/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace brevant {

using namespace pixel;

namespace {

// 16-bit linear values to and from the 0...255 scale the blur sums in.
constexpr float kFrom16 = 255.f / 65535.f, kTo16 = 65535.f / 255.f;

// Rows handed to parallelFor as its grain, aiming at about 16384 units of work per chunk. Callers
// pass the width times the cost of a pixel: 1024 gives 16 rows, and anything above 16384 gives 1.
// A width of 0 counts as 1, so nothing divides by zero.
int rowGrain(int width) { return std::max(1, 16384 / std::max(1, width)); }

// One factor k both removes the premultiplication and scales to 0...1. For 0x80400000, alpha is
// 128/255, k is 1/128 and red comes out as 64/128 = 0.5. With alpha 0 the factor is 0, so the
// colour becomes black instead of a division by zero.
inline void toFloat(uint32_t p, float& r, float& g, float& b, float& a)
{
    a = float(p >> 24) / 255.f;
    const float k = a > 0.f ? 1.f / (a * 255.f) : 0.f;
    r = float((p >> 16) & 255) * k;
    g = float((p >> 8) & 255) * k;
    b = float(p & 255) * k;
}

inline uint32_t fromFloat(float r, float g, float b, float a)
{
    // NaN lands on 0.
    const auto unit = [](float v) { return v > 0.f ? std::min(v, 1.f) : 0.f; };
    // Alpha must be clamped before the next lambda is made, because that lambda copies it. Scaling
    // each channel by the clamped alpha keeps it at or below alpha, as premultiplied pixels
    // require: alpha 0.5 with red 1 gives 128 for both.
    a = unit(a);
    const auto ch = [a, unit](float c) { return uint32_t(unit(c) * a * 255.f + 0.5f); };
    return (uint32_t(a * 255.f + 0.5f) << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
}

// Applies fn to every pixel of a copy of the image.
template <typename Fn> RenderImage mapPixels(const RenderImage& image, Fn fn)
{
    if (image.isEmpty())
        return {};
    QImage out(image.pixels().size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    const QImage& src = image.pixels();
    const int width = out.width();
    // Non-const bits() may detach a QImage, so it is called once here, before the workers start;
    // they then reach their rows by plain pointer arithmetic.
    uchar* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    // Transparent pixels, which effects that grow a layer leave many of, map alike.
    const uint32_t clear = fn(0u);
    // The workers call fn at the same time, so it must not change shared state. Chunks cover
    // separate rows, so the writes need no lock.
    parallelFor(out.height(), rowGrain(width * 4), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
            auto* d = reinterpret_cast<uint32_t*>(bits + y * stride);
            for (int x = 0; x < width; ++x)
                d[x] = s[x] ? fn(s[x]) : clear;
        }
    });
    return RenderImage(out, image.origin());
}

} // namespace

ColorMatrix identityMatrix()
{
    // The braces zero the whole matrix, including column 4, which colorMatrix adds as a constant
    // offset.
    ColorMatrix m{};
    for (int i = 0; i < 4; ++i)
        m[size_t(i)][size_t(i)] = 1.f;
    return m;
}

RenderImage colorMatrix(const RenderImage& image, const ColorMatrix& m)
{
    // A pure fade (alpha scaled, colour kept) is one multiply on premultiplied pixels.
    ColorMatrix fade = identityMatrix();
    fade[3][3] = m[3][3];
    // The comparison lets nothing but m[3][3] differ from identity, offsets included. A fade of
    // 0.5 gives k = 128. Factors outside 0...1 would not fit the 0...255 range of k, so they take
    // the general path below, where fromFloat clamps.
    if (m == fade && m[3][3] >= 0.f && m[3][3] <= 1.f) {
        const uint32_t k = uint32_t(m[3][3] * 255.f + 0.5f);
        return mapPixels(image, [k](uint32_t p) { return byteMul(p, k); });
    }
    // Offsets in column 4 are on the 0...1 scale of the colours. They also act on transparent
    // pixels: an alpha offset of 0.5 makes empty areas half opaque, which is why mapPixels
    // computes the value for a clear pixel instead of assuming 0.
    return mapPixels(image, [&m](uint32_t p) {
        float c[4];
        toFloat(p, c[0], c[1], c[2], c[3]);
        float o[4];
        for (size_t i = 0; i < 4; ++i)
            o[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2] + m[i][3] * c[3] + m[i][4];
        return fromFloat(o[0], o[1], o[2], o[3]);
    });
}

double blurSigma(double radius) { return std::max(0.0, radius); }

namespace {
// Relaxed order is enough: this is a running total, and no other data is published through it.
std::atomic<qint64> blurSamples{0};
} // namespace

qint64 detail::blurSamplesRead() { return blurSamples.load(std::memory_order_relaxed); }
void detail::addBlurSamples(qint64 samples) { blurSamples.fetch_add(samples, std::memory_order_relaxed); }

// Splits the blur into a horizontal pass into float rows and a vertical pass over those rows, so
// the cost per pixel grows with the radius and not with its square. A null bounds means the full
// grown extent. Otherwise the output is clipped, but pixels outside bounds still contribute to
// those inside.
RenderImage gaussianBlur(const RenderImage& image, double radius, const QRect& bounds)
{
    const double sigma = blurSigma(radius);
    if (image.isEmpty() || !std::isfinite(sigma))
        return {};
    // At this sigma a direct neighbour weighs about exp(-12.5), or 0.000004 of the centre, which
    // is lost in 8 bits. Returning early also keeps sigma = 0 out of the division below.
    if (sigma < 0.2)
        return bounds.isNull() ? image : crop(image, bounds);
    // The kernel is cut at three sigma, where weights are down to about 1% of the centre. Sigma 2
    // gives reach 6 and 13 taps.
    const int reach = int(std::ceil(3.0 * sigma));
    std::vector<float> kernel(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[size_t(i + reach)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Dividing by the sum makes the weights add up to 1 despite the cut tails, so flat areas keep
    // their brightness.
    for (float& k : kernel)
        k = float(k / sum);

    const QRect in = image.extent();
    QRect out = in.adjusted(-reach, -reach, reach, reach);
    if (!bounds.isNull())
        out &= bounds;
    if (out.isEmpty())
        return {};
    // Input rows that reach the output rows.
    const int rowTop = std::max(in.top(), out.top() - reach), rowBottom = std::min(in.bottom(), out.bottom() + reach);
    if (rowBottom < rowTop)
        return {};
    // Rows outside this range cannot touch the output. With input rows 0...99, reach 6 and output
    // rows 50...59, rows 44...65 are filtered, 22 in total.
    const int rows = rowBottom - rowTop + 1;
    const int outW = out.width();
    const size_t lane = size_t(outW) * 4;
    detail::addBlurSamples(qint64(2 * reach + 1) * outW * (rows + out.height()));

    // Horizontal pass: input rows to float rows over the output columns.
    std::vector<float> mid(size_t(rows) * lane);
    const QImage& src = image.pixels();
    // Row r of mid is written by one worker alone, and the scratch buffers belong to the chunk.
    // The vertical pass reads neighbouring rows of mid, so it must start after this pass has
    // finished.
    parallelFor(rows, rowGrain(outW * (2 * reach + 1) / 4 + 1), [&](int r0, int r1) {
        // Padded input row covering output columns − reach ... + reach.
        const int padX0 = out.left() - reach;
        const int padW = outW + 2 * reach;
        std::vector<float> padded(size_t(padW) * 4);
        std::vector<uint16_t> linear;
        for (int r = r0; r < r1; ++r) {
            // The buffer is reused between rows and the copy below fills just the columns the
            // input has, so the rest must be cleared to transparent again.
            std::fill(padded.begin(), padded.end(), 0.f);
            const int y = rowTop + r;
            const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(y - in.top()));
            // The output lies within the input grown by reach, so this range holds at least one
            // column.
            const int x0 = std::max(in.left(), padX0), x1 = std::min(in.right(), padX0 + padW - 1);
            // Premultiplied linear light, scaled to 0...255.
            linear.resize(size_t(x1 - x0 + 1) * 4);
            if (x1 >= x0)
                toLinearRow(s + (x0 - in.left()), linear.data(), x1 - x0 + 1);
            for (int x = x0; x <= x1; ++x) {
                const uint16_t* l = linear.data() + size_t(x - x0) * 4;
                float* d = padded.data() + size_t(x - padX0) * 4;
                // Elements 0 and 2 swap places here and swap back when the vertical pass fills its
                // linear row; the two places must change together.
                d[0] = float(l[2]) * kFrom16;
                d[1] = float(l[1]) * kFrom16;
                d[2] = float(l[0]) * kFrom16;
                d[3] = float(l[3]) * kFrom16;
            }
            float* acc = mid.data() + size_t(r) * lane;
            std::fill(acc, acc + lane, 0.f);
            // One sweep over the whole row per tap. Tap t reads the padded row shifted by t
            // pixels, so t = reach is the output column itself, and the padding lets the edge
            // columns read without bounds checks.
            for (int t = 0; t <= 2 * reach; ++t) {
                const float w = kernel[size_t(t)];
                const float* from = padded.data() + size_t(t) * 4;
                for (size_t i = 0; i < lane; ++i)
                    acc[i] += w * from[i];
            }
        }
    });

    // Vertical pass.
    RenderImage result = RenderImage::blank(out);
    if (result.isEmpty())
        return {};
    QImage& dst = result.pixels();
    parallelFor(out.height(), rowGrain(outW * (2 * reach + 1) / 4 + 1), [&](int r0, int r1) {
        std::vector<float> acc(lane);
        std::vector<uint16_t> linear(size_t(outW) * 4);
        for (int r = r0; r < r1; ++r) {
            const int y = out.top() + r;
            std::fill(acc.begin(), acc.end(), 0.f);
            for (int t = -reach; t <= reach; ++t) {
                const int sy = y + t;
                // Rows beyond the input are transparent, so skipping them equals adding zero. The
                // remaining weights are not scaled up, which is what makes the edge fade out.
                if (sy < rowTop || sy > rowBottom)
                    continue;
                const float w = kernel[size_t(t + reach)];
                const float* from = mid.data() + size_t(sy - rowTop) * lane;
                for (size_t i = 0; i < lane; ++i)
                    acc[i] += w * from[i];
            }
            auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(r));
            for (int x = 0; x < outW; ++x) {
                const float* p = acc.data() + size_t(x) * 4;
                // Rounding in the sums can leave a channel slightly above alpha. Alpha is limited
                // first and then bounds the colours, so the pixel stays valid premultiplied
                // colour.
                const float a = std::clamp(p[3], 0.f, 255.f);
                const auto ch = [a](float c) { return uint16_t(std::clamp(c, 0.f, a) * kTo16 + 0.5f); };
                uint16_t* l = linear.data() + size_t(x) * 4;
                l[0] = ch(p[2]);
                l[1] = ch(p[1]);
                l[2] = ch(p[0]);
                l[3] = uint16_t(a * kTo16 + 0.5f);
            }
            toSrgbRow(linear.data(), d, outW);
        }
    });
    return result;
}

// Takes the maximum or minimum of each premultiplied channel separately over a disc, built from
// horizontal runs. A radius of 2.5 gives reach 2 and runs of half-width 1, 2, 2, 2, 1. Maximum
// enlarges the extent by reach on all sides; minimum can only shrink the shape, so the extent
// stays.
RenderImage morphology(const RenderImage& image, double radius, Morphology op)
{
    if (image.isEmpty() || !std::isfinite(radius))
        return {};
    if (radius < 0.5)
        return image;
    const int reach = int(std::floor(std::min(radius, 1000.0)));
    const bool grow = op == Morphology::maximum;
    const QRect in = image.extent();
    const QRect out = grow ? in.adjusted(-reach, -reach, reach, reach) : in;
    RenderImage result = RenderImage::blank(out);
    if (result.isEmpty())
        return {};
    std::vector<int> half(size_t(2 * reach + 1));
    for (int dy = -reach; dy <= reach; ++dy)
        half[size_t(dy + reach)] = int(std::floor(std::sqrt(std::max(0.0, radius * radius - double(dy) * dy))));
    const QImage& src = image.pixels();
    QImage& dst = result.pixels();
    const int outW = out.width();
    const size_t bytes = size_t(outW) * 4;
    parallelFor(out.height(), rowGrain(outW * reach + 1), [&](int r0, int r1) {
        // One input row on the output columns, padded by reach each side (transparent).
        std::vector<uint8_t> padded(bytes + size_t(reach) * 8);
        std::vector<uint8_t> acc(bytes);
        for (int r = r0; r < r1; ++r) {
            const int y = out.top() + r;
            // The starting value must lose to the first sample: 0 for maximum, 255 for minimum.
            std::fill(acc.begin(), acc.end(), uint8_t(grow ? 0 : 255));
            for (int dy = -reach; dy <= reach; ++dy) {
                const int sy = y + dy;
                // A row above or below the input stays zero and still takes part: minimum needs it
                // to eat in from the image's edge, while for maximum it changes nothing.
                std::fill(padded.begin(), padded.end(), uint8_t(0));
                if (sy >= in.top() && sy <= in.bottom()) {
                    const auto* s = src.constScanLine(sy - in.top());
                    const int x0 = std::max(in.left(), out.left() - reach);
                    const int x1 = std::min(in.right(), out.right() + reach);
                    if (x1 >= x0)
                        std::memcpy(padded.data() + size_t(x0 - (out.left() - reach)) * 4,
                                    s + size_t(x0 - in.left()) * 4, size_t(x1 - x0 + 1) * 4);
                }
                const int w = half[size_t(dy + reach)];
                for (int t = -w; t <= w; ++t) {
                    const uint8_t* from = padded.data() + size_t(reach + t) * 4;
                    if (grow) {
                        for (size_t i = 0; i < bytes; ++i)
                            acc[i] = std::max(acc[i], from[i]);
                    } else {
                        for (size_t i = 0; i < bytes; ++i)
                            acc[i] = std::min(acc[i], from[i]);
                    }
                }
            }
            std::memcpy(dst.scanLine(r), acc.data(), bytes);
        }
    });
    return result;
}

// Samples a curve through the points at 256 inputs. Coordinates run 0...1, and x must ascend,
// since the points are not sorted here and the segment search relies on it. Fewer than two points
// give the identity; inputs outside the points hold the end values.
ToneTable toneTable(const QList<QPointF>& points)
{
    ToneTable table{};
    const qsizetype n = points.size();
    if (n < 2) {
        for (size_t i = 0; i < 256; ++i)
            table[i] = uint8_t(i);
        return table;
    }
    // Natural cubic spline: second derivatives M with M0 = Mn-1 = 0.
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n)), m(static_cast<size_t>(n), 0.0);
    for (qsizetype i = 0; i < n; ++i) {
        x[size_t(i)] = points[i].x();
        y[size_t(i)] = points[i].y();
    }
    if (n > 2) {
        std::vector<double> c(size_t(n), 0.0), d(size_t(n), 0.0);
        // Forward elimination of the tridiagonal system. For (0, 0), (0.5, 0.75), (1, 1) the one
        // inner row has b = 2 and rhs = -6, so its second derivative is -3.
        for (size_t i = 1; i + 1 < size_t(n); ++i) {
            // The floor keeps two points with the same x from dividing by zero.
            const double h0 = std::max(x[i] - x[i - 1], 1e-9), h1 = std::max(x[i + 1] - x[i], 1e-9);
            const double a = h0, b = 2 * (h0 + h1), cc = h1;
            const double rhs = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
            const double denom = b - a * c[i - 1];
            c[i] = cc / denom;
            d[i] = (rhs - a * d[i - 1]) / denom;
        }
        // Back substitution runs from the end because each value needs its right neighbour. The
        // unsigned index starts at 1 or more, since n > 2, and stops at 0.
        for (size_t i = size_t(n) - 2; i >= 1; --i)
            m[i] = d[i] - c[i] * m[i + 1];
    }
    for (size_t v = 0; v < 256; ++v) {
        const double t = double(v) / 255.0;
        double out;
        if (t <= x.front())
            out = y.front();
        else if (t >= x.back())
            out = y.back();
        else {
            size_t i = 0;
            while (i + 2 < size_t(n) && t > x[i + 1])
                ++i;
            const double h = std::max(x[i + 1] - x[i], 1e-9);
            const double a = (x[i + 1] - t) / h, b = (t - x[i]) / h;
            // Linear interpolation plus the cubic correction. In the example above, t = 0.25 gives
            // 0.375 + 0.046875 = 0.421875. The curve can overshoot between points, hence the clamp
            // before storing.
            out = a * y[i] + b * y[i + 1] + ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * h * h / 6.0;
        }
        table[v] = uint8_t(std::clamp(out, 0.0, 1.0) * 255.0 + 0.5);
    }
    return table;
}

RenderImage toneCurves(const RenderImage& image, const ToneTable& red, const ToneTable& green, const ToneTable& blue)
{
    return mapPixels(image, [&](uint32_t p) {
        const uint32_t a = p >> 24;
        // mapPixels calls this with 0 for every non-empty image, so the guard against dividing by
        // alpha is needed even when the picture has no clear pixel.
        if (a == 0)
            return 0u;
        // The tables are indexed by unpremultiplied colour. With alpha 128, a stored 64 looks up
        // entry 128, and an identity table brings it back to 64. The limit of 255 keeps a channel
        // larger than its alpha inside the table.
        const auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        const auto re = [a](uint32_t c) { return (c * a + 127) / 255; };
        const uint32_t r = re(red[un((p >> 16) & 255)]);
        const uint32_t g = re(green[un((p >> 8) & 255)]);
        const uint32_t b = re(blue[un(p & 255)]);
        return (a << 24) | (r << 16) | (g << 8) | b;
    });
}

} // namespace brevant
