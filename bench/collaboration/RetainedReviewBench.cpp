// The review of retained edits, read again as the document changes while the share
// panel is open: the engine's queue read alone (the floor), the cards built and laid out
// for a new list, and a read that finds the list unchanged. Two sizes: the work should
// grow in proportion to the edits.
#include "collaboration/HostedRetainedReview.h"
#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <benchmark/benchmark.h>

namespace {

const char* const kDocument = R"({"p1": {"kind": "page", "width": 200, "height": 100, "order": 0}})";

// `edits` retained edits of 100 changes each; `mark` tells one list from another.
QString queueReply(int edits, int mark)
{
    QJsonArray conflicts;
    for (int i = 0; i < edits; ++i) {
        QJsonArray changes;
        for (int k = 0; k < 100; ++k)
            changes.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("node-%1").arg(k)},
                                       {QStringLiteral("key"), QStringLiteral("x")},
                                       {QStringLiteral("value"), i * 100 + k + mark}});
        conflicts.append(
            QJsonObject{{QStringLiteral("op"), QJsonObject{{QStringLiteral("label"), QStringLiteral("Move %1").arg(i)},
                                                           {QStringLiteral("changes"), changes}}},
                        {QStringLiteral("error"), QStringLiteral("Someone changed x first.")}});
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("conflictCount"), edits}, {QStringLiteral("conflicts"), conflicts}})
            .toJson(QJsonDocument::Compact));
}

struct Fixture {
    explicit Fixture(int edits)
    {
        model.setLive(std::make_shared<hosted_test::PresentLink>());
        replies[0] = queueReply(edits, 0);
        replies[1] = queueReply(edits, 1);
    }
    brevant::EditorModel model{hosted_test::documentFile(kDocument)};
    QString replies[2];
};

// Argument: the retained edits.
void BM_ReviewQueueRead(benchmark::State& state)
{
    Fixture fixture(int(state.range(0)));
    hosted_test::answerQueue(fixture.model, fixture.replies[0]);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.model.session().liveQueue(QStringLiteral("conflicts")));
}
BENCHMARK(BM_ReviewQueueRead)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ReviewNewList(benchmark::State& state)
{
    Fixture fixture(int(state.range(0)));
    brevant::collaboration::HostedRetainedReview review(&fixture.model);
    review.resize(494, 400);
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hosted_test::answerQueue(fixture.model, fixture.replies[turn++ % 2]);
        state.ResumeTiming();
        review.refresh();
        review.layout()->activate();
        benchmark::DoNotOptimize(review.sizeHint());
    }
}
BENCHMARK(BM_ReviewNewList)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ReviewUnchanged(benchmark::State& state)
{
    Fixture fixture(int(state.range(0)));
    hosted_test::answerQueue(fixture.model, fixture.replies[0]);
    brevant::collaboration::HostedRetainedReview review(&fixture.model);
    for (auto _ : state)
        review.refresh();
}
BENCHMARK(BM_ReviewUnchanged)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
