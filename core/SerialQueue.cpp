#include "core/SerialQueue.h"

#include <QThread>

namespace brevant {

SerialQueue::SerialQueue(QString label) : label_(std::move(label)), home_(std::make_unique<QObject>())
{
    thread_.reset(QThread::create([this] { run(); }));
    thread_->setObjectName(label_);
    thread_->start();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_->wait();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == thread_.get(); }

int SerialQueue::pending() const
{
    std::lock_guard lock(mutex_);
    return int(jobs_.size()) + running_;
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = 1;
        }
        // A failing job must not stop the ones queued after it; jobs report
        // their own failures through their completions.
        try {
            job();
        } catch (...) {
        }
        std::lock_guard lock(mutex_);
        running_ = 0;
    }
}

} // namespace brevant
