#include "app/LiveServices.h"

#include "app/EditorContent.h"
#include "hosted/HostedSessions.h"
#include "hosted/USDConnection.h"

namespace brevant {

void installLiveServices()
{
    HostedSessions::shared().setConnector([](EditorModel& model, const SharedLaunch& launch,
                                             const std::optional<QJsonObject>& seed, const QString& accountID) {
        return std::shared_ptr<SessionConnection>(USDConnection::forDocument(&model, launch, seed, accountID));
    });
    // The connection's own functions, beside the workspace's account and session ones.
    EditorConnections connections = EditorConnections::installed();
    connections.keptCanvas = [](EditorModel& model) { return HostedSessions::shared().canvas(&model); };
    connections.openHosted = [](EditorModel& model, const SharedLaunch& launch,
                                const QString& accountID) -> std::shared_ptr<LiveConnection> {
        const std::shared_ptr<USDConnection> connection = USDConnection::forDocument(&model, launch, {}, accountID);
        if (connection)
            connection->start();
        return connection;
    };
    connections.openExperiment = [](EditorModel& model, const QString& server,
                                    const QString& key) -> std::shared_ptr<LiveConnection> {
        const std::shared_ptr<USDConnection> connection = USDConnection::forLab(&model, server, key);
        connection->start();
        return connection;
    };
    connections.stop = [](LiveConnection& connection) {
        if (auto* usd = dynamic_cast<USDConnection*>(&connection))
            usd->stop();
    };
    connections.hasContent = [](const LiveConnection& connection) {
        const auto* usd = dynamic_cast<const USDConnection*>(&connection);
        return usd && usd->hasContent();
    };
    EditorConnections::install(std::move(connections));
}

} // namespace brevant
