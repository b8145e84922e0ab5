// The merge review sheet opened on a review of 200 and of 2,000 entries (every tenth a
// conflict), timed until its first frame is painted, beside its peer: a plain list
// widget painted with the same entries' headings.
#include "collaboration/BranchReview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListWidget>
#include <QPixmap>
#include <benchmark/benchmark.h>

using brevant::collaboration::BranchReviewSheet;

namespace {

// A reply in the form setReview() is given, with entries numbered from 0. Every tenth is a
// conflict and carries a reason, so 200 entries hold 20 conflicts and 2,000 hold 200.
QJsonObject review(int entries)
{
    QJsonArray list;
    for (int i = 0; i < entries; ++i) {
        // The target is null where i divides by 3, so both cases occur: entry 3 has none, entry 4
        // has one, and entry 30 is a conflict without a target.
        QJsonObject entry{{QStringLiteral("name"), QStringLiteral("Shape %1").arg(i)},
                          {QStringLiteral("key"), QStringLiteral("fill")},
                          {QStringLiteral("address"), QStringLiteral("s%1\u001ffill").arg(i)},
                          {QStringLiteral("source"), QStringLiteral("#203B30")},
                          {QStringLiteral("target"), i % 3 ? QJsonValue(QStringLiteral("#D2691E")) : QJsonValue()},
                          {QStringLiteral("conflict"), i % 10 == 0}};
        if (i % 10 == 0)
            entry.insert(QStringLiteral("reason"), QStringLiteral("Changed in both since the branch was made."));
        list.append(entry);
    }
    return {{QStringLiteral("reviewID"), QStringLiteral("r")},
            {QStringLiteral("sourceName"), QStringLiteral("Try")},
            {QStringLiteral("targetName"), QStringLiteral("Poster")},
            {QStringLiteral("entries"), list}};
}

void BM_ReviewSheetFirstFrame(benchmark::State& state)
{
    // Made before the loop, so building the JSON stays out of the figure.
    const QJsonObject reply = review(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // A new sheet each pass, so its construction is timed; its destruction comes after
        // SetIterationTime() and is not.
        BranchReviewSheet sheet;
        sheet.setReview(reply, {});
        sheet.show();
        // grab() renders the widget at once, without a turn of the event loop, so the clock can be
        // read right after it.
        const QPixmap frame = sheet.grab();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        // Reports an error if the sheet has made a row for every entry by its first frame. Sizes
        // of 50 or fewer are exempt; both registered sizes are checked.
        if (sheet.madeRows() >= state.range(0) && state.range(0) > 50)
            state.SkipWithError("every row was made at once");
    }
}
BENCHMARK(BM_ReviewSheetFirstFrame)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainListPeer(benchmark::State& state)
{
    const QJsonArray entries = review(static_cast<int>(state.range(0))).value(QStringLiteral("entries")).toArray();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QListWidget list;
        // A fixed size keeps the painted area equal at both lengths, though an item is still made
        // for each entry.
        list.resize(514, 380);
        for (const QJsonValue& entry : entries)
            list.addItem(entry[QLatin1StringView("name")].toString() + QStringLiteral(" · ")
                         + entry[QLatin1StringView("key")].toString());
        list.show();
        const QPixmap frame = list.grab();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_PlainListPeer)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
