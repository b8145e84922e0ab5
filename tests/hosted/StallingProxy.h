#pragma once
// A TCP proxy on a loopback port in front of the workspace server, for network paths
// that go dead without closing: a stalled connection stays open on both sides while
// nothing more crosses it, as after a network change or lost NAT state. It passes the
// server's own address as the request's Host, as a reverse proxy does.
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

class StallingProxy : public QObject {
public:
    explicit StallingProxy(quint16 target);
    ~StallingProxy() override;
    quint16 port() const { return m_server.serverPort(); }
    // The workspace base through the proxy, ending in "/brevant/".
    QString base() const;
    // Every connection open now stops carrying bytes, in both directions; new ones
    // are carried.
    void stall();
    // While partitioned, connections made are taken and stalled at once as well.
    void setPartitioned(bool partitioned);
    // Connections taken so far.
    int connections() const { return m_taken; }

private:
    struct Link {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
        bool stalled = false;
        QByteArray early; // from the client before the server's side connected
        QByteArray head; // of the client's request, until its end has arrived
        bool opened = false; // the request's head has gone to the server
    };
    void take();
    void forward(Link* link, QTcpSocket* from, QTcpSocket* to);
    void close(Link* link);

    QTcpServer m_server;
    quint16 m_target;
    QList<Link*> m_links;
    bool m_partitioned = false;
    int m_taken = 0;
};
