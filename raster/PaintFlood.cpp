#include "raster/PaintFlood.h"

#include "core/BrevantError.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace brevant {

namespace {

// The largest byte difference a matching pixel may have, or −1 when nothing matches (a
// negative or NaN tolerance).
int threshold(double tolerance)
{
    const double scaled = tolerance * 255;
    if (scaled >= 255)
        return 255;
    if (scaled > -1)
        return int(scaled); // toward zero
    return -1;
}

} // namespace

std::vector<PaintFlood::Span> PaintFlood::spans(QPointF seed, double tolerance) const
{
    // Checked before any cast: truncating a non-finite or huge coordinate is undefined.
    const double sx = std::trunc(seed.x()), sy = std::trunc(seed.y());
    if (width <= 0 || height <= 0 || !(sx >= 0 && sx < width) || !(sy >= 0 && sy < height))
        return {};
    // In 64 bits: width × height × 4 passes the range of int for sides above 46,340.
    if (qint64(width) * qint64(height) * 4 != qint64(bytes.size()))
        return {};
    const int limit = threshold(tolerance);
    if (limit < 0)
        return {};

    const int x0 = int(sx), y0 = int(sy);
    const auto* pixels = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 w = width;
    uchar reference[4];
    std::memcpy(reference, pixels + (y0 * w + x0) * 4, 4);
    std::uint32_t referenceWord;
    std::memcpy(&referenceWord, reference, 4);

    auto matches = [&](qint64 index) {
        const uchar* p = pixels + index * 4;
        if (limit >= 255)
            return true;
        if (limit == 0) {
            std::uint32_t word;
            std::memcpy(&word, p, 4);
            return word == referenceWord;
        }
        return std::abs(int(p[0]) - reference[0]) <= limit && std::abs(int(p[1]) - reference[1]) <= limit
               && std::abs(int(p[2]) - reference[2]) <= limit && std::abs(int(p[3]) - reference[3]) <= limit;
    };

    std::vector<uchar> visited(std::size_t(w * height), 0);
    auto open = [&](qint64 index) { return !visited[std::size_t(index)] && matches(index); };

    std::vector<Span> found;
    struct Point {
        int x;
        int y;
    };
    std::vector<Point> stack{{x0, y0}};
    while (!stack.empty()) {
        const Point at = stack.back();
        stack.pop_back();
        const qint64 row = at.y * w;
        if (!open(row + at.x))
            continue;
        int left = at.x, right = at.x;
        while (left > 0 && open(row + left - 1))
            --left;
        while (right < width - 1 && open(row + right + 1))
            ++right;
        std::memset(visited.data() + row + left, 1, std::size_t(right - left + 1));
        found.push_back({left, right, at.y});
        if (found.size() > std::size_t(spanLimit))
            throw BrevantError(detailMessage);
        // Only the span's own columns: a pixel touching it diagonally is not reached from it.
        for (const int next : {at.y - 1, at.y + 1}) {
            if (next < 0 || next >= height)
                continue;
            const qint64 base = next * w;
            bool previous = false;
            for (int x = left; x <= right; ++x) {
                const bool here = open(base + x);
                if (here && !previous)
                    stack.push_back({x, next});
                previous = here;
            }
        }
    }
    return found;
}

QPainterPath PaintFlood::outline(std::vector<Span> spans)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (spans.empty())
        return path;
    // Each row's runs, merged, in order.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.left < b.left; });
    struct Run {
        int begin; // first column
        int end; // one past the last
    };
    std::vector<Run> runs;
    std::vector<std::size_t> rowStart; // rows firstRow … lastRow + 1, into runs
    const int firstRow = spans.front().y, lastRow = spans.back().y;
    rowStart.reserve(std::size_t(lastRow - firstRow) + 2);
    std::size_t next = 0;
    for (int y = firstRow; y <= lastRow; ++y) {
        rowStart.push_back(runs.size());
        for (; next < spans.size() && spans[next].y == y; ++next) {
            if (!runs.empty() && runs.size() > rowStart.back() && runs.back().end >= spans[next].left)
                runs.back().end = std::max(runs.back().end, spans[next].right + 1);
            else
                runs.push_back({spans[next].left, spans[next].right + 1});
        }
    }
    rowStart.push_back(runs.size());

    // The boundary as unit-grid edges with the region on their right (y down): tops run right,
    // bottoms left, left sides up, right sides down. Runs of equal edges are one edge.
    struct Edge {
        qint64 x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
    auto rowRuns = [&](int y) -> std::pair<const Run*, const Run*> {
        if (y < firstRow || y > lastRow)
            return {nullptr, nullptr};
        const std::size_t i = std::size_t(y - firstRow);
        return {runs.data() + rowStart[i], runs.data() + rowStart[i + 1]};
    };
    // Horizontal edges on the line y, between row y − 1 (above) and row y (below): where one row
    // is covered and the other is not.
    for (int y = firstRow; y <= lastRow + 1; ++y) {
        auto [a, aEnd] = rowRuns(y - 1);
        auto [b, bEnd] = rowRuns(y);
        // Walk the break points of both rows together.
        std::vector<int> cuts;
        for (const Run* r = a; r != aEnd; ++r)
            cuts.insert(cuts.end(), {r->begin, r->end});
        for (const Run* r = b; r != bEnd; ++r)
            cuts.insert(cuts.end(), {r->begin, r->end});
        std::sort(cuts.begin(), cuts.end());
        const Run *ia = a, *ib = b;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const int x0 = cuts[k], x1 = cuts[k + 1];
            if (x0 == x1)
                continue;
            while (ia != aEnd && ia->end <= x0)
                ++ia;
            while (ib != bEnd && ib->end <= x0)
                ++ib;
            const bool above = ia != aEnd && ia->begin <= x0, below = ib != bEnd && ib->begin <= x0;
            if (below && !above)
                edges.push_back({x0, y, x1, y});
            else if (above && !below)
                edges.push_back({x1, y, x0, y});
        }
    }
    for (int y = firstRow; y <= lastRow; ++y) {
        auto [r, rEnd] = rowRuns(y);
        for (; r != rEnd; ++r) {
            edges.push_back({r->begin, y + 1, r->begin, y});
            edges.push_back({r->end, y, r->end, y + 1});
        }
    }

    // Link the edges into closed loops. Where two loops meet at a corner (two pixels touching
    // diagonally) a vertex has two outgoing edges; taking either keeps the loops from crossing.
    auto key = [](qint64 x, qint64 y) { return (quint64(quint32(x)) << 32) | quint32(y); };
    std::vector<std::pair<quint64, std::size_t>> starts(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i)
        starts[i] = {key(edges[i].x0, edges[i].y0), i};
    std::sort(starts.begin(), starts.end());
    std::vector<bool> used(edges.size(), false);
    auto outgoing = [&](qint64 x, qint64 y) -> std::optional<std::size_t> {
        const quint64 k = key(x, y);
        auto it = std::lower_bound(starts.begin(), starts.end(), std::pair<quint64, std::size_t>{k, 0});
        for (; it != starts.end() && it->first == k; ++it)
            if (!used[it->second])
                return it->second;
        return std::nullopt;
    };
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (used[first])
            continue;
        std::vector<QPoint> loop;
        std::size_t at = first;
        for (;;) {
            used[at] = true;
            const Edge& e = edges[at];
            const QPoint corner(int(e.x0), int(e.y0));
            // Collinear steps along one side are one edge.
            if (loop.size() >= 2) {
                const QPoint a = loop[loop.size() - 2], b = loop.back();
                if ((a.x() == b.x() && b.x() == corner.x()) || (a.y() == b.y() && b.y() == corner.y()))
                    loop.back() = corner;
                else
                    loop.push_back(corner);
            } else {
                loop.push_back(corner);
            }
            const std::optional<std::size_t> following = outgoing(e.x1, e.y1);
            if (!following)
                break;
            at = *following;
        }
        // The closing corner may lie on the line from the last to the first.
        while (loop.size() >= 3) {
            const QPoint a = loop[loop.size() - 2], b = loop.back(), c = loop.front();
            if ((a.x() == b.x() && b.x() == c.x()) || (a.y() == b.y() && b.y() == c.y()))
                loop.pop_back();
            else
                break;
        }
        if (loop.size() < 3)
            continue;
        path.moveTo(loop.front());
        for (std::size_t i = 1; i < loop.size(); ++i)
            path.lineTo(loop[i]);
        path.closeSubpath();
    }
    return path;
}

QPainterPath PaintFlood::region(QPointF seed, double tolerance) const { return outline(spans(seed, tolerance)); }

} // namespace brevant
