#pragma once
// brevant-server's HTTP side: the REST API under /brevant/api/, the pages under
// /brevant/ and the hand-over of /brevant/ws upgrades to the live hub.
#include "server/LiveHub.h"
#include "server/Storage.h"
#include "server/Throttle.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QJsonObject>

class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;

namespace brevant::server {

class WorkspaceServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit WorkspaceServer(Storage& storage, QObject* parent = nullptr);

    // Returns false with *error set when the address cannot be bound.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    // "http://host:port/brevant/" of the bound address.
    QString base() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        int status = 200;
        QJsonObject body;
    };
    struct Caller;

    bool trustedHost(const QHttpServerRequest& request) const;
    Reply api(const QHttpServerRequest& request, const QStringList& path);
    Reply device(const QJsonObject& body);
    Reply devicePoll(const QJsonObject& body);
    Reply documents(const Caller& caller, const QHttpServerRequest& request, const QJsonObject& body);
    Reply document(const Caller& caller, const QHttpServerRequest& request, const QStringList& path,
                   const QJsonObject& body);
    Reply account(const Caller& caller, const QHttpServerRequest& request, const QStringList& path,
                  const QJsonObject& body);
    void devicePage(const QHttpServerRequest& request, QHttpServerResponder& responder);

    Storage& storage_;
    LiveHub hub_;
    FailureLimit accountFailures_;
    FailureLimit addressFailures_;
    RateLimit deviceStarts_;
    QHostAddress address_;
    quint16 port_ = 0;
};

} // namespace brevant::server
