#pragma once
// The raster session's sleeps on a clock the test moves, and a wait on the event loop.
#include "raster/RastrelSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <QCoro/QCoroFuture>

namespace brevant::test {

// Runs the event loop until `done`; false after 20 s.
inline bool settle(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Sleeps that end only when the test moves the clock past them.
class FakeClock {
public:
    ~FakeClock() { release(); }

    RastrelSession::Sleep sleep()
    {
        return [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            QFuture<void> woken = promise->future();
            m_wakes.push_back({m_now + delay.count(), promise});
            co_await woken;
            ++m_woken;
        };
    }
    qint64 now() const { return m_now; }
    // Moves on by `ms`, waking each sleep when its time comes. With `quiet`, waits for the
    // sleeper to resume and then for `quiet`; without, lets the event loop run a while.
    void advance(qint64 ms, const std::function<bool()>& quiet = {})
    {
        const qint64 target = m_now + ms;
        for (;;) {
            auto next = m_wakes.end();
            for (auto it = m_wakes.begin(); it != m_wakes.end(); ++it) {
                if (it->due <= target && (next == m_wakes.end() || it->due < next->due))
                    next = it;
            }
            if (next == m_wakes.end())
                break;
            m_now = next->due;
            const std::shared_ptr<QPromise<void>> promise = next->promise;
            m_wakes.erase(next);
            const int woken = m_woken + 1;
            promise->finish();
            if (quiet) {
                // The sleeper resumes on a later turn of the event loop, then what it started runs.
                EXPECT_TRUE(settle([&] { return m_woken >= woken; }));
                EXPECT_TRUE(settle(quiet));
            } else {
                spin();
            }
        }
        m_now = target;
    }
    // Long enough for a woken task, its worker and its continuation to finish.
    static void spin()
    {
        QDeadlineTimer deadline(300);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Ends every sleep, so that no coroutine stays suspended.
    void release()
    {
        std::vector<Wake> wakes;
        wakes.swap(m_wakes);
        for (Wake& wake : wakes)
            wake.promise->finish();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    size_t sleeping() const { return m_wakes.size(); }

private:
    struct Wake {
        qint64 due;
        std::shared_ptr<QPromise<void>> promise;
    };
    qint64 m_now = 0;
    int m_woken = 0;
    std::vector<Wake> m_wakes;
};

} // namespace brevant::test
