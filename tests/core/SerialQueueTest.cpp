// The worker queue that renderers and caches keep their state on.
#include "core/SerialQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace brevant;

namespace {

// Runs the main thread's event loop until `done` or a generous limit.
template <typename Done> bool spinUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    // Results posted to an object on this thread arrive only while its events are processed, so a
    // plain sleep would never see them. The limit is ten seconds.
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so that a condition met during the last pass still counts.
    return done();
}

} // namespace

TEST(SerialQueue, RunsJobsOneAtATimeInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("com.brevant.test"));
    // The vector has no lock. It relies on the queue running one job at a time and on the sync
    // below waiting for all of them.
    std::vector<int> order;
    std::atomic<int> concurrent{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> offMain{true};
    QThread* const main = QThread::currentThread();
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            // A count above 1 means that a job began before another had reached its decrement.
            if (++concurrent > 1)
                overlapped = true;
            if (QThread::currentThread() == main)
                offMain = false;
            order.push_back(i);
            --concurrent;
        });
    // sync waits behind every earlier job, so the vector is complete here.
    const int size = queue.sync([&] { return int(order.size()); });
    EXPECT_EQ(size, 200);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(offMain);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[size_t(i)], i);
    EXPECT_EQ(queue.label(), QStringLiteral("com.brevant.test"));
}

TEST(SerialQueue, PostsResultsBackToTheReceiversThread)
{
    SerialQueue queue(QStringLiteral("com.brevant.test"));
    QObject receiver;
    QThread* worker = nullptr;
    QThread* delivered = nullptr;
    int result = 0;
    queue.async(
        [&] {
            worker = QThread::currentThread();
            return 42;
        },
        &receiver,
        [&](int value) {
            delivered = QThread::currentThread();
            result = value;
        });
    // The callback sets the result on this thread, inside the event processing, so a plain int is
    // enough.
    ASSERT_TRUE(spinUntil([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(delivered, QThread::currentThread());
    EXPECT_NE(worker, QThread::currentThread());
}

TEST(SerialQueue, DropsTheResultOfAReceiverThatIsGone)
{
    SerialQueue queue(QStringLiteral("com.brevant.test"));
    bool delivered = false;
    auto receiver = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    queue.async(
        [&] {
            // Holds the job until the receiver has been destroyed, so its result always comes too
            // late.
            while (!release)
                QThread::yieldCurrentThread();
            return 1;
        },
        receiver.get(), [&](int) { delivered = true; });
    receiver.reset();
    release = true;
    // Waits behind the job; the event pass that follows would then run a delivery if one had been
    // posted.
    queue.sync([] {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(SerialQueue, SyncRethrowsAndTheQueueGoesOn)
{
    SerialQueue queue(QStringLiteral("com.brevant.test"));
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("failed"); }), std::runtime_error);
    // No caller waits for this job, so its exception has nowhere to go. The next sync shows that
    // the worker still runs.
    queue.async([] { throw std::runtime_error("failed quietly"); });
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
    // Called from a job, sync runs inline instead of waiting for itself.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 8; }); }), 8);
}

TEST(SerialQueue, DestructionDropsJobsThatHaveNotStarted)
{
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    // Declared outside the block so that it can be joined after the queue is destroyed.
    std::thread releaser;
    {
        SerialQueue queue(QStringLiteral("com.brevant.test"));
        queue.async([&] {
            started = true;
            while (!release)
                QThread::yieldCurrentThread();
            ++ran;
        });
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++ran; });
        while (!started)
            QThread::yieldCurrentThread();
        // One running job and ten waiting ones make 11, so the running job counts as pending.
        // Waiting for it to start keeps it from being dropped with the others.
        EXPECT_EQ(queue.pending(), 11);
        // The queue's destructor waits for the running job, which spins until released, so another
        // thread has to release it. The pause gives destruction time to begin first; otherwise the
        // waiting jobs could start.
        releaser = std::thread([&] {
            QThread::msleep(20);
            release = true;
        });
    }
    releaser.join();
    // The running job finished; the ten behind it never ran.
    EXPECT_EQ(ran, 1);
}
