#include "raster/PaintSelection.h"

#include "core/BrevantError.h"
#include "raster/PaintFlood.h"
#include "raster/PaintSession.h"

#include <QImage>
#include <QMutexLocker>
#include <QPainter>

#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace brevant {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

struct PaintRegion::Polygons {
    Paths paths;
};

namespace {

// The largest distance between a flattened curve and the curve, in pixels.
constexpr double flatness = 0.05;

bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Uniform steps of a cubic stay within `flatness` of it: the gap of n chords is at most
// max|B''| / (8 n²), and |B''| is at most 6 times the larger second difference of the
// control points.
void flattenCubic(std::vector<QPointF>& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    const QPointF d1 = p0 - 2 * p1 + p2, d2 = p1 - 2 * p2 + p3;
    const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
    const double wanted = std::ceil(std::sqrt(0.75 * bend / flatness));
    const int steps = std::isfinite(wanted) ? int(std::clamp(wanted, 1.0, 4096.0)) : 1;
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        out.push_back(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
    }
}

// Sutherland–Hodgman against one side of the box. Cutting a polygon by a half-plane keeps the
// winding number of every point on the kept side, so the odd-even fill there is unchanged.
void clipSide(std::vector<QPointF>& polygon, int axis, double limit, bool below)
{
    if (polygon.empty())
        return;
    auto coord = [axis](const QPointF& p) { return axis == 0 ? p.x() : p.y(); };
    auto inside = [&](const QPointF& p) { return below ? coord(p) <= limit : coord(p) >= limit; };
    std::vector<QPointF> out;
    out.reserve(polygon.size() + 4);
    QPointF previous = polygon.back();
    for (const QPointF& point : polygon) {
        const bool in = inside(point), wasIn = inside(previous);
        if (in != wasIn) {
            const double t = (limit - coord(previous)) / (coord(point) - coord(previous));
            QPointF cut = previous + t * (point - previous);
            (axis == 0 ? cut.rx() : cut.ry()) = limit;
            out.push_back(cut);
        }
        if (in)
            out.push_back(point);
        previous = point;
    }
    polygon.swap(out);
}

void addPolygon(Paths& paths, std::vector<QPointF>& polygon)
{
    constexpr double r = PaintRegion::reach;
    for (int axis = 0; axis < 2; ++axis) {
        clipSide(polygon, axis, r, true);
        clipSide(polygon, axis, -r, false);
    }
    Path grid;
    grid.reserve(polygon.size());
    for (const QPointF& p : polygon) {
        const IntPoint q(std::llround(p.x() * PaintRegion::scale), std::llround(p.y() * PaintRegion::scale));
        if (grid.empty() || !(grid.back() == q))
            grid.push_back(q);
    }
    while (grid.size() > 1 && grid.front() == grid.back())
        grid.pop_back();
    if (grid.size() >= 3)
        paths.push_back(std::move(grid));
    polygon.clear();
}

// The flattened subpaths of a path, each closed, on the grid.
Paths gridPolygons(const QPainterPath& path)
{
    Paths paths;
    std::vector<QPointF> polygon;
    QPointF current;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF point(e.x, e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            addPolygon(paths, polygon);
            if (finite(point))
                polygon.push_back(point);
            current = point;
            break;
        case QPainterPath::LineToElement:
            if (finite(point))
                polygon.push_back(point);
            current = point;
            break;
        case QPainterPath::CurveToElement: {
            if (i + 2 >= count)
                return paths;
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            const QPointF p1 = point, p2(c2.x, c2.y), p3(end.x, end.y);
            if (finite(current) && finite(p1) && finite(p2) && finite(p3))
                flattenCubic(polygon, current, p1, p2, p3);
            else if (finite(p3))
                polygon.push_back(p3);
            current = p3;
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: break;
        }
    }
    addPolygon(paths, polygon);
    return paths;
}

Paths execute(ClipperLib::ClipType type, const Paths& subject, const Paths& clip)
{
    constexpr ClipperLib::PolyFillType fill = ClipperLib::pftEvenOdd;
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    Paths result;
    clipper.Execute(type, result, fill, fill);
    // A sweep can leave slivers of no area where edges meet; they select nothing.
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](const Path& p) { return p.size() < 3 || ClipperLib::Area(p) == 0; }),
                 result.end());
    return result;
}

} // namespace

PaintRegion::PaintRegion() : m_polygons(std::make_shared<const Polygons>()) { }

PaintRegion PaintRegion::fromPath(const QPainterPath& path)
{
    return PaintRegion(
        std::make_shared<const Polygons>(Polygons{execute(ClipperLib::ctUnion, gridPolygons(path), {})}));
}

PaintRegion PaintRegion::fromRect(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect.normalized());
    return fromPath(path);
}

bool PaintRegion::isEmpty() const { return m_polygons->paths.empty(); }

QPainterPath PaintRegion::path() const
{
    QPainterPath out;
    out.setFillRule(Qt::OddEvenFill);
    for (const Path& polygon : m_polygons->paths) {
        out.moveTo(double(polygon.front().X) / scale, double(polygon.front().Y) / scale);
        for (std::size_t i = 1; i < polygon.size(); ++i)
            out.lineTo(double(polygon[i].X) / scale, double(polygon[i].Y) / scale);
        out.closeSubpath();
    }
    return out;
}

double PaintRegion::area() const
{
    double sum = 0;
    for (const Path& polygon : m_polygons->paths)
        sum += ClipperLib::Area(polygon);
    return std::abs(sum) / (double(scale) * scale);
}

PaintRegion PaintRegion::united(const PaintRegion& other) const
{
    return PaintRegion(std::make_shared<const Polygons>(
        Polygons{execute(ClipperLib::ctUnion, m_polygons->paths, other.m_polygons->paths)}));
}

PaintRegion PaintRegion::subtracted(const PaintRegion& other) const
{
    return PaintRegion(std::make_shared<const Polygons>(
        Polygons{execute(ClipperLib::ctDifference, m_polygons->paths, other.m_polygons->paths)}));
}

namespace {

// The corners of a region that is one upright rectangle, low x, low y, high x, high y.
std::optional<std::array<ClipperLib::cInt, 4>> uprightRect(const Paths& paths)
{
    if (paths.size() != 1 || paths.front().size() != 4)
        return std::nullopt;
    const Path& p = paths.front();
    for (std::size_t i = 0; i < 4; ++i) {
        const IntPoint &a = p[i], &b = p[(i + 1) % 4], &c = p[(i + 2) % 4];
        // Sides level and upright by turns, none empty.
        if ((a.X == b.X) == (a.Y == b.Y) || (a.Y == b.Y) == (b.Y == c.Y))
            return std::nullopt;
    }
    const auto [left, right] = std::minmax({p[0].X, p[1].X, p[2].X, p[3].X});
    const auto [top, bottom] = std::minmax({p[0].Y, p[1].Y, p[2].Y, p[3].Y});
    return std::array<ClipperLib::cInt, 4>{left, top, right, bottom};
}

bool within(const Paths& paths, const std::array<ClipperLib::cInt, 4>& rect)
{
    for (const Path& path : paths)
        for (const IntPoint& p : path)
            if (p.X < rect[0] || p.Y < rect[1] || p.X > rect[2] || p.Y > rect[3])
                return false;
    return true;
}

} // namespace

PaintRegion PaintRegion::intersected(const PaintRegion& other) const
{
    // Within a rectangle a region is what it was: the sweep is spared (a lasso clipped to the
    // image).
    if (const auto rect = uprightRect(other.m_polygons->paths); rect && within(m_polygons->paths, *rect))
        return *this;
    if (const auto rect = uprightRect(m_polygons->paths); rect && within(other.m_polygons->paths, *rect))
        return other;
    return PaintRegion(std::make_shared<const Polygons>(
        Polygons{execute(ClipperLib::ctIntersection, m_polygons->paths, other.m_polygons->paths)}));
}

PaintRegion PaintRegion::combined(const PaintRegion& next, PaintCombine mode) const
{
    switch (mode) {
    case PaintCombine::replace: return next;
    case PaintCombine::add: return united(next);
    case PaintCombine::subtract: return subtracted(next);
    case PaintCombine::intersect: return intersected(next);
    }
    return next;
}

struct PaintSelection::Runs {
    struct Run {
        int begin; // first column
        int end; // one past the last
    };
    int top = 0;
    // Bounds of the runs, right and bottom one past, when there are any.
    int left = 0, right = 0, bottom = 0;
    std::vector<std::size_t> rowStart; // per row from `top`, into `runs`; one more at the end
    std::vector<Run> runs;

    bool within(int width, int height) const
    {
        return !runs.empty() && left >= 0 && top >= 0 && right <= width && bottom <= height;
    }
};

PaintSelection::PaintSelection(QPainterPath path) : m_path(std::move(path))
{
    m_path.setFillRule(Qt::OddEvenFill);
    std::call_once(m_pathOnce, [] {});
}

PaintSelection::PaintSelection(const PaintRegion& region) : m_path(region.path()), m_region(region)
{
    // The path and the region are already at hand: mark them made.
    std::call_once(m_pathOnce, [] {});
    std::call_once(m_regionOnce, [] {});
}

PaintSelection::PaintSelection(const std::vector<PaintFlood::Span>& spans)
{
    auto runs = std::make_shared<Runs>();
    // Columns are pixels of an image, so one past the last stays within int.
    auto valid = [](const PaintFlood::Span& s) { return s.left <= s.right && s.right < INT_MAX; };
    int top = INT_MAX, bottom = INT_MIN;
    for (const PaintFlood::Span& s : spans)
        if (valid(s)) {
            top = std::min(top, s.y);
            bottom = std::max(bottom, s.y);
        }
    if (top <= bottom) {
        // Spans bucketed by row in one pass (a finder gives them in the order it reached them),
        // then each row's few sorted and joined where they meet or overlap.
        const std::size_t rows = std::size_t(qint64(bottom) - top + 1);
        std::vector<std::size_t> start(rows + 1, 0);
        for (const PaintFlood::Span& s : spans)
            if (valid(s))
                ++start[std::size_t(s.y - top) + 1];
        for (std::size_t r = 1; r <= rows; ++r)
            start[r] += start[r - 1];
        std::vector<Runs::Run> bucketed(start.back());
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const PaintFlood::Span& s : spans)
            if (valid(s))
                bucketed[fill[std::size_t(s.y - top)]++] = {s.left, s.right + 1};
        runs->top = top;
        runs->bottom = bottom + 1;
        runs->left = INT_MAX;
        runs->right = INT_MIN;
        runs->rowStart.reserve(rows + 1);
        runs->runs.reserve(bucketed.size());
        for (std::size_t r = 0; r < rows; ++r) {
            runs->rowStart.push_back(runs->runs.size());
            const auto from = bucketed.begin() + qint64(start[r]), to = bucketed.begin() + qint64(start[r + 1]);
            if (to - from > 1)
                std::sort(from, to, [](const Runs::Run& a, const Runs::Run& b) { return a.begin < b.begin; });
            for (auto run = from; run != to; ++run) {
                if (runs->runs.size() > runs->rowStart.back() && runs->runs.back().end >= run->begin)
                    runs->runs.back().end = std::max(runs->runs.back().end, run->end);
                else
                    runs->runs.push_back(*run);
            }
            if (runs->runs.size() > runs->rowStart.back()) {
                runs->left = std::min(runs->left, runs->runs[runs->rowStart.back()].begin);
                runs->right = std::max(runs->right, runs->runs.back().end);
            }
        }
        runs->rowStart.push_back(runs->runs.size());
    }
    m_runs = std::move(runs);
}

const QPainterPath& PaintSelection::path() const
{
    std::call_once(m_pathOnce, [this] {
        std::vector<PaintFlood::Span> spans;
        spans.reserve(m_runs->runs.size());
        for (std::size_t r = 0; r + 1 < m_runs->rowStart.size(); ++r)
            for (std::size_t i = m_runs->rowStart[r]; i < m_runs->rowStart[r + 1]; ++i)
                spans.push_back({m_runs->runs[i].begin, m_runs->runs[i].end - 1, m_runs->top + int(r)});
        m_path = PaintFlood::outline(std::move(spans));
    });
    return m_path;
}

const PaintRegion& PaintSelection::region() const
{
    std::call_once(m_regionOnce, [this] { m_region = PaintRegion::fromPath(path()); });
    return m_region;
}

const std::vector<PaintSelection::Piece>& PaintSelection::pieces() const
{
    std::call_once(m_piecesOnce, [this] {
        // Below this many subpaths one fill of the whole path is as quick.
        constexpr int fewest = 64;
        std::vector<Piece> pieces;
        QPainterPath piece;
        const int count = m_path.elementCount();
        auto finish = [&] {
            if (!piece.isEmpty())
                pieces.push_back({piece.controlPointRect(), piece});
            piece = QPainterPath();
        };
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element e = m_path.elementAt(i);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                finish();
                piece.moveTo(e.x, e.y);
                break;
            case QPainterPath::LineToElement: piece.lineTo(e.x, e.y); break;
            case QPainterPath::CurveToElement:
                if (i + 2 < count) {
                    const QPainterPath::Element c2 = m_path.elementAt(i + 1), end = m_path.elementAt(i + 2);
                    piece.cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
                }
                i += 2;
                break;
            case QPainterPath::CurveToDataElement: break;
            }
        }
        finish();
        if (pieces.size() >= std::size_t(fewest))
            m_pieces = std::move(pieces);
    });
    return m_pieces;
}

namespace {

// An edge of a path on whole pixels between (x, y0) and (x, y1), y0 < y1.
struct Vertical {
    int x, y0, y1;
};

// Corners at most this far from the origin go on the row index; the rest are left to a fill.
constexpr double reachable = 1 << 24;

bool wholePixel(double v, int& out)
{
    if (!(std::abs(v) < reachable)) // false for NaN too
        return false;
    out = int(v);
    return double(out) == v;
}

// Gives `sink` the vertical edges of the subpaths in elements [from, to) of a path, `from` the
// first element or a move, `to` the end or a move, when their corners all lie on whole pixels
// and their edges, each subpath's closing one included, all run level or upright; false for
// any other path, or when `sink` returns false.
template <typename Sink> bool pixelVerticals(const QPainterPath& path, int from, int to, Sink&& sink)
{
    int startX = 0, startY = 0, atX = 0, atY = 0;
    auto edge = [&](int x, int y) {
        if (x == atX)
            return y == atY || sink(Vertical{x, std::min(atY, y), std::max(atY, y)});
        return y == atY;
    };
    for (int i = from; i < to; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        int x = 0, y = 0;
        if ((e.type != QPainterPath::MoveToElement && e.type != QPainterPath::LineToElement) || !wholePixel(e.x, x)
            || !wholePixel(e.y, y))
            return false;
        if (e.type == QPainterPath::MoveToElement) {
            if (i > from && !edge(startX, startY))
                return false;
            startX = x;
            startY = y;
        } else if (!edge(x, y)) {
            return false;
        }
        atX = x;
        atY = y;
    }
    return to <= from || edge(startX, startY);
}

// The same for the whole path.
template <typename Sink> bool pixelVerticals(const QPainterPath& path, Sink&& sink)
{
    return pixelVerticals(path, 0, path.elementCount(), std::forward<Sink>(sink));
}

} // namespace

struct PaintSelection::Edges {
    int firstBand = 0;
    // Per row of tiles from `firstBand`, its edges, each cut to the rows of its tiles.
    std::vector<std::vector<Vertical>> bands;
};

const PaintSelection::Edges* PaintSelection::edges() const
{
    std::call_once(m_edgesOnce, [this] {
        constexpr int shift = 8; // 256 rows a tile
        static_assert(MaskTile::side == 1 << shift);
        // Beyond this the index would take more memory than the masks it speeds up.
        constexpr qint64 most = qint64(1) << 26;
        auto edges = std::make_shared<Edges>();
        qint64 pieces = 0;
        // One pass over the path: the edges go straight to their rows of tiles, which grow as
        // the edges reach further up or down (arithmetic shifts count rows above the origin).
        const bool whole = pixelVerticals(m_path, [&](const Vertical& v) {
            const int first = v.y0 >> shift, last = (v.y1 - 1) >> shift;
            if (edges->bands.empty())
                edges->firstBand = first;
            if (first < edges->firstBand) {
                edges->bands.insert(edges->bands.begin(), std::size_t(edges->firstBand - first), {});
                edges->firstBand = first;
            }
            if (last - edges->firstBand >= int(edges->bands.size()))
                edges->bands.resize(std::size_t(last - edges->firstBand) + 1);
            pieces += last - first + 1;
            if (pieces > most)
                return false;
            for (int b = first; b <= last; ++b)
                edges->bands[std::size_t(b - edges->firstBand)].push_back(
                    {v.x, std::max(v.y0, b << shift), std::min(v.y1, (b + 1) << shift)});
            return true;
        });
        // A path of no upright edge covers nothing: it is left to the fill.
        if (whole && !edges->bands.empty())
            m_edges = std::move(edges);
    });
    return m_edges.get();
}

std::optional<PaintSelection::Rows> PaintSelection::pixelRows(const QPainterPath& path)
{
    std::vector<Vertical> verticals;
    verticals.reserve(std::size_t(path.elementCount()) / 2 + 1);
    if (!pixelVerticals(path,
                        [&](const Vertical& v) {
                            verticals.push_back(v);
                            return true;
                        })
        || verticals.empty())
        return std::nullopt;
    int top = verticals.front().y0, bottom = verticals.front().y1;
    qint64 entries = 0;
    for (const Vertical& v : verticals) {
        top = std::min(top, v.y0);
        bottom = std::max(bottom, v.y1);
        entries += v.y1 - v.y0;
    }
    // Beyond this the rows would take more memory than the work they save.
    if (entries > (qint64(1) << 26) || qint64(bottom) - top > (qint64(1) << 22))
        return std::nullopt;
    Rows rows;
    rows.top = top;
    rows.offsets.assign(std::size_t(bottom - top) + 1, 0);
    for (const Vertical& v : verticals)
        for (int y = v.y0; y < v.y1; ++y)
            ++rows.offsets[std::size_t(y - top) + 1];
    for (std::size_t i = 1; i < rows.offsets.size(); ++i)
        rows.offsets[i] += rows.offsets[i - 1];
    rows.crossings.resize(std::size_t(entries));
    std::vector<qint64> fill(rows.offsets.begin(), rows.offsets.end() - 1);
    for (const Vertical& v : verticals)
        for (int y = v.y0; y < v.y1; ++y)
            rows.crossings[std::size_t(fill[std::size_t(y - top)]++)] = v.x;
    for (std::size_t r = 0; r + 1 < rows.offsets.size(); ++r)
        std::sort(rows.crossings.begin() + rows.offsets[r], rows.crossings.begin() + rows.offsets[r + 1]);
    return rows;
}

namespace {

// A pixel is inside when an odd number of the vertical edges of its row lie at or left of its
// left side: each edge flips its pixel, or the row's parity when it lies left of the tile, in
// any order, and each row is then one running parity.
void flipEdges(const std::vector<Vertical>& edges, qint64 left, qint64 top, std::array<uchar, MaskTile::side>& parity,
               MaskTile& tile)
{
    constexpr int side = MaskTile::side;
    uchar* const bytes = tile.bytes.data();
    for (const Vertical& v : edges) {
        if (v.x >= left + side)
            continue;
        const qint64 from = v.y0 - top, to = v.y1 - top;
        if (v.x < left) {
            for (qint64 r = from; r < to; ++r)
                parity[std::size_t(r)] ^= 1;
        } else {
            uchar* at = bytes + std::size_t(v.x - left);
            for (qint64 r = from; r < to; ++r)
                at[std::size_t(r) * side] ^= 1;
        }
    }
}

void fillFlips(const std::array<uchar, MaskTile::side>& parity, MaskTile& tile)
{
    constexpr int side = MaskTile::side;
    for (int r = 0; r < side; ++r) {
        uchar* line = tile.bytes.data() + std::size_t(r) * side;
        uchar inside = parity[std::size_t(r)];
        for (int c = 0; c < side; ++c) {
            inside ^= line[c];
            line[c] = uchar(0 - inside);
        }
    }
}

} // namespace

std::shared_ptr<const MaskTile> PaintSelection::mask(const PixelTile& key) const
{
    {
        const QMutexLocker lock(&m_mutex);
        if (const auto found = m_masks.constFind(key); found != m_masks.constEnd())
            return found.value();
    }
    // Drawn outside the lock, so that the tiles of one batch are drawn in parallel.
    std::shared_ptr<MaskTile> tile;
    try {
        tile = std::make_shared<MaskTile>();
    } catch (const std::bad_alloc&) {
        throw BrevantError(prepareMessage);
    }
    tile->bytes.fill(0);
    const QRectF area(key.x * double(MaskTile::side), key.y * double(MaskTile::side), MaskTile::side, MaskTile::side);
    QPainterPath drawn;
    if (m_runs) {
        // Each row's runs that reach the tile, found by a binary search of the row.
        constexpr int side = MaskTile::side;
        const Runs& runs = *m_runs;
        const qint64 left = qint64(key.x) * side, top = qint64(key.y) * side;
        const qint64 rows = qint64(runs.rowStart.size()) - 1;
        const qint64 first = std::max<qint64>(top, runs.top), last = std::min<qint64>(top + side, runs.top + rows);
        for (qint64 y = first; y < last; ++y) {
            const std::size_t r = std::size_t(y - runs.top);
            const Runs::Run* run = runs.runs.data() + runs.rowStart[r];
            const Runs::Run* const end = runs.runs.data() + runs.rowStart[r + 1];
            run = std::partition_point(run, end, [left](const Runs::Run& at) { return at.end <= left; });
            uchar* const line = tile->bytes.data() + std::size_t(y - top) * side;
            for (; run != end && run->begin < left + side; ++run) {
                const qint64 from = std::max<qint64>(run->begin, left), to = std::min<qint64>(run->end, left + side);
                std::memset(line + (from - left), 255, std::size_t(to - from));
            }
        }
    } else if (const Edges* index = edges()) {
        std::array<uchar, MaskTile::side> parity{};
        const qint64 band = qint64(key.y) - index->firstBand;
        if (band >= 0 && band < qint64(index->bands.size()))
            flipEdges(index->bands[std::size_t(band)], qint64(key.x) * MaskTile::side, qint64(key.y) * MaskTile::side,
                      parity, *tile);
        fillFlips(parity, *tile);
    } else if (const std::vector<Piece>& parts = pieces(); !parts.empty()) {
        drawn.setFillRule(Qt::OddEvenFill);
        for (const Piece& part : parts)
            if (part.bounds.intersects(area))
                drawn.addPath(part.path);
    } else if (m_path.controlPointRect().intersects(area)) {
        // A copy of its own: a painter fills a path through a converter the path makes on first
        // use, which a path shared by several threads would make in each of them at once.
        drawn.setFillRule(Qt::OddEvenFill);
        drawn.addPath(m_path);
    }
    if (!drawn.isEmpty()) {
        QImage image(tile->bytes.data(), MaskTile::side, MaskTile::side, MaskTile::side, QImage::Format_Grayscale8);
        QPainter painter;
        if (image.isNull() || !painter.begin(&image))
            throw BrevantError(prepareMessage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-area.topLeft());
        painter.fillPath(drawn, Qt::white);
        painter.end();
    }

    const QMutexLocker lock(&m_mutex);
    // Another thread may have drawn the same tile meanwhile: every holder gets one object.
    if (const auto found = m_masks.constFind(key); found != m_masks.constEnd())
        return found.value();
    if (m_masks.size() >= cacheLimit)
        m_masks.clear();
    m_masks.insert(key, tile);
    return tile;
}

int PaintSelection::cachedMasks() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_masks.size());
}

void setSelection(PaintSession& session, std::optional<QPainterPath> path, PaintCombine mode)
{
    if (!path) {
        session.setSelectionValue(nullptr);
        return;
    }
    const RastrelGPU& gpu = session.gpu();
    // A path on whole pixels (a rectangle, a found region) that replaces the selection is clipped
    // row by row and outlined again, in time linear in its edges: the sweep's cost grows faster
    // than that with the holes of a detailed region.
    if (!session.selection() || mode == PaintCombine::replace)
        if (const std::optional<PaintSelection::Rows> rows = PaintSelection::pixelRows(*path)) {
            std::vector<PaintFlood::Span> spans;
            for (std::size_t r = 0; r + 1 < rows->offsets.size(); ++r) {
                const qint64 y = qint64(rows->top) + qint64(r);
                if (y < 0 || y >= gpu.height())
                    continue;
                for (qint64 c = rows->offsets[r]; c + 1 < rows->offsets[r + 1]; c += 2) {
                    const int left = std::max(rows->crossings[std::size_t(c)], 0);
                    const int right = std::min(rows->crossings[std::size_t(c) + 1], gpu.width());
                    if (left < right)
                        spans.push_back({left, right - 1, int(y)});
                }
            }
            session.setSelectionValue(spans.empty() ? nullptr : std::make_shared<const PaintSelection>(spans));
            return;
        }
    PaintRegion result =
        PaintRegion::fromPath(*path).intersected(PaintRegion::fromRect(QRectF(0, 0, gpu.width(), gpu.height())));
    if (const std::shared_ptr<const PaintSelection> current = session.selection())
        result = current->region().combined(result, mode);
    session.setSelectionValue(result.isEmpty() ? nullptr : std::make_shared<const PaintSelection>(result));
}

void setSelection(PaintSession& session, std::shared_ptr<const PaintSelection> found, PaintCombine mode)
{
    const RastrelGPU& gpu = session.gpu();
    const PaintSelection::Runs* runs = found ? found->m_runs.get() : nullptr;
    // Runs reaching off the image (which has changed size meanwhile) are clipped as a path.
    if (!runs || !runs->within(gpu.width(), gpu.height())) {
        setSelection(session, found ? found->path() : QPainterPath(), mode);
        return;
    }
    const std::shared_ptr<const PaintSelection> current = session.selection();
    if (!current || mode == PaintCombine::replace) {
        session.setSelectionValue(std::move(found));
        return;
    }
    const PaintRegion result = current->region().combined(found->region(), mode);
    session.setSelectionValue(result.isEmpty() ? nullptr : std::make_shared<const PaintSelection>(result));
}

void invertSelection(PaintSession& session)
{
    const RastrelGPU& gpu = session.gpu();
    PaintRegion result = PaintRegion::fromRect(QRectF(0, 0, gpu.width(), gpu.height()));
    if (const std::shared_ptr<const PaintSelection> current = session.selection())
        result = result.subtracted(current->region());
    // Replacing with a region already inside the image: no clip or combine is left to do.
    session.setSelectionValue(result.isEmpty() ? nullptr : std::make_shared<const PaintSelection>(result));
}

} // namespace brevant
