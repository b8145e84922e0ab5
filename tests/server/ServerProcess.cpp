#include "ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>

namespace {

void spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

QNetworkAccessManager& network()
{
    static QNetworkAccessManager manager;
    return manager;
}

HttpReply send(QNetworkRequest request, const QByteArray& method, const QByteArray& body)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network().sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.raw = reply->readAll();
    const QJsonDocument document = QJsonDocument::fromJson(result.raw);
    result.isObject = document.isObject();
    result.body = document.object();
    reply->deleteLater();
    return result;
}

} // namespace

ServerProcess::ServerProcess(const QString& dataDir)
{
    if (dataDir.isEmpty()) {
        ownDir_ = std::make_unique<QTemporaryDir>();
        dataDir_ = ownDir_->path();
    } else {
        dataDir_ = dataDir;
    }
}

ServerProcess::~ServerProcess() { kill(); }

bool ServerProcess::start(quint16 port)
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setReadChannel(QProcess::StandardOutput);
    // A test that crashes must not leave its server running (holding the test's
    // output open): the server goes with the test process.
    const int files = fileLimit_;
    process_.setChildProcessModifier([files] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (files > 0) {
            const rlimit limit{static_cast<rlim_t>(files), static_cast<rlim_t>(files)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    process_.start(
        QStringLiteral(BREVANT_SERVER_BIN),
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--data"), dataDir_});
    if (!process_.waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!process_.canReadLine() && timer.elapsed() < 10000) {
        if (!process_.waitForReadyRead(10000))
            break;
    }
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    static const QRegularExpression pattern(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+/brevant/)$"));
    const auto match = pattern.match(line);
    if (!match.hasMatch())
        return false;
    base_ = match.captured(1);
    return true;
}

void ServerProcess::kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

qint64 ServerProcess::residentBytes() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (process_.state() != QProcess::Running || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

qint64 ServerProcess::cpuTicks() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
    if (process_.state() != QProcess::Running || !stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's closing parenthesis; utime and stime are the
    // 12th and 13th of them.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

quint16 ServerProcess::port() const { return static_cast<quint16>(QUrl(base_).port()); }

QString ServerProcess::liveUrl() const
{
    QString url = base_;
    return url.replace(0, 4, QStringLiteral("ws")) + QStringLiteral("ws");
}

HttpReply ServerProcess::api(const QByteArray& method, const QString& path, const QString& token,
                             const std::optional<QByteArray>& body)
{
    QNetworkRequest request(QUrl(base_ + QStringLiteral("api/") + path));
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return send(request, method, body.value_or(QByteArray()));
}

HttpReply ServerProcess::api(const QByteArray& method, const QString& path, const QString& token,
                             const QJsonObject& body)
{
    return api(method, path, token, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpReply ServerProcess::page(const QByteArray& method, const QString& path, const QByteArray& form,
                              const QList<std::pair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(QUrl(base_ + path));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (!form.isEmpty())
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    return send(request, method, form);
}

QString ServerProcess::signIn(const QString& name)
{
    const HttpReply device =
        api("POST", QStringLiteral("device"), {}, QJsonObject{{QStringLiteral("client"), QStringLiteral("mac")}});
    const QString code = device.body.value(QStringLiteral("code")).toString();
    const QByteArray form =
        "code=" + QUrl::toPercentEncoding(code) + "&account=new&name=" + QUrl::toPercentEncoding(name);
    if (page("POST", QStringLiteral("device"), form).status != 200)
        return {};
    const HttpReply poll = api("POST", QStringLiteral("device/poll"), {},
                               QJsonObject{{QStringLiteral("id"), device.body.value(QStringLiteral("id"))},
                                           {QStringLiteral("poll"), device.body.value(QStringLiteral("poll"))}});
    return poll.body.value(QStringLiteral("token")).toString();
}

QString ServerProcess::userId(const QString& token)
{
    return api("GET", QStringLiteral("session"), token)
        .body.value(QStringLiteral("user"))
        .toObject()
        .value(QStringLiteral("id"))
        .toString();
}

QString ServerProcess::createDocument(const QString& token, const QJsonObject& nodes)
{
    QJsonObject body{{QStringLiteral("template"), QStringLiteral("blank")}};
    if (!nodes.isEmpty())
        body.insert(QStringLiteral("document"), nodes);
    return api("POST", QStringLiteral("documents"), token, body).body.value(QStringLiteral("documentID")).toString();
}

LiveClient::LiveClient(const QString& url)
{
    QObject::connect(&socket_, &QWebSocket::connected, [this] { connected_ = true; });
    QObject::connect(&socket_, &QWebSocket::disconnected, [this] { closed_ = true; });
    auto keep = [this](const QByteArray& bytes) { frames_.append(QJsonDocument::fromJson(bytes).object()); };
    QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, keep);
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [keep](const QString& text) { keep(text.toUtf8()); });
    socket_.open(QUrl(url));
    spinUntil([this] { return connected_ || closed_; }, 5000);
}

LiveClient::~LiveClient()
{
    socket_.disconnect();
    socket_.abort();
}

void LiveClient::send(const QJsonObject& frame)
{
    socket_.sendBinaryMessage(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

void LiveClient::hello(const QString& token, const QString& documentId, const QString& actor)
{
    send({{QStringLiteral("type"), QStringLiteral("hello")},
          {QStringLiteral("key"), QString()},
          {QStringLiteral("actor"), actor},
          {QStringLiteral("platform"), QStringLiteral("mac")},
          {QStringLiteral("name"), actor},
          {QStringLiteral("doc"), documentId},
          {QStringLiteral("token"), token}});
}

std::optional<QJsonObject> LiveClient::take(const QString& type, int timeoutMs)
{
    std::optional<QJsonObject> found;
    auto look = [&] {
        for (qsizetype i = 0; i < frames_.size(); ++i) {
            if (frames_[i].value(QStringLiteral("type")).toString() == type) {
                found = frames_.takeAt(i);
                return true;
            }
        }
        return false;
    };
    spinUntil(look, timeoutMs);
    return found;
}

QString LiveClient::firstOf(const QStringList& types, int timeoutMs)
{
    QString found;
    spinUntil(
        [&] {
            for (qsizetype i = 0; i < frames_.size(); ++i) {
                const QString type = frames_[i].value(QStringLiteral("type")).toString();
                if (types.contains(type)) {
                    frames_.removeAt(i);
                    found = type;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool LiveClient::quiet(const QString& type, int ms)
{
    spinUntil([] { return false; }, ms);
    for (const auto& frame : frames_) {
        if (frame.value(QStringLiteral("type")).toString() == type)
            return false;
    }
    return true;
}

int LiveClient::waitClosed(int timeoutMs)
{
    spinUntil([this] { return closed_; }, timeoutMs);
    return closed_ ? static_cast<int>(socket_.closeCode()) : -1;
}

void LiveClient::close()
{
    socket_.close(QWebSocketProtocol::CloseCodeGoingAway);
    spinUntil([this] { return closed_; }, 3000);
}

QJsonObject editFrame(const QString& opId, const QString& actor, qint64 base, const QString& node, const QString& key,
                      const QJsonValue& value)
{
    QJsonObject change{{QStringLiteral("id"), node}, {QStringLiteral("key"), key}};
    if (!value.isUndefined())
        change.insert(QStringLiteral("value"), value);
    return {{QStringLiteral("type"), QStringLiteral("edit")},
            {QStringLiteral("op"), QJsonObject{{QStringLiteral("id"), opId},
                                               {QStringLiteral("actor"), actor},
                                               {QStringLiteral("label"), QStringLiteral("Edit")},
                                               {QStringLiteral("base"), base},
                                               {QStringLiteral("changes"), QJsonArray{change}}}}};
}

RawPeer::RawPeer(quint16 port, const QHostAddress& from, int receiveBuffer)
{
    QObject::connect(&socket_, &QTcpSocket::connected, [this] { connected_ = true; });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
        if (socket_.state() == QAbstractSocket::UnconnectedState)
            closed_ = true;
    });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
        if (reading_)
            received_ += socket_.readAll();
    });
    // Connected here, so that the buffer size is set before the connection's
    // window is; loopback connects at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from.toIPv4Address());
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that no longer accepts leaves the connection waiting: given up on
    // after two seconds.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    bool connected = bound && ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
    if (bound && !connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&waiting, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0
                    && error == 0;
    }
    if (connected && socket_.setSocketDescriptor(fd)) {
        connected_ = true;
    } else {
        ::close(fd);
        closed_ = true;
    }
}

void RawPeer::write(const QByteArray& bytes)
{
    socket_.write(bytes);
    socket_.flush();
}

bool RawPeer::waitClosed(int timeoutMs)
{
    spinUntil([this] { return closed_; }, timeoutMs);
    return closed_;
}

bool RawPeer::waitFor(const QByteArray& text, int timeoutMs)
{
    spinUntil([&] { return received_.contains(text) || closed_; }, timeoutMs);
    return received_.contains(text);
}

bool RawPeer::upgrade(const QString& host)
{
    write("GET /brevant/ws HTTP/1.1\r\nHost: " + host.toUtf8()
          + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    if (!waitFor("\r\n\r\n", 5000) || !received_.startsWith("HTTP/1.1 101"))
        return false;
    framesFrom_ = received_.indexOf("\r\n\r\n") + 4;
    return true;
}

void RawPeer::sendFrame(const QByteArray& payload, int opcode)
{
    QByteArray frame;
    frame += static_cast<char>(0x80 | opcode);
    const quint64 size = static_cast<quint64>(payload.size());
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xff);
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    QByteArray masked = payload;
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = static_cast<char>(masked[i] ^ mask[i % 4]);
    write(frame + masked);
}

void RawPeer::stopReading()
{
    reading_ = false;
    socket_.setReadBufferSize(1);
}

void RawPeer::startReading()
{
    reading_ = true;
    socket_.setReadBufferSize(0);
    received_ += socket_.readAll();
}

QList<std::pair<int, QByteArray>> RawPeer::frames(int ms)
{
    spinUntil([] { return false; }, ms);
    received_ += socket_.readAll();
    QList<std::pair<int, QByteArray>> result;
    qsizetype at = framesFrom_;
    while (at >= 0 && at + 2 <= received_.size()) {
        const auto byte = [&](qsizetype i) { return static_cast<quint8>(received_[at + i]); };
        const int opcode = byte(0) & 0x0f;
        quint64 size = byte(1) & 0x7f;
        qsizetype header = 2;
        if (size == 126) {
            if (at + 4 > received_.size())
                break;
            size = (quint64(byte(2)) << 8) | byte(3);
            header = 4;
        } else if (size == 127) {
            if (at + 10 > received_.size())
                break;
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = (size << 8) | byte(2 + i);
            header = 10;
        }
        if (at + header + static_cast<qsizetype>(size) > received_.size())
            break;
        result.append({opcode, received_.mid(at + header, static_cast<qsizetype>(size))});
        at += header + static_cast<qsizetype>(size);
    }
    return result;
}
