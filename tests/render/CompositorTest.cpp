#include "render/Compositor.h"
#include "render/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <cmath>
#include <vector>

using namespace brevant;

namespace {

// Premultiplied pixel from unpremultiplied 0...255 components.
uint32_t px(int r, int g, int b, int a = 255) { return qPremultiply(qRgba(r, g, b, a)); }

RenderImage filled(const QRect& rect, uint32_t pixel)
{
    RenderImage img = RenderImage::blank(rect);
    img.pixels().fill(pixel);
    return img;
}

void expectPixel(uint32_t actual, uint32_t expected, int tolerance, const char* what = "")
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 255), e = int((expected >> shift) & 255);
        EXPECT_NEAR(a, e, tolerance) << what << " channel at bit " << shift << ": actual " << std::hex << actual
                                     << " expected " << expected;
    }
}

} // namespace

TEST(Compositor, SourceOverFollowsThePremultipliedFormulaInLinearLight)
{
    // co = cs + cb (1 - as) on premultiplied linear values, worked out by hand from the
    // sRGB curve and encoded back (unpremultiplied components, 0...255).
    struct Case {
        uint32_t top, bottom, expected;
    } cases[] = {
        {px(255, 0, 0), px(0, 0, 255), px(255, 0, 0)}, // opaque hides
        // Half red over blue: linear (0.502, 0, 0.498), not the gamma mix (128, 0, 127).
        {px(255, 0, 0, 128), px(0, 0, 255), px(188, 0, 187)},
        // Quarter green over half white: alpha 0.627, linear (0.600, 1, 0.600) / 0.627.
        {px(0, 255, 0, 64), px(255, 255, 255, 128), px(203, 255, 203, 160)},
        {0, px(10, 20, 30, 40), px(10, 20, 30, 40)}, // clear keeps
        {px(200, 100, 50, 200), 0, px(200, 100, 50, 200)},
        // A 60 % black over white leaves 40 % of white's light: 170, not 102.
        {px(0, 0, 0, 153), px(255, 255, 255), px(170, 170, 170)},
    };
    for (const auto& c : cases) {
        const RenderImage out = sourceOver(filled({0, 0, 2, 2}, c.top), filled({0, 0, 2, 2}, c.bottom), {0, 0, 2, 2});
        expectPixel(out.pixelAt(1, 1), c.expected, 1);
    }
}

TEST(Compositor, BlendCoversTheUnionOfExtentsInsideBounds)
{
    const RenderImage top = filled({5, 5, 10, 10}, px(255, 0, 0));
    const RenderImage bottom = filled({0, 0, 10, 10}, px(0, 0, 255));
    const RenderImage out = sourceOver(top, bottom, {0, 0, 12, 100});
    EXPECT_EQ(out.extent(), QRect(0, 0, 12, 15));
    expectPixel(out.pixelAt(2, 2), px(0, 0, 255), 0);
    expectPixel(out.pixelAt(7, 7), px(255, 0, 0), 0);
    EXPECT_EQ(out.pixelAt(2, 12), 0u);
}

// Expected values worked out by hand from the mode definitions, applied to the linear
// values of the colours (v / 12.92 up to 0.04045, else ((v + 0.055) / 1.055)^2.4) and
// encoded back: multiply of 128 and 128 is 0.216 · 0.216 = 0.0467, that is 61.
TEST(Compositor, EveryBlendModeOnOpaqueColoursInLinearLight)
{
    struct Case {
        BlendMode mode;
        uint32_t src, dst, expected;
    } cases[] = {
        {BlendMode::normal, px(10, 20, 30), px(200, 200, 200), px(10, 20, 30)},
        {BlendMode::multiply, px(128, 255, 0), px(128, 100, 100), px(61, 100, 0)},
        {BlendMode::screen, px(128, 0, 255), px(128, 100, 100), px(167, 100, 255)},
        {BlendMode::overlay, px(200, 200, 200), px(64, 192, 128), px(69, 203, 137)},
        {BlendMode::darken, px(10, 200, 30), px(100, 100, 100), px(10, 100, 30)},
        {BlendMode::lighten, px(10, 200, 30), px(100, 100, 100), px(100, 200, 100)},
        {BlendMode::colorDodge, px(128, 255, 0), px(64, 64, 64), px(72, 255, 64)},
        {BlendMode::colorBurn, px(128, 0, 255), px(192, 192, 0), px(0, 0, 0)},
        {BlendMode::hardLight, px(64, 192, 128), px(200, 200, 200), px(69, 203, 137)},
        {BlendMode::softLight, px(0, 255, 128), px(64, 64, 64), px(9, 116, 42)},
        {BlendMode::difference, px(200, 50, 0), px(50, 200, 255), px(195, 195, 255)},
        {BlendMode::exclusion, px(255, 128, 0), px(64, 128, 200), px(249, 157, 200)},
        // Non-separable modes (luminosity weights 0.3, 0.59, 0.11).
        {BlendMode::hue, px(255, 0, 0), px(128, 128, 128), px(128, 128, 128)},
        {BlendMode::color, px(255, 0, 0), px(128, 128, 128), px(221, 0, 0)},
        {BlendMode::luminosity, px(255, 255, 255), px(255, 0, 0), px(255, 255, 255)},
        {BlendMode::saturation, px(255, 0, 0), px(51, 102, 153), px(0, 103, 168)},
    };
    for (const auto& c : cases) {
        const RenderImage out = blend(filled({0, 0, 3, 1}, c.src), filled({0, 0, 3, 1}, c.dst), c.mode, {0, 0, 3, 1});
        expectPixel(out.pixelAt(1, 0), c.expected, 2, "mode");
    }
}

TEST(Compositor, BlendModesWithPartialAlpha)
{
    // Multiply of a half-transparent white over opaque grey: co = cb (1 - as) + as ab cb = cb.
    RenderImage out = blend(filled({0, 0, 1, 1}, px(255, 255, 255, 128)), filled({0, 0, 1, 1}, px(100, 100, 100)),
                            BlendMode::multiply, {0, 0, 1, 1});
    expectPixel(out.pixelAt(0, 0), px(100, 100, 100), 1);
    // Over clear, every mode gives the source itself.
    for (BlendMode mode : {BlendMode::multiply, BlendMode::difference, BlendMode::hue, BlendMode::luminosity}) {
        out = blend(filled({0, 0, 1, 1}, px(40, 80, 120, 100)), RenderImage(), mode, {0, 0, 1, 1});
        expectPixel(out.pixelAt(0, 0), px(40, 80, 120, 100), 1);
    }
    // Screen of half-transparent black over opaque red leaves red.
    out = blend(filled({0, 0, 1, 1}, px(0, 0, 0, 128)), filled({0, 0, 1, 1}, px(255, 0, 0)), BlendMode::screen,
                {0, 0, 1, 1});
    expectPixel(out.pixelAt(0, 0), px(255, 0, 0), 1);
}

TEST(Compositor, MaskedBlends)
{
    const RenderImage image = filled({0, 0, 3, 1}, px(255, 0, 0));
    const RenderImage background = filled({0, 0, 3, 1}, px(0, 0, 255));
    RenderImage mask = RenderImage::blank({0, 0, 3, 1});
    auto* m = reinterpret_cast<uint32_t*>(mask.pixels().scanLine(0));
    m[0] = px(0, 0, 0); // black: background
    m[1] = px(255, 255, 255); // white: image
    m[2] = px(128, 128, 128); // grey: halfway
    const RenderImage out = blendWithMask(image, background, mask, {0, 0, 3, 1});
    expectPixel(out.pixelAt(0, 0), px(0, 0, 255), 0);
    expectPixel(out.pixelAt(1, 0), px(255, 0, 0), 0);
    // Halfway in linear light: (0.502, 0, 0.498), not the gamma mix (128, 0, 127).
    expectPixel(out.pixelAt(2, 0), px(188, 0, 187), 1);

    // Alpha masks read alpha only: a black opaque mask keeps the image.
    m[0] = px(0, 0, 0, 255);
    m[1] = 0;
    m[2] = px(0, 0, 0, 64);
    const RenderImage alpha = blendWithAlphaMask(image, RenderImage(), mask, {0, 0, 3, 1});
    expectPixel(alpha.pixelAt(0, 0), px(255, 0, 0), 0);
    EXPECT_EQ(alpha.pixelAt(1, 0), 0u);
    expectPixel(alpha.pixelAt(2, 0), px(255, 0, 0, 64), 1);
    // Without a background the result is limited to the mask.
    const RenderImage small = blendWithAlphaMask(filled({0, 0, 10, 10}, px(1, 2, 3)), RenderImage(),
                                                 filled({2, 2, 3, 3}, px(0, 0, 0)), {0, 0, 10, 10});
    EXPECT_EQ(small.extent(), QRect(2, 2, 3, 3));
}

TEST(Compositor, CropAndBoundedTransformsMatchTheFullResult)
{
    RenderImage img = RenderImage::blank({0, 0, 20, 10});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            reinterpret_cast<uint32_t*>(img.pixels().scanLine(y))[x] = px(x * 12, y * 25, 100);
    EXPECT_EQ(crop(img, {15, 5, 10, 10}).extent(), QRect(15, 5, 5, 5));
    EXPECT_TRUE(crop(img, {30, 30, 5, 5}).isEmpty());

    QTransform t;
    t.translate(3.3, 2.7).rotate(17).scale(1.4, 0.8);
    const RenderImage full = transformed(img, t, {-100, -100, 300, 300});
    const QRect region(5, 4, 7, 6);
    const RenderImage part = transformed(img, t, region);
    EXPECT_TRUE(region.contains(part.extent()));
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            EXPECT_EQ(part.pixelAt(x, y), full.pixelAt(x, y));
}

TEST(Compositor, Resampling)
{
    const RenderImage square = filled({0, 0, 4, 4}, px(255, 255, 255));
    // Integral moves share the pixels.
    const RenderImage moved = transformed(square, QTransform::fromTranslate(7, -2), {-50, -50, 100, 100});
    EXPECT_EQ(moved.extent(), QRect(7, -2, 4, 4));
    EXPECT_EQ(moved.pixels().constBits(), square.pixels().constBits());

    // A half-pixel move puts half coverage on the edges.
    const RenderImage half = transformed(square, QTransform::fromTranslate(0.5, 0), {-50, -50, 100, 100});
    EXPECT_NEAR(int(half.pixelAt(0, 1) >> 24), 128, 1);
    EXPECT_EQ(half.pixelAt(2, 1) >> 24, 255u);
    EXPECT_NEAR(int(half.pixelAt(4, 1) >> 24), 128, 1);

    // A quarter turn is an exact remap of pixel centres.
    RenderImage grad = RenderImage::blank({0, 0, 3, 2});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<uint32_t*>(grad.pixels().scanLine(y))[x] = px(x * 100, y * 200, 0);
    QTransform quarter;
    quarter.rotate(90);
    const RenderImage turned = transformed(grad, quarter, {-10, -10, 20, 20});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            expectPixel(turned.pixelAt(-y - 1, x), px(x * 100, y * 200, 0), 1);
}

// Positions that are whole pixels but for the error of their arithmetic (a node at 10
// units on a page drawn at 1.1) are copies: bilinear weights, in 256ths, round to a
// whole pixel there, so resampling would give the same pixels. A fraction the weights
// can tell is still resampled.
TEST(Compositor, NearlyWholeTranslationsAreCopies)
{
    RenderImage grad = RenderImage::blank({0, 0, 5, 3});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            reinterpret_cast<uint32_t*>(grad.pixels().scanLine(y))[x] = px(x * 60, y * 100, 30, 200 + x * 10);
    struct Case {
        double dx, dy;
        bool copied;
    } cases[] = {
        {10 * 1.1, 3, true}, {7, 0.1 * 3 * 10, true}, {4.001, 2, true},
        {4.999, 2, true},    {4.01, 2, false},        {4, 2.5, false},
    };
    for (const Case& c : cases) {
        const Sampler sampler(grad, QTransform::fromTranslate(c.dx, c.dy));
        EXPECT_EQ(sampler.isIntegral(), c.copied) << c.dx << "," << c.dy;
        if (!c.copied)
            continue;
        const QPoint whole(int(std::lround(c.dx)), int(std::lround(c.dy)));
        EXPECT_EQ(sampler.bounds(), QRect(whole, QSize(5, 3)));
        // Rows are the source's own, moved by the whole pixels, clear around them.
        for (int y = whole.y() - 1; y <= whole.y() + 3; ++y) {
            std::vector<uint32_t> scratch(9);
            const uint32_t* row = sampler.row(y, whole.x() - 2, 9, scratch.data());
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(row[x], grad.pixelAt(x - 2, y - whole.y())) << c.dx << " at " << x << "," << y;
        }
    }
    // A bilinear sampler still copies whole pixels only when bilinear; high quality
    // resampling of such a position is left alone.
    EXPECT_FALSE(Sampler(grad, QTransform::fromTranslate(4.001, 2), Sampling::high).isIntegral());
}

TEST(Compositor, HighQualityDownscaleDoesNotAlias)
{
    // A one-pixel checkerboard shrunk 8 times is an even grey; point-like bilinear
    // sampling hits pixels of one colour.
    RenderImage board = RenderImage::blank({0, 0, 64, 64});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(board.pixels().scanLine(y))[x] = (x + y) % 2 ? px(255, 255, 255) : px(0, 0, 0);
    const RenderImage small = transformed(board, QTransform::fromScale(0.125, 0.125), {0, 0, 8, 8}, Sampling::high);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            EXPECT_NEAR(int(small.pixelAt(x, y) & 255), 128, 8) << x << "," << y;
}

TEST(Compositor, GaussianBlurUsesRadiusAsSigma)
{
    // A one-pixel line blurred across: the profile's variance is sigma squared, the
    // total is kept and the extent grows by ceil(3 sigma).
    const double radius = 4;
    const RenderImage line = filled({0, 0, 1, 40}, px(255, 255, 255));
    const RenderImage out = gaussianBlur(line, radius);
    EXPECT_EQ(out.extent(), QRect(-12, -12, 25, 64));
    double sum = 0, var = 0;
    for (int x = -12; x <= 12; ++x) {
        const double a = out.pixelAt(x, 20) >> 24;
        sum += a;
        var += a * x * x;
    }
    EXPECT_NEAR(sum, 255, 4);
    EXPECT_NEAR(var / sum, radius * radius, 0.8);
    EXPECT_NEAR(blurSigma(radius), radius, 1e-12);
    // A flat area stays flat and opaque inside.
    const RenderImage flat = gaussianBlur(filled({0, 0, 50, 50}, px(10, 200, 90)), 3);
    expectPixel(flat.pixelAt(25, 25), px(10, 200, 90), 1);
    // Bounds limit the computed part only.
    const RenderImage part = gaussianBlur(line, radius, {-2, 10, 4, 4});
    EXPECT_EQ(part.extent(), QRect(-2, 10, 4, 4));
    EXPECT_EQ(part.pixelAt(-1, 12), out.pixelAt(-1, 12));
}

TEST(Compositor, ColorMatrix)
{
    const RenderImage img = filled({0, 0, 1, 1}, px(200, 100, 50, 128));
    // Fade: alpha scaled, colour kept.
    ColorMatrix fade = identityMatrix();
    fade[3][3] = 0.5f;
    expectPixel(colorMatrix(img, fade).pixelAt(0, 0), px(200, 100, 50, 64), 2);
    // Colour scaled, alpha kept.
    ColorMatrix dim = identityMatrix();
    for (size_t i = 0; i < 3; ++i)
        dim[i][i] = 0.5f;
    expectPixel(colorMatrix(img, dim).pixelAt(0, 0), px(100, 50, 25, 128), 2);
    // Alpha to opaque grey through the bias column.
    ColorMatrix grey{};
    for (size_t i = 0; i < 3; ++i)
        grey[i][3] = 1.f;
    grey[3][4] = 1.f;
    expectPixel(colorMatrix(img, grey).pixelAt(0, 0), px(128, 128, 128, 255), 1);
}

TEST(Compositor, MorphologyUsesADisc)
{
    const RenderImage dot = filled({0, 0, 1, 1}, px(255, 255, 255));
    const RenderImage grown = morphology(dot, 3, Morphology::maximum);
    EXPECT_EQ(grown.extent(), QRect(-3, -3, 7, 7));
    EXPECT_EQ(grown.pixelAt(3, 0) >> 24, 255u);
    EXPECT_EQ(grown.pixelAt(2, 2) >> 24, 255u);
    EXPECT_EQ(grown.pixelAt(3, 3) >> 24, 0u); // corner of the square is outside the disc
    const RenderImage shrunk = morphology(filled({0, 0, 10, 10}, px(255, 0, 0)), 2, Morphology::minimum);
    EXPECT_EQ(shrunk.pixelAt(1, 5), 0u);
    EXPECT_EQ(shrunk.pixelAt(2, 5), px(255, 0, 0));
}

TEST(Compositor, ToneCurves)
{
    const ToneTable identity = toneTable({{0, 0}, {1, 1}});
    for (size_t i = 0; i < 256; i += 17)
        EXPECT_EQ(identity[i], i);
    const ToneTable lift = toneTable({{0, 0}, {0.5, 0.75}, {1, 1}});
    EXPECT_NEAR(lift[128], 191, 1);
    EXPECT_EQ(lift[0], 0);
    EXPECT_EQ(lift[255], 255);
    // Applied to unpremultiplied colour; alpha kept.
    const RenderImage out = toneCurves(filled({0, 0, 1, 1}, px(128, 0, 255, 128)), lift, identity, identity);
    expectPixel(out.pixelAt(0, 0), px(191, 0, 255, 128), 2);
}

TEST(Compositor, Generators)
{
    const RenderImage solid = solidImage(QColor(255, 0, 0, 128), {2, 3, 4, 5});
    EXPECT_EQ(solid.extent(), QRect(2, 3, 4, 5));
    expectPixel(solid.pixelAt(4, 4), px(255, 0, 0, 128), 1);
    const RenderImage rounded = roundedRectImage({0, 0, 40, 20}, 8, Qt::white);
    EXPECT_EQ(rounded.extent(), QRect(0, 0, 40, 20));
    EXPECT_EQ(rounded.pixelAt(0, 0), 0u);
    EXPECT_EQ(rounded.pixelAt(20, 10) >> 24, 255u);
    EXPECT_EQ(rounded.pixelAt(20, 0) >> 24, 255u);
    EXPECT_EQ(pixelCover({0.6, 0, 2, 1}), QRect(1, 0, 2, 1));
}

TEST(WorkerPool, RunsEveryIndexOnceAlsoWhenNested)
{
    std::vector<std::atomic<int>> hits(1000);
    parallelFor(1000, 7, [&](int b, int e) {
        for (int i = b; i < e; ++i) {
            parallelFor(3, 1, [&](int, int) {});
            hits[size_t(i)].fetch_add(1);
        }
    });
    for (auto& h : hits)
        EXPECT_EQ(h.load(), 1);
}

// A chunk that throws on a worker must not end the process: every other chunk still runs
// and the caller gets the first exception.
TEST(WorkerPool, AThrowingChunkReachesTheCaller)
{
    std::vector<std::atomic<int>> hits(64);
    const auto run = [&] {
        parallelFor(64, 1, [&](int b, int e) {
            for (int i = b; i < e; ++i) {
                hits[size_t(i)].fetch_add(1);
                if (i % 8 == 3)
                    throw std::runtime_error("chunk " + std::to_string(i));
            }
        });
    };
    EXPECT_THROW(run(), std::runtime_error);
    for (auto& h : hits)
        EXPECT_EQ(h.load(), 1);
    // The pool is still usable afterwards.
    std::atomic<int> total{0};
    parallelFor(100, 1, [&](int b, int e) { total.fetch_add(e - b); });
    EXPECT_EQ(total.load(), 100);
}

TEST(WorkerPool, ManyCallersAtOnce)
{
    std::atomic<long> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                parallelFor(200, 3, [&](int b, int e) { total.fetch_add(e - b); });
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(total.load(), 6L * 50 * 200);
}

// What is handed over is dropped, every one of it, and never on the thread that handed
// it over (which may be drawing a frame).
TEST(WorkerPool, ReleasesLaterOnAnotherThread)
{
    struct Marker {
        Marker(std::atomic<int>* d, std::atomic<bool>* o) : m_dropped(d), m_onCaller(o) { }
        std::atomic<int>* m_dropped;
        std::atomic<bool>* m_onCaller;
        std::thread::id m_caller = std::this_thread::get_id();
        ~Marker()
        {
            if (std::this_thread::get_id() == m_caller)
                m_onCaller->store(true);
            m_dropped->fetch_add(1);
        }
    };
    std::atomic<int> dropped{0};
    std::atomic<bool> onCaller{false};
    constexpr int kObjects = 200;
    for (int i = 0; i < kObjects; ++i)
        releaseLater(std::make_shared<const Marker>(&dropped, &onCaller));
    for (int wait = 0; wait < 5000 && dropped.load() < kObjects; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(dropped.load(), kObjects);
    EXPECT_FALSE(onCaller.load());
}
