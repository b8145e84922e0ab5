#pragma once

#include "core/EngineState.h"
#include "core/NodeAccess.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace brevant {

// Geometry of single nodes over the node table: enclosing frames, visibility, outlines,
// local coordinates, masks and the gate of hit testing. Functions over values, safe on any
// thread. How the frames of a table nest is read once per table and thread (a few recent
// tables are kept), so walks up deep chains of frames cost their length.
//
// Node geometry: "x", "y" are page coordinates of the unrotated top-left corner, "width"
// and "height" the size, "rotation" degrees about the centre of that frame. A node's local
// space has its origin at (x, y) with the axes turned with the node.
namespace DesignGeometry {

// The enclosing frames, innermost first. A "parentFrame" counts only when it names an
// existing node with "isFrame"; a repeated id ends the chain.
QList<LayerItem> ancestors(const QJsonObject& node, const QJsonObject& document);

// The enclosing frames that may clip the node ("clipContents", "vectorMask" or a
// "maskID"), in the order of ancestors(); costs their number, not the depth.
QList<LayerItem> clippingAncestors(const QJsonObject& node, const QJsonObject& document);

// Neither the node nor any enclosing frame is hidden or deleted.
bool isVisible(const QJsonObject& node, const QJsonObject& document);

// The basic outline in local coordinates: the inscribed ellipse for "ellipse", the
// (rounded) box for every other kind.
QPainterPath shapePath(const QJsonObject& node);

// A page point in the node's local coordinates.
QPointF localPoint(QPointF point, const QJsonObject& node);

// Whether a page point lies inside the node's outline (brush strokes by their parts and
// the band of their centre line).
bool contains(QPointF point, const QJsonObject& node);

// Whether a page point lies inside the vector mask that clips the node (true when the
// node is not masked or its mask node is gone).
bool insideMask(QPointF point, const QJsonObject& node, const QJsonObject& document);

// Whether a page point may hit the node at all: page bounds, own mask, visibility and
// the clipping frames and masks of its ancestors. The node's own outline is the caller's.
bool acceptsHit(QPointF point, const QJsonObject& node, const QJsonObject& document);

} // namespace DesignGeometry

// The layers of a page prepared for many hit tests (a pointer moving over the canvas): the
// frame and the few flags that rule a node out, read once per node version, in a compact
// table. A point is first tested against that table; only the nodes it may hit go through
// the full gate and outline of DesignGeometry, so the answers are those of the full tests
// alone. A value snapshot: updated on one thread, read from any number of threads.
class NodeHitIndex {
public:
    // Takes the layers (top-most first) of `document`. Nodes whose dictionary is the very
    // object seen at the previous update are not read again.
    void update(const QJsonObject& document, const QList<LayerItem>& layers);
    // The same for layers that differ from those of the previous update only in the nodes
    // `changes` names: when none of them moved, was added or left and no page of the
    // layers changed, only their rows are read again; otherwise as above.
    void update(const QJsonObject& document, const QList<LayerItem>& layers, const NodeChanges& changes);

    const QList<LayerItem>& layers() const { return m_layers; }

    // Indices into layers(), top-most first, of the nodes that a point may hit: neither a
    // page background, hidden nor deleted, inside the node's page, and inside the node's
    // own box grown by `margin` on every side (vector brush strokes at any distance).
    // Callers finish each with DesignGeometry::acceptsHit and their outline test.
    QList<qsizetype> candidates(QPointF point, double margin = 0) const;

    // The first layer that the point hits: acceptsHit and contains, top-most first.
    std::optional<qsizetype> topHit(QPointF point) const;

private:
    struct Entry {
        QJsonObject node; // pins the dictionary whose identity marks the entry current
        double x = 0, y = 0, w = 0, h = 0;
        double cosine = 1, sine = 0;
        QString page;
        bool excluded = false; // page background, hidden or deleted
        bool brush = false;
    };
    static Entry read(const QJsonObject& node);

    QJsonObject m_document;
    QList<LayerItem> m_layers;
    std::vector<Entry> m_entries;
    std::vector<std::optional<QSizeF>> m_pageSizes; // per entry
    // Row of each layer id, built on the first update by changes after a whole one.
    std::optional<QHash<QString, qsizetype>> m_rows;
};

} // namespace brevant
