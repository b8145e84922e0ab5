/*
 * Computes the palette's wanted size and the frames of its items, asking the caller's measure
 * function for each item's size. Placement works through a shrinking free rectangle: each strip
 * takes its thickness plus a gap off its edge, and later items see only the remainder. The prompt
 * panel therefore has to come last, after all strips have been taken off.
 */
#include "canvas/PaletteLayout.h"

#include <algorithm>
#include <cmath>

namespace brevant {

QSizeF PaletteLayout::sizeThatFits(std::optional<double> width, std::optional<double> height, int count,
                                   const Measure& measure) const
{
    // An infinite or NaN proposal is treated like an absent one.
    const auto finite = [](const std::optional<double>& value) { return value && std::isfinite(*value); };
    if (finite(width) && finite(height))
        return QSizeF(*width, *height);
    const double gap = count >= 2 ? kGap : 0;
    double sumWidth = 0, sumHeight = 0, maxWidth = 0, maxHeight = 0;
    for (int i = 0; i < count; ++i) {
        const QSizeF size = measure(i, std::nullopt, std::nullopt);
        sumWidth += size.width();
        sumHeight += size.height();
        maxWidth = std::max(maxWidth, size.width());
        maxHeight = std::max(maxHeight, size.height());
    }
    // Strips on a vertical main edge stand side by side, so widths add up; otherwise heights do.
    // Items of 50 × 300 and 200 × 100 give 260 × 300 for a left edge and 200 × 410 for a bottom
    // one.
    QSizeF result = ToolbarEdges::vertical(main) ? QSizeF(gap + sumWidth, maxHeight)
                                                 : QSizeF(maxWidth, gap + sumHeight);
    if (finite(width))
        result.setWidth(*width);
    if (finite(height))
        result.setHeight(*height);
    return result;
}

QList<PaletteLayout::Placement> PaletteLayout::place(const QRectF& bounds, int count, const Measure& measure) const
{
    QList<Placement> out;
    if (count <= 0)
        return out;
    QRectF free = bounds;
    const int strips = prompt ? count - 1 : count;
    // Centred on the whole bounds, then kept inside what is free.
    const auto centred = [&](const QSizeF& size) {
        // `free` is captured by reference, so every call sees what is left by then. The right
        // limit is applied last: an item wider than the free space ends at its right side and
        // sticks out on the left.
        const double x =
            std::min(std::max(bounds.center().x() - size.width() / 2, free.left()), free.right() - size.width());
        const double y =
            std::min(std::max(bounds.center().y() - size.height() / 2, free.top()), free.bottom() - size.height());
        return QPointF(x, y);
    };
    for (int i = 0; i < strips; ++i) {
        const CanvasToolbarEdge edge = i == 0 ? main : settings;
        std::optional<double> width, height;
        // Only the length along the edge is proposed, capped at kMaxLength; the thickness is left
        // to the item.
        if (ToolbarEdges::vertical(edge))
            height = std::min(free.height(), kMaxLength);
        else
            width = std::min(free.width(), kMaxLength);
        const QSizeF size = measure(i, width, height);
        const QPointF at = centred(size);
        QPointF corner;
        switch (edge) {
        case CanvasToolbarEdge::top:
            corner = QPointF(at.x(), free.top());
            free.setTop(free.top() + size.height() + kGap);
            break;
        case CanvasToolbarEdge::bottom:
            corner = QPointF(at.x(), free.bottom() - size.height());
            // When both edges are the same, strips stack inwards: with the bottom at 600 and a
            // first strip 40 high, the next one ends at 550.
            free.setBottom(free.bottom() - size.height() - kGap);
            break;
        case CanvasToolbarEdge::left:
            corner = QPointF(free.left(), at.y());
            free.setLeft(free.left() + size.width() + kGap);
            break;
        case CanvasToolbarEdge::right:
            corner = QPointF(free.right() - size.width(), at.y());
            free.setRight(free.right() - size.width() - kGap);
            break;
        }
        out.append({QRectF(corner, size), width, height});
    }
    // The panel gets a width in either case, and a height only beside a vertical main strip. It is
    // the last index, which the loop above left out.
    if (prompt) {
        std::optional<double> width = std::min(free.width(), kMaxLength), height;
        if (ToolbarEdges::vertical(main))
            height = std::min(free.height(), kMaxLength);
        const QSizeF size = measure(count - 1, width, height);
        const QPointF at = centred(size);
        QPointF corner;
        switch (main) {
        case CanvasToolbarEdge::bottom: corner = QPointF(at.x(), free.top()); break;
        case CanvasToolbarEdge::top: corner = QPointF(at.x(), free.bottom() - size.height()); break;
        case CanvasToolbarEdge::left: corner = QPointF(free.right() - size.width(), at.y()); break;
        case CanvasToolbarEdge::right: corner = QPointF(free.left(), at.y()); break;
        }
        out.append({QRectF(corner, size), width, height});
    }
    return out;
}

} // namespace brevant
