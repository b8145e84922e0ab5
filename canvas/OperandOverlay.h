#pragma once

#include "canvas/OverlayLayer.h"

#include <QPointF>

namespace brevant {

class EditorModel;

// Draws the operands of the constructed shape whose operands are edited into `layer`:
// the others dashed, the edited one bold with its transform box and corner squares, all
// carried by the shape's placement. Children "others", "active", "box" and "handles";
// the layer hides while no operand is edited or the interface is hidden.
namespace OperandOverlay {

void update(OverlayLayer& layer, EditorModel& model, QPointF origin, double zoom);

} // namespace OperandOverlay
} // namespace brevant
