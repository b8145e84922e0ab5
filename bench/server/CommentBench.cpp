// Comments against the real brevant-server on SQLite: a new thread posted, and the
// snapshot of a document holding many threads of ten messages (two sizes: the
// snapshot should grow with the threads, not faster).
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

QJsonObject newThread()
{
    return {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("body"), QStringLiteral("The headline wants more room above it.")},
            {QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), QStringLiteral("page-1")},
                                                   {QStringLiteral("x"), 120},
                                                   {QStringLiteral("y"), 80}}}};
}

// Threads of ten messages each, written beside the server as its own rows.
bool fill(ServerProcess& server, const QString& doc, const QString& author, int threads)
{
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                                           "i < %1) ");
    return server.query(QStringLiteral("INSERT INTO comment_threads (document_id, id, anchor, author_id, created, "
                                       "updated, version, resolved, request_id) ")
                        + numbers.arg(threads)
                        + QStringLiteral("SELECT '%1', 't' || i, '{\"page\":\"page-1\",\"x\":10,\"y\":20}', '%2', "
                                         "i, i, 10, 0, 'r' || i FROM n")
                              .arg(doc, author))
           && server.query(QStringLiteral("INSERT INTO comment_messages (document_id, thread_id, id, position, "
                                          "author_id, body, body_bytes, created, edited, deleted, recipient_id, "
                                          "version, request_id) ")
                           + numbers.arg(threads * 10)
                           + QStringLiteral("SELECT '%1', 't' || ((i - 1) / 10 + 1), 'm' || i, (i - 1) % 10, '%2', "
                                            "'A remark of some forty characters or so.', 40, i, 0, 0, '', "
                                            "(i - 1) % 10 + 1, 'q' || i FROM n")
                                 .arg(doc, author));
}

void BM_PostComment(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString token = server.signIn(QStringLiteral("Bench"));
    const QString path = QStringLiteral("documents/%1/comments").arg(server.createDocument(token));
    for (auto _ : state) {
        const QJsonObject body = newThread();
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = server.api("POST", path, token, body);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200) {
            state.SkipWithError("a post was refused");
            return;
        }
    }
}
BENCHMARK(BM_PostComment)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Time from hello to the parsed snapshot. Argument: the threads.
void BM_SnapshotWithComments(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString token = server.signIn(QStringLiteral("Bench"));
    const QString doc = server.createDocument(token);
    const int threads = static_cast<int>(state.range(0));
    if (!fill(server, doc, server.userId(token), threads)) {
        state.SkipWithError("the threads could not be written");
        return;
    }
    qint64 bytes = 0;
    qint64 serverTicks = 0;
    for (auto _ : state) {
        LiveClient client(server.liveUrl());
        QElapsedTimer timer;
        timer.start();
        const qint64 ticks = server.cpuTicks();
        client.hello(token, doc, QStringLiteral("engine"));
        const auto snapshot = client.take(QStringLiteral("snapshot"), 20000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        serverTicks += server.cpuTicks() - ticks;
        if (!snapshot || snapshot->value(QStringLiteral("comments")).toArray().size() != threads) {
            state.SkipWithError("no complete snapshot");
            return;
        }
        bytes = QJsonDocument(*snapshot).toJson(QJsonDocument::Compact).size();
        client.close();
    }
    state.counters["snapshot_bytes"] = static_cast<double>(bytes);
    // The server's share of each hello: its processor time (the rest is the wire and
    // this test client's own reassembly and parsing).
    state.counters["server_cpu_ms"] = static_cast<double>(serverTicks) * 1000.0
                                      / static_cast<double>(sysconf(_SC_CLK_TCK))
                                      / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SnapshotWithComments)
    ->Arg(1000)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The server's own work for a snapshot's comments, read beside the running server from
// its store: the JSON text written as the rows come (what a hello reads), and beside it
// the threads built as JSON objects and then written, as the snapshot was made before.
// Argument: the threads.
void commentRead(benchmark::State& state, bool asText)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString token = server.signIn(QStringLiteral("Bench"));
    const QString doc = server.createDocument(token);
    if (!fill(server, doc, server.userId(token), static_cast<int>(state.range(0)))) {
        state.SkipWithError("the threads could not be written");
        return;
    }
    auto storage = server.storage();
    if (!storage) {
        state.SkipWithError("the store could not be opened");
        return;
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        if (asText) {
            const auto text = storage->commentThreadsText(doc);
            bytes = text ? text->size() : 0;
        } else {
            const auto threads = storage->commentThreads(doc);
            bytes = threads ? QJsonDocument(*threads).toJson(QJsonDocument::Compact).size() : 0;
        }
        if (bytes == 0) {
            state.SkipWithError("the threads could not be read");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_SnapshotCommentsText(benchmark::State& state) { commentRead(state, true); }
BENCHMARK(BM_SnapshotCommentsText)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SnapshotCommentsAsObjects(benchmark::State& state) { commentRead(state, false); }
BENCHMARK(BM_SnapshotCommentsAsObjects)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
