#pragma once

#include "model/BrushSettings.h"
#include "vector/VectorEditing.h"

#include <QList>
#include <QString>

namespace brevant {

// Vector brush strokes painted as natural media ("paint", "gouache", "graphite", "charcoal",
// "spray"): ragged bands along the stroke that break at random gaps, and scattered round
// flecks. Every random value comes from the brush seed (17 without one) in a fixed order, so a
// stored stroke repaints identically on screen, in hit tests and in exports: the order of the
// draws and of the shapes is part of how stored strokes look. Pure, safe on any thread.
namespace NaturalMedia {

// The name a vector stroke is painted by: the brush's medium, else its id.
QString mediumName(const BrushSettings& brush);

// The closed shapes of one centre subpath's samples: flecks in the order they were made and
// bands in the order they were finished, interleaved as they occurred. A name other than the
// five media paints as "paint". At most 401 steps, whatever the stroke's length.
QList<VectorSubpath> paint(const QList<BrushSample>& samples, const BrushSettings& brush);

} // namespace NaturalMedia

} // namespace brevant
