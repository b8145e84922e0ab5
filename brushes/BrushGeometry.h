#pragma once

#include "model/BrushSettings.h"
#include "vector/VectorEditing.h"

#include <QList>
#include <QPointF>

namespace brevant {

// The shape of a vector brush stroke: the brush's elliptical nib swept along the samples,
// with tapered ends. Pure functions of their arguments, safe on any thread; they never fail.
//
// The nib is an ellipse of semi-axis r along u = (cos α, sin α) and R × r along
// v = (−sin α, cos α), α being the brush angle and R its roundness as given (callers clamp it).
namespace BrushGeometry {

// The closed outline polygon: empty without samples; 24 points round the first sample for a
// dot (one sample, or a stroke shorter than 0.01); otherwise 2n + 14 points: the left side in
// sample order, seven end-cap points, the right side backwards, seven start-cap points.
QList<QPointF> outline(const QList<BrushSample>& samples, const BrushSettings& brush);

// Ramer–Douglas–Peucker reduction measured to segments: a point stays when it lies strictly
// farther than `tolerance` from the chord of its range. The kept points, in input order.
QList<QPointF> simplify(const QList<QPointF>& points, double tolerance);

// The outline as the anchors of one closed smooth subpath: both sides reduced, handles along
// the turn and never longer than a third of the shorter neighbouring edge, and the ends of
// each side keeping the side's own direction where it meets a cap.
QList<VectorAnchor> anchors(const QList<BrushSample>& samples, const BrushSettings& brush);

} // namespace BrushGeometry

} // namespace brevant
