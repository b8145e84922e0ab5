#pragma once

#include "canvas/OverlayLayer.h"
#include "vector/VectorEditing.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>

#include <optional>

namespace brevant {

// The feedback of the vector tools on the canvas: the outline of the drawn or edited
// path, its anchors, handles and radius grips, the pen's rubber band and closing cue, and
// the anchor marquee. Sublayers of one root layer, one compound path each, rebuilt from
// the values of every update; sizes are view points.
class VectorOverlayLayers {
public:
    // Makes the sublayers under `root`, which must outlive this.
    explicit VectorOverlayLayers(OverlayLayer& root);

    // `origin` is the view point of page point (0, 0); `showHandles` shows every anchor's
    // handles (the pen) in place of the selection's and the radius grips; `accent` is the
    // colour of the controls. With a brush colour the parts are a freehand stroke's
    // outline, shown filled with it (within the spray clip, page units, when given) and
    // nothing else.
    void update(const QList<VectorSubpath>& parts, const QSet<VectorAnchorSelection>& selection,
                const std::optional<QRectF>& marquee, bool showHandles, QPointF origin, double zoom,
                const std::optional<QPainterPath>& preview, const std::optional<QPointF>& closeTarget,
                const QColor& accent, const std::optional<QColor>& brushColor = std::nullopt,
                const std::optional<QPainterPath>& brushClip = std::nullopt);

    const OverlayLayer& root() const { return m_root; }
    const OverlayLayer& layer(const char* name) const;

private:
    OverlayLayer& m_root;
};

} // namespace brevant
