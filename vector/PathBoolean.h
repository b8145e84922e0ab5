#pragma once

#include <QPainterPath>

namespace brevant {

// Boolean operations of filled regions with exact Bézier geometry (lib2geom). Each
// operand is the region its path covers under its own fill rule; results are
// non-overlapping closed outlines, filled with the odd-even rule.
namespace PathBoolean {

// The region without self-overlap: Qt's union of its subpaths at a fine flattening
// tolerance. Needed for outlines that rely on the non-zero rule to merge overlapping
// fragments (stroker output, overlapping subpaths).
QPainterPath normalised(const QPainterPath& path);

// `clean` operands are taken as they are: odd-even regions, or a single closed subpath
// that does not cross itself. Others are normalised first.
QPainterPath intersected(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean);
QPainterPath subtracted(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean);
QPainterPath united(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean);
// The symmetric difference: what exactly one of the two covers.
QPainterPath excluded(const QPainterPath& a, bool aClean, const QPainterPath& b, bool bClean);

} // namespace PathBoolean
} // namespace brevant
