#include "pages/GalleryStack.h"

#include <algorithm>

namespace brevant::GalleryStack {

QList<QRectF> frames(const QList<std::optional<QSizeF>>& sheets, int count, const QRectF& rect)
{
    const int n = std::clamp(count, 1, 3);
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
        const QRectF frame(8.0 * i - size.width() * s, -8.0 * i, size.width() * s, size.height() * s);
        united = i == 0 ? frame : united.united(frame);
        result.append(frame);
    }
    const QPointF offset = rect.center() - united.center();
    for (QRectF& frame : result)
        frame.translate(offset);
    return result;
}

} // namespace brevant::GalleryStack
