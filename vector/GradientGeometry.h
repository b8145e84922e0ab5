#pragma once

#include "vector/GradientStops.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>

#include <optional>

namespace brevant {

// Where a node's gradient lies and how its handles move. Two spaces: page space, and the
// node's local space (its unrotated frame, origin top left, y down, page units). Pure
// functions; safe on any thread.
namespace GradientGeometry {

struct Points {
    QPointF start;
    QPointF center;
    QPointF end;
};

// Handle codes of hit testing and dragging; stops are stopBase + index.
inline constexpr int centerHandle = 0;
inline constexpr int startHandle = 1;
inline constexpr int endHandle = 2;
inline constexpr int stopBase = 100;

// The gradient's start, centre and end in local space. The renderer draws a linear
// gradient from start to end, a radial one about the centre with radius |end - centre|.
Points points(const QJsonObject& node);
// Whether the node has an editable gradient.
bool valid(const QJsonObject& node);
// Page to local and local to page.
QPointF local(const QPointF& page, const QJsonObject& node);
QPointF page(const QPointF& local, const QJsonObject& node);
// Page positions of the stop markers, one per stop of GradientStops::read.
QList<QPointF> stopPoints(const QJsonObject& node, double zoom);
// The same for the node's stops as already read.
QList<QPointF> stopPoints(const QJsonObject& node, double zoom, const QList<GradientStops::GradientStop>& stops);
// The handle code under a page point, or none. Tolerance in screen points.
std::optional<int> hit(const QPointF& point, const QJsonObject& node, double zoom, double tolerance);
// The parameter of a page point along the gradient (0 at its origin, 1 at its end).
double projection(const QPointF& point, const QJsonObject& node);
// The gradient keys after dragging a handle from `start` to `current` (page points).
QJsonObject values(const QJsonObject& node, int handle, const QPointF& start, const QPointF& current, bool snap);
// Whether two versions of a node agree on every key that gradient editing depends on.
bool unchanged(const QJsonObject& a, const QJsonObject& b);

} // namespace GradientGeometry
} // namespace brevant
