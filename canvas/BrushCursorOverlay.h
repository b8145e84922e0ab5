#pragma once
// The outline of the brush tip under the pointer, with a small centre cross: the pencil on the
// canvas and the painting surface both draw it. A light stroke under a dark one keeps it
// visible over any colour.
#include "canvas/OverlayLayer.h"
#include "model/BrushSettings.h"

#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <optional>

namespace brevant {

class BrushCursorOverlay {
public:
    BrushCursorOverlay();

    // A unit-sized outline of the tip centred on (0, 0); the unit circle without a usable tip.
    static QPainterPath tipPath(const std::optional<BrushTip>& tip);
    // Names the tip an outline was traced from: "id|width|height|bytes", 0 for each without a tip.
    static QString tipKey(const BrushSettings& brush);

    // Shows the outline of `brush` at `point` in `root`'s coordinates, with a diameter in those
    // coordinates, in the root's `light`, `dark` and `centre` layers; `precise` hides the tip
    // and draws a larger cross. None hides the root.
    void place(OverlayLayer& root, std::optional<QPointF> point, double diameter, const BrushSettings& brush,
               bool precise);

    // The unit outline last traced and the tip it came from.
    const QString& key() const { return m_key; }
    const QPainterPath& outline() const { return m_outline; }
    // Outlines traced since the overlay was made.
    int traces() const { return m_traces; }

private:
    QString m_key;
    QPainterPath m_outline;
    int m_traces = 0;
};

} // namespace brevant
