#include "server/LiveHub.h"

#include "server/ConflictRule.h"
#include "server/RequestLimits.h"
#include "server/Secrets.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace brevant::server {

namespace {

constexpr int kCloseSignIn = 4001;
constexpr int kCloseNoAccess = 4003;
constexpr int kCloseTryAgainLater = 1013;
constexpr int kCloseServerError = 1011;
constexpr int kMaxPreviewItems = 256;
constexpr qsizetype kMaxPreviewBytes = 1024 * 1024;
constexpr qsizetype kMaxIdLength = 200;
constexpr qsizetype kMaxNameLength = 80;
constexpr qsizetype kMaxPresenceBytes = 64 * 1024; // without the preview
constexpr int kHelloTimeoutMs = 30000;

const QString kType = QStringLiteral("type");

bool canEdit(const QString& role) { return role == QStringLiteral("owner") || role == QStringLiteral("editor"); }

QString colorFor(const QString& userId)
{
    static const char* const palette[] = {"#e5484d", "#f76b15", "#ffc53d", "#30a46c", "#12a594",
                                          "#0090ff", "#3e63dd", "#8e4ec6", "#d6409f", "#978365"};
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(palette[static_cast<unsigned char>(digest[0]) % 10]);
}

void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

bool isId(const QJsonValue& value)
{
    // No NUL: PostgreSQL cannot store it, so neither database is given one.
    return value.isString() && !value.toString().isEmpty() && value.toString().size() <= kMaxIdLength
           && !value.toString().contains(QChar(0));
}

qsizetype compactSize(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).size();
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).size();
    return value.toString().size();
}

// A preview others may display: at most kMaxPreviewItems items, bounded in size.
QJsonValue boundedPreview(const QJsonValue& preview)
{
    if (!preview.isObject())
        return QJsonValue::Null;
    QJsonObject object = preview.toObject();
    const QJsonValue items = object.value(QStringLiteral("items"));
    if (items.isArray() && items.toArray().size() > kMaxPreviewItems) {
        QJsonArray kept;
        const QJsonArray all = items.toArray();
        for (qsizetype i = 0; i < kMaxPreviewItems; ++i)
            kept.append(all[i]);
        object.insert(QStringLiteral("items"), kept);
    }
    if (compactSize(object) > kMaxPreviewBytes)
        return QJsonValue::Null;
    return object;
}

} // namespace

LiveHub::LiveHub(Storage& storage, QObject* parent) : QObject(parent), storage_(storage) { }

LiveHub::~LiveHub()
{
    flush();
    for (auto& [socket, participant] : participants_) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

void LiveHub::accept(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket* socket = owned.release();
    socket->setParent(nullptr);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    auto participant = std::make_unique<Participant>();
    participant->socket = socket;
    Participant* raw = participant.get();
    participants_.emplace(socket, std::move(participant));
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, raw](const QByteArray& message) { receive(*raw, message); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, raw](const QString& message) { receive(*raw, message.toUtf8()); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { leave(socket); });
    // A socket that never says hello does not hold a connection for long.
    QTimer::singleShot(kHelloTimeoutMs, socket, [this, socket] {
        auto found = participants_.find(socket);
        if (found != participants_.end() && !found->second->joined)
            fail(*found->second, QStringLiteral("The live connection did not begin with hello."));
    });
}

void LiveHub::receive(Participant& participant, const QByteArray& message)
{
    if (!jsonDepthWithin(message)) {
        fail(participant, QStringLiteral("A message was nested too deeply."));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject()) {
        fail(participant, QStringLiteral("The live connection received a message it cannot read."));
        return;
    }
    const QJsonObject frame = document.object();
    const QString type = frame.value(kType).toString();
    if (!participant.joined) {
        if (type == QStringLiteral("hello"))
            hello(participant, frame);
        else
            fail(participant, QStringLiteral("The live connection must begin with hello."));
    } else if (type == QStringLiteral("edit")) {
        edit(participant, frame);
    } else if (type == QStringLiteral("preview")) {
        preview(participant, frame);
    }
    // Other frame types are ignored, so newer clients can talk to this server.
}

void LiveHub::hello(Participant& participant, const QJsonObject& frame)
{
    const bool reachable = storage_.available();
    const auto session = reachable ? storage_.sessionForToken(frame.value(QStringLiteral("token")).toString())
                                   : std::nullopt;
    if (!reachable || (!session && !storage_.available())) {
        // Not the client's fault: it connects again, still signed in.
        participant.socket->close(QWebSocketProtocol::CloseCode(kCloseTryAgainLater),
                                  QStringLiteral("The workspace's database cannot be reached right now."));
        return;
    }
    if (!session) {
        participant.socket->close(QWebSocketProtocol::CloseCode(kCloseSignIn), QStringLiteral("Sign in again."));
        return;
    }
    const QString documentId = frame.value(QStringLiteral("doc")).toString().toLower();
    const QString role = isUuid(documentId) ? storage_.role(documentId, session->userId) : QString();
    if (role.isEmpty()) {
        participant.socket->close(QWebSocketProtocol::CloseCode(kCloseNoAccess),
                                  QStringLiteral("No access to this document."));
        return;
    }
    auto user = storage_.user(session->userId);
    participant.joined = true;
    participant.userId = session->userId;
    participant.sessionId = session->id;
    participant.documentId = documentId;
    participant.peerId = randomId();
    participant.actor =
        session->userId + QLatin1Char('/') + frame.value(QStringLiteral("actor")).toString().left(kMaxIdLength);
    participant.name = frame.value(QStringLiteral("name")).toString().trimmed().left(kMaxNameLength);
    if (participant.name.isEmpty() && user)
        participant.name = user->name;
    participant.platform = frame.value(QStringLiteral("platform")).toString().left(40);
    participant.role = role;
    participant.color = colorFor(session->userId);

    if (auto open = documents_.find(documentId); open != documents_.end() && !open->second->pending.isEmpty()) {
        // The snapshot shows only what is stored.
        flush();
    }
    auto& slot = documents_[documentId];
    if (!slot) {
        slot = std::make_unique<Document>();
        slot->state = storage_.loadReplica(documentId);
    }
    slot->participants.append(&participant);
    participant.socket->sendBinaryMessage(snapshotBytes(participant, *slot));
    broadcast(*slot, &participant,
              {{kType, QStringLiteral("presence")}, {QStringLiteral("peer"), peerRecord(participant)}});
}

QJsonObject LiveHub::peerRecord(const Participant& participant) const
{
    QJsonObject record = participant.presence;
    record.insert(QStringLiteral("id"), participant.peerId);
    record.insert(QStringLiteral("name"), participant.name);
    record.insert(QStringLiteral("color"), participant.color);
    record.insert(QStringLiteral("platform"), participant.platform);
    record.insert(QStringLiteral("role"), participant.role);
    record.insert(QStringLiteral("guest"), false);
    return record;
}

QJsonObject LiveHub::snapshot(const Participant& participant, const Document& document)
{
    QJsonArray peers;
    for (const Participant* other : document.participants) {
        if (other != &participant)
            peers.append(peerRecord(*other));
    }
    QJsonArray applied;
    for (auto it = document.state.ops.begin(); it != document.state.ops.end(); ++it) {
        if (it.value().actor == participant.actor)
            applied.append(it.value().op.value(QStringLiteral("id")));
    }
    QJsonArray members;
    for (const User& member : storage_.members(participant.documentId))
        members.append(QJsonObject{{QStringLiteral("id"), member.id}, {QStringLiteral("name"), member.name}});
    const bool canComment = participant.role != QStringLiteral("viewer");
    return {
        {kType, QStringLiteral("snapshot")},
        {QStringLiteral("role"), participant.role},
        {QStringLiteral("peerID"), participant.peerId},
        {QStringLiteral("self"), peerRecord(participant)},
        {QStringLiteral("peers"), peers},
        {QStringLiteral("comments"), QJsonArray()},
        {QStringLiteral("commentUserID"), participant.userId},
        {QStringLiteral("commentReads"), QJsonObject()},
        {QStringLiteral("canComment"), canComment},
        {QStringLiteral("members"), members},
        {QStringLiteral("revision"), document.state.revision},
        {QStringLiteral("applied"), applied},
    };
}

QByteArray LiveHub::snapshotBytes(const Participant& participant, const Document& document)
{
    // The node table is spliced in from the nodes' stored text, so a large document
    // is neither parsed nor serialized again for each participant.
    QByteArray bytes = QJsonDocument(snapshot(participant, document)).toJson(QJsonDocument::Compact);
    bytes.chop(1);
    qsizetype size = bytes.size() + 16;
    for (auto it = document.state.nodes.begin(); it != document.state.nodes.end(); ++it)
        size += it.key().size() * 2 + it.value().size() + 4;
    bytes.reserve(size);
    bytes += ",\"document\":{";
    bool first = true;
    for (auto it = document.state.nodes.begin(); it != document.state.nodes.end(); ++it) {
        if (!first)
            bytes += ',';
        first = false;
        appendJsonString(bytes, it.key());
        bytes += ':';
        bytes += it.value();
    }
    bytes += "}}";
    return bytes;
}

void LiveHub::edit(Participant& participant, const QJsonObject& frame)
{
    auto found = documents_.find(participant.documentId);
    if (found == documents_.end())
        return;
    Document& document = *found->second;
    ReplicaState& state = document.state;
    const QJsonObject op = frame.value(QStringLiteral("op")).toObject();
    const QJsonValue idValue = op.value(QStringLiteral("id"));
    const QString id = idValue.toString();
    auto answer = [&](const QString& type, QJsonObject extra) {
        extra.insert(kType, type);
        extra.insert(QStringLiteral("id"), id);
        reply(document, participant, extra);
    };
    auto reject = [&](const QString& reason) {
        answer(QStringLiteral("rejected"), {{QStringLiteral("reason"), reason}});
    };

    if (!isId(idValue)) {
        reject(QStringLiteral("This edit has no valid id."));
        return;
    }
    const QJsonValue opActor = op.value(QStringLiteral("actor"));
    if (opActor.toString().contains(QChar(0)) || participant.actor.contains(QChar(0))) {
        reject(QStringLiteral("This edit's actor is not one the server accepts."));
        return;
    }
    // Ids are unique per sender: another account's op with this id is not this one.
    const QString sender = opSender(participant.userId, op);
    if (auto committed = state.ops.find(writeKey(sender, id)); committed != state.ops.end()) {
        // A re-sent op: answered again, applied once.
        answer(QStringLiteral("committed"), {{QStringLiteral("op"), committed->op},
                                             {QStringLiteral("actor"), committed->op.value(QStringLiteral("actor"))},
                                             {QStringLiteral("revision"), committed->revision}});
        return;
    }
    participant.role = storage_.role(participant.documentId, participant.userId);
    if (!canEdit(participant.role)) {
        reject(QStringLiteral("You can view this document but not edit it."));
        return;
    }
    const QJsonValue baseValue = op.value(QStringLiteral("base"));
    const double baseNumber = baseValue.toDouble(-1);
    const QJsonValue changesValue = op.value(QStringLiteral("changes"));
    if (!baseValue.isDouble() || baseNumber != static_cast<double>(static_cast<qint64>(baseNumber))
        || !changesValue.isArray() || changesValue.toArray().isEmpty()) {
        reject(QStringLiteral("This edit is not in a form the server accepts."));
        return;
    }
    const qint64 base = static_cast<qint64>(baseNumber);
    const QJsonArray changes = changesValue.toArray();
    QList<std::pair<QString, QString>> keys;
    QList<std::optional<KeyWrite>> lastWrites;
    for (const QJsonValue& changeValue : changes) {
        const QJsonObject change = changeValue.toObject();
        if (!changeValue.isObject() || !isId(change.value(QStringLiteral("id")))
            || !isId(change.value(QStringLiteral("key")))) {
            reject(QStringLiteral("This edit is not in a form the server accepts."));
            return;
        }
        const QString node = change.value(QStringLiteral("id")).toString();
        const QString key = change.value(QStringLiteral("key")).toString();
        keys.append({node, key});
        auto write = state.writes.find(writeKey(node, key));
        lastWrites.append(write == state.writes.end() ? std::nullopt : std::optional<KeyWrite>(*write));
    }

    switch (judgeEdit(base, state.revision, participant.actor, lastWrites)) {
    case EditVerdict::Reject: reject(QStringLiteral("This edit names a revision the document does not have.")); return;
    case EditVerdict::Conflict: {
        QJsonArray conflicting;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const auto& write = lastWrites[i];
            if (write && write->revision > base && write->actor != participant.actor) {
                conflicting.append(
                    QJsonObject{{QStringLiteral("id"), keys[i].first}, {QStringLiteral("key"), keys[i].second}});
            }
        }
        answer(QStringLiteral("conflict"),
               {{QStringLiteral("revision"), state.revision}, {QStringLiteral("keys"), conflicting}});
        return;
    }
    case EditVerdict::Commit: break;
    }

    // Apply to copies of the touched nodes; the state changes only once stored.
    QHash<QString, QJsonObject> changed;
    for (const QJsonValue& changeValue : changes) {
        const QJsonObject change = changeValue.toObject();
        const QString node = change.value(QStringLiteral("id")).toString();
        auto slot = changed.find(node);
        if (slot == changed.end()) {
            auto existing = state.nodes.find(node);
            slot = changed.insert(node, existing == state.nodes.end() ? QJsonObject()
                                                                      : QJsonDocument::fromJson(*existing).object());
        }
        const QString key = change.value(QStringLiteral("key")).toString();
        if (change.contains(QStringLiteral("value")))
            slot->insert(key, change.value(QStringLiteral("value")));
        else
            slot->remove(key);
    }
    QHash<QString, std::optional<QByteArray>> touched;
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        touched.insert(it.key(), it->isEmpty()
                                     ? std::nullopt
                                     : std::optional<QByteArray>(QJsonDocument(*it).toJson(QJsonDocument::Compact)));
    }
    const CommittedOp committed{state.revision + 1, participant.actor, op};
    document.pending.append(OpCommit{id, sender, participant.sessionId, committed, touched, keys});
    state.revision = committed.revision;
    for (auto it = touched.begin(); it != touched.end(); ++it) {
        if (it.value())
            state.nodes.insert(it.key(), *it.value());
        else
            state.nodes.remove(it.key());
    }
    for (const auto& [node, key] : keys)
        state.writes.insert(writeKey(node, key), {committed.revision, committed.actor});
    state.ops.insert(writeKey(sender, id), committed);

    const QJsonObject frameOut{{kType, QStringLiteral("committed")},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("op"), op},
                               {QStringLiteral("actor"), op.value(QStringLiteral("actor"))},
                               {QStringLiteral("revision"), committed.revision}};
    // Answered and passed on only once stored.
    const QByteArray bytes = QJsonDocument(frameOut).toJson(QJsonDocument::Compact);
    document.held.append({participant.socket, false, bytes});
    document.held.append({participant.socket, true, bytes});
    if (!flushQueued_) {
        // The edits read in this turn of the event loop, of every document, are
        // stored together.
        flushQueued_ = true;
        QTimer::singleShot(0, this, [this] { flush(); });
    }
}

void LiveHub::reply(Document& document, const Participant& participant, const QJsonObject& frame)
{
    if (document.pending.isEmpty())
        send(participant, frame);
    else
        document.held.append({participant.socket, false, QJsonDocument(frame).toJson(QJsonDocument::Compact)});
}

void LiveHub::flush()
{
    flushQueued_ = false;
    QList<std::pair<QString, QList<OpCommit>>> batches;
    QList<std::pair<Document*, QList<Outgoing>>> answers;
    for (auto& [id, document] : documents_) {
        if (document->pending.isEmpty())
            continue;
        batches.append({id, std::exchange(document->pending, {})});
        answers.append({document.get(), std::exchange(document->held, {})});
    }
    if (batches.isEmpty())
        return;
    if (!storage_.commitOps(batches)) {
        // Nothing of the batch was stored: the states go, and the clients come back
        // for a snapshot from the database and send their ops again.
        for (const auto& [id, ops] : batches) {
            auto found = documents_.find(id);
            const auto participants = found->second->participants;
            documents_.erase(found);
            for (Participant* participant : participants) {
                participant->socket->close(QWebSocketProtocol::CloseCode(kCloseServerError),
                                           QStringLiteral("The edit could not be stored."));
            }
        }
        return;
    }
    for (const auto& [document, held] : answers) {
        for (const Outgoing& out : held) {
            if (!out.toOthers) {
                if (participants_.count(out.socket))
                    out.socket->sendBinaryMessage(out.bytes);
                continue;
            }
            for (const Participant* participant : document->participants) {
                if (participant->socket != out.socket)
                    participant->socket->sendBinaryMessage(out.bytes);
            }
        }
    }
}

void LiveHub::preview(Participant& participant, const QJsonObject& frame)
{
    const QJsonValue presence = frame.value(QStringLiteral("presence"));
    if (!presence.isObject())
        return;
    const QJsonObject update = presence.toObject();
    QJsonObject withoutPreview = update;
    withoutPreview.remove(QStringLiteral("preview"));
    if (compactSize(withoutPreview) > kMaxPresenceBytes)
        return;
    for (auto it = update.begin(); it != update.end(); ++it)
        participant.presence.insert(it.key(), it.value());
    // Server-assigned keys are never taken from the client.
    for (const char* key : {"id", "role", "guest", "color"})
        participant.presence.remove(QLatin1String(key));
    if (participant.presence.contains(QStringLiteral("preview"))) {
        participant.presence.insert(QStringLiteral("preview"),
                                    canEdit(participant.role)
                                        ? boundedPreview(participant.presence.value(QStringLiteral("preview")))
                                        : QJsonValue(QJsonValue::Null));
    }
    auto found = documents_.find(participant.documentId);
    if (found == documents_.end())
        return;
    broadcast(*found->second, &participant,
              {{kType, QStringLiteral("presence")}, {QStringLiteral("peer"), peerRecord(participant)}});
}

void LiveHub::leave(QWebSocket* socket)
{
    auto found = participants_.find(socket);
    if (found == participants_.end())
        return;
    std::unique_ptr<Participant> participant = std::move(found->second);
    participants_.erase(found);
    socket->deleteLater();
    if (!participant->joined)
        return;
    auto document = documents_.find(participant->documentId);
    if (document == documents_.end())
        return;
    document->second->participants.removeAll(participant.get());
    broadcast(*document->second, nullptr,
              {{kType, QStringLiteral("leave")}, {QStringLiteral("peerID"), participant->peerId}});
    if (document->second->participants.isEmpty()) {
        // What the last participant sent is stored before the state goes.
        if (!document->second->pending.isEmpty())
            flush();
        documents_.erase(participant->documentId);
    }
}

void LiveHub::closeDocument(const QString& documentId)
{
    auto document = documents_.find(documentId);
    if (document == documents_.end())
        return;
    // The document is gone: its edits that wait to be stored go with it.
    document->second->pending.clear();
    document->second->held.clear();
    const auto participants = document->second->participants;
    for (Participant* participant : participants) {
        participant->socket->close(QWebSocketProtocol::CloseCode(kCloseNoAccess),
                                   QStringLiteral("No access to this document."));
    }
}

void LiveHub::closeUser(const QString& userId)
{
    QList<QWebSocket*> sockets;
    for (auto& [socket, participant] : participants_) {
        if (participant->userId == userId)
            sockets.append(socket);
    }
    for (QWebSocket* socket : sockets)
        socket->close(QWebSocketProtocol::CloseCode(kCloseSignIn), QStringLiteral("Sign in again."));
}

void LiveHub::send(const Participant& participant, const QJsonObject& frame)
{
    participant.socket->sendBinaryMessage(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

void LiveHub::broadcast(const Document& document, const Participant* except, const QJsonObject& frame)
{
    const QByteArray bytes = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    for (const Participant* participant : document.participants) {
        if (participant != except)
            participant->socket->sendBinaryMessage(bytes);
    }
}

void LiveHub::fail(Participant& participant, const QString& error)
{
    send(participant, {{kType, QStringLiteral("error")}, {QStringLiteral("error"), error}});
    participant.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, error);
}

} // namespace brevant::server
