#pragma once

#include "canvas/CanvasCursor.h"
#include "canvas/CanvasKeys.h"
#include "canvas/VectorEditing.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "vector/VectorEditing.h"

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

namespace brevant {

using CurveBadge = CanvasCursor::Badge;

// The gesture state of the tools that draw or edit vector paths: the pen, the pencil, the
// line, polygon, star and arrow tools, and direct selection. One per canvas view, for its
// lifetime. It keeps no document data beyond the gesture in progress: each call reads and
// writes the model passed in. Points are page units, zoom is view points per page unit,
// tolerances are view points. Main thread only.
class VectorToolSession {
public:
    // Working geometry: the pen path (one subpath), the shape preview, or the working copy
    // of the edited node; empty while a shape gesture has just started.
    std::optional<QList<VectorSubpath>> draft;
    bool moving = false;
    // Set once the pointer went more than 2 view points from `start`.
    bool changed = false;
    std::optional<QJsonObject> cachedNode;
    QList<VectorSubpath> cachedParts;
    QPointF start;
    QPointF lastPoint;
    CanvasModifiers lastModifiers;
    double lastZoom = 1;
    // The freehand stroke: its samples, the predicted ones drawn after them, its brush and
    // the clip of a spray brush.
    QList<BrushSample> freehand;
    QList<BrushSample> prediction;
    BrushSettings strokeBrush = BrushSettings::studioInk();
    std::optional<BrushStencil> stencil;
    std::optional<QJsonObject> base;
    std::optional<QString> baseID;
    // The model whose preview values the session wrote: a closed document is not kept.
    QPointer<EditorModel> previewModel;
    QString handle = QStringLiteral("anchor");
    std::optional<VectorAnchor> originalAnchor;
    std::optional<VectorAnchorSelection> grabbed;
    QHash<VectorAnchorSelection, VectorAnchor> originals;
    std::optional<QSet<VectorAnchorSelection>> radiusTargets;
    std::optional<QSet<VectorAnchorSelection>> clickSelection;
    std::optional<QString> marqueeHit;
    std::optional<QRectF> marquee;
    std::optional<QSet<VectorAnchorSelection>> boxSelection;
    bool additive = false;
    std::optional<QPointF> hoverPoint;
    std::optional<QPointF> closeTarget;
    EditorTool currentTool = EditorTool::select;
    std::optional<QString> selectedID;
    // An arrow lies along its drag: it is made in its box unturned, then turned about the
    // box's centre by `shapeRotation` degrees, as `draft` shows it.
    QList<VectorSubpath> unturnedShape;
    double shapeRotation = 0;

    // A press; true when the session took it (the vector tools). Without a sample the
    // pencil takes a default one at the point.
    bool down(QPointF point, EditorModel& model, double zoom, const std::optional<QString>& hit,
              CanvasModifiers modifiers, double closingTolerance, const std::optional<BrushSample>& sample = {});
    // A drag, or the last point again with new modifiers; true while a gesture runs.
    bool move(QPointF point, EditorModel& model, double zoom, CanvasModifiers modifiers,
              const std::optional<BrushSample>& sample = {});
    // The release: commits what the gesture built; true when a gesture ran.
    bool up(EditorModel& model);
    // Pointer movement without a press (the pen's rubber band); true when the overlay
    // must be drawn again. No zoom means the last one.
    bool hover(QPointF point, std::optional<double> zoom, CanvasModifiers modifiers);
    std::optional<CurveBadge> badge(QPointF point, EditorModel& model, double zoom, double tolerance) const;
    void finishPen(EditorModel& model);
    bool removeLastPenAnchor();
    // The arrow keys while a polygon or star is drawn; true when handled.
    bool adjustShape(CanvasKey key, EditorModel& model);
    // Draws the polygon or star being dragged again, with the model's current settings.
    void refreshShape(EditorModel& model);
    void reset();
    // The canvas left its window: a pen path stays, anything else ends.
    void suspend();

    // What the overlay draws.
    QList<VectorSubpath> parts(EditorModel& model);
    QSet<VectorAnchorSelection> highlighted(const EditorModel& model) const;
    std::optional<QPainterPath> continuation() const;
    // The fill of the freehand preview, while the pencil has samples.
    std::optional<QColor> brushColor() const;
    // The union outline of the spray clip the preview is drawn within (page units).
    std::optional<QPainterPath> clipOutline() const;

    // A stroke holds at most this many samples.
    static constexpr qsizetype kMaximumSamples = 8192;

    // Shift's constraint: the pointer turned about the origin to the nearest 45 degrees.
    static QPointF constrained(QPointF origin, QPointF pointer);
    // The box of a shape drag from `start` by `delta`: square with Shift, about the start
    // with Option (Alt).
    static QRectF shapeBox(QPointF start, QPointF delta, CanvasModifiers modifiers);
    static bool isShape(EditorTool tool);
    // An arrow drag from `start` by `delta`: the arrow's box before it is turned (its length
    // along the drag, from the start or with Option through it, in 45-degree steps with
    // Shift) and the turn about the box's centre in degrees, clockwise on the page.
    struct ArrowAxis {
        QRectF box;
        double rotation = 0;
    };
    static ArrowAxis arrowAxis(QPointF start, QPointF delta, CanvasModifiers modifiers);

private:
    std::optional<QPointF> closingAnchor(QPointF point, double zoom, double tolerance) const;
    bool onLastAnchor(QPointF point, double zoom) const;
    void penDown(QPointF point, EditorModel& model, double zoom, CanvasModifiers modifiers, double tolerance);
    void penMove(QPointF point, double zoom, CanvasModifiers modifiers);
    // Direct selection.
    void clearPointDrag();
    void cleanUp();
    void showPreview(EditorModel& model, const QJsonObject& values);
    void beginPointDrag(EditorModel& model, const QString& id, const QJsonObject& node,
                        const QList<VectorSubpath>& subpaths, VectorAnchorSelection at, QPointF point);
    void directFallback(EditorModel& model, const std::optional<QString>& hit);
    void directDown(QPointF point, EditorModel& model, double zoom, const std::optional<QString>& hit,
                    CanvasModifiers modifiers, double tolerance);
    void addDown(QPointF point, EditorModel& model, double zoom, const EditedVectorNode& edited,
                 const QList<VectorSubpath>& shown, double tolerance);
    void extendDown(QPointF point, EditorModel& model, double zoom, const EditedVectorNode& edited,
                    const QList<VectorSubpath>& shown, CanvasModifiers modifiers, double tolerance);
    static std::optional<VectorAnchorSelection> nearestEnd(const QList<VectorSubpath>& parts, QPointF point,
                                                           double zoom, double tolerance);
    void directMove(QPointF point, EditorModel& model, CanvasModifiers modifiers);
    void directUp(EditorModel& model);
    std::optional<CurveBadge> directBadge(QPointF point, EditorModel& model, double zoom, double tolerance) const;
    void pencilDown(QPointF point, EditorModel& model, const std::optional<BrushSample>& sample);
    void pencilMove(QPointF point, EditorModel& model, const std::optional<BrushSample>& sample);
    void shapeMove(QPointF point, EditorModel& model, CanvasModifiers modifiers);
    void shapeUp(EditorModel& model);
    void clearPreview();
};

} // namespace brevant
