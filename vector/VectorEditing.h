#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <compare>
#include <optional>

namespace brevant {

// Editable path geometry as the engine's vector bridge reports it, in page units, and the
// requests sent to it. Plain values: safe on any thread (renderers build outlines from
// them on their own queues).

// One selected path anchor: an index into the subpath list most recently inspected for
// the node and an index into that subpath's anchors.
struct VectorAnchorSelection {
    int subpath = 0;
    int index = 0;
    friend bool operator==(const VectorAnchorSelection&, const VectorAnchorSelection&) = default;
    friend auto operator<=>(const VectorAnchorSelection&, const VectorAnchorSelection&) = default;
};
inline size_t qHash(const VectorAnchorSelection& anchor, size_t seed = 0)
{
    return qHashMulti(seed, anchor.subpath, anchor.index);
}

// One on-curve point of a subpath.
struct VectorAnchor {
    QPointF point;
    std::optional<QPointF> incoming; // control point of the segment arriving here
    std::optional<QPointF> outgoing; // control point of the segment leaving here
    double radius = 0; // corner radius; 0 is a sharp corner
    std::optional<QPointF> corner; // direction of the radius grip, when the anchor can be rounded
    double gripRadius = 0; // where the radius grip sits: min(limit, radius) with a corner
    bool smooth = false; // the engine's smooth mark (false without corner data)

    VectorAnchor() = default;
    explicit VectorAnchor(QPointF at) : point(at) { }
    // An anchor dictionary as the engine sends it; missing or mistyped keys take defaults.
    explicit VectorAnchor(const QJsonObject& engine);

    // The dictionary sent to the engine: "x", "y", and "radius", "in", "out" only when set.
    QJsonObject json() const;
    // Moved by a delta: the point and its handles; corner data stays.
    VectorAnchor translated(QPointF delta) const;

    friend bool operator==(const VectorAnchor&, const VectorAnchor&) = default;
};

// One contour.
struct VectorSubpath {
    QList<VectorAnchor> nodes;
    bool closed = false;
    // What to draw in place of `nodes` (a rounded outline), when the engine supplies it;
    // never edited and never sent back.
    std::optional<QList<VectorAnchor>> displayNodes;

    VectorSubpath() = default;
    VectorSubpath(QList<VectorAnchor> anchors, bool isClosed) : nodes(std::move(anchors)), closed(isClosed) { }
    explicit VectorSubpath(const QJsonObject& engine);

    // The subpaths of a reply's "parts"; none when it is missing or not an array.
    static QList<VectorSubpath> read(const QJsonObject& reply);
    // {"nodes", "closed"}.
    QJsonObject json() const;
    // The dictionaries of a list, for a request's "parts".
    static QJsonArray json(const QList<VectorSubpath>& subpaths);
    // One path of every subpath, drawn from displayNodes where present.
    static QPainterPath path(const QList<VectorSubpath>& subpaths);
    // The node values of a new path node holding the subpaths, computed locally for a live
    // preview. Throws BrevantError "Invalid path coordinates." (no anchors, or a coordinate
    // not finite or beyond 100,000), "Path exceeds the document size limit." (a side over
    // 20,000) or the path reader's "The vector path is empty or too complex." (path data
    // the reader would refuse).
    static QJsonObject previewValues(const QList<VectorSubpath>& subpaths);

    friend bool operator==(const VectorSubpath&, const VectorSubpath&) = default;
};

// The anchor references of a selection, {"subpath", "index"}, sorted by subpath and
// index so that one selection always makes the same request.
QJsonArray anchorReferences(const QSet<VectorAnchorSelection>& anchors);

// The requests of the engine's vector bridge (CoreBridge::vector). "node" is always the
// whole node dictionary as the caller holds it.
namespace VectorRequest {

QJsonObject inspect(const QJsonObject& node);
QJsonObject edit(const QJsonObject& node, const QJsonObject& edit);
QJsonObject convert(const QJsonObject& node);
// The subpaths stored on an existing node.
QJsonObject build(const QJsonObject& node, const QList<VectorSubpath>& parts);
// The geometry of a new node: `shape` is the drawing tool's raw value, "" for a pen path.
QJsonObject build(const QString& shape, int sides, double innerRatio, const QList<VectorSubpath>& parts);
// A shape's subpaths in its box's own coordinates.
QJsonObject shape(const QString& shape, QSizeF size, int sides, double innerRatio);
QJsonObject nearest(const QJsonObject& node, QPointF point);
QJsonObject sprayStencil(const QJsonArray& shapes);
QJsonObject dragCorner(const QJsonObject& node, const QJsonObject& handle, QPointF delta, bool independent);
QJsonObject cornerHandles(const QJsonObject& node, double zoom);

} // namespace VectorRequest

// The edit dictionaries of an "edit" request.
namespace VectorEdit {

QJsonObject translate(const QSet<VectorAnchorSelection>& anchors, QPointF delta);
QJsonObject round(const QSet<VectorAnchorSelection>& anchors, double radius);
// "close" or "open": of the given anchors' subpaths, or of all without anchors.
QJsonObject closed(bool close, const std::optional<QSet<VectorAnchorSelection>>& anchors);
// A new anchor on the segment starting at `at`, at parameter t (the middle without one).
QJsonObject split(VectorAnchorSelection at, std::optional<double> t);
QJsonObject extend(VectorAnchorSelection from, QPointF point);
// "smooth", "corner", "split", "break", "join", "reverse" or "delete": "subpath" and
// "index" for one anchor, "anchors" for two or more.
QJsonObject command(const QString& operation, const QSet<VectorAnchorSelection>& anchors);

} // namespace VectorEdit

} // namespace brevant
