#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

namespace brevant {

// A selection of several nodes handled as one box, the selection frame: its outline, and
// a resize or rotation of that box mapped onto every node. Pure functions on values;
// geometry in page units.
namespace MultiSelectionTransform {

// The selected ids that take part in the frame: present, neither hidden nor deleted, not
// adjustment layers, and without a selected enclosing frame (those move with it).
QSet<QString> outlineIDs(const QJsonObject& document, const QSet<QString>& ids);

// The selection frame of several nodes (the bounds of their rotated corners, at least
// 1 x 1, with "isGroup" and "isSelection"); a single node's own dictionary; none when
// nothing takes part.
std::optional<QJsonObject> frame(const QJsonObject& document, const QSet<QString>& ids);

// Node id to its new "x", "y", "width", "height", "rotation" and scaled style keys after
// the frame took the changed "x", "y", "width" and "rotation" (missing ones keep the
// frame's). The selection always scales uniformly by the width.
QJsonObject values(const QJsonObject& nodes, const QJsonObject& frame, const QJsonObject& changes);

// The style keys of `node` that grow with its size, scaled by `s`: stroke, corner, blur,
// mask and shadow lengths, the dash list and an instance's component scale.
QJsonObject scaledStyle(const QJsonObject& node, double s);

} // namespace MultiSelectionTransform
} // namespace brevant
