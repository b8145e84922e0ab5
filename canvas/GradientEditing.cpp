/*
 * Starts gradient editing and changes the stops and handles of the node being edited. Stop edits
 * and drags work only on the node that activeGradientID returns, and each change to the document
 * goes through one named patch. A drag writes preview values while it moves, and its finish turns
 * the last preview into a patch if the gradient has not changed since the press. The target, the
 * selected stop and the preview live in the model; GradientDrag holds just the state of the press.
 */
#include "canvas/GradientEditing.h"

#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "vector/DesignGeometry.h"
#include "vector/GradientGeometry.h"
#include "vector/GradientStops.h"

#include <QUuid>

#include <algorithm>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

bool insideLockedFrame(const QJsonObject& node, const QJsonObject& document)
{
    const QList<LayerItem> frames = DesignGeometry::ancestors(node, document);
    return std::any_of(frames.begin(), frames.end(), [](const LayerItem& f) { return flag(f.values, L1("locked")); });
}

// The node of the active gradient, when the document holds it.
std::optional<std::pair<QString, QJsonObject>> activeNode(EditorModel& model)
{
    const std::optional<QString> id = activeGradientID(model);
    if (!id)
        return std::nullopt;
    const QJsonValue node = model.document().value(*id);
    if (!node.isObject())
        return std::nullopt;
    return std::pair{*id, node.toObject()};
}

} // namespace

// Worked out anew at each call, so changing the tool or the selection makes the target inactive
// even while editingGradientID still names it. The page counts only with an empty selection;
// another node must be the whole design selection, so adding a second shape to it gives none.
std::optional<QString> activeGradientID(EditorModel& model)
{
    const std::optional<QString> id = model.editingGradientID();
    if (!id || model.tool() != EditorTool::select || model.readOnly())
        return std::nullopt;
    const QJsonObject& document = model.document();
    const QJsonValue value = document.value(*id);
    if (!value.isObject() || !GradientGeometry::valid(value.toObject()))
        return std::nullopt;
    const bool pageBackground = *id == model.pageID() && !model.selection();
    if (!pageBackground && model.designSelectionIDs() != IdSet{*id})
        return std::nullopt;
    if (insideLockedFrame(value.toObject(), document))
        return std::nullopt;
    return id;
}

bool editShapeGradient(EditorModel& model)
{
    const std::optional<QString> id = model.selection();
    if (!id || model.designSelectionIDs().size() != 1)
        return false;
    const QJsonValue value = model.document().value(*id);
    if (!value.isObject() || model.readOnly())
        return false;
    const QJsonObject node = value.toObject();
    const QString kind = text(node, L1("kind"));
    if (kind != u"rect" && kind != u"ellipse" && kind != u"path")
        return false;
    for (const char* key : {"isGroup", "isFrame", "locked", "deleted", "hidden"})
        if (flag(node, L1(key)))
            return false;
    if (!text(node, L1("componentOwner")).isEmpty() || insideLockedFrame(node, model.document()))
        return false;
    // A gradient type of "radial" is kept; another value, or none, becomes "linear". The patch has
    // to come before beginGradientEditing, which reads the node again and returns early without a
    // valid gradient.
    if (!GradientGeometry::valid(node)) {
        const bool radial = text(node, L1("gradientType")) == u"radial";
        model.patch({{QStringLiteral("fillEnabled"), true},
                     {QStringLiteral("gradientType"), radial ? QStringLiteral("radial") : QStringLiteral("linear")}},
                    *id, QStringLiteral("Apply gradient"));
    }
    beginGradientEditing(model, *id);
    return true;
}

void beginGradientEditing(EditorModel& model, const QString& id)
{
    // The node is checked before anything is ended, so an id that cannot be edited leaves text and
    // image editing as they are.
    const QJsonValue value = model.document().value(id);
    if (!value.isObject() || !GradientGeometry::valid(value.toObject()) || model.readOnly())
        return;
    if (const auto input = model.activeTextInput())
        input->finish();
    model.cancelInteraction();
    model.setEditingImageID(std::nullopt);
    model.setTool(EditorTool::select);
    if (text(value.toObject(), L1("kind")) == u"page")
        model.choosePage(id, false);
    else
        model.select(model.selectionUnit(id, false));
    // Set last, when the tool and the selection that activeGradientID tests have been changed.
    model.setEditingGradientID(id);
}

void addGradientStop(EditorModel& model, QPointF point)
{
    const auto active = activeNode(model);
    if (!active)
        return;
    QList<GradientStops::GradientStop> stops = GradientStops::read(active->second);
    if (stops.size() >= GradientStops::maximumStops)
        return;
    // A point beyond either end goes to that end: a projection of 1.3 becomes 1.0, and one of -0.2
    // becomes 0.0.
    const double t = std::clamp(GradientGeometry::projection(point, active->second), 0.0, 1.0);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    stops.append(GradientStops::sample(stops, t, id));
    model.setSelectedGradientStopID(id);
    model.patch({{QStringLiteral("gradientStops"), GradientStops::encode(stops)}}, active->first,
                QStringLiteral("Add gradient stop"));
}

void removeGradientStop(EditorModel& model)
{
    const auto active = activeNode(model);
    const std::optional<QString> selected = model.selectedGradientStopID();
    if (!active || !selected)
        return;
    QList<GradientStops::GradientStop> stops = GradientStops::read(active->second);
    // An id that is not among the stops must end here, or a patch that removes nothing would be
    // written and the selection would jump to the first stop.
    if (stops.size() <= GradientStops::minimumStops
        || std::none_of(stops.begin(), stops.end(), [&](const auto& stop) { return stop.id == *selected; }))
        return;
    stops.removeIf([&](const GradientStops::GradientStop& stop) { return stop.id == *selected; });
    model.setSelectedGradientStopID(stops.first().id);
    model.patch({{QStringLiteral("gradientStops"), GradientStops::encode(stops)}}, active->first,
                QStringLiteral("Remove gradient stop"));
}

// Each move is worked out from the node and point of the press, not from the last preview, so
// rounding and snapping do not build up over the drag.
void GradientDrag::update(QPointF point, EditorModel& model, bool snap) const
{
    const QJsonValue current = model.document().value(id);
    if (activeGradientID(model) != id || !current.isObject()
        || !GradientGeometry::unchanged(current.toObject(), node)) {
        model.cancelInteraction();
        return;
    }
    model.setPreviewValues(NodeValues{{id, GradientGeometry::values(node, handle, start, point, snap)}});
    model.sendPresence(std::nullopt);
}

void GradientDrag::finish(EditorModel& model, bool cancel) const
{
    // The preview is copied out before cancelInteraction, which runs for a commit as well as for a
    // cancel. No preview for this node, as when update never set one, means no patch.
    const QJsonObject values = model.previewValues().value(id);
    model.cancelInteraction();
    if (cancel || values.isEmpty() || activeGradientID(model) != id)
        return;
    // The document can change between the last update and the release, so the node is compared
    // with the press once more; otherwise the patch could overwrite that change.
    const QJsonValue current = model.document().value(id);
    if (!current.isObject() || !GradientGeometry::unchanged(current.toObject(), node))
        return;
    model.patch(values, id, QStringLiteral("Edit gradient"));
}

} // namespace brevant
