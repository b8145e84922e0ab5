/*
 * Registers the functions through which the session cache and the editor create, start, stop and
 * watch live connections. The cache's connector returns a connection without starting it, while
 * openHosted and openExperiment start theirs at once. Both hosted paths attach the model's comment
 * store before the connection is returned or started. The editor's functions are set on a copy of
 * the installed EditorConnections, which is then installed again, so entries not assigned here
 * keep their earlier value.
 */
#include "app/LiveServices.h"

#include "app/EditorContent.h"
#include "collaboration/CommentStore.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

namespace brevant {

namespace {

// The model's comment store, attached before its connection starts so that the
// first snapshot reaches it; its requests go through that connection.
void attachComments(EditorModel& model, const std::shared_ptr<LiveConnection>& connection)
{
    // The cast gives null both for a model without a store and for a store of another type; either
    // way a new one is set. An existing CommentStore is kept and attached to the new connection.
    auto store = std::dynamic_pointer_cast<collaboration::CommentStore>(model.comments());
    if (!store) {
        store = std::make_shared<collaboration::CommentStore>();
        model.setCommentStore(store);
    }
    if (connection)
        collaboration::attachCommentRequests(*store, *connection);
}

} // namespace

void installLiveServices()
{
    HostedSessions::shared().setConnector([](EditorModel& model, const SharedLaunch& launch,
                                             const std::optional<QJsonObject>& seed, const QString& accountID) {
        const std::shared_ptr<LiveConnection> connection = LiveConnection::forDocument(&model, launch, seed, accountID);
        attachComments(model, connection);
        return std::shared_ptr<SessionConnection>(connection);
    });
    // The connection's own functions, beside the workspace's account and session ones.
    EditorConnections connections = EditorConnections::installed();
    connections.keptCanvas = [](EditorModel& model) { return HostedSessions::shared().canvas(&model); };
    connections.openHosted = [](EditorModel& model, const SharedLaunch& launch,
                                const QString& accountID) -> std::shared_ptr<LiveLink> {
        const std::shared_ptr<LiveConnection> connection = LiveConnection::forDocument(&model, launch, {}, accountID);
        attachComments(model, connection);
        // forDocument may give no connection; null is then returned to the caller.
        if (connection)
            connection->start();
        return connection;
    };
    // Lab connections get no comment store attached.
    connections.openExperiment = [](EditorModel& model, const QString& server,
                                    const QString& key) -> std::shared_ptr<LiveLink> {
        const std::shared_ptr<LiveConnection> connection = LiveConnection::forLab(&model, server, key);
        connection->start();
        return connection;
    };
    // The editor holds links by their base type; one that is not a LiveConnection is ignored here.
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
    // With the receiver as context, Qt drops the callback once that object is destroyed.
    connections.watchArrival = [](LiveLink& connection, QObject* receiver, std::function<void()> moved) {
        if (auto* live = dynamic_cast<LiveConnection*>(&connection))
            QObject::connect(live, &LiveConnection::arrivalChanged, receiver, std::move(moved));
    };
    EditorConnections::install(std::move(connections));
}

} // namespace brevant
