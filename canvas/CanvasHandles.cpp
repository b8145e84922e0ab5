#include "canvas/CanvasView.h"

#include "vector/GradientGeometry.h"
#include "vector/GradientStops.h"

#include <QKeyEvent>

namespace brevant {

// The canvas's gradient and corner-radius editors: their overlays, presses, drags, keys
// and cursors.

std::optional<QJsonObject> CanvasView::shownNode(const std::optional<QString>& id)
{
    if (!id || !model_)
        return std::nullopt;
    const QJsonValue node = model_->visibleDocument().value(*id);
    return node.isObject() ? std::optional<QJsonObject>(node.toObject()) : std::nullopt;
}

void CanvasView::updateHandleOverlays()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    gradientOverlay_->update(shownNode(activeGradientID(*model)), pageOrigin(), zoom_, model->selectedGradientStopID());
    cornerOverlay_->update(shownNode(activeCornerID(*model)), pageOrigin(), zoom_, *model);
}

bool CanvasView::pressHandle(QPointF point, CanvasModifiers held, int clicks)
{
    EditorModel* model = model_.data();
    const QPointF q = pagePoint(point);
    if (const std::optional<QString> id = activeCornerID(*model)) {
        const QJsonValue node = model->document().value(*id);
        if (node.isObject()) {
            if (const std::optional<int> index = cornerOverlay_->hit(q, node.toObject(), zoom_, 9)) {
                model->cancelInteraction();
                cornerDrag_ = CornerDrag{
                    *id, node.toObject(), *index, q, held.option, cornerOverlay_->pathHandle(*index), zoom_, false};
                scheduleFrame();
                return true;
            }
        }
    }
    if (const std::optional<QString> id = activeGradientID(*model)) {
        const QJsonValue value = model->document().value(*id);
        if (value.isObject()) {
            const QJsonObject node = value.toObject();
            if (const std::optional<int> code = GradientGeometry::hit(q, node, zoom_, 10)) {
                if (clicks == 2 && *code == GradientGeometry::centerHandle) {
                    addGradientStop(*model, q);
                } else {
                    if (*code >= GradientGeometry::stopBase) {
                        const QList<GradientStops::GradientStop> stops = GradientStops::read(node);
                        const qsizetype stop = *code - GradientGeometry::stopBase;
                        if (stop < stops.size())
                            model->setSelectedGradientStopID(stops.at(stop).id);
                    }
                    model->cancelInteraction();
                    gradientDrag_ = GradientDrag{*id, node, *code, q};
                }
                scheduleFrame();
                return true;
            }
        }
    }
    return false;
}

bool CanvasView::dragHandle(QPointF point, CanvasModifiers held)
{
    EditorModel* model = model_.data();
    if (!model || (!cornerDrag_ && !gradientDrag_))
        return false;
    if (cornerDrag_)
        cornerDrag_->update(pagePoint(point), *model);
    else
        gradientDrag_->update(pagePoint(point), *model, held.shift);
    applyCursor(point);
    scheduleFrame();
    return true;
}

bool CanvasView::releaseHandle(QPointF point, CanvasModifiers held)
{
    EditorModel* model = model_.data();
    if (!model || (!cornerDrag_ && !gradientDrag_))
        return false;
    dragHandle(point, held);
    if (cornerDrag_)
        cornerDrag_->finish(*model, false);
    else
        gradientDrag_->finish(*model, false);
    cornerDrag_.reset();
    gradientDrag_.reset();
    applyCursor(point);
    scheduleFrame();
    return true;
}

bool CanvasView::handleEditingKey(const QKeyEvent& event)
{
    EditorModel* model = model_.data();
    if (!model)
        return false;
    const CanvasKey key = CanvasKeys::key(event);
    const CanvasModifiers held = CanvasModifiers::of(event.modifiers());
    if (!held.commandGroup() && CanvasKeys::letters(event) == u"g" && editShapeGradient(*model)) {
        scheduleFrame();
        return true;
    }
    // While a gradient is edited, Delete removes its selected stop and never the shape.
    if ((key == CanvasKey::deleteKey || key == CanvasKey::forwardDelete) && activeGradientID(*model)) {
        removeGradientStop(*model);
        scheduleFrame();
        return true;
    }
    if ((key == CanvasKey::returnKey || key == CanvasKey::escape) && model->editingGradientID()) {
        if (gradientDrag_) {
            gradientDrag_->finish(*model, key == CanvasKey::escape);
            gradientDrag_.reset();
        }
        model->cancelInteraction();
        model->setEditingGradientID(std::nullopt);
        scheduleFrame();
        return true;
    }
    if (key == CanvasKey::escape && cornerDrag_) {
        model->cancelInteraction();
        cornerDrag_.reset();
        scheduleFrame();
        return true;
    }
    return false;
}

void CanvasView::handleCursorInputs(CanvasCursorInputs& in, QPointF point)
{
    in.cornerDrag = cornerDrag_.has_value();
    EditorModel* model = model_.data();
    if (!model || cornerDrag_)
        return;
    const QPointF q = pagePoint(point);
    if (const std::optional<QJsonObject> node = shownNode(activeCornerID(*model)))
        in.overCornerHandle = cornerOverlay_->hit(q, *node, zoom_, 9).has_value();
    if (const std::optional<QJsonObject> node = shownNode(activeGradientID(*model)))
        in.overGradientHandle = GradientGeometry::hit(q, *node, zoom_, 10).has_value();
}

} // namespace brevant
