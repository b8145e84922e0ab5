#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QThread;

namespace brevant {

// One worker thread that runs jobs one at a time in the order they were queued.
// Owners (render pumps, interaction renderers, the replica cache) keep their
// renderer or file state on the queue's thread and exchange only value snapshots.
// Destroying the queue drops the jobs that have not started and waits for the
// running one.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // Queues a job and returns at once.
    void async(std::function<void()> job);

    // Runs `work` on the queue, then `completion(result)` on the thread that created the
    // queue (the main thread), where the receiver lives; nothing is delivered once the
    // receiver or the queue is gone.
    template <typename Work, typename Completion> void async(Work work, QObject* receiver, Completion completion);

    // Runs `work` on the queue after every job queued before it and returns its
    // result; an exception it throws is rethrown here. Called from the queue's own
    // thread, it runs inline instead of waiting for itself.
    template <typename Work> std::invoke_result_t<Work> sync(Work work);

    // Whether the calling thread is the queue's worker.
    bool isCurrent() const;

    // Jobs queued and not yet finished (the running one included).
    int pending() const;

private:
    void run();

    QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    int m_running = 0;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
    // Lives on the creating thread; completions are delivered through it.
    std::unique_ptr<QObject> m_home;
};

template <typename Work, typename Completion>
void SerialQueue::async(Work work, QObject* receiver, Completion completion)
{
    // The receiver is only looked at on its own thread: the result is posted to the
    // queue's home object there, which outlives every job.
    QPointer<QObject> guard(receiver);
    QObject* home = m_home.get();
    async([work = std::move(work), guard, home, completion = std::move(completion)]() mutable {
        using Result = std::invoke_result_t<Work>;
        if constexpr (std::is_void_v<Result>) {
            work();
            QMetaObject::invokeMethod(
                home,
                [guard, completion = std::move(completion)]() mutable {
                    if (guard)
                        completion();
                },
                Qt::QueuedConnection);
        } else {
            Result result = work();
            QMetaObject::invokeMethod(
                home,
                [guard, completion = std::move(completion), result = std::move(result)]() mutable {
                    if (guard)
                        completion(std::move(result));
                },
                Qt::QueuedConnection);
        }
    });
}

template <typename Work> std::invoke_result_t<Work> SerialQueue::sync(Work work)
{
    if (isCurrent())
        return work();
    using Result = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> future = task->get_future();
    async([task] { (*task)(); });
    return future.get();
}

} // namespace brevant
