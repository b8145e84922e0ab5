#include "hosted/LiveConnection.h"

#include "core/BrevantError.h"
#include "core/JsonMembers.h"
#include "core/NodeAccess.h"
#include "core/SerialQueue.h"
#include "core/Settings.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/PendingHandoff.h"
#include "hosted/ReplicaCache.h"
#include "hosted/WorkspaceModel.h"
#include "model/EditorModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace brevant {

namespace {

constexpr qint64 kMaxMessageBytes = 33'554'432;
constexpr int kReconnectMs = 800;
constexpr int kCloseSignIn = 4001;
constexpr int kCloseNoAccess = 4003;
// The server cannot take the socket now: asked again later and later.
constexpr int kCloseBusy = 4503;
constexpr int kMaxReconnectMs = 30'000;
constexpr int kPeerFrameMs = 16;

const QString kType = QStringLiteral("type");

int wholeNumber(const QJsonObject& object, QLatin1StringView key)
{
    const double value = object.value(key).toDouble(0);
    return std::isfinite(value) ? int(std::trunc(value)) : 0;
}

// The display name collaborators see: the setting when present (even empty); for a hosted
// document the signed-in account's name, or none for the server to give the account's
// own; for a lab session the system account's full name, else its login name.
QString displayName(const std::optional<QString>& accountID)
{
    const QJsonValue stored = Settings::value(QStringLiteral("BrevantCollaboratorName"));
    if (stored.isString())
        return stored.toString();
    if (accountID) {
        const WorkspaceModel& workspace = WorkspaceModel::shared();
        return workspace.userID() == *accountID ? workspace.userName() : QString();
    }
    if (const passwd* entry = ::getpwuid(::getuid())) {
        const QString gecos =
            QString::fromLocal8Bit(entry->pw_gecos ? entry->pw_gecos : "").section(QLatin1Char(','), 0, 0).trimmed();
        if (!gecos.isEmpty())
            return gecos;
        if (entry->pw_name)
            return QString::fromLocal8Bit(entry->pw_name);
    }
    return {};
}

QJsonObject seedState(const QJsonObject& seed)
{
    const QJsonValue document = seed.value(QLatin1StringView("document"));
    const QJsonValue provenance = seed.value(QLatin1StringView("provenance"));
    return {
        {QStringLiteral("actor"),
         QStringLiteral("mac-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("revision"), 0},
        {QStringLiteral("serial"), 0},
        {QStringLiteral("document"), document.isObject() ? document : QJsonObject()},
        {QStringLiteral("versions"), QJsonObject()},
        {QStringLiteral("provenance"), provenance.isObject() ? provenance : QJsonObject()},
        {QStringLiteral("pending"), QJsonArray()},
        {QStringLiteral("conflicts"), QJsonArray()},
        {QStringLiteral("past"), QJsonArray()},
        {QStringLiteral("future"), QJsonArray()},
    };
}

} // namespace

std::shared_ptr<LiveConnection> LiveConnection::forDocument(EditorModel* model, const SharedLaunch& launch,
                                                            const std::optional<QJsonObject>& seed,
                                                            const QString& accountID)
{
    if (accountID.isEmpty())
        return nullptr;
    std::shared_ptr<LiveConnection> connection(new LiveConnection(
        model, launch.server, QString(), launch, seed, cacheFile(accountID, launch.server + launch.documentID)));
    connection->accountID_ = accountID;
    return connection;
}

std::shared_ptr<LiveConnection> LiveConnection::forLab(EditorModel* model, const QString& server, const QString& key)
{
    return std::shared_ptr<LiveConnection>(
        new LiveConnection(model, server, key, std::nullopt, std::nullopt, ReplicaCache::labFile()));
}

LiveConnection::LiveConnection(EditorModel* model, QString server, QString key, std::optional<SharedLaunch> launch,
                               std::optional<QJsonObject> seed, QString cache)
    : model_(model),
      server_(std::move(server)),
      key_(std::move(key)),
      launch_(std::move(launch)),
      initialSeed_(std::move(seed)),
      preview_(0.03),
      cache_(std::move(cache)),
      signInRequired_([] { WorkspaceModel::shared().requireSignIn(); })
{
    retry_.setSingleShot(true);
    retry_.setInterval(kReconnectMs);
    connect(&retry_, &QTimer::timeout, this, &LiveConnection::connectSocket);
    peerFrame_.setSingleShot(true);
    peerFrame_.setInterval(kPeerFrameMs);
    peerFrame_.setTimerType(Qt::PreciseTimer);
    connect(&peerFrame_, &QTimer::timeout, this, &LiveConnection::updatePeers);
    // Previews are those of the page shown, so a page change recomputes them.
    if (model) {
        connect(model, &EditorModel::pageIDChanged, this, &LiveConnection::updatePeers);
        // A local edit of the model this connection serves goes to the cache file and
        // the server.
        connect(&model->session(), &DocumentSession::changed, this, [this](const DocumentSession::Change& change) {
            if (change.origin != DocumentSession::Origin::local || !model_
                || model_->live().get() != static_cast<LiveLink*>(this))
                return;
            if (change.operation)
                announced_.insert(text(*change.operation, QLatin1StringView("id")), *change.operation);
            localChanged();
        });
    }
}

LiveConnection::~LiveConnection() { dropSocket(); }

QString LiveConnection::cacheFile(const QString& accountID, const QString& serverAndDocument)
{
    return ReplicaCache::file(accountID, serverAndDocument);
}

void LiveConnection::clearAccountCache(const QString& accountID, const QStringList& documents)
{
    ReplicaCache::clearAccount(accountID, documents);
}

std::optional<QUrl> LiveConnection::socketURL(const QString& server, bool hosted)
{
    QUrl url(server, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http")
        url.setScheme(QStringLiteral("ws"));
    else if (scheme == u"https")
        url.setScheme(QStringLiteral("wss"));
    else
        return std::nullopt;
    url.setPath(url.path() + (hosted ? QStringLiteral("ws") : QStringLiteral("/live-ws")));
    return url;
}

QString LiveConnection::token() const
{
    return launch_ ? CollaborationKeys::get(launch_->server + QStringLiteral("session")) : QString();
}

// Read once per engine state: the cache write after a change reads it with the state, and
// the status, the actor and the handoff check read it again from here.
QJsonObject LiveConnection::queueSummary() const
{
    if (!model_)
        throw BrevantError(QStringLiteral("Document closed."));
    DocumentSession& session = model_->session();
    if (!queue_ || queue_->generation != session.engineGeneration())
        queue_ = QueueReading{session.liveQueue(QString()), std::nullopt, session.engineGeneration()};
    return queue_->summary;
}

QString LiveConnection::actor() const
{
    try {
        return text(queueSummary(), QLatin1StringView("actor"));
    } catch (const BrevantError&) {
        return {};
    }
}

// Start --------------------------------------------------------------------------------

void LiveConnection::start()
{
    const QString path = cache_;
    std::optional<QJsonObject> state;
    if (const std::optional<QByteArray> bytes =
            ReplicaCache::queue().sync([path] { return ReplicaCache::read(path); })) {
        const QJsonDocument parsed = QJsonDocument::fromJson(*bytes);
        if (parsed.isObject())
            state = parsed.object();
    }
    if (!state && initialSeed_)
        state = seedState(*initialSeed_);
    hasContent_ = state
                  && state->value(QLatin1StringView("document")).toObject().contains(QLatin1StringView("project"));

    if (EditorModel* model = model_.data()) {
        try {
            DocumentSession& session = model->session();
            session.liveConfigure(state, QStringLiteral("mac-")
                                             + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            if (state)
                session.liveReceive(QJsonObject{{kType, QStringLiteral("restore")}});
        } catch (const BrevantError& error) {
            model->setErrorMessage(error.message());
            return;
        }
    }
    connectSocket();
    status();
}

// The socket ------------------------------------------------------------------------------

void LiveConnection::dropSocket()
{
    if (!socket_)
        return;
    QWebSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();
}

void LiveConnection::connectSocket()
{
    if (offline_ || stopped_ || !model_)
        return;
    ready_ = false;
    inflight_.reset();
    const std::optional<QUrl> url = socketURL(server_, hosted());
    if (!url) {
        stopped_ = true;
        model_->setErrorMessage(QStringLiteral("This server address cannot be used for live editing."));
        status();
        return;
    }
    // The previous socket says goodbye and is heard no more.
    dropSocket();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setSslConfiguration(CollaborationAPI::sslConfiguration());
    socket_ = socket;
    connect(socket, &QWebSocket::connected, this, &LiveConnection::opened);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& bytes) { message(socket, bytes); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { message(socket, text.toUtf8()); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { failed(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            failed(socket);
    });
    socket->open(*url);
    status();
}

void LiveConnection::opened()
{
    QJsonObject hello{
        {kType, QStringLiteral("hello")},
        {QStringLiteral("key"), key_},
        {QStringLiteral("platform"), QStringLiteral("mac")},
        {QStringLiteral("name"), displayName(launch_ ? std::optional(accountID_) : std::nullopt)},
    };
    try {
        hello.insert(QStringLiteral("actor"), text(queueSummary(), QLatin1StringView("actor")));
    } catch (const BrevantError&) {
        hello.insert(QStringLiteral("actor"), QStringLiteral("mac"));
    }
    if (launch_) {
        hello.insert(QStringLiteral("doc"), launch_->documentID);
        hello.insert(QStringLiteral("token"), token());
    }
    send(hello);
}

void LiveConnection::send(const QJsonObject& frame)
{
    if (!socket_)
        return;
    const QByteArray bytes = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    if (socket_->sendBinaryMessage(bytes) != bytes.size()) {
        // A failed send ends the socket; its end reconnects.
        socket_->close(QWebSocketProtocol::CloseCodeGoingAway);
        return;
    }
    Q_EMIT sent(frame);
}

void LiveConnection::message(QWebSocket* socket, const QByteArray& bytes)
{
    if (socket != socket_ || stopped_ || !model_)
        return;
    if (!take(bytes))
        failed(socket);
}

bool LiveConnection::take(const QByteArray& bytes)
{
    if (stopped_ || !model_)
        return true;
    // The document of a snapshot is parsed once, by the engine; the rest is read here.
    const std::optional<JsonWithout> split = jsonWithoutDocument(bytes);
    if (!split)
        return false;
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(split->rest, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return false;
    try {
        receive(parsed.object(), bytes, *split);
    } catch (const BrevantError&) {
        return false;
    }
    return true;
}

void LiveConnection::failed(QWebSocket* socket)
{
    if (socket != socket_ || !model_ || stopped_)
        return;
    const int code = socket->closeCode();
    const QString reason = socket->closeReason();
    // This socket is finished: nothing more is heard from it.
    socket_ = nullptr;
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();

    ready_ = false;
    peerMap_.clear();
    updatePeers();
    status();
    if (code == kCloseSignIn) {
        if (signInRequired_)
            signInRequired_();
    } else if (code == kCloseNoAccess) {
        stopped_ = true;
        role_ = QStringLiteral("viewer");
        if (const std::shared_ptr<CommentStore>& comments = model_->comments())
            comments->stopPlacing();
        Q_EMIT model_->willChange();
        model_->setCollaborationStatus(QStringLiteral("Access expired or revoked · changes retained"));
        model_->setErrorMessage(QStringLiteral("Return to the workspace to sign in, or ask the owner for a new link."));
    } else if (code == kCloseBusy && !offline_) {
        // A busy server is asked again later each time, every client at a moment of
        // its own, and says why meanwhile.
        busyRefusals_ = std::min(busyRefusals_ + 1, 6);
        const double spread = 0.75 + 0.5 * QRandomGenerator::global()->generateDouble();
        retry_.start(int(std::min(kReconnectMs << busyRefusals_, kMaxReconnectMs) * spread));
        if (!reason.isEmpty()) {
            busyMessage_ = reason;
            model_->setErrorMessage(reason);
        }
    } else if (!offline_) {
        retry_.start(kReconnectMs);
    }
    Q_EMIT changed();
}

// Frames from the server -----------------------------------------------------------------

void LiveConnection::receive(const QJsonObject& frame, const QByteArray& bytes, const JsonWithout& split)
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    const QString type = text(frame, QLatin1StringView("type"));
    if (type == u"snapshot" || type == u"committed" || type == u"conflict" || type == u"rejected") {
        try {
            model->session().liveReceiveText(bytes, split);
        } catch (const BrevantError& error) {
            // The engine's sentence for values nested too deeply ("core.js"): a frame that
            // is only broken is refused as any other, and the connection goes on.
            if (type != u"snapshot"
                || error.message() != QLatin1StringView("The change holds values nested too deeply."))
                throw;
            // Every connection would bring the same snapshot again: the document stays
            // as it is and the engine's refusal is shown once.
            stopped_ = true;
            ready_ = false;
            model->setErrorMessage(error.message());
            dropSocket();
            status();
            Q_EMIT changed();
            return;
        }
        if (inflight_ && *inflight_ == text(frame, QLatin1StringView("id")))
            inflight_.reset();
        if (type == u"snapshot") {
            ready_ = true;
            busyRefusals_ = 0;
            if (busyMessage_ && model->errorMessage() == busyMessage_)
                model->setErrorMessage(std::nullopt);
            busyMessage_.reset();
            hasContent_ = true;
            Q_EMIT model->willChange();
            role_ = text(frame, QLatin1StringView("role"), QStringLiteral("editor"));
            peerID_ = text(frame, QLatin1StringView("peerID"), actor());
            selfPeer_ = frame.value(QLatin1StringView("self")).toObject();
            peerMap_.clear();
            for (const QJsonValue& value : frame.value(QLatin1StringView("peers")).toArray()) {
                const QJsonObject record = value.toObject();
                const QString id = text(record, QLatin1StringView("id"));
                // This participant is nobody's collaborator, least of all its own.
                if (id != peerID_)
                    peerMap_.insert(id, record);
            }
            updatePeers();
            model->sendPresence(std::nullopt);
        }
        localChanged();
        status();
        // A link's page and selection wait for the document they name.
        if (type == u"snapshot" && model_)
            applyPendingHandoff(*model);
        Q_EMIT changed();
    } else if (type == u"branch-status") {
        Q_EMIT model->willChange();
        role_ = QStringLiteral("viewer");
        model->setCollaborationStatus(QStringLiteral("Branch ") + text(frame, QLatin1StringView("status")));
    } else if (type == u"presence" && frame.value(QLatin1StringView("peer")).isObject()) {
        const QJsonObject record = frame.value(QLatin1StringView("peer")).toObject();
        const QString id = text(record, QLatin1StringView("id"));
        if (id != peerID_) {
            peerMap_.insert(id, record);
            peersChanged();
        }
    } else if (type == u"leave") {
        if (peerMap_.remove(text(frame, QLatin1StringView("peerID"))))
            peersChanged();
    } else if (type == u"error") {
        stopped_ = true;
        ready_ = false;
        model->setErrorMessage(text(frame, QLatin1StringView("error")));
        dropSocket();
        status();
        Q_EMIT changed();
    } else {
        // Comment traffic waits for the comment store; other types are newer than us.
        status();
    }
}

// Status ------------------------------------------------------------------------------------

void LiveConnection::status()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    QJsonObject summary;
    try {
        summary = queueSummary();
    } catch (const BrevantError&) {
        return;
    }
    const int pending = wholeNumber(summary, QLatin1StringView("pendingCount"));
    const int conflicts = wholeNumber(summary, QLatin1StringView("conflictCount"));
    const auto queued = [&] { return QStringLiteral("Offline · %1 queued edits").arg(pending); };
    QString line;
    if (stopped_)
        line = QStringLiteral("Connection stopped · changes retained");
    else if (conflicts >= 1)
        line = QStringLiteral("%1 edits need review").arg(conflicts);
    else if (offline_)
        line = queued();
    else if (ready_ && pending >= 1)
        line = QStringLiteral("Saving changes…");
    else if (ready_ && role_ == u"commenter")
        line = QStringLiteral("Client review · Can comment");
    else if (ready_ && role_ == u"viewer")
        line = QStringLiteral("View only · Live");
    else if (ready_)
        line = QStringLiteral("All changes saved");
    else if (pending >= 1)
        line = queued();
    else
        line = QStringLiteral("Reconnecting…");
    if (model->collaborationStatus() != line)
        model->setCollaborationStatus(line);
}

// The cache file and the one edit in flight ---------------------------------------------------

void LiveConnection::localChanged()
{
    EditorModel* model = model_.data();
    if (stopped_ || !model)
        return;
    // The state comes in parts around the base, whose chunks' texts are kept here between
    // writes: a local edit leaves the base as it was, so the document does not cross
    // again, and a remote one brings only the chunks it changed. The queue summary comes
    // with it, so the status and the edit sent next need not ask again.
    DocumentSession& session = model->session();
    QByteArray before;
    QByteArray after;
    QSet<QString> ids;
    try {
        const QString invalid = QStringLiteral("The shared engine returned invalid document state.");
        const QList<QByteArray> parts = session.liveCacheParts(baseVersion_).split('\n');
        if (parts.size() != 4 && parts.size() != 5)
            throw BrevantError(invalid);
        const QJsonDocument queue = QJsonDocument::fromJson(parts[0]);
        if (!queue.isObject())
            throw BrevantError(invalid);
        const qint64 version = parts[1].toLongLong();
        before = parts[2];
        after = parts[3];
        if (parts.size() == 5) {
            bool ok = false;
            const qsizetype count = parts[4].toLongLong(&ok);
            if (!ok || count < 0)
                throw BrevantError(invalid);
            baseVersion_ = -1; // until every changed chunk is in
            baseChunks_.resize(count);
            const bool read = session.liveBaseChunks([&](const QByteArray& piece) {
                const qsizetype line = piece.indexOf('\n');
                bool numbered = false;
                const qsizetype index = line < 0 ? -1 : piece.left(line).toLongLong(&numbered);
                if (!numbered || index < 0 || index >= count)
                    return false;
                baseChunks_[index] = piece.mid(line + 1);
                return true;
            });
            if (!read)
                throw BrevantError(invalid);
        } else if (version != baseVersion_) {
            throw BrevantError(invalid);
        }
        baseVersion_ = version;
        QStringList pending;
        for (const QJsonValue& id : queue.object().value(QLatin1StringView("ids")).toArray())
            pending.append(id.toString());
        ids = QSet<QString>(pending.begin(), pending.end());
        queue_ = QueueReading{queue.object(), pending, session.engineGeneration()};
        // An announced edit that left the queue (sent and committed, or withdrawn) is
        // never sent again.
        for (auto it = announced_.begin(); it != announced_.end();)
            it = ids.contains(it.key()) ? std::next(it) : announced_.erase(it);
    } catch (const BrevantError& error) {
        baseVersion_ = -1;
        model->setErrorMessage(error.message());
        return;
    }
    const QString path = cache_;
    ReplicaCache::queue().async(
        [path, before = std::move(before), chunks = baseChunks_, after = std::move(after)] {
            std::vector<QByteArrayView> parts{before, "{"};
            parts.reserve(size_t(chunks.size()) * 2 + 4);
            for (const QByteArray& chunk : chunks) {
                if (chunk.isEmpty())
                    continue;
                if (parts.size() > 2)
                    parts.emplace_back(",");
                parts.emplace_back(chunk);
            }
            parts.emplace_back("}");
            parts.emplace_back(after);
            return ReplicaCache::write(path, parts);
        },
        this,
        [this, ids = std::move(ids)](bool written) {
            if (!written) {
                if (model_)
                    model_->setErrorMessage(QStringLiteral(
                        "Offline recovery could not be saved. Keep this window open and export a copy."));
                return;
            }
            savedIDs_ = ids;
            flush();
        });
    status();
}

void LiveConnection::flush()
{
    if (stopped_ || !ready_ || offline_ || inflight_ || !model_)
        return;
    // The first queued edit as the session announced it, while the queue read with the
    // last write still stands; else as the engine's queue hands it over.
    DocumentSession& session = model_->session();
    QJsonObject operation;
    if (queue_ && queue_->pending && queue_->generation == session.engineGeneration()) {
        if (queue_->pending->isEmpty())
            return;
        operation = announced_.value(queue_->pending->first());
    }
    if (operation.isEmpty()) {
        try {
            operation = session.liveQueue(QStringLiteral("first")).value(QLatin1StringView("operation")).toObject();
        } catch (const BrevantError&) {
            return;
        }
    }
    const QString id = text(operation, QLatin1StringView("id"));
    if (operation.isEmpty() || !savedIDs_.contains(id))
        return;
    inflight_ = id;
    send(QJsonObject{{kType, QStringLiteral("edit")}, {QStringLiteral("op"), operation}});
    status();
}

// Presence -------------------------------------------------------------------------------------

void LiveConnection::presence(const QJsonObject& partial)
{
    QJsonObject update = partial;
    if (!visible_)
        for (const char* key : {"page", "viewport", "following", "cursor", "preview"})
            update.insert(QLatin1String(key), QJsonValue::Null);
    const bool clearsPreview = update.value(QLatin1StringView("preview")).isNull()
                               && update.contains(QLatin1StringView("preview"))
                               && lastPresence_.value(QLatin1StringView("preview")).isObject();
    const QJsonValue page = update.value(QLatin1StringView("page"));
    if (page.isString() && page.toString() != text(lastPresence_, QLatin1StringView("page"))
        && !update.contains(QLatin1StringView("cursor")))
        update.insert(QStringLiteral("cursor"), QJsonValue::Null);
    for (auto it = update.constBegin(); it != update.constEnd(); ++it)
        lastPresence_.insert(it.key(), *it);
    QPointer<LiveConnection> self(this);
    preview_.submit(clearsPreview || !visible_, [self] {
        if (self && self->ready_ && !self->offline_ && !self->stopped_)
            self->send(
                QJsonObject{{kType, QStringLiteral("preview")}, {QStringLiteral("presence"), self->lastPresence_}});
    });
}

void LiveConnection::setVisible(bool visible)
{
    visible_ = visible;
    EditorModel* model = model_.data();
    if (!model)
        return;
    if (!visible)
        model->stopFollowing();
    model->sendPresence(std::nullopt);
}

void LiveConnection::peersChanged()
{
    if (!peerFrame_.isActive())
        peerFrame_.start();
}

void LiveConnection::updatePeers()
{
    peerFrame_.stop();
    EditorModel* model = model_.data();
    if (!model)
        return;
    // A participant whose window is hidden has no page and is not listed. The model takes
    // the previews of the shown page from these records.
    QList<QJsonObject> listed;
    for (auto it = peerMap_.cbegin(); it != peerMap_.cend() && listed.size() < kMaxListedPeers; ++it) {
        const QJsonValue page = it->value(QLatin1StringView("page"));
        if (page.isString() && !page.toString().isEmpty())
            listed.append(*it);
    }
    model->setPeers(listed);
}

// Lifecycle and actions ------------------------------------------------------------------------

bool LiveConnection::idle() const { return ready_ && !stopped_ && !offline_ && !inflight_ && model_; }

bool LiveConnection::canHandoff() const
{
    if (!ready_ || stopped_ || offline_ || inflight_)
        return false;
    try {
        const QJsonObject summary = queueSummary();
        return summary.value(QLatin1StringView("pendingCount")).toDouble(-1) == 0
               && summary.value(QLatin1StringView("conflictCount")).toDouble(-1) == 0;
    } catch (const BrevantError&) {
        return false;
    }
}

void LiveConnection::action(const QJsonObject& request)
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    try {
        model->session().liveAction(request);
    } catch (const BrevantError& error) {
        model->setErrorMessage(error.message());
        return;
    }
    localChanged();
}

QCoro::Task<QJsonObject> LiveConnection::api(QString path, QString method, std::optional<QJsonObject> body)
{
    if (!launch_)
        throw BrevantError(QStringLiteral("Open a hosted document."));
    const SharedLaunch launch = *launch_;
    co_return co_await CollaborationAPI::request(
        launch.server, QStringLiteral("documents/") + launch.documentID + QLatin1Char('/') + path, method, token(),
        std::move(body));
}

void LiveConnection::toggleOffline()
{
    if (!offline_) {
        offline_ = true;
        retry_.stop();
        dropSocket();
        ready_ = false;
    } else {
        offline_ = false;
        connectSocket();
    }
    status();
    Q_EMIT changed();
}

void LiveConnection::stop()
{
    stopped_ = true;
    retry_.stop();
    preview_.cancel();
    dropSocket();
    Q_EMIT changed();
}

// Lab ---------------------------------------------------------------------------------------------

void LiveConnection::reset()
{
    EditorModel* model = model_.data();
    if (!model || !model->selection())
        return;
    const QString id = *model->selection();
    QJsonArray keys;
    for (const QString& key : model->document().value(id).toObject().keys())
        keys.append(key);
    action(QJsonObject{{QStringLiteral("reset"), true}, {QStringLiteral("id"), id}, {QStringLiteral("keys"), keys}});
}

QString LiveConnection::source() const
{
    const QString fallback = QStringLiteral("Select an element to inspect its source.");
    EditorModel* model = model_.data();
    if (!model || !model->selection())
        return fallback;
    QJsonObject provenance;
    try {
        const QJsonDocument state = QJsonDocument::fromJson(model->session().liveState());
        provenance = state.object().value(QLatin1StringView("provenance")).toObject();
    } catch (const BrevantError&) {
        return fallback;
    }
    for (const char* key : {"fill", "text", "exposure", "x"}) {
        const QJsonValue record = provenance.value(*model->selection() + QLatin1Char('/') + QLatin1String(key));
        if (!record.isObject())
            continue;
        const QJsonObject object = record.toObject();
        return (flag(object, QLatin1StringView("local")) ? QStringLiteral("Local override")
                                                         : QStringLiteral("Inherited"))
               + QStringLiteral(" · ") + text(object, QLatin1StringView("source"));
    }
    return fallback;
}

} // namespace brevant
