#pragma once

#include <QImage>

namespace brevant::pixelwarp {

// The warps of the bulge and perspective actions. Both take and give RGBA 8-bit premultiplied
// images of one size (rows down), sample bilinearly through the inverse mapping, count
// everything outside the source as transparent, and split their rows over the worker pool.
// A null result means the output image could not be made.

// The largest amount either warp takes; beyond it the mapping folds over itself.
constexpr double amountLimit = 0.75;
// The amount within ±amountLimit (NaN stays NaN: callers refuse it first).
double clampedAmount(double amount);

// The projective mapping carrying the image's corners to (d, 0), (w − d, 0), (w + d, h) and
// (−d, h), d = amount × w × 0.5: a positive amount narrows the top and widens the bottom.
QImage perspective(const QImage& source, double amount);

// Within r = min(w, h) / 2 of the centre, the pixel at distance d shows the source at distance
// d × (1 − s × (1 − (d / r)²)²), s = amount: positive swells, negative pinches; the rest stays.
QImage bulge(const QImage& source, double amount);

} // namespace brevant::pixelwarp
