/*
 * Keeps at most one launch per model in a child object of that model, and later turns it into a
 * page choice and a selection. setPendingHandoff fills the slot, pendingHandoff looks without
 * emptying it, and applyPendingHandoff empties it. The holder stays once made; only its pointer
 * changes.
 */
#include "hosted/PendingHandoff.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

namespace brevant {
using namespace NodeKeys;

namespace {

// The launch a model waits to show, as a child object that goes with the model.
class PendingLaunch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    std::shared_ptr<const SharedLaunch> launch;
};

PendingLaunch* pendingLaunch(const EditorModel& model)
{
    // The search by type relies on PendingLaunch having its own Q_OBJECT.
    return model.findChild<PendingLaunch*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void setPendingHandoff(EditorModel& model, std::shared_ptr<const SharedLaunch> launch)
{
    PendingLaunch* pending = pendingLaunch(model);
    if (!pending)
        pending = new PendingLaunch(&model);
    pending->launch = std::move(launch);
}

std::shared_ptr<const SharedLaunch> pendingHandoff(const EditorModel& model)
{
    const PendingLaunch* pending = pendingLaunch(model);
    return pending ? pending->launch : nullptr;
}

void applyPendingHandoff(EditorModel& model)
{
    if (model.live() && model.live()->role() == QLatin1String("connecting"))
        return;
    PendingLaunch* pending = pendingLaunch(model);
    // Taken before the checks below, so a launch whose page is missing is not tried again on a
    // later call.
    const std::shared_ptr<const SharedLaunch> launch = pending ? std::exchange(pending->launch, nullptr) : nullptr;
    if (!launch || !launch->pageID)
        return;
    const QString& pageID = *launch->pageID;
    const QJsonObject page = model.document().value(pageID).toObject();
    if (page.isEmpty() || text(page, kKind) != QLatin1String("page") || flag(page, kDeleted))
        return;
    model.choosePage(pageID, true);
    if (!launch->selectionID)
        return;
    // The chosen page stays even when this node fails the checks.
    const QJsonObject node = model.document().value(*launch->selectionID).toObject();
    if (!node.isEmpty() && !flag(node, kDeleted) && text(node, kPage) == pageID)
        model.select(launch->selectionID);
}

} // namespace brevant

#include "PendingHandoff.moc"
