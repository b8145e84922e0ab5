#pragma once

#include "raster/PaintCatalogue.h"
#include "raster/PaintSession.h"

#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <optional>

namespace brevant {

namespace PaintActions {
inline const QString areaMessage = QStringLiteral("Select a smaller area for this operation.");
// A queued action reads and rewrites at most this many tiles.
constexpr int tileLimit = 768;
} // namespace PaintActions

// Queues a pixel action on the session's chain and returns at once. The region (`region`, else
// the selection, else the whole image), the brush colour and opacity, the gradient's end
// colour, the alpha lock, the active layer and the selection object are taken now. The step
// makes the tiles resident, acts through RastrelGPU::apply and then: copy and cut clear the
// selection and choose the move tool; move and the flips select the region they produced;
// both selection changes undo with the step. A move stops silently when the layer or the
// selection changed meanwhile or it rounds to no offset; any action stops silently when the
// model is gone, the document is read-only, the region is empty or a point it reads is not
// finite. Failures become the session's message.
void paintAction(PaintSession& session, PaintAction action, QPointF from, QPointF to,
                 std::optional<QPainterPath> region);

// Queues the eyedropper's step: the picked pixel's colour becomes the brush colour and the
// eyedropper hands over to the brush; a transparent pixel changes nothing.
void sampleColor(PaintSession& session, const PaintPick& pick);

} // namespace brevant
