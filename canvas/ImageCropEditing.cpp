/*
 * Puts the model into crop mode for one image and turns arrow-key steps into patches of that
 * image. In beginImageCrop every check comes before the first change to the model, so a refused
 * call leaves the mode, tool and selection alone. The two functions share state only through the
 * model: the editing image ID and the frame-or-picture flag set on entry decide which node
 * nudgeImageCrop patches and how.
 */
#include "canvas/ImageCropEditing.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "model/EditorModel.h"
#include "render/ImageCrop.h"
#include "vector/DesignGeometry.h"

namespace brevant {

void beginImageCrop(EditorModel& model, const std::optional<QString>& id)
{
    const std::optional<QString> target = id ? id : model.selection();
    if (!target)
        return;
    const QJsonValue value = model.document().value(*target);
    if (!value.isObject())
        return;
    const QJsonObject node = value.toObject();
    const auto kind = node.constFind(QLatin1StringView("kind"));
    if (kind == node.constEnd() || kind->toString() != QLatin1StringView("image") || !kind->isString())
        return;
    if (model.readOnly() || flag(node, NodeKeys::kLocked) || flag(node, NodeKeys::kDeleted))
        return;
    for (const LayerItem& frame : DesignGeometry::ancestors(node, model.document()))
        if (flag(frame.values, NodeKeys::kLocked))
            return;
    if (const auto input = model.activeTextInput())
        input->finish();
    model.select(*target);
    model.setTool(EditorTool::select);
    model.setCropMovesFrame(false);
    model.setEditingImageID(*target);
    model.setInspectorSection(QStringLiteral("Design"));
}

void nudgeImageCrop(EditorModel& model, double dx, double dy)
{
    const std::optional<QString> id = model.editingImageID();
    if (!id)
        return;
    const QJsonValue value = model.document().value(*id);
    if (!value.isObject())
        return;
    const QJsonObject node = value.toObject();
    const bool frame = model.cropMovesFrame();
    // An empty result means the step changes nothing; returning then keeps an empty edit out of
    // the undo history.
    const QJsonObject changes = frame ? ImageCrop::moveFrame(node, dx, dy, false) : ImageCrop::pan(node, dx, dy, false);
    if (changes.isEmpty())
        return;
    model.patch(changes, id, frame ? QStringLiteral("Move crop frame") : QStringLiteral("Reposition image"));
}

} // namespace brevant
