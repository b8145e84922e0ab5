#include "server/Throttle.h"

#include <algorithm>

namespace brevant::server {

namespace {

// Past this many keys, entries that no longer limit anything are dropped, so that
// a stream of new names or addresses cannot grow the tables without end.
constexpr qsizetype kPruneAbove = 4096;

} // namespace

bool FailureLimit::allowed(const QString& key, qint64 now) const
{
    const auto found = entries_.constFind(key);
    if (found == entries_.constEnd() || now - found->windowStart >= windowMs_)
        return true;
    return found->failures < maxFailures_;
}

void FailureLimit::failed(const QString& key, qint64 now)
{
    if (entries_.size() > kPruneAbove)
        prune(now);
    Entry& entry = entries_[key];
    if (entry.failures == 0 || now - entry.windowStart >= windowMs_)
        entry = {0, now};
    ++entry.failures;
}

void FailureLimit::withdraw(const QString& key)
{
    auto found = entries_.find(key);
    if (found != entries_.end() && --found->failures <= 0)
        entries_.erase(found);
}

void FailureLimit::prune(qint64 now)
{
    for (auto it = entries_.begin(); it != entries_.end();)
        it = now - it->windowStart >= windowMs_ ? entries_.erase(it) : std::next(it);
}

bool RateLimit::take(const QString& key, qint64 now)
{
    if (buckets_.size() > kPruneAbove) {
        // A bucket that has refilled is the same as no bucket.
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double refilled = it->tokens + static_cast<double>(now - it->updated) / 1000.0 * perSecond_;
            it = refilled >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    auto found = buckets_.find(key);
    if (found == buckets_.end())
        found = buckets_.insert(key, {burst_, now});
    Bucket& bucket = *found;
    bucket.tokens = std::min(burst_, bucket.tokens + static_cast<double>(now - bucket.updated) / 1000.0 * perSecond_);
    bucket.updated = now;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

} // namespace brevant::server
