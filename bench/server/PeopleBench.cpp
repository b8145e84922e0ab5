// Personal grants against the real brevant-server on SQLite, on a document holding
// many (two sizes: every reply carries the whole list, which should cost in
// proportion to it): an invitation mailed through a program that exits at once, and
// the list read.
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <benchmark/benchmark.h>

#include <optional>

namespace {

struct Served {
    std::unique_ptr<ServerProcess> server;
    QString owner;
    QString doc;
};

// A server whose document holds that many pending grants, written beside it.
std::optional<Served> serve(benchmark::State& state, int grants)
{
    Served served{std::make_unique<ServerProcess>(QString(), Database::sqlite), {}, {}};
    served.server->setExtraArguments({QStringLiteral("--mail-command"), QStringLiteral("/bin/true")});
    if (!served.server->start()) {
        state.SkipWithError("the server did not start");
        return std::nullopt;
    }
    served.owner = served.server->signIn(QStringLiteral("Owner"));
    served.doc = served.server->createDocument(served.owner);
    if (!served.server->query(
            QStringLiteral("INSERT INTO grants (id, document_id, email, role, user_id, created, expires, invited_by, "
                           "token_hash) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT 'grant-' || i, '%2', 'person' || i || '@example.org', 'viewer', '', i, "
                           "99999999999999, 'owner', 'hash-' || i FROM n")
                .arg(grants)
                .arg(served.doc))) {
        state.SkipWithError("the grants could not be written");
        return std::nullopt;
    }
    return served;
}

// Argument: the grants the document holds. An owner may send twenty invitations an
// hour, so each repetition runs on a server of its own.
void BM_InvitePerson(benchmark::State& state)
{
    auto served = serve(state, static_cast<int>(state.range(0)));
    if (!served)
        return;
    const QString path = QStringLiteral("documents/%1/people").arg(served->doc);
    int n = 0;
    for (auto _ : state) {
        const QJsonObject body{{QStringLiteral("email"), QStringLiteral("new%1@example.org").arg(n++)},
                               {QStringLiteral("role"), QStringLiteral("commenter")}};
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = served->server->api("POST", path, served->owner, body);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200 || reply.body.value(QStringLiteral("delivery")).toString() != QLatin1String("sent")) {
            state.SkipWithError("an invitation was not sent");
            return;
        }
    }
}
BENCHMARK(BM_InvitePerson)
    ->Arg(250)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(18)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// Argument: the grants listed.
void BM_ListPeople(benchmark::State& state)
{
    auto served = serve(state, static_cast<int>(state.range(0)));
    if (!served)
        return;
    const QString path = QStringLiteral("documents/%1/people").arg(served->doc);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = served->server->api("GET", path, served->owner);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200 || reply.body.value(QStringLiteral("people")).toArray().size() != state.range(0)) {
            state.SkipWithError("the list was not answered whole");
            return;
        }
    }
}
BENCHMARK(BM_ListPeople)->Arg(250)->Arg(500)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
