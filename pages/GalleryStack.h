#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace brevant {

// Where the stacked sheets of a document or starter cover are drawn.
namespace GalleryStack {

// The sheet rectangles, front sheet first, of `count` sheets (1 to 3) in `rect`: each sheet
// has its picture's proportions (the first picture's, else 210 × 297, where one is
// missing), scaled into the rectangle inset by 4 per further sheet; each further sheet lies
// 8 right of and 8 above the one before; the stack is centred on `rect`. Empty when the
// inset rectangle has no area.
QList<QRectF> frames(const QList<std::optional<QSizeF>>& sheets, int count, const QRectF& rect);

// Draws a cover into `bounds` (y down): `count` white sheets with soft shadows, back to front,
// standing on the bottom of the bounds inset by 10, each with its picture; every sheet but
// the front one outlined; when `selected`, a rounded ring in `accent` around them.
void paint(QPainter& painter, const QRectF& bounds, const QList<QImage>& sheets, int count, bool selected,
           const QColor& accent);

} // namespace GalleryStack
} // namespace brevant
