#pragma once

#include "model/PreflightIssue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace brevant {

// Runs preflight checks on a thread of its own: learns the state of the document's linked
// images (through the registered LinkedImages loader, remembered for 45 seconds per
// server, image and token) and then runs the checks. One check at a time, in order.
class PreflightWorker final : public QObject {
    Q_OBJECT
public:
    PreflightWorker();
    ~PreflightWorker() override;

    // The issues, or the error's message.
    struct Result {
        std::optional<QList<PreflightIssue>> issues;
        QString error;
    };
    // Checks the document; `done` runs on `context`'s thread unless the check was cancelled
    // first (through the answered flag) or `context` is gone. `server` none: a document
    // that is not hosted, whose links are all unavailable. `force` ignores remembered links.
    std::shared_ptr<std::atomic_bool> check(const QJsonObject& document, const std::optional<QString>& server,
                                            const QString& token, bool force, QObject* context,
                                            std::function<void(const Result&)> done);

    // How long a link's state is remembered.
    static constexpr qint64 kLinkLifetimeMs = 45000;

private:
    // The states of the document's linked images (worker thread).
    QHash<QString, QString> links(const QJsonObject& document, const std::optional<QString>& server,
                                  const QString& token, bool force, const std::atomic_bool& cancelled);

    struct Remembered {
        qint64 at = 0; // ms on m_clock
        QString source;
    };
    QHash<QString, Remembered> m_cache; // worker thread only
    QElapsedTimer m_clock;
    QThread m_thread;
};

} // namespace brevant
