#include "render/LruCache.h"

#include <gtest/gtest.h>

using namespace brevant;

TEST(LruCache, EvictsTheLeastRecentlyUsedByCostAndCount)
{
    LruCache<int> cache(100, 3);
    cache.insert(QStringLiteral("a"), 1, 40);
    cache.insert(QStringLiteral("b"), 2, 40);
    ASSERT_NE(cache.find(QStringLiteral("a")), nullptr); // a is now the most recent
    cache.insert(QStringLiteral("c"), 3, 40); // over the cost: b goes
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    EXPECT_EQ(cache.totalCost(), 80);

    cache.insert(QStringLiteral("d"), 4, 1);
    cache.insert(QStringLiteral("e"), 5, 1); // over the count: a goes (c, d, e are newer)
    EXPECT_EQ(cache.count(), 3);
    EXPECT_FALSE(cache.contains(QStringLiteral("a")));

    cache.insert(QStringLiteral("huge"), 6, 101); // costlier than the whole cache: not kept
    EXPECT_FALSE(cache.contains(QStringLiteral("huge")));
    EXPECT_EQ(cache.count(), 3);

    cache.insert(QStringLiteral("c"), 7, 10); // replacing updates value and cost
    EXPECT_EQ(*cache.find(QStringLiteral("c")), 7);
    EXPECT_EQ(cache.totalCost(), 12);
    cache.remove(QStringLiteral("c"));
    EXPECT_EQ(cache.totalCost(), 2);
    EXPECT_EQ(cache.find(QStringLiteral("c")), nullptr);
}

TEST(LruCache, WithoutCountLimitOnlyCostCounts)
{
    LruCache<int> cache(1000);
    for (int i = 0; i < 500; ++i)
        cache.insert(QString::number(i), i, 1);
    EXPECT_EQ(cache.count(), 500);
    cache.insert(QStringLiteral("big"), 0, 600);
    EXPECT_EQ(cache.count(), 401);
    EXPECT_FALSE(cache.contains(QStringLiteral("0")));
    EXPECT_TRUE(cache.contains(QStringLiteral("499")));
}

// Passes that use more entries than the cache holds, in the same order each time (as
// renders of a large page do): the entries the first pass kept are found again by
// every later pass instead of each evicting the next one's.
TEST(LruCache, PassesLargerThanTheCacheKeepWhatTheyHold)
{
    struct Case {
        const char* what;
        qint64 costLimit;
        qsizetype countLimit;
        qsizetype kept;
    } cases[] = {
        {"by count", 1000000, 100, 100},
        {"by cost", 250, 0, 50},
    };
    for (const Case& c : cases) {
        LruCache<int> cache(c.costLimit, c.countLimit);
        for (int pass = 0; pass < 3; ++pass) {
            cache.beginPass();
            qsizetype hits = 0;
            for (int i = 0; i < 150; ++i) {
                const QString key = QString::number(i);
                if (cache.find(key))
                    ++hits;
                else
                    cache.insert(key, i, 5);
            }
            EXPECT_EQ(hits, pass == 0 ? 0 : c.kept) << c.what << " pass " << pass;
            EXPECT_EQ(cache.count(), c.kept) << c.what;
        }
        // Outside the running pass's entries the least recent still goes first.
        cache.beginPass();
        cache.insert(QStringLiteral("new"), 0, 5);
        EXPECT_TRUE(cache.contains(QStringLiteral("new"))) << c.what;
        EXPECT_FALSE(cache.contains(QStringLiteral("0"))) << c.what;
    }
}

// With a cost ceiling, passes that use more than the cost limit keep all they use, up
// to the ceiling, and give the room back once they use less: by entries of their own
// and by entries sharing what they hold.
TEST(LruCache, ACostCeilingKeepsWhatThePassesUse)
{
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "own");
        LruCache<int> cache(250, 0, 1000);
        const auto use = [&](int entries) {
            cache.beginPass();
            qsizetype hits = 0;
            for (int i = 0; i < entries; ++i) {
                const QString key = QString::number(i);
                if (cache.find(key))
                    ++hits;
                else
                    cache.insert(key, i, 5, shared ? quint64(i + 1) : 0);
            }
            return hits;
        };
        EXPECT_EQ(use(150), 0);
        EXPECT_EQ(cache.count(), 150) << "750 of cost, over the limit";
        EXPECT_EQ(use(150), 150);
        EXPECT_EQ(use(150), 150);
        EXPECT_EQ(use(300), 150);
        EXPECT_EQ(cache.totalCost(), 1000) << "no more than the ceiling";
        EXPECT_EQ(use(300), 200);
        EXPECT_EQ(use(10), 10);
        cache.beginPass();
        EXPECT_LE(cache.totalCost(), 250) << "back to the limit";
        EXPECT_TRUE(cache.contains(QStringLiteral("9")));
    }
}

TEST(LruCache, CountNeededRaisesTheCountLimitButNeverLowersIt)
{
    LruCache<int> cache(1000000, 10);
    cache.setCountNeeded(500);
    EXPECT_EQ(cache.countLimit(), 500);
    for (int i = 0; i < 500; ++i)
        cache.insert(QString::number(i), i, 1);
    EXPECT_EQ(cache.count(), 500);
    cache.setCountNeeded(3);
    EXPECT_EQ(cache.countLimit(), 10);
    EXPECT_EQ(cache.count(), 10);
    EXPECT_TRUE(cache.contains(QStringLiteral("499")));
    LruCache<int> unbounded(100);
    unbounded.setCountNeeded(5);
    EXPECT_EQ(unbounded.countLimit(), 0);
}

// Entries holding one shared image count its cost once, until the last of them goes.
TEST(LruCache, SharedEntriesCountTheirCostOnce)
{
    LruCache<int> cache(100, 0);
    for (int i = 0; i < 50; ++i)
        cache.insert(QString::number(i), i, 40, 7);
    EXPECT_EQ(cache.count(), 50);
    EXPECT_EQ(cache.totalCost(), 40);
    cache.insert(QStringLiteral("own"), 0, 40);
    EXPECT_EQ(cache.totalCost(), 80);
    cache.remove(QStringLiteral("3"));
    EXPECT_EQ(cache.totalCost(), 80) << "the others still hold the image";
    // Over the limit: the least recent go until the shared image is freed.
    cache.insert(QStringLiteral("other"), 0, 40, 8);
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(cache.totalCost(), 80);
    EXPECT_TRUE(cache.contains(QStringLiteral("own")) && cache.contains(QStringLiteral("other")));
    cache.remove(QStringLiteral("other"));
    EXPECT_EQ(cache.totalCost(), 40);
    cache.insert(QStringLiteral("again"), 0, 10, 7);
    EXPECT_EQ(cache.totalCost(), 50);
    cache.clear();
    EXPECT_EQ(cache.totalCost(), 0);
}
