#pragma once

#include "model/EditorTool.h"
#include "vector/VectorEditing.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace brevant {

class EditorModel;

// Path edits of the selected vector node outside a pointer gesture: the anchor commands,
// closing and opening, converting, nudging and corner radii. Each asks the engine's
// vector bridge for the node values and commits them as one patch with its undo title;
// engine failures go to the model's error message. The edited node is the primary
// selection when it is the only selected node, exists, and is neither locked nor part
// of a component. Main thread only.

// Whether the subpaths hold the anchor.
bool hasAnchor(const QList<VectorSubpath>& parts, VectorAnchorSelection anchor);
// The node with the values set over its own keys.
QJsonObject withValues(QJsonObject node, const QJsonObject& values);

struct EditedVectorNode {
    QString id;
    QJsonObject node;
};
// The edited node, when there is one.
std::optional<EditedVectorNode> editedVectorNode(const EditorModel& model);

// Selects every anchor of the edited node for direct selection (also in read-only
// documents); false when the engine gives it none.
bool selectAllVectorAnchors(EditorModel& model);
// "convert", "close", "open", or an anchor command ("smooth", "corner", "split",
// "break", "join", "reverse", "delete").
void vectorEdit(EditorModel& model, const QString& operation);
// Whether "close" (true) or "open" (false) would change the edited path.
bool canSetPathClosed(EditorModel& model, bool closed);
// The radii of the selected anchors that can be rounded, of the primary node with
// `overlay` merged over it.
QList<double> selectedPointRadii(EditorModel& model, const QJsonObject& overlay);
void setPointRadius(EditorModel& model, double radius);
// The engine's values for a radius on a node, for `targets` or the selected anchors.
// Throws BrevantError.
QJsonObject pointRadiusValues(EditorModel& model, double radius, const QJsonObject& node,
                              const std::optional<QSet<VectorAnchorSelection>>& targets);
void nudgeVectorAnchor(EditorModel& model, double dx, double dy);

// Adds a path node drawn by a vector tool on the current page, above its other layers:
// the engine's geometry of the subpaths with the drawing defaults, one undo step titled
// "Draw " and the lower-cased name, then selected. `shape` is the tool that drew it (none
// for a pen path); after a shape the tool returns to select. `rotation` turns the node
// about its box's centre (degrees). Engine failures go to the model's error message; a
// read-only document gets nothing.
void insertVector(EditorModel& model, const QList<VectorSubpath>& parts, const QString& name, bool filled,
                  std::optional<EditorTool> shape, double rotation = 0);

// The title of the vectorise command for the ids as this feature offers it, or none.
std::optional<QString> vectoriseTitle(EditorModel& model, const QSet<QString>& ids);
// Vectorises the selection: a placed image opens the trace sheet on it. Ends in-place
// text and image editing first; does nothing when the selection cannot be vectorised.
void vectoriseSelection(EditorModel& model);

// Registers the path edits with the context menu and the model's shape editing.
void registerVectorEditing();

} // namespace brevant
