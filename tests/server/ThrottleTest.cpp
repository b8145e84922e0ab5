/*
 * Checks the two limits with times passed in by hand, in milliseconds, so that windows and refills
 * need no waiting. Each expectation rests on what the earlier calls left in the same object, so
 * the order of the calls matters.
 */
#include "server/Throttle.h"

#include <gtest/gtest.h>

using brevant::server::FailureLimit;
using brevant::server::RateLimit;

TEST(FailureLimit, LocksAKeyAtItsLimitUntilTheWindowEnds)
{
    FailureLimit limit(3, 1000);
    const QString ann = QStringLiteral("ann");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limit.allowed(ann, 100));
        limit.failed(ann, 100 + i);
    }
    EXPECT_FALSE(limit.allowed(ann, 200));
    EXPECT_TRUE(limit.allowed(QStringLiteral("bob"), 200)) << "other keys are free";
    // The window runs from the first failure at 100, not from the last at 102, and so ends at
    // 1100.
    EXPECT_FALSE(limit.allowed(ann, 1099));
    EXPECT_TRUE(limit.allowed(ann, 1100)) << "the window has passed";
    limit.failed(ann, 1100);
    EXPECT_TRUE(limit.allowed(ann, 1101)) << "a new window starts from one failure";
    limit.succeeded(ann);
    EXPECT_TRUE(limit.allowed(ann, 1102));

    // A failure counted ahead and taken back leaves the count as it was.
    for (int i = 0; i < 3; ++i)
        limit.failed(ann, 1200);
    // Three failures less one leave two, so the next failure is the third and locks the key.
    limit.withdraw(ann);
    EXPECT_TRUE(limit.allowed(ann, 1201));
    limit.failed(ann, 1201);
    EXPECT_FALSE(limit.allowed(ann, 1202));
}

TEST(RateLimit, AllowsABurstThenRefillsSteadily)
{
    RateLimit limit(3, 2); // three at once, then two a second
    const QString key = QStringLiteral("127.0.0.1");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limit.take(key, 0));
    EXPECT_FALSE(limit.take(key, 0));
    EXPECT_FALSE(limit.take(key, 400));
    // Two a second is one per 500 ms: at 400 only 0.8 had come back.
    EXPECT_TRUE(limit.take(key, 500));
    EXPECT_FALSE(limit.take(key, 600));
    EXPECT_TRUE(limit.take(QStringLiteral("::1"), 600));
    // 99 seconds would refill far more than three, but the burst caps it.
    EXPECT_TRUE(limit.take(key, 100000));
    EXPECT_TRUE(limit.take(key, 100000));
    EXPECT_TRUE(limit.take(key, 100000));
    EXPECT_FALSE(limit.take(key, 100000)) << "the burst does not grow past its size";
}
