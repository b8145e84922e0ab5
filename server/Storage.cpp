#include "server/Storage.h"

#include "server/Secrets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

// The schema of version 1, the first one the server wrote. Later versions are
// reached only by the migrations below, so every database takes the same path.
const char* const kSchemaVersion1[] = {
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

// Version 2: accounts with a sign-in name and a password hash; each node's "kind"
// in a column of its own; op ids unique per sender, with the session that sent them.
const char* const kSchemaVersion2[] = {
    "ALTER TABLE users ADD COLUMN login TEXT",
    "ALTER TABLE users ADD COLUMN password_hash TEXT NOT NULL DEFAULT ''",
    "CREATE UNIQUE INDEX users_login ON users (login)",
    "ALTER TABLE nodes ADD COLUMN kind TEXT NOT NULL DEFAULT ''",
    "CREATE TABLE ops_v2 (document_id TEXT NOT NULL, sender TEXT NOT NULL, op_id TEXT NOT NULL, "
    "revision BIGINT NOT NULL, actor TEXT NOT NULL, session_id TEXT NOT NULL, body TEXT NOT NULL, "
    "PRIMARY KEY (document_id, sender, op_id))",
};

// Version 3: comment threads, their messages and each member's read marks. A
// request id is unique per author in a document, so a request sent again is
// recognised.
const char* const kSchemaVersion3[] = {
    "CREATE TABLE comment_threads (document_id TEXT NOT NULL, id TEXT NOT NULL, anchor TEXT NOT NULL, "
    "author_id TEXT NOT NULL, created BIGINT NOT NULL, updated BIGINT NOT NULL, version BIGINT NOT NULL, "
    "resolved INTEGER NOT NULL, request_id TEXT NOT NULL, PRIMARY KEY (document_id, id))",
    "CREATE UNIQUE INDEX comment_threads_request ON comment_threads (document_id, author_id, request_id)",
    "CREATE TABLE comment_messages (document_id TEXT NOT NULL, thread_id TEXT NOT NULL, id TEXT NOT NULL, "
    "position INTEGER NOT NULL, author_id TEXT NOT NULL, body TEXT NOT NULL, body_bytes BIGINT NOT NULL, "
    "created BIGINT NOT NULL, edited BIGINT NOT NULL, deleted INTEGER NOT NULL, recipient_id TEXT NOT NULL, "
    "version BIGINT NOT NULL, request_id TEXT NOT NULL, PRIMARY KEY (document_id, id))",
    "CREATE UNIQUE INDEX comment_messages_request ON comment_messages (document_id, author_id, request_id)",
    "CREATE INDEX comment_messages_thread ON comment_messages (document_id, thread_id, position)",
    "CREATE TABLE comment_reads (document_id TEXT NOT NULL, user_id TEXT NOT NULL, thread_id TEXT NOT NULL, "
    "version BIGINT NOT NULL, PRIMARY KEY (document_id, user_id, thread_id))",
};

// Version 4: role links, and each way a user holds a role in a document (its
// owner, a grant, a role link); members.role is the highest of them. Existing
// members keep their role through a source of their own.
const char* const kSchemaVersion4[] = {
    "CREATE TABLE invites (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, role TEXT NOT NULL, "
    "secret_hash TEXT NOT NULL, created BIGINT NOT NULL, created_by TEXT NOT NULL, revoked INTEGER NOT NULL)",
    "CREATE INDEX invites_document ON invites (document_id, created)",
    "CREATE TABLE member_sources (document_id TEXT NOT NULL, user_id TEXT NOT NULL, source TEXT NOT NULL, "
    "role TEXT NOT NULL, PRIMARY KEY (document_id, user_id, source))",
    "CREATE INDEX member_sources_source ON member_sources (document_id, source)",
    "INSERT INTO member_sources (document_id, user_id, source, role) SELECT m.document_id, m.user_id, "
    "CASE WHEN d.owner_id = m.user_id THEN 'owner' ELSE 'member' END, m.role FROM members m "
    "LEFT JOIN documents d ON d.id = m.document_id",
};

// Version 5: personal grants to e-mail addresses, pending until taken up through
// the link sent there, and the addresses accounts have proven by doing so.
const char* const kSchemaVersion5[] = {
    "CREATE TABLE grants (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, email TEXT NOT NULL, role TEXT NOT NULL, "
    "user_id TEXT NOT NULL, created BIGINT NOT NULL, expires BIGINT NOT NULL, invited_by TEXT NOT NULL, "
    "token_hash TEXT NOT NULL)",
    "CREATE UNIQUE INDEX grants_address ON grants (document_id, email)",
    "CREATE TABLE account_addresses (email TEXT PRIMARY KEY, user_id TEXT NOT NULL, proven BIGINT NOT NULL)",
};

int roleRank(const QString& role)
{
    static const QStringList ranks{QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                   QStringLiteral("owner")};
    return static_cast<int>(ranks.indexOf(role));
}

// The key of the advisory lock that marks a PostgreSQL database as served.
constexpr qint64 kServerLockKey = 0x62726576616e74; // "brevant"

constexpr qint64 kFirstBackoffMs = 250;
constexpr qint64 kMaxBackoffMs = 30000;

QString nodeKind(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("kind")).toString();
}

QString loginKey(const QString& name) { return name.trimmed().toCaseFolded(); }

bool hasNul(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && value.toString().contains(QChar(0));
}

} // namespace

QString writeKey(const QString& node, const QString& key) { return node + QChar(0x1f) + key; }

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

QByteArray nodeTableText(const QHash<QString, QByteArray>& nodes)
{
    qsizetype size = 2;
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        size += it.key().size() * 2 + it.value().size() + 4;
    QByteArray table;
    table.reserve(size);
    table += '{';
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        appendNodeEntry(table, it.key(), it.value());
    table += '}';
    return table;
}

void appendNodeEntry(QByteArray& table, const QString& id, QByteArrayView body)
{
    if (table.size() > 1)
        table += ',';
    appendJsonString(table, id);
    table += ':';
    table += body;
}

QByteArray snapshotBody(const QByteArray& table, qint64 revision)
{
    return "{\"document\":" + table + ",\"revision\":" + QByteArray::number(revision) + '}';
}

bool ReplicaState::hasOp(const QString& id) const
{
    for (const CommittedOp& op : ops) {
        if (op.op.value(QStringLiteral("id")).toString() == id)
            return true;
    }
    return false;
}

QString opSender(const QString& userId, const QJsonObject& op)
{
    return userId + QLatin1Char('/') + op.value(QStringLiteral("actor")).toString();
}

Storage::Rows::~Rows()
{
    if (m_query)
        m_query->finish();
}

Storage::Storage(QString connection) : m_connection(std::move(connection)) { }

Storage::~Storage()
{
    m_prepared.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

namespace {

// Creates the data folder readable by its owner only, and the database file with
// it: SQLite gives its journal files the database file's permissions.
bool privateDataFolder(const QString& dataDir, const QString& file, QString* error)
{
    const bool existed = QFileInfo::exists(dataDir);
    if (!QDir().mkpath(dataDir) || (!existed && ::chmod(QFile::encodeName(dataDir).constData(), 0700) != 0)) {
        *error = QStringLiteral("Cannot create the data folder %1.").arg(dataDir);
        return false;
    }
    // By path, never by opening and closing the file: closing any descriptor of a
    // database file drops the locks every connection of this process holds on it.
    for (const QString& name : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
        const QByteArray path = QFile::encodeName(name);
        if (name == file && !QFileInfo::exists(name)) {
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) {
                *error = QStringLiteral("Cannot open the database file %1: %2.")
                             .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            if (fd >= 0)
                ::close(fd);
        }
        ::chmod(path.constData(), 0600);
    }
    return true;
}

} // namespace

std::unique_ptr<Storage> Storage::open(const QString& dataDir, const QString& databaseUrl, QString* error)
{
    static int serial = 0;
    std::unique_ptr<Storage> storage(new Storage(QStringLiteral("brevant-server-%1").arg(++serial)));
    if (databaseUrl.isEmpty()) {
        const QString file = QDir(dataDir).filePath(QStringLiteral("workspace.sqlite"));
        if (!privateDataFolder(dataDir, file, error))
            return nullptr;
        storage->m_dataDir = dataDir;
        storage->m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), storage->m_connection);
        storage->m_db.setDatabaseName(file);
    } else {
        const QUrl url(databaseUrl);
        const QString invalid = QStringLiteral("The database address must be postgres://user:password@host:port/name.");
        if (!url.isValid()
            || (url.scheme() != QStringLiteral("postgres") && url.scheme() != QStringLiteral("postgresql"))
            || url.path().size() < 2) {
            *error = invalid;
            return nullptr;
        }
        storage->m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), storage->m_connection);
        QString host = url.host();
        // As libpq reads it: ?host=/folder names the folder of a Unix socket, and a
        // few connection settings may follow.
        QStringList options{QStringLiteral("connect_timeout=5")};
        static const QStringList allowed{QStringLiteral("sslmode"), QStringLiteral("sslrootcert"),
                                         QStringLiteral("sslcert"), QStringLiteral("sslkey"),
                                         QStringLiteral("connect_timeout")};
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (key == QStringLiteral("host")) {
                host = value;
            } else if (allowed.contains(key) && !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('='))
                       && !value.isEmpty()) {
                if (key == QStringLiteral("connect_timeout"))
                    options.removeFirst();
                options.append(key + QLatin1Char('=') + value);
            } else {
                *error = QStringLiteral("The database address has a setting the server does not know: %1.").arg(key);
                return nullptr;
            }
        }
        storage->m_db.setHostName(host);
        storage->m_db.setPort(url.port(5432));
        // Empty unless given: the client library then reads PGPASSFILE or ~/.pgpass.
        storage->m_db.setUserName(url.userName(QUrl::FullyDecoded));
        storage->m_db.setPassword(url.password(QUrl::FullyDecoded));
        storage->m_db.setDatabaseName(url.path().mid(1));
        storage->m_db.setConnectOptions(options.join(QLatin1Char(';')));
    }
    if (!storage->connect(error) || !storage->prepare(error))
        return nullptr;
    return storage;
}

bool Storage::isPostgres() const { return m_db.driverName() == QStringLiteral("QPSQL"); }

bool Storage::connect(QString* error)
{
    if (!m_db.isValid()) {
        *error = QStringLiteral("Cannot open the database: this system has no Qt driver for it.");
        return false;
    }
    if (!m_db.open()) {
        *error = QStringLiteral("Cannot open the database: %1").arg(m_db.lastError().text().trimmed());
        return false;
    }
    if (!isPostgres()) {
        // Driver settings, not schema: a committed op reaches the disk before its
        // answer is sent, and readers do not wait for the writer.
        direct(QStringLiteral("PRAGMA journal_mode=WAL"));
        direct(QStringLiteral("PRAGMA synchronous=FULL"));
        direct(QStringLiteral("PRAGMA busy_timeout=5000"));
    } else {
        // Notices (such as "relation already exists, skipping") are not ours to print.
        direct(QStringLiteral("SET client_min_messages TO warning"));
    }
    return true;
}

int Storage::foundVersion(QString* error)
{
    const QStringList tables = m_db.tables();
    if (tables.contains(QStringLiteral("schema_version"))) {
        auto rows = run(QStringLiteral("SELECT version FROM schema_version"));
        if (!rows || !rows->next()) {
            *error = QStringLiteral("Cannot read the database's schema version: %1").arg(m_lastError);
            return -1;
        }
        return rows->value(0).toInt();
    }
    // Databases made before versions were recorded have the first schema.
    return tables.contains(QStringLiteral("workspace")) ? 1 : 0;
}

bool Storage::prepare(QString* error)
{
    const int version = foundVersion(error);
    if (version < 0)
        return false;
    if (version > kSchemaVersion) {
        *error = QStringLiteral("This database was written by a newer brevant-server (schema version %1; this one "
                                "knows versions up to %2). Run the newer server, or restore a backup.")
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    for (int next = version + 1; next <= kSchemaVersion; ++next) {
        if (!migrate(next, error))
            return false;
    }
    auto existing = run(QStringLiteral("SELECT code FROM workspace"));
    if (existing && !existing->next()) {
        existing.reset();
        exec(QStringLiteral("INSERT INTO workspace (code) VALUES (?)"), {randomCode()});
    }
    return true;
}

bool Storage::migrate(int to, QString* error)
{
    const bool versioned = m_db.tables().contains(QStringLiteral("schema_version"));
    if (!transaction()) {
        *error = QStringLiteral("Cannot prepare the database: %1").arg(m_lastError);
        return false;
    }
    bool ok = true;
    if (to == 1) {
        for (const char* statement : kSchemaVersion1)
            ok = ok && direct(QString::fromLatin1(statement));
    } else if (to == 2) {
        for (const char* statement : kSchemaVersion2)
            ok = ok && direct(QString::fromLatin1(statement));
        // Each node's kind, read once from its text.
        QList<std::pair<QVariantList, QString>> kinds;
        if (auto rows = ok ? run(QStringLiteral("SELECT document_id, node_id, body FROM nodes")) : std::nullopt) {
            while (rows->next()) {
                const QString kind = nodeKind(rows->value(2).toString().toUtf8());
                if (!kind.isEmpty())
                    kinds.append({{rows->value(0), rows->value(1)}, kind});
            }
        } else {
            ok = false;
        }
        for (const auto& [key, kind] : kinds) {
            ok = ok
                 && exec(QStringLiteral("UPDATE nodes SET kind = ? WHERE document_id = ? AND node_id = ?"),
                         {kind, key[0], key[1]});
        }
        // Each op's sender: the account of the connection's actor and the op's own actor.
        QList<QVariantList> ops;
        if (auto rows = ok ? run(QStringLiteral("SELECT document_id, op_id, revision, actor, body FROM ops"))
                           : std::nullopt) {
            while (rows->next()) {
                const QString actor = rows->value(3).toString();
                const QString body = rows->value(4).toString();
                ops.append({rows->value(0), opSender(actor.section(QLatin1Char('/'), 0, 0), parsed(body)),
                            rows->value(1), rows->value(2), actor, QString(), body});
            }
        } else {
            ok = false;
        }
        for (const QVariantList& op : ops) {
            ok = ok
                 && exec(QStringLiteral("INSERT INTO ops_v2 (document_id, sender, op_id, revision, actor, "
                                        "session_id, body) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                         op);
        }
        ok = ok && direct(QStringLiteral("DROP TABLE ops"))
             && direct(QStringLiteral("ALTER TABLE ops_v2 RENAME TO ops"));
    } else if (to == 3) {
        for (const char* statement : kSchemaVersion3)
            ok = ok && direct(QString::fromLatin1(statement));
    } else if (to == 4) {
        for (const char* statement : kSchemaVersion4)
            ok = ok && direct(QString::fromLatin1(statement));
    } else if (to == 5) {
        for (const char* statement : kSchemaVersion5)
            ok = ok && direct(QString::fromLatin1(statement));
    } else if (to == 6) {
        ok = migrateToBranches();
    } else if (to == 7) {
        ok = migrateToAssets();
    } else if (to == 8) {
        ok = migrateToVersions();
    } else if (to == 9) {
        ok = migrateToProofs();
    }
    if (ok && !versioned) {
        ok = direct(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"))
             && exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {to});
    } else if (ok) {
        ok = exec(QStringLiteral("UPDATE schema_version SET version = ?"), {to});
    }
    if (!ok || !commit()) {
        *error = QStringLiteral("Cannot bring the database to schema version %1: %2").arg(to).arg(m_lastError);
        m_db.rollback();
        return false;
    }
    return true;
}

bool Storage::migrateToBranches()
{
    // Every existing document is the root of its own family. A branch keeps the
    // node table it was made from, and each creation its request id, so that a
    // request sent again answers the document it made.
    static const char* const statements[] = {
        "ALTER TABLE documents ADD COLUMN family TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE documents ADD COLUMN parent TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE documents ADD COLUMN branch_name TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE documents ADD COLUMN status TEXT NOT NULL DEFAULT 'active'",
        "ALTER TABLE documents ADD COLUMN base_revision BIGINT NOT NULL DEFAULT 0",
        "UPDATE documents SET family = id",
        "CREATE INDEX documents_family ON documents (family, created)",
        "CREATE TABLE branch_base_nodes (document_id TEXT NOT NULL, node_id TEXT NOT NULL, body TEXT NOT NULL, "
        "PRIMARY KEY (document_id, node_id))",
        "CREATE TABLE branch_creations (user_id TEXT NOT NULL, request_id TEXT NOT NULL, document_id TEXT NOT NULL, "
        "PRIMARY KEY (user_id, request_id))",
    };
    bool ok = true;
    for (const char* statement : statements)
        ok = ok && direct(QString::fromLatin1(statement));
    return ok;
}

// Version 7: the image bytes uploaded to each document, by their SHA-256.
bool Storage::migrateToAssets()
{
    const QString bytes = isPostgres() ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    return direct(QStringLiteral("CREATE TABLE assets (document_id TEXT NOT NULL, digest TEXT NOT NULL, data %1 NOT "
                                 "NULL, size BIGINT NOT NULL, created BIGINT NOT NULL, PRIMARY KEY (document_id, "
                                 "digest))")
                      .arg(bytes));
}

bool Storage::storeAssets(const QString& documentId, const QList<StoredAsset>& assets)
{
    if (assets.isEmpty())
        return true;
    if (!transaction())
        return false;
    // Not among the prepared statements: those keep their last values bound, and
    // these are up to tens of megabytes.
    QSqlQuery query(m_db);
    bool ok = query.prepare(QStringLiteral("INSERT INTO assets (document_id, digest, data, size, created) VALUES (?, "
                                           "?, ?, ?, ?) ON CONFLICT (document_id, digest) DO NOTHING"));
    const qint64 created = now();
    for (qsizetype i = 0; ok && i < assets.size(); ++i) {
        query.bindValue(0, documentId);
        query.bindValue(1, assets[i].digest);
        query.bindValue(2, assets[i].bytes);
        query.bindValue(3, static_cast<qint64>(assets[i].bytes.size()));
        query.bindValue(4, created);
        ok = query.exec();
    }
    if (!ok) {
        const QSqlError error = query.lastError();
        m_db.rollback();
        return failed(error);
    }
    return commit();
}

Storage::AssetRead Storage::asset(const QString& documentId, const QString& digest, QByteArray* bytes)
{
    if (!m_available) {
        unreachable();
        return AssetRead::failed;
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT data FROM assets WHERE document_id = ? AND digest = ?"))) {
        failed(query.lastError());
        return AssetRead::failed;
    }
    query.bindValue(0, documentId);
    query.bindValue(1, digest);
    if (!query.exec()) {
        failed(query.lastError());
        return AssetRead::failed;
    }
    if (!query.next()) {
        if (query.lastError().isValid()) {
            failed(query.lastError());
            return AssetRead::failed;
        }
        return AssetRead::notFound;
    }
    *bytes = query.value(0).toByteArray();
    return AssetRead::found;
}

bool Storage::claim(QString* error)
{
    if (!lock(error))
        return false;
    m_claimed = true;
    return true;
}

bool Storage::lock(QString* error)
{
    if (isPostgres()) {
        auto rows = run(QStringLiteral("SELECT pg_try_advisory_lock(?)"), {kServerLockKey});
        if (!rows || !rows->next()) {
            *error = QStringLiteral("Cannot lock the database: %1").arg(m_lastError);
            return false;
        }
        if (!rows->value(0).toBool()) {
            *error = QStringLiteral("Another brevant-server is already serving this database. Stop it first, or "
                                    "give this server a database of its own.");
            return false;
        }
        return true;
    }
    const QString path = QDir(m_dataDir).filePath(QStringLiteral("workspace.lock"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error =
            QStringLiteral("Cannot open the lock file %1: %2.").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        *error = QStringLiteral("Another brevant-server is already serving the data folder %1. Stop it first, or "
                                "give this server a folder of its own.")
                     .arg(m_dataDir);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool Storage::available()
{
    if (m_available)
        return true;
    const qint64 time = now();
    if (time < m_retryAt)
        return false;
    m_prepared.clear();
    m_db.close();
    QString error;
    if (m_db.open()) {
        m_available = true;
        if (isPostgres())
            direct(QStringLiteral("SET client_min_messages TO warning"));
        if (m_available && (!m_claimed || lock(&error))) {
            m_backoffMs = 0;
            return true;
        }
        m_available = false;
    }
    m_lastError = error.isEmpty() ? m_db.lastError().text().trimmed() : error;
    m_db.close();
    m_backoffMs = qBound(kFirstBackoffMs, m_backoffMs * 2, kMaxBackoffMs);
    m_retryAt = time + m_backoffMs;
    return false;
}

bool Storage::unreachable()
{
    ++m_failures;
    return false;
}

bool Storage::failed(const QSqlError& error)
{
    ++m_failures;
    m_lastError = error.text().trimmed();
    if (!m_available || !isPostgres())
        return false;
    // A failed statement on a live connection is the statement's fault. A lost
    // connection carries no SQLSTATE, or one of class 08 (connection) or 57P
    // (the server shutting down); the server is then unavailable until it can
    // connect again.
    const QString state = error.nativeErrorCode();
    if (!m_db.isOpen() || state.isEmpty() || state.startsWith(QStringLiteral("08"))
        || state.startsWith(QStringLiteral("57P"))) {
        m_available = false;
        m_backoffMs = kFirstBackoffMs;
        m_retryAt = now() + m_backoffMs;
    }
    return false;
}

bool Storage::direct(const QString& sql)
{
    if (!m_available)
        return unreachable();
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        return failed(query.lastError());
    return true;
}

std::optional<Storage::Rows> Storage::run(const QString& sql, const QVariantList& values)
{
    if (!m_available) {
        unreachable();
        return std::nullopt;
    }
    for (const QVariant& value : values) {
        // PostgreSQL refuses NUL in text and SQLite would keep it: both refuse it here.
        if (hasNul(value)) {
            m_lastError = QStringLiteral("A value holds a NUL character.");
            return std::nullopt;
        }
    }
    std::shared_ptr<QSqlQuery>& query = m_prepared[sql];
    if (!query) {
        query = std::make_shared<QSqlQuery>(m_db);
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            const QSqlError error = query->lastError();
            m_prepared.remove(sql);
            failed(error);
            return std::nullopt;
        }
    }
    for (qsizetype i = 0; i < values.size(); ++i) {
        // A null QString would be bound as SQL NULL; every text column takes "".
        const QVariant& value = values[i];
        const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
        query->bindValue(static_cast<int>(i), nullText ? QVariant(QString(QLatin1String(""))) : value);
    }
    if (!query->exec()) {
        const QSqlError error = query->lastError();
        query->finish();
        // A statement prepared on a connection that is gone is prepared again.
        if (!failed(error) && !m_available)
            m_prepared.clear();
        return std::nullopt;
    }
    return Rows(query);
}

bool Storage::exec(const QString& sql, const QVariantList& values) { return run(sql, values).has_value(); }

bool Storage::transaction()
{
    if (!m_available)
        return unreachable();
    if (!m_db.transaction())
        return failed(m_db.lastError());
    return true;
}

bool Storage::readTransaction()
{
    if (!transaction())
        return false;
    // PostgreSQL otherwise gives each statement of a transaction its own snapshot.
    if (isPostgres() && !direct(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"))) {
        m_db.rollback();
        return false;
    }
    return true;
}

bool Storage::readToEnd(const Rows& rows)
{
    const QSqlError error = rows.error();
    if (error.type() == QSqlError::NoError)
        return true;
    return failed(error);
}

bool Storage::first(Rows& rows)
{
    if (rows.next())
        return true;
    readToEnd(rows);
    return false;
}

bool Storage::commit()
{
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        return failed(error);
    }
    return true;
}

bool Storage::unsynced(const std::function<bool()>& write)
{
    if (!isPostgres()) {
        // In WAL mode a commit at NORMAL is kept in order but not waited for.
        direct(QStringLiteral("PRAGMA synchronous=NORMAL"));
        const bool ok = write();
        direct(QStringLiteral("PRAGMA synchronous=FULL"));
        return ok;
    }
    if (!transaction())
        return false;
    const bool ok = direct(QStringLiteral("SET LOCAL synchronous_commit TO off")) && write();
    if (!ok) {
        m_db.rollback();
        return false;
    }
    return commit();
}

QString Storage::workspaceCode()
{
    auto query = run(QStringLiteral("SELECT code FROM workspace"));
    return query && query->next() ? query->value(0).toString() : QString();
}

AccountResult Storage::addAccount(const QString& name, const QString& hash, QString* userId)
{
    if (hash.isEmpty())
        return AccountResult::failed;
    const QString id = randomId();
    if (!exec(QStringLiteral("INSERT INTO users (id, name, created, login, password_hash) VALUES (?, ?, ?, ?, ?)"),
              {id, name.trimmed(), now(), loginKey(name), hash})) {
        // A name taken meanwhile: the index keeps one.
        return m_available ? AccountResult::nameTaken : AccountResult::failed;
    }
    *userId = id;
    return AccountResult::created;
}

std::optional<Storage::Credentials> Storage::credentials(const QString& name)
{
    auto rows = run(QStringLiteral("SELECT id, password_hash FROM users WHERE login = ?"), {loginKey(name)});
    if (!rows)
        return std::nullopt;
    Credentials found;
    if (rows->next())
        found = {rows->value(0).toString(), rows->value(1).toString()};
    return found;
}

Storage::Passwordless Storage::passwordlessAccount(const QString& name, QString* userId)
{
    const auto found = credentials(name);
    if (!found)
        return Passwordless::failed;
    if (!found->userId.isEmpty()) {
        if (!found->passwordHash.isEmpty())
            return Passwordless::hasPassword;
        *userId = found->userId;
        return Passwordless::found;
    }
    // Compared here: the databases fold case differently.
    auto rows = run(QStringLiteral("SELECT id, name FROM users WHERE login IS NULL AND password_hash = ''"));
    if (!rows)
        return Passwordless::failed;
    QStringList matches;
    while (rows->next()) {
        if (loginKey(rows->value(1).toString()) == loginKey(name))
            matches.append(rows->value(0).toString());
    }
    if (!readToEnd(*rows))
        return Passwordless::failed;
    if (matches.size() > 1)
        return Passwordless::several;
    if (matches.isEmpty())
        return Passwordless::notFound;
    *userId = matches.first();
    return Passwordless::found;
}

bool Storage::setFirstPassword(const QString& userId, const QString& name, const QString& hash)
{
    auto rows = run(QStringLiteral("UPDATE users SET password_hash = ?, login = ? WHERE id = ? AND password_hash = ''"),
                    {hash, loginKey(name), userId});
    return rows && rows->numRowsAffected() == 1;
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
    if (!query || !first(*query))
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
    if (!query || !first(*query))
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
    const qint64 time = now();
    // Expired codes go, used ones with them once their time is up; a sign-in costs
    // no wait for the disk until it is approved.
    const bool ok = unsynced([&] {
        return exec(QStringLiteral("DELETE FROM devices WHERE expires <= ?"), {time})
               && exec(QStringLiteral("INSERT INTO devices (id, code, poll_hash, expires, last_poll, "
                                      "user_id, used) VALUES (?, ?, ?, ?, 0, '', 0)"),
                       {start.id, start.code, secretHash(start.poll), time + lifetimeMs});
    });
    if (!ok)
        return {};
    return start;
}

int Storage::deviceCountForTesting()
{
    auto rows = run(QStringLiteral("SELECT COUNT(*) FROM devices"));
    return rows && rows->next() ? rows->value(0).toInt() : -1;
}

namespace {

std::optional<Device> deviceFrom(std::optional<Storage::Rows>& query)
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
    return unsynced([&] { return exec(QStringLiteral("UPDATE devices SET last_poll = ? WHERE id = ?"), {time, id}); });
}

std::optional<bool> Storage::approveDevice(const QString& id, const QString& userId)
{
    auto rows = run(QStringLiteral("UPDATE devices SET user_id = ? WHERE id = ? AND user_id = ''"), {userId, id});
    if (!rows)
        return std::nullopt;
    return rows->numRowsAffected() == 1;
}

bool Storage::consumeDevice(const QString& id)
{
    return exec(QStringLiteral("UPDATE devices SET used = 1 WHERE id = ?"), {id});
}

bool Storage::expireDeviceForTesting(const QString& id)
{
    return exec(QStringLiteral("UPDATE devices SET expires = ? WHERE id = ?"), {now() - 1, id});
}

QString Storage::createDocument(const QString& ownerId, const QJsonObject& nodes)
{
    const QString id = randomId();
    const qint64 time = now();
    const QJsonObject project = nodes.value(QStringLiteral("project")).toObject();
    const QJsonValue titleValue = project.value(QStringLiteral("title"));
    const QJsonValue typeValue = project.value(QStringLiteral("documentType"));
    const QString title = titleValue.isString() ? titleValue.toString() : QStringLiteral("Untitled");
    const QString type = typeValue.isString() && !typeValue.toString().isEmpty() ? typeValue.toString()
                                                                                 : QStringLiteral("design");
    if (!transaction())
        return {};
    bool ok = exec(QStringLiteral("INSERT INTO documents (id, title, owner_id, document_type, "
                                  "created, updated, revision, family) VALUES (?, ?, ?, ?, ?, ?, 0, ?)"),
                   {id, title, ownerId, type, time, time, id})
              && exec(QStringLiteral("INSERT INTO members (document_id, user_id, role) "
                                     "VALUES (?, ?, 'owner')"),
                      {id, ownerId})
              && exec(QStringLiteral("INSERT INTO member_sources (document_id, user_id, source, role) "
                                     "VALUES (?, ?, 'owner', 'owner')"),
                      {id, ownerId});
    for (auto it = nodes.begin(); ok && it != nodes.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        ok = exec(QStringLiteral("INSERT INTO nodes (document_id, node_id, body, kind) VALUES (?, ?, ?, ?)"),
                  {id, it.key(), compact(node), node.value(QStringLiteral("kind")).toString()});
    }
    if (!ok) {
        m_db.rollback();
        return {};
    }
    return commit() ? id : QString();
}

QList<DocumentRow> Storage::documents(const QString& userId)
{
    QList<DocumentRow> result;
    auto query = run(QStringLiteral("SELECT d.id, d.title, m.role, d.document_type, d.updated, d.revision, "
                                    "(SELECT COUNT(*) FROM nodes n WHERE n.document_id = d.id AND "
                                    "n.kind = 'page') FROM documents d JOIN members m ON m.document_id = d.id "
                                    "WHERE m.user_id = ? ORDER BY d.updated DESC, d.id"),
                     {userId});
    while (query && query->next()) {
        result.append({query->value(0).toString(), query->value(1).toString(), query->value(2).toString(),
                       query->value(3).toString(), query->value(4).toLongLong(), query->value(5).toLongLong(),
                       qMax(1, query->value(6).toInt())});
    }
    return result;
}

std::optional<qint64> Storage::storedBytes(const QString& userId)
{
    auto rows = run(QStringLiteral("SELECT (SELECT COALESCE(SUM(LENGTH(n.body)), 0) FROM nodes n JOIN documents d ON "
                                   "d.id = n.document_id WHERE d.owner_id = ?) + (SELECT COALESCE(SUM(LENGTH(o.body)), "
                                   "0) FROM ops o JOIN documents d ON d.id = o.document_id WHERE d.owner_id = ?)"),
                    {userId, userId});
    if (!rows || !rows->next())
        return std::nullopt;
    return rows->value(0).toLongLong();
}

std::optional<qint64> Storage::freeBytes() const
{
    struct statvfs disk { };
    if (isPostgres() || ::statvfs(QFile::encodeName(m_dataDir).constData(), &disk) != 0)
        return std::nullopt;
    return static_cast<qint64>(disk.f_bavail) * static_cast<qint64>(disk.f_frsize);
}

bool Storage::documentExists(const QString& id)
{
    auto query = run(QStringLiteral("SELECT id FROM documents WHERE id = ?"), {id});
    return query && first(*query);
}

QString Storage::role(const QString& documentId, const QString& userId)
{
    auto query =
        run(QStringLiteral("SELECT role FROM members WHERE document_id = ? AND user_id = ?"), {documentId, userId});
    return query && first(*query) ? query->value(0).toString() : QString();
}

std::optional<QString> Storage::sessionRole(const QString& documentId, const QString& sessionId)
{
    auto query = run(QStringLiteral("SELECT m.role FROM sessions s LEFT JOIN members m ON m.user_id = s.user_id AND "
                                    "m.document_id = ? WHERE s.id = ? AND s.expires > ?"),
                     {documentId, sessionId, now()});
    if (!query || !first(*query))
        return std::nullopt;
    return query->value(0).toString();
}

bool Storage::grant(const QString& documentId, const QString& userId, const QString& role, const QString& source)
{
    if (!transaction())
        return false;
    // A way in held already at that role (a role link opened again) changes nothing:
    // nothing is written, so the commit waits for no disk.
    {
        auto held = run(QStringLiteral("SELECT role FROM member_sources WHERE document_id = ? AND user_id = ? AND "
                                       "source = ?"),
                        {documentId, userId, source});
        if (!held) {
            m_db.rollback();
            return false;
        }
        const bool same = held->next() && held->value(0).toString() == role;
        if (!readToEnd(*held)) {
            m_db.rollback();
            return false;
        }
        if (same) {
            held.reset();
            return commit();
        }
    }
    const bool ok = exec(QStringLiteral("INSERT INTO member_sources (document_id, user_id, source, role) VALUES (?, ?, "
                                        "?, ?) ON CONFLICT (document_id, user_id, source) DO UPDATE SET role = "
                                        "excluded.role"),
                         {documentId, userId, source, role})
                    && settleRole(documentId, userId);
    if (!ok) {
        m_db.rollback();
        return false;
    }
    return commit();
}

std::optional<QString> Storage::settleRole(const QString& documentId, const QString& userId)
{
    QString highest;
    {
        auto sources = run(QStringLiteral("SELECT role FROM member_sources WHERE document_id = ? AND user_id = ?"),
                           {documentId, userId});
        if (!sources)
            return std::nullopt;
        while (sources->next()) {
            const QString role = sources->value(0).toString();
            if (roleRank(role) > roleRank(highest))
                highest = role;
        }
        if (!readToEnd(*sources))
            return std::nullopt;
    }
    const bool ok =
        highest.isEmpty()
            ? exec(QStringLiteral("DELETE FROM members WHERE document_id = ? AND user_id = ?"), {documentId, userId})
            : exec(QStringLiteral("INSERT INTO members (document_id, user_id, role) VALUES (?, ?, ?) "
                                  "ON CONFLICT (document_id, user_id) DO UPDATE SET role = excluded.role"),
                   {documentId, userId, highest});
    if (!ok)
        return std::nullopt;
    return highest;
}

QString Storage::createInvite(const QString& documentId, const QString& role, const QString& createdBy)
{
    const QString id = randomId();
    const QString secret = randomSecret();
    // Created times rise within a document, so that the list keeps the order of creation.
    qint64 created = now();
    auto last = run(QStringLiteral("SELECT MAX(created) FROM invites WHERE document_id = ?"), {documentId});
    if (!last)
        return {};
    if (last->next() && !last->value(0).isNull())
        created = qMax(created, last->value(0).toLongLong() + 1);
    last.reset();
    if (!exec(QStringLiteral("INSERT INTO invites (id, document_id, role, secret_hash, created, created_by, revoked) "
                             "VALUES (?, ?, ?, ?, ?, ?, 0)"),
              {id, documentId, role, secretHash(secret), created, createdBy}))
        return {};
    return id + QLatin1Char('.') + secret;
}

std::optional<QList<Invite>> Storage::invites(const QString& documentId)
{
    auto rows = run(QStringLiteral("SELECT id, role, created FROM invites WHERE document_id = ? AND revoked = 0 "
                                   "ORDER BY created, id"),
                    {documentId});
    if (!rows)
        return std::nullopt;
    QList<Invite> result;
    while (rows->next())
        result.append({rows->value(0).toString(), rows->value(1).toString(), rows->value(2).toLongLong()});
    if (!readToEnd(*rows))
        return std::nullopt;
    return result;
}

std::optional<Invite> Storage::inviteForKey(const QString& documentId, const QString& key)
{
    QString id, secret;
    if (!splitSecret(key, &id, &secret))
        return std::nullopt;
    // A link opens every document of its own document's family, and no other.
    auto query = run(QStringLiteral("SELECT i.secret_hash, i.role, i.created FROM invites i JOIN documents k ON "
                                    "k.id = i.document_id JOIN documents t ON t.family = k.family WHERE i.id = ? "
                                    "AND t.id = ? AND i.revoked = 0"),
                     {id, documentId});
    if (!query || !first(*query) || !constantTimeEqual(secretHash(secret), query->value(0).toString()))
        return std::nullopt;
    return Invite{id, query->value(1).toString(), query->value(2).toLongLong()};
}

Revocation Storage::revokeInvite(const QString& documentId, const QString& inviteId)
{
    Revocation result;
    if (!transaction())
        return result;
    const auto finish = [&](Revocation::Result outcome) {
        if (outcome != Revocation::Result::revoked || !commit()) {
            m_db.rollback();
            return Revocation{outcome == Revocation::Result::revoked ? Revocation::Result::failed : outcome, {}, {}};
        }
        result.result = outcome;
        return result;
    };
    auto revoked =
        run(QStringLiteral("UPDATE invites SET revoked = 1 WHERE id = ? AND document_id = ? AND revoked = 0"),
            {inviteId, documentId});
    if (!revoked)
        return finish(Revocation::Result::failed);
    if (revoked->numRowsAffected() != 1)
        return finish(Revocation::Result::notFound);
    const QString source = QStringLiteral("invite:") + inviteId;
    // The link's claims on the family's branches carry the same source.
    const QString family = QStringLiteral("(SELECT id FROM documents WHERE family = (SELECT family FROM documents "
                                          "WHERE id = ?))");
    QList<std::pair<QString, QString>> holders;
    {
        auto rows = run(QStringLiteral("SELECT document_id, user_id FROM member_sources WHERE source = ? AND "
                                       "document_id IN ")
                            + family,
                        {source, documentId});
        if (!rows)
            return finish(Revocation::Result::failed);
        while (rows->next())
            holders.append({rows->value(0).toString(), rows->value(1).toString()});
        if (!readToEnd(*rows))
            return finish(Revocation::Result::failed);
    }
    if (!exec(QStringLiteral("DELETE FROM member_sources WHERE source = ? AND document_id IN ") + family,
              {source, documentId}))
        return finish(Revocation::Result::failed);
    for (const auto& [document, user] : std::as_const(holders)) {
        const QString before = role(document, user);
        const auto after = settleRole(document, user);
        if (!after)
            return finish(Revocation::Result::failed);
        if (after->isEmpty())
            result.removed[document].append(user);
        else if (*after != before)
            result.changed[document].insert(user, *after);
    }
    return finish(Revocation::Result::revoked);
}

QList<User> Storage::members(const QString& documentId)
{
    QList<User> result;
    auto query = run(QStringLiteral("SELECT u.id, u.name FROM members m JOIN users u ON u.id = "
                                    "m.user_id WHERE m.document_id = ? ORDER BY u.created, u.id"),
                     {documentId});
    while (query && query->next())
        result.append({query->value(0).toString(), query->value(1).toString()});
    if (query)
        readToEnd(*query);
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
    auto query = run(QStringLiteral("SELECT a.secret_hash, a.role FROM access_keys a JOIN documents k ON "
                                    "k.id = a.document_id JOIN documents t ON t.family = k.family WHERE a.id = ? "
                                    "AND t.id = ? AND a.used = 0"),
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
    query.reset();
    if (!transaction())
        return std::nullopt;
    bool ok = true;
    for (const QString& id : owned) {
        for (const char* table : {"version_files", "version_notes", "version_decisions"}) {
            ok = ok
                 && exec(
                     QStringLiteral("DELETE FROM %1 WHERE version IN (SELECT id FROM versions WHERE document_id = ?)")
                         .arg(QLatin1String(table)),
                     {id});
        }
        for (const char* table : {"nodes", "key_writes", "ops", "access_keys", "members", "member_sources", "invites",
                                  "grants", "comment_threads", "comment_messages", "comment_reads", "branch_base_nodes",
                                  "branch_creations", "assets", "versions"}) {
            ok = ok && exec(QStringLiteral("DELETE FROM %1 WHERE document_id = ?").arg(QLatin1String(table)), {id});
        }
        ok = ok && exec(QStringLiteral("DELETE FROM documents WHERE id = ?"), {id});
    }
    ok = ok && exec(QStringLiteral("DELETE FROM members WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM member_sources WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM grants WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM account_addresses WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM comment_reads WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM deletions WHERE user_id = ?"), {userId})
         && exec(QStringLiteral("DELETE FROM users WHERE id = ?"), {userId});
    if (!ok) {
        m_db.rollback();
        return std::nullopt;
    }
    if (!commit())
        return std::nullopt;
    return owned;
}

std::optional<Storage::SnapshotText> Storage::snapshotText(const QString& documentId, qint64 knownRevision)
{
    if (!readTransaction())
        return std::nullopt;
    std::optional<SnapshotText> result = [&]() -> std::optional<SnapshotText> {
        SnapshotText read;
        {
            auto revision = run(QStringLiteral("SELECT revision FROM documents WHERE id = ?"), {documentId});
            if (!revision)
                return std::nullopt;
            if (revision->next())
                read.revision = revision->value(0).toLongLong();
            else if (!readToEnd(*revision))
                return std::nullopt;
        }
        if (read.revision == knownRevision)
            return read;
        auto nodes = run(QStringLiteral("SELECT node_id, body FROM nodes WHERE document_id = ?"), {documentId});
        if (!nodes)
            return std::nullopt;
        QByteArray table = "{";
        while (nodes->next()) {
            if (table.size() > 1)
                table += ',';
            appendJsonString(table, nodes->value(0).toString());
            table += ':';
            table += nodes->value(1).toString().toUtf8();
        }
        if (!readToEnd(*nodes))
            return std::nullopt;
        table += '}';
        read.body = snapshotBody(table, read.revision);
        return read;
    }();
    if (!result) {
        m_db.rollback();
        return std::nullopt;
    }
    if (!commit())
        return std::nullopt;
    return result;
}

std::optional<ReplicaState> Storage::loadReplica(const QString& documentId, int recentOps, qint64 recentOpBytes)
{
    // A state that misses rows would be taken for the whole document and its next
    // edits stored against it: any read that fails or stops short fails the load.
    if (!readTransaction())
        return std::nullopt;
    std::optional<ReplicaState> state = [&]() -> std::optional<ReplicaState> {
        ReplicaState loaded;
        {
            auto revision = run(QStringLiteral("SELECT revision, status FROM documents WHERE id = ?"), {documentId});
            if (!revision || !revision->next())
                return std::nullopt;
            loaded.revision = revision->value(0).toLongLong();
            loaded.status = revision->value(1).toString();
        }
        {
            auto nodes = run(QStringLiteral("SELECT node_id, body FROM nodes WHERE document_id = ?"), {documentId});
            if (!nodes)
                return std::nullopt;
            while (nodes->next())
                loaded.nodes.insert(nodes->value(0).toString(), nodes->value(1).toString().toUtf8());
            if (!readToEnd(*nodes))
                return std::nullopt;
        }
        {
            auto writes = run(QStringLiteral("SELECT node_id, node_key, revision, actor FROM key_writes "
                                             "WHERE document_id = ?"),
                              {documentId});
            if (!writes)
                return std::nullopt;
            while (writes->next()) {
                loaded.writes.insert(writeKey(writes->value(0).toString(), writes->value(1).toString()),
                                     {writes->value(2).toLongLong(), writes->value(3).toString()});
            }
            if (!readToEnd(*writes))
                return std::nullopt;
        }
        auto ops = run(QStringLiteral("SELECT sender, op_id, revision, actor, body FROM ops WHERE document_id = ? "
                                      "ORDER BY revision DESC"),
                       {documentId});
        if (!ops)
            return std::nullopt;
        qint64 bytes = 0;
        while (ops->next()) {
            const QString body = ops->value(4).toString();
            if ((recentOps >= 0 && loaded.ops.size() >= recentOps)
                || (recentOpBytes >= 0 && !loaded.ops.isEmpty() && bytes + body.size() > recentOpBytes)) {
                loaded.olderOps = true;
                return loaded;
            }
            bytes += body.size();
            loaded.ops.insert(writeKey(ops->value(0).toString(), ops->value(1).toString()),
                              {ops->value(2).toLongLong(), ops->value(3).toString(), parsed(body)});
        }
        if (!readToEnd(*ops))
            return std::nullopt;
        return loaded;
    }();
    if (!state) {
        m_db.rollback();
        return std::nullopt;
    }
    if (!commit())
        return std::nullopt;
    return state;
}

std::optional<CommittedOp> Storage::committedOp(const QString& documentId, const QString& sender, const QString& opId)
{
    auto query =
        run(QStringLiteral("SELECT revision, actor, body FROM ops WHERE document_id = ? AND sender = ? AND op_id = ?"),
            {documentId, sender, opId});
    if (!query || !first(*query))
        return std::nullopt;
    return CommittedOp{query->value(0).toLongLong(), query->value(1).toString(), parsed(query->value(2).toString())};
}

bool Storage::commitOp(const QString& documentId, const QString& opId, const CommittedOp& op,
                       const QHash<QString, std::optional<QByteArray>>& nodes,
                       const QList<std::pair<QString, QString>>& keys)
{
    const QString userId = op.actor.section(QLatin1Char('/'), 0, 0);
    return commitOps(documentId, {OpCommit{opId, opSender(userId, op.op), QString(), op, nodes, keys}});
}

bool Storage::commitOps(const QString& documentId, const QList<OpCommit>& ops)
{
    return commitOps({{documentId, ops}});
}

bool Storage::insertRows(const QString& head, const QString& tail, int columns, const QList<QVariantList>& rows,
                         qint64* affected)
{
    // Statements of 64, 8 and 1 rows: few texts to prepare, few round trips to run.
    QString one = QStringLiteral("(?");
    for (int i = 1; i < columns; ++i)
        one += QStringLiteral(", ?");
    one += QLatin1Char(')');
    for (qsizetype at = 0; at < rows.size();) {
        const qsizetype left = rows.size() - at;
        const qsizetype count = left >= 64 ? 64 : left >= 8 ? 8 : 1;
        QStringList tuples;
        QVariantList values;
        for (qsizetype i = at; i < at + count; ++i) {
            tuples.append(one);
            values += rows[i];
        }
        auto result = run(head + QStringLiteral(" VALUES ") + tuples.join(QStringLiteral(", ")) + tail, values);
        if (!result)
            return false;
        if (affected)
            *affected += result->numRowsAffected();
        at += count;
    }
    return true;
}

bool Storage::commitOps(const QList<std::pair<QString, QList<OpCommit>>>& documents)
{
    // Every op's own row, and of each node and key only its last write in the batch:
    // the rows are the same as if each op were written in turn, each written once.
    QList<QVariantList> ops, upserts, inserts, keys, revisions, titles;
    QList<std::pair<QVariantList, int>> removals; // with the rows each may remove
    const qint64 time = now();
    for (const auto& [documentId, batch] : documents) {
        struct NodeEnd {
            std::optional<QByteArray> text;
            bool created = false; // not held before the batch's first write of it
        };
        QHash<QString, NodeEnd> nodes;
        QHash<QString, std::pair<QVariantList, const CommittedOp*>> written;
        for (const OpCommit& commit : batch) {
            const CommittedOp& op = commit.op;
            ops.append(
                {documentId, commit.sender, commit.opId, op.revision, op.actor, commit.sessionId, compact(op.op)});
            for (auto it = commit.nodes.begin(); it != commit.nodes.end(); ++it) {
                auto end = nodes.find(it.key());
                if (end == nodes.end())
                    nodes.insert(it.key(), {it.value(), commit.created.contains(it.key())});
                else
                    end->text = it.value();
            }
            for (const auto& [node, key] : commit.keys)
                written.insert(writeKey(node, key), {{documentId, node, key}, &op});
        }
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            // A node new to the writer: a stored row of it means the writer's state
            // is not the store's, and the batch fails rather than replace it.
            if (it->text) {
                const QVariantList row{documentId, it.key(), QString::fromUtf8(*it->text), nodeKind(*it->text)};
                (it->created ? inserts : upserts).append(row);
                // The workspace lists documents by the title their project node holds.
                if (it.key() == QLatin1StringView("project")) {
                    const QJsonValue title =
                        QJsonDocument::fromJson(*it->text).object().value(QLatin1StringView("title"));
                    if (title.isString() && !title.toString().contains(QChar(0)))
                        titles.append({title.toString(), documentId});
                }
            } else {
                removals.append({{documentId, it.key()}, it->created ? 0 : -1});
            }
        }
        for (auto it = written.begin(); it != written.end(); ++it)
            keys.append(it->first + QVariantList{it->second->revision, it->second->actor});
        if (!batch.isEmpty())
            revisions.append({batch.last().op.revision, time, documentId});
    }
    if (!transaction())
        return false;
    qint64 inserted = 0;
    bool ok = insertRows(QStringLiteral("INSERT INTO ops (document_id, sender, op_id, revision, actor, session_id, "
                                        "body)"),
                         {}, 7, ops)
              && insertRows(QStringLiteral("INSERT INTO nodes (document_id, node_id, body, kind)"),
                            QStringLiteral(" ON CONFLICT (document_id, node_id) DO UPDATE SET body = excluded.body, "
                                           "kind = excluded.kind"),
                            4, upserts)
              && insertRows(QStringLiteral("INSERT INTO nodes (document_id, node_id, body, kind)"),
                            QStringLiteral(" ON CONFLICT (document_id, node_id) DO NOTHING"), 4, inserts, &inserted)
              && insertRows(QStringLiteral("INSERT INTO key_writes (document_id, node_id, node_key, revision, actor)"),
                            QStringLiteral(" ON CONFLICT (document_id, node_id, node_key) DO UPDATE SET revision = "
                                           "excluded.revision, actor = excluded.actor"),
                            5, keys);
    if (ok && inserted != inserts.size()) {
        ok = false;
        m_lastError = QStringLiteral("A node new to the document was already stored.");
    }
    for (qsizetype i = 0; ok && i < removals.size(); ++i) {
        auto removed =
            run(QStringLiteral("DELETE FROM nodes WHERE document_id = ? AND node_id = ?"), removals[i].first);
        ok = removed && (removals[i].second < 0 || removed->numRowsAffected() == removals[i].second);
    }
    for (qsizetype i = 0; ok && i < revisions.size(); ++i)
        ok = exec(QStringLiteral("UPDATE documents SET revision = ?, updated = ? WHERE id = ?"), revisions[i]);
    for (qsizetype i = 0; ok && i < titles.size(); ++i)
        ok = exec(QStringLiteral("UPDATE documents SET title = ? WHERE id = ?"), titles[i]);
    if (!ok) {
        m_db.rollback();
        return false;
    }
    return commit();
}

} // namespace brevant::server
