// The personal invitations section rebuilding its rows after a reply, until its
// next painted frame in the share sheet's scroll area (two sizes: the rows should cost in proportion to their number).
#include "collaboration/PersonalInvitations.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPixmap>
#include <QScrollArea>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

QJsonObject g_reply;

// A copy each time: the task takes what it returns.
QCoro::Task<QJsonObject> answer(QString, QString, std::optional<QJsonObject>) { co_return QJsonObject(g_reply); }

// Argument: the grants listed, every other one pending.
void BM_PersonalInvitationsRows(benchmark::State& state)
{
    brevant::EditorModel model(brevant::DocumentSession::defaultData());
    QJsonArray people;
    const char* roles[] = {"editor", "commenter", "viewer"};
    for (int i = 0; i < state.range(0); ++i) {
        QJsonObject grant{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                          {QStringLiteral("email"), QStringLiteral("person%1@example.org").arg(i)},
                          {QStringLiteral("role"), QString::fromLatin1(roles[i % 3])}};
        if (i % 2) {
            grant.insert(QStringLiteral("userID"), QStringLiteral("user-%1").arg(i));
            grant.insert(QStringLiteral("name"), QStringLiteral("A person with a rather long name, number %1").arg(i));
        } else {
            grant.insert(QStringLiteral("userID"), QString());
            grant.insert(QStringLiteral("expires"), 1767225600000.0 + i);
        }
        people.append(grant);
    }
    g_reply = QJsonObject{{QStringLiteral("people"), people}};
    // In a scroll area, as the share sheet shows it: only what is in view is painted.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* section = new brevant::collaboration::PersonalInvitations(&model);
    section->setRequest(answer);
    area.setWidget(section);
    area.resize(480, 600);
    area.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        section->change(QStringLiteral("people"), QStringLiteral("GET"), std::nullopt);
        while (section->busy())
            QCoreApplication::processEvents();
        const QPixmap frame = area.grab();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        if (section->grants().size() != state.range(0)) {
            state.SkipWithError("the rows were not all taken in");
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PersonalInvitationsRows)
    ->Arg(250)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace
