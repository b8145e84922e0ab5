#pragma once

// potrace as the independent tracer the image tracer is held to (tests and benchmarks
// only; the application never links it), and the pixel error both are measured by:
// each outline filled even-odd at pixel centres, against the ink it was traced from.
#include "vector/ImageTracer.h"
#include "vector/VectorPath.h"

#include <QImage>
#include <QPointF>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include <potracelib.h>

namespace brevant::tracepeer {

// One flag per pixel, top row first.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;
    bool at(int x, int y) const { return ink[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

// The mono style's ink of a premultiplied RGBA bitmap: opaque (alpha byte above 38), not
// near-white, darker than the threshold.
inline Mask inkOf(const QImage& bitmap, double threshold = 0.5)
{
    const QImage rgba = bitmap.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Mask mask{rgba.width(), rgba.height(), std::vector<std::uint8_t>(size_t(rgba.width()) * size_t(rgba.height()))};
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar* p = row + size_t(x) * 4;
            if (p[3] <= 38)
                continue;
            const double a = p[3] / 255.0;
            const double r = std::min(p[0] / a, 255.0), g = std::min(p[1] / a, 255.0), b = std::min(p[2] / a, 255.0);
            if (std::min({r, g, b}) > 242)
                continue;
            if ((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 < threshold)
                mask.ink[size_t(y) * size_t(rgba.width()) + size_t(x)] = 1;
        }
    }
    return mask;
}

using Polyline = std::vector<QPointF>; // closed: the last point joins the first

inline void addCubic(Polyline& line, QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    constexpr int steps = 16;
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        line.push_back(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
    }
}

// The closed outlines of path data, curves flattened.
inline std::vector<Polyline> outlinesOf(const QString& pathText)
{
    std::vector<Polyline> lines;
    QPointF current;
    for (const VectorPath::Element& e : VectorPath::parse(pathText)->elements()) {
        switch (e.kind) {
        case VectorPath::Element::Kind::move:
            lines.push_back({e.points[0]});
            current = e.points[0];
            break;
        case VectorPath::Element::Kind::line:
            lines.back().push_back(e.points[0]);
            current = e.points[0];
            break;
        case VectorPath::Element::Kind::quad:
            addCubic(lines.back(), current, current + 2.0 / 3 * (e.points[0] - current),
                     e.points[1] + 2.0 / 3 * (e.points[0] - e.points[1]), e.points[1]);
            current = e.points[1];
            break;
        case VectorPath::Element::Kind::cubic:
            addCubic(lines.back(), current, e.points[0], e.points[1], e.points[2]);
            current = e.points[2];
            break;
        case VectorPath::Element::Kind::close: break;
        }
    }
    return lines;
}

inline std::vector<Polyline> outlinesOf(const TraceResult& result)
{
    std::vector<Polyline> lines;
    for (const TracedShape& shape : result.shapes)
        for (Polyline& line : outlinesOf(shape.path))
            lines.push_back(std::move(line));
    return lines;
}

// Pixels whose centre lies inside an odd number of outlines.
inline Mask rasterise(const std::vector<Polyline>& lines, int width, int height)
{
    Mask mask{width, height, std::vector<std::uint8_t>(size_t(width) * size_t(height))};
    std::vector<std::vector<double>> crossings(static_cast<size_t>(height));
    for (const Polyline& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) {
            const QPointF a = line[i], b = line[(i + 1) % line.size()];
            if (a.y() == b.y())
                continue;
            const double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
            // Rows whose centre y + 0.5 lies in [lo, hi).
            const int first = std::max(0, int(std::ceil(lo - 0.5)));
            const int last = std::min(height - 1, int(std::ceil(hi - 0.5)) - 1);
            for (int y = first; y <= last; ++y) {
                const double c = y + 0.5;
                crossings[size_t(y)].push_back(a.x() + (c - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        std::vector<double>& xs = crossings[size_t(y)];
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Pixels whose centre x + 0.5 lies in [xs[i], xs[i + 1]).
            const int from = std::max(0, int(std::ceil(xs[i] - 0.5)));
            const int to = std::min(width - 1, int(std::ceil(xs[i + 1] - 0.5)) - 1);
            for (int x = from; x <= to; ++x)
                mask.ink[size_t(y) * size_t(width) + size_t(x)] = 1;
        }
    }
    return mask;
}

inline long long differingPixels(const Mask& a, const Mask& b)
{
    long long count = 0;
    for (size_t i = 0; i < a.ink.size(); ++i)
        count += (a.ink[i] != 0) != (b.ink[i] != 0);
    return count;
}

// potrace's bitmap of a mask: one bit a pixel, the leftmost in the highest bit.
class PotraceBitmap {
public:
    explicit PotraceBitmap(const Mask& mask) { pack(mask); }

    void pack(const Mask& mask)
    {
        const int words = (mask.width + bits - 1) / bits;
        m_words.assign(size_t(words) * size_t(mask.height), 0);
        for (int y = 0; y < mask.height; ++y) {
            const std::uint8_t* row = mask.ink.data() + size_t(y) * size_t(mask.width);
            potrace_word* line = m_words.data() + size_t(y) * size_t(words);
            for (int x = 0; x < mask.width; ++x)
                if (row[x])
                    line[x / bits] |= potrace_word(1) << (bits - 1 - x % bits);
        }
        m_bitmap = {mask.width, mask.height, words, m_words.data()};
    }
    const potrace_bitmap_t* get() const { return &m_bitmap; }

private:
    static constexpr int bits = int(sizeof(potrace_word) * CHAR_BIT);
    std::vector<potrace_word> m_words;
    potrace_bitmap_t m_bitmap{};
};

// potrace's outlines of a mask with the given corner threshold (potrace's own default
// parameters otherwise), in the mask's pixel space: potrace's row y is the mask's row y.
inline std::vector<Polyline> potraceOutlines(const Mask& mask, double alphaMax = 1.0)
{
    const PotraceBitmap bitmap(mask);
    potrace_param_t* param = potrace_param_default();
    param->alphamax = alphaMax;
    potrace_state_t* state = potrace_trace(param, bitmap.get());
    potrace_param_free(param);
    std::vector<Polyline> lines;
    if (!state || state->status != POTRACE_STATUS_OK) {
        potrace_state_free(state);
        return lines;
    }
    for (const potrace_path_t* path = state->plist; path; path = path->next) {
        const potrace_curve_t& curve = path->curve;
        if (curve.n == 0)
            continue;
        auto point = [](const potrace_dpoint_t& p) { return QPointF(p.x, p.y); };
        Polyline line{point(curve.c[curve.n - 1][2])};
        for (int i = 0; i < curve.n; ++i) {
            if (curve.tag[i] == POTRACE_CORNER) {
                line.push_back(point(curve.c[i][1]));
                line.push_back(point(curve.c[i][2]));
            } else {
                addCubic(line, line.back(), point(curve.c[i][0]), point(curve.c[i][1]), point(curve.c[i][2]));
            }
        }
        lines.push_back(std::move(line));
    }
    potrace_state_free(state);
    return lines;
}

// The number of segments of potrace's outlines: its anchors, as pointCount counts ours.
inline long long potraceSegments(const Mask& mask, double alphaMax = 1.0)
{
    const PotraceBitmap bitmap(mask);
    potrace_param_t* param = potrace_param_default();
    param->alphamax = alphaMax;
    potrace_state_t* state = potrace_trace(param, bitmap.get());
    potrace_param_free(param);
    long long count = 0;
    if (state && state->status == POTRACE_STATUS_OK)
        for (const potrace_path_t* path = state->plist; path; path = path->next)
            for (int i = 0; i < path->curve.n; ++i)
                count += path->curve.tag[i] == POTRACE_CORNER ? 2 : 1;
    potrace_state_free(state);
    return count;
}

} // namespace brevant::tracepeer
