// The comment store at two sizes of a document's comments (threads of ten messages),
// each beside the floor the work cannot go below: reading the same bytes as JSON.
#include "collaboration/CommentStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

const QString kMe = QStringLiteral("me");

QJsonObject author(int n)
{
    const QString id = n % 3 == 0 ? kMe : QStringLiteral("member-%1").arg(n % 7);
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Member %1").arg(n % 7)}};
}

// Ten messages each; every third message is the user's, so unread has marks to weigh.
QJsonObject thread(int index, qint64 version = 10)
{
    QJsonArray messages;
    for (int m = 0; m < 10; ++m) {
        messages.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("m-%1-%2").arg(index).arg(m)},
            {QStringLiteral("author"), author(index + m)},
            {QStringLiteral("body"), QStringLiteral("A remark of some forty characters or so.")},
            {QStringLiteral("created"), 1'700'000'000'000.0 + index * 100 + m},
            {QStringLiteral("version"), m + 1},
        });
    }
    return {
        {QStringLiteral("id"), QStringLiteral("t-%1").arg(index, 6, 10, QLatin1Char('0'))},
        {QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), QStringLiteral("page-1")},
                                               {QStringLiteral("x"), 10 + index % 500},
                                               {QStringLiteral("y"), 20 + index % 300}}},
        {QStringLiteral("author"), author(index)},
        {QStringLiteral("created"), 1'700'000'000'000.0 + index * 100},
        {QStringLiteral("updated"), 1'700'000'000'000.0 + index * 100 + 9},
        {QStringLiteral("version"), version},
        {QStringLiteral("resolved"), index % 10 == 0},
        {QStringLiteral("messages"), messages},
    };
}

QByteArray snapshotText(int threads)
{
    QJsonArray comments;
    QJsonObject reads;
    for (int i = 0; i < threads; ++i) {
        comments.append(thread(i));
        if (i % 2 == 0)
            reads.insert(QStringLiteral("t-%1").arg(i, 6, 10, QLatin1Char('0')), 4);
    }
    const QJsonObject frame{
        {QStringLiteral("type"), QStringLiteral("snapshot")},
        {QStringLiteral("role"), QStringLiteral("editor")},
        {QStringLiteral("commentUserID"), kMe},
        {QStringLiteral("canComment"), true},
        {QStringLiteral("commentReads"), reads},
        {QStringLiteral("members"), QJsonArray{author(1), author(2), author(3)}},
        {QStringLiteral("comments"), comments},
    };
    return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

// The floor: Qt reading the snapshot's bytes.
void BM_ParseSnapshotBytes(benchmark::State& state)
{
    const QByteArray text = snapshotText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text).object());
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseSnapshotBytes)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The store taking the snapshot as the connection hands it over: parsed once, then decoded.
void BM_StoreSnapshot(benchmark::State& state)
{
    const QByteArray text = snapshotText(static_cast<int>(state.range(0)));
    const QJsonObject frame = QJsonDocument::fromJson(text).object();
    collaboration::CommentStore store;
    for (auto _ : state)
        store.snapshot(frame);
    if (store.threads().size() != state.range(0))
        state.SkipWithError("threads were lost");
}
BENCHMARK(BM_StoreSnapshot)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The store taking the snapshot with the frame's text, as the connection has both: the
// threads read straight from the bytes.
void BM_StoreSnapshotText(benchmark::State& state)
{
    const QByteArray text = snapshotText(static_cast<int>(state.range(0)));
    const QJsonObject frame = QJsonDocument::fromJson(text).object();
    collaboration::CommentStore store;
    collaboration::CommentStore parsed;
    parsed.snapshot(frame);
    for (auto _ : state)
        store.snapshot(frame, text);
    if (store.threads() != parsed.threads())
        state.SkipWithError("the threads differ from the parsed frame's");
}
BENCHMARK(BM_StoreSnapshotText)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// A "comment" frame's thread into a store holding all the others; each round a newer
// version of a thread in the middle, which has to find its place again.
void BM_StoreReceive(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    collaboration::CommentStore store;
    store.snapshot(QJsonDocument::fromJson(snapshotText(threads)).object());
    qint64 version = 10;
    std::vector<QJsonObject> newer;
    for (int i = 0; i < 64; ++i)
        newer.push_back(thread(threads / 2, ++version));
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next == newer.size()) {
            for (QJsonObject& each : newer)
                each.insert(QStringLiteral("version"), ++version);
            next = 0;
        }
        const QJsonObject& frame = newer[next++];
        state.ResumeTiming();
        store.receive(frame);
    }
    if (store.threads().size() != threads)
        state.SkipWithError("threads were lost");
}
BENCHMARK(BM_StoreReceive)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Whether any thread is unread, over all of them (none is: the dot's worst case).
void BM_StoreUnreadAll(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    QByteArray text = snapshotText(threads);
    collaboration::CommentStore store;
    QJsonObject frame = QJsonDocument::fromJson(text).object();
    QJsonObject reads;
    for (int i = 0; i < threads; ++i)
        reads.insert(QStringLiteral("t-%1").arg(i, 6, 10, QLatin1Char('0')), 10);
    frame.insert(QStringLiteral("commentReads"), reads);
    store.snapshot(frame);
    for (auto _ : state) {
        bool any = false;
        for (const CommentThread& each : store.threads())
            any = any || store.unread(each);
        benchmark::DoNotOptimize(any);
        if (any)
            state.SkipWithError("a thread read to its end counts as unread");
    }
}
BENCHMARK(BM_StoreUnreadAll)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
