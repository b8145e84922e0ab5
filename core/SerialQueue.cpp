/*
 * Hands closures from callers to one worker thread: async() appends to a deque under the mutex and
 * wakes run(), which takes the front job and calls it with the mutex released. The thread starts
 * in the constructor's body, once the members it uses exist, and the destructor waits for it
 * before they go.
 */
#include "core/SerialQueue.h"

#include <QThread>

namespace brevant {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)), m_home(std::make_unique<QObject>())
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(m_label);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Dropping a job queued by sync() destroys its packaged task, so the waiting caller gets a
        // broken-promise exception instead of blocking for good.
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread->wait();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == m_thread.get(); }

int SerialQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    // Two jobs waiting and one running give 2 + 1 = 3.
    return int(m_jobs.size()) + m_running;
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = 1;
        }
        // A failing job must not stop the ones queued after it; jobs report
        // their own failures through their completions.
        try {
            job();
        } catch (...) {
        }
        std::lock_guard lock(m_mutex);
        m_running = 0;
    }
}

} // namespace brevant
