// The per-tile layer pass. A row is unpacked into planar floats, computed by plain loops (one
// per mode, blend and film, so none branches per pixel on them and GCC vectorises each), and
// packed back; the normal blend alone needs no plane and runs over the bytes as they lie, in
// integers at full coverage. The file is built with -O3 -ffp-contract=off: no fused multiply-add
// and no reassociation, so both compiled forms of the row function write identical bytes
// everywhere.
#include "raster/CompositeKernel.h"

#include "raster/TileBuffer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brevant {

struct CompositeRowArgs {
    const uchar* base;
    const uchar* top;
    const uchar* mask;
    uchar* out;
    const CompositeLayer* layer;
    int y; // the row within the tile
};

namespace {

constexpr int side = TileBuffer::side;

// The float helpers are written as selects the vectoriser turns into min, max and blend.
inline float clamp01(float v)
{
    const float low = v > 0.f ? v : 0.f;
    return low < 1.f ? low : 1.f;
}
inline float mix(float x, float y, float a) { return x + (y - x) * a; }
inline float smoothstep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.f - 2.f * t);
}
// floor, exact for every float a pixel position gives, written so that it vectorises
// without SSE4.1.
inline int floorInt(float v)
{
    const int t = int(v);
    return t - (float(t) > v ? 1 : 0);
}
inline float fract(float v) { return v - float(floorInt(v)); }
// round, halves away from zero, for v ≥ 0.
inline int roundInt(float v)
{
    const int t = int(v);
    return t + (v - float(t) >= 0.5f ? 1 : 0);
}

// The film noise: exact wrapping 32-bit arithmetic.
inline float rnd(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = (x * 1597334677u) ^ (y * 3812015801u) ^ (seed * 2798796415u);
    h = (h ^ (h >> 16)) * 2246822519u;
    h = (h ^ (h >> 13)) * 3266489917u;
    return float((h ^ (h >> 16)) & 65535u) / 65535.f;
}

// A byte's level as a fraction, bit-identical to byte ÷ 255 but without the divide: the high
// part has 16 significant bits, so its product with a byte is exact, and the low part's product
// only decides the last bit, the same way for every byte (checked below).
constexpr float unitHigh = 0x1.0102p-8f;
constexpr float unitLow = -0x1.fdfdfep-25f;
constexpr float unit(int byte) { return float(byte) * unitHigh + float(byte) * unitLow; }
constexpr bool unitIsExact()
{
    for (int byte = 0; byte < 256; ++byte) {
        if (unit(byte) != float(byte) / 255.f)
            return false;
    }
    return true;
}
static_assert(unitIsExact());

struct Planes {
    alignas(32) float r[side];
    alignas(32) float g[side];
    alignas(32) float b[side];
    alignas(32) float a[side];
};

inline void load(const uchar* __restrict pixels, Planes& p)
{
    for (int i = 0; i < side; ++i) {
        p.r[i] = unit(pixels[4 * i]);
        p.g[i] = unit(pixels[4 * i + 1]);
        p.b[i] = unit(pixels[4 * i + 2]);
        p.a[i] = unit(pixels[4 * i + 3]);
    }
}

// lrintf(clamp(v, 0, 1) × 255): adding and taking away 1.5 × 2²³ rounds to the nearest integer
// (halves to even) exactly as lrintf does in the default rounding mode, and vectorises.
inline uchar quantise(float v)
{
    constexpr float magic = 12582912.f;
    // clamp01 on the float's bits, as integer min, max and one mask: GCC folds float selects
    // into the arithmetic after them and blends them at byte width. Positive floats order as
    // their bits do; negatives, zeros and NaNs of either sign become 0, as in clamp01.
    const std::int32_t bits = std::bit_cast<std::int32_t>(v);
    std::int32_t clamped = bits < 0x3f800000 ? bits : 0x3f800000;
    clamped = clamped > 0 ? clamped : 0;
    clamped &= -std::int32_t(bits <= 0x7f800000);
    return uchar(int((std::bit_cast<float>(clamped) * 255.f + magic) - magic));
}

inline void store(const Planes& p, uchar* __restrict pixels)
{
    for (int i = 0; i < side; ++i) {
        pixels[4 * i] = quantise(p.r[i]);
        pixels[4 * i + 1] = quantise(p.g[i]);
        pixels[4 * i + 2] = quantise(p.b[i]);
        pixels[4 * i + 3] = quantise(p.a[i]);
    }
}

// The coverage of a normal-mode row below full: one value, or one per pixel.
enum class Coverage { uniform, perPixel };

// One normal-mode row. Every channel, alpha too, is top × coverage + base × (1 − top alpha ×
// coverage), so the second loop runs over the bytes as they lie: no plane is unpacked or packed.
template <Coverage kind>
inline void normalRow(const uchar* __restrict b, const uchar* __restrict t, uchar* __restrict o,
                      const float* __restrict coverage)
{
    const float uniform = coverage[0];
    const auto cover = [&](float v, int i) {
        if constexpr (kind == Coverage::uniform)
            return v * uniform;
        else
            return v * coverage[i];
    };
    alignas(32) float keepBase[side];
    for (int i = 0; i < side; ++i)
        keepBase[i] = 1.f - cover(unit(t[4 * i + 3]), i);
    for (int i = 0; i < side; ++i) {
        for (int k = 0; k < 4; ++k)
            o[4 * i + k] = quantise(cover(unit(t[4 * i + k]), i) + unit(b[4 * i + k]) * keepBase[i]);
    }
}

// A normal-mode row at full coverage, in integers on the packed pixels: each channel is
// min(255, top + round(base × (255 − top alpha) ÷ 255)), two channels to a 32-bit word. The
// exact quotient never lies on a half (2 × base × (255 − alpha) is even, 255 × odd is not) and
// is never within float's error of one, so these are the bytes the float form gives (a test
// compares every top, base and alpha).
inline void normalRowFull(const uchar* __restrict b, const uchar* __restrict t, uchar* __restrict o)
{
    constexpr std::uint32_t low = 0x00FF00FFu;
    // A row the top covers wholly is the top; one it leaves empty is the base.
    std::uint32_t all = 0xFFFFFFFFu, any = 0;
    for (int i = 0; i < side; ++i) {
        std::uint32_t top;
        std::memcpy(&top, t + 4 * i, 4);
        all &= top;
        any |= top;
    }
    if (all >> 24 == 255u || any == 0) {
        std::memcpy(o, any == 0 ? b : t, TileBuffer::rowBytes);
        return;
    }
    for (int i = 0; i < side; ++i) {
        std::uint32_t top, base;
        std::memcpy(&top, t + 4 * i, 4);
        std::memcpy(&base, b + 4 * i, 4);
        const std::uint32_t keep = 255u - (top >> 24);
        // round(x ÷ 255) is (x + 128 + ((x + 128) >> 8)) >> 8 for every x up to 255 × 255.
        std::uint32_t rb = (base & low) * keep + 0x00800080u;
        rb = ((rb + ((rb >> 8) & low)) >> 8) & low;
        std::uint32_t ga = ((base >> 8) & low) * keep + 0x00800080u;
        ga = ((ga + ((ga >> 8) & low)) >> 8) & low;
        rb += top & low;
        ga += (top >> 8) & low;
        // A field that passed 255 (a colour above its alpha) becomes 255, as the clamp makes it.
        rb = (rb | (0x01000100u - ((rb >> 8) & 0x00010001u))) & low;
        ga = (ga | (0x01000100u - ((ga >> 8) & 0x00010001u))) & low;
        const std::uint32_t pixel = rb | ga << 8;
        std::memcpy(o + 4 * i, &pixel, 4);
    }
}

inline void unpremultiply(const Planes& p, Planes& c)
{
    for (int i = 0; i < side; ++i) {
        const float alpha = p.a[i] > 0.00001f ? p.a[i] : 0.00001f;
        c.r[i] = p.r[i] / alpha;
        c.g[i] = p.g[i] / alpha;
        c.b[i] = p.b[i] / alpha;
    }
}

// The film grain (kinds 1 and 3) of one row into `grain`. Always inlined, as `film` is.
[[gnu::always_inline]] inline void filmGrain(const Planes& c, const CompositeLayer& layer, int y,
                                             float* __restrict grain)
{
    const float size = layer.filmScale;
    const std::uint32_t seed = layer.filmSeed;
    const float qy = float(layer.originY + y) / size;
    const float fy = fract(qy);
    const auto iy = std::uint32_t(floorInt(qy));
    // One noise cell per pixel (scale 1, and x ÷ 1 is x): neighbours share their corners, so
    // the two rows of corners are hashed once each.
    if (size == 1.f) {
        const int first = layer.originX;
        alignas(32) float above[side + 1];
        alignas(32) float below[side + 1];
        for (int i = 0; i <= side; ++i) {
            above[i] = rnd(std::uint32_t(first + i), iy, seed);
            below[i] = rnd(std::uint32_t(first + i), iy + 1, seed);
        }
        for (int i = 0; i < side; ++i) {
            const float qx = float(layer.originX + i) / size;
            const float fx = fract(qx);
            const float a = mix(above[i], above[i + 1], fx);
            const float b = mix(below[i], below[i + 1], fx);
            const float luma = c.r[i] * 0.2126f + c.g[i] * 0.7152f + c.b[i] * 0.0722f;
            grain[i] = (mix(a, b, fy) - 0.5f) * (0.22f + 0.20f * (1.f - std::fabs(2.f * luma - 1.f)));
        }
        return;
    }
    for (int i = 0; i < side; ++i) {
        const float qx = float(layer.originX + i) / size;
        const auto ix = std::uint32_t(floorInt(qx));
        const float fx = fract(qx);
        const float a = mix(rnd(ix, iy, seed), rnd(ix + 1, iy, seed), fx);
        const float b = mix(rnd(ix, iy + 1, seed), rnd(ix + 1, iy + 1, seed), fx);
        const float luma = c.r[i] * 0.2126f + c.g[i] * 0.7152f + c.b[i] * 0.0722f;
        grain[i] = (mix(a, b, fy) - 0.5f) * (0.22f + 0.20f * (1.f - std::fabs(2.f * luma - 1.f)));
    }
}

// The vignette falloff of one row.
inline void falloff(const CompositeLayer& layer, int y, float* __restrict out)
{
    const float dy = 2.f * ((float(layer.originY + y) + 0.5f) / float(layer.imageHeight)) - 1.f;
    for (int i = 0; i < side; ++i) {
        const float dx = 2.f * ((float(layer.originX + i) + 0.5f) / float(layer.imageWidth)) - 1.f;
        out[i] = smoothstep(0.24f, 1.86f, dx * dx + dy * dy);
    }
}

// The film colour of one row: `c` (unpremultiplied base colour) becomes the film's colour.
// Always inlined: left out of line it is compiled once, for the portable form only.
[[gnu::always_inline]] inline void film(Planes& c, const CompositeLayer& layer, int y)
{
    alignas(32) float work[side];
    switch (layer.filmKind) {
    case 4: // fade
        for (int i = 0; i < side; ++i) {
            c.r[i] = c.r[i] * 0.80f + 0.17f;
            c.g[i] = c.g[i] * 0.78f + 0.16f;
            c.b[i] = c.b[i] * 0.76f + 0.18f;
        }
        return;
    case 5: // black and white
        for (int i = 0; i < side; ++i) {
            const float luma = c.r[i] * 0.2126f + c.g[i] * 0.7152f + c.b[i] * 0.0722f;
            const float grey = smoothstep(-0.04f, 1.04f, luma);
            c.r[i] = grey;
            c.g[i] = grey;
            c.b[i] = grey;
        }
        return;
    case 6: // vignette
        falloff(layer, y, work);
        for (int i = 0; i < side; ++i) {
            const float keep = 1.f - 0.84f * work[i];
            c.r[i] = c.r[i] * keep;
            c.g[i] = c.g[i] * keep;
            c.b[i] = c.b[i] * keep;
        }
        return;
    case 7: { // light leak
        const float size = layer.filmScale;
        const float v = (float(layer.originY + y) + 0.5f) / float(layer.imageHeight);
        const float deltaY = (v - 0.68f) * 0.82f / size;
        for (int i = 0; i < side; ++i) {
            const float u = (float(layer.originX + i) + 0.5f) / float(layer.imageWidth);
            const float deltaX = (u - 0.04f) * 1.7f / size;
            work[i] = -3.3f * (deltaX * deltaX + deltaY * deltaY);
        }
        for (int i = 0; i < side; ++i) // expf stays a scalar call in every compiled form
            work[i] = std::exp(work[i]);
        for (int i = 0; i < side; ++i) {
            c.r[i] = c.r[i] + (1.f - c.r[i]) * 1.f * work[i];
            c.g[i] = c.g[i] + (1.f - c.g[i]) * 0.34f * work[i];
            c.b[i] = c.b[i] + (1.f - c.b[i]) * 0.085f * work[i];
        }
        return;
    }
    case 2: { // dust
        const float size = layer.filmScale;
        const std::uint32_t seed = layer.filmSeed;
        const float cellSize = 22.f * size;
        const float gy = (float(layer.originY + y) + 0.5f) / cellSize;
        const auto cy = std::uint32_t(floorInt(gy));
        const float fy = fract(gy);
        const float soft = 0.36f / size;
        for (int i = 0; i < side; ++i) {
            const float gx = (float(layer.originX + i) + 0.5f) / cellSize;
            const auto cx = std::uint32_t(floorInt(gx));
            const float r = rnd(cx, cy, seed);
            const float locX = rnd(cx, cy, seed + 1) * 0.66f + 0.17f;
            const float locY = rnd(cx, cy, seed + 2) * 0.66f + 0.17f;
            const float vx = (fract(gx) - locX) * 22.f;
            const float vy = (fy - locY) * 22.f;
            const float radius = 0.28f + 1.27f * (r * r);
            const float px = vx + 0.26f * vy;
            const float py = vy * (r > 0.88f ? 0.48f : 1.12f);
            const float dist = std::sqrt(px * px + py * py);
            const float speck = 1.f - smoothstep(radius - soft, radius + soft, dist);
            const float ink = rnd(cx, cy, seed + 3) < 0.33f ? 0.025f : 1.f;
            const float amount = speck * (0.45f + 0.55f * r);
            c.r[i] = mix(c.r[i], ink, amount);
            c.g[i] = mix(c.g[i], ink, amount);
            c.b[i] = mix(c.b[i], ink, amount);
        }
        return;
    }
    case 3: { // retro
        alignas(32) float grain[side];
        filmGrain(c, layer, y, grain);
        falloff(layer, y, work);
        for (int i = 0; i < side; ++i) {
            const float luma = c.r[i] * 0.2126f + c.g[i] * 0.7152f + c.b[i] * 0.0722f;
            const float keep = 1.f - 0.28f * work[i];
            const float grainPart = 0.32f * grain[i];
            c.r[i] = clamp01((mix(c.r[i], luma, 0.23f) * 0.97f + 0.10f) * keep + grainPart);
            c.g[i] = clamp01((mix(c.g[i], luma, 0.23f) * 0.85f + 0.064f) * keep + grainPart);
            c.b[i] = clamp01((mix(c.b[i], luma, 0.23f) * 0.70f + 0.11f) * keep + grainPart);
        }
        return;
    }
    default: { // grain
        filmGrain(c, layer, y, work);
        for (int i = 0; i < side; ++i) {
            c.r[i] = clamp01(c.r[i] + work[i]);
            c.g[i] = clamp01(c.g[i] + work[i]);
            c.b[i] = clamp01(c.b[i] + work[i]);
        }
        return;
    }
    }
}

// The tone lookup: a scalar gather per channel.
inline void toneTable(Planes& c, const std::uint32_t* table)
{
    for (int i = 0; i < side; ++i) {
        const int r = roundInt(clamp01(c.r[i]) * 255.f);
        const int g = roundInt(clamp01(c.g[i]) * 255.f);
        const int b = roundInt(clamp01(c.b[i]) * 255.f);
        c.r[i] = unit(int(table[r] & 0xFFu));
        c.g[i] = unit(int((table[g] >> 8) & 0xFFu));
        c.b[i] = unit(int((table[b] >> 16) & 0xFFu));
    }
}

// The blend colour of the unpremultiplied base `cb` and top `cs`, into `cs`.
inline void blendColour(const Planes& cb, Planes& cs, int blend)
{
    const float* const channelsB[3] = {cb.r, cb.g, cb.b};
    float* const channelsS[3] = {cs.r, cs.g, cs.b};
    for (int k = 0; k < 3; ++k) {
        const float* __restrict b = channelsB[k];
        float* __restrict s = channelsS[k];
        switch (blend) {
        case 1:
            for (int i = 0; i < side; ++i)
                s[i] = b[i] * s[i];
            break;
        case 2:
            for (int i = 0; i < side; ++i)
                s[i] = b[i] + s[i] - b[i] * s[i];
            break;
        case 3:
            for (int i = 0; i < side; ++i)
                s[i] = b[i] > 0.5f ? 1.f - 2.f * (1.f - b[i]) * (1.f - s[i]) : 2.f * b[i] * s[i];
            break;
        case 4:
            for (int i = 0; i < side; ++i)
                s[i] = s[i] < b[i] ? s[i] : b[i];
            break;
        case 5:
            for (int i = 0; i < side; ++i)
                s[i] = s[i] > b[i] ? s[i] : b[i];
            break;
        default: break;
        }
    }
}

} // namespace

// Named in C so that its two compiled forms can be called by their own names below.
// Clang names clones in its own way and lacks the "x86-64-v3" feature test: its builds
// (the fuzzing ones) take the one portable form.
#if defined(__clang__)
#define BREVANT_ROW_CLONES
#else
#define BREVANT_ROW_CLONES [[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
extern "C" BREVANT_ROW_CLONES void brevantCompositeRow(const CompositeRowArgs* args)
{
    const CompositeLayer& layer = *args->layer;
    const int offset = args->y * TileBuffer::rowBytes;

    alignas(32) float coverage[side];
    if (args->mask && layer.maskStrength != 0.f) {
        const uchar* __restrict mask = args->mask + offset;
        for (int i = 0; i < side; ++i)
            coverage[i] = layer.opacity * (1.f - layer.maskStrength * unit(mask[4 * i + 3]));
    } else {
        for (int i = 0; i < side; ++i)
            coverage[i] = layer.opacity;
    }

    if (layer.mode == CompositeMode::normal && (layer.blend < 1 || layer.blend > 5)) {
        // The normal blend's colour is the top's own: b.a × s.a × (s.rgb ÷ s.a) is b.a × s.rgb,
        // and the sum is source-over, without unpremultiplying either.
        const bool uniform = !(args->mask && layer.maskStrength != 0.f);
        if (uniform && layer.opacity == 1.f)
            normalRowFull(args->base + offset, args->top + offset, args->out + offset);
        else if (uniform)
            normalRow<Coverage::uniform>(args->base + offset, args->top + offset, args->out + offset, coverage);
        else
            normalRow<Coverage::perPixel>(args->base + offset, args->top + offset, args->out + offset, coverage);
        return;
    }

    // A tone table at full coverage with its levels made: each channel's byte and the alpha
    // pick the bytes the planes below would give.
    if (layer.mode == CompositeMode::tone && layer.filmKind == 0 && layer.opacity == 1.f && layer.toneLevels
        && !(args->mask && layer.maskStrength != 0.f)) {
        const uchar* __restrict in = args->base + offset;
        uchar* __restrict out = args->out + offset;
        const uchar* __restrict levels = layer.toneLevels;
        for (int i = 0; i < side; ++i) {
            const uchar* entry = levels + 1024 * in[4 * i + 3];
            out[4 * i] = entry[4 * in[4 * i]];
            out[4 * i + 1] = entry[4 * in[4 * i + 1] + 1];
            out[4 * i + 2] = entry[4 * in[4 * i + 2] + 2];
            out[4 * i + 3] = entry[3];
        }
        return;
    }

    // A tone table over an opaque row at full coverage: each channel's byte indexes the table
    // and the entry is the result, as the planes would give it (the colour is the byte ÷ 255
    // exactly, so its index is the byte, and the entry comes back within rounding of itself).
    if (layer.mode == CompositeMode::tone && layer.filmKind == 0 && layer.opacity == 1.f
        && !(args->mask && layer.maskStrength != 0.f)) {
        const uchar* __restrict in = args->base + offset;
        bool opaque = true;
        for (int i = 0; i < side; ++i)
            opaque = opaque && in[4 * i + 3] == 255;
        if (opaque) {
            uchar* __restrict out = args->out + offset;
            const std::uint32_t* table = layer.tone;
            for (int i = 0; i < side; ++i) {
                out[4 * i] = uchar(table[in[4 * i]] & 0xFFu);
                out[4 * i + 1] = uchar((table[in[4 * i + 1]] >> 8) & 0xFFu);
                out[4 * i + 2] = uchar((table[in[4 * i + 2]] >> 16) & 0xFFu);
                out[4 * i + 3] = 255;
            }
            return;
        }
    }

    Planes base;
    load(args->base + offset, base);

    Planes result;
    Planes colour; // the unpremultiplied base colour
    if (layer.mode == CompositeMode::tone) {
        unpremultiply(base, colour);
        Planes adjusted = colour;
        if (layer.filmKind > 0)
            film(adjusted, layer, args->y);
        else
            toneTable(adjusted, layer.tone);
        // Only the colour changes, by the coverage; the alpha stays.
        for (int i = 0; i < side; ++i) {
            result.r[i] = mix(colour.r[i], adjusted.r[i], coverage[i]) * base.a[i];
            result.g[i] = mix(colour.g[i], adjusted.g[i], coverage[i]) * base.a[i];
            result.b[i] = mix(colour.b[i], adjusted.b[i], coverage[i]) * base.a[i];
            result.a[i] = base.a[i];
        }
        store(result, args->out + offset);
        return;
    }

    Planes top;
    load(args->top + offset, top);
    for (int i = 0; i < side; ++i) {
        top.r[i] = top.r[i] * coverage[i];
        top.g[i] = top.g[i] * coverage[i];
        top.b[i] = top.b[i] * coverage[i];
        top.a[i] = top.a[i] * coverage[i];
    }
    unpremultiply(base, colour);
    Planes blended;
    unpremultiply(top, blended);
    blendColour(colour, blended, layer.blend);

    if (layer.mode == CompositeMode::clip) {
        for (int i = 0; i < side; ++i) {
            result.r[i] = mix(colour.r[i], blended.r[i], top.a[i]) * base.a[i];
            result.g[i] = mix(colour.g[i], blended.g[i], top.a[i]) * base.a[i];
            result.b[i] = mix(colour.b[i], blended.b[i], top.a[i]) * base.a[i];
            result.a[i] = base.a[i];
        }
    } else {
        for (int i = 0; i < side; ++i) {
            const float both = base.a[i] * top.a[i];
            const float keepBase = 1.f - top.a[i];
            const float keepTop = 1.f - base.a[i];
            result.r[i] = keepBase * base.r[i] + keepTop * top.r[i] + both * blended.r[i];
            result.g[i] = keepBase * base.g[i] + keepTop * top.g[i] + both * blended.g[i];
            result.b[i] = keepBase * base.b[i] + keepTop * top.b[i] + both * blended.b[i];
            result.a[i] = top.a[i] + base.a[i] * keepBase;
        }
    }
    store(result, args->out + offset);
}

#if defined(__clang__)
namespace {
void brevantCompositeRowPortable(const CompositeRowArgs* args) { brevantCompositeRow(args); }
void brevantCompositeRowWide(const CompositeRowArgs* args) { brevantCompositeRow(args); }
} // namespace

bool wideKernelAvailable() { return false; }
#else
extern "C" void brevantCompositeRowPortable(const CompositeRowArgs*) __asm__("brevantCompositeRow.default");
extern "C" void brevantCompositeRowWide(const CompositeRowArgs*) __asm__("brevantCompositeRow.arch_x86_64_v3");

bool wideKernelAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
}
#endif

void compositeLayer(const uchar* base, const uchar* top, const uchar* mask, uchar* out, const CompositeLayer& layer,
                    KernelVariant variant)
{
    void (*row)(const CompositeRowArgs*) = brevantCompositeRow;
    if (variant == KernelVariant::portable)
        row = brevantCompositeRowPortable;
    else if (variant == KernelVariant::wide)
        row = brevantCompositeRowWide;
    CompositeRowArgs args{base, top, mask, out, &layer, 0};
    for (int y = 0; y < side; ++y) {
        args.y = y;
        row(&args);
    }
}

void makeToneLevels(const std::uint32_t* table, ToneLevels& levels)
{
    // One tile holds every level under every alpha: row = alpha, column = level in all three
    // channels, whose passes are independent of each other.
    static const std::vector<uchar> everyLevel = [] {
        std::vector<uchar> tile(TileBuffer::byteCount);
        for (int alpha = 0; alpha < side; ++alpha) {
            for (int level = 0; level < side; ++level) {
                uchar* pixel = tile.data() + 4 * (alpha * side + level);
                pixel[0] = pixel[1] = pixel[2] = uchar(level);
                pixel[3] = uchar(alpha);
            }
        }
        return tile;
    }();
    CompositeLayer layer;
    layer.mode = CompositeMode::tone;
    layer.tone = table;
    compositeLayer(everyLevel.data(), everyLevel.data(), nullptr, levels.data(), layer);
}

} // namespace brevant
