// Blend kernels on rows of premultiplied pixels. Normal is integer source-over; every
// other mode follows the W3C compositing model in float:
//   co = cs·(1 − ab) + cb·(1 − as) + as·ab·B(Cb, Cs),  ao = as + ab − as·ab
// with Cs, Cb the unpremultiplied colours. Rows are worked in chunks unpacked to planar
// floats so that the separable modes vectorise.
#include "render/Compositor.h"
#include "render/PixelOps.h"

#include <algorithm>
#include <cmath>

namespace brevant {

using namespace pixel;

namespace {

constexpr int kChunk = 64;

struct Planes {
    float r[kChunk], g[kChunk], b[kChunk], a[kChunk];
};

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
        const auto ch = [a](float c) { return uint32_t(std::clamp(c, 0.f, a) * 255.f + 0.5f); };
        p[i] = (uint32_t(a * 255.f + 0.5f) << 24) | (ch(in.r[i]) << 16) | (ch(in.g[i]) << 8) | ch(in.b[i]);
    }
}

inline float unpremul(float c, float a) { return a > 0.f ? std::min(c / a, 1.f) : 0.f; }

// Separable mode functions B(cb, cs) on unpremultiplied colour.
struct Multiply { static float f(float b, float s) { return b * s; } };
struct Screen { static float f(float b, float s) { return b + s - b * s; } };
struct HardLight {
    static float f(float b, float s) { return s <= 0.5f ? b * 2.f * s : Screen::f(b, 2.f * s - 1.f); }
};
struct Overlay { static float f(float b, float s) { return HardLight::f(s, b); } };
struct Darken { static float f(float b, float s) { return std::min(b, s); } };
struct Lighten { static float f(float b, float s) { return std::max(b, s); } };
struct ColorDodge {
    static float f(float b, float s)
    {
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
        const float d = b <= 0.25f ? ((16.f * b - 12.f) * b + 4.f) * b : std::sqrt(b);
        return b + (2.f * s - 1.f) * (d - b);
    }
};
struct Difference { static float f(float b, float s) { return std::fabs(b - s); } };
struct Exclusion { static float f(float b, float s) { return b + s - 2.f * b * s; } };

template <typename Mode>
void separable(const Planes& s, Planes& d, int n)
{
    for (int i = 0; i < n; ++i) {
        const float as = s.a[i], ab = d.a[i];
        const float both = as * ab, onlyS = 1.f - ab, onlyB = 1.f - as;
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
    const float d = l - lum(r, g, b);
    r += d;
    g += d;
    b += d;
    clipColor(r, g, b);
}

inline float sat(float r, float g, float b) { return std::max({r, g, b}) - std::min({r, g, b}); }

inline void setSat(float& r, float& g, float& b, float s)
{
    float* c[3] = {&r, &g, &b};
    std::sort(c, c + 3, [](const float* x, const float* y) { return *x < *y; });
    float& mn = *c[0];
    float& md = *c[1];
    float& mx = *c[2];
    if (mx > mn) {
        md = (md - mn) * s / (mx - mn);
        mx = s;
    } else {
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
        case BlendMode::Hue:
            r = sr, g = sg, b = sb;
            setSat(r, g, b, sat(cr, cg, cb));
            setLum(r, g, b, lum(cr, cg, cb));
            break;
        case BlendMode::Saturation:
            r = cr, g = cg, b = cb;
            setSat(r, g, b, sat(sr, sg, sb));
            setLum(r, g, b, lum(cr, cg, cb));
            break;
        case BlendMode::Color:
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
        unpack(src + at, m, s, std::min(opacity, 1.f));
        unpack(dst + at, m, d, 1.f);
        switch (mode) {
        case BlendMode::Normal: break;
        case BlendMode::Multiply: separable<Multiply>(s, d, m); break;
        case BlendMode::Screen: separable<Screen>(s, d, m); break;
        case BlendMode::Overlay: separable<Overlay>(s, d, m); break;
        case BlendMode::Darken: separable<Darken>(s, d, m); break;
        case BlendMode::Lighten: separable<Lighten>(s, d, m); break;
        case BlendMode::ColorDodge: separable<ColorDodge>(s, d, m); break;
        case BlendMode::ColorBurn: separable<ColorBurn>(s, d, m); break;
        case BlendMode::HardLight: separable<HardLight>(s, d, m); break;
        case BlendMode::SoftLight: separable<SoftLight>(s, d, m); break;
        case BlendMode::Difference: separable<Difference>(s, d, m); break;
        case BlendMode::Exclusion: separable<Exclusion>(s, d, m); break;
        case BlendMode::Hue:
        case BlendMode::Saturation:
        case BlendMode::Color:
        case BlendMode::Luminosity: nonSeparable(mode, s, d, m); break;
        }
        pack(d, m, dst + at);
    }
}

} // namespace

void blendRow(BlendMode mode, const uint32_t* src, uint32_t* dst, int n, float opacity)
{
    if (opacity <= 0.f || n <= 0)
        return;
    if (mode == BlendMode::Normal) {
        if (opacity >= 1.f) {
            overRow(src, dst, n);
        } else {
            const uint32_t k = uint32_t(opacity * 255.f + 0.5f);
            for (int i = 0; i < n; ++i)
                dst[i] = over(byteMul(src[i], k), dst[i]);
        }
        return;
    }
    floatRow(mode, src, dst, n, opacity);
}

} // namespace brevant
