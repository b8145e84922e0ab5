/*
 * Checks compositeLayer, which combines a base tile, a top tile and an optional mask into an
 * output tile, in two independent ways. A slow reference in double computes each pixel from the
 * formulas, and the kernel may differ from it by one level. Where two paths of the kernel must
 * agree, such as its portable and wide forms, integer and float passes, or looked-up and computed
 * tones, the bytes must be identical. Seeded random tiles feed both, and the table of cases drives
 * the parameterised tests, while the edge tests build layers of their own.
 */
#include "raster/CompositeKernel.h"
#include "raster/TileBuffer.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using namespace brevant;

namespace {

// The loops below touch 4 × side × side bytes of buffers sized by TileBuffer::byteCount, so the
// two have to agree.
constexpr int side = 256;
using Tile = std::vector<uchar>;

// Random premultiplied pixels: colour never above alpha; some fully transparent, some opaque.
Tile randomTile(unsigned seed)
{
    // The standard fixes the sequence of mt19937 for a seed, so a failing pixel comes back on
    // every run and platform.
    std::mt19937 random(seed);
    Tile tile(TileBuffer::byteCount);
    for (int i = 0; i < side * side; ++i) {
        // One pixel in eight is forced to alpha 0 and one to 255, because a uniform draw would
        // seldom reach these two edge cases. The colour draw is taken modulo alpha + 1, which
        // keeps it between 0 and alpha.
        const unsigned pick = random() % 8;
        const int alpha = pick == 0 ? 0 : pick == 1 ? 255 : int(random() % 256);
        for (int c = 0; c < 3; ++c)
            tile[size_t(4 * i + c)] = uchar(alpha == 0 ? 0 : random() % unsigned(alpha + 1));
        tile[size_t(4 * i + 3)] = uchar(alpha);
    }
    return tile;
}

// ---- The scalar reference, in double, from the formulas. ----

struct Colour {
    double r, g, b;
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double mix(double x, double y, double a) { return x + (y - x) * a; }
// Runs from 0 at e0 to 1 at e1 with flat ends; e0 and e1 must differ. With edges 0.24 and 1.86, x
// = 1.05 gives t = 0.5 and a result of 0.5.
double smoothstep(double e0, double e1, double x)
{
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// The Rec. 709 weights add up to 1, so a grey keeps its own level.
double luma(const Colour& c) { return c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722; }

// A hash, not a generator: the same cell and seed give the same value in any order of calls, which
// lets neighbouring tiles agree. The unsigned products wrap modulo 2^32 by design. The low 16 bits
// become a value from 0 to 1, both included.
double rnd(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = (x * 1597334677u) ^ (y * 3812015801u) ^ (seed * 2798796415u);
    h = (h ^ (h >> 16)) * 2246822519u;
    h = (h ^ (h >> 13)) * 3266489917u;
    return double((h ^ (h >> 16)) & 65535u) / 65535.0;
}

// Blends the hashed values of the four lattice corners around the point. At size 2.5, pixel 6 lies
// at 2.4: cell 2, 0.4 of the way to cell 3. At size 1 the fractions are 0 and each pixel has its
// own value. The last factor is 0.42 at middle grey and 0.22 at black and white, so the offset is
// at most ±0.21.
double grainAt(const Colour& c, double px, double py, double size, std::uint32_t seed)
{
    const double qx = px / size, qy = py / size;
    const auto ix = std::uint32_t(std::floor(qx)), iy = std::uint32_t(std::floor(qy));
    const double fx = qx - std::floor(qx), fy = qy - std::floor(qy);
    const double a = mix(rnd(ix, iy, seed), rnd(ix + 1, iy, seed), fx);
    const double b = mix(rnd(ix, iy + 1, seed), rnd(ix + 1, iy + 1, seed), fx);
    return (mix(a, b, fy) - 0.5) * (0.22 + 0.20 * (1 - std::fabs(2 * luma(c) - 1)));
}

Colour filmColour(Colour c, double px, double py, double w, double h, int kind, double size, std::uint32_t seed)
{
    // Measured at pixel centres over the whole image, not the tile; dx and dy then run from about
    // -1 to 1, with 0 in the middle of the image.
    const double u = (px + 0.5) / w, v = (py + 0.5) / h;
    const double dx = 2 * u - 1, dy = 2 * v - 1;
    // 0 near the image centre and 1 towards the corners, where the squared distance nears 2.
    const double falloff = smoothstep(0.24, 1.86, dx * dx + dy * dy);
    const double l = luma(c);
    switch (kind) {
    // Narrows the range: black rises to 0.17, 0.16, 0.18 and white drops to 0.97, 0.94, 0.94.
    case 4: return {c.r * 0.80 + 0.17, c.g * 0.78 + 0.16, c.b * 0.76 + 0.18};
    case 5: {
        // The edges lie just outside 0 … 1, so black comes out at about 0.004 rather than 0, while
        // 0.5 stays 0.5.
        const double grey = smoothstep(-0.04, 1.04, l);
        return {grey, grey, grey};
    }
    case 6: return {c.r * (1 - 0.84 * falloff), c.g * (1 - 0.84 * falloff), c.b * (1 - 0.84 * falloff)};
    case 7: {
        // The leak is centred near the left edge, 68 % of the way down, and grows with `size`. At
        // its centre the flare is 1: red goes all the way to 1, green 34 % of the way and blue 8.5
        // %.
        const double ex = (u - 0.04) * 1.7 / size, ey = (v - 0.68) * 0.82 / size;
        const double flare = std::exp(-3.3 * (ex * ex + ey * ey));
        return {c.r + (1 - c.r) * 1.0 * flare, c.g + (1 - c.g) * 0.34 * flare, c.b + (1 - c.b) * 0.085 * flare};
    }
    case 2: {
        // The image is cut into cells of 22 × size pixels, each with one speck. The seeds +1, +2
        // and +3 give the cell separate draws for position and ink.
        const double gx = (px + 0.5) / (22 * size), gy = (py + 0.5) / (22 * size);
        const auto cx = std::uint32_t(std::floor(gx)), cy = std::uint32_t(std::floor(gy));
        const double r = rnd(cx, cy, seed);
        const double locX = rnd(cx, cy, seed + 1) * 0.66 + 0.17, locY = rnd(cx, cy, seed + 2) * 0.66 + 0.17;
        // Distances are in units of 1/22 cell, so one unit is `size` pixels and the speck grows
        // with the film scale.
        const double vx = (gx - std::floor(gx) - locX) * 22, vy = (gy - std::floor(gy) - locY) * 22;
        // Squaring the draw favours small specks; the radius runs from 0.28 to 1.55. Above 0.88
        // the smaller vertical factor stretches the speck into a streak.
        const double radius = 0.28 + 1.27 * r * r;
        const double dist = std::hypot(vx + 0.26 * vy, vy * (r > 0.88 ? 0.48 : 1.12));
        // The soft edge is divided by `size` because a unit spans `size` pixels; its width in
        // pixels is therefore the same at each scale.
        const double speck = 1 - smoothstep(radius - 0.36 / size, radius + 0.36 / size, dist);
        const double ink = rnd(cx, cy, seed + 3) < 0.33 ? 0.025 : 1;
        const double amount = speck * (0.45 + 0.55 * r);
        return {mix(c.r, ink, amount), mix(c.g, ink, amount), mix(c.b, ink, amount)};
    }
    case 3: {
        // The grain takes its strength from the untouched colour, not from the warmed one. White
        // warms to 1.07, 0.914, 0.81, so the sum has to be clamped; the corners keep 72 % of it.
        const double grain = grainAt(c, px, py, size, seed);
        const Colour warm{mix(c.r, l, 0.23) * 0.97 + 0.10, mix(c.g, l, 0.23) * 0.85 + 0.064,
                          mix(c.b, l, 0.23) * 0.70 + 0.11};
        const double keep = 1 - 0.28 * falloff;
        return {clamp01(warm.r * keep + 0.32 * grain), clamp01(warm.g * keep + 0.32 * grain),
                clamp01(warm.b * keep + 0.32 * grain)};
    }
    default: {
        const double grain = grainAt(c, px, py, size, seed);
        return {clamp01(c.r + grain), clamp01(c.g + grain), clamp01(c.b + grain)};
    }
    }
}

// Takes straight colours, not premultiplied ones. Both branches of overlay give cs at cb = 0.5, so
// the side on which that value falls does not matter. A number outside 1 … 5 acts as the normal
// blend, which the case with blend 9 relies on.
double blendChannel(double cb, double cs, int blend)
{
    switch (blend) {
    case 1: return cb * cs;
    case 2: return cb + cs - cb * cs;
    case 3: return cb > 0.5 ? 1 - 2 * (1 - cb) * (1 - cs) : 2 * cb * cs;
    case 4: return std::min(cb, cs);
    case 5: return std::max(cb, cs);
    default: return cs;
    }
}

// One output pixel from bytes, as 0 … 255 doubles before rounding. A tone level that falls on a
// half within float's precision may round either way: `otherWay` takes the other one.
std::array<double, 4> referencePixel(const uchar* base, const uchar* top, double maskAlpha, const CompositeLayer& layer,
                                     int x, int y, bool otherWay = false)
{
    // Opacity 0.5, strength 0.8 and a mask alpha of 1 leave 0.5 × 0.2 = 0.1. An opacity above 1 is
    // not cut here; the clamp at the end takes care of it.
    const double coverage = layer.opacity * (1 - layer.maskStrength * maskAlpha);
    double b[4], s[4];
    for (int c = 0; c < 4; ++c) {
        b[c] = base[c] / 255.0;
        s[c] = top[c] / 255.0 * coverage;
    }
    // Blending needs straight colour. The floor under alpha makes a transparent pixel 0 / 0.00001
    // = 0 instead of 0 / 0, which would be NaN.
    const Colour cb{b[0] / std::max(0.00001, b[3]), b[1] / std::max(0.00001, b[3]), b[2] / std::max(0.00001, b[3])};
    const Colour cs{s[0] / std::max(0.00001, s[3]), s[1] / std::max(0.00001, s[3]), s[2] / std::max(0.00001, s[3])};
    std::array<double, 4> out{};
    if (layer.mode == CompositeMode::tone) {
        Colour c;
        if (layer.filmKind > 0) {
            // The tile's origin turns x and y into image coordinates, on which the film patterns
            // depend.
            c = filmColour(cb, layer.originX + x, layer.originY + y, layer.imageWidth, layer.imageHeight,
                           layer.filmKind, layer.filmScale, layer.filmSeed);
        } else {
            // A table entry packs red in bits 0–7, green in 8–15 and blue in 16–23.
            const auto look = [&](double v, int shift) {
                const double level = clamp01(v) * 255;
                long index = std::lround(level);
                // Only a level within 0.0001 of a half is moved: 100.50003 rounds to 101 and is
                // taken back to 100, 100.49995 rounds to 100 and is moved up to 101.
                if (otherWay && std::fabs(level - std::floor(level) - 0.5) < 1e-4)
                    index = level < double(index) ? index - 1 : index + 1;
                return double((layer.tone[std::clamp(index, 0L, 255L)] >> shift) & 0xFF) / 255.0;
            };
            c = {look(cb.r, 0), look(cb.g, 8), look(cb.b, 16)};
        }
        // Coverage fades between the old and the new straight colour; multiplying by the base
        // alpha afterwards leaves the shape of the base unchanged.
        out = {mix(cb.r, c.r, coverage) * b[3], mix(cb.g, c.g, coverage) * b[3], mix(cb.b, c.b, coverage) * b[3], b[3]};
    } else {
        const double blend[3] = {blendChannel(cb.r, cs.r, layer.blend), blendChannel(cb.g, cs.g, layer.blend),
                                 blendChannel(cb.b, cs.b, layer.blend)};
        const double base3[3] = {cb.r, cb.g, cb.b};
        for (int c = 0; c < 3; ++c) {
            // Clip recolours the base within its own alpha. Normal adds three parts: base where
            // the top is absent, top where the base is absent, and the blend where both are. `s`
            // already carries its alpha and coverage, hence no further factor on the middle part.
            out[size_t(c)] = layer.mode == CompositeMode::clip
                                 ? mix(base3[c], blend[c], s[3]) * b[3]
                                 : (1 - s[3]) * b[c] + (1 - b[3]) * s[c] + b[3] * s[3] * blend[c];
        }
        // Two alphas of 0.5 give 0.5 + 0.5 × 0.5 = 0.75.
        out[3] = layer.mode == CompositeMode::clip ? b[3] : s[3] + b[3] * (1 - s[3]);
    }
    for (double& v : out)
        v = clamp01(v) * 255;
    return out;
}

// A gentle table (no step between neighbours above one level), so a level that rounds the other
// way in float moves the result by at most one.
const std::array<std::uint32_t, 256>& gentleTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        // Red is inverted, green halved and blue raised by 10 up to 255: level 100 becomes 155,
        // 50, 110. Three different curves would reveal swapped channels.
        for (std::uint32_t i = 0; i < 256; ++i)
            t[i] = (255 - i) | (i / 2) << 8 | std::min(255u, i + 10) << 16;
        return t;
    }();
    return table;
}

// The cases below are filled by position, so a new field belongs at the end, with a default.
// `blend` has no effect in tone mode, and `film` none outside it.
struct KernelCase {
    const char* name;
    CompositeMode mode;
    int blend;
    int film;
    float opacity;
    float maskStrength;
    float scale = 1;
    std::uint32_t seed = 0;
};

CompositeLayer layerOf(const KernelCase& c)
{
    CompositeLayer layer;
    layer.mode = c.mode;
    layer.blend = c.blend;
    layer.filmKind = c.film;
    layer.opacity = c.opacity;
    layer.maskStrength = c.maskStrength;
    layer.filmScale = c.scale;
    layer.filmSeed = c.seed;
    // The layer keeps a bare pointer; the table is a function-local static and so outlives each
    // layer.
    layer.tone = gentleTable().data();
    // Places the tile away from the image's corner, so a kernel that ignored the origin would draw
    // its film patterns wrongly.
    layer.originX = 512;
    layer.originY = 256;
    layer.imageWidth = 1000;
    layer.imageHeight = 700;
    return layer;
}

// The names become parts of test names: they must be unique and made of letters and digits only.
const KernelCase kernelCases[] = {
    {"normal", CompositeMode::normal, 0, 0, 1, 0},
    {"normalHalfMasked", CompositeMode::normal, 0, 0, 0.5f, 0.8f},
    {"normalUnmaskedOpacity", CompositeMode::normal, 0, 0, 0.3f, 0},
    {"normalAboveFullClamps", CompositeMode::normal, 0, 0, 1.5f, 0},
    {"multiply", CompositeMode::normal, 1, 0, 1, 0},
    {"multiplyMasked", CompositeMode::normal, 1, 0, 0.7f, 1},
    {"screen", CompositeMode::normal, 2, 0, 0.9f, 0},
    {"overlay", CompositeMode::normal, 3, 0, 1, 0.4f},
    {"darken", CompositeMode::normal, 4, 0, 1, 0},
    {"lighten", CompositeMode::normal, 5, 0, 0.6f, 0.5f},
    {"unknownBlendIsNormal", CompositeMode::normal, 9, 0, 1, 0},
    {"clipNormal", CompositeMode::clip, 0, 0, 1, 0},
    {"clipMultiply", CompositeMode::clip, 1, 0, 0.8f, 0.6f},
    {"clipScreen", CompositeMode::clip, 2, 0, 1, 0},
    {"clipOverlay", CompositeMode::clip, 3, 0, 1, 0},
    {"clipDarken", CompositeMode::clip, 4, 0, 0.5f, 0},
    {"clipLighten", CompositeMode::clip, 5, 0, 1, 1},
    {"toneTable", CompositeMode::tone, 0, 0, 1, 0},
    {"toneTableMasked", CompositeMode::tone, 0, 0, 0.7f, 0.9f},
    {"grain", CompositeMode::tone, 0, 1, 0.42f, 0, 1, 7},
    {"grainScaled", CompositeMode::tone, 0, 1, 1, 0.5f, 2.5f, 65535},
    {"dust", CompositeMode::tone, 0, 2, 0.8f, 0, 1, 11},
    {"dustScaled", CompositeMode::tone, 0, 2, 1, 0, 2, 300},
    {"retro", CompositeMode::tone, 0, 3, 0.85f, 0.3f, 1.5f, 5},
    {"fade", CompositeMode::tone, 0, 4, 0.85f, 0},
    {"mono", CompositeMode::tone, 0, 5, 1, 0},
    {"vignette", CompositeMode::tone, 0, 6, 0.6f, 0},
    {"lightLeak", CompositeMode::tone, 0, 7, 0.85f, 0, 1},
    {"lightLeakScaled", CompositeMode::tone, 0, 7, 1, 0.2f, 3},
};

class Kernel : public ::testing::TestWithParam<KernelCase> { };

TEST_P(Kernel, MatchesTheDoubleReferenceWithinOneLevel)
{
    const KernelCase& c = GetParam();
    const CompositeLayer layer = layerOf(c);
    const Tile base = randomTile(1), top = randomTile(2), mask = randomTile(3);
    // Filled with 0xAB so that a byte the kernel leaves unwritten does not pass as a plausible
    // zero.
    Tile out(TileBuffer::byteCount, 0xAB);
    compositeLayer(base.data(), top.data(), mask.data(), out.data(), layer);

    int off = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const size_t at = size_t(4 * (y * side + x));
            const auto want = referencePixel(&base[at], &top[at], mask[at + 3] / 255.0, layer, x, y);
            const auto tie = referencePixel(&base[at], &top[at], mask[at + 3] / 255.0, layer, x, y, true);
            for (int ch = 0; ch < 4; ++ch) {
                // Being within one level of either reference is enough, since float and double may
                // take different table entries for a level next to a half.
                if (std::fabs(out[at + size_t(ch)] - want[size_t(ch)]) <= 1.0
                    || std::fabs(out[at + size_t(ch)] - tie[size_t(ch)]) <= 1.0)
                    continue;
                // Every wrong channel is counted, but only the first five are printed.
                if (off++ < 5)
                    ADD_FAILURE() << c.name << " at " << x << ", " << y << " channel " << ch << ": "
                                  << int(out[at + size_t(ch)]) << " against " << want[size_t(ch)];
            }
        }
    }
    EXPECT_EQ(off, 0) << c.name << ": channels more than one level away";
}

TEST_P(Kernel, BothCompiledFormsWriteIdenticalBytes)
{
    if (!wideKernelAvailable())
        GTEST_SKIP() << "this processor lacks the wide form";
    const CompositeLayer layer = layerOf(GetParam());
    const Tile base = randomTile(4), top = randomTile(5), mask = randomTile(6);
    Tile portable(TileBuffer::byteCount), wide(TileBuffer::byteCount);
    compositeLayer(base.data(), top.data(), mask.data(), portable.data(), layer, KernelVariant::portable);
    compositeLayer(base.data(), top.data(), mask.data(), wide.data(), layer, KernelVariant::wide);
    // No tolerance here: the result must not depend on the processor that computed it.
    EXPECT_TRUE(portable == wide) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Modes, Kernel, ::testing::ValuesIn(kernelCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(KernelEdges, ATransparentTopLeavesTheBaseInNormalModeForEveryBlend)
{
    const Tile base = randomTile(7), mask = randomTile(8);
    const Tile top(TileBuffer::byteCount, 0);
    for (int blend = 0; blend <= 5; ++blend) {
        CompositeLayer layer;
        layer.blend = blend;
        layer.maskStrength = 0.5f;
        Tile out(TileBuffer::byteCount);
        // With a top of alpha 0 the formula reduces to the base alone, whatever the blend. The
        // bytes must survive the trip through 0 … 1 and back exactly.
        compositeLayer(base.data(), top.data(), mask.data(), out.data(), layer);
        EXPECT_TRUE(out == base) << "blend " << blend;
    }
}

TEST(KernelEdges, ATransparentBaseStaysTransparentUnderClipAndTone)
{
    const Tile base(TileBuffer::byteCount, 0);
    const Tile top = randomTile(9);
    const Tile zero(TileBuffer::byteCount, 0);
    for (const KernelCase& c : kernelCases) {
        // In normal mode the top shows through an empty base, so only clip and tone must give
        // zeros.
        if (c.mode == CompositeMode::normal)
            continue;
        Tile out(TileBuffer::byteCount, 0xAB);
        compositeLayer(base.data(), top.data(), nullptr, out.data(), layerOf(c));
        EXPECT_TRUE(out == zero) << c.name;
    }
}

// The normal pass at full coverage runs in integers; the float form it stands for is the byte ÷
// 255 formula of every other coverage, rounded by lrintf. Every top level, base level and top
// alpha is compared with that formula and with the kernel's float form (a mask of alpha 0 at
// full strength, coverage exactly 1), in both compiled forms. A colour above its alpha is
// included: the clamp must cut it as the float form does.
TEST(KernelEdges, TheFullCoverageNormalPassEqualsTheFloatFormForEveryLevelAndAlpha)
{
    std::vector<KernelVariant> variants{KernelVariant::portable};
    if (wideKernelAvailable())
        variants.push_back(KernelVariant::wide);
    const Tile zeroMask(TileBuffer::byteCount, 0);
    Tile top(TileBuffer::byteCount), base(TileBuffer::byteCount);
    Tile integer(TileBuffer::byteCount), floating(TileBuffer::byteCount);
    CompositeLayer full;
    CompositeLayer masked;
    masked.maskStrength = 1;
    // Kept in float, as a computation in double could round differently near a half. Top 100 at
    // alpha 128 over base 200 gives 100 + 200 × 127/255 = 199.6, so 200.
    const auto formula = [](int t, int b, int alpha) {
        const float v = float(t) / 255.f + float(b) / 255.f * (1.f - float(alpha) / 255.f);
        return uchar(std::lrintf(std::clamp(v, 0.f, 1.f) * 255.f));
    };
    int offFormula = 0, offFloat = 0;
    for (int alpha = 0; alpha < 256; ++alpha) {
        // Channel 0 pairs every top level with every base level; channel 1 the same the other
        // way round; the base alpha runs through every level too.
        for (int i = 0; i < side * side; ++i) {
            // The low and high bytes of i run through all 65536 pairs of levels, each once, so one
            // tile per alpha is enough.
            const auto at = size_t(4 * i);
            top[at] = uchar(i & 255);
            top[at + 1] = uchar(i >> 8);
            top[at + 2] = uchar((i * 7 + alpha) & 255);
            top[at + 3] = uchar(alpha);
            base[at] = uchar(i >> 8);
            base[at + 1] = uchar(i & 255);
            base[at + 2] = uchar((i * 13) & 255);
            base[at + 3] = uchar((i + alpha) & 255);
        }
        for (const KernelVariant variant : variants) {
            compositeLayer(base.data(), top.data(), nullptr, integer.data(), full, variant);
            compositeLayer(base.data(), top.data(), zeroMask.data(), floating.data(), masked, variant);
            // Counts whole tiles that differ, whereas offFormula counts bytes.
            offFloat += integer != floating;
        }
        for (size_t at = 0; at < integer.size(); ++at) {
            // Setting the two low bits of the index reaches the pixel's alpha byte: 4, 5, 6 and 7
            // all give 7. The alpha channel follows the same formula as the colours.
            const int topAlpha = top[at | 3];
            if (integer[at] != formula(top[at], base[at], topAlpha) && offFormula++ < 5)
                ADD_FAILURE() << "top " << int(top[at]) << " base " << int(base[at]) << " alpha " << topAlpha << ": "
                              << int(integer[at]);
        }
    }
    EXPECT_EQ(offFloat, 0) << "tiles that differ from the float form";
    EXPECT_EQ(offFormula, 0);
}

// Rows the top covers wholly or not at all take a shortcut; the bytes are those of the pass.
TEST(KernelEdges, OpaqueAndEmptyTopRowsGiveThePassesBytes)
{
    Tile top = randomTile(11);
    const Tile base = randomTile(12);
    for (int x = 0; x < side; ++x) {
        for (int c = 0; c < 4; ++c) {
            top[size_t(4 * (3 * side + x) + c)] = 0; // row 3 empty
            top[size_t(4 * (5 * side + x) + c)] = uchar(c == 3 ? 255 : x); // row 5 opaque
        }
        top[size_t(4 * (7 * side + x) + 3)] = 255; // row 7 opaque but for its last pixel
    }
    // Alpha 254 in the last pixel alone keeps row 7 from counting as opaque. With the top's red at
    // 0, a base red of 200 would add 200 × 1/255 = 0.78, which rounds to 1; copying the row would
    // give 0.
    top[size_t(4 * (7 * side + side - 1) + 3)] = 254;
    top[size_t(4 * (7 * side + side - 1))] = 0;
    const Tile zeroMask(TileBuffer::byteCount, 0);
    CompositeLayer full;
    CompositeLayer masked;
    masked.maskStrength = 1;
    Tile integer(TileBuffer::byteCount), floating(TileBuffer::byteCount);
    compositeLayer(base.data(), top.data(), nullptr, integer.data(), full);
    compositeLayer(base.data(), top.data(), zeroMask.data(), floating.data(), masked);
    EXPECT_TRUE(integer == floating);
    // Comparing the two passes would not show an error they share, so the empty row is also held
    // against the base and the opaque row against the top.
    EXPECT_TRUE(std::equal(&integer[4 * 3 * side], &integer[4 * 4 * side], &base[4 * 3 * side]));
    EXPECT_TRUE(std::equal(&integer[4 * 5 * side], &integer[4 * 6 * side], &top[4 * 5 * side]));
}

// A tone pass that looks its bytes up in the table's levels writes what the pass computes: over
// every level and alpha with the three channels apart, and over random tiles, for tables steep,
// flat and scattered, in both compiled forms.
TEST(KernelEdges, ToneLevelsGiveTheTonePassesBytes)
{
    std::vector<KernelVariant> variants{KernelVariant::portable};
    if (wideKernelAvailable())
        variants.push_back(KernelVariant::wide);
    std::mt19937 random(99);
    std::array<std::uint32_t, 256> identity{}, steep{}, scattered{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        identity[i] = i | i << 8 | i << 16;
        // Red jumps from 0 to 255 between levels 127 and 128, green climbs three levels at a time
        // and is full from 85 on, and blue is inverted.
        steep[i] = (i < 128 ? 0u : 255u) | std::min(255u, 3 * i) << 8 | (255 - i) << 16;
        scattered[i] = std::uint32_t(random()) & 0xFFFFFFu;
    }
    Tile everyLevel(TileBuffer::byteCount);
    // Each tile row has one alpha and all 256 red levels. The odd factors 7 and 101 make green and
    // blue run through every level too, in another order. Many colours lie above their alpha, so
    // the clamp is exercised as well.
    for (int i = 0; i < side * side; ++i) {
        everyLevel[size_t(4 * i)] = uchar(i & 255);
        everyLevel[size_t(4 * i + 1)] = uchar((i * 7 + 3) & 255);
        everyLevel[size_t(4 * i + 2)] = uchar((i * 101 + 50) & 255);
        everyLevel[size_t(4 * i + 3)] = uchar(i >> 8);
    }
    const Tile tiles[] = {everyLevel, randomTile(13), randomTile(14)};
    for (const std::uint32_t* table : {gentleTable().data(), identity.cbegin(), steep.cbegin(), scattered.cbegin()}) {
        // `looked` points into these levels, so they have to live until both variants have run
        // over all the tiles.
        auto levels = std::make_unique<ToneLevels>();
        makeToneLevels(table, *levels);
        CompositeLayer computed;
        computed.mode = CompositeMode::tone;
        computed.tone = table;
        // The two layers differ only in toneLevels, so a difference in the bytes comes from the
        // lookup.
        CompositeLayer looked = computed;
        looked.toneLevels = levels->data();
        for (const Tile& base : tiles) {
            for (const KernelVariant variant : variants) {
                Tile want(TileBuffer::byteCount), got(TileBuffer::byteCount);
                compositeLayer(base.data(), base.data(), nullptr, want.data(), computed, variant);
                compositeLayer(base.data(), base.data(), nullptr, got.data(), looked, variant);
                // The three digits name the table: 100 identity, 010 steep, 001 scattered, and 000
                // the gentle one.
                EXPECT_TRUE(want == got) << "table " << (table == identity.cbegin()) << (table == steep.cbegin())
                                         << (table == scattered.cbegin());
            }
        }
    }
}

// The film is a function of image position: two tiles that overlap in the image agree there.
TEST(KernelEdges, FilmPatternsFollowImageCoordinatesAcrossTiles)
{
    const Tile base = randomTile(10);
    // The same image pixels under both tiles: the base is shifted with the origin.
    Tile shifted(TileBuffer::byteCount);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Pixel (0, 0) of the shifted tile is pixel (128, 100) of the base. Past the edge it
            // wraps around, which only fills the part that is not compared.
            const int from = ((y + 100) % side) * side + (x + 128) % side;
            std::copy_n(&base[size_t(4 * from)], 4, &shifted[size_t(4 * (y * side + x))]);
        }
    }
    for (int kind = 1; kind <= 7; ++kind) {
        // At scale 1 the grain reads single lattice values; at 1.5 it also interpolates between
        // them.
        for (const float scale : {1.5f, 1.f}) {
            CompositeLayer layer;
            layer.mode = CompositeMode::tone;
            layer.filmKind = kind;
            layer.filmScale = scale;
            layer.filmSeed = 4242;
            layer.imageWidth = 900;
            layer.imageHeight = 800;
            layer.originX = 256;
            layer.originY = 256;
            Tile first(TileBuffer::byteCount), second(TileBuffer::byteCount);
            compositeLayer(base.data(), base.data(), nullptr, first.data(), layer);
            // Moves the origin by the same 128 and 100 as the pixels, so colour and image position
            // match in the overlap.
            layer.originX = 256 + 128;
            layer.originY = 256 + 100;
            compositeLayer(shifted.data(), shifted.data(), nullptr, second.data(), layer);
            int differing = 0;
            for (int y = 0; y < side - 100; ++y) {
                for (int x = 0; x < side - 128; ++x) {
                    // Image pixel (384, 356) is (128, 100) in the first tile and (0, 0) in the
                    // second. The loops cover just the shared 128 × 156 pixels, and all four bytes
                    // must be equal there, or a seam would show between tiles.
                    const size_t a = size_t(4 * ((y + 100) * side + x + 128)), b = size_t(4 * (y * side + x));
                    differing += !std::equal(&first[a], &first[a] + 4, &second[b]);
                }
            }
            EXPECT_EQ(differing, 0) << "film kind " << kind << " at scale " << scale;
        }
    }
}

} // namespace
