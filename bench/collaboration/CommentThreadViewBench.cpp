// The comment popover: opened on a thread until its first painted frame, an open one
// taking a thread update that adds one message, and one keystroke in its composer
// beside a bare text edit's keystroke (two sizes each: the thread's messages, the
// composer's text).
#include "collaboration/CommentThreadView.h"
#include "collaboration/CommentStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

using brevant::collaboration::CommentStore;
using brevant::collaboration::CommentThreadView;

namespace {

QJsonObject person(const QString& id) { return {{QStringLiteral("id"), id}, {QStringLiteral("name"), id}}; }

QJsonObject thread(int messages, qint64 version)
{
    QJsonArray list;
    for (int i = 1; i <= messages; ++i) {
        // A message depends on nothing but its own number, odd ones by "me" and even ones by
        // "Ben". So thread(31, v) repeats the thirty messages of thread(30, v) and adds m31 at the
        // end.
        list.append(
            QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
                        {QStringLiteral("author"), person(i % 2 ? QStringLiteral("me") : QStringLiteral("Ben"))},
                        {QStringLiteral("body"), QStringLiteral("A remark of some length about message %1, "
                                                                "long enough to wrap over two lines.")
                                                     .arg(i)},
                        {QStringLiteral("created"), 1767225600000.0 + i * 1000}});
    }
    // The id and the times are fixed, so two results differ in their version and messages alone.
    return {{QStringLiteral("id"), QStringLiteral("t1")},
            {QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p1")},
                                                   {QStringLiteral("x"), 1},
                                                   {QStringLiteral("y"), 2}}},
            {QStringLiteral("author"), person(QStringLiteral("me"))},
            {QStringLiteral("created"), 1},
            {QStringLiteral("updated"), 1},
            {QStringLiteral("version"), version},
            {QStringLiteral("resolved"), false},
            {QStringLiteral("messages"), list}};
}

// One key typed, as the window system delivers it.
void keystroke(QWidget* target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // sendEvent() handles the event before it returns and does not take ownership, which is why an
    // event on the stack will do; postEvent() would need one from the heap.
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QCoreApplication::sendEvent(target, &release);
}

void fill(CommentStore& store, int messages)
{
    store.snapshot({{QStringLiteral("role"), QStringLiteral("owner")},
                    {QStringLiteral("commentUserID"), QStringLiteral("me")},
                    {QStringLiteral("canComment"), true},
                    {QStringLiteral("comments"), QJsonArray{thread(messages, 1)}}});
}

// Argument: the thread's messages.
void BM_CommentPopoverOpen(benchmark::State& state)
{
    CommentStore store;
    fill(store, int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // A new view is built in each round, inside the timed span, so construction counts as part
        // of opening.
        CommentThreadView view(store, QStringLiteral("t1"), std::nullopt);
        view.show();
        // grab() renders the widget into a pixmap at once, so the first frame is complete without
        // waiting for the event loop.
        const QPixmap frame = view.grab();
        // The time is taken in seconds, hence the division, and before close() and the destructor,
        // so tearing down is not counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        view.close();
    }
}
BENCHMARK(BM_CommentPopoverOpen)->Arg(30)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument: the thread's messages before the one added.
void BM_CommentPopoverOneMore(benchmark::State& state)
{
    const int messages = int(state.range(0));
    const QJsonObject shorter = thread(messages, 1);
    const QJsonObject longer = thread(messages + 1, 1);
    CommentStore store;
    fill(store, messages);
    CommentThreadView view(store, QStringLiteral("t1"), std::nullopt);
    view.show();
    QCoreApplication::processEvents();
    qint64 version = 1;
    for (auto _ : state) {
        QJsonObject back = shorter;
        // Versions start from the 1 that fill() gave and rise with every update: 2 and 3 in the
        // first round, 4 and 5 in the second. No update repeats a version already sent.
        back.insert(QStringLiteral("version"), ++version);
        store.receive(back);
        // Events left by going back to the shorter thread are handled here, before the timer
        // starts.
        QCoreApplication::processEvents();
        QJsonObject next = longer;
        next.insert(QStringLiteral("version"), ++version);
        QElapsedTimer timer;
        timer.start();
        // The span covers what receive() does before it returns; events it posts wait for the next
        // round's processEvents(), which is untimed.
        store.receive(next);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (store.threads().first().messages.size() != messages + 1)
            state.SkipWithError("the message was not taken in");
    }
}
BENCHMARK(BM_CommentPopoverOneMore)->Arg(30)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Argument: characters already in the composer.
void BM_CommentComposerKeystroke(benchmark::State& state)
{
    CommentStore store;
    fill(store, 1);
    CommentThreadView view(store, QStringLiteral("t1"), std::nullopt);
    view.show();
    // The lookup goes by type and object name, so it depends on the composer keeping the name
    // "commentText".
    auto* body = view.findChild<QPlainTextEdit*>(QStringLiteral("commentText"));
    body->setPlainText(QString(int(state.range(0)), u'a'));
    // setPlainText() leaves the cursor at the start; from the end, each key appends.
    body->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // The text grows by one character a round, so the argument is the starting length and not
        // a constant one.
        keystroke(body);
        benchmark::ClobberMemory();
    }
    // A start of 100 characters must have become at least 101 in the store's draft. No event loop
    // runs in between, so the draft has to be stored while the key is handled.
    if (store.drafts().value(QStringLiteral("t1")).size() <= state.range(0))
        state.SkipWithError("the draft was not kept");
}
BENCHMARK(BM_CommentComposerKeystroke)->Arg(100)->Arg(3000)->Unit(benchmark::kMicrosecond);

// The floor: the same keystroke in a bare text edit.
void BM_BarePlainTextKeystroke(benchmark::State& state)
{
    QPlainTextEdit body;
    // The width decides where the text wraps, so it is fixed rather than left to the default size.
    body.resize(296, 60);
    body.show();
    body.setPlainText(QString(int(state.range(0)), u'a'));
    body.moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        keystroke(&body);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BarePlainTextKeystroke)->Arg(100)->Arg(3000)->Unit(benchmark::kMicrosecond);

} // namespace
