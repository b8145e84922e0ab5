#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace brevant {

// The application's updater: it reads a small feed ({"version": "1.2", "notes": "…",
// "url": "…"}) and tells the user when a newer version exists. It never downloads or
// runs anything, whatever its settings say: "Install Updates Automatically" is kept as
// the user's wish for when installing is offered by the system's package manager.
//
// canCheck, checks and installs mirror the updater's own state; the menu toggles write
// the settings through setChecks()/setInstalls() and the flags follow.
class Updates : public QObject {
    Q_OBJECT

public:
    static constexpr int kIntervalMilliseconds = 24 * 60 * 60 * 1000;

    // `feed` is the address of the feed; an empty one (no feed configured) leaves the
    // updater unable to check. With automatic checks on, one check starts at once.
    explicit Updates(const QUrl& feed, QObject* parent = nullptr);

    // The feed of this installation: BREVANT_UPDATE_FEED, else none.
    static QUrl configuredFeed();

    // A feed is configured: without one the updater can never check.
    bool hasFeed() const { return m_feed.isValid() && !m_feed.isEmpty(); }
    bool canCheck() const { return hasFeed() && !m_reply; }
    bool checks() const { return m_checks; }
    bool installs() const { return m_installs; }
    void setChecks(bool value);
    void setInstalls(bool value);

    // A user-initiated check; its result is also shown to the user (resultMessage()).
    void checkForUpdates();

    // The version the last check found newer than this one, if any.
    const std::optional<QString>& available() const { return m_available; }
    // The one sentence of the last user-initiated check's result.
    const QString& resultMessage() const { return m_resultMessage; }

    static QString currentVersion();
    // Whether dotted version `candidate` is newer than `current`.
    static bool newer(const QString& candidate, const QString& current);

Q_SIGNALS:
    void changed();
    // A user-initiated check ended with resultMessage().
    void checked();

private:
    void start(bool userInitiated);
    void finished(QNetworkReply* reply, bool userInitiated);
    void schedule();

    QUrl m_feed;
    bool m_checks = false;
    bool m_installs = false;
    std::optional<QString> m_available;
    QString m_resultMessage;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
};

} // namespace brevant
