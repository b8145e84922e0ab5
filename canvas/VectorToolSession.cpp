/*
 * Runs one pointer gesture at a time for the pen, pencil, shape and direct selection tools. A
 * press in down picks the handler by the model's tool and stores that tool in currentTool, which
 * move and up then follow, so down has to come first. Work in progress lives in draft, or in
 * freehand for the pencil, and the overlay reads it back through parts, continuation and badge.
 * Shapes and pencil strokes reach the document on release, while a pen path spans many presses and
 * waits for finishPen. Ending a gesture through reset also withdraws the preview values written to
 * the model.
 */
#include "canvas/VectorToolSession.h"

#include "canvas/VectorEditing.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"

#include <QRandomGenerator>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// The pen reshapes instead of adding when pressed this close to its last anchor, and a
// drag must pass this distance before it counts (view points).
constexpr double kEndpointTolerance = 10;
constexpr double kDragThreshold = 2;
// The closing distance is measured at no less than this zoom, so that a far zoomed-out
// path still closes only near its first anchor.
constexpr double kClosingZoomFloor = 0.005;

// An arrow is this much as thick as it is long.
constexpr double kArrowThickness = 0.5;

double length(QPointF d) { return std::hypot(d.x(), d.y()); }

// Handles are absolute points rather than offsets, so they go through the same transform as the
// anchor. The other fields are copied as they are.
VectorAnchor mapped(const VectorAnchor& anchor, const QTransform& transform)
{
    VectorAnchor out = anchor;
    out.point = transform.map(anchor.point);
    if (anchor.incoming)
        out.incoming = transform.map(*anchor.incoming);
    if (anchor.outgoing)
        out.outgoing = transform.map(*anchor.outgoing);
    return out;
}

// The pointer leads into the draft itself, so it must not be used once the draft is replaced or
// reset. Null stands for both no draft and an empty one.
const VectorSubpath* firstSubpath(const std::optional<QList<VectorSubpath>>& draft)
{
    return draft && !draft->isEmpty() ? &draft->front() : nullptr;
}

} // namespace

bool VectorToolSession::isShape(EditorTool tool)
{
    return tool == EditorTool::line || tool == EditorTool::polygon || tool == EditorTool::star
           || tool == EditorTool::arrow;
}

// Keeps the pointer's distance and changes its direction alone. From (0, 0), a pointer at (10, 3)
// lies at about 17 degrees, rounds to 0 and lands near (10.44, 0). A pointer on the origin stays
// there.
QPointF VectorToolSession::constrained(QPointF origin, QPointF pointer)
{
    const QPointF d = pointer - origin;
    const double r = length(d);
    // std::round rounds halves away from zero, as the steps want.
    const double step = M_PI / 4;
    const double b = std::round(std::atan2(d.y(), d.x()) / step) * step;
    return origin + r * QPointF(std::cos(b), std::sin(b));
}

QRectF VectorToolSession::shapeBox(QPointF start, QPointF delta, CanvasModifiers modifiers)
{
    double w = delta.x();
    double h = delta.y();
    // The longer side wins and each axis keeps its own sign, so the square grows towards the
    // pointer: (-30, 10) becomes (-30, 30).
    if (modifiers.shift) {
        const double side = std::max(std::abs(w), std::abs(h));
        w = w < 0 ? -side : side;
        h = h < 0 ? -side : side;
    }
    // The start is the middle, so the box reaches the full drag to both sides: a drag of (30, 10)
    // gives 60 by 20.
    if (modifiers.option)
        return QRectF(start - QPointF(std::abs(w), std::abs(h)),
                      QSizeF(std::max(2 * std::abs(w), 1.0), std::max(2 * std::abs(h), 1.0)));
    // A drag to the left or up shifts the corner instead of giving a negative size. Both sides are
    // at least 1, so the box is not empty even without a drag.
    return QRectF(QPointF(start.x() + std::min(w, 0.0), start.y() + std::min(h, 0.0)),
                  QSizeF(std::max(std::abs(w), 1.0), std::max(std::abs(h), 1.0)));
}

// Press, drag and release --------------------------------------------------------------

bool VectorToolSession::down(QPointF point, EditorModel& model, double zoom, const std::optional<QString>& hit,
                             CanvasModifiers modifiers, double closingTolerance,
                             const std::optional<BrushSample>& sample)
{
    const EditorTool tool = model.tool();
    if (!EditorTools::isVectorTool(tool))
        return false;
    // The pencil draws only with the brush engine's strokes: until they are registered its
    // presses go on to the canvas.
    if (tool == EditorTool::pencil && !EditorServices::vectorBrushes())
        return false;
    // The tool is fixed for the whole gesture here; a later change in the model does not redirect
    // move or up.
    currentTool = tool;
    changed = false;
    hoverPoint.reset();
    closeTarget.reset();
    lastZoom = zoom;
    lastPoint = point;
    // The press counts as taken, but no handler runs and the document stays as it is.
    if (model.readOnly())
        return true;
    if (tool == EditorTool::direct) {
        directDown(point, model, zoom, hit, modifiers, closingTolerance);
    } else if (tool == EditorTool::pen) {
        penDown(point, model, zoom, modifiers, closingTolerance);
    } else if (tool == EditorTool::pencil) {
        pencilDown(point, model, sample);
    } else {
        start = point;
        moving = true;
        // An empty draft lets shapeUp insert nothing when the release follows with no move
        // between.
        draft = QList<VectorSubpath>();
    }
    return true;
}

bool VectorToolSession::move(QPointF point, EditorModel& model, double zoom, CanvasModifiers modifiers,
                             const std::optional<BrushSample>& sample)
{
    if (!moving)
        return false;
    lastPoint = point;
    lastModifiers = modifiers;
    lastZoom = zoom;
    // The pencil leaves before the threshold test, because pencilMove sets changed itself for each
    // sample it keeps.
    if (currentTool == EditorTool::pencil) {
        pencilMove(point, model, sample);
        return true;
    }
    // Measured in view points: at zoom 0.5 a drag of 4 page units is exactly 2 and does not count
    // yet. The flag is not cleared when the pointer returns, so a drag back to the start is still
    // a drag.
    if (zoom * length(point - start) > kDragThreshold)
        changed = true;
    if (currentTool == EditorTool::direct)
        directMove(point, model, modifiers);
    else if (currentTool == EditorTool::pen)
        penMove(point, zoom, modifiers);
    else if (isShape(currentTool))
        shapeMove(point, model, modifiers);
    return true;
}

bool VectorToolSession::up(EditorModel& model)
{
    if (!moving)
        return false;
    // The pen has no branch below: its release ends the handle drag and leaves the draft for the
    // next press.
    moving = false;
    if (currentTool == EditorTool::direct) {
        directUp(model);
    } else if (isShape(currentTool)) {
        shapeUp(model);
    } else if (currentTool == EditorTool::pencil) {
        // The stroke is copied out because reset clears the samples and the stencil. The insert
        // then runs with the session already idle.
        const QList<BrushSample> samples = freehand;
        const BrushSettings brush = strokeBrush;
        const std::optional<BrushStencil> clip = stencil;
        reset();
        if (VectorBrushes* brushes = EditorServices::vectorBrushes(); brushes && !samples.isEmpty())
            brushes->insertStroke(model, samples, brush, clip);
    }
    return true;
}

// The pencil ---------------------------------------------------------------------------

void VectorToolSession::pencilDown(QPointF point, EditorModel& model, const std::optional<BrushSample>& sample)
{
    // A copy, so that changes to the model's brush during the stroke do not reach it.
    strokeBrush = model.brush();
    stencil.reset();
    const QString medium = strokeBrush.medium.value_or(strokeBrush.id);
    static const QStringList seeded{QStringLiteral("graphite"), QStringLiteral("charcoal"), QStringLiteral("paint"),
                                    QStringLiteral("gouache"), QStringLiteral("spray")};
    // The seed is drawn once per press, so the preview and the inserted stroke share it while two
    // strokes differ.
    if (seeded.contains(medium))
        strokeBrush.seed = QRandomGenerator::global()->generate();
    // The clip is made from the selected nodes of the current page and fixed at the press.
    // Selected ids without a node in the document are skipped.
    if (medium == u"spray") {
        QJsonArray shapes;
        const NodeTable& document = model.document();
        for (const QString& id : model.selectionIDs()) {
            const QJsonValue node = document.value(id);
            if (node.isObject() && text(node.toObject(), L1("page")) == model.pageID())
                shapes.append(node);
        }
        try {
            // No null check is needed here: down turns pencil presses away while no brush engine
            // is registered.
            stencil = EditorServices::vectorBrushes()->sprayStencil(model, shapes);
        } catch (const BrevantError& error) {
            model.setErrorMessage(error.message());
            // After a reset moving is false, so the following move and up calls do nothing.
            reset();
            return;
        }
    }
    strokeBrush.size = std::clamp(strokeBrush.size, 0.1, 4096.0);
    BrushSample first = sample.value_or(BrushSample{});
    if (!sample)
        first.point = point;
    freehand = {first};
    prediction.clear();
    draft = QList<VectorSubpath>();
    start = point;
    moving = true;
}

void VectorToolSession::pencilMove(QPointF point, EditorModel& model, const std::optional<BrushSample>& sample)
{
    BrushSample next = sample.value_or(BrushSample{});
    if (!sample)
        next.point = point;
    // Cleared ahead of the early returns, so that old predictions are not drawn after a sample
    // that is dropped.
    prediction.clear();
    if (freehand.isEmpty())
        return;
    const BrushSample& last = freehand.back();
    // Times must rise along the stroke. A sample with time 0 carries no usable time and skips this
    // test.
    if (next.time > 0 && next.time <= last.time)
        return;
    // Both must be nearly unchanged for a sample to be dropped, so pressing harder on the spot
    // still adds one.
    if (length(next.point - last.point) < 0.1 && std::abs(next.pressure - last.pressure) < 0.01)
        return;
    // The samples taken so far stay, and the release still inserts them.
    if (freehand.size() >= kMaximumSamples) {
        model.setErrorMessage(QStringLiteral("This stroke is full. Lift the pen to continue."));
        return;
    }
    // Moves part of the way from the last kept point: with stabilize at 0.5 the factor is 0.6, so
    // a step of 10 becomes 6. The last reference points into freehand, so the append has to come
    // after its final use.
    next.point = last.point + (next.point - last.point) * (1 - 0.8 * strokeBrush.stabilize);
    freehand.append(next);
    changed = true;
}

// The pen ------------------------------------------------------------------------------

std::optional<QPointF> VectorToolSession::closingAnchor(QPointF point, double zoom, double tolerance) const
{
    const VectorSubpath* path = firstSubpath(draft);
    // One anchor cannot close on itself, so at least two are needed.
    if (!path || path->closed || path->nodes.size() < 2)
        return std::nullopt;
    const QPointF first = path->nodes.front().point;
    // With a tolerance of 14 and a zoom of 0.001, the floor limits the reach to 2800 page units
    // instead of 14000.
    if (tolerance >= length(point - first) * std::max(zoom, kClosingZoomFloor))
        return first;
    return std::nullopt;
}

bool VectorToolSession::onLastAnchor(QPointF point, double zoom) const
{
    const VectorSubpath* path = firstSubpath(draft);
    return path && !path->nodes.isEmpty() && zoom * length(point - path->nodes.back().point) < kEndpointTolerance;
}

void VectorToolSession::penDown(QPointF point, EditorModel& model, double zoom, CanvasModifiers modifiers,
                                double tolerance)
{
    // Closing is tested before the last anchor, so where both are in reach the path closes.
    if (closingAnchor(point, zoom, tolerance)) {
        (*draft)[0].closed = true;
        finishPen(model);
        return;
    }
    if (onLastAnchor(point, zoom)) {
        VectorAnchor& last = (*draft)[0].nodes.back();
        // Dropping the outgoing handle makes the next segment leave at a corner, while the
        // incoming one keeps the finished segment's curve. A drag from here pulls out a new pair
        // in penMove.
        last.outgoing.reset();
        moving = true;
        start = last.point;
        return;
    }
    if (!draft || draft->isEmpty())
        draft = QList<VectorSubpath>{VectorSubpath({}, false)};
    VectorSubpath& path = (*draft)[0];
    QPointF at = point;
    if (modifiers.shift && !path.nodes.isEmpty())
        at = constrained(path.nodes.back().point, point);
    path.nodes.append(VectorAnchor(at));
    moving = true;
    start = at;
}

void VectorToolSession::penMove(QPointF point, double zoom, CanvasModifiers modifiers)
{
    const VectorSubpath* path = firstSubpath(draft);
    if (!path || path->nodes.isEmpty())
        return;
    VectorSubpath subpath = *path;
    VectorAnchor& last = subpath.nodes.back();
    const QPointF p = modifiers.shift ? constrained(last.point, point) : point;
    // Inside the threshold the handles stay as they were last set, so a small tremble on a click
    // does not turn a corner into a curve.
    if (zoom * length(p - last.point) <= kDragThreshold)
        return;
    last.outgoing = p;
    // The incoming handle mirrors the outgoing one through the anchor: for an anchor at (10, 10)
    // and a pointer at (14, 12) it is (6, 8).
    last.incoming = 2 * last.point - p;
    draft = QList<VectorSubpath>{subpath};
}

void VectorToolSession::finishPen(EditorModel& model)
{
    if (!draft)
        return;
    // Reset first: inserting changes the tool, which resets the session again.
    const QList<VectorSubpath> drawn = *draft;
    reset();
    // A path with fewer than two anchors has no segment, so it is dropped without an insert or a
    // tool change.
    if (drawn.isEmpty() || drawn.front().nodes.size() < 2)
        return;
    const VectorSubpath path = drawn.front();
    insertVector(model, {path}, QStringLiteral("Pen path"), path.closed, std::nullopt);
    model.setTool(EditorTool::direct);
    if (!model.vectorAnchors().isEmpty())
        model.setVectorAnchors({});
}

bool VectorToolSession::removeLastPenAnchor()
{
    if (currentTool != EditorTool::pen || !draft)
        return false;
    if (!draft->isEmpty() && !draft->front().nodes.isEmpty()) {
        (*draft)[0].nodes.removeLast();
        // Without anchors the draft goes too, and the next press starts a new path.
        if (draft->front().nodes.isEmpty())
            reset();
    } else {
        reset();
    }
    return true;
}

bool VectorToolSession::hover(QPointF point, std::optional<double> zoom, CanvasModifiers modifiers)
{
    const VectorSubpath* path = firstSubpath(draft);
    if (currentTool != EditorTool::pen || moving || !path || path->nodes.isEmpty())
        return false;
    // Hovering snaps with a fixed reach of 14 view points, as it gets no tolerance from the
    // caller.
    closeTarget = closingAnchor(point, zoom.value_or(lastZoom), 14);
    if (closeTarget)
        hoverPoint = closeTarget;
    else if (modifiers.shift)
        hoverPoint = constrained(path->nodes.back().point, point);
    else
        hoverPoint = point;
    return true;
}

std::optional<QPainterPath> VectorToolSession::continuation() const
{
    const VectorSubpath* path = firstSubpath(draft);
    if (currentTool != EditorTool::pen || moving || !path || path->nodes.isEmpty() || !hoverPoint)
        return std::nullopt;
    const VectorAnchor& last = path->nodes.back();
    const VectorAnchor& first = path->nodes.front();
    QPainterPath band(last.point);
    // Missing handles fall back to the segment's end points. On the closing target the first
    // anchor's incoming handle is used, so the band shows the curve that closing would make.
    band.cubicTo(last.outgoing.value_or(last.point), closeTarget && first.incoming ? *first.incoming : *hoverPoint,
                 *hoverPoint);
    return band;
}

std::optional<CurveBadge> VectorToolSession::badge(QPointF point, EditorModel& model, double zoom,
                                                   double tolerance) const
{
    if (model.readOnly() || model.pixelEditor())
        return std::nullopt;
    if (model.tool() == EditorTool::pen) {
        // While dragging, or when the session last served another tool, the draft says nothing
        // about where the pen would land.
        if (moving || currentTool != EditorTool::pen)
            return CurveBadge::add;
        // The same order of tests as in penDown, so the badge announces what a press would do.
        if (closingAnchor(point, zoom, tolerance))
            return CurveBadge::close;
        if (onLastAnchor(point, zoom))
            return CurveBadge::corner;
        return CurveBadge::add;
    }
    if (model.tool() == EditorTool::direct)
        return directBadge(point, model, zoom, tolerance);
    return std::nullopt;
}

// Shapes -------------------------------------------------------------------------------

void VectorToolSession::shapeMove(QPointF point, EditorModel& model, CanvasModifiers modifiers)
{
    QPointF d = point - start;
    if (currentTool == EditorTool::line) {
        if (modifiers.shift)
            d = constrained(QPointF(), d);
        draft = QList<VectorSubpath>{VectorSubpath({VectorAnchor(start), VectorAnchor(start + d)}, false)};
        return;
    }
    const bool arrow = currentTool == EditorTool::arrow;
    // Only the arrow turns; the other shapes use the plain drag box with no rotation.
    const ArrowAxis axis = arrow ? arrowAxis(start, d, modifiers) : ArrowAxis{shapeBox(start, d, modifiers), 0};
    const QRectF box = axis.box;
    QList<VectorSubpath> shaped;
    try {
        shaped = VectorSubpath::read(model.session().vector(VectorRequest::shape(
            EditorTools::rawValue(currentTool), box.size(), model.shapeSides(), model.shapeInnerRatio())));
    } catch (const BrevantError&) {
        return; // the last preview stays
    }
    // Whole anchors move, handles with them: curved shapes keep their form.
    for (VectorSubpath& subpath : shaped)
        for (VectorAnchor& anchor : subpath.nodes)
            anchor = anchor.translated(box.topLeft());
    if (!arrow) {
        draft = shaped;
        return;
    }
    // Both forms are kept: shapeUp inserts the upright anchors with the angle, while draft holds
    // the turned ones for display.
    unturnedShape = shaped;
    shapeRotation = axis.rotation;
    // QTransform applies the last call to a point first: the box's centre goes to the origin, the
    // turn happens there, and the result moves back.
    QTransform turn;
    turn.translate(box.center().x(), box.center().y());
    turn.rotate(axis.rotation);
    turn.translate(-box.center().x(), -box.center().y());
    for (VectorSubpath& subpath : shaped)
        for (VectorAnchor& anchor : subpath.nodes)
            anchor = mapped(anchor, turn);
    draft = shaped;
}

VectorToolSession::ArrowAxis VectorToolSession::arrowAxis(QPointF start, QPointF delta, CanvasModifiers modifiers)
{
    const QPointF d = modifiers.shift ? constrained(QPointF(), delta) : delta;
    // From the start to the pointer, or with Option through the start as its middle.
    const QPointF tail = modifiers.option ? start - d : start;
    const QPointF tip = start + d;
    const double along = length(tip - tail);
    const QPointF centre = (tail + tip) / 2;
    // For a drag of (30, 40) from (0, 0) the length is 50, so the box is 50 by 25 about (15, 20)
    // and the turn is about 53 degrees. With Option it is 100 by 50 about the start.
    const QSizeF size(std::max(along, 1.0), std::max(along * kArrowThickness, 1.0));
    const double rotation = along > 0 ? std::atan2(d.y(), d.x()) * 180 / M_PI : 0;
    return {QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), rotation};
}

void VectorToolSession::shapeUp(EditorModel& model)
{
    if (draft && !draft->isEmpty()) {
        // The larger side decides, so a level or upright line with no height or width is still
        // inserted, while a shape of 1 page unit or less is dropped.
        const QRectF bounds = VectorSubpath::path(*draft).boundingRect();
        const bool turned = currentTool == EditorTool::arrow && !unturnedShape.isEmpty();
        if (std::max(bounds.width(), bounds.height()) > 1)
            insertVector(model, turned ? unturnedShape : *draft, EditorTools::title(currentTool),
                         currentTool != EditorTool::line, currentTool, turned ? shapeRotation : 0);
    }
    cleanUp();
}

bool VectorToolSession::adjustShape(CanvasKey key, EditorModel& model)
{
    if (!moving || (currentTool != EditorTool::polygon && currentTool != EditorTool::star))
        return false;
    const int sides = model.shapeSides();
    // Sides stay within 3 to 100 and the star's ratio within 0.05 to 0.95. At a limit the key
    // still counts as handled.
    if (key == CanvasKey::down) {
        model.setShapeSides(std::max(3, sides - 1));
    } else if (key == CanvasKey::up) {
        model.setShapeSides(std::min(100, sides + 1));
    } else if (currentTool == EditorTool::star) {
        const double step = key == CanvasKey::right ? 0.05 : -0.05;
        model.setShapeInnerRatio(std::clamp(model.shapeInnerRatio() + step, 0.05, 0.95));
    } else {
        return false;
    }
    // Repeats the last move with its stored point, zoom and modifiers, so the preview follows the
    // new setting without a pointer event.
    move(lastPoint, model, lastZoom, lastModifiers);
    return true;
}

void VectorToolSession::refreshShape(EditorModel& model)
{
    if (moving && (currentTool == EditorTool::polygon || currentTool == EditorTool::star))
        move(lastPoint, model, lastZoom, lastModifiers);
}

// Life cycle ---------------------------------------------------------------------------

void VectorToolSession::clearPreview()
{
    EditorModel* model = previewModel.data();
    // The QPointer is null once the model is gone. Only the edited node's entry is removed;
    // preview values of other nodes stay.
    if (baseID && model && model->previewValues().contains(*baseID)) {
        NodeValues values = model->previewValues();
        values.remove(*baseID);
        model->setPreviewValues(values);
        model->sendPresence(std::nullopt);
    }
    previewModel.clear();
}

void VectorToolSession::reset()
{
    stencil.reset();
    freehand.clear();
    prediction.clear();
    // Must come before baseID is reset, since clearPreview needs it to find the entry.
    clearPreview();
    draft.reset();
    unturnedShape.clear();
    moving = false;
    base.reset();
    baseID.reset();
    clearPointDrag();
    hoverPoint.reset();
    closeTarget.reset();
}

void VectorToolSession::suspend()
{
    if (currentTool == EditorTool::pen) {
        moving = false;
        hoverPoint.reset();
        closeTarget.reset();
        return;
    }
    reset();
}

// What the overlay shows ---------------------------------------------------------------

std::optional<QColor> VectorToolSession::brushColor() const
{
    if (currentTool != EditorTool::pencil || freehand.isEmpty())
        return std::nullopt;
    QColor colour(strokeBrush.color);
    colour.setAlphaF(float(strokeBrush.opacity.value_or(1)));
    return colour;
}

std::optional<QPainterPath> VectorToolSession::clipOutline() const
{
    if (!stencil)
        return std::nullopt;
    return stencil->outline;
}

QList<VectorSubpath> VectorToolSession::parts(EditorModel& model)
{
    const VectorBrushes* brushes = EditorServices::vectorBrushes();
    if (currentTool == EditorTool::pencil && !freehand.isEmpty() && brushes) {
        // Predicted samples join for drawing alone; up inserts freehand without them.
        const QList<BrushSample> samples = freehand + prediction;
        const QPainterPath centre = VectorSubpath::path({brushes->centerline(samples, strokeBrush)});
        return brushes->outline(centre, strokeBrush, brushes->profile(samples));
    }
    if (draft)
        return *draft;
    if (model.tool() != EditorTool::direct)
        return {};
    const std::optional<QString> id = model.selection();
    const std::optional<QJsonObject> selected = model.selected();
    if (!id || !selected || flag(*selected, L1("deleted")) || flag(*selected, L1("hidden")))
        return {};
    QJsonObject node = *selected;
    // Preview values count here only when they carry per-anchor corners; other previews leave the
    // node as the document has it.
    const auto preview = model.previewValues().constFind(*id);
    if (preview != model.previewValues().constEnd() && preview->contains(L1("pointCorners")))
        node = withValues(node, *preview);
    // Records which node the cached parts belong to; directBadge checks it before relying on them.
    selectedID = id;
    // An equal node reuses the parts, so a redraw does not ask the engine again.
    if (cachedNode && *cachedNode == node)
        return cachedParts;
    try {
        cachedParts = VectorSubpath::read(model.session().vector(VectorRequest::inspect(node)));
    } catch (const BrevantError&) {
        // A failure is cached as an empty list, so the same node is not inspected again on each
        // redraw.
        cachedParts.clear();
    }
    cachedNode = node;
    return cachedParts;
}

QSet<VectorAnchorSelection> VectorToolSession::highlighted(const EditorModel& model) const
{
    const VectorSubpath* path = firstSubpath(draft);
    if (currentTool == EditorTool::pen && path && !path->nodes.isEmpty())
        return {VectorAnchorSelection{0, int(path->nodes.size() - 1)}};
    // During a marquee this shows the selection to come, which directUp writes to the model on
    // release.
    if (boxSelection)
        return *boxSelection;
    return model.vectorAnchors();
}

} // namespace brevant
