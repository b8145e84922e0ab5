#pragma once

#include <QHash>
#include <QString>

#include <list>
#include <optional>

namespace brevant {

// A least-recently-used cache bounded by total cost and, when countLimit is above 0,
// by entry count. An entry costlier than the whole limit is not kept. Not thread-safe:
// each renderer owns its caches and uses them from one thread.
template <typename Value> class LruCache {
public:
    LruCache(qint64 costLimit, qsizetype countLimit = 0) : costLimit_(costLimit), countLimit_(countLimit) { }

    // The value under key, made the most recent; nullptr when absent.
    const Value* find(const QString& key)
    {
        const auto it = index_.constFind(key);
        if (it == index_.constEnd())
            return nullptr;
        order_.splice(order_.begin(), order_, *it);
        return &order_.front().value;
    }

    bool contains(const QString& key) const { return index_.contains(key); }

    void insert(const QString& key, Value value, qint64 cost)
    {
        remove(key);
        if (cost > costLimit_ || cost < 0)
            return;
        order_.push_front(Entry{key, std::move(value), cost});
        index_.insert(key, order_.begin());
        total_ += cost;
        trim();
    }

    void remove(const QString& key)
    {
        const auto it = index_.find(key);
        if (it == index_.end())
            return;
        total_ -= (*it)->cost;
        order_.erase(*it);
        index_.erase(it);
    }

    void clear()
    {
        order_.clear();
        index_.clear();
        total_ = 0;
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
    };

    void trim()
    {
        while (!order_.empty() && (total_ > costLimit_ || (countLimit_ > 0 && index_.size() > countLimit_))) {
            const Entry& last = order_.back();
            total_ -= last.cost;
            index_.remove(last.key);
            order_.pop_back();
        }
    }

    std::list<Entry> order_;
    QHash<QString, typename std::list<Entry>::iterator> index_;
    qint64 costLimit_;
    qsizetype countLimit_;
    qint64 total_ = 0;
};

} // namespace brevant
