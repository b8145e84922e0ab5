#pragma once

#include "hosted/CollaborationAPI.h"
#include "hosted/LivePreviewThrottle.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "hosted/SessionServices.h"

#include <QElapsedTimer>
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
#include <utility>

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
    QString role() const override { return m_role; }
    bool hosted() const override { return m_launch.has_value(); }
    void presence(const QJsonObject& update) override;
    QString peerID() const override { return m_peerID; }
    std::optional<QString> documentID() const override
    {
        return m_launch ? std::optional<QString>(m_launch->documentID) : std::nullopt;
    }

    // Writes the replica to the cache file, then sends the first queued edit once the
    // file holds it: after each local edit the session announces, each server frame
    // taken in and each replica action.
    void localChanged();

    // Nothing waits to be sent or reviewed: the document may leave this replica.
    bool canHandoff() const;
    // A replica action (review of retained edits, lab changes), persisted and sent.
    void action(const QJsonObject& request) override;
    // A REST call below "documents/<id>/"; throws BrevantError without a hosted launch.
    QCoro::Task<QJsonObject> api(QString path, QString method, std::optional<QJsonObject> body);
    // A GET below it whose member `key` (a file in Base64) is read as bytes.
    QCoro::Task<CollaborationAPI::TextReply> apiText(QString path, QString key);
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
    const QString& server() const { return m_server; }
    const QString& key() const { return m_key; }
    bool offline() const override { return m_offline; }
    bool stopped() const { return m_stopped; }
    bool ready() const { return m_ready; }
    bool visible() const { return m_visible; }
    bool hasContent() const override { return m_hasContent; }
    const std::optional<QString>& inflight() const { return m_inflight; }
    // The queued operation ids that the last completed cache write holds.
    const QSet<QString>& savedIDs() const { return m_savedIDs; }
    QJsonObject selfPeer() const override { return m_selfPeer; }
    const QMap<QString, QJsonObject>& peerMap() const { return m_peerMap; }
    const QString& cache() const { return m_cache; }
    const std::optional<SharedLaunch>& launch() const override { return m_launch; }
    LivePreviewThrottle& throttle() { return m_preview; }

    // One frame from the server as the socket hands it over; false when it cannot be
    // taken in (the socket then reconnects). A large frame is read on a worker and a large
    // snapshot taken in over turns of the event loop, the frames after it waiting: true
    // then says only that it was accepted for reading, and a refusal later ends the socket
    // it came from.
    bool take(const QByteArray& bytes);
    // Whether a large frame is being taken in.
    bool taking() const { return m_taking; }
    // How much of a large snapshot's document the engine has: bytes done, of all; none while
    // no snapshot is on its way in.
    const std::optional<std::pair<qint64, qint64>>& arrival() const { return m_arrival; }
    // Frames of at least this size are taken in as large ones.
    static constexpr qsizetype kLargeFrameBytes = 256 * 1024;

    // The most participants listed to the model; the rest wait in the peer map.
    static constexpr qsizetype kMaxListedPeers = 256;

    // Called on close code 4001; asks the workspace to sign in again unless replaced.
    void setSignInRequired(std::function<void()> handler) { m_signInRequired = std::move(handler); }

Q_SIGNALS:
    // Something the status or the session cache reads changed.
    void changed();
    // A frame went out (for tests and diagnostics).
    void sent(const QJsonObject& frame);
    // The arrival of a large snapshot moved on, began or ended.
    void arrivalChanged();
    // A frame accepted for reading (a large one, or one that waited behind it) could not be
    // taken in; its socket, while it is the current one, reconnects.
    void refused();

private:
    LiveConnection(EditorModel* model, QString server, QString key, std::optional<SharedLaunch> launch,
                   std::optional<QJsonObject> seed, QString cache);

    // The state the cache file holds; none without a file, or with one that cannot be
    // taken in (m_cacheUnreadable).
    std::optional<QJsonObject> cachedState();
    // Gives the engine the state to start from (with a restore); false with the
    // engine's sentence shown when it refuses it.
    bool configure(const std::optional<QJsonObject>& state);
    // Moves the damaged cache file aside and says so; false when it could not be moved.
    bool keepAside();
    void connectSocket();
    void dropSocket();
    // Liveness of a new socket (see checkAlive).
    void watch(QWebSocket* socket);
    // Replaces the socket when it did not open in time, when nothing arrived within
    // the deadline after a ping, or when the edit in flight has waited past its own.
    void checkAlive();
    void opened();
    void message(QWebSocket* socket, const QByteArray& bytes);
    void failed(QWebSocket* socket);
    // The frame as read here (without a snapshot's document), its text for the engine and
    // where its document lies.
    void receive(const QJsonObject& frame, const QByteArray& bytes, const JsonWithout& split);
    // What follows a frame the engine took in, and a snapshot the engine refused for good
    // (false for any other refusal).
    // `frameText` is the frame's text without its node table, when the frame came as text.
    void taken(const QJsonObject& frame, const QString& type, const QByteArray& frameText = {});
    bool refusedForGood(const QString& message);
    // A large frame: read on the worker, then taken in; the frames that waited behind it follow.
    struct LargeFrame;
    void takeLarge(const QByteArray& bytes);
    void largeRead(LargeFrame read);
    void largeTaken(bool accepted);
    void readBaseInSteps(std::function<void()> then);
    void stepBase(qint64 version, std::function<void()> then);
    void setArrival(std::optional<std::pair<qint64, qint64>> arrival);
    void status();
    // The bytes sent; 0 when nothing was.
    qsizetype send(const QJsonObject& frame);
    void flush();
    void updatePeers();
    void peersChanged();
    QString actor() const;
    QString token() const;
    QJsonObject queueSummary() const;

    QPointer<EditorModel> m_model;
    QString m_server;
    QString m_key;
    bool m_offline = false;
    QString m_role = QStringLiteral("connecting");
    QString m_peerID;
    QJsonObject m_selfPeer;
    std::optional<SharedLaunch> m_launch;
    QString m_accountID; // the signed-in user a hosted document is opened for
    bool m_stopped = false;
    bool m_ready = false;
    bool m_visible = true;
    std::optional<QJsonObject> m_initialSeed;
    bool m_cacheUnreadable = false; // the file at start was there but could not be read
    bool m_hasContent = false;
    QWebSocket* m_socket = nullptr;
    QTimer m_retry;
    QTimer m_alive;
    QElapsedTimer m_opened; // since the socket was made
    QElapsedTimer m_heard; // since anything last arrived on it
    QElapsedTimer m_pinged; // since a ping that nothing has followed yet; invalid when none
    QElapsedTimer m_inflightSent;
    qint64 m_inflightDeadline = 0;
    // Refusals in a row of a server too busy to take the socket, and the sentence of
    // the last one while it is shown.
    int m_busyRefusals = 0;
    std::optional<QString> m_busyMessage;
    std::optional<QString> m_inflight;
    QSet<QString> m_savedIDs;
    // The texts of the replica base's chunks of nodes as the engine last handed them
    // over (the base is "{" + those not empty, joined by "," + "}"), and its version.
    QList<QByteArray> m_baseChunks;
    qint64 m_baseVersion = -1;
    // The chunks whose texts changed since the last cache write.
    QSet<qsizetype> m_changedChunks;
    // The replica queue as last read (with the pending ids when the cache write read it),
    // valid while the session's engine generation stays the same.
    struct QueueReading {
        QJsonObject summary;
        std::optional<QStringList> pending;
        quint64 generation = 0;
    };
    mutable std::optional<QueueReading> m_queue;
    // The operations of the local edits the session announced, by id, while queued.
    QHash<QString, QJsonObject> m_announced;
    QMap<QString, QJsonObject> m_peerMap;
    // Presence frames change the map one peer at a time; the model hears of them once
    // per display frame.
    QTimer m_peerFrame;
    QJsonObject m_lastPresence;
    LivePreviewThrottle m_preview;
    // A large frame on its way in, the socket it came from and the frames that came after it
    // (with their sockets: those of an ended socket are dropped).
    bool m_taking = false;
    QWebSocket* m_takingSocket = nullptr;
    QList<std::pair<QWebSocket*, QByteArray>> m_waiting;
    std::optional<std::pair<qint64, qint64>> m_arrival;
    QString m_cache;
    ReplicaCache::Writer m_writer{m_cache};
    std::function<void()> m_signInRequired;
};

} // namespace brevant
