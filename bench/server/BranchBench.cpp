// Branch creation against the real brevant-server on SQLite, of documents of two
// sizes, beside its peer: storing a new document of the same node table through
// POST documents. Both copy the whole table once; a branch also keeps it as its base.
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

// A page and that many rectangles on it.
QJsonObject table(int nodes)
{
    QJsonObject result = ServerProcess::onePageTable();
    for (int i = 0; i < nodes; ++i) {
        result.insert(QStringLiteral("rect-%1").arg(i),
                      QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                  {QStringLiteral("page"), QStringLiteral("page-1")},
                                  {QStringLiteral("x"), i % 500},
                                  {QStringLiteral("y"), i / 500},
                                  {QStringLiteral("width"), 10},
                                  {QStringLiteral("height"), 10},
                                  {QStringLiteral("fill"), QStringLiteral("#336699")}});
    }
    return result;
}

// Argument: the nodes of the document.
void BM_CreateBranch(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString owner = server.signIn(QStringLiteral("Owner"));
    const QString doc = server.createDocument(owner, table(static_cast<int>(state.range(0))));
    const QString path = QStringLiteral("documents/%1/branches").arg(doc);
    for (auto _ : state) {
        const QJsonObject body{{QStringLiteral("name"), QStringLiteral("Try")},
                               {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = server.api("POST", path, owner, body);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200) {
            state.SkipWithError("a branch was refused");
            return;
        }
    }
}
BENCHMARK(BM_CreateBranch)
    ->Arg(2000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// The peer: the same table stored as a new document.
void BM_CreateDocumentPeer(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString owner = server.signIn(QStringLiteral("Owner"));
    const QJsonObject body{{QStringLiteral("template"), QStringLiteral("blank")},
                           {QStringLiteral("document"), table(static_cast<int>(state.range(0)))}};
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = server.api("POST", QStringLiteral("documents"), owner, body);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200) {
            state.SkipWithError("a document was refused");
            return;
        }
    }
}
BENCHMARK(BM_CreateDocumentPeer)
    ->Arg(2000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
