#include "hosted/CollaborationAPI.h"

#include "core/BrevantError.h"
#include "hosted/SharedLaunch.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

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

QJsonObject decodeReply(QNetworkReply& reply, const QString& server, const QString& token)
{
    const QVariant statusValue = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports HTTP error statuses as errors too; only a reply without a status is
    // a transport failure.
    if (reply.error() != QNetworkReply::NoError && !statusValue.isValid())
        throw TransportError(reply.error(), reply.errorString());

    // Decoded before the status is looked at: an error reply must itself be a JSON
    // object for its status and text to reach the user.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ReplyDecodingError(parseError);
    if (!document.isObject())
        throw BrevantError(QStringLiteral("The collaboration server returned an invalid response."));
    if (!statusValue.isValid())
        throw BrevantError(QStringLiteral("Invalid server response."));
    const int status = statusValue.toInt();
    const QJsonObject object = document.object();
    if (status >= 200 && status <= 299)
        return object;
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
    const QJsonValue error = object.value(QLatin1String("error"));
    throw CollaborationHTTPError(status, error.isString() ? error.toString() : QStringLiteral("Connection failed."));
}

QCoro::Task<QJsonObject> request(QString server, QString path, QString method, QString token,
                                 std::optional<QJsonObject> body, std::shared_ptr<Cancellation> cancellation)
{
    const QNetworkRequest request = networkRequest(server, path, token);
    // A JSON object of Qt's own types always serialises; there is no failure to report.
    const QByteArray data = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();

    if (cancellation && cancellation->isCancelled())
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    QPointer<QNetworkReply> reply = body ? network().sendCustomRequest(request, method.toLatin1(), data)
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
    co_return decodeReply(*reply, server, token);
}

} // namespace CollaborationAPI
} // namespace brevant
