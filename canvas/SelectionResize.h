#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <optional>

namespace brevant {

// The eight resize handles of a frame (a selection, a page dragged as an artboard), in the
// engine's numbering 0 nw, 1 ne, 2 se, 3 sw, 4 n, 5 e, 6 s, 7 w: the corners clockwise from
// the top left, then the sides clockwise from the top.
enum class FrameHandle { nw, ne, se, sw, n, e, s, w };

namespace FrameHandles {
// The corner handle of corner 0 to 3 (top-left, top-right, bottom-right, bottom-left).
constexpr FrameHandle corner(int index) { return FrameHandle(index & 3); }
// The handle's number as the engine takes it.
constexpr int number(FrameHandle handle) { return int(handle); }
// "nw", "ne", "se", "sw", "n", "e", "s" or "w".
const char* name(FrameHandle handle);
} // namespace FrameHandles

// Resizing one rectangle-like node by one of its eight handles, rotated nodes too. Pure
// functions on values.
namespace SelectionResize {

// The changed values ("x", "y", "width", "height"; for text also "textLayout" and,
// on a proportional resize from the centre, the scaled typography) after `handle`
// moved by (dx, dy) page units.
QJsonObject values(const QJsonObject& node, FrameHandle handle, double dx, double dy, bool proportional,
                   bool fromCenter);

// The side (n, e, s or w) of the rotated frame under `point`, given its four corners
// top-left, top-right, bottom-right, bottom-left; none when no side is within tolerance.
std::optional<FrameHandle> edge(QPointF point, const QList<QPointF>& corners, double tolerance);

// The four corners, then the midpoints of the sides longer than 36.
QList<QPointF> gripPoints(const QList<QPointF>& corners);

} // namespace SelectionResize
} // namespace brevant
