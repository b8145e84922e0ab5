// The live endpoint under load, against the real brevant-server on loopback, on
// SQLite and on a private PostgreSQL cluster in the same run, beside a trivial
// relay that is the load generator's own floor: 256 clients editing one document
// and 500 editing 50 documents; and the snapshot of a large document.
#include "LiveLoad.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Puts a running server under WebSocket-style client load and turns what is seen from outside into
// benchmark counters. A benchmark that needs a server starts a fresh one, signs in, stores its
// documents through that server and then lets its clients loose; the relay run skips all of that
// and needs a port alone. Processor time, memory and disk syncs are read around the load from the
// process or from the database's own statistics, so a baseline has to be taken before the edits it
// is compared with. A start that fails marks the state as skipped, and the benchmark must then
// return before using the server.
QJsonObject table(int nodes)
{
    QJsonObject result;
    for (int i = 0; i < nodes; ++i) {
        // Keys run from node-0 to node-(nodes - 1) without duplicates, so the table holds exactly
        // the asked number of entries; the snapshot benchmark compares its reply with that number.
        // Positions fill rows of 700: node 1500 lands at x 100, y 2.
        result.insert(QStringLiteral("node-%1").arg(i),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("rect")},
                                  {QStringLiteral("name"), QStringLiteral("Rectangle %1").arg(i)},
                                  {QStringLiteral("x"), i % 700},
                                  {QStringLiteral("y"), i / 700},
                                  {QStringLiteral("width"), 40},
                                  {QStringLiteral("height"), 30},
                                  {QStringLiteral("fill"), QStringLiteral("#3e63dd")}});
    }
    return result;
}

// Takes its own copy of the values because it sorts them; the caller's order stays as it was. An
// empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The rank is cut down to a whole index, with no interpolation: of 400 values, 0.99 gives
    // 395.01 and so index 395, and 1.0 gives index 399, the largest.
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// Every value but 0 means PostgreSQL here, so the relay's 2 must be sorted out before this is
// asked.
Database databaseOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? Database::sqlite : Database::postgresql;
}

// The server's resident memory in MiB.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line reads as a label, blanks, a number and kB; 204800 kB comes out as 200 MiB. A
        // process that is gone, or a status without this line, gives 0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

bool startServer(benchmark::State& state, ServerProcess& server)
{
    // The database is tested first, so a SQLite run does not ask for the PostgreSQL cluster at
    // all. A cluster that cannot run skips the benchmark with its reason instead of a bare failure
    // to start.
    if (server.database() == Database::postgresql && !TestCluster::instance().failure().isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("PostgreSQL cannot run: ") + TestCluster::instance().failure()));
        return false;
    }
    if (!server.start()) {
        state.SkipWithError("brevant-server did not start");
        return false;
    }
    return true;
}

// The editing time; BREVANT_BENCH_SECONDS shortens it for a quick look.
int editingSeconds()
{
    // An unset variable or one that is not a number reads as 0, and so falls back to the full
    // minute like a negative one.
    const int given = qEnvironmentVariableIntValue("BREVANT_BENCH_SECONDS");
    return given > 0 ? given : 60;
}

// The disk syncs of a process while a command runs, counted by perf at the system
// call (no cost to the process); -1 when perf cannot count them here.
class SyncCount {
public:
    // Returns without waiting: perf attaches to the process and counts for as long as its sleep
    // command lasts, which is why the length of the load has to be known beforehand.
    void start(qint64 pid, int seconds)
    {
        m_perf.setProcessChannelMode(QProcess::SeparateChannels);
        m_perf.start(QStringLiteral("perf"),
                     {QStringLiteral("stat"), QStringLiteral("-x,"), QStringLiteral("-e"),
                      QStringLiteral("syscalls:sys_enter_fdatasync,syscalls:sys_enter_fsync"), QStringLiteral("-p"),
                      QString::number(pid), QStringLiteral("--"), QStringLiteral("sleep"), QString::number(seconds)});
    }
    qint64 finish()
    {
        // The count exists only once perf has ended, so this blocks until its sleep is over, for
        // at most 30 seconds more. A perf that never started also ends here as -1.
        if (!m_perf.waitForFinished(30000) || m_perf.exitCode() != 0)
            return -1;
        qint64 syncs = 0;
        for (const QByteArray& line : m_perf.readAllStandardError().split('\n')) {
            // With -x, perf writes its counts to standard error as comma-separated lines: value,
            // unit, event name. Testing the third field passes over other lines, and the two
            // events, fdatasync and fsync, are added up.
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() > 2 && fields[2].startsWith("syscalls:"))
                syncs += fields[0].toLongLong();
        }
        return syncs;
    }

private:
    QProcess m_perf;
};

// PostgreSQL's own count of its WAL syncs.
qint64 walSyncs(ServerProcess& server)
{
    // The figure is cumulative and covers the whole cluster, so it has meaning only as the
    // difference of two readings.
    const auto rows = SideConnection(server).exec(QStringLiteral("SELECT wal_sync FROM pg_stat_wal"));
    return rows && !rows->isEmpty() ? rows->at(0).value(0).toLongLong() : -1;
}

// Arguments: the server (0 on SQLite, 1 on PostgreSQL, 2 the bench's trivial relay:
// the floor of the load generator and the machine), the clients, the documents they
// are spread over. Every client edits its own node every 100 ms, one edit in flight
// at a time, for a minute; to the peer is from an edit's sending to a peer's reading
// its committed frame.
void BM_ClientsEdit(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(1));
    const int documents = static_cast<int>(state.range(2));
    const bool relay = state.range(0) == 2;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<livebench::Relay> relayServer;
    livebench::LoadSettings settings;
    settings.clients = clients;
    settings.seconds = editingSeconds();
    // Random ids are enough for the relay; for a real server each is replaced below by the id of a
    // stored document.
    for (int d = 0; d < documents; ++d)
        settings.documents.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (relay) {
        relayServer = std::make_unique<livebench::Relay>();
        settings.port = relayServer->port();
    } else {
        server = std::make_unique<ServerProcess>(QString(), databaseOf(state));
        if (!startServer(state, *server))
            return;
        settings.port = server->port();
        settings.token = server->signIn(QStringLiteral("Bench"));
        for (int d = 0; d < documents; ++d) {
            QJsonObject nodes;
            // Node n followed by i goes into document i % documents. With 500 clients and 50
            // documents, document 3 holds n3, n53 and so on up to n453, ten nodes in all.
            for (int i = d; i < clients; i += documents)
                nodes.insert(QStringLiteral("n%1").arg(i), QJsonObject{{QStringLiteral("x"), 0}});
            settings.documents[d] = server->createDocument(settings.token, nodes);
        }
    }
    for (auto _ : state) {
        SyncCount syncs;
        qint64 walBefore = -1;
        qint64 ticksBefore = 0;
        // The baselines are taken in a callback handed to the load, not before the call, and there
        // is nothing to read when the relay is running.
        const livebench::LoadResult result = livebench::runLoad(settings, [&] {
            if (!server)
                return;
            ticksBefore = server->cpuTicks();
            if (server->database() == Database::sqlite)
                syncs.start(server->processId(), settings.seconds);
            else
                walBefore = walSyncs(*server);
        });
        if (server) {
            // Ticks over ticks per second give processor seconds, and over the run's length the
            // cores kept busy: 9000 ticks at 100 a second in 60 seconds are 1.5 cores. This is
            // read before the sync count, whose wait for perf would otherwise add idle server time
            // to it.
            state.counters["server_cores"] = static_cast<double>(server->cpuTicks() - ticksBefore)
                                             / static_cast<double>(sysconf(_SC_CLK_TCK)) / result.seconds;
            const qint64 synced = server->database() == Database::sqlite ? syncs.finish()
                                                                         : walSyncs(*server) - walBefore;
            // A value below 1 means that commits shared a sync: 3000 syncs for 12000 commits give
            // 0.25. Without a count or without commits the counter is -1, which also avoids
            // dividing by zero.
            state.counters["syncs_per_commit"] =
                synced < 0 || result.committed == 0
                    ? -1
                    : static_cast<double>(synced) / static_cast<double>(result.committed);
            state.counters["rss_MiB"] = residentMiB(server->processId());
        }
        state.counters["clients_ready"] = result.ready;
        state.counters["edits"] = static_cast<double>(result.sent);
        state.counters["skipped_ticks"] = static_cast<double>(result.skipped);
        state.counters["not_committed"] = static_cast<double>(result.refused);
        // Edits that got neither a commit nor a refusal by the end of the run.
        state.counters["unanswered"] = static_cast<double>(result.sent - result.committed - result.refused);
        state.counters["commits_per_s"] = static_cast<double>(result.committed) / result.seconds;
        state.counters["peer_median_ms"] = result.toPeer.percentile(0.5);
        state.counters["peer_p99_ms"] = result.toPeer.percentile(0.99);
        state.counters["author_median_ms"] = result.toAuthor.percentile(0.5);
        state.counters["author_p99_ms"] = result.toAuthor.percentile(0.99);
    }
}
// The relay comes first for each load, so its floor stands above the two databases it is compared
// with. One iteration is one whole run, and the counters describe that run.
BENCHMARK(BM_ClientsEdit)
    ->ArgNames({"server", "clients", "documents"})
    ->Args({2, 256, 1})
    ->Args({0, 256, 1})
    ->Args({1, 256, 1})
    ->Args({2, 500, 50})
    ->Args({0, 500, 50})
    ->Args({1, 500, 50})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Time from hello to the parsed snapshot; twice the nodes should take about twice as long.
// Arguments: the database (0 SQLite, 1 PostgreSQL) and the nodes.
void BM_SnapshotOfLargeDocument(benchmark::State& state)
{
    ServerProcess server({}, databaseOf(state));
    if (!startServer(state, server))
        return;
    const QString token = server.signIn(QStringLiteral("Bench"));
    const QString doc = server.createDocument(token, table(static_cast<int>(state.range(1))));
    qint64 bytes = 0;
    for (auto _ : state) {
        // Each iteration uses a new client, made before the clock starts; the server and its
        // document are shared by all of them.
        LiveClient client(server.liveUrl());
        QElapsedTimer timer;
        timer.start();
        client.hello(token, doc, QStringLiteral("engine"));
        const auto snapshot = client.take(QStringLiteral("snapshot"), 20000);
        // The time is set before the size check and the rewriting to JSON below, so neither counts
        // towards it.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!snapshot || snapshot->value(QStringLiteral("document")).toObject().size() != state.range(1)) {
            state.SkipWithError("no complete snapshot");
            return;
        }
        // The size of the parsed snapshot written out again compactly, which need not equal the
        // bytes on the wire.
        bytes = QJsonDocument(*snapshot).toJson(QJsonDocument::Compact).size();
        client.close();
    }
    state.counters["snapshot_bytes"] = static_cast<double>(bytes);
    state.counters["nodes"] = static_cast<double>(state.range(1));
    state.counters["rss_MiB"] = residentMiB(server.processId());
}
BENCHMARK(BM_SnapshotOfLargeDocument)
    ->ArgNames({"postgres", "nodes"})
    ->ArgsProduct({{0, 1}, {10000, 100000}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Round trips of edits on one document while another of 100,000 nodes is opened
// again and again: what one large opening costs everyone else.
void BM_EditsWhileALargeDocumentOpens(benchmark::State& state)
{
    ServerProcess server;
    if (!server.start()) {
        state.SkipWithError("brevant-server did not start");
        return;
    }
    const QString token = server.signIn(QStringLiteral("Bench"));
    const QString large = server.createDocument(token, table(100000));
    const QString small = server.createDocument(token, {{QStringLiteral("n0"), QJsonObject{{QStringLiteral("x"), 0}}}});
    const QString url = server.liveUrl();
    for (auto _ : state) {
        // Both are shared between the opener's thread and this one, hence atomic. The thread holds
        // them by reference, so it must have ended before they go out of scope at the end of the
        // iteration.
        std::atomic<bool> done{false};
        std::atomic<int> openings{0};
        std::unique_ptr<QThread> opener(QThread::create([&] {
            while (!done) {
                LiveClient client(url);
                client.hello(token, large, QStringLiteral("opener"));
                // An opening counts once its snapshot has arrived, not when it was asked for.
                if (client.take(QStringLiteral("snapshot"), 20000))
                    ++openings;
                client.close();
            }
        }));
        opener->start();
        LiveClient editor(url);
        editor.hello(token, small, QStringLiteral("editor"));
        qint64 base = editor.take(QStringLiteral("snapshot"), 10000)->value(QStringLiteral("revision")).toInteger();
        std::vector<double> roundTrips;
        QElapsedTimer run;
        run.start();
        // The clock is looked at before each edit, so the last round trip may run past the ten
        // seconds.
        for (int i = 0; run.elapsed() < 10000; ++i) {
            QElapsedTimer trip;
            trip.start();
            // Each edit names the revision of the commit before it as its base, so one edit is in
            // flight at a time.
            editor.send(editFrame(QStringLiteral("e-%1").arg(i), QStringLiteral("editor"), base, QStringLiteral("n0"),
                                  QStringLiteral("x"), i));
            const auto committed = editor.take(QStringLiteral("committed"), 20000);
            // An edit without an answer in 20 seconds ends the run and leaves no round trip in the
            // figures.
            if (!committed)
                break;
            roundTrips.push_back(static_cast<double>(trip.nsecsElapsed()) / 1e6);
            base = committed->value(QStringLiteral("revision")).toInteger();
            // The pause falls after the measurement, so it spaces the edits without lengthening
            // their times.
            QThread::msleep(20);
        }
        done = true;
        // The opener looks at the flag between openings only, so this waits for the one under way
        // to finish.
        opener->wait();
        state.counters["edits"] = static_cast<double>(roundTrips.size());
        state.counters["openings"] = openings.load();
        state.counters["median_ms"] = percentile(roundTrips, 0.5);
        state.counters["p99_ms"] = percentile(roundTrips, 0.99);
        state.counters["max_ms"] = percentile(roundTrips, 1.0);
        state.counters["server_rss_mib"] = static_cast<double>(server.residentBytes()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_EditsWhileALargeDocumentOpens)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
