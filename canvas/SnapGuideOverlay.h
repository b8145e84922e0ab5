#pragma once

#include "canvas/OverlayLayer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>

namespace brevant {

// Draws the guides of the engine's last snap answer into `layer`: a line with end marks
// per guide and, for every gap guide, a tag with the distance in the page's unit. Tags
// are children "tag0", "tag1", … made on demand and hidden when unused.
namespace SnapGuideOverlay {

void update(OverlayLayer& layer, const QJsonArray& guides, QPointF origin, double zoom, const QJsonObject& page);

} // namespace SnapGuideOverlay
} // namespace brevant
