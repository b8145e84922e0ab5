/*
 * Keeps one pending action, which an immediate submit or a single-shot timer runs through
 * runPending.
 */
#include "hosted/LivePreviewThrottle.h"

#include "core/MonotonicClock.h"

#include <cmath>

namespace brevant {

LivePreviewThrottle::LivePreviewThrottle(double interval, Clock clock, QObject* parent)
    : QObject(parent), m_interval(interval), m_clock(clock ? std::move(clock) : Clock(monotonicSeconds))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LivePreviewThrottle::runPending);
}

void LivePreviewThrottle::submit(bool immediate, std::function<void()> action)
{
    m_pending = std::move(action);
    if (!immediate) {
        // With a 0.03 s interval, a submit 10 ms after the last run waits 20 ms; before the first
        // run the delay is minus infinity.
        const double delay = m_lastSent + m_interval - m_clock();
        if (delay > 0) {
            // Restarting a running timer would let steady submits postpone the run forever.
            if (!m_timer.isActive())
                m_timer.start(int(std::ceil(delay * 1000)));
            return;
        }
    }
    runPending();
}

void LivePreviewThrottle::cancel()
{
    m_timer.stop();
    m_pending = nullptr;
}

void LivePreviewThrottle::runPending()
{
    // Taken out and cleared first, so the action may itself submit again.
    std::function<void()> action = std::move(m_pending);
    cancel();
    if (!action)
        return;
    m_lastSent = m_clock();
    action();
}

} // namespace brevant
