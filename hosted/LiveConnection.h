#pragma once

#include "hosted/LivePreviewThrottle.h"
#include "hosted/SharedLaunch.h"
#include "hosted/SessionServices.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace brevant {

class EditorModel;
struct JsonWithout;

// The live connection of one open document: carries the engine replica's messages to
// and from the server over one WebSocket, writes the replica to its cache file after
// every change and sends queued edits one at a time once the file holds them, keeps
// the user's role, the status line and the presence of the other participants. It is
// also the document's REST helper. Main thread; refers to its model weakly.
class LiveConnection : public QObject, public SessionConnection {
    Q_OBJECT
public:
    // A hosted document's connection. Without an account (nobody signed in) there is
    // none: the cache file belongs to the account.
    static std::shared_ptr<LiveConnection> forDocument(EditorModel* model, const SharedLaunch& launch,
                                                       const std::optional<QJsonObject>& seed,
                                                       const QString& accountID);
    // The lab connection: a lab server and its key, no launch.
    static std::shared_ptr<LiveConnection> forLab(EditorModel* model, const QString& server, const QString& key);
    ~LiveConnection() override;

    // Restores the replica from the cache file (or the seed), configures the engine and
    // connects. Once, right after creation.
    void start() override;

    // LiveLink.
    QString role() const override { return role_; }
    bool hosted() const override { return launch_.has_value(); }
    void presence(const QJsonObject& update) override;
    QString peerID() const override { return peerID_; }
    std::optional<QString> documentID() const override
    {
        return launch_ ? std::optional<QString>(launch_->documentID) : std::nullopt;
    }

    // Writes the replica to the cache file, then sends the first queued edit once the
    // file holds it: after each local edit the session announces, each server frame
    // taken in and each replica action.
    void localChanged();

    // Nothing waits to be sent or reviewed: the document may leave this replica.
    bool canHandoff() const;
    // A replica action (review of retained edits, lab changes), persisted and sent.
    void action(const QJsonObject& request);
    // A REST call below "documents/<id>/"; throws BrevantError without a hosted launch.
    QCoro::Task<QJsonObject> api(QString path, QString method, std::optional<QJsonObject> body);
    void toggleOffline();
    void stop() override;
    void setVisible(bool visible) override;
    bool idle() const override;

    // Lab: the selected node's local overrides back to their layers; its provenance line.
    void reset();
    QString source() const;

    // The WebSocket address of a server base: only the scheme changes (http to ws,
    // https to wss), followed by "ws" (hosted) or "/live-ws" (lab). None for any other
    // scheme, so a session token never goes to an address the base does not name.
    static std::optional<QUrl> socketURL(const QString& server, bool hosted);
    static QString cacheFile(const QString& accountID, const QString& serverAndDocument);
    static void clearAccountCache(const QString& accountID, const QStringList& documents);

    // What the session cache, the canvas and tests read.
    const QString& server() const { return server_; }
    const QString& key() const { return key_; }
    bool offline() const { return offline_; }
    bool stopped() const { return stopped_; }
    bool ready() const { return ready_; }
    bool visible() const { return visible_; }
    bool hasContent() const override { return hasContent_; }
    const std::optional<QString>& inflight() const { return inflight_; }
    // The queued operation ids that the last completed cache write holds.
    const QSet<QString>& savedIDs() const { return savedIDs_; }
    const QJsonObject& selfPeer() const { return selfPeer_; }
    const QMap<QString, QJsonObject>& peerMap() const { return peerMap_; }
    const QString& cache() const { return cache_; }
    const std::optional<SharedLaunch>& launch() const override { return launch_; }
    LivePreviewThrottle& throttle() { return preview_; }

    // One frame from the server as the socket hands it over; false when it cannot be
    // taken in (the socket then reconnects).
    bool take(const QByteArray& bytes);

    // The most participants listed to the model; the rest wait in the peer map.
    static constexpr qsizetype kMaxListedPeers = 256;

    // Called on close code 4001; asks the workspace to sign in again unless replaced.
    void setSignInRequired(std::function<void()> handler) { signInRequired_ = std::move(handler); }

Q_SIGNALS:
    // Something the status or the session cache reads changed.
    void changed();
    // A frame went out (for tests and diagnostics).
    void sent(const QJsonObject& frame);

private:
    LiveConnection(EditorModel* model, QString server, QString key, std::optional<SharedLaunch> launch,
                   std::optional<QJsonObject> seed, QString cache);

    void connectSocket();
    void dropSocket();
    void opened();
    void message(QWebSocket* socket, const QByteArray& bytes);
    void failed(QWebSocket* socket);
    // The frame as read here (without a snapshot's document), its text for the engine and
    // where its document lies.
    void receive(const QJsonObject& frame, const QByteArray& bytes, const JsonWithout& split);
    void status();
    void send(const QJsonObject& frame);
    void flush();
    void updatePeers();
    void peersChanged();
    QString actor() const;
    QString token() const;
    QJsonObject queueSummary() const;

    QPointer<EditorModel> model_;
    QString server_;
    QString key_;
    bool offline_ = false;
    QString role_ = QStringLiteral("connecting");
    QString peerID_;
    QJsonObject selfPeer_;
    std::optional<SharedLaunch> launch_;
    QString accountID_; // the signed-in user a hosted document is opened for
    bool stopped_ = false;
    bool ready_ = false;
    bool visible_ = true;
    std::optional<QJsonObject> initialSeed_;
    bool hasContent_ = false;
    QWebSocket* socket_ = nullptr;
    QTimer retry_;
    // Refusals in a row of a server too busy to take the socket, and the sentence of
    // the last one while it is shown.
    int busyRefusals_ = 0;
    std::optional<QString> busyMessage_;
    std::optional<QString> inflight_;
    QSet<QString> savedIDs_;
    // The texts of the replica base's chunks of nodes as the engine last handed them
    // over (the base is "{" + those not empty, joined by "," + "}"), and its version.
    QList<QByteArray> baseChunks_;
    qint64 baseVersion_ = -1;
    // The replica queue as last read (with the pending ids when the cache write read it),
    // valid while the session's engine generation stays the same.
    struct QueueReading {
        QJsonObject summary;
        std::optional<QStringList> pending;
        quint64 generation = 0;
    };
    mutable std::optional<QueueReading> queue_;
    // The operations of the local edits the session announced, by id, while queued.
    QHash<QString, QJsonObject> announced_;
    QMap<QString, QJsonObject> peerMap_;
    // Presence frames change the map one peer at a time; the model hears of them once
    // per display frame.
    QTimer peerFrame_;
    QJsonObject lastPresence_;
    LivePreviewThrottle preview_;
    QString cache_;
    std::function<void()> signInRequired_;
};

} // namespace brevant
