#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <optional>

namespace brevant {

class EditorModel;

// The node whose corner-radius handles the canvas shows: the one editable selected
// rectangle, frame, image or path (outside a component instance) while the select tool
// runs and no other on-canvas edit does. Main thread only.
std::optional<QString> activeCornerID(EditorModel& model);

// A corner-radius handle being dragged: previews the radii and commits them as one
// "Change corner radius" step.
struct CornerDrag {
    QString id;
    QJsonObject node; // as it was at the press
    int index = 0; // the corner (0 top left … 3 bottom left), or the engine handle of a path
    QPointF start; // page point of the press
    bool independent = false; // Option was held: only this corner changes
    std::optional<QJsonObject> pathHandle;
    double zoom = 1;
    // The engine refused a step: the drag does nothing more until it is released.
    bool failed = false;

    // Previews the drag at a page point. Under one screen point from the press nothing
    // is previewed, so a click rewrites no radius.
    void update(QPointF point, EditorModel& model);
    void finish(EditorModel& model, bool cancel) const;
};

} // namespace brevant
