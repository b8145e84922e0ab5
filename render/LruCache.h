#pragma once

#include <QHash>
#include <QString>

#include <algorithm>
#include <list>
#include <optional>

namespace brevant {

// A least-recently-used cache bounded by total cost and, when countLimit is above 0,
// by entry count. An entry costlier than the whole limit is not kept. Not thread-safe:
// each renderer owns its caches and uses them from one thread.
//
// Entries may share what they hold (one image under many keys): given the same nonzero
// `shared` id, its cost counts once, while any of them is kept.
//
// Renders use their entries in the same order every time, so plain LRU eviction drops
// every entry just before its next use once a render needs more than the cache holds.
// Between beginPass() calls the entries used in the running pass are never evicted for
// one another: a new entry that finds the cache full of them is not kept, so the next
// pass still finds what this one kept.
//
// With a cost ceiling above the limit, the limit grows to what the last pass and the
// running one use, up to that ceiling: a page whose layers cost more than the limit
// keeps all of them for its next render, instead of making the rest again every time.
template <typename Value> class LruCache {
public:
    LruCache(qint64 costLimit, qsizetype countLimit = 0, qint64 costCeiling = 0)
        : m_costLimit(costLimit), m_costCeiling(costCeiling), m_baseCountLimit(countLimit), m_countLimit(countLimit)
    {
    }

    // The value under key, made the most recent; nullptr when absent.
    const Value* find(const QString& key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, *it);
        Entry& entry = m_order.front();
        countUse(entry);
        return &entry.value;
    }

    bool contains(const QString& key) const { return m_index.contains(key); }

    void insert(const QString& key, Value value, qint64 cost, quint64 shared = 0)
    {
        remove(key);
        if (cost > m_costLimit || cost < 0)
            return;
        // Not yet counted as used in this pass.
        m_order.push_front(Entry{key, std::move(value), cost, m_pass - 1, shared});
        m_index.insert(key, m_order.begin());
        if (!shared) {
            m_total += cost;
        } else {
            Sharer& sharer = m_sharers[shared];
            if (sharer.count++ == 0) {
                sharer.cost = cost;
                sharer.pass = m_pass - 1;
                m_total += cost;
            }
        }
        countUse(m_order.front());
        trim();
    }

    void remove(const QString& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        const auto entry = *it;
        m_index.erase(it);
        drop(entry);
    }

    void clear()
    {
        m_order.clear();
        m_index.clear();
        m_sharers.clear();
        m_total = 0;
    }

    // Starts a pass (one render); entries used in it are kept over new ones.
    void beginPass()
    {
        ++m_pass;
        m_lastPassCost = m_passCost;
        m_passCost = 0;
        trim();
    }
    // The count limit is at least `needed` (the entries one pass uses) until the next
    // call; never below the limit the cache was made with.
    void setCountNeeded(qsizetype needed)
    {
        if (m_baseCountLimit > 0)
            m_countLimit = std::max(m_baseCountLimit, needed);
        trim();
    }

    qsizetype count() const { return m_index.size(); }
    qint64 totalCost() const { return m_total; }
    qint64 costLimit() const { return m_costLimit; }
    // The limit now: the cost limit, or up to the ceiling what the passes use.
    qint64 costAllowed() const
    {
        return std::max(m_costLimit, std::min(m_costCeiling, std::max(m_passCost, m_lastPassCost)));
    }
    qsizetype countLimit() const { return m_countLimit; }

private:
    struct Entry {
        QString key;
        Value value;
        qint64 cost;
        quint64 pass;
        quint64 shared;
    };

    // The entry used in the running pass: its cost (a shared one's once) counts
    // towards what the pass uses.
    void countUse(Entry& entry)
    {
        if (!entry.shared) {
            if (entry.pass != m_pass)
                m_passCost += entry.cost;
        } else if (const auto sharer = m_sharers.find(entry.shared);
                   sharer != m_sharers.end() && sharer->pass != m_pass) {
            sharer->pass = m_pass;
            m_passCost += sharer->cost;
        }
        entry.pass = m_pass;
    }

    void drop(typename std::list<Entry>::iterator entry)
    {
        if (!entry->shared) {
            m_total -= entry->cost;
        } else {
            const auto sharer = m_sharers.find(entry->shared);
            if (sharer != m_sharers.end() && --sharer->count == 0) {
                m_total -= sharer->cost;
                m_sharers.erase(sharer);
            }
        }
        m_order.erase(entry);
    }

    bool over() const { return m_total > costAllowed() || (m_countLimit > 0 && m_index.size() > m_countLimit); }

    void trim()
    {
        while (!m_order.empty() && over()) {
            // The least recent entry was used in this pass, so all were: the newest
            // goes instead (outside passes, m_pass is 0 and this never happens).
            auto victim = m_pass > 0 && m_order.back().pass == m_pass ? m_order.begin() : std::prev(m_order.end());
            m_index.remove(victim->key);
            drop(victim);
        }
    }

    std::list<Entry> m_order;
    QHash<QString, typename std::list<Entry>::iterator> m_index;
    struct Sharer {
        qsizetype count = 0;
        qint64 cost = 0; // as counted when the first came
        quint64 pass = 0; // the last pass that used one of them
    };
    QHash<quint64, Sharer> m_sharers;
    qint64 m_costLimit;
    qint64 m_costCeiling;
    // The cost of the entries used in the running pass and in the one before.
    qint64 m_passCost = 0;
    qint64 m_lastPassCost = 0;
    qsizetype m_baseCountLimit;
    qsizetype m_countLimit;
    qint64 m_total = 0;
    quint64 m_pass = 0;
};

} // namespace brevant
