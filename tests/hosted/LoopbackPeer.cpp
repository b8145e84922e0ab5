/*
 * Listens on a loopback port and collects the bytes of each connection until one whole HTTP
 * request has arrived. That request is parsed and recorded, then answered with the response text
 * last composed by the reply method, after which the connection is closed. All of this runs from
 * socket signals, so the owning thread needs a running event loop.
 */
#include "LoopbackPeer.h"

#include <QTcpSocket>

LoopbackPeer::LoopbackPeer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // One buffer per connection, kept alive by the handler's copy of the pointer, because
            // a request may arrive over several reads.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.target = first.value(1);
                qsizetype length = 0;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon < 0)
                        continue;
                    const QByteArray name = lines[i].left(colon).trimmed().toLower();
                    const QByteArray value = lines[i].mid(colon + 1).trimmed();
                    request.headers.append({name, value});
                    if (name == "content-length")
                        length = value.toLongLong();
                }
                // With the blank line at offset 60 and a Content-Length of 5, nothing is recorded
                // until 60 + 4 + 5 = 69 bytes are in. Until then every read parses the headers
                // again.
                if (buffer->size() < end + 4 + length)
                    return;
                request.body = buffer->mid(end + 4, length);
                buffer->clear();
                m_requests.append(request);
                if (m_silent)
                    return;
                socket->write(m_response);
                socket->disconnectFromHost();
            });
        }
    });
    reply(200, "{}");
}

QString LoopbackPeer::base() const { return QStringLiteral("http://127.0.0.1:%1/brevant/").arg(m_server.serverPort()); }

void LoopbackPeer::reply(int status, const QByteArray& body, const QByteArray& contentType,
                         const QByteArray& extraHeaders)
{
    m_response = "HTTP/1.1 " + QByteArray::number(status) + " Reply\r\nConnection: close\r\n";
    if (!contentType.isEmpty())
        m_response += "Content-Type: " + contentType + "\r\n";
    m_response += extraHeaders;
    // Statuses 204 and 304 carry no body, so they get no length.
    if (status != 204 && status != 304)
        m_response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    m_response += "\r\n" + body;
}

QByteArray LoopbackPeer::Request::header(const QByteArray& name) const
{
    // Names were lowercased on arrival, so ask in lowercase; the first match wins.
    for (const auto& [n, v] : headers) {
        if (n == name)
            return v;
    }
    return {};
}

bool LoopbackPeer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first == name)
            return true;
    }
    return false;
}
