/*
 * Keeps a cache of editor models with their live connections, ordered by a use counter. Opening a
 * document finds or builds its entry; opening and hiding both lead to a trim, which evicts the
 * least recently used entries that can be dropped without loss. Entries and canvases sit in two
 * maps, the second keyed by model address, so whatever removes a model must remove its canvas as
 * well. Suspending bypasses the eviction test and finishes pending edits before it stops the
 * connections.
 */
#include "hosted/HostedSessions.h"

#include "canvas/CanvasView.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/PendingHandoff.h"
#include "hosted/SessionServices.h"
#include "hosted/WorkspaceModel.h"
#include "model/EditorModel.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <algorithm>

namespace brevant {
namespace {

// Models are released on the next turn: views of the turn that evicted them may
// still hold them.
std::shared_ptr<EditorModel> makeModel()
{
    return {new EditorModel(DocumentSession::defaultData()), [](EditorModel* model) { model->deleteLater(); }};
}

void release(QPointer<CanvasView> canvas)
{
    // A canvas that sits in a window belongs to it.
    if (canvas && !canvas->parentWidget())
        canvas->deleteLater();
}

} // namespace

HostedSessions::HostedSessions(std::function<QString()> accountID) : m_accountID(std::move(accountID))
{
    // Single shot: trim starts it again only while a hidden session still blocks the limit, so an
    // idle cache causes no wakeups.
    m_retrim.setSingleShot(true);
    m_retrim.setInterval(retrimMs);
    QObject::connect(&m_retrim, &QTimer::timeout, [this] { trim(trimLimit); });
}

HostedSessions::~HostedSessions()
{
    for (const QPointer<CanvasView>& canvas : std::as_const(m_canvases))
        release(canvas);
}

HostedSessions& HostedSessions::shared()
{
    // Held by pointer and never deleted, so the callback given to the workspace can keep using it
    // until the process ends.
    static HostedSessions* sessions = [] {
        auto* made = new HostedSessions([] { return WorkspaceModel::shared().userID(); });
        // Signing out, another user or a refused token ends every session.
        WorkspaceModel::shared().setSuspendSessions([made] { made->suspend(); });
        return made;
    }();
    return *sessions;
}

EditorModel* HostedSessions::cached(const SharedLaunch& launch) const
{
    const auto it = m_entries.constFind(documentKey(launch));
    return it == m_entries.constEnd() ? nullptr : it->model.get();
}

EditorModel* HostedSessions::model(const SharedLaunch& launch, const std::optional<QJsonObject>& seed)
{
    const QString key = documentKey(launch);
    // On a hit the seed is ignored; the entry only becomes the most recently used.
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        it->used = ++m_clock;
        return it->model.get();
    }
    std::shared_ptr<EditorModel> model = makeModel();
    setPendingHandoff(*model, std::make_shared<const SharedLaunch>(launch));
    if (m_connector) {
        // The connector may return nothing; the model is then cached without a connection, which
        // is why the other methods test for one.
        if (std::shared_ptr<SessionConnection> connection = m_connector(*model, launch, seed, m_accountID())) {
            model->setLive(connection);
            // Hidden before it starts, matching the new entry's flag; visibility() turns both on
            // together.
            connection->setVisible(false);
            connection->start();
        }
    }
    EditorModel* created = model.get();
    // The new entry gets the highest count, so the trim that follows considers it last.
    m_entries.insert(key, Entry{std::move(model), ++m_clock, false});
    trim(trimLimit);
    return created;
}

void HostedSessions::visibility(const SharedLaunch& launch, bool visible)
{
    // A document that is not cached is ignored; no session is created for it.
    if (auto it = m_entries.find(documentKey(launch)); it != m_entries.end()) {
        it->visible = visible;
        it->used = ++m_clock;
        if (const auto connection = sessionConnection(*it->model))
            connection->setVisible(visible);
    }
    // Hiding is what can make an entry evictable, so the limit is applied now. The entry just
    // hidden counts as newest and goes last.
    if (!visible)
        trim(trimLimit);
}

CanvasView* HostedSessions::canvas(EditorModel* model)
{
    // When the kept canvas is in a window, a fresh one takes its place in the map, and the old one
    // stays with its window. A destroyed canvas reads as null here and is replaced too.
    QPointer<CanvasView>& kept = m_canvases[model];
    if (kept && !kept->parentWidget())
        return kept;
    auto* view = new CanvasView;
    view->setModel(model);
    kept = view;
    return view;
}

bool HostedSessions::evictable(const Entry& entry) const
{
    EditorModel& model = *entry.model;
    // These conditions hold whatever the age of the entry: a shown document, a running AI job or
    // an image upload keeps it.
    if (entry.visible || model.aiJob() || model.imageUpload())
        return false;
    if (const auto& raster = model.pixelEditor()) {
        // Painting that cannot say it is saved counts as unsaved.
        const auto* painting = dynamic_cast<const SavedPainting*>(raster.get());
        if (!painting || painting->imageDirty() || !model.isImageDocument())
            return false;
    }
    return canHandoff(model);
}

void HostedSessions::evict(const QString& key)
{
    // The local copy keeps the model alive while its connection stops and its address is used to
    // find the canvas. Leaving the canvas in the map could pair it with a later model allocated at
    // the same address.
    const Entry entry = m_entries.take(key);
    if (const auto connection = sessionConnection(*entry.model))
        connection->stop();
    release(m_canvases.take(entry.model.get()));
}

void HostedSessions::trim(int limit)
{
    // Keys are copied out first because evict changes the map during the loop. With eight entries
    // and a limit of six, if the oldest is visible and the second busy, the third and fourth are
    // evicted and the loop stops at six.
    QList<std::pair<QString, quint64>> order;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        order.append({it.key(), it->used});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // Set only by hidden entries that could not go. Visible ones need no timer, since hiding them
    // trims again.
    bool waiting = false;
    for (const auto& [key, used] : order) {
        if (m_entries.size() <= limit)
            break;
        const Entry& entry = m_entries[key];
        if (evictable(entry))
            evict(key);
        else
            waiting = waiting || !entry.visible;
    }
    // A hidden session still at work is tried again once it may have finished.
    if (waiting && m_entries.size() > limit)
        m_retrim.start();
}

void HostedSessions::suspend()
{
    // Both maps are emptied before any teardown, so code called back from it finds no session
    // here. The local copies keep the models alive until the end.
    const QHash<QString, Entry> entries = std::exchange(m_entries, {});
    const QHash<const EditorModel*, QPointer<CanvasView>> canvases = std::exchange(m_canvases, {});
    for (const Entry& entry : entries) {
        EditorModel& model = *entry.model;
        // Text being typed and painting not yet written go into the document (and so
        // into the replica cache) before the connection closes.
        finishEditing(model);
        if (model.imageUpload())
            model.imageUpload()->cancel();
        model.setImageUploadProgress(std::nullopt);
        if (model.aiTask())
            model.aiTask()->cancel();
        model.setAiJob(std::nullopt);
        // Stopped last, so that the edits finished above still have a connection to pass through.
        if (const auto connection = sessionConnection(model))
            connection->stop();
    }
    for (const QPointer<CanvasView>& canvas : canvases)
        release(canvas);
}

// The list and the cancellation are taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<void> HostedSessions::prewarm(QList<SharedLaunch> launches, std::shared_ptr<Cancellation> cancellation)
{
    launches = launches.mid(0, prewarmLimit);
    for (const SharedLaunch& launch : launches) {
        // Asked before each launch, so cancelling takes effect between sessions; those already
        // opened stay cached. A null cancellation lets the run finish.
        if (cancellation && cancellation->isCancelled())
            co_return;
        model(launch);
        // A zero timeout returns to the event loop, so input and painting get their turn before
        // the next session is built.
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
    }
}

} // namespace brevant
