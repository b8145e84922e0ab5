#include "app/SingleInstance.h"

#include "hosted/DocumentLinks.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace brevant {
namespace {

// A handoff is a few links; anything longer is not one.
constexpr qsizetype kMaxBytes = 64 * 1024;
constexpr int kMaxLinks = 32;
constexpr int kStallMs = 10000;
const QByteArray kTaken = QByteArrayLiteral("taken\n");
// The line that asks for the window; never a link.
const QByteArray kShow = QByteArrayLiteral("show");

// Whether the process at the other end of the socket runs as this user.
bool sameUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (descriptor < 0 || getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0
        || size != sizeof peer)
        return false;
    return peer.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) { }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/brevant-%1.handoff").arg(getuid());
}

bool SingleInstance::forward(const QString& name, const QStringList& links, int timeoutMs)
{
    QByteArray message;
    for (const QString& link : links) {
        // A link never spans lines; one that does is not handed over.
        if (!link.contains(QLatin1Char('\n')) && !link.contains(QLatin1Char('\r')))
            message += link.toUtf8() + '\n';
    }
    return handOver(name, message + '\n', timeoutMs);
}

bool SingleInstance::show(const QString& name, int timeoutMs) { return handOver(name, kShow + "\n\n", timeoutMs); }

bool SingleInstance::handOver(const QString& name, const QByteArray& message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs) || !sameUser(socket.socketDescriptor()))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    while (reply.size() < kTaken.size() && socket.waitForReadyRead(timeoutMs))
        reply += socket.readAll();
    return reply == kTaken;
}

bool SingleInstance::listen()
{
    if (m_server)
        return m_server->isListening();
    // Two starts at once must not both become the running process.
    QLockFile lock(m_name + QStringLiteral(".lock"));
    lock.tryLock(2000);
    // Listening replaces the socket file, so a live process is looked for first; a
    // file left by a process that ended is taken over.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(1000))
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            take(socket);
    });
    return true;
}

std::optional<QStringList> SingleInstance::readHandoff(const QByteArray& bytes)
{
    // The links end with an empty line.
    const qsizetype end = bytes.startsWith('\n') ? 0 : bytes.indexOf("\n\n");
    if (end < 0)
        return std::nullopt;
    QStringList accepted;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    for (const QByteArray& line : lines) {
        if (accepted.size() == kMaxLinks)
            break;
        const QString link = QString::fromUtf8(line);
        if (acceptedAppLink(link))
            accepted.append(link);
    }
    return accepted;
}

void SingleInstance::take(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!sameUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A start hands its links over at once; one that stalls is let go.
    QTimer::singleShot(kStallMs, socket, &QLocalSocket::abort);
    auto buffer = std::make_shared<QByteArray>();
    auto readSome = [this, socket, buffer] {
        *buffer += socket->readAll();
        const std::optional<QStringList> links = readHandoff(*buffer);
        if (!links) {
            if (buffer->size() > kMaxBytes)
                socket->abort();
            return;
        }
        const QStringList accepted = *links;
        // A start without links asks only that the running window come forward.
        const bool show = buffer->split('\n').contains(kShow);
        buffer->clear();
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        socket->write(kTaken);
        socket->disconnectFromServer();
        const QPointer<SingleInstance> self(this);
        Q_EMIT linksReceived(accepted);
        if (show && self)
            Q_EMIT showRequested();
    };
    connect(socket, &QLocalSocket::readyRead, this, readSome);
    readSome();
}

} // namespace brevant
