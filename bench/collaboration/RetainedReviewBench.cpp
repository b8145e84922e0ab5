// The review of retained edits, read again as the document changes while the share
// panel is open: the engine's queue read alone (the floor), the cards built and laid out
// for a new list, and a read that finds the list unchanged. Two sizes: the work should
// grow in proportion to the edits.
#include "collaboration/HostedRetainedReview.h"
#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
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
        // The same list after the first edit was decided.
        QJsonObject answer = QJsonDocument::fromJson(replies[0].toUtf8()).object();
        QJsonArray rest = answer.value(QStringLiteral("conflicts")).toArray();
        rest.removeFirst();
        answer.insert(QStringLiteral("conflicts"), rest);
        decided = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    brevant::EditorModel model{hosted_test::documentFile(kDocument)};
    QString replies[2];
    QString decided;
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
        // The cards of the list before go as the event loop would free them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        hosted_test::answerQueue(fixture.model, fixture.replies[turn++ % 2]);
        state.ResumeTiming();
        review.refresh();
        review.layout()->activate();
        benchmark::DoNotOptimize(review.sizeHint());
    }
}
BENCHMARK(BM_ReviewNewList)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

// One edit decided, then a new one in front: the other cards stay.
void BM_ReviewOneDecided(benchmark::State& state)
{
    Fixture fixture(int(state.range(0)));
    hosted_test::answerQueue(fixture.model, fixture.replies[0]);
    brevant::collaboration::HostedRetainedReview review(&fixture.model);
    review.resize(494, 400);
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        hosted_test::answerQueue(fixture.model, turn++ % 2 ? fixture.replies[0] : fixture.decided);
        state.ResumeTiming();
        review.refresh();
        review.layout()->activate();
        benchmark::DoNotOptimize(review.sizeHint());
    }
}
BENCHMARK(BM_ReviewOneDecided)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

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
