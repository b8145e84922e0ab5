// The database server restarting under live editors: whatever read or write of the
// server's stale connections fails, the sockets it ends are told to come back later
// (4013), never that the session ended or access was lost, and every edit goes in
// once the database is back.
#include "server/ServerProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kEditors = 3;

// One editor's socket, opened again as often as the server ends it; every close
// code it was given.
struct Editor {
    Editor(ServerProcess& server, QString token, QString document, int index)
        : m_server(server),
          m_token(std::move(token)),
          m_document(std::move(document)),
          m_actor(QStringLiteral("engine-%1").arg(index))
    {
    }
    // A socket with its snapshot; false when the server ended it first.
    bool join()
    {
        m_client = std::make_unique<LiveClient>(m_server.liveUrl());
        m_client->hello(m_token, m_document, m_actor);
        m_snapshot = m_client->take(QStringLiteral("snapshot"), 5000);
        if (!m_snapshot) {
            codes.append(m_client->waitClosed(5000));
            m_client.reset();
            return false;
        }
        return true;
    }
    // Sends the edit until it is answered; its answer's type, empty after the time.
    QString edit(const QString& id, const QString& key, int value, int timeoutMs = 40000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            if (!m_client && !join())
                continue;
            // A resumed op the server committed before is answered again.
            m_client->send(editFrame(id, m_actor, m_snapshot->value(QStringLiteral("revision")).toInteger(),
                                     QStringLiteral("n"), key, value));
            if (const auto answered = m_client->answer(id, 5000))
                return answered->value(QStringLiteral("type")).toString();
            codes.append(m_client->waitClosed(5000));
            m_client.reset();
        }
        return {};
    }

    QList<int> codes;

private:
    ServerProcess& m_server;
    QString m_token, m_document, m_actor;
    std::unique_ptr<LiveClient> m_client;
    std::optional<QJsonObject> m_snapshot;
};

} // namespace

TEST(LiveOutage, ADatabaseRestartUnderThreeEditorsEndsSocketsOnlyWithComeBackLater)
{
    if (testDatabase() != Database::postgresql)
        GTEST_SKIP() << "only a database server can restart";
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Ann"));
    const QString document = server.createDocument(token);
    std::vector<std::unique_ptr<Editor>> editors;
    for (int i = 0; i < kEditors; ++i) {
        editors.push_back(std::make_unique<Editor>(server, token, document, i));
        ASSERT_TRUE(editors.back()->join());
        EXPECT_EQ(editors.back()->edit(QStringLiteral("before-%1").arg(i), QStringLiteral("a%1").arg(i), i),
                  QStringLiteral("committed"));
    }

    // Restarted between two edits: the server's connections to it are stale, and
    // the next edit of each editor is the first to find out.
    ASSERT_TRUE(TestCluster::instance().stop());
    ASSERT_TRUE(TestCluster::instance().start());
    for (int i = 0; i < kEditors; ++i)
        EXPECT_EQ(editors[size_t(i)]->edit(QStringLiteral("after-%1").arg(i), QStringLiteral("b%1").arg(i), 10 + i),
                  QStringLiteral("committed"))
            << "editor " << i;

    for (int i = 0; i < kEditors; ++i)
        for (const int code : editors[size_t(i)]->codes)
            EXPECT_EQ(code, 4013) << "editor " << i << " was told to come back later, and nothing else";
    LiveClient check(server.liveUrl());
    check.hello(token, document, QStringLiteral("check"));
    const auto snapshot = check.take(QStringLiteral("snapshot"), 10000);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->value(QStringLiteral("revision")).toInt(), 2 * kEditors);
    const QJsonObject node =
        snapshot->value(QStringLiteral("document")).toObject().value(QStringLiteral("n")).toObject();
    for (int i = 0; i < kEditors; ++i) {
        EXPECT_EQ(node.value(QStringLiteral("a%1").arg(i)).toInt(-1), i);
        EXPECT_EQ(node.value(QStringLiteral("b%1").arg(i)).toInt(-1), 10 + i);
    }
}
