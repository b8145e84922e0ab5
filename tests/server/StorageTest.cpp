// The server's store: schema versions, one server per store, private files, a
// database that goes away, and ops committed together.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using brevant::server::CommittedOp;
using brevant::server::OpCommit;
using brevant::server::opSender;

namespace {

// Fixed ids, so that the rows of the old store can refer to one another and the tests can build
// the matching token and live session.
const QString kUser = QStringLiteral("5b6f2d1e-0c1a-4d5e-9f00-000000000001");
const QString kSession = QStringLiteral("5b6f2d1e-0c1a-4d5e-9f00-000000000002");
const QString kDocument = QStringLiteral("5b6f2d1e-0c1a-4d5e-9f00-000000000003");

// A store as the first schema wrote it, before versions were recorded.
QStringList firstSchemaStore()
{
    // The store keeps the hex SHA-256 of a session's secret, not the secret. The token used later
    // ends in the same "old-secret", so the two must be changed together.
    const QString secretHash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("old-secret"), QCryptographicHash::Sha256).toHex());
    // The order counts, since the statements are run one by one: tables first, then their rows.
    // The rows also agree with each other: the document is at revision 1, op-1 was committed at
    // revision 1 and set x of r1 to 5, and the node r1 already holds that 5.
    return {
        QStringLiteral("CREATE TABLE workspace (code TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT NOT NULL, created BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, secret_hash TEXT NOT NULL, "
                       "label TEXT NOT NULL, created BIGINT NOT NULL, expires BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE devices (id TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, poll_hash TEXT NOT NULL, "
                       "expires BIGINT NOT NULL, last_poll BIGINT NOT NULL, user_id TEXT NOT NULL, used INTEGER NOT "
                       "NULL)"),
        QStringLiteral("CREATE TABLE documents (id TEXT PRIMARY KEY, title TEXT NOT NULL, owner_id TEXT NOT NULL, "
                       "document_type TEXT NOT NULL, created BIGINT NOT NULL, updated BIGINT NOT NULL, revision "
                       "BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE members (document_id TEXT NOT NULL, user_id TEXT NOT NULL, role TEXT NOT NULL, "
                       "PRIMARY KEY (document_id, user_id))"),
        QStringLiteral("CREATE TABLE nodes (document_id TEXT NOT NULL, node_id TEXT NOT NULL, body TEXT NOT NULL, "
                       "PRIMARY KEY (document_id, node_id))"),
        QStringLiteral("CREATE TABLE key_writes (document_id TEXT NOT NULL, node_id TEXT NOT NULL, node_key TEXT NOT "
                       "NULL, revision BIGINT NOT NULL, actor TEXT NOT NULL, PRIMARY KEY (document_id, node_id, "
                       "node_key))"),
        QStringLiteral("CREATE TABLE ops (document_id TEXT NOT NULL, op_id TEXT NOT NULL, revision BIGINT NOT NULL, "
                       "actor TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY (document_id, op_id))"),
        QStringLiteral("CREATE TABLE access_keys (id TEXT PRIMARY KEY, document_id TEXT NOT NULL, secret_hash TEXT NOT "
                       "NULL, role TEXT NOT NULL, used INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE deletions (user_id TEXT PRIMARY KEY, secret_hash TEXT NOT NULL, expires BIGINT "
                       "NOT NULL)"),
        QStringLiteral("INSERT INTO workspace (code) VALUES ('BCDF-GHJK')"),
        QStringLiteral("INSERT INTO users VALUES ('%1', 'Old Ann', 1000)").arg(kUser),
        QStringLiteral("INSERT INTO sessions VALUES ('%1', '%2', '%3', 'Brevant desktop app', 1000, 99999999999999)")
            .arg(kSession, kUser, secretHash),
        QStringLiteral("INSERT INTO documents VALUES ('%1', 'Old poster', '%2', 'design', 1000, 2000, 1)")
            .arg(kDocument, kUser),
        QStringLiteral("INSERT INTO members VALUES ('%1', '%2', 'owner')").arg(kDocument, kUser),
        QStringLiteral("INSERT INTO nodes VALUES ('%1', 'p1', '{\"kind\":\"page\"}'), ('%1', 'p2', "
                       "'{\"kind\":\"page\"}'), ('%1', 'r1', '{\"kind\":\"rect\",\"x\":5}')")
            .arg(kDocument),
        QStringLiteral("INSERT INTO key_writes VALUES ('%1', 'r1', 'x', 1, '%2/engine-old')").arg(kDocument, kUser),
        QStringLiteral(
            "INSERT INTO ops VALUES ('%1', 'op-1', 1, '%2/engine-old', '{\"actor\":\"engine-old\",\"base\":0,"
            "\"changes\":[{\"id\":\"r1\",\"key\":\"x\",\"value\":5}],\"id\":\"op-1\"}')")
            .arg(kDocument, kUser),
    };
}

// Only the nine permission bits are kept. A path that cannot be read gives 0, which equals neither
// 0700 nor 0600, so a missing file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

} // namespace

// Writes the old store by hand, lets the server migrate it at its start, and then looks at the
// result through the HTTP routes, a live session and the tables themselves.
TEST(Schema, AStoreOfTheFirstSchemaIsMigratedWithItsData)
{
    ServerProcess server;
    // The statements go straight to the store before any server has run on it, so the server finds
    // the old tables at its first start and has to migrate them.
    for (const QString& statement : firstSchemaStore())
        ASSERT_TRUE(server.query(statement)) << statement.toStdString();
    ASSERT_TRUE(server.start());

    // A token is the session's id, a dot and the secret. The id finds the row, and the secret must
    // hash to the stored value.
    const QString token = kSession + QStringLiteral(".old-secret");
    const HttpReply session = server.api("GET", QStringLiteral("session"), token);
    ASSERT_EQ(session.status, 200) << session.raw.constData();
    EXPECT_EQ(session.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Old Ann"));
    EXPECT_EQ(session.body.value(QStringLiteral("workspace")).toObject().value(QStringLiteral("code")).toString(),
              QStringLiteral("BCDF-GHJK"));
    const QJsonArray documents =
        server.api("GET", QStringLiteral("documents"), token).body.value(QStringLiteral("documents")).toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Old poster"));
    // The old documents table has no column for pages, so the count has to come from the nodes: p1
    // and p2 are pages, r1 is a rect, which makes 2.
    EXPECT_EQ(documents[0].toObject().value(QStringLiteral("pageCount")).toInt(), 2);

    // The client says hello under the name that the stored op has after the user's id, so the op
    // counts as its own and is listed under "applied".
    LiveClient live(server.liveUrl());
    live.hello(token, kDocument, QStringLiteral("engine-old"));
    const auto snapshot = live.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->value(QStringLiteral("revision")).toInt(), 1);
    EXPECT_EQ(snapshot->value(QStringLiteral("document"))
                  .toObject()
                  .value(QStringLiteral("r1"))
                  .toObject()
                  .value(QStringLiteral("x"))
                  .toInt(),
              5);
    EXPECT_EQ(snapshot->value(QStringLiteral("applied")).toArray(), QJsonArray{QStringLiteral("op-1")});
    // The old op is still known by its id: answered again, not applied again.
    live.send(editFrame(QStringLiteral("op-1"), QStringLiteral("engine-old"), 0, QStringLiteral("r1"),
                        QStringLiteral("x"), 5));
    // Applying the op a second time would have moved the document to revision 2.
    EXPECT_EQ(live.take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 1);

    const auto version = server.query(QStringLiteral("SELECT version FROM schema_version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}});
}

// The server first makes a store of its own schema, which is then marked as version 99. The
// refusal has to name that version and leave the mark as it is.
TEST(Schema, AStoreOfANewerSchemaIsRefusedWithASentence)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Ann"));
    // The server has to be gone first, or the next start would be refused for the store being in
    // use and not for its schema.
    server.kill();
    ASSERT_TRUE(server.query(QStringLiteral("UPDATE schema_version SET version = 99")));
    const QString refused = server.startRefused();
    EXPECT_TRUE(refused.contains(QStringLiteral("newer brevant-server"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("99"))) << refused.toStdString();
    // Nothing was changed on the way.
    const auto version = server.query(QStringLiteral("SELECT version FROM schema_version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, QList<QStringList>{{QStringLiteral("99")}});
}

// Covers both sides of the lock: it keeps a second server out while the first one runs, and it
// does not outlive a server that was killed.
TEST(OneServerPerStore, ASecondServerRefusesToStartWithASentence)
{
    ServerProcess first;
    ASSERT_TRUE(first.start());
    // The first server is still running here, so the refused process finds the store in use.
    const QString refused = first.startRefused();
    EXPECT_TRUE(refused.contains(QStringLiteral("Another brevant-server is already serving"))) << refused.toStdString();
    EXPECT_FALSE(first.signIn(QStringLiteral("Ann")).isEmpty()) << "the first one serves on";
    // The process is killed, with no orderly shutdown that could release the lock. A lock that
    // stayed behind would keep the next server from its own data.
    first.kill();
    ServerProcess next(first.dataDir());
    EXPECT_TRUE(next.start()) << "the lock goes with its server";
}

TEST(PrivateFiles, TheDataFolderAndDatabaseFilesAreTheOwnersOnly)
{
    if (testDatabase() != Database::sqlite)
        GTEST_SKIP() << "the data folder holds only SQLite's files";
    QTemporaryDir parent;
    // Nothing has made this folder yet. QTemporaryDir's own folder is already private to its
    // owner, so checking that one would show nothing about the server.
    const QString folder = parent.filePath(QStringLiteral("workspace"));
    ServerProcess server(folder);
    ASSERT_TRUE(server.start());
    server.signIn(QStringLiteral("Ann"));
    EXPECT_EQ(modeOf(folder), 0700u);
    // The files are looked at while the server runs, because SQLite normally removes the -wal and
    // -shm files when the last connection closes.
    for (const char* name : {"workspace.sqlite", "workspace.sqlite-wal", "workspace.sqlite-shm", "workspace.lock"}) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFileInfo::exists(path)) << name;
        EXPECT_EQ(modeOf(path), 0600u) << name;
    }
}

// Stops the database under a running server and looks at three kinds of callers: plain requests, a
// live client that had already joined, and one that says hello during the outage. Afterwards the
// database returns, and the old token, the document and the server's lock all have to work again
// without a restart of the server.
TEST(DatabaseOutage, RequestsWaitWith503AndNobodyIsSignedOut)
{
    if (testDatabase() != Database::postgresql)
        GTEST_SKIP() << "only a database server can go away";
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Ann"));
    const QString doc = server.createDocument(token);
    LiveClient joined(server.liveUrl());
    joined.hello(token, doc, QStringLiteral("engine"));
    // The snapshot shows that this client has fully joined before the database goes away.
    ASSERT_TRUE(joined.take(QStringLiteral("snapshot")));

    ASSERT_TRUE(TestCluster::instance().stop());
    const HttpReply away = server.api("GET", QStringLiteral("session"), token);
    // A 401 would tell the client that its token is no good. With the database away the server
    // cannot judge the token, so it has to answer that it is unavailable.
    EXPECT_EQ(away.status, 503) << away.raw.constData();
    EXPECT_FALSE(away.body.value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_EQ(server.api("GET", QStringLiteral("documents"), token).status, 503);
    LiveClient newcomer(server.liveUrl());
    newcomer.hello(token, doc, QStringLiteral("engine-2"));
    const int code = newcomer.waitClosed();
    EXPECT_NE(code, 4001);
    EXPECT_NE(code, 4003);
    EXPECT_NE(code, -1) << "told to come back later";
    joined.send(
        editFrame(QStringLiteral("op-1"), QStringLiteral("engine"), 0, QStringLiteral("n"), QStringLiteral("x"), 1));
    // Less is asked here than of the newcomer: any result but the two codes passes, -1 included,
    // within one second.
    const int joinedCode = joined.waitClosed(1000);
    EXPECT_NE(joinedCode, 4001);
    EXPECT_NE(joinedCode, 4003);

    ASSERT_TRUE(TestCluster::instance().start());
    HttpReply back;
    QElapsedTimer waited;
    waited.start();
    // The server may need a while to reach the database again. It is asked every 200 ms for up to
    // 40 seconds, and the check after the loop tells success from running out of time.
    do {
        QThread::msleep(200);
        back = server.api("GET", QStringLiteral("session"), token);
    } while (back.status != 200 && waited.elapsed() < 40000);
    EXPECT_EQ(back.status, 200) << "the same token works once the database is back";
    LiveClient later(server.liveUrl());
    later.hello(token, doc, QStringLiteral("engine"));
    EXPECT_TRUE(later.take(QStringLiteral("snapshot")).has_value());
    // PostgreSQL's advisory locks do not survive a restart of the database, so a second server is
    // refused here only if the running one has taken its lock again.
    EXPECT_FALSE(server.startRefused().isEmpty()) << "the server holds its lock again";
}

// Opens a large document 100 times and ends the server's reading connection at a random moment of
// each opening. An opening may end in two ways only: the client gets the whole document at the
// current revision, or it is closed with 4013 and gets nothing. Edits are sent in between, so that
// a copy with missing keys would also show in the stored nodes.
TEST(DatabaseOutage, AReaderEndedWhileALargeDocumentOpensGivesNobodyPartOfIt)
{
    if (testDatabase() != Database::postgresql)
        GTEST_SKIP() << "only a database server's connection can be ended";
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Ann"));
    // The document has to be large enough that its opening takes a while, or the connection would
    // rarely be ended in the middle of it.
    constexpr int kShapes = 30000;
    QJsonObject table;
    for (int i = 0; i < kShapes; ++i) {
        table.insert(QStringLiteral("node-%1").arg(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("name"), QStringLiteral("R%1").arg(i)},
                                 {QStringLiteral("parent"), QStringLiteral("page-1")},
                                 {QStringLiteral("x"), i},
                                 {QStringLiteral("y"), i}});
    }
    const QString doc = server.createDocument(token, table);
    const QString small = server.createDocument(token);
    ASSERT_FALSE(doc.isEmpty());
    const int nodes = kShapes + 1; // and its page

    // Each attempt begins with the reader connected: a small document opens.
    const auto readerBack = [&] {
        // After the previous attempt the server may still be without its reader, so a failed hello
        // is expected here and tried again 50 ms later, up to 100 times.
        for (int tries = 0; tries < 100; ++tries) {
            LiveClient probe(server.liveUrl());
            probe.hello(token, small, QStringLiteral("probe"));
            if (probe.take(QStringLiteral("snapshot"), 10000))
                return true;
            QThread::msleep(50);
        }
        return false;
    };
    // The ends are spread over the time an opening takes.
    QElapsedTimer timer;
    // One undisturbed opening is timed, from connecting to the snapshot. Its length in
    // milliseconds is the upper bound of the random delays below.
    timer.start();
    {
        LiveClient client(server.liveUrl());
        client.hello(token, doc, QStringLiteral("engine"));
        ASSERT_TRUE(client.take(QStringLiteral("snapshot"), 30000));
    }
    const int opening = static_cast<int>(timer.elapsed());

    // What a restart, a fail-over or an idle-connection killer does to the reader:
    // the one connection of the server that holds no advisory lock.
    SideConnection admin(server);
    // The query is limited to the test's own database and spares two kinds of connections: the one
    // it runs on, which would otherwise end itself, and those with an advisory lock, since losing
    // the lock is a different case from losing the reader.
    const QString endReader = QStringLiteral(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid() AND pid NOT IN (SELECT pid FROM pg_locks WHERE locktype = 'advisory')");
    // A fixed seed draws the same sequence in each run, though the delays still scale with the
    // measured opening time.
    QRandomGenerator random(20240611);
    qint64 revision = 0;
    int refused = 0;
    int partial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        ASSERT_TRUE(readerBack()) << attempt;
        LiveClient client(server.liveUrl());
        ASSERT_TRUE(client.connected());
        client.hello(token, doc, QStringLiteral("engine"));
        QElapsedTimer since;
        since.start();
        // The bound of bounded() is exclusive, so the + 1 lets the delay reach the full opening
        // time. It also keeps the bound above zero.
        const int delay = random.bounded(opening + 1);
        // Events are handled while waiting. A plain sleep would stop this thread's event loop for
        // the whole delay.
        while (since.elapsed() < delay)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ASSERT_TRUE(admin.exec(endReader));
        // Both outcomes are allowed, since the end may come before, during or after the reading.
        // What counts is that nothing lies between them.
        const auto snapshot = client.take(QStringLiteral("snapshot"), 30000);
        if (!snapshot) {
            EXPECT_EQ(client.waitClosed(), 4013) << attempt;
            ++refused;
        } else {
            // Whole means 30001 nodes and the revision reached by the edits committed so far. A
            // full table at an older revision counts as partial too.
            const bool whole = snapshot->value(QStringLiteral("document")).toObject().size() == nodes
                               && snapshot->value(QStringLiteral("revision")).toInteger() == revision;
            partial += whole ? 0 : 1;
            // Any node the client was given may be edited.
            client.send(editFrame(QStringLiteral("op-%1").arg(attempt), QStringLiteral("engine"), revision,
                                  QStringLiteral("node-%1").arg(attempt * 293 % kShapes), QStringLiteral("fill"),
                                  QStringLiteral("#ff0000")));
            // The count moves on only with a committed edit, because it is the base of the next
            // edit and the revision expected of the next snapshot. As 99 * 293 is 29007 and so
            // below 30000, each attempt has a node of its own, spread over the table.
            if (client.take(QStringLiteral("committed"), 10000))
                ++revision;
        }
        client.close();
    }
    EXPECT_EQ(partial, 0) << "snapshots without all of the document";
    // If no opening had been cut off, the checks above would have passed without testing anything.
    EXPECT_GT(refused, 0) << "no hello met the reader's end";
    // The edits set only "fill". Had the server written a node back from an incomplete copy, its
    // stored body would lack "name" or "parent" and drop out of this count. The page is left out
    // because its kind is not "rect".
    const auto kept = server.query(QStringLiteral("SELECT COUNT(*) FROM nodes WHERE document_id = '%1' AND kind = "
                                                  "'rect' AND body LIKE '%\"name\"%' AND body LIKE '%\"parent\"%'")
                                       .arg(doc));
    ASSERT_TRUE(kept && kept->size() == 1);
    EXPECT_EQ(kept->at(0).value(0).toInt(), kShapes) << "stored nodes that kept all their keys";
}

// Works on the Storage class directly, without a server process. One group of ops is accepted,
// then a group whose second op cannot be stored, and the state is loaded again after each.
TEST(GroupedCommits, SeveralOpsAreStoredTogetherOrNotAtAll)
{
    ServerProcess place;
    auto storage = place.storage();
    ASSERT_TRUE(storage);
    const QString user = storage->createUser(QStringLiteral("Ann"));
    const QString doc = storage->createDocument(user, {});
    ASSERT_FALSE(doc.isEmpty());
    const QString actor = user + QStringLiteral("/engine");
    // Builds an op that stands on the revision before its own and adds one node. For example,
    // op(2, "b") has base 1 and stores the node n2, a page with v = 2, together with the record
    // that key v of n2 was written.
    const auto op = [&](int revision, const QString& id) {
        const QJsonObject body{{QStringLiteral("id"), id},
                               {QStringLiteral("actor"), QStringLiteral("engine")},
                               {QStringLiteral("base"), revision - 1}};
        return OpCommit{id,
                        opSender(user, body),
                        QString(),
                        CommittedOp{revision, actor, body},
                        {{QStringLiteral("n%1").arg(revision),
                          QByteArray("{\"kind\":\"page\",\"v\":") + QByteArray::number(revision) + "}"}},
                        {{QStringLiteral("n%1").arg(revision), QStringLiteral("v")}},
                        {}};
    };
    ASSERT_TRUE(
        storage->commitOps(doc, {op(1, QStringLiteral("a")), op(2, QStringLiteral("b")), op(3, QStringLiteral("c"))}));
    auto state = *storage->loadReplica(doc);
    // The document was created empty, so its three nodes are the ones the ops added. Each is a
    // page, which is why the list counts three pages.
    EXPECT_EQ(state.revision, 3);
    EXPECT_EQ(state.ops.size(), 3);
    EXPECT_EQ(state.nodes.size(), 3);
    EXPECT_EQ(storage->documents(user).value(0).pageCount, 3);

    // The second op repeats a stored id: the first is not kept either.
    EXPECT_FALSE(storage->commitOps(doc, {op(4, QStringLiteral("d")), op(5, QStringLiteral("a"))}));
    // Op "d" would be valid alone. Had it been kept, the document would be at revision 4 with four
    // ops and the node n4.
    state = *storage->loadReplica(doc);
    EXPECT_EQ(state.revision, 3);
    EXPECT_EQ(state.ops.size(), 3);
    EXPECT_FALSE(state.nodes.contains(QStringLiteral("n4")));
    // A repeated id makes the database refuse a statement, which must not be confused with a lost
    // connection.
    EXPECT_TRUE(storage->available()) << "a refused statement is not a lost database";
}

// The list shows a title of its own, which has to follow the project node whenever that holds a
// usable title and stay as it was otherwise.
TEST(GroupedCommits, TheDocumentListFollowsTheProjectsTitle)
{
    ServerProcess place;
    auto storage = place.storage();
    ASSERT_TRUE(storage);
    const QString user = storage->createUser(QStringLiteral("Ann"));
    const QString doc = storage->createDocument(
        user, QJsonDocument::fromJson(R"({"project":{"kind":"project","title":"Draft"}})").object());
    ASSERT_FALSE(doc.isEmpty());
    const QString actor = user + QStringLiteral("/engine");
    int revision = 0;
    // Replaces the whole project node by the given JSON in an op of its own. The counter supplies
    // both the revision and the op's id, so it must stay in step with the store. That holds as
    // long as each commit succeeds, which the loop asserts.
    const auto rename = [&](const QByteArray& project) {
        ++revision;
        const QString id = QStringLiteral("op%1").arg(revision);
        const QJsonObject body{{QStringLiteral("id"), id},
                               {QStringLiteral("actor"), QStringLiteral("engine")},
                               {QStringLiteral("base"), revision - 1}};
        return storage->commitOps(doc, {OpCommit{id,
                                                 opSender(user, body),
                                                 QString(),
                                                 CommittedOp{revision, actor, body},
                                                 {{QStringLiteral("project"), project}},
                                                 {{QStringLiteral("project"), QStringLiteral("title")}},
                                                 {}}});
    };
    const struct {
        QByteArray project;
        QString listed;
    } cases[] = {
        {R"({"kind":"project","title":"  Spring Poster "})", QStringLiteral("  Spring Poster ")},
        {R"({"kind":"project","title":5})", QStringLiteral("  Spring Poster ")},
        {R"({"kind":"project","title":"a\u0000b"})", QStringLiteral("  Spring Poster ")},
        {R"({"kind":"project"})", QStringLiteral("  Spring Poster ")},
        {R"({"kind":"project","title":"Ünïcode ✓"})", QStringLiteral("Ünïcode ✓")},
    };
    for (const auto& test : cases) {
        // The commit has to succeed for the unusable titles too: they are stored in the node and
        // only kept out of the list.
        ASSERT_TRUE(rename(test.project)) << test.project.constData();
        EXPECT_EQ(storage->documents(user).value(0).title, test.listed) << test.project.constData();
    }
}

// Runs the server's program directly, since it is expected to give up and its exit code and
// printed text are what matters.
TEST(PostgreSQLStart, AFailureToOpenPrintsTheDriversText)
{
    if (testDatabase() != Database::postgresql)
        GTEST_SKIP() << "a PostgreSQL address is needed";
    QString url = TestCluster::instance().url(QStringLiteral("tprobe"));
    // Only the database's name is changed, so the address still leads to the running cluster and
    // the failure comes from there. The pattern needs the "?" after the name. Without a match the
    // URL would stay as it was and the checks below would fail.
    url.replace(QStringLiteral("/tprobe?"), QStringLiteral("/no_such_database?"));
    QProcess server;
    server.start(QStringLiteral(BREVANT_SERVER_BIN), {QStringLiteral("--database"), url});
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 1);
    const QString printed = QString::fromUtf8(server.readAllStandardError());
    EXPECT_TRUE(printed.contains(QStringLiteral("no_such_database"))) << printed.toStdString();
    // These words are PostgreSQL's own, so finding them shows that the cause is passed on and not
    // replaced by a general message.
    EXPECT_TRUE(printed.contains(QStringLiteral("does not exist"))) << printed.toStdString();
}
