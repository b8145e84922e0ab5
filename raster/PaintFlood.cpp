#include "raster/PaintFlood.h"

#include "core/BrevantError.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Writes 1 for each pixel of a row within `limit` of `reference` in all four bytes, 0 for the
// rest: the larger of the two saturated differences of each byte, less the limit, is zero.
void matchRow(const uchar* pixels, int width, std::uint32_t reference, int limit, uchar* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(int(reference));
    const __m128i reach = _mm_set1_epi8(char(uchar(limit)));
    const __m128i one = _mm_set1_epi8(1);
    auto within = [&](int at) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + qint64(at) * 4));
        const __m128i difference = _mm_or_si128(_mm_subs_epu8(p, wanted), _mm_subs_epu8(wanted, p));
        return _mm_cmpeq_epi32(_mm_subs_epu8(difference, reach), _mm_setzero_si128());
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i low = _mm_packs_epi32(within(x), within(x + 4));
        const __m128i high = _mm_packs_epi32(within(x + 8), within(x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(_mm_packs_epi16(low, high), one));
    }
#endif
    uchar r[4];
    std::memcpy(r, &reference, 4);
    for (; x < width; ++x) {
        const uchar* p = pixels + qint64(x) * 4;
        out[x] = std::abs(int(p[0]) - r[0]) <= limit && std::abs(int(p[1]) - r[1]) <= limit
                 && std::abs(int(p[2]) - r[2]) <= limit && std::abs(int(p[3]) - r[3]) <= limit;
    }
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
    std::uint32_t reference;
    std::memcpy(&reference, pixels + (y0 * w + x0) * 4, 4);

    // One byte a pixel, 1 while it matches and is not yet taken: the matches of a row are worked
    // out together the first time the fill reaches the row, and taking a run clears its bytes.
    std::unique_ptr<uchar[]> open(new uchar[std::size_t(w * height)]);
    std::vector<uchar> ready(std::size_t(height), 0);
    auto prepare = [&](int y) {
        if (!ready[std::size_t(y)]) {
            matchRow(pixels + y * w * 4, width, reference, limit, open.get() + y * w);
            ready[std::size_t(y)] = 1;
        }
    };

    std::vector<Span> found;
    struct Point {
        int x;
        int y;
    };
    std::vector<Point> stack{{x0, y0}};
    while (!stack.empty()) {
        const Point at = stack.back();
        stack.pop_back();
        prepare(at.y);
        uchar* const row = open.get() + at.y * w;
        if (!row[at.x])
            continue;
        // The runs end at the first byte that is not open either way.
        const void* before = memrchr(row, 0, std::size_t(at.x));
        const int left = before ? int(static_cast<const uchar*>(before) - row) + 1 : 0;
        const void* after = std::memchr(row + at.x, 0, std::size_t(width - at.x));
        const int right = after ? int(static_cast<const uchar*>(after) - row) - 1 : width - 1;
        std::memset(row + left, 0, std::size_t(right - left + 1));
        found.push_back({left, right, at.y});
        if (found.size() > std::size_t(spanLimit))
            throw BrevantError(detailMessage);
        // Only the span's own columns: a pixel touching it diagonally is not reached from it.
        // Each run of open pixels there is one start.
        for (const int next : {at.y - 1, at.y + 1}) {
            if (next < 0 || next >= height)
                continue;
            prepare(next);
            const uchar* const base = open.get() + next * w;
            int x = left;
            while (x <= right) {
                const void* start = std::memchr(base + x, 1, std::size_t(right - x + 1));
                if (!start)
                    break;
                x = int(static_cast<const uchar*>(start) - base);
                stack.push_back({x, next});
                const void* stop = std::memchr(base + x, 0, std::size_t(right - x + 1));
                if (!stop)
                    break;
                x = int(static_cast<const uchar*>(stop) - base) + 1;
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
