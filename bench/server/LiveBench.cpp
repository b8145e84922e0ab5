// The live endpoint under load, against the real brevant-server on loopback, on
// SQLite and on a private PostgreSQL cluster in the same run: 50, 200 and 500
// clients editing one document or 50 documents, and the snapshot of a large document.
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int kIntervalMs = 100;
constexpr int kDurationMs = 10000;

struct Editor {
    std::unique_ptr<QWebSocket> socket;
    QString actor;
    bool ready = false;
    QString pending; // op id in flight
    qint64 sentAt = 0;
    qint64 base = 0;
    int sent = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

QJsonObject table(int nodes)
{
    QJsonObject result;
    for (int i = 0; i < nodes; ++i) {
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

// Up to ten threads of clients, so that reading hundreds of streams of broadcasts in
// one bench process does not hold up the answers being measured.
constexpr int kMaxThreads = 10;

Database databaseOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? Database::SQLite : Database::PostgreSQL;
}

// The server's resident memory in MiB.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

bool startServer(benchmark::State& state, ServerProcess& server)
{
    if (server.database() == Database::PostgreSQL && !TestCluster::instance().failure().isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("PostgreSQL cannot run: ") + TestCluster::instance().failure()));
        return false;
    }
    if (!server.start()) {
        state.SkipWithError("brevant-server did not start");
        return false;
    }
    return true;
}

struct Group {
    QThread thread;
    QObject* context = nullptr;
    std::vector<std::unique_ptr<Editor>> editors;
    std::vector<std::unique_ptr<QTimer>> timers;
    std::vector<double> roundTrips;
    std::atomic<int> ready{0};
    std::atomic<int> sent{0};
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
};

void openEditors(Group& group, int first, int count, const QString& url, const QString& token, const QStringList& docs,
                 const QElapsedTimer& clock)
{
    for (int i = first; i < first + count; ++i) {
        const QString doc = docs[i % docs.size()];
        auto editor = std::make_unique<Editor>();
        editor->socket = std::make_unique<QWebSocket>();
        editor->actor = QStringLiteral("engine-%1").arg(i);
        Editor* e = editor.get();
        QObject::connect(e->socket.get(), &QWebSocket::connected, [e, token, doc] {
            e->socket->sendBinaryMessage(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("hello")},
                                                                   {QStringLiteral("key"), QString()},
                                                                   {QStringLiteral("actor"), e->actor},
                                                                   {QStringLiteral("platform"), QStringLiteral("mac")},
                                                                   {QStringLiteral("name"), e->actor},
                                                                   {QStringLiteral("doc"), doc},
                                                                   {QStringLiteral("token"), token}})
                                             .toJson(QJsonDocument::Compact));
        });
        QObject::connect(
            e->socket.get(), &QWebSocket::binaryMessageReceived, [e, &group, &clock](const QByteArray& bytes) {
                // Broadcasts of the other clients' edits are skipped unparsed.
                if (e->ready && (e->pending.isEmpty() || !bytes.contains(e->pending.toUtf8())))
                    return;
                const QJsonObject frame = QJsonDocument::fromJson(bytes).object();
                const QString type = frame.value(QStringLiteral("type")).toString();
                const qint64 revision = frame.value(QStringLiteral("revision")).toInteger();
                if (type == QStringLiteral("snapshot")) {
                    e->ready = true;
                    e->base = revision;
                    ++group.ready;
                    return;
                }
                if (e->pending.isEmpty() || frame.value(QStringLiteral("id")).toString() != e->pending)
                    return;
                if (type == QStringLiteral("committed")) {
                    e->base = std::max(e->base, revision);
                    group.roundTrips.push_back(static_cast<double>(clock.nsecsElapsed() - e->sentAt) / 1e6);
                } else {
                    ++group.refused;
                }
                e->pending.clear();
                ++group.answered;
            });
        e->socket->open(QUrl(url));
        group.editors.push_back(std::move(editor));
    }
}

void startEditing(Group& group, int first, int clients, const QElapsedTimer& clock)
{
    for (size_t k = 0; k < group.editors.size(); ++k) {
        Editor* e = group.editors[k].get();
        const int i = first + static_cast<int>(k);
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(kIntervalMs);
        QObject::connect(timer.get(), &QTimer::timeout, [e, i, &group, &clock] {
            if (!e->ready || !e->pending.isEmpty())
                return; // one edit in flight at a time, as the client does
            e->pending = QStringLiteral("%1-%2").arg(e->actor).arg(e->sent++);
            e->sentAt = clock.nsecsElapsed();
            ++group.sent;
            e->socket->sendBinaryMessage(
                QJsonDocument(editFrame(e->pending, e->actor, e->base, QStringLiteral("n%1").arg(i),
                                        QStringLiteral("x"), e->sent))
                    .toJson(QJsonDocument::Compact));
        });
        QTimer* raw = timer.get();
        // The clients' starts are spread over one interval.
        QTimer::singleShot(i * kIntervalMs / clients, raw, [raw] { raw->start(); });
        group.timers.push_back(std::move(timer));
    }
}

void waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer wait;
    wait.start();
    while (!done() && wait.elapsed() < timeoutMs)
        QThread::msleep(5);
}

// Arguments: the database (0 SQLite, 1 PostgreSQL), the clients, the documents they
// are spread over. Every client edits its own node every 100 ms, one edit in flight.
void BM_ClientsEdit(benchmark::State& state)
{
    ServerProcess server({}, databaseOf(state));
    if (!startServer(state, server))
        return;
    const int clients = static_cast<int>(state.range(1));
    const int documents = static_cast<int>(state.range(2));
    const int kThreads = std::min(kMaxThreads, std::max(1, clients / 10));
    const QString token = server.signIn(QStringLiteral("Bench"));
    QStringList docs;
    for (int d = 0; d < documents; ++d) {
        QJsonObject nodes;
        for (int i = d; i < clients; i += documents)
            nodes.insert(QStringLiteral("n%1").arg(i), QJsonObject{{QStringLiteral("x"), 0}});
        docs.append(server.createDocument(token, nodes));
    }
    const QString url = server.liveUrl();
    const int perGroup = clients / kThreads;

    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<Group>> groups;
        for (int g = 0; g < kThreads; ++g) {
            auto group = std::make_unique<Group>();
            group->thread.start();
            group->context = new QObject;
            group->context->moveToThread(&group->thread);
            Group* raw = group.get();
            QMetaObject::invokeMethod(raw->context, [raw, g, perGroup, &url, &token, &docs, &clock] {
                openEditors(*raw, g * perGroup, perGroup, url, token, docs, clock);
            });
            groups.push_back(std::move(group));
        }
        const auto total = [&](std::atomic<int> Group::*counter) {
            int sum = 0;
            for (const auto& group : groups)
                sum += (*group).*counter;
            return sum;
        };
        waitFor([&] { return total(&Group::ready) == perGroup * kThreads; }, 30000);
        const double idleMiB = residentMiB(server.processId());
        for (int g = 0; g < kThreads; ++g) {
            Group* raw = groups[static_cast<size_t>(g)].get();
            QMetaObject::invokeMethod(raw->context, [raw, g, perGroup, clients, &clock] {
                startEditing(*raw, g * perGroup, clients, clock);
            });
        }
        QElapsedTimer run;
        run.start();
        QThread::msleep(kDurationMs);
        const double busyMiB = residentMiB(server.processId());
        for (auto& group : groups) {
            Group* raw = group.get();
            QMetaObject::invokeMethod(
                raw->context, [raw] { raw->timers.clear(); }, Qt::BlockingQueuedConnection);
        }
        const double seconds = static_cast<double>(run.elapsed()) / 1000.0;
        waitFor([&] { return total(&Group::answered) == total(&Group::sent); }, 5000);
        std::vector<double> roundTrips;
        for (auto& group : groups) {
            Group* raw = group.get();
            QMetaObject::invokeMethod(
                raw->context,
                [raw] {
                    raw->editors.clear();
                    delete raw->context;
                },
                Qt::BlockingQueuedConnection);
            raw->thread.quit();
            raw->thread.wait();
            roundTrips.insert(roundTrips.end(), raw->roundTrips.begin(), raw->roundTrips.end());
        }
        state.counters["clients_ready"] = total(&Group::ready);
        state.counters["rss_idle_MiB"] = idleMiB;
        state.counters["rss_editing_MiB"] = busyMiB;
        state.counters["edits"] = total(&Group::sent);
        state.counters["unanswered"] = total(&Group::sent) - total(&Group::answered);
        state.counters["not_committed"] = total(&Group::refused);
        state.counters["median_ms"] = percentile(roundTrips, 0.5);
        state.counters["p95_ms"] = percentile(roundTrips, 0.95);
        state.counters["p99_ms"] = percentile(roundTrips, 0.99);
        state.counters["max_ms"] = percentile(roundTrips, 1.0);
        state.counters["commits_per_s"] = static_cast<double>(roundTrips.size()) / seconds;
    }
}
BENCHMARK(BM_ClientsEdit)
    ->ArgNames({"postgres", "clients", "documents"})
    ->ArgsProduct({{0, 1}, {50, 200, 500}, {1, 50}})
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
        LiveClient client(server.liveUrl());
        QElapsedTimer timer;
        timer.start();
        client.hello(token, doc, QStringLiteral("engine"));
        const auto snapshot = client.take(QStringLiteral("snapshot"), 20000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!snapshot || snapshot->value(QStringLiteral("document")).toObject().size() != state.range(1)) {
            state.SkipWithError("no complete snapshot");
            return;
        }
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
        std::atomic<bool> done{false};
        std::atomic<int> openings{0};
        std::unique_ptr<QThread> opener(QThread::create([&] {
            while (!done) {
                LiveClient client(url);
                client.hello(token, large, QStringLiteral("opener"));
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
        for (int i = 0; run.elapsed() < 10000; ++i) {
            QElapsedTimer trip;
            trip.start();
            editor.send(editFrame(QStringLiteral("e-%1").arg(i), QStringLiteral("editor"), base, QStringLiteral("n0"),
                                  QStringLiteral("x"), i));
            const auto committed = editor.take(QStringLiteral("committed"), 20000);
            if (!committed)
                break;
            roundTrips.push_back(static_cast<double>(trip.nsecsElapsed()) / 1e6);
            base = committed->value(QStringLiteral("revision")).toInteger();
            QThread::msleep(20);
        }
        done = true;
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
