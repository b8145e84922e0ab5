#include "hosted/CollaborationAPI.h"

#include "core/Base64Json.h"
#include "core/BrevantError.h"
#include "hosted/SharedLaunch.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace brevant {

QString describeFailure(const std::exception& failure)
{
    if (const auto* e = dynamic_cast<const BrevantError*>(&failure))
        return e->message();
    if (const auto* e = dynamic_cast<const CollaborationHTTPError*>(&failure))
        return e->message();
    if (const auto* e = dynamic_cast<const TransportError*>(&failure))
        return e->description();
    if (const auto* e = dynamic_cast<const ReplyDecodingError*>(&failure))
        return e->description();
    return QString::fromUtf8(failure.what());
}

QString describeFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return describeFailure(e);
    } catch (...) {
        return QStringLiteral("Connection failed.");
    }
}

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

namespace CollaborationAPI {
namespace {

// The process's one client; no cookie is ever loaded into or saved from a request
// (both are switched off per request below), and nothing is cached beyond the
// protocol's own rules.
QNetworkAccessManager& network()
{
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager;
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

// Reply bodies larger than this (a file in Base64) are read on a worker.
constexpr qsizetype kParsedAtOnceBytes = 64 * 1024;

std::function<void(const QString&)>& unauthorizedHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

} // namespace

int timeoutFor(const QString& path)
{
    const bool assets = path.endsWith(QLatin1String("/assets")) || path.contains(QLatin1String("/assets/"));
    return assets ? 180'000 : 20'000;
}

QSslConfiguration sslConfiguration()
{
    static QString loaded;
    static QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString authorities = qEnvironmentVariable("BREVANT_CA_CERTIFICATES");
    if (authorities != loaded) {
        configuration = QSslConfiguration::defaultConfiguration();
        if (!authorities.isEmpty())
            configuration.addCaCertificates(authorities);
        loaded = authorities;
    }
    return configuration;
}

void setUnauthorizedHandler(std::function<void(const QString& token)> handler)
{
    unauthorizedHandler() = std::move(handler);
}

QNetworkRequest networkRequest(const QString& server, const QString& path, const QString& token)
{
    const QUrl base(server, QUrl::StrictMode);
    if (!base.isValid() || base.isRelative())
        throw BrevantError(QStringLiteral("Invalid server URL."));
    const QUrl url = base.resolved(QUrl(QStringLiteral("api/") + path));
    if (!url.isValid() || url.isRelative())
        throw BrevantError(QStringLiteral("Invalid server URL."));

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutFor(path));
    request.setSslConfiguration(sslConfiguration());
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

namespace {

QVariant statusOf(QNetworkReply& reply)
{
    const QVariant statusValue = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports HTTP error statuses as errors too; only a reply without a status is
    // a transport failure.
    if (reply.error() != QNetworkReply::NoError && !statusValue.isValid())
        throw TransportError(reply.error(), reply.errorString());
    return statusValue;
}

// Throws what a decoded reply that is no 2xx object stands for. `object` gives the
// reply's object once it is known to be one.
void checkDecoded(const QVariant& statusValue, const QJsonParseError& parseError, const QJsonDocument& document,
                  const std::function<QJsonObject()>& object, const QString& server, const QString& token)
{
    // Decoded before the status is looked at: an error reply must itself be a JSON
    // object for its status and text to reach the user.
    if (parseError.error != QJsonParseError::NoError)
        throw ReplyDecodingError(parseError);
    if (!document.isObject())
        throw BrevantError(QStringLiteral("The collaboration server returned an invalid response."));
    if (!statusValue.isValid())
        throw BrevantError(QStringLiteral("Invalid server response."));
    const int status = statusValue.toInt();
    if (status >= 200 && status <= 299)
        return;
    if (status == 401 && server == SharedLaunch::production() && unauthorizedHandler()) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || QThread::currentThread() == application->thread())
            unauthorizedHandler()(token);
        else
            // The workspace's sign-in state belongs to the main thread.
            QMetaObject::invokeMethod(
                application,
                [token] {
                    if (unauthorizedHandler())
                        unauthorizedHandler()(token);
                },
                Qt::QueuedConnection);
    }
    const QJsonValue error = object().value(QLatin1String("error"));
    throw CollaborationHTTPError(status, error.isString() ? error.toString() : QStringLiteral("Connection failed."));
}

// The object of a reply read with its long strings lifted, the member `key` taken out.
TextReply takeText(LiftedJson& read, const QString& key)
{
    QJsonObject object = read.document.object();
    const QJsonValue member = object.value(key);
    TextReply result;
    if (const std::optional<QByteArrayView> lifted = read.lifted(member)) {
        object.remove(key);
        result.object = read.restored(object).toObject();
        // The reply's own buffer, cut down to the string: no copy of it is made.
        const qsizetype offset = lifted->data() - read.text.constData();
        const qsizetype length = lifted->size();
        QByteArray text = std::move(read.text);
        text.truncate(offset + length);
        text.remove(0, offset);
        result.text = std::move(text);
        return result;
    }
    result.object = read.restored(object).toObject();
    if (member.isString()) {
        result.text = member.toString().toLatin1();
        result.object.remove(key);
    }
    return result;
}

// A reply body read, as fromJson and readLiftedJson give it.
struct Parsed {
    QJsonDocument document;
    QJsonParseError error{};
};

struct ParsedLifted {
    LiftedJson read;
    QJsonParseError error{};
};

Parsed parsed(const QByteArray& body)
{
    Parsed out;
    out.document = QJsonDocument::fromJson(body, &out.error);
    return out;
}

ParsedLifted parsedLifted(QByteArray body)
{
    ParsedLifted out;
    out.read = readLiftedJson(std::move(body), &out.error);
    return out;
}

QJsonObject checkedObject(const QVariant& statusValue, const Parsed& reply, const QString& server, const QString& token)
{
    checkDecoded(
        statusValue, reply.error, reply.document, [&] { return reply.document.object(); }, server, token);
    return reply.document.object();
}

TextReply checkedText(const QVariant& statusValue, ParsedLifted& reply, const QString& server, const QString& token,
                      const QString& key)
{
    LiftedJson& read = reply.read;
    checkDecoded(
        statusValue, reply.error, read.document, [&] { return read.restored(read.document.object()).toObject(); },
        server, token);
    return takeText(read, key);
}

} // namespace

QJsonObject decodeReply(QNetworkReply& reply, const QString& server, const QString& token)
{
    const QVariant statusValue = statusOf(reply);
    return checkedObject(statusValue, parsed(reply.readAll()), server, token);
}

TextReply decodeTextReply(QNetworkReply& reply, const QString& server, const QString& token, const QString& key)
{
    const QVariant statusValue = statusOf(reply);
    ParsedLifted read = parsedLifted(reply.readAll());
    return checkedText(statusValue, read, server, token, key);
}

std::optional<TextReply> textReplyOf(QByteArray body, const QString& key)
{
    QJsonParseError parseError{};
    LiftedJson read = readLiftedJson(std::move(body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !read.document.isObject())
        return std::nullopt;
    return takeText(read, key);
}

namespace {

// What a finished request gave: its status, its failure and its body.
struct Answer {
    QVariant status;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray body;
};

Answer answerOf(QNetworkReply& reply)
{
    return {reply.attribute(QNetworkRequest::HttpStatusCodeAttribute), reply.error(), reply.errorString(),
            reply.readAll()};
}

QVariant statusOf(const Answer& answer)
{
    if (answer.error != QNetworkReply::NoError && !answer.status.isValid())
        throw TransportError(answer.error, answer.errorString);
    return answer.status;
}

bool carriesFile(const QString& path)
{
    return path.endsWith(QLatin1String("/assets")) || path.endsWith(QLatin1String("/assets/batch"))
           || path.endsWith(QLatin1String("/files"));
}

// Bodies this long are sent from a thread of their own, with its own client set up as
// the main one. Qt feeds a request body to its HTTP thread in pieces of 16 KiB, each
// asked of and copied on the thread that sent the request: a body of megabytes sent from
// the main thread cost it thousands of event-loop round trips. Shorter requests stay on
// the main client, which spares them the two extra thread changes.
constexpr qsizetype kTransferredBytes = 256 * 1024;
QObject& transferThread()
{
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("File transfers"));
        thread->start();
        auto* object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return *context;
}

QNetworkAccessManager& transferNetwork()
{
    // Made on first use, which is on the transfer thread: it belongs there.
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager;
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

// Sends the request on the transfer thread and waits there for its end.
QCoro::Task<Answer> transferred(QNetworkRequest request, QByteArray method, std::optional<QByteArray> data,
                                std::shared_ptr<Cancellation> cancellation)
{
    // Touched only on the transfer thread: the reply, and a cancellation that came first.
    struct State {
        QPointer<QNetworkReply> reply;
        bool cancelled = false;
    };
    auto state = std::make_shared<State>();
    auto promise = std::make_shared<QPromise<Answer>>();
    QFuture<Answer> future = promise->future();
    promise->start();
    QObject& context = transferThread();
    QMetaObject::Connection abort;
    if (cancellation)
        // Queued to the transfer thread behind the request's start, so it finds the reply.
        abort = QObject::connect(
            cancellation.get(), &Cancellation::cancelled, &context,
            [state] {
                state->cancelled = true;
                if (state->reply)
                    state->reply->abort();
            },
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &context,
        [state, promise, request = std::move(request), method = std::move(method), data = std::move(data)] {
            QNetworkReply* reply = data ? transferNetwork().sendCustomRequest(request, method, *data)
                                        : transferNetwork().sendCustomRequest(request, method);
            state->reply = reply;
            auto answered = [reply, promise, once = std::make_shared<bool>(false)] {
                if (std::exchange(*once, true))
                    return;
                promise->addResult(answerOf(*reply));
                promise->finish();
                reply->deleteLater();
            };
            QObject::connect(reply, &QNetworkReply::finished, reply, answered);
            if (state->cancelled)
                reply->abort();
            if (reply->isFinished())
                answered();
        },
        Qt::QueuedConnection);
    Answer answer = co_await future;
    QObject::disconnect(abort);
    co_return answer;
}

// Sends the request, with its body's text when it has one, and waits for its end.
QCoro::Task<Answer> dispatched(const QString& server, const QString& path, const QString& method, const QString& token,
                               std::optional<QByteArray> data, const std::shared_ptr<Cancellation>& cancellation)
{
    QNetworkRequest request = networkRequest(server, path, token);
    if (cancellation && cancellation->isCancelled())
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    if (data && data->size() >= kTransferredBytes) {
        const QCoro::Task<Answer> transfer =
            transferred(std::move(request), method.toLatin1(), std::move(data), cancellation);
        co_return co_await transfer;
    }
    QPointer<QNetworkReply> reply = data ? network().sendCustomRequest(request, method.toLatin1(), *data)
                                         : network().sendCustomRequest(request, method.toLatin1());
    QMetaObject::Connection abort;
    if (cancellation)
        // Queued: the request then ends from the event loop, never inside the caller of cancel().
        abort = QObject::connect(cancellation.get(), &Cancellation::cancelled, reply, &QNetworkReply::abort,
                                 Qt::QueuedConnection);
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    QObject::disconnect(abort);
    reply->deleteLater();
    co_return answerOf(*reply);
}

QCoro::Task<Answer> sent(const QString& server, const QString& path, const QString& method, const QString& token,
                         const std::optional<QJsonObject>& body, const std::shared_ptr<Cancellation>& cancellation)
{
    // The address is checked before anything is written.
    networkRequest(server, path, token);
    // A JSON object of Qt's own types always serialises; there is no failure to report.
    // Uploads of files carry them as long Base64 strings, which compactJson writes
    // without Qt's per-character escaping (the same text either way).
    std::optional<QByteArray> data;
    if (body && carriesFile(path)) {
        // Megabytes of text: written on a worker, not in the main thread's event loop.
        QFuture<QByteArray> writing = QtConcurrent::run([object = *body] { return compactJson(object); });
        data = co_await writing;
    } else if (body) {
        data = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    const QCoro::Task<Answer> sending = dispatched(server, path, method, token, std::move(data), cancellation);
    co_return co_await sending;
}

QCoro::Task<QJsonObject> answered(Answer answer, QString server, QString token)
{
    const QVariant statusValue = statusOf(answer);
    QByteArray bytes = std::move(answer.body);
    if (bytes.size() <= kParsedAtOnceBytes)
        co_return checkedObject(statusValue, parsed(bytes), server, token);
    QFuture<Parsed> parsing = QtConcurrent::run([bytes = std::move(bytes)] { return parsed(bytes); });
    const Parsed read = co_await parsing;
    co_return checkedObject(statusValue, read, server, token);
}

} // namespace

QCoro::Task<QJsonObject> request(QString server, QString path, QString method, QString token,
                                 std::optional<QJsonObject> body, std::shared_ptr<Cancellation> cancellation)
{
    Answer answer = co_await sent(server, path, method, token, body, cancellation);
    co_return co_await answered(std::move(answer), std::move(server), std::move(token));
}

QCoro::Task<QJsonObject> requestWritten(QString server, QString path, QString method, QString token, QByteArray body)
{
    Answer answer = co_await dispatched(server, path, method, token, std::move(body), {});
    co_return co_await answered(std::move(answer), std::move(server), std::move(token));
}

QCoro::Task<TextReply> requestText(QString server, QString path, QString method, QString token,
                                   std::optional<QJsonObject> body, QString key,
                                   std::shared_ptr<Cancellation> cancellation)
{
    Answer answer = co_await sent(server, path, method, token, body, cancellation);
    const QVariant statusValue = statusOf(answer);
    QByteArray bytes = std::move(answer.body);
    if (bytes.size() <= kParsedAtOnceBytes) {
        ParsedLifted read = parsedLifted(std::move(bytes));
        co_return checkedText(statusValue, read, server, token, key);
    }
    QFuture<ParsedLifted> parsing =
        QtConcurrent::run([bytes = std::move(bytes)]() mutable { return parsedLifted(std::move(bytes)); });
    ParsedLifted read = co_await parsing;
    co_return checkedText(statusValue, read, server, token, key);
}

} // namespace CollaborationAPI
} // namespace brevant
