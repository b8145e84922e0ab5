#include "app/Updates.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QVersionNumber>

namespace brevant {

namespace {
const QString kChecks = QStringLiteral("BrevantUpdatesCheckAutomatically");
const QString kInstalls = QStringLiteral("BrevantUpdatesInstallAutomatically");
// A feed is a few hundred bytes; anything much larger is not one.
constexpr qint64 kFeedLimit = 64 * 1024;
} // namespace

Updates::Updates(const QUrl& feed, QObject* parent)
    : QObject(parent),
      feed_(feed),
      checks_(Settings::boolean(kChecks).value_or(false)),
      installs_(Settings::boolean(kInstalls).value_or(false))
{
    timer_.setSingleShot(true);
    timer_.setInterval(kIntervalMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] { start(false); });
    if (checks_ && canCheck())
        start(false);
}

QUrl Updates::configuredFeed() { return QUrl(qEnvironmentVariable("BREVANT_UPDATE_FEED")); }

QString Updates::currentVersion() { return QCoreApplication::applicationVersion(); }

bool Updates::newer(const QString& candidate, const QString& current)
{
    const QVersionNumber a = QVersionNumber::fromString(candidate);
    return !a.isNull() && QVersionNumber::compare(a, QVersionNumber::fromString(current)) > 0;
}

void Updates::setChecks(bool value)
{
    Settings::setValue(kChecks, value);
    checks_ = value;
    Q_EMIT changed();
    schedule();
}

void Updates::setInstalls(bool value)
{
    Settings::setValue(kInstalls, value);
    installs_ = value;
    Q_EMIT changed();
}

void Updates::checkForUpdates()
{
    if (canCheck())
        start(true);
}

void Updates::schedule()
{
    if (checks_ && canCheck())
        timer_.start();
    else
        timer_.stop();
}

void Updates::start(bool userInitiated)
{
    if (!canCheck())
        return;
    QNetworkRequest request(feed_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_.get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kFeedLimit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finished(reply, userInitiated); });
    Q_EMIT changed();
}

void Updates::finished(QNetworkReply* reply, bool userInitiated)
{
    reply->deleteLater();
    reply_ = nullptr;
    const QJsonObject feed = QJsonDocument::fromJson(reply->readAll()).object();
    const QString version = feed.value(QLatin1StringView("version")).toString();
    const bool failed = reply->error() != QNetworkReply::NoError || version.isEmpty();
    if (!failed)
        available_ = newer(version, currentVersion()) ? std::optional<QString>(version) : std::nullopt;
    if (userInitiated) {
        if (failed)
            resultMessage_ = QStringLiteral("Vesk couldn’t check for updates. Check your connection and try again.");
        else if (available_)
            resultMessage_ = QStringLiteral("Vesk %1 is available (you have %2). Install it with your system’s "
                                            "package manager.")
                                 .arg(*available_, currentVersion());
        else
            resultMessage_ = QStringLiteral("Vesk %1 is the newest version.").arg(currentVersion());
    }
    Q_EMIT changed();
    schedule();
    if (userInitiated)
        Q_EMIT checked();
}

} // namespace brevant
