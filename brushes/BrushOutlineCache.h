#pragma once

#include "brushes/BandedPath.h"

#include <QJsonObject>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace brevant {

// The outlines of brush nodes for drawing and hit testing, which ask for the same node on
// every frame and every pointer move. Entries are keyed by exactly the values the outline
// and the stencil are made from, so an edit of any of them makes new ones. Safe on any
// thread: render workers and the main thread share it.
namespace BrushOutlineCache {

inline constexpr qsizetype capacity = 512;

struct Outline {
    QPainterPath parts; // filled with the non-zero rule
    std::optional<QPainterPath> stencil;

    // What the hit test reads, made on its first ask: drawing never needs it.
    struct Hits {
        BandedPath parts;
        std::optional<BandedPath> stencil;
        // The band round the centre line that widens thin strokes' hits (none when the
        // centre line is not the node's own path data, which the key does not cover).
        std::optional<BandedPath> reach;
        QRectF reachBox;
    };
    const Hits& hits(const QJsonObject& node) const;

private:
    mutable std::once_flag m_once;
    mutable Hits m_hits;
};

// The key of a node: compact JSON of the values its outline and stencil read.
QString key(const QJsonObject& node);

// The node's outline and stencil, made once per key while the entry stays.
std::shared_ptr<const Outline> find(const QJsonObject& node);

QPainterPath parts(const QJsonObject& node);
std::optional<QPainterPath> stencil(const QJsonObject& node);

// Whether a point in the node's own coordinates hits the brush stroke: inside the stencil
// (when there is one) and inside the outline or near the centre line.
bool contains(const QJsonObject& node, QPointF local);

// Empties the cache.
void clear();

} // namespace BrushOutlineCache

} // namespace brevant
