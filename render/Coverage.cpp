#include "render/Coverage.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevant {

namespace {

struct Segment {
    double x0, y0, x1, y1;
};

// Rows are accumulated a band at a time, so that memory stays bounded on large images.
constexpr int kBandRows = 256;

// The accumulation rows of one band: (width + 2) cells a row, where the running sum of
// a row up to cell x is the winding coverage of pixel x.
class Band {
public:
    Band(int width, int top, int rows)
        : m_width(width), m_top(top), m_rows(rows), m_cells(size_t(width + 2) * size_t(rows), 0.f)
    {
    }

    float* row(int r) { return m_cells.data() + size_t(r) * size_t(m_width + 2); }

    // A segment in band pixels (y from 0 to rows, x from 0 to width after clamping).
    void add(const Segment& s)
    {
        double x0 = s.x0, y0 = s.y0 - m_top, x1 = s.x1, y1 = s.y1 - m_top;
        if (y0 == y1)
            return;
        double dir = 1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1;
        }
        if (y1 <= 0 || y0 >= m_rows)
            return;
        const double dxdy = (x1 - x0) / (y1 - y0);
        const int first = std::max(0, int(std::floor(y0)));
        const int last = std::min(m_rows, int(std::ceil(y1)));
        for (int r = first; r < last; ++r) {
            const double ya = std::max<double>(r, y0), yb = std::min<double>(r + 1, y1);
            if (yb <= ya)
                continue;
            span(row(r), x0 + (ya - y0) * dxdy, x0 + (yb - y0) * dxdy, (yb - ya) * dir);
        }
    }

private:
    // The part of an edge inside one row, from x = a to x = b, of signed height d; it
    // runs straight, so its height is spread evenly along x. In each column it covers,
    // the share left of the edge goes to that cell and the rest to the next one.
    void span(float* cells, double a, double b, double d)
    {
        const double w = m_width;
        a = std::clamp(a, 0.0, w);
        b = std::clamp(b, 0.0, w);
        if (a > b)
            std::swap(a, b);
        const int c0 = int(a), c1 = std::min(int(b), m_width);
        if (c0 == c1 || b - a < 1e-9) {
            const double m = 0.5 * (a + b) - c0;
            cells[c0] += float(d * (1 - m));
            cells[c0 + 1] += float(d * m);
            return;
        }
        const double k = d / (b - a);
        double u = a;
        for (int c = c0; c <= c1; ++c) {
            const double next = std::min<double>(c + 1, b);
            if (next > u) {
                const double share = k * (next - u);
                const double m = 0.5 * (u + next) - c;
                cells[c] += float(share * (1 - m));
                cells[c + 1] += float(share * m);
            }
            u = next;
        }
    }

    int m_width, m_top, m_rows;
    std::vector<float> m_cells;
};

// Splits a segment where it crosses x = 0 and x = width: parts beyond either side are
// moved onto it, which keeps the winding of every pixel inside.
void clipped(const Segment& s, double width, std::vector<Segment>& out)
{
    // Parameters of the cuts along the segment, ascending.
    double ts[4] = {0, 1, 1, 1};
    int n = 1;
    for (const double edge : {0.0, width})
        if ((s.x0 - edge) * (s.x1 - edge) < 0)
            ts[n++] = (edge - s.x0) / (s.x1 - s.x0);
    if (n == 3 && ts[1] > ts[2])
        std::swap(ts[1], ts[2]);
    ts[n++] = 1;
    for (int i = 0; i + 1 < n; ++i) {
        const double t0 = ts[i], t1 = ts[i + 1];
        if (t1 <= t0)
            continue;
        Segment part{s.x0 + (s.x1 - s.x0) * t0, s.y0 + (s.y1 - s.y0) * t0, s.x0 + (s.x1 - s.x0) * t1,
                     s.y0 + (s.y1 - s.y0) * t1};
        part.x0 = std::clamp(part.x0, 0.0, width);
        part.x1 = std::clamp(part.x1, 0.0, width);
        out.push_back(part);
    }
}

} // namespace

QImage pathCoverage(const QPainterPath& path, const QTransform& transform, FillRule rule, const QRect& bounds)
{
    if (bounds.isEmpty())
        return {};
    QImage out(bounds.size(), QImage::Format_Alpha8);
    if (out.isNull())
        return {};
    out.fill(0);
    const int width = bounds.width(), height = bounds.height();

    // Every subpath closed, in pixels of bounds, limited to its rows.
    std::vector<Segment> segments;
    const QTransform toBounds = transform * QTransform::fromTranslate(-bounds.x(), -bounds.y());
    for (const QPolygonF& polygon : path.toSubpathPolygons(toBounds)) {
        const qsizetype n = polygon.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF& p = polygon[i];
            const QPointF& q = polygon[(i + 1) % n];
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) || !std::isfinite(q.y()))
                continue;
            if (p.y() == q.y() || (p.y() <= 0 && q.y() <= 0) || (p.y() >= height && q.y() >= height))
                continue;
            clipped({p.x(), p.y(), q.x(), q.y()}, width, segments);
        }
    }
    if (segments.empty())
        return out;

    // Segments by the first band they reach, so that each band looks only at its own.
    const int bands = (height + kBandRows - 1) / kBandRows;
    std::vector<std::vector<int>> starts(static_cast<size_t>(bands));
    for (size_t i = 0; i < segments.size(); ++i) {
        const double top = std::min(segments[i].y0, segments[i].y1);
        starts[size_t(std::clamp(int(std::floor(top)) / kBandRows, 0, bands - 1))].push_back(int(i));
    }
    std::vector<int> active;
    for (int b = 0; b < bands; ++b) {
        const int top = b * kBandRows, rows = std::min(kBandRows, height - top);
        Band band(width, top, rows);
        active.insert(active.end(), starts[size_t(b)].begin(), starts[size_t(b)].end());
        std::vector<int> still;
        for (const int i : active) {
            const Segment& s = segments[size_t(i)];
            band.add(s);
            if (std::max(s.y0, s.y1) > top + rows)
                still.push_back(i);
        }
        active.swap(still);
        for (int r = 0; r < rows; ++r) {
            const float* cells = band.row(r);
            uchar* line = out.scanLine(top + r);
            float sum = 0;
            if (rule == FillRule::nonZero) {
                for (int x = 0; x < width; ++x) {
                    sum += cells[x];
                    line[x] = uchar(std::min(std::fabs(sum), 1.f) * 255.f + 0.5f);
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    sum += cells[x];
                    const float t = std::fmod(std::fabs(sum), 2.f);
                    line[x] = uchar((t > 1.f ? 2.f - t : t) * 255.f + 0.5f);
                }
            }
        }
    }
    return out;
}

} // namespace brevant
