#include "raster/DabKernel.h"

#include "core/BrevantError.h"
#include "raster/DabHash.h"

#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace brevant {

// ---- bitmaps

DabBitmap DabBitmap::decode(const QJsonObject& tip)
{
    const auto side = [](const QJsonValue& value) {
        const double d = value.toDouble(-1);
        return value.isDouble() && d >= 1 && d <= maxSide && d == std::floor(d) ? int(d) : -1;
    };
    const int width = side(tip.value(QLatin1String("width")));
    const int height = side(tip.value(QLatin1String("height")));
    const QJsonValue alpha = tip.value(QLatin1String("alpha"));
    if (width < 0 || height < 0 || !alpha.isString())
        throw BrevantError(invalidMessage);
    const auto decoded =
        QByteArray::fromBase64Encoding(alpha.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != qsizetype(width) * height)
        throw BrevantError(invalidMessage);
    DabBitmap bitmap;
    try {
        bitmap.levels.push_back({width, height, std::vector<uchar>(decoded.decoded.begin(), decoded.decoded.end())});
    } catch (const std::bad_alloc&) {
        throw BrevantError(loadMessage);
    }
    return bitmap;
}

void DabBitmap::buildLevels()
{
    try {
        levels.resize(1);
        while (levels.back().width > 1 || levels.back().height > 1) {
            const Level& up = levels.back();
            Level down{std::max(1, up.width / 2), std::max(1, up.height / 2), {}};
            down.bytes.resize(std::size_t(down.width) * down.height);
            for (int y = 0; y < down.height; ++y) {
                const int y0 = std::min(2 * y, up.height - 1), y1 = std::min(2 * y + 1, up.height - 1);
                for (int x = 0; x < down.width; ++x) {
                    const int x0 = std::min(2 * x, up.width - 1), x1 = std::min(2 * x + 1, up.width - 1);
                    const auto at = [&](int cx, int cy) { return int(up.bytes[std::size_t(cy) * up.width + cx]); };
                    down.bytes[std::size_t(y) * down.width + x] =
                        uchar((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
                }
            }
            levels.push_back(std::move(down));
        }
    } catch (const std::bad_alloc&) {
        throw BrevantError(loadMessage);
    }
}

namespace {

// Plain comparisons, which compile to single instructions (fmin and fmax are library calls
// without -ffinite-math-only); a NaN first argument of `most` gives the second.
template <typename T> T least(T a, T b) { return a < b ? a : b; }
template <typename T> T most(T a, T b) { return a > b ? a : b; }

float clamp01(float v) { return least(most(v, 0.f), 1.f); } // NaN gives 0

float smoothstep(float e0, float e1, float x)
{
    // Equal edges divide by zero, which the clamp turns into the step.
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

// An integer index from a float, clamped first so that no value is undefined to convert.
int indexOf(float v, int limit) { return int(least(most(std::floor(v), 0.f), float(limit))); }

// byte ÷ 255 for every byte, the very quotients, without a division per texel.
constexpr std::array<float, 256> unitOf = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = float(i) / 255.f;
    return table;
}();

[[gnu::always_inline]] inline float bilinear(const DabBitmap::Level& level, float u, float v)
{
    const float x = least(most(u * float(level.width) - 0.5f, -1.f), float(level.width));
    const float y = least(most(v * float(level.height) - 0.5f, -1.f), float(level.height));
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const auto at = [&](int cx, int cy) {
        cx = std::clamp(cx, 0, level.width - 1);
        cy = std::clamp(cy, 0, level.height - 1);
        return unitOf[level.bytes[std::size_t(cy) * level.width + cx]];
    };
    return mix(mix(at(x0, y0), at(x0 + 1, y0), fx), mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx), fy);
}

// How a bitmap is sampled under one dab: the map is affine, so the level of detail and the
// probes along the footprint's major axis are the same at every pixel. Gradients are in
// normalised coordinates per pixel.
struct Footprint {
    int probes = 1;
    int level = 0;
    int next = 0;
    float blend = 0;
    float majorU = 0;
    float majorV = 0;
};

Footprint footprintOf(const DabBitmap& bitmap, float gxu, float gxv, float gyu, float gyv)
{
    const DabBitmap::Level& base = bitmap.levels.front();
    const float w = float(base.width), h = float(base.height);
    const float px = std::hypot(gxu * w, gxv * h), py = std::hypot(gyu * w, gyv * h);
    const bool xMajor = px >= py;
    const float major = xMajor ? px : py, minor = xMajor ? py : px;
    Footprint f;
    f.majorU = xMajor ? gxu : gyu;
    f.majorV = xMajor ? gxv : gyv;
    if (major > 0)
        f.probes = minor > 0 ? int(least(std::ceil(major / minor), 4.f)) : 4;
    const float scaled = major / float(f.probes);
    const float top = float(bitmap.levels.size() - 1);
    const float lod = scaled > 0 ? least(most(std::log2(scaled), 0.f), top) : 0.f;
    f.level = int(lod);
    f.next = std::min(f.level + 1, int(top));
    f.blend = lod - float(f.level);
    return f;
}

// Trilinear, with the footprint's probes spread evenly along its major axis.
[[gnu::always_inline]] inline float filtered(const DabBitmap& bitmap, const Footprint& f, float u, float v)
{
    const DabBitmap::Level& fine = bitmap.levels[std::size_t(f.level)];
    const DabBitmap::Level& coarse = bitmap.levels[std::size_t(f.next)];
    float sum = 0;
    for (int i = 0; i < f.probes; ++i) {
        const float k = (float(i) + 0.5f) / float(f.probes) - 0.5f;
        const float su = u + f.majorU * k, sv = v + f.majorV * k;
        const float a = bilinear(fine, su, sv);
        sum += f.blend > 0 ? mix(a, bilinear(coarse, su, sv), f.blend) : a;
    }
    return sum / float(f.probes);
}

} // namespace

namespace dabkernel {

// Inlined into each compiled form of the row function, as are the bitmap samplers.
[[gnu::always_inline]] inline float boxCover(float u, float v, float pixelX, float pixelY)
{
    const auto span = [](float c, float pixel) {
        return least(most((1 - std::fabs(c)) / pixel + 0.5f, 0.f), least(1.f, 2 / pixel));
    };
    return span(u, pixelX) * span(v, pixelY);
}

// The soft disc of a round dab; `mid` is 0.5 × (1 + hardness). Written without branches, so
// that rows of it vectorise.
[[gnu::always_inline]] inline float roundCore(float u, float v, float pixelX, float pixelY, float mid)
{
    const float r = std::sqrt(u * u + v * v);
    const bool centre = !(r > 0.00001f);
    const float spread = std::sqrt(u * pixelX * u * pixelX + v * pixelY * v * pixelY) / (centre ? 1.f : r);
    const float slope = centre ? pixelX : spread;
    const float halfWidth = most(1 - mid, 0.675f * slope);
    return 1 - smoothstep(mid - halfWidth, mid + halfWidth, r);
}

[[gnu::always_inline]] inline float roundCover(float u, float v, float pixelX, float pixelY, float hardness)
{
    const float h = clamp01(hardness);
    const float m = roundCore(u, v, pixelX, pixelY, 0.5f * (1 + h));
    if (pixelY <= 1)
        return m;
    const float box = boxCover(u, v, pixelX, pixelY);
    const float area = 0.78539816f * (0.3f + 0.4f * h + 0.3f * h * h);
    return mix(least(m, box), box * area, smoothstep(1, 2, pixelX));
}

float boxCoverage(float u, float v, float pixelX, float pixelY) { return boxCover(u, v, pixelX, pixelY); }

float roundCoverage(float u, float v, float pixelX, float pixelY, float hardness)
{
    return roundCover(u, v, pixelX, pixelY, hardness);
}

float maskBlend(float a, float b, int mode)
{
    switch (mode) {
    case 1: return least(a, b);
    case 2: return most(a, b);
    case 3: return a + b - a * b;
    case 4: return a > 0.5f ? 1 - 2 * (1 - a) * (1 - b) : 2 * a * b;
    case 5: return most(0.f, a - b);
    case 6: return std::fabs(a - b);
    case 7: return most(0.f, a + b - 1);
    case 8: return least(1.f, a / most(0.001f, 1 - b));
    case 9: return most(0.f, 1 - (1 - a) / most(0.001f, b));
    case 10: return a + b >= 1 ? 1.f : 0.f;
    default: return a * b;
    }
}

} // namespace dabkernel

namespace {

using dabkernel::boxCover;
using dabkernel::maskBlend;
using dabkernel::roundCore;
using dabkernel::roundCover;

// One dab over one tile row: the per-dab values, worked out once.
struct DabRow {
    const DabInputs* in;
    const PixelDab* dab;
    uchar* row; // the tile's row
    int y; // the row in the tile
    int x0, x1; // pixel columns whose centres lie in the quad, x0 ≤ x < x1
    // At the centre of pixel (0, y) and per pixel step in x: uv, dualUV, q.
    float u, v, du, dv;
    float dualU, dualV, dDualU, dDualV;
    // The halved screen derivatives of uv and dualUV, for the bitmap level of detail.
    float gxu, gxv, gyu, gyv, dgxu, dgxv, dgyu, dgyv;
    float pixelX, pixelY, dualPixelX, dualPixelY;
    int dualCount;
    const float* dualOffsets; // 16 pairs
    const Footprint* tipFootprint;
    const Footprint* dualFootprint;
};

struct Rgba {
    float r, g, b, a;
};

Rgba operator+(Rgba x, Rgba y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
Rgba operator*(Rgba x, float k) { return {x.r * k, x.g * k, x.b * k, x.a * k}; }
Rgba mix(Rgba x, Rgba y, float t) { return {mix(x.r, y.r, t), mix(x.g, y.g, t), mix(x.b, y.b, t), mix(x.a, y.a, t)}; }

// The patch at an image position, bilinear between texel centres and clamped to its edge (a
// NaN position reads its first texel).
Rgba patchAt(const DabPickup& patch, float x, float y)
{
    const float tx = least(most(x - patch.originX - 0.5f, 0.f), float(patch.width - 1));
    const float ty = least(most(y - patch.originY - 0.5f, 0.f), float(patch.height - 1));
    const int x0 = int(tx), y0 = int(ty);
    const int x1 = std::min(x0 + 1, patch.width - 1), y1 = std::min(y0 + 1, patch.height - 1);
    const float fx = tx - float(x0), fy = ty - float(y0);
    const auto at = [&](int cx, int cy) {
        const uchar* q = patch.bits + (std::size_t(cy) * std::size_t(patch.stride) + std::size_t(cx)) * 4;
        return Rgba{float(q[0]), float(q[1]), float(q[2]), float(q[3])};
    };
    return mix(mix(at(x0, y0), at(x1, y0), fx), mix(at(x0, y1), at(x1, y1), fx), fy) * (1.f / 255);
}

// The pickup branches of the dab over one row: clone copies from the source position and
// blends like paint; heal and smudge replace the pixel with a mix of it and what they read.
// Inlined into each compiled form of the row function.
[[gnu::always_inline]] inline void pickupRow(const DabRow& a, const float* mask)
{
    const DabInputs& in = *a.in;
    const DabPickup& patch = *in.pickup;
    const PixelDab& dab = *a.dab;
    const float width = float(in.imageWidth), height = float(in.imageHeight);
    const float colourAlpha = dab.color[3] * dab.opacity;
    const bool clone = dab.color[2] > 2.5f, heal = !clone && dab.color[2] > 1.5f;
    const float dx = patch.dx, dy = patch.dy, drag = dab.color[0], soften = dab.color[1];
    const auto clampX = [&](float x) { return least(most(x, 0.5f), width - 0.5f); };
    const auto clampY = [&](float y) { return least(most(y, 0.5f), height - 0.5f); };
    // The smudge's sideways offsets are the same for every pixel of the dab.
    const float length = std::sqrt(dx * dx + dy * dy);
    const float reach = least(2.f, length * (0.28f + 0.55f * soften));
    const float normalX = length > 0 ? -dy / length * reach : 0.f, normalY = length > 0 ? dx / length * reach : 0.f;
    const float tangentX = -normalY, tangentY = normalX;
    constexpr float diagonal = 0.70710678f;
    constexpr float ringX[8] = {1, diagonal, 0, -diagonal, -1, -diagonal, 0, diagonal};
    constexpr float ringY[8] = {0, diagonal, 1, diagonal, 0, -diagonal, -1, -diagonal};
    const float py = float(in.originY + a.y) + 0.5f;
    const bool rowInside = py >= 0 && py <= height;
    uchar* out = a.row + std::size_t(a.x0) * 4;
    const auto store = [](uchar* q, float v) { *q = uchar(clamp01(v) * 255.f + 0.5f); };
    // The target clamps the fragment's output before it is blended.
    const auto blend = [&](uchar* q, Rgba s) {
        s = {clamp01(s.r), clamp01(s.g), clamp01(s.b), clamp01(s.a)};
        constexpr float inv255 = 1.f / 255;
        const float d[4] = {float(q[0]) * inv255, float(q[1]) * inv255, float(q[2]) * inv255, float(q[3]) * inv255};
        const float paint[4] = {s.r, s.g, s.b, s.a};
        switch (in.pipeline) {
        case DabPipeline::paint:
            for (int c = 0; c < 4; ++c)
                store(q + c, paint[c] + d[c] * (1 - s.a));
            break;
        case DabPipeline::alphaPaint:
            for (int c = 0; c < 3; ++c)
                store(q + c, paint[c] * d[3] + d[c] * (1 - s.a));
            break;
        case DabPipeline::erase:
            for (int c = 0; c < 4; ++c)
                store(q + c, d[c] * (1 - s.a));
            break;
        case DabPipeline::smudge:
            for (int c = 0; c < 4; ++c)
                store(q + c, paint[c]);
            break;
        }
    };

    // Every sample of the fragment lies at a fixed offset from the pixel, so its bilinear
    // weights are the same across the dab. Where no sample of the row needs the image clamp or
    // the patch's edge, each is four texels at fixed distances from the pixel's own.
    float offsetX[8], offsetY[8], weight[8];
    int samples = 0;
    if (clone) {
        offsetX[0] = -dx, offsetY[0] = -dy, weight[0] = 1, samples = 1;
    } else if (heal) {
        for (int j = 0; j < 8; ++j)
            offsetX[j] = 3 * ringX[j], offsetY[j] = 3 * ringY[j], weight[j] = 1;
        samples = 8;
    } else {
        const float fromX = -dx * drag, fromY = -dy * drag, keep = soften > 0 ? 1 - 0.28f * soften : 1.f;
        const float side = 0.5f * 0.28f * soften;
        const float x[5] = {fromX, fromX + normalX, fromX - normalX, fromX + tangentX, fromX - tangentX};
        const float y[5] = {fromY, fromY + normalY, fromY - normalY, fromY + tangentY, fromY - tangentY};
        const float w[5] = {0.72f * keep, 0.14f * keep, 0.14f * keep, side, side};
        samples = soften > 0 ? 5 : 3;
        for (int j = 0; j < samples; ++j)
            offsetX[j] = x[j], offsetY[j] = y[j], weight[j] = w[j];
    }
    const int n = a.x1 - a.x0;
    const float firstX = float(in.originX + a.x0) + 0.5f, lastX = firstX + float(n - 1);
    const float columnFirst = firstX - patch.originX - 0.5f, patchRow = py - patch.originY - 0.5f;
    const float lowest = clone ? 0.f : 0.5f;
    bool fast = n > 0 && rowInside && firstX >= 0 && lastX <= width && columnFirst >= 0
                && columnFirst + float(n - 1) <= float(patch.width - 1) && patchRow >= 0
                && patchRow <= float(patch.height - 1);
    int tapOffset[8][4];
    float tapWeight[8][4];
    for (int j = 0; j < samples && fast; ++j) {
        const float qx0 = firstX + offsetX[j], qx1 = lastX + offsetX[j], qy = py + offsetY[j];
        const float tx0 = columnFirst + offsetX[j], tx1 = tx0 + float(n - 1), ty = patchRow + offsetY[j];
        fast = qx0 >= lowest && qx1 <= width - lowest && qy >= lowest && qy <= height - lowest && tx0 >= 0
               && tx1 < float(patch.width - 1) && ty >= 0 && ty < float(patch.height - 1);
        const float bx = std::floor(offsetX[j]), by = std::floor(offsetY[j]);
        const float fx = offsetX[j] - bx, fy = offsetY[j] - by;
        const int base = (int(by) * patch.stride + int(bx)) * 4;
        tapOffset[j][0] = base;
        tapOffset[j][1] = base + 4;
        tapOffset[j][2] = base + patch.stride * 4;
        tapOffset[j][3] = base + patch.stride * 4 + 4;
        tapWeight[j][0] = (1 - fx) * (1 - fy);
        tapWeight[j][1] = fx * (1 - fy);
        tapWeight[j][2] = (1 - fx) * fy;
        tapWeight[j][3] = fx * fy;
    }
    if (fast) {
        constexpr float inv255 = 1.f / 255;
        const uchar* texel =
            patch.bits + (std::size_t(patchRow) * std::size_t(patch.stride) + std::size_t(columnFirst)) * 4;
        // Each sample of the whole row as plain loops over its bytes: heal keeps its eight
        // apart for the extremes, the others are one weighted sum (clone has one sample).
        alignas(32) float read[8][TileBuffer::side * 4];
        const int slots = heal ? 8 : 1, bytes = 4 * n;
        for (int slot = 0; slot < slots; ++slot)
            std::fill(read[slot], read[slot] + bytes, 0.f);
        for (int j = 0; j < samples; ++j) {
            float* to = read[heal ? j : 0];
            for (int k = 0; k < 4; ++k) {
                const float w = tapWeight[j][k] * weight[j] * inv255;
                if (w == 0)
                    continue;
                const uchar* from = texel + tapOffset[j][k];
                for (int m = 0; m < bytes; ++m)
                    to[m] += w * float(from[m]);
            }
        }
        if (heal) {
            // The mean of the eight without the lowest and the highest, per channel.
            for (int m = 0; m < bytes; ++m) {
                float sum = 0, lo = 1, hi = 0;
                for (int j = 0; j < 8; ++j) {
                    const float v = read[j][m];
                    sum += v;
                    lo = least(lo, v);
                    hi = most(hi, v);
                }
                read[0][m] = (sum - lo - hi) / 6;
            }
        }
        for (int i = 0; i < n; ++i, out += 4, texel += 4) {
            const float alpha = colourAlpha * mask[i];
            if (!(alpha > 0) && (clone || in.pipeline == DabPipeline::smudge))
                continue;
            const Rgba current = Rgba{float(texel[0]), float(texel[1]), float(texel[2]), float(texel[3])} * inv255;
            const float* v = read[0] + 4 * i;
            Rgba s;
            if (clone) {
                s = Rgba{v[0], v[1], v[2], v[3]} * alpha;
            } else if (heal) {
                const Rgba repaired{v[0], v[1], v[2], v[3]};
                s = mix(current, repaired * (current.a / most(repaired.a, 0.00001f)), alpha);
            } else {
                Rgba wet{v[0], v[1], v[2], v[3]};
                if (in.preserveAlpha)
                    wet = wet.a > 0 ? wet * (current.a / wet.a) : current;
                s = mix(current, wet, clamp01(alpha));
            }
            blend(out, s);
        }
        return;
    }

    for (int i = 0; i < n; ++i, out += 4) {
        const float px = float(in.originX + a.x0 + i) + 0.5f;
        const float alpha = colourAlpha * mask[i];
        const bool inside = rowInside && px >= 0 && px <= width;
        Rgba s{0, 0, 0, 0};
        if (clone) {
            // Paint over the tile: no paint leaves it as it is.
            if (!(alpha > 0) || !inside)
                continue;
            const float sx = px - dx, sy = py - dy;
            if (sx >= 0 && sx <= width && sy >= 0 && sy <= height)
                s = patchAt(patch, sx, sy) * alpha;
        } else if (inside) {
            // The tile's own pixel is the patch's texel here: without paint it stays.
            if (!(alpha > 0) && in.pipeline == DabPipeline::smudge)
                continue;
            const Rgba current = patchAt(patch, px, py);
            if (heal) {
                Rgba sum{0, 0, 0, 0}, lo{1, 1, 1, 1}, hi{0, 0, 0, 0};
                for (int j = 0; j < 8; ++j) {
                    const Rgba v = patchAt(patch, clampX(px + 3 * ringX[j]), clampY(py + 3 * ringY[j]));
                    sum = sum + v;
                    lo = {least(lo.r, v.r), least(lo.g, v.g), least(lo.b, v.b), least(lo.a, v.a)};
                    hi = {most(hi.r, v.r), most(hi.g, v.g), most(hi.b, v.b), most(hi.a, v.a)};
                }
                const Rgba repaired{(sum.r - lo.r - hi.r) / 6, (sum.g - lo.g - hi.g) / 6, (sum.b - lo.b - hi.b) / 6,
                                    (sum.a - lo.a - hi.a) / 6};
                s = mix(current, repaired * (current.a / most(repaired.a, 0.00001f)), alpha);
            } else {
                const float fromX = clampX(px - dx * drag), fromY = clampY(py - dy * drag);
                Rgba wet = patchAt(patch, fromX, fromY) * 0.72f
                           + patchAt(patch, clampX(fromX + normalX), clampY(fromY + normalY)) * 0.14f
                           + patchAt(patch, clampX(fromX - normalX), clampY(fromY - normalY)) * 0.14f;
                if (soften > 0) {
                    const Rgba neighbours = patchAt(patch, clampX(fromX + tangentX), clampY(fromY + tangentY))
                                            + patchAt(patch, clampX(fromX - tangentX), clampY(fromY - tangentY));
                    wet = mix(wet, neighbours * 0.5f, 0.28f * soften);
                }
                if (in.preserveAlpha)
                    wet = wet.a > 0 ? wet * (current.a / wet.a) : current;
                s = mix(current, wet, clamp01(alpha));
            }
        }
        blend(out, s);
    }
}

// Named in C so that the compiler's two forms share one entry. Clang names clones in its own way
// and lacks the "x86-64-v3" feature test: its builds (the fuzzing ones) take the portable form.
#if defined(__clang__)
#define BREVANT_DAB_CLONES
#else
#define BREVANT_DAB_CLONES [[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif

// Stage by stage over the row, so that the plain round dab and the blend run as simple loops
// the compiler vectorises; the rarer effects are loops of their own.
[[gnu::always_inline]] inline void dabRow(const DabRow& a)
{
    const DabInputs& in = *a.in;
    const PixelDab& dab = *a.dab;
    const float* fx = in.effects.data();
    const float *tex = fx, *options = fx + 4, *dual = fx + 8, *dualOptions = fx + 12, *misc = fx + 16;
    const int n = a.x1 - a.x0;
    const float first = float(a.x0);
    float mask[TileBuffer::side];
    float footprint[TileBuffer::side];
    if (dab.tip[3] > 0 && in.tip) {
        const Footprint& f = *a.tipFootprint;
        if (f.probes == 1 && !(f.blend > 0) && std::isfinite(f.majorU) && std::isfinite(f.majorV)) {
            // One probe at the pixel itself from one level: the same value without the loop.
            // Away from the quad's edge, (1 − |c|) ≥ pixel, the box span is its cap: the very
            // value of boxCover without its two divisions.
            const DabBitmap::Level& level = in.tip->levels[std::size_t(f.level)];
            const float pixelX = a.pixelX, pixelY = a.pixelY;
            const float cap = least(1.f, 2 / pixelX) * least(1.f, 2 / pixelY);
            const float w = float(level.width), h = float(level.height);
            const float lastX = float(level.width - 2), lastY = float(level.height - 2);
            for (int i = 0; i < n; ++i) {
                const float u = a.u + a.du * (first + float(i)), v = a.v + a.dv * (first + float(i));
                const bool inner = 1 - std::fabs(u) >= pixelX && 1 - std::fabs(v) >= pixelY;
                const float su = u * 0.5f + 0.5f, sv = v * 0.5f + 0.5f;
                // Where all four texels lie inside the level no clamp changes anything.
                const float tx = su * w - 0.5f, ty = sv * h - 0.5f;
                float sample;
                if (tx >= 0 && tx <= lastX && ty >= 0 && ty <= lastY) {
                    const int x0 = int(tx), y0 = int(ty);
                    const float wx = tx - float(x0), wy = ty - float(y0);
                    const uchar* t = level.bytes.data() + std::size_t(y0) * std::size_t(level.width) + x0;
                    const uchar* b = t + level.width;
                    sample = mix(mix(unitOf[t[0]], unitOf[t[1]], wx), mix(unitOf[b[0]], unitOf[b[1]], wx), wy);
                } else {
                    sample = bilinear(level, su, sv);
                }
                mask[i] = sample * (inner ? cap : boxCover(u, v, pixelX, pixelY));
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const float u = a.u + a.du * (first + float(i)), v = a.v + a.dv * (first + float(i));
                mask[i] = filtered(*in.tip, f, u * 0.5f + 0.5f, v * 0.5f + 0.5f) * boxCover(u, v, a.pixelX, a.pixelY);
            }
        }
    } else {
        const float pixelX = a.pixelX, pixelY = a.pixelY, hardness = dab.tip[0];
        if (pixelY <= 1) {
            const float mid = 0.5f * (1 + clamp01(hardness));
            const float u0 = a.u + a.du * first, v0 = a.v + a.dv * first, du = a.du, dv = a.dv;
            if (pixelX == pixelY) {
                // A circle: the soft edge has the same width everywhere, so its edges are
                // constants of the row.
                const float halfWidth = most(1 - mid, 0.675f * pixelX);
                const float e0 = mid - halfWidth, width = 2 * halfWidth;
                for (int i = 0; i < n; ++i) {
                    const float u = u0 + du * float(i), v = v0 + dv * float(i);
                    const float t = clamp01((std::sqrt(u * u + v * v) - e0) / width);
                    mask[i] = 1 - t * t * (3 - 2 * t);
                }
            } else {
                for (int i = 0; i < n; ++i)
                    mask[i] = roundCore(u0 + du * float(i), v0 + dv * float(i), pixelX, pixelY, mid);
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const float u = a.u + a.du * (first + float(i)), v = a.v + a.dv * (first + float(i));
                mask[i] = roundCover(u, v, pixelX, pixelY, hardness);
            }
        }
    }
    const bool dualOn = dual[0] > 0, textureOn = tex[0] > 0;
    if (dualOn || textureOn)
        std::copy(mask, mask + n, footprint);
    if (dualOn) {
        const int mode = indexOf(dualOptions[2], 10);
        for (int i = 0; i < n; ++i) {
            const float xf = first + float(i);
            const float du = a.dualU + a.dDualU * xf, dv = a.dualV + a.dDualV * xf;
            float secondary = 0;
            for (int k = 0; k < a.dualCount; ++k) {
                const float su = du * dualOptions[3] - a.dualOffsets[2 * k];
                const float sv = dv - a.dualOffsets[2 * k + 1];
                float m;
                if (dualOptions[1] > 0)
                    m = in.dual ? filtered(*in.dual, *a.dualFootprint, su * 0.5f + 0.5f, sv * 0.5f + 0.5f)
                                      * boxCover(su, sv, a.dualPixelX, a.dualPixelY)
                                : 0.f;
                else
                    m = roundCover(su, sv, a.dualPixelX, a.dualPixelY, dualOptions[0]);
                secondary = most(secondary, m);
            }
            mask[i] = least(footprint[i], maskBlend(mask[i], secondary, mode));
        }
    }
    const float worldY = float(in.originY + a.y) + 0.5f;
    if (textureOn) {
        const int mode = indexOf(options[0], 10);
        for (int i = 0; i < n; ++i) {
            const float xf = first + float(i);
            float t = 0;
            if (in.pattern) {
                const DabBitmap::Level& pattern = in.pattern->levels.front();
                const float w = float(pattern.width), h = float(pattern.height);
                const float u = a.u + a.du * xf, v = a.v + a.dv * xf;
                const float cx = options[2] > 0 ? (u * 0.5f + 0.5f) * w : float(in.originX) + xf + 0.5f;
                const float cy = options[2] > 0 ? (v * 0.5f + 0.5f) * h : worldY;
                t = bilinear(pattern, dabhash::fract(cx / (w * tex[1])), dabhash::fract(cy / (h * tex[1])));
            }
            t = clamp01((t - 0.5f) * (1 + tex[3]) + 0.5f + tex[2]);
            if (options[1] > 0)
                t = 1 - t;
            mask[i] = mix(mask[i], least(footprint[i], maskBlend(mask[i], t, mode)), dab.fx[2]);
        }
    }
    if (options[3] > 0)
        for (int i = 0; i < n; ++i) {
            const float worldX = float(in.originX + a.x0 + i) + 0.5f;
            mask[i] *= 0.35f + 0.65f * dabhash::hash(std::floor(worldX) + dab.fx[3], std::floor(worldY) + dab.fx[3]);
        }
    if (misc[0] > 0)
        for (int i = 0; i < n; ++i) {
            const float u = a.u + a.du * (first + float(i)), v = a.v + a.dv * (first + float(i));
            mask[i] *= 0.35f + 0.65f * smoothstep(0.35f, 0.95f, std::sqrt(u * u + v * v));
        }
    if (in.selection)
        for (int i = 0; i < n; ++i)
            mask[i] *= float(in.selection->at(a.x0 + i, a.y)) / 255.f;
    if (in.pickup && (in.pickup->dx != 0 || in.pickup->dy != 0)) {
        pickupRow(a, mask);
        return;
    }

    // The fragment's output is clamped, as an 8-bit target clamps it before blending. Every
    // pipeline is out = s·m + d·k per byte, with s the paint, m the tile's alpha (alpha-preserving
    // paint) or 1, and k what is left of the tile; spreading them to bytes first lets the blend
    // run over the row's bytes as one plain loop.
    const float colourAlpha = dab.color[3] * dab.opacity;
    const float red = dab.color[0], green = dab.color[1], blue = dab.color[2];
    uchar* p = a.row + std::size_t(a.x0) * 4;
    constexpr float inv255 = 1.f / 255;
    float paint[TileBuffer::side * 4], scale[TileBuffer::side * 4], keep[TileBuffer::side * 4];
    switch (in.pipeline) {
    case DabPipeline::paint:
        for (int i = 0; i < n; ++i) {
            const float alpha = clamp01(colourAlpha * mask[i]);
            paint[4 * i] = clamp01(red * alpha);
            paint[4 * i + 1] = clamp01(green * alpha);
            paint[4 * i + 2] = clamp01(blue * alpha);
            paint[4 * i + 3] = alpha;
            for (int c = 0; c < 4; ++c) {
                scale[4 * i + c] = 1;
                keep[4 * i + c] = 1 - alpha;
            }
        }
        break;
    case DabPipeline::alphaPaint:
        for (int i = 0; i < n; ++i) {
            const float alpha = clamp01(colourAlpha * mask[i]), tileAlpha = float(p[4 * i + 3]) * inv255;
            paint[4 * i] = clamp01(red * alpha);
            paint[4 * i + 1] = clamp01(green * alpha);
            paint[4 * i + 2] = clamp01(blue * alpha);
            paint[4 * i + 3] = 0;
            for (int c = 0; c < 3; ++c) {
                scale[4 * i + c] = tileAlpha;
                keep[4 * i + c] = 1 - alpha;
            }
            scale[4 * i + 3] = 0;
            keep[4 * i + 3] = 1;
        }
        break;
    case DabPipeline::erase:
        for (int i = 0; i < n; ++i) {
            const float alpha = clamp01(colourAlpha * mask[i]);
            for (int c = 0; c < 4; ++c) {
                paint[4 * i + c] = 0;
                scale[4 * i + c] = 0;
                keep[4 * i + c] = 1 - alpha;
            }
        }
        break;
    case DabPipeline::smudge:
        // Without a transfer vector the fragment's plain paint replaces the pixel.
        for (int i = 0; i < n; ++i) {
            const float alpha = clamp01(colourAlpha * mask[i]);
            paint[4 * i] = clamp01(red * alpha);
            paint[4 * i + 1] = clamp01(green * alpha);
            paint[4 * i + 2] = clamp01(blue * alpha);
            paint[4 * i + 3] = alpha;
            for (int c = 0; c < 4; ++c) {
                scale[4 * i + c] = 1;
                keep[4 * i + c] = 0;
            }
        }
        break;
    }
    for (int j = 0; j < 4 * n; ++j)
        p[j] = uchar(clamp01(paint[j] * scale[j] + float(p[j]) * inv255 * keep[j]) * 255.f + 0.5f);
}

// What one dab needs to find its rows and their spans: tile pixel (x, y) maps to tip space by
// p = inverse × (x + 0.5 − cx, y + 0.5 − cy).
struct DabRows {
    DabRow row; // the values shared by every row
    uchar* bits;
    int top, bottom;
    double i11, i12, i21, i22, cx, cy;
    double boundX, boundY, discReach, half, fxs, fys;
    double dc, ds, dsx, dsy; // the dual shape's turn and size
    bool discOnly, dualOn;
};

// All the rows of one dab in one call, so that each dab pays for the dispatch once. Plain
// comparisons keep the span arithmetic inline; every value that may be NaN comes first, so
// that it falls back to the bound beside it, as fmax and fmin would.
extern "C" BREVANT_DAB_CLONES void brevantDabRows(const DabRows* args)
{
    const DabRows& d = *args;
    DabRow row = d.row;
    for (int y = d.top; y <= d.bottom; ++y) {
        const double ry = y + 0.5 - d.cy;
        const double rx = 0.5 - d.cx; // at pixel 0
        const double p0x = d.i11 * rx + d.i12 * ry, p0y = d.i21 * rx + d.i22 * ry;
        // Columns x where −bound ≤ p0 + x·(i11, i21) ≤ bound on both axes.
        double lo = 0, hi = TileBuffer::side - 1;
        const auto limit = [&](double start, double step, double bound) {
            if (step == 0) {
                if (std::fabs(start) > bound)
                    hi = -1;
                return;
            }
            const double a = (-bound - start) / step, b = (bound - start) / step;
            lo = most(std::ceil(a < b ? a : b), lo);
            hi = least(std::floor(a > b ? a : b), hi);
        };
        limit(p0x, d.i11, d.boundX);
        limit(p0y, d.i21, d.boundY);
        if (d.discOnly) {
            // Outside the disc's reach the coverage is 0 and the blend leaves the tile's
            // bytes as they are: only the span where |p| ≤ reach is drawn.
            const double qa = d.i11 * d.i11 + d.i21 * d.i21, qb = p0x * d.i11 + p0y * d.i21;
            const double qc = p0x * p0x + p0y * p0y - d.discReach * d.discReach;
            const double disc = qb * qb - qa * qc;
            if (!(disc >= 0) || !(qa > 0))
                continue;
            const double root = std::sqrt(disc);
            lo = most(std::ceil((-qb - root) / qa), lo);
            hi = least(std::floor((-qb + root) / qa), hi);
        }
        if (!(lo <= hi))
            continue;
        row.y = y;
        row.x0 = int(lo);
        row.x1 = int(hi) + 1;
        row.row = d.bits + std::size_t(y) * TileBuffer::side * 4;
        row.u = float(p0x * d.fxs);
        row.v = float(p0y * d.fys);
        if (d.dualOn) {
            // Dual tip space: rotated back by the dual angle and divided by the dual shape's size.
            const double qx = rx / d.half, qy = ry / d.half;
            row.dualU = float((qx * d.dc + qy * d.ds) / d.dsx);
            row.dualV = float((-qx * d.ds + qy * d.dc) / d.dsy);
        } else {
            row.dualU = row.dualV = 0;
        }
        dabRow(row);
    }
}

} // namespace

void drawDabs(TileBuffer& tile, std::span<const PixelDab> dabs, const DabInputs& in)
{
    const float* dual = in.effects.data() + 8;
    const float* misc = in.effects.data() + 16;
    // The dual shape is the stroke's: its turn and size are the same for every dab.
    const double dualAngle = dual[2];
    const double dc = std::cos(dualAngle), ds = std::sin(dualAngle);
    const double dsx = std::fmax(0.001, double(dual[1])), dsy = std::fmax(0.001, double(dual[1]) * dual[3]);
    for (const PixelDab& dab : dabs) {
        // The quad of the dab maps tip space p (±(1 + 0.7 pixel)) to tile pixels by
        // centre + A p; its inverse gives every value at a pixel centre exactly.
        const double size = dab.size, angle = dab.tip[1], roundness = dab.tip[2];
        const double half = size * 0.5, c = std::cos(angle), s = std::sin(angle);
        const double a11 = half * c, a12 = -half * roundness * s, a21 = half * s, a22 = half * roundness * c;
        const double det = a11 * a22 - a12 * a21;
        if (!(std::fabs(det) > 0) || !std::isfinite(det))
            continue;
        const double i11 = a22 / det, i12 = -a12 / det, i21 = -a21 / det, i22 = a11 / det;
        const float pixelX = 2 / std::fmax(0.0001f, float(size)),
                    pixelY = 2 / std::fmax(0.0001f, float(size * roundness));
        const double boundX = 1 + 0.7 * pixelX, boundY = 1 + 0.7 * pixelY;
        const double cx = dab.center[0], cy = dab.center[1];
        // Dual tip space: rotated back by the dual angle and divided by the dual shape's size.
        // q = (pixel − centre) ÷ half; dualUV = D⁻¹ R(−dual angle) q.
        const auto dualOf = [&](double qx, double qy, double& du, double& dv) {
            du = (qx * dc + qy * ds) / dsx;
            dv = (-qx * ds + qy * dc) / dsy;
        };
        float offsets[32] = {};
        int dualCount = 0;
        if (dual[0] > 0) {
            for (int i = 0; i < 16 && float(i) < dab.aux[2]; ++i, ++dualCount) {
                const float sx = dab.fx[3] + 17.f * float(i), sy = float(i) + 0.5f;
                offsets[2 * i] = (dabhash::hash(sx, sy) - 0.5f) * 2 * dab.aux[3] * misc[1];
                offsets[2 * i + 1] = (dabhash::hash(sx + 19, sy + 19) - 0.5f) * 2 * dab.aux[3];
            }
        }
        DabRow row{};
        row.in = &in;
        row.dab = &dab;
        row.pixelX = pixelX;
        row.pixelY = pixelY;
        row.dualPixelX = pixelX / float(dsx);
        row.dualPixelY = pixelX / float(dsy);
        row.dualCount = dualCount;
        row.dualOffsets = offsets;
        const double fxs = dab.fx[0], fys = dab.fx[1];
        row.du = float(i11 * fxs);
        row.dv = float(i21 * fys);
        row.gxu = float(0.5 * i11 * fxs);
        row.gxv = float(0.5 * i21 * fys);
        row.gyu = float(0.5 * i12 * fxs);
        row.gyv = float(0.5 * i22 * fys);
        double ddx, ddy, ddxy, ddyy;
        dualOf(1 / half, 0, ddx, ddy);
        dualOf(0, 1 / half, ddxy, ddyy);
        row.dDualU = float(ddx);
        row.dDualV = float(ddy);
        const double dflip = in.effects[15];
        row.dgxu = float(0.5 * ddx * dflip);
        row.dgxv = float(0.5 * ddy);
        row.dgyu = float(0.5 * ddxy * dflip);
        row.dgyv = float(0.5 * ddyy);
        // A round tip thick enough to skip the thin-dab blend covers nothing beyond
        // mid + its widest soft edge (with a little to spare for float rounding).
        // A pickup writes transparent pixels outside the image wherever the quad is, so it
        // keeps the whole quad.
        const bool pickup = in.pickup && (in.pickup->dx != 0 || in.pickup->dy != 0);
        const bool discOnly = !(dab.tip[3] > 0 && in.tip) && pixelY <= 1 && !pickup;
        const double mid = 0.5 * (1 + std::clamp(double(dab.tip[0]), 0.0, 1.0));
        const double discReach =
            (mid + std::fmax(1 - mid, 0.675 * std::fmax(double(pixelX), double(pixelY)))) * 1.001 + 0.001;
        // Only the rows the quad's bounding box meets.
        const double reachY = std::fabs(a21) * boundX + std::fabs(a22) * boundY;
        const int top = int(std::fmax(0.0, std::floor(cy - reachY - 1)));
        const int bottom = int(std::fmin(TileBuffer::side - 1.0, std::ceil(cy + reachY + 1)));
        Footprint tipFootprint, dualFootprint;
        if (in.tip)
            tipFootprint = footprintOf(*in.tip, row.gxu, row.gxv, row.gyu, row.gyv);
        if (in.dual)
            dualFootprint = footprintOf(*in.dual, row.dgxu, row.dgxv, row.dgyu, row.dgyv);
        row.tipFootprint = &tipFootprint;
        row.dualFootprint = &dualFootprint;
        DabRows rows{row,    tile.bits(), top,  bottom, i11, i12, i21, i22, cx,  cy,       boundX,
                     boundY, discReach,   half, fxs,    fys, dc,  ds,  dsx, dsy, discOnly, dual[0] > 0};
        brevantDabRows(&rows);
    }
}

} // namespace brevant
