/*
 * Keeps open documents in memory for live editing. Sockets join with hello; edits are judged one
 * at a time per document, applied to the in-memory state at once and written to the database in
 * batches. Answers to edits wait in the document's held queue until the batch they depend on is
 * stored; if that batch fails, the document is dropped and its clients are closed so that they
 * load it again. This state belongs to the hub's own thread: calls from elsewhere are queued to
 * it, and database work queues its result back. Documents and participants can vanish meanwhile,
 * so each result looks them up again by id.
 */
#include "server/LiveHub.h"

#include "server/ConflictRule.h"
#include "server/RequestLimits.h"
#include "server/Secrets.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace brevant::server {

namespace {

// Codes from 4000 to 4999 are left to applications by the WebSocket protocol. This one ends a
// connection whose session is missing or over, the next one a connection whose user has no right
// to the document.
constexpr int kCloseSignIn = 4001;
constexpr int kCloseNoAccess = 4003;
// Codes a client takes as transient: it reconnects and reloads the document.
constexpr int kCloseServerError = 1011;
// The database cannot be reached: the client comes back later, still signed in.
// Not 1013, which Qt's WebSocket client reports as a protocol error.
constexpr int kCloseTryAgainLater = 4013;
// The document already has kMaxParticipants connections, counting those that wait for it to load.
constexpr int kCloseFull = 4029;
constexpr int kMaxPreviewItems = 256;
constexpr qsizetype kMaxPreviewBytes = 1024 * 1024;
// Counted in UTF-16 units, as QString::size() does, not in bytes. The same bound cuts the actor a
// client names in its hello.
constexpr qsizetype kMaxIdLength = 200;
constexpr qsizetype kMaxNameLength = 80;
constexpr qsizetype kMaxPresenceBytes = 64 * 1024; // without the preview
// Snapshot bodies kept of documents that are not open.
constexpr qint64 kCoverCacheBytes = 64 * 1024 * 1024;
// How long the first op judged while no batch is being written waits for others.
constexpr int kCommitDelayMs = 2;
// How long a large node table made for joiners serves later ones, with the ops since.
constexpr qint64 kTableReuseMs = 1000;
// From this size on a node table is worth sharing between joiners at an older revision; a smaller
// one is simply made again when the revision has moved.
constexpr qsizetype kSharedTableBytes = 1024 * 1024;

const QString kType = QStringLiteral("type");

// Any other role, the empty one included, may not edit, so a role that was not found gives no
// rights.
bool canEdit(const QString& role) { return role == QStringLiteral("owner") || role == QStringLiteral("editor"); }

// The color is derived from the user id alone, so a user has the same one in all documents and
// connections without it being stored. Two users can share a color.
QString colorFor(const QString& userId)
{
    static const char* const palette[] = {"#e5484d", "#f76b15", "#ffc53d", "#30a46c", "#12a594",
                                          "#0090ff", "#3e63dd", "#8e4ec6", "#d6409f", "#978365"};
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256);
    // The cast matters where char is signed: a first byte of 0xff must count as 255, which gives
    // index 5, and not as -1, which would index before the palette.
    return QString::fromLatin1(palette[static_cast<unsigned char>(digest[0]) % 10]);
}

// Accepts ids of edits, nodes and keys alike: a non-empty string of at most kMaxIdLength units.
bool isId(const QJsonValue& value)
{
    // No NUL: PostgreSQL cannot store it, so neither database is given one.
    return value.isString() && !value.toString().isEmpty() && value.toString().size() <= kMaxIdLength
           && !value.toString().contains(QChar(0));
}

// Objects and arrays are measured as the compact JSON bytes they would be sent as. A string counts
// its characters, and a number, boolean or null counts as 0, because toString() is empty for them.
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
    // Null, rather than no value, tells the other clients that there is no preview to show.
    if (!preview.isObject())
        return QJsonValue::Null;
    QJsonObject object = preview.toObject();
    const QJsonValue items = object.value(QStringLiteral("items"));
    // The item count is cut first and the size measured after, so a preview of 300 small items is
    // shown with its first 256, while one still above kMaxPreviewBytes after the cut is not shown
    // at all.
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

// A JSON number that is a whole qint64. Converting a double out of that range is
// undefined, so the range is checked before (toInteger does).
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    // The smallest qint64 doubles as the mark for "no whole number", so that one value is refused
    // too. For example 7 gives 7, while 2.5, 1e300 and the string "7" give nothing.
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    const qint64 number = value.isDouble() ? value.toInteger(kNone) : kNone;
    if (number == kNone)
        return std::nullopt;
    return number;
}

// The size a node is counted with in the document's total: id "n1" with the body {"x":1} counts 2
// * 2 + 7 + 4 = 15. Loading adds with this formula and apply() subtracts and adds with it, so both
// must keep using the same one or the total drifts.
qint64 nodeTextBytes(const QString& id, const QByteArray& body) { return id.size() * 2 + body.size() + 4; }

// What the database said about a joining client, carried from the reader's thread to the hub's.
// The fields are filled in order and filling stops at the first that is missing, so an empty role
// says nothing about the session. refreshMember() uses the members and comments part of it again.
struct HelloCheck {
    bool away = false; // the database could not be asked
    std::optional<Session> session;
    QString role;
    std::optional<User> user;
    QList<User> members;
    std::shared_ptr<const QByteArray> comments;
    QJsonObject commentReads;
};

// The answer to an edit that could not be judged from memory alone. The earlier commit is asked
// for when older ops have left the recent history, and stays empty otherwise.
struct EditCheck {
    bool away = false; // the database could not be asked
    QString role;
    std::optional<CommittedOp> earlier;
};

} // namespace

// Both database threads are kept by reference and must outlive the hub. Edits are checked and
// written through the first; hellos, document loads and snapshots are read through the second, so
// a slow read does not hold up a write.
LiveHub::LiveHub(DatabaseThread& database, DatabaseThread& reader, LiveSockets& sockets, QObject* parent)
    : QObject(parent), m_database(database), m_reader(reader), m_sockets(sockets)
{
}

LiveHub::~LiveHub() = default;

// Runs work on the given database thread and then, with its result, on the hub's thread. The work
// must not touch the hub's state, and whatever it needs is captured by value. The posted work
// holds a plain pointer to the hub, so the hub has to live until it has run. Nothing is assured
// about what else happened on the hub's thread in between.
template <typename Result>
void LiveHub::query(DatabaseThread& on, std::function<Result(Storage&)> work, std::function<void(Result)> then)
{
    on.post([this, work = std::move(work), then = std::move(then)](Storage& storage) {
        Result result = work(storage);
        QMetaObject::invokeMethod(
            this, [then, result] { then(result); }, Qt::QueuedConnection);
    });
}

// Null for a socket that has closed. The pointer holds until closed() removes the entry; it must
// not be kept across a query, whose answer comes later.
LiveHub::Participant* LiveHub::participant(SocketId socket)
{
    auto found = m_participants.find(socket);
    return found == m_participants.end() ? nullptr : found->second.get();
}

// Null when the document is not open. An entry may still be loading, so callers that need the
// state check that too. Any call to pump() can erase the document and leave this pointer dangling.
LiveHub::Document* LiveHub::document(const QString& documentId)
{
    auto found = m_documents.find(documentId);
    return found == m_documents.end() ? nullptr : found->second.get();
}

// The participant exists from the first moment, not yet joined, so that received() can tell a
// socket that owes a hello from one that is already gone.
void LiveHub::opened(SocketId socket)
{
    auto participant = std::make_unique<Participant>();
    participant->socket = socket;
    m_participants[socket] = std::move(participant);
}

// Parses a message without touching the hub's state. The size is noted even when parsing fails,
// because received() has to hand those bytes back to the transport in either case.
LiveHub::Message LiveHub::read(const QByteArray& bytes)
{
    Message message;
    message.bytes = bytes.size();
    // Checked on the raw bytes before parsing, so that deep nesting is refused before a tree is
    // built from it.
    if (!jsonDepthWithin(bytes)) {
        message.error = QStringLiteral("A message was nested too deeply.");
    } else if (const QJsonDocument document = QJsonDocument::fromJson(bytes); !document.isObject()) {
        message.error = QStringLiteral("The live connection received a message it cannot read.");
    } else {
        message.frame = document.object();
    }
    return message;
}

// Routes one message by the state of its socket. The bytes of each message are to be reported to
// the transport as consumed once: here for most messages, and by the edit path for edits.
void LiveHub::received(SocketId socket, const Message& message)
{
    Participant* participant = this->participant(socket);
    if (!participant) {
        m_sockets.consumed(socket, message.bytes);
        return;
    }
    // Edits hold their bytes until the database has answered; the rest is
    // handled here and now.
    bool held = false;
    if (!message.error.isEmpty()) {
        fail(*participant, message.error);
    } else {
        const QJsonObject& frame = message.frame;
        const QString type = frame.value(kType).toString();
        if (!participant->joined) {
            if (participant->greeting)
                ; // nothing is heard until the hello has been answered
            else if (type == QStringLiteral("hello"))
                hello(*participant, frame);
            else
                fail(*participant, QStringLiteral("The live connection must begin with hello."));
        } else if (type == QStringLiteral("edit")) {
            // From here the edit path answers for the bytes: edit() itself when the document is
            // gone, otherwise whichever step finishes the edit. Reporting them here as well would
            // count them twice.
            edit(*participant, frame, message.bytes);
            held = true;
        } else if (type == QStringLiteral("preview")) {
            preview(*participant, frame);
        }
        // Other frame types are ignored, so newer clients can talk to this server.
    }
    if (!held)
        m_sockets.consumed(socket, message.bytes);
}

// Asks the reader for the session, the role and what the first snapshot needs, then joins the
// socket to its document. While the question is out the greeting flag makes received() ignore
// further frames, so a second hello cannot start a second join.
void LiveHub::hello(Participant& greeter, const QJsonObject& frame)
{
    greeter.greeting = true;
    const QString token = frame.value(QStringLiteral("token")).toString();
    // Lower case, so that one document written in two ways does not get two entries in the map of
    // open documents, each with its own revision count.
    const QString documentId = frame.value(QStringLiteral("doc")).toString().toLower();
    // The socket id is captured instead of the participant, which may be destroyed before the
    // answer arrives.
    const SocketId socket = greeter.socket;
    query<HelloCheck>(
        m_reader,
        [token, documentId](Storage& storage) {
            HelloCheck check;
            if (!storage.available()) {
                check.away = true;
                return check;
            }
            // A read that failed (on a connection the database ended, say) is an outage,
            // never a missing session or right: nobody is signed out or turned away by it.
            const quint64 failures = storage.failures();
            // Compares the failure count with the one noted before the reads. An empty result with
            // an unchanged count really means none; with a raised count it may just be a failed
            // read.
            const auto away = [&] { return !storage.available() || storage.failures() != failures; };
            check.session = storage.sessionForToken(token);
            if (!check.session) {
                check.away = away();
                return check;
            }
            // A document id that is not a UUID gets an empty role without a question to the
            // database, and so ends as no access.
            check.role = isUuid(documentId) ? storage.role(documentId, check.session->userId) : QString();
            if (check.role.isEmpty()) {
                check.away = away();
                return check;
            }
            check.user = storage.user(check.session->userId);
            check.members = storage.members(documentId);
            auto comments = storage.commentThreadsText(documentId);
            const auto reads = storage.commentReads(documentId, check.session->userId);
            // The empty list is a placeholder that keeps the pointer usable. When the comments
            // could not be read, the check is marked as away below and the placeholder is not
            // sent.
            check.comments = std::make_shared<const QByteArray>(comments ? std::move(*comments) : QByteArray("[]"));
            check.commentReads = reads.value_or(QJsonObject());
            check.away = away() || !comments || !reads;
            return check;
        },
        [this, socket, frame, documentId](const HelloCheck& check) {
            Participant* participant = this->participant(socket);
            if (!participant)
                return;
            participant->greeting = false;
            if (check.away) {
                // Not the client's fault: it connects again, still signed in.
                m_sockets.close(socket, kCloseTryAgainLater,
                                QStringLiteral("The workspace's database cannot be reached right now."));
                return;
            }
            if (!check.session) {
                m_sockets.close(socket, kCloseSignIn, QStringLiteral("Sign in again."));
                return;
            }
            if (check.role.isEmpty()) {
                m_sockets.close(socket, kCloseNoAccess, QStringLiteral("No access to this document."));
                return;
            }
            Document* open = document(documentId);
            // Those waiting for the document to load are counted as well, since all of them are
            // admitted once it has.
            if (open && open->participants.size() + open->waiting.size() >= kMaxParticipants) {
                m_sockets.close(socket, kCloseFull,
                                QStringLiteral("This document has as many participants as it can take. Try again "
                                               "later."));
                return;
            }
            // Set before the document is loaded. Edits sent meanwhile then queue up in the
            // document, and calls that close a member or a session reach this socket too.
            participant->joined = true;
            participant->sessionId = check.session->id;
            participant->userId = check.session->userId;
            participant->documentId = documentId;
            // Tells the connections of one user apart; the user id cannot, as the same user may
            // have the document open several times.
            participant->peerId = randomId();
            // The server puts the user id in front of the name the client chose, so no client can
            // act under another user's actor: user "u1" sending "tab-2" becomes "u1/tab-2". A
            // client that reconnects with the same name gets the same actor and can recognize its
            // own earlier ops.
            participant->actor = check.session->userId + QLatin1Char('/')
                                 + frame.value(QStringLiteral("actor")).toString().left(kMaxIdLength);
            participant->name = frame.value(QStringLiteral("name")).toString().trimmed().left(kMaxNameLength);
            if (participant->name.isEmpty() && check.user)
                participant->name = check.user->name;
            participant->platform = frame.value(QStringLiteral("platform")).toString().left(40);
            participant->role = check.role;
            participant->color = colorFor(check.session->userId);
            participant->members = check.members;
            participant->comments = check.comments;
            participant->commentReads = check.commentReads;
            // Builds the record from the fields set above, so it has to come after them, and
            // before admit(), which sends the record to others.
            recordChanged(*participant);
            m_sockets.authenticated(socket);
            if (open && !open->loading) {
                admit(*participant, *open);
                return;
            }
            if (open) {
                open->waiting.append(socket);
                return;
            }
            // The entry is put in the map before the load starts. A further hello for the same
            // document then finds it and waits, instead of starting a load of its own.
            auto created = std::make_unique<Document>();
            created->loading = true;
            created->waiting.append(socket);
            m_documents[documentId] = std::move(created);
            load(documentId);
        });
}

// Fills an entry that is already in the map and marked as loading. While that mark is set, pump()
// neither judges the queued edits nor erases the entry, so the answer finds it.
void LiveHub::load(const QString& documentId)
{
    // Loaded through the reader: other documents' edits and sockets go on meanwhile.
    query<std::optional<ReplicaState>>(
        m_reader,
        [documentId](Storage& storage) { return storage.loadReplica(documentId, kRecentOps, kRecentOpBytes); },
        [this, documentId](const std::optional<ReplicaState>& read) {
            Document* loaded = document(documentId);
            if (!loaded)
                return;
            if (!read) {
                // Nobody is given part of a document: all come back for the whole.
                for (SocketId waiter : std::as_const(loaded->waiting))
                    m_sockets.close(waiter, kCloseTryAgainLater,
                                    QStringLiteral("The workspace's database cannot be reached right now."));
                // Server edits have no socket whose closing would tell their maker, so they are
                // told of the failure directly.
                for (const PendingEdit& edit : loaded->edits) {
                    if (edit.server)
                        edit.server(ServerCommit::failed);
                }
                m_documents.erase(documentId);
                return;
            }
            const ReplicaState& state = *read;
            loaded->state = state;
            loaded->loading = false;
            // The running total starts from the stored nodes; apply() then adjusts it by the nodes
            // an edit touches instead of adding up the whole document each time.
            for (auto it = state.nodes.begin(); it != state.nodes.end(); ++it)
                loaded->nodeBytes += nodeTextBytes(it.key(), it.value());
            for (auto it = state.ops.begin(); it != state.ops.end(); ++it) {
                // Ops from storage are measured by their JSON text. Those judged later are counted
                // with the size of the message they came in.
                const qsizetype bytes = compactSize(it->op);
                loaded->opBytes.insert(it.key(), bytes);
                loaded->recentBytes += bytes;
            }
            // The hash has no order, while the recent list must run from the oldest revision to
            // the newest: remember() drops from its front, and joinTable() takes the front as the
            // oldest op at hand.
            QList<QString> ids = state.ops.keys();
            std::sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
                return state.ops.value(a).revision < state.ops.value(b).revision;
            });
            loaded->recent.assign(ids.begin(), ids.end());
            const QList<SocketId> waiting = std::exchange(loaded->waiting, {});
            for (SocketId waiter : waiting) {
                if (Participant* joining = this->participant(waiter))
                    admit(*joining, *loaded);
            }
            // Edits that arrived during the load are judged now, after the waiting clients were
            // admitted, so each client's snapshot is queued before the results of those edits.
            pump(documentId);
        });
}

// Adds a joined socket to a loaded document. The snapshot is queued in the same turn as the socket
// joins the list, so an op committed later reaches the socket behind its snapshot. The others
// learn of the newcomer through its presence.
void LiveHub::admit(Participant& participant, Document& document)
{
    document.participants.append(&participant);
    sendSnapshot(participant, document);
    broadcast(document, &participant, presenceFrame(participant));
}

// Sends the whole document as one participant may see it. The node table may be of a slightly
// older revision, and the ops after it then follow one by one.
void LiveHub::sendSnapshot(Participant& participant, Document& document)
{
    const auto [table, at] = joinTable(document);
    LiveSockets::Parts parts = snapshotParts(participant, document, table, at);
    // The ops since the table's revision follow as committed frames.
    std::vector<std::shared_ptr<const QByteArray>> since;
    // Walks from the newest op back and stops at the table's revision. With a table of revision 40
    // and the document at 43 this collects 43, 42 and 41, and the loop below sends them in reverse
    // as 41, 42, 43.
    for (auto it = document.recent.rbegin(); it != document.recent.rend(); ++it) {
        const CommittedOp op = document.state.ops.value(*it);
        if (op.revision <= at)
            break;
        since.push_back(committedFrame(op));
    }
    // The snapshot shows only what is stored: it waits for the ops it holds.
    afterStored(document,
                [this, socket = participant.socket, parts = std::move(parts), since = std::move(since)](bool stored) {
                    // The hold was given up because the document was dropped or is gone. The same
                    // step closes its sockets, so there is nobody left to send to.
                    if (!stored)
                        return;
                    m_sockets.send(socket, parts);
                    for (auto frame = since.rbegin(); frame != since.rend(); ++frame)
                        m_sockets.send(socket, *frame);
                });
    // These were needed for this snapshot alone and are released once its parts are made.
    // refreshMember() fills them again before it sends another one.
    participant.members.clear();
    participant.comments.reset();
    participant.commentReads = {};
}

// Makes the peer record's JSON once, to be shared by each frame that carries it. It must be called
// after a change to a field that peerRecord() uses, or others keep getting the old record. Frames
// already queued keep the bytes they were given.
void LiveHub::recordChanged(Participant& participant)
{
    participant.record =
        std::make_shared<const QByteArray>(QJsonDocument(peerRecord(participant)).toJson(QJsonDocument::Compact));
}

// Wraps the ready-made record in text instead of serializing it again. The record must exist,
// which holds once hello() has joined the participant.
std::shared_ptr<const QByteArray> LiveHub::presenceFrame(const Participant& participant)
{
    return std::make_shared<const QByteArray>("{\"type\":\"presence\",\"peer\":" + *participant.record + '}');
}

// The client's own presence goes in first and the server's values over it, so a name or role that
// a client puts in its presence does not replace the real one.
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

// The part of a snapshot that differs for each receiver. It describes the revision of the table
// sent with it, which can be lower than the document's current one.
QJsonObject LiveHub::snapshotHead(const Participant& participant, const Document& document, qint64 at)
{
    // The receiver's own ops that the table already contains, so that after a reconnect it knows
    // which need no second sending. Ops after that revision are left out, as they follow as
    // committed frames. Ops that have left the recent history are not listed.
    QJsonArray applied;
    for (const QString& key : document.recent) {
        const CommittedOp op = document.state.ops.value(key);
        if (op.revision <= at && op.actor == participant.actor)
            applied.append(op.op.value(QStringLiteral("id")));
    }
    QJsonArray members;
    for (const User& member : participant.members)
        members.append(QJsonObject{{QStringLiteral("id"), member.id}, {QStringLiteral("name"), member.name}});
    // Commenting is open to one role more than editing.
    const bool canComment = participant.role == QLatin1StringView("owner")
                            || participant.role == QLatin1StringView("editor")
                            || participant.role == QLatin1StringView("commenter");
    return {
        {kType, QStringLiteral("snapshot")},
        {QStringLiteral("role"), participant.role},
        {QStringLiteral("peerID"), participant.peerId},
        {QStringLiteral("commentUserID"), participant.userId},
        {QStringLiteral("commentReads"), participant.commentReads},
        {QStringLiteral("canComment"), canComment},
        {QStringLiteral("members"), members},
        {QStringLiteral("revision"), at},
        {QStringLiteral("applied"), applied},
    };
}

// Builds the frame as a list of byte blocks that together form one JSON object: the head, then
// comments, self, peers and document.
LiveSockets::Parts LiveHub::snapshotParts(const Participant& participant, const Document& document,
                                          std::shared_ptr<const QByteArray> table, qint64 at)
{
    // The peers' records and the node table go in as they were last made, shared
    // with every other frame that carries them: neither a large document nor many
    // peers are serialized or copied again for each joiner.
    static const auto selfOpen = std::make_shared<const QByteArray>(",\"self\":");
    static const auto peersOpen = std::make_shared<const QByteArray>(",\"peers\":[");
    static const auto noComments = std::make_shared<const QByteArray>("[]");
    static const auto comma = std::make_shared<const QByteArray>(",");
    static const auto documentOpen = std::make_shared<const QByteArray>("],\"document\":");
    static const auto close = std::make_shared<const QByteArray>("}");
    QByteArray head = QJsonDocument(snapshotHead(participant, document, at)).toJson(QJsonDocument::Compact);
    // The closing brace is taken off so that the text after it continues the same object. This
    // relies on the head having fields already, as the text added starts with a comma. The last
    // part puts the brace back.
    head.chop(1);
    head += ",\"comments\":";
    LiveSockets::Parts parts{std::make_shared<const QByteArray>(std::move(head)),
                             participant.comments ? participant.comments : noComments, selfOpen, participant.record,
                             peersOpen};
    // The comma depends on whether a peer was written, not on the position in the list: the
    // receiver itself is skipped and may stand first.
    bool first = true;
    for (const Participant* other : document.participants) {
        if (other == &participant)
            continue;
        if (!first)
            parts.push_back(comma);
        first = false;
        parts.push_back(other->record);
    }
    parts.push_back(documentOpen);
    parts.push_back(std::move(table));
    parts.push_back(close);
    return parts;
}

// Returns a node table with the revision it shows. An older table is used only if no op after it
// is lost: with a table of revision 40 the oldest op at hand must be 41 or lower, since from 42 on
// the receiver would miss op 41.
std::pair<std::shared_ptr<const QByteArray>, qint64> LiveHub::joinTable(Document& document)
{
    // A young large table of an earlier revision is shared on, with the ops since it,
    // while those are at hand: joiners of a busy large document then do not each
    // bring a copy of their own revision.
    if (document.table && document.table->size() >= kSharedTableBytes
        && document.tableRevision < document.state.revision && document.tableMade.elapsed() < kTableReuseMs
        && !document.recent.empty()
        && document.state.ops.value(document.recent.front()).revision <= document.tableRevision + 1)
        return {document.table, document.tableRevision};
    return {tableOf(document), document.state.revision};
}

// The actor in the frame is the one written in the op by its sender, not the server's longer form
// with the user id. The answer to a re-sent op in judgeEdit() uses the same field, so both look
// alike to the client.
std::shared_ptr<const QByteArray> LiveHub::committedFrame(const CommittedOp& op)
{
    return std::make_shared<const QByteArray>(
        QJsonDocument(QJsonObject{{kType, QStringLiteral("committed")},
                                  {QStringLiteral("id"), op.op.value(QStringLiteral("id"))},
                                  {QStringLiteral("op"), op.op},
                                  {QStringLiteral("actor"), op.op.value(QStringLiteral("actor"))},
                                  {QStringLiteral("revision"), op.revision}})
            .toJson(QJsonDocument::Compact));
}

// Makes the table anew when the revision has moved, and returns the kept one otherwise. It
// includes ops that are applied but not yet stored, so what is made from it has to be sent through
// afterStored().
std::shared_ptr<const QByteArray> LiveHub::tableOf(Document& document)
{
    if (document.tableRevision != document.state.revision || !document.table) {
        document.table = std::make_shared<const QByteArray>(nodeTableText(document.state.nodes));
        document.tableRevision = document.state.revision;
        document.tableMade.start();
        // The cover was made from the previous table and would show the old revision.
        document.cover.reset();
    }
    return document.table;
}

// May be called from another thread. The answer runs later on the hub's thread, with null when the
// document could not be read or its last ops could not be stored.
void LiveHub::documentSnapshot(const QString& documentId, SnapshotAnswer answer)
{
    QMetaObject::invokeMethod(
        this, [this, documentId, answer = std::move(answer)] { snapshotOf(documentId, answer); }, Qt::QueuedConnection);
}

void LiveHub::snapshotOf(const QString& documentId, const SnapshotAnswer& answer)
{
    if (Document* open = document(documentId); open && !open->loading) {
        // From the open document, once what it holds is stored, as a live snapshot.
        std::shared_ptr<const QByteArray> table = tableOf(*open);
        // Read after tableOf(), which drops the cover when it makes a new table. In this order a
        // cover that is still there belongs to the current revision.
        if (!open->cover)
            open->cover = std::make_shared<const QByteArray>(snapshotBody(*table, open->tableRevision));
        afterStored(*open, [answer, cover = open->cover](bool stored) { answer(stored ? cover : nullptr); });
        return;
    }
    // Otherwise read through the reader, the document's text only when its revision
    // is not the one kept; answers to the same document share one read.
    std::vector<SnapshotAnswer>& reading = m_coverReads[documentId];
    // The first request starts the read. Later ones for the same document just join the list and
    // are answered by the same result.
    reading.push_back(answer);
    if (reading.size() > 1)
        return;
    const auto kept = m_covers.find(documentId);
    // Revision -1 says that no body is kept, so the text itself has to be read.
    const qint64 known = kept == m_covers.end() ? -1 : kept->second.revision;
    query<std::optional<Storage::SnapshotText>>(
        m_reader, [documentId, known](Storage& storage) { return storage.snapshotText(documentId, known); },
        [this, documentId](const std::optional<Storage::SnapshotText>& read) {
            std::shared_ptr<const QByteArray> body;
            // An empty body means the known revision is still the current one, and the kept body
            // is used. If that body was pushed out of the cache meanwhile, or replaced by another
            // revision, the answer is null.
            if (read && read->body.isEmpty()) {
                if (auto same = m_covers.find(documentId);
                    same != m_covers.end() && same->second.revision == read->revision)
                    body = same->second.body;
            } else if (read) {
                body = std::make_shared<const QByteArray>(read->body);
                keepCover(documentId, {read->revision, body});
            }
            // The list is taken out and its entry erased before the answers run, so a request that
            // comes afterwards starts a new read instead of waiting on one that is over.
            const std::vector<SnapshotAnswer> answers = std::move(m_coverReads[documentId]);
            m_coverReads.erase(documentId);
            for (const SnapshotAnswer& waiting : answers)
                waiting(body);
        });
}

// Keeps one body per document within a total size. The map, the order list and the byte count
// describe the same entries and must change together. The cover's body must not be null.
void LiveHub::keepCover(const QString& documentId, Cover cover)
{
    if (auto kept = m_covers.find(documentId); kept != m_covers.end()) {
        m_coverBytes -= kept->second.body->size();
        m_covers.erase(kept);
        m_coverOrder.erase(std::find(m_coverOrder.begin(), m_coverOrder.end(), documentId));
    }
    m_coverBytes += cover.body->size();
    m_covers[documentId] = std::move(cover);
    m_coverOrder.push_back(documentId);
    // Drops the covers kept longest ago, whether or not they were read since. With 30 and 30 MiB
    // kept, a new one of 10 makes 70, above the 64 allowed, so the first goes and 40 remain. The
    // newest stays even when it exceeds the bound alone.
    while (m_coverBytes > kCoverCacheBytes && m_coverOrder.size() > 1) {
        const auto oldest = m_covers.find(m_coverOrder.front());
        m_coverBytes -= oldest->second.body->size();
        m_covers.erase(oldest);
        m_coverOrder.pop_front();
    }
}

// Sends the result of one edit to its sender. Going through deliver() keeps results in the order
// of judging: a conflict with an op that is still being written is not reported before that op is
// stored. Without an open document there is nothing to wait for.
void LiveHub::answer(SocketId socket, const QString& type, const QString& id, QJsonObject extra)
{
    extra.insert(kType, type);
    extra.insert(QStringLiteral("id"), id);
    // After what was judged before it, like every answer to an edit.
    const Participant* author = participant(socket);
    if (Document* open = author ? document(author->documentId) : nullptr)
        deliver(*open, {socket}, extra);
    else
        send(socket, extra);
}

// Queues an edit for judging. An "op" that is not an object turns into an empty one here, which
// startEdit() then rejects for its missing id.
void LiveHub::edit(Participant& participant, const QJsonObject& frame, qsizetype bytes)
{
    Document* document = this->document(participant.documentId);
    if (!document) {
        m_sockets.consumed(participant.socket, bytes);
        return;
    }
    // One edit of a document at a time, in arrival order; the others wait here,
    // bounded by what the transport lets each socket have unhandled.
    document->edits.push_back({participant.socket, frame.value(QStringLiteral("op")).toObject(), bytes});
    pump(participant.documentId);
}

// Judges queued edits until the queue is empty or one has to ask the database, and then closes the
// document if nothing needs it any more. As that may erase the document, callers make this their
// last use of it.
void LiveHub::pump(const QString& documentId)
{
    Document* document = this->document(documentId);
    if (!document)
        return;
    while (!document->busy && !document->loading && !document->edits.empty()) {
        // Copied before it is removed, because the handlers below get a reference to it and may
        // keep a copy of their own.
        const PendingEdit edit = document->edits.front();
        document->edits.pop_front();
        Participant* participant = this->participant(edit.socket);
        Step step = Step::done;
        // An edit whose socket has closed or is no longer joined passes through as done: it is not
        // judged, but its bytes are still released.
        if (edit.server)
            step = serverEdit(*document, edit);
        else if (participant && participant->joined)
            step = startEdit(*document, *participant, edit);
        if (step == Step::waiting) {
            // No further edit is judged until editDone() clears this, so a later edit cannot
            // overtake the one that waits for the database.
            document->busy = true;
            return;
        }
        // A stored or deferred edit keeps its bytes counted until it is answered.
        if (step == Step::done)
            m_sockets.consumed(edit.socket, edit.bytes);
    }
    // Each condition stands for something that still refers to the document: people in it or on
    // their way, a question or a load whose answer will look for it, and ops not yet stored.
    if (document->participants.isEmpty() && document->waiting.isEmpty() && !document->busy && !document->loading
        && document->storing.isEmpty() && document->deferred.empty() && document->pending.isEmpty())
        m_documents.erase(documentId);
}

// Ends the wait that pump() began for an edit that asked the database, and goes on with the queue.
// The document may have been dropped meanwhile; the bytes are released in that case as well.
void LiveHub::editDone(const QString& documentId, const PendingEdit& edit, Step step)
{
    if (step == Step::done)
        m_sockets.consumed(edit.socket, edit.bytes);
    if (Document* document = this->document(documentId))
        document->busy = false;
    pump(documentId);
}

// Deals with what can be settled before judging: a malformed id, a repeated op, an edit that is
// too large, and a role or history that memory cannot vouch for. The step returned tells pump()
// who releases the bytes and whether the queue must wait.
LiveHub::Step LiveHub::startEdit(Document& document, Participant& participant, const PendingEdit& edit)
{
    const QJsonValue idValue = edit.op.value(QStringLiteral("id"));
    const QString id = idValue.toString();
    if (!isId(idValue)) {
        answer(participant.socket, QStringLiteral("rejected"), id,
               {{QStringLiteral("reason"), QStringLiteral("This edit has no valid id.")}});
        return Step::done;
    }
    // Both actor strings go to storage with the op, so the rule for ids about NUL holds for them
    // too.
    const QJsonValue opActor = edit.op.value(QStringLiteral("actor"));
    if (opActor.toString().contains(QChar(0)) || participant.actor.contains(QChar(0))) {
        answer(participant.socket, QStringLiteral("rejected"), id,
               {{QStringLiteral("reason"), QStringLiteral("This edit's actor is not one the server accepts.")}});
        return Step::done;
    }
    // Ids are unique per sender: another account's op with this id is not this one.
    const QString sender = opSender(participant.userId, edit.op);
    const QString key = writeKey(sender, id);
    // The first sending of this op is still being written. The copy is set aside with its bytes
    // still counted, and stored() puts it back in the queue when the document has no op left being
    // stored.
    if (document.storing.contains(key)) {
        document.deferred.push_back(edit);
        return Step::deferred;
    }
    // A known op is answered again before size, role or revision are looked at, so a client whose
    // role has changed since still learns that its op went in.
    if (auto committed = document.state.ops.constFind(key); committed != document.state.ops.constEnd())
        return judgeEdit(document, participant, edit, *committed);
    const QJsonValue changes = edit.op.value(QStringLiteral("changes"));
    if (edit.bytes > kMaxOpBytes || (changes.isArray() && changes.toArray().size() > kMaxOpChanges)) {
        answer(participant.socket, QStringLiteral("rejected"), id,
               {{QStringLiteral("reason"),
                 QStringLiteral("This edit is larger than the server takes at once (10,000 changes or 8 MiB).")}});
        return Step::done;
    }
    // The role is read again unless this socket may edit, and the database is
    // asked for ids that left the recent history; both before judging.
    if (canEdit(participant.role) && !document.state.olderOps)
        return judgeEdit(document, participant, edit, std::nullopt);
    // Copies, because the work runs on another thread while the participant and the document may
    // change or disappear here.
    const QString documentId = participant.documentId;
    const QString userId = participant.userId;
    const bool older = document.state.olderOps;
    query<EditCheck>(
        m_database,
        [documentId, userId, sender, id, older](Storage& storage) {
            EditCheck check;
            if (!storage.available()) {
                check.away = true;
                return check;
            }
            const quint64 failures = storage.failures();
            check.role = storage.role(documentId, userId);
            if (older)
                check.earlier = storage.committedOp(documentId, sender, id);
            // Neither a role nor an earlier commit that could not be read is taken as none.
            check.away = storage.failures() != failures;
            return check;
        },
        [this, documentId, edit](const EditCheck& check) {
            Document* open = this->document(documentId);
            Participant* author = this->participant(edit.socket);
            Step step = Step::done;
            // The socket is closed without a verdict on the edit: a rejection would tell the
            // client to give up an edit that was not judged at all.
            if (open && author && check.away) {
                m_sockets.close(edit.socket, kCloseTryAgainLater,
                                QStringLiteral("The workspace's database cannot be reached right now."));
            } else if (open && author) {
                author->role = check.role;
                step = judgeEdit(*open, *author, edit, check.earlier);
            }
            editDone(documentId, edit, step);
        });
    return Step::waiting;
}

// Decides one edit against the state in memory, which includes ops not yet stored. The outcome is
// the earlier answer repeated, a rejection, a conflict, or the edit applied and queued for
// writing. The last is not answered here; the sender gets the committed frame that apply() queues
// for all.
LiveHub::Step LiveHub::judgeEdit(Document& document, Participant& participant, const PendingEdit& edit,
                                 const std::optional<CommittedOp>& earlier)
{
    ReplicaState& state = document.state;
    const QJsonObject& op = edit.op;
    const QString id = op.value(QStringLiteral("id")).toString();
    const SocketId socket = participant.socket;
    auto reject = [&](const QString& reason) {
        answer(socket, QStringLiteral("rejected"), id, {{QStringLiteral("reason"), reason}});
        return Step::done;
    };
    if (earlier) {
        // A re-sent op: answered again, applied once.
        answer(socket, QStringLiteral("committed"), id,
               {{QStringLiteral("op"), earlier->op},
                {QStringLiteral("actor"), earlier->op.value(QStringLiteral("actor"))},
                {QStringLiteral("revision"), earlier->revision}});
        return Step::done;
    }
    if (!canEdit(participant.role))
        return reject(QStringLiteral("You can view this document but not edit it."));
    if (state.status != QLatin1StringView("active"))
        return reject(QStringLiteral("This branch was merged and can no longer change."));
    const std::optional<qint64> base = wholeNumber(op.value(QStringLiteral("base")));
    const QJsonValue changesValue = op.value(QStringLiteral("changes"));
    if (!base || !changesValue.isArray() || changesValue.toArray().isEmpty())
        return reject(QStringLiteral("This edit is not in a form the server accepts."));
    const QJsonArray changes = changesValue.toArray();
    // Two lists in step: the last write at an index belongs to the key at that index. A key that
    // has no recorded write gets an empty entry, so the positions still match.
    QList<std::pair<QString, QString>> keys;
    QList<std::optional<KeyWrite>> lastWrites;
    for (const QJsonValue& changeValue : changes) {
        const QJsonObject change = changeValue.toObject();
        if (!changeValue.isObject() || !isId(change.value(QStringLiteral("id")))
            || !isId(change.value(QStringLiteral("key"))))
            return reject(QStringLiteral("This edit is not in a form the server accepts."));
        const QString node = change.value(QStringLiteral("id")).toString();
        const QString key = change.value(QStringLiteral("key")).toString();
        keys.append({node, key});
        auto write = state.writes.constFind(writeKey(node, key));
        lastWrites.append(write == state.writes.constEnd() ? std::nullopt : std::optional<KeyWrite>(*write));
    }

    // The namespace is written out because this method has the same name as the free function that
    // holds the rule.
    switch (brevant::server::judgeEdit(*base, state.revision, participant.actor, lastWrites)) {
    case EditVerdict::reject: return reject(QStringLiteral("This edit names a revision the document does not have."));
    case EditVerdict::conflict: {
        QJsonArray conflicting;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const auto& write = lastWrites[i];
            // Names the keys that someone else wrote after the edit's base. For base 7, a write of
            // revision 9 by another actor is listed, while one of revision 7, or one of revision 9
            // by this same actor, is not.
            if (write && write->revision > *base && write->actor != participant.actor) {
                conflicting.append(
                    QJsonObject{{QStringLiteral("id"), keys[i].first}, {QStringLiteral("key"), keys[i].second}});
            }
        }
        answer(socket, QStringLiteral("conflict"), id,
               {{QStringLiteral("revision"), state.revision}, {QStringLiteral("keys"), conflicting}});
        return Step::done;
    }
    case EditVerdict::commit: break;
    }
    // A value returned here is a reason for refusal, and in that case apply() has changed nothing.
    if (auto refused =
            apply(document, edit, participant.actor, opSender(participant.userId, op), participant.sessionId, keys))
        return reject(*refused);
    return Step::storing;
}

// Turns a judged edit into the document's next revision: works out the new nodes on the side,
// checks the size, then changes the state and queues the op for writing. It returns a reason when
// refused, and nothing on success. It is shared by clients' and the server's edits.
std::optional<QString> LiveHub::apply(Document& document, const PendingEdit& edit, const QString& actor,
                                      const QString& sender, const QString& sessionId,
                                      const QList<std::pair<QString, QString>>& keys)
{
    ReplicaState& state = document.state;
    const QJsonObject& op = edit.op;
    const QString id = op.value(QStringLiteral("id")).toString();
    const QJsonArray changes = op.value(QStringLiteral("changes")).toArray();
    // Apply to copies of the touched nodes; the state changes only once stored.
    QHash<QString, QJsonObject> changed;
    for (const QJsonValue& changeValue : changes) {
        const QJsonObject change = changeValue.toObject();
        const QString node = change.value(QStringLiteral("id")).toString();
        // A node is parsed at its first change and reused for later ones, so several changes to
        // the same node in one edit build on each other in order. An unknown node starts empty.
        auto slot = changed.find(node);
        if (slot == changed.end()) {
            auto existing = state.nodes.constFind(node);
            slot = changed.insert(
                node, existing == state.nodes.constEnd() ? QJsonObject() : QJsonDocument::fromJson(*existing).object());
        }
        const QString key = change.value(QStringLiteral("key")).toString();
        // A change without "value" removes the key. A change whose value is null keeps the key
        // with null in it, which is why the test is for presence.
        if (change.contains(QStringLiteral("value")))
            slot->insert(key, change.value(QStringLiteral("value")));
        else
            slot->remove(key);
    }
    // The new text of each touched node, or nothing for a node left without keys, which is removed
    // from the document.
    QHash<QString, std::optional<QByteArray>> touched;
    QSet<QString> created;
    qint64 nodeBytes = document.nodeBytes;
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        // The old size goes out and the new one comes in: a node counted as 15 that becomes 20
        // moves the total by 5. Nodes the edit does not touch need no counting.
        if (auto existing = state.nodes.constFind(it.key()); existing != state.nodes.constEnd())
            nodeBytes -= nodeTextBytes(it.key(), *existing);
        else
            created.insert(it.key());
        std::optional<QByteArray> text;
        if (!it->isEmpty()) {
            text = QJsonDocument(*it).toJson(QJsonDocument::Compact);
            nodeBytes += nodeTextBytes(it.key(), *text);
        }
        touched.insert(it.key(), std::move(text));
    }
    // The second test lets an edit through when the document is already above the limit but does
    // not grow, so that it can still be made smaller.
    if (nodeBytes > kMaxDocumentBytes && nodeBytes > document.nodeBytes)
        return QStringLiteral("This edit would make the document larger than the server can send.");

    // Applied at once, so that the next edit is judged against it while this one
    // is being stored; it is answered and passed on only once stored.
    const QString key = writeKey(sender, id);
    const CommittedOp committed{state.revision + 1, actor, op};
    // Must come before deliver() below, which takes a non-empty pending list as the sign that its
    // frame belongs to the next batch. It also grows in step with pendingEdits, as flush() moves
    // both out together.
    document.pending.append(OpCommit{id, sender, sessionId, committed, touched, keys, created});
    PendingEdit judged = edit;
    // With this key stored() later takes the op off the list of those being stored.
    judged.key = key;
    document.pendingEdits.append(judged);
    state.revision = committed.revision;
    for (auto it = touched.begin(); it != touched.end(); ++it) {
        if (it.value())
            state.nodes.insert(it.key(), *it.value());
        else
            state.nodes.remove(it.key());
    }
    document.nodeBytes = nodeBytes;
    // Records who last wrote each key and at which revision. The next edit is compared with this,
    // even before the present op is on disk.
    for (const auto& [node, written] : keys)
        state.writes.insert(writeKey(node, written), {committed.revision, committed.actor});
    remember(document, key, committed, edit.bytes);
    document.storing.insert(key);
    // The author is among the receivers, and this frame is its answer. Only those in the document
    // now get it; someone who joins later has the op in the snapshot or the frames behind it.
    std::vector<SocketId> everyone;
    for (const Participant* other : std::as_const(document.participants))
        everyone.push_back(other->socket);
    deliver(document, std::move(everyone), committedFrame(committed));
    flushSoon();
    return std::nullopt;
}

// Commits an op made by the server itself, and may be called from another thread. The callback
// runs on the hub's thread with the outcome.
void LiveHub::commitServerOp(const QString& documentId, const QJsonObject& op, ServerDone done)
{
    QMetaObject::invokeMethod(
        this, [this, documentId, op, done = std::move(done)] { queueServerOp(documentId, op, done); },
        Qt::QueuedConnection);
}

// Opens the document if nobody has it open, so the op passes through the same queue as clients'
// edits. Such a document has no participants, and pump() closes it again when the op is done.
void LiveHub::queueServerOp(const QString& documentId, const QJsonObject& op, ServerDone done)
{
    if (!document(documentId)) {
        auto created = std::make_unique<Document>();
        created->loading = true;
        m_documents[documentId] = std::move(created);
        load(documentId);
    }
    PendingEdit edit;
    edit.op = op;
    edit.server = std::move(done);
    document(documentId)->edits.push_back(std::move(edit));
    pump(documentId);
}

// Commits the merge into the target while keeping the branch unchanged. It reports changed,
// without touching the target, when the open branch is still loading, has moved from the given
// revision, or is not active.
void LiveHub::mergeBranch(const QString& branchId, qint64 branchRevision, const QString& targetId,
                          const QJsonObject& op, ServerDone done)
{
    QMetaObject::invokeMethod(
        this,
        [this, branchId, branchRevision, targetId, op, done = std::move(done)] {
            if (Document* branch = document(branchId)) {
                // An edit of the branch judged since the review is not in it.
                if (branch->loading || branch->state.revision != branchRevision
                    || branch->state.status != QLatin1StringView("active")) {
                    done(ServerCommit::changed);
                    return;
                }
                // Set before the target is written, so that edits of the branch are rejected in
                // the meantime and cannot be missing from the merge. Clients are not told yet, as
                // the merge can still fail.
                branch->state.status = QStringLiteral("merged");
            }
            // The outcome settles the status: merged if the target was stored, active again if
            // not, which lets editing go on.
            queueServerOp(targetId, op, [this, branchId, done](ServerCommit result) {
                markBranch(branchId,
                           result == ServerCommit::committed ? QStringLiteral("merged") : QStringLiteral("active"));
                done(result);
            });
        },
        Qt::QueuedConnection);
}

void LiveHub::markBranch(const QString& documentId, const QString& status)
{
    Document* open = document(documentId);
    if (!open)
        return;
    open->state.status = status;
    // A return to active is not announced, because the temporary merged status was not announced
    // either.
    if (status != QLatin1StringView("active"))
        broadcast(*open, nullptr,
                  QJsonObject{{kType, QStringLiteral("branch-status")}, {QStringLiteral("status"), status}});
}

// Judges an op of the server. It is stricter than for clients: with base 20 and the document at 21
// it is reported as changed, whichever keys were written in between.
LiveHub::Step LiveHub::serverEdit(Document& document, const PendingEdit& edit)
{
    const ServerDone done = edit.server;
    const std::optional<qint64> base = wholeNumber(edit.op.value(QStringLiteral("base")));
    // Made from a reviewed state: any edit since, of any key, makes it stale.
    if (document.state.status != QLatin1StringView("active") || !base || *base != document.state.revision) {
        done(ServerCommit::changed);
        return Step::done;
    }
    QList<std::pair<QString, QString>> keys;
    for (const QJsonValue& change : edit.op.value(QStringLiteral("changes")).toArray())
        keys.append({change[QLatin1StringView("id")].toString(), change[QLatin1StringView("key")].toString()});
    const QString actor = edit.op.value(QStringLiteral("actor")).toString();
    // A result from apply() is a refusal, so it counts as failed. The empty session id makes
    // flush() skip the access check, which is for ops sent by a client's session.
    if (keys.isEmpty() || apply(document, edit, actor, QStringLiteral("server/") + actor, {}, keys)) {
        done(ServerCommit::failed);
        return Step::done;
    }
    // Comes after apply(), when the op is already pending, so the callback waits for the very
    // batch that carries it.
    afterStored(document, [done](bool stored) { done(stored ? ServerCommit::committed : ServerCommit::failed); });
    return Step::storing;
}

void LiveHub::branchMerged(const QString& documentId)
{
    QMetaObject::invokeMethod(
        this, [this, documentId] { markBranch(documentId, QStringLiteral("merged")); }, Qt::QueuedConnection);
}

void LiveHub::flushSoon()
{
    // Group commit: while a batch is being written the next one gathers, of every
    // document; otherwise the first op waits a moment for others, so that many ops
    // share one transaction and one sync of the disk.
    if (m_flushQueued || m_writing)
        return;
    m_flushQueued = true;
    QTimer::singleShot(kCommitDelayMs, Qt::PreciseTimer, this, [this] { flush(); });
}

void LiveHub::deliver(Document& document, std::vector<SocketId> receivers, const QJsonObject& frame)
{
    deliver(document, std::move(receivers),
            std::make_shared<const QByteArray>(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Sends a frame once what was judged before it is stored. Pending ops will go out as batch
// nextBatch; without any, the last batch handed out is nextBatch - 1. With nextBatch 5,
// storedBatch 3 and a pending op, the frame waits for batch 5, and it still does after flush() has
// raised nextBatch to 6.
void LiveHub::deliver(Document& document, std::vector<SocketId> receivers, std::shared_ptr<const QByteArray> bytes)
{
    const quint64 after = document.pending.isEmpty() ? document.nextBatch - 1 : document.nextBatch;
    // The queue must be empty too: a frame that needs no wait of its own would otherwise overtake
    // those in front of it while stored() is releasing them.
    if (after <= document.storedBatch && document.held.empty()) {
        m_sockets.send(receivers, std::move(bytes));
        return;
    }
    document.held.push_back({after, std::move(receivers), std::move(bytes)});
}

// Runs a callback by the same rule as deliver(), in the same queue, so frames and callbacks keep
// their order. It may run before this returns. It gets false when the document is given up before
// its ops are stored.
void LiveHub::afterStored(Document& document, std::function<void(bool stored)> then)
{
    const quint64 after = document.pending.isEmpty() ? document.nextBatch - 1 : document.nextBatch;
    if (after <= document.storedBatch && document.held.empty()) {
        then(true);
        return;
    }
    document.held.push_back({after, {}, nullptr, std::move(then)});
}

// Frames held here are discarded unsent, as they speak of ops that were not stored, and callbacks
// are told so. The queue is emptied first, so a callback does not find it half processed.
void LiveHub::abandonHeld(Document& document)
{
    for (const Held& held : std::exchange(document.held, {})) {
        if (held.then)
            held.then(false);
    }
}

namespace {

// One document's share of a batch, complete in itself so the database thread needs nothing of the
// hub's. The failed flag is shared with the open document and also serves as its identity: a later
// opening has a flag of its own.
struct BatchPart {
    QString documentId;
    std::shared_ptr<std::atomic<bool>> failed;
    quint64 batch = 0;
    QList<OpCommit> ops;
};

} // namespace

// Moves the pending ops of all documents into one batch and posts it for writing. One batch is out
// at a time, and its answer starts the next, so batches of a document are stored in the order they
// were numbered.
void LiveHub::flush()
{
    m_flushQueued = false;
    QList<BatchPart> parts;
    QList<QList<PendingEdit>> edits;
    for (auto& [id, document] : m_documents) {
        if (document->pending.isEmpty())
            continue;
        // Raising nextBatch while emptying the pending list leaves the number that deliver() works
        // out the same until a further op is judged.
        parts.append({id, document->failed, document->nextBatch++, std::exchange(document->pending, {})});
        edits.append(std::exchange(document->pendingEdits, {}));
    }
    if (parts.isEmpty())
        return;
    m_writing = true;
    QList<std::pair<QString, std::shared_ptr<std::atomic<bool>>>> documents;
    for (const BatchPart& part : std::as_const(parts))
        documents.append({part.documentId, part.failed});
    QList<quint64> batches;
    for (const BatchPart& part : std::as_const(parts))
        batches.append(part.batch);
    query<QList<StoredPart>>(
        m_database,
        [parts](Storage& storage) {
            // Commits run in order; once one of a document's fails, the rest of its
            // opening's are not run. Access may have ended since the hello: it is
            // checked with the write.
            QList<StoredPart> results(parts.size());
            // The writes, and for each the index of its part, since parts that failed a check are
            // left out of the writes.
            QList<std::pair<QString, QList<OpCommit>>> writes;
            QList<qsizetype> written;
            for (qsizetype i = 0; i < parts.size(); ++i) {
                const BatchPart& part = parts[i];
                if (*part.failed) {
                    results[i].stored = Stored::skipped;
                    continue;
                }
                // The session that sent each op may have ended since, whatever ended it.
                QHash<QString, QString> sessions; // user by session
                // The server's own ops (no session) were checked by the route that made them.
                for (const OpCommit& op : part.ops) {
                    // The user is the part of the sender before the first slash. Each session is
                    // entered once, however many of its ops are in the batch.
                    if (!op.sessionId.isEmpty())
                        sessions.insert(op.sessionId, op.sender.section(QLatin1Char('/'), 0, 0));
                }
                // Asked first: a connection the database ended is opened again here.
                if (!storage.available()) {
                    results[i].stored = Stored::away;
                    continue;
                }
                for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
                    const quint64 failures = storage.failures();
                    // No role means that the session is over, and its id goes into ended. A role
                    // that may not edit puts the user into denied. The loop goes on after either,
                    // so that stored() can give every one of them the right close code.
                    const std::optional<QString> role = storage.sessionRole(part.documentId, it.key());
                    if (!storage.available() || storage.failures() != failures) {
                        // Not the editor's fault, nor an end of access: the ops are sent
                        // again once the database is back.
                        results[i].stored = Stored::away;
                        break;
                    }
                    if (role && canEdit(*role))
                        continue;
                    results[i].stored = Stored::notAllowed;
                    if (role)
                        results[i].denied.insert(it.value());
                    else
                        results[i].ended.insert(it.key());
                }
                // Holds for a part that no check has marked. One session without the right keeps
                // back the whole part, as ops of others in it may have been judged on top of that
                // session's.
                if (results[i].stored == Stored::committed) {
                    writes.append({part.documentId, part.ops});
                    written.append(i);
                }
            }
            // The parts of all documents are written in one call, so a failure counts for each of
            // them, not just for the document that caused it.
            if (!writes.isEmpty() && !storage.commitOps(writes)) {
                // A database that went away meanwhile refused nothing.
                const Stored stored = storage.available() ? Stored::failed : Stored::away;
                for (const qsizetype i : std::as_const(written))
                    results[i].stored = stored;
            }
            // Set on the database thread, before the hub hears of the failure. A later batch of
            // the same opening then finds the flag and is skipped instead of being written on top
            // of ops that are missing.
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (results[i].stored != Stored::committed)
                    *parts[i].failed = true;
            }
            return results;
        },
        [this, documents, batches, edits](const QList<StoredPart>& results) {
            // Runs while m_writing is still set. Edits judged in here through pump() then start no
            // timer of their own, and the flush() below picks them up.
            stored(documents, batches, edits, results);
            m_writing = false;
            // What gathered meanwhile has waited long enough.
            flush();
        });
}

// Takes the outcome of a batch back to the documents: releases what was held for it, or drops the
// document. The lists run in step, one entry per document in the batch.
void LiveHub::stored(const QList<std::pair<QString, std::shared_ptr<std::atomic<bool>>>>& documents,
                     const QList<quint64>& batches, const QList<QList<PendingEdit>>& edits,
                     const QList<StoredPart>& results)
{
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const auto& [documentId, failed] = documents[i];
        // The database has answered, so the bytes are released whatever the answer was and even if
        // the document is no longer open.
        for (const PendingEdit& edit : edits[i])
            m_sockets.consumed(edit.socket, edit.bytes);
        Document* open = document(documentId);
        if (open && open->failed != failed)
            open = nullptr; // a later opening of the document, loaded from what was stored
        if (!open)
            continue;
        if (results[i].stored == Stored::skipped)
            continue;
        if (results[i].stored != Stored::committed) {
            // Edits after these were judged against them: the document is dropped
            // and opened again from what was stored, by every participant.
            QHash<SocketId, int> codes;
            // An ended session closes just the connections of that session, while a user without
            // the right loses all connections to this document. Everyone else gets the general
            // code, which sends them back to load it again.
            for (const Participant* member : std::as_const(open->participants)) {
                if (results[i].ended.contains(member->sessionId))
                    codes.insert(member->socket, kCloseSignIn);
                else if (results[i].denied.contains(member->userId))
                    codes.insert(member->socket, kCloseNoAccess);
            }
            drop(documentId, codes, results[i].stored == Stored::away ? kCloseTryAgainLater : kCloseServerError);
            continue;
        }
        for (const PendingEdit& edit : edits[i])
            open->storing.remove(edit.key);
        open->storedBatch = batches[i];
        // Held entries stand in rising batch order, so the loop can stop at the first that needs a
        // later batch: with batch 5 stored, entries for 5 and 5 go out and one for 6 stays. The
        // entry is taken off the queue before it runs, as a callback may add to the queue.
        while (!open->held.empty() && open->held.front().batch <= open->storedBatch) {
            const Held out = std::move(open->held.front());
            open->held.pop_front();
            if (out.then)
                out.then(true);
            else
                m_sockets.send(out.receivers, out.bytes);
        }
        if (open->storing.isEmpty() && !open->deferred.empty()) {
            // Ops sent again while their first sending was being stored are answered now.
            open->edits.insert(open->edits.begin(), open->deferred.begin(), open->deferred.end());
            open->deferred.clear();
        }
        pump(documentId);
    }
}

// Gives up an open document whose memory is ahead of the database. Sockets named in codes get
// their own code, the rest the common one. The document must be open; stored() has checked this
// before it calls.
void LiveHub::drop(const QString& documentId, const QHash<SocketId, int>& codes, int others)
{
    Document* open = document(documentId);
    const auto close = [this](SocketId socket, int code) {
        switch (code) {
        case kCloseSignIn: m_sockets.close(socket, kCloseSignIn, QStringLiteral("Sign in again.")); break;
        case kCloseNoAccess:
            m_sockets.close(socket, kCloseNoAccess, QStringLiteral("No access to this document."));
            break;
        case kCloseTryAgainLater:
            m_sockets.close(socket, kCloseTryAgainLater,
                            QStringLiteral("The workspace's database cannot be reached right now."));
            break;
        default: m_sockets.close(socket, kCloseServerError, QStringLiteral("An edit could not be stored."));
        }
    };
    for (Participant* participant : std::as_const(open->participants)) {
        close(participant->socket, codes.value(participant->socket, others));
        // When the closing is reported later, closed() then stops early, and does not look for
        // this participant in a document that may have been opened anew.
        participant->joined = false;
    }
    for (SocketId socket : std::as_const(open->waiting))
        close(socket, others);
    for (const PendingEdit& waiting : open->edits) {
        m_sockets.consumed(waiting.socket, waiting.bytes);
        if (waiting.server)
            waiting.server(ServerCommit::failed);
    }
    for (const PendingEdit& waiting : open->deferred)
        m_sockets.consumed(waiting.socket, waiting.bytes);
    // A server op that was already applied is not told of the failure here. Its callback waits in
    // the held queue, and abandonHeld() calls it with false.
    for (const PendingEdit& waiting : open->pendingEdits)
        m_sockets.consumed(waiting.socket, waiting.bytes);
    abandonHeld(*open);
    m_documents.erase(documentId);
}

// Adds an op to the recent history and drops the oldest while there are too many or they are too
// large. The newest stays even when it exceeds the size alone. The list, the sizes and the ops in
// the state must keep the same keys.
void LiveHub::remember(Document& document, const QString& key, const CommittedOp& op, qsizetype bytes)
{
    document.state.ops.insert(key, op);
    document.recent.push_back(key);
    document.opBytes.insert(key, bytes);
    document.recentBytes += bytes;
    while (
        document.recent.size() > 1
        && (document.recent.size() > static_cast<std::size_t>(kRecentOps) || document.recentBytes > kRecentOpBytes)) {
        const QString oldest = document.recent.front();
        document.recent.pop_front();
        document.recentBytes -= document.opBytes.take(oldest);
        document.state.ops.remove(oldest);
        // From now on an id missing from memory may still have been committed, so startEdit() asks
        // the database before it treats such an op as new.
        document.state.olderOps = true;
    }
}

// Updates what others see of a participant while it works, such as its unfinished edit. An update
// changes the keys it names and leaves the others as they were. Nothing of this is stored.
void LiveHub::preview(Participant& participant, const QJsonObject& frame)
{
    const QJsonValue presence = frame.value(QStringLiteral("presence"));
    if (!presence.isObject())
        return;
    const QJsonObject update = presence.toObject();
    QJsonObject merged = participant.presence;
    for (auto it = update.begin(); it != update.end(); ++it)
        merged.insert(it.key(), it.value());
    // Server-assigned keys are never taken from the client.
    for (const char* key : {"id", "role", "guest", "color"})
        merged.remove(QLatin1String(key));
    // The record as merged is bounded, not each update, so that keys cannot pile up;
    // an update that would take it past the bound is dropped.
    QJsonObject withoutPreview = merged;
    withoutPreview.remove(QStringLiteral("preview"));
    if (compactSize(withoutPreview) > kMaxPresenceBytes)
        return;
    // Applies to a preview kept from earlier as well as to a new one, so a participant who may no
    // longer edit loses its preview with the next update, whatever that update contains.
    if (merged.contains(QStringLiteral("preview"))) {
        merged.insert(QStringLiteral("preview"), canEdit(participant.role)
                                                     ? boundedPreview(merged.value(QStringLiteral("preview")))
                                                     : QJsonValue(QJsonValue::Null));
    }
    participant.presence = merged;
    recordChanged(participant);
    Document* document = this->document(participant.documentId);
    if (!document)
        return;
    // A socket that does not keep up misses previews before anything else.
    broadcast(*document, &participant, presenceFrame(participant), true);
}

// Removes a socket from the hub. Its edits still in the queue are not judged, while those already
// applied are stored all the same.
void LiveHub::closed(SocketId socket)
{
    auto found = m_participants.find(socket);
    if (found == m_participants.end())
        return;
    // Kept alive until the end of the method, since the document's list holds a plain pointer to
    // it that has to be removed first.
    std::unique_ptr<Participant> participant = std::move(found->second);
    m_participants.erase(found);
    if (!participant->joined)
        return;
    Document* document = this->document(participant->documentId);
    if (!document)
        return;
    document->waiting.removeAll(socket);
    // Others are told only of someone who was admitted. A socket that was still waiting for the
    // document was not announced to them.
    if (document->participants.removeAll(participant.get()) > 0) {
        broadcast(*document, nullptr,
                  {{kType, QStringLiteral("leave")}, {QStringLiteral("peerID"), participant->peerId}});
    }
    pump(participant->documentId);
}

// Ends the use of a document that no longer exists. The entry itself stays until closed() has come
// for its sockets, and pump() erases it after the last one.
void LiveHub::forget(const QString& documentId)
{
    Document* document = this->document(documentId);
    if (!document)
        return;
    // The document is gone: its edits that wait to be stored go with it.
    for (const OpCommit& op : std::as_const(document->pending))
        document->storing.remove(writeKey(op.sender, op.opId));
    document->pending.clear();
    for (const PendingEdit& waiting : std::exchange(document->pendingEdits, {}))
        m_sockets.consumed(waiting.socket, waiting.bytes);
    abandonHeld(*document);
    // The server's waiting edits are told and removed here. Those of clients stay in the queue and
    // fall away in pump() once their sockets are closed.
    std::erase_if(document->edits, [](const PendingEdit& waiting) {
        if (waiting.server)
            waiting.server(ServerCommit::failed);
        return bool(waiting.server);
    });
    for (Participant* participant : std::as_const(document->participants))
        m_sockets.close(participant->socket, kCloseNoAccess, QStringLiteral("No access to this document."));
    for (SocketId socket : std::as_const(document->waiting))
        m_sockets.close(socket, kCloseNoAccess, QStringLiteral("No access to this document."));
}

void LiveHub::closeDocument(const QString& documentId)
{
    QMetaObject::invokeMethod(
        this, [this, documentId] { forget(documentId); }, Qt::QueuedConnection);
}

// Also reaches a member whose document is still loading, because the participant counts as joined
// from its hello on.
void LiveHub::closeMember(const QString& documentId, const QString& userId)
{
    QMetaObject::invokeMethod(
        this,
        [this, documentId, userId] {
            closeWhere([&](const Participant& p) { return p.documentId == documentId && p.userId == userId; },
                       kCloseNoAccess, QStringLiteral("No access to this document."));
        },
        Qt::QueuedConnection);
}

// Gives a member a new role without a reconnect. The role applies at once to the edits that
// follow, other clients get a new presence, and the member itself gets a fresh snapshot, which
// carries the role.
void LiveHub::refreshMember(const QString& documentId, const QString& userId, const QString& role)
{
    QMetaObject::invokeMethod(
        this,
        [this, documentId, userId, role] {
            Document* open = document(documentId);
            if (!open)
                return;
            bool any = false;
            for (Participant* participant : std::as_const(open->participants)) {
                if (participant->userId != userId)
                    continue;
                participant->role = role;
                recordChanged(*participant);
                broadcast(*open, participant, presenceFrame(*participant));
                any = true;
            }
            // Those still joining are admitted with the new role.
            for (SocketId socket : std::as_const(open->waiting)) {
                Participant* waiting = participant(socket);
                if (waiting && waiting->userId == userId) {
                    waiting->role = role;
                    recordChanged(*waiting);
                }
            }
            // Those still waiting get their first snapshot with the new role in it, so nothing
            // more is read for them.
            if (!any)
                return;
            // The snapshot carries the members and the comments as they stand now.
            query<HelloCheck>(
                m_reader,
                [documentId, userId](Storage& storage) {
                    HelloCheck check;
                    const quint64 failures = storage.failures();
                    check.members = storage.members(documentId);
                    auto comments = storage.commentThreadsText(documentId);
                    const auto reads = storage.commentReads(documentId, userId);
                    check.comments =
                        std::make_shared<const QByteArray>(comments ? std::move(*comments) : QByteArray("[]"));
                    check.commentReads = reads.value_or(QJsonObject());
                    check.away = !comments || !reads || storage.failures() != failures;
                    return check;
                },
                [this, documentId, userId](const HelloCheck& check) {
                    Document* still = document(documentId);
                    if (!still)
                        return;
                    for (Participant* participant : std::as_const(still->participants)) {
                        if (participant->userId != userId)
                            continue;
                        if (check.away) {
                            // A snapshot without its comments would drop them: the client
                            // connects again and is greeted with its new role.
                            m_sockets.close(participant->socket, kCloseTryAgainLater,
                                            QStringLiteral("The workspace's database cannot be reached right now."));
                            continue;
                        }
                        // sendSnapshot() released these after the previous snapshot, so without
                        // filling them in again the new one would list no members and no comments.
                        participant->members = check.members;
                        participant->comments = check.comments;
                        participant->commentReads = check.commentReads;
                        sendSnapshot(*participant, *still);
                    }
                });
        },
        Qt::QueuedConnection);
}

void LiveHub::commentChanged(const QString& documentId, const QJsonObject& thread)
{
    // Made into bytes once, in the calling thread, so the hub's thread does not spend time on it
    // and all receivers share the same block.
    auto bytes = std::make_shared<const QByteArray>(
        QJsonDocument(QJsonObject{{kType, QStringLiteral("comment")}, {QStringLiteral("thread"), thread}})
            .toJson(QJsonDocument::Compact));
    QMetaObject::invokeMethod(
        this,
        [this, documentId, bytes = std::move(bytes)] {
            Document* open = document(documentId);
            if (!open)
                return;
            std::vector<SocketId> receivers;
            for (const Participant* participant : std::as_const(open->participants))
                receivers.push_back(participant->socket);
            // Behind a snapshot still held for its ops, never before it.
            deliver(*open, std::move(receivers), bytes);
        },
        Qt::QueuedConnection);
}

// Tells the user's other sessions that a thread was read. The session that read it is left out,
// and so are other users.
void LiveHub::commentRead(const QString& documentId, const QString& userId, const QString& sessionId,
                          const QString& threadId, qint64 version)
{
    QMetaObject::invokeMethod(
        this,
        [this, documentId, userId, sessionId, threadId, version] {
            Document* open = document(documentId);
            if (!open)
                return;
            std::vector<SocketId> receivers;
            for (const Participant* participant : std::as_const(open->participants)) {
                if (participant->userId == userId && participant->sessionId != sessionId)
                    receivers.push_back(participant->socket);
            }
            if (receivers.empty())
                return;
            deliver(*open, std::move(receivers),
                    QJsonObject{{kType, QStringLiteral("comment-read")},
                                {QStringLiteral("id"), threadId},
                                {QStringLiteral("version"), version}});
        },
        Qt::QueuedConnection);
}

// Closes the joined sockets that match. The map is walked meanwhile, so closed() must not be
// called from within the transport's close(): it would erase an entry under the loop.
void LiveHub::closeWhere(const std::function<bool(const Participant&)>& which, int code, const QString& reason)
{
    for (const auto& [socket, participant] : m_participants) {
        if (participant->joined && which(*participant))
            m_sockets.close(socket, code, reason);
    }
}

// Ends the user's connections in all documents, unlike closeMember(), which is bound to one.
void LiveHub::closeUser(const QString& userId)
{
    QMetaObject::invokeMethod(
        this,
        [this, userId] {
            closeWhere([&](const Participant& p) { return p.userId == userId; }, kCloseSignIn,
                       QStringLiteral("Sign in again."));
        },
        Qt::QueuedConnection);
}

void LiveHub::closeSession(const QString& sessionId)
{
    QMetaObject::invokeMethod(
        this,
        [this, sessionId] {
            closeWhere([&](const Participant& p) { return p.sessionId == sessionId; }, kCloseSignIn,
                       QStringLiteral("Sign in again."));
        },
        Qt::QueuedConnection);
}

// Sessions other than the one to keep have to sign in again; the kept one goes on undisturbed in
// whatever documents it has open.
void LiveHub::closeOtherSessions(const QString& userId, const QString& keepSessionId)
{
    QMetaObject::invokeMethod(
        this,
        [this, userId, keepSessionId] {
            closeWhere([&](const Participant& p) { return p.userId == userId && p.sessionId != keepSessionId; },
                       kCloseSignIn, QStringLiteral("Sign in again."));
        },
        Qt::QueuedConnection);
}

void LiveHub::send(SocketId socket, const QJsonObject& frame)
{
    m_sockets.send(socket, std::make_shared<const QByteArray>(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void LiveHub::broadcast(const Document& document, const Participant* except, const QJsonObject& frame, bool preview)
{
    broadcast(document, except, std::make_shared<const QByteArray>(QJsonDocument(frame).toJson(QJsonDocument::Compact)),
              preview);
}

// Sends at once, past the held queue, so it is meant for news that does not depend on an op being
// stored: presence, a leaving peer, a branch's status. Frames that must stay in order with edits
// go through deliver(). All receivers share the same bytes.
void LiveHub::broadcast(const Document& document, const Participant* except, std::shared_ptr<const QByteArray> bytes,
                        bool preview)
{
    std::vector<SocketId> receivers;
    receivers.reserve(static_cast<std::size_t>(document.participants.size()));
    for (const Participant* participant : document.participants) {
        if (participant != except)
            receivers.push_back(participant->socket);
    }
    m_sockets.send(receivers, std::move(bytes), preview);
}

// The error frame goes first so that the client can show the reason, and then the socket is closed
// with 1008, WebSocket's code for a policy violation. The participant stays registered until
// closed() is called for it.
void LiveHub::fail(Participant& participant, const QString& error)
{
    send(participant.socket, {{kType, QStringLiteral("error")}, {QStringLiteral("error"), error}});
    m_sockets.close(participant.socket, 1008, error);
}

} // namespace brevant::server
