#pragma once

#include <QJsonObject>

namespace brevant {

namespace SVGExporter {
// Whether the node uses an effect that only a rendered bitmap shows: satin, a raster
// mask, pixelate, sepia, posterize, adjustment layers, gradients, mask types, blend
// modes, shadows, blur, colour adjustments and vignettes.
bool needsRaster(const QJsonObject& node);
} // namespace SVGExporter

} // namespace brevant
