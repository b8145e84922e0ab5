/*
 * Runs each check as a queued job on a thread of its own and posts the result back to the thread
 * that owns the worker. A job first resolves the linked images through links(), then passes them
 * to PrintChecks::issues. The jobs share the link cache, which needs no lock because one thread
 * runs them in turn. The flag check() returns is read on both threads, so even a result already
 * queued is dropped once it is set.
 */
#include "output/PreflightWorker.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/EditorServices.h"
#include "output/Preflight.h"

#include <QPointer>
#include <QSet>

namespace brevant {

PreflightWorker::PreflightWorker()
{
    // Started before the thread, so that a job never reads a clock that is not running.
    m_clock.start();
    m_thread.setObjectName(QStringLiteral("preflight"));
    m_thread.start();
}

PreflightWorker::~PreflightWorker()
{
    // quit() lets the job in progress finish and wait() blocks until it has. Jobs use `this` and
    // the cache, so the members must not go before the thread has ended.
    m_thread.quit();
    m_thread.wait();
}

QHash<QString, QString> PreflightWorker::links(const QJsonObject& document, const std::optional<QString>& server,
                                               const QString& token, bool force, const std::atomic_bool& cancelled)
{
    QHash<QString, QString> out;
    LinkedImages* loader = EditorServices::linkedImages();
    // Without a loader nothing can be learned, and calling every link unavailable would
    // report something untrue.
    if (!loader)
        return out;
    // A set, so an image placed several times is loaded once.
    QSet<QString> ids;
    for (const QJsonValue& value : document) {
        const QJsonObject node = value.toObject();
        if (node.value(u"deleted") == QJsonValue(true) || node.value(u"hidden") == QJsonValue(true)
            || node.value(u"linkPinned") == QJsonValue(true))
            continue;
        const QString id = text(node, u"linkedImageID");
        if (!id.isEmpty())
            ids.insert(id);
    }
    for (const QString& id : ids) {
        if (cancelled)
            throw PreflightCancelled();
        if (!server) {
            out.insert(id, QString());
            continue;
        }
        // The token's hash, never the token, is part of the key.
        const QString key = *server + id + QString::number(qHash(token, QHashSeed::globalSeed()));
        const auto known = m_cache.constFind(key);
        // A state learned at 10000 ms is used up to 54999 ms and loaded again from 55000. Failed
        // loads are remembered just as long, as an empty source.
        if (!force && known != m_cache.constEnd() && m_clock.elapsed() - known->at < kLinkLifetimeMs) {
            out.insert(id, known->source);
            continue;
        }
        std::optional<QJsonObject> node;
        try {
            node = loader->load(id, *server, token);
        } catch (const std::exception&) {
            node.reset(); // a failed load only makes the link unavailable
        }
        // Asked again because the load may have taken long.
        if (cancelled)
            throw PreflightCancelled();
        const QString source = node ? text(*node, u"src") : QString();
        out.insert(id, source);
        m_cache.insert(key, {m_clock.elapsed(), source});
    }
    return out;
}

std::shared_ptr<std::atomic_bool> PreflightWorker::check(const QJsonObject& document,
                                                         const std::optional<QString>& server, const QString& token,
                                                         bool force, QObject* context,
                                                         std::function<void(const Result&)> done)
{
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    QPointer<QObject> receiver(context);
    auto* job = new QObject;
    job->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        job,
        [this, job, document, server, token, force, cancelled, receiver, done = std::move(done)] {
            // Deletion is requested first so that each return below frees the job; it happens once
            // control is back in the event loop.
            job->deleteLater();
            if (*cancelled)
                return;
            Result result;
            // PreflightCancelled is caught before std::exception, its base, or a cancelled check
            // would be reported as an error.
            try {
                const QHash<QString, QString> table = links(document, server, token, force, *cancelled);
                result.issues = PrintChecks::issues(document, table, [&] { return cancelled->load(); });
            } catch (const PreflightCancelled&) {
                return;
            } catch (const BrevantError& e) {
                result.error = e.message();
            } catch (const std::exception& e) {
                result.error = QString::fromUtf8(e.what());
            }
            // Back on the thread that owns the worker, where the receiver lives too.
            QMetaObject::invokeMethod(
                this,
                [cancelled, receiver, done, result] {
                    // Time passes between posting and delivery, so both conditions are tested at
                    // the last moment, on the owner's thread.
                    if (!*cancelled && receiver)
                        done(result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return cancelled;
}

} // namespace brevant
