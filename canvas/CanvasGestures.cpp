#include "canvas/CanvasView.h"

#include "canvas/ConstructionEditing.h"
#include "canvas/InPlaceTextEditor.h"
#include "core/NodeAccess.h"

#include "canvas/SelectionResize.h"
#include "core/BrevantError.h"

#include <QApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace brevant {

int CanvasView::countClick(QPointF point, qint64 time)
{
    const int distance = QApplication::styleHints()->mouseDoubleClickDistance();
    const int interval = QApplication::styleHints()->mouseDoubleClickInterval();
    int count = 1;
    if (lastClick_ && time - lastClick_->time <= interval && time >= lastClick_->time
        && std::hypot(point.x() - lastClick_->point.x(), point.y() - lastClick_->point.y()) <= distance)
        count = lastClick_->count + 1;
    lastClick_ = Click{point, time, count};
    return count;
}

QJsonObject CanvasView::snapReply(const QJsonObject& request)
{
    try {
        return model_->session().snap(request);
    } catch (const BrevantError&) {
        return {};
    }
}

void CanvasView::pointerDown(QPointF point, CanvasModifiers held, int clicks)
{
    EditorModel* model = model_.data();
    if (model)
        model->stopFollowing();
    if (!model)
        return;
    held_ = held;
    lastPointer_ = point;
    clickCount_ = clicks;
    drawingReleasePoint_.reset();
    setFocus(Qt::MouseFocusReason);
    if (model->editingTextID()) {
        if (auto input = model->activeTextInput())
            input->finish();
        synchronise();
    }
    pendingClickSelection_.reset();
    optionDown_ = held.option;
    commandDown_ = held.command;

    // Temporary zoom and pan.
    if (zoomKeyCode_ || (spaceDown_ && commandDown_)) {
        zoomDrag_ = ZoomDrag{point, point, optionDown_};
        scheduleFrame();
        return;
    }
    if (model->tool() == EditorTool::hand || spaceDown_) {
        drag_ = Drag{CanvasDragKind::pan, point, origin_};
        setCursor(Qt::ClosedHandCursor);
        return;
    }

    // While a constructed shape's operands are edited every press is theirs: a handle or
    // an operand starts a drag, a press beside them ends the editing.
    if (model->editingOperand()) {
        beginOperandDrag(*model, pagePoint(point), 7 / zoom_);
        scheduleFrame();
        return;
    }
    // A double-click on a constructed shape edits the operand under the pointer.
    if (clicks == 2 && model->tool() == EditorTool::select) {
        const std::optional<QString> shape = hitTestNode(point);
        if (shape && model->document().value(*shape).toObject().contains(QLatin1StringView("constructionSources"))) {
            model->select(model->selectionUnit(*shape, false));
            if (editOperands(*model, pagePoint(point), std::nullopt)) {
                scheduleFrame();
                return;
            }
        }
    }

    // Corner-radius and gradient handles win over the page and the node under them.
    if (pressHandle(point, held, clicks))
        return;

    // A handle of the selected current page resizes it as an artboard.
    if (const std::optional<FrameHandle> handle = artboardHandle(*model, point, origin_, zoom_, 7)) {
        const QHash<QString, QRectF> pages = model->canvasPages();
        const auto frame = pages.constFind(model->pageID());
        if (frame != pages.constEnd()) {
            CanvasPageDrag drag;
            drag.id = model->pageID();
            drag.start = point;
            drag.frame = *frame;
            drag.original = model->document().value(model->pageID()).toObject();
            drag.handle = handle;
            pageDrag_ = drag;
            scheduleFrame();
            return;
        }
    }

    // A page's title selects the page, and dragging it moves the page.
    if (const std::optional<QString> page = pageAt(point, true)) {
        if (*page != model->pageID()) {
            model->choosePage(*page, false);
            synchronise();
        }
        model->select(IdSet{});
        model->setSelectedPageID(*page);
        beginPageDrag(*page, point, optionDown_);
        scheduleFrame();
        return;
    }

    std::optional<QString> hit = hitTestNode(point);
    // A press on another page's empty area makes that page current.
    if (!hit && !model->editingImageID()) {
        const std::optional<QString> page = pageAt(point, false);
        if (page && *page != model->pageID()) {
            model->choosePage(*page, false);
            synchronise();
        }
    }
    const QPointF q = pagePoint(point);

    // The vector tools take their presses before any node selection or marquee.
    if (vectorSession_.down(q, *model, zoom_, hit, held, 14)) {
        scheduleFrame();
        return;
    }

    if (model->tool() == EditorTool::text && hit
        && model->visibleDocument().value(*hit).toObject().value(QLatin1StringView("kind")).toString() == u"text") {
        model->beginTextEditing(*hit, false);
        synchronise();
        return;
    }

    if (EditorTools::isDrawing(model->tool())) {
        beginDrawing(q);
        return;
    }
    if (const std::optional<SelectionHandle> handle = selectionHandle(point)) {
        if (const std::optional<QJsonObject> node = selectedNode()) {
            model->beginInteraction(selectedNodeID());
            drag_ = Drag{handle->rotate ? CanvasDragKind::rotate : CanvasDragKind::resize, q, origin_, *node,
                         handle->rotate ? FrameHandle::nw : handle->index};
            applyCursor(point);
            scheduleFrame();
            return;
        }
    }

    if (hit) {
        const NodeTable& document = model->visibleDocument();
        const QJsonObject node = document.value(*hit).toObject();
        const bool deep = held.command || clicks >= 2 || hit == model->editingMaskID();
        QString target = *hit;
        if (!deep && document.contains(*hit)) {
            const QList<LayerItem> frames = DesignGeometry::ancestors(node, document);
            if (!frames.isEmpty())
                target = frames.last().id;
        }
        const IdSet unit = model->selectionUnit(target, deep);
        const IdSet selection = model->selectionIDs();
        const bool selected = selection.contains(unit);
        if (held.shift || held.command) {
            if (selected)
                pendingClickSelection_ = IdSet(selection).subtract(unit);
            else
                model->select(IdSet(selection).unite(unit));
        } else if (selected && selection.size() > unit.size()) {
            pendingClickSelection_ = unit;
        } else if (!selected || selection != unit) {
            model->select(unit);
        }
        if (!document.contains(*hit) || flag(node, QLatin1StringView("locked")) || model->readOnly()) {
            scheduleFrame();
            return;
        }
        if (clicks == 2) {
            if (node.value(QLatin1StringView("kind")).toString() == u"text") {
                model->beginTextEditing(*hit, false);
                synchronise();
                return;
            }
            model->setInspectorSection(QStringLiteral("Design"));
            model->setShowInspector(true);
            if (model->editShapePoints(*hit)) {
                pendingClickSelection_.reset();
                scheduleFrame();
                return;
            }
        }
        model->beginInteraction(std::nullopt);
        drag_ = Drag{CanvasDragKind::move, q, origin_, node};
        applyCursor(point);
        scheduleFrame();
        return;
    }

    // Option-dragging a page's empty area duplicates the page.
    if (optionDown_ && model->documentViewMode() == DocumentViewMode::canvas) {
        if (const std::optional<QString> page = pageAt(point, false); page && beginPageDrag(*page, point, true))
            return;
    }
    beginMarquee(q, held.shift || held.command);
}

bool CanvasView::beginPageDrag(const QString& id, QPointF point, bool duplicate)
{
    EditorModel* model = model_.data();
    if (!model || model->documentViewMode() != DocumentViewMode::canvas || model->readOnly())
        return false;
    const QHash<QString, QRectF> pages = model->canvasPages();
    const auto frame = pages.constFind(id);
    const QJsonValue node = model->document().value(id);
    if (frame == pages.constEnd() || !node.isObject() || flag(node.toObject(), QLatin1StringView("locked")))
        return false;
    if (id != model->pageID()) {
        model->choosePage(id, false);
        synchronise();
    }
    model->select(IdSet{});
    model->setSelectedPageID(id);
    CanvasPageDrag drag;
    drag.id = id;
    drag.start = point;
    drag.frame = *frame;
    drag.duplicate = duplicate;
    drag.original = node.toObject();
    pageDrag_ = drag;
    applyCursor(point);
    scheduleFrame();
    return true;
}

void CanvasView::endPageDrag(bool cancel)
{
    EditorModel* model = model_.data();
    if (!model || !pageDrag_)
        return;
    const CanvasPageDrag drag = *pageDrag_;
    pageDrag_.reset();
    if (!cancel)
        finishPageDrag(*model, drag);
    previewPageDrag(*model, std::nullopt);
    synchronise();
    scheduleFrame();
    applyCursor(lastPointer_);
}

void CanvasView::pointerDragged(QPointF point, CanvasModifiers held)
{
    held_ = held;
    lastPointer_ = point;
    brushPoint_ = point;
    updateBrushCursor();
    if (zoomDrag_) {
        zoomDrag_->current = point;
        scheduleFrame();
        return;
    }
    if (dragHandle(point, held))
        return;
    if (pageDrag_) {
        if (EditorModel* model = model_.data()) {
            pageDrag_->update(point, zoom_, held.shift, *model, held.control, held.option);
            if (!pageDrag_->handle)
                previewPageDrag(*model, pageDrag_);
            applyCursor(point);
            scheduleFrame();
        }
        return;
    }
    if (updateMousePan(point))
        return;
    if (EditorModel* model = model_.data(); model && operandDrag(*model)) {
        updateOperand(*model, pagePoint(point), held.shift, held.option);
        scheduleFrame();
        return;
    }
    optionDown_ = held.option;
    applyCursor(point);
    if (marquee_) {
        marquee_->current = pagePoint(point);
        scheduleFrame();
        return;
    }
    if (drawing_) {
        updateDrawing(pagePoint(point), held);
        return;
    }
    if (EditorModel* model = model_.data(); model && vectorSession_.move(pagePoint(point), *model, zoom_, held)) {
        scheduleFrame();
        return;
    }
    dragged(point, held);
}

void CanvasView::dragged(QPointF point, CanvasModifiers held)
{
    EditorModel* model = model_.data();
    if (!model || !drag_)
        return;
    const QPointF q = pagePoint(point);
    const QPointF delta = q - drag_->start;
    const bool disabled = held.control || !model->snapToObjects();
    const auto guidesOf = [](const QJsonObject& reply) {
        const QJsonValue guides = reply.value(QLatin1StringView("guides"));
        return guides.isArray() ? guides.toArray() : QJsonArray();
    };
    QJsonObject values;
    if (drag_->type == CanvasDragKind::move) {
        if (std::hypot(delta.x(), delta.y()) * zoom_ < 3 && model->previewValues().isEmpty())
            return;
        pendingClickSelection_.reset();
        if (model->snapRevision() != model->revision())
            model->prepareSnapping();
        const QJsonObject reply = snapReply(QJsonObject{{QStringLiteral("type"), QStringLiteral("move")},
                                                        {QStringLiteral("dx"), delta.x()},
                                                        {QStringLiteral("dy"), delta.y()},
                                                        {QStringLiteral("zoom"), zoom_},
                                                        {QStringLiteral("constrain"), held.shift},
                                                        {QStringLiteral("duplicate"), optionDown_},
                                                        {QStringLiteral("disabled"), disabled}});
        drag_->guides = guidesOf(reply);
        double fx = delta.x(), fy = delta.y();
        if (held.shift) {
            fx = std::abs(delta.x()) < std::abs(delta.y()) ? 0 : delta.x();
            fy = std::abs(delta.y()) <= std::abs(delta.x()) ? 0 : delta.y();
        }
        model->previewMove(number(reply, QLatin1StringView("dx"), fx), number(reply, QLatin1StringView("dy"), fy),
                           optionDown_);
        scheduleFrame();
        return;
    }
    if (drag_->type == CanvasDragKind::resize) {
        if (model->snapRevision() != model->revision())
            model->prepareSnapping();
        const QJsonObject reply =
            snapReply(QJsonObject{{QStringLiteral("type"), QStringLiteral("resize")},
                                  {QStringLiteral("node"), drag_->node},
                                  {QStringLiteral("handle"), QString::fromLatin1(FrameHandles::name(drag_->handle))},
                                  {QStringLiteral("dx"), delta.x()},
                                  {QStringLiteral("dy"), delta.y()},
                                  {QStringLiteral("zoom"), zoom_},
                                  {QStringLiteral("proportional"), held.shift},
                                  {QStringLiteral("center"), held.option},
                                  {QStringLiteral("disabled"), disabled}});
        drag_->guides = guidesOf(reply);
        const QJsonValue snapped = reply.value(QLatin1StringView("values"));
        values = snapped.isObject() ? snapped.toObject()
                                    : SelectionResize::values(drag_->node, drag_->handle, delta.x(), delta.y(),
                                                              held.shift, held.option);
    } else if (drag_->type == CanvasDragKind::rotate) {
        const QJsonObject& node = drag_->node;
        const QPointF c(number(node, QLatin1StringView("x"), 0) + number(node, QLatin1StringView("width"), 0) * 0.5,
                        number(node, QLatin1StringView("y"), 0) + number(node, QLatin1StringView("height"), 0) * 0.5);
        const double rotation = number(node, QLatin1StringView("rotation"), 0);
        double angle =
            (std::atan2(q.y() - c.y(), q.x() - c.x()) - std::atan2(drag_->start.y() - c.y(), drag_->start.x() - c.x()))
                * 180 / M_PI
            + rotation;
        // The drag keeps its own last angle: a multi-selection has no single preview entry.
        const double previous = drag_->angle.value_or(rotation);
        angle += std::round((previous - angle) / 360) * 360;
        drag_->angle = angle;
        if (held.shift)
            angle = std::round(angle / 15) * 15;
        if (flag(node, QLatin1StringView("isFrame"))) {
            model->previewRotation(angle);
            scheduleFrame();
            return;
        }
        values = QJsonObject{{QStringLiteral("rotation"), angle}};
    } else {
        return;
    }
    if (flag(drag_->node, QLatin1StringView("isSelection")))
        model->previewSelectionTransform(values, drag_->node);
    else if (flag(drag_->node, QLatin1StringView("isGroup")))
        model->previewGroup(values);
    else
        model->preview(values);
    scheduleFrame();
}

void CanvasView::modifiersChanged(CanvasModifiers held)
{
    held_ = held;
    optionDown_ = held.option;
    commandDown_ = held.command;
    if (drawing_)
        updateDrawing(drawing_->current, held);
    if (EditorModel* model = model_.data(); model && vectorSession_.moving) {
        vectorSession_.move(vectorSession_.lastPoint, *model, zoom_, held);
        scheduleFrame();
    } else if (model_ && vectorSession_.hover(pagePoint(lastPointer_), zoom_, held)) {
        scheduleFrame();
    }
    if (pageDrag_)
        pointerDragged(lastPointer_, held);
    else if (drag_
             && (drag_->type == CanvasDragKind::move || drag_->type == CanvasDragKind::resize
                 || drag_->type == CanvasDragKind::rotate))
        dragged(lastPointer_, held);
    applyCursor(lastPointer_);
}

void CanvasView::pointerUp(QPointF point, CanvasModifiers held)
{
    held_ = held;
    lastPointer_ = point;
    if (zoomDrag_) {
        finishZoomGesture(point);
        return;
    }
    if (releaseHandle(point, held))
        return;
    if (pageDrag_) {
        endPageDrag(false);
        return;
    }
    if (drag_ && drag_->type == CanvasDragKind::pan) {
        endMousePan(point);
        return;
    }
    if (EditorModel* model = model_.data(); model && operandDrag(*model)) {
        // The moves placed the operand; a press without one writes nothing.
        commitOperand(*model);
        applyCursor(point);
        scheduleFrame();
        return;
    }
    if (EditorModel* model = model_.data(); model && vectorSession_.moving) {
        // A shape follows the pointer to where it was released.
        if (VectorToolSession::isShape(vectorSession_.currentTool))
            vectorSession_.move(pagePoint(point), *model, zoom_, held);
        vectorSession_.up(*model);
        applyCursor(point);
        scheduleFrame();
        return;
    }
    if (marquee_) {
        marquee_->current = pagePoint(point);
        scheduleFrame();
        finishMarquee();
        applyCursor(point);
        return;
    }
    EditorModel* model = model_.data();
    const QPointF q = pagePoint(point);
    if (model && drag_ && (drag_->type == CanvasDragKind::move || drag_->type == CanvasDragKind::resize)
        && !model->previewValues().isEmpty())
        dragged(point, held);
    if (model && pendingClickSelection_) {
        model->cancelInteraction();
        model->select(*pendingClickSelection_);
        pendingClickSelection_.reset();
        drag_.reset();
        scheduleFrame();
        return;
    }
    if (model && !drawing_ && drag_) {
        if (drag_->type == CanvasDragKind::move)
            model->commitMove(q);
        else
            model->commitInteraction(QStringLiteral("Transform element"));
    }
    if (drawing_) {
        updateDrawing(q, held);
        if (finishDrawing())
            drawingReleasePoint_ = point;
    }
    drag_.reset();
    applyCursor(point);
    scheduleFrame();
}

// Cursors --------------------------------------------------------------------------------

CanvasCursor CanvasView::cursorAt(QPointF point)
{
    EditorModel* model = model_.data();
    // Over the text being edited, away from its edge band, a press places the caret.
    if (textEditor_ && textEditor_->active() && !drag_ && !spaceDown_ && !zoomKeyCode_ && !panMouseButton_
        && textEditor_->host().accepts(point))
        return CanvasCursor::of(CanvasCursor::Kind::text);
    CanvasCursorInputs in;
    in.option = optionDown_;
    in.command = commandDown_;
    in.space = spaceDown_;
    in.zoomKey = zoomKeyCode_.has_value();
    in.otherButtonPan = panMouseButton_.has_value();
    if (zoomDrag_)
        in.zoomDragOut = zoomDrag_->out;
    in.marquee = marquee_.has_value();
    if (pageDrag_) {
        in.pageDrag = true;
        in.pageDragDuplicates = pageDrag_->duplicate;
        in.pageDragHandle = pageDrag_->handle;
    }
    if (drag_) {
        in.drag = drag_->type;
        in.dragHandle = drag_->handle;
        in.dragRotation = number(drag_->node, QLatin1StringView("rotation"), 0);
    }
    in.drawing = drawing_.has_value();
    handleCursorInputs(in, point);
    if (model && (model->tool() == EditorTool::pen || model->tool() == EditorTool::direct))
        in.vectorBadge = vectorSession_.badge(pagePoint(point), *model, zoom_, 14);
    if (model) {
        in.tool = model->tool();
        in.readOnly = model->readOnly();
        in.placingImages = model->placement() != nullptr;
        in.canvasViewMode = model->documentViewMode() == DocumentViewMode::canvas;
        in.editingOperand = model->editingOperand().has_value();
        if (in.editingOperand) {
            in.operandHandle = operandHandle(*model, pagePoint(point), 7 / zoom_);
            const QJsonObject operand = model->document().value(*model->editingOperand()).toObject();
            if (const std::optional<QJsonObject> owner = model->selected())
                in.operandRotation = number(*owner, QLatin1StringView("rotation"), 0)
                                     + number(operand, QLatin1StringView("rotation"), 0);
        }
        in.justDrew = drawingReleasePoint_ == point;
        // Only what the rules can reach is looked up.
        const bool settled = !in.zoomKey && !in.space && !in.otherButtonPan && !zoomDrag_ && !marquee_ && !drag_
                             && !pageDrag_;
        if (settled) {
            in.artboardHandle = artboardHandle(*model, point, origin_, zoom_, 7);
            in.overPageTitle = pageAt(point, true).has_value();
            const std::optional<QString> hit = in.tool == EditorTool::text || in.option ? hitTestNode(point)
                                                                                        : std::nullopt;
            const QJsonObject node = hit ? model->visibleDocument().value(*hit).toObject() : QJsonObject();
            in.overText = hit && node.value(QLatin1StringView("kind")).toString() == u"text";
            if (hit)
                in.nodeLocked = flag(node, QLatin1StringView("locked"));
            if (const std::optional<SelectionHandle> handle = selectionHandle(point)) {
                in.overRotationHandle = handle->rotate;
                if (!handle->rotate) {
                    in.selectionHandle = handle->index;
                    const std::optional<QJsonObject> frame = selectedNode();
                    in.selectionRotation = frame ? number(*frame, QLatin1StringView("rotation"), 0) : 0;
                }
            }
            if (const std::optional<QString> image = model->editingImageID()) {
                const QJsonValue cropped = model->visibleDocument().value(*image);
                in.overCroppedImage = cropped.isObject()
                                      && DesignGeometry::contains(pagePoint(point), cropped.toObject());
            }
        }
    }
    return CanvasCursors::decide(in);
}

CanvasCursor CanvasView::applyCursor(QPointF point)
{
    const CanvasCursor chosen = cursorAt(point);
    if (chosen.kind == CanvasCursor::Kind::brush && brushPoint_ != point) {
        brushPoint_ = point;
        updateBrushCursor();
        update();
    }
    setCursor(chosen.native());
    return chosen;
}

void CanvasView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    vectorSession_.suspend();
    if (model_)
        model_->sendPresence(std::nullopt);
    brushPoint_.reset();
    updateBrushCursor();
    scheduleFrame();
}

// Drawing --------------------------------------------------------------------------------

bool CanvasView::beginDrawing(QPointF pagePoint)
{
    EditorModel* model = model_.data();
    if (!model || model->readOnly() || !EditorTools::isDrawing(model->tool()))
        return false;
    const QJsonObject page = model->page();
    const QRectF bounds(0, 0, number(page, QLatin1StringView("width"), 0),
                        number(page, QLatin1StringView("height"), 0));
    if (!(pagePoint.x() >= bounds.left() && pagePoint.y() >= bounds.top() && pagePoint.x() < bounds.right()
          && pagePoint.y() < bounds.bottom()))
        return false;
    DrawingGesture gesture;
    gesture.tool = model->tool();
    gesture.pageID = model->pageID();
    gesture.start = pagePoint;
    gesture.current = pagePoint;
    drawing_ = gesture;
    scheduleFrame();
    return true;
}

void CanvasView::updateDrawing(QPointF pagePoint, CanvasModifiers held)
{
    if (!drawing_)
        return;
    drawing_->current = pagePoint;
    drawing_->square = held.shift;
    drawing_->fromCentre = held.option;
    scheduleFrame();
}

std::optional<QString> CanvasView::finishDrawing()
{
    if (!drawing_)
        return std::nullopt;
    const DrawingGesture gesture = *drawing_;
    drawing_.reset();
    std::optional<QString> id;
    // Placement gestures belong to image placement, which is not registered yet.
    if (!gesture.placementID && model_)
        id = model_->insertDrawing(gesture, zoom_);
    scheduleFrame();
    return id;
}

// Marquee --------------------------------------------------------------------------------

void CanvasView::beginMarquee(QPointF pagePoint, bool additive)
{
    EditorModel* model = model_.data();
    if (!model || model->tool() != EditorTool::select)
        return;
    marquee_ = MarqueeSelection{pagePoint, pagePoint, model->selectionIDs(), additive};
    scheduleFrame();
}

void CanvasView::finishMarquee()
{
    EditorModel* model = model_.data();
    if (!model || !marquee_)
        return;
    const MarqueeSelection marquee = *marquee_;
    const std::optional<QString> picked =
        marquee.pageSelection(model->visibleDocument(), model->canvasPages(), model->pageID(), zoom_);
    marquee_.reset();
    const auto selectPage = [&](const QString& page) {
        model->select(IdSet{});
        if (page != model->pageID()) {
            model->choosePage(page, false);
            synchronise();
        }
        model->setSelectedPageID(page);
    };
    std::optional<QString> clicked;
    if (!marquee.additive && !marquee.moved(zoom_) && model->documentViewMode() == DocumentViewMode::canvas)
        clicked = pageAt(marquee.start * zoom_ + origin_, false);
    if (clicked)
        selectPage(*clicked);
    else if (picked)
        selectPage(*picked);
    else
        model->select(model->expandedSelection(marquee.selection(model->visibleDocument(), model->pageID(), zoom_)));
    scheduleFrame();
}

} // namespace brevant
