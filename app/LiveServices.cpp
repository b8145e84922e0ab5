#include "app/LiveServices.h"

#include "app/EditorContent.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"

namespace brevant {

void installLiveServices()
{
    HostedSessions::shared().setConnector([](EditorModel& model, const SharedLaunch& launch,
                                             const std::optional<QJsonObject>& seed, const QString& accountID) {
        return std::shared_ptr<SessionConnection>(LiveConnection::forDocument(&model, launch, seed, accountID));
    });
    // The connection's own functions, beside the workspace's account and session ones.
    EditorConnections connections = EditorConnections::installed();
    connections.keptCanvas = [](EditorModel& model) { return HostedSessions::shared().canvas(&model); };
    connections.openHosted = [](EditorModel& model, const SharedLaunch& launch,
                                const QString& accountID) -> std::shared_ptr<LiveLink> {
        const std::shared_ptr<LiveConnection> connection = LiveConnection::forDocument(&model, launch, {}, accountID);
        if (connection)
            connection->start();
        return connection;
    };
    connections.openExperiment = [](EditorModel& model, const QString& server,
                                    const QString& key) -> std::shared_ptr<LiveLink> {
        const std::shared_ptr<LiveConnection> connection = LiveConnection::forLab(&model, server, key);
        connection->start();
        return connection;
    };
    connections.stop = [](LiveLink& connection) {
        if (auto* live = dynamic_cast<LiveConnection*>(&connection))
            live->stop();
    };
    connections.hasContent = [](const LiveLink& connection) {
        const auto* live = dynamic_cast<const LiveConnection*>(&connection);
        return live && live->hasContent();
    };
    connections.arrival = [](const LiveLink& connection) -> std::optional<std::pair<qint64, qint64>> {
        const auto* live = dynamic_cast<const LiveConnection*>(&connection);
        return live ? live->arrival() : std::nullopt;
    };
    connections.watchArrival = [](LiveLink& connection, QObject* receiver, std::function<void()> moved) {
        if (auto* live = dynamic_cast<LiveConnection*>(&connection))
            QObject::connect(live, &LiveConnection::arrivalChanged, receiver, std::move(moved));
    };
    EditorConnections::install(std::move(connections));
}

} // namespace brevant
