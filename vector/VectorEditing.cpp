/*
 * Turns anchors and subpaths into JSON and back, and builds the request objects that describe
 * vector operations. VectorSubpath::read() takes the subpaths from a reply's parts; they can then
 * be drawn with path(), written back with json(), or made directly into the values of a path node
 * by previewValues(). VectorRequest wraps a node, shape or parts in an object tagged with its
 * operation, and VectorEdit builds edits of the same form, with anchors named by subpath and
 * index. The functions keep no state between calls.
 */
#include "vector/VectorEditing.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "vector/VectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// Longest side previewValues() accepts for the box of a path.
constexpr double maximumSide = 20000;

std::optional<QPointF> pointOf(const QJsonObject& anchor, L1 key)
{
    const auto it = anchor.constFind(key);
    if (it == anchor.constEnd() || !it->isObject())
        return std::nullopt;
    const QJsonObject p = it->toObject();
    return QPointF(number(p, L1("x"), 0), number(p, L1("y"), 0));
}

QJsonObject pointJson(QPointF p) { return QJsonObject{{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}}; }

// An entry that is not an object still yields an anchor, at 0,0 without handles, so list positions
// keep matching the indices of the array.
QList<VectorAnchor> anchorsOf(const QJsonValue& value)
{
    QList<VectorAnchor> anchors;
    if (!value.isArray())
        return anchors;
    const QJsonArray array = value.toArray();
    anchors.reserve(array.size());
    for (const QJsonValue& entry : array)
        anchors.append(VectorAnchor(entry.toObject()));
    return anchors;
}

// The operation is inserted last, so it replaces any such key already in the request.
QJsonObject withOperation(const char* operation, QJsonObject request)
{
    request.insert(QStringLiteral("operation"), QString::fromLatin1(operation));
    return request;
}

QJsonObject reference(VectorAnchorSelection anchor)
{
    return QJsonObject{{QStringLiteral("subpath"), anchor.subpath}, {QStringLiteral("index"), anchor.index}};
}

// The segments of a subpath in drawing order: (previous, current) anchor indices.
template <typename Visit> void forEachSegment(const QList<VectorAnchor>& anchors, bool closed, Visit visit)
{
    // A closed subpath has one more segment, from the last anchor back to the first: three anchors
    // give 0-1, 1-2 and 2-0, while an open one stops after 1-2. A single closed anchor gives a
    // segment onto itself, an empty list none.
    const qsizetype count = anchors.size();
    const qsizetype steps = closed ? count : count - 1;
    for (qsizetype j = 1; j <= steps; ++j)
        visit(anchors[j - 1], anchors[j % count]);
}

} // namespace

VectorAnchor::VectorAnchor(const QJsonObject& engine)
    : point(number(engine, L1("x"), 0), number(engine, L1("y"), 0)),
      incoming(pointOf(engine, L1("in"))),
      outgoing(pointOf(engine, L1("out"))),
      radius(number(engine, L1("radius"), 0))
{
    const auto it = engine.constFind(L1("corner"));
    if (it != engine.constEnd() && it->isObject()) {
        const QJsonObject c = it->toObject();
        corner = QPointF(number(c, L1("x"), 0), number(c, L1("y"), 0));
        // The grip is held to the given limit, so radius 20 with limit 12 puts it at 12, while
        // radius keeps the full value for json(). Without corner data the grip follows the radius.
        gripRadius = std::min(number(c, L1("limit"), 0), radius);
        smooth = flag(c, L1("smooth"));
    } else {
        gripRadius = radius;
    }
}

// A missing handle is left out rather than written as the anchor's own point, because path() and
// previewValues() tell lines from curves by its absence.
QJsonObject VectorAnchor::json() const
{
    QJsonObject out{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
    if (radius > 0)
        out.insert(QStringLiteral("radius"), radius);
    if (incoming)
        out.insert(QStringLiteral("in"), pointJson(*incoming));
    if (outgoing)
        out.insert(QStringLiteral("out"), pointJson(*outgoing));
    return out;
}

// Handles are absolute positions, so they must shift with the point or the curve would change
// shape.
VectorAnchor VectorAnchor::translated(QPointF delta) const
{
    VectorAnchor moved = *this;
    moved.point += delta;
    if (moved.incoming)
        *moved.incoming += delta;
    if (moved.outgoing)
        *moved.outgoing += delta;
    return moved;
}

VectorSubpath::VectorSubpath(const QJsonObject& engine)
    : nodes(anchorsOf(engine.value(L1("nodes")))), closed(flag(engine, L1("closed")))
{
    const QJsonValue display = engine.value(L1("displayNodes"));
    // Stays unset when there is no array. An empty array still counts as set, and path() then
    // draws nothing for this subpath.
    if (display.isArray())
        displayNodes = anchorsOf(display);
}

QList<VectorSubpath> VectorSubpath::read(const QJsonObject& reply)
{
    const QJsonValue parts = reply.value(L1("parts"));
    if (!parts.isArray())
        return {};
    const QJsonArray array = parts.toArray();
    QList<VectorSubpath> out;
    out.reserve(array.size());
    for (const QJsonValue& entry : array) {
        // One malformed entry discards the whole reply; dropping just that entry would shift the
        // indices of the subpaths after it.
        if (!entry.isObject())
            return {};
        out.append(VectorSubpath(entry.toObject()));
    }
    return out;
}

// Writes nodes alone; displayNodes serve path() and are not sent back.
QJsonObject VectorSubpath::json() const
{
    QJsonArray anchors;
    for (const VectorAnchor& anchor : nodes)
        anchors.append(anchor.json());
    return QJsonObject{{QStringLiteral("nodes"), anchors}, {QStringLiteral("closed"), closed}};
}

QJsonArray VectorSubpath::json(const QList<VectorSubpath>& subpaths)
{
    QJsonArray out;
    for (const VectorSubpath& subpath : subpaths)
        out.append(subpath.json());
    return out;
}

QPainterPath VectorSubpath::path(const QList<VectorSubpath>& subpaths)
{
    QPainterPath out;
    qsizetype elements = 0;
    // Room for the largest case, one element for the move and three for each cubic, so four
    // anchors reserve 13.
    for (const VectorSubpath& subpath : subpaths)
        elements += 3 * (subpath.displayNodes ? subpath.displayNodes->size() : subpath.nodes.size()) + 1;
    out.reserve(static_cast<int>(std::min<qsizetype>(elements, std::numeric_limits<int>::max())));
    for (const VectorSubpath& subpath : subpaths) {
        const QList<VectorAnchor>& anchors = subpath.displayNodes ? *subpath.displayNodes : subpath.nodes;
        if (anchors.isEmpty())
            continue;
        out.moveTo(anchors.front().point);
        // A segment is a straight line only if neither side has a handle. With one handle present,
        // the other control point falls on its own anchor.
        forEachSegment(anchors, subpath.closed, [&out](const VectorAnchor& previous, const VectorAnchor& current) {
            if (!previous.outgoing && !current.incoming)
                out.lineTo(current.point);
            else
                out.cubicTo(previous.outgoing.value_or(previous.point), current.incoming.value_or(current.point),
                            current.point);
        });
        // The last segment has already been drawn back to the first anchor, since it may be a
        // curve; this marks the subpath as closed.
        if (subpath.closed)
            out.closeSubpath();
    }
    return out;
}

// The box is taken round anchors and handles alike, so it may exceed the drawn curve, and path
// data is written relative to its top left corner. Throws BrevantError when there are no anchors,
// or when coordinates, box or path data exceed their limits.
QJsonObject VectorSubpath::previewValues(const QList<VectorSubpath>& subpaths)
{
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    bool any = false;
    bool valid = true;
    auto take = [&](QPointF p) {
        any = true;
        // The flag is needed because a NaN can slip through min and max unnoticed.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > VectorPath::maximumCoordinate
            || std::abs(p.y()) > VectorPath::maximumCoordinate)
            valid = false;
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    };
    for (const VectorSubpath& subpath : subpaths)
        for (const VectorAnchor& anchor : subpath.nodes) {
            take(anchor.point);
            if (anchor.incoming)
                take(*anchor.incoming);
            if (anchor.outgoing)
                take(*anchor.outgoing);
        }
    if (!any || !valid)
        throw BrevantError(QStringLiteral("Invalid path coordinates."));
    // A horizontal or vertical line has no extent in one direction, so each side is at least 1: a
    // line from 10,20 to 110,20 gets a 100 by 1 box at 10,20.
    const double width = std::max(right - left, 1.0);
    const double height = std::max(bottom - top, 1.0);
    if (width > maximumSide || height > maximumSide)
        throw BrevantError(QStringLiteral("Path exceeds the document size limit."));

    // Written as Latin-1 into one buffer of the largest size it can take, and turned into
    // text once: this runs for every frame of a drag.
    qsizetype anchors = 0;
    // Each subpath counts one extra segment to cover its separator, move and close.
    for (const VectorSubpath& subpath : subpaths)
        anchors += subpath.nodes.size() + 1;
    // The longest segment is a cubic: three bytes of command, six numbers and five spaces. The
    // writes below do not check for space, so longer output needs a larger bound here, and
    // writeNumber() must stay within numberCapacity.
    constexpr qsizetype perSegment = 4 + 6 * (VectorPath::numberCapacity + 1);
    QByteArray buffer(anchors * perSegment + 8, Qt::Uninitialized);
    char* const begin = buffer.data();
    char* o = begin;
    // Commands and numbers count as one token each: 3 for a move or line, 7 for a cubic, 1 for a
    // close. A closed triangle with straight sides comes to 3 + 9 + 1 = 13.
    qsizetype tokens = 0;
    auto put = [&o](const char* literal, qsizetype size) {
        std::memcpy(o, literal, size_t(size));
        o += size;
    };
    auto point = [&](QPointF p) {
        o += VectorPath::writeNumber(o, p.x() - left);
        *o++ = ' ';
        o += VectorPath::writeNumber(o, p.y() - top);
    };
    for (const VectorSubpath& subpath : subpaths) {
        if (subpath.nodes.isEmpty())
            continue;
        if (o != begin)
            *o++ = ' ';
        put("M ", 2);
        point(subpath.nodes.front().point);
        tokens += 3;
        forEachSegment(subpath.nodes, subpath.closed, [&](const VectorAnchor& previous, const VectorAnchor& current) {
            if (!previous.outgoing && !current.incoming) {
                put(" L ", 3);
                tokens += 3;
            } else {
                put(" C ", 3);
                point(previous.outgoing.value_or(previous.point));
                *o++ = ' ';
                point(current.incoming.value_or(current.point));
                *o++ = ' ';
                tokens += 7;
            }
            point(current.point);
        });
        if (subpath.closed) {
            put(" Z", 2);
            ++tokens;
        }
    }
    const qsizetype length = o - begin;
    if (length > VectorPath::maximumBytes || tokens > VectorPath::maximumTokens)
        throw BrevantError(QStringLiteral("The vector path is empty or too complex."));
    // The box and the path size are equal, so the path data is drawn unscaled.
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                       {QStringLiteral("x"), left},
                       {QStringLiteral("y"), top},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("rotation"), 0},
                       {QStringLiteral("pathWidth"), width},
                       {QStringLiteral("pathHeight"), height},
                       {QStringLiteral("path"), QString::fromLatin1(begin, length)}};
}

QJsonArray anchorReferences(const QSet<VectorAnchorSelection>& anchors)
{
    // A QSet has no dependable order; sorting makes equal selections give equal JSON.
    QList<VectorAnchorSelection> sorted(anchors.begin(), anchors.end());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray out;
    for (const VectorAnchorSelection& anchor : sorted)
        out.append(reference(anchor));
    return out;
}

namespace VectorRequest {

QJsonObject inspect(const QJsonObject& node) { return withOperation("inspect", {{QStringLiteral("node"), node}}); }

QJsonObject edit(const QJsonObject& node, const QJsonObject& edit)
{
    return withOperation("edit", {{QStringLiteral("node"), node}, {QStringLiteral("edit"), edit}});
}

QJsonObject convert(const QJsonObject& node) { return withOperation("convert", {{QStringLiteral("node"), node}}); }

QJsonObject build(const QJsonObject& node, const QList<VectorSubpath>& parts)
{
    return withOperation("build",
                         {{QStringLiteral("node"), node}, {QStringLiteral("parts"), VectorSubpath::json(parts)}});
}

QJsonObject build(const QString& shape, int sides, double innerRatio, const QList<VectorSubpath>& parts)
{
    return withOperation("build", {{QStringLiteral("shape"), shape},
                                   {QStringLiteral("sides"), sides},
                                   {QStringLiteral("innerRatio"), innerRatio},
                                   {QStringLiteral("parts"), VectorSubpath::json(parts)}});
}

QJsonObject shape(const QString& shape, QSizeF size, int sides, double innerRatio)
{
    return withOperation("shape", {{QStringLiteral("shape"), shape},
                                   {QStringLiteral("width"), size.width()},
                                   {QStringLiteral("height"), size.height()},
                                   {QStringLiteral("sides"), sides},
                                   {QStringLiteral("innerRatio"), innerRatio}});
}

QJsonObject nearest(const QJsonObject& node, QPointF point)
{
    return withOperation("nearest", {{QStringLiteral("node"), node}, {QStringLiteral("point"), pointJson(point)}});
}

QJsonObject sprayStencil(const QJsonArray& shapes)
{
    return withOperation("sprayStencil", {{QStringLiteral("shapes"), shapes}});
}

QJsonObject dragCorner(const QJsonObject& node, const QJsonObject& handle, QPointF delta, bool independent)
{
    return withOperation("dragCorner", {{QStringLiteral("node"), node},
                                        {QStringLiteral("handle"), handle},
                                        {QStringLiteral("dx"), delta.x()},
                                        {QStringLiteral("dy"), delta.y()},
                                        {QStringLiteral("independent"), independent}});
}

QJsonObject cornerHandles(const QJsonObject& node, double zoom)
{
    return withOperation("cornerHandles", {{QStringLiteral("node"), node}, {QStringLiteral("zoom"), zoom}});
}

} // namespace VectorRequest

namespace VectorEdit {

QJsonObject translate(const QSet<VectorAnchorSelection>& anchors, QPointF delta)
{
    return withOperation("translate", {{QStringLiteral("anchors"), anchorReferences(anchors)},
                                       {QStringLiteral("dx"), delta.x()},
                                       {QStringLiteral("dy"), delta.y()}});
}

QJsonObject round(const QSet<VectorAnchorSelection>& anchors, double radius)
{
    return withOperation("round",
                         {{QStringLiteral("anchors"), anchorReferences(anchors)}, {QStringLiteral("radius"), radius}});
}

QJsonObject closed(bool close, const std::optional<QSet<VectorAnchorSelection>>& anchors)
{
    // Without a value the anchors key is left out, whereas an empty set writes an empty array, so
    // the two remain distinct.
    QJsonObject out;
    if (anchors)
        out.insert(QStringLiteral("anchors"), anchorReferences(*anchors));
    return withOperation(close ? "close" : "open", out);
}

QJsonObject split(VectorAnchorSelection at, std::optional<double> t)
{
    QJsonObject out = reference(at);
    // Without a value t is left out rather than sent as 0.
    if (t)
        out.insert(QStringLiteral("t"), *t);
    return withOperation("split", out);
}

QJsonObject extend(VectorAnchorSelection from, QPointF point)
{
    QJsonObject out = reference(from);
    out.insert(QStringLiteral("x"), point.x());
    out.insert(QStringLiteral("y"), point.y());
    return withOperation("extend", out);
}

QJsonObject command(const QString& operation, const QSet<VectorAnchorSelection>& anchors)
{
    // One anchor is named directly by subpath and index, the form split() and extend() use;
    // several, or none at all, go into an anchors array.
    QJsonObject out = anchors.size() == 1 ? reference(*anchors.begin())
                                          : QJsonObject{{QStringLiteral("anchors"), anchorReferences(anchors)}};
    out.insert(QStringLiteral("operation"), operation);
    return out;
}

} // namespace VectorEdit

} // namespace brevant
