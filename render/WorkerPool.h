#pragma once

#include <functional>
#include <memory>

namespace brevant {

// The process-wide pool of compositor workers, one per core beyond the caller. A call
// splits [0, count) into chunks of `grain` and runs them on the workers and on the
// calling thread, returning when all are done. The caller always takes part, so a call
// from inside a chunk, or many callers at once, cannot starve. Small jobs (one chunk)
// run inline without touching the pool. When chunks throw, the others still run and the
// first exception is rethrown to the caller once all are done.
void parallelFor(int count, int grain, const std::function<void(int begin, int end)>& body);

// Number of threads a parallelFor may use (workers plus the caller).
int workerCount();

// Lets go of `object` on a background thread: the last reference to a large value (a
// document table of many nodes) costs its size to drop, which a frame should not pay.
void releaseLater(std::shared_ptr<const void> object);

} // namespace brevant
