// A few clients on the application's own live-editing stack (the model, the
// connection, the engine's replica scripts and the real cache file) against the real
// server, making random edits through one fault each: a partition of one client's
// network path, a SIGKILL of the server, a SIGKILL of a client, a restart of the
// database server. Afterwards every client holds what a fresh snapshot holds, every
// edit a client saw committed is in it, once, and nobody was signed out or lost
// access on the way.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "RandomEditor.h"
#include "StallingProxy.h"

#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

using namespace brevant;
using hosted_test::RandomEditor;
using hosted_test::spinUntil;

namespace {

// The numeric value also seeds the test's random generator, so reordering these changes the edit
// sequence of each case.
enum class Fault { partition, serverKill, clientKill, databaseRestart };

constexpr int kClients = 3;
// Other amounts follow from this: the fault strikes once client 0 has made 24 / 3 = 8 edits, and a
// restarted remote client makes 24 / 2 = 12.
constexpr int kEditsEach = 24;
// The local loop waits a random 30 to 89 ms a round, from a third of this up to but not including
// it. The remote client is passed the full value.
constexpr int kEditEveryMs = 90;

// A client in this process, reaching the server through a proxy of its own.
struct LocalClient {
    // Each client has its own proxy and so its own base address, which keeps its session entry
    // apart in the store they share. The editors' seeds are 1000, 1001 and 1002, so the clients do
    // not make the same choices.
    LocalClient(quint16 serverPort, MemoryStore& store, const QString& token, const QString& document,
                const QString& account, int index)
        : proxy(serverPort),
          model(std::make_unique<EditorModel>(DocumentSession::defaultData())),
          editor(*model, index, quint32(1000 + index))
    {
        store.items[proxy.base() + QStringLiteral("session")] = token.toUtf8();
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(proxy.base(), document, document),
                                           std::nullopt, account);
        // Set before start() so that no request goes uncounted. The callback holds this object's
        // address, so a client must not be moved; the test keeps each behind a unique_ptr.
        live->setSignInRequired([this] { ++signInRequests; });
        model->setLive(live);
        live->start();
    }
    // Stops the connection while the model, the editor and the proxy still exist.
    ~LocalClient() { live->stop(); }
    bool settled()
    {
        // An edit may have left the queue and still be unanswered, so both the queue and the one
        // in flight are checked. A missing count reads as -1 and therefore counts as not settled.
        return live->ready() && !live->inflight()
               && model->session().liveQueue(QString()).value(QStringLiteral("pendingCount")).toInt(-1) == 0;
    }

    // The order of the members matters: the editor is built on the model, so the model has to come
    // first and be destroyed after it.
    StallingProxy proxy;
    std::unique_ptr<EditorModel> model;
    RandomEditor editor;
    std::shared_ptr<LiveConnection> live;
    int signInRequests = 0;
};

// A client in a process of its own (live_test_client), which the test can kill.
struct RemoteClient {
    RemoteClient(const QString& home, QStringList arguments) : m_arguments(std::move(arguments))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both runs of the client get the same data home, so what the killed run left on disk is
        // there for the next one.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        // The child's errors go straight to the test's own error output, which leaves standard
        // output free for the lines that read() parses.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    }
    ~RemoteClient() { kill(); }
    // Clears ready and settled so that a wait cannot be satisfied by the previous run. The issued
    // and acked edits are kept, because those from before the kill must still be in the final
    // document.
    void start(int edits, int firstSerial)
    {
        settled.reset();
        ready = false;
        QStringList arguments = m_arguments;
        arguments << QString::number(edits) << QString::number(kEditEveryMs) << QString::number(firstSerial);
        m_process.start(QStringLiteral(BREVANT_LIVE_TEST_CLIENT), arguments);
    }
    // SIGKILL leaves the child no chance to save or sign off. Waiting for its end lets the same
    // QProcess be started again. The early return also matters because a process that is not
    // running has id 0, and signalling 0 would hit the test's own process group.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    void read()
    {
        // Output arrives in arbitrary pieces; an incomplete line stays buffered until the rest has
        // come.
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            // The first space separates the word from its data: "acked a1" gives "acked" and "a1",
            // while "ready" has no data at all.
            const qsizetype space = line.indexOf(' ');
            const QByteArray word = space < 0 ? line : line.left(space);
            const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
            if (word == "ready") {
                ready = true;
            } else if (word == "issued") {
                // Only the first space ends the id, since the JSON after it may contain spaces
                // itself.
                const qsizetype split = rest.indexOf(' ');
                issued.insert(QString::fromUtf8(rest.left(split)),
                              QJsonDocument::fromJson(rest.mid(split + 1)).object());
            } else if (word == "acked") {
                acked.insert(QString::fromUtf8(rest));
            } else if (word == "settled") {
                // A later settled line replaces the earlier document, so the test can wait for the
                // client to catch up.
                settled = QJsonDocument::fromJson(rest).object();
            }
        }
    }

    bool ready = false;
    QHash<QString, QJsonObject> issued;
    QSet<QString> acked;
    std::optional<QJsonObject> settled;

private:
    QStringList m_arguments;
    QProcess m_process;
};

// Object keys are kept sorted, so equal objects give equal text, and a failed comparison prints
// both documents readably.
QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject rect(int x)
{
    return {{QStringLiteral("kind"), QStringLiteral("rect")},
            {QStringLiteral("page"), QStringLiteral("p1")},
            {QStringLiteral("x"), x},
            {QStringLiteral("y"), 0}};
}

// The value each change of the op writes, by "node/key".
void expectIn(const QJsonObject& document, const QString& id, const QJsonObject& op, const char* who)
{
    for (const QJsonValue& value : op.value(QStringLiteral("changes")).toArray()) {
        const QJsonObject change = value.toObject();
        const QString node = change.value(QStringLiteral("id")).toString();
        const QString key = change.value(QStringLiteral("key")).toString();
        // Only the client's own keys are written once; shared keys may have been
        // written again since.
        if (node == RandomEditor::sharedNode())
            continue;
        // A missing node or key reads as undefined. That fails against a written value, but
        // matches a change that carries no value.
        EXPECT_EQ(document.value(node).toObject().value(key), change.value(QStringLiteral("value")))
            << who << " edit " << id.toStdString() << " writes " << node.toStdString() << "." << key.toStdString();
    }
}

class LiveConvergence : public ::testing::TestWithParam<Fault> {
protected:
    // All clients use this one account and token. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        server = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server->start());
        token = server->signIn(QStringLiteral("Owner"));
        account = server->userId(token);
        QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                             {QStringLiteral("order"), 0},
                                                             {QStringLiteral("width"), 420},
                                                             {QStringLiteral("height"), 594}}},
                          {RandomEditor::sharedNode(), rect(0)}};
        // Makes a node for each client index, including the last one, which may run in a process
        // of its own.
        for (int i = 0; i < kClients; ++i)
            table.insert(RandomEditor::nodeOf(i), rect(i));
        document = server->createDocument(token, table);
        ASSERT_FALSE(document.isEmpty());
    }
    // The store is set globally, so an empty one takes its place and this test's tokens do not
    // reach the next.
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    // The document as a new participant is given it now.
    std::optional<QJsonObject> freshSnapshot()
    {
        // Connects to the server directly rather than through a client's proxy, so no simulated
        // partition affects it. Without a snapshot within 10 seconds the result is empty.
        LiveClient check(server->liveUrl());
        check.hello(token, document, QStringLiteral("check"));
        const auto snapshot = check.take(QStringLiteral("snapshot"), 10000);
        if (!snapshot)
            return std::nullopt;
        return snapshot->value(QStringLiteral("document")).toObject();
    }
    // Op ids as the server stored them, each as often as it is there.
    QStringList storedOps()
    {
        // A list rather than a set, so that an op stored twice shows up twice. A failed query
        // gives an empty list, and then the checks for committed edits fail.
        QStringList ids;
        const auto rows = server->query(
            QStringLiteral("SELECT op_id FROM ops WHERE document_id = '%1' ORDER BY revision").arg(document));
        for (const QStringList& row : rows.value_or(QList<QStringList>()))
            ids.append(row.value(0));
        return ids;
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<ServerProcess> server;
    QString token, account, document;
};

} // namespace

// Runs in stages that build on each other: connect everyone, edit through the fault, heal it, wait
// until all edits are answered, then take one snapshot and compare everything with it.
TEST_P(LiveConvergence, EveryClientEndsWithTheSnapshotAndEveryCommittedEditIsInIt)
{
    const Fault fault = GetParam();
    if (fault == Fault::databaseRestart && testDatabase() != Database::postgresql)
        GTEST_SKIP() << "only a database server can restart";
    // With a client to kill, the last client runs in a process of its own.
    const int local = fault == Fault::clientKill ? kClients - 1 : kClients;
    std::vector<std::unique_ptr<LocalClient>> clients;
    for (int i = 0; i < local; ++i)
        clients.push_back(std::make_unique<LocalClient>(server->port(), *store, token, document, account, i));
    // Declared before the remote client so that the folder outlives the process using it.
    QTemporaryDir remoteHome;
    std::unique_ptr<RemoteClient> remote;
    if (fault == Fault::clientKill) {
        remote = std::make_unique<RemoteClient>(
            remoteHome.path(),
            QStringList{server->base(), document, account, token, QString::number(kClients - 1), QStringLiteral("77")});
        remote->start(kEditsEach, 0);
    }
    // Nobody edits until everyone is connected, so the fault hits working connections and not the
    // first sign-on.
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->live->ready(); })
                   && (!remote || remote->ready);
        },
        20000));

    // Edits at random moments, the fault in the middle of them.
    QRandomGenerator random(7 + int(fault));
    std::vector<int> made(size_t(local), 0);
    QDir keptData;
    std::unique_ptr<ServerProcess> killed;
    // Read now because server is null after a kill. The new server must take the same port, since
    // the proxies were built with it.
    const quint16 port = server->port();
    bool faulted = false;
    QElapsedTimer clock;
    clock.start();
    // Time at which the fault ends, or -1 when there is nothing to heal.
    qint64 healAt = -1;
    while (std::any_of(made.begin(), made.end(), [](int n) { return n < kEditsEach; })) {
        // A condition that never holds turns this into a plain timed wait.
        spinUntil([] { return false; }, int(random.bounded(kEditEveryMs / 3, kEditEveryMs)));
        for (int i = 0; i < local; ++i) {
            // Each client with edits left has an even chance of making one in a round, so their
            // edits interleave differently each time.
            if (made[size_t(i)] < kEditsEach && random.bounded(2)) {
                clients[size_t(i)]->editor.edit();
                ++made[size_t(i)];
            }
            clients[size_t(i)]->editor.poll();
        }
        if (!faulted && made[0] >= kEditsEach / 3) {
            faulted = true;
            switch (fault) {
            case Fault::partition:
                clients[0]->proxy.setPartitioned(true);
                // Client 0 has 16 edits left, about 32 rounds of some 60 ms or two seconds, so it
                // usually makes them all while cut off and the partition ends after the loop.
                healAt = clock.elapsed() + 8000;
                break;
            case Fault::serverKill:
                server->kill();
                killed = std::move(server); // keeps the data folder
                healAt = clock.elapsed() + 1500;
                break;
            case Fault::clientKill:
                remote->kill();
                healAt = clock.elapsed() + 1000;
                break;
            case Fault::databaseRestart:
                ASSERT_TRUE(TestCluster::instance().stop());
                healAt = clock.elapsed() + 1000;
                break;
            }
        }
        if (healAt >= 0 && clock.elapsed() >= healAt) {
            // Reset first so that the fault is healed once, and not again after the loop.
            healAt = -1;
            switch (fault) {
            case Fault::partition: clients[0]->proxy.setPartitioned(false); break;
            case Fault::serverKill:
                // The new server runs on the killed one's data folder, so killed has to stay alive
                // as long as it does.
                server = std::make_unique<ServerProcess>(killed->dataDir());
                ASSERT_TRUE(server->start(port));
                break;
            // Starts at serial 1000, well clear of the first run, which began at 0 and had 24
            // edits to make.
            case Fault::clientKill: remote->start(kEditsEach / 2, 1000); break;
            case Fault::databaseRestart: ASSERT_TRUE(TestCluster::instance().start()); break;
            }
        }
    }
    // A partition or a restart that had not ended when the edits did ends now.
    if (healAt >= 0) {
        // The time may already have passed when the loop ended, hence the lower bound of 0.
        spinUntil([] { return false; }, int(std::max<qint64>(0, healAt - clock.elapsed())));
        if (fault == Fault::partition) {
            clients[0]->proxy.setPartitioned(false);
        } else if (fault == Fault::serverKill) {
            server = std::make_unique<ServerProcess>(killed->dataDir());
            ASSERT_TRUE(server->start(port));
        } else if (fault == Fault::clientKill) {
            remote->start(kEditsEach / 2, 1000);
        } else {
            ASSERT_TRUE(TestCluster::instance().start());
        }
    }

    ASSERT_TRUE(spinUntil(
        [&] {
            bool all = true;
            for (auto& client : clients) {
                // Every client is polled in each pass, even after one has turned out not to be
                // settled.
                client->editor.poll();
                all = all && client->settled();
            }
            return all && (!remote || remote->settled);
        },
        40000))
        << "every client has its edits answered";
    // Taken only once all edits are answered, and nobody makes new ones, so this is the final
    // state to compare with.
    const std::optional<QJsonObject> snapshot = freshSnapshot();
    ASSERT_TRUE(snapshot);
    // Others' last edits may still be on their way to a settled client.
    spinUntil(
        [&] {
            // The result of this wait is not asserted: on a timeout the comparisons below show
            // which client differs and how.
            return std::all_of(clients.begin(), clients.end(),
                               [&](const auto& c) { return c->model->document() == *snapshot; })
                   && (!remote || remote->settled == snapshot);
        },
        10000);

    const QStringList stored = storedOps();
    const QSet<QString> storedSet(stored.begin(), stored.end());
    EXPECT_EQ(storedSet.size(), stored.size()) << "no op is stored twice";
    int acked = 0;
    for (int i = 0; i < local; ++i) {
        LocalClient& client = *clients[size_t(i)];
        EXPECT_EQ(text(client.model->document()), text(*snapshot)) << "client " << i;
        EXPECT_FALSE(client.live->stopped()) << "client " << i;
        EXPECT_EQ(client.signInRequests, 0) << "client " << i;
        EXPECT_EQ(client.live->role(), QStringLiteral("owner")) << "client " << i;
        for (const QString& id : client.editor.acked()) {
            ++acked;
            EXPECT_TRUE(storedSet.contains(id)) << "client " << i << " saw " << id.toStdString() << " committed";
            expectIn(*snapshot, id, client.editor.issued().value(id), "local");
        }
        // Nothing was lost on the way: each edit was committed or waits for review.
        EXPECT_EQ(client.editor.acked().size() + client.editor.reviewed().size(), client.editor.issued().size())
            << "client " << i;
    }
    if (remote) {
        ASSERT_TRUE(remote->settled);
        EXPECT_EQ(text(*remote->settled), text(*snapshot)) << "the restarted client";
        // Unlike the local clients, this one is not held to having every issued edit answered;
        // only the commits it reported are checked.
        for (const QString& id : std::as_const(remote->acked)) {
            ++acked;
            EXPECT_TRUE(storedSet.contains(id)) << "the killed client saw " << id.toStdString() << " committed";
            // An id whose issued line never arrived yields an empty op, for which there are no
            // values to compare.
            expectIn(*snapshot, id, remote->issued.value(id), "remote");
        }
    }
    // Without this the loops above could pass with nothing committed. More than 24 means that the
    // commits cannot all come from one local client's edits.
    EXPECT_GT(acked, kEditsEach) << "edits went through";
    // Clients stop while their server is still there, and the new server goes before the killed
    // one whose data folder it uses.
    clients.clear();
    remote.reset();
    server.reset();
    killed.reset();
}

INSTANTIATE_TEST_SUITE_P(Faults, LiveConvergence,
                         ::testing::Values(Fault::partition, Fault::serverKill, Fault::clientKill,
                                           Fault::databaseRestart),
                         [](const ::testing::TestParamInfo<Fault>& named) {
                             // Test names may hold only letters, digits and underscores, and each
                             // must be unique, so every fault is given its own word.
                             switch (named.param) {
                             case Fault::partition: return std::string("Partition");
                             case Fault::serverKill: return std::string("ServerKill");
                             case Fault::clientKill: return std::string("ClientKill");
                             case Fault::databaseRestart: return std::string("DatabaseRestart");
                             }
                             return std::string();
                         });
