#pragma once
// The workspace's records through Qt Sql: SQLite in the data folder by default,
// PostgreSQL when given a postgres:// address. The SQL is kept to what both run,
// and every value reaches it as a bound parameter.
#include "server/ConflictRule.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace brevant::server {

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
    QHash<QString, CommittedOp> ops; // by op id
    bool olderOps = false; // committed ops older than those in ops are only in the database
};

QString writeKey(const QString& node, const QString& key);

class Storage {
public:
    // databaseUrl empty: SQLite file in dataDir. Returns null with *error set when
    // the database cannot be opened or prepared.
    static std::unique_ptr<Storage> open(const QString& dataDir, const QString& databaseUrl, QString* error);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    QString workspaceCode();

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
    bool approveDevice(const QString& id, const QString& userId);
    bool consumeDevice(const QString& id);
    bool expireDeviceForTesting(const QString& id);

    QString createDocument(const QString& ownerId, const QString& title, const QJsonObject& nodes);
    QList<DocumentRow> documents(const QString& userId);
    bool documentExists(const QString& id);
    QString role(const QString& documentId, const QString& userId);
    bool grant(const QString& documentId, const QString& userId, const QString& role);
    QList<User> members(const QString& documentId);

    // Keys have the form "<key id>.<secret>", bound to one document, single use.
    QString createAccessKey(const QString& documentId, const QString& role);
    std::optional<QString> claimAccessKey(const QString& documentId, const QString& key);

    // A new confirmation replaces the user's previous one.
    QString createDeletion(const QString& userId, qint64 lifetimeMs);
    bool consumeDeletion(const QString& userId, const QString& confirmation);
    int ownedCount(const QString& userId);
    // Deletes the user, their sessions and memberships and the documents they own;
    // returns the ids of those documents.
    std::optional<QStringList> deleteUser(const QString& userId);

    // With the most recent ops only, as many as fit both bounds (negative: no bound).
    ReplicaState loadReplica(const QString& documentId, int recentOps = -1, qint64 recentOpBytes = -1);
    std::optional<CommittedOp> committedOp(const QString& documentId, const QString& opId);
    // One transaction: the op, its node rows, its key writes and the new revision.
    bool commitOp(const QString& documentId, const QString& opId, const CommittedOp& op,
                  const QHash<QString, std::optional<QByteArray>>& nodes,
                  const QList<std::pair<QString, QString>>& keys);

private:
    explicit Storage(QString connection);
    bool prepare(QString* error);
    std::optional<QSqlQuery> run(const QString& sql, const QVariantList& values = {});
    bool exec(const QString& sql, const QVariantList& values = {});

    QString connection_;
    QSqlDatabase db_;
};

} // namespace brevant::server
