#include "server/Secrets.h"
#include "server/Storage.h"

#include <QDateTime>

namespace brevant::server {

namespace {

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

// Version 8: the named versions of each document, each with the node table of the
// revision it names.
bool Storage::migrateToVersions()
{
    return direct(QStringLiteral("CREATE TABLE versions (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, label TEXT "
                                 "NOT NULL, revision BIGINT NOT NULL, created BIGINT NOT NULL, nodes TEXT NOT NULL)"))
           && direct(QStringLiteral("CREATE INDEX versions_document ON versions (document_id)"));
}

VersionCreation Storage::createVersion(const QString& documentId, const QString& label)
{
    VersionCreation creation;
    if (!transaction())
        return creation;
    const auto outcome = [&]() -> VersionCreation::Result {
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
            if (rows->value(0).toLongLong() >= kMaxVersions)
                return VersionCreation::Result::tooMany;
            // Strictly increasing within the document, so that newest first is one order
            // even for versions named within the same millisecond.
            if (!rows->value(1).isNull())
                created = std::max(created, rows->value(1).toLongLong() + 1);
        }
        QByteArray table = "{";
        {
            auto nodes = run(QStringLiteral("SELECT node_id, body FROM nodes WHERE document_id = ?"), {documentId});
            if (!nodes)
                return VersionCreation::Result::failed;
            while (nodes->next()) {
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
        if (!exec(QStringLiteral("INSERT INTO versions (id, document_id, label, revision, created, nodes) VALUES (?, "
                                 "?, ?, ?, ?, ?)"),
                  {creation.version.id, documentId, label, revision, created, QString::fromUtf8(table)}))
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

} // namespace brevant::server
