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

#include <QElapsedTimer>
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
// Liveness: a socket quiet this long is pinged, and given up when nothing at all
// arrives within the deadline after the ping; one that has not opened in time, or
// whose edit waits past its deadline (longer for a large edit), is given up too.
// Each is replaced as any dropped socket is, and its edit sent again.
constexpr int kAliveCheckMs = 500;
constexpr int kPingAfterMs = 2000;
constexpr int kPongDeadlineMs = 4000;
constexpr int kOpenDeadlineMs = 10000;
constexpr int kEditDeadlineMs = 10000;
constexpr int kEditBytesPerMs = 128;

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
    connection->m_accountID = accountID;
    return connection;
}

std::shared_ptr<LiveConnection> LiveConnection::forLab(EditorModel* model, const QString& server, const QString& key)
{
    return std::shared_ptr<LiveConnection>(
        new LiveConnection(model, server, key, std::nullopt, std::nullopt, ReplicaCache::labFile()));
}

LiveConnection::LiveConnection(EditorModel* model, QString server, QString key, std::optional<SharedLaunch> launch,
                               std::optional<QJsonObject> seed, QString cache)
    : m_model(model),
      m_server(std::move(server)),
      m_key(std::move(key)),
      m_launch(std::move(launch)),
      m_initialSeed(std::move(seed)),
      m_preview(0.03),
      m_cache(std::move(cache)),
      m_signInRequired([] { WorkspaceModel::shared().requireSignIn(); })
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kReconnectMs);
    connect(&m_retry, &QTimer::timeout, this, &LiveConnection::connectSocket);
    m_alive.setInterval(kAliveCheckMs);
    connect(&m_alive, &QTimer::timeout, this, &LiveConnection::checkAlive);
    m_peerFrame.setSingleShot(true);
    m_peerFrame.setInterval(kPeerFrameMs);
    m_peerFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_peerFrame, &QTimer::timeout, this, &LiveConnection::updatePeers);
    // Previews are those of the page shown, so a page change recomputes them.
    if (model) {
        connect(model, &EditorModel::pageIDChanged, this, &LiveConnection::updatePeers);
        // A local edit of the model this connection serves goes to the cache file and
        // the server.
        connect(&model->session(), &DocumentSession::changed, this, [this](const DocumentSession::Change& change) {
            if (change.origin != DocumentSession::Origin::local || !m_model
                || m_model->live().get() != static_cast<LiveLink*>(this))
                return;
            if (change.operation)
                m_announced.insert(text(*change.operation, QLatin1StringView("id")), *change.operation);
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
    return m_launch ? CollaborationKeys::get(m_launch->server + QStringLiteral("session")) : QString();
}

// Read once per engine state: the cache write after a change reads it with the state, and
// the status, the actor and the handoff check read it again from here.
QJsonObject LiveConnection::queueSummary() const
{
    if (!m_model)
        throw BrevantError(QStringLiteral("Document closed."));
    DocumentSession& session = m_model->session();
    if (!m_queue || m_queue->generation != session.engineGeneration())
        m_queue = QueueReading{session.liveQueue(QString()), std::nullopt, session.engineGeneration()};
    return m_queue->summary;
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
    std::optional<QJsonObject> state = cachedState();
    const bool fromFile = state.has_value();
    if (!fromFile && m_cacheUnreadable && !keepAside())
        return;
    if (!state && m_initialSeed)
        state = seedState(*m_initialSeed);
    if (!configure(state)) {
        // A state the engine cannot take in is kept aside like any damaged copy.
        if (!fromFile || !keepAside())
            return;
        state = m_initialSeed ? std::optional(seedState(*m_initialSeed)) : std::nullopt;
        if (!configure(state))
            return;
    }
    m_hasContent = state
                   && state->value(QLatin1StringView("document")).toObject().contains(QLatin1StringView("project"));
    connectSocket();
    status();
}

std::optional<QJsonObject> LiveConnection::cachedState()
{
    const QString path = m_cache;
    const auto [bytes, present] = ReplicaCache::queue().sync(
        [path] { return std::pair(ReplicaCache::readState(path), ReplicaCache::present(path)); });
    if (bytes) {
        const QJsonDocument parsed = QJsonDocument::fromJson(*bytes);
        if (parsed.isObject())
            return parsed.object();
    }
    // Truncated, zeroed, emptied or replaced by something else: not a missing file.
    m_cacheUnreadable = present;
    return std::nullopt;
}

bool LiveConnection::configure(const std::optional<QJsonObject>& state)
{
    EditorModel* model = m_model.data();
    if (!model)
        return true;
    try {
        DocumentSession& session = model->session();
        session.liveConfigure(state,
                              QStringLiteral("mac-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (state)
            session.liveReceive(QJsonObject{{kType, QStringLiteral("restore")}});
    } catch (const BrevantError& error) {
        model->setErrorMessage(error.message());
        return false;
    }
    return true;
}

bool LiveConnection::keepAside()
{
    // Its queued edits stay on the disk for the user, out of the way of the next write,
    // and the document goes on from the server's snapshot. A copy that cannot be moved
    // stays where it is, and nothing is written over it.
    const QString path = m_cache;
    const std::optional<QString> kept = ReplicaCache::queue().sync([path] { return ReplicaCache::setAside(path); });
    m_cacheUnreadable = false;
    if (EditorModel* model = m_model.data())
        model->setErrorMessage(kept ? QStringLiteral("The offline copy of this document could not be read; it was kept "
                                                     "as %1 and the document continues from the server.")
                                          .arg(*kept)
                                    : QStringLiteral("The offline copy of this document could not be read."));
    return kept.has_value();
}

// The socket ------------------------------------------------------------------------------

void LiveConnection::dropSocket()
{
    if (!m_socket)
        return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();
}

void LiveConnection::connectSocket()
{
    if (m_offline || m_stopped || !m_model)
        return;
    m_ready = false;
    m_inflight.reset();
    const std::optional<QUrl> url = socketURL(m_server, hosted());
    if (!url) {
        m_stopped = true;
        m_model->setErrorMessage(QStringLiteral("This server address cannot be used for live editing."));
        status();
        return;
    }
    // The previous socket says goodbye and is heard no more.
    dropSocket();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setSslConfiguration(CollaborationAPI::sslConfiguration());
    m_socket = socket;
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
    watch(socket);
    status();
}

void LiveConnection::watch(QWebSocket* socket)
{
    m_opened.start();
    m_heard.start();
    m_pinged.invalidate();
    m_inflightSent.invalidate();
    const auto heard = [this, socket] {
        if (socket == m_socket) {
            m_heard.start();
            m_pinged.invalidate();
        }
    };
    connect(socket, &QWebSocket::connected, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    // The server sends each message as one frame, and the answer to a ping waits
    // behind it: the bytes of a large snapshot count as they arrive.
    if (auto* transport = socket->findChild<QAbstractSocket*>()) {
        connect(transport, &QIODevice::readyRead, this, heard);
    } else {
        connect(socket, &QWebSocket::binaryFrameReceived, this, heard);
        connect(socket, &QWebSocket::textFrameReceived, this, heard);
    }
    m_alive.start();
}

void LiveConnection::checkAlive()
{
    QWebSocket* socket = m_socket;
    if (!socket) {
        m_alive.stop();
        return;
    }
    bool dead = false;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        dead = m_opened.elapsed() > kOpenDeadlineMs;
    } else if (m_inflight && m_inflightSent.isValid() && m_inflightSent.elapsed() > m_inflightDeadline) {
        dead = true;
    } else if (m_pinged.isValid()) {
        dead = m_pinged.elapsed() > kPongDeadlineMs;
    } else if (m_heard.elapsed() >= kPingAfterMs) {
        m_pinged.start();
        socket->ping();
    }
    if (!dead)
        return;
    // A closing handshake would wait for an answer on the dead path as well.
    socket->abort();
    failed(socket);
}

void LiveConnection::opened()
{
    QJsonObject hello{
        {kType, QStringLiteral("hello")},
        {QStringLiteral("key"), m_key},
        {QStringLiteral("platform"), QStringLiteral("mac")},
        {QStringLiteral("name"), displayName(m_launch ? std::optional(m_accountID) : std::nullopt)},
    };
    try {
        hello.insert(QStringLiteral("actor"), text(queueSummary(), QLatin1StringView("actor")));
    } catch (const BrevantError&) {
        hello.insert(QStringLiteral("actor"), QStringLiteral("mac"));
    }
    if (m_launch) {
        hello.insert(QStringLiteral("doc"), m_launch->documentID);
        hello.insert(QStringLiteral("token"), token());
    }
    send(hello);
}

qsizetype LiveConnection::send(const QJsonObject& frame)
{
    if (!m_socket)
        return 0;
    const QByteArray bytes = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    if (m_socket->sendBinaryMessage(bytes) != bytes.size()) {
        // A failed send ends the socket; its end reconnects.
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        return 0;
    }
    Q_EMIT sent(frame);
    return bytes.size();
}

void LiveConnection::message(QWebSocket* socket, const QByteArray& bytes)
{
    if (socket != m_socket || m_stopped || !m_model)
        return;
    if (!take(bytes))
        failed(socket);
}

bool LiveConnection::take(const QByteArray& bytes)
{
    if (m_stopped || !m_model)
        return true;
    // Frames wait behind a large one on its way in, so that they are taken in order.
    if (m_taking) {
        m_waiting.append({m_socket, bytes});
        return true;
    }
    if (bytes.size() >= kLargeFrameBytes) {
        takeLarge(bytes);
        return true;
    }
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
    if (socket != m_socket || !m_model || m_stopped)
        return;
    const int code = socket->closeCode();
    const QString reason = socket->closeReason();
    // This socket is finished: nothing more is heard from it.
    m_socket = nullptr;
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();

    m_ready = false;
    m_peerMap.clear();
    updatePeers();
    status();
    if (code == kCloseSignIn) {
        if (m_signInRequired)
            m_signInRequired();
    } else if (code == kCloseNoAccess) {
        m_stopped = true;
        m_role = QStringLiteral("viewer");
        if (const std::shared_ptr<CommentStore>& comments = m_model->comments())
            comments->stopPlacing();
        Q_EMIT m_model->willChange();
        m_model->setCollaborationStatus(QStringLiteral("Access expired or revoked · changes retained"));
        m_model->setErrorMessage(
            QStringLiteral("Return to the workspace to sign in, or ask the owner for a new link."));
    } else if (code == kCloseBusy && !m_offline) {
        // A busy server is asked again later each time, every client at a moment of
        // its own, and says why meanwhile.
        m_busyRefusals = std::min(m_busyRefusals + 1, 6);
        const double spread = 0.75 + 0.5 * QRandomGenerator::global()->generateDouble();
        m_retry.start(int(std::min(kReconnectMs << m_busyRefusals, kMaxReconnectMs) * spread));
        if (!reason.isEmpty()) {
            m_busyMessage = reason;
            m_model->setErrorMessage(reason);
        }
    } else if (!m_offline) {
        m_retry.start(kReconnectMs);
    }
    Q_EMIT changed();
}

// Frames from the server -----------------------------------------------------------------

void LiveConnection::receive(const QJsonObject& frame, const QByteArray& bytes, const JsonWithout& split)
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    const QString type = text(frame, QLatin1StringView("type"));
    if (type == u"snapshot" || type == u"committed" || type == u"conflict" || type == u"rejected") {
        try {
            model->session().liveReceiveText(bytes, split);
        } catch (const BrevantError& error) {
            if (type != u"snapshot" || !refusedForGood(error.message()))
                throw;
            return;
        }
        taken(frame, type, split.rest);
    } else if (type == u"comment") {
        const QJsonValue thread = frame.value(QLatin1StringView("thread"));
        if (const std::shared_ptr<CommentStore>& comments = model->comments(); comments && thread.isObject())
            comments->receive(thread.toObject());
    } else if (type == u"comment-read") {
        // A version is a whole number from 1 to 2^53; anything else is no mark.
        const QJsonValue version = frame.value(QLatin1StringView("version"));
        const double number = version.toDouble(0);
        const QJsonValue id = frame.value(QLatin1StringView("id"));
        const std::shared_ptr<CommentStore>& comments = model->comments();
        if (comments && id.isString() && version.isDouble() && number >= 1 && number <= 9007199254740992.0
            && std::floor(number) == number)
            comments->raiseRead(id.toString(), static_cast<qint64>(number));
    } else if (type == u"branch-status") {
        Q_EMIT model->willChange();
        m_role = QStringLiteral("viewer");
        model->setCollaborationStatus(QStringLiteral("Branch ") + text(frame, QLatin1StringView("status")));
    } else if (type == u"presence" && frame.value(QLatin1StringView("peer")).isObject()) {
        const QJsonObject record = frame.value(QLatin1StringView("peer")).toObject();
        const QString id = text(record, QLatin1StringView("id"));
        if (id != m_peerID) {
            m_peerMap.insert(id, record);
            peersChanged();
        }
    } else if (type == u"leave") {
        if (m_peerMap.remove(text(frame, QLatin1StringView("peerID"))))
            peersChanged();
    } else if (type == u"error") {
        m_stopped = true;
        m_ready = false;
        model->setErrorMessage(text(frame, QLatin1StringView("error")));
        dropSocket();
        status();
        Q_EMIT changed();
    } else {
        // Other types are newer than us.
        status();
    }
}

// The engine's sentence for values nested too deeply ("core.js"): a frame that is only
// broken is refused as any other, and the connection goes on.
bool LiveConnection::refusedForGood(const QString& message)
{
    EditorModel* model = m_model.data();
    if (!model || message != QLatin1StringView("The change holds values nested too deeply."))
        return false;
    // Every connection would bring the same snapshot again: the document stays as it is
    // and the engine's refusal is shown once.
    m_stopped = true;
    m_ready = false;
    model->setErrorMessage(message);
    dropSocket();
    status();
    Q_EMIT changed();
    return true;
}

void LiveConnection::taken(const QJsonObject& frame, const QString& type, const QByteArray& frameText)
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    if (m_inflight && *m_inflight == text(frame, QLatin1StringView("id")))
        m_inflight.reset();
    if (type == u"snapshot") {
        m_ready = true;
        m_busyRefusals = 0;
        if (m_busyMessage && model->errorMessage() == m_busyMessage)
            model->setErrorMessage(std::nullopt);
        m_busyMessage.reset();
        m_hasContent = true;
        Q_EMIT model->willChange();
        m_role = text(frame, QLatin1StringView("role"), QStringLiteral("editor"));
        m_peerID = text(frame, QLatin1StringView("peerID"), actor());
        m_selfPeer = frame.value(QLatin1StringView("self")).toObject();
        m_peerMap.clear();
        for (const QJsonValue& value : frame.value(QLatin1StringView("peers")).toArray()) {
            const QJsonObject record = value.toObject();
            const QString id = text(record, QLatin1StringView("id"));
            // This participant is nobody's collaborator, least of all its own.
            if (id != m_peerID)
                m_peerMap.insert(id, record);
        }
        updatePeers();
        model->sendPresence(std::nullopt);
        // Whether taken at once or in steps, the comments follow the document they are on.
        if (const std::shared_ptr<CommentStore>& comments = model->comments()) {
            if (frameText.isEmpty())
                comments->snapshot(frame);
            else
                comments->snapshot(frame, frameText);
        }
    }
    localChanged();
    status();
    // A link's page and selection wait for the document they name.
    if (type == u"snapshot" && m_model)
        applyPendingHandoff(*model);
    Q_EMIT changed();
}

// Large frames -------------------------------------------------------------------------------

namespace {

// Reads large frames off the main thread, for every connection.
SerialQueue& frameQueue()
{
    static SerialQueue queue(QStringLiteral("com.brevant.live-frames"));
    return queue;
}

// What one turn of the event loop gives to reading the base's chunks.
constexpr qint64 kStepTurnNs = 8'000'000;

} // namespace

// What the worker reads of a large frame: the frame without its document, and where the
// document's runs of nodes lie.
struct LiveConnection::LargeFrame {
    QByteArray bytes;
    std::optional<JsonWithout> split;
    QJsonObject frame;
    std::optional<SnapshotRuns> runs;
};

void LiveConnection::takeLarge(const QByteArray& bytes)
{
    m_taking = true;
    m_takingSocket = m_socket;
    frameQueue().async(
        [bytes] {
            LargeFrame read;
            read.bytes = bytes;
            read.split = jsonWithoutDocument(bytes);
            if (!read.split)
                return read;
            QJsonParseError error{};
            const QJsonDocument parsed = QJsonDocument::fromJson(read.split->rest, &error);
            if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
                read.split.reset();
                return read;
            }
            read.frame = parsed.object();
            if (read.frame.value(QLatin1StringView("type")) == QLatin1StringView("snapshot"))
                read.runs = snapshotRuns(bytes, *read.split);
            return read;
        },
        this, [this](LargeFrame read) { largeRead(std::move(read)); });
}

void LiveConnection::largeRead(LargeFrame read)
{
    EditorModel* model = m_model.data();
    if (m_stopped || !model) {
        largeTaken(true);
        return;
    }
    if (!read.split) {
        largeTaken(false);
        return;
    }
    if (read.runs) {
        setArrival(std::pair<qint64, qint64>{0, read.runs->bytes});
        const QJsonObject frame = read.frame;
        const QByteArray frameText = read.split->rest;
        QPointer<LiveConnection> self(this);
        try {
            const bool stepped = model->session().liveReceiveSnapshot(
                read.bytes, *read.split, std::move(*read.runs),
                [self](qsizetype done, qsizetype total) {
                    if (self)
                        self->setArrival(std::pair<qint64, qint64>{done, total});
                },
                [self, frame, frameText](const std::optional<QString>& failure) {
                    if (!self)
                        return;
                    if (failure) {
                        self->largeTaken(self->refusedForGood(*failure));
                        return;
                    }
                    // The cache file's copy of the new base is read in steps too; the
                    // write after the snapshot then finds it read.
                    self->readBaseInSteps([self, frame, frameText] {
                        if (!self)
                            return;
                        if (!self->m_stopped)
                            self->taken(frame, QStringLiteral("snapshot"), frameText);
                        self->largeTaken(true);
                    });
                });
            if (stepped)
                return;
        } catch (const BrevantError& error) {
            largeTaken(refusedForGood(error.message()));
            return;
        }
    }
    // Any other large frame is taken in at once, as a small one.
    bool accepted = true;
    try {
        receive(read.frame, read.bytes, *read.split);
    } catch (const BrevantError&) {
        accepted = false;
    }
    largeTaken(accepted);
}

void LiveConnection::largeTaken(bool accepted)
{
    m_taking = false;
    setArrival(std::nullopt);
    QWebSocket* from = std::exchange(m_takingSocket, nullptr);
    if (!accepted) {
        // Refused as the socket's own frame would be: it ends, and what came after it with it.
        m_waiting.removeIf([from](const auto& waiting) { return waiting.first == from; });
        Q_EMIT refused();
        if (from && from == m_socket)
            failed(from);
    }
    while (!m_taking && !m_waiting.isEmpty()) {
        const auto [socket, bytes] = m_waiting.takeFirst();
        if (socket != m_socket)
            continue; // its socket ended
        if (!take(bytes)) {
            m_waiting.removeIf([socket](const auto& waiting) { return waiting.first == socket; });
            Q_EMIT refused();
            if (socket)
                failed(socket);
        }
    }
}

// The texts of the base's chunks as the cache write keeps them (localChanged), read a few
// at a time between turns of the event loop; when they cannot be read so, that write reads
// them again at once.
void LiveConnection::readBaseInSteps(std::function<void()> then)
{
    EditorModel* model = m_model.data();
    if (!model || m_stopped) {
        then();
        return;
    }
    qint64 version = -1;
    qsizetype count = -1;
    try {
        const QList<QByteArray> parts = model->session().liveCacheParts(m_baseVersion).split('\n');
        bool ok = parts.size() == 5;
        if (ok)
            version = parts[1].toLongLong(&ok);
        if (ok)
            count = parts[4].toLongLong(&ok);
        if (!ok || count < 0) {
            then();
            return;
        }
    } catch (const BrevantError&) {
        then();
        return;
    }
    m_baseVersion = -1; // until every chunk is in
    m_baseChunks.resize(count);
    stepBase(version, std::move(then));
}

void LiveConnection::stepBase(qint64 version, std::function<void()> then)
{
    EditorModel* model = m_model.data();
    if (!model || m_stopped) {
        then();
        return;
    }
    QElapsedTimer turn;
    turn.start();
    while (turn.nsecsElapsed() < kStepTurnNs) {
        std::optional<QByteArray> piece;
        try {
            piece = model->session().liveBaseChunk();
        } catch (const BrevantError&) {
        }
        const qsizetype line = piece ? piece->indexOf('\n') : -1;
        if (piece && piece->isEmpty()) {
            m_baseVersion = version;
            then();
            return;
        }
        bool numbered = false;
        const qsizetype index = line < 0 ? -1 : piece->left(line).toLongLong(&numbered);
        if (!numbered || index < 0 || index >= m_baseChunks.size()) {
            then(); // the write reads the base again
            return;
        }
        m_baseChunks[index] = piece->mid(line + 1);
        m_changedChunks.insert(index);
    }
    QTimer::singleShot(0, this,
                       [this, version, then = std::move(then)]() mutable { stepBase(version, std::move(then)); });
}

void LiveConnection::setArrival(std::optional<std::pair<qint64, qint64>> arrival)
{
    if (m_arrival == arrival)
        return;
    m_arrival = arrival;
    Q_EMIT arrivalChanged();
}

// Status ------------------------------------------------------------------------------------

void LiveConnection::status()
{
    EditorModel* model = m_model.data();
    // The queue is read from the engine, which would first finish a snapshot on its way in:
    // the line waits for its end.
    if (!model || model->session().receivingSnapshot())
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
    if (m_stopped)
        line = QStringLiteral("Connection stopped · changes retained");
    else if (conflicts >= 1)
        line = QStringLiteral("%1 edits need review").arg(conflicts);
    else if (m_offline)
        line = queued();
    else if (m_ready && pending >= 1)
        line = QStringLiteral("Saving changes…");
    else if (m_ready && m_role == u"commenter")
        line = QStringLiteral("Client review · Can comment");
    else if (m_ready && m_role == u"viewer")
        line = QStringLiteral("View only · Live");
    else if (m_ready)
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
    EditorModel* model = m_model.data();
    if (m_stopped || !model)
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
        const QList<QByteArray> parts = session.liveCacheParts(m_baseVersion).split('\n');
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
            m_baseVersion = -1; // until every changed chunk is in
            m_baseChunks.resize(count);
            const bool read = session.liveBaseChunks([&](const QByteArray& piece) {
                const qsizetype line = piece.indexOf('\n');
                bool numbered = false;
                const qsizetype index = line < 0 ? -1 : piece.left(line).toLongLong(&numbered);
                if (!numbered || index < 0 || index >= count)
                    return false;
                m_baseChunks[index] = piece.mid(line + 1);
                m_changedChunks.insert(index);
                return true;
            });
            if (!read)
                throw BrevantError(invalid);
        } else if (version != m_baseVersion) {
            throw BrevantError(invalid);
        }
        m_baseVersion = version;
        QStringList pending;
        for (const QJsonValue& id : queue.object().value(QLatin1StringView("ids")).toArray())
            pending.append(id.toString());
        ids = QSet<QString>(pending.begin(), pending.end());
        m_queue = QueueReading{queue.object(), pending, session.engineGeneration()};
        // An announced edit that left the queue (sent and committed, or withdrawn) is
        // never sent again.
        for (auto it = m_announced.begin(); it != m_announced.end();)
            it = ids.contains(it.key()) ? std::next(it) : m_announced.erase(it);
    } catch (const BrevantError& error) {
        m_baseVersion = -1;
        model->setErrorMessage(error.message());
        return;
    }
    // Only what changed goes to the disk before the edit is sent: the cache's journal
    // takes the texts around the base and the changed chunks.
    QList<qsizetype> changed;
    changed.reserve(m_changedChunks.size());
    for (const qsizetype index : std::as_const(m_changedChunks))
        if (index < m_baseChunks.size())
            changed.append(index);
    m_changedChunks.clear();
    m_writer.write(before, after, m_baseChunks, changed, this, [this, ids = std::move(ids)](bool written) {
        if (!written) {
            if (m_model)
                m_model->setErrorMessage(
                    QStringLiteral("Offline recovery could not be saved. Keep this window open and export a copy."));
            return;
        }
        m_savedIDs = ids;
        flush();
    });
    status();
}

void LiveConnection::flush()
{
    if (m_stopped || !m_ready || m_offline || m_inflight || !m_model)
        return;
    // The first queued edit as the session announced it, while the queue read with the
    // last write still stands; else as the engine's queue hands it over.
    DocumentSession& session = m_model->session();
    QJsonObject operation;
    if (m_queue && m_queue->pending && m_queue->generation == session.engineGeneration()) {
        if (m_queue->pending->isEmpty())
            return;
        operation = m_announced.value(m_queue->pending->first());
    }
    if (operation.isEmpty()) {
        try {
            operation = session.liveQueue(QStringLiteral("first")).value(QLatin1StringView("operation")).toObject();
        } catch (const BrevantError&) {
            return;
        }
    }
    const QString id = text(operation, QLatin1StringView("id"));
    if (operation.isEmpty() || !m_savedIDs.contains(id))
        return;
    m_inflight = id;
    const qsizetype bytes = send(QJsonObject{{kType, QStringLiteral("edit")}, {QStringLiteral("op"), operation}});
    m_inflightSent.start();
    m_inflightDeadline = kEditDeadlineMs + bytes / kEditBytesPerMs;
    status();
}

// Presence -------------------------------------------------------------------------------------

void LiveConnection::presence(const QJsonObject& partial)
{
    QJsonObject update = partial;
    if (!m_visible)
        for (const char* key : {"page", "viewport", "following", "cursor", "preview"})
            update.insert(QLatin1String(key), QJsonValue::Null);
    const bool clearsPreview = update.value(QLatin1StringView("preview")).isNull()
                               && update.contains(QLatin1StringView("preview"))
                               && m_lastPresence.value(QLatin1StringView("preview")).isObject();
    const QJsonValue page = update.value(QLatin1StringView("page"));
    if (page.isString() && page.toString() != text(m_lastPresence, QLatin1StringView("page"))
        && !update.contains(QLatin1StringView("cursor")))
        update.insert(QStringLiteral("cursor"), QJsonValue::Null);
    for (auto it = update.constBegin(); it != update.constEnd(); ++it)
        m_lastPresence.insert(it.key(), *it);
    QPointer<LiveConnection> self(this);
    m_preview.submit(clearsPreview || !m_visible, [self] {
        if (self && self->m_ready && !self->m_offline && !self->m_stopped)
            self->send(
                QJsonObject{{kType, QStringLiteral("preview")}, {QStringLiteral("presence"), self->m_lastPresence}});
    });
}

void LiveConnection::setVisible(bool visible)
{
    m_visible = visible;
    EditorModel* model = m_model.data();
    if (!model)
        return;
    if (!visible)
        model->stopFollowing();
    model->sendPresence(std::nullopt);
}

void LiveConnection::peersChanged()
{
    if (!m_peerFrame.isActive())
        m_peerFrame.start();
}

void LiveConnection::updatePeers()
{
    m_peerFrame.stop();
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // A participant whose window is hidden has no page and is not listed. The model takes
    // the previews of the shown page from these records.
    QList<QJsonObject> listed;
    for (auto it = m_peerMap.cbegin(); it != m_peerMap.cend() && listed.size() < kMaxListedPeers; ++it) {
        const QJsonValue page = it->value(QLatin1StringView("page"));
        if (page.isString() && !page.toString().isEmpty())
            listed.append(*it);
    }
    model->setPeers(listed);
}

// Lifecycle and actions ------------------------------------------------------------------------

bool LiveConnection::idle() const { return m_ready && !m_stopped && !m_offline && !m_inflight && m_model; }

bool LiveConnection::canHandoff() const
{
    if (!m_ready || m_stopped || m_offline || m_inflight)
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
    EditorModel* model = m_model.data();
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
    if (!m_launch)
        throw BrevantError(QStringLiteral("Open a hosted document."));
    const SharedLaunch launch = *m_launch;
    co_return co_await CollaborationAPI::request(
        launch.server, QStringLiteral("documents/") + launch.documentID + QLatin1Char('/') + path, method, token(),
        std::move(body));
}

QCoro::Task<CollaborationAPI::TextReply> LiveConnection::apiText(QString path, QString key)
{
    if (!m_launch)
        throw BrevantError(QStringLiteral("Open a hosted document."));
    const SharedLaunch launch = *m_launch;
    co_return co_await CollaborationAPI::requestText(
        launch.server, QStringLiteral("documents/") + launch.documentID + QLatin1Char('/') + path,
        QStringLiteral("GET"), token(), std::nullopt, std::move(key));
}

void LiveConnection::toggleOffline()
{
    if (!m_offline) {
        m_offline = true;
        m_retry.stop();
        dropSocket();
        m_ready = false;
    } else {
        m_offline = false;
        connectSocket();
    }
    status();
    Q_EMIT changed();
}

void LiveConnection::stop()
{
    m_stopped = true;
    m_retry.stop();
    m_preview.cancel();
    dropSocket();
    Q_EMIT changed();
}

// Lab ---------------------------------------------------------------------------------------------

void LiveConnection::reset()
{
    EditorModel* model = m_model.data();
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
    EditorModel* model = m_model.data();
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
