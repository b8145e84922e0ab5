/*
 * Checks drawDabs by drawing dabs into tiles and comparing the bytes with results worked out apart
 * from it: formulas in double for a pixel, areas for the summed alpha, or a second drawing that
 * must match byte for byte. dabAt builds the dab, DabInputs carries the pipeline, effects, tip,
 * pattern and selection, and pixelAt or alphaMass reads the tile afterwards. Comparisons of pixels
 * with formulas allow one byte step, since float and double can round to neighbouring bytes.
 * Bitmap tips go through DabBitmap::decode and then buildLevels before they are drawn. The last
 * two tests cover bitmap decoding and the sine and hash functions without drawing.
 */
#include "core/BrevantError.h"
#include "raster/DabHash.h"
#include "raster/DabKernel.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

using namespace brevant;

namespace {

using Pixel = std::array<int, 4>;

// Channel values must lie in 0 to 255, since the cast to uchar keeps only the low byte.
std::shared_ptr<TileBuffer> filledTile(Pixel p)
{
    auto tile = TileBuffer::make();
    for (int i = 0; i < TileBuffer::side * TileBuffer::side; ++i)
        for (int c = 0; c < 4; ++c)
            tile->bits()[i * 4 + c] = uchar(p[c]);
    return tile;
}

Pixel pixelAt(const TileBuffer& tile, int x, int y)
{
    // Rows follow each other without padding, four bytes per pixel with alpha last. Nothing checks
    // x and y, so both must be from 0 to side - 1.
    const uchar* p = tile.bits() + (std::size_t(y) * TileBuffer::side + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The defaults give a hard, round, unturned, opaque red dab. The angle is in radians and a flip is
// 1 or -1. tip[3] stays 0, so the tests with a bitmap tip set it themselves.
PixelDab dabAt(float x, float y, float size, float hardness = 1, float angle = 0, float roundness = 1,
               std::array<float, 4> colour = {1, 0, 0, 1}, float opacity = 1, float flipX = 1, float flipY = 1)
{
    return PixelDab{{x, y},
                    size,
                    opacity,
                    {colour[0], colour[1], colour[2], colour[3]},
                    {hardness, angle, roundness, 0},
                    {flipX, flipY, 1, 0.37f},
                    {x, y, 0, 0}};
}

// Counts in fully covered pixels, so the sum compares directly with an area in square pixels: two
// pixels of alpha 51 add up to 0.4.
double alphaMass(const TileBuffer& tile)
{
    double sum = 0;
    for (int i = 0; i < TileBuffer::side * TileBuffer::side; ++i)
        sum += tile.bits()[i * 4 + 3] / 255.0;
    return sum;
}

// The round dab straight from its formulas, per pixel in double: the pixel centre rotated back
// into the dab's frame, its coverage, and the paint pipeline over a transparent tile.
double referenceAlpha(const PixelDab& dab, int x, int y)
{
    const double size = dab.size, angle = dab.tip[1], r = dab.tip[2], h = std::clamp(double(dab.tip[0]), 0.0, 1.0);
    // Scales to the dab's frame, where the rim lies at 1: for size 64 a pixel centre 16 pixels
    // away gets 0.5. The next two lines turn by minus the angle and stretch the short axis by 1 /
    // r, so that the ellipse becomes a unit circle.
    const double qx = (x + 0.5 - dab.center[0]) * 2 / size, qy = (y + 0.5 - dab.center[1]) * 2 / size;
    const double px = qx * std::cos(angle) + qy * std::sin(angle);
    const double py = (-qx * std::sin(angle) + qy * std::cos(angle)) / r;
    // One pixel's extent in that frame, 2 / 64 = 0.03125 for size 64. The floor of 0.0001 keeps
    // the divisors above zero.
    const double pixelX = 2 / std::max(0.0001, size), pixelY = 2 / std::max(0.0001, size * r);
    if (std::abs(px) > 1 + 0.7 * pixelX || std::abs(py) > 1 + 0.7 * pixelY)
        return 0;
    // A flip changes only signs, and below u and v enter only through hypot and abs, so a flipped
    // round dab must come out like the unflipped one.
    const double u = px * dab.fx[0], v = py * dab.fx[1];
    const auto smooth = [](double e0, double e1, double t) {
        t = std::clamp((t - e0) / (e1 - e0), 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    const double radius = std::hypot(u, v);
    // The pixel's extent along the line from the centre to this point, between pixelX and pixelY.
    // At the centre there is no direction and the division would be by zero, hence the fallback.
    const double slope = radius > 0.00001 ? std::hypot(u * pixelX, v * pixelY) / radius : pixelX;
    // The edge falls from full to nothing between mid - half and mid + half. For size 64, hardness
    // 0.8 gives 0.9 ± 0.1, so 0.8 to 1; hardness 1 would give no width at all, and the second term
    // widens it to 1 ± 0.021, about 0.675 pixel either side.
    const double mid = 0.5 * (1 + h), half = std::max(1 - mid, 0.675 * slope);
    double m = 1 - smooth(mid - half, mid + half, radius);
    // True when the short axis is under 2 pixels, where one sample at the pixel centre no longer
    // stands for the coverage of the whole pixel.
    if (pixelY > 1) {
        // The share of a pixel that the interval from -1 to 1 covers along one axis. It cannot
        // exceed 2 / pixel, the whole interval: at size 0.8 a pixel is 2.5 wide, and a centred one
        // gets 0.8.
        const auto span = [](double c, double pixel) {
            return std::clamp((1 - std::abs(c)) / pixel + 0.5, 0.0, std::min(1.0, 2 / pixel));
        };
        const double box = span(u, pixelX) * span(v, pixelY);
        // The profile's mean over its bounding square: π/4 for a hard disc, 0.3 of that at
        // hardness 0.
        const double area = std::numbers::pi / 4 * (0.3 + 0.4 * h + 0.3 * h * h);
        // Blends by the long axis: from size 2 up the result is the smaller of profile and box, at
        // size 1 and below it is box × area, which keeps the total right wherever the dab falls
        // between pixels.
        m = std::min(m, box) + (box * area - std::min(m, box)) * smooth(1, 2, pixelX);
    }
    return dab.color[3] * dab.opacity * m;
}

} // namespace

TEST(DabKernel, PipelinesBlendOnePixelAsTheirFormulas)
{
    // A hard dab of 64 pixels covers its centre pixel fully, so the paint is colour × opacity.
    struct Case {
        DabPipeline pipeline;
        Pixel tile;
        std::array<float, 4> colour;
        float opacity;
    };
    const Case cases[] = {
        {DabPipeline::paint, {0, 0, 0, 0}, {1, 0.5f, 0.25f, 1}, 0.5f},
        {DabPipeline::paint, {40, 80, 120, 200}, {0.2f, 0.9f, 0.4f, 0.8f}, 0.75f},
        {DabPipeline::paint, {255, 255, 255, 255}, {0, 0, 0, 1}, 1},
        {DabPipeline::alphaPaint, {100, 50, 25, 128}, {1, 1, 1, 1}, 0.5f},
        {DabPipeline::alphaPaint, {0, 0, 0, 0}, {1, 0, 0, 1}, 1},
        {DabPipeline::alphaPaint, {30, 60, 90, 255}, {0.5f, 0.25f, 1, 0.6f}, 0.9f},
        {DabPipeline::erase, {200, 100, 50, 255}, {0, 0, 0, 1}, 0.5f},
        {DabPipeline::erase, {10, 20, 30, 40}, {1, 1, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        auto tile = filledTile(c.tile);
        DabInputs in;
        in.pipeline = c.pipeline;
        // 100.5 is the centre of pixel (100, 100), the one read back below.
        const PixelDab dab = dabAt(100.5f, 100.5f, 64, 1, 0, 1, c.colour, c.opacity);
        drawDabs(*tile, {&dab, 1}, in);
        const double a = c.colour[3] * c.opacity;
        double d[4], out[4];
        for (int i = 0; i < 4; ++i)
            d[i] = c.tile[i] / 255.0;
        // Tile colours are premultiplied, so the paint is too. In the second case a is 0.8 × 0.75
        // = 0.6, and red becomes 0.2 × 0.6 + 40/255 × 0.4 = 0.183, byte 47. alphaPaint scales the
        // paint by the tile's alpha, so a transparent tile stays empty; erase ignores the paint's
        // colour.
        for (int i = 0; i < 3; ++i) {
            const double s = c.colour[i] * a;
            out[i] = c.pipeline == DabPipeline::paint        ? s + d[i] * (1 - a)
                     : c.pipeline == DabPipeline::alphaPaint ? s * d[3] + d[i] * (1 - a)
                                                             : d[i] * (1 - a);
        }
        out[3] = c.pipeline == DabPipeline::paint        ? a + d[3] * (1 - a)
                 : c.pipeline == DabPipeline::alphaPaint ? d[3]
                                                         : d[3] * (1 - a);
        const Pixel got = pixelAt(*tile, 100, 100);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], std::lround(std::clamp(out[i], 0.0, 1.0) * 255), 1)
                << int(c.pipeline) << " channel " << i;
        // Far outside the dab nothing changes.
        EXPECT_EQ(pixelAt(*tile, 200, 200), c.tile);
    }
}

TEST(DabKernel, RoundDabsMatchTheScalarFormulasAtEveryPixel)
{
    const PixelDab dabs[] = {
        dabAt(128, 128, 64, 0.8f),
        dabAt(60.3f, 90.7f, 40, 0.2f, 0.6f, 0.4f),
        dabAt(200.25f, 30.5f, 12, 1, -1.1f, 1, {0, 0, 1, 1}, 0.5f, -1, 1),
        dabAt(10, 250, 90, 0, 2.5f, 0.7f, {0, 1, 0, 0.8f}, 1, 1, -1),
        dabAt(128.4f, 40.6f, 3, 0.5f, 0.3f, 0.5f), // thinner than two pixels
        dabAt(-20, 128, 60, 0.9f), // half outside the tile
    };
    for (const PixelDab& dab : dabs) {
        auto tile = TileBuffer::make();
        drawDabs(*tile, {&dab, 1}, DabInputs{});
        // Keeps only the largest difference, so a mismatch reports once per dab and not once per
        // pixel.
        int worst = 0;
        for (int y = 0; y < TileBuffer::side; ++y)
            for (int x = 0; x < TileBuffer::side; ++x) {
                const long expected = std::lround(referenceAlpha(dab, x, y) * 255);
                worst = std::max(worst, int(std::abs(pixelAt(*tile, x, y)[3] - expected)));
            }
        EXPECT_LE(worst, 1) << "dab of size " << dab.size << " at " << dab.center[0];
    }
}

TEST(DabKernel, ThinDabsIntegrateToTheirArea)
{
    struct Case {
        float size, roundness, hardness, x, y;
    };
    const Case cases[] = {
        {0.8f, 1, 1, 100.5f, 100.5f}, {0.8f, 1, 1, 100.13f, 100.77f}, {1, 1, 0.5f, 50.4f, 60.9f},
        {0.6f, 1, 0, 10.0f, 10.0f},   {0.9f, 1, 0.3f, 33.3f, 44.4f},
    };
    for (const Case& c : cases) {
        auto tile = TileBuffer::make();
        const PixelDab dab = dabAt(c.x, c.y, c.size, c.hardness, 0, c.roundness);
        drawDabs(*tile, {&dab, 1}, DabInputs{});
        const double h = c.hardness;
        // Hard at size 0.8 this is 0.785 × 0.64 = 0.503. The position must not matter: at x =
        // 100.13 the dab spans 99.73 to 100.53 and splits 0.27 and 0.53 between two columns, again
        // 0.8 in all.
        const double area = std::numbers::pi / 4 * (0.3 + 0.4 * h + 0.3 * h * h) * c.size * c.size * c.roundness;
        EXPECT_NEAR(alphaMass(*tile), area, 0.02 + area * 0.05) << c.size << " at " << c.x << ", " << c.y;
    }
}

TEST(DabKernel, DualTipsCountAtMostSixteenAndNoneErasesWithMultiply)
{
    const auto drawWithCount = [](int count) {
        auto tile = TileBuffer::make();
        DabInputs in;
        // The whole set is assigned first, since it would overwrite the single entries changed
        // below.
        in.effects = plainEffects;
        in.effects[8] = 1; // a dual tip
        in.effects[9] = 0.3f; // a third of the brush
        in.effects[14] = 0; // multiply
        PixelDab dab = dabAt(128, 128, 100, 0.8f);
        dab.aux[2] = float(count);
        dab.aux[3] = 0.8f; // scattered, so every tip shows
        in.effects[17] = 1;
        drawDabs(*tile, {&dab, 1}, in);
        // Copies the bytes, so the result outlives the tile.
        return QByteArray(reinterpret_cast<const char*>(tile->bits()), TileBuffer::byteCount);
    };
    const QByteArray sixteen = drawWithCount(16);
    // Equal bytes also require the scatter to repeat exactly from one drawing to the next.
    EXPECT_EQ(drawWithCount(20), sixteen);
    EXPECT_EQ(drawWithCount(17), sixteen);
    EXPECT_NE(drawWithCount(8), sixteen);
    // No tips make a factor of 0 under multiply, so the tile stays as empty as it was made.
    EXPECT_EQ(drawWithCount(0), QByteArray(TileBuffer::byteCount, '\0'));
}

TEST(DabKernel, SelectionMaskLimitsPaintAndPreserveAlphaKeepsAlpha)
{
    // A left half selected.
    MaskTile mask;
    for (int r = 0; r < MaskTile::side; ++r)
        for (int c = 0; c < MaskTile::side; ++c)
            mask.bytes[std::size_t(r) * MaskTile::side + c] = c < 128 ? 255 : (c < 160 ? 100 : 0);
    auto tile = TileBuffer::make();
    DabInputs in;
    in.selection = &mask;
    // The hard dab covers x from 28 to 228 on this row, so all three pixels read below lie well
    // inside it and only the mask can make them differ.
    const PixelDab dab = dabAt(128, 128, 200, 1);
    drawDabs(*tile, {&dab, 1}, in);
    EXPECT_EQ(pixelAt(*tile, 100, 128)[3], 255);
    EXPECT_NEAR(pixelAt(*tile, 140, 128)[3], 100, 1);
    EXPECT_EQ(pixelAt(*tile, 170, 128)[3], 0);

    // Alpha-preserving paint over a ramp of alphas leaves every alpha byte.
    auto ramp = TileBuffer::make();
    // With 256 pixels to a row, each column has its own alpha from 0 to 255. Red is half the
    // alpha, which keeps the colour valid as premultiplied, and green stays 0 for the check at the
    // end.
    for (int i = 0; i < TileBuffer::side * TileBuffer::side; ++i) {
        const uchar a = uchar(i % 256);
        ramp->bits()[i * 4 + 3] = a;
        ramp->bits()[i * 4] = uchar(a / 2);
    }
    std::vector<uchar> alphas(TileBuffer::side * TileBuffer::side);
    for (std::size_t i = 0; i < alphas.size(); ++i)
        alphas[i] = ramp->bits()[i * 4 + 3];
    DabInputs lock;
    lock.pipeline = DabPipeline::alphaPaint;
    const PixelDab painted[] = {dabAt(128, 128, 300, 0.5f, 0, 1, {0, 1, 0, 1}), dabAt(60, 60, 80, 1)};
    drawDabs(*ramp, painted, lock);
    // Only the first dab brings green, so a green byte proves that paint arrived; without this a
    // drawing that did nothing would pass.
    bool changed = false;
    for (std::size_t i = 0; i < alphas.size(); ++i) {
        EXPECT_EQ(ramp->bits()[i * 4 + 3], alphas[i]);
        changed = changed || ramp->bits()[i * 4 + 1] != 0;
    }
    EXPECT_TRUE(changed);
}

namespace {

// A disc of full alpha on a square bitmap, as Base64 JSON.
QJsonObject discTip(int side)
{
    QByteArray bytes(qsizetype(side) * side, '\0');
    const double r = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            bytes[qsizetype(y) * side + x] = std::hypot(x + 0.5 - r, y + 0.5 - r) <= r ? char(255) : char(0);
    return QJsonObject{{QStringLiteral("width"), side},
                       {QStringLiteral("height"), side},
                       {QStringLiteral("alpha"), QString::fromLatin1(bytes.toBase64())}};
}

// A soft disc whose value falls smoothly to 0 at its rim, so that a sample moved by a rounding
// changes by far less than a byte.
QJsonObject softTip(int side)
{
    QByteArray bytes(qsizetype(side) * side, '\0');
    const double r = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double t = std::clamp(1 - std::hypot(x + 0.5 - r, y + 0.5 - r) / r, 0.0, 1.0);
            bytes[qsizetype(y) * side + x] = char(std::lround(255 * t * t * (3 - 2 * t)));
        }
    return QJsonObject{{QStringLiteral("width"), side},
                       {QStringLiteral("height"), side},
                       {QStringLiteral("alpha"), QString::fromLatin1(bytes.toBase64())}};
}

// A bitmap dab straight from its formulas in double: the pixel centre through the quad's inverse
// map, trilinear samples spread along the footprint's major axis, and the box coverage.
double referenceTipAlpha(const PixelDab& dab, const DabBitmap& tip, int x, int y)
{
    // The a terms map the unit quad to pixels: half the size along the turned long axis, and that
    // times r along the short one. The i terms are the inverse. det is half² × r, so size and
    // roundness must not be 0.
    const double half = dab.size * 0.5, c = std::cos(dab.tip[1]), s = std::sin(dab.tip[1]), r = dab.tip[2];
    const double a11 = half * c, a12 = -half * r * s, a21 = half * s, a22 = half * r * c;
    const double det = a11 * a22 - a12 * a21;
    const double i11 = a22 / det, i12 = -a12 / det, i21 = -a21 / det, i22 = a11 / det;
    const double rx = x + 0.5 - dab.center[0], ry = y + 0.5 - dab.center[1];
    const double px = i11 * rx + i12 * ry, py = i21 * rx + i22 * ry;
    const double pixelX = 2 / double(dab.size), pixelY = 2 / (double(dab.size) * r);
    if (std::abs(px) > 1 + 0.7 * pixelX || std::abs(py) > 1 + 0.7 * pixelY)
        return 0;
    const double u = px * dab.fx[0], v = py * dab.fx[1];
    const double w = tip.levels[0].width, h = tip.levels[0].height;
    // How far the sample moves across the bitmap, in fractions of its width and height, for one
    // pixel step in x or y. The factor 0.5 is there because u and v run from -1 to 1 but the
    // bitmap from 0 to 1.
    const double gxu = 0.5 * i11 * dab.fx[0], gxv = 0.5 * i21 * dab.fx[1];
    const double gyu = 0.5 * i12 * dab.fx[0], gyv = 0.5 * i22 * dab.fx[1];
    const double lengthX = std::hypot(gxu * w, gxv * h), lengthY = std::hypot(gyu * w, gyv * h);
    const bool xMajor = lengthX >= lengthY;
    const double major = std::max(lengthX, lengthY), minor = std::min(lengthX, lengthY);
    // One probe per multiple of the short footprint axis, at most 4: an unturned square tip at
    // roundness 0.4 has a ratio of 2.5 and takes 3.
    const int probes = int(std::min(std::ceil(major / minor), 4.0));
    const double top = double(tip.levels.size() - 1);
    // A 256 bitmap drawn at size 64 steps 4 texels per pixel, so lod is 2, the 64-pixel level. At
    // size 300 the logarithm is negative and level 0 is used.
    const double lod = std::clamp(std::log2(major / probes), 0.0, top);
    const int level = int(lod), next = std::min(level + 1, int(top));
    const auto bilinear = [&](const DabBitmap::Level& l, double su, double sv) {
        // Texel centres lie at half positions, hence the 0.5. Samples past the border repeat the
        // edge texel, because the indices are clamped below.
        const double tx = std::clamp(su * l.width - 0.5, -1.0, double(l.width));
        const double ty = std::clamp(sv * l.height - 0.5, -1.0, double(l.height));
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const double fx = tx - x0, fy = ty - y0;
        const auto at = [&](int cx, int cy) {
            return l.bytes[std::size_t(std::clamp(cy, 0, l.height - 1)) * l.width + std::clamp(cx, 0, l.width - 1)]
                   / 255.0;
        };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy)
               + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    double sum = 0;
    for (int i = 0; i < probes; ++i) {
        // Spreads the probes evenly about the pixel centre: -1/3, 0 and 1/3 of a pixel step for
        // three, 0 for one.
        const double k = (i + 0.5) / probes - 0.5;
        const double su = u * 0.5 + 0.5 + (xMajor ? gxu : gyu) * k, sv = v * 0.5 + 0.5 + (xMajor ? gxv : gyv) * k;
        const double fine = bilinear(tip.levels[std::size_t(level)], su, sv);
        sum += fine + (bilinear(tip.levels[std::size_t(next)], su, sv) - fine) * (lod - level);
    }
    const auto span = [](double t, double pixel) {
        return std::clamp((1 - std::abs(t)) / pixel + 0.5, 0.0, std::min(1.0, 2 / pixel));
    };
    return dab.color[3] * dab.opacity * sum / probes * span(u, pixelX) * span(v, pixelY);
}

} // namespace

TEST(DabKernel, ShrunkenTipsKeepTheirMassWithoutAliasing)
{
    DabBitmap tip = DabBitmap::decode(discTip(1024));
    tip.buildLevels();
    // From 1024 down to 1 by halving makes 11 levels.
    ASSERT_EQ(tip.levels.size(), 11u);
    DabInputs in;
    in.tip = &tip;
    const double analytic = std::numbers::pi * 4 * 4;
    std::vector<double> masses;
    // Moves the dab by fractions of a pixel, since aliasing would show as a mass that changes with
    // the position. Each pixel spans 128 texels here, so a single fine sample would miss nearly
    // all of them.
    for (int step = 0; step < 10; ++step) {
        auto tile = TileBuffer::make();
        PixelDab dab = dabAt(100 + step * 0.1f, 120 + step * 0.07f, 8, 1);
        // dabAt leaves this at 0; the tests that draw a bitmap tip set it along with in.tip.
        dab.tip[3] = 1;
        drawDabs(*tile, {&dab, 1}, in);
        masses.push_back(alphaMass(*tile));
        EXPECT_NEAR(masses.back(), analytic, analytic * 0.02) << "offset " << step;
    }
    const auto [low, high] = std::minmax_element(masses.begin(), masses.end());
    EXPECT_LT((*high - *low) / *low, 0.03);
}

TEST(DabKernel, BitmapTipsMatchTheScalarFormulasOnGeneratedDabs)
{
    // Magnified, shrunk by whole and broken powers of two, turned, squeezed and flipped: one
    // probe from one level, blends between levels and several probes along the long axis.
    DabBitmap tip = DabBitmap::decode(softTip(256));
    tip.buildLevels();
    DabInputs in;
    in.tip = &tip;
    // The fixed seed repeats the same numbers on each run. Unsigned arithmetic wraps at 2^32, so
    // dividing by 2^32 gives values from 0 up to but not including 1.
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state) / 4294967296.0;
    };
    const float sizes[] = {6, 16, 32, 50.5f, 64, 128, 300};
    int checked = 0;
    for (const float size : sizes)
        for (int turn = 0; turn < 4; ++turn) {
            // Turn 0 is upright and round, 1 only turned, 2 and 3 are turned and squeezed as well,
            // with a vertical flip in 2 and a horizontal one in 3.
            const float angle = turn == 0 ? 0.f : float(next() * 6.283);
            const float roundness = turn < 2 ? 1.f : float(0.2 + 0.8 * next());
            PixelDab dab = dabAt(float(96 + 64 * next()), float(96 + 64 * next()), size, 1, angle, roundness,
                                 {0.2f, 0.4f, 0.6f, 1}, 0.9f, turn == 3 ? -1.f : 1.f, turn == 2 ? -1.f : 1.f);
            dab.tip[3] = 1;
            auto tile = TileBuffer::make();
            drawDabs(*tile, {&dab, 1}, in);
            int worst = 0;
            for (int y = 0; y < TileBuffer::side; ++y)
                for (int x = 0; x < TileBuffer::side; ++x) {
                    const long expected = std::lround(referenceTipAlpha(dab, tip, x, y) * 255);
                    worst = std::max(worst, int(std::abs(pixelAt(*tile, x, y)[3] - expected)));
                }
            EXPECT_LE(worst, 1) << "size " << size << " angle " << angle << " roundness " << roundness;
            ++checked;
        }
    // Seven sizes with four turns each; guards against a loop that silently skips cases.
    EXPECT_EQ(checked, 28);
}

TEST(DabKernel, TextureDepthMixesThePatternIn)
{
    // A pattern of zeros multiplied in at full depth leaves nothing; at depth 0 the plain dab.
    const QByteArray zeros(16, '\0');
    DabBitmap pattern =
        DabBitmap::decode(QJsonObject{{QStringLiteral("width"), 4},
                                      {QStringLiteral("height"), 4},
                                      {QStringLiteral("alpha"), QString::fromLatin1(zeros.toBase64())}});
    const auto draw = [&](float depth, bool textured) {
        auto tile = TileBuffer::make();
        DabInputs in;
        in.pattern = &pattern;
        in.effects = plainEffects;
        // The pattern is passed either way, so this entry alone decides whether it counts.
        in.effects[0] = textured ? 1 : 0;
        PixelDab dab = dabAt(128, 128, 80, 0.7f);
        dab.fx[2] = depth;
        drawDabs(*tile, {&dab, 1}, in);
        return QByteArray(reinterpret_cast<const char*>(tile->bits()), TileBuffer::byteCount);
    };
    EXPECT_EQ(draw(0, true), draw(0, false));
    EXPECT_EQ(draw(1, true), QByteArray(TileBuffer::byteCount, '\0'));
    EXPECT_NE(draw(0.5f, true), draw(0, false));
}

TEST(DabKernel, BitmapsDecodeStrictlyAndHalveByBoxes)
{
    const auto tip = [](QJsonValue width, QJsonValue height, QJsonValue alpha) {
        return QJsonObject{
            {QStringLiteral("width"), width}, {QStringLiteral("height"), height}, {QStringLiteral("alpha"), alpha}};
    };
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once.
    const QString six = QString::fromLatin1(QByteArray("\x00\x10\x20\x30\x40\xff", 6).toBase64());
    const QJsonObject refused[] = {
        tip(0, 1, QString()),
        tip(2049, 1, six),
        tip(2.5, 2, six),
        tip(3, 3, six), // too few bytes
        tip(3, 2, QStringLiteral("AB$C")),
        tip(QStringLiteral("3"), 2, six),
        QJsonObject{{QStringLiteral("width"), 3}, {QStringLiteral("height"), 2}},
        tip(3, 2, 42),
    };
    for (const QJsonObject& object : refused) {
        try {
            // Returning at all is the failure. Every refusal must carry the same message,
            // whichever field was wrong.
            DabBitmap::decode(object);
            ADD_FAILURE() << "accepted " << object.value(QLatin1String("width")).toDouble();
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), DabBitmap::invalidMessage);
        }
    }
    DabBitmap bitmap = DabBitmap::decode(tip(3, 2, six));
    bitmap.buildLevels();
    ASSERT_EQ(bitmap.levels.size(), 2u);
    EXPECT_EQ(bitmap.levels[1].width, 1);
    EXPECT_EQ(bitmap.levels[1].height, 1);
    // The rows are 00 10 20 and 30 40 ff. Halving 3 × 2 gives 1 × 1, and the odd third column is
    // dropped. The added 2 rounds to nearest: (0 + 16 + 48 + 64 + 2) / 4 = 32.
    EXPECT_EQ(bitmap.levels[1].bytes[0], (0x00 + 0x10 + 0x30 + 0x40 + 2) / 4);
}

TEST(DabHash, SineFollowsTheLibraryAndHashIsAFraction)
{
    for (float x = -2000; x < 2000; x += 0.37f)
        EXPECT_NEAR(dabhash::sine(x), std::sin(double(x)), 2e-4) << x;
    // For large arguments only the range is checked, not the agreement with the library's sine.
    for (float x = 1e5f; x < 1e7f; x += 9973.1f)
        EXPECT_LE(std::abs(dabhash::sine(x)), 1.0001f) << x;
    for (int i = 0; i < 1000; ++i) {
        const float h = dabhash::hash(float(i) * 3.1f, float(i) * 0.7f + 17);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 1);
    }
}
