#pragma once

#include "hosted/SharedLaunch.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace brevant {

class CanvasView;
class Cancellation;
class EditorModel;
class SessionConnection;

// The process's open hosted documents. It is the only creator of their editor models
// and live connections, and keeps one reusable canvas per model, so that a document
// left by its window stays live and opens again at once. It trims itself towards
// six sessions by least recent use, evicting only hidden, idle and fully synchronised
// ones; while hidden sessions keep it over the limit, it tries again each second, so
// that one still synchronising goes once it is done. Main thread.
class HostedSessions {
public:
    static constexpr int trimLimit = 6;
    static constexpr int prewarmLimit = 5;
    static constexpr int retrimMs = 1000;

    using Connector = std::function<std::shared_ptr<SessionConnection>(EditorModel& model, const SharedLaunch& launch,
                                                                       const std::optional<QJsonObject>& seed,
                                                                       const QString& accountID)>;

    // `accountID` names the signed-in user the connections are opened for.
    explicit HostedSessions(std::function<QString()> accountID);
    ~HostedSessions();
    HostedSessions(const HostedSessions&) = delete;
    HostedSessions& operator=(const HostedSessions&) = delete;

    // The process's cache, for the shared workspace's user; the workspace suspends it
    // when sign-in is required again or another user signs in.
    static HostedSessions& shared();

    // Makes the live connection of a new session; none is attached while absent.
    void setConnector(Connector connector) { m_connector = std::move(connector); }

    // The document's cached model; does not count as a use.
    EditorModel* cached(const SharedLaunch& launch) const;
    // The document's model, created and connected when not cached; the seed goes only
    // to a new connection.
    EditorModel* model(const SharedLaunch& launch, const std::optional<QJsonObject>& seed = std::nullopt);
    // A window shows (or stopped showing) the document.
    void visibility(const SharedLaunch& launch, bool visible);
    // The canvas to host for the model: the kept one unless it is in a window.
    CanvasView* canvas(EditorModel* model);
    // Ends every session without losing in-place text or painting, and empties the cache.
    void suspend();
    // Opens the first few sessions ahead of use, yielding between them.
    QCoro::Task<void> prewarm(QList<SharedLaunch> launches, std::shared_ptr<Cancellation> cancellation = {});

    int count() const { return int(m_entries.size()); }
    QStringList keys() const { return m_entries.keys(); }

    // The key of a document's session: launches differing only in instance, page or
    // selection share it.
    static QString documentKey(const SharedLaunch& launch) { return launch.server + launch.documentID; }

private:
    struct Entry {
        std::shared_ptr<EditorModel> model;
        quint64 used = 0;
        bool visible = false;
    };
    void trim(int limit);
    bool evictable(const Entry& entry) const;
    void evict(const QString& key);

    std::function<QString()> m_accountID;
    Connector m_connector;
    QHash<QString, Entry> m_entries;
    QHash<const EditorModel*, QPointer<CanvasView>> m_canvases;
    // Uses are numbered instead of timed, so that equal times cannot make order vary.
    quint64 m_clock = 0;
    QTimer m_retrim;
};

} // namespace brevant
