#include "vector/PathBoolean.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brevant::PathBoolean {

namespace {

using i64 = std::int64_t;
__extension__ using i128 = __int128; // exact products of grid coordinates

// A point of the integer grid the crossings are found on.
struct GridPoint {
    i64 x = 0;
    i64 y = 0;
    bool operator==(const GridPoint&) const = default;
    bool operator<(const GridPoint& o) const { return x < o.x || (x == o.x && y < o.y); }
};

i128 cross(GridPoint o, GridPoint a, GridPoint b)
{
    return i128(a.x - o.x) * (b.y - o.y) - i128(a.y - o.y) * (b.x - o.x);
}

int sign(i128 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// One line or cubic of an operand, as the operand gave it.
struct Source {
    std::array<QPointF, 4> p;
    bool curve = false;

    QPointF at(double t) const
    {
        if (!curve)
            return p[0] + t * (p[1] - p[0]);
        const double u = 1 - t;
        return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
    }
    QPointF derivative(double t) const
    {
        if (!curve)
            return p[1] - p[0];
        const double u = 1 - t;
        return 3 * u * u * (p[1] - p[0]) + 6 * u * t * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2]);
    }
};

// A straight piece of an operand on the grid, with where it lies on its source.
struct Segment {
    GridPoint a, b;
    int operand = 0;
    int source = 0;
    double ta = 0, tb = 1;
};

// Uniform steps that keep a cubic's chords within the flatness; the same curve run
// backwards gets the same points.
int curveSteps(const std::array<QPointF, 4>& p)
{
    const QPointF d1 = p[0] - 2 * p[1] + p[2];
    const QPointF d2 = p[1] - 2 * p[2] + p[3];
    const double dd = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
    return std::clamp(int(std::ceil(std::sqrt(0.75 * dd / flatness))), 1, 1024);
}

bool straight(const std::array<QPointF, 4>& p)
{
    const QPointF chord = p[3] - p[0];
    const double squared = QPointF::dotProduct(chord, chord);
    if (!(squared > 0))
        return p[1] == p[0] && p[2] == p[0];
    for (const QPointF c : {p[1], p[2]}) {
        const QPointF o = c - p[0];
        const double along = QPointF::dotProduct(o, chord) / squared;
        if (std::abs(o.x() * chord.y() - o.y() * chord.x()) > 1e-9 * squared || along < 0 || along > 1)
            return false;
    }
    return true;
}

struct Operand {
    const QPainterPath* path;
    Qt::FillRule rule;
};

class Arrangement {
public:
    Arrangement(const std::vector<Operand>& operands, double scale) : m_scale(scale)
    {
        for (size_t k = 0; k < operands.size(); ++k)
            read(*operands[k].path, int(k));
    }

    bool build();
    // The outlines of the area where `inside` holds for the two operands' coverage.
    template <typename Inside> QPainterPath outline(const std::vector<Operand>& operands, Inside inside) const;

private:
    struct Edge {
        int lo = 0, hi = 0;
        std::array<int, 2> w{0, 0};
        int source = 0;
        double tlo = 0, thi = 0;
    };

    GridPoint grid(QPointF p) const { return {std::llround(p.x() * m_scale), std::llround(p.y() * m_scale)}; }
    QPointF point(int vertex) const
    {
        return QPointF(double(m_points[size_t(vertex)].x) / m_scale, double(m_points[size_t(vertex)].y) / m_scale);
    }
    void read(const QPainterPath& path, int operand);
    void addSource(const Source& source, int operand);
    bool node(std::vector<std::pair<int, GridPoint>>& marks) const;
    void connect(const std::vector<std::pair<int, GridPoint>>& marks);
    bool label();
    // The half-edge leaving the same vertex next clockwise.
    int clockwise(int g) const
    {
        const int v = origin(g);
        const int first = m_offsets[size_t(v)];
        const int degree = m_offsets[size_t(v) + 1] - first;
        return m_around[size_t(first + (m_position[size_t(g)] - first + degree - 1) % degree)];
    }
    // The next half-edge around the face on the left of h.
    int nextAround(int h) const { return clockwise(h ^ 1); }
    int origin(int h) const { return h & 1 ? m_edges[size_t(h >> 1)].hi : m_edges[size_t(h >> 1)].lo; }
    int windingOf(int h, int operand) const
    {
        const int w = m_edges[size_t(h >> 1)].w[size_t(operand)];
        return h & 1 ? -w : w;
    }

    double m_scale;
    std::vector<Source> m_sources;
    std::vector<Segment> m_segments;
    std::vector<GridPoint> m_points;
    std::vector<Edge> m_edges;
    std::vector<int> m_offsets, m_around, m_position, m_face;
    std::vector<std::array<int, 2>> m_winding; // per face
};

void Arrangement::read(const QPainterPath& path, int operand)
{
    const int count = path.elementCount();
    QPointF start, current;
    bool open = false;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (e.type == QPainterPath::MoveToElement) {
            if (open && current != start)
                addSource(Source{{current, start, {}, {}}, false}, operand);
            start = current = p;
            open = true;
        } else if (e.type == QPainterPath::LineToElement) {
            if (p != current)
                addSource(Source{{current, p, {}, {}}, false}, operand);
            current = p;
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF to(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            const std::array<QPointF, 4> cubic{current, p, c2, to};
            if (straight(cubic)) {
                if (to != current)
                    addSource(Source{{current, to, {}, {}}, false}, operand);
            } else {
                addSource(Source{cubic, true}, operand);
            }
            current = to;
            i += 2;
        }
    }
    if (open && current != start)
        addSource(Source{{current, start, {}, {}}, false}, operand);
}

void Arrangement::addSource(const Source& source, int operand)
{
    const int index = int(m_sources.size());
    m_sources.push_back(source);
    if (!source.curve) {
        const GridPoint a = grid(source.p[0]), b = grid(source.p[1]);
        if (!(a == b))
            m_segments.push_back(Segment{a, b, operand, index, 0, 1});
        return;
    }
    const int steps = curveSteps(source.p);
    GridPoint last = grid(source.p[0]);
    double lastT = 0;
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        const GridPoint p = grid(i == steps ? source.p[3] : source.at(t));
        if (p == last)
            continue;
        m_segments.push_back(Segment{last, p, operand, index, lastT, t});
        last = p;
        lastT = t;
    }
}

// Every place where a segment meets another, and every grid point whose cell a segment
// passes through (snap rounding: the pieces between such points cross nothing).
bool Arrangement::node(std::vector<std::pair<int, GridPoint>>& marks) const
{
    const size_t n = m_segments.size();
    struct Box {
        i64 x0, y0, x1, y1;
    };
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        const Segment& s = m_segments[i];
        boxes[i] = {std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)};
    }
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[size_t(a)].x0 < boxes[size_t(b)].x0; });
    // Pairs whose boxes, one grid step larger, meet.
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> active;
    constexpr size_t maximumPairs = 40'000'000;
    for (int i : order) {
        const Box& bi = boxes[size_t(i)];
        std::erase_if(active, [&](int j) { return boxes[size_t(j)].x1 + 1 < bi.x0; });
        for (int j : active) {
            const Box& bj = boxes[size_t(j)];
            if (bj.y1 + 1 >= bi.y0 && bi.y1 + 1 >= bj.y0)
                pairs.emplace_back(i, j);
        }
        if (pairs.size() > maximumPairs)
            return false;
        active.push_back(i);
    }
    const auto within = [](GridPoint p, GridPoint a, GridPoint b) {
        return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y
               && p.y <= std::max(a.y, b.y);
    };
    for (const auto& [i, j] : pairs) {
        const Segment& s = m_segments[size_t(i)];
        const Segment& o = m_segments[size_t(j)];
        const Box& bi = boxes[size_t(i)];
        const Box& bj = boxes[size_t(j)];
        if (bj.x1 < bi.x0 || bi.x1 < bj.x0 || bj.y1 < bi.y0 || bi.y1 < bj.y0)
            continue;
        const int d1 = sign(cross(o.a, o.b, s.a)), d2 = sign(cross(o.a, o.b, s.b));
        const int d3 = sign(cross(s.a, s.b, o.a)), d4 = sign(cross(s.a, s.b, o.b));
        if (d1 * d2 < 0 && d3 * d4 < 0) {
            const long double c1 = (long double)cross(o.a, o.b, s.a);
            const long double c2 = (long double)cross(o.a, o.b, s.b);
            const long double t = c1 / (c1 - c2);
            const GridPoint p{std::llround((long double)s.a.x + t * (long double)(s.b.x - s.a.x)),
                              std::llround((long double)s.a.y + t * (long double)(s.b.y - s.a.y))};
            marks.emplace_back(i, p);
            marks.emplace_back(j, p);
            continue;
        }
        if (d1 == 0 && within(s.a, o.a, o.b))
            marks.emplace_back(j, s.a);
        if (d2 == 0 && within(s.b, o.a, o.b))
            marks.emplace_back(j, s.b);
        if (d3 == 0 && within(o.a, s.a, s.b))
            marks.emplace_back(i, o.a);
        if (d4 == 0 && within(o.b, s.a, s.b))
            marks.emplace_back(i, o.b);
    }
    // Hot cells: every end and every crossing found, gathered by segment.
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t> first(n + 1, 0);
    for (const auto& m : marks)
        ++first[size_t(m.first) + 1];
    for (size_t i = 0; i < n; ++i)
        first[i + 1] += first[i];
    // Whether the segment passes through the closed cell of the grid point.
    const auto touches = [](const Segment& s, GridPoint h) {
        if (std::min(s.a.x, s.b.x) > h.x || std::max(s.a.x, s.b.x) < h.x || std::min(s.a.y, s.b.y) > h.y
            || std::max(s.a.y, s.b.y) < h.y)
            return false;
        const GridPoint a{2 * s.a.x, 2 * s.a.y}, b{2 * s.b.x, 2 * s.b.y};
        int positive = 0, negative = 0;
        for (const auto& [dx, dy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
            const int c = sign(cross(a, b, GridPoint{2 * h.x + dx, 2 * h.y + dy}));
            positive += c > 0;
            negative += c < 0;
        }
        return positive < 4 && negative < 4;
    };
    const auto snap = [&](int i, int j) {
        const Segment& s = m_segments[size_t(i)];
        const Segment& o = m_segments[size_t(j)];
        for (const GridPoint h : {o.a, o.b})
            if (!(h == s.a) && !(h == s.b) && touches(s, h))
                marks.emplace_back(i, h);
        for (size_t k = first[size_t(j)]; k < first[size_t(j) + 1]; ++k) {
            const GridPoint h = marks[k].second;
            if (!(h == s.a) && !(h == s.b) && touches(s, h))
                marks.emplace_back(i, h);
        }
    };
    for (const auto& [i, j] : pairs) {
        snap(i, j);
        snap(j, i);
        if (marks.size() > maximumPairs)
            return false;
    }
    return true;
}

// The pieces between the marks, merged where they coincide, as the edges of a graph on
// the grid points.
void Arrangement::connect(const std::vector<std::pair<int, GridPoint>>& marks)
{
    struct Piece {
        GridPoint p, q;
        int segment;
        double tp, tq;
    };
    std::vector<Piece> pieces;
    pieces.reserve(m_segments.size() + marks.size());
    std::vector<std::pair<i128, GridPoint>> along;
    size_t k = 0;
    // Marks are sorted by segment, the snapped ones after the crossings.
    std::vector<std::pair<int, GridPoint>> sorted = marks;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        const i128 length = i128(s.b.x - s.a.x) * (s.b.x - s.a.x) + i128(s.b.y - s.a.y) * (s.b.y - s.a.y);
        along.clear();
        for (; k < sorted.size() && sorted[k].first == int(i); ++k) {
            const GridPoint p = sorted[k].second;
            if (p == s.a || p == s.b || length < 2)
                continue;
            const i128 key = i128(p.x - s.a.x) * (s.b.x - s.a.x) + i128(p.y - s.a.y) * (s.b.y - s.a.y);
            along.emplace_back(std::clamp(key, i128(1), length - 1), p);
        }
        std::sort(along.begin(), along.end(), [](const auto& a, const auto& b) {
            return a.first < b.first || (a.first == b.first && a.second < b.second);
        });
        GridPoint from = s.a;
        double fromT = s.ta;
        const auto add = [&](GridPoint to, i128 key) {
            if (to == from)
                return;
            const double u = double(key) / double(length);
            const double t = s.ta + u * (s.tb - s.ta);
            pieces.push_back(Piece{from, to, int(i), fromT, t});
            from = to;
            fromT = t;
        };
        for (const auto& [key, p] : along)
            add(p, key);
        add(s.b, length);
    }
    m_points.clear();
    m_points.reserve(pieces.size() * 2);
    for (const Piece& p : pieces) {
        m_points.push_back(p.p);
        m_points.push_back(p.q);
    }
    std::sort(m_points.begin(), m_points.end());
    m_points.erase(std::unique(m_points.begin(), m_points.end()), m_points.end());
    const auto id = [&](GridPoint p) {
        return int(std::lower_bound(m_points.begin(), m_points.end(), p) - m_points.begin());
    };
    struct Raw {
        int lo, hi, operand;
        bool forward;
        int source;
        double tlo, thi;
    };
    std::vector<Raw> raw;
    raw.reserve(pieces.size());
    for (const Piece& p : pieces) {
        const int a = id(p.p), b = id(p.q);
        const Segment& s = m_segments[size_t(p.segment)];
        if (a < b)
            raw.push_back(Raw{a, b, s.operand, true, s.source, p.tp, p.tq});
        else
            raw.push_back(Raw{b, a, s.operand, false, s.source, p.tq, p.tp});
    }
    std::sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) {
        return a.lo < b.lo || (a.lo == b.lo && (a.hi < b.hi || (a.hi == b.hi && a.operand < b.operand)));
    });
    m_edges.clear();
    for (size_t i = 0; i < raw.size();) {
        Edge e;
        e.lo = raw[i].lo;
        e.hi = raw[i].hi;
        e.source = raw[i].source;
        e.tlo = raw[i].tlo;
        e.thi = raw[i].thi;
        for (; i < raw.size() && raw[i].lo == e.lo && raw[i].hi == e.hi; ++i)
            e.w[size_t(raw[i].operand)] += raw[i].forward ? 1 : -1;
        if (e.w[0] != 0 || e.w[1] != 0)
            m_edges.push_back(e);
    }
}

// Faces of the graph and how often each operand winds around each of them.
bool Arrangement::label()
{
    const size_t vertices = m_points.size();
    const size_t halves = m_edges.size() * 2;
    m_offsets.assign(vertices + 1, 0);
    for (const Edge& e : m_edges) {
        ++m_offsets[size_t(e.lo) + 1];
        ++m_offsets[size_t(e.hi) + 1];
    }
    for (size_t v = 0; v < vertices; ++v)
        m_offsets[v + 1] += m_offsets[v];
    m_around.assign(halves, 0);
    {
        std::vector<int> fill(m_offsets.begin(), m_offsets.end() - 1);
        for (size_t h = 0; h < halves; ++h)
            m_around[size_t(fill[size_t(origin(int(h)))]++)] = int(h);
    }
    // Counter-clockwise (in the grid's axes) by direction, exactly.
    const auto direction = [&](int h) {
        const GridPoint o = m_points[size_t(origin(h))];
        const GridPoint d = m_points[size_t(origin(h ^ 1))];
        return GridPoint{d.x - o.x, d.y - o.y};
    };
    const auto lower = [](GridPoint d) { return d.y < 0 || (d.y == 0 && d.x < 0); };
    for (size_t v = 0; v < vertices; ++v)
        std::sort(m_around.begin() + m_offsets[v], m_around.begin() + m_offsets[v + 1], [&](int a, int b) {
            const GridPoint da = direction(a), db = direction(b);
            if (lower(da) != lower(db))
                return lower(db);
            return cross(GridPoint{}, da, db) > 0;
        });
    m_position.assign(halves, 0);
    for (size_t i = 0; i < halves; ++i)
        m_position[size_t(m_around[i])] = int(i);

    // Faces, each the cycle of half-edges with it on their left.
    m_face.assign(halves, -1);
    std::vector<int> faceEdge;
    for (size_t h = 0; h < halves; ++h) {
        if (m_face[h] >= 0)
            continue;
        const int f = int(faceEdge.size());
        faceEdge.push_back(int(h));
        int g = int(h);
        size_t guard = 0;
        while (m_face[size_t(g)] < 0) {
            m_face[size_t(g)] = f;
            g = nextAround(g);
            if (++guard > halves)
                return false;
        }
        if (g != int(h))
            return false;
    }

    // Connected parts of the graph, each with its lowest vertex (the vertices are sorted).
    std::vector<int> part(vertices, -1);
    std::vector<int> lowest;
    std::vector<int> stack;
    for (size_t v = 0; v < vertices; ++v) {
        if (part[v] >= 0 || m_offsets[v] == m_offsets[v + 1])
            continue;
        const int p = int(lowest.size());
        lowest.push_back(int(v));
        part[v] = p;
        stack.push_back(int(v));
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            for (int i = m_offsets[size_t(u)]; i < m_offsets[size_t(u) + 1]; ++i) {
                const int w = origin(m_around[size_t(i)] ^ 1);
                if (part[size_t(w)] < 0) {
                    part[size_t(w)] = p;
                    stack.push_back(w);
                }
            }
        }
    }
    // The face around each part: left of the steepest edge leaving its lowest vertex, whose
    // every edge points right (or straight up).
    m_winding.assign(faceEdge.size(), {0, 0});
    std::vector<char> known(faceEdge.size(), 0);
    std::vector<int> outer(lowest.size());
    for (size_t p = 0; p < lowest.size(); ++p) {
        const int v = lowest[p];
        int chosen = m_around[size_t(m_offsets[size_t(v) + 1] - 1)];
        for (int i = m_offsets[size_t(v)]; i < m_offsets[size_t(v) + 1]; ++i)
            if (!lower(direction(m_around[size_t(i)])))
                chosen = m_around[size_t(i)];
        outer[p] = m_face[size_t(chosen)];
    }
    // Its winding numbers: the edges of other parts above the lowest vertex, crossed by a
    // ray straight up from just left of it.
    if (lowest.size() > 1) {
        std::vector<int> active;
        size_t next = 0; // edges are sorted by their lower vertex, so from left to right
        for (size_t p = 0; p < lowest.size(); ++p) {
            const GridPoint q = m_points[size_t(lowest[p])];
            while (next < m_edges.size() && m_points[size_t(m_edges[next].lo)].x < q.x)
                active.push_back(int(next++));
            std::erase_if(active, [&](int e) { return m_points[size_t(m_edges[size_t(e)].hi)].x < q.x; });
            std::array<int, 2>& w = m_winding[size_t(outer[p])];
            for (int e : active) {
                const Edge& edge = m_edges[size_t(e)];
                if (part[size_t(edge.lo)] != int(p)
                    && cross(m_points[size_t(edge.lo)], m_points[size_t(edge.hi)], q) < 0) {
                    w[0] += edge.w[0];
                    w[1] += edge.w[1];
                }
            }
        }
    }
    // Across an edge the winding changes by what the edge contributes.
    bool consistent = true;
    std::vector<int> queue;
    for (size_t p = 0; p < lowest.size(); ++p) {
        queue.assign(1, outer[p]);
        known[size_t(outer[p])] = 1;
        while (!queue.empty()) {
            const int f = queue.back();
            queue.pop_back();
            int h = faceEdge[size_t(f)];
            do {
                const int g = m_face[size_t(h ^ 1)];
                const std::array<int, 2> expected{m_winding[size_t(f)][0] + windingOf(h, 0),
                                                  m_winding[size_t(f)][1] + windingOf(h, 1)};
                if (!known[size_t(g)]) {
                    known[size_t(g)] = 1;
                    m_winding[size_t(g)] = expected;
                    queue.push_back(g);
                } else if (m_winding[size_t(g)] != expected) {
                    consistent = false;
                }
                h = nextAround(h);
            } while (h != faceEdge[size_t(f)]);
        }
    }
    return consistent;
}

bool Arrangement::build()
{
    std::vector<std::pair<int, GridPoint>> marks;
    if (!node(marks))
        return false;
    connect(marks);
    return label();
}

// Where two sources meet near a point: Newton's method on both parameters.
bool refine(const Source& a, double& ta, const Source& b, double& tb, QPointF& point)
{
    double s = ta, t = tb;
    for (int i = 0; i < 12; ++i) {
        const QPointF f = a.at(s) - b.at(t);
        if (std::hypot(f.x(), f.y()) < 1e-10)
            break;
        const QPointF da = a.derivative(s), db = -b.derivative(t);
        const double det = da.x() * db.y() - da.y() * db.x();
        if (!(std::abs(det) > 1e-12 * (QPointF::dotProduct(da, da) + QPointF::dotProduct(db, db))))
            return false;
        s -= (f.x() * db.y() - f.y() * db.x()) / det;
        t -= (da.x() * f.y() - da.y() * f.x()) / det;
        if (!(s > -0.01 && s < 1.01 && t > -0.01 && t < 1.01))
            return false;
    }
    const QPointF p = a.at(s), q = b.at(t);
    const QPointF gap = p - q;
    if (!(std::hypot(gap.x(), gap.y()) < 1e-7) || std::hypot(p.x() - point.x(), p.y() - point.y()) > 4 * flatness)
        return false;
    ta = std::clamp(s, 0.0, 1.0);
    tb = std::clamp(t, 0.0, 1.0);
    point = (p + q) / 2;
    return true;
}

// The part of a cubic between two parameters, turned to run from the first to the second.
std::array<QPointF, 4> piece(const std::array<QPointF, 4>& c, double from, double to)
{
    const auto split = [](const std::array<QPointF, 4>& p, double t, bool keepLeft) {
        const QPointF a = p[0] + t * (p[1] - p[0]), b = p[1] + t * (p[2] - p[1]), d = p[2] + t * (p[3] - p[2]);
        const QPointF ab = a + t * (b - a), bd = b + t * (d - b);
        const QPointF m = ab + t * (bd - ab);
        return keepLeft ? std::array<QPointF, 4>{p[0], a, ab, m} : std::array<QPointF, 4>{m, bd, d, p[3]};
    };
    const double lo = std::min(from, to), hi = std::max(from, to);
    std::array<QPointF, 4> out = c;
    if (hi < 1)
        out = split(out, hi, true);
    if (lo > 0)
        out = split(out, lo / hi, false);
    if (from > to)
        std::swap(out[0], out[3]), std::swap(out[1], out[2]);
    return out;
}

double distanceToLine(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 0))
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    return std::abs((p.x() - a.x()) * d.y() - (p.y() - a.y()) * d.x()) / length;
}

// A cubic this close to its chord is written as a line.
constexpr double straightness = 1e-9;

template <typename Inside> QPainterPath Arrangement::outline(const std::vector<Operand>& operands, Inside inside) const
{
    const auto covered = [&](int face) {
        const std::array<int, 2>& w = m_winding[size_t(face)];
        std::array<bool, 2> in{false, false};
        for (size_t k = 0; k < operands.size(); ++k)
            in[k] = operands[k].rule == Qt::OddEvenFill ? (w[k] & 1) != 0 : w[k] != 0;
        return inside(in[0], in[1]);
    };
    const size_t halves = m_edges.size() * 2;
    std::vector<char> state(halves, 0); // 1: a boundary half-edge, 2: written
    std::vector<char> faceIn(m_winding.size());
    for (size_t f = 0; f < m_winding.size(); ++f)
        faceIn[f] = covered(int(f));
    for (size_t h = 0; h < halves; ++h)
        state[h] = faceIn[size_t(m_face[h])] && !faceIn[size_t(m_face[h ^ 1])];

    QPainterPath out;
    out.setFillRule(Qt::OddEvenFill);
    std::vector<int> loop;
    struct Run {
        int source;
        double t0, t1;
        int from, to; // vertices
    };
    std::vector<Run> runs;
    std::vector<QPointF> corners;
    for (size_t start = 0; start < halves; ++start) {
        if (state[start] != 1)
            continue;
        loop.clear();
        int h = int(start);
        while (state[size_t(h)] == 1) {
            state[size_t(h)] = 2;
            loop.push_back(h);
            // Clockwise from where it came, the first edge with the area on its left.
            int g = h ^ 1;
            for (size_t guard = 0; guard < halves; ++guard) {
                g = clockwise(g);
                if (state[size_t(g)] != 0)
                    break;
            }
            h = g;
        }
        // Runs along one source, without a jump in its parameter.
        runs.clear();
        for (int e : loop) {
            const Edge& edge = m_edges[size_t(e >> 1)];
            const bool reversed = e & 1;
            Run r{edge.source, reversed ? edge.thi : edge.tlo, reversed ? edge.tlo : edge.thi, origin(e),
                  origin(e ^ 1)};
            if (!runs.empty()) {
                Run& last = runs.back();
                if (last.source == r.source && std::abs(last.t1 - r.t0) < 1e-12
                    && (r.t1 - r.t0) * (last.t1 - last.t0) > 0) {
                    last.t1 = r.t1;
                    last.to = r.to;
                    continue;
                }
            }
            runs.push_back(r);
        }
        if (runs.size() > 1) {
            Run& first = runs.front();
            const Run& last = runs.back();
            if (last.source == first.source && std::abs(last.t1 - first.t0) < 1e-12
                && (first.t1 - first.t0) * (last.t1 - last.t0) > 0) {
                first.t0 = last.t0;
                first.from = last.from;
                runs.pop_back();
            }
        }
        // The corners between runs, where the sources meet exactly.
        const size_t n = runs.size();
        corners.assign(n, {});
        for (size_t i = 0; i < n; ++i) {
            Run& in = runs[(i + n - 1) % n];
            Run& to = runs[i];
            QPointF p = point(to.from);
            const Source& a = m_sources[size_t(in.source)];
            const Source& b = m_sources[size_t(to.source)];
            if (in.t1 == 0 || in.t1 == 1)
                p = in.t1 == 0 ? a.p[0] : a.p[a.curve ? 3 : 1];
            else if (to.t0 == 0 || to.t0 == 1)
                p = to.t0 == 0 ? b.p[0] : b.p[b.curve ? 3 : 1];
            else if (n > 1)
                refine(a, in.t1, b, to.t0, p);
            corners[i] = p;
        }
        // Written with collinear lines merged.
        std::vector<std::pair<bool, std::array<QPointF, 3>>> elements; // line or cubic, to its end
        const auto endOf = [](const std::pair<bool, std::array<QPointF, 3>>& e) {
            return e.first ? e.second[2] : e.second[0];
        };
        const auto lineTo = [&](QPointF to) {
            if (!elements.empty() && !elements.back().first) {
                const QPointF from = elements.size() > 1 ? endOf(elements[elements.size() - 2]) : corners[0];
                const QPointF middle = elements.back().second[0];
                if (distanceToLine(middle, from, to) < 2 / m_scale
                    && QPointF::dotProduct(middle - from, to - middle) > 0) {
                    elements.back().second[0] = to;
                    return;
                }
            }
            elements.push_back({false, {to, {}, {}}});
        };
        for (size_t i = 0; i < n; ++i) {
            const Run& r = runs[i];
            const QPointF from = corners[i], to = corners[(i + 1) % n];
            const Source& s = m_sources[size_t(r.source)];
            if (s.curve && std::abs(r.t1 - r.t0) > 1e-9) {
                std::array<QPointF, 4> c = piece(s.p, r.t0, r.t1);
                c[1] += from - c[0];
                c[2] += to - c[3];
                const bool flat = distanceToLine(c[1], from, to) < straightness
                                  && distanceToLine(c[2], from, to) < straightness;
                if (!flat) {
                    elements.push_back({true, {c[1], c[2], to}});
                    continue;
                }
            }
            lineTo(to);
        }
        // Elements ending where the loop starts keep the loop closed as written.
        out.moveTo(corners[0]);
        for (const auto& [curve, p] : elements) {
            if (curve)
                out.cubicTo(p[0], p[1], p[2]);
            else
                out.lineTo(p[0]);
        }
        out.closeSubpath();
    }
    return out;
}

std::optional<QPainterPath> run(const std::vector<Operand>& operands, auto inside)
{
    double extent = 0;
    for (const Operand& o : operands) {
        const int count = o.path->elementCount();
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element e = o.path->elementAt(i);
            if (!std::isfinite(e.x) || !std::isfinite(e.y))
                return std::nullopt;
            extent = std::max({extent, std::abs(e.x), std::abs(e.y)});
        }
    }
    if (extent > maximumExtent)
        return std::nullopt;
    // A grid of 2^-20 units, coarser for very large coordinates, so that every product
    // of two coordinate differences stays exact in 128 bits.
    int exponent = std::min(20, int(std::floor(std::log2(double(i64(1) << 42) / std::max(extent, 1.0)))));
    for (int attempt = 0; attempt < 3; ++attempt, exponent -= 6) {
        Arrangement arrangement(operands, std::ldexp(1.0, exponent));
        if (arrangement.build())
            return arrangement.outline(operands, inside);
    }
    return std::nullopt;
}

// How far an offset cubic may stray from its distance to the curve.
constexpr double offsetTolerance = 1e-5;

// One closed outline as lines and cubics (lines keep their end in p[1]).
using Loop = std::vector<Source>;

std::vector<Loop> loopsOf(const QPainterPath& path)
{
    std::vector<Loop> loops;
    QPointF start, current;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (e.type == QPainterPath::MoveToElement) {
            if (!loops.empty() && current != start)
                loops.back().push_back(Source{{current, start, {}, {}}, false});
            loops.emplace_back();
            start = current = p;
        } else if (e.type == QPainterPath::LineToElement) {
            if (p != current)
                loops.back().push_back(Source{{current, p, {}, {}}, false});
            current = p;
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF to(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            if (p != current || c2 != current || to != current)
                loops.back().push_back(Source{{current, p, c2, to}, true});
            current = to;
            i += 2;
        }
    }
    if (!loops.empty() && current != start)
        loops.back().push_back(Source{{current, start, {}, {}}, false});
    return loops;
}

Source reversedSource(const Source& s)
{
    return s.curve ? Source{{s.p[3], s.p[2], s.p[1], s.p[0]}, true} : Source{{s.p[1], s.p[0], {}, {}}, false};
}

// The same outline run the other way.
void reverse(Loop& loop)
{
    std::reverse(loop.begin(), loop.end());
    for (Source& s : loop)
        s = reversedSource(s);
}

QPointF unit(QPointF v)
{
    const double length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

// Directions at the ends of a source, along it.
QPointF startTangent(const Source& s)
{
    if (!s.curve)
        return unit(s.p[1] - s.p[0]);
    for (const QPointF& c : {s.p[1], s.p[2], s.p[3]})
        if (c != s.p[0])
            return unit(c - s.p[0]);
    return {};
}

QPointF endTangent(const Source& s)
{
    if (!s.curve)
        return unit(s.p[1] - s.p[0]);
    for (const QPointF& c : {s.p[2], s.p[1], s.p[0]})
        if (c != s.p[3])
            return unit(s.p[3] - c);
    return {};
}

// The normal on the right of a direction (the side away from the area of an outline).
QPointF right(QPointF t) { return QPointF(t.y(), -t.x()); }

// The offset of a cubic on its right, as cubics within a fraction of the flatness, from
// the path's current point (which is already the first point of the offset).
void offsetCubic(const std::array<QPointF, 4>& c, double d, int depth, QPainterPath& out)
{
    const Source s{c, true};
    const auto offsetAt = [&](double t) {
        QPointF tangent = unit(s.derivative(t));
        if (tangent.isNull())
            tangent = unit(c[3] - c[0]);
        return s.at(t) + d * right(tangent);
    };
    const QPointF t0 = startTangent(s), t1 = endTangent(s);
    const QPointF q0 = c[0] + d * right(t0), q3 = c[3] + d * right(t1);
    // Handle lengths that put the middle of the cubic on the middle of the offset.
    const QPointF r = (8.0 / 3.0) * (offsetAt(0.5) - (q0 + q3) / 2);
    const double det = -t0.x() * t1.y() + t0.y() * t1.x();
    double a = std::hypot(c[1].x() - c[0].x(), c[1].y() - c[0].y());
    double b = std::hypot(c[3].x() - c[2].x(), c[3].y() - c[2].y());
    if (std::abs(det) > 1e-6) {
        const double fa = (r.x() * -t1.y() + r.y() * t1.x()) / det;
        const double fb = (t0.x() * r.y() - t0.y() * r.x()) / det;
        if (fa > 0 && fb > 0) {
            a = fa;
            b = fb;
        }
    }
    const QPointF q1 = q0 + a * t0, q2 = q3 - b * t1;
    const Source q{{q0, q1, q2, q3}, true};
    // How far the cubic strays from the distance d to the curve, at points along it.
    double error = 0;
    for (const double t : {0.15, 0.3, 0.45, 0.6, 0.75, 0.9}) {
        const QPointF x = q.at(t);
        double u = t;
        for (int i = 0; i < 4; ++i) {
            const QPointF gap = s.at(u) - x, d1 = s.derivative(u);
            const double w = 1 - u;
            const QPointF d2 = 6 * w * (c[2] - 2 * c[1] + c[0]) + 6 * u * (c[3] - 2 * c[2] + c[1]);
            const double slope = QPointF::dotProduct(d1, d1) + QPointF::dotProduct(gap, d2);
            if (!(std::abs(slope) > 1e-12))
                break;
            u = std::clamp(u - QPointF::dotProduct(gap, d1) / slope, 0.0, 1.0);
        }
        const QPointF gap = s.at(u) - x;
        error = std::max(error, std::abs(std::hypot(gap.x(), gap.y()) - d));
    }
    if (error > offsetTolerance && depth < 8) {
        const std::array<QPointF, 4> first = piece(c, 0, 0.5), second = piece(c, 0.5, 1);
        offsetCubic(first, d, depth + 1, out);
        offsetCubic(second, d, depth + 1, out);
        return;
    }
    out.cubicTo(q1, q2, q3);
}

// The arc about a centre from one unit direction, turning counter-clockwise in the
// grid's axes (towards the right of nothing: the way the normals turn at a left turn)
// by the angle, as cubics.
void arc(QPointF centre, QPointF from, double angle, double d, QPainterPath& out)
{
    const int pieces = std::max(1, int(std::ceil(angle / (std::numbers::pi / 4) - 1e-9)));
    const double step = angle / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    QPointF u = from;
    for (int i = 0; i < pieces; ++i) {
        const QPointF v(u.x() * std::cos(step) - u.y() * std::sin(step),
                        u.x() * std::sin(step) + u.y() * std::cos(step));
        const QPointF pu(-u.y(), u.x()), pv(-v.y(), v.x());
        out.cubicTo(centre + d * (u + k * pu), centre + d * (v - k * pv), centre + d * v);
        u = v;
    }
}

// How far a miter may stand beyond the round corner it takes the place of.
constexpr double slightCorner = 1e-5;

// The outline offset on the right of each edge by d, joined round where the offsets part
// and through the corner where they overlap. Filled with the non-zero rule together with
// the outline run backwards, it covers exactly the points on the right within d of the
// outline: the offset is the outline plus one band per edge and one wedge per outer
// corner, all turned the same way.
void band(const Loop& loop, double d, QPainterPath& out)
{
    const size_t n = loop.size();
    if (n == 0)
        return;
    out.moveTo(loop[0].p[0] + d * right(startTangent(loop[0])));
    for (size_t i = 0; i < n; ++i) {
        const Source& s = loop[i];
        if (s.curve)
            offsetCubic(s.p, d, 0, out);
        else
            out.lineTo(s.p[1] + d * right(startTangent(s)));
        const Source& next = loop[(i + 1) % n];
        const QPointF vertex = next.p[0];
        const QPointF t1 = endTangent(s), t2 = startTangent(next);
        const QPointF n1 = right(t1), n2 = right(t2);
        const double turn = t1.x() * t2.y() - t1.y() * t2.x();
        const double along = QPointF::dotProduct(t1, t2);
        const QPointF target = vertex + d * n2;
        if (std::hypot(n1.x() - n2.x(), n1.y() - n2.y()) * d < 1e-9) {
            // Smooth: the offsets meet.
        } else if (turn > 0 || (turn == 0 && along < 0)) {
            const double angle = std::atan2(std::max(turn, 0.0), along);
            // A corner this slight is met by the two offsets running on to their miter.
            if (angle < std::numbers::pi / 2 && d * (1 / std::cos(angle / 2) - 1) < slightCorner) {
                out.lineTo(vertex + d * (n1 + n2) / (1 + QPointF::dotProduct(n1, n2)));
            } else {
                arc(vertex, n1, angle, d, out);
                continue;
            }
        } else {
            out.lineTo(vertex);
        }
        if (i + 1 < n)
            out.lineTo(target);
    }
    out.closeSubpath();
    // The outline itself taken away again.
    out.moveTo(loop[n - 1].curve ? loop[n - 1].p[3] : loop[n - 1].p[1]);
    for (size_t i = n; i-- > 0;) {
        const Source r = reversedSource(loop[i]);
        if (r.curve)
            out.cubicTo(r.p[1], r.p[2], r.p[3]);
        else
            out.lineTo(r.p[1]);
    }
    out.closeSubpath();
}

} // namespace

std::optional<QPainterPath> apply(PathOp op, const Region& a, const Region& b)
{
    const std::vector<Operand> operands{{&a.path, a.rule}, {&b.path, b.rule}};
    switch (op) {
    case PathOp::unite: return run(operands, [](bool x, bool y) { return x || y; });
    case PathOp::intersect: return run(operands, [](bool x, bool y) { return x && y; });
    case PathOp::subtract: return run(operands, [](bool x, bool y) { return x && !y; });
    case PathOp::exclude: return run(operands, [](bool x, bool y) { return x != y; });
    }
    return std::nullopt;
}

std::optional<QPainterPath> normalised(const Region& region)
{
    return run({{&region.path, region.rule}}, [](bool x, bool) { return x; });
}

std::optional<QPainterPath> offset(const Region& region, double distance)
{
    const std::optional<QPainterPath> shape = normalised(region);
    if (!shape || !std::isfinite(distance))
        return std::nullopt;
    if (distance == 0)
        return shape;
    // Growing takes the bands outside every outline; shrinking those inside, which lie on
    // the right of the outlines run backwards.
    QPainterPath bands;
    bands.setFillRule(Qt::WindingFill);
    for (Loop& loop : loopsOf(*shape)) {
        if (distance < 0)
            reverse(loop);
        band(loop, std::abs(distance), bands);
    }
    return apply(distance > 0 ? PathOp::unite : PathOp::subtract, Region(*shape, Qt::OddEvenFill),
                 Region(bands, Qt::WindingFill));
}

QPainterPath roundStroke(const QPainterPath& path, double distance)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    if (!(distance > 0))
        return out;
    for (Loop& loop : loopsOf(path)) {
        band(loop, distance, out);
        reverse(loop);
        band(loop, distance, out);
    }
    return out;
}

} // namespace brevant::PathBoolean
