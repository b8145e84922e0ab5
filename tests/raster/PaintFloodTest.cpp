/*
 * Tests the search that finds the connected pixels like a seed pixel and turns them into an
 * outline. Small images are built from colour functions; a table checks chosen regions, tolerances
 * and refused input, pixel by pixel. Generated images are then searched twice, by the finder and
 * by a plain fill written here, and the results must agree, in one test even in the order of the
 * spans. The last tests take the span limit to its edge and show that a failed search, run as a
 * step of a session, leaves the selection untouched and the queue working.
 */
#include "core/BrevantError.h"
#include "raster/FakePaintSession.h"
#include "raster/PaintFlood.h"
#include "raster/PaintSelection.h"

#include <gtest/gtest.h>

#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace brevant;
using brevant::testing::FakePaintSession;

namespace {

using Pixel = std::array<uchar, 4>;

// Packs the pixels row by row, 4 bytes each, without padding; in an image 8 wide, (3, 2) starts at
// byte (2 × 8 + 3) × 4 = 76. The buffer may start uninitialised because the loops write all of it.
PaintFlood image(int width, int height, const std::function<Pixel(int x, int y)>& colour)
{
    PaintFlood flood{width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel p = colour(x, y);
            std::memcpy(flood.bytes.data() + (qsizetype(y) * width + x) * 4, p.data(), 4);
        }
    return flood;
}

Pixel at(const PaintFlood& flood, int x, int y)
{
    Pixel p;
    std::memcpy(p.data(), flood.bytes.constData() + (qsizetype(y) * flood.width + x) * 4, 4);
    return p;
}

// The region as pixels: its outline holds a pixel's centre exactly when the pixel is expected,
// and its area is their count.
void expectPixels(const PaintFlood& flood, const QPainterPath& region, const std::function<bool(int, int)>& expected)
{
    EXPECT_EQ(region.fillRule(), Qt::OddEvenFill);
    int count = 0;
    for (int y = 0; y < flood.height; ++y)
        for (int x = 0; x < flood.width; ++x) {
            const bool want = expected(x, y);
            count += want;
            ASSERT_EQ(region.contains(QPointF(x + 0.5, y + 0.5)), want) << x << "," << y;
        }
    // The centres alone could miss an outline that strays by less than half a pixel; the area
    // catches that.
    EXPECT_EQ(PaintRegion::fromPath(region).area(), count);
}

const Pixel kA{10, 20, 30, 255};
const Pixel kB{200, 100, 50, 255};

PaintFlood corners()
{
    // Quadrants of one colour meet only at the point (4, 4), so a search that stepped diagonally
    // would leak from one into the other.
    return image(8, 8, [](int x, int y) { return (x < 4) == (y < 4) ? kA : kB; });
}

// Stripes across: columns 0 to 7 the seed colour, 8 to 10 one channel off by 127 each (alpha,
// blue, red), 11 green off by 128, the rest the seed colour again.
PaintFlood stripes()
{
    // A tolerance is a share of 255: 0.5 gives 127.5, which admits 127 and stops at column 11,
    // cutting off the like columns 12 to 15. 0.503 gives 128.3 and lets the search through.
    return image(16, 6, [](int x, int) -> Pixel {
        switch (x) {
        case 8: return {0, 0, 0, 127};
        case 9: return {0, 0, 127, 0};
        case 10: return {127, 0, 0, 0};
        case 11: return {0, 128, 0, 0};
        default: return {0, 0, 0, 0};
        }
    });
}

// The background with a 4 × 4 block whose alpha alone is one lower.
PaintFlood nearlyEqual()
{
    return image(12, 10, [](int x, int y) -> Pixel {
        const bool block = x >= 3 && x < 7 && y >= 3 && y < 7;
        return {10, 20, 30, uchar(block ? 254 : 255)};
    });
}

PaintFlood noise(int width, int height, unsigned seed)
{
    // A fixed seed gives the same sequence on each run, and braces evaluate their values from left
    // to right, so the image repeats exactly.
    std::mt19937 random(seed);
    return image(width, height, [&](int, int) {
        return Pixel{uchar(random()), uchar(random()), uchar(random()), uchar(random())};
    });
}

struct FloodCase {
    const char* name;
    std::function<PaintFlood()> flood;
    QPointF seed;
    double tolerance;
    std::function<bool(int x, int y)> expected;
};

class RegionFinder : public ::testing::TestWithParam<FloodCase> { };

bool nothing(int, int) { return false; }
bool everything(int, int) { return true; }

} // namespace

TEST_P(RegionFinder, FindsTheConnectedPixelsLikeTheSeed)
{
    const FloodCase& c = GetParam();
    const PaintFlood flood = c.flood();
    expectPixels(flood, flood.region(c.seed, c.tolerance), c.expected);
}

// The row names become test names, so they must be unique and free of spaces and punctuation.
// Seeds lose their fraction toward zero: (3.99, -0.5) is pixel (3, 0), inside the image, whereas y
// = -1 is above it. NaN, infinity and 1e300 fit no int, and their rows expect an empty region.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionFinder,
    ::testing::Values(
        FloodCase{"toleranceZeroTakesExactBytes",
                  nearlyEqual,
                  {0, 0},
                  0,
                  [](int x, int y) { return !(x >= 3 && x < 7 && y >= 3 && y < 7); }},
        FloodCase{"alphaCountsLikeColour", nearlyEqual, {0, 0}, 1.5 / 255, everything},
        FloodCase{"toleranceOneTakesEverything", [] { return noise(37, 23, 1); }, {5, 5}, 1, everything},
        FloodCase{"halfIs127", stripes, {0, 0}, 0.5, [](int x, int) { return x <= 10; }},
        FloodCase{"aboveHalfReaches128", stripes, {0, 0}, 0.503, everything},
        FloodCase{"cornersStayApart", corners, {1.5, 2.7}, 0, [](int x, int y) { return x < 4 && y < 4; }},
        FloodCase{"otherCornerAlone", corners, {6, 1}, 0, [](int x, int y) { return x >= 4 && y < 4; }},
        FloodCase{"seedTruncatesTowardZero", corners, {3.99, -0.5}, 0, [](int x, int y) { return x < 4 && y < 4; }},
        FloodCase{"holeStaysOpen",
                  [] { return image(9, 9, [](int x, int y) { return x >= 3 && x < 6 && y >= 3 && y < 6 ? kB : kA; }); },
                  {0, 8},
                  0.1,
                  [](int x, int y) { return !(x >= 3 && x < 6 && y >= 3 && y < 6); }},
        FloodCase{"seedRightOfImage", corners, {8, 0}, 1, nothing},
        FloodCase{"seedAboveImage", corners, {0, -1}, 1, nothing},
        FloodCase{"seedNaN", corners, {std::numeric_limits<double>::quiet_NaN(), 1}, 1, nothing},
        FloodCase{"seedInfinite", corners, {1, std::numeric_limits<double>::infinity()}, 1, nothing},
        FloodCase{"seedHuge", corners, {1e300, 1}, 1, nothing},
        FloodCase{"negativeTolerance", corners, {1, 1}, -0.1, nothing},
        FloodCase{"toleranceNaN", corners, {1, 1}, std::numeric_limits<double>::quiet_NaN(), nothing},
        FloodCase{"bytesShort",
                  [] {
                      PaintFlood flood = corners();
                      flood.bytes.chop(1);
                      return flood;
                  },
                  {1, 1},
                  1,
                  nothing}),
    [](const ::testing::TestParamInfo<FloodCase>& row) { return std::string(row.param.name); });

TEST(RegionFinderInput, ASizeWhoseByteCountPassesIntIsRefusedWithoutReading)
{
    // 65,536 × 65,536 × 4 wraps to 0 in 32 bits, the length of these bytes.
    for (const int side : {65536, 46341})
        for (const QByteArray& bytes : {QByteArray(), QByteArray(4, 'x')}) {
            // 46,341 squared is 2,147,488,281, already more than an int holds before the factor 4.
            // The arrays hold 0 or 4 bytes, so a search that went ahead would read out of bounds.
            const PaintFlood flood{side, side, bytes};
            EXPECT_TRUE(flood.spans({0, 0}, 1).empty()) << side;
            EXPECT_TRUE(flood.region({0, 0}, 1).isEmpty()) << side;
        }
    // Here the 0 bytes match the size, 0 × 5 × 4, so comparing lengths alone would not refuse it.
    EXPECT_TRUE((PaintFlood{0, 5, QByteArray()}).region({0, 0}, 1).isEmpty());
    // Two negative sides multiply to a positive size: -1 × -1 × 4 is 4, the length given. The sign
    // has to be checked by itself.
    EXPECT_TRUE((PaintFlood{-1, -1, QByteArray(4, 'x')}).region({0, 0}, 1).isEmpty());
}

TEST(RegionFinderInput, ToleranceOneGivesOneSpanPerRow)
{
    const PaintFlood flood = noise(64, 20, 7);
    const std::vector<PaintFlood::Span> spans = flood.spans({63.5, 19.5}, 1);
    ASSERT_EQ(spans.size(), 20u);
    std::vector<bool> rows(20);
    for (const PaintFlood::Span& span : spans) {
        EXPECT_EQ(span.left, 0);
        EXPECT_EQ(span.right, 63);
        rows[std::size_t(span.y)] = true;
    }
    EXPECT_EQ(std::count(rows.begin(), rows.end(), true), 20);
    const QPainterPath region = flood.region({0, 0}, 1);
    EXPECT_EQ(region.boundingRect(), QRectF(0, 0, 64, 20));
    EXPECT_EQ(region.toSubpathPolygons().size(), 1);
}

namespace {

// A breadth-first fill of the same rule, written apart from the scanline finder.
std::vector<bool> floodByBreadth(const PaintFlood& flood, int x0, int y0, int limit)
{
    std::vector<bool> in(std::size_t(flood.width) * flood.height);
    const Pixel reference = at(flood, x0, y0);
    auto like = [&](int x, int y) {
        const Pixel p = at(flood, x, y);
        for (int i = 0; i < 4; ++i)
            if (std::abs(int(p[i]) - int(reference[i])) > limit)
                return false;
        return true;
    };
    std::deque<std::pair<int, int>> queue{{x0, y0}};
    // Pixels are marked when queued, not when taken out, so none enters the queue twice.
    in[std::size_t(y0) * flood.width + x0] = true;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        for (const auto& [dx, dy] : std::array<std::pair<int, int>, 4>{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}}) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= flood.width || ny >= flood.height)
                continue;
            const std::size_t index = std::size_t(ny) * flood.width + nx;
            if (!in[index] && like(nx, ny)) {
                in[index] = true;
                queue.push_back({nx, ny});
            }
        }
    }
    return in;
}

} // namespace

TEST(RegionFinderInput, AgreesWithABreadthFirstFillOnGeneratedImages)
{
    std::mt19937 random(114);
    for (int round = 0; round < 150; ++round) {
        const int width = 1 + int(random() % 40), height = 1 + int(random() % 30);
        // A few colours, each with small variations, so that areas touch, nest and leak.
        std::array<Pixel, 4> palette;
        for (Pixel& p : palette)
            p = {uchar(random()), uchar(random()), uchar(random()), uchar(random())};
        const int jitter = int(random() % 12);
        const PaintFlood flood = image(width, height, [&](int, int) {
            Pixel p = palette[random() % (round % 3 == 0 ? 2 : 4)];
            // Shifts the bytes by up to `jitter` either way; the clamp keeps 255 + 1 from wrapping
            // to 0.
            for (uchar& b : p)
                b = uchar(std::clamp(int(b) + int(random() % (2 * jitter + 1)) - jitter, 0, 255));
            return p;
        });
        const int limit = std::array{0, 3, 8, 20, 127}[random() % 5];
        const int x0 = int(random() % unsigned(width)), y0 = int(random() % unsigned(height));
        const std::vector<bool> expected = floodByBreadth(flood, x0, y0, limit);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << width << "×" << height);
        // The fractions 0.25 and 0.75 drop out when the seed is truncated. The added half puts the
        // tolerance between two byte steps, so rounding cannot decide: limit 3 becomes 3.5 / 255,
        // which takes 3 and refuses 4.
        expectPixels(flood, flood.region(QPointF(x0 + 0.25, y0 + 0.75), (limit + 0.5) / 255),
                     [&](int x, int y) { return expected[std::size_t(y) * width + x]; });
    }
}

namespace {

// The scanline fill read pixel by pixel: a visited byte per pixel and each byte compared as it
// is met, the runs taken and the neighbouring runs pushed in the same order.
std::vector<PaintFlood::Span> spansOneByOne(const PaintFlood& flood, int x0, int y0, int limit)
{
    const int width = flood.width, height = flood.height;
    std::vector<uchar> visited(std::size_t(width) * height, 0);
    const Pixel reference = at(flood, x0, y0);
    auto open = [&](int x, int y) {
        if (visited[std::size_t(y) * width + x])
            return false;
        const Pixel p = at(flood, x, y);
        for (int i = 0; i < 4; ++i)
            if (std::abs(int(p[i]) - int(reference[i])) > limit)
                return false;
        return true;
    };
    std::vector<PaintFlood::Span> found;
    std::vector<std::pair<int, int>> stack{{x0, y0}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        // A run can be waiting on the stack and meanwhile be swallowed by a span reached another
        // way, so it is tested again before use.
        if (!open(x, y))
            continue;
        int left = x, right = x;
        while (left > 0 && open(left - 1, y))
            --left;
        while (right < width - 1 && open(right + 1, y))
            ++right;
        for (int i = left; i <= right; ++i)
            visited[std::size_t(y) * width + i] = 1;
        found.push_back({left, right, y});
        // Above is pushed before below, so below is taken first. The test compares the order of
        // the spans, so swapping these would fail it.
        for (const int next : {y - 1, y + 1}) {
            if (next < 0 || next >= height)
                continue;
            bool previous = false;
            for (int i = left; i <= right; ++i) {
                // Pushes only the first pixel of a run: if columns 2, 3 and 5 are open, 2 and 5
                // are pushed. The part of a run outside `left` to `right` is found when its span
                // grows.
                const bool here = open(i, next);
                if (here && !previous)
                    stack.push_back({i, next});
                previous = here;
            }
        }
    }
    return found;
}

} // namespace

TEST(RegionFinderInput, FindsTheSameSpansInTheSameOrderAsAPixelByPixelFill)
{
    // Rows long enough for whole blocks of pixels and a remainder; colours a step or two apart
    // in one byte at a time, so that each byte's difference decides at every threshold.
    std::mt19937 random(1121);
    for (int round = 0; round < 120; ++round) {
        const int width = 1 + int(random() % 90), height = 1 + int(random() % 40);
        const Pixel base{uchar(random()), uchar(random()), uchar(random()), uchar(random())};
        const int step = 1 + int(random() % 6);
        const PaintFlood flood = image(width, height, [&](int, int) {
            Pixel p = base;
            // About a third of the pixels keep the base colour and the rest change in one byte by
            // at most two steps, so areas stay connected at small limits.
            if (random() % 3 != 0) {
                const std::size_t channel = random() % 4;
                p[channel] = uchar(std::clamp(int(p[channel]) + (int(random() % 5) - 2) * step, 0, 255));
            }
            return p;
        });
        const int x0 = int(random() % unsigned(width)), y0 = int(random() % unsigned(height));
        // The limits sit on both sides of a difference: with step 3, limit 2 refuses a difference
        // of 3 and limit 3 takes it. 254 and 255 check the top end.
        for (const int limit : {0, step - 1, step, 2 * step, 254, 255}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", limit " << limit);
            // 255.5 / 255 would pass 1, so the top limit is given as exactly 1.
            const double tolerance = limit >= 255 ? 1.0 : (limit + 0.5) / 255;
            EXPECT_EQ(flood.spans(QPointF(x0, y0), tolerance), spansOneByOne(flood, x0, y0, limit));
        }
    }
}

namespace {

// A comb of spans: even rows hold single-pixel teeth at even columns, odd rows are solid, and a
// last row holds `teeth` teeth. 2,000 columns and 198 rows give 99 × 1,000 + 99 spans.
PaintFlood comb(int teeth)
{
    // The solid odd rows join the teeth into one region, so a search from one tooth reaches the
    // rest while each tooth remains a span of its own. `teeth` can go up to 1,000.
    return image(2000, 199, [teeth](int x, int y) {
        if (y == 198)
            return x % 2 == 0 && x < 2 * teeth ? kA : kB;
        return y % 2 == 1 || x % 2 == 0 ? kA : kB;
    });
}

} // namespace

TEST(RegionFinderInput, OneHundredThousandSpansAndNoMore)
{
    // The other rows give 99,099 spans, so 901 teeth in the last row make exactly 100,000.
    const PaintFlood most = comb(100000 - 99099);
    const std::vector<PaintFlood::Span> spans = most.spans({0, 0}, 0);
    EXPECT_EQ(spans.size(), std::size_t(PaintFlood::spanLimit));
    const QPainterPath region = PaintFlood::outline(spans);
    // Holes turn against their outer loops, so the signed areas add up to the pixel count.
    double area = 0;
    // The shoelace formula gives twice the signed area of a loop. The `%` closes it from the last
    // point to the first; if the loop already ends where it began, that step adds 0.
    for (const QPolygonF& loop : region.toSubpathPolygons())
        for (int i = 0; i < loop.size(); ++i)
            area += loop[i].x() * loop[(i + 1) % loop.size()].y() - loop[(i + 1) % loop.size()].x() * loop[i].y();
    EXPECT_EQ(area / 2, 99 * 1000 + 99 * 2000 + 901);

    const PaintFlood over = comb(100000 - 99099 + 1);
    try {
        over.region({0, 0}, 0);
        ADD_FAILURE() << "the 100,001st span was taken";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("This area is too detailed. Try a higher tolerance."));
    }
}

TEST(RegionFinderInput, AFailedSearchLeavesTheSelectionAsItWas)
{
    FakePaintSession session(2000, 199);
    setSelection(
        session,
        [] {
            QPainterPath path;
            path.addRect(QRectF(5, 5, 20, 20));
            return path;
        }(),
        PaintCombine::replace);
    // Holding the pointer keeps the old object alive, so equal pointers later mean the same
    // selection, not a new one at a reused address.
    const std::shared_ptr<const PaintSelection> before = session.selection();
    const int changes = session.selectionChanges;

    // What the automatic selection's step does: find the region, then add it.
    auto wand = [&session](PaintFlood flood, QPointF seed) {
        // The step runs after `wand` has returned, so it takes copies of the image and the seed.
        // When `region` throws, `setSelection` is not reached, and the session shows the error's
        // text as its message.
        session.enqueue([&session, flood, seed]() -> QCoro::Task<void> {
            const QPainterPath region = flood.region(seed, session.tolerance());
            setSelection(session, region, PaintCombine::add);
            co_return;
        });
    };
    session.setTolerance(0);
    wand(comb(902), {0, 0});
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(session.message(), PaintFlood::detailMessage);
    EXPECT_EQ(session.selection(), before);
    EXPECT_EQ(session.selectionChanges, changes);

    // The chain goes on with the next step: a region is added to the selection.
    wand(corners(), {6, 1});
    ASSERT_TRUE(session.settle());
    ASSERT_TRUE(session.selection());
    EXPECT_NE(session.selection(), before);
    // The top right quadrant ends at y = 4 and the square starts at y = 5, so they do not overlap
    // and their areas add up.
    EXPECT_EQ(session.selection()->region().area(), 400 + 16);
}
