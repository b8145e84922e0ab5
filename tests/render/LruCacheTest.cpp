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
