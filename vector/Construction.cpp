#include "vector/Construction.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/PathBoolean.h"
#include "vector/StrokeGeometry.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include <2geom/bezier-curve.h>
#include <2geom/curve.h>

namespace brevant {

namespace {

using L1 = QLatin1StringView;
using Element = VectorPath::Element;
using Elements = VectorPath::Elements;

[[noreturn]] void fail(const char* message) { throw BrevantError(QString::fromUtf8(message)); }

const char* const kFrameMessage = "Select unlocked artwork in the same group or page.";

bool hasArea(const QPainterPath& path)
{
    if (path.isEmpty())
        return false;
    const QRectF box = path.boundingRect();
    return box.width() > 0 && box.height() > 0;
}

// Control boxes hold the region, so boxes that do not overlap spare the exact boolean.
bool boxesMeet(const QPainterPath& a, const QPainterPath& b)
{
    return a.controlPointRect().intersects(b.controlPointRect());
}

// Regions carry their state in their fill rule: odd-even paths are clean (boolean results,
// basic shapes), non-zero paths still need their overlaps merged.
bool clean(const QPainterPath& path) { return path.fillRule() == Qt::OddEvenFill; }

QPainterPath oddEven(QPainterPath path)
{
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath intersected(const QPainterPath& a, const QPainterPath& b)
{
    if (!boxesMeet(a, b))
        return oddEven({});
    return PathBoolean::intersected(a, clean(a), b, clean(b));
}

QPainterPath subtracted(const QPainterPath& a, const QPainterPath& b)
{
    if (!boxesMeet(a, b))
        return a;
    return PathBoolean::subtracted(a, clean(a), b, clean(b));
}

QPainterPath united(const QPainterPath& a, const QPainterPath& b)
{
    // Two clean regions apart from each other are their union as they stand.
    if (clean(a) && clean(b) && !boxesMeet(a, b)) {
        QPainterPath both = a;
        both.addPath(b);
        return oddEven(both);
    }
    return PathBoolean::united(a, clean(a), b, clean(b));
}

QPainterPath excluded(const QPainterPath& a, const QPainterPath& b)
{
    if (!boxesMeet(a, b))
        return united(a, b);
    return PathBoolean::excluded(a, clean(a), b, clean(b));
}

QPainterPath merged(const QPainterPath& path) { return clean(path) ? path : PathBoolean::normalised(path); }

// A point well inside a region, found on a grid over its box; none for a sliver.
std::optional<QPointF> insidePoint(const QPainterPath& region)
{
    const QRectF box = region.boundingRect();
    for (const int steps : {4, 16, 64})
        for (int j = 0; j < steps; ++j)
            for (int i = 0; i < steps; ++i) {
                const QPointF p(box.left() + box.width() * (i + 0.5) / steps,
                                box.top() + box.height() * (j + 0.5) / steps);
                if (region.contains(p))
                    return p;
            }
    return std::nullopt;
}

// The union of disjoint Shape Builder pieces. They share their edges, which path booleans
// can lose whole pieces on; a union that misses a piece, or holds one it should not, gives
// way to the pieces side by side, exact under the even-odd rule as they never overlap.
QPainterPath unitedPieces(const QList<QPainterPath>& chosen, const QList<QPainterPath>& others,
                          const QList<QPainterPath>& sources)
{
    const auto whole = [&](const QPainterPath& result) {
        for (const QPainterPath& piece : chosen)
            if (const std::optional<QPointF> p = insidePoint(piece); p && !result.contains(*p))
                return false;
        for (const QPainterPath& piece : others)
            if (const std::optional<QPointF> p = insidePoint(piece); p && result.contains(*p))
                return false;
        return true;
    };
    QPainterPath result = chosen.first();
    for (qsizetype k = 1; k < chosen.size(); ++k)
        result = united(result, chosen[k]);
    if (whole(result))
        return result;
    // The sources' union, whose edges cross instead of running together, less the pieces
    // left out: exact when those lie inside it, as a left-out middle does.
    QPainterPath all = merged(sources.first());
    for (qsizetype k = 1; k < sources.size(); ++k)
        all = united(all, merged(sources[k]));
    for (const QPainterPath& piece : others)
        all = subtracted(all, piece);
    if (whole(all))
        return all;
    QPainterPath side;
    for (const QPainterPath& piece : chosen)
        side.addPath(piece);
    // Merged into one outline where that holds, so no seams show along the shared edges.
    side.setFillRule(Qt::WindingFill);
    if (const QPainterPath outline = oddEven(PathBoolean::normalised(side)); whole(outline))
        return outline;
    return oddEven(side);
}

// A path whose coordinates are not all finite holds no region a boolean can work on.
QPainterPath finiteOrEmpty(QPainterPath path)
{
    const QRectF box = path.controlPointRect();
    if (std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.width())
        && std::isfinite(box.height()))
        return path;
    QPainterPath none;
    none.setFillRule(path.fillRule());
    return none;
}

// One subpath of path elements as segments from its start point.
struct Subpath {
    QPointF start;
    Elements segments; // Line, Quad or Cubic
    bool closed = false;
};

QList<Subpath> subpaths(const Elements& elements)
{
    QList<Subpath> out;
    QPointF current;
    for (const Element& e : elements) {
        switch (e.kind) {
        case Element::Kind::Move:
            out.append(Subpath{e.points[0], {}, false});
            current = e.points[0];
            break;
        case Element::Kind::Close:
            if (!out.isEmpty()) {
                Subpath& s = out.last();
                if (current != s.start)
                    s.segments.append(Element{Element::Kind::Line, {s.start}});
                s.closed = true;
                current = s.start;
            }
            break;
        default:
            if (out.isEmpty())
                out.append(Subpath{QPointF(), {}, false});
            out.last().segments.append(e);
            current = e.points[static_cast<size_t>(e.pointCount() - 1)];
            break;
        }
    }
    return out;
}

QPointF endOf(const Element& e) { return e.points[static_cast<size_t>(e.pointCount() - 1)]; }

QPointF pointAt(QPointF from, const Element& e, double t)
{
    const double u = 1 - t;
    switch (e.kind) {
    case Element::Kind::Quad: return u * u * from + 2 * u * t * e.points[0] + t * t * e.points[1];
    case Element::Kind::Cubic:
        return u * u * u * from + 3 * u * u * t * e.points[0] + 3 * u * t * t * e.points[1] + t * t * t * e.points[2];
    default: return from + t * (endOf(e) - from);
    }
}

// Twice the signed area of the subpath, its curves sampled.
double signedArea(const Subpath& s)
{
    double sum = 0;
    QPointF from = s.start;
    QPointF previous = s.start;
    for (const Element& e : s.segments) {
        const int steps = e.kind == Element::Kind::Line ? 1 : 8;
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = pointAt(from, e, double(i) / steps);
            sum += previous.x() * p.y() - p.x() * previous.y();
            previous = p;
        }
        from = endOf(e);
    }
    sum += previous.x() * s.start.y() - s.start.x() * previous.y();
    return sum;
}

Elements written(const Subpath& s, bool reversed)
{
    Elements out;
    if (!reversed) {
        out.append(Element{Element::Kind::Move, {s.start}});
        out.append(s.segments);
    } else {
        const QPointF last = s.segments.isEmpty() ? s.start : endOf(s.segments.last());
        out.append(Element{Element::Kind::Move, {last}});
        for (qsizetype i = s.segments.size() - 1; i >= 0; --i) {
            const Element& e = s.segments[i];
            const QPointF to = i == 0 ? s.start : endOf(s.segments[i - 1]);
            switch (e.kind) {
            case Element::Kind::Quad: out.append(Element{Element::Kind::Quad, {e.points[0], to}}); break;
            case Element::Kind::Cubic: out.append(Element{Element::Kind::Cubic, {e.points[1], e.points[0], to}}); break;
            default: out.append(Element{Element::Kind::Line, {to}}); break;
            }
        }
    }
    if (s.closed)
        out.append(Element{Element::Kind::Close, {}});
    return out;
}

// The elements of an odd-even region whose contours do not cross, each contour turned so
// that the non-zero rule fills the same area: outer contours one way, the holes inside
// them the other, and so on down the nesting.
Elements nonZeroForm(const Elements& region)
{
    const QList<Subpath> parts = subpaths(region);
    if (parts.size() < 2)
        return region;
    QList<QPainterPath> shapes;
    QList<QRectF> boxes;
    QList<QPointF> probes;
    shapes.reserve(parts.size());
    for (const Subpath& s : parts) {
        QPainterPath shape = VectorPath::toPainterPath(written(s, false));
        boxes.append(shape.controlPointRect());
        shapes.append(std::move(shape));
        // A point on the contour itself: contours that do not cross hold all of it or none.
        probes.append(s.segments.isEmpty() ? s.start : pointAt(s.start, s.segments.first(), 0.5));
    }
    Elements out;
    out.reserve(region.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        int depth = 0;
        for (qsizetype j = 0; j < parts.size(); ++j)
            if (j != i && boxes[j].contains(probes[i]) && shapes[j].contains(probes[i]))
                ++depth;
        const bool positive = signedArea(parts[i]) > 0;
        out.append(written(parts[i], positive != (depth % 2 == 0)));
    }
    return out;
}

// Whether a cubic is a straight line from its start to its end: its control points lie on
// that segment. Such curves are compared as lines, which lib2geom meets cleanly.
bool flat(Geom::Point from, Geom::Point c1, Geom::Point c2, Geom::Point to)
{
    const Geom::Point chord = to - from;
    const double length = Geom::L2(chord);
    if (!(length > 0))
        return false;
    for (const Geom::Point c : {c1, c2}) {
        const Geom::Point offset = c - from;
        const double along = Geom::dot(offset, chord) / (length * length);
        if (std::abs(Geom::cross(offset, chord)) > 1e-9 * length * length || along < 0 || along > 1)
            return false;
    }
    return true;
}

// Whether a cubic runs forward along its chord all the way (its control points project
// onto the chord in order): such a curve cannot loop, and the solver is spared the nearly
// straight curves on which it finds loops that are not there.
bool monotone(const Geom::CubicBezier& cubic)
{
    const Geom::Point chord = cubic[3] - cubic[0];
    const double squared = Geom::dot(chord, chord);
    if (!(squared > 0))
        return false;
    const double first = Geom::dot(cubic[1] - cubic[0], chord) / squared;
    const double second = Geom::dot(cubic[2] - cubic[0], chord) / squared;
    return 0 <= first && first <= second && second <= 1;
}

// Whether the path is one closed outline that neither crosses nor touches itself: the
// non-zero and the odd-even rule then fill the same region, and booleans take it as it
// stands instead of merging it flat first.
bool simpleOutline(const QPainterPath& path)
{
    std::vector<std::unique_ptr<Geom::Curve>> curves;
    const int count = path.elementCount();
    if (count < 3 || path.elementAt(0).type != QPainterPath::MoveToElement)
        return false;
    const Geom::Point start(path.elementAt(0).x, path.elementAt(0).y);
    Geom::Point last = start;
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const Geom::Point p(e.x, e.y);
        if (e.type == QPainterPath::MoveToElement)
            return false; // more than one outline
        if (e.type == QPainterPath::LineToElement) {
            if (p != last)
                curves.push_back(std::make_unique<Geom::LineSegment>(last, p));
            last = p;
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element to = path.elementAt(i + 2);
            const Geom::Point end(to.x, to.y);
            const Geom::Point c(c2.x, c2.y);
            if (flat(last, p, c, end))
                curves.push_back(std::make_unique<Geom::LineSegment>(last, end));
            else
                curves.push_back(std::make_unique<Geom::CubicBezier>(last, p, c, end));
            last = end;
            i += 2;
        }
    }
    if (last != start)
        curves.push_back(std::make_unique<Geom::LineSegment>(last, start));
    const size_t n = curves.size();
    if (n < 2)
        return false;
    std::vector<Geom::Rect> boxes;
    boxes.reserve(n);
    for (const auto& curve : curves)
        boxes.push_back(curve->boundsFast());
    std::vector<size_t> byLeft(n);
    for (size_t i = 0; i < n; ++i)
        byLeft[i] = i;
    std::sort(byLeft.begin(), byLeft.end(), [&](size_t a, size_t b) { return boxes[a].left() < boxes[b].left(); });
    // Neighbours share their joint, which the solver finds near the ends of both (nearly
    // parallel neighbours give several points there); anywhere else a meeting is a crossing.
    const auto meet = [&](size_t a, size_t b) {
        const bool before = b == a + 1 || (a == n - 1 && b == 0); // a ends where b starts
        const bool after = a == b + 1 || (a == 0 && b == n - 1); // b ends where a starts
        try {
            for (const Geom::CurveIntersection& x : curves[a]->intersect(*curves[b])) {
                const bool joint = (before && x.first > 1 - 1e-3 && x.second < 1e-3)
                                   || (after && x.first < 1e-3 && x.second > 1 - 1e-3);
                if (!joint)
                    return true;
            }
        } catch (...) { // lib2geom throws types of its own
            return true;
        }
        return false;
    };
    std::vector<size_t> active;
    for (size_t i : byLeft) {
        std::erase_if(active, [&](size_t j) { return boxes[j].right() < boxes[i].left(); });
        for (size_t j : active)
            if (boxes[j].intersects(boxes[i]) && meet(i, j))
                return false;
        if (const auto* cubic = dynamic_cast<const Geom::CubicBezier*>(curves[i].get());
            cubic && !monotone(*cubic) && !cubic->intersectSelf().empty())
            return false;
        active.push_back(i);
    }
    return true;
}

QPainterPath strokedRing(const QPainterPath& path, double width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    stroker.setCurveThreshold(0.01);
    QPainterPath ring = stroker.createStroke(path);
    ring.setFillRule(Qt::WindingFill);
    return ring;
}

} // namespace

namespace Constructions {

QString rawValue(Construction construction)
{
    switch (construction) {
    case Construction::first: return QStringLiteral("Back Shape");
    case Construction::last: return QStringLiteral("Front Shape");
    case Construction::unite: return QStringLiteral("Union");
    case Construction::intersection: return QStringLiteral("Intersect");
    case Construction::subtract: return QStringLiteral("Subtract Front");
    case Construction::exclude: return QStringLiteral("Exclude");
    case Construction::outline: return QStringLiteral("Outline Stroke");
    case Construction::type: return QStringLiteral("Text to Curves");
    case Construction::grow: return QStringLiteral("Outset");
    case Construction::shrink: return QStringLiteral("Inset");
    case Construction::restore: return QStringLiteral("Restore Source Shapes");
    }
    return {};
}

std::optional<Construction> fromRawValue(QStringView title)
{
    for (Construction c : allCases)
        if (rawValue(c) == title)
            return c;
    return std::nullopt;
}

QString hint(Construction construction)
{
    switch (construction) {
    case Construction::unite: return QStringLiteral("Combine all selected shapes");
    case Construction::intersection: return QStringLiteral("Keep only the area shared by all shapes");
    case Construction::subtract: return QStringLiteral("Cut the front shapes out of the back shape");
    case Construction::exclude: return QStringLiteral("Remove areas covered by an even number of shapes");
    default: return rawValue(construction);
    }
}

bool combines(Construction construction)
{
    switch (construction) {
    case Construction::first:
    case Construction::last:
    case Construction::unite:
    case Construction::intersection:
    case Construction::subtract:
    case Construction::exclude: return true;
    default: return false;
    }
}

std::optional<Construction> stored(const QJsonObject& node)
{
    const QString name = text(node, L1("constructionOperation"));
    if (name == u"UNION")
        return Construction::unite;
    if (name == u"INTERSECT")
        return Construction::intersection;
    if (name == u"DIFFERENCE")
        return Construction::subtract;
    if (name == u"XOR")
        return Construction::exclude;
    if (name == u"stroke")
        return Construction::outline;
    if (name == u"text")
        return Construction::type;
    if (name == u"offset")
        return number(node, L1("constructionOffset"), 0) < 0 ? Construction::shrink : Construction::grow;
    return fromRawValue(name);
}

QList<QPainterPath> pieces(const QList<QPainterPath>& input)
{
    const qsizetype n = input.size();
    if (n < 2 || n > maximumPieceSources)
        return {};
    // Each region is merged once here, so that none is merged again for every piece.
    QList<QPainterPath> regions;
    for (const QPainterPath& path : input)
        regions.append(merged(path));
    const int full = (1 << n) - 1;
    QList<int> masks;
    if (n == 2) {
        masks = {1, 3, 2};
    } else {
        for (int mask = 1; mask <= full; ++mask)
            masks.append(mask);
    }
    // The common area of each combination, built from the combination without its highest
    // source: the same intersections in the same order, each made once.
    QList<QPainterPath> common(full + 1);
    for (int mask = 1; mask <= full; ++mask) {
        const int high = int(std::bit_width(unsigned(mask))) - 1;
        const int rest = mask & ~(1 << high);
        common[mask] = rest == 0               ? regions[high]
                       : hasArea(common[rest]) ? intersected(common[rest], regions[high])
                                               : oddEven({});
    }
    QList<QPainterPath> out;
    out.reserve(masks.size());
    for (int mask : masks) {
        QPainterPath piece = common[mask];
        for (int i = 0; i < n && hasArea(piece); ++i)
            if (!(mask & (1 << i)))
                piece = subtracted(piece, regions[i]);
        out.append(hasArea(piece) ? oddEven(piece) : oddEven({}));
    }
    return out;
}

QPainterPath pageOutline(const QPainterPath& local, const QJsonObject& node)
{
    const double x = number(node, L1("x"), 0);
    const double y = number(node, L1("y"), 0);
    const double w = number(node, L1("width"), 0);
    const double h = number(node, L1("height"), 0);
    QTransform transform;
    transform.translate(x + w / 2, y + h / 2);
    transform.rotate(number(node, L1("rotation"), 0));
    transform.translate(-w / 2, -h / 2);
    QPainterPath page = transform.map(local);
    page.setFillRule(local.fillRule());
    return page;
}

QJsonObject geometry(Construction construction, const QList<QJsonObject>& sources, double distance,
                     std::optional<qint64> regions, const TextOutline& textOutline)
{
    // Common frame.
    if (sources.isEmpty())
        fail(kFrameMessage);
    const QJsonObject& front = sources.first();
    const QString page = text(front, L1("page"));
    const QString parent = text(front, L1("parentFrame"));
    for (const QJsonObject& source : sources) {
        if (text(source, L1("page")) != page || text(source, L1("parentFrame")) != parent || flag(source, L1("locked"))
            || flag(source, L1("isFrame")) || flag(source, L1("hidden")) || flag(source, L1("isMask"))
            || !text(source, L1("componentOwner")).isEmpty())
            fail(kFrameMessage);
    }

    // Count.
    if (combines(construction)) {
        if (sources.size() == 1)
            fail("Select two or more shapes.");
    } else if (sources.size() != 1) {
        fail("Select one layer.");
    }

    // Page-space outlines.
    QList<QPainterPath> paths;
    paths.reserve(sources.size());
    for (const QJsonObject& source : sources) {
        const QString kind = text(source, L1("kind"));
        QPainterPath local;
        if (construction == Construction::type) {
            if (kind != u"text")
                fail("Select compatible shapes or text.");
            if (textOutline)
                local = VectorPath::toPainterPath(textOutline(source));
            local.setFillRule(Qt::WindingFill);
        } else {
            if (kind != u"ellipse" && kind != u"rect" && kind != u"path")
                fail("Select compatible shapes or text.");
            local = StrokeGeometry::path(source);
            // A basic shape is one closed outline that never crosses itself.
            local.setFillRule(kind != u"path" || simpleOutline(local) ? Qt::OddEvenFill : Qt::WindingFill);
        }
        paths.append(finiteOrEmpty(pageOutline(local, source)));
    }

    // Combination.
    QPainterPath result = paths.first();
    for (qsizetype i = 1; i < paths.size(); ++i) {
        switch (construction) {
        case Construction::last: result = paths[i]; break;
        case Construction::unite: result = united(result, paths[i]); break;
        case Construction::intersection: result = intersected(result, paths[i]); break;
        case Construction::subtract: result = subtracted(result, paths[i]); break;
        case Construction::exclude: result = excluded(result, paths[i]); break;
        default: break;
        }
    }

    // Shape Builder regions.
    if (regions) {
        const QList<QPainterPath> parts = pieces(paths);
        const quint64 mask = quint64(*regions);
        QList<QPainterPath> chosen, others;
        for (qsizetype k = 0; k < parts.size(); ++k) {
            if (parts[k].isEmpty())
                continue;
            (k < 64 && (mask & (quint64(1) << k)) ? chosen : others).append(parts[k]);
        }
        if (chosen.isEmpty())
            fail("Select a visible region.");
        result = unitedPieces(chosen, others, paths);
    }

    // Outline stroke: the region the first source's stroke paints, as drawn.
    if (construction == Construction::outline) {
        const double width = number(front, L1("strokeWidth"), 0);
        if (!(width > 0) || !std::isfinite(width))
            fail("The layer has no stroke.");
        result = finiteOrEmpty(pageOutline(StrokeGeometry::outline(StrokeGeometry::path(front), front), front));
    }

    // Offset.
    if (construction == Construction::grow || construction == Construction::shrink) {
        if (!(std::isfinite(distance) && distance > 0 && distance <= 10000))
            fail("Choose a positive offset up to 10000.");
        // An offset changes each side by at most the distance: a shape that far beyond what
        // path data holds cannot be written after it either, and its ring would take the
        // boolean forever.
        const QRectF extent = result.controlPointRect();
        if (std::max(extent.width(), extent.height()) - 2 * distance > VectorPath::maximumCoordinate)
            fail("Invalid vector coordinates.");
        result = merged(result);
        const QPainterPath ring = strokedRing(result, 2 * distance);
        result = construction == Construction::grow ? united(result, ring) : subtracted(result, ring);
    }

    // Normalising.
    const QRectF box = result.boundingRect();
    if (!(box.width() > 0 && box.height() > 0) || !std::isfinite(box.width()) || !std::isfinite(box.height()))
        fail("The result contains no visible area.");
    result.translate(-box.left(), -box.top());
    Elements elements = VectorPath::elements(result);
    // A thousandth of a unit is kept: the exact crossings of large shapes would otherwise
    // write path data too long to store.
    for (Element& e : elements)
        for (int i = 0; i < e.pointCount(); ++i) {
            QPointF& p = e.points[size_t(i)];
            p = QPointF(std::round(p.x() * 1000) / 1000, std::round(p.y() * 1000) / 1000);
        }
    if (clean(result))
        elements = nonZeroForm(elements);
    const QString data = VectorPath::source(elements);
    VectorPath::parse(data);

    const QJsonObject& back = sources.last();
    const double width = std::max(box.width(), 1.0);
    const double height = std::max(box.height(), 1.0);
    const QString paint =
        text(front, construction == Construction::outline ? L1("stroke") : L1("fill"), QStringLiteral("#203B30"));
    return QJsonObject{
        {QStringLiteral("kind"), QStringLiteral("path")},
        {QStringLiteral("name"), rawValue(construction)},
        {QStringLiteral("page"), page},
        {QStringLiteral("order"), number(back, L1("order"), 0) + 0.01},
        {QStringLiteral("x"), box.left()},
        {QStringLiteral("y"), box.top()},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("pathWidth"), width},
        {QStringLiteral("pathHeight"), height},
        {QStringLiteral("path"), data},
        {QStringLiteral("fill"), paint},
        {QStringLiteral("fillRule"), QStringLiteral("nonzero")},
        {QStringLiteral("opacity"), number(front, L1("opacity"), 1)},
    };
}

} // namespace Constructions

ConstructionPlacement::ConstructionPlacement(const QJsonObject& owner)
{
    const double x = number(owner, L1("x"), 0);
    const double y = number(owner, L1("y"), 0);
    const double w = number(owner, L1("width"), 0);
    const double h = number(owner, L1("height"), 0);
    const double pw = number(owner, L1("pathWidth"), 0);
    const double ph = number(owner, L1("pathHeight"), 0);
    const double cx = number(owner, L1("constructionX"), x);
    const double cy = number(owner, L1("constructionY"), y);
    sx = w / std::max(pw, 1.0);
    sy = h / std::max(ph, 1.0);
    transform.translate(x + w / 2, y + h / 2);
    transform.rotate(number(owner, L1("rotation"), 0));
    transform.scale(sx, sy);
    transform.translate(-cx - pw / 2, -cy - ph / 2);
}

void ConstructionPlacement::place(QJsonObject& node) const
{
    const double width = number(node, L1("width"), 0) * sx;
    const double height = number(node, L1("height"), 0) * sy;
    const QPointF centre = transform.map(QPointF(number(node, L1("x"), 0) + number(node, L1("width"), 0) / 2,
                                                 number(node, L1("y"), 0) + number(node, L1("height"), 0) / 2));
    node.insert(QStringLiteral("x"), centre.x() - width / 2);
    node.insert(QStringLiteral("y"), centre.y() - height / 2);
    node.insert(QStringLiteral("width"), width);
    node.insert(QStringLiteral("height"), height);
}

} // namespace brevant
