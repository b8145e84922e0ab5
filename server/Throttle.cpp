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
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd() || now - found->windowStart >= m_windowMs)
        return true;
    return found->failures < m_maxFailures;
}

void FailureLimit::failed(const QString& key, qint64 now)
{
    if (m_entries.size() > kPruneAbove)
        prune(now);
    Entry& entry = m_entries[key];
    if (entry.failures == 0 || now - entry.windowStart >= m_windowMs)
        entry = {0, now};
    ++entry.failures;
}

void FailureLimit::withdraw(const QString& key)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end() && --found->failures <= 0)
        m_entries.erase(found);
}

void FailureLimit::prune(qint64 now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = now - it->windowStart >= m_windowMs ? m_entries.erase(it) : std::next(it);
}

bool RateLimit::take(const QString& key, qint64 now)
{
    if (m_buckets.size() > kPruneAbove) {
        // A bucket that has refilled is the same as no bucket.
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            const double refilled = it->tokens + static_cast<double>(now - it->updated) / 1000.0 * m_perSecond;
            it = refilled >= m_burst ? m_buckets.erase(it) : std::next(it);
        }
    }
    auto found = m_buckets.find(key);
    if (found == m_buckets.end())
        found = m_buckets.insert(key, {m_burst, now});
    Bucket& bucket = *found;
    bucket.tokens = std::min(m_burst, bucket.tokens + static_cast<double>(now - bucket.updated) / 1000.0 * m_perSecond);
    bucket.updated = now;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

} // namespace brevant::server
