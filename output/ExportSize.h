#pragma once

#include <QJsonObject>
#include <QSizeF>

namespace brevant {

// The one size check of every export (PDF, PNG, JPEG, TIFF, SVG and print): each side of
// the page, and of the sheet it is written on, is at least 3 points, the smallest page
// of the PDF format, and at most 10,000 mm, the largest page a document is made with.
// Formats keep their own stricter limits on top (a PDF page, raster pixels).
namespace ExportSize {
inline constexpr double kSmallestMM = 3 * 25.4 / 72;
inline constexpr double kLargestMM = 10000;

// Throws a BrevantError "The page could not be rendered at this size." unless the page's
// width and height (over its units per millimetre) and the sheet in millimetres, grown
// by `bleedMM` on each side, lie within the bounds; NaN and infinities never do.
void check(const QJsonObject& page, QSizeF sheetMM, double bleedMM = 0);
} // namespace ExportSize

} // namespace brevant
