#pragma once
// Limits on what one client address or one account may try: failed sign-ins, and
// the starts of device sign-ins. Kept in memory; a restart forgets them.
#include <QHash>
#include <QString>

namespace brevant::server {

// At most maxFailures failures per key within one window; a key that reaches it is
// refused until its window ends.
class FailureLimit {
public:
    FailureLimit(int maxFailures, qint64 windowMs) : m_maxFailures(maxFailures), m_windowMs(windowMs) { }
    bool allowed(const QString& key, qint64 now) const;
    void failed(const QString& key, qint64 now);
    void succeeded(const QString& key) { m_entries.remove(key); }
    // Takes back one failure counted before it was known to be one.
    void withdraw(const QString& key);

private:
    struct Entry {
        int failures = 0;
        qint64 windowStart = 0;
    };
    void prune(qint64 now);

    int m_maxFailures;
    qint64 m_windowMs;
    QHash<QString, Entry> m_entries;
};

// A bucket of burst tokens per key that refills at a steady rate.
class RateLimit {
public:
    RateLimit(double burst, double perSecond) : m_burst(burst), m_perSecond(perSecond) { }
    bool take(const QString& key, qint64 now);

private:
    struct Bucket {
        double tokens = 0;
        qint64 updated = 0;
    };

    double m_burst;
    double m_perSecond;
    QHash<QString, Bucket> m_buckets;
};

} // namespace brevant::server
