#pragma once
// The glass look of the floating panels over the canvas (the tool palette's strips, the
// brush rail's drag preview): the window colour, slightly translucent, with a hairline edge.
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace brevant {

void paintGlass(QPainter& painter, const QPainterPath& shape, const QPalette& palette);

} // namespace brevant
