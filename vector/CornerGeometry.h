#pragma once

#include <QJsonObject>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace brevant {

// Corner radii of rectangles, frames and placed images: one radius for all corners or
// four independent ones. Corners are indexed 0 top left, 1 top right, 2 bottom right,
// 3 bottom left everywhere. Geometry is in the node's own coordinates (0,0 to width,
// height, y down). Pure functions; safe on any thread.
namespace CornerGeometry {

using Radii = std::array<double, 4>;

// "radiusTopLeft", "radiusTopRight", "radiusBottomRight", "radiusBottomLeft".
const QStringList& keys();
// "radius", "independentCorners" and the four corner keys: the keys that change painting.
const QStringList& properties();

// "kind" is "rect" or "image" and the node is not a group.
bool supported(const QJsonObject& node);
// The radii the node asks for (negative values read as 0).
Radii requestedRadii(const QJsonObject& node);
// The radii clamped so that the two corners of every side fit the box.
Radii radii(const QJsonObject& node);
// The rounded outline, closed: four lines and four (possibly degenerate) curves.
QPainterPath path(const QJsonObject& node);
// Where the canvas shows the four corner handles at a zoom, or none when the node takes
// no corners or is under 48 screen points in its smaller dimension.
std::optional<std::array<QPointF, 4>> handles(const QJsonObject& node, double zoom);
// The key changes that switch the node to independent or linked corners.
QJsonObject mode(const QJsonObject& node, bool independent);
// The key changes that set all corners, or one corner (0...3), to a value; none for a
// value that is not finite.
QJsonObject values(const QJsonObject& node, double value, std::optional<int> corner = std::nullopt);
// The opening of the SVG element of the rounded box (left open for paint attributes).
QString svg(const QJsonObject& node);
// True when two versions of a node agree on every key that affects corner editing.
bool unchanged(const QJsonObject& a, const QJsonObject& b);

// The cubic factor of a quarter circle.
inline constexpr double kappa = 0.5522847498307936;

} // namespace CornerGeometry
} // namespace brevant
