#include "inspector/SelectionArrangeControls.h"

#include "core/NodeAccess.h"

namespace brevant::SelectionArrange {

bool canUngroup(const NodeTable& designTargets)
{
    for (const QJsonValue& value : designTargets) {
        const QJsonObject node = value.toObject();
        if (flag(node, QLatin1StringView("isGroup")) && text(node, QLatin1StringView("componentRole")).isEmpty())
            return true;
        if (!text(node, QLatin1StringView("groupID")).isEmpty())
            return true;
    }
    return false;
}

Enabled enabled(EditorModel& model)
{
    Enabled out;
    out.section = !model.readOnly() && !model.editableSelection().isEmpty();
    if (!out.section)
        return out;
    out.group = model.designSelectionIDs().size() >= 2;
    out.ungroup = canUngroup(model.designTargets());
    out.component = !model.selectedInstance();
    return out;
}

} // namespace brevant::SelectionArrange
