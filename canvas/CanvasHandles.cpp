/*
 * Routes presses, drags, releases and keys to whichever of the two editors is in use, and answers
 * the cursor's question of what lies under the pointer. A press that hits a handle stores a drag
 * record, later moves feed that record, and a release finishes and clears it. Drags and releases
 * look at m_cornerDrag first and m_gradientDrag second. Points are converted with pagePoint before
 * they reach a hit test or a drag record. A handler that returns true has taken the event and
 * scheduled a frame.
 */
#include "canvas/CanvasView.h"

#include "vector/GradientGeometry.h"
#include "vector/GradientStops.h"

#include <QKeyEvent>

namespace brevant {

// The canvas's gradient and corner-radius editors: their overlays, presses, drags, keys
// and cursors.

std::optional<QJsonObject> CanvasView::shownNode(const std::optional<QString>& id)
{
    if (!id || !m_model)
        return std::nullopt;
    // A missing id yields an undefined value, which is not an object, so an id whose node has gone
    // gives the same empty result as no id.
    const QJsonValue node = m_model->visibleDocument().value(*id);
    return node.isObject() ? std::optional<QJsonObject>(node.toObject()) : std::nullopt;
}

void CanvasView::updateHandleOverlays()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // Each overlay is updated on every call, with an empty node when its editor has no id, so it
    // also learns that there is nothing to show.
    m_gradientOverlay->update(shownNode(activeGradientID(*model)), pageOrigin(), m_zoom,
                              model->selectedGradientStopID());
    m_cornerOverlay->update(shownNode(activeCornerID(*model)), pageOrigin(), m_zoom, *model);
    m_imageCropOverlay->update(shownNode(model->editingImageID()), pageOrigin(), m_zoom, model->cropMovesFrame());
}

bool CanvasView::pressHandle(QPointF point, CanvasModifiers held, int clicks)
{
    EditorModel* model = m_model.data();
    const QPointF q = pagePoint(point);
    // Corner handles are tried before gradient handles, so a corner wins where the two overlap.
    if (const std::optional<QString> id = activeCornerID(*model)) {
        const QJsonValue node = model->document().value(*id);
        if (node.isObject()) {
            if (const std::optional<int> index = m_cornerOverlay->hit(q, node.toObject(), m_zoom, 9)) {
                model->cancelInteraction();
                // The record keeps the node, point and zoom as they were at the press; later moves
                // are passed to it through update.
                m_cornerDrag = CornerDrag{
                    *id, node.toObject(), *index, q, held.option, m_cornerOverlay->pathHandle(*index), m_zoom, false};
                scheduleFrame();
                return true;
            }
        }
    }
    if (const std::optional<QString> id = activeGradientID(*model)) {
        const QJsonValue value = model->document().value(*id);
        if (value.isObject()) {
            const QJsonObject node = value.toObject();
            if (const std::optional<int> code = GradientGeometry::hit(q, node, m_zoom, 10)) {
                // Only a double click on the centre handle adds a stop, and no drag starts then.
                // On any other handle a second click begins an ordinary drag.
                if (clicks == 2 && *code == GradientGeometry::centerHandle) {
                    addGradientStop(*model, q);
                } else {
                    // Codes from stopBase upwards carry a stop's index: stopBase + 2 selects the
                    // stop at index 2. Lower codes leave the selected stop alone.
                    if (*code >= GradientGeometry::stopBase) {
                        const QList<GradientStops::GradientStop> stops = GradientStops::read(node);
                        const qsizetype stop = *code - GradientGeometry::stopBase;
                        // A code past the end of the list selects nothing, but the drag below
                        // still starts.
                        if (stop < stops.size())
                            model->setSelectedGradientStopID(stops.at(stop).id);
                    }
                    model->cancelInteraction();
                    m_gradientDrag = GradientDrag{*id, node, *code, q};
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
    EditorModel* model = m_model.data();
    if (!model || (!m_cornerDrag && !m_gradientDrag))
        return false;
    if (m_cornerDrag)
        m_cornerDrag->update(pagePoint(point), *model);
    else
        m_gradientDrag->update(pagePoint(point), *model, held.shift);
    applyCursor(point);
    scheduleFrame();
    return true;
}

bool CanvasView::releaseHandle(QPointF point, CanvasModifiers held)
{
    EditorModel* model = m_model.data();
    if (!model || (!m_cornerDrag && !m_gradientDrag))
        return false;
    // The release point is applied as a last move, so the result matches where the pointer was let
    // go even if no move event arrived there. It must come before finish, while the record still
    // exists.
    dragHandle(point, held);
    if (m_cornerDrag)
        m_cornerDrag->finish(*model, false);
    else
        m_gradientDrag->finish(*model, false);
    m_cornerDrag.reset();
    m_gradientDrag.reset();
    applyCursor(point);
    scheduleFrame();
    return true;
}

bool CanvasView::handleEditingKey(const QKeyEvent& event)
{
    EditorModel* model = m_model.data();
    if (!model)
        return false;
    const CanvasKey key = CanvasKeys::key(event);
    const CanvasModifiers held = CanvasModifiers::of(event.modifiers());
    // The letter is tested before editShapeGradient runs, so other keys never trigger it. When it
    // returns false, the key goes on to the checks below.
    if (!held.commandGroup() && CanvasKeys::letters(event) == u"g" && editShapeGradient(*model)) {
        scheduleFrame();
        return true;
    }
    // While a gradient is edited, Delete removes its selected stop and never the shape.
    if ((key == CanvasKey::deleteKey || key == CanvasKey::forwardDelete) && activeGradientID(*model)) {
        // The key counts as handled whatever removeGradientStop does, which is what keeps it away
        // from the shape.
        removeGradientStop(*model);
        scheduleFrame();
        return true;
    }
    // Both keys leave gradient editing. They differ only in the second argument of finish, which
    // is true for Escape, and matter that way only while a drag is running.
    if ((key == CanvasKey::returnKey || key == CanvasKey::escape) && model->editingGradientID()) {
        if (m_gradientDrag) {
            m_gradientDrag->finish(*model, key == CanvasKey::escape);
            m_gradientDrag.reset();
        }
        model->cancelInteraction();
        model->setEditingGradientID(std::nullopt);
        scheduleFrame();
        return true;
    }
    // Escape gets here only when no gradient is being edited. The corner drag is dropped without
    // calling finish.
    if (key == CanvasKey::escape && m_cornerDrag) {
        model->cancelInteraction();
        m_cornerDrag.reset();
        scheduleFrame();
        return true;
    }
    return false;
}

void CanvasView::handleCursorInputs(CanvasCursorInputs& in, QPointF point)
{
    in.cornerDrag = m_cornerDrag.has_value();
    EditorModel* model = m_model.data();
    // During a corner drag the two hover flags keep the values the caller gave them.
    if (!model || m_cornerDrag)
        return;
    const QPointF q = pagePoint(point);
    if (const std::optional<QJsonObject> node = shownNode(activeCornerID(*model)))
        in.overCornerHandle = m_cornerOverlay->hit(q, *node, m_zoom, 9).has_value();
    if (const std::optional<QJsonObject> node = shownNode(activeGradientID(*model)))
        in.overGradientHandle = GradientGeometry::hit(q, *node, m_zoom, 10).has_value();
}

} // namespace brevant
