/*
 * Counts from the first call, which starts the shared static timer, in fractional seconds.
 */
#include "core/MonotonicClock.h"

#include <QElapsedTimer>

namespace brevant {

double monotonicSeconds()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace brevant
