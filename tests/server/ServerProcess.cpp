#include "ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <csignal>
#include <sys/prctl.h>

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
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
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
