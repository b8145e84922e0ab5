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
    bool operator==(const GridPoint& o) const { return x == o.x && y == o.y; }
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
    const double dd = std::sqrt(std::max(QPointF::dotProduct(d1, d1), QPointF::dotProduct(d2, d2)));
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

// Open addressing from keys to the indices they were first given.
template <typename Key> class IndexMap {
public:
    void reset(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        m_keys.resize(capacity);
        m_values.assign(capacity, -1);
        m_mask = capacity - 1;
    }
    // The index of the key; `fresh` when it is new (then stored with it).
    int find(const Key& key, std::uint64_t hash, int fresh)
    {
        hash ^= hash >> 29;
        hash *= 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 32;
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            if (m_values[i] < 0) {
                m_keys[i] = key;
                m_values[i] = fresh;
                return fresh;
            }
            if (m_keys[i] == key)
                return m_values[i];
        }
    }

private:
    std::vector<Key> m_keys;
    std::vector<int> m_values;
    size_t m_mask = 0;
};

using Operands = std::vector<const QPainterPath*>;

class Arrangement {
public:
    void reset(const Operands& operands, double scale)
    {
        m_scale = scale;
        m_sources.clear();
        m_segments.clear();
        for (size_t k = 0; k < operands.size(); ++k)
            read(*operands[k], int(k));
    }
    // Whether the working space grew past what is worth keeping for the next operation.
    bool large() const { return m_segments.capacity() > (1 << 18); }

    enum class Built { whole, inconsistent, tooMany };
    Built build();
    // The outlines of the area where `inside` holds for the two operands' coverage.
    template <typename Inside> QPainterPath outline(Inside inside) const;

private:
    struct Edge {
        int lo = 0, hi = 0;
        std::array<int, 2> w{0, 0};
        int source = 0;
        double tlo = 0, thi = 0;
    };

    static i64 rounded(double v) { return i64(v >= 0 ? v + 0.5 : v - 0.5); }
    GridPoint grid(QPointF p) const { return {rounded(p.x() * m_scale), rounded(p.y() * m_scale)}; }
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

    struct Box {
        i64 x0, y0, x1, y1;
    };
    struct Chain {
        size_t first, last;
        Box box;
        bool leftwards; // its segments in order of x are walked backwards
    };
    struct Piece {
        GridPoint p, q;
        int segment;
        double tp, tq;
    };

    double m_scale = 1;
    std::vector<Source> m_sources;
    std::vector<Segment> m_segments;
    std::vector<GridPoint> m_points;
    std::vector<Edge> m_edges;
    std::vector<int> m_offsets, m_around, m_position, m_face;
    std::vector<std::array<int, 2>> m_winding; // per face
    // Working space, kept from one operation to the next on the same thread.
    mutable std::vector<Box> m_boxes;
    mutable std::vector<Chain> m_chains;
    mutable std::vector<int> m_order, m_active, m_fill, m_faceEdge, m_facePart, m_lowest, m_outer, m_queue, m_byX,
        m_next;
    std::vector<std::array<int, 2>> m_shift;
    mutable std::vector<std::pair<int, int>> m_pairs;
    mutable std::vector<size_t> m_first;
    std::vector<Piece> m_pieces;
    std::vector<std::pair<int, GridPoint>> m_marks;
    IndexMap<GridPoint> m_vertexMap;
    IndexMap<std::uint64_t> m_edgeMap;
};

void Arrangement::read(const QPainterPath& path, int operand)
{
    const int count = path.elementCount();
    m_sources.reserve(m_sources.size() + size_t(count));
    m_segments.reserve(m_segments.size() + 2 * size_t(count));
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
    if (n == 0)
        return true;
    std::vector<Box>& boxes = m_boxes;
    boxes.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Segment& s = m_segments[i];
        boxes[i] = {std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)};
    }
    // Monotone chains: runs of joined segments that never turn back in x or in y, which
    // cannot meet themselves but at their joints.
    std::vector<Chain>& chains = m_chains;
    chains.clear();
    {
        const auto signOf = [](i64 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
        size_t start = 0;
        int sx = signOf(m_segments[0].b.x - m_segments[0].a.x), sy = signOf(m_segments[0].b.y - m_segments[0].a.y);
        for (size_t i = 0; i <= n; ++i) {
            bool joins = false;
            if (i < n && i > start) {
                const Segment& s = m_segments[i];
                const int dx = signOf(s.b.x - s.a.x), dy = signOf(s.b.y - s.a.y);
                joins = m_segments[i - 1].b == s.a && m_segments[i - 1].operand == s.operand
                        && (dx == 0 || sx == 0 || dx == sx) && (dy == 0 || sy == 0 || dy == sy);
                if (joins) {
                    sx = sx ? sx : dx;
                    sy = sy ? sy : dy;
                }
            }
            if (i < n && (i == start || joins))
                continue;
            Box box = boxes[start];
            for (size_t k = start + 1; k < i; ++k)
                box = {std::min(box.x0, boxes[k].x0), std::min(box.y0, boxes[k].y0), std::max(box.x1, boxes[k].x1),
                       std::max(box.y1, boxes[k].y1)};
            chains.push_back(Chain{start, i - 1, box, sx < 0});
            start = i;
            if (i < n) {
                const Segment& s = m_segments[i];
                sx = signOf(s.b.x - s.a.x);
                sy = signOf(s.b.y - s.a.y);
            }
        }
    }
    // Segments of a chain in order of x (a chain running left is walked backwards).
    const auto segmentAt = [](const Chain& c, size_t k) { return int(c.leftwards ? c.last - k : c.first + k); };
    std::vector<int>& order = m_order;
    order.resize(chains.size());
    for (size_t i = 0; i < chains.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return chains[size_t(a)].box.x0 < chains[size_t(b)].box.x0; });
    // Pairs of segments whose boxes, one grid step larger, meet.
    std::vector<std::pair<int, int>>& pairs = m_pairs;
    pairs.clear();
    pairs.reserve(n);
    // Beyond this many the operands cross too often to work through in memory.
    constexpr size_t maximumPairs = 2'000'000;
    const auto near = [&](int i, int j) {
        const Box& bi = boxes[size_t(i)];
        const Box& bj = boxes[size_t(j)];
        return bj.x1 + 1 >= bi.x0 && bi.x1 + 1 >= bj.x0 && bj.y1 + 1 >= bi.y0 && bi.y1 + 1 >= bj.y0;
    };
    size_t checks = 0; // chains and segments compared
    const auto pairChains = [&](const Chain& a, const Chain& b) {
        const size_t na = a.last - a.first + 1, nb = b.last - b.first + 1;
        size_t from = 0;
        for (size_t p = 0; p < na; ++p) {
            const int i = segmentAt(a, p);
            while (from < nb && boxes[size_t(segmentAt(b, from))].x1 + 1 < boxes[size_t(i)].x0)
                ++from;
            for (size_t q = from; q < nb; ++q) {
                const int j = segmentAt(b, q);
                if (boxes[size_t(j)].x0 > boxes[size_t(i)].x1 + 1)
                    break;
                ++checks;
                if (near(i, j))
                    pairs.emplace_back(i, j);
            }
        }
    };
    std::vector<int>& active = m_active;
    active.clear();
    for (int c : order) {
        const Chain& chain = chains[size_t(c)];
        const Box& bc = chain.box;
        std::erase_if(active, [&](int d) { return chains[size_t(d)].box.x1 + 1 < bc.x0; });
        checks += active.size();
        for (int d : active) {
            const Box& bd = chains[size_t(d)].box;
            if (bd.y1 + 1 >= bc.y0 && bc.y1 + 1 >= bd.y0)
                pairChains(chain, chains[size_t(d)]);
        }
        // Within the chain only segments bunched closer than a grid step, apart from
        // neighbours, can touch each other's cells.
        const size_t length = chain.last - chain.first + 1;
        for (size_t p = 0; p + 2 < length; ++p)
            for (size_t q = p + 2; q < length; ++q) {
                const int i = segmentAt(chain, p), j = segmentAt(chain, q);
                if (!near(i, j))
                    break;
                pairs.emplace_back(i, j);
            }
        if (pairs.size() > maximumPairs || checks > 8 * maximumPairs)
            return false;
        active.push_back(c);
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
            if (!(p == s.a) && !(p == s.b))
                marks.emplace_back(i, p);
            if (!(p == o.a) && !(p == o.b))
                marks.emplace_back(j, p);
            continue;
        }
        // An end of one on the other (ends shared along an outline are no news).
        const auto on = [&](int target, const Segment& t, GridPoint p) {
            if (!(p == t.a) && !(p == t.b) && within(p, t.a, t.b))
                marks.emplace_back(target, p);
        };
        if (d1 == 0)
            on(j, o, s.a);
        if (d2 == 0)
            on(j, o, s.b);
        if (d3 == 0)
            on(i, s, o.a);
        if (d4 == 0)
            on(i, s, o.b);
    }
    // Hot cells: every end and every crossing found, gathered by segment.
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t>& first = m_first;
    first.assign(n + 1, 0);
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
        checks += first[size_t(j) + 1] - first[size_t(j)];
        for (size_t k = first[size_t(j)]; k < first[size_t(j) + 1]; ++k) {
            const GridPoint h = marks[k].second;
            if (!(h == s.a) && !(h == s.b) && touches(s, h))
                marks.emplace_back(i, h);
        }
    };
    checks = 0;
    for (const auto& [i, j] : pairs) {
        snap(i, j);
        snap(j, i);
        if (marks.size() > maximumPairs || checks > 8 * maximumPairs)
            return false;
    }
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

// The pieces between the marks, merged where they coincide, as the edges of a graph on
// the grid points.
void Arrangement::connect(const std::vector<std::pair<int, GridPoint>>& marks)
{
    std::vector<Piece>& pieces = m_pieces;
    pieces.clear();
    pieces.reserve(m_segments.size() + marks.size());
    std::vector<std::pair<i128, GridPoint>> along;
    size_t k = 0;
    // Marks are sorted by segment.
    const std::vector<std::pair<int, GridPoint>>& sorted = marks;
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
    // Grid points and edges by hashing; an edge runs from its lower point (by x, then y)
    // and counts +1 for each operand piece running the same way, -1 the other way.
    m_points.clear();
    m_edges.clear();
    IndexMap<GridPoint>& vertices = m_vertexMap;
    vertices.reset(pieces.size() + 1);
    IndexMap<std::uint64_t>& edges = m_edgeMap;
    edges.reset(pieces.size());
    const auto vertex = [&](GridPoint p) {
        const int id =
            vertices.find(p, std::uint64_t(p.x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(p.y), int(m_points.size()));
        if (id == int(m_points.size()))
            m_points.push_back(p);
        return id;
    };
    GridPoint last{};
    int lastId = -1;
    for (const Piece& p : pieces) {
        const int a = lastId >= 0 && p.p == last ? lastId : vertex(p.p);
        const int b = vertex(p.q);
        last = p.q;
        lastId = b;
        const Segment& s = m_segments[size_t(p.segment)];
        const bool forward = m_points[size_t(a)] < m_points[size_t(b)];
        const int lo = forward ? a : b, hi = forward ? b : a;
        const int index = edges.find((std::uint64_t(unsigned(lo)) << 32) | unsigned(hi),
                                     std::uint64_t(lo) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(hi),
                                     int(m_edges.size()));
        if (index == int(m_edges.size()))
            m_edges.push_back(Edge{lo, hi, {0, 0}, s.source, forward ? p.tp : p.tq, forward ? p.tq : p.tp});
        m_edges[size_t(index)].w[size_t(s.operand)] += forward ? 1 : -1;
    }
    std::erase_if(m_edges, [](const Edge& e) { return e.w[0] == 0 && e.w[1] == 0; });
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
        std::vector<int>& fill = m_fill;
        fill.assign(m_offsets.begin(), m_offsets.end() - 1);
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
    // Whether a comes before b counter-clockwise from the direction (1, 0).
    const auto before = [&](int a, int b) {
        const GridPoint da = direction(a), db = direction(b);
        if (lower(da) != lower(db))
            return lower(db);
        return cross(GridPoint{}, da, db) > 0;
    };
    // Two edges are in either order around their vertex.
    for (size_t v = 0; v < vertices; ++v)
        if (m_offsets[v + 1] - m_offsets[v] > 2)
            std::sort(m_around.begin() + m_offsets[v], m_around.begin() + m_offsets[v + 1], before);
    m_position.assign(halves, 0);
    for (size_t i = 0; i < halves; ++i)
        m_position[size_t(m_around[i])] = int(i);

    // Faces, each the cycle of half-edges with it on their left.
    m_face.assign(halves, -1);
    m_next.resize(halves);
    std::vector<int>& faceEdge = m_faceEdge;
    faceEdge.clear();
    for (size_t h = 0; h < halves; ++h) {
        if (m_face[h] >= 0)
            continue;
        const int f = int(faceEdge.size());
        faceEdge.push_back(int(h));
        int g = int(h);
        size_t guard = 0;
        while (m_face[size_t(g)] < 0) {
            m_face[size_t(g)] = f;
            const int next = nextAround(g);
            m_next[size_t(g)] = next;
            g = next;
            if (++guard > halves)
                return false;
        }
        if (g != int(h))
            return false;
    }

    // Connected parts of the graph, face by face across edges, each with its lowest
    // vertex (by x, then y). Windings are first counted from the part's first face; across
    // an edge they change by what the edge contributes.
    const size_t faces = faceEdge.size();
    m_winding.assign(faces, {0, 0});
    std::vector<int>& facePart = m_facePart;
    facePart.assign(faces, -1);
    std::vector<int>& lowest = m_lowest;
    lowest.clear();
    std::vector<int>& queue = m_queue;
    bool consistent = true;
    for (size_t start = 0; start < faces; ++start) {
        if (facePart[start] >= 0)
            continue;
        const int p = int(lowest.size());
        lowest.push_back(origin(faceEdge[start]));
        facePart[start] = p;
        queue.assign(1, int(start));
        while (!queue.empty()) {
            const int f = queue.back();
            queue.pop_back();
            const std::array<int, 2> here = m_winding[size_t(f)];
            const int first = faceEdge[size_t(f)];
            int h = first;
            do {
                const int v = origin(h);
                if (m_points[size_t(v)] < m_points[size_t(lowest.back())])
                    lowest.back() = v;
                const int g = m_face[size_t(h ^ 1)];
                const int w0 = here[0] + windingOf(h, 0), w1 = here[1] + windingOf(h, 1);
                if (facePart[size_t(g)] < 0) {
                    facePart[size_t(g)] = p;
                    m_winding[size_t(g)] = {w0, w1};
                    queue.push_back(g);
                } else if (m_winding[size_t(g)][0] != w0 || m_winding[size_t(g)][1] != w1) {
                    consistent = false;
                }
                h = m_next[size_t(h)];
            } while (h != first);
        }
    }
    // The face around each part: left of the steepest edge leaving its lowest vertex, whose
    // every edge points right (or straight up). Around it the part winds as often as the
    // edges of other parts above the lowest vertex, crossed by a ray straight up from just
    // left of it.
    std::vector<int>& outer = m_outer;
    outer.resize(lowest.size());
    for (size_t p = 0; p < lowest.size(); ++p) {
        // The last edge counter-clockwise before the left (all of them if none is).
        const int v = lowest[p];
        int chosen = -1;
        for (int i = m_offsets[size_t(v)]; i < m_offsets[size_t(v) + 1]; ++i) {
            const int h = m_around[size_t(i)];
            if (chosen < 0) {
                chosen = h;
                continue;
            }
            const bool up = !lower(direction(h)), chosenUp = !lower(direction(chosen));
            if (up != chosenUp ? up : before(chosen, h))
                chosen = h;
        }
        outer[p] = m_face[size_t(chosen)];
    }
    std::vector<std::array<int, 2>>& shift = m_shift;
    shift.assign(lowest.size(), {0, 0});
    for (size_t p = 0; p < lowest.size(); ++p)
        shift[p] = {-m_winding[size_t(outer[p])][0], -m_winding[size_t(outer[p])][1]};
    if (lowest.size() > 1) {
        std::vector<int>& parts = m_order;
        parts.resize(lowest.size());
        for (size_t p = 0; p < parts.size(); ++p)
            parts[p] = int(p);
        std::sort(parts.begin(), parts.end(), [&](int a, int b) {
            return m_points[size_t(lowest[size_t(a)])] < m_points[size_t(lowest[size_t(b)])];
        });
        std::vector<int>& byX = m_byX;
        byX.resize(m_edges.size());
        for (size_t e = 0; e < byX.size(); ++e)
            byX[e] = int(e);
        std::sort(byX.begin(), byX.end(), [&](int a, int b) {
            return m_points[size_t(m_edges[size_t(a)].lo)].x < m_points[size_t(m_edges[size_t(b)].lo)].x;
        });
        std::vector<int>& active = m_active;
        active.clear();
        size_t next = 0;
        for (const int p : parts) {
            const GridPoint q = m_points[size_t(lowest[size_t(p)])];
            while (next < byX.size() && m_points[size_t(m_edges[size_t(byX[next])].lo)].x < q.x)
                active.push_back(byX[next++]);
            std::erase_if(active, [&](int e) { return m_points[size_t(m_edges[size_t(e)].hi)].x < q.x; });
            std::array<int, 2>& w = shift[size_t(p)];
            for (int e : active) {
                const Edge& edge = m_edges[size_t(e)];
                if (facePart[size_t(m_face[size_t(2 * e)])] != p
                    && cross(m_points[size_t(edge.lo)], m_points[size_t(edge.hi)], q) < 0) {
                    w[0] += edge.w[0];
                    w[1] += edge.w[1];
                }
            }
        }
    }
    for (size_t f = 0; f < faces; ++f) {
        const std::array<int, 2>& d = shift[size_t(facePart[f])];
        m_winding[f][0] += d[0];
        m_winding[f][1] += d[1];
    }
    return consistent;
}

Arrangement::Built Arrangement::build()
{
    std::vector<std::pair<int, GridPoint>>& marks = m_marks;
    marks.clear();
    if (!node(marks))
        return Built::tooMany;
    connect(marks);
    return label() ? Built::whole : Built::inconsistent;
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
    const double length = std::sqrt(QPointF::dotProduct(d, d));
    if (!(length > 0))
        return std::sqrt(QPointF::dotProduct(p - a, p - a));
    return std::abs((p.x() - a.x()) * d.y() - (p.y() - a.y()) * d.x()) / length;
}

// A cubic this close to its chord is written as a line.
constexpr double straightness = 1e-9;

template <typename Inside> QPainterPath Arrangement::outline(Inside inside) const
{
    const auto covered = [&](int face) { return inside(m_winding[size_t(face)]); };
    const size_t halves = m_edges.size() * 2;
    std::vector<char> state(halves, 0); // 1: a boundary half-edge, 2: written
    std::vector<char> faceIn(m_winding.size());
    for (size_t f = 0; f < m_winding.size(); ++f)
        faceIn[f] = covered(int(f));
    for (size_t h = 0; h < halves; ++h)
        state[h] = faceIn[size_t(m_face[h])] && !faceIn[size_t(m_face[h ^ 1])];

    QPainterPath out;
    out.setFillRule(Qt::OddEvenFill);
    out.reserve(int(std::min<size_t>(halves / 2 + 16, 1 << 20)));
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

std::optional<QPainterPath> run(const Operands& operands, auto inside)
{
    double extent = 0;
    for (const QPainterPath* path : operands) {
        const int count = path->elementCount();
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element e = path->elementAt(i);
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
    // Crossings rounded into an order the graph cannot hold are tried again on coarser
    // grids.
    for (int attempt = 0; attempt < 3; ++attempt, exponent -= 6) {
        thread_local Arrangement arrangement;
        arrangement.reset(operands, std::ldexp(1.0, exponent));
        const Arrangement::Built built = arrangement.build();
        std::optional<QPainterPath> result;
        if (built == Arrangement::Built::whole)
            result = arrangement.outline(inside);
        if (arrangement.large())
            arrangement = Arrangement();
        if (result || built == Arrangement::Built::tooMany)
            return result;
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
    const double length = std::sqrt(QPointF::dotProduct(v, v));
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

// How far a miter may stand beyond the round corner it takes the place of, and a chord
// fall short of it (kinks between curves, as rounded path data has them everywhere).
constexpr double slightCorner = 1e-5;
constexpr double slightChord = 2e-3;

// The outline offset on the right of each edge by d, joined as asked (a miter beyond its
// limit is a bevel) where the offsets part and through the corner where they overlap. As a chain it is the outline plus one band
// per edge and one wedge per outer corner on the right, each of them turned the same way
// (winding -1 inside, as an outline with its area on its left): so it winds once more the
// other way around every point on the right within d of the outline.
void band(const Loop& loop, double d, Qt::PenJoinStyle join, double miterLimit, QPainterPath& out)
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
            const QPointF miter = vertex + d * (n1 + n2) / (1 + QPointF::dotProduct(n1, n2));
            // Whatever the join, between lines a corner this slight is met by the offsets
            // running on to their miter (so they merge with it), elsewhere by the chord.
            const bool lines = !s.curve && !next.curve;
            const bool slight = angle < std::numbers::pi / 2
                                && (lines ? d * (1 / std::cos(angle / 2) - 1) < slightCorner
                                          : d * (1 - std::cos(angle / 2)) < slightChord);
            if (slight) {
                if (lines)
                    out.lineTo(miter);
            } else if (join == Qt::RoundJoin) {
                arc(vertex, n1, angle, d, out);
                continue;
            } else if (join == Qt::MiterJoin && angle < std::numbers::pi && 1 / std::cos(angle / 2) <= miterLimit) {
                out.lineTo(miter);
            }
        } else if (i + 1 < n && !s.curve && !next.curve) {
            // Where the two offset lines cross, they are cut there: what that leaves out
            // of the chain lies in both bands.
            const int last = out.elementCount() - 1;
            const QPointF a(out.elementAt(last - 1).x, out.elementAt(last - 1).y),
                b(out.elementAt(last).x, out.elementAt(last).y);
            const QPointF c = target, e = next.p[1] + d * n2;
            const QPointF ab = b - a, ce = e - c;
            const double det = ab.x() * ce.y() - ab.y() * ce.x();
            const double u = det != 0 ? ((c.x() - a.x()) * ce.y() - (c.y() - a.y()) * ce.x()) / det : -1;
            const double v = det != 0 ? ((c.x() - a.x()) * ab.y() - (c.y() - a.y()) * ab.x()) / det : -1;
            if (u > 0 && u <= 1 && v >= 0 && v < 1) {
                out.setElementPositionAt(last, a.x() + u * ab.x(), a.y() + u * ab.y());
                continue;
            }
            out.lineTo(vertex);
        } else {
            out.lineTo(vertex);
        }
        if (i + 1 < n)
            out.lineTo(target);
    }
    out.closeSubpath();
}

// Whether the rule fills a face the operand winds around that often.
bool covers(Qt::FillRule rule, int winding) { return rule == Qt::OddEvenFill ? (winding & 1) != 0 : winding != 0; }

} // namespace

std::optional<QPainterPath> apply(PathOp op, const Region& a, const Region& b)
{
    const Operands operands{&a.path, &b.path};
    const auto by = [&](auto both) {
        return run(operands,
                   [&](const std::array<int, 2>& w) { return both(covers(a.rule, w[0]), covers(b.rule, w[1])); });
    };
    switch (op) {
    case PathOp::unite: return by([](bool x, bool y) { return x || y; });
    case PathOp::intersect: return by([](bool x, bool y) { return x && y; });
    case PathOp::subtract: return by([](bool x, bool y) { return x && !y; });
    case PathOp::exclude: return by([](bool x, bool y) { return x != y; });
    }
    return std::nullopt;
}

std::optional<QPainterPath> normalised(const Region& region)
{
    return run({&region.path}, [&](const std::array<int, 2>& w) { return covers(region.rule, w[0]); });
}

std::optional<QPainterPath> offset(const Region& region, double distance)
{
    const std::optional<QPainterPath> shape = normalised(region);
    if (!shape || !std::isfinite(distance))
        return std::nullopt;
    if (distance == 0)
        return shape;
    // The outlines (their area on their left) offset outwards wind -1 around the area
    // and once more for every band and wedge: the grown area is where they wind at all.
    // Run backwards and offset inwards they wind +1 around the area, and once less for
    // every band and wedge: the shrunk area is where they wind exactly +1.
    QPainterPath bands;
    for (Loop& loop : loopsOf(*shape)) {
        if (distance < 0)
            reverse(loop);
        band(loop, std::abs(distance), Qt::RoundJoin, 1, bands);
    }
    if (distance > 0)
        return run({&bands}, [](const std::array<int, 2>& w) { return w[0] != 0; });
    return run({&bands}, [](const std::array<int, 2>& w) { return w[0] == 1; });
}

QPainterPath closedStroke(const QPainterPath& path, double distance, Qt::PenJoinStyle join, double miterLimit)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    if (!(distance > 0))
        return out;
    // Both offsets of an outline: the outline's own turns cancel, the bands and wedges
    // of both sides add up.
    for (Loop& loop : loopsOf(path)) {
        band(loop, distance, join, miterLimit, out);
        reverse(loop);
        band(loop, distance, join, miterLimit, out);
    }
    return out;
}

} // namespace brevant::PathBoolean
