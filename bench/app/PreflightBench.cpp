// Publishing preflight results on the main thread: the model takes a new list and the
// open panel shows it, for 50 and for 500 issues.
#include "app/PreflightMonitor.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// The round appears only in the message. Lists of two rounds therefore name the same nodes in the
// same order but differ in every issue.
QList<PreflightIssue> issues(int n, int round)
{
    QList<PreflightIssue> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("page"), QStringLiteral("node%1").arg(i), QStringLiteral("overflow"),
                    QStringLiteral("The text does not fit its frame (%1).").arg(round),
                    QStringLiteral("Cover › Body")});
    return out;
}

void BM_PreflightPublish(benchmark::State& state)
{
    // A single page without nodes: the issues are handed in ready-made, not found in this
    // document.
    const QByteArray file =
        QJsonDocument(
            QJsonObject{
                {QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                {QStringLiteral("version"), 1},
                {QStringLiteral("document"),
                 QJsonObject{{QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                                  {QStringLiteral("width"), 420},
                                                                  {QStringLiteral("height"), 594}}}}},
            })
            .toJson();
    EditorModel model(file);
    QWidget content;
    content.resize(1200, 800);
    // The monitor gets pointers to the model and the widget, so it is declared after both and
    // destroyed before them.
    PreflightMonitor monitor(&model, &content);
    // Turned on ahead of the loop, so that each publication also has an open panel to update.
    featureState<PreflightState>(model).setShowPreflight(true);
    const int n = int(state.range(0));
    // Both lists are built outside the timed loop. The index runs 1, 0, 1, so each list published
    // differs from the one before.
    const QList<PreflightIssue> lists[2] = {issues(n, 0), issues(n, 1)};
    int round = 0;
    for (auto _ : state)
        featureState<PreflightState>(model).setPreflight(lists[++round % 2]);
}
BENCHMARK(BM_PreflightPublish)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
