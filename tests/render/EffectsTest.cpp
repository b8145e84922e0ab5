/*
 * Draws small made-up pictures through the adjustment filters, the ordered layer effects, layer
 * masks, subject isolation and the cached render inputs, and compares pixels, extents and counters
 * with values worked out by hand or by a slower reference. Layers are JSON objects parsed from
 * text, and pixels are premultiplied 32-bit values read in layer coordinates. The tests of single
 * filters come first; later ones join them through a PageRenderer whose painter is a stub, so that
 * paint counts and cache entries can be followed. The blur cost tests read a running sample
 * counter before and after the work.
 */
#include "render/EffectChain.h"
#include "render/EffectFilters.h"
#include "render/Foreground.h"
#include "render/LayerMask.h"
#include "render/PageRenderer.h"
#include "render/NodeInputs.h"
#include "render/StressDocuments.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QPainter>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QCoreApplication>
#include <QTimer>
#include <QSet>

#include <limits>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brevant;

namespace {

// Parses a layer's values from JSON text. Broken text is reported with EXPECT, because ASSERT
// cannot stand in a function that returns a value; the test then goes on with an empty object.
QJsonObject node(const char* json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

// Packs straight components into a premultiplied pixel, the form the images hold: px(200, 50, 50,
// 128) is stored as alpha 128, red 100, green 25 and blue 25.
uint32_t px(int r, int g, int b, int a = 255) { return qPremultiply(qRgba(r, g, b, a)); }

// Makes an image over the rectangle, which may start at negative coordinates, and writes the same
// raw value to all its pixels. The value is taken as it stands, so it has to be premultiplied
// already.
RenderImage filled(const QRect& rect, uint32_t pixel)
{
    RenderImage img = RenderImage::blank(rect);
    img.pixels().fill(pixel);
    return img;
}

// These four read the stored bytes. For a pixel that is not opaque the colours are premultiplied,
// so a caller after the straight colour passes the pixel through qUnpremultiply first.
int red(uint32_t p) { return int((p >> 16) & 255); }
int green(uint32_t p) { return int((p >> 8) & 255); }
int blue(uint32_t p) { return int(p & 255); }
int alpha(uint32_t p) { return int(p >> 24); }

// Exact equality: two images with the same pixels at different places differ, and so do two that
// differ by one step in one channel. Tests that may allow rounding use maxDifference instead.
bool sameImage(const RenderImage& a, const RenderImage& b)
{
    return a.extent() == b.extent() && a.pixels() == b.pixels();
}

// Largest per-channel difference over the union of both extents.
int maxDifference(const RenderImage& a, const RenderImage& b)
{
    // A pixel outside one image reads as clear there, so content that reaches further in one of
    // the two counts as a difference, while an extra clear margin does not. Two empty images have
    // no rows to visit and give 0.
    const QRect all = a.extent() | b.extent();
    int worst = 0;
    for (int y = all.top(); y <= all.bottom(); ++y)
        for (int x = all.left(); x <= all.right(); ++x) {
            const uint32_t p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            for (int s = 0; s < 32; s += 8)
                worst = std::max(worst, std::abs(int((p >> s) & 255) - int((q >> s) & 255)));
        }
    return worst;
}

// A 64 × 64 picture with a horizontal grey ramp and some colour, opaque.
RenderImage testPicture()
{
    // Red rises by 4 a column from 0 to 252 and green falls by 4 a row from 255 to 3, so no two
    // pixels are equal and a sample taken from the wrong place shows. Blue is the low byte of x ·
    // y.
    RenderImage img = RenderImage::blank({0, 0, 64, 64});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(img.pixels().scanLine(y))[x] = px(x * 4, 255 - y * 4, (x * y) & 255);
    return img;
}

// Encodes the picture in memory and puts it in the form a layer's src or maskSrc holds, so that a
// test needs no file and no asset store.
QString pngDataUri(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The way back from pngDataUri. A text with another prefix gives a null image, whose size then
// fails the caller's comparison.
QImage decodeDataUri(const QString& uri)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!uri.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(uri.mid(prefix.size()).toLatin1()), "PNG");
}

// Masks are grey, so one colour channel holds the whole value; green stands for it here.
int maskValue(const RenderImage& mask, int x, int y) { return green(mask.pixelAt(x, y)); }

// Declared ahead of its definition because the effect tests above the mask tests use it too. The
// default arguments stand here and cannot be repeated at the definition.
std::optional<RenderImage> maskOf(const char* json, double w, double h, double scale = 1,
                                  const MaskSourceDecoder& decode = {});

} // namespace

// ---- adjustment filters ----------------------------------------------------------

TEST(EffectChain, NeutralAdjustmentsLeaveTheImageUntouched)
{
    // The comparison is exact and takes in the extent, so a neutral value may neither widen the
    // picture nor move a byte by rounding on a way there and back. Values below the start of a
    // filter's range count as neutral too: a posterize under 2, a negative blur or vignette.
    const RenderImage picture = testPicture();
    const char* neutral[] = {
        R"({"exposure": 0})",
        R"({"brightness": 0, "psdTone": true})",
        R"({"contrast": 1})",
        R"({"saturation": 1})",
        R"({"temperature": 0, "tint": 0})",
        R"({"vignette": 0})",
        R"({"blur": 0})",
        R"({"pixelate": 0})",
        R"({"sepia": 0})",
        R"({"posterize": 1.9})",
        R"({"posterize": -3})",
        R"({"blur": -4, "vignette": -1})",
        R"({})",
    };
    for (const char* values : neutral)
        EXPECT_TRUE(sameImage(adjustImage(picture, node(values), 2), picture)) << values;
}

TEST(EffectChain, StrongAdjustmentsChangeColourAsExpected)
{
    // Each check gets one pixel of a flat 4 × 4 picture. The contrast row, for example, stretches
    // values about the middle: (160 / 255 − 0.5) · 2 + 0.5 = 0.755, which is 193. The additive
    // brightness row gives 0.502 + 0.5, just above 1, and so ends at 255.
    struct Case {
        const char* values;
        uint32_t input;
        std::function<void(uint32_t)> check;
    } cases[] = {
        // Exposure doubles linear light: sRGB 128 (0.216 linear) becomes 0.432, about 176.
        {R"({"exposure": 1})", px(128, 128, 128), [](uint32_t p) { EXPECT_NEAR(red(p), 176, 2); }},
        {R"({"exposure": -4})", px(255, 255, 255), [](uint32_t p) { EXPECT_LT(red(p), 80); }},
        // Without psdTone brightness adds; with it, it is a gamma curve (−1: power 4, 1 and up: 0.25).
        {R"({"brightness": 0.5})", px(128, 128, 128), [](uint32_t p) { EXPECT_NEAR(red(p), 255, 1); }},
        {R"({"brightness": -1, "psdTone": 1})", px(128, 128, 128), [](uint32_t p) { EXPECT_NEAR(red(p), 16, 1); }},
        {R"({"brightness": 3, "psdTone": true})", px(128, 128, 128), [](uint32_t p) { EXPECT_NEAR(red(p), 215, 1); }},
        {R"({"contrast": 2})", px(160, 160, 160), [](uint32_t p) { EXPECT_NEAR(red(p), 193, 1); }},
        {R"({"saturation": 0})", px(200, 50, 50),
         [](uint32_t p) {
             // The grey is the weighted sum 0.2126 · 200 + 0.7152 · 50 + 0.0722 · 50 = 81.9. A
             // plain average would give 100.
             EXPECT_NEAR(red(p), 82, 1);
             EXPECT_EQ(red(p), green(p));
             EXPECT_EQ(green(p), blue(p));
         }},
        {R"({"temperature": 1})", px(128, 128, 128), [](uint32_t p) { EXPECT_GT(red(p) - blue(p), 20); }},
        {R"({"temperature": -1})", px(128, 128, 128), [](uint32_t p) { EXPECT_GT(blue(p) - red(p), 20); }},
        {R"({"tint": 1})", px(128, 128, 128),
         [](uint32_t p) {
             // A positive tint leans towards magenta, so green has to end more than 10 steps below
             // both other channels.
             EXPECT_LT(green(p) + 10, red(p));
             EXPECT_LT(green(p) + 10, blue(p));
         }},
        {R"({"sepia": 1})", px(128, 128, 128),
         [](uint32_t p) {
             // On a grey input each channel is 128 times the sum of its matrix row: 128 · 1.351 =
             // 173, 128 · 1.203 = 154 and 128 · 0.937 = 120.
             EXPECT_NEAR(red(p), 173, 1);
             EXPECT_NEAR(green(p), 154, 1);
             EXPECT_NEAR(blue(p), 120, 1);
         }},
        // Half-transparent colour is adjusted unpremultiplied, alpha kept.
        {R"({"saturation": 0})", px(200, 50, 50, 128),
         [](uint32_t p) {
             // Alpha has to match exactly, the colour within 2: at alpha 128 one stored step
             // becomes about two steps once it is unpremultiplied, so rounding alone can move the
             // value that far.
             EXPECT_EQ(alpha(p), 128);
             EXPECT_NEAR(red(qUnpremultiply(p)), 82, 2);
         }},
    };
    // The input has no edges inside it, so the centre pixel stands for the whole, and none of
    // these filters may change the extent.
    for (const Case& c : cases) {
        const RenderImage out = adjustImage(filled({0, 0, 4, 4}, c.input), node(c.values), 1);
        SCOPED_TRACE(c.values);
        EXPECT_EQ(out.extent(), QRect(0, 0, 4, 4));
        c.check(out.pixelAt(2, 2));
    }
}

TEST(EffectChain, BlurredEdgesMixLinearLight)
{
    // Black to white at x = 20, blurred with sigma 1: the kernel's taps 0...3 on the
    // white side weigh (1 + e^-1/2 + e^-2 + e^-9/2) / 2.5059 = 0.6995, so pixel 20 holds
    // 0.6995 of white's light (218) and pixel 19 0.3005 (149); blurring gamma values
    // gave 178 and 77. (Rows far from the top and bottom, where the blur keeps alpha.)
    const auto edge = [](int w, int h) {
        // Opaque black on the left half and opaque white on the right. With w = 40 the first white
        // column is 20, so the edge lies between pixels 19 and 20.
        RenderImage img = filled({0, 0, w, h}, px(0, 0, 0));
        for (int y = 0; y < h; ++y)
            for (int x = w / 2; x < w; ++x)
                reinterpret_cast<uint32_t*>(img.pixels().scanLine(y))[x] = px(255, 255, 255);
        return img;
    };
    const RenderImage out = adjustImage(edge(40, 20), node(R"({"blur": 1})"), 1);
    EXPECT_EQ(alpha(out.pixelAt(20, 10)), 255);
    EXPECT_NEAR(red(out.pixelAt(20, 10)), 218, 1);
    EXPECT_NEAR(red(out.pixelAt(19, 10)), 149, 1);
    // The wide blur works in linear light too: either side of the edge the light adds
    // up to that of one white pixel.
    const RenderImage wide = wideGaussianBlur(edge(800, 400), kWideBlur + 2);
    // Turns a pixel back into linear light in 0...1. Unpremultiplying comes first because the sRGB
    // curve applies to the straight colour.
    const auto light = [&](int x) { return srgbToLinear(red(qUnpremultiply(wide.pixelAt(x, 200))) / 255.f); };
    EXPECT_EQ(alpha(wide.pixelAt(400, 200)), 255);
    // Pixels 399 and 400 lie at equal distances from the edge at 400. With a symmetric kernel the
    // white that one of them misses is what the other receives, so the sum is 1 whatever the exact
    // weights of the box passes are. Mixing gamma values instead would give a larger sum of light.
    EXPECT_NEAR(light(399) + light(400), 1.0, 0.02);
}

TEST(EffectChain, PosterizeRoundsItsLevels)
{
    // One pixel for each of the 256 greys, so the number of different outputs is the number of
    // levels.
    RenderImage ramp = RenderImage::blank({0, 0, 256, 1});
    for (int x = 0; x < 256; ++x)
        reinterpret_cast<uint32_t*>(ramp.pixels().scanLine(0))[x] = px(x, x, x);
    // 2.5 rounds away from zero to 3 levels. 1.9 would round to 2, yet it leaves all 256 greys:
    // the filter is judged to be off from the value as typed, before rounding.
    struct Case {
        double levels;
        int distinct;
    } cases[] = {{2, 2}, {2.5, 3}, {6, 6}, {1.9, 256}};
    for (const Case& c : cases) {
        QJsonObject values;
        values.insert(QStringLiteral("posterize"), c.levels);
        const RenderImage out = adjustImage(ramp, values, 1);
        QSet<int> seen;
        for (int x = 0; x < 256; ++x)
            seen.insert(red(out.pixelAt(x, 0)));
        EXPECT_EQ(seen.size(), c.distinct) << c.levels;
    }
}

TEST(EffectChain, VignetteDarkensCornersOnly)
{
    const RenderImage white = filled({0, 0, 100, 100}, px(255, 255, 255));
    const RenderImage out = adjustImage(white, node(R"({"vignette": 2})"), 1);
    // The middle stays exactly as it was, and at strength 2 the corner reaches black while its
    // alpha stays 255: the colour is darkened, the layer is not faded.
    EXPECT_EQ(out.pixelAt(50, 50), px(255, 255, 255));
    EXPECT_EQ(red(out.pixelAt(0, 0)), 0);
    EXPECT_EQ(alpha(out.pixelAt(0, 0)), 255);
    // At a quarter of that strength the corner has to land strictly between, darker than white but
    // still above 100, which a filter that just switches on and off would miss.
    const RenderImage mild = adjustImage(white, node(R"({"vignette": 0.5})"), 1);
    EXPECT_GT(red(mild.pixelAt(0, 0)), 100);
    EXPECT_LT(red(mild.pixelAt(0, 0)), 255);
}

TEST(EffectChain, BlurScalesWithTheRenderScaleAndGrowsTheExtent)
{
    // The blur is given in layer units and multiplied by the scale: 3 is a sigma of 3 pixels at
    // scale 1 and 6 at scale 2. At scale 1 the kernel reaches 3 · 3 = 9 pixels, which takes the
    // 40-pixel square to 58 from −9.
    const RenderImage square = filled({0, 0, 40, 40}, px(255, 255, 255));
    const RenderImage at1 = adjustImage(square, node(R"({"blur": 3})"), 1);
    const RenderImage at2 = adjustImage(square, node(R"({"blur": 3})"), 2);
    EXPECT_TRUE(at1.extent().contains(QRect(-9, -9, 58, 58)));
    EXPECT_TRUE(at1.extent().contains(QRect(-4, -4, 48, 48)));
    // Halfway across the edge is half covered; a radius of 6 reaches further out.
    EXPECT_NEAR(alpha(at1.pixelAt(0, 20)), 128, 20);
    // Pixel −6 lies about two sigmas outside the edge at scale 1 but only about one at scale 2, so
    // more of the white reaches it there.
    EXPECT_LT(alpha(at1.pixelAt(-6, 20)), alpha(at2.pixelAt(-6, 20)));
    // The centre is 20 pixels from each edge, beyond the reach of 9, so it has to stay exactly
    // white.
    EXPECT_EQ(at1.pixelAt(20, 20), px(255, 255, 255));
}

TEST(EffectChain, PixellationFillsCellsFromTheOrigin)
{
    const RenderImage picture = testPicture();
    // 5 units at scale 2 make cells of 10 pixels. Pixel (37, 42) falls into the cell that starts
    // at (30, 40) and so takes the colour at (35, 45); as no two pixels of the picture are equal,
    // a grid with another origin would show.
    const RenderImage out = adjustImage(picture, node(R"({"pixelate": 5})"), 2);
    // Cells of 10 pixels from (0, 0), each the colour at its centre.
    EXPECT_EQ(out.pixelAt(0, 0), picture.pixelAt(5, 5));
    EXPECT_EQ(out.pixelAt(9, 9), picture.pixelAt(5, 5));
    EXPECT_EQ(out.pixelAt(10, 0), picture.pixelAt(15, 5));
    EXPECT_EQ(out.pixelAt(37, 42), picture.pixelAt(35, 45));
    EXPECT_TRUE(out.extent().contains(picture.extent()));
    // Below one pixel the cell stays one pixel: the picture comes back unchanged.
    const RenderImage tiny = adjustImage(picture, node(R"({"pixelate": 0.3})"), 1);
    EXPECT_EQ(maxDifference(tiny, picture), 0);
}

TEST(EffectChain, WideBlursMatchTheExactKernel)
{
    // Just above the switch to box passes against the exact kernel just below it.
    const RenderImage square = filled({0, 0, 200, 200}, px(255, 128, 0));
    // Both calls get the very same sigma, so the difference of at most 6 steps is due to the
    // method and not to the width of the blur.
    const RenderImage exact = gaussianBlur(square, kWideBlur);
    const RenderImage wide = wideGaussianBlur(square, kWideBlur);
    EXPECT_LE(maxDifference(exact, wide), 6);
    // The same comparison on a single channel of floats, which is what shadows and masks are
    // blurred as; here no rounding to bytes hides a difference.
    Plane plane = alphaPlane(square);
    // The sigmas differ by 0.02, too little to matter by itself, and lie on both sides of the
    // change of method. What is left between the results is the jump a user would see while
    // dragging a slider across that value.
    const Plane exactPlane = blurPlane(plane, kWideBlur - 0.01, false);
    const Plane widePlane = blurPlane(plane, kWideBlur + 0.01, false);
    float worst = 0;
    // Every seventh pixel each way is enough for smooth results, and the range takes in 100 pixels
    // around the square, where the tails of the two methods could part.
    for (int y = -100; y < 300; y += 7)
        for (int x = -100; x < 300; x += 7)
            worst = std::max(worst, std::fabs(exactPlane.at(x, y) - widePlane.at(x, y)));
    EXPECT_LT(worst, 0.025f);
}

namespace {

// A plane with a filled square, a thin bar and a ramp, in 0...1.
Plane structuredPlane()
{
    Plane p;
    // The rectangle starts away from the origin, so code that mixes up positions in the plane with
    // indices into its values fails. The values run row by row, 90 to a row, from the top left
    // corner.
    p.rect = QRect(-7, 3, 90, 70);
    p.values.assign(size_t(90 * 70), 0.f);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            // The ramp climbs to 89 / 180, about 0.49, at the right edge, so the plane ends on
            // values that are not zero and the two edge rules give different results.
            float v = float(x) / 180.f;
            if (x >= 10 && x < 40 && y >= 12 && y < 44)
                v = 1.f;
            // One column wide: detail this thin is what a blur on a reduced plane would lose or
            // shift first.
            if (x == 60 && y > 5)
                v = 0.8f;
            p.values[size_t(y * 90 + x)] = v;
        }
    return p;
}

// The Gaussian of sigma in doubles, pixel by pixel, its kernel reaching ceil(3 sigma)
// each way: zero outside the plane and grown by that reach, or with the edges continued
// and the plane's rectangle kept.
Plane referenceBlur(const Plane& plane, double sigma, bool clampEdges)
{
    // A sigma of 9.7 gives a reach of 30 and so 61 weights; without continued edges the 90 × 70
    // plane then becomes 150 × 130.
    const int reach = int(std::ceil(3 * sigma));
    std::vector<double> k(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += k[size_t(i + reach)] = std::exp(-0.5 * i * i / (sigma * sigma));
    // The cut-off tails are made up for by dividing by the sum, so a flat area keeps its value.
    for (double& v : k)
        v /= sum;
    const QRect in = plane.rect;
    const int grow = clampEdges ? 0 : reach;
    const QRect out = in.adjusted(-grow, -grow, grow, grow);
    // Reads the plane under the chosen edge rule. With continued edges a position outside takes
    // the value of the nearest pixel inside; otherwise at() answers zero there.
    const auto sample = [&](int x, int y) {
        if (clampEdges)
            return double(plane.at(std::clamp(x, in.left(), in.right()), std::clamp(y, in.top(), in.bottom())));
        return double(plane.at(x, y));
    };
    // The horizontal pass covers the grown width but just the rows of the input: rows above and
    // below it hold zeros or copies of an edge row, and the vertical pass below deals with both.
    std::vector<double> rows(size_t(out.width()) * size_t(in.height()));
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = out.left(); x <= out.right(); ++x) {
            double v = 0;
            for (int t = -reach; t <= reach; ++t)
                v += k[size_t(t + reach)] * sample(x + t, y);
            rows[size_t(y - in.top()) * size_t(out.width()) + size_t(x - out.left())] = v;
        }
    Plane result;
    result.rect = out;
    result.values.assign(size_t(out.width()) * size_t(out.height()), 0.f);
    for (int y = out.top(); y <= out.bottom(); ++y)
        for (int x = out.left(); x <= out.right(); ++x) {
            double v = 0;
            for (int t = -reach; t <= reach; ++t) {
                int sy = y + t;
                // Continued edges read the nearest stored row again. Without them a row outside
                // the input would add zero, and as it is not stored in rows either, it has to be
                // skipped.
                if (clampEdges)
                    sy = std::clamp(sy, in.top(), in.bottom());
                else if (sy < in.top() || sy > in.bottom())
                    continue;
                v += k[size_t(t + reach)] * rows[size_t(sy - in.top()) * size_t(out.width()) + size_t(x - out.left())];
            }
            // Both passes run in doubles, and the result is cut to float here, once, so the
            // reference adds next to no rounding of its own.
            result.row(y)[x - out.left()] = float(v);
        }
    return result;
}

} // namespace

// Blurs from kCoarseBlur up run on a reduced plane: against the Gaussian worked out in
// full, they keep the rectangle and stay within a small fraction of the brightest value,
// at either edge rule and all the way up to the box passes.
TEST(EffectChain, CoarseBlursKeepToTheExactGaussian)
{
    const Plane plane = structuredPlane();
    // The sigmas run from the first that takes the reduced plane to just below the switch to box
    // passes, and each is tried with edges fading into zero and with edges continued.
    for (const bool clamp : {false, true})
        for (const double sigma : {kCoarseBlur, 9.7, 13.0, 16.0, 23.5, 31.9, 40.0, kWideBlur - 0.01}) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << (clamp ? ", edges continued" : ""));
            const Plane blurred = blurPlane(plane, sigma, clamp);
            const Plane exact = referenceBlur(plane, sigma, clamp);
            // The rectangle has to match before the values are compared: it grows by ceil(3 sigma)
            // on each side, 30 pixels for 9.7, or stays as it is when the edges are continued.
            ASSERT_EQ(blurred.rect, exact.rect);
            float peak = 0, worst = 0;
            for (int y = exact.rect.top(); y <= exact.rect.bottom(); ++y)
                for (int x = exact.rect.left(); x <= exact.rect.right(); ++x) {
                    peak = std::max(peak, exact.at(x, y));
                    worst = std::max(worst, std::fabs(blurred.at(x, y) - exact.at(x, y)));
                }

            // The limit follows the brightest value of the exact result. A wide blur spreads the
            // plane thin, so a fixed limit of 0.01 would be far looser for sigma 40 than for the
            // smallest one.
            EXPECT_LT(worst, 0.01f * peak);
        }
}

// The samples a blur reads follow the size of what it makes, not that times its sigma,
// through the whole range between the exact kernel and the box passes.
TEST(EffectChain, WideBlursReadSamplesInProportionToTheirOutput)
{
    const Plane plane = structuredPlane();
    for (const bool clamp : {false, true})
        for (const double sigma : {kCoarseBlur, 12.0, 20.0, 32.0, kWideBlur - 0.01, kWideBlur + 10}) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << (clamp ? ", edges continued" : ""));
            // The counter keeps running over the whole program, so the cost of one blur is the
            // difference between two readings.
            const qint64 before = detail::blurSamplesRead();
            const Plane blurred = blurPlane(plane, sigma, clamp);
            const qint64 read = detail::blurSamplesRead() - before;
            const qint64 made = qint64(blurred.rect.width()) * blurred.rect.height();
            // Two direct passes at sigma 40 would need 2 · 241 = 482 samples a pixel. Holding all
            // sigmas to 40 shows that the cost no longer grows with the radius.
            EXPECT_LE(read, 40 * made) << read / made << " samples a pixel";
        }
    const RenderImage square = filled({0, 0, 60, 60}, px(255, 128, 0));
    for (const double sigma : {kCoarseBlur, 20.0, kWideBlur - 0.01}) {
        const qint64 before = detail::blurSamplesRead();
        const RenderImage blurred = wideGaussianBlur(square, sigma);
        const qint64 made = qint64(blurred.extent().width()) * blurred.extent().height();
        // An image has four channels to blur, and each of them gets the 40 samples a pixel that a
        // plane gets.
        EXPECT_LE(detail::blurSamplesRead() - before, 4 * 40 * made) << "sigma " << sigma;
    }
}

// A layer wearing every effect at the top of its slider: the blurs of its shadow, its
// blur and its feathered mask cost a bounded number of samples per pixel of the layer
// image they make, at any render scale.
TEST(EffectChain, EffectsAtTheirMaximaCostWhatTheLayerImageHolds)
{
    // The layer comes from the generator of stress documents, which names its first node n00000,
    // and just its effect values are used: the picture is made here, 40 units wide at both scales.
    const QJsonObject node = stress::effectMaxima(1).value(QStringLiteral("n00000")).toObject();
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const int side = int(40 * scale);
        const RenderImage layer = filled({0, 0, side, side}, px(48, 112, 192));
        const qint64 before = detail::blurSamplesRead();
        const RenderImage out = layerEffects(layer, node, scale, false, {});
        const qint64 read = detail::blurSamplesRead() - before;
        // The message below divides by the number of pixels made, so an empty result has to stop
        // the test here.
        ASSERT_FALSE(out.isEmpty());
        const qint64 made = qint64(out.extent().width()) * out.extent().height();
        // The bound is per pixel of the result. At scale 2 the radii in pixels double along with
        // the layer, and the cost may grow with the area but not with area times radius.
        EXPECT_LE(read, 40 * made) << read / made << " samples a pixel";
    }
}

TEST(EffectChain, HugeTypedValuesStayWithinLimits)
{
    const RenderImage layer = filled({0, 0, 100, 100}, px(255, 255, 255));
    const char* cases[] = {
        R"({"blur": 10000000})",
        R"({"pixelate": 1000000000})",
        R"({"shadowOpacity": 1, "shadowRadius": 10000000})",
        R"({"shadowOpacity": 1, "shadowX": 1000000000, "shadowY": -1000000000})",
        R"({"kind": "image", "psdSatin": 1, "psdSatinBlur": 100000000, "psdSatinX": 5})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        // The values are far beyond what a bitmap can hold. The effects have to come back with a
        // picture all the same, not with an empty image and not with an attempt to allocate what
        // the numbers ask for.
        const RenderImage out = layerEffects(layer, node(json), 1, false, {});
        ASSERT_FALSE(out.isEmpty());
        // The area is worked out in 64 bits: in 32 bits an extent far too large could wrap round
        // to a small number and pass. Both limits count, as a strip can be long without having
        // many pixels.
        EXPECT_LE(qint64(out.extent().width()) * out.extent().height(), 16000000);
        EXPECT_LE(std::max(out.extent().width(), out.extent().height()), 16000);
    }
    // A feather continues the mask's edges instead of growing it, so even a huge one leaves the
    // extent at the size of the frame.
    const auto feathered = maskOf(R"({"maskType": "ellipse", "maskFeather": 1000000000})", 64, 64);
    ASSERT_TRUE(feathered.has_value());
    EXPECT_EQ(feathered->extent(), QRect(0, 0, 64, 64));
}

TEST(EffectChain, NonFiniteAndHugeParametersActAsTheFiltersLimits)
{
    // An inspector accepts any double: a tint of 1e307 made the colour matrix NaN, which
    // then indexed the sRGB table out of bounds. Each value acts as the end of the range
    // where its filter is defined, and a NaN as the neutral value.
    const RenderImage picture = testPicture();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Values = std::initializer_list<std::pair<const char*, QJsonValue>>;
    // Builds the object directly and not from text, because JSON text cannot express NaN while a
    // QJsonValue in memory can hold it.
    const auto values = [](Values list) {
        QJsonObject o;
        for (const auto& [key, value] : list)
            o.insert(QLatin1StringView(key), value);
        return o;
    };
    // Each pair is drawn twice and has to match byte for byte. The rows with two keys check that a
    // value brought to its limit, or a NaN taken as neutral, leaves the other one working: with a
    // NaN temperature, a tint of 0.5 still acts as 0.5.
    struct Case {
        Values hostile;
        Values same; // what it must draw like
    } cases[] = {
        {{{"tint", 1e307}}, {{"tint", 1.25}}},
        {{{"tint", -1e307}}, {{"tint", -1.25}}},
        {{{"temperature", 1e307}}, {{"temperature", 18500.0 / 3000}}},
        {{{"temperature", -1e307}, {"tint", 3}}, {{"temperature", -4833.0 / 3000}, {"tint", 1.25}}},
        {{{"temperature", nan}, {"tint", 0.5}}, {{"tint", 0.5}}},
        {{{"temperature", 0.5}, {"tint", nan}}, {{"temperature", 0.5}}},
        {{{"exposure", 1e307}}, {{"exposure", 64}}},
        {{{"exposure", nan}}, {}},
        {{{"contrast", 1e307}, {"saturation", -1e307}}, {{"contrast", 1e4}, {"saturation", -1e4}}},
        {{{"brightness", -1e307}, {"psdTone", true}}, {{"brightness", -1}, {"psdTone", true}}},
        {{{"vignette", 1e307}}, {{"vignette", 1e4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(values(c.same)).toJson(QJsonDocument::Compact).toStdString());
        const RenderImage out = adjustImage(picture, values(c.hostile), 1);
        ASSERT_EQ(out.extent(), picture.extent());
        EXPECT_TRUE(sameImage(out, adjustImage(picture, values(c.same), 1)));
    }
    // The same through a layer's effects and through an ordered effect.
    QJsonObject layer = values({{"tint", 1e307}, {"effectOrder", QStringLiteral(R"(["tint"])")}});
    EXPECT_TRUE(
        sameImage(layerEffects(picture, layer, 1, false, {}), adjustImage(picture, node(R"({"tint": 1.25})"), 1)));
    layer.remove(QLatin1StringView("effectOrder"));
    EXPECT_TRUE(
        sameImage(layerEffects(picture, layer, 1, false, {}), adjustImage(picture, node(R"({"tint": 1.25})"), 1)));
}

// ---- drop shadow and order ---------------------------------------------------------

TEST(EffectChain, DropShadowDefaultsToEightUnitsDownAndScales)
{
    struct Case {
        double scale;
        int drop;
    } cases[] = {{1, 8}, {2, 16}};
    for (const Case& c : cases) {
        // No radius is given, so the shadow is a sharp copy 8 units lower. At scale 2 the layer is
        // 40 pixels and the drop 16, which makes the result 40 × 56: it grows downwards alone. The
        // last row is full shadow, 0.5 · 255 rounded to 128, and the next one is clear.
        const int side = int(20 * c.scale);
        const RenderImage layer = filled({0, 0, side, side}, px(255, 255, 255));
        const RenderImage out = dropShadow(layer, node(R"({"shadowOpacity": 0.5})"), c.scale);
        EXPECT_EQ(out.extent(), QRect(0, 0, side, side + c.drop)) << c.scale;
        EXPECT_EQ(out.pixelAt(side / 2, side + c.drop - 1), px(0, 0, 0, 128)) << c.scale;
        EXPECT_EQ(out.pixelAt(side / 2, side + c.drop), 0u) << c.scale;
        EXPECT_EQ(out.pixelAt(side / 2, side / 2), px(255, 255, 255)) << c.scale;
    }
}

TEST(EffectChain, DropShadowTakesColourOffsetAndBlur)
{
    const RenderImage layer = filled({0, 0, 20, 20}, px(0, 0, 255));
    const RenderImage sharp =
        dropShadow(layer, node(R"({"shadowOpacity": 1, "shadowColor": "#FF0000", "shadowX": -10, "shadowY": -5})"), 1);
    // The shadow covers −10...9 across and −5...14 down, the layer 0...19 both ways; together that
    // is 30 × 25 from (−10, −5). Where they overlap, as at (5, 5), the layer lies on top.
    EXPECT_EQ(sharp.extent(), QRect(-10, -5, 30, 25));
    EXPECT_EQ(sharp.pixelAt(-5, 0), px(255, 0, 0));
    EXPECT_EQ(sharp.pixelAt(5, 5), px(0, 0, 255));

    const RenderImage soft = dropShadow(layer, node(R"({"shadowOpacity": 1, "shadowRadius": 4, "shadowY": 0})"), 1);
    // A radius of 4 is a sigma of 4 pixels, whose kernel reaches 12 pixels to each side: 20 + 2 ·
    // 12 = 44.
    EXPECT_TRUE(soft.extent().contains(QRect(-12, -12, 44, 44)));
    // The centre of pixel −1 lies half a pixel outside the edge, an eighth of a sigma, where a
    // Gaussian edge still has 0.45 of its height: 0.45 · 255 = 115.
    EXPECT_NEAR(alpha(soft.pixelAt(-1, 10)), 115, 25);
    EXPECT_GT(alpha(soft.pixelAt(-6, 10)), 0);
    EXPECT_EQ(soft.pixelAt(10, 10), px(0, 0, 255));
    // An opacity of 0 casts nothing.
    EXPECT_TRUE(sameImage(dropShadow(layer, node(R"({"shadowOpacity": 0, "shadowRadius": 4})"), 1), layer));
}

TEST(EffectChain, ShadowBeforeBlurBlursTheShadowWithTheLayer)
{
    // A half-transparent layer tells the orders apart: "over" is not linear in alpha.
    const RenderImage layer = filled({0, 0, 30, 30}, px(255, 255, 255, 128));
    const QJsonObject shadowFirst =
        node(R"({"blur": 3, "shadowOpacity": 1, "shadowY": 0, "effectOrder": "[\"shadow\",\"blur\"]"})");
    const QJsonObject blurFirst =
        node(R"({"blur": 3, "shadowOpacity": 1, "shadowY": 0, "effectOrder": "[\"blur\",\"shadow\"]"})");
    const RenderImage a = orderedEffects(layer, shadowFirst, 1, false, {});
    const RenderImage b = orderedEffects(layer, blurFirst, 1, false, {});

    const QJsonObject blurOnly = node(R"({"blur": 3})");
    // The expected pictures are put together by calling the two filters by hand in the order
    // named, so the ordered effects have to feed each step the result of the one before.
    EXPECT_LE(maxDifference(a, adjustImage(dropShadow(layer, shadowFirst, 1), blurOnly, 1)), 0);
    EXPECT_LE(maxDifference(b, dropShadow(adjustImage(layer, blurOnly, 1), blurFirst, 1)), 0);
    // At the left edge a blur keeps about 0.57 of the alpha. Shadow first gives 0.75 · 0.57, about
    // 108; blur first gives 0.28 of layer over 0.28 of shadow, about 124. This shows that the
    // comparisons above do tell the orders apart.
    EXPECT_GT(std::abs(alpha(a.pixelAt(0, 15)) - alpha(b.pixelAt(0, 15))), 10);
}

TEST(EffectChain, OpacityFadesTheShadowOnlyWithAnEffectOrder)
{
    // The default drop of 8 puts the shadow on rows 8 to 27 and the layer on rows 0 to 19, so row
    // 15 holds both and row 25 the shadow alone.
    const RenderImage layer = filled({0, 0, 20, 20}, px(255, 255, 255));
    // Where layer and shadow overlap: without an order the shadow is cast by the faded
    // layer (0.5 over 0.5 = 0.75); with one it is faded with the layer (1 × 0.5).
    const RenderImage plain = layerEffects(layer, node(R"({"opacity": 0.5, "shadowOpacity": 1})"), 1, false, {});
    const RenderImage ordered = layerEffects(
        layer, node(R"({"opacity": 0.5, "shadowOpacity": 1, "effectOrder": "[\"shadow\"]"})"), 1, false, {});
    // 0.75 · 255 = 191 when the two half-strength parts lie over each other, against 0.5 · 255 =
    // 128 when they are joined at full strength and faded once.
    EXPECT_NEAR(alpha(plain.pixelAt(10, 15)), 191, 1);
    EXPECT_NEAR(alpha(ordered.pixelAt(10, 15)), 128, 1);
    // Below the layer only the shadow shows, at half strength either way.
    EXPECT_NEAR(alpha(plain.pixelAt(10, 25)), 128, 1);
    EXPECT_NEAR(alpha(ordered.pixelAt(10, 25)), 128, 1);
}

TEST(EffectChain, OriginalAndSwitchedOffEffectsKeepMasksAndShadows)
{
    const RenderImage layer = filled({0, 0, 20, 20}, px(255, 255, 255));
    int maskCalls = 0;
    // Stands in for the renderer's mask lookup: white on the left half of the frame and black on
    // the right. It also checks that it is asked for the frame in pixels, and counts the calls.
    const MaskLookup masks = [&](const QJsonObject&, int w, int h, double) -> std::optional<RenderImage> {
        ++maskCalls;
        EXPECT_EQ(w, 20);
        EXPECT_EQ(h, 20);
        RenderImage m = filled({0, 0, w, h}, px(0, 0, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x)
                reinterpret_cast<uint32_t*>(m.pixels().scanLine(y))[x] = px(255, 255, 255);
        return m;
    };
    // The original view and switched-off effects both drop the blur, but the mask and the shadow
    // stay, with an effect order and without one.
    struct Case {
        const char* values;
        bool original;
        bool blurred;
    } cases[] = {
        {R"({"width": 20, "height": 20, "blur": 4, "maskType": "ellipse", "shadowOpacity": 1})", true, false},
        {R"({"width": 20, "height": 20, "blur": 4, "maskType": "ellipse", "shadowOpacity": 1})", false, true},
        {R"({"width": 20, "height": 20, "blur": 4, "maskType": "ellipse", "shadowOpacity": 1,
             "effectsEnabled": false})",
         false, false},
        {R"({"width": 20, "height": 20, "blur": 4, "maskType": "ellipse", "shadowOpacity": 1,
             "effectOrder": "[\"blur\",\"mask\",\"shadow\"]"})",
         true, false},
        {R"({"width": 20, "height": 20, "blur": 4, "maskType": "ellipse", "shadowOpacity": 1,
             "effectOrder": "[\"blur\",\"mask\",\"shadow\"]"})",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // One draw may ask for the mask once: a second request would mean that it was applied
        // twice or made again for the shadow.
        maskCalls = 0;
        const RenderImage out = layerEffects(layer, node(c.values), 1, c.original, masks);
        EXPECT_EQ(maskCalls, 1);
        EXPECT_EQ(out.pixelAt(15, 5), 0u); // masked away
        EXPECT_EQ(out.pixelAt(-2, 10), 0u); // nothing outside the mask
        // The shadow at (5, 24) is the masked layer's pixel (5, 16), moved down by 8. When the
        // layer is blurred that pixel has lost some of its alpha, hence a limit of 150 and not
        // 255.
        EXPECT_GT(alpha(out.pixelAt(5, 24)), 150); // shadow below the kept half
        EXPECT_EQ(alpha(out.pixelAt(15, 24)), 0); // and none below the masked half
        // Near the left edge a blur lets the layer fade.
        EXPECT_EQ(out.pixelAt(3, 10) != px(255, 255, 255), c.blurred);
    }
}

TEST(EffectChain, DisabledAndParkedEffectsAreSkippedInTheOrder)
{
    const RenderImage layer = filled({0, 0, 10, 10}, px(255, 255, 255));
    // A parked effect has a neutral live value and its former one in a text under another key. The
    // live value counts: the saved blur of 5 must not reach the picture, although the order still
    // lists the effect.
    const RenderImage parked =
        orderedEffects(layer, node(R"({"blur": 0, "effect_blur_present": true, "effect_blur_saved": "{\"blur\":5}",
                        "effectOrder": "[\"blur\"]"})"),
                       1, false, {});
    EXPECT_TRUE(sameImage(parked, layer));
    // The lookup would answer with an empty mask, and nothing outside a mask is kept, so the layer
    // would vanish if the switched-off mask were applied.
    const RenderImage switchedMask = orderedEffects(
        layer, node(R"({"width": 10, "height": 10, "maskType": "ellipse", "maskEnabled": false,
                        "effectOrder": "[\"mask\"]"})"),
        1, false, [](const QJsonObject&, int, int, double) { return std::optional<RenderImage>(RenderImage()); });
    EXPECT_TRUE(sameImage(switchedMask, layer));
}

TEST(EffectChain, AdjustmentLayersWithAnOrderSkipTheirMask)
{
    const RenderImage page = filled({0, 0, 10, 10}, px(200, 50, 50));
    // The step is skipped before the lookup is called, not just left without effect; the
    // saturation that follows it in the order still has to run and turn the page grey.
    bool asked = false;
    const MaskLookup masks = [&](const QJsonObject&, int, int, double) -> std::optional<RenderImage> {
        asked = true;
        return RenderImage();
    };
    const RenderImage out = adjustImage(page, node(R"({"kind": "adjustment", "saturation": 0, "maskType": "ellipse",
                       "effectOrder": "[\"mask\",\"saturation\"]"})"),
                                        1, masks);
    EXPECT_FALSE(asked);
    EXPECT_EQ(red(out.pixelAt(5, 5)), green(out.pixelAt(5, 5)));
}

// ---- satin -------------------------------------------------------------------------

TEST(EffectChain, SatinDarkensWhereTheShiftedCopiesDiffer)
{
    // Satin compares copies of the layer's shape moved by the offset. The copy moved 10 to the
    // right starts at x = 10 and misses (5, 20), while (20, 20) lies in both.
    const RenderImage layer = filled({0, 0, 40, 40}, px(255, 255, 255));
    // A strength of 3 acts as 1, and 0.5 darkens white to 128. Inverting darkens where the copies
    // agree. With an offset that is purely vertical both probes, at y = 20, lie inside both copies
    // and stay white.
    struct Case {
        const char* values;
        uint32_t edge; // at (5, 20): one copy covers it, the other not
        uint32_t middle; // at (20, 20): both copies cover it
    } cases[] = {
        {R"({"psdSatin": 3, "psdSatinX": 10})", px(0, 0, 0), px(255, 255, 255)},
        {R"({"psdSatin": 0.5, "psdSatinX": 10})", px(128, 128, 128), px(255, 255, 255)},
        {R"({"psdSatin": 1, "psdSatinX": 10, "psdSatinInvert": true})", px(255, 255, 255), px(0, 0, 0)},
        {R"({"psdSatin": 1, "psdSatinY": 10})", px(255, 255, 255), px(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const RenderImage out = satinImage(layer, node(c.values), 1);
        // Satin is drawn inside the layer's shape, so unlike a shadow it does not grow the extent.
        EXPECT_EQ(out.extent(), layer.extent());
        for (int s = 0; s < 32; s += 8) {
            EXPECT_NEAR(int((out.pixelAt(5, 20) >> s) & 255), int((c.edge >> s) & 255), 1);
            EXPECT_NEAR(int((out.pixelAt(20, 20) >> s) & 255), int((c.middle >> s) & 255), 1);
        }
    }
    // Satin belongs to image layers and goes with the original view.
    const QJsonObject satin = node(R"({"kind": "image", "psdSatin": 1, "psdSatinX": 10})");
    // satinImage itself acted on nodes without a kind above; it is layerEffects that picks the
    // layers, and the rectangle below with the same values stays white.
    EXPECT_EQ(layerEffects(layer, satin, 1, false, {}).pixelAt(5, 20), px(0, 0, 0));
    EXPECT_EQ(layerEffects(layer, satin, 1, true, {}).pixelAt(5, 20), px(255, 255, 255));
    EXPECT_EQ(
        layerEffects(layer, node(R"({"kind": "rect", "psdSatin": 1, "psdSatinX": 10})"), 1, false, {}).pixelAt(5, 20),
        px(255, 255, 255));
}

// ---- layer masks -------------------------------------------------------------------

namespace {

// Makes the mask without a renderer and so without its cache, which keeps the cases of one table
// independent of each other. The width and height are in pixels already; the scale applies to the
// lengths inside the node.
std::optional<RenderImage> maskOf(const char* json, double w, double h, double scale, const MaskSourceDecoder& decode)
{
    return layerMaskUncached(node(json), w, h, scale, decode);
}

// Walks the mask from (0, 0), where masks start. An empty mask counts as black, so callers check
// that there is a mask of the right extent first.
bool allBlack(const RenderImage& mask)
{
    for (int y = 0; y < mask.pixels().height(); ++y)
        for (int x = 0; x < mask.pixels().width(); ++x)
            if (maskValue(mask, x, y) != 0)
                return false;
    return true;
}

// A 9 × 9 black picture with one white pixel in the middle.
QImage dotPicture()
{
    // With one white pixel, the number of white pixels after a shift is the size of the window
    // that was used.
    QImage img(9, 9, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    img.setPixel(4, 4, qRgb(255, 255, 255));
    return img;
}

} // namespace

TEST(LayerMask, MissingOrSwitchedOffMasksGiveNothing)
{
    // No mask is an empty optional, which leaves the layer whole. A type that is not a text counts
    // as missing, and an image mask without a source has nothing to show yet and gives no mask
    // either.
    const char* none[] = {
        R"({})",
        R"({"maskType": "none", "maskInset": 10})",
        R"({"maskType": "image"})",
        R"({"maskType": "image", "maskSrc": ""})",
        R"({"maskType": "ellipse", "maskEnabled": false})",
        R"({"maskType": 3})",
    };
    for (const char* json : none)
        EXPECT_FALSE(maskOf(json, 10, 10).has_value()) << json;
    // Just the JSON value false switches a mask off; a text or a zero in its place leaves it on.
    EXPECT_TRUE(maskOf(R"({"maskType": "ellipse", "maskEnabled": "no"})", 10, 10).has_value());
    EXPECT_TRUE(maskOf(R"({"maskType": "ellipse", "maskEnabled": 0})", 10, 10).has_value());
    // Bitmaps beyond the limits cannot be made.
    EXPECT_FALSE(maskOf(R"({"maskType": "ellipse"})", 16001, 10).has_value());
    // Both sides are within the limit of 16000, but their product of 100 million pixels is not.
    EXPECT_FALSE(maskOf(R"({"maskType": "ellipse"})", 10000, 10000).has_value());
    EXPECT_FALSE(maskOf(R"({"maskType": "ellipse"})", 0, 10).has_value());
}

TEST(LayerMask, UnknownTypesAndUndecodableImagesHideTheLayer)
{
    const MaskSourceDecoder nothing = [](const QString&) { return QImage(); };
    // Here there is a mask, but it cannot be drawn or nothing is left of it. It comes back black,
    // which hides the layer, where an empty optional would show it whole.
    for (const char* json : {R"({"maskType": "star"})", R"({"maskType": "image", "maskSrc": "data:broken"})",
                             R"({"maskType": "ellipse", "maskInset": 50})"}) {
        const auto mask = maskOf(json, 40, 40, 1, nothing);
        ASSERT_TRUE(mask.has_value()) << json;
        EXPECT_EQ(mask->extent(), QRect(0, 0, 40, 40));
        EXPECT_TRUE(allBlack(*mask)) << json;
    }
    // On a 200 by 100 frame an inset of 50 leaves an ellipse 100 by 0: nothing.
    EXPECT_TRUE(allBlack(*maskOf(R"({"maskType": "ellipse", "maskInset": 50})", 200, 100)));
}

TEST(LayerMask, ShapesRampsAndImages)
{
    // White on the left and black on the right, two pixels in all, so that stretching it over a
    // frame gives two halves.
    const QImage picture = [] {
        QImage img(2, 1, QImage::Format_ARGB32_Premultiplied);
        img.setPixel(0, 0, qRgb(255, 255, 255));
        img.setPixel(1, 0, qRgb(0, 0, 0));
        return img;
    }();
    const MaskSourceDecoder decode = [&](const QString& s) {
        return s == QLatin1StringView("pic") ? picture : QImage();
    };
    // The tolerance is 0 well inside or outside a shape, 3 on a ramp, and wide where a pixel is
    // cut by an antialiased edge.
    struct Probe {
        int x, y, value, tolerance;
    };
    // The corner radius is in units, the frame in pixels. With 28 pixels the corner is centred on
    // (28, 28): the centre of pixel 10 is 24.7 away and inside, that of pixel 2 is 36.1 away and
    // outside. At scale 2 the radius is 56, and pixel 10, now 64.3 away, falls outside too.
    struct Case {
        const char* json;
        double w, h, scale;
        std::vector<Probe> probes;
    } cases[] = {
        {R"({"maskType": "ellipse"})", 100, 100, 1, {{50, 50, 255, 0}, {2, 2, 0, 0}, {50, 1, 255, 80}}},
        {R"({"maskType": "ellipse", "maskInset": 20})", 100, 100, 1, {{50, 50, 255, 0}, {50, 15, 0, 0}}},
        // Rounded corners of 28 units: scale 2 makes them 56 pixels.
        {R"({"maskType": "rounded"})", 200, 200, 1, {{10, 10, 255, 0}, {2, 2, 0, 0}, {100, 100, 255, 0}}},
        {R"({"maskType": "rounded"})", 200, 200, 2, {{10, 10, 0, 0}, {30, 30, 255, 0}}},
        // Linear ramps: 90 runs from white at the top to black at the bottom.
        {R"({"maskType": "linear"})", 100, 100, 1, {{50, 0, 255, 3}, {50, 99, 0, 3}, {50, 50, 128, 3}}},
        {R"({"maskType": "linear", "maskAngle": 0})", 100, 100, 1, {{0, 50, 255, 3}, {99, 50, 0, 3}}},
        {R"({"maskType": "linear", "maskAngle": 180})", 100, 100, 1, {{99, 50, 255, 3}, {0, 50, 0, 3}}},
        // An image mask is stretched over the frame.
        {R"({"maskType": "image", "maskSrc": "pic"})", 100, 40, 1, {{10, 20, 255, 0}, {90, 20, 0, 0}}},
        {R"({"maskType": "ellipse", "maskInverted": true})", 100, 100, 1, {{50, 50, 0, 0}, {2, 2, 255, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto mask = maskOf(c.json, c.w, c.h, c.scale, decode);
        ASSERT_TRUE(mask.has_value());
        // A frame of broken size is rounded up, so the mask covers its last partial pixel as well.
        EXPECT_EQ(mask->extent(), QRect(0, 0, int(std::ceil(c.w)), int(std::ceil(c.h))));
        EXPECT_EQ(alpha(mask->pixelAt(1, 1)), 255); // opaque
        for (const Probe& p : c.probes)
            EXPECT_NEAR(maskValue(*mask, p.x, p.y), p.value, p.tolerance) << p.x << "," << p.y;
    }
}

TEST(LayerMask, ShiftGrowsAndShrinksBySquareWindows)
{
    const QImage dot = dotPicture();
    const MaskSourceDecoder decode = [&](const QString&) { return dot; };
    const auto whiteCount = [](const RenderImage& m) {
        int n = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                n += maskValue(m, x, y) > 127;
        return n;
    };
    // The window reaches round(shift · scale) pixels each way: 1.2 gives 1 and so 3 × 3 = 9 white
    // pixels, 1.5 gives 2 and so 5 × 5 = 25, as does 1 at scale 2. A negative shift takes the
    // darkest pixel of the window: inverted, the picture has 80 white pixels, and the black dot
    // grows to 9, leaving 72.
    struct Case {
        const char* json;
        double scale;
        int white;
    } cases[] = {
        {R"({"maskType": "image", "maskSrc": "x"})", 1, 1},
        {R"({"maskType": "image", "maskSrc": "x", "maskShift": 1.2})", 1, 9}, // 3 × 3
        {R"({"maskType": "image", "maskSrc": "x", "maskShift": 0.4})", 1, 1}, // 1 × 1
        {R"({"maskType": "image", "maskSrc": "x", "maskShift": 1.5})", 1, 25}, // halves away from zero
        {R"({"maskType": "image", "maskSrc": "x", "maskShift": 1})", 2, 25},
        {R"({"maskType": "image", "maskSrc": "x", "maskShift": -1})", 1, 0},
        // Inverted first, so a positive shift grows the white surround over the dot.
        {R"({"maskType": "image", "maskSrc": "x", "maskInverted": true, "maskShift": 1})", 1, 81},
        {R"({"maskType": "image", "maskSrc": "x", "maskInverted": true, "maskShift": -1})", 1, 72},
    };
    for (const Case& c : cases) {
        const auto mask = maskOf(c.json, 9, 9, c.scale, decode);
        ASSERT_TRUE(mask.has_value()) << c.json;
        EXPECT_EQ(whiteCount(*mask), c.white) << c.json;
    }
    // Shifts beyond 128 act as 128.
    const auto far = maskOf(R"({"maskType": "linear", "maskShift": 200})", 300, 300);
    const auto limit = maskOf(R"({"maskType": "linear", "maskShift": 128})", 300, 300);
    EXPECT_TRUE(sameImage(*far, *limit));
    // A shift of 100 still gives another picture, so the two above are equal because of the limit
    // and not because the ramp had run out into plain white.
    EXPECT_FALSE(sameImage(*limit, *maskOf(R"({"maskType": "linear", "maskShift": 100})", 300, 300)));
}

TEST(LayerMask, FeatherContinuesEdgesAndContrastSharpensAfterIt)
{
    const QImage white = [] {
        QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        return img;
    }();
    const MaskSourceDecoder decode = [&](const QString&) { return white; };
    // A fully white mask stays white to its edges when feathered.
    const auto feathered = maskOf(R"({"maskType": "image", "maskSrc": "w", "maskFeather": 6})", 50, 50, 1, decode);
    // If the blur read zeros outside the mask, the corner would fall to about a quarter of white,
    // and the layer would fade along its frame.
    EXPECT_EQ(maskValue(*feathered, 0, 0), 255);

    const auto soft = maskOf(R"({"maskType": "ellipse", "maskInset": 20, "maskFeather": 5})", 100, 100);
    const auto sharp =
        maskOf(R"({"maskType": "ellipse", "maskInset": 20, "maskFeather": 5, "maskContrast": 8})", 100, 100);
    // Near the top of the ellipse at (50, 20): feathered grey, pushed back towards black
    // or white by contrast.
    const int edgeSoft = maskValue(*soft, 50, 22), edgeSharp = maskValue(*sharp, 50, 22);
    EXPECT_GT(edgeSoft, 40);
    EXPECT_LT(edgeSoft, 215);
    EXPECT_TRUE(edgeSharp == 0 || edgeSharp == 255 || std::abs(edgeSharp - 128) > std::abs(edgeSoft - 128));
    // Contrast is clamped to 1...8.
    const auto ramp = [](const char* json) { return *maskOf(json, 64, 64); };
    // A contrast of 1 changes nothing, so a smaller one, raised to 1, has to give the plain ramp.
    // The last check shows that 8 does change it.
    EXPECT_TRUE(sameImage(ramp(R"({"maskType": "linear", "maskContrast": 0.5})"), ramp(R"({"maskType": "linear"})")));
    EXPECT_TRUE(sameImage(ramp(R"({"maskType": "linear", "maskContrast": 20})"),
                          ramp(R"({"maskType": "linear", "maskContrast": 8})")));
    EXPECT_FALSE(sameImage(ramp(R"({"maskType": "linear", "maskContrast": 8})"), ramp(R"({"maskType": "linear"})")));
}

TEST(LayerMask, RendererCacheKeysOnMaskKeysSizeAndScale)
{
    // No services are needed: an ellipse is drawn from the node alone.
    PageRenderer renderer(false, PageRenderer::Services{});
    const QJsonObject layer = node(R"({"maskType": "ellipse", "maskInset": 5, "x": 10, "fill": "#FF0000"})");
    // Asked for twice, the mask is kept once; the second call has to find the entry of the first.
    ASSERT_TRUE(layerMask(renderer, layer, 40, 40, 1).has_value());
    ASSERT_TRUE(layerMask(renderer, layer, 40, 40, 1).has_value());
    EXPECT_EQ(renderer.masks.count(), 1);
    // Keys outside the mask do not matter; scale and size do.
    QJsonObject moved = layer;
    moved.insert(QStringLiteral("x"), 99);
    moved.insert(QStringLiteral("fill"), QStringLiteral("#00FF00"));
    layerMask(renderer, moved, 40, 40, 1);
    EXPECT_EQ(renderer.masks.count(), 1);
    // The frame is still 40 × 40 pixels, but the inset of 5 units is 10 pixels at scale 2, so the
    // scale has to be part of the key and not the size alone.
    layerMask(renderer, layer, 40, 40, 2);
    layerMask(renderer, layer, 80, 40, 1);
    EXPECT_EQ(renderer.masks.count(), 3);
    // The cost is in bytes, 4 a pixel: two masks of 40 × 40 at 6400 each and one of 80 × 40 at
    // 12800.
    EXPECT_EQ(renderer.masks.totalCost(), 40 * 40 * 4 * 2 + 80 * 40 * 4);

    // A mask image that does not decode yet draws black but is not kept.
    const auto waiting =
        layerMask(renderer, node(R"({"maskType": "image", "maskSrc": "brevant-asset:nope"})"), 10, 10, 1);
    // The layer stays hidden while its mask image is missing. Keeping that black mask would hide
    // it for good, even once the image has arrived.
    ASSERT_TRUE(waiting.has_value());
    EXPECT_TRUE(allBlack(*waiting));
    EXPECT_EQ(renderer.masks.count(), 3);
    EXPECT_FALSE(layerMask(renderer, node(R"({"maskType": "ellipse", "maskEnabled": false})"), 10, 10, 1));
}

TEST(LayerMask, ImageMaskFromADataUriThroughTheRenderer)
{
    PageRenderer renderer(false, PageRenderer::Services{});
    // The left column is white and the right one black; stretched over the frame of 20 × 10 that
    // makes columns 0 to 9 white.
    QImage half(2, 2, QImage::Format_ARGB32);
    half.fill(Qt::black);
    half.setPixel(0, 0, qRgb(255, 255, 255));
    half.setPixel(0, 1, qRgb(255, 255, 255));
    QJsonObject layer = node(R"({"maskType": "image", "width": 20, "height": 10})");
    layer.insert(QStringLiteral("maskSrc"), pngDataUri(half));
    const auto mask = layerMask(renderer, layer, 20, 10, 1);
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(maskValue(*mask, 2, 5), 255);
    EXPECT_EQ(maskValue(*mask, 17, 5), 0);
    EXPECT_EQ(renderer.masks.count(), 1);

    // The picture reaches 2 pixels beyond the mask on both sides, as a blurred or stroked layer
    // does, to show what becomes of content the mask does not cover.
    const RenderImage picture = filled({-2, 0, 24, 10}, px(0, 0, 255));
    const RenderImage masked = applyLayerMask(picture, *mask);
    EXPECT_EQ(masked.pixelAt(2, 5), px(0, 0, 255));
    EXPECT_EQ(masked.pixelAt(17, 5), 0u);
    EXPECT_EQ(masked.pixelAt(-1, 5), 0u); // outside the mask nothing is kept
}

// ---- subject isolation -------------------------------------------------------------

namespace {

// A red disc of radius 60 about (128, 128) on a flat blue-grey background, or on a
// vertical ramp from black to white (a border holding every grey).
QImage discPicture(bool ramp = false)
{
    // The ramp makes the harder case: its border holds the brightness of the subject too, so the
    // disc has to be told apart by its colour.
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(90, 110, 130));
    QPainter p(&img);
    if (ramp) {
        QLinearGradient grey(0, 0, 0, 256);
        grey.setColorAt(0, Qt::black);
        grey.setColorAt(1, Qt::white);
        p.fillRect(img.rect(), grey);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 30));
    p.drawEllipse(QPointF(128, 128), 60, 60);
    return img;
}

} // namespace

TEST(Foreground, GrabCutFindsTheDiscOnItsBackground)
{
    for (const bool ramp : {false, true}) {
        SCOPED_TRACE(ramp ? "ramp" : "flat");
        const QImage picture = discPicture(ramp);
        const QString uri = foreground(picture);
        ASSERT_TRUE(uri.startsWith(QLatin1StringView("data:image/png;base64,")));
        EXPECT_FALSE(uri.contains(u'\n'));
        // The answer is a PNG in a data URI without line breaks, ready to be stored as maskSrc, so
        // the test decodes it the way a mask is read.
        const QImage mask = decodeDataUri(uri).convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(mask.size(), picture.size());
        int both = 0, either = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int v = mask.constScanLine(y)[x];
                ASSERT_TRUE(v == 0 || v == 255);
                // A pixel belongs to the disc when its centre does, which is half a pixel from its
                // corner.
                const bool inDisc = std::hypot(x + 0.5 - 128, y + 0.5 - 128) < 60;
                // The masks are compared by the area they share over the area either covers. The
                // disc has about 11310 pixels, so a mask that merely missed some could miss about
                // 565 of them; a mask that took in the whole picture would score 0.17.
                both += inDisc && v == 255;
                either += inDisc || v == 255;
            }
        EXPECT_GT(double(both) / either, 0.95);
        EXPECT_EQ(mask.constScanLine(128)[128], 255);
        EXPECT_EQ(mask.constScanLine(5)[5], 0);
    }
}

TEST(Foreground, TwoSubjectsShareOneMask)
{
    QImage picture(320, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 200, 190));
    {
        // The block ends the painter before the picture is read below.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 60, 160));
        p.drawEllipse(QPointF(90, 100), 45, 60);
        p.setBrush(QColor(170, 40, 40));
        p.drawEllipse(QPointF(230, 100), 45, 60);
    }
    const QImage mask = decodeDataUri(foreground(picture)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(mask.size(), picture.size());
    // The ellipses cover columns 45 to 135 and 185 to 275, so the probes are both centres and the
    // gap halfway between them, which must not be bridged.
    EXPECT_EQ(mask.constScanLine(100)[90], 255);
    EXPECT_EQ(mask.constScanLine(100)[230], 255);
    EXPECT_EQ(mask.constScanLine(100)[160], 0);
}

TEST(Foreground, FlatOrClearPicturesHaveNoSubject)
{
    QImage flat(120, 80, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor(90, 110, 130));
    QImage clear(120, 80, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    for (const QImage& picture : {flat, clear, QImage()}) {
        try {
            foreground(picture);
            // Reached when nothing was thrown. All three pictures, the null one among them, have
            // to end in the same message, which is shown to the user as it stands.
            ADD_FAILURE() << "a subject was found";
        } catch (const BrevantError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("No foreground subject was detected."));
        }
    }
}

TEST(Foreground, ServiceMasksBecomeBinaryPngsOfThePictureSize)
{
    const QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    // A service answering at half size with grey: scaled up and made white.
    const ForegroundService halfSize = [](const QImage&) {
        // The right half is 200, neither black nor white. Doubled in size it covers columns 20 to
        // 39, so the probe at 35 shows both the scaling and the step to full white.
        QImage m(20, 10, QImage::Format_Grayscale8);
        m.fill(0);
        for (int y = 0; y < 10; ++y)
            for (int x = 10; x < 20; ++x)
                m.scanLine(y)[x] = 200;
        return m;
    };
    const QImage mask = decodeDataUri(foreground(picture, halfSize)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(mask.size(), QSize(40, 20));
    EXPECT_EQ(mask.pixelColor(35, 10).red(), 255);
    EXPECT_EQ(mask.pixelColor(5, 10).red(), 0);

    const ForegroundService failing = [](const QImage&) -> QImage { throw BrevantError(QStringLiteral("Busy.")); };
    // An error of the service passes through foreground unchanged, so its own message can reach
    // the user.
    EXPECT_THROW(foreground(picture, failing), BrevantError);
}

TEST(Foreground, SubjectInputScaleFollowsTheLongerSide)
{
    // The longer side aims at 2048 pixels or at the detail asked for, with at most 3 pixels a
    // unit: 4000 units give a scale of 0.512 and so 2048 × 1536, 300 would need 6.8 and get 3, and
    // 500 with a detail of 1000 get 2.
    struct Case {
        const char* json;
        std::optional<int> detail;
        QSize size;
    } cases[] = {
        {R"({"kind": "image", "src": "s", "width": 4000, "height": 3000})", std::nullopt, {2048, 1536}},
        {R"({"kind": "image", "src": "s", "width": 300, "height": 200})", std::nullopt, {900, 600}},
        {R"({"kind": "image", "src": "s", "width": 500, "height": 250})", 1000, {1000, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        double renderedAt = 0;
        // Stands in for the renderer: it knows one source and notes the scale it is asked for,
        // which has to be the one subjectScale gives.
        SubjectRendering rendering;
        rendering.resolves = [](const QString& s) { return s == QLatin1StringView("s"); };
        rendering.renderInput = [&](const QJsonObject& n, double scale) -> std::optional<RenderImage> {
            renderedAt = scale;
            // Room beyond the frame, as a stroke would make, must be cut away.
            const int w = int(std::ceil(n.value(QStringLiteral("width")).toDouble() * scale));
            const int h = int(std::ceil(n.value(QStringLiteral("height")).toDouble() * scale));
            // The input starts at (−3, −3), so cutting it to the frame has to go by the extent and
            // not just by the first rows and columns.
            return filled({-3, -3, w + 6, h + 6}, px(10, 20, 30));
        };
        const std::optional<QImage> picture = subjectInput(node(c.json), c.detail, rendering);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->size(), c.size);
        EXPECT_DOUBLE_EQ(renderedAt, subjectScale(node(c.json), c.detail));
    }
    // The renderer would answer here, but the source is not loaded, so the result has to be empty:
    // an analysis of a placeholder would give a wrong mask.
    SubjectRendering unloaded;
    unloaded.resolves = [](const QString&) { return false; };
    unloaded.renderInput = [](const QJsonObject&, double) { return std::optional<RenderImage>(RenderImage()); };
    EXPECT_FALSE(subjectInput(node(R"({"kind": "image", "src": "s", "width": 10, "height": 10})"), {}, unloaded));
    EXPECT_DOUBLE_EQ(subjectScale(node(R"({})"), std::nullopt), 3.0);
}

TEST(Foreground, CommandChecksTheSelectionAndTheSnapshot)
{
    using namespace SubjectIsolation;
    const QString select = QString::fromLatin1(kSelectImage);
    // The image already wears a mask with an inversion and a feather, so the test can tell which
    // of these values a new mask replaces.
    const QJsonObject image = node(R"({"kind": "image", "src": "s", "width": 256, "height": 256,
                                       "maskType": "image", "maskInverted": true, "maskFeather": 3})");
    const auto input = [](const QJsonObject&) { return std::optional<QImage>(discPicture()); };
    const auto noInput = [](const QJsonObject&) { return std::optional<QImage>(); };

    // Refusals.
    EXPECT_EQ(std::get<QString>(prepare(std::nullopt, image, input)), select);
    EXPECT_EQ(std::get<QString>(prepare(QStringLiteral("A"), std::nullopt, input)), select);
    EXPECT_EQ(std::get<QString>(prepare(QStringLiteral("A"), node(R"({"kind": "rect"})"), input)), select);
    QJsonObject locked = image;
    // A locked layer is refused like a wrong selection, with the same message.
    locked.insert(QStringLiteral("locked"), true);
    EXPECT_EQ(std::get<QString>(prepare(QStringLiteral("A"), locked, input)), select);
    EXPECT_EQ(std::get<QString>(prepare(QStringLiteral("A"), image, noInput)), select);

    // A fake service that finds the right half of the picture.
    int calls = 0;
    // Stands in for the analysis with a mask that is easy to foresee, and counts how often it is
    // asked.
    const ForegroundService fake = [&](const QImage& picture) {
        ++calls;
        QImage m(picture.size(), QImage::Format_Grayscale8);
        m.fill(0);
        for (int y = 0; y < m.height(); ++y)
            for (int x = m.width() / 2; x < m.width(); ++x)
                m.scanLine(y)[x] = 255;
        return m;
    };
    // prepare answers with a message to show or with a request that holds a snapshot of the node
    // and its picture. analyse works from the request alone, and finish compares the snapshot with
    // the node as it is by then.
    const auto prepared = prepare(QStringLiteral("A"), image, input);
    ASSERT_TRUE(std::holds_alternative<Request>(prepared));
    const Request& request = std::get<Request>(prepared);
    EXPECT_EQ(request.id, QStringLiteral("A"));
    const Analysis analysis = analyse(request, fake);
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(analysis.uri.isEmpty());

    // The node as it was: the four mask values, inverted switched off.
    const Outcome done = finish(request, analysis, image);
    EXPECT_TRUE(done.error.isEmpty());
    // keys() is sorted, hence the order of the list. maskFeather is not among the values, so the
    // user's feather stays, while the inversion has to be switched off or the new mask would hide
    // the subject.
    EXPECT_EQ(done.values.keys(), (QStringList{QStringLiteral("maskEnabled"), QStringLiteral("maskInverted"),
                                               QStringLiteral("maskSrc"), QStringLiteral("maskType")}));
    EXPECT_EQ(done.values.value(QStringLiteral("maskInverted")), QJsonValue(false));
    EXPECT_EQ(done.values.value(QStringLiteral("maskEnabled")), QJsonValue(true));
    EXPECT_EQ(done.values.value(QStringLiteral("maskType")).toString(), QStringLiteral("image"));
    EXPECT_EQ(decodeDataUri(done.values.value(QStringLiteral("maskSrc")).toString()).size(), QSize(256, 256));

    // Moved or deleted meanwhile: nothing is written.
    QJsonObject moved = image;
    // Even a change that has nothing to do with the mask counts, because the snapshot is compared
    // as a whole.
    moved.insert(QStringLiteral("x"), 5);
    for (const std::optional<QJsonObject>& current :
         {std::optional<QJsonObject>(moved), std::optional<QJsonObject>()}) {
        const Outcome changed = finish(request, analysis, current);
        EXPECT_TRUE(changed.values.isEmpty());
        EXPECT_EQ(changed.error, QString::fromLatin1(kImageChanged));
    }

    // Failures of the analysis reach the user as their message.
    const ForegroundService empty = [](const QImage& picture) {
        QImage m(picture.size(), QImage::Format_Grayscale8);
        m.fill(0);
        return m;
    };
    const ForegroundService broken = [](const QImage&) -> QImage {
        throw BrevantError(QStringLiteral("The analysis failed."));
    };
    // analyse does not throw: it carries the message along, and finish hands it out without any
    // values to write.
    EXPECT_EQ(finish(request, analyse(request, empty), image).error,
              QStringLiteral("No foreground subject was detected."));
    EXPECT_EQ(finish(request, analyse(request, broken), image).error, QStringLiteral("The analysis failed."));
    EXPECT_TRUE(finish(request, analyse(request, broken), image).values.isEmpty());
}

// ---- render inputs and layer images ------------------------------------------------

namespace {

// A stand-in node painter: text draws one 4 × 4 glyph block at (2, 2); a rectangle with a
// gradient type fills red; anything else fills its "fill"; images draw their source
// stretched; a stroke width adds a black outline.
bool stubArtwork(PageRenderer& renderer, const QJsonObject& n, Drawing& drawing)
{
    // The kind is looked at before the gradient, so a text with a gradient still draws a black
    // glyph. If a gradient shows through the glyph, the code under test has put the two together.
    const double w = n.value(QStringLiteral("width")).toDouble(), h = n.value(QStringLiteral("height")).toDouble();
    const QString kind = n.value(QStringLiteral("kind")).toString();
    QPainterPath box;
    box.addRect(QRectF(0, 0, w, h));
    if (kind == QLatin1StringView("text")) {
        QPainterPath glyph;
        glyph.addRect(QRectF(2, 2, 4, 4));
        drawing.fill(glyph, FillRule::nonZero, Paint::solid(Qt::black));
    } else if (kind == QLatin1StringView("image")) {
        const QImage img = renderer.source(n.value(QStringLiteral("src")).toString());
        // A source that does not decode draws nothing, and the node still counts as painted.
        if (!img.isNull())
            drawing.drawImage(img, QRectF(0, 0, w, h));
    } else if (n.value(QStringLiteral("gradientType")).toString(QStringLiteral("none")) != QLatin1StringView("none")) {
        drawing.fill(box, FillRule::nonZero, Paint::solid(Qt::red));
    } else {
        drawing.fill(box, FillRule::nonZero, Paint::solid(QColor(n.value(QStringLiteral("fill")).toString())));
    }
    // The stroke is centred on the outline: a width of 4 lies 2 units inside the frame and 2
    // outside.
    if (n.value(QStringLiteral("strokeWidth")).toDouble() > 0) {
        StrokePen style;
        style.width = n.value(QStringLiteral("strokeWidth")).toDouble();
        drawing.stroke(box, style, Paint::solid(Qt::black));
    }
    return true;
}

PageRenderer::Services stubServices()
{
    PageRenderer::Services s;
    s.drawArtwork = stubArtwork;
    return s;
}

QString redPng()
{
    // Eight pixels wide, a size no layer here has, so the natural width passed on to the placement
    // can be recognised.
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::red);
    return pngDataUri(img);
}

} // namespace

TEST(NodeInputs, PageBackgroundsWithoutDecorationAreAPlainColour)
{
    // At scale 2 the frame is 100 × 80 and the probe is its centre. A background without a fill is
    // white and one with its fill switched off is clear; a radius, a stroke or a gradient makes it
    // a drawn shape.
    struct Case {
        const char* json;
        bool painted;
        uint32_t pixel;
    } cases[] = {
        {R"({"isPageBackground": true, "width": 50, "height": 40, "fill": "#336699"})", false, px(0x33, 0x66, 0x99)},
        {R"({"isPageBackground": true, "width": 50, "height": 40, "fillEnabled": false})", false, 0},
        {R"({"isPageBackground": true, "width": 50, "height": 40})", false, px(255, 255, 255)},
        {R"({"isPageBackground": true, "width": 50, "height": 40, "fill": "#336699", "radius": 8})", true,
         px(0x33, 0x66, 0x99)},
        {R"({"isPageBackground": true, "width": 50, "height": 40, "strokeWidth": 1, "fill": "#336699"})", true,
         px(0x33, 0x66, 0x99)},
        {R"({"isPageBackground": true, "width": 50, "height": 40, "gradientType": "linear"})", true, px(255, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A fresh renderer for each case, so its counters start at zero.
        PageRenderer renderer(false, stubServices());
        const auto input = inputImage(renderer, QStringLiteral("bg"), node(c.json), 2);
        ASSERT_TRUE(input.has_value());
        EXPECT_TRUE(input->extent().contains(QRect(0, 0, 100, 80)));
        EXPECT_EQ(input->pixelAt(50, 40), c.pixel);
        // A plain colour is neither painted nor kept, as it can be made again at once; the
        // decorated ones are both.
        EXPECT_EQ(renderer.paintCount() > 0, c.painted);
        EXPECT_EQ(renderer.inputs.count() > 0, c.painted);
    }
}

// A page of layers wearing every effect at the top of its slider, at two sizes: each
// layer image is made once, and the blurs of all of them read a bounded number of
// samples per pixel of the layer images they make.
TEST(NodeInputs, LayersWithEveryEffectAtItsMaximumCostWhatTheirImagesHold)
{
    for (const int layers : {6, 12}) {
        SCOPED_TRACE(testing::Message() << layers << " layers");
        PageRenderer renderer(false, withEffects(stubServices()));
        const QJsonObject doc = stress::effectMaxima(layers, 300);
        const qint64 before = detail::blurSamplesRead();
        ASSERT_TRUE(renderer.composition(doc, QStringLiteral("P"), 1, false));
        const qint64 read = detail::blurSamplesRead() - before;
        // One image for each layer: making one twice would double the cost without raising the
        // figure per pixel by more than the limit might allow.
        EXPECT_EQ(renderer.layerImagesMade(), layers);
        // The cache counts its cost in bytes, 4 a pixel, so this is the area of all the layer
        // images together.
        const qint64 pixels = renderer.layers.totalCost() / 4;
        ASSERT_GT(pixels, 0);
        EXPECT_LE(read, 40 * pixels) << read / pixels << " samples a pixel";
    }
}

TEST(NodeInputs, MovesReuseBothCachesAndEffectEditsOnlyTheLayer)
{
    PageRenderer renderer(false, stubServices());
    QJsonObject layer = node(R"({"kind": "rect", "x": 10, "y": 10, "width": 20, "height": 20, "fill": "#00FF00"})");
    const auto first = layerImage(renderer, QStringLiteral("A"), layer, 1, false);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->pixelAt(10, 10), px(0, 255, 0));
    EXPECT_EQ(renderer.paintCount(), 1);

    // Position and rotation are applied when the page is put together, so neither belongs to the
    // render input or to the layer image, and both are taken from their caches.
    layer.insert(QStringLiteral("x"), 300);
    layer.insert(QStringLiteral("rotation"), 45);
    const auto moved = layerImage(renderer, QStringLiteral("A"), layer, 1, false);
    EXPECT_EQ(renderer.paintCount(), 1);
    EXPECT_TRUE(sameImage(*moved, *first));

    // Painting is cached by the renderer too; count the render inputs being rebuilt by
    // watching the input cache entry instead.
    layer.insert(QStringLiteral("blur"), 3);
    // The blur is an effect on top of the input: the layer image is made anew, but from the input
    // already there, so nothing is painted.
    const auto blurred = layerImage(renderer, QStringLiteral("A"), layer, 1, false);
    EXPECT_EQ(renderer.paintCount(), 1);
    EXPECT_GT(alpha(blurred->pixelAt(-3, 10)), 0);
    EXPECT_EQ(renderer.inputs.count(), 1);

    // The fill is part of the artwork, so this edit has to go through to the painter, and the new
    // input takes the place of the old one under the same id.
    layer.insert(QStringLiteral("fill"), QStringLiteral("#0000FF"));
    const auto refilled = layerImage(renderer, QStringLiteral("A"), layer, 1, false);
    EXPECT_EQ(renderer.paintCount(), 2);
    EXPECT_EQ(refilled->pixelAt(10, 10), px(0, 0, 255));
    // Another scale or the original view makes its own layer image.
    layerImage(renderer, QStringLiteral("A"), layer, 1, true);
    EXPECT_EQ(alpha(layerImage(renderer, QStringLiteral("A"), layer, 1, true)->pixelAt(-3, 10)), 0);
}

// A layer without effects is kept once, as its render input; one with effects has a
// layer image of its own. Each edit below turns a layer from one to the other, and the
// image and the entries follow it; the layers taken from a cache are not counted as made.
TEST(NodeInputs, OnlyLayersWithEffectsHaveALayerEntry)
{
    PageRenderer renderer(false, stubServices());
    const QString id = QStringLiteral("A");
    QJsonObject layer = node(R"({"kind": "rect", "width": 20, "height": 20, "fill": "#00FF00"})");
    // The edits add up on one layer. Making it opaque again or switching its effects off costs
    // nothing, because the render input is still there and is the layer image. Opacity is not
    // among the effects that effectsEnabled switches off, so the last step fades the layer all the
    // same, 0.25 · 255 = 64.
    const struct {
        const char* edit;
        const char* key;
        QJsonValue value;
        bool layerEntry;
        uint32_t pixel;
        int made; // layer images made by the edit's first draw
    } steps[] = {
        {"plain", "", QJsonValue(), false, px(0, 255, 0), 1},
        {"moved", "x", 40, false, px(0, 255, 0), 0},
        {"faded", "opacity", 0.5, true, px(0, 255, 0, 128), 1},
        {"moved while faded", "y", 7, true, px(0, 255, 0, 128), 0},
        {"opaque again", "opacity", 1, false, px(0, 255, 0), 0},
        {"refilled", "fill", QStringLiteral("#0000FF"), false, px(0, 0, 255), 1},
        {"effects switched off", "effectsEnabled", false, false, px(0, 0, 255), 0},
        {"faded with effects off", "opacity", 0.25, true, px(0, 0, 255, 64), 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.edit);
        // The first step has no key and draws the layer as it was made.
        if (*step.key)
            layer.insert(QLatin1StringView(step.key), step.value);
        const qsizetype before = renderer.layerImagesMade();
        const auto image = layerImage(renderer, id, layer, 1, false);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(renderer.layerImagesMade() - before, step.made);
        // The entry has to go when the effects do: left behind, it would take up room for an image
        // that is no longer shown.
        EXPECT_EQ(renderer.layers.contains(id), step.layerEntry);
        EXPECT_TRUE(renderer.inputs.contains(id));
        const uint32_t pixel = image->pixelAt(10, 10);
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((step.pixel >> shift) & 0xFF), 1) << shift;
        // Drawn again unchanged: the same image, nothing made.
        const qsizetype made = renderer.layerImagesMade();
        EXPECT_TRUE(sameImage(*layerImage(renderer, id, layer, 1, false), *image));
        EXPECT_EQ(renderer.layerImagesMade(), made);
    }
}

TEST(NodeInputs, LayerImagesCarryTheirMask)
{
    PageRenderer renderer(false, stubServices());
    const QJsonObject layer =
        node(R"({"kind": "rect", "width": 40, "height": 40, "fill": "#FF0000", "maskType": "ellipse"})");
    // At scale 2 the layer is 80 × 80 pixels, so (40, 40) is the middle of the ellipse and (2, 2)
    // lies in the corner it cuts off.
    const auto image = layerImage(renderer, QStringLiteral("M"), layer, 2, false);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixelAt(40, 40), px(255, 0, 0));
    EXPECT_EQ(image->pixelAt(2, 2), 0u);
    EXPECT_EQ(renderer.masks.count(), 1);
}

TEST(NodeInputs, ImagesArePlacedClippedToTheirCornersAndStroked)
{
    PageRenderer::Services services = stubServices();
    NodeInputServices inputs;
    QList<QJsonObject> placed;
    // Places the picture over the whole frame and keeps the node it was given, so the test can
    // look at the natural size that was added to it.
    inputs.imagePlacement = [&](const QJsonObject& n) {
        placed.append(n);
        return QRectF(0, 0, n.value(QStringLiteral("width")).toDouble(), n.value(QStringLiteral("height")).toDouble());
    };
    QJsonObject image = node(R"({"kind": "image", "width": 30, "height": 100, "radius": 20})");
    image.insert(QStringLiteral("src"), redPng());

    PageRenderer renderer(false, services);
    const auto rounded = inputImage(renderer, QStringLiteral("I"), image, 2, inputs);
    ASSERT_TRUE(rounded.has_value());
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed[0].value(QStringLiteral("naturalWidth")).toInt(), 8);
    EXPECT_EQ(rounded->extent(), QRect(0, 0, 60, 200));
    // Radius 20 at scale 2 is capped at half the shorter side: 30 pixels, not 40.
    EXPECT_GT(alpha(rounded->pixelAt(10, 10)), 200); // a radius of 40 would leave it clear
    // With a radius of 30 the corner is centred on (30, 30). Pixel 2 is 38.9 away and clear; pixel
    // 10 is 27.6 away and covered, while a radius of 40 would put it 41.7 from its centre and
    // outside.
    EXPECT_EQ(alpha(rounded->pixelAt(2, 2)), 0);
    EXPECT_EQ(rounded->pixelAt(30, 100), px(255, 0, 0));
    // A placed image is drawn straight from its source and does not go through the node painter,
    // yet it is kept as a render input.
    EXPECT_EQ(renderer.paintCount(), 0);
    EXPECT_EQ(renderer.inputs.count(), 1);

    image.insert(QStringLiteral("radius"), 0);
    image.insert(QStringLiteral("strokeWidth"), 4);
    const auto stroked = inputImage(renderer, QStringLiteral("I"), image, 1, inputs);
    // Half the stroke of 4 lies inside the frame and covers the corner pixel; the middle keeps the
    // picture.
    EXPECT_EQ(stroked->pixelAt(0, 0), px(0, 0, 0));
    EXPECT_EQ(stroked->pixelAt(15, 50), px(255, 0, 0));

    // Without a placement service, or with a source that does not decode, the node is
    // painted; an undecodable source is not kept.
    PageRenderer painter(false, services);
    image.insert(QStringLiteral("strokeWidth"), 0);
    ASSERT_TRUE(inputImage(painter, QStringLiteral("I"), image, 1).has_value());
    EXPECT_EQ(painter.paintCount(), 1);
    image.insert(QStringLiteral("src"), QStringLiteral("data:image/png;base64,AAAA"));
    PageRenderer waiting(false, services);
    ASSERT_TRUE(inputImage(waiting, QStringLiteral("I"), image, 1, inputs).has_value());
    // Nothing is kept for a source that does not decode, so the next draw tries again and can pick
    // up the picture once it is there.
    EXPECT_EQ(waiting.inputs.count(), 0);
}

TEST(NodeInputs, GradientTextShowsTheGradientThroughTheGlyphs)
{
    PageRenderer renderer(false, stubServices());
    const auto plain =
        inputImage(renderer, QStringLiteral("T"), node(R"({"kind": "text", "width": 20, "height": 10})"), 1);
    EXPECT_EQ(plain->pixelAt(3, 3), px(0, 0, 0));
    const auto gradient = inputImage(renderer, QStringLiteral("G"),
                                     node(R"({"kind": "text", "width": 20, "height": 10, "gradientType": "linear"})"),
                                     1);
    ASSERT_TRUE(gradient.has_value());
    // Pixel (3, 3) lies in the glyph block and shows the red the stub paints for a gradient, not
    // its black text. Pixel (12, 5) is inside the frame but outside the glyph and has to stay
    // clear.
    EXPECT_EQ(gradient->pixelAt(3, 3), px(255, 0, 0));
    EXPECT_EQ(gradient->pixelAt(12, 5), 0u);
}

TEST(Foreground, SubjectInputComesFromTheRenderersImageInput)
{
    PageRenderer renderer(false, stubServices());
    NodeInputServices inputs;
    inputs.imagePlacement = [](const QJsonObject& n) {
        return QRectF(0, 0, n.value(QStringLiteral("width")).toDouble(), n.value(QStringLiteral("height")).toDouble());
    };
    QJsonObject image = node(R"({"kind": "image", "width": 300, "height": 200, "strokeWidth": 2})");
    image.insert(QStringLiteral("src"), redPng());
    const std::optional<QImage> picture = subjectInput(image, std::nullopt, subjectRendering(renderer, inputs));
    ASSERT_TRUE(picture.has_value());
    // 300 × 200 units at the largest scale of 3. The stroke of 2 reaches beyond the frame in the
    // input and must not make the picture larger.
    EXPECT_EQ(picture->size(), QSize(900, 600));
    EXPECT_EQ(picture->pixel(450, 300), qRgb(255, 0, 0));
    // The input is kept under a name of its own, so it does not push out the entry of the layer on
    // the page, which is drawn at another scale.
    EXPECT_TRUE(renderer.inputs.contains(QStringLiteral("subject")));
    // Not loaded yet: nothing to analyse.
    image.insert(QStringLiteral("src"), QStringLiteral("brevant-asset:missing"));
    EXPECT_FALSE(subjectInput(image, std::nullopt, subjectRendering(renderer, inputs)).has_value());
}

TEST(NodeInputs, PagesComposeWithEffectsInstalled)
{
    PageRenderer renderer(false, withEffects(stubServices()));
    // The layer covers 10 to 40 across and 5 to 35 down and is cut to an ellipse about (25, 20).
    // The adjustment layer has the higher order, so it acts on all that lies below it.
    QJsonObject doc;
    doc.insert(QStringLiteral("P"), node(R"({"kind": "page", "width": 60, "height": 40, "fill": "#FFFFFF"})"));
    doc.insert(QStringLiteral("A"), node(R"({"kind": "rect", "page": "P", "x": 10, "y": 5, "width": 30, "height": 30,
                                            "fill": "#FF0000", "order": 1, "maskType": "ellipse",
                                            "shadowOpacity": 1, "shadowX": 10, "shadowY": 0})"));
    doc.insert(QStringLiteral("G"), node(R"({"kind": "adjustment", "page": "P", "order": 2, "saturation": 0})"));
    const auto out = renderer.composition(doc, QStringLiteral("P"), 1, false);
    ASSERT_TRUE(out.has_value());
    const auto grey = [](uint32_t p) { return red(p) == green(p) && green(p) == blue(p); };
    // (25, 20) is the middle of the ellipse; (11, 6) is in the frame but outside the ellipse and
    // shows the page; (48, 20) is past the layer and inside its shadow, which was moved right by
    // 10 and ends at 50.
    const uint32_t centre = out->pixelAt(25, 20), corner = out->pixelAt(11, 6), shadow = out->pixelAt(48, 20);
    // Red, masked to its ellipse, its shadow to the right, all greyed by the adjustment layer.
    EXPECT_TRUE(grey(centre));
    // Red without saturation is its share of the luminance: 0.2126 · 255 = 54.
    EXPECT_NEAR(red(centre), 54, 3);
    EXPECT_EQ(corner, px(255, 255, 255));
    EXPECT_EQ(shadow, px(0, 0, 0));
    // The original view drops the adjustment layer but keeps the mask and the shadow.
    const auto original = renderer.composition(doc, QStringLiteral("P"), 1, true);
    EXPECT_EQ(original->pixelAt(25, 20), px(255, 0, 0));
    EXPECT_EQ(original->pixelAt(11, 6), px(255, 255, 255));
    EXPECT_EQ(original->pixelAt(48, 20), px(0, 0, 0));
}

TEST(Foreground, RunAnalysesOffTheMainThreadAndFinishesOnIt)
{
    using namespace SubjectIsolation;
    const QJsonObject image = node(R"({"kind": "image", "src": "s", "width": 64, "height": 64})");
    const auto prepared =
        prepare(QStringLiteral("A"), image, [](const QJsonObject&) { return std::optional<QImage>(discPicture()); });
    ASSERT_TRUE(std::holds_alternative<Request>(prepared));
    QThread* const main = QThread::currentThread();

    // The first node is equal to the snapshot and gets its values. The second has gained an x in
    // the meantime, so the outcome is an error and nothing to write.
    struct Case {
        QJsonObject current;
        bool applied;
    } cases[] = {{image, true}, {node(R"({"kind": "image", "src": "s", "width": 64, "height": 64, "x": 3})"), false}};
    for (const Case& c : cases) {
        QObject owner;
        QEventLoop loop;
        QThread* analysedOn = nullptr;
        QThread* finishedOn = nullptr;
        std::optional<Outcome> delivered;
        run(
            &owner, std::get<Request>(prepared),
            [&](const QImage& picture) {
                // The service runs on another thread, so it just notes where it is; the comparison
                // with the main thread is made after the outcome has been delivered.
                analysedOn = QThread::currentThread();
                QImage m(picture.size(), QImage::Format_Grayscale8);
                m.fill(255);
                return m;
            },
            [&](const QString& id) {
                EXPECT_EQ(id, QStringLiteral("A"));
                return std::optional<QJsonObject>(c.current);
            },
            [&](const QString&, const Outcome& outcome) {
                finishedOn = QThread::currentThread();
                delivered = outcome;
                loop.quit();
            });
        // Ends the loop after ten seconds at the latest, so an outcome that does not come fails
        // the check below instead of holding up the tests.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(delivered.has_value());
        EXPECT_NE(analysedOn, main);
        EXPECT_EQ(finishedOn, main);
        EXPECT_EQ(delivered->values.isEmpty(), !c.applied);
        EXPECT_EQ(delivered->error.isEmpty(), c.applied);
    }

    // An owner gone before the analysis ends hears nothing.
    bool heard = false;
    {
        // The owner lives in this block, and the analysis sleeps long enough for the block to be
        // left first.
        QObject owner;
        run(
            &owner, std::get<Request>(prepared),
            [](const QImage& picture) {
                QThread::msleep(50);
                QImage m(picture.size(), QImage::Format_Grayscale8);
                m.fill(255);
                return m;
            },
            [](const QString&) { return std::optional<QJsonObject>(); },
            [&](const QString&, const Outcome&) { heard = true; });
    }
    // The order matters: once the pool is done an outcome could have been posted, and handling the
    // events then gives it the chance to arrive. Checked before that, the flag would prove
    // nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

TEST(Foreground, MaskBackgroundEndToEnd)
{
    using namespace SubjectIsolation;
    // An image layer showing the disc picture at 64 × 64 units; its subject input is
    // rendered three times enlarged, analysed, and the mask written back hides the
    // background of the layer.
    PageRenderer renderer(false, withEffects(stubServices()));
    // The source has its disc at (128, 128) with a radius of 60; shown at 64 units that is (32,
    // 32) with a radius of 15.
    NodeInputServices inputs;
    inputs.imagePlacement = [](const QJsonObject& n) {
        return QRectF(0, 0, n.value(QStringLiteral("width")).toDouble(), n.value(QStringLiteral("height")).toDouble());
    };
    QJsonObject image = node(R"({"kind": "image", "width": 64, "height": 64, "maskInverted": true})");
    image.insert(QStringLiteral("src"), pngDataUri(discPicture()));

    const auto prepared = prepare(QStringLiteral("IMG"), image, [&](const QJsonObject& n) {
        return subjectInput(n, std::nullopt, subjectRendering(renderer, inputs));
    });
    ASSERT_TRUE(std::holds_alternative<Request>(prepared));
    const Request& request = std::get<Request>(prepared);
    // 64 units at the largest scale of 3.
    EXPECT_EQ(request.picture.size(), QSize(192, 192));
    const Outcome outcome = finish(request, analyse(request, grabCutForeground), image);
    ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();

    // The values are written over the node as the command would do it. The layer started out
    // inverted, so the mask hides the background only because the outcome switches that off.
    QJsonObject masked = image;
    for (auto it = outcome.values.constBegin(); it != outcome.values.constEnd(); ++it)
        masked.insert(it.key(), it.value());
    const auto layer = layerImage(renderer, QStringLiteral("IMG"), masked, 1, false, inputs);
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(alpha(layer->pixelAt(32, 32)), 255); // the disc stays
    EXPECT_GT(red(layer->pixelAt(32, 32)), 200);
    EXPECT_EQ(alpha(layer->pixelAt(2, 2)), 0); // the background is gone
    // (32, 5) is 27 units above the centre, well outside the radius of 15, and shows that the
    // whole surround is gone and not just the corners.
    EXPECT_EQ(alpha(layer->pixelAt(32, 5)), 0);
}
