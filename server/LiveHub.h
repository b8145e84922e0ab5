#pragma once
// The live replica endpoint: participants of each open document, their edits
// judged and committed in arrival order, and their presence relayed to the others.
#include "server/Storage.h"

#include <QJsonObject>
#include <QObject>
#include <QWebSocket>
#include <map>
#include <memory>

namespace brevant::server {

class LiveHub : public QObject {
    Q_OBJECT
public:
    LiveHub(Storage& storage, QObject* parent = nullptr);
    ~LiveHub() override;

    void accept(std::unique_ptr<QWebSocket> socket);
    // Ends every socket of the document with "no access" (4003) and forgets its state.
    void closeDocument(const QString& documentId);
    // Ends every socket signed in as the user with "sign in again" (4001).
    void closeUser(const QString& userId);

private:
    struct Participant {
        QWebSocket* socket = nullptr;
        bool joined = false;
        QString userId;
        QString sessionId;
        QString documentId;
        QString peerId;
        QString actor; // the hello actor, qualified by the user id
        QString name;
        QString platform;
        QString role;
        QString color;
        QJsonObject presence;
    };
    // A frame held back until the ops before it are stored: to the socket, or to
    // every other participant of the document.
    struct Outgoing {
        QWebSocket* socket = nullptr;
        bool toOthers = false;
        QByteArray bytes;
    };
    struct Document {
        ReplicaState state;
        QList<Participant*> participants;
        // Ops judged and applied to the state but not yet stored: the edits that
        // arrive while one batch is written go together in the next.
        QList<OpCommit> pending;
        QList<Outgoing> held;
    };

    void receive(Participant& participant, const QByteArray& message);
    void hello(Participant& participant, const QJsonObject& frame);
    void edit(Participant& participant, const QJsonObject& frame);
    void preview(Participant& participant, const QJsonObject& frame);
    void leave(QWebSocket* socket);
    QJsonObject peerRecord(const Participant& participant) const;
    // The snapshot frame without its node table, and the whole frame as sent.
    QJsonObject snapshot(const Participant& participant, const Document& document);
    QByteArray snapshotBytes(const Participant& participant, const Document& document);
    void send(const Participant& participant, const QJsonObject& frame);
    void broadcast(const Document& document, const Participant* except, const QJsonObject& frame);
    void fail(Participant& participant, const QString& error);
    // An answer to an edit: sent at once, or after the pending ops when there are some.
    void reply(Document& document, const Participant& participant, const QJsonObject& frame);
    // Stores the pending ops of every document in one transaction, then sends what
    // waited for them; on a failure the sockets of those documents end as transient
    // and their state is read again from the database on the next hello.
    void flush();

    Storage& storage_;
    std::map<QWebSocket*, std::unique_ptr<Participant>> participants_;
    std::map<QString, std::unique_ptr<Document>> documents_;
    bool flushQueued_ = false;
};

} // namespace brevant::server
