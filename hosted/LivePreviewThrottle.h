#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <limits>

namespace brevant {

// Runs the newest of the actions submitted to it at most once per interval: the first
// after a quiet interval at once, the rest coalesced into one trailing run an interval
// after the last. Presence goes out through it, so pointer moves and drags cost at
// most one frame per 30 ms. Main thread.
class LivePreviewThrottle : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<double()>; // seconds, monotonic

    explicit LivePreviewThrottle(double interval = 0.03, Clock clock = {}, QObject* parent = nullptr);

    // Keeps the action as the pending one (dropping an earlier one) and runs it now when
    // `immediate` or when the interval since the last run has passed; otherwise one
    // timer runs the newest pending action when the interval is over.
    void submit(bool immediate, std::function<void()> action);
    // Drops the scheduled run and the pending action.
    void cancel();

    double interval() const { return m_interval; }
    bool scheduled() const { return m_timer.isActive(); }

private:
    void runPending();

    double m_interval;
    Clock m_clock;
    QTimer m_timer;
    std::function<void()> m_pending;
    double m_lastSent = -std::numeric_limits<double>::infinity();
};

} // namespace brevant
