#pragma once

#include "render/Drawing.h"

#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QTransform>

namespace brevant {

// Antialiased coverage of a filled path by signed-area accumulation: each pixel gets
// the exact area of the outline's winding inside it. The cost grows with the outline's
// length in pixels plus the area, never with edges times rows; Qt's rasteriser walks
// every edge again for each band of rows it can hold, which takes minutes on tangled
// paths of tens of thousands of points. Under the even-odd rule overlapping edges in
// one pixel fold the accumulated winding, a close approximation.
//
// The path is mapped by `transform` to device pixels; the result is an Alpha8 image
// covering `bounds` (null when bounds is empty or too large to allocate).
QImage pathCoverage(const QPainterPath& path, const QTransform& transform, FillRule rule, const QRect& bounds);

// Paths with more elements than this are filled through pathCoverage by the raster
// backend; below it Qt's rasteriser is as fast.
inline constexpr int kComplexPathElements = 2048;

} // namespace brevant
