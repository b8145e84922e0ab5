/*
 * Lays out and draws a cover of one to three overlapping sheets. paint turns the pictures into
 * sizes, frames fits and centres the sheets, and paint then moves the whole stack to the bottom
 * and draws it from the last sheet to the first. Index 0 is the front sheet in the pictures, the
 * sizes and the frames, so the three lists must stay in the same order.
 */
#include "pages/GalleryStack.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace brevant::GalleryStack {

QList<QRectF> frames(const QList<std::optional<QSizeF>>& sheets, int count, const QRectF& rect)
{
    const int n = std::clamp(count, 1, 3);
    // Each further sheet reaches 8 right and 8 up, and 4 more on both sides leaves exactly that
    // room: with 3 sheets, 8 + 8 = 16, which is two steps of 8.
    const double inset = 4.0 * (n - 1);
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    if (!(inner.width() > 0) || !(inner.height() > 0))
        return {};
    const QSizeF fallback = !sheets.isEmpty() && sheets.first() ? *sheets.first() : QSizeF(210, 297);
    QList<QRectF> result;
    QRectF united;
    for (int i = 0; i < n; ++i) {
        const QSizeF size = i < sheets.size() && sheets.at(i) ? *sheets.at(i) : fallback;
        const double s =
            std::min(inner.width() / std::max(size.width(), 1.0), inner.height() / std::max(size.height(), 1.0));
        // The right edges step by 8, not the left ones, so a narrower sheet behind still shows at
        // the right. The origin does not matter, as the stack is centred below.
        const QRectF frame(8.0 * i - size.width() * s, -8.0 * i, size.width() * s, size.height() * s);
        united = i == 0 ? frame : united.united(frame);
        result.append(frame);
    }
    const QPointF offset = rect.center() - united.center();
    for (QRectF& frame : result)
        frame.translate(offset);
    return result;
}

namespace {

// A soft drop shadow: a few translucent rings that fade outwards, 2 below the sheet.
void shadow(QPainter& painter, const QRectF& frame, double radius)
{
    const int steps = std::max(2, int(radius));
    for (int i = steps; i >= 1; --i) {
        const double grow = radius * i / steps;
        QColor colour(0, 0, 0);
        // Splitting 0.18 over the steps makes both radii about equally dark next to the sheet,
        // where all the rectangles overlap; further out fewer do.
        colour.setAlphaF(0.18 / steps);
        painter.fillRect(frame.translated(0, 2).adjusted(-grow, -grow, grow, grow), colour);
    }
}

} // namespace

void paint(QPainter& painter, const QRectF& bounds, const QList<QImage>& sheets, int count, bool selected,
           const QColor& accent)
{
    const QRectF area = bounds.adjusted(10, 10, -10, -10);
    QList<std::optional<QSizeF>> sizes;
    for (const QImage& sheet : sheets)
        sizes.append(sheet.isNull() ? std::nullopt : std::optional<QSizeF>(sheet.size()));
    QList<QRectF> placed = frames(sizes, count, area);
    if (placed.isEmpty())
        return;
    // When the pictures differ in proportions the lowest edge need not be the front sheet's, so
    // all frames are compared and then moved together.
    double bottom = placed.first().bottom();
    for (const QRectF& frame : placed)
        bottom = std::max(bottom, frame.bottom());
    for (QRectF& frame : placed)
        frame.translate(0, area.bottom() - bottom);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = placed.size() - 1; i >= 0; --i) {
        const QRectF& frame = placed.at(i);
        // The rings are soft already; antialiasing their edges doubles a tile's cost.
        painter.setRenderHint(QPainter::Antialiasing, false);
        shadow(painter, frame, i == placed.size() - 1 ? 5 : 3);
        painter.setRenderHint(QPainter::Antialiasing);
        // White lies under transparent pictures and is all that shows of a sheet without one.
        painter.fillRect(frame, Qt::white);
        if (i < sheets.size() && !sheets.at(i).isNull())
            painter.drawImage(frame, sheets.at(i));
        if (i > 0) {
            QColor outline(0, 0, 0);
            outline.setAlphaF(0.22);
            painter.setPen(QPen(outline, 0.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(frame);
        }
    }
    if (selected) {
        QRectF united = placed.first();
        for (const QRectF& frame : placed)
            united = united.united(frame);
        painter.setPen(QPen(accent, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(united.adjusted(-4, -4, 4, 4), 5, 5);
    }
    painter.restore();
}

} // namespace brevant::GalleryStack
