/*
 * Turns a drag between two points into the rectangle to draw, decides whether it is big enough to
 * keep, and splits it into grid cells or text columns. Everything is worked out afresh from the
 * start and current points, so only the arrow-key adjustments change state here.
 */
#include "model/DrawingGesture.h"

#include "text/TextFlow.h"

#include <algorithm>
#include <cmath>

namespace brevant {

// Up adds a row and down removes one; both counts stay within 1 to 20.
void DragGrid::adjust(ArrowDirection direction)
{
    switch (direction) {
    case ArrowDirection::left: columns = std::max(columns - 1, 1); break;
    case ArrowDirection::right: columns = std::min(columns + 1, 20); break;
    case ArrowDirection::down: rows = std::max(rows - 1, 1); break;
    case ArrowDirection::up: rows = std::min(rows + 1, 20); break;
    }
}

QList<QRectF> DragGrid::cells(const QRectF& rect) const
{
    QList<QRectF> out;
    const int n = columns * rows;
    if (n <= 0)
        return out;
    // The gap is at most a quarter of a cell's share, so small cells keep a positive size. A 200
    // by 100 rect in 4 columns and 2 rows gets gap 8, step 52 and cells 44 wide: 4 * 44 + 3 * 8 =
    // 200.
    const double gap = std::min({rect.width() / columns / 4, 8.0, rect.height() / rows / 4});
    const double stepX = (rect.width() + gap) / columns;
    const double stepY = (rect.height() + gap) / rows;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(
            QRectF(rect.left() + (i % columns) * stepX, rect.top() + (i / columns) * stepY, stepX - gap, stepY - gap));
    return out;
}

QRectF DrawingGesture::rect() const
{
    QPointF d = current - start;
    if (square && tool != EditorTool::text) {
        // The longer side wins and each direction is kept: (-30, 10) becomes (-30, 30).
        const double m = std::max(std::abs(d.x()), std::abs(d.y()));
        d = QPointF(d.x() < 0 ? -m : m, d.y() < 0 ? -m : m);
    }
    const double w = std::abs(d.x()), h = std::abs(d.y());
    if (fromCentre)
        return QRectF(start.x() - w, start.y() - h, 2 * w, 2 * h);
    return QRectF(start.x() + std::min(d.x(), 0.0), start.y() + std::min(d.y(), 0.0), w, h);
}

bool DrawingGesture::canCommit(double zoom) const
{
    const QRectF r = rect();
    const QPointF d = current - start;
    // Distance is measured on the raw drag, so a level drag can still commit when squared.
    return r.width() >= 1 && r.height() >= 1 && std::hypot(d.x(), d.y()) * zoom >= 4 && r.width() * zoom >= 3
           && r.height() * zoom >= 3;
}

QJsonObject DrawingGesture::textFrameSettings() const
{
    // An empty result also tells columnGuides() to draw none.
    if (tool != EditorTool::text || textColumnCount <= 1)
        return {};
    return QJsonObject{{QStringLiteral("textLayout"), QStringLiteral("paragraph")},
                       {QStringLiteral("textRuns"), QStringLiteral("[]")},
                       {QStringLiteral("textColumnMode"), QStringLiteral("count")},
                       {QStringLiteral("textColumns"), textColumnCount},
                       {QStringLiteral("textColumnGap"), 12}};
}

QList<QRectF> DrawingGesture::columnGuides() const
{
    QJsonObject frame = textFrameSettings();
    if (frame.isEmpty())
        return {};
    const QRectF r = rect();
    frame.insert(QLatin1StringView("width"), r.width());
    frame.insert(QLatin1StringView("height"), r.height());
    QList<QRectF> guides;
    // Columns are relative to the frame's corner, hence the shift.
    for (const QRectF& column : TextFlow::columns(frame))
        guides.append(column.translated(r.topLeft()));
    return guides;
}

void DrawingGesture::adjustLayout(ArrowDirection direction)
{
    if (tool != EditorTool::text) {
        grid.adjust(direction);
        return;
    }
    if (direction == ArrowDirection::right || direction == ArrowDirection::up)
        textColumnCount = std::min(textColumnCount + 1, 12);
    else
        textColumnCount = std::max(textColumnCount - 1, 1);
}

} // namespace brevant
