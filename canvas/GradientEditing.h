#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <optional>

namespace brevant {

class EditorModel;

// Editing a shape's or page background's gradient on the canvas. The model's
// editingGradientID names the node; the editor works on it only while it can edit it
// (activeGradientID). Main thread only.

// The node the canvas gradient editor works on: editingGradientID while the select tool
// is active, the document is writable, the node has an editable gradient, it is the one
// selected design layer (or the current page with nothing selected) and no enclosing
// frame is locked.
std::optional<QString> activeGradientID(EditorModel& model);
// The G key: gives the one selected shape a gradient when it has none ("Apply gradient")
// and starts editing it. False, changing nothing, when the selection cannot take one.
bool editShapeGradient(EditorModel& model);
// Makes a node with an editable gradient the editing target: ends text and image editing,
// switches to the select tool and selects the node (or makes the page current).
void beginGradientEditing(EditorModel& model, const QString& id);
// Adds a stop where a page point projects onto the active gradient, coloured as the
// gradient is there, and selects it. At most GradientStops::maximumStops.
void addGradientStop(EditorModel& model, QPointF point);
// Removes the selected stop of the active gradient; a gradient keeps two stops.
void removeGradientStop(EditorModel& model);

// A handle or stop of the active gradient being dragged: previews the gradient keys and
// commits them as one "Edit gradient" step.
struct GradientDrag {
    QString id;
    QJsonObject node; // as it was at the press
    int handle = 0; // a GradientGeometry handle code
    QPointF start; // page point of the press

    // Previews the drag at a page point; a drag whose node stopped being the active
    // target or was changed underneath it cancels the interaction instead.
    void update(QPointF point, EditorModel& model, bool snap) const;
    void finish(EditorModel& model, bool cancel) const;
};

} // namespace brevant
