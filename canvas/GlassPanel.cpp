/*
 * Fills the shape at 94% opacity and strokes its outline at 12%, between save and restore so that
 * the caller's pen, brush and render hints come back.
 */
#include "canvas/GlassPanel.h"

#include <QPen>

namespace brevant {

void paintGlass(QPainter& painter, const QPainterPath& shape, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor glass = palette.color(QPalette::Window);
    glass.setAlphaF(0.94);
    painter.fillPath(shape, glass);
    QColor edge = palette.color(QPalette::WindowText);
    edge.setAlphaF(0.12);
    painter.setPen(QPen(edge, 1));
    // drawPath also fills with the current brush, so a brush left by the caller would cover the
    // glass.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

} // namespace brevant
