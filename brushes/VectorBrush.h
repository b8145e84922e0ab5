#pragma once

#include "model/BrushSettings.h"
#include "vector/VectorEditing.h"
#include "vector/VectorPath.h"

#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QSet>
#include <QString>

#include <array>

namespace brevant {

// A vector brush stroke is a path node holding the stroke's smoothed centre line and the
// brush keys that say how to paint it. Its outline is never stored: it is rebuilt from the
// centre line, the width profile and the keys for every drawing, hit test and export, so all
// of them agree. Pure functions of their arguments, safe on any thread; they never throw.
namespace VectorBrush {

// A width profile: [t, w] per sample, t the sample's share of the stroke length and w its
// pressure, both 0…1.
using Profile = QList<std::array<double, 2>>;

// Bounds for nodes from other documents: the centre line of one node is flattened into at
// most this many points (the flattening step grows until it fits), and a stored profile or
// stencil text longer than this many bytes counts as invalid.
inline constexpr qsizetype maximumPoints = 262144;
inline constexpr qsizetype maximumText = 2 * 1024 * 1024;
// A centre line with a coordinate beyond this (or not finite) paints nothing.
inline constexpr double maximumExtent = 1e7;

// The node keys whose change alters how a brush node is painted.
const QSet<QString>& keys();

// The brush keys of a new stroke node. A profile, the samples or the brush that JSON
// cannot hold is written as the empty text.
QJsonObject properties(const QList<BrushSample>& samples, const BrushSettings& brush);

// The brush that paints a stored stroke, its values clamped to what the painters take.
BrushSettings settings(const QJsonObject& node);

// The open, smoothed centre subpath of freehand samples.
VectorSubpath centerline(const QList<BrushSample>& samples, const BrushSettings& brush);

// The samples' width profile.
Profile profile(const QList<BrushSample>& samples);

// The closed outline subpaths of a centre path painted with the brush.
QList<VectorSubpath> render(const QPainterPath& centre, const BrushSettings& brush, const Profile& profile,
                            double roughness);
// The same for centre path elements (closes kept as written).
QList<VectorSubpath> render(const VectorPath::Elements& centre, const BrushSettings& brush, const Profile& profile,
                            double roughness);

// The outline of a stored stroke in the node's own coordinates; none for a node that is not
// a procedural brush stroke of some width, or whose path data cannot be read.
QList<VectorSubpath> parts(const QJsonObject& node);
// The parts as one path, for filling with the non-zero rule.
QPainterPath outline(const QJsonObject& node);

// The SVG path data of the parts; empty without parts.
QString svg(const QJsonObject& node);
// The same for given parts.
QString svg(const QList<VectorSubpath>& parts);

} // namespace VectorBrush

} // namespace brevant
