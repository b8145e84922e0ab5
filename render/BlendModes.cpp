// Blend kernels on rows of premultiplied pixels. Normal is integer source-over; every
// other mode follows the W3C compositing model in float:
//   co = cs·(1 − ab) + cb·(1 − as) + as·ab·B(Cb, Cs),  ao = as + ab − as·ab
// with Cs, Cb the unpremultiplied colours. Rows are worked in chunks unpacked to planar
// floats so that the separable modes vectorise.
#include "render/Compositor.h"
#include "render/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace brevant {

using namespace pixel;

namespace {

// Bounds the stack buffers: one Planes takes 64 × 4 floats, 1024 bytes, whatever the row length.
constexpr int kChunk = 64;

struct Planes {
    float r[kChunk], g[kChunk], b[kChunk], a[kChunk];
};

// The scale applies to alpha as well as colour, so the pixels stay premultiplied; this is how
// floatRow() applies the layer's opacity.
inline void unpack(const uint32_t* p, int n, Planes& out, float scale)
{
    constexpr float k = 1.f / 255.f;
    for (int i = 0; i < n; ++i) {
        const uint32_t v = p[i];
        out.r[i] = float((v >> 16) & 255) * k * scale;
        out.g[i] = float((v >> 8) & 255) * k * scale;
        out.b[i] = float(v & 255) * k * scale;
        out.a[i] = float(v >> 24) * k * scale;
    }
}

inline void pack(const Planes& in, int n, uint32_t* p)
{
    for (int i = 0; i < n; ++i) {
        const float a = std::clamp(in.a[i], 0.f, 1.f);
        // Colour is limited to alpha, not to 1, so rounding in the float maths cannot leave an
        // invalid premultiplied pixel. Adding 0.5 rounds to nearest: an alpha of 0.5 becomes 128.
        const auto ch = [a](float c) { return uint32_t(std::clamp(c, 0.f, a) * 255.f + 0.5f); };
        p[i] = (uint32_t(a * 255.f + 0.5f) << 24) | (ch(in.r[i]) << 16) | (ch(in.g[i]) << 8) | ch(in.b[i]);
    }
}

// A transparent pixel has no colour to recover and gives 0 instead of a division by zero; the cap
// covers a channel slightly above its alpha.
inline float unpremul(float c, float a) { return a > 0.f ? std::min(c / a, 1.f) : 0.f; }

// Separable mode functions B(cb, cs) on unpremultiplied colour.
struct Multiply {
    static float f(float b, float s) { return b * s; }
};
struct Screen {
    static float f(float b, float s) { return b + s - b * s; }
};
struct HardLight {
    // A source up to one half multiplies with its doubled value, a lighter one screens with the
    // rest: b = 0.5 and s = 0.75 give Screen(0.5, 0.5) = 0.75.
    static float f(float b, float s) { return s <= 0.5f ? b * 2.f * s : Screen::f(b, 2.f * s - 1.f); }
};
struct Overlay {
    // The arguments are swapped on purpose: here the backdrop chooses between multiply and screen.
    static float f(float b, float s) { return HardLight::f(s, b); }
};
struct Darken {
    static float f(float b, float s) { return std::min(b, s); }
};
struct Lighten {
    static float f(float b, float s) { return std::max(b, s); }
};
struct ColorDodge {
    static float f(float b, float s)
    {
        // Tested before the source, so a black backdrop stays black even under pure white. The
        // next test keeps 1 − s from being zero in the division. For b = 0.25 and s = 0.5 the
        // result is 0.5.
        if (b <= 0.f)
            return 0.f;
        if (s >= 1.f)
            return 1.f;
        return std::min(1.f, b / (1.f - s));
    }
};
struct ColorBurn {
    static float f(float b, float s)
    {
        // The mirror of ColorDodge: white stays white even under black, and the source test then
        // guards the division. For b = 0.75 and s = 0.5 the result is 1 − 0.25 / 0.5 = 0.5.
        if (b >= 1.f)
            return 1.f;
        if (s <= 0.f)
            return 0.f;
        return 1.f - std::min(1.f, (1.f - b) / s);
    }
};
struct SoftLight {
    static float f(float b, float s)
    {
        if (s <= 0.5f)
            return b - (1.f - 2.f * s) * b * (1.f - b);
        // The polynomial and the square root meet at b = 0.25, where both give 0.5, so there is no
        // step in the tones. Likewise both branches on s return b unchanged at s = 0.5.
        const float d = b <= 0.25f ? ((16.f * b - 12.f) * b + 4.f) * b : std::sqrt(b);
        return b + (2.f * s - 1.f) * (d - b);
    }
};
struct Difference {
    static float f(float b, float s) { return std::fabs(b - s); }
};
struct Exclusion {
    static float f(float b, float s) { return b + s - 2.f * b * s; }
};

template <typename Mode> void separable(const Planes& s, Planes& d, int n)
{
    for (int i = 0; i < n; ++i) {
        const float as = s.a[i], ab = d.a[i];
        // Weights for the area both cover, the source alone and the backdrop alone. With both
        // alphas at 0.5, both is 0.25 and the resulting alpha 0.75. A source alpha of 0 leaves the
        // backdrop as it was.
        const float both = as * ab, onlyS = 1.f - ab, onlyB = 1.f - as;
        // All three mode results are taken before d is overwritten, because d is both the backdrop
        // and the output.
        const float br = Mode::f(unpremul(d.r[i], ab), unpremul(s.r[i], as));
        const float bg = Mode::f(unpremul(d.g[i], ab), unpremul(s.g[i], as));
        const float bb = Mode::f(unpremul(d.b[i], ab), unpremul(s.b[i], as));
        d.r[i] = s.r[i] * onlyS + d.r[i] * onlyB + both * br;
        d.g[i] = s.g[i] * onlyS + d.g[i] * onlyB + both * bg;
        d.b[i] = s.b[i] * onlyS + d.b[i] * onlyB + both * bb;
        d.a[i] = as + ab - both;
    }
}

// Non-separable helpers (W3C): luminosity, saturation and their setters.
inline float lum(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

// Brings channels back into range by pulling them towards their luminosity, which keeps it
// unchanged. (1.2, 0.6, 0.6) has luminosity 0.78 and becomes about (1, 0.686, 0.686), still 0.78.
inline void clipColor(float& r, float& g, float& b)
{
    const float l = lum(r, g, b);
    const float n = std::min({r, g, b}), x = std::max({r, g, b});
    if (n < 0.f) {
        const float k = l - n;
        r = l + (r - l) * l / k;
        g = l + (g - l) * l / k;
        b = l + (b - l) * l / k;
    }
    if (x > 1.f) {
        const float k = x - l;
        r = l + (r - l) * (1.f - l) / k;
        g = l + (g - l) * (1.f - l) / k;
        b = l + (b - l) * (1.f - l) / k;
    }
}

inline void setLum(float& r, float& g, float& b, float l)
{
    // The weights in lum() add up to 1, so adding d to each channel moves the luminosity by d.
    const float d = l - lum(r, g, b);
    r += d;
    g += d;
    b += d;
    clipColor(r, g, b);
}

inline float sat(float r, float g, float b) { return std::max({r, g, b}) - std::min({r, g, b}); }

inline void setSat(float& r, float& g, float& b, float s)
{
    // Three compare-and-swaps in place of std::sort, whose comparison wrappers clang 16
    // leaves undefined with the precompiled header of the sanitizer build.
    float* c[3] = {&r, &g, &b};
    if (*c[1] < *c[0])
        std::swap(c[0], c[1]);
    if (*c[2] < *c[1])
        std::swap(c[1], c[2]);
    // The first two swaps have put the largest last; this one orders the remaining two. Only
    // pointers move, so the results below land in the caller's own channels.
    if (*c[1] < *c[0])
        std::swap(c[0], c[1]);
    float& mn = *c[0];
    float& md = *c[1];
    float& mx = *c[2];
    if (mx > mn) {
        // The middle value needs the old maximum and minimum, so it is written before them. (0.2,
        // 0.6, 1) with s = 0.4 becomes (0, 0.2, 0.4).
        md = (md - mn) * s / (mx - mn);
        mx = s;
    } else {
        // A grey has no spread to stretch, and dividing by it would be a division by zero; it
        // becomes black, and setLum() then turns it into a grey of the wanted luminosity.
        md = 0.f;
        mx = 0.f;
    }
    mn = 0.f;
}

void nonSeparable(BlendMode mode, const Planes& s, Planes& d, int n)
{
    for (int i = 0; i < n; ++i) {
        const float as = s.a[i], ab = d.a[i];
        const float sr = unpremul(s.r[i], as), sg = unpremul(s.g[i], as), sb = unpremul(s.b[i], as);
        const float cr = unpremul(d.r[i], ab), cg = unpremul(d.g[i], ab), cb = unpremul(d.b[i], ab);
        float r, g, b;
        switch (mode) {
        case BlendMode::hue:
            r = sr, g = sg, b = sb;
            // Saturation is set before luminosity: setSat() moves the minimum to 0 and so changes
            // the luminosity, which setLum() then restores.
            setSat(r, g, b, sat(cr, cg, cb));
            setLum(r, g, b, lum(cr, cg, cb));
            break;
        case BlendMode::saturation:
            r = cr, g = cg, b = cb;
            setSat(r, g, b, sat(sr, sg, sb));
            setLum(r, g, b, lum(cr, cg, cb));
            break;
        case BlendMode::color:
            r = sr, g = sg, b = sb;
            setLum(r, g, b, lum(cr, cg, cb));
            break;
        default: // Luminosity
            r = cr, g = cg, b = cb;
            setLum(r, g, b, lum(sr, sg, sb));
            break;
        }
        const float both = as * ab, onlyS = 1.f - ab, onlyB = 1.f - as;
        d.r[i] = s.r[i] * onlyS + d.r[i] * onlyB + both * r;
        d.g[i] = s.g[i] * onlyS + d.g[i] * onlyB + both * g;
        d.b[i] = s.b[i] * onlyS + d.b[i] * onlyB + both * b;
        d.a[i] = as + ab - both;
    }
}

inline void applyMode(BlendMode mode, const Planes& s, Planes& d, int m)
{
    switch (mode) {
    case BlendMode::normal:
        for (int i = 0; i < m; ++i) {
            // With B = Cs the general formula reduces to s + d·(1 − as), so this needs no
            // unpremultiplying.
            const float k = 1.f - s.a[i];
            d.r[i] = s.r[i] + d.r[i] * k;
            d.g[i] = s.g[i] + d.g[i] * k;
            d.b[i] = s.b[i] + d.b[i] * k;
            d.a[i] = s.a[i] + d.a[i] * k;
        }
        break;
    case BlendMode::multiply: separable<Multiply>(s, d, m); break;
    case BlendMode::screen: separable<Screen>(s, d, m); break;
    case BlendMode::overlay: separable<Overlay>(s, d, m); break;
    case BlendMode::darken: separable<Darken>(s, d, m); break;
    case BlendMode::lighten: separable<Lighten>(s, d, m); break;
    case BlendMode::colorDodge: separable<ColorDodge>(s, d, m); break;
    case BlendMode::colorBurn: separable<ColorBurn>(s, d, m); break;
    case BlendMode::hardLight: separable<HardLight>(s, d, m); break;
    case BlendMode::softLight: separable<SoftLight>(s, d, m); break;
    case BlendMode::difference: separable<Difference>(s, d, m); break;
    case BlendMode::exclusion: separable<Exclusion>(s, d, m); break;
    case BlendMode::hue:
    case BlendMode::saturation:
    case BlendMode::color:
    case BlendMode::luminosity: nonSeparable(mode, s, d, m); break;
    }
}

// Linear light. Premultiplied sRGB bytes are unpremultiplied, decoded and premultiplied
// again; linear values are kept in 16 bits a channel, enough that dark ramps and soft
// shadows do not band (8 bits of linear light would), and encoded back through a table
// fine enough for every 8-bit step.
struct LinearTables {
    float decode[256]; // sRGB byte to linear 0...1
    uint16_t decode16[256]; // the same in 16 bits
    uint8_t unpremultiply[256][256]; // [alpha][premultiplied value] to colour byte
    uint8_t encode[65536]; // linear 16 bits to sRGB byte
    LinearTables()
    {
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            decode[i] = float(l);
            decode16[i] = uint16_t(std::lround(l * 65535));
        }
        // Rounded to nearest and capped at 255 for values above their alpha: alpha 128 with value
        // 64 gives (64 · 255 + 64) / 128 = 128. The row for alpha 0 is all zero.
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                unpremultiply[a][c] = a == 0 ? 0 : uint8_t(std::min(255, (c * 255 + a / 2) / a));
        for (int i = 0; i < 65536; ++i) {
            const double l = i / 65535.0;
            const double v = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            encode[i] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
    }
};

const LinearTables& linearTables()
{
    // Built on first use; the language makes that initialisation thread-safe, and the tables are
    // only read afterwards. Row functions fetch the reference once, outside their pixel loops.
    static const LinearTables tables;
    return tables;
}

// x / 65535 rounded, for x up to 65535²: no division.
inline uint32_t div65535(uint32_t x)
{
    // Even the largest input fits in 32 bits: 65535² + 32768 is 4294868993, and adding its upper
    // half, 65534, gives 4294934527, whose upper half is 65535.
    x += 32768;
    return (x + (x >> 16)) >> 16;
}

// A premultiplied sRGB pixel as premultiplied linear light in 16 bits (R, G, B, A in
// memory order, as QImage::Format_RGBA64_Premultiplied stores it).
inline void decodePixel(const LinearTables& t, uint32_t p, uint16_t* out)
{
    const uint32_t a = p >> 24;
    // Opaque pixels need no division or second multiplication, so they are a plain table lookup
    // with no extra rounding.
    if (a == 255) {
        out[0] = t.decode16[(p >> 16) & 255];
        out[1] = t.decode16[(p >> 8) & 255];
        out[2] = t.decode16[p & 255];
        out[3] = 65535;
        return;
    }
    if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const uint8_t* un = t.unpremultiply[a];
    // 257 is 65535 / 255, so alpha widens exactly: 128 becomes 32896, which encodePixel() turns
    // back into 128.
    const uint32_t a16 = a * 257;
    out[0] = uint16_t(div65535(t.decode16[un[(p >> 16) & 255]] * a16));
    out[1] = uint16_t(div65535(t.decode16[un[(p >> 8) & 255]] * a16));
    out[2] = uint16_t(div65535(t.decode16[un[p & 255]] * a16));
    out[3] = uint16_t(a16);
}

inline uint32_t encodePixel(const LinearTables& t, const uint16_t* in)
{
    const uint32_t a = in[3];
    if (a == 65535)
        return 0xff000000u | (uint32_t(t.encode[in[0]]) << 16) | (uint32_t(t.encode[in[1]]) << 8) | t.encode[in[2]];
    if (a == 0)
        return 0;
    // A very faint 16-bit alpha can round to 0: 128 does, 129 gives 1. Such a pixel becomes fully
    // transparent, so no colour is left without alpha.
    const uint32_t a8 = (a * 255 + 32767) / 65535;
    if (a8 == 0)
        return 0;
    const auto ch = [&](uint32_t c) {
        // Divides by the full 16-bit alpha for precision, encodes the plain colour and then
        // premultiplies with the rounded a8, so no channel exceeds the stored alpha. The numerator
        // still fits in 32 bits at its maximum.
        const uint32_t un = std::min<uint32_t>(65535, (c * 65535 + a / 2) / a);
        return (uint32_t(t.encode[un]) * a8 + 127) / 255;
    };
    return (a8 << 24) | (ch(in[0]) << 16) | (ch(in[1]) << 8) | ch(in[2]);
}

inline void unpack16(const uint16_t* p, int n, Planes& out)
{
    constexpr float k = 1.f / 65535.f;
    for (int i = 0; i < n; ++i) {
        out.r[i] = float(p[4 * i]) * k;
        out.g[i] = float(p[4 * i + 1]) * k;
        out.b[i] = float(p[4 * i + 2]) * k;
        out.a[i] = float(p[4 * i + 3]) * k;
    }
}

inline void pack16(const Planes& in, int n, uint16_t* p)
{
    for (int i = 0; i < n; ++i) {
        const float a = std::clamp(in.a[i], 0.f, 1.f);
        const auto ch = [a](float c) { return uint16_t(std::clamp(c, 0.f, a) * 65535.f + 0.5f); };
        p[4 * i] = ch(in.r[i]);
        p[4 * i + 1] = ch(in.g[i]);
        p[4 * i + 2] = ch(in.b[i]);
        p[4 * i + 3] = uint16_t(a * 65535.f + 0.5f);
    }
}

// Source-over in 16-bit integers: transparent pixels are skipped and opaque ones
// stored, which is most pixels of most layers.
__attribute__((target_clones("avx2", "default"))) void linearOverRow(const uint32_t* src, uint16_t* dst, int n)
{
    const LinearTables& t = linearTables();
    for (int i = 0; i < n; ++i) {
        const uint32_t p = src[i];
        // Alpha is the top byte, so a smaller value means alpha 0; likewise, from 0xff000000 up
        // the pixel is opaque.
        if (p < 0x01000000u)
            continue;
        uint16_t* d = dst + 4 * i;
        if (p >= 0xff000000u) {
            // Opaque pixels come in runs of one colour (the inside of a shape).
            uint64_t v;
            uint16_t lin[4];
            decodePixel(t, p, lin);
            // The four channels become one 8-byte value, so a run is filled with a single copy per
            // pixel.
            std::memcpy(&v, lin, sizeof v);
            int j = i + 1;
            // Runs are long: eight pixels are compared at a time, which vectorises.
            while (j + 8 <= n) {
                bool same = true;
                for (int k = 0; k < 8; ++k)
                    same &= src[j + k] == p;
                if (!same)
                    break;
                j += 8;
            }
            // Finishes the run inside the block that failed, or in a tail shorter than eight. For
            // a run of 13 in a row of 20, the wide loop stops at 9 and this one at 13.
            while (j < n && src[j] == p)
                ++j;
            for (int k = i; k < j; ++k)
                std::memcpy(dst + 4 * k, &v, sizeof v);
            // The loop's own increment then lands on j, the first pixel after the run.
            i = j - 1;
            continue;
        }
        uint16_t s[4];
        decodePixel(t, p, s);
        // The sum below stays within 65535: a premultiplied channel is at most s[3], and the
        // scaled backdrop at most 65535 − s[3].
        const uint32_t k = 65535u - s[3];
        for (int c = 0; c < 4; ++c)
            d[c] = uint16_t(s[c] + div65535(uint32_t(d[c]) * k));
    }
}

__attribute__((target_clones("avx2", "default"))) void linearFloatRow(BlendMode mode, const uint32_t* src,
                                                                      uint16_t* dst, int n)
{
    const LinearTables& t = linearTables();
    Planes s, d;
    uint16_t lin[4 * kChunk];
    for (int at = 0; at < n; at += kChunk) {
        // The last chunk may be shorter: a row of 150 is worked as 64, 64 and 22.
        const int m = std::min(kChunk, n - at);
        for (int i = 0; i < m; ++i)
            decodePixel(t, src[at + i], lin + 4 * i);
        unpack16(lin, m, s);
        unpack16(dst + 4 * at, m, d);
        applyMode(mode, s, d, m);
        pack16(d, m, dst + 4 * at);
    }
}

// The most common kernel gets an AVX2 build beside the baseline one, chosen at load time.
__attribute__((target_clones("avx2", "default"))) void overRow(const uint32_t* src, uint32_t* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = over(src[i], dst[i]);
}

// The float modes, also built for AVX2 and chosen at load time.
__attribute__((target_clones("avx2", "default"))) void floatRow(BlendMode mode, const uint32_t* src, uint32_t* dst,
                                                                int n, float opacity)
{
    Planes s, d;
    for (int at = 0; at < n; at += kChunk) {
        const int m = std::min(kChunk, n - at);
        // Opacity scales the source only and is capped at 1, as a larger factor would push alpha
        // above 1. The backdrop is read at full strength.
        unpack(src + at, m, s, std::min(opacity, 1.f));
        unpack(dst + at, m, d, 1.f);
        applyMode(mode, s, d, m);
        pack(d, m, dst + at);
    }
}

} // namespace

void toLinearRow(const uint32_t* src, uint16_t* dst, int n)
{
    const LinearTables& t = linearTables();
    for (int i = 0; i < n; ++i)
        decodePixel(t, src[i], dst + 4 * i);
}

void toSrgbRow(const uint16_t* src, uint32_t* dst, int n)
{
    const LinearTables& t = linearTables();
    // Pages are mostly runs of one colour: a pixel like the one before is encoded alike.
    uint64_t previous = 0;
    // Must match previous: a pixel of all zero bits encodes to 0, so a row that starts transparent
    // is right without an encodePixel() call.
    uint32_t encoded = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t v;
        // Copied rather than cast, as the 16-bit row need not be aligned for 64-bit reads.
        std::memcpy(&v, src + 4 * i, sizeof v);
        if (v != previous) {
            previous = v;
            encoded = encodePixel(t, src + 4 * i);
        }
        dst[i] = encoded;
    }
}

float srgbByteToLinear(uint8_t v) { return linearTables().decode[v]; }

// Takes no opacity: the source is blended with the alpha it already carries.
void linearBlendRow(BlendMode mode, const uint32_t* src, uint16_t* dst, int n)
{
    if (n <= 0)
        return;
    if (mode == BlendMode::normal)
        linearOverRow(src, dst, n);
    else
        linearFloatRow(mode, src, dst, n);
}

void blendRow(BlendMode mode, const uint32_t* src, uint32_t* dst, int n, float opacity)
{
    // A source with no opacity changes nothing, so dst is left untouched.
    if (opacity <= 0.f || n <= 0)
        return;
    if (mode == BlendMode::normal) {
        if (opacity >= 1.f) {
            overRow(src, dst, n);
        } else {
            // The integer path takes opacity in 255ths, rounded to nearest: 0.5 becomes 128. Full
            // opacity skips this multiplication above.
            const uint32_t k = uint32_t(opacity * 255.f + 0.5f);
            for (int i = 0; i < n; ++i)
                dst[i] = over(byteMul(src[i], k), dst[i]);
        }
        return;
    }
    floatRow(mode, src, dst, n, opacity);
}

} // namespace brevant
