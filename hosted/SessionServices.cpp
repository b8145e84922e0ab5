#include "hosted/SessionServices.h"

#include "core/CoreBridge.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brevant {

std::shared_ptr<SessionConnection> sessionConnection(const EditorModel& model)
{
    return std::dynamic_pointer_cast<SessionConnection>(model.usd());
}

bool replicaQueueClean(CoreBridge& core)
{
    QByteArray reply;
    try {
        reply = core.callData(QStringLiteral("nativeUSDQueue"), QJsonArray{QString()});
    } catch (...) {
        return false;
    }
    const QJsonDocument parsed = QJsonDocument::fromJson(reply);
    if (!parsed.isObject())
        return false;
    const QJsonObject queue = parsed.object();
    for (const char* key : {"pendingCount", "conflictCount"}) {
        const QJsonValue count = queue.value(QLatin1String(key));
        if (!count.isDouble() || count.toDouble() != 0)
            return false;
    }
    return true;
}

bool canHandoff(EditorModel& model)
{
    const auto connection = sessionConnection(model);
    return connection && connection->idle() && replicaQueueClean(model.core());
}

void finishEditing(EditorModel& model)
{
    if (const auto text = model.activeTextInput())
        text->finish();
    if (auto* painting = dynamic_cast<SavedPainting*>(model.pixelEditor().get()))
        painting->flushImageChanges();
}

} // namespace brevant
