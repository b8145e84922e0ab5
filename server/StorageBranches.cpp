/*
 * Copies a document into a new branch, lists the family of documents around it, and gathers the
 * rows a merge compares. createBranch keeps the parent's nodes in branch_base_nodes and its
 * revision in base_revision; branchBase and mergeSides read these later to tell what changed since
 * the copy. Creating a branch and reading the merge sides each run in one transaction, while
 * changeBranchStatus is a single conditional update. createBranch switches off SQLite's automatic
 * checkpoint while it runs and leaves that work to checkpoint().
 */
#include "server/MergeReview.h"
#include "server/Secrets.h"
#include "server/Storage.h"

#include <QDateTime>
#include <QScopeGuard>

namespace brevant::server {

namespace {

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// SQLite's own limit, which the connection otherwise keeps.
constexpr int kAutoCheckpointPages = 1000;

} // namespace

// The inner join on members leaves out documents the user does not belong to, so two users can get
// different lists for one family. An empty parent marks the root, which comes first and is shown
// by its title. An unknown documentId gives a NULL family that equals nothing, hence an empty
// list; nullopt means the query failed.
std::optional<QList<BranchRow>> Storage::branches(const QString& documentId, const QString& userId)
{
    auto rows = run(QStringLiteral("SELECT d.id, CASE WHEN d.parent = '' THEN d.title ELSE d.branch_name END, "
                                   "d.parent, d.status FROM documents d JOIN members m ON m.document_id = d.id AND "
                                   "m.user_id = ? WHERE d.family = (SELECT family FROM documents WHERE id = ?) "
                                   "ORDER BY CASE WHEN d.parent = '' THEN 0 ELSE 1 END, d.created, d.id"),
                    {userId, documentId});
    if (!rows)
        return std::nullopt;
    QList<BranchRow> result;
    while (rows->next()) {
        result.append({rows->value(0).toString(), rows->value(1).toString(), rows->value(2).toString(),
                       rows->value(3).toString()});
    }
    // next() returns false at the end and on an error alike, so the list counts as complete only
    // once readToEnd agrees.
    if (!readToEnd(*rows))
        return std::nullopt;
    return result;
}

BranchCreation Storage::createBranch(const QString& parentId, const QString& userId, const QString& name,
                                     const QString& requestId)
{
    BranchCreation creation;
    // A commit over the limit would copy the whole new table a second time into the
    // database file before the reply; checkpoint() does it after.
    const bool sqlite = !isPostgres();
    if (sqlite)
        direct(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    // Declared ahead of the transaction so that it runs on each return path, after the commit or
    // rollback. Without it the connection would go on with automatic checkpoints off.
    const auto restore = qScopeGuard([&] {
        if (sqlite)
            direct(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kAutoCheckpointPages));
    });
    if (!transaction())
        return creation;
    // Ends the transaction for each outcome below. Only created and repeated commit; a refusal
    // rolls back and returns its reason without id or table, even if creation was partly filled. A
    // failed commit turns either into failed, so the caller is not given an id that was not
    // stored.
    const auto finish = [&](BranchCreation::Result result) {
        const bool keep = result == BranchCreation::Result::created || result == BranchCreation::Result::repeated;
        if (!keep || !commit()) {
            m_db.rollback();
            return BranchCreation{keep ? BranchCreation::Result::failed : result, {}, {}};
        }
        creation.result = result;
        return creation;
    };
    // The table of the document as it stands, written out as its rows are read: the
    // key (document, node) makes every node id appear once.
    const auto readTable = [&](const QString& documentId) {
        auto rows = run(QStringLiteral("SELECT node_id, body FROM nodes WHERE document_id = ?"), {documentId});
        if (!rows)
            return false;
        QByteArray table;
        table += '{';
        while (rows->next())
            appendNodeEntry(table, rows->value(0).toString(), rows->value(1).toString().toUtf8());
        if (!readToEnd(*rows))
            return false;
        table += '}';
        creation.table = std::move(table);
        return true;
    };
    {
        // Asked before the parent is looked at, so a request sent again still gets its branch when
        // the parent is no longer active. The table returned is then the branch as it stands now,
        // with the edits made since.
        auto earlier = run(QStringLiteral("SELECT c.document_id FROM branch_creations c JOIN documents d ON d.id = "
                                          "c.document_id WHERE c.user_id = ? AND c.request_id = ?"),
                           {userId, requestId});
        if (!earlier)
            return finish(BranchCreation::Result::failed);
        if (earlier->next()) {
            creation.documentId = earlier->value(0).toString();
            // The id has been copied out, so the query can be released before finish() commits.
            earlier.reset();
            return finish(readTable(creation.documentId) ? BranchCreation::Result::repeated
                                                         : BranchCreation::Result::failed);
        }
        if (!readToEnd(*earlier))
            return finish(BranchCreation::Result::failed);
    }
    QString family, title, owner, type, status;
    qint64 revision = 0;
    {
        auto parent = run(QStringLiteral("SELECT family, title, owner_id, document_type, status, revision FROM "
                                         "documents WHERE id = ?"),
                          {parentId});
        if (!parent || !first(*parent))
            return finish(BranchCreation::Result::failed);
        family = parent->value(0).toString();
        title = parent->value(1).toString();
        owner = parent->value(2).toString();
        type = parent->value(3).toString();
        status = parent->value(4).toString();
        revision = parent->value(5).toLongLong();
    }
    // The parent may itself be a branch: the family is inherited from it, while the parent column
    // names the direct source.
    if (status != QLatin1StringView("active"))
        return finish(BranchCreation::Result::notActive);
    // Created times rise within a family, so that its list keeps the order of creation.
    qint64 created = now();
    {
        auto last = run(QStringLiteral("SELECT MAX(created) FROM documents WHERE family = ?"), {family});
        if (!last)
            return finish(BranchCreation::Result::failed);
        // MAX over no rows still gives one row, holding NULL, hence the null check. If the newest
        // member was created at 5000 and the clock says 4990, the new branch gets 5001; at 6000 it
        // keeps 6000.
        if (last->next() && !last->value(0).isNull())
            created = qMax(created, last->value(0).toLongLong() + 1);
        if (!readToEnd(*last))
            return finish(BranchCreation::Result::failed);
    }
    const QString id = randomId();
    // The chain stops at the first insert that fails, and the rollback takes back the earlier
    // ones. The branch starts at revision 0 and keeps the parent's revision as base_revision.
    // Bodies are copied twice, into nodes as the working table and into branch_base_nodes as the
    // base for a later comparison. The branch_creations row commits together with the branch,
    // which is what lets a repeated request find it.
    const bool ok =
        exec(QStringLiteral("INSERT INTO documents (id, title, owner_id, document_type, created, updated, revision, "
                            "family, parent, branch_name, status, base_revision) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, "
                            "?, 'active', ?)"),
             {id, title, owner, type, created, created, family, parentId, name, revision})
        && exec(QStringLiteral("INSERT INTO nodes (document_id, node_id, body, kind) SELECT ?, node_id, body, kind "
                               "FROM nodes WHERE document_id = ?"),
                {id, parentId})
        && exec(QStringLiteral("INSERT INTO branch_base_nodes (document_id, node_id, body) SELECT ?, node_id, body "
                               "FROM nodes WHERE document_id = ?"),
                {id, parentId})
        && exec(QStringLiteral("INSERT INTO member_sources (document_id, user_id, source, role) SELECT ?, user_id, "
                               "source, role FROM member_sources WHERE document_id = ?"),
                {id, parentId})
        && exec(QStringLiteral("INSERT INTO members (document_id, user_id, role) SELECT ?, user_id, role FROM "
                               "members WHERE document_id = ?"),
                {id, parentId})
        && exec(QStringLiteral("INSERT INTO branch_creations (user_id, request_id, document_id) VALUES (?, ?, ?)"),
                {userId, requestId, id});
    // Read back inside the transaction, so the reply carries the rows about to be committed.
    if (!ok || !readTable(id))
        return finish(BranchCreation::Result::failed);
    creation.documentId = id;
    return finish(BranchCreation::Result::created);
}

// PASSIVE copies what it can from the write-ahead log without waiting for readers or writers, so
// part of the log may remain for a later run. On PostgreSQL nothing is done.
void Storage::checkpoint()
{
    if (!isPostgres())
        direct(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

// A document without base rows is not an error: it gives the text of an empty table, and nullopt
// is left for a failed read.
std::optional<QByteArray> Storage::branchBase(const QString& documentId)
{
    auto rows = run(QStringLiteral("SELECT node_id, body FROM branch_base_nodes WHERE document_id = ?"), {documentId});
    if (!rows)
        return std::nullopt;
    QHash<QString, QByteArray> nodes;
    while (rows->next())
        nodes.insert(rows->value(0).toString(), rows->value(1).toString().toUtf8());
    if (!readToEnd(*rows))
        return std::nullopt;
    return nodeTableText(nodes);
}

// The three reads share one read transaction so that the revisions belong to the same state as the
// node texts; a write between them could otherwise pair an old revision with newer text.
std::optional<MergeSides> Storage::mergeSides(const QString& branchId)
{
    if (!readTransaction())
        return std::nullopt;
    // An inner function, so that its queries are gone before the transaction ends and its early
    // returns all lead to the one rollback below.
    std::optional<MergeSides> sides = [&]() -> std::optional<MergeSides> {
        MergeSides read;
        read.branchId = branchId;
        {
            auto branch = run(QStringLiteral("SELECT parent, branch_name, status, revision, base_revision FROM "
                                             "documents WHERE id = ?"),
                              {branchId});
            if (!branch || !first(*branch))
                return std::nullopt;
            read.targetId = branch->value(0).toString();
            read.branchName = branch->value(1).toString();
            read.branchStatus = branch->value(2).toString();
            read.branchRevision = branch->value(3).toLongLong();
            read.baseRevision = branch->value(4).toLongLong();
        }
        // A document without a parent is no branch: it comes back with an empty targetId and no
        // keys, distinct from the nullopt of a missing row or a failed read.
        if (read.targetId.isEmpty())
            return read;
        {
            auto target = run(QStringLiteral("SELECT CASE WHEN parent = '' THEN title ELSE branch_name END, revision "
                                             "FROM documents WHERE id = ?"),
                              {read.targetId});
            if (!target || !first(*target))
                return std::nullopt;
            read.targetName = target->value(0).toString();
            read.targetRevision = target->value(1).toLongLong();
        }
        // One indexed pass over the branch's own key writes (a branch starts without
        // any: all of them are since it was made), with the destination's later write
        // of the same key and the node's text on each side. The base is needed only
        // for a key the destination wrote too, or to name a node gone on both sides.
        auto keys = run(
            QStringLiteral("SELECT k.node_id, k.node_key, t.revision, b.body, d.body, CASE WHEN t.revision IS NOT "
                           "NULL OR (b.body IS NULL AND d.body IS NULL) THEN s.body END FROM key_writes k "
                           "LEFT JOIN key_writes t ON t.document_id = ? AND t.node_id = k.node_id AND t.node_key = "
                           "k.node_key AND t.revision > ? "
                           "LEFT JOIN nodes b ON b.document_id = k.document_id AND b.node_id = k.node_id "
                           "LEFT JOIN nodes d ON d.document_id = ? AND d.node_id = k.node_id "
                           "LEFT JOIN branch_base_nodes s ON s.document_id = k.document_id AND s.node_id = k.node_id "
                           "WHERE k.document_id = ?"),
            {read.targetId, read.baseRevision, read.targetId, branchId});
        if (!keys)
            return std::nullopt;
        // A node with several written keys comes back on several rows, but its text is converted
        // once. A NULL body means there is no such node on that side, and leaving it out keeps
        // that apart from an empty text. As NULL is not recorded, a base text missing on the
        // node's first row can still arrive with a later key.
        const auto keep = [](QHash<QString, QByteArray>& into, const QString& node, const QVariant& body) {
            if (!body.isNull() && !into.contains(node))
                into.insert(node, body.toString().toUtf8());
        };
        while (keys->next()) {
            const QString node = keys->value(0).toString();
            const QString key = keys->value(1).toString();
            read.branchKeys.append({node, key});
            if (const QVariant revision = keys->value(2); !revision.isNull())
                read.targetWrites.insert(writeKey(node, key), revision.toLongLong());
            keep(read.branchNodes, node, keys->value(3));
            keep(read.targetNodes, node, keys->value(4));
            keep(read.baseNodes, node, keys->value(5));
        }
        if (!readToEnd(*keys))
            return std::nullopt;
        return read;
    }();
    if (!sides) {
        m_db.rollback();
        return std::nullopt;
    }
    if (!commit())
        return std::nullopt;
    return sides;
}

// Compares and sets in one statement: with from and to different, only one of two callers making
// the same change finds the row and gets true. Given atRevision 12 and a branch now at 13, nothing
// changes. False covers a failed statement as well as no matching row.
bool Storage::changeBranchStatus(const QString& branchId, const QString& from, const QString& to,
                                 std::optional<qint64> atRevision)
{
    auto done = atRevision ? run(QStringLiteral("UPDATE documents SET status = ? WHERE id = ? AND status = ? AND "
                                                "revision = ?"),
                                 {to, branchId, from, *atRevision})
                           : run(QStringLiteral("UPDATE documents SET status = ? WHERE id = ? AND status = ?"),
                                 {to, branchId, from});
    return done && done->numRowsAffected() == 1;
}

// Both values come from one read of one row, so they belong together. nullopt stands for an
// unknown document as well as a failed query.
std::optional<std::pair<qint64, QString>> Storage::revisionAndStatus(const QString& documentId)
{
    auto row = run(QStringLiteral("SELECT revision, status FROM documents WHERE id = ?"), {documentId});
    if (!row || !first(*row))
        return std::nullopt;
    return std::pair{row->value(0).toLongLong(), row->value(1).toString()};
}

} // namespace brevant::server
