/*
 * Decides whether a document may be handed off and ends its open edits, reaching the live
 * connection and the pixel editor through casts that give null for an object of another kind.
 */
#include "hosted/SessionServices.h"

#include "model/EditorModel.h"

#include <QJsonObject>

namespace brevant {

std::shared_ptr<SessionConnection> sessionConnection(const EditorModel& model)
{
    return std::dynamic_pointer_cast<SessionConnection>(model.live());
}

bool replicaQueueClean(DocumentSession& session)
{
    QJsonObject queue;
    try {
        queue = session.liveQueue(QString());
    } catch (...) {
        return false;
    }
    for (const char* key : {"pendingCount", "conflictCount"}) {
        const QJsonValue count = queue.value(QLatin1String(key));
        // A missing count is undefined, not a double, so it counts as not clean; 0 and 0 pass, a
        // single 1 does not.
        if (!count.isDouble() || count.toDouble() != 0)
            return false;
    }
    return true;
}

bool canHandoff(EditorModel& model)
{
    const auto connection = sessionConnection(model);
    return connection && connection->idle() && replicaQueueClean(model.session());
}

void finishEditing(EditorModel& model)
{
    if (const auto text = model.activeTextInput())
        text->finish();
    if (auto* painting = dynamic_cast<SavedPainting*>(model.pixelEditor().get()))
        painting->flushImageChanges();
}

} // namespace brevant
