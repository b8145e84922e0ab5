#include "hosted/PendingHandoff.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

namespace brevant {
using namespace NodeKeys;

void applyPendingHandoff(EditorModel& model)
{
    if (model.usd() && model.usd()->role() == QLatin1String("connecting"))
        return;
    const std::shared_ptr<const SharedLaunch> launch = model.takePendingHandoff();
    if (!launch || !launch->pageID)
        return;
    const QString& pageID = *launch->pageID;
    const QJsonObject page = model.document().value(pageID).toObject();
    if (page.isEmpty() || text(page, kKind) != QLatin1String("page") || flag(page, kDeleted))
        return;
    model.choosePage(pageID, true);
    if (!launch->selectionID)
        return;
    const QJsonObject node = model.document().value(*launch->selectionID).toObject();
    if (!node.isEmpty() && !flag(node, kDeleted) && text(node, kPage) == pageID)
        model.select(launch->selectionID);
}

} // namespace brevant
