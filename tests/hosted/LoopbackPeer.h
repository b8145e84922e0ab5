#pragma once
// A tiny HTTP peer on a loopback port that answers every request with one canned
// reply, for the replies the workspace server never gives (empty 2xx bodies, HTML
// pages, arrays), and records what it was sent.
#include <QByteArray>
#include <QList>
#include <QTcpServer>

class LoopbackPeer : public QObject {
public:
    LoopbackPeer();
    // The base of the peer, ending in "/brevant/".
    QString base() const;
    void reply(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
               const QByteArray& extraHeaders = {});

    struct Request {
        QByteArray method;
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };
    const QList<Request>& requests() const { return m_requests; }
    // While silent, takes requests and never answers them.
    void silent(bool on = true) { m_silent = on; }

private:
    void serve(QTcpSocket* socket);
    QTcpServer m_server;
    QByteArray m_response;
    QList<Request> m_requests;
    bool m_silent = false;
};
