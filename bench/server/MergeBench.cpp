// A branch's merge review and merge against the real brevant-server on SQLite, for a
// document of 2,000 nodes with 200 changed keys and one of 20,000 with 2,000, beside
// their peer: reading the branch's whole snapshot, which any review reads less than.
// The merge is timed until the destination's live socket has its "committed" frame.
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

// Every call gives a new value. The code leans on this for branch ids, for telling one op's answer
// from another's, and for fills that match no earlier one.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Adds the rectangles to the one-page table, in rows of 500, with their index as the order:
// rect-1234 gets order 1234, x 234 and y 2. All start with the same fill, the one key that
// branch() changes later.
QJsonObject table(int nodes)
{
    QJsonObject result = ServerProcess::onePageTable();
    for (int i = 0; i < nodes; ++i) {
        result.insert(QStringLiteral("rect-%1").arg(i),
                      QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                  {QStringLiteral("page"), QStringLiteral("page-1")},
                                  {QStringLiteral("order"), i},
                                  {QStringLiteral("x"), i % 500},
                                  {QStringLiteral("y"), i / 500},
                                  {QStringLiteral("fill"), QStringLiteral("#336699")}});
    }
    return result;
}

// A server with a document of that many nodes.
struct Family {
    ServerProcess server{{}, Database::sqlite};
    QString owner;
    // The document that branches are made from and merged back into. It stays empty until start()
    // succeeds, so branch() must come after start().
    QString root;

    // Signing in comes before creating the document, which needs the owner. An empty document id
    // counts as failure, just like a server that did not start.
    bool start(int nodes)
    {
        if (!server.start())
            return false;
        owner = server.signIn(QStringLiteral("Owner"));
        root = server.createDocument(owner, table(nodes));
        return !root.isEmpty();
    }
    // A new branch with that many of its fills changed, every tenth also changed in
    // the destination (a conflict).
    QString branch(int keys, int nodes)
    {
        const HttpReply made =
            server.api("POST", QStringLiteral("documents/%1/branches").arg(root), owner,
                       QJsonObject{{QStringLiteral("name"), QStringLiteral("Try")}, {QStringLiteral("id"), newId()}});
        // The id is taken from the reply, not from the request. A refused request leaves it empty,
        // which is caught below before either edit is tried.
        const QString id = made.body.value(QStringLiteral("documentID")).toString();
        QJsonArray branchChanges, rootChanges;
        for (int i = 0; i < keys; ++i) {
            // The step of 7 spreads the changes without hitting a node twice: 200 keys in 2,000
            // nodes run from rect-0 to rect-1393, and 2,000 keys in 20,000 end at rect-13993.
            // BM_MergeReview counts on this when it expects one entry for each key.
            const QString node = QStringLiteral("rect-%1").arg((i * 7) % nodes);
            branchChanges.append(
                QJsonObject{{QStringLiteral("id"), node},
                            {QStringLiteral("key"), QStringLiteral("fill")},
                            {QStringLiteral("value"), QStringLiteral("#%1").arg(i, 6, 10, QLatin1Char('0'))}});
            // For 200 keys this gives 20 destination changes, at i = 0, 10, 20 and so on. Their
            // value is a bare UUID, which cannot equal the branch's fill beginning with #, so the
            // two sides really differ.
            if (i % 10 == 0)
                rootChanges.append(QJsonObject{{QStringLiteral("id"), node},
                                               {QStringLiteral("key"), QStringLiteral("fill")},
                                               {QStringLiteral("value"), newId()}});
        }
        // Both edits follow the making of the branch, so neither side starts out with the other's
        // change. An empty string is the callers' only sign that any step failed.
        if (id.isEmpty() || !edit(id, branchChanges) || !edit(root, rootChanges))
            return {};
        return id;
    }
    // Sends all the changes as one op over a socket opened for this call, and returns only once
    // the server has answered that op or the wait has run out.
    bool edit(const QString& document, const QJsonArray& changes)
    {
        LiveClient client(server.liveUrl());
        const QString actor = newId();
        client.hello(owner, document, actor);
        // The snapshot has to come first, because its revision becomes the base of the op.
        const auto snapshot = client.take(QStringLiteral("snapshot"), 20000);
        if (!snapshot)
            return false;
        const QString id = newId();
        client.send({{QStringLiteral("type"), QStringLiteral("edit")},
                     {QStringLiteral("op"),
                      QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("actor"), actor},
                                  {QStringLiteral("base"), snapshot->value(QStringLiteral("revision")).toInteger()},
                                  {QStringLiteral("changes"), changes}}}});
        const auto answer = client.answer(id, 20000);
        // An answer of another type is a failure too, as is no answer at all.
        return answer && answer->value(QStringLiteral("type")).toString() == QLatin1StringView("committed");
    }
};

// Arguments: the nodes and the changed keys.
void BM_MergeReview(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    Family family;
    // If start() fails, branch() is not called, so one empty check covers both. None of this
    // set-up enters the reported time, which is set by hand.
    const QString branch = family.start(nodes) ? family.branch(static_cast<int>(state.range(1)), nodes) : QString();
    if (branch.isEmpty()) {
        state.SkipWithError("the family could not be made");
        return;
    }
    const QString path = QStringLiteral("documents/%1/merge-review").arg(branch);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = family.server.api("POST", path, family.owner, QJsonObject{});
        // Nanoseconds become the seconds that SetIterationTime expects: 25,000,000 gives 0.025.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // A conflict lies on a node the branch changed as well, so it adds no entry of its own and
        // the total stays at the number of keys.
        if (reply.status != 200 || reply.body.value(QStringLiteral("entries")).toArray().size() != state.range(1)) {
            state.SkipWithError("the review was refused or incomplete");
            return;
        }
    }
}
// Each repetition calls the function again and so builds a new server and family, while its ten
// iterations share one branch.
BENCHMARK(BM_MergeReview)
    ->Args({2000, 200})
    ->Args({20000, 2000})
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// The peer: the branch's whole snapshot.
void BM_BranchSnapshotPeer(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    Family family;
    const QString branch = family.start(nodes) ? family.branch(static_cast<int>(state.range(1)), nodes) : QString();
    if (branch.isEmpty()) {
        state.SkipWithError("the family could not be made");
        return;
    }
    const QString path = QStringLiteral("documents/%1/snapshot").arg(branch);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = family.server.api("GET", path, family.owner);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200) {
            state.SkipWithError("the snapshot was refused");
            return;
        }
    }
}
// Sizes and counts match those of BM_MergeReview, so that the two results can be compared row by
// row.
BENCHMARK(BM_BranchSnapshotPeer)
    ->Args({2000, 200})
    ->Args({20000, 2000})
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// From the merge request until the destination's socket has the committed op.
void BM_Merge(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const int keys = static_cast<int>(state.range(1));
    Family family;
    if (!family.start(nodes)) {
        state.SkipWithError("the server did not start");
        return;
    }
    for (auto _ : state) {
        // Each iteration merges a new branch into the same root, which keeps the results of the
        // earlier merges. Making it stays outside the timer.
        const QString branch = family.branch(keys, nodes);
        if (branch.isEmpty()) {
            state.SkipWithError("the branch could not be made");
            return;
        }
        // The destination's socket, open before the review.
        LiveClient destination(family.server.liveUrl());
        // Joining after branch() has had its root edit answered, and taking the snapshot before
        // the merge, leaves the merge's own frame as the one to wait for.
        destination.hello(family.owner, family.root, QStringLiteral("watcher"));
        if (!destination.take(QStringLiteral("snapshot"), 20000)) {
            state.SkipWithError("the destination did not open");
            return;
        }
        const HttpReply reviewed = family.server.api("POST", QStringLiteral("documents/%1/merge-review").arg(branch),
                                                     family.owner, QJsonObject{});
        QJsonObject choices;
        for (const QJsonValue& entry : reviewed.body.value(QStringLiteral("entries")).toArray()) {
            // Only conflicts get a choice, keyed by the entry's address; the other entries are
            // left out of the request.
            if (entry[QLatin1StringView("conflict")].toBool())
                choices.insert(entry[QLatin1StringView("address")].toString(), QStringLiteral("source"));
        }
        const QJsonObject body{{QStringLiteral("reviewID"), reviewed.body.value(QStringLiteral("reviewID"))},
                               {QStringLiteral("choices"), choices}};
        QElapsedTimer timer;
        timer.start();
        const HttpReply merged =
            family.server.api("POST", QStringLiteral("documents/%1/merge").arg(branch), family.owner, body);
        // A refused merge skips the wait for the frame. For an accepted one the time covers both
        // the HTTP reply and the frame.
        const bool committed = merged.status == 200 && destination.take(QStringLiteral("committed"), 20000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!committed) {
            state.SkipWithError("the merge was refused");
            return;
        }
    }
}
BENCHMARK(BM_Merge)
    ->Args({2000, 200})
    ->Args({20000, 2000})
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
