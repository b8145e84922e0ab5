#pragma once
// The workspace's records through Qt Sql: SQLite in the data folder by default,
// PostgreSQL when given a postgres:// address. The SQL is kept to what both run,
// and every value reaches it as a bound parameter.
#include "server/ConflictRule.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace brevant::server {

struct MergeSides;

struct User {
    QString id;
    QString name;
};

struct Session {
    QString id;
    QString userId;
    QString label;
    qint64 created = 0;
};

struct Device {
    QString id;
    QString code;
    QString pollHash;
    qint64 expires = 0;
    qint64 lastPoll = 0;
    QString userId; // empty while the sign-in waits for approval
    bool used = false;
};

struct DeviceStart {
    QString id;
    QString code;
    QString poll;
};

struct DocumentRow {
    QString id;
    QString title;
    QString role;
    QString documentType;
    qint64 updated = 0;
    qint64 revision = 0;
    int pageCount = 1;
};

// What a comment change came to, and the thread as it stands after it.
struct CommentChange {
    // repeated: a request id the author used before; nothing changed.
    enum class Result { changed, repeated, notFound, forbidden, tooMany, tooLarge, failed };
    Result result = Result::failed;
    QJsonObject thread;
};

// Bounds of one document's comments, so that its snapshot still fits a frame
// beside the largest node table.
inline constexpr int kMaxCommentThreads = 5000;
inline constexpr int kMaxThreadMessages = 500;
inline constexpr qint64 kMaxCommentTextBytes = 8 * 1024 * 1024;

struct CommittedOp {
    qint64 revision = 0;
    QString actor;
    QJsonObject op;
};

// One document's replica as it stands after the last committed op.
struct ReplicaState {
    qint64 revision = 0;
    QHash<QString, QByteArray> nodes; // compact JSON text of each node object
    QHash<QString, KeyWrite> writes; // by writeKey(node, key)
    QHash<QString, CommittedOp> ops; // by writeKey(sender, op id): ids are unique per sender
    bool olderOps = false; // committed ops older than those in ops are only in the database
    // The document's branch status: edits are taken only while it is "active".
    QString status = QStringLiteral("active");

    // Whether an op of this id is among ops, by any sender.
    bool hasOp(const QString& id) const;
};

QString writeKey(const QString& node, const QString& key);
// The text as a JSON string.
void appendJsonString(QByteArray& out, const QString& text);
// {"id": node, …} from each node's stored text, without parsing it.
QByteArray nodeTableText(const QHash<QString, QByteArray>& nodes);
// One member of such a table, after `table`'s "{" and any members before it.
void appendNodeEntry(QByteArray& table, const QString& id, QByteArrayView body);
// {"document": table, "revision": revision}, the body of a document's snapshot.
QByteArray snapshotBody(const QByteArray& table, qint64 revision);
// The sender an op id belongs to: the op's own actor, qualified by the account that
// sent it, so that no account can claim the ids of another's actor. It outlives the
// connection's actor, as ops restored after a restart keep theirs.
QString opSender(const QString& userId, const QJsonObject& op);

// One op to store, as commitOps takes it.
struct OpCommit {
    QString opId;
    QString sender; // opSender of the op
    QString sessionId;
    CommittedOp op;
    QHash<QString, std::optional<QByteArray>> nodes; // new text of each touched node, absent = removed
    QList<std::pair<QString, QString>> keys; // the (node, key) pairs the op writes
    // Touched nodes the writer's state did not hold: the store holds none of them
    // either, or the commit fails rather than replace a node it never read.
    QSet<QString> created;
};

// A role link of a document; its secret is kept only as a hash.
struct Invite {
    QString id;
    QString role;
    qint64 created = 0;
};

// What revoking a role link came to, in every document of its family the link
// was claimed for: the users left without any way in, and those who keep a lower
// role (document id to user ids, and to user id to role).
struct Revocation {
    enum class Result { revoked, notFound, failed };
    Result result = Result::failed;
    QHash<QString, QStringList> removed;
    QHash<QString, QHash<QString, QString>> changed;
};

// A document's personal grant to one e-mail address: pending until an account
// takes it up through the link sent there, or bound at once to the account the
// address is known to be.
struct PersonalGrant {
    QString id;
    QString email; // case-folded
    QString role;
    QString userId; // empty while pending
    QString name; // the bound account's
    qint64 created = 0;
    qint64 expires = 0;
};

// What a change of a personal grant came to. The bound user's role in the
// document before and after it, for their live sockets.
struct GrantChange {
    enum class Result { changed, notFound, failed };
    Result result = Result::failed;
    QString id;
    QString userId;
    // The acceptance link's "<id>.<secret>" when a pending grant was (re)issued.
    QString token;
    QString roleBefore;
    QString roleAfter;
    // A removal's other documents of the family the grant's access was copied to:
    // document id to the user's role before and after.
    QHash<QString, std::pair<QString, QString>> branches;
};

// A pending grant found by its acceptance token, with what its page shows.
struct GrantInvitation {
    enum class State { pending, unknown, spent, expired };
    State state = State::unknown;
    QString id;
    QString documentId;
    QString role;
    QString email;
    QString title;
};

// One document of a branch family as the caller's list shows it.
struct BranchRow {
    QString id;
    QString name; // the branch name; the root's title for the root
    QString parent; // empty for the root
    QString status;
};

// What a branch creation came to: the new document's id and its node table.
struct BranchCreation {
    // repeated: the user's request id made this document before.
    enum class Result { created, repeated, notActive, failed };
    Result result = Result::failed;
    QString documentId;
    QByteArray table; // JSON text of the node table
};

enum class AccountResult { created, nameTaken, failed };

// A named version of a document: the revision it names and, kept with it, that
// revision's node table.
struct VersionRow {
    QString id; // a lower-case UUID
    QString label;
    qint64 revision = 0;
};

struct VersionCreation {
    enum class Result { created, tooMany, notFound, failed };
    Result result = Result::failed;
    VersionRow version;
};

// A document keeps at most this many named versions.
inline constexpr int kMaxVersions = 500;

// A named version as stored: its node table's text and the digest of that text.
struct VersionRecord {
    QString label;
    qint64 revision = 0;
    QString digest; // 64 lower-case hexadecimal digits
    QByteArray nodes;
};

// One proof file frozen with a version, its hash computed here from its bytes.
struct ProofFile {
    QString kind; // "print", "story" or "proof"
    QString page; // empty for the proof of every page
    QString name;
    QString hash;
    QByteArray bytes;
};

// What a version's record lists beside its node table, each list oldest first
// (the manifest in the order print, story, proof).
struct VersionReview {
    struct Entry {
        QString name;
        QString kind;
        QString hash;
    };
    struct Note {
        QString page;
        QString name;
        QString note;
    };
    struct Decision {
        QString userId;
        QString name;
        QString decision;
        qint64 created = 0;
    };
    QList<Entry> manifest;
    QList<Note> notes;
    QList<Decision> decisions;
    qint64 documentRevision = 0;
};

// A version holds at most this many notes.
inline constexpr int kMaxVersionNotes = 2000;

// Image bytes uploaded to a document, named by the SHA-256 the server computed.
struct StoredAsset {
    QString digest; // 64 lower-case hexadecimal digits
    QByteArray bytes;
};

class Storage {
public:
    // The schema version this server writes; older databases are migrated to it.
    static constexpr int kSchemaVersion = 9;

    // databaseUrl empty: SQLite file in dataDir. Returns null with *error set when
    // the database cannot be opened or prepared.
    static std::unique_ptr<Storage> open(const QString& dataDir, const QString& databaseUrl, QString* error);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Makes this the only server of the store: a lock on a file of the data folder
    // for SQLite, an advisory lock for PostgreSQL; held until the storage closes.
    bool claim(QString* error);
    // False while the database cannot be reached; each call after the back-off has
    // passed tries to connect again.
    bool available();
    // The driver's text of the last failure.
    QString lastError() const { return m_lastError; }
    // Statements and transactions that failed, or were not run because the database
    // could not be reached, since the storage opened. A caller that compares it before
    // and after its reads knows whether all of them were answered: a read that failed
    // is no answer, never an empty one.
    quint64 failures() const { return m_failures; }

    QString workspaceCode();

    // Account names are unique without regard to case; only the password's hash
    // (passwordHash()) is kept, made before the call: no hashing runs on the
    // database's thread.
    AccountResult addAccount(const QString& name, const QString& hash, QString* userId);
    // The account of the name (an empty id when there is none) and its password
    // hash (empty for an account made before passwords); none when the database
    // could not be asked.
    struct Credentials {
        QString userId;
        QString passwordHash;
    };
    std::optional<Credentials> credentials(const QString& name);
    // An account made before passwords, to be given its first one: found by its
    // sign-in name, or by its shown name when it has none; never one that has a
    // password. Its id in *userId when Found.
    enum class Passwordless { found, notFound, hasPassword, several, failed };
    Passwordless passwordlessAccount(const QString& name, QString* userId);
    // The account's first password, and the name it signs in with from now on;
    // false when it has a password by now or another account signs in with the name.
    bool setFirstPassword(const QString& userId, const QString& name, const QString& hash);
    QString createUser(const QString& name);
    std::optional<User> user(const QString& id);
    QList<User> users();
    bool renameUser(const QString& id, const QString& name);

    // Tokens have the form "<session id>.<secret>"; only the secret's hash is kept.
    QString createSession(const QString& userId, const QString& label);
    std::optional<Session> sessionForToken(const QString& token);
    QList<Session> sessions(const QString& userId);
    bool deleteSession(const QString& id);
    bool deleteOtherSessions(const QString& userId, const QString& keepId);
    bool expireSessionForTesting(const QString& id);

    DeviceStart createDevice(qint64 lifetimeMs);
    std::optional<Device> device(const QString& id);
    std::optional<Device> deviceByCode(const QString& code);
    bool markPolled(const QString& id, qint64 now);
    // False when the sign-in was approved already; none when the database failed.
    std::optional<bool> approveDevice(const QString& id, const QString& userId);
    bool consumeDevice(const QString& id);
    bool expireDeviceForTesting(const QString& id);
    int deviceCountForTesting();

    // The title and type come from the table's "project" node ("Untitled" and "design"
    // without one).
    QString createDocument(const QString& ownerId, const QJsonObject& nodes);
    QList<DocumentRow> documents(const QString& userId);
    // The characters of text that the documents the account owns are kept in (their
    // nodes and ops); none when the database could not be read.
    std::optional<qint64> storedBytes(const QString& userId);
    // The bytes free to the data folder's files; none for PostgreSQL, whose disk is
    // its own server's.
    std::optional<qint64> freeBytes() const;
    bool documentExists(const QString& id);
    QString role(const QString& documentId, const QString& userId);
    // The role in the document of the session's user while the session lasts (empty
    // when the user has none); none once the session has expired or was deleted, or
    // when the database could not be asked.
    std::optional<QString> sessionRole(const QString& documentId, const QString& sessionId);
    // Gives the user the role by one source (a way in: "owner", "member",
    // "invite:<id>"); the member's role is the highest of their sources.
    bool grant(const QString& documentId, const QString& userId, const QString& role,
               const QString& source = QStringLiteral("member"));
    QList<User> members(const QString& documentId);

    // Keys have the form "<key id>.<secret>", bound to one document, single use.
    QString createAccessKey(const QString& documentId, const QString& role);
    std::optional<QString> claimAccessKey(const QString& documentId, const QString& key);

    // Role links: keys "<invite id>.<secret>", bound to one document, usable by
    // anyone until revoked.
    QString createInvite(const QString& documentId, const QString& role, const QString& createdBy);
    // The links not revoked, oldest first; none when they cannot be read.
    std::optional<QList<Invite>> invites(const QString& documentId);
    // The link the key opens: one row by id, one hash compared in constant time.
    std::optional<Invite> inviteForKey(const QString& documentId, const QString& key);
    // Revokes the link of this document and removes the access it gave, in every
    // document of the family.
    Revocation revokeInvite(const QString& documentId, const QString& inviteId);

    // Personal grants, oldest first, with the bound accounts' names; none when they
    // cannot be read.
    std::optional<QList<PersonalGrant>> personalGrants(const QString& documentId);
    // Invites the (case-folded) address with the role: the address's existing grant
    // takes the role and is sent again. An address that is an account's is bound to
    // it at once; any other waits until `expires` with a new acceptance token.
    GrantChange inviteAddress(const QString& documentId, const QString& email, const QString& role,
                              const QString& invitedBy, qint64 expires);
    GrantChange setGrantRole(const QString& documentId, const QString& grantId, const QString& role);
    // Removes the grant and the access it gave.
    GrantChange removeGrant(const QString& documentId, const QString& grantId);
    // The pending grant the token opens (one row by id, one hash compared in
    // constant time); state unknown also when the database failed.
    GrantInvitation invitationForToken(const QString& token);
    // Binds the pending grant to the account, records its address as the account's
    // and spends the token, in one transaction. Result changed with the roles on
    // success; notFound once the token is unknown, spent or expired.
    GrantChange acceptInvitation(const QString& token, const QString& userId);
    QString documentTitle(const QString& documentId);

    // Branches. Every document belongs to a family (its root's id); a branch is a
    // document made from another of the family, with that one's node table as its
    // base. The family's documents the user is a member of, the root first, then in
    // order of creation; none when they cannot be read.
    std::optional<QList<BranchRow>> branches(const QString& documentId, const QString& userId);
    // Makes a branch of the document in one transaction: its node table at revision
    // 0, its base rows and the parent's member sources. A request id the user sent
    // before answers the document it made.
    // Its commit leaves copying the write-ahead log into the database file to
    // checkpoint(), so that the reply need not wait for a second pass over the table.
    BranchCreation createBranch(const QString& parentId, const QString& userId, const QString& name,
                                const QString& requestId);
    // Copies what the write-ahead log holds into the database file as far as readers
    // allow (SQLite; nothing to do on PostgreSQL).
    void checkpoint();
    // The node table a branch was made from, as JSON text; none when the document is
    // no branch or the rows cannot be read.
    std::optional<QByteArray> branchBase(const QString& documentId);
    // What a merge review of the branch is made from, read in one transaction; none
    // when the document is gone or a read failed. An empty targetId: no branch.
    std::optional<MergeSides> mergeSides(const QString& branchId);
    // The branch's status changes from one word to another, only while it stands
    // at the revision when one is given; false when it did not.
    bool changeBranchStatus(const QString& branchId, const QString& from, const QString& to,
                            std::optional<qint64> atRevision = std::nullopt);
    // The document's revision and status; none when it is gone or cannot be read.
    std::optional<std::pair<qint64, QString>> revisionAndStatus(const QString& documentId);

    // A new confirmation replaces the user's previous one.
    QString createDeletion(const QString& userId, qint64 lifetimeMs);
    bool consumeDeletion(const QString& userId, const QString& confirmation);
    int ownedCount(const QString& userId);
    // Deletes the user, their sessions and memberships and the documents they own;
    // returns the ids of those documents.
    std::optional<QStringList> deleteUser(const QString& userId);

    // The body of GET documents/{id}/snapshot, {"document": node table, "revision"},
    // spliced from the nodes' stored text, in one read transaction; none when it
    // cannot be read. When the document still stands at knownRevision, only the
    // revision is read and the body is left empty.
    struct SnapshotText {
        qint64 revision = 0;
        QByteArray body;
    };
    std::optional<SnapshotText> snapshotText(const QString& documentId, qint64 knownRevision = -1);
    // With the most recent ops only, as many as fit both bounds (negative: no bound).
    // Read in one transaction; none when the document is not there or any read
    // failed or ended early.
    std::optional<ReplicaState> loadReplica(const QString& documentId, int recentOps = -1, qint64 recentOpBytes = -1);
    // The committed op of this id from this sender (see opSender), if any.
    std::optional<CommittedOp> committedOp(const QString& documentId, const QString& sender, const QString& opId);
    // One transaction: the op, its node rows, its key writes and the new revision.
    bool commitOp(const QString& documentId, const QString& opId, const CommittedOp& op,
                  const QHash<QString, std::optional<QByteArray>>& nodes,
                  const QList<std::pair<QString, QString>>& keys);
    // The ops in order, in one transaction and one disk sync: all are stored or none.
    bool commitOps(const QString& documentId, const QList<OpCommit>& ops);
    // The same for the ops of several documents at once.
    bool commitOps(const QList<std::pair<QString, QList<OpCommit>>>& documents);

    // Comments. Threads are given as JSON objects with their messages, authors and
    // recipients named as the accounts are named now; every change raises the
    // thread's version by one. Anchors reach the store already checked, as JSON text.
    // The document's threads in creation order; none when they cannot be read.
    std::optional<QJsonArray> commentThreads(const QString& documentId);
    // The same as compact JSON text of an array, written straight from the rows.
    std::optional<QByteArray> commentThreadsText(const QString& documentId);
    // Thread id to the version the user has read up to.
    std::optional<QJsonObject> commentReads(const QString& documentId, const QString& userId);
    // A new thread, or a reply to threadId, by the author; a request id the author
    // used before in the document answers what it made.
    CommentChange addComment(const QString& documentId, const QString& authorId, const QString& requestId,
                             const std::optional<QString>& threadId, const QString& anchor, const QString& body,
                             const QString& recipientId);
    // Moves or resolves a thread; anyone but managers may change only their own.
    CommentChange updateThread(const QString& documentId, const QString& threadId, const QString& userId,
                               bool managesAll, const std::optional<QString>& anchor, std::optional<bool> resolved);
    // Removes the author's own message: it keeps its place, marked and emptied.
    CommentChange removeMessage(const QString& documentId, const QString& threadId, const QString& messageId,
                                const QString& userId);
    // Raises the user's read mark of the thread, never above its version: the new
    // mark in *mark, or 0 when it stays. notFound without the thread.
    CommentChange::Result raiseRead(const QString& documentId, const QString& userId, const QString& threadId,
                                    qint64 version, qint64* mark);

    // Assets are kept per document: the same bytes uploaded to two documents are two
    // rows, so no document reads what was uploaded to another. Storing bytes the
    // document holds already changes nothing. One transaction for all of them.
    bool storeAssets(const QString& documentId, const QList<StoredAsset>& assets);
    enum class AssetRead { found, notFound, failed };
    AssetRead asset(const QString& documentId, const QString& digest, QByteArray* bytes);

    // Names the document's last committed revision, keeping its node table, in one
    // transaction; tooMany once the document holds kMaxVersions.
    VersionCreation createVersion(const QString& documentId, const QString& label);
    // The document's versions, newest first; none when they cannot be read.
    std::optional<QList<VersionRow>> versions(const QString& documentId);
    // {"document": node table, "revision"} of the document's version, spliced from
    // the stored text; notFound for a version of another document.
    enum class VersionRead { found, notFound, failed };
    VersionRead versionBody(const QString& documentId, const QString& versionId, QByteArray* body);
    VersionRead version(const QString& documentId, const QString& versionId, VersionRecord* record);
    // The manifest, notes and decisions of a version read by version().
    std::optional<VersionReview> versionReview(const QString& documentId, const QString& versionId);
    VersionRead versionFile(const QString& documentId, const QString& versionId, const QString& kind,
                            QByteArray* bytes);
    // Writes to a version, each in one transaction that first checks the version is
    // still the one whose digest the caller saw: stale otherwise; frozen when it has
    // files already; decided when the user recorded a decision before; tooMany
    // once it holds kMaxVersionNotes.
    enum class ProofWrite { done, notFound, stale, frozen, decided, tooMany, failed };
    ProofWrite freezeFiles(const QString& documentId, const QString& versionId, const QString& digest,
                           const QList<ProofFile>& files);
    ProofWrite addVersionNote(const QString& documentId, const QString& versionId, const QString& digest,
                              const QString& page, const QString& userId, const QString& note);
    ProofWrite addVersionDecision(const QString& documentId, const QString& versionId, const QString& digest,
                                  const QString& userId, const QString& decision);

    // Rows of a finished query; the statement is released when they go.
    class Rows {
    public:
        explicit Rows(std::shared_ptr<QSqlQuery> query) : m_query(std::move(query)) { }
        Rows(Rows&& other) noexcept = default;
        Rows& operator=(Rows&&) = delete;
        ~Rows();
        bool next() { return m_query->next(); }
        QVariant value(int index) const { return m_query->value(index); }
        int numRowsAffected() const { return m_query->numRowsAffected(); }
        // Set when next() ended because a row could not be read, not at the last one.
        QSqlError error() const { return m_query->lastError(); }

    private:
        std::shared_ptr<QSqlQuery> m_query;
    };

private:
    struct Migration;
    explicit Storage(QString connection);
    bool connect(QString* error);
    bool prepare(QString* error);
    bool migrate(int from, QString* error);
    // Version 6: branch families, within the caller's transaction.
    bool migrateToBranches();
    // The statements of version 7, within migrate's transaction.
    bool migrateToAssets();
    // The statements of version 8, within migrate's transaction.
    bool migrateToVersions();
    // The statements of version 9 and the digests of the versions kept before it.
    bool migrateToProofs();
    // Within a transaction: whether the version exists with that digest.
    ProofWrite checkVersion(const QString& documentId, const QString& versionId, const QString& digest);
    bool lock(QString* error);
    int foundVersion(QString* error);
    bool isPostgres() const;
    // Schema statements go to the driver as they are: PostgreSQL cannot prepare them.
    bool direct(const QString& sql);
    std::optional<Rows> run(const QString& sql, const QVariantList& values = {});
    bool exec(const QString& sql, const QVariantList& values = {});
    // "head VALUES (…), … tail" over the rows, many to a statement; adds the rows
    // the statements affected to *affected.
    bool insertRows(const QString& head, const QString& tail, int columns, const QList<QVariantList>& rows,
                    qint64* affected = nullptr);
    bool failed(const QSqlError& error);
    bool transaction();
    bool commit();
    // A transaction whose reads all see the same committed state.
    bool readTransaction();
    // True when the rows were read to their end; a read cut short is a failure.
    bool readToEnd(const Rows& rows);
    // The first row of a one-row read; false without one, counting a read that
    // failed on the way as a failure.
    bool first(Rows& rows);
    // A statement or transaction that could not run.
    bool unreachable();
    // Writes whose loss in a crash costs nothing (sign-ins waiting for approval):
    // committed without waiting for the disk.
    bool unsynced(const std::function<bool()>& write);
    // Sets members.role to the highest of the user's sources (removing the row
    // when none is left), within the caller's transaction; the role, none on failure.
    std::optional<QString> settleRole(const QString& documentId, const QString& userId);
    // Finds a document's grant and runs apply on it in one transaction; apply false rolls back.
    GrantChange changeGrant(const QString& documentId, const QString& grantId,
                            const std::function<bool(GrantChange&)>& apply);
    std::optional<QJsonObject> commentThread(const QString& documentId, const QString& threadId);
    // Reads the threads of the document (one, or all when threadId is empty).
    std::optional<QJsonArray> readThreads(const QString& documentId, const QString& threadId);
    // Ends a comment write: commits it and reads the thread as it now stands.
    CommentChange finishComment(bool ok, const QString& documentId, const QString& threadId);

    QString m_connection;
    QSqlDatabase m_db;
    QString m_dataDir;
    QString m_lastError;
    // Prepared once per text: PostgreSQL then parses each statement only once.
    QHash<QString, std::shared_ptr<QSqlQuery>> m_prepared;
    bool m_claimed = false;
    int m_lockFd = -1;
    bool m_available = true;
    quint64 m_failures = 0;
    qint64 m_retryAt = 0;
    qint64 m_backoffMs = 0;
};

} // namespace brevant::server
