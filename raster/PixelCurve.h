#pragma once

#include <QList>
#include <array>
#include <cmath>
#include <cstdint>

namespace brevant {

// Tone curves: four curves (master, red, green, blue), each empty (identity) or 2 to 64 points
// [x, y] in 0 to 1 with x rising strictly from exactly 0 to exactly 1.
namespace pixelcurve {

using Point = std::array<float, 2>;
using Curve = QList<Point>;
using Curves = QList<Curve>;

inline Curves empty() { return Curves(4); }
inline Curve identity() { return Curve{Point{0.f, 0.f}, Point{1.f, 1.f}}; }

// One curve by the rules above.
inline bool validCurve(const Curve& points)
{
    if (points.isEmpty())
        return true;
    if (points.size() < 2 || points.size() > 64)
        return false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const auto [x, y] = points[i];
        if (!(x >= 0.f && x <= 1.f && y >= 0.f && y <= 1.f))
            return false;
        if (i > 0 && !(x > points[i - 1][0]))
            return false;
    }
    return points.constFirst()[0] == 0.f && points.constLast()[0] == 1.f;
}

inline bool valid(const Curves& curves)
{
    if (curves.size() != 4)
        return false;
    for (const Curve& curve : curves) {
        if (!validCurve(curve))
            return false;
    }
    return true;
}

// The curve's value at x: monotone cubic Hermite with harmonic-mean tangents, which drop to 0
// at turning points so a monotone curve does not overshoot between its points.
inline float sample(const Curve& points, float x)
{
    if (points.isEmpty())
        return x;
    qsizetype k = 0;
    while (k < points.size() && !(points[k][0] >= x))
        ++k;
    if (k == points.size())
        return points.constLast()[1];
    if (k == 0)
        return points[0][1];
    const float x0 = points[k - 1][0], y0 = points[k - 1][1];
    const float x1 = points[k][0], y1 = points[k][1];
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float h = dy / dx;
    float m0 = h;
    if (k > 1) {
        const float r = (y0 - points[k - 2][1]) / (x0 - points[k - 2][0]);
        m0 = h * r > 0.f ? 2.f * h * r / (h + r) : 0.f;
    }
    float m1 = h;
    if (k < points.size() - 1) {
        const float o = (points[k + 1][1] - y1) / (points[k + 1][0] - x1);
        m1 = h * o > 0.f ? 2.f * h * o / (h + o) : 0.f;
    }
    const float t = (x - x0) / dx;
    const float y = y0 + t * t * (3.f - 2.f * t) * dy + t * (1.f - t) * dx * (m0 * (1.f - t) - m1 * t);
    return y < 0.f ? 0.f : (y > 1.f ? 1.f : y);
}

// The 256-entry lookup of a tone layer's levels and curves: red in bits 0 to 7, green in 8 to
// 15, blue in 16 to 23. A curve that is missing or breaks the rules (a panel edit is not
// validated as an archive is) counts as empty.
inline std::array<std::uint32_t, 256> table(const Curves* curves, float shadows, float highlights, float midpoint)
{
    std::array<Curve, 4> use;
    if (curves) {
        for (qsizetype i = 0; i < 4 && i < curves->size(); ++i) {
            if (validCurve(curves->at(i)))
                use[size_t(i)] = curves->at(i);
        }
    }
    const auto level = [](float v) { return std::uint32_t(std::lround(v * 255.f)); };
    std::array<std::uint32_t, 256> entries{};
    for (int i = 0; i < 256; ++i) {
        float e = (float(i) / 255.f - shadows) / (highlights - shadows);
        if (std::isnan(e))
            e = 1.f;
        e = e < 0.f ? 0.f : (e > 1.f ? 1.f : e);
        const float m = e + 4.f * midpoint * e * (1.f - e);
        const float f = sample(use[0], m);
        entries[size_t(i)] = level(sample(use[1], f)) | level(sample(use[2], f)) << 8 | level(sample(use[3], f)) << 16;
    }
    return entries;
}

} // namespace pixelcurve
} // namespace brevant
