#include "hosted/LivePreviewThrottle.h"

#include "core/MonotonicClock.h"

#include <cmath>

namespace brevant {

LivePreviewThrottle::LivePreviewThrottle(double interval, Clock clock, QObject* parent)
    : QObject(parent), interval_(interval), clock_(clock ? std::move(clock) : Clock(monotonicSeconds))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LivePreviewThrottle::runPending);
}

void LivePreviewThrottle::submit(bool immediate, std::function<void()> action)
{
    pending_ = std::move(action);
    if (!immediate) {
        const double delay = lastSent_ + interval_ - clock_();
        if (delay > 0) {
            if (!timer_.isActive())
                timer_.start(int(std::ceil(delay * 1000)));
            return;
        }
    }
    runPending();
}

void LivePreviewThrottle::cancel()
{
    timer_.stop();
    pending_ = nullptr;
}

void LivePreviewThrottle::runPending()
{
    std::function<void()> action = std::move(pending_);
    cancel();
    if (!action)
        return;
    lastSent_ = clock_();
    action();
}

} // namespace brevant
