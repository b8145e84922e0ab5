/*
 * Holds the perspective and bulge warps to double-precision references built here from the
 * geometry alone. Each reference walks the output pixels, maps every centre back into the source
 * and reads it through one shared bilinear function, so a wrong mapping shows up as a byte
 * difference. The other tests pin down what the references do not state directly: amount zero
 * changes nothing, the sign decides which side narrows, and a bulge leaves the pixels beyond its
 * disc alone. The helpers index bytes directly and rely on four bytes per pixel with alpha last.
 */
#include "raster/PixelWarp.h"

#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace brevant;

namespace {

// Premultiplied pixels of every alpha, smooth enough that a half-pixel error in the mapping
// shows as more than rounding.
QImage generated(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    // Between 0.05 and 0.149 radians a pixel, so one wave spans roughly 42 to 126 pixels. Taking
    // the engine's numbers by remainder, not through a distribution, keeps the draws equal across
    // standard libraries.
    const double fx = 0.05 + (random() % 100) / 1000.0, fy = 0.05 + (random() % 100) / 1000.0;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int alpha = random() % 7 == 0 ? int(random() % 256) : 255;
            const double wave = 0.5 + 0.5 * std::sin(x * fx) * std::cos(y * fy);
            // No channel may exceed alpha in a premultiplied pixel. The wave lies within 0 to 1,
            // and the remainder by alpha + 1 gives 0 to alpha, which also avoids dividing by zero
            // at alpha 0.
            const int colour[3] = {int(wave * alpha), int((1 - wave) * alpha), int(random() % (alpha + 1))};
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = uchar(colour[c]);
            row[4 * x + 3] = uchar(alpha);
        }
    }
    return image;
}

// Bilinear reading written from the description: pixel (i, j) is the sample at its centre
// (i + 0.5, j + 0.5), and beyond the image every sample is transparent.
std::array<double, 4> bilinear(const QImage& image, double x, double y)
{
    const auto texel = [&](int i, int j) -> std::array<double, 4> {
        if (i < 0 || j < 0 || i >= image.width() || j >= image.height())
            return {0, 0, 0, 0};
        const uchar* p = image.constScanLine(j) + 4 * i;
        return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
    };
    // Moves from centre positions to indices: x = 0.5 gives u = 0 and reads pixel 0 alone, while x
    // = 0 gives u = -0.5 and mixes pixel -1, which is transparent, with pixel 0 by halves.
    const double u = x - 0.5, v = y - 0.5;
    // A plain cast would round -0.5 to 0 and make the weight negative; floor gives -1 and a weight
    // of 0.5.
    const int i = int(std::floor(u)), j = int(std::floor(v));
    const double a = u - i, b = v - j;
    std::array<double, 4> out{};
    const auto p00 = texel(i, j), p10 = texel(i + 1, j), p01 = texel(i, j + 1), p11 = texel(i + 1, j + 1);
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = (1 - a) * (1 - b) * p00[size_t(c)] + a * (1 - b) * p10[size_t(c)]
                         + (1 - a) * b * p01[size_t(c)] + a * b * p11[size_t(c)];
    return out;
}

// The projective map from the output quad back to the source rectangle, by solving the eight
// equations of four point pairs (Gaussian elimination with pivoting).
std::array<double, 9> homography(const std::array<QPointF, 4>& from, const std::array<QPointF, 4>& to)
{
    // Eight unknowns with the ninth fixed at 1; the last column is the right-hand side. X = (h0 x
    // + h1 y + h2) / (h6 x + h7 y + 1), multiplied out, gives the first row of each pair, and Y
    // the second.
    double m[8][9] = {};
    for (int k = 0; k < 4; ++k) {
        const double x = from[size_t(k)].x(), y = from[size_t(k)].y();
        const double X = to[size_t(k)].x(), Y = to[size_t(k)].y();
        const double rowX[9] = {x, y, 1, 0, 0, 0, -X * x, -X * y, X};
        const double rowY[9] = {0, 0, 0, x, y, 1, -Y * x, -Y * y, Y};
        std::memcpy(m[2 * k], rowX, sizeof rowX);
        std::memcpy(m[2 * k + 1], rowY, sizeof rowY);
    }
    for (int col = 0; col < 8; ++col) {
        // Without the row exchange, amount 0 would divide by zero at once: the first point is then
        // (0, 0), whose row starts with 0.
        int pivot = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                pivot = r;
        for (int c = 0; c < 9; ++c)
            std::swap(m[col][c], m[pivot][c]);
        // Clears the column above the pivot as well as below it, so the matrix ends up diagonal
        // and needs no back substitution.
        for (int r = 0; r < 8; ++r) {
            if (r == col)
                continue;
            // Taken before the inner loop, whose first step overwrites m[r][col].
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 9; ++c)
                m[r][c] -= f * m[col][c];
        }
    }
    std::array<double, 9> h{};
    for (int k = 0; k < 8; ++k)
        h[size_t(k)] = m[k][8] / m[k][k];
    h[8] = 1;
    return h;
}

QImage referencePerspective(const QImage& source, double amount)
{
    // The clamp keeps |d| within 0.375 w, so the narrower edge is still a quarter of the width and
    // the quad cannot collapse into a triangle.
    const double w = source.width(), h = source.height(), d = std::clamp(amount, -0.75, 0.75) * w * 0.5;
    // Points are paired by index, so both lists run from the top left corner clockwise.
    const auto back = homography({QPointF(d, 0), QPointF(w - d, 0), QPointF(w + d, h), QPointF(-d, h)},
                                 {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)});
    QImage out(source.size(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // The divisor runs linearly from 1 at the top edge to (w + 2d) / (w - 2d) at the
            // bottom, between 1/7 and 7 under the clamp, so it does not reach zero inside the
            // image.
            const double q = back[6] * px + back[7] * py + back[8];
            const auto value = bilinear(source, (back[0] * px + back[1] * py + back[2]) / q,
                                        (back[3] * px + back[4] * py + back[5]) / q);
            for (int c = 0; c < 4; ++c)
                out.scanLine(y)[4 * x + c] = uchar(std::lround(value[size_t(c)]));
        }
    return out;
}

QImage referenceBulge(const QImage& source, double amount)
{
    const double s = std::clamp(amount, -0.75, 0.75);
    const double cx = source.width() / 2.0, cy = source.height() / 2.0;
    // Half the shorter side, so the disc touches two opposite edges and does not leave the image.
    const double r = std::min(source.width(), source.height()) / 2.0;
    QImage out(source.size(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const double px = x + 0.5 - cx, py = y + 0.5 - cy, d = std::hypot(px, py);
            // With s = 0.5 the centre scale is 0.5, reading from half the distance and so
            // magnifying twofold; at d = r / 2 it is 1 - 0.5 × 0.5625 = 0.71875. It reaches 1 at
            // the rim, where the untouched surroundings take over without a step.
            const double scale = d < r ? 1 - s * std::pow(1 - (d / r) * (d / r), 2) : 1;
            const auto value = bilinear(source, cx + px * scale, cy + py * scale);
            for (int c = 0; c < 4; ++c)
                out.scanLine(y)[4 * x + c] = uchar(std::lround(value[size_t(c)]));
        }
    return out;
}

// The largest difference of one byte, and the share of bytes that differ at all.
std::pair<int, double> difference(const QImage& a, const QImage& b)
{
    // Walks the size of the first image and reads the second at the same places, so callers must
    // have checked that the sizes agree. Empty images would give 0 / 0 as the share.
    int worst = 0;
    qint64 differing = 0, total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 4; ++i) {
            const int delta = std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i]));
            worst = std::max(worst, delta);
            differing += delta != 0;
            ++total;
        }
    return {worst, double(differing) / double(total)};
}

bool premultipliedValid(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const uchar* p = image.constScanLine(y) + 4 * x;
            // Rounding colour and alpha separately could push a channel above its alpha, which
            // later blending would show as too bright a pixel.
            if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3])
                return false;
        }
    return true;
}

} // namespace

TEST(PixelWarp, BothWarpsAgreeWithAPlainInverseMapping)
{
    struct Case {
        int width, height;
        double amount;
    };
    // The amounts 2 and -1 lie beyond the limit and must give the result of 0.75 and -0.75, as the
    // references clamp too.
    const std::vector<Case> cases{{120, 80, 0.5}, {80, 120, -0.5}, {97, 61, 0.25}, {64, 64, -0.1}, {150, 40, 0.75},
                                  {33, 90, 2},    {50, 50, -1},    {1, 7, 0.5},    {200, 130, 0.1}};
    unsigned seed = 5;
    for (const Case& c : cases) {
        const QImage source = generated(c.width, c.height, seed++);
        const QImage perspective = pixelwarp::perspective(source, c.amount);
        const QImage bulge = pixelwarp::bulge(source, c.amount);
        ASSERT_EQ(perspective.size(), source.size());
        ASSERT_EQ(bulge.size(), source.size());
        // Single-precision weights against double: a byte apart at most, and rarely.
        for (const auto& [name, got, expected] :
             {std::tuple{"perspective", perspective, referencePerspective(source, c.amount)},
              std::tuple{"bulge", bulge, referenceBulge(source, c.amount)}}) {
            const auto [worst, share] = difference(got, expected);
            EXPECT_LE(worst, 1) << name << " " << c.width << "×" << c.height << " at " << c.amount;
            // On the 1×7 image there are 28 bytes, so a single differing one is already 3.6 % and
            // fails: that case has to match exactly.
            EXPECT_LT(share, 0.01) << name << " " << c.width << "×" << c.height << " at " << c.amount;
            EXPECT_TRUE(premultipliedValid(got)) << name;
        }
    }
}

TEST(PixelWarp, AmountZeroGivesTheImageBack)
{
    for (const QSize size : {QSize(90, 70), QSize(1, 1), QSize(255, 3)}) {
        const QImage source = generated(size.width(), size.height(), 11);
        // Compared whole, without the one-byte allowance the references get.
        EXPECT_EQ(pixelwarp::perspective(source, 0), source) << size.width();
        EXPECT_EQ(pixelwarp::bulge(source, 0), source) << size.width();
    }
}

TEST(PixelWarp, PerspectivePullsTheTopInAndPushesTheBottomOut)
{
    // An opaque image: after a positive amount the top row is covered only between d and
    // w − d, the bottom row everywhere; a negative amount is the other way round.
    QImage source(200, 100, QImage::Format_RGBA8888_Premultiplied);
    source.fill(QColor(255, 255, 255));
    const QImage in = pixelwarp::perspective(source, 0.5); // d = 50
    const auto alpha = [](const QImage& image, int x, int y) { return image.constScanLine(y)[4 * x + 3]; };
    // The top edge runs from 50 to 150. Columns 48 and 52 stand a little to each side of its left
    // end, clear of the blended pixel between.
    EXPECT_EQ(alpha(in, 10, 0), 0);
    EXPECT_EQ(alpha(in, 48, 0), 0);
    EXPECT_EQ(alpha(in, 52, 0), 255);
    EXPECT_EQ(alpha(in, 147, 0), 255);
    EXPECT_EQ(alpha(in, 151, 0), 0);
    // The near side is magnified threefold: its edge fades over a pixel and a half.
    EXPECT_GT(alpha(in, 0, 99), 0);
    // The source height read is 3y / (1 + 2y / 100) at the pixel centre. Row 97 gives 292.5 / 2.95
    // ≈ 99.15, still between two opaque rows; row 99 gives about 99.83 and mixes in a third of the
    // transparent row below.
    EXPECT_EQ(alpha(in, 0, 97), 255);
    EXPECT_EQ(alpha(in, 199, 97), 255);
    const QImage out = pixelwarp::perspective(source, -0.5);
    // The top is now the magnified side, so row 0 fades and the check goes two rows further in.
    EXPECT_EQ(alpha(out, 0, 2), 255);
    EXPECT_EQ(alpha(out, 48, 99), 0);
    EXPECT_EQ(alpha(out, 100, 99), 255);
}

TEST(PixelWarp, ABulgeMovesACheckerboardOutwardWithinItsRadiusOnly)
{
    constexpr int w = 160, h = 120, square = 6;
    QImage board(w, h, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uchar v = ((x / square + y / square) % 2) ? 255 : 0;
            uchar* p = board.scanLine(y) + 4 * x;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    const double cx = w / 2.0, cy = h / 2.0, r = h / 2.0;
    // The edges between squares along the row through the centre, right of the centre.
    const auto edges = [&](const QImage& image) {
        std::vector<double> found;
        const int y = h / 2;
        for (int x = w / 2; x + 1 < w; ++x) {
            const int a = image.constScanLine(y)[4 * x], b = image.constScanLine(y)[4 * (x + 1)];
            // Interpolation turns warped edges grey, so an edge is where the value crosses the
            // middle. Positions are whole pixels from the centre: the change between columns 83
            // and 84 is recorded as 4.
            if ((a < 128) != (b < 128))
                found.push_back(x + 1 - cx);
        }
        return found;
    };
    const std::vector<double> before = edges(board);
    for (const double amount : {0.5, -0.5}) {
        const QImage warped = pixelwarp::bulge(board, amount);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) >= r) {
                    ASSERT_EQ(std::memcmp(warped.constScanLine(y) + 4 * x, board.constScanLine(y) + 4 * x, 4), 0)
                        << amount << " at " << x << "," << y;
                }
        // The disc maps onto itself in order, so edge i stays edge i: inside the radius a
        // swell moves it outwards and a pinch inwards; beyond the radius it stays.
        const std::vector<double> after = edges(warped);
        // Stops here on a mismatch, since the loop below pairs the edges by index.
        ASSERT_EQ(after.size(), before.size()) << amount;
        for (size_t i = 0; i < before.size(); ++i) {
            // Near the rim the shift is below a pixel.
            if (before[i] < 0.8 * r) {
                // For a pinch this also holds when an edge has not moved at all, which is why the
                // next check asks for a real shift.
                EXPECT_EQ(after[i] > before[i], amount > 0) << amount << " edge " << i;
                EXPECT_NE(after[i], before[i]) << amount << " edge " << i;
            } else if (before[i] < r) {
                EXPECT_TRUE(amount > 0 ? after[i] >= before[i] : after[i] <= before[i]) << amount << " edge " << i;
                // Swelling must not carry an edge over the rim. The last one inside lies at 58 and
                // the next at 64, so none falls on the radius of 60 itself.
                EXPECT_LT(after[i], r) << amount << " edge " << i;
            } else if (before[i] > r) {
                EXPECT_EQ(after[i], before[i]) << amount << " edge " << i;
            }
        }
    }
}
