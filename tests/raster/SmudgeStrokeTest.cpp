/*
 * Checks smudge, heal and clone strokes by painting them through PaintStroke and comparing the
 * layer with a slow double precision model of the same formulas. Canvas owns the compositor and
 * the stroke, feeds it scripted dab lists and reads the layer back as an Image; referenceDab
 * derives from such an Image what one dab should leave, and expectNear compares the two within one
 * byte level. A test that paints declares its Registered engine before its Canvas, so the script
 * the stroke's sampler points into outlives the stroke. The copy the reference starts from has to
 * be taken before the dab is painted.
 */
#include "core/BrevantError.h"
#include "raster/PaintStroke.h"
#include "ScriptedDabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

using namespace brevant;

namespace {

using brevant::testing::ScriptedDabs;
using Registered = brevant::testing::RegisteredDabs;

// Shared by the brush in Canvas::begin and the mask in referenceDab. If the two differed, the soft
// rims would no longer match.
constexpr double hardness = 0.7;

// Angle and roundness are left at their defaults, because referenceDab models only a round,
// unrotated dab.
BrushDab dabAt(double x, double y, double size, double opacity = 1)
{
    BrushDab dab;
    dab.x = x;
    dab.y = y;
    dab.size = size;
    dab.opacity = opacity;
    dab.color = {0.9f, 0.1f, 0.1f, 1}; // a smudge stroke never paints it
    return dab;
}

// Premultiplied RGBA, 0 to 1, of a whole image.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::array<double, 4>> pixels;
    // Row by row, without a bounds check, so callers keep x and y inside the image; sample() does
    // it by clamping.
    std::array<double, 4>& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const std::array<double, 4>& at(int x, int y) const
    {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // Clamps before rounding to the nearest of the 256 levels. A value that image() read from a
    // tile comes back as exactly the byte it was.
    int byte(int x, int y, int c) const
    {
        return int(std::lround(std::clamp(at(x, y)[std::size_t(c)], 0.0, 1.0) * 255));
    }
};

// A pattern that has structure at every scale a dab reads, with alpha varying too.
std::array<int, 4> patternAt(int x, int y)
{
    // Alpha runs from 90 to 255, and the colours are scaled by it, so no channel exceeds alpha and
    // the pixel is valid premultiplied data. At (10, 20): a = 90 + 130 % 166 = 220 and red = 230 *
    // 220 / 255 = 198.
    const int a = 90 + (x * 7 + y * 3) % 166;
    return {(x * 13 + y * 5) % 256 * a / 255, (x * x + y * 11) % 256 * a / 255, (y * 17) % 256 * a / 255, a};
}

// The members are initialised in the order they are declared: gpu has to stay first, because the
// layer is added to it and the stroke is built on it.
struct Canvas {
    RastrelGPU gpu;
    QString layer;
    PaintStroke stroke{gpu};
    Canvas(int width, int height) : gpu(width, height), layer(gpu.addLayer(QStringLiteral("Paint"))) { }

    void fill(const std::function<std::array<int, 4>(int, int)>& pixel)
    {
        PixelLayer* target = gpu.layer(layer);
        for (int ty = 0; ty * 256 < gpu.height(); ++ty)
            for (int tx = 0; tx * 256 < gpu.width(); ++tx) {
                const TileRef tile = gpu.texture();
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x) {
                        const int ix = tx * 256 + x, iy = ty * 256 + y;
                        // Tiles at the right and bottom edge stick out of the canvas. With a width
                        // of 300 the second tile starts at 256, and only its first 44 columns are
                        // filled.
                        if (ix >= gpu.width() || iy >= gpu.height())
                            continue;
                        const std::array<int, 4> p = pixel(ix, iy);
                        for (int c = 0; c < 4; ++c)
                            tile->bits()[(y * 256 + x) * 4 + c] = uchar(p[std::size_t(c)]);
                    }
                target->tiles.insert({tx, ty}, tile);
            }
    }
    // A tile that isn't resident reads as transparent, so a reference copy must be taken while all
    // painted tiles are loaded. The const_cast serves a lookup only; nothing is written through
    // it.
    Image image() const
    {
        Image out{gpu.width(), gpu.height(), {}};
        out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), {0, 0, 0, 0});
        const PixelLayer* source = const_cast<RastrelGPU&>(gpu).layer(layer);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                if (const TileRef tile = source->tiles.value({x / 256, y / 256}))
                    for (int c = 0; c < 4; ++c)
                        out.at(x, y)[std::size_t(c)] = tile->bits()[((y % 256) * 256 + x % 256) * 4 + c] / 255.0;
        return out;
    }
    // The default spacing of 0.1 lies inside the range smudge strokes are clamped to, so it stays
    // as given. The dabs come from the script, which ignores the brush settings altogether.
    void begin(SmudgeMode mode, QPointF cloneOffset = {}, bool alphaLock = false,
               PaintSymmetry symmetry = PaintSymmetry::none, double spacing = 0.1)
    {
        BrushSettings brush = BrushSettings::studioInk();
        brush.hardness = hardness;
        brush.spacing = spacing;
        stroke.begin(brush, false, true, mode, cloneOffset, nullptr, symmetry, alphaLock);
    }
    // Queues one list and sends one sample, which makes the sampler take that list. The sample
    // needs no position, since the dabs carry their own; only its pressure matters. The result is
    // the set of tiles the stroke still waits for, empty when nothing holds it up.
    QSet<PixelTile> paint(ScriptedDabs& dabs, QList<BrushDab> list, double pressure = 1)
    {
        dabs.script.push_back(std::move(list));
        BrushSample sample;
        sample.pressure = pressure;
        return stroke.samples({sample});
    }
};

// ---- the dab fragment's pickup branches, in double, straight from their formulas

using Rgba = std::array<double, 4>;

// Bilinear lookup with pixel centres at half coordinates, clamped at the borders. x = 10.5 gives
// column 10 alone, x = 11 the mean of columns 10 and 11, and anything left of 0.5 gives column 0.
// In the last column x1 equals x0, so the lookup never leaves the image.
Rgba sample(const Image& image, double x, double y)
{
    const double tx = std::clamp(x - 0.5, 0.0, image.width - 1.0), ty = std::clamp(y - 0.5, 0.0, image.height - 1.0);
    const int x0 = int(tx), y0 = int(ty);
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const double fx = tx - x0, fy = ty - y0;
    Rgba out;
    for (std::size_t c = 0; c < 4; ++c) {
        const double top = image.at(x0, y0)[c] * (1 - fx) + image.at(x1, y0)[c] * fx;
        const double bottom = image.at(x0, y1)[c] * (1 - fx) + image.at(x1, y1)[c] * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

Rgba lerp(const Rgba& a, const Rgba& b, double t)
{
    Rgba out;
    for (std::size_t c = 0; c < 4; ++c)
        out[c] = a[c] + (b[c] - a[c]) * t;
    return out;
}

// For pull, mix and soften (dx, dy) is the drag step and must not be zero, since referenceDab
// divides by its length. For clone it is the offset back to the source, and heal doesn't read it.
// Only the drag branch looks at preserveAlpha.
struct Pickup {
    SmudgeMode mode;
    double dx, dy;
    bool preserveAlpha = false;
};

// One round dab (angle 0, roundness 1) of a smudge stroke over `current`; clone reads `source`.
Image referenceDab(const Image& current, const Image& source, const BrushDab& dab, const Pickup& pickup)
{
    // t[2] selects the branch: above 2.5 clone, above 1.5 heal, otherwise a drag. t[0] scales the
    // drag step, t[1] the spreading of the wet colour and t[3] the dab's opacity.
    const std::array<float, 4> t = SmudgeModes::transport(pickup.mode);
    const double w = current.width, h = current.height;
    // The width of one pixel in dab units, where the dab spans -1 to 1. For a size of 20 it is
    // 0.1, so pixels are skipped beyond 1.07, which is 0.7 pixels outside the rim; the soft edge
    // still gets its coverage.
    const double pixel = 2 / dab.size;
    Image out = current;
    for (int y = 0; y < current.height; ++y)
        for (int x = 0; x < current.width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double u = (px - dab.x) * 2 / dab.size, v = (py - dab.y) * 2 / dab.size;
            if (std::abs(u) > 1 + 0.7 * pixel || std::abs(v) > 1 + 0.7 * pixel)
                continue;
            const double mask = dabkernel::roundCoverage(float(u), float(v), float(pixel), float(pixel), hardness);
            const double alpha = t[3] * dab.opacity * mask;
            const auto clampX = [&](double value) { return std::clamp(value, 0.5, w - 0.5); };
            const auto clampY = [&](double value) { return std::clamp(value, 0.5, h - 0.5); };
            const Rgba here = sample(current, px, py);
            Rgba result;
            // Clone reads `source`, the pixels before the stroke, while `here` comes from the
            // current ones. A position outside the canvas stays transparent and leaves the pixel
            // as it was, instead of smearing the border colour inwards.
            if (t[2] > 2.5) {
                const double sx = px - pickup.dx, sy = py - pickup.dy;
                Rgba s{0, 0, 0, 0};
                if (sx >= 0 && sx <= w && sy >= 0 && sy <= h)
                    s = sample(source, sx, sy);
                // Scaling all four premultiplied channels by alpha fades colour and coverage
                // together; the loop after it is then a plain source-over blend.
                for (double& c : s)
                    c = std::clamp(c * alpha, 0.0, 1.0);
                for (std::size_t c = 0; c < 4; ++c)
                    result[c] = s[c] + here[c] * (1 - s[3]);
            } else if (t[2] > 1.5) {
                // Heal takes eight samples on a circle of radius 3 and drops the lowest and the
                // highest of each channel before averaging the other six. One outlier on the
                // circle therefore has no influence.
                Rgba sum{0, 0, 0, 0}, lo{1, 1, 1, 1}, hi{0, 0, 0, 0};
                for (int j = 0; j < 8; ++j) {
                    const double angle = j * M_PI / 4;
                    const Rgba s = sample(current, clampX(px + 3 * std::cos(angle)), clampY(py + 3 * std::sin(angle)));
                    for (std::size_t c = 0; c < 4; ++c) {
                        sum[c] += s[c];
                        lo[c] = std::min(lo[c], s[c]);
                        hi[c] = std::max(hi[c], s[c]);
                    }
                }
                Rgba repaired;
                for (std::size_t c = 0; c < 4; ++c)
                    repaired[c] = (sum[c] - lo[c] - hi[c]) / 6;
                // Brings the repaired colour to the alpha the pixel already has, so healing
                // changes colour but not coverage. The lower bound avoids a division by zero where
                // the surroundings are transparent.
                const double k = here[3] / std::max(repaired[3], 0.00001);
                for (double& c : repaired)
                    c *= k;
                result = lerp(here, repaired, alpha);
            } else {
                const double fromX = clampX(px - pickup.dx * t[0]), fromY = clampY(py - pickup.dy * t[0]);
                const double length = std::hypot(pickup.dx, pickup.dy);
                // (nx, ny) stands at a right angle to the drag step and is at most 2 pixels long.
                // For a step of (3, 0) with t[1] = 0 the reach is 3 * 0.28 = 0.84, giving the
                // offset (0, 0.84).
                const double reach = std::min(2.0, length * (0.28 + 0.55 * t[1]));
                const double nx = -pickup.dy / length * reach, ny = pickup.dx / length * reach;
                Rgba wet;
                const Rgba a = sample(current, fromX, fromY);
                const Rgba b = sample(current, clampX(fromX + nx), clampY(fromY + ny));
                const Rgba c = sample(current, clampX(fromX - nx), clampY(fromY - ny));
                // The weights add up to 1, so dragging across a flat area leaves its colour
                // unchanged.
                for (std::size_t i = 0; i < 4; ++i)
                    wet[i] = 0.72 * a[i] + 0.14 * b[i] + 0.14 * c[i];
                // Turning (nx, ny) by a right angle gives offsets along the drag: d lies behind
                // the pickup point and e ahead of it.
                if (t[1] > 0) {
                    const Rgba d = sample(current, clampX(fromX - ny), clampY(fromY + nx));
                    const Rgba e = sample(current, clampX(fromX + ny), clampY(fromY - nx));
                    Rgba neighbours;
                    for (std::size_t i = 0; i < 4; ++i)
                        neighbours[i] = (d[i] + e[i]) * 0.5;
                    wet = lerp(wet, neighbours, 0.28 * t[1]);
                }
                // Rescales the picked up colour to the pixel's own alpha. A fully transparent
                // pickup has no colour to rescale and would divide by zero, so the pixel is kept.
                if (pickup.preserveAlpha) {
                    if (wet[3] > 0) {
                        const double k = here[3] / wet[3];
                        for (double& i : wet)
                            i *= k;
                    } else {
                        wet = here;
                    }
                }
                result = lerp(here, wet, std::clamp(alpha, 0.0, 1.0));
            }
            if (px > w || py > h)
                result = {0, 0, 0, 0};
            // Rounds to whole byte levels after each dab, as the tiles store them. Tests that
            // chain several reference dabs thus start each one from values a tile could hold.
            for (std::size_t c = 0; c < 4; ++c)
                out.at(x, y)[c] = std::lround(std::clamp(result[c], 0.0, 1.0) * 255) / 255.0;
        }
    return out;
}

// Every byte within one level; the count of pixels that differ from `before` returned.
int expectNear(const Image& actual, const Image& expected, const Image& before, const char* what)
{
    int wrong = 0, changed = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            bool differs = false;
            for (int c = 0; c < 4; ++c) {
                // The counter is only reached for a channel that is off by more than one level, so
                // `wrong` counts all of them while just the first five are printed.
                if (std::abs(actual.byte(x, y, c) - expected.byte(x, y, c)) > 1 && wrong++ < 5)
                    ADD_FAILURE() << what << " at " << x << ", " << y << " channel " << c << ": "
                                  << actual.byte(x, y, c) << " instead of " << expected.byte(x, y, c);
                differs = differs || actual.byte(x, y, c) != before.byte(x, y, c);
            }
            changed += differs;
        }
    EXPECT_EQ(wrong, 0) << what;
    return changed;
}

} // namespace

TEST(SmudgeStroke, SkippedDabsPaintNothing)
{
    struct Case {
        const char* what;
        SmudgeMode mode;
        QPointF offset;
        QList<QList<BrushDab>> dabs;
    };
    // The scripted lists run in order. A drag needs a dab before it to measure its step from, so a
    // lone first dab paints nothing, and steps of 0.0007 and 0.0009 count as standing still, also
    // between two dabs of one list. Cloning with no offset would copy each pixel onto itself.
    const Case cases[] = {
        {"the first smudge dab", SmudgeMode::pull, {}, {{dabAt(100, 100, 20)}}},
        {"a move under 0.001", SmudgeMode::mix, {}, {{dabAt(100, 100, 20)}, {dabAt(100.0007, 100, 20)}}},
        {"a move under 0.001 in one list", SmudgeMode::soften, {}, {{dabAt(100, 100, 20), dabAt(100, 100.0009, 20)}}},
        {"no opacity", SmudgeMode::pull, {}, {{dabAt(100, 100, 20)}, {dabAt(110, 100, 20, 0)}}},
        {"a clone offset of (0, 0)", SmudgeMode::clone, {}, {{dabAt(100, 100, 20)}, {dabAt(110, 100, 20)}}},
    };
    for (const Case& c : cases) {
        Registered registered;
        Canvas canvas(300, 300);
        canvas.fill(patternAt);
        const TileRef tile = canvas.gpu.layer(canvas.layer)->tiles.value({0, 0});
        const auto history = canvas.gpu.history().size();
        canvas.begin(c.mode, c.offset);
        for (const QList<BrushDab>& list : c.dabs)
            EXPECT_TRUE(canvas.paint(registered.dabs, list).isEmpty());
        // The stroke is ended normally, not cancelled, so the unchanged tile and history show that
        // nothing was painted rather than that it was undone. A pickup side of 0 means that not
        // even the buffer was made.
        canvas.stroke.end(false);
        EXPECT_EQ(canvas.gpu.layer(canvas.layer)->tiles.value({0, 0}), tile) << c.what;
        EXPECT_EQ(canvas.gpu.history().size(), history) << c.what;
        EXPECT_EQ(canvas.stroke.pickupSide(), 0) << c.what;
    }
}

TEST(SmudgeStroke, SpacingIsClampedForSmudgeOnly)
{
    struct Case {
        bool smudge;
        double spacing, expected;
    };
    // A smudge stroke keeps its spacing between 0.08 and 0.18, while a painting stroke keeps 0.5.
    // No sample is sent, so no engine has to be registered.
    const Case cases[] = {{true, 0.5, 0.18}, {true, 0.01, 0.08}, {true, 0.12, 0.12}, {false, 0.5, 0.5}};
    for (const Case& c : cases) {
        Canvas canvas(64, 64);
        BrushSettings brush = BrushSettings::studioInk();
        brush.spacing = c.spacing;
        canvas.stroke.begin(brush, false, c.smudge, SmudgeMode::pull, {}, nullptr, PaintSymmetry::none, false);
        EXPECT_DOUBLE_EQ(canvas.stroke.settings().spacing, c.expected) << c.spacing;
        canvas.stroke.end(true);
    }
}

TEST(SmudgeStroke, OneDabMatchesTheFragmentWithinOneLevel)
{
    struct Case {
        const char* what;
        SmudgeMode mode;
        BrushDab previous, dab;
        double pressure = 1;
        bool alphaLock = false;
        QPointF offset = {};
        // What the dab reads with: the drag step (shortened to 0.42 × size) or the clone offset.
        double dx = 0, dy = 0;
        double opacity = 1; // after the pressure
    };
    // The step is the dab's position minus the previous one, limited to 0.42 times the size: from
    // 60 to 100 is 40, but a size of 20 allows 8.4. A pressure of 0.25 leaves an opacity of 0.4.
    // Heal and clone get a tiny first dab in the far corner, away from the one compared.
    const Case cases[] = {
        {"pull", SmudgeMode::pull, dabAt(100, 90, 24), dabAt(106, 92, 24), 1, false, {}, 6, 2},
        {"mix", SmudgeMode::mix, dabAt(100, 90, 24), dabAt(95, 96, 24), 1, false, {}, -5, 6},
        {"soften", SmudgeMode::soften, dabAt(100, 90, 30), dabAt(103, 90, 30), 1, false, {}, 3, 0},
        {"a long step is shortened", SmudgeMode::pull, dabAt(60, 100, 20), dabAt(100, 100, 20), 1, false, {}, 8.4, 0},
        {"light pressure", SmudgeMode::pull, dabAt(100, 90, 24), dabAt(106, 92, 24), 0.25, false, {}, 6, 2, 0.4},
        {"next to the left border", SmudgeMode::pull, dabAt(0, 60, 16), dabAt(5, 60, 16), 1, false, {}, 5, 0},
        {"next to the bottom border", SmudgeMode::mix, dabAt(150, 299, 16), dabAt(150, 293, 16), 1, false, {}, 0, -6},
        {"preserve alpha", SmudgeMode::pull, dabAt(100, 90, 24), dabAt(106, 92, 24), 1, true, {}, 6, 2},
        {"heal", SmudgeMode::heal, dabAt(0, 0, 1), dabAt(150, 150, 18), 1, false, {}, 1, 0},
        {"clone", SmudgeMode::clone, dabAt(0, 0, 1), dabAt(150, 150, 18), 1, false, {40, -12}, 40, -12},
        {"clone from beyond the border",
         SmudgeMode::clone,
         dabAt(0, 0, 1),
         dabAt(35, 150, 18),
         1,
         false,
         {30, 0},
         30,
         0},
    };
    for (const Case& c : cases) {
        Registered registered;
        Canvas canvas(300, 300);
        canvas.fill(patternAt);
        const Image before = canvas.image();
        canvas.begin(c.mode, c.offset, c.alphaLock);
        canvas.paint(registered.dabs, {c.previous}, 1);
        // Heal and clone paint from the first dab: start from what it left.
        const Image start = canvas.image();
        canvas.paint(registered.dabs, {c.dab}, c.pressure);
        canvas.stroke.end(false);
        BrushDab drawn = c.dab;
        drawn.opacity = c.opacity;
        // `start` is what the dab blends onto, `before` what a clone copies from. They differ once
        // the first heal or clone dab has painted.
        const Image expected = referenceDab(start, before, drawn, {c.mode, c.dx, c.dy, c.alphaLock});
        const Image actual = canvas.image();
        // The lower bound keeps a row from passing when neither the stroke nor the reference
        // changes anything.
        EXPECT_GT(expectNear(actual, expected, start, c.what), 50) << c.what;
        if (c.alphaLock) {
            // With alpha locked the coverage must match exactly; the one level of tolerance
            // applies to the colours only.
            for (int y = 0; y < actual.height; ++y)
                for (int x = 0; x < actual.width; ++x)
                    ASSERT_EQ(actual.byte(x, y, 3), start.byte(x, y, 3)) << x << ", " << y;
        }
    }
}

TEST(SmudgeStroke, HealRemovesASpeckFromAFlatArea)
{
    Registered registered;
    Canvas canvas(256, 256);
    // The speck is one pixel, so it touches at most one of the eight heal samples of a pixel
    // nearby and is dropped as the extreme. The checked square is wider than the dab's radius of
    // 7, so it also covers the rim and untouched pixels.
    canvas.fill([](int x, int y) {
        return x == 100 && y == 120 ? std::array<int, 4>{250, 10, 10, 255} : std::array<int, 4>{120, 130, 140, 255};
    });
    canvas.begin(SmudgeMode::heal);
    canvas.paint(registered.dabs, {dabAt(100, 120, 14)});
    canvas.stroke.end(false);
    const Image after = canvas.image();
    for (int y = 110; y < 130; ++y)
        for (int x = 90; x < 110; ++x) {
            EXPECT_NEAR(after.byte(x, y, 0), 120, 1) << x << ", " << y;
            EXPECT_NEAR(after.byte(x, y, 1), 130, 1) << x << ", " << y;
            EXPECT_EQ(after.byte(x, y, 3), 255);
        }
}

TEST(SmudgeStroke, ACloneCrossingItsPathCopiesOnlyThePixelsBeforeTheStroke)
{
    Registered registered;
    Canvas canvas(400, 300);
    canvas.fill([](int x, int y) { return x < 120 ? patternAt(x, y) : std::array<int, 4>{0, 0, 0, 0}; });
    const Image before = canvas.image();
    // Each dab reads 12 pixels behind it, where the dabs before it have painted.
    canvas.begin(SmudgeMode::clone, QPointF(12, 0));
    QList<BrushDab> dabs;
    for (int i = 0; i < 40; ++i)
        dabs.append(dabAt(110 + i * 3, 150, 20));
    canvas.paint(registered.dabs, dabs);
    canvas.stroke.end(false);
    Image expected = before;
    // The blend target moves on from dab to dab, while the source stays `before`. The last pattern
    // column is 119, so the copy ends at column 131 although the dabs go on to 227.
    for (const BrushDab& dab : std::as_const(dabs))
        expected = referenceDab(expected, before, dab, {SmudgeMode::clone, 12, 0});
    const Image actual = canvas.image();
    expectNear(actual, expected, before, "clone stroke");
    // Only a copy of the pattern's last 12 columns and nothing beyond: the painted band ends
    // about 12 pixels past the pattern.
    for (int x = 150; x < 400; ++x)
        EXPECT_EQ(actual.byte(x, 150, 3), 0) << x;
    // Column 128 reads column 116, which is inside the pattern, so the copy has to be visible
    // here.
    EXPECT_GT(actual.byte(128, 150, 3), 80);
}

TEST(SmudgeStroke, FourWaySymmetryMirrorsTheDragStep)
{
    Registered registered;
    Canvas canvas(400, 320);
    canvas.fill(patternAt);
    const Image before = canvas.image();
    canvas.begin(SmudgeMode::mix, {}, false, PaintSymmetry::quad);
    canvas.paint(registered.dabs, {dabAt(100, 90, 26)});
    canvas.paint(registered.dabs, {dabAt(107, 94, 26)});
    canvas.stroke.end(false);
    const Image actual = canvas.image();
    Image expected = before;
    // Each copy mirrors the step along with the position: the dab at 400 - 107 = 293 drags by -7
    // in x. The copies lie far apart, so the order in which the reference applies them doesn't
    // matter.
    for (const auto& [sx, sy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
        BrushDab mirrored = dabAt(sx > 0 ? 107 : 400 - 107, sy > 0 ? 94 : 320 - 94, 26);
        expected = referenceDab(expected, before, mirrored, {SmudgeMode::mix, sx * 7.0, sy * 4.0});
    }
    EXPECT_GT(expectNear(actual, expected, before, "four copies"), 400);
}

TEST(SmudgeStroke, APatchReachingAStoredTileWaitsForIt)
{
    Registered registered;
    Canvas canvas(512, 256);
    canvas.fill(patternAt);
    PixelLayer* layer = canvas.gpu.layer(canvas.layer);
    const TileRef stored = layer->tiles.value({1, 0});
    layer->sources.insert({1, 0}, QStringLiteral("stored"));
    // Copied while both tiles are resident; after the drop the right half would read as
    // transparent. `stored` keeps the dropped pixels for the reload below.
    const Image before = canvas.image();
    canvas.gpu.drop({1, 0});
    ASSERT_FALSE(layer->tiles.contains({1, 0}));
    const TileRef left = layer->tiles.value({0, 0});

    canvas.begin(SmudgeMode::pull);
    // By the buffer sizes noted in the last test, a dab of size 20 reads up to 24 pixels from its
    // centre. From 228 that ends at 252, inside tile (0, 0); from 234 it reaches 258, in the next
    // tile.
    canvas.paint(registered.dabs, {dabAt(228, 100, 20)});
    // The dab stays in tile (0, 0); the pixels it picks up reach into tile (1, 0).
    EXPECT_EQ(canvas.paint(registered.dabs, {dabAt(234, 100, 20)}), (QSet<PixelTile>{PixelTile{1, 0}}));
    EXPECT_EQ(layer->tiles.value({0, 0}), left);
    // A call without new samples tries the waiting dab again. It names the same tile until that is
    // resident, then paints the dab and returns an empty set.
    EXPECT_EQ(canvas.stroke.samples({}), (QSet<PixelTile>{PixelTile{1, 0}}));
    const TileRef loaded = canvas.gpu.texture();
    std::memcpy(loaded->bits(), stored->bits(), TileBuffer::byteCount);
    layer->tiles.insert({1, 0}, loaded);
    EXPECT_TRUE(canvas.stroke.samples({}).isEmpty());
    canvas.stroke.end(false);
    EXPECT_NE(layer->tiles.value({0, 0}), left);
    const Image expected = referenceDab(before, before, dabAt(234, 100, 20), {SmudgeMode::pull, 6, 0});
    EXPECT_GT(expectNear(canvas.image(), expected, before, "after loading"), 50);
}

TEST(SmudgeStroke, ThePickupBufferGrowsInStepsOf64AndCancelRestores)
{
    Registered registered;
    Canvas canvas(600, 600);
    canvas.fill(patternAt);
    const TileRef first = canvas.gpu.layer(canvas.layer)->tiles.value({0, 0});
    // Heal paints from the first dab, so each call needs the pickup buffer. Its side is rounded up
    // to a multiple of 64, and it doesn't shrink again for a smaller dab within the stroke.
    canvas.begin(SmudgeMode::heal);
    canvas.paint(registered.dabs, {dabAt(100, 100, 10)});
    EXPECT_EQ(canvas.stroke.pickupSide(), 64); // 2 × ⌈7.2 + 9⌉ = 34
    canvas.paint(registered.dabs, {dabAt(300, 300, 100)});
    EXPECT_EQ(canvas.stroke.pickupSide(), 192); // 2 × ⌈72 + 9⌉ = 162
    canvas.paint(registered.dabs, {dabAt(100, 100, 10)});
    EXPECT_EQ(canvas.stroke.pickupSide(), 192);
    // Ending with true cancels: tile (0, 0), painted by several dabs, has to be back as it was
    // before the stroke.
    canvas.stroke.end(true);
    EXPECT_EQ(canvas.gpu.layer(canvas.layer)->tiles.value({0, 0}), first);
}
