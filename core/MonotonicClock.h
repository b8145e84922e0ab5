#pragma once

namespace brevant {

// Seconds on one monotonic clock shared by the whole process, for animations and
// throttles that compare moments rather than read the time of day.
double monotonicSeconds();

} // namespace brevant
