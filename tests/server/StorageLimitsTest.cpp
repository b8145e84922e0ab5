// What the documents of one account, and of all of them, may take of the disk.
#include "ServerProcess.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// A document of about that many bytes of text.
QJsonObject documentOf(qsizetype bytes)
{
    // QString(bytes, 'b') is one ASCII character per byte, so 300 * 1024 makes about 300 KiB of
    // JSON text. The table of one page adds only a little to that.
    QJsonObject table = ServerProcess::onePageTable();
    table.insert(QStringLiteral("blob"), QJsonObject{{QStringLiteral("data"), QString(bytes, QLatin1Char('b'))}});
    return {{QStringLiteral("template"), QStringLiteral("blank")}, {QStringLiteral("document"), table}};
}

// An edit of the document is still committed.
bool editCommits(ServerProcess& server, const QString& token, const QString& doc)
{
    // The snapshot has to come first, because the edit names the snapshot's revision as its base.
    // Each wait is at most 10 seconds, and a missing snapshot or missing answer gives false, not a
    // hang.
    LiveClient client(server.liveUrl());
    client.hello(token, doc, QStringLiteral("editor"));
    const auto snapshot = client.take(QStringLiteral("snapshot"), 10000);
    if (!snapshot)
        return false;
    client.send(editFrame(QStringLiteral("after"), QStringLiteral("editor"),
                          snapshot->value(QStringLiteral("revision")).toInteger(), QStringLiteral("blob"),
                          QStringLiteral("x"), 1));
    return client.take(QStringLiteral("committed"), 10000).has_value();
}

} // namespace

TEST(StorageLimits, AnAccountsDocumentsStopAtItsQuotaWithASentence)
{
    ServerProcess server;
    // The argument counts in MiB, as the refusal's text shows. Three documents of 300 KiB make
    // about 900 KiB and fit into 1024, while a fourth would bring the account to about 1200.
    server.setExtraArguments({QStringLiteral("--account-quota"), QStringLiteral("1")});
    ASSERT_TRUE(server.start());
    const QString ann = server.signIn(QStringLiteral("Ann"));
    QStringList docs;
    for (int i = 0; i < 3; ++i) {
        const HttpReply created = server.api("POST", QStringLiteral("documents"), ann, documentOf(300 * 1024));
        ASSERT_EQ(created.status, 200) << i << " " << created.raw.constData();
        docs.append(created.body.value(QStringLiteral("documentID")).toString());
    }
    const HttpReply refused = server.api("POST", QStringLiteral("documents"), ann, documentOf(300 * 1024));
    EXPECT_EQ(refused.status, 507) << refused.raw.constData();
    EXPECT_TRUE(refused.body.value(QStringLiteral("error")).toString().contains(QStringLiteral("1 MiB")))
        << refused.raw.constData();
    // The refused document must leave no trace in the list.
    EXPECT_EQ(
        server.api("GET", QStringLiteral("documents"), ann).body.value(QStringLiteral("documents")).toArray().size(),
        3);

    // Another account has room of its own, and the full account's documents are
    // still edited.
    const QString bob = server.signIn(QStringLiteral("Bob"));
    EXPECT_EQ(server.api("POST", QStringLiteral("documents"), bob, documentOf(300 * 1024)).status, 200);
    EXPECT_TRUE(editCommits(server, ann, docs.first()));
}

TEST(StorageLimits, BelowTheFreeSpaceReserveNoNewDocumentIsStoredAndEditsGoOn)
{
    if (testDatabase() != Database::sqlite)
        GTEST_SKIP() << "the reserve is of the data folder's disk; a PostgreSQL server's disk is its own";
    // The first server runs without the reserve, so that an account and a document exist before it
    // applies. It is killed before the second one starts on the same data folder, and Ann's token
    // still works there because sessions are kept in the store.
    ServerProcess first;
    ASSERT_TRUE(first.start());
    const QString ann = first.signIn(QStringLiteral("Ann"));
    const QString doc = first.createDocument(ann);
    ASSERT_FALSE(doc.isEmpty());
    first.kill();

    // A reserve larger than any disk: the disk is as good as full.
    ServerProcess server(first.dataDir());
    server.setExtraArguments({QStringLiteral("--free-space-reserve"), QStringLiteral("1000000000")});
    ASSERT_TRUE(server.start());
    // One KiB is small enough that the size of the document cannot be the reason for the refusal.
    const HttpReply refused = server.api("POST", QStringLiteral("documents"), ann, documentOf(1024));
    EXPECT_EQ(refused.status, 507) << refused.raw.constData();
    EXPECT_TRUE(refused.body.value(QStringLiteral("error")).toString().contains(QStringLiteral("disk")))
        << refused.raw.constData();
    EXPECT_TRUE(editCommits(server, ann, doc));
}
