#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <optional>

namespace brevant {

// Resizing one rectangle-like node by one of its eight handles, rotated nodes too.
// Handles: 0 nw, 1 ne, 2 se, 3 sw, 4 n, 5 e, 6 s, 7 w. Pure functions on values.
namespace SelectionResize {

// The changed values ("x", "y", "width", "height"; for text also "textLayout" and,
// on a proportional resize from the centre, the scaled typography) after `handle`
// moved by (dx, dy) page units.
QJsonObject values(const QJsonObject& node, int handle, double dx, double dy, bool proportional, bool fromCenter);

// The side (4 to 7) of the rotated frame under `point`, given its four corners
// top-left, top-right, bottom-right, bottom-left; none when no side is within tolerance.
std::optional<int> edge(QPointF point, const QList<QPointF>& corners, double tolerance);

// The four corners, then the midpoints of the sides longer than 36.
QList<QPointF> gripPoints(const QList<QPointF>& corners);

} // namespace SelectionResize
} // namespace brevant
