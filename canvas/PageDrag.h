#pragma once

#include "canvas/SelectionResize.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace brevant {

class EditorModel;

// One page move, copy or resize dragged on the canvas: made at the press, fed pointer
// positions, and handed to finishPageDrag at the release.
struct CanvasPageDrag {
    QString id;
    QRectF frame; // the page's rectangle when the drag began, canvas units
    bool duplicate = false; // the drag copies the page
    std::optional<FrameHandle> handle; // the resize handle; none for a move
    std::optional<QRectF> resized; // the rectangle the engine last answered for a resize
    QPointF delta; // the snapped move offset, canvas units
    QPointF start; // view point of the press
    QJsonObject original; // the page node at the press
    QJsonArray guides; // snap guides of the last snap answer, canvas units
    int snapRevision = -1; // model revision page snapping was begun for; −1 none
    bool hasStarted = false; // the pointer has moved 3 view points from the press

    // Follows the pointer: `constrain` locks the axis of a move and keeps the aspect of a
    // resize, `disabled` turns snapping off, `center` resizes about the centre.
    void update(QPointF point, double zoom, bool constrain, EditorModel& model, bool disabled, bool center);
    // The dragged page is still as it was at the press (not deleted, locked, moved or
    // resized meanwhile).
    bool unchanged(const QJsonObject& document) const;
    // What peers see of the drag: the moved page's "id" and its new "canvasX" and
    // "canvasY"; none for a resize, a copy or a page that has not moved.
    std::optional<QJsonObject> presencePreview() const;
    static QJsonObject geometry(const QRectF& rect);
};

// Shows the running page drag (none: no drag) to peers through the model's presence.
void previewPageDrag(EditorModel& model, const std::optional<CanvasPageDrag>& drag);
// Moves a page (or places a copy) with its top-left corner at a canvas point: the id of
// the page current afterwards, the page's own id when nothing changed, none when refused.
std::optional<QString> placeCanvasPage(EditorModel& model, const QString& id, QPointF point, bool duplicate);
// Commits a finished page drag: a move or copy through placeCanvasPage, a resize as one
// "resizeArtboard" command; nothing when the page changed meanwhile.
void finishPageDrag(EditorModel& model, const CanvasPageDrag& drag);
// The current page is selected as a whole and may be resized on the canvas now.
bool canResizeArtboard(EditorModel& model);
// The artboard resize handle under a view point; `origin` is the current page's view
// origin.
std::optional<FrameHandle> artboardHandle(EditorModel& model, QPointF point, QPointF origin, double zoom,
                                          double tolerance);

} // namespace brevant
