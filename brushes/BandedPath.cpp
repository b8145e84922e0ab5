#include "brushes/BandedPath.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Outlines with fewer elements than this are tested whole.
constexpr int kSplitFrom = 96;
// About this many elements per band, in at most this many bands.
constexpr int kElementsPerBand = 24;
constexpr int kMostBands = 512;

struct Segment {
    bool curve = false;
    QPointF p[4]; // from, then the curve's two controls and its end, or the line's end at p[1]
    double top = 0, bottom = 0;
};

Segment line(QPointF from, QPointF to)
{
    Segment s;
    s.p[0] = from;
    s.p[1] = to;
    s.top = std::min(from.y(), to.y());
    s.bottom = std::max(from.y(), to.y());
    return s;
}

Segment cubic(QPointF from, QPointF c1, QPointF c2, QPointF to)
{
    Segment s;
    s.curve = true;
    s.p[0] = from;
    s.p[1] = c1;
    s.p[2] = c2;
    s.p[3] = to;
    s.top = std::min({from.y(), c1.y(), c2.y(), to.y()});
    s.bottom = std::max({from.y(), c1.y(), c2.y(), to.y()});
    return s;
}

// The subpaths as the point test walks them: every subpath closed by a line back to its
// start, written or not; none when a coordinate is not finite.
std::vector<std::vector<Segment>> subpaths(const QPainterPath& path)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (!std::isfinite(e.x) || !std::isfinite(e.y))
            return {};
    }
    std::vector<std::vector<Segment>> out;
    QPointF last, start;
    const auto close = [&] {
        if (!out.empty())
            out.back().push_back(line(last, start));
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            close();
            out.emplace_back();
            start = last = QPointF(e);
            break;
        case QPainterPath::LineToElement:
            if (out.empty())
                out.emplace_back();
            out.back().push_back(line(last, QPointF(e)));
            last = QPointF(e);
            break;
        case QPainterPath::CurveToElement: {
            if (out.empty() || i + 2 >= path.elementCount())
                return {};
            const QPointF to(path.elementAt(i + 2));
            out.back().push_back(cubic(last, QPointF(e), QPointF(path.elementAt(i + 1)), to));
            last = to;
            i += 2;
            break;
        }
        default: break;
        }
    }
    close();
    return out;
}

} // namespace

BandedPath::BandedPath(const QPainterPath& path) : m_whole(path), m_bounds(path.controlPointRect())
{
    const int elements = path.elementCount();
    if (elements < kSplitFrom || !std::isfinite(m_bounds.top()) || !std::isfinite(m_bounds.bottom())
        || !(m_bounds.height() > 0) || !std::isfinite(m_bounds.height()))
        return;
    const std::vector<std::vector<Segment>> loops = subpaths(path);
    if (loops.empty())
        return;
    const int count = std::clamp(elements / kElementsPerBand, 1, kMostBands);
    m_top = m_bounds.top();
    m_height = m_bounds.height() / count;
    // A band keeps what comes near it, so that rounding in finding a point's band never
    // leaves out a segment that reaches the point's row.
    const double margin = m_height * 1e-3 + 1e-9 * (std::abs(m_bounds.top()) + std::abs(m_bounds.bottom()));
    m_bands.resize(size_t(count));
    for (QPainterPath& band : m_bands) {
        band.setFillRule(path.fillRule());
        // A line there and back over the whole box: it adds nothing to any winding and
        // gives the band the outline's box, so the test's quick reject is the same.
        band.moveTo(m_bounds.topLeft());
        band.lineTo(m_bounds.bottomRight());
    }
    // Each segment goes to the bands it comes near, so the work grows with the outline.
    const auto bandOf = [&](double y) {
        return int(std::clamp(std::floor((y - m_top) / m_height), 0.0, double(count - 1)));
    };
    std::vector<char> open(size_t(count), 0);
    std::vector<int> touched;
    for (const std::vector<Segment>& loop : loops) {
        for (int b : touched)
            open[size_t(b)] = 0;
        touched.clear();
        for (const Segment& s : loop) {
            for (int b = bandOf(s.top - margin), last = bandOf(s.bottom + margin); b <= last; ++b) {
                const double top = m_top + b * m_height - margin;
                const double bottom = m_top + (b + 1) * m_height + margin;
                if (s.bottom < top || s.top > bottom)
                    continue;
                QPainterPath& band = m_bands[size_t(b)];
                // The segments left out since the last one kept lie wholly above the band
                // or wholly below it (they join end to end), so the straight line over
                // them does too and crosses no row of it; so does the closing line.
                if (!open[size_t(b)]) {
                    band.moveTo(s.p[0]);
                    open[size_t(b)] = 1;
                    touched.push_back(b);
                } else if (band.currentPosition() != s.p[0]) {
                    band.lineTo(s.p[0]);
                }
                if (s.curve)
                    band.cubicTo(s.p[1], s.p[2], s.p[3]);
                else
                    band.lineTo(s.p[1]);
            }
        }
    }
}

bool BandedPath::contains(QPointF point) const
{
    if (m_bands.empty())
        return m_whole.contains(point);
    if (!m_bounds.contains(point))
        return false;
    const double at = std::floor((point.y() - m_top) / m_height);
    const size_t band = size_t(std::clamp(at, 0.0, double(m_bands.size() - 1)));
    return m_bands[band].contains(point);
}

} // namespace brevant
