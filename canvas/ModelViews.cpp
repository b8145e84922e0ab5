/*
 * Finds the registry by searching the model's direct children by type, so no separate map is
 * needed; of() creates it on a miss, find() returns null.
 */
#include "canvas/ModelViews.h"

#include "model/EditorModel.h"

namespace brevant {

ModelViews::ModelViews(EditorModel* model) : QObject(model) { }

ModelViews& ModelViews::of(EditorModel& model)
{
    if (auto* views = model.findChild<ModelViews*>(QString(), Qt::FindDirectChildrenOnly))
        return *views;
    return *new ModelViews(&model);
}

const ModelViews* ModelViews::find(const EditorModel& model)
{
    return model.findChild<const ModelViews*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace brevant
