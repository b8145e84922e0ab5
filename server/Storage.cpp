#include "server/Storage.h"

#include "server/Secrets.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSqlError>
#include <QUrl>
#include <QtDebug>

namespace brevant::server {

namespace {

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

constexpr qint64 kSessionLifetimeMs = 90LL * 24 * 3600 * 1000;

// Splits "<id>.<secret>" at its first dot.
bool splitSecret(const QString& text, QString* id, QString* secret)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 >= text.size() || text.size() > 200)
        return false;
    *id = text.left(dot);
    *secret = text.mid(dot + 1);
    return true;
}

QString randomCode()
{
    // Letters that cannot be mistaken for one another or for digits.
    static const QString letters = QStringLiteral("BCDFGHJKLMNPQRSTVWXZ");
    QString code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += QLatin1Char('-');
        code += letters[QRandomGenerator::system()->bounded(static_cast<int>(letters.size()))];
    }
    return code;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject parsed(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS workspace (code TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "created BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "secret_hash TEXT NOT NULL, label TEXT NOT NULL, created BIGINT NOT NULL, "
    "expires BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, "
    "poll_hash TEXT NOT NULL, expires BIGINT NOT NULL, last_poll BIGINT NOT NULL, "
    "user_id TEXT NOT NULL, used INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS documents (id TEXT PRIMARY KEY, title TEXT NOT NULL, "
    "owner_id TEXT NOT NULL, document_type TEXT NOT NULL, created BIGINT NOT NULL, "
    "updated BIGINT NOT NULL, revision BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS members (document_id TEXT NOT NULL, user_id TEXT NOT NULL, "
    "role TEXT NOT NULL, PRIMARY KEY (document_id, user_id))",
    "CREATE TABLE IF NOT EXISTS nodes (document_id TEXT NOT NULL, node_id TEXT NOT NULL, "
    "body TEXT NOT NULL, PRIMARY KEY (document_id, node_id))",
    "CREATE TABLE IF NOT EXISTS key_writes (document_id TEXT NOT NULL, node_id TEXT NOT NULL, "
    "node_key TEXT NOT NULL, revision BIGINT NOT NULL, actor TEXT NOT NULL, "
    "PRIMARY KEY (document_id, node_id, node_key))",
    "CREATE TABLE IF NOT EXISTS ops (document_id TEXT NOT NULL, op_id TEXT NOT NULL, "
    "revision BIGINT NOT NULL, actor TEXT NOT NULL, body TEXT NOT NULL, "
    "PRIMARY KEY (document_id, op_id))",
    "CREATE TABLE IF NOT EXISTS access_keys (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, "
    "secret_hash TEXT NOT NULL, role TEXT NOT NULL, used INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS deletions (user_id TEXT PRIMARY KEY, secret_hash TEXT NOT NULL, "
    "expires BIGINT NOT NULL)",
};

} // namespace

QString writeKey(const QString& node, const QString& key) { return node + QChar(0x1f) + key; }

Storage::Storage(QString connection) : connection_(std::move(connection)) { }

Storage::~Storage()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

std::unique_ptr<Storage> Storage::open(const QString& dataDir, const QString& databaseUrl, QString* error)
{
    static int serial = 0;
    std::unique_ptr<Storage> storage(new Storage(QStringLiteral("brevant-server-%1").arg(++serial)));
    if (databaseUrl.isEmpty()) {
        if (!QDir().mkpath(dataDir)) {
            *error = QStringLiteral("Cannot create the data folder %1.").arg(dataDir);
            return nullptr;
        }
        storage->db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), storage->connection_);
        storage->db_.setDatabaseName(QDir(dataDir).filePath(QStringLiteral("workspace.sqlite")));
    } else {
        const QUrl url(databaseUrl);
        if (!url.isValid()
            || (url.scheme() != QStringLiteral("postgres") && url.scheme() != QStringLiteral("postgresql"))) {
            *error = QStringLiteral("The database address must be postgres://user:password@host/name.");
            return nullptr;
        }
        storage->db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), storage->connection_);
        storage->db_.setHostName(url.host());
        storage->db_.setPort(url.port(5432));
        storage->db_.setUserName(url.userName());
        storage->db_.setPassword(url.password());
        storage->db_.setDatabaseName(url.path().mid(1));
    }
    if (!storage->db_.isValid() || !storage->db_.open()) {
        *error = QStringLiteral("Cannot open the database: %1").arg(storage->db_.lastError().text());
        return nullptr;
    }
    if (!storage->prepare(error))
        return nullptr;
    return storage;
}

bool Storage::prepare(QString* error)
{
    if (db_.driverName() == QStringLiteral("QSQLITE")) {
        // Driver settings, not schema: a committed op reaches the disk before its
        // answer is sent, and readers do not wait for the writer.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    }
    for (const char* statement : kSchema) {
        if (!exec(QString::fromLatin1(statement))) {
            *error = QStringLiteral("Cannot prepare the database: %1").arg(db_.lastError().text());
            return false;
        }
    }
    auto existing = run(QStringLiteral("SELECT code FROM workspace"));
    if (existing && !existing->next())
        exec(QStringLiteral("INSERT INTO workspace (code) VALUES (?)"), {randomCode()});
    return true;
}

std::optional<QSqlQuery> Storage::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        qWarning().noquote() << "database:" << query.lastError().text();
        return std::nullopt;
    }
    for (const auto& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning().noquote() << "database:" << query.lastError().text();
        return std::nullopt;
    }
    return query;
}

bool Storage::exec(const QString& sql, const QVariantList& values) { return run(sql, values).has_value(); }

QString Storage::workspaceCode()
{
    auto query = run(QStringLiteral("SELECT code FROM workspace"));
    return query && query->next() ? query->value(0).toString() : QString();
}

QString Storage::createUser(const QString& name)
{
    const QString id = randomId();
    if (!exec(QStringLiteral("INSERT INTO users (id, name, created) VALUES (?, ?, ?)"), {id, name, now()}))
        return {};
    return id;
}

std::optional<User> Storage::user(const QString& id)
{
    auto query = run(QStringLiteral("SELECT id, name FROM users WHERE id = ?"), {id});
    if (!query || !query->next())
        return std::nullopt;
    return User{query->value(0).toString(), query->value(1).toString()};
}

QList<User> Storage::users()
{
    QList<User> result;
    auto query = run(QStringLiteral("SELECT id, name FROM users ORDER BY created, id"));
    while (query && query->next())
        result.append({query->value(0).toString(), query->value(1).toString()});
    return result;
}

bool Storage::renameUser(const QString& id, const QString& name)
{
    return exec(QStringLiteral("UPDATE users SET name = ? WHERE id = ?"), {name, id});
}

QString Storage::createSession(const QString& userId, const QString& label)
{
    const QString id = randomId();
    const QString secret = randomSecret();
    const qint64 created = now();
    if (!exec(QStringLiteral("INSERT INTO sessions (id, user_id, secret_hash, label, created, "
                             "expires) VALUES (?, ?, ?, ?, ?, ?)"),
              {id, userId, secretHash(secret), label, created, created + kSessionLifetimeMs}))
        return {};
    return id + QLatin1Char('.') + secret;
}

std::optional<Session> Storage::sessionForToken(const QString& token)
{
    QString id, secret;
    if (!splitSecret(token, &id, &secret))
        return std::nullopt;
    auto query = run(QStringLiteral("SELECT user_id, secret_hash, label, created, expires "
                                    "FROM sessions WHERE id = ?"),
                     {id});
    if (!query || !query->next())
        return std::nullopt;
    if (!constantTimeEqual(secretHash(secret), query->value(1).toString()))
        return std::nullopt;
    if (query->value(4).toLongLong() <= now())
        return std::nullopt;
    return Session{id, query->value(0).toString(), query->value(2).toString(), query->value(3).toLongLong()};
}

QList<Session> Storage::sessions(const QString& userId)
{
    QList<Session> result;
    auto query = run(QStringLiteral("SELECT id, label, created FROM sessions WHERE user_id = ? "
                                    "AND expires > ? ORDER BY created, id"),
                     {userId, now()});
    while (query && query->next())
        result.append({query->value(0).toString(), userId, query->value(1).toString(), query->value(2).toLongLong()});
    return result;
}

bool Storage::deleteSession(const QString& id)
{
    return exec(QStringLiteral("DELETE FROM sessions WHERE id = ?"), {id});
}

bool Storage::deleteOtherSessions(const QString& userId, const QString& keepId)
{
    return exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"), {userId, keepId});
}

bool Storage::expireSessionForTesting(const QString& id)
{
    return exec(QStringLiteral("UPDATE sessions SET expires = ? WHERE id = ?"), {now() - 1, id});
}

DeviceStart Storage::createDevice(qint64 lifetimeMs)
{
    DeviceStart start{randomId(), randomCode(), randomSecret()};
    if (!exec(QStringLiteral("INSERT INTO devices (id, code, poll_hash, expires, last_poll, "
                             "user_id, used) VALUES (?, ?, ?, ?, 0, '', 0)"),
              {start.id, start.code, secretHash(start.poll), now() + lifetimeMs}))
        return {};
    return start;
}

namespace {

std::optional<Device> deviceFrom(std::optional<QSqlQuery>& query)
{
    if (!query || !query->next())
        return std::nullopt;
    return Device{query->value(0).toString(),   query->value(1).toString(),   query->value(2).toString(),
                  query->value(3).toLongLong(), query->value(4).toLongLong(), query->value(5).toString(),
                  query->value(6).toInt() != 0};
}

} // namespace

std::optional<Device> Storage::device(const QString& id)
{
    auto query = run(QStringLiteral("SELECT id, code, poll_hash, expires, last_poll, user_id, "
                                    "used FROM devices WHERE id = ?"),
                     {id});
    return deviceFrom(query);
}

std::optional<Device> Storage::deviceByCode(const QString& code)
{
    auto query = run(QStringLiteral("SELECT id, code, poll_hash, expires, last_poll, user_id, "
                                    "used FROM devices WHERE code = ?"),
                     {code});
    return deviceFrom(query);
}

bool Storage::markPolled(const QString& id, qint64 time)
{
    return exec(QStringLiteral("UPDATE devices SET last_poll = ? WHERE id = ?"), {time, id});
}

bool Storage::approveDevice(const QString& id, const QString& userId)
{
    return exec(QStringLiteral("UPDATE devices SET user_id = ? WHERE id = ? AND user_id = ''"), {userId, id});
}

bool Storage::consumeDevice(const QString& id)
{
    return exec(QStringLiteral("UPDATE devices SET used = 1 WHERE id = ?"), {id});
}

bool Storage::expireDeviceForTesting(const QString& id)
{
    return exec(QStringLiteral("UPDATE devices SET expires = ? WHERE id = ?"), {now() - 1, id});
}

QString Storage::createDocument(const QString& ownerId, const QString& title, const QJsonObject& nodes)
{
    const QString id = randomId();
    const qint64 time = now();
    if (!db_.transaction())
        return {};
    bool ok = exec(QStringLiteral("INSERT INTO documents (id, title, owner_id, document_type, "
                                  "created, updated, revision) VALUES (?, ?, ?, ?, ?, ?, 0)"),
                   {id, title, ownerId, QStringLiteral("design"), time, time})
              && exec(QStringLiteral("INSERT INTO members (document_id, user_id, role) "
                                     "VALUES (?, ?, 'owner')"),
                      {id, ownerId});
    for (auto it = nodes.begin(); ok && it != nodes.end(); ++it) {
        ok = exec(QStringLiteral("INSERT INTO nodes (document_id, node_id, body) VALUES (?, ?, ?)"),
                  {id, it.key(), compact(it.value().toObject())});
    }
    if (!ok || !db_.commit()) {
        db_.rollback();
        return {};
    }
    return id;
}

QList<DocumentRow> Storage::documents(const QString& userId)
{
    QList<DocumentRow> result;
    auto query = run(QStringLiteral("SELECT d.id, d.title, m.role, d.document_type, d.updated, d.revision, "
                                    "(SELECT COUNT(*) FROM nodes n WHERE n.document_id = d.id AND "
                                    "n.body LIKE ?) FROM documents d JOIN members m ON m.document_id = d.id "
                                    "WHERE m.user_id = ? ORDER BY d.updated DESC, d.id"),
                     {QStringLiteral("%\"type\":\"page\"%"), userId});
    while (query && query->next()) {
        result.append({query->value(0).toString(), query->value(1).toString(), query->value(2).toString(),
                       query->value(3).toString(), query->value(4).toLongLong(), query->value(5).toLongLong(),
                       qMax(1, query->value(6).toInt())});
    }
    return result;
}

bool Storage::documentExists(const QString& id)
{
    auto query = run(QStringLiteral("SELECT id FROM documents WHERE id = ?"), {id});
    return query && query->next();
}

QString Storage::role(const QString& documentId, const QString& userId)
{
    auto query =
        run(QStringLiteral("SELECT role FROM members WHERE document_id = ? AND user_id = ?"), {documentId, userId});
    return query && query->next() ? query->value(0).toString() : QString();
}

bool Storage::grant(const QString& documentId, const QString& userId, const QString& role)
{
    return exec(QStringLiteral("INSERT INTO members (document_id, user_id, role) VALUES (?, ?, ?) "
                               "ON CONFLICT (document_id, user_id) DO UPDATE SET role = excluded.role"),
                {documentId, userId, role});
}

QList<User> Storage::members(const QString& documentId)
{
    QList<User> result;
    auto query = run(QStringLiteral("SELECT u.id, u.name FROM members m JOIN users u ON u.id = "
                                    "m.user_id WHERE m.document_id = ? ORDER BY u.created, u.id"),
                     {documentId});
    while (query && query->next())
        result.append({query->value(0).toString(), query->value(1).toString()});
    return result;
}

QString Storage::createAccessKey(const QString& documentId, const QString& role)
{
    const QString id = randomId();
    const QString secret = randomSecret();
    if (!exec(QStringLiteral("INSERT INTO access_keys (id, document_id, secret_hash, role, used) "
                             "VALUES (?, ?, ?, ?, 0)"),
              {id, documentId, secretHash(secret), role}))
        return {};
    return id + QLatin1Char('.') + secret;
}

std::optional<QString> Storage::claimAccessKey(const QString& documentId, const QString& key)
{
    QString id, secret;
    if (!splitSecret(key, &id, &secret))
        return std::nullopt;
    auto query = run(QStringLiteral("SELECT secret_hash, role FROM access_keys WHERE id = ? AND "
                                    "document_id = ? AND used = 0"),
                     {id, documentId});
    if (!query || !query->next() || !constantTimeEqual(secretHash(secret), query->value(0).toString()))
        return std::nullopt;
    const QString role = query->value(1).toString();
    auto used = run(QStringLiteral("UPDATE access_keys SET used = 1 WHERE id = ? AND used = 0"), {id});
    if (!used || used->numRowsAffected() != 1)
        return std::nullopt;
    return role;
}

QString Storage::createDeletion(const QString& userId, qint64 lifetimeMs)
{
    const QString secret = randomSecret();
    if (!exec(QStringLiteral("INSERT INTO deletions (user_id, secret_hash, expires) VALUES (?, ?, ?) "
                             "ON CONFLICT (user_id) DO UPDATE SET secret_hash = excluded.secret_hash, "
                             "expires = excluded.expires"),
              {userId, secretHash(secret), now() + lifetimeMs}))
        return {};
    return secret;
}

bool Storage::consumeDeletion(const QString& userId, const QString& confirmation)
{
    auto query = run(QStringLiteral("SELECT secret_hash, expires FROM deletions WHERE user_id = ?"), {userId});
    if (!query || !query->next())
        return false;
    const bool matches = constantTimeEqual(secretHash(confirmation), query->value(0).toString())
                         && query->value(1).toLongLong() > now();
    if (matches)
        exec(QStringLiteral("DELETE FROM deletions WHERE user_id = ?"), {userId});
    return matches;
}

int Storage::ownedCount(const QString& userId)
{
    auto query = run(QStringLiteral("SELECT COUNT(*) FROM documents WHERE owner_id = ?"), {userId});
    return query && query->next() ? query->value(0).toInt() : 0;
}

std::optional<QStringList> Storage::deleteUser(const QString& userId)
{
    QStringList owned;
    auto query = run(QStringLiteral("SELECT id FROM documents WHERE owner_id = ?"), {userId});
    while (query && query->next())
        owned.append(query->value(0).toString());
    if (!db_.transaction())
        return std::nullopt;
    bool ok = true;
    for (const QString& id : owned) {
        for (const char* table : {"nodes", "key_writes", "ops", "access_keys", "members"}) {
            ok = ok && exec(QStringLiteral("DELETE FROM %1 WHERE document_id = ?").arg(QLatin1String(table)), {id});
        }
        ok = ok && exec(QStringLiteral("DELETE FROM documents WHERE id = ?"), {id});
    }
    ok = ok && exec(QStringLiteral("DELETE FROM members WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM deletions WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM users WHERE id = ?"), {userId});
    if (!ok || !db_.commit()) {
        db_.rollback();
        return std::nullopt;
    }
    return owned;
}

ReplicaState Storage::loadReplica(const QString& documentId, int recentOps, qint64 recentOpBytes)
{
    ReplicaState state;
    auto revision = run(QStringLiteral("SELECT revision FROM documents WHERE id = ?"), {documentId});
    if (revision && revision->next())
        state.revision = revision->value(0).toLongLong();
    auto nodes = run(QStringLiteral("SELECT node_id, body FROM nodes WHERE document_id = ?"), {documentId});
    while (nodes && nodes->next())
        state.nodes.insert(nodes->value(0).toString(), nodes->value(1).toString().toUtf8());
    auto writes = run(QStringLiteral("SELECT node_id, node_key, revision, actor FROM key_writes "
                                     "WHERE document_id = ?"),
                      {documentId});
    while (writes && writes->next()) {
        state.writes.insert(writeKey(writes->value(0).toString(), writes->value(1).toString()),
                            {writes->value(2).toLongLong(), writes->value(3).toString()});
    }
    auto ops = run(QStringLiteral("SELECT op_id, revision, actor, body FROM ops WHERE document_id = ? "
                                  "ORDER BY revision DESC"),
                   {documentId});
    qint64 bytes = 0;
    while (ops && ops->next()) {
        const QString body = ops->value(3).toString();
        if ((recentOps >= 0 && state.ops.size() >= recentOps)
            || (recentOpBytes >= 0 && !state.ops.isEmpty() && bytes + body.size() > recentOpBytes)) {
            state.olderOps = true;
            break;
        }
        bytes += body.size();
        state.ops.insert(ops->value(0).toString(),
                         {ops->value(1).toLongLong(), ops->value(2).toString(), parsed(body)});
    }
    return state;
}

std::optional<CommittedOp> Storage::committedOp(const QString& documentId, const QString& opId)
{
    auto query = run(QStringLiteral("SELECT revision, actor, body FROM ops WHERE document_id = ? AND op_id = ?"),
                     {documentId, opId});
    if (!query || !query->next())
        return std::nullopt;
    return CommittedOp{query->value(0).toLongLong(), query->value(1).toString(), parsed(query->value(2).toString())};
}

bool Storage::commitOp(const QString& documentId, const QString& opId, const CommittedOp& op,
                       const QHash<QString, std::optional<QByteArray>>& nodes,
                       const QList<std::pair<QString, QString>>& keys)
{
    if (!db_.transaction())
        return false;
    bool ok = exec(QStringLiteral("INSERT INTO ops (document_id, op_id, revision, actor, body) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {documentId, opId, op.revision, op.actor, compact(op.op)});
    for (auto it = nodes.begin(); ok && it != nodes.end(); ++it) {
        if (it.value()) {
            ok = exec(QStringLiteral("INSERT INTO nodes (document_id, node_id, body) VALUES (?, ?, ?) "
                                     "ON CONFLICT (document_id, node_id) DO UPDATE SET body = "
                                     "excluded.body"),
                      {documentId, it.key(), QString::fromUtf8(*it.value())});
        } else {
            ok =
                exec(QStringLiteral("DELETE FROM nodes WHERE document_id = ? AND node_id = ?"), {documentId, it.key()});
        }
    }
    for (qsizetype i = 0; ok && i < keys.size(); ++i) {
        ok = exec(QStringLiteral("INSERT INTO key_writes (document_id, node_id, node_key, revision, "
                                 "actor) VALUES (?, ?, ?, ?, ?) ON CONFLICT (document_id, node_id, "
                                 "node_key) DO UPDATE SET revision = excluded.revision, "
                                 "actor = excluded.actor"),
                  {documentId, keys[i].first, keys[i].second, op.revision, op.actor});
    }
    ok = ok
         && exec(QStringLiteral("UPDATE documents SET revision = ?, updated = ? WHERE id = ?"),
                 {op.revision, now(), documentId});
    if (!ok || !db_.commit()) {
        db_.rollback();
        return false;
    }
    return true;
}

} // namespace brevant::server
