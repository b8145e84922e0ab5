/*
 * Accepts TCP connections on a loopback port and pipes each to the target port through a second
 * socket, with a Link holding the pair and its state. Bytes from either socket go through
 * forward(), which holds a request back until its head is whole and rewrites the Host. A Link's
 * stalled flag gates forwarding, closing and the late write on connect, so setting it makes the
 * pair go silent while both sockets stay open. Links live until the destructor, even after their
 * sockets have closed.
 */
#include "StallingProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

StallingProxy::StallingProxy(quint16 target) : m_target(target)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, &StallingProxy::take);
}

StallingProxy::~StallingProxy()
{
    // Signals are cut before abort(), which emits disconnected at once and would otherwise run
    // close() on a link being torn down.
    m_server.close();
    for (Link* link : std::as_const(m_links)) {
        link->client->disconnect(this);
        link->upstream->disconnect(this);
        link->client->abort();
        link->upstream->abort();
        delete link->client;
        delete link->upstream;
        delete link;
    }
}

QString StallingProxy::base() const { return QStringLiteral("http://127.0.0.1:%1/brevant/").arg(port()); }

void StallingProxy::stall()
{
    for (Link* link : std::as_const(m_links))
        link->stalled = true;
}

void StallingProxy::setPartitioned(bool partitioned)
{
    // Turning this off revives nothing: links already stalled stay so, and only connections taken
    // afterwards carry bytes.
    m_partitioned = partitioned;
    if (partitioned)
        stall();
}

void StallingProxy::take()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        // A pending socket is the server's child; without a parent it belongs to its Link alone.
        client->setParent(nullptr);
        ++m_taken;
        auto* link = new Link{client, new QTcpSocket, m_partitioned};
        m_links.append(link);
        QObject::connect(client, &QTcpSocket::readyRead, this,
                         [this, link] { forward(link, link->client, link->upstream); });
        QObject::connect(link->upstream, &QTcpSocket::readyRead, this,
                         [this, link] { forward(link, link->upstream, link->client); });
        // An end on either side ends the other, unless the path is dead: then
        // nobody hears of it.
        QObject::connect(client, &QTcpSocket::disconnected, this, [this, link] { close(link); });
        QObject::connect(link->upstream, &QTcpSocket::disconnected, this, [this, link] { close(link); });
        QObject::connect(link->upstream, &QTcpSocket::connected, this, [link] {
            if (!link->stalled)
                link->upstream->write(std::exchange(link->early, {}));
        });
        link->upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

void StallingProxy::forward(Link* link, QTcpSocket* from, QTcpSocket* to)
{
    QByteArray bytes = from->readAll();
    // A dead path loses what is sent on it.
    if (link->stalled)
        return;
    if (from == link->client && !link->opened) {
        link->head += bytes;
        if (!link->head.contains("\r\n\r\n"))
            return;
        link->opened = true;
        bytes = std::exchange(link->head, {})
                    .replace("Host: 127.0.0.1:" + QByteArray::number(port()),
                             "Host: 127.0.0.1:" + QByteArray::number(m_target));
    }
    if (to == link->upstream && to->state() != QAbstractSocket::ConnectedState)
        link->early += bytes;
    else
        to->write(bytes);
}

void StallingProxy::close(Link* link)
{
    if (link->stalled)
        return;
    link->client->disconnectFromHost();
    link->upstream->disconnectFromHost();
}
