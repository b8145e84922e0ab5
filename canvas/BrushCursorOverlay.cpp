/*
 * Keeps one unit-sized tip outline and, for each visible pointer position, maps it into the light
 * and dark child layers and rebuilds the centre cross. The tip key decides whether the stored
 * outline still fits the brush.
 */
#include "canvas/BrushCursorOverlay.h"

#include <QColor>
#include <QTransform>

#include <algorithm>

namespace brevant {

// The key starts empty while tipKey's result has three bars, so the first visible place call
// traces the brush's own tip.
BrushCursorOverlay::BrushCursorOverlay() : m_outline(tipPath(std::nullopt)) { }

QPainterPath BrushCursorOverlay::tipPath(const std::optional<BrushTip>& tip) { return tipOutline(tip); }

// Tips are told apart by id, dimensions and byte count rather than by pixels, which keeps the
// check cheap on every pointer move.
QString BrushCursorOverlay::tipKey(const BrushSettings& brush)
{
    const QChar bar(u'|');
    return brush.id + bar + QString::number(brush.tip ? brush.tip->width : 0) + bar
           + QString::number(brush.tip ? brush.tip->height : 0) + bar
           + QString::number(brush.tip ? brush.tip->alpha.size() : 0);
}

void BrushCursorOverlay::place(OverlayLayer& root, std::optional<QPointF> point, double diameter,
                               const BrushSettings& brush, bool precise)
{
    root.setVisible(point.has_value());
    if (!point)
        return;
    // Moves and size, angle or roundness edits only transform the outline: it is traced again
    // only for another tip.
    if (const QString now = tipKey(brush); now != m_key) {
        m_key = now;
        m_outline = tipPath(brush.tip);
        ++m_traces;
    }
    // The floors keep the outline from collapsing: diameter 40 with roundness 0 still gives 40 by
    // 0.8.
    const double sx = std::max(diameter, 1.0);
    const double sy = sx * std::max(brush.roundness, 0.02);
    QTransform transform;
    // QTransform applies the last call first: the outline is squashed along its own axis, then
    // turned, then moved to the point.
    transform.translate(point->x(), point->y());
    transform.rotate(brush.angle);
    transform.scale(sx, sy);
    const QPainterPath outline = precise ? QPainterPath() : transform.map(m_outline);
    OverlayLayer& light = root.child(QStringLiteral("light"));
    light.setStroke(QColor(255, 255, 255, 242), 3);
    light.setPath(outline);
    OverlayLayer& dark = root.child(QStringLiteral("dark"));
    dark.setStroke(QColor(0, 0, 0, 217), 1);
    dark.setPath(outline);
    const double h = precise ? 7 : 2;
    QPainterPath cross;
    cross.moveTo(*point + QPointF(-h, 0));
    cross.lineTo(*point + QPointF(h, 0));
    cross.moveTo(*point + QPointF(0, -h));
    cross.lineTo(*point + QPointF(0, h));
    OverlayLayer& centre = root.child(QStringLiteral("centre"));
    centre.setStroke(QColor(255, 255, 255, 242), 1);
    centre.setPath(cross);
}

} // namespace brevant
