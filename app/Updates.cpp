/*
 * Fetches the version feed, compares it with the running version and keeps the outcome for the
 * interface. A check runs from start() to finished(), which arms the single-shot timer for the
 * next automatic one. The reply pointer doubles as the busy flag: while it is set, canCheck() is
 * false and no second request starts.
 */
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
      m_feed(feed),
      m_checks(Settings::boolean(kChecks).value_or(false)),
      m_installs(Settings::boolean(kInstalls).value_or(false))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] { start(false); });
    if (m_checks && canCheck())
        start(false);
}

QUrl Updates::configuredFeed() { return QUrl(qEnvironmentVariable("BREVANT_UPDATE_FEED")); }

QString Updates::currentVersion() { return QCoreApplication::applicationVersion(); }

// Compares number by number, so "1.10" is newer than "1.9". A suffix is not compared: "1.2-beta"
// is not newer than "1.2". Text without a leading number is never newer.
bool Updates::newer(const QString& candidate, const QString& current)
{
    const QVersionNumber a = QVersionNumber::fromString(candidate);
    return !a.isNull() && QVersionNumber::compare(a, QVersionNumber::fromString(current)) > 0;
}

void Updates::setChecks(bool value)
{
    Settings::setValue(kChecks, value);
    m_checks = value;
    Q_EMIT changed();
    schedule();
}

void Updates::setInstalls(bool value)
{
    Settings::setValue(kInstalls, value);
    m_installs = value;
    Q_EMIT changed();
}

// Does nothing while a check is running; an automatic one stays automatic and does not emit
// checked().
void Updates::checkForUpdates()
{
    if (canCheck())
        start(true);
}

void Updates::schedule()
{
    // Starting a running timer begins the full interval again, so turning checks on leads to a
    // request a day later, not at once.
    if (m_checks && canCheck())
        m_timer.start();
    else
        m_timer.stop();
}

void Updates::start(bool userInitiated)
{
    if (!canCheck())
        return;
    QNetworkRequest request(m_feed);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    // Aborting still emits finished with an error, so an oversized feed ends as a failed check.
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
    // Cleared before changed() and schedule(), which would otherwise still see the updater as busy
    // and stop the timer.
    m_reply = nullptr;
    const QJsonObject feed = QJsonDocument::fromJson(reply->readAll()).object();
    const QString version = feed.value(QLatin1StringView("version")).toString();
    // A body that is not a JSON object yields an empty version and so counts as failed; a failure
    // leaves the earlier available version in place.
    const bool failed = reply->error() != QNetworkReply::NoError || version.isEmpty();
    if (!failed)
        m_available = newer(version, currentVersion()) ? std::optional<QString>(version) : std::nullopt;
    if (userInitiated) {
        if (failed)
            m_resultMessage = QStringLiteral("Vesk couldn’t check for updates. Check your connection and try again.");
        else if (m_available)
            m_resultMessage = QStringLiteral("Vesk %1 is available (you have %2). Install it with your system’s "
                                             "package manager.")
                                  .arg(*m_available, currentVersion());
        else
            m_resultMessage = QStringLiteral("Vesk %1 is the newest version.").arg(currentVersion());
    }
    Q_EMIT changed();
    schedule();
    if (userInitiated)
        Q_EMIT checked();
}

} // namespace brevant
