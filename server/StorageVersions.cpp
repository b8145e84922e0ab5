/*
 * Stores named versions of a document and the proofing done on them: frozen files, page notes and
 * decisions. createVersion copies the document's nodes into one JSON text and keeps its digest
 * beside it. Later writes pass that digest back, and checkVersion refuses them as stale if it
 * isn't the stored one, so a note or decision applies to the content its sender named. Writing
 * methods work out an outcome inside a transaction and commit only on success, while reads tell a
 * missing row from a failed query. Both migrations must have run, in order, before versions can be
 * created.
 */
#include "server/RequestLimits.h"
#include "server/Secrets.h"
#include "server/Storage.h"

#include <QDateTime>

namespace brevant::server {

namespace {

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// Digests are taken over the UTF-8 bytes of the node table. createVersion and migrateToProofs have
// to feed it the same bytes for the same stored text, or older versions would not match.
QString digestOf(const QByteArray& text) { return sha256Hex(text); }

} // namespace

// Version 8: the named versions of each document, each with the node table of the
// revision it names.
bool Storage::migrateToVersions()
{
    // The digest column is not part of this table yet; migrateToProofs adds it, and createVersion
    // relies on it.
    return direct(QStringLiteral("CREATE TABLE versions (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, label TEXT "
                                 "NOT NULL, revision BIGINT NOT NULL, created BIGINT NOT NULL, nodes TEXT NOT NULL)"))
           && direct(QStringLiteral("CREATE INDEX versions_document ON versions (document_id)"));
}

// Callers must go by creation.result: the version's id, label and revision may already be filled
// in when the insert or the commit fails.
VersionCreation Storage::createVersion(const QString& documentId, const QString& label)
{
    VersionCreation creation;
    if (!transaction())
        return creation;
    // The lambda turns each early return into an outcome, so that the rollback stands in one place
    // below.
    const auto outcome = [&]() -> VersionCreation::Result {
        // The revision is read in the same transaction as the nodes, since it is stored as the
        // revision the node table belongs to.
        qint64 revision = 0;
        {
            auto rows = run(QStringLiteral("SELECT revision FROM documents WHERE id = ?"), {documentId});
            if (!rows)
                return VersionCreation::Result::failed;
            if (!rows->next())
                return readToEnd(*rows) ? VersionCreation::Result::notFound : VersionCreation::Result::failed;
            revision = rows->value(0).toLongLong();
        }
        qint64 created = now();
        {
            auto rows =
                run(QStringLiteral("SELECT COUNT(*), MAX(created) FROM versions WHERE document_id = ?"), {documentId});
            if (!rows || !first(*rows))
                return VersionCreation::Result::failed;
            // The limit counts versions already stored, so a document holding kMaxVersions of them
            // is refused the next one.
            if (rows->value(0).toLongLong() >= kMaxVersions)
                return VersionCreation::Result::tooMany;
            // Strictly increasing within the document, so that newest first is one order
            // even for versions named within the same millisecond.
            if (!rows->value(1).isNull())
                created = std::max(created, rows->value(1).toLongLong() + 1);
        }
        // Builds one JSON object keyed by node id. Ids are escaped, but bodies go in as they are
        // and so must be JSON themselves: nodes a and b with bodies {} and {"x":1} give
        // {"a":{},"b":{"x":1}}.
        QByteArray table = "{";
        {
            auto nodes = run(QStringLiteral("SELECT node_id, body FROM nodes WHERE document_id = ?"), {documentId});
            if (!nodes)
                return VersionCreation::Result::failed;
            while (nodes->next()) {
                // A size above 1 means that something follows the opening brace, so a comma is
                // due. A document without nodes gives "{}".
                if (table.size() > 1)
                    table += ',';
                appendJsonString(table, nodes->value(0).toString());
                table += ':';
                table += nodes->value(1).toString().toUtf8();
            }
            if (!readToEnd(*nodes))
                return VersionCreation::Result::failed;
        }
        table += '}';
        creation.version = {randomId(), label, revision};
        // The digest belongs to this exact text, key order included, which is why the text is
        // stored and never rebuilt from the nodes.
        if (!exec(
                QStringLiteral("INSERT INTO versions (id, document_id, label, revision, created, nodes, digest) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {creation.version.id, documentId, label, revision, created, QString::fromUtf8(table), digestOf(table)}))
            return VersionCreation::Result::failed;
        return VersionCreation::Result::created;
    }();
    if (outcome != VersionCreation::Result::created) {
        m_db.rollback();
        creation.result = outcome;
        return creation;
    }
    creation.result = commit() ? outcome : VersionCreation::Result::failed;
    return creation;
}

// Newest first; the strictly increasing created values from createVersion make that order
// definite. An empty list means no versions, nullopt a failed read.
std::optional<QList<VersionRow>> Storage::versions(const QString& documentId)
{
    auto rows =
        run(QStringLiteral("SELECT id, label, revision FROM versions WHERE document_id = ? ORDER BY created DESC, id"),
            {documentId});
    if (!rows)
        return std::nullopt;
    QList<VersionRow> result;
    while (rows->next())
        result.append({rows->value(0).toString(), rows->value(1).toString(), rows->value(2).toLongLong()});
    if (!readToEnd(*rows))
        return std::nullopt;
    return result;
}

// The version has to belong to the given document, otherwise it counts as not found. body is
// written only when the result is found.
Storage::VersionRead Storage::versionBody(const QString& documentId, const QString& versionId, QByteArray* body)
{
    auto rows = run(QStringLiteral("SELECT revision, nodes FROM versions WHERE id = ? AND document_id = ?"),
                    {versionId, documentId});
    if (!rows)
        return VersionRead::failed;
    if (!rows->next())
        return readToEnd(*rows) ? VersionRead::notFound : VersionRead::failed;
    *body = snapshotBody(rows->value(1).toString().toUtf8(), rows->value(0).toLongLong());
    return VersionRead::found;
}

// Version 9: the proof files frozen with a version, the notes on its pages and the
// decisions on it; each version's digest, computed for the versions kept before.
bool Storage::migrateToProofs()
{
    // The two databases name their binary column type differently; the name replaces %1 in
    // version_files below.
    const QString bytes = isPostgres() ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    // The chain stops at the first statement that fails. The empty default is needed because
    // existing rows must satisfy NOT NULL until their digest is computed below.
    bool ok = direct(QStringLiteral("ALTER TABLE versions ADD COLUMN digest TEXT NOT NULL DEFAULT ''"))
              && direct(QStringLiteral("CREATE TABLE version_files (version TEXT NOT NULL, kind TEXT NOT NULL, name "
                                       "TEXT NOT NULL, hash TEXT NOT NULL, size BIGINT NOT NULL, data %1 NOT NULL, "
                                       "created BIGINT NOT NULL, PRIMARY KEY (version, kind))")
                            .arg(bytes))
              && direct(QStringLiteral("CREATE TABLE version_notes (id TEXT PRIMARY KEY, version TEXT NOT NULL, page "
                                       "TEXT NOT NULL, author TEXT NOT NULL, note TEXT NOT NULL, created BIGINT NOT "
                                       "NULL)"))
              && direct(QStringLiteral("CREATE INDEX version_notes_version ON version_notes (version, created)"))
              && direct(QStringLiteral("CREATE TABLE version_decisions (version TEXT NOT NULL, user_id TEXT NOT NULL, "
                                       "decision TEXT NOT NULL, created BIGINT NOT NULL, PRIMARY KEY (version, "
                                       "user_id))"));
    // Digests are collected first and written afterwards, so that the table isn't updated while it
    // is being read.
    QList<std::pair<QString, QString>> digests;
    // If a statement above failed, no query is run and the else branch keeps ok false.
    if (auto rows = ok ? run(QStringLiteral("SELECT id, nodes FROM versions")) : std::nullopt) {
        while (rows->next())
            digests.append({rows->value(0).toString(), digestOf(rows->value(1).toString().toUtf8())});
        ok = readToEnd(*rows);
    } else {
        ok = false;
    }
    // After a failed update the loop still turns, but ok keeps further updates from running.
    for (const auto& [id, digest] : digests)
        ok = ok && exec(QStringLiteral("UPDATE versions SET digest = ? WHERE id = ?"), {digest, id});
    return ok;
}

// Gives the stored parts one by one, where versionBody gives a finished snapshot. record is left
// untouched unless the result is found.
Storage::VersionRead Storage::version(const QString& documentId, const QString& versionId, VersionRecord* record)
{
    auto rows = run(QStringLiteral("SELECT label, revision, digest, nodes FROM versions WHERE id = ? AND "
                                   "document_id = ?"),
                    {versionId, documentId});
    if (!rows)
        return VersionRead::failed;
    if (!rows->next())
        return readToEnd(*rows) ? VersionRead::notFound : VersionRead::failed;
    record->label = rows->value(0).toString();
    record->revision = rows->value(1).toLongLong();
    record->digest = rows->value(2).toString();
    record->nodes = rows->value(3).toString().toUtf8();
    return VersionRead::found;
}

// Gathers the document's current revision, the files, the notes and the decisions for one version.
// If one of the reads fails, the whole review is dropped, so a partial one is never returned.
std::optional<VersionReview> Storage::versionReview(const QString& documentId, const QString& versionId)
{
    // One read transaction spans the four reads, so that they belong together.
    if (!readTransaction())
        return std::nullopt;
    VersionReview review;
    const bool ok = [&] {
        {
            auto rows = run(QStringLiteral("SELECT revision FROM documents WHERE id = ?"), {documentId});
            if (!rows || !first(*rows))
                return false;
            review.documentRevision = rows->value(0).toLongLong();
        }
        {
            // Puts the print file first, then story, then other kinds, whatever order they were
            // inserted in.
            auto rows = run(QStringLiteral("SELECT name, kind, hash FROM version_files WHERE version = ? ORDER BY "
                                           "CASE kind WHEN 'print' THEN 0 WHEN 'story' THEN 1 ELSE 2 END"),
                            {versionId});
            if (!rows)
                return false;
            while (rows->next())
                review.manifest.append(
                    {rows->value(0).toString(), rows->value(1).toString(), rows->value(2).toString()});
            if (!readToEnd(*rows))
                return false;
        }
        {
            // A note whose author has no row in users is still listed, with an empty name. The
            // decisions below are treated the same way.
            auto rows = run(QStringLiteral("SELECT n.page, COALESCE(u.name, ''), n.note FROM version_notes n LEFT "
                                           "JOIN users u ON u.id = n.author WHERE n.version = ? ORDER BY n.created, "
                                           "n.id"),
                            {versionId});
            if (!rows)
                return false;
            while (rows->next())
                review.notes.append({rows->value(0).toString(), rows->value(1).toString(), rows->value(2).toString()});
            if (!readToEnd(*rows))
                return false;
        }
        auto rows = run(QStringLiteral("SELECT d.user_id, COALESCE(u.name, ''), d.decision, d.created FROM "
                                       "version_decisions d LEFT JOIN users u ON u.id = d.user_id WHERE d.version = ? "
                                       "ORDER BY d.created, d.user_id"),
                        {versionId});
        if (!rows)
            return false;
        while (rows->next())
            review.decisions.append({rows->value(0).toString(), rows->value(1).toString(), rows->value(2).toString(),
                                     rows->value(3).toLongLong()});
        return readToEnd(*rows);
    }();
    // The transaction has to be ended even though nothing was written.
    if (!ok || !commit()) {
        m_db.rollback();
        return std::nullopt;
    }
    return review;
}

Storage::VersionRead Storage::versionFile(const QString& documentId, const QString& versionId, const QString& kind,
                                          QByteArray* bytes)
{
    // This query doesn't go through run, so the availability check and the error reports are made
    // by hand here.
    if (!m_available) {
        unreachable();
        return VersionRead::failed;
    }
    // Not a prepared statement kept for later: it would hold the bytes bound.
    QSqlQuery query(m_db);
    // Has to be set before the statement is prepared. One row is read once, so there is no need to
    // step back through the result.
    query.setForwardOnly(true);
    // version_files holds no document id; the join to versions is what ties the file to the given
    // document. The values below are bound by position, in the order of the question marks.
    if (!query.prepare(QStringLiteral("SELECT f.data FROM version_files f JOIN versions v ON v.id = f.version WHERE "
                                      "f.version = ? AND f.kind = ? AND v.document_id = ?"))) {
        failed(query.lastError());
        return VersionRead::failed;
    }
    query.bindValue(0, versionId);
    query.bindValue(1, kind);
    query.bindValue(2, documentId);
    if (!query.exec()) {
        failed(query.lastError());
        return VersionRead::failed;
    }
    // next() returns false both at the end and on an error, and only lastError tells a missing
    // file from a failed read.
    if (!query.next()) {
        if (query.lastError().isValid()) {
            failed(query.lastError());
            return VersionRead::failed;
        }
        return VersionRead::notFound;
    }
    *bytes = query.value(0).toByteArray();
    return VersionRead::found;
}

// Here done means that the version exists and its digest matches, not that something was written.
// Call it inside the transaction of the write it guards, and return its other results unchanged.
Storage::ProofWrite Storage::checkVersion(const QString& documentId, const QString& versionId, const QString& digest)
{
    auto rows =
        run(QStringLiteral("SELECT digest FROM versions WHERE id = ? AND document_id = ?"), {versionId, documentId});
    if (!rows)
        return ProofWrite::failed;
    if (!rows->next())
        return readToEnd(*rows) ? ProofWrite::notFound : ProofWrite::failed;
    return rows->value(0).toString() == digest ? ProofWrite::done : ProofWrite::stale;
}

// Stores a version's files in one go, once. If one insert fails, none are kept, and a second call
// for the same version gives frozen. An empty list stores nothing, so the version can still be
// frozen later.
Storage::ProofWrite Storage::freezeFiles(const QString& documentId, const QString& versionId, const QString& digest,
                                         const QList<ProofFile>& files)
{
    if (!transaction())
        return ProofWrite::failed;
    const ProofWrite outcome = [&] {
        const ProofWrite checked = checkVersion(documentId, versionId, digest);
        if (checked != ProofWrite::done)
            return checked;
        {
            auto rows = run(QStringLiteral("SELECT COUNT(*) FROM version_files WHERE version = ?"), {versionId});
            if (!rows || !first(*rows))
                return ProofWrite::failed;
            if (rows->value(0).toLongLong() > 0)
                return ProofWrite::frozen;
        }
        // Not among the prepared statements: those keep their last values bound.
        QSqlQuery query(m_db);
        if (!query.prepare(QStringLiteral("INSERT INTO version_files (version, kind, name, hash, size, data, created) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?)"))) {
            failed(query.lastError());
            return ProofWrite::failed;
        }
        const qint64 created = now();
        // The prepared insert is reused, with all seven values bound anew for each file. Two files
        // of the same kind break the primary key (version, kind), which fails the whole call. The
        // size comes from the bytes, while the hash is stored as given.
        for (const ProofFile& file : files) {
            query.bindValue(0, versionId);
            query.bindValue(1, file.kind);
            query.bindValue(2, file.name);
            query.bindValue(3, file.hash);
            query.bindValue(4, static_cast<qint64>(file.bytes.size()));
            query.bindValue(5, file.bytes);
            query.bindValue(6, created);
            if (!query.exec()) {
                failed(query.lastError());
                return ProofWrite::failed;
            }
        }
        return ProofWrite::done;
    }();
    if (outcome != ProofWrite::done) {
        m_db.rollback();
        return outcome;
    }
    return commit() ? outcome : ProofWrite::failed;
}

// Adds a note to a page of the version, as long as the digest still matches and the version has
// fewer than kMaxVersionNotes notes. A user may leave several notes.
Storage::ProofWrite Storage::addVersionNote(const QString& documentId, const QString& versionId, const QString& digest,
                                            const QString& page, const QString& userId, const QString& note)
{
    if (!transaction())
        return ProofWrite::failed;
    const ProofWrite outcome = [&] {
        const ProofWrite checked = checkVersion(documentId, versionId, digest);
        if (checked != ProofWrite::done)
            return checked;
        qint64 created = now();
        {
            auto rows =
                run(QStringLiteral("SELECT COUNT(*), MAX(created) FROM version_notes WHERE version = ?"), {versionId});
            if (!rows || !first(*rows))
                return ProofWrite::failed;
            if (rows->value(0).toLongLong() >= kMaxVersionNotes)
                return ProofWrite::tooMany;
            // Strictly increasing, so that oldest first is one order.
            if (!rows->value(1).isNull())
                created = std::max(created, rows->value(1).toLongLong() + 1);
        }
        return exec(QStringLiteral("INSERT INTO version_notes (id, version, page, author, note, created) VALUES (?, "
                                   "?, ?, ?, ?, ?)"),
                    {randomId(), versionId, page, userId, note, created})
                   ? ProofWrite::done
                   : ProofWrite::failed;
    }();
    if (outcome != ProofWrite::done) {
        m_db.rollback();
        return outcome;
    }
    return commit() ? outcome : ProofWrite::failed;
}

// Records a user's decision on a version, once: a second one is answered with decided and the
// first stays as it was.
Storage::ProofWrite Storage::addVersionDecision(const QString& documentId, const QString& versionId,
                                                const QString& digest, const QString& userId, const QString& decision)
{
    if (!transaction())
        return ProofWrite::failed;
    const ProofWrite outcome = [&] {
        const ProofWrite checked = checkVersion(documentId, versionId, digest);
        if (checked != ProofWrite::done)
            return checked;
        qint64 created = now();
        {
            // Looking first gives the caller a clear decided. The primary key (version, user_id)
            // holds the same rule, but breaking it would only show up as failed.
            auto rows = run(QStringLiteral("SELECT COUNT(*) FROM version_decisions WHERE version = ? AND user_id "
                                           "= ?"),
                            {versionId, userId});
            if (!rows || !first(*rows))
                return ProofWrite::failed;
            if (rows->value(0).toLongLong() > 0)
                return ProofWrite::decided;
        }
        {
            // The maximum is taken over the decisions of all users, not just this one, since
            // versionReview lists them in one sequence.
            auto rows =
                run(QStringLiteral("SELECT MAX(created) FROM version_decisions WHERE version = ?"), {versionId});
            if (!rows || !first(*rows))
                return ProofWrite::failed;
            if (!rows->value(0).isNull())
                created = std::max(created, rows->value(0).toLongLong() + 1);
        }
        return exec(QStringLiteral("INSERT INTO version_decisions (version, user_id, decision, created) VALUES (?, ?, "
                                   "?, ?)"),
                    {versionId, userId, decision, created})
                   ? ProofWrite::done
                   : ProofWrite::failed;
    }();
    if (outcome != ProofWrite::done) {
        m_db.rollback();
        return outcome;
    }
    // The outcome counts only once the commit succeeds; otherwise the caller gets failed.
    return commit() ? outcome : ProofWrite::failed;
}

} // namespace brevant::server
