// The live connection on the real stack against the real server when the network
// path goes dead without closing, and when its offline copy is damaged.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "StallingProxy.h"

#include "core/NodeAccess.h"
#include "hosted/CollaborationKeys.h"
#include "core/SerialQueue.h"
#include "hosted/LiveConnection.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::spinUntil;

namespace {

QJsonObject move(const QString& key, double value)
{
    return {{QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Move")},
            {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")},
                                                               {QStringLiteral("key"), key},
                                                               {QStringLiteral("value"), value}}}}};
}

class LiveFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        ASSERT_TRUE(server.start());
        token = server.signIn(QStringLiteral("Owner"));
        account = server.userId(token);
        document = server.createDocument(
            token, {{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                       {QStringLiteral("order"), 0},
                                                       {QStringLiteral("width"), 420},
                                                       {QStringLiteral("height"), 594}}},
                    {QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                       {QStringLiteral("page"), QStringLiteral("p1")},
                                                       {QStringLiteral("x"), 0},
                                                       {QStringLiteral("y"), 0}}}});
        ASSERT_FALSE(document.isEmpty());
    }
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    // A model with its live connection to the server at the base, started.
    struct Client {
        std::unique_ptr<EditorModel> model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        std::shared_ptr<LiveConnection> live;
        int pending() { return model->session().liveQueue(QString()).value(QStringLiteral("pendingCount")).toInt(-1); }
        bool settled() { return live->ready() && !live->inflight() && pending() == 0; }
        double x(const QString& key)
        {
            return number(model->document().value(QStringLiteral("r1")).toObject(), key, -1);
        }
    };
    std::unique_ptr<Client> client(const QString& base)
    {
        store->items[base + QStringLiteral("session")] = token.toUtf8();
        auto made = std::make_unique<Client>();
        made->live = LiveConnection::forDocument(made->model.get(), SharedLaunch::make(base, document, document),
                                                 std::nullopt, account);
        made->model->setLive(made->live);
        made->live->start();
        return made;
    }
    QJsonObject stored()
    {
        LiveClient check(server.liveUrl());
        check.hello(token, document, QStringLiteral("check"));
        return check.take(QStringLiteral("snapshot"), 10000).value_or(QJsonObject());
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    ServerProcess server;
    QString token, account, document;
};

} // namespace

// The established connection stops carrying packets while new ones would work: the
// client notices within seconds, connects again and sends what it queued meanwhile,
// among it the edit that was in flight.
TEST_F(LiveFaults, ASocketWhosePacketsAreDroppedIsReplacedWithinSecondsAndItsEditsCommitted)
{
    StallingProxy proxy(server.port());
    auto a = client(proxy.base());
    ASSERT_TRUE(spinUntil([&] { return a->settled(); }));
    ASSERT_EQ(proxy.connections(), 1);

    proxy.stall();
    for (int i = 1; i <= 3; ++i)
        a->model->command(move(QStringLiteral("x"), i * 10));
    a->model->command(move(QStringLiteral("y"), 7));
    ASSERT_TRUE(spinUntil([&] { return a->live->inflight().has_value(); }, 2000)) << "an edit is in flight";
    // The kernel alone would keep the dead socket for minutes.
    EXPECT_TRUE(spinUntil([&] { return proxy.connections() >= 2; }, 9000)) << "a new socket within the deadline";
    const bool settled = spinUntil([&] { return a->settled(); }, 6000);
    ASSERT_TRUE(settled) << a->live->ready() << " " << a->live->inflight().value_or(QStringLiteral("-")).toStdString()
                         << " " << a->pending() << " " << proxy.connections();
    const QJsonObject snapshot = stored();
    EXPECT_EQ(snapshot.value(QStringLiteral("revision")).toInt(), 4);
    const QJsonObject r1 = snapshot.value(QStringLiteral("document")).toObject().value(QStringLiteral("r1")).toObject();
    EXPECT_EQ(r1.value(QStringLiteral("x")).toInt(), 30);
    EXPECT_EQ(r1.value(QStringLiteral("y")).toInt(), 7);
    EXPECT_EQ(a->model->collaborationStatus(), QStringLiteral("All changes saved"));
}

// A path that stays dead (a partition: new connections are taken and hear nothing
// either) keeps the edits queued and tries again, until it heals.
TEST_F(LiveFaults, APartitionQueuesEditsAndTheyAreCommittedOnceItHeals)
{
    StallingProxy proxy(server.port());
    auto a = client(proxy.base());
    ASSERT_TRUE(spinUntil([&] { return a->settled(); }));
    proxy.setPartitioned(true);
    a->model->command(move(QStringLiteral("x"), 5));
    ASSERT_TRUE(spinUntil([&] { return !a->live->ready(); }, 9000));
    EXPECT_EQ(a->model->collaborationStatus(), QStringLiteral("Offline · 1 queued edits"));
    // Connections made meanwhile open no socket: each is given up in its turn.
    EXPECT_TRUE(spinUntil([&] { return proxy.connections() >= 3; }, 16000));
    EXPECT_FALSE(a->live->ready());
    proxy.setPartitioned(false);
    ASSERT_TRUE(spinUntil([&] { return a->settled(); }, 15000));
    EXPECT_EQ(stored().value(QStringLiteral("revision")).toInt(), 1);
}

namespace {

// Ways an offline copy is found damaged, each from the bytes a healthy copy held.
struct Damage {
    const char* name;
    QByteArray (*apply)(const QByteArray& healthy);
};

const Damage kDamages[] = {
    {"truncated", [](const QByteArray& healthy) { return healthy.left(healthy.size() / 2); }},
    {"zeroed", [](const QByteArray& healthy) { return QByteArray(healthy.size(), '\0'); }},
    {"empty", [](const QByteArray&) { return QByteArray(); }},
    {"the wrong shape", [](const QByteArray&) { return QByteArray(R"({"pending": "three edits", "document": []})"); }},
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A damaged copy is kept next to the file with the bytes it had, the user is told where
// in one sentence, and the document goes on from the server: editable, saved, and its
// next write a healthy copy.
TEST_F(LiveFaults, ADamagedOfflineCopyIsKeptAsideAndTheConnectionGoesOnFromTheServer)
{
    const QRegularExpression sentence(QStringLiteral(
        "^The offline copy of this document could not be read; it was kept as (.+) and the document continues "
        "from the server\\.$"));
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        QString cache;
        {
            auto before = client(server.base());
            ASSERT_TRUE(spinUntil([&] { return before->settled(); }));
            before->live->toggleOffline();
            before->model->command(move(QStringLiteral("x"), 99));
            cache = before->live->cache();
            ASSERT_TRUE(
                spinUntil([&] { return ReplicaCache::readState(cache).value_or(QByteArray()).contains("99"); }));
            before->live->stop();
            // No write of it is left to come after the damage.
            ReplicaCache::queue().sync([] {});
        }
        const QByteArray damaged = damage.apply(contents(cache));
        {
            QFile file(cache);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }

        auto after = client(server.base());
        ASSERT_TRUE(after->model->errorMessage().has_value());
        const QRegularExpressionMatch told = sentence.match(*after->model->errorMessage());
        ASSERT_TRUE(told.hasMatch()) << after->model->errorMessage()->toStdString();
        const QString kept = told.captured(1);
        EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(cache).absolutePath()) << "kept next to it";
        EXPECT_TRUE(
            QFileInfo(kept).fileName().startsWith(QFileInfo(cache).completeBaseName() + QStringLiteral(".damaged-")));
        EXPECT_EQ(contents(kept), damaged) << "kept as it was";
        EXPECT_EQ(QFile(kept).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        ASSERT_TRUE(spinUntil([&] { return after->settled(); }));
        EXPECT_FALSE(after->model->readOnly());
        EXPECT_EQ(after->x(QStringLiteral("x")), 0) << "the server's document";
        after->model->command(move(QStringLiteral("y"), 3));
        ASSERT_TRUE(spinUntil([&] { return after->settled(); }));
        EXPECT_TRUE(QJsonDocument::fromJson(ReplicaCache::readState(cache).value_or(QByteArray())).isObject())
            << "the next write is a healthy copy";
        EXPECT_EQ(contents(kept), damaged) << "and replaces nothing kept";
        after->live->stop();
        QFile::remove(kept);
        QFile::remove(ReplicaCache::journalFile(kept));
        QFile::remove(cache);
        QFile::remove(ReplicaCache::journalFile(cache));
    }
}

// Copies set aside belong to the account as the file does: they go when its files go.
TEST(LiveCacheAside, ClearingAnAccountRemovesTheCopiesKeptAside)
{
    const QString account = QStringLiteral("account-kept");
    const QString document = QStringLiteral("doc-kept");
    // The file of the document under a configured base.
    const QString cache = LiveConnection::cacheFile(account, hosted_test::server().base() + document);
    const QString folder = QFileInfo(cache).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto keep = [&] {
        hosted_test::writeFile(folder, QFileInfo(cache).fileName(), "{\"pen");
        return ReplicaCache::queue().sync([cache] { return ReplicaCache::setAside(cache); });
    };
    const std::optional<QString> first = keep();
    const std::optional<QString> second = keep();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "a second copy kept in the same second replaces nothing";
    EXPECT_FALSE(QFile::exists(cache));
    const QString other = hosted_test::writeFile(folder, QStringLiteral("other.damaged-x.json"), "{}");
    LiveConnection::clearAccountCache(account, {document});
    EXPECT_FALSE(QFile::exists(*first));
    EXPECT_FALSE(QFile::exists(*second));
    EXPECT_TRUE(QFile::exists(other)) << "another document's copy stays";
    QFile::remove(other);
}
