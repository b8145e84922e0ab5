#include "vector/Construction.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/PathBoolean.h"
#include "vector/StrokeGeometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace brevant {

namespace {

using L1 = QLatin1StringView;
using Element = VectorPath::Element;
using Elements = VectorPath::Elements;

[[noreturn]] void fail(const char* message) { throw BrevantError(QString::fromUtf8(message)); }

const char* const kFrameMessage = "Select unlocked artwork in the same group or page.";
const char* const kComplexMessage = "The shapes cross each other too often to combine.";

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

QPainterPath oddEven(QPainterPath path)
{
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// A path operation of two regions, each under its own fill rule.
QPainterPath combined(PathOp op, const QPainterPath& a, const QPainterPath& b)
{
    if (op == PathOp::intersect && !boxesMeet(a, b))
        return oddEven({});
    if (const std::optional<QPainterPath> result = PathBoolean::apply(op, Region(a), Region(b)))
        return *result;
    fail(kComplexMessage);
}

// The region under its own fill rule as outlines that neither cross nor overlap.
QPainterPath merged(const QPainterPath& path)
{
    if (const std::optional<QPainterPath> result = PathBoolean::normalised(Region(path)))
        return *result;
    fail(kComplexMessage);
}

QPainterPath intersected(const QPainterPath& a, const QPainterPath& b) { return combined(PathOp::intersect, a, b); }
QPainterPath subtracted(const QPainterPath& a, const QPainterPath& b) { return combined(PathOp::subtract, a, b); }
QPainterPath united(const QPainterPath& a, const QPainterPath& b) { return combined(PathOp::unite, a, b); }
QPainterPath excluded(const QPainterPath& a, const QPainterPath& b) { return combined(PathOp::exclude, a, b); }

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
    if (const std::optional<QPainterPath> outline = PathBoolean::normalised(Region(side)); outline && whole(*outline))
        return *outline;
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
            // Path data the reader refuses is refused here too, with its sentence.
            if (kind == u"path")
                VectorPath::parse(text(source, L1("path")));
            local = StrokeGeometry::path(source);
            // The region the canvas fills: the shape's own fill rule.
            local.setFillRule(StrokeGeometry::qtFillRule(source));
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
    // Whether the result is already outlines that neither cross nor overlap.
    bool normal = paths.size() > 1 && construction != Construction::first && construction != Construction::last;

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
        normal = false;
    }

    // Outline stroke: the region the first source's stroke paints, as drawn.
    if (construction == Construction::outline) {
        const double width = number(front, L1("strokeWidth"), 0);
        if (!(width > 0) || !std::isfinite(width))
            fail("The layer has no stroke.");
        const std::optional<QPainterPath> stroke = StrokeGeometry::outline(StrokeGeometry::path(front), front);
        if (!stroke)
            fail(kComplexMessage);
        result = finiteOrEmpty(pageOutline(*stroke, front));
        normal = false;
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
        const std::optional<QPainterPath> grown =
            PathBoolean::offset(Region(result), construction == Construction::grow ? distance : -distance);
        if (!grown)
            fail(kComplexMessage);
        result = *grown;
        normal = true;
    }

    // Normalising: written under the non-zero rule, the region must be plain outlines.
    if (!normal)
        result = merged(result);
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
