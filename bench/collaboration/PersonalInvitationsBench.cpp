// The personal invitations section rebuilding its rows after a reply, until its
// next painted frame in the share sheet's scroll area (two sizes: the rows should cost in proportion to their number):
// the same list again, a list that changes a little every time (a grant added, one bound, a role changed), and the
// first list a newly shown section takes in.
#include "collaboration/PersonalInvitations.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPixmap>
#include <QScrollArea>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

QJsonObject g_reply;

// A copy each time: the task takes what it returns.
QCoro::Task<QJsonObject> answer(QString, QString, std::optional<QJsonObject>) { co_return QJsonObject(g_reply); }

const char* const kRoles[] = {"editor", "commenter", "viewer"};

QJsonObject grant(int i, bool pending)
{
    QJsonObject made{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                     {QStringLiteral("email"), QStringLiteral("person%1@example.org").arg(i)},
                     {QStringLiteral("role"), QString::fromLatin1(kRoles[i % 3])}};
    if (!pending) {
        made.insert(QStringLiteral("userID"), QStringLiteral("user-%1").arg(i));
        made.insert(QStringLiteral("name"), QStringLiteral("A person with a rather long name, number %1").arg(i));
    } else {
        made.insert(QStringLiteral("userID"), QString());
        made.insert(QStringLiteral("expires"), 1767225600000.0 + i);
    }
    return made;
}

// That many grants, every other one pending.
QJsonArray people(qsizetype count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(grant(i, i % 2 == 0));
    return list;
}

// In a scroll area, as the share sheet shows it: only what is in view is painted.
struct Shown {
    brevant::EditorModel model{brevant::DocumentSession::defaultData()};
    QScrollArea area;
    brevant::collaboration::PersonalInvitations* section = nullptr;

    Shown()
    {
        area.setWidgetResizable(true);
        area.resize(480, 600);
        area.show();
        QCoreApplication::processEvents();
    }
    void showSection()
    {
        section = new brevant::collaboration::PersonalInvitations(&model);
        section->setRequest(answer);
        area.setWidget(section);
    }
    // The list asked for again, until the next frame is painted.
    double reload()
    {
        QElapsedTimer timer;
        timer.start();
        section->change(QStringLiteral("people"), QStringLiteral("GET"), std::nullopt);
        while (section->busy())
            QCoreApplication::processEvents();
        const QPixmap frame = area.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }
};

// Argument: the grants listed, every other one pending.
void BM_PersonalInvitationsRows(benchmark::State& state)
{
    g_reply = QJsonObject{{QStringLiteral("people"), people(state.range(0))}};
    Shown shown;
    shown.showSection();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.SetIterationTime(shown.reload());
        if (shown.section->grants().size() != state.range(0)) {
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

// Replies that differ from the one before as an invitation, a removal or a role choice
// makes them differ: a grant added at the end or taken away again, one grant bound to its
// account and one role changed.
void BM_PersonalInvitationsChangingRows(benchmark::State& state)
{
    const QJsonArray base = people(state.range(0));
    QJsonArray changed = base;
    QJsonObject bound = changed[0].toObject();
    bound.insert(QStringLiteral("userID"), QStringLiteral("user-bound"));
    bound.insert(QStringLiteral("name"), QStringLiteral("Bound at last"));
    bound.remove(QStringLiteral("expires"));
    changed[0] = bound;
    QJsonObject role = changed[1].toObject();
    role.insert(QStringLiteral("role"), QStringLiteral("viewer"));
    changed[1] = role;
    changed.append(grant(static_cast<int>(state.range(0)), true));
    g_reply = QJsonObject{{QStringLiteral("people"), base}};
    Shown shown;
    shown.showSection();
    QCoreApplication::processEvents();
    bool more = false;
    for (auto _ : state) {
        more = !more;
        g_reply = QJsonObject{{QStringLiteral("people"), more ? changed : base}};
        // With what the event loop does next: the rows laid out and the window painted.
        QElapsedTimer timer;
        timer.start();
        shown.reload();
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (shown.section->grants().size() != state.range(0) + (more ? 1 : 0)) {
            state.SkipWithError("the rows were not all taken in");
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PersonalInvitationsChangingRows)
    ->Arg(250)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// A section shown afresh, which lists the grants as it shows, until its first frame.
void BM_PersonalInvitationsFirstRows(benchmark::State& state)
{
    g_reply = QJsonObject{{QStringLiteral("people"), people(state.range(0))}};
    Shown shown;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        shown.showSection();
        const QPixmap frame = shown.area.grab();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        if (shown.section->grants().size() != state.range(0)) {
            state.SkipWithError("the rows were not all taken in");
            return;
        }
        std::unique_ptr<QWidget> old(shown.area.takeWidget());
        old.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_PersonalInvitationsFirstRows)
    ->Arg(250)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
