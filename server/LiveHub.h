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
    struct Document {
        ReplicaState state;
        QList<Participant*> participants;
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

    Storage& storage_;
    std::map<QWebSocket*, std::unique_ptr<Participant>> participants_;
    std::map<QString, std::unique_ptr<Document>> documents_;
};

} // namespace brevant::server
