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
        : costLimit_(costLimit), costCeiling_(costCeiling), baseCountLimit_(countLimit), countLimit_(countLimit)
    {
    }

    // The value under key, made the most recent; nullptr when absent.
    const Value* find(const QString& key)
    {
        const auto it = index_.constFind(key);
        if (it == index_.constEnd())
            return nullptr;
        order_.splice(order_.begin(), order_, *it);
        Entry& entry = order_.front();
        countUse(entry);
        return &entry.value;
    }

    bool contains(const QString& key) const { return index_.contains(key); }

    void insert(const QString& key, Value value, qint64 cost, quint64 shared = 0)
    {
        remove(key);
        if (cost > costLimit_ || cost < 0)
            return;
        // Not yet counted as used in this pass.
        order_.push_front(Entry{key, std::move(value), cost, pass_ - 1, shared});
        index_.insert(key, order_.begin());
        if (!shared) {
            total_ += cost;
        } else {
            Sharer& sharer = sharers_[shared];
            if (sharer.count++ == 0) {
                sharer.cost = cost;
                sharer.pass = pass_ - 1;
                total_ += cost;
            }
        }
        countUse(order_.front());
        trim();
    }

    void remove(const QString& key)
    {
        const auto it = index_.find(key);
        if (it == index_.end())
            return;
        const auto entry = *it;
        index_.erase(it);
        drop(entry);
    }

    void clear()
    {
        order_.clear();
        index_.clear();
        sharers_.clear();
        total_ = 0;
    }

    // Starts a pass (one render); entries used in it are kept over new ones.
    void beginPass()
    {
        ++pass_;
        lastPassCost_ = passCost_;
        passCost_ = 0;
        trim();
    }
    // The count limit is at least `needed` (the entries one pass uses) until the next
    // call; never below the limit the cache was made with.
    void setCountNeeded(qsizetype needed)
    {
        if (baseCountLimit_ > 0)
            countLimit_ = std::max(baseCountLimit_, needed);
        trim();
    }

    qsizetype count() const { return index_.size(); }
    qint64 totalCost() const { return total_; }
    qint64 costLimit() const { return costLimit_; }
    // The limit now: the cost limit, or up to the ceiling what the passes use.
    qint64 costAllowed() const
    {
        return std::max(costLimit_, std::min(costCeiling_, std::max(passCost_, lastPassCost_)));
    }
    qsizetype countLimit() const { return countLimit_; }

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
            if (entry.pass != pass_)
                passCost_ += entry.cost;
        } else if (const auto sharer = sharers_.find(entry.shared); sharer != sharers_.end() && sharer->pass != pass_) {
            sharer->pass = pass_;
            passCost_ += sharer->cost;
        }
        entry.pass = pass_;
    }

    void drop(typename std::list<Entry>::iterator entry)
    {
        if (!entry->shared) {
            total_ -= entry->cost;
        } else {
            const auto sharer = sharers_.find(entry->shared);
            if (sharer != sharers_.end() && --sharer->count == 0) {
                total_ -= sharer->cost;
                sharers_.erase(sharer);
            }
        }
        order_.erase(entry);
    }

    bool over() const { return total_ > costAllowed() || (countLimit_ > 0 && index_.size() > countLimit_); }

    void trim()
    {
        while (!order_.empty() && over()) {
            // The least recent entry was used in this pass, so all were: the newest
            // goes instead (outside passes, pass_ is 0 and this never happens).
            auto victim = pass_ > 0 && order_.back().pass == pass_ ? order_.begin() : std::prev(order_.end());
            index_.remove(victim->key);
            drop(victim);
        }
    }

    std::list<Entry> order_;
    QHash<QString, typename std::list<Entry>::iterator> index_;
    struct Sharer {
        qsizetype count = 0;
        qint64 cost = 0; // as counted when the first came
        quint64 pass = 0; // the last pass that used one of them
    };
    QHash<quint64, Sharer> sharers_;
    qint64 costLimit_;
    qint64 costCeiling_;
    // The cost of the entries used in the running pass and in the one before.
    qint64 passCost_ = 0;
    qint64 lastPassCost_ = 0;
    qsizetype baseCountLimit_;
    qsizetype countLimit_;
    qint64 total_ = 0;
    quint64 pass_ = 0;
};

} // namespace brevant
