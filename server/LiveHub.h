#pragma once
// The live replica endpoint: participants of each open document, their edits
// judged and committed in arrival order, and their presence relayed to the others.
// The hub lives on one thread; the database work it needs runs on the database
// thread, so a slow commit or a large document being opened holds up only that
// document's own edits.
#include "server/DatabaseThread.h"
#include "server/Transport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace brevant::server {

// What one edit and one document may hold.
inline constexpr qsizetype kMaxOpChanges = 10000;
inline constexpr qsizetype kMaxOpBytes = 8 * 1024 * 1024;
// The node table's text, so that its snapshot stays within what a client reads.
inline constexpr qint64 kMaxDocumentBytes = 24 * 1024 * 1024;
inline constexpr int kMaxParticipants = 256;
// The committed ops an open document keeps at hand for answering re-sent ones;
// older ones are looked up in the database.
inline constexpr int kRecentOps = 1000;
inline constexpr qint64 kRecentOpBytes = 8 * 1024 * 1024;

class LiveHub : public QObject {
    Q_OBJECT
public:
    // Hellos and openings read through the reader, so that they wait for no
    // commit; edits are checked and written through the database.
    LiveHub(DatabaseThread& database, DatabaseThread& reader, LiveSockets& sockets, QObject* parent = nullptr);
    ~LiveHub() override;

    // A received message as read, on any thread: the hub's own thread then only
    // handles it.
    struct Message {
        QJsonObject frame;
        QString error; // why it cannot be handled
        qsizetype bytes = 0;
    };
    static Message read(const QByteArray& bytes);

    // The transport's events, on the hub's thread.
    void opened(SocketId socket);
    void received(SocketId socket, const Message& message);
    void closed(SocketId socket);

    // Hands the ops judged and not yet stored to the database at once, as the
    // server ends; on the hub's thread.
    void storeJudged() { flush(); }

    // The body of GET documents/{id}/snapshot as stored, from the open document or a
    // read of it cached per revision, never parsed; null when it cannot be read. Safe
    // from any thread; the answer comes on the hub's.
    using SnapshotAnswer = std::function<void(std::shared_ptr<const QByteArray>)>;
    void documentSnapshot(const QString& documentId, SnapshotAnswer answer);

    // Safe from any thread: a comment thread as it now stands, to every socket of
    // the document; a raised read mark, to the user's sockets of other sessions.
    void commentChanged(const QString& documentId, const QJsonObject& thread);
    void commentRead(const QString& documentId, const QString& userId, const QString& sessionId,
                     const QString& threadId, qint64 version);

    // Safe from any thread: commits an op the server makes (a merge) to the
    // document like a participant's edit, judged against its "base", which must
    // still be the document's revision; "committed" goes to the document's sockets
    // before done is called on the hub's thread.
    enum class ServerCommit { committed, changed, failed };
    using ServerDone = std::function<void(ServerCommit)>;
    void commitServerOp(const QString& documentId, const QJsonObject& op, ServerDone done);
    // Safe from any thread: the merge of a branch marked merged in the store. The
    // branch, when open, must still stand at its reviewed revision and takes no more
    // edits from now on; then the op is committed to the destination as above, and
    // once it is the branch's sockets are told. On any other outcome the branch is
    // active again in the hub (the caller restores the store).
    void mergeBranch(const QString& branchId, qint64 branchRevision, const QString& targetId, const QJsonObject& op,
                     ServerDone done);
    // Safe from any thread: the branch, merged in the store, takes no more edits and
    // its sockets are told so.
    void branchMerged(const QString& documentId);

    // These four are safe from any thread.
    // Ends every socket of the document with "no access" (4003) and forgets its state.
    void closeDocument(const QString& documentId);
    // End the sockets signed in as the user, by that session, or by the user's
    // other sessions with "sign in again" (4001).
    void closeUser(const QString& userId);
    void closeSession(const QString& sessionId);
    void closeOtherSessions(const QString& userId, const QString& keepSessionId);
    // Also safe from any thread: ends the user's sockets of the document with "no
    // access" (4003), once the user holds no role in it.
    void closeMember(const QString& documentId, const QString& userId);
    // The user's sockets of the document take the role and are sent a fresh
    // snapshot with it; the other participants see the new role.
    void refreshMember(const QString& documentId, const QString& userId, const QString& role);

private:
    struct Participant {
        SocketId socket = 0;
        bool joined = false;
        bool greeting = false; // a hello is being checked
        QString sessionId;
        QString userId;
        QString documentId;
        QString peerId;
        QString actor; // the hello actor, qualified by the user id
        QString name;
        QString platform;
        QString role;
        QString color;
        QJsonObject presence;
        // peerRecord as sent, made again only when it changes.
        std::shared_ptr<const QByteArray> record;
        QList<User> members; // for the snapshot
        // The threads as JSON text and the user's read marks, for the snapshot.
        std::shared_ptr<const QByteArray> comments;
        QJsonObject commentReads;
    };
    struct PendingEdit {
        SocketId socket = 0;
        QJsonObject op;
        qsizetype bytes = 0;
        QString key; // writeKey(sender, id), once applied
        ServerDone server; // set for an op of the server's own (no socket)
    };
    // A frame that waits for the ops before it to be stored, with its receivers
    // as they were when it was made.
    struct Held {
        quint64 batch = 0;
        std::vector<SocketId> receivers;
        std::shared_ptr<const QByteArray> bytes;
        std::function<void(bool stored)> then; // instead of a frame
    };
    struct Document {
        ReplicaState state;
        QList<Participant*> participants;
        QList<SocketId> waiting; // joined while the replica is loading
        bool loading = false;
        std::deque<PendingEdit> edits;
        bool busy = false; // an edit waits for the database before it is judged
        QSet<QString> storing; // ops (by writeKey(sender, id)) applied here and not yet stored
        std::deque<PendingEdit> deferred; // sent again while being stored
        // Set by the first commit of this opening that is not stored.
        std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
        // Ops judged and applied to the state but not yet handed to the database:
        // those judged in one turn of the event loop, of every document, are stored
        // in one transaction, while the next ones are judged.
        QList<OpCommit> pending;
        QList<PendingEdit> pendingEdits; // the edits of pending, answered once stored
        // Batches are numbered per opening; a frame held for batch n is sent once
        // the batches up to n are stored, in the order it was made.
        quint64 nextBatch = 1; // the batch pending goes into
        quint64 storedBatch = 0;
        std::deque<Held> held;
        qint64 nodeBytes = 0;
        std::deque<QString> recent; // keys in state.ops, oldest first
        qint64 recentBytes = 0;
        QHash<QString, qsizetype> opBytes;
        // The node table's text at tableRevision, made once and shared by the
        // snapshots of that revision; cover is its snapshotBody.
        std::shared_ptr<const QByteArray> table;
        qint64 tableRevision = -1;
        QElapsedTimer tableMade;
        std::shared_ptr<const QByteArray> cover;
    };
    // Snapshot bodies of documents that are not open, by the revision they show.
    struct Cover {
        qint64 revision = 0;
        std::shared_ptr<const QByteArray> body;
    };
    // Done: answered; Waiting: for the database before it is judged; Storing:
    // applied and being stored; Deferred: until an earlier sending is stored.
    enum class Step { done, waiting, storing, deferred };
    // away: the database could not be reached or read; nothing was refused.
    enum class Stored { committed, notAllowed, failed, away, skipped };
    struct StoredPart {
        Stored stored = Stored::committed;
        QSet<QString> denied; // users who may no longer edit
        QSet<QString> ended; // sessions that expired or were deleted
    };

    Participant* participant(SocketId socket);
    Document* document(const QString& documentId);
    void hello(Participant& participant, const QJsonObject& frame);
    void admit(Participant& participant, Document& document);
    // The snapshot frame, once the ops it shows are stored, and the ops after it.
    void sendSnapshot(Participant& participant, Document& document);
    void edit(Participant& participant, const QJsonObject& frame, qsizetype bytes);
    void pump(const QString& documentId);
    Step startEdit(Document& document, Participant& participant, const PendingEdit& edit);
    Step judgeEdit(Document& document, Participant& participant, const PendingEdit& edit,
                   const std::optional<CommittedOp>& earlier);
    void editDone(const QString& documentId, const PendingEdit& edit, Step step);
    Step serverEdit(Document& document, const PendingEdit& edit);
    // Applies the judged op to the state and holds it for storing; the sentence
    // that refuses it otherwise.
    std::optional<QString> apply(Document& document, const PendingEdit& edit, const QString& actor,
                                 const QString& sender, const QString& sessionId,
                                 const QList<std::pair<QString, QString>>& keys);
    // Reads the document's replica into its entry, made loading, through the reader.
    void load(const QString& documentId);
    // commitServerOp on the hub's thread.
    void queueServerOp(const QString& documentId, const QJsonObject& op, ServerDone done);
    void markBranch(const QString& documentId, const QString& status);
    // Sends the frame now, or after the ops judged before it once they are stored.
    void deliver(Document& document, std::vector<SocketId> receivers, const QJsonObject& frame);
    void deliver(Document& document, std::vector<SocketId> receivers, std::shared_ptr<const QByteArray> bytes);
    // Runs the work (with true) after the ops judged before it are stored, or with
    // false when they will not be.
    void afterStored(Document& document, std::function<void(bool stored)> then);
    // Answers the work held for a document that will not store its ops.
    void abandonHeld(Document& document);
    std::shared_ptr<const QByteArray> tableOf(Document& document);
    void snapshotOf(const QString& documentId, const SnapshotAnswer& answer);
    void keepCover(const QString& documentId, Cover cover);
    // Hands the pending ops of every document to the database as one transaction.
    void flush();
    void flushSoon();
    void stored(const QList<std::pair<QString, std::shared_ptr<std::atomic<bool>>>>& documents,
                const QList<quint64>& batches, const QList<QList<PendingEdit>>& edits,
                const QList<StoredPart>& results);
    // Closes every socket of the document, those named with their own code, the
    // others with `others` (1011, or 4013 while the database is away), and forgets it.
    void drop(const QString& documentId, const QHash<SocketId, int>& codes, int others);
    void remember(Document& document, const QString& key, const CommittedOp& op, qsizetype bytes);
    void preview(Participant& participant, const QJsonObject& frame);
    void forget(const QString& documentId);
    QJsonObject peerRecord(const Participant& participant) const;
    void recordChanged(Participant& participant);
    std::shared_ptr<const QByteArray> presenceFrame(const Participant& participant);
    // The snapshot frame without its self, peers and node table, and the whole frame in parts.
    QJsonObject snapshotHead(const Participant& participant, const Document& document, qint64 at);
    LiveSockets::Parts snapshotParts(const Participant& participant, const Document& document,
                                     std::shared_ptr<const QByteArray> table, qint64 at);
    // The table a joiner is given and the revision it shows.
    std::pair<std::shared_ptr<const QByteArray>, qint64> joinTable(Document& document);
    static std::shared_ptr<const QByteArray> committedFrame(const CommittedOp& op);
    void send(SocketId socket, const QJsonObject& frame);
    void broadcast(const Document& document, const Participant* except, const QJsonObject& frame, bool preview = false);
    void broadcast(const Document& document, const Participant* except, std::shared_ptr<const QByteArray> bytes,
                   bool preview = false);
    void answer(SocketId socket, const QString& type, const QString& id, QJsonObject extra);
    void fail(Participant& participant, const QString& error);
    void closeWhere(const std::function<bool(const Participant&)>& which, int code, const QString& reason);
    // Runs the work on a database thread and its result's use back on the hub's.
    template <typename Result>
    void query(DatabaseThread& on, std::function<Result(Storage&)> work, std::function<void(Result)> then);

    DatabaseThread& m_database;
    DatabaseThread& m_reader;
    LiveSockets& m_sockets;
    std::map<SocketId, std::unique_ptr<Participant>> m_participants;
    std::map<QString, std::unique_ptr<Document>> m_documents;
    bool m_flushQueued = false;
    bool m_writing = false; // a batch is with the database
    std::map<QString, Cover> m_covers;
    std::deque<QString> m_coverOrder; // oldest first
    qint64 m_coverBytes = 0;
    std::map<QString, std::vector<SnapshotAnswer>> m_coverReads; // being read
};

} // namespace brevant::server
