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
constexpr int kMostColumns = 8;
// Cells hold at most this many times the outline's segments between them.
constexpr qsizetype kMostCopies = 24;

struct Segment {
    bool curve = false;
    QPointF p[4]; // from, then the curve's two controls and its end, or the line's end at p[1]
    double top = 0, bottom = 0, left = 0;
};

Segment line(QPointF from, QPointF to)
{
    Segment s;
    s.p[0] = from;
    s.p[1] = to;
    s.top = std::min(from.y(), to.y());
    s.bottom = std::max(from.y(), to.y());
    s.left = std::min(from.x(), to.x());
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
    s.left = std::min({from.x(), c1.x(), c2.x(), to.x()});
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
        || !(m_bounds.height() > 0) || !std::isfinite(m_bounds.height()) || !(m_bounds.width() > 0)
        || !std::isfinite(m_bounds.width()))
        return;
    const std::vector<std::vector<Segment>> loops = subpaths(path);
    if (loops.empty())
        return;
    const int count = std::clamp(elements / kElementsPerBand, 1, kMostBands);
    m_top = m_bounds.top();
    m_height = m_bounds.height() / count;
    // Columns about four bands wide: a cell leaves out what lies wholly right of it too.
    m_columns = std::isfinite(m_bounds.width()) ? std::clamp(int(m_bounds.width() / (4 * m_height)), 1, kMostColumns)
                                                : 1;
    m_left = m_bounds.left();
    m_width = m_bounds.width() / m_columns;
    // A cell keeps what comes near it, so that rounding in finding a point's cell never
    // leaves out a segment that reaches the point's row left of it.
    const double scale =
        std::abs(m_bounds.top()) + std::abs(m_bounds.bottom()) + std::abs(m_bounds.left()) + std::abs(m_bounds.right());
    const double margin = m_height * 1e-3 + 1e-9 * scale;
    const double marginX = m_width * 1e-3 + 1e-9 * scale;
    // The test counts crossings left of the point and passes over level lines; a detour
    // along rows to a column right of everything and down it crosses nothing.
    const double far = m_bounds.right() + 1 + marginX;
    const auto detour = [far](QPainterPath& cell, QPointF to) {
        const QPointF from = cell.currentPosition();
        if (from == to)
            return;
        cell.lineTo(far, from.y());
        cell.lineTo(far, to.y());
        cell.lineTo(to);
    };
    // Each segment goes to the cells it can count in, so the work grows with the outline.
    const auto bandOf = [&](double y) {
        return int(std::clamp(std::floor((y - m_top) / m_height), 0.0, double(count - 1)));
    };
    const auto columnOf = [&](double x) {
        return int(std::clamp(std::floor((x - m_left) / m_width), 0.0, double(m_columns - 1)));
    };
    // Tall segments far left come into many cells: an outline that would fill too many
    // (only paths from elsewhere do) is tested whole.
    qsizetype copies = 0;
    for (const std::vector<Segment>& loop : loops)
        for (const Segment& s : loop)
            copies += qsizetype(bandOf(s.bottom + margin) - bandOf(s.top - margin) + 1)
                      * (m_columns - columnOf(s.left - marginX));
    if (copies > kMostCopies * qsizetype(elements) + 65536)
        return;
    m_cells.resize(size_t(count) * size_t(m_columns));
    for (QPainterPath& cell : m_cells) {
        cell.setFillRule(path.fillRule());
        // A line there and back over the whole box: it adds nothing to any winding and
        // gives the cell the outline's box, so the test's quick reject is the same.
        cell.moveTo(m_bounds.topLeft());
        cell.lineTo(m_bounds.bottomRight());
    }
    std::vector<QPointF> starts(m_cells.size());
    std::vector<char> open(m_cells.size(), 0);
    std::vector<size_t> touched;
    const auto closeLoop = [&] {
        // Back to where the cell's part of the loop began, so its closing line is empty.
        for (size_t c : touched) {
            detour(m_cells[c], starts[c]);
            open[c] = 0;
        }
        touched.clear();
    };
    for (const std::vector<Segment>& loop : loops) {
        for (const Segment& s : loop) {
            const int firstColumn = columnOf(s.left - marginX);
            for (int b = bandOf(s.top - margin), last = bandOf(s.bottom + margin); b <= last; ++b) {
                if (s.bottom < m_top + b * m_height - margin || s.top > m_top + (b + 1) * m_height + margin)
                    continue;
                for (int c = firstColumn; c < m_columns; ++c) {
                    // Wholly right of the cell, a segment crosses no row there left of a point.
                    if (s.left > m_left + (c + 1) * m_width + marginX)
                        continue;
                    const size_t at = size_t(b) * size_t(m_columns) + size_t(c);
                    QPainterPath& cell = m_cells[at];
                    if (!open[at]) {
                        cell.moveTo(s.p[0]);
                        starts[at] = s.p[0];
                        open[at] = 1;
                        touched.push_back(at);
                    } else {
                        detour(cell, s.p[0]);
                    }
                    if (s.curve)
                        cell.cubicTo(s.p[1], s.p[2], s.p[3]);
                    else
                        cell.lineTo(s.p[1]);
                }
            }
        }
        closeLoop();
    }
}

bool BandedPath::contains(QPointF point) const
{
    if (m_cells.empty())
        return m_whole.contains(point);
    if (!m_bounds.contains(point))
        return false;
    const int rows = int(m_cells.size()) / m_columns;
    const double band = std::clamp(std::floor((point.y() - m_top) / m_height), 0.0, double(rows - 1));
    const double column = std::clamp(std::floor((point.x() - m_left) / m_width), 0.0, double(m_columns - 1));
    return m_cells[size_t(band) * size_t(m_columns) + size_t(column)].contains(point);
}

} // namespace brevant
