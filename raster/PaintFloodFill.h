#pragma once

#include "raster/PaintCatalogue.h"
#include "raster/PaintSession.h"

#include <QPointF>
#include <QString>

namespace brevant {

namespace PaintFloodFill {
inline const QString sizeMessage = QStringLiteral(
    "Automatic selection and flood fill support images up to 16 megapixels. Use Lasso and Fill for larger images.");
// The whole image is read into memory for the search: 64 MiB at most.
constexpr qint64 pixelLimit = 16777216;
} // namespace PaintFloodFill

// Queues the automatic selection (`fill` false) or the flood fill (`fill` true) from a point in
// image pixels and returns at once. The tolerance, sample-merged, the brush colour and opacity,
// the alpha lock and the selection are taken now. The step reads every tile of the image (the
// visible composite with sample-merged, else the active layer alone), finds the connected
// region of similar pixels around the point on a worker thread, and then combines it into the
// selection by `combine`, or fills it, cut to the selection, with the brush colour as one
// undoable pixel action. A point off the image, a missing active layer, or a change of the
// active layer, the session, the model or (for the fill) the document's writability while the
// step waits stops it silently; failures become the session's message.
void flood(PaintSession& session, QPointF point, bool fill, PaintCombine combine);

} // namespace brevant
