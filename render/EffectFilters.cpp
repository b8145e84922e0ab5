// Single-channel filters of the effect chain and the layer masks, and the colour
// filters the compositor does not have. Loops run over whole rows so that the compiler
// vectorises them; rows are split across the worker pool.
#include "render/EffectFilters.h"

#include "render/PixelOps.h"
#include "render/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace brevant {

using namespace pixel;

namespace {

// Rows per slice handed to parallelFor, so that a slice holds about 65536 units of work: 1920
// units a row give 34 rows. Rows heavier than that go singly, and a row cost of zero counts as
// one, which keeps the division defined.
int grainFor(qint64 workPerRow) { return int(std::max<qint64>(1, 65536 / std::max<qint64>(1, workPerRow))); }

// An empty rectangle gives the default plane with no values, which callers detect with isEmpty().
// Otherwise the samples start at zero, and the blur passes that accumulate into such a plane rely
// on that. The factors are widened before multiplying so that large areas do not overflow int.
Plane blankPlane(const QRect& rect)
{
    Plane p;
    if (rect.isEmpty())
        return p;
    p.rect = rect;
    p.values.assign(size_t(rect.width()) * size_t(rect.height()), 0.f);
    return p;
}

// Samples the bell at whole offsets from -reach to reach and divides by their sum, so the weights
// add up to one and a flat area keeps its value although the tails are cut off. Sigma must not be
// zero: the centre weight would be 0/0.
std::vector<float> gaussianKernel(double sigma, int reach)
{
    std::vector<float> k(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += k[size_t(i + reach)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& v : k)
        v = float(v / sum);
    return k;
}

// Lookup tables that replace a pow per channel. Decoding is indexed by the 8-bit value, encoding
// by linear light in steps of 1/4096; the 4097th entry is there because full light maps to index
// 4096. Linear 0.5 reads entry 2048 and gives 188.
struct SrgbTables {
    std::array<float, 256> decode{};
    std::array<uint8_t, 4097> encode{};
    SrgbTables()
    {
        for (int i = 0; i < 256; ++i)
            decode[size_t(i)] = srgbToLinear(float(i) / 255.f);
        for (int i = 0; i <= 4096; ++i)
            encode[size_t(i)] = uint8_t(std::lround(linearToSrgb(float(i) / 4096.f) * 255.f));
    }
};

// Built on the first call; the language makes initialising a local static thread-safe, and
// afterwards the tables are only read, so workers can share the reference.
const SrgbTables& srgbTables()
{
    static const SrgbTables tables;
    return tables;
}

// Running maximum or minimum over a window of n = 2·half + 1 samples of `in`, whose
// ends continue outwards, in O(1) per sample (van Herk / Gil-Werman).
void runningExtreme(const float* in, float* out, int len, int half, bool maximum, std::vector<float>& pad,
                    std::vector<float>& prefix, std::vector<float>& suffix)
{
    // The padded length is rounded up to whole blocks of n, because the loops below fill complete
    // blocks. With len = 5 and half = 1, n is 3 and the 7 samples needed become 9.
    const int n = 2 * half + 1;
    const int padded = ((len + 2 * half + n - 1) / n) * n;
    pad.resize(size_t(padded));
    prefix.resize(size_t(padded));
    suffix.resize(size_t(padded));
    for (int j = 0; j < padded; ++j)
        pad[size_t(j)] = in[std::clamp(j - half, 0, len - 1)];
    const auto pick = [maximum](float a, float b) { return maximum ? std::max(a, b) : std::min(a, b); };
    // Within a block, prefix[j] is the extreme from the block's start to j, and suffix[j] the
    // extreme from j to the block's end. A window of n samples touches at most two neighbouring
    // blocks, so one suffix and one prefix cover it. For n = 3 and x = 4, suffix[4] covers 4 and
    // 5, and prefix[6] covers 6.
    for (int b = 0; b < padded; b += n) {
        prefix[size_t(b)] = pad[size_t(b)];
        for (int j = b + 1; j < b + n; ++j)
            prefix[size_t(j)] = pick(prefix[size_t(j - 1)], pad[size_t(j)]);
        suffix[size_t(b + n - 1)] = pad[size_t(b + n - 1)];
        for (int j = b + n - 2; j >= b; --j)
            suffix[size_t(j)] = pick(suffix[size_t(j + 1)], pad[size_t(j)]);
    }
    // Output x covers padded samples x ... x + n − 1.
    for (int x = 0; x < len; ++x)
        out[x] = pick(suffix[size_t(x)], prefix[size_t(x + n - 1)]);
}

// Three box blurs in a row approximate a Gaussian closely; their cost does not grow
// with sigma, which matters for wide blurs typed in by hand.
std::array<int, 3> boxRadii(double sigma)
{
    constexpr int n = 3;
    // A box of width w has variance (w² - 1) / 12, and variances of successive passes add up,
    // which gives the ideal common width. It is rarely an odd integer, so the passes are shared
    // between the odd widths just below and above it.
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // Solves for how many of the three passes take the smaller width so that the summed variance
    // comes closest to sigma². For sigma = 50 the ideal is about 100.005, the widths are 99 and
    // 101, m is 1.5 and rounds to 2, and the radii are 49, 49 and 50.
    const double m = (12 * sigma * sigma - n * double(lower) * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int smaller = int(std::lround(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i)
        radii[size_t(i)] = ((i < smaller ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass along a line of `len` samples (stride apart); zero outside, the output
// growing by r each side, or with the ends continued and the length kept.
void boxLine(const float* in, int len, float* out, int r, bool clampEdges)
{
    const float k = 1.f / float(2 * r + 1);
    if (clampEdges) {
        const auto at = [&](int i) { return in[std::clamp(i, 0, len - 1)]; };
        // The sum slides along: after each output the sample entering on the right is added and
        // the one leaving on the left removed. It is kept in double so that rounding errors do not
        // build up visibly over a long line.
        double sum = 0;
        for (int j = -r; j <= r; ++j)
            sum += at(j);
        for (int o = 0; o < len; ++o) {
            out[o] = float(sum) * k;
            sum += at(o + r + 1) - at(o - r);
        }
        return;
    }
    double sum = 0;
    const int outLen = len + 2 * r;
    for (int o = 0; o < outLen; ++o) {
        if (o < len)
            sum += in[o];
        // Output o sits at input position o - r, so its window spans in[o - 2r] to in[o], and the
        // sample before that has just left. With r = 1 and len = 3 there are 5 outputs: the first
        // holds in[0] / 3, the fourth (in[1] + in[2]) / 3.
        if (o - 2 * r - 1 >= 0 && o - 2 * r - 1 < len)
            sum -= in[o - 2 * r - 1];
        out[o] = float(sum) * k;
    }
}

// Runs the three box passes along the rows and then along the columns, each reading the result of
// the one before. Unless edges are clamped, the rectangle grows by the radius of each pass, so by
// 148 pixels a side for sigma = 50 (49 + 49 + 50).
Plane boxBlur(const Plane& plane, double sigma, bool clampEdges)
{
    const std::array<int, 3> radii = boxRadii(sigma);
    Plane current = plane;
    for (const bool vertical : {false, true}) {
        for (const int r : radii) {
            if (r <= 0)
                continue;
            const QRect in = current.rect;
            const int grow = clampEdges ? 0 : r;
            const QRect outRect = vertical ? in.adjusted(0, -grow, 0, grow) : in.adjusted(-grow, 0, grow, 0);
            Plane next = blankPlane(outRect);
            const int w = in.width(), h = in.height(), outW = outRect.width();
            detail::addBlurSamples(2 * qint64(outW) * outRect.height());
            if (!vertical) {
                parallelFor(h, grainFor(qint64(outW) * 2), [&](int r0, int r1) {
                    for (int y = r0; y < r1; ++y)
                        boxLine(current.values.data() + size_t(y) * size_t(w), w,
                                next.values.data() + size_t(y) * size_t(outW), r, clampEdges);
                });
            } else {
                // Columns are copied into a contiguous buffer so that boxLine can treat them as
                // rows. The buffers belong to the slice, and slices write disjoint columns of
                // `next`, so no locking is needed.
                parallelFor(w, grainFor(qint64(outRect.height()) * 4), [&](int c0, int c1) {
                    std::vector<float> column(static_cast<size_t>(h)), result(size_t(outRect.height()));
                    for (int c = c0; c < c1; ++c) {
                        for (int y = 0; y < h; ++y)
                            column[size_t(y)] = current.values[size_t(y) * size_t(w) + size_t(c)];
                        boxLine(column.data(), h, result.data(), r, clampEdges);
                        for (int y = 0; y < outRect.height(); ++y)
                            next.values[size_t(y) * size_t(outW) + size_t(c)] = result[size_t(y)];
                    }
                });
            }
            // The next pass takes its input size from current.rect, so the plane is replaced only
            // after parallelFor has filled `next`.
            current = std::move(next);
        }
    }
    return current;
}

} // namespace

// Values outside 0...1 are clamped first, so the result stays in that range too. The 8-bit value
// 128, about 0.502, becomes about 0.216.
float srgbToLinear(float v)
{
    v = std::clamp(v, 0.f, 1.f);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// The inverse of srgbToLinear, with the same clamping; linear 0.5 becomes about 0.735.
float linearToSrgb(float v)
{
    v = std::clamp(v, 0.f, 1.f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f;
}

// Reads the top byte of each 32-bit pixel and keeps the image's position in the plane's rectangle.
// The scale is folded into the division by 255: alpha 128 at scale 0.5 gives about 0.251. Nothing
// is clamped here, so a scale above 1 can give values above 1.
Plane alphaPlane(const RenderImage& image, float scale)
{
    Plane p = blankPlane(image.extent());
    if (p.isEmpty())
        return p;
    const QImage& src = image.pixels();
    const int w = p.rect.width();
    const float k = scale / 255.f;
    parallelFor(p.rect.height(), grainFor(w), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(r));
            float* d = p.values.data() + size_t(r) * size_t(w);
            for (int x = 0; x < w; ++x)
                d[x] = float(s[x] >> 24) * k;
        }
    });
    return p;
}

Plane greenPlane(const QImage& image, QPoint origin)
{
    // These three formats keep green in bits 8 to 15 of a 32-bit pixel, so they can be read as
    // they are; other formats are converted first. For an opaque image, premultiplied and straight
    // colour are the same.
    const QImage src = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
                               || image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Plane p = blankPlane(QRect(origin, src.size()));
    if (p.isEmpty())
        return p;
    const int w = p.rect.width();
    for (int r = 0; r < p.rect.height(); ++r) {
        const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(r));
        float* d = p.values.data() + size_t(r) * size_t(w);
        for (int x = 0; x < w; ++x)
            d[x] = float((s[x] >> 8) & 255) / 255.f;
    }
    return p;
}

RenderImage greyImage(const Plane& plane)
{
    RenderImage out = RenderImage::blank(plane.rect);
    if (out.isEmpty())
        return out;
    QImage& dst = out.pixels();
    const int w = plane.rect.width();
    parallelFor(plane.rect.height(), grainFor(w), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const float* s = plane.values.data() + size_t(r) * size_t(w);
            auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(r));
            for (int x = 0; x < w; ++x) {
                // Clamping comes before packing because a value beyond 255 would spill into the
                // neighbouring channel's bits. Adding 0.5 rounds to nearest: 0.5 becomes 128.
                const uint32_t g = uint32_t(std::clamp(s[x], 0.f, 1.f) * 255.f + 0.5f);
                d[x] = 0xff000000u | (g << 16) | (g << 8) | g;
            }
        }
    });
    return out;
}

RenderImage tintedImage(const Plane& plane, const QColor& color)
{
    RenderImage out = RenderImage::blank(plane.rect);
    if (out.isEmpty())
        return out;
    const QRgb rgba = color.rgba();
    const float ca = float(qAlpha(rgba)) / 255.f;
    // The colour is premultiplied once, in units of 0...255, so a pixel only needs scaling by its
    // coverage. Coverage 0.5 with a red of alpha 128 gives alpha 64 and red 64; colour cannot
    // exceed alpha because both scale by the same factor.
    const float cr = float(qRed(rgba)) * ca, cg = float(qGreen(rgba)) * ca, cb = float(qBlue(rgba)) * ca;
    QImage& dst = out.pixels();
    const int w = plane.rect.width();
    parallelFor(plane.rect.height(), grainFor(w), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const float* s = plane.values.data() + size_t(r) * size_t(w);
            auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(r));
            for (int x = 0; x < w; ++x) {
                const float c = std::clamp(s[x], 0.f, 1.f);
                d[x] = (uint32_t(c * ca * 255.f + 0.5f) << 24) | (uint32_t(c * cr + 0.5f) << 16)
                       | (uint32_t(c * cg + 0.5f) << 8) | uint32_t(c * cb + 0.5f);
            }
        }
    });
    return out;
}

namespace {

// The Gaussian of sigma by its exact kernel, which reaches 3 sigma each way.
Plane exactBlur(const Plane& plane, double sigma, bool clampEdges)
{
    // Sigma 1 gives a reach of 3 and 7 taps. The cost of both passes grows with the taps, which is
    // why blurPlane sends wider blurs elsewhere.
    const int reach = int(std::ceil(3.0 * sigma));
    const std::vector<float> kernel = gaussianKernel(sigma, reach);
    const int taps = 2 * reach + 1;
    const QRect in = plane.rect;
    const int inW = in.width(), inH = in.height();
    const int grow = clampEdges ? 0 : reach;
    const QRect outRect = in.adjusted(-grow, -grow, grow, grow);
    const int outW = outRect.width(), outH = outRect.height();
    detail::addBlurSamples(qint64(taps) * outW * (inH + outH));

    // Horizontal pass: input rows onto the output columns.
    std::vector<float> mid(size_t(inH) * size_t(outW));
    parallelFor(inH, grainFor(qint64(outW) * taps), [&](int r0, int r1) {
        // Padded row: sample j is input column j − reach − grow.
        const int padW = outW + 2 * reach;
        std::vector<float> padded(static_cast<size_t>(padW));
        for (int r = r0; r < r1; ++r) {
            const float* s = plane.values.data() + size_t(r) * size_t(inW);
            // The edge rule is settled while the row is padded, so the summing loop below needs no
            // bounds test.
            for (int j = 0; j < padW; ++j) {
                const int x = j - reach - grow;
                padded[size_t(j)] = clampEdges ? s[std::clamp(x, 0, inW - 1)] : (x >= 0 && x < inW ? s[x] : 0.f);
            }
            float* acc = mid.data() + size_t(r) * size_t(outW);
            std::fill(acc, acc + outW, 0.f);
            // Taps are the outer loop, so the inner one walks two contiguous rows. Output x stands
            // for input column x - grow, and tap t reads input x - grow - reach + t, which is
            // padded sample x + t.
            for (int t = 0; t < taps; ++t) {
                const float k = kernel[size_t(t)];
                const float* from = padded.data() + t;
                for (int x = 0; x < outW; ++x)
                    acc[x] += k * from[x];
            }
        }
    });

    // Vertical pass.
    Plane out = blankPlane(outRect);
    parallelFor(outH, grainFor(qint64(outW) * taps), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float* acc = out.values.data() + size_t(r) * size_t(outW);
            for (int t = 0; t < taps; ++t) {
                // The input row under tap t for output row r. Without clamping, rows outside count
                // as zero and are skipped; `out` starts at zero, so only the remaining taps add to
                // it.
                int sy = r - grow - reach + t;
                if (clampEdges)
                    sy = std::clamp(sy, 0, inH - 1);
                else if (sy < 0 || sy >= inH)
                    continue;
                const float k = kernel[size_t(t)];
                const float* from = mid.data() + size_t(sy) * size_t(outW);
                for (int x = 0; x < outW; ++x)
                    acc[x] += k * from[x];
            }
        }
    });
    return out;
}

// A wide Gaussian run on the plane reduced by a power of two (cells averaged), with the
// sigma that is left over there, then drawn back up bilinearly: the cells and the
// interpolation blur too, so the sigma left is what makes up the rest. A Gaussian that
// wide is smooth at the scale of a cell, so the result keeps to the exact blur, while
// the work follows the plane's size however wide the blur.
Plane coarseBlur(const Plane& plane, double sigma, bool clampEdges)
{
    // Doubles the cell size while halving sigma once more still leaves kCoarseSigma. Sigma 20
    // gives f = 4 with 5 left over; sigma 8 gives f = 2 with 4 left. Sigma must be finite for the
    // loop to end, which blurPlane ensures.
    int f = 2;
    while (sigma / (2 * f) >= kCoarseSigma)
        f *= 2;
    const double cellSigma = sigma / f;
    // Subtracts, in cell units, the variance of averaging f pixels, (1 - 1/f²) / 12, and that of
    // linear interpolation, 1/6. For sigma 20 and f = 4 that leaves about 24.755, so the cells are
    // blurred by about 4.976. The floor of 0.25 keeps the root well above zero.
    const double cellBlur = std::sqrt(std::max(cellSigma * cellSigma - (1.0 - 1.0 / (f * f)) / 12.0 - 1.0 / 6.0, 0.25));
    const QRect in = plane.rect;
    const int inW = in.width(), inH = in.height();
    // Rounded up so that leftover pixels get a cell of their own: a width of 10 with f = 4 makes 3
    // cells, the last holding 2 pixels.
    const int cw = (inW + f - 1) / f, ch = (inH + f - 1) / f;
    // With the edges continued, a ring of cells past the plane holds its edge pixels
    // continued, which the blur of the cells then continues: continuing the edge cells
    // instead would continue an average of f pixels, not the edge.
    const int pad = clampEdges ? 1 : 0;
    const int padW = cw + 2 * pad;
    const auto source = [&](int at, int count) { return clampEdges ? std::clamp(at, 0, count - 1) : at; };

    // Each row summed over the cells' columns; past the edge a cell holds only what lies
    // inside, or f times the edge pixel.
    std::vector<float> rowSums(size_t(inH) * size_t(padW));
    parallelFor(inH, grainFor(qint64(inW) + padW), [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            const float* row = plane.values.data() + size_t(y) * size_t(inW);
            float* sums = rowSums.data() + size_t(y) * size_t(padW);
            for (int i = -pad; i < cw + pad; ++i) {
                const int x0 = i * f, x1 = x0 + f;
                float sum = 0;
                // Cells wholly inside take the plain sum, the common case. Cells of the ring
                // beyond the plane are f copies of the edge pixel. What remains is a cell
                // straddling the right edge, whose outer columns repeat the edge or count as zero.
                if (x0 >= 0 && x1 <= inW) {
                    for (int x = x0; x < x1; ++x)
                        sum += row[x];
                } else if (clampEdges && (x1 <= 0 || x0 >= inW)) {
                    sum = float(f) * row[source(x0, inW)];
                } else {
                    for (int x = x0; x < x1; ++x)
                        if (clampEdges || (x >= 0 && x < inW))
                            sum += row[source(x, inW)];
                }
                sums[i + pad] = sum;
            }
        }
    });
    // Cell coordinates are relative to the plane's own corner, with cell (0, 0) starting at its
    // top left pixel, and not to the position of plane.rect.
    Plane cells = blankPlane(QRect(-pad, -pad, padW, ch + 2 * pad));
    // Cells are divided by the full f², even when partly outside the plane; the part outside
    // counts as zero, as the unclamped blur requires.
    const float share = 1.f / float(f * f);
    detail::addBlurSamples(qint64(inW) * inH + qint64(padW) * (ch + 2 * pad) * f);
    parallelFor(ch + 2 * pad, grainFor(qint64(padW) * f), [&](int j0, int j1) {
        for (int j = j0 - pad; j < j1 - pad; ++j) {
            float* out = cells.row(j);
            const int y0 = j * f, y1 = y0 + f;
            // A ring row would add the same edge row f times, so its sums are multiplied by f
            // instead.
            if (clampEdges && (y1 <= 0 || y0 >= inH)) {
                const float* sums = rowSums.data() + size_t(source(y0, inH)) * size_t(padW);
                for (int i = 0; i < padW; ++i)
                    out[i] = sums[i] * float(f) * share;
                continue;
            }
            for (int y = y0; y < y1; ++y) {
                if (!clampEdges && (y < 0 || y >= inH))
                    continue;
                const float* sums = rowSums.data() + size_t(source(y, inH)) * size_t(padW);
                for (int i = 0; i < padW; ++i)
                    out[i] += sums[i] * share;
            }
        }
    });
    const Plane blurred = exactBlur(cells, cellBlur, clampEdges);

    // The same growth as exactBlur would give for the full sigma, so the result's rectangle does
    // not depend on the cell size: 60 pixels a side for sigma 20.
    const int grow = clampEdges ? 0 : int(std::ceil(3.0 * sigma));
    Plane out = blankPlane(in.adjusted(-grow, -grow, grow, grow));
    const QRect& o = out.rect;
    detail::addBlurSamples(4 * qint64(o.width()) * o.height());
    // Cell i's centre lies at the plane's left + (i + 0.5) f.
    const auto cellAt = [&](int pixel, int origin) {
        // Measures from cell centre to cell centre and returns the cell at or before the pixel and
        // the weight of the one after it. With f = 4, pixel 0 gives u = -0.375, so cell -1 with
        // weight 0.625 for cell 0. That needs floor, as truncation would pick cell 0.
        const double u = (pixel + 0.5 - origin) / f - 0.5;
        const double whole = std::floor(u);
        return std::make_pair(int(whole), float(u - whole));
    };
    const auto first = cellAt(o.left(), in.left()), last = cellAt(o.right(), in.left());
    const auto top = cellAt(o.top(), in.top()), bottom = cellAt(o.bottom(), in.top());
    // The cells the output reads, each read as often as it is needed without a test.
    const QRect reads(QPoint(first.first, top.first), QPoint(last.first + 1, bottom.first + 1));
    Plane cellValues = blankPlane(reads);
    for (int j = reads.top(); j <= reads.bottom(); ++j) {
        float* row = cellValues.row(j);
        // Plane::at yields zero for cells the blur did not reach, so the copy can be indexed
        // freely afterwards. With clamped edges the reads run from cell -1 to at most cell cw, or
        // ch downwards, which is what the one-cell ring holds.
        for (int i = reads.left(); i <= reads.right(); ++i)
            row[i - reads.left()] = blurred.at(i, j);
    }
    // A column's cell and weight are the same in every row, so they are worked out once and shared
    // read-only by the workers.
    std::vector<int> column(size_t(o.width()));
    std::vector<float> across(size_t(o.width()));
    for (int c = 0; c < o.width(); ++c) {
        const auto [i, a] = cellAt(o.left() + c, in.left());
        column[size_t(c)] = i - reads.left();
        across[size_t(c)] = a;
    }
    parallelFor(o.height(), grainFor(qint64(o.width()) * 4), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const auto [j, down] = cellAt(o.top() + r, in.top());
            const float* above = cellValues.row(j);
            const float* below = cellValues.row(j + 1);
            float* row = out.row(o.top() + r);
            for (int c = 0; c < o.width(); ++c) {
                const int i = column[size_t(c)];
                const float a = across[size_t(c)];
                // Interpolates across in the upper and lower cell rows, then down between the two
                // results.
                const float upper = above[i] + (above[i + 1] - above[i]) * a;
                const float lower = below[i] + (below[i + 1] - below[i]) * a;
                row[c] = upper + (lower - upper) * down;
            }
        }
    });
    return out;
}

} // namespace

// Picks the method by sigma: unchanged below 0.2, exact kernel up to kCoarseBlur, reduced plane up
// to and including kWideBlur, box passes beyond. The widest case must be tested first, since such
// a sigma also satisfies the coarse test. An empty plane or a sigma that is not finite gives an
// empty plane.
Plane blurPlane(const Plane& plane, double sigma, bool clampEdges)
{
    if (plane.isEmpty() || !std::isfinite(sigma))
        return {};
    // At sigma 0.2 a neighbour's weight is about 4 millionths, far below an 8-bit step. The test
    // also takes in zero and negative sigmas, which the kernel could not handle.
    if (sigma < 0.2)
        return plane;
    if (sigma > kWideBlur)
        return boxBlur(plane, sigma, clampEdges);
    if (sigma >= kCoarseBlur)
        return coarseBlur(plane, sigma, clampEdges);
    return exactBlur(plane, sigma, clampEdges);
}

// A square window is separable, so the extreme is taken along the rows and then along the columns
// of that result. A window of 1 or less changes nothing, and an even one acts as the next odd
// size: 4 gives half = 2, a window of 5.
Plane rectangleMorphology(const Plane& plane, int window, bool maximum)
{
    if (plane.isEmpty() || window <= 1)
        return plane;
    const int half = window / 2;
    const int w = plane.rect.width(), h = plane.rect.height();
    Plane rows = blankPlane(plane.rect);
    parallelFor(h, grainFor(qint64(w) * 4), [&](int r0, int r1) {
        // Scratch buffers live for the whole slice, so runningExtreme does not allocate again for
        // each line.
        std::vector<float> pad, prefix, suffix;
        for (int r = r0; r < r1; ++r)
            runningExtreme(plane.values.data() + size_t(r) * size_t(w), rows.values.data() + size_t(r) * size_t(w), w,
                           half, maximum, pad, prefix, suffix);
    });
    Plane out = blankPlane(plane.rect);
    parallelFor(w, grainFor(qint64(h) * 8), [&](int c0, int c1) {
        std::vector<float> column(static_cast<size_t>(h)), result(static_cast<size_t>(h)), pad, prefix, suffix;
        for (int c = c0; c < c1; ++c) {
            for (int y = 0; y < h; ++y)
                column[size_t(y)] = rows.values[size_t(y) * size_t(w) + size_t(c)];
            runningExtreme(column.data(), result.data(), h, half, maximum, pad, prefix, suffix);
            for (int y = 0; y < h; ++y)
                out.values[size_t(y) * size_t(w) + size_t(c)] = result[size_t(y)];
        }
    });
    return out;
}

Plane shiftedPlane(const Plane& plane, double dx, double dy)
{
    if (plane.isEmpty() || !std::isfinite(dx) || !std::isfinite(dy))
        return {};
    // Floor, not truncation, keeps the fraction from going negative for offsets to the left or up:
    // -0.25 becomes a whole step of -1 and a fraction of 0.75.
    const double fx0 = std::floor(dx), fy0 = std::floor(dy);
    const int ix = int(fx0), iy = int(fy0);
    const float fx = float(dx - fx0), fy = float(dy - fy0);
    if (fx == 0.f && fy == 0.f) {
        Plane out = plane;
        out.rect.translate(ix, iy);
        return out;
    }
    // out(x, y) = in(x − dx, y − dy): each output mixes in(x − ix − 1 ... x − ix, ...).
    const QRect outRect = plane.rect.translated(ix, iy).adjusted(0, 0, fx > 0 ? 1 : 0, fy > 0 ? 1 : 0);
    Plane out = blankPlane(outRect);
    // The four weights add up to 1. With dx = 2.25 and dy = 0, a lone pixel at x = 0 leaves 0.75
    // of its value at x = 2 and 0.25 at x = 3, which is why the rectangle has gained a column.
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    parallelFor(outRect.height(), grainFor(outRect.width() * 4), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = outRect.top() + r;
            float* d = out.values.data() + size_t(r) * size_t(outRect.width());
            for (int c = 0; c < outRect.width(); ++c) {
                const int x = outRect.left() + c;
                const int sx = x - ix, sy = y - iy;
                d[c] = w00 * plane.at(sx, sy) + w10 * plane.at(sx - 1, sy) + w01 * plane.at(sx, sy - 1)
                       + w11 * plane.at(sx - 1, sy - 1);
            }
        }
    });
    return out;
}

RenderImage linearColorMatrix(const RenderImage& image, const LinearMatrix& m)
{
    if (image.isEmpty())
        return {};
    // Fetched before the work is split, so the tables are already built when the slices start.
    const SrgbTables& t = srgbTables();
    RenderImage out = RenderImage::blank(image.extent());
    if (out.isEmpty())
        return out;
    const QImage& src = image.pixels();
    QImage& dst = out.pixels();
    const int w = src.width();
    parallelFor(src.height(), grainFor(qint64(w) * 8), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(r));
            auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(r));
            for (int x = 0; x < w; ++x) {
                const uint32_t p = s[x];
                const uint32_t a = p >> 24;
                // Transparent pixels carry no colour to recover, and dividing by their alpha would
                // be a division by zero.
                if (a == 0) {
                    d[x] = 0;
                    continue;
                }
                // Undoes the premultiplication with rounding: 64 at alpha 128 becomes 128. The cap
                // at 255 keeps a colour larger than its alpha from indexing past the table.
                const auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
                const float c[3] = {t.decode[un((p >> 16) & 255)], t.decode[un((p >> 8) & 255)], t.decode[un(p & 255)]};
                uint32_t o[3];
                for (size_t i = 0; i < 3; ++i) {
                    // Written so that a NaN lands on 0: it must never become a table index.
                    const float m0 = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
                    const float v = m0 > 0.f ? std::min(m0, 1.f) : 0.f;
                    // Looks up the 8-bit value and premultiplies it again, rounding to nearest:
                    // 128 at alpha 128 becomes 64. At the maximum of 255 the result is exactly the
                    // alpha, so colour does not exceed it.
                    o[i] = (uint32_t(t.encode[size_t(v * 4096.f + 0.5f)]) * a + 127) / 255;
                }
                d[x] = (a << 24) | (o[0] << 16) | (o[1] << 8) | o[2];
            }
        }
    });
    return out;
}

RenderImage scaledColor(const RenderImage& image, const Plane& factor)
{
    if (image.isEmpty())
        return {};
    RenderImage out = RenderImage::blank(image.extent());
    if (out.isEmpty())
        return out;
    const QRect e = image.extent();
    const QImage& src = image.pixels();
    QImage& dst = out.pixels();
    parallelFor(e.height(), grainFor(e.width() * 2), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = e.top() + r;
            const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(r));
            auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(r));
            const bool inRow = y >= factor.rect.top() && y <= factor.rect.bottom();
            for (int c = 0; c < e.width(); ++c) {
                const int x = e.left() + c;
                // Outside the factor's rectangle the colour stays as it is, a factor of 1.
                // Plane::at alone would return 0 there and turn those pixels black.
                const float f = inRow && x >= factor.rect.left() && x <= factor.rect.right() ? factor.at(x, y) : 1.f;
                const uint32_t k = uint32_t(std::clamp(f, 0.f, 1.f) * 255.f + 0.5f);
                // The source alpha is put back after scaling. The factor is clamped to at most 1,
                // so this filter can only darken.
                d[c] = (s[c] & 0xff000000u) | (byteMul(s[c], k) & 0x00ffffffu);
            }
        }
    });
    return out;
}

RenderImage pixellate(const RenderImage& image, double cell, const QRect& bounds)
{
    // Written as a negated comparison so that a NaN cell is refused along with sizes below one
    // pixel.
    if (image.isEmpty() || bounds.isEmpty() || !(cell >= 1) || !std::isfinite(cell))
        return {};
    RenderImage out = RenderImage::blank(bounds);
    if (out.isEmpty())
        return out;
    QImage& dst = out.pixels();
    // Column of each output pixel's sample (cell centres, as pixel indices).
    std::vector<int> sampleX(size_t(bounds.width()));
    for (int c = 0; c < bounds.width(); ++c) {
        // The grid is anchored at the origin, not at `bounds`, so differently cut bounds show the
        // same squares. With cells of 8, column 10 lies in square 1 and samples column 12; column
        // -3 lies in square -1 and samples column -4.
        const double i = std::floor((bounds.left() + c + 0.5) / cell);
        sampleX[size_t(c)] = int(std::floor((i + 0.5) * cell));
    }
    // Samples outside the image are transparent; inside, each row is read in place.
    const QRect e = image.extent();
    // Turns the positions into column indices of the image, with -1 marking those outside it.
    for (int& x : sampleX)
        x = e.left() <= x && x <= e.right() ? x - e.left() : -1;
    const QImage& src = image.pixels();
    // bits() detaches the image once here, on the calling thread; the slices then only compute row
    // addresses from the pointer.
    uchar* const bits = dst.bits();
    const qsizetype stride = dst.bytesPerLine();
    parallelFor(bounds.height(), grainFor(bounds.width()), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const double j = std::floor((bounds.top() + r + 0.5) / cell);
            const int sy = int(std::floor((j + 0.5) * cell));
            auto* d = reinterpret_cast<uint32_t*>(bits + r * stride);
            if (sy < e.top() || sy > e.bottom()) {
                std::fill_n(d, bounds.width(), 0u);
                continue;
            }
            const auto* line = reinterpret_cast<const uint32_t*>(src.constScanLine(sy - e.top()));
            for (int c = 0; c < bounds.width(); ++c) {
                const int x = sampleX[size_t(c)];
                d[c] = x < 0 ? 0u : line[x];
            }
        }
    });
    return out;
}

} // namespace brevant

namespace brevant {

RenderImage wideGaussianBlur(const RenderImage& image, double sigma, const QRect& bounds)
{
    if (image.isEmpty() || !std::isfinite(sigma))
        return {};
    // Each premultiplied channel on its own plane.
    const QRect e = image.extent();
    // In linear light, 0...65535 (R, G, B, A).
    std::array<Plane, 4> planes;
    for (Plane& p : planes)
        p = blankPlane(e);
    std::vector<uint16_t> linear(size_t(e.width()) * 4);
    for (int y = 0; y < e.height(); ++y) {
        // Spreads the interleaved row of four 16-bit values per pixel over the four planes, since
        // blurPlane works on a single channel. Blurring in linear light keeps mixed colours from
        // darkening.
        toLinearRow(reinterpret_cast<const uint32_t*>(image.pixels().constScanLine(y)), linear.data(), e.width());
        for (size_t c = 0; c < 4; ++c) {
            float* d = planes[c].values.data() + size_t(y) * size_t(e.width());
            for (int x = 0; x < e.width(); ++x)
                d[x] = float(linear[size_t(x) * 4 + c]);
        }
    }
    // The planes start with the same rectangle and get the same sigma, so they also end with the
    // same one; the code below takes the rectangle of the first for all four.
    for (Plane& p : planes)
        p = blurPlane(p, sigma, false);
    // Bounds can only cut the blurred area down, not extend it. If the two do not meet, the result
    // is empty.
    const QRect out = bounds.isNull() ? planes[0].rect : (planes[0].rect & bounds);
    RenderImage result = RenderImage::blank(out);
    if (result.isEmpty())
        return {};
    QImage& dst = result.pixels();
    // The planes share one rectangle, which holds the output's.
    const int skip = out.left() - planes[0].rect.left();
    parallelFor(out.height(), grainFor(out.width() * 4), [&](int r0, int r1) {
        std::vector<uint16_t> row(size_t(out.width()) * 4);
        for (int r = r0; r < r1; ++r) {
            const int y = out.top() + r;
            const float* alpha = planes[3].row(y) + skip;
            for (int c = 0; c < out.width(); ++c) {
                // Alpha is limited first and then caps the three colours, because rounding in the
                // separate blurs could leave a colour slightly above its alpha, which is not valid
                // premultiplied colour. Adding 0.5 rounds, and 65535.5 still truncates to 65535,
                // so the value fits 16 bits.
                const float a = std::clamp(alpha[c], 0.f, 65535.f);
                uint16_t* l = row.data() + size_t(c) * 4;
                for (size_t ch = 0; ch < 3; ++ch)
                    l[ch] = uint16_t(std::clamp(planes[ch].row(y)[skip + c], 0.f, a) + 0.5f);
                l[3] = uint16_t(a + 0.5f);
            }
            toSrgbRow(row.data(), reinterpret_cast<uint32_t*>(dst.scanLine(r)), out.width());
        }
    });
    return result;
}

} // namespace brevant
