// Role links against the real brevant-server on SQLite: a claim with one link of a
// document holding many (two sizes: the claim reads one row by id and one hash, so
// it should not grow with the links), and a revocation that ends many live sockets,
// timed until the last of them has closed.
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

QString keyOf(const HttpReply& link)
{
    return QUrl::fromPercentEncoding(
        link.body.value(QStringLiteral("url")).toString().section(QStringLiteral("#key="), 1).toLatin1());
}

HttpReply makeLink(ServerProcess& server, const QString& token, const QString& doc, const QString& role)
{
    return server.api("POST", QStringLiteral("documents/%1/invites").arg(doc), token,
                      QJsonObject{{QStringLiteral("role"), role}});
}

// A document holding `links` role links, the last a commenter link made through the server:
// its key, or none (the benchmark then skipped) when the set-up failed.
std::optional<QString> claimableDocument(benchmark::State& state, ServerProcess& server, int links, QString& doc)
{
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return std::nullopt;
    }
    const QString owner = server.signIn(QStringLiteral("Owner"));
    doc = server.createDocument(owner);
    // The other links as their own rows, beside the server.
    if (!server.query(QStringLiteral("INSERT INTO invites (id, document_id, role, secret_hash, created, created_by, "
                                     "revoked) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                                     "i < %1) SELECT 'link-' || i, '%2', 'viewer', 'hash-' || i, i, 'owner', 0 FROM n")
                          .arg(links - 1)
                          .arg(doc))) {
        state.SkipWithError("the links could not be written");
        return std::nullopt;
    }
    return keyOf(makeLink(server, owner, doc, QStringLiteral("commenter")));
}

// Argument: the links the document holds.
void BM_ClaimRoleLink(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    QString doc;
    const std::optional<QString> key = claimableDocument(state, server, static_cast<int>(state.range(0)), doc);
    if (!key)
        return;
    const QString guest = server.signIn(QStringLiteral("Guest"));
    const QString path = QStringLiteral("documents/%1/claim").arg(doc);
    const QJsonObject body{{QStringLiteral("key"), *key}};
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = server.api("POST", path, guest, body);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200) {
            state.SkipWithError("a claim was refused");
            return;
        }
    }
}
BENCHMARK(BM_ClaimRoleLink)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// Beside it: each claim by an account that holds no way in yet, so that it writes the
// link's source and waits for the disk. Argument: the links the document holds.
void BM_ClaimRoleLinkFirstTime(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    QString doc;
    const std::optional<QString> key = claimableDocument(state, server, static_cast<int>(state.range(0)), doc);
    if (!key)
        return;
    const QJsonObject body{{QStringLiteral("key"), *key}};
    const QString path = QStringLiteral("documents/%1/claim").arg(doc);
    int guests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString guest = server.signIn(QStringLiteral("Guest %1").arg(++guests));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = server.api("POST", path, guest, body);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200) {
            state.SkipWithError("a claim was refused");
            return;
        }
    }
}
BENCHMARK(BM_ClaimRoleLinkFirstTime)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Argument: the sockets that lose access, ten for each of their accounts.
void BM_RevokeEndingSockets(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString owner = server.signIn(QStringLiteral("Owner"));
    const QString doc = server.createDocument(owner);
    const int sockets = static_cast<int>(state.range(0));
    QStringList guests;
    for (int i = 0; i < sockets / 10; ++i)
        guests.append(server.signIn(QStringLiteral("Guest %1").arg(i)));
    for (auto _ : state) {
        state.PauseTiming();
        const HttpReply link = makeLink(server, owner, doc, QStringLiteral("editor"));
        const QString key = keyOf(link);
        const QString id = key.section(QLatin1Char('.'), 0, 0);
        std::vector<std::unique_ptr<LiveClient>> clients;
        for (const QString& guest : std::as_const(guests)) {
            server.api("POST", QStringLiteral("documents/%1/claim").arg(doc), guest,
                       QJsonObject{{QStringLiteral("key"), key}});
            for (int i = 0; i < 10; ++i) {
                auto client = std::make_unique<LiveClient>(server.liveUrl());
                client->hello(guest, doc, QStringLiteral("engine-%1").arg(i));
                if (!client->take(QStringLiteral("snapshot"), 10000)) {
                    state.SkipWithError("a guest did not join");
                    return;
                }
                clients.push_back(std::move(client));
            }
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        if (server.api("DELETE", QStringLiteral("documents/%1/invites/%2").arg(doc, id), owner, QJsonObject{}).status
            != 200) {
            state.SkipWithError("the revocation was refused");
            return;
        }
        for (const auto& client : clients) {
            if (client->waitClosed(10000) != 4003) {
                state.SkipWithError("a socket was not closed with 4003");
                return;
            }
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RevokeEndingSockets)->Arg(100)->Arg(200)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
