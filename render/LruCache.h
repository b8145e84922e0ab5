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
template <typename Value> class LruCache {
public:
    LruCache(qint64 costLimit, qsizetype countLimit = 0)
        : costLimit_(costLimit), baseCountLimit_(countLimit), countLimit_(countLimit)
    {
    }

    // The value under key, made the most recent; nullptr when absent.
    const Value* find(const QString& key)
    {
        const auto it = index_.constFind(key);
        if (it == index_.constEnd())
            return nullptr;
        order_.splice(order_.begin(), order_, *it);
        order_.front().pass = pass_;
        return &order_.front().value;
    }

    bool contains(const QString& key) const { return index_.contains(key); }

    void insert(const QString& key, Value value, qint64 cost, quint64 shared = 0)
    {
        remove(key);
        if (cost > costLimit_ || cost < 0)
            return;
        order_.push_front(Entry{key, std::move(value), cost, pass_, shared});
        index_.insert(key, order_.begin());
        if (!shared) {
            total_ += cost;
        } else {
            Sharer& sharer = sharers_[shared];
            if (sharer.count++ == 0) {
                sharer.cost = cost;
                total_ += cost;
            }
        }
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
    void beginPass() { ++pass_; }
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
    qsizetype countLimit() const { return countLimit_; }

private:
    struct Entry {
        QString key;
        Value value;
        qint64 cost;
        quint64 pass;
        quint64 shared;
    };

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

    bool over() const { return total_ > costLimit_ || (countLimit_ > 0 && index_.size() > countLimit_); }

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
    };
    QHash<quint64, Sharer> sharers_;
    qint64 costLimit_;
    qsizetype baseCountLimit_;
    qsizetype countLimit_;
    qint64 total_ = 0;
    quint64 pass_ = 0;
};

} // namespace brevant
