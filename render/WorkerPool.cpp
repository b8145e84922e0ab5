/*
 * Splits an index range into chunks that the calling thread and a shared set of workers claim from
 * an atomic counter, and drops object references on a separate thread. parallelFor() builds a
 * shared Job, run() queues one reference to it per helper, and caller and helpers then execute
 * Job::work() until the counter passes the last chunk. The caller leaves once the done count
 * equals the chunk count, then rethrows a stored exception. The pool and the releaser are each
 * created on first use.
 */
#include "render/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brevant {
namespace {

// One parallelFor call. Chunks are claimed through an atomic counter, so whoever is
// free (worker or caller) takes the next one.
struct Job {
    // Borrowed from the caller of parallelFor(). A helper that dequeues the job after that call
    // has returned finds no chunk left, so it does not dereference this pointer.
    const std::function<void(int, int)>* body = nullptr;
    int count = 0;
    int grain = 1;
    int chunks = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr failure;

    // Runs chunks until none is left; returns after the last one it ran.
    void work()
    {
        for (;;) {
            // Relaxed order suffices because the counter only hands out distinct numbers; the
            // queue mutex already published the job's fields to the helpers.
            const int chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks)
                return;
            const int begin = chunk * grain;
            try {
                (*body)(begin, std::min(count, begin + grain));
            } catch (...) {
                // An exception must not leave a worker thread; the caller gets the first.
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) {
                // Taking the mutex keeps the notification from falling between the caller's check
                // of done and its going to sleep.
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

class Pool {
public:
    Pool()
    {
        // hardware_concurrency() may return 0, which would wrap around in the subtraction below.
        // With 8 cores there are 7 workers, with 1 none, and with 64 the cap leaves 31.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned workers = std::min(cores, 32u) - 1;
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    ~Pool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

    int size() const { return int(m_threads.size()) + 1; }

    void run(const std::shared_ptr<Job>& job)
    {
        // The caller takes chunks too, so 3 chunks call for at most 2 helpers.
        const int helpers = std::min(int(m_threads.size()), job->chunks - 1);
        {
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < helpers; ++i)
                m_queue.push_back(job);
        }
        if (helpers == 1)
            m_wake.notify_one();
        else if (helpers > 1)
            m_wake.notify_all();
        job->work();
        // No chunk is left to claim here, but helpers may still be running theirs.
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == job->chunks; });
    }

private:
    void loop()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job->work();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

// One thread that drops what it is handed, in turn.
class Releaser {
public:
    Releaser() : m_thread([this] { loop(); }) { }
    ~Releaser()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void add(std::shared_ptr<const void> object)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(object));
        }
        m_wake.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            while (!m_queue.empty()) {
                std::shared_ptr<const void> object = std::move(m_queue.front());
                m_queue.pop_front();
                // The destructor runs unlocked, so it does not hold up add() and may itself hand
                // over another object without deadlock.
                lock.unlock();
                object.reset();
                lock.lock();
            }
            if (m_stopping)
                return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<const void>> m_queue;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is made
};

} // namespace

int workerCount() { return pool().size(); }

void releaseLater(std::shared_ptr<const void> object)
{
    if (!object)
        return;
    static Releaser releaser;
    releaser.add(std::move(object));
}

void parallelFor(int count, int grain, const std::function<void(int, int)>& body)
{
    if (count <= 0)
        return;
    grain = std::max(1, grain);
    // Rounds up: count 10 with grain 4 gives 3 chunks, [0, 4), [4, 8) and [8, 10).
    const int chunks = (count + grain - 1) / grain;
    if (chunks == 1) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->grain = grain;
    job->chunks = chunks;
    pool().run(job);
    // Read without the mutex: all chunks have finished, and a late helper cannot claim one to
    // record a failure.
    if (job->failure)
        std::rethrow_exception(job->failure);
}

} // namespace brevant
