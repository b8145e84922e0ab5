#pragma once

#include "vector/ImageTracer.h"

#include <vector>

namespace brevant::ImageTracer {

struct OutlinePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const OutlinePoint&, const OutlinePoint&) = default;
};

// One piece of a smoothed outline, running from the end of the piece before it (the
// last piece ends where the first begins).
struct OutlinePiece {
    bool corner = false; // two lines: to `vertex`, then to `end`; otherwise a cubic
    OutlinePoint control1; // the cubic's control points, or the corner as `control1`
    OutlinePoint control2;
    OutlinePoint end;
};

// Fits a closed contour of pixel corners (unit steps, as the contour walk gives them)
// with a polygon of the longest straight runs, moves its vertices onto the least-squares
// lines of the runs beside them, and rounds every vertex whose turn stays below
// `alphaMax` (0: a polygon; 4/3 and above: no corners) into a cubic between the
// midpoints of its edges. The work per contour point is bounded.
std::vector<OutlinePiece> fitOutline(const std::vector<Point>& contour, double alphaMax);

} // namespace brevant::ImageTracer
