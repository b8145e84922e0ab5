#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace brevant {

// Where the stacked sheets of a document or starter cover are drawn.
namespace GalleryStack {

// The sheet rectangles, front sheet first, of `count` sheets (1 to 3) in `rect`: each sheet
// has its picture's proportions (the first picture's, else 210 × 297, where one is
// missing), scaled into the rectangle inset by 4 per further sheet; each further sheet lies
// 8 right of and 8 above the one before; the stack is centred on `rect`. Empty when the
// inset rectangle has no area.
QList<QRectF> frames(const QList<std::optional<QSizeF>>& sheets, int count, const QRectF& rect);

} // namespace GalleryStack
} // namespace brevant
