/*
 * Turns a pointer drag on a corner into a previewed change of the node, then into one committed
 * patch. Each update works from the node and point stored when the drag began, not from the last
 * preview, so moves do not add up errors. Paths get their changes from a session vector request,
 * other shapes from radius arithmetic here. Both update and finish first check that the same node
 * is still the active corner target and unchanged.
 */
#include "canvas/CornerDrag.h"

#include "canvas/GradientEditing.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "vector/CornerGeometry.h"
#include "vector/GradientGeometry.h"
#include "vector/VectorEditing.h"

#include <cmath>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// The document's node, when corner editing may still change it.
std::optional<QJsonObject> liveNode(EditorModel& model, const CornerDrag& drag)
{
    if (activeCornerID(model) != drag.id)
        return std::nullopt;
    const QJsonValue current = model.document().value(drag.id);
    if (!current.isObject() || !CornerGeometry::unchanged(current.toObject(), drag.node))
        return std::nullopt;
    return current.toObject();
}

} // namespace

std::optional<QString> activeCornerID(EditorModel& model)
{
    if (model.interfaceHidden() || model.readOnly() || model.tool() != EditorTool::select)
        return std::nullopt;
    if (model.editingImageID() || model.editingTextID() || model.editingMaskID() || model.editingOperand()
        || model.pixelEditor() || activeGradientID(model))
        return std::nullopt;
    // Corner editing needs exactly one selected node; it must also be in the editable selection
    // below, or there is no target.
    const IdSet& ids = model.designSelectionIDs();
    if (ids.size() != 1)
        return std::nullopt;
    const QString id = *ids.begin();
    const NodeTable& editable = model.editableSelection();
    const QJsonValue value = editable.value(id);
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject node = value.toObject();
    if (CornerGeometry::supported(node))
        return id;
    // A path that CornerGeometry does not support still qualifies, unless it is a group or has a
    // component owner.
    if (text(node, L1("kind")) == u"path" && !flag(node, L1("isGroup")) && text(node, L1("componentOwner")).isEmpty())
        return id;
    return std::nullopt;
}

void CornerDrag::update(QPointF point, EditorModel& model)
{
    if (failed)
        return;
    if (!liveNode(model, *this)) {
        model.cancelInteraction();
        return;
    }
    const QPointF delta = point - start;
    // The distance is scaled by zoom, so at zoom 4 a move of 0.2 gives 0.8 and counts as no drag.
    // Coming back this close to the start withdraws an earlier preview.
    if (std::hypot(delta.x(), delta.y()) * zoom < 1) {
        if (model.previewValues().contains(id)) {
            model.setPreviewValues({});
            model.sendPresence(std::nullopt);
        }
        return;
    }
    QJsonObject changes;
    if (text(node, L1("kind")) != u"path") {
        const QPointF s = GradientGeometry::local(start, node);
        const QPointF c = GradientGeometry::local(point, node);
        double dx = c.x() - s.x();
        double dy = c.y() - s.y();
        // Towards the middle of the box is positive for every corner.
        if (index == 1 || index == 2)
            dx = -dx;
        if (index == 2 || index == 3)
            dy = -dy;
        // Both axes add to the starting radius: at index 2, a local move of (-6, -4) becomes 6 +
        // 4, so a radius of 5 gives 15.
        const double value = CornerGeometry::radii(node)[std::size_t(index)] + dx + dy;
        const bool one = flag(node, L1("independentCorners")) || independent;
        changes = CornerGeometry::values(node, value, one ? std::optional<int>(index) : std::nullopt);
    } else {
        if (!pathHandle)
            return;
        try {
            changes = model.session().vector(VectorRequest::dragCorner(node, *pathHandle, delta, independent));
        } catch (const BrevantError& error) {
            // Later updates return at once, so one failing drag does not repeat the request and
            // its error on every move.
            failed = true;
            model.cancelInteraction();
            model.setErrorMessage(error.message());
            return;
        }
    }
    model.setPreviewValues(NodeValues{{id, changes}});
    model.sendPresence(std::nullopt);
}

void CornerDrag::finish(EditorModel& model, bool cancel) const
{
    // Copied before the interaction is cancelled, so the commit does not depend on the preview
    // outliving it.
    const QJsonObject pending = model.previewValues().value(id);
    model.cancelInteraction();
    if (cancel || !liveNode(model, *this))
        return;
    // One differing or new value is enough to patch; an empty or unchanged preview leaves no edit.
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (!node.contains(it.key()) || node.value(it.key()) != it.value()) {
            model.patch(pending, id, QStringLiteral("Change corner radius"));
            return;
        }
}

} // namespace brevant
