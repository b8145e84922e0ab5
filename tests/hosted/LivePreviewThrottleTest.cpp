/*
 * Checks how a throttle spaces the runs handed to it, using a clock that the tests move by hand
 * and an event loop that spinUntil turns. A submit either runs its callback within the call or
 * leaves it scheduled, and a later submit takes the place of the scheduled one. Callbacks append
 * their value to a list, which shows what ran and in what order.
 */
#include "HostedEnvironment.h"

#include "hosted/LivePreviewThrottle.h"

#include <QStringList>
#include <gtest/gtest.h>

using brevant::LivePreviewThrottle;
using hosted_test::spinUntil;

namespace {

struct Fixture {
    double now = 100;
    LivePreviewThrottle throttle{0.03, [this] { return now; }};
    QStringList runs;
    void submit(const QString& value, bool immediate = false)
    {
        throttle.submit(immediate, [this, value] { runs.append(value); });
    }
};

} // namespace

TEST(LivePreviewThrottle, TheFirstRunsAtOnceAndUpdatesWithinTheIntervalCoalesceIntoOne)
{
    Fixture f;
    f.submit(QStringLiteral("first"));
    EXPECT_EQ(f.runs, QStringList{QStringLiteral("first")});
    // Ten steps of 0.001 move the clock by 0.010, still within the interval of 0.03, so only the
    // last value is left to run.
    for (int i = 1; i <= 10; ++i) {
        f.now += 0.001;
        f.submit(QString::number(i));
    }
    EXPECT_EQ(f.runs.size(), 1);
    EXPECT_TRUE(f.throttle.scheduled());
    ASSERT_TRUE(spinUntil([&] { return f.runs.size() == 2; }, 2000));
    EXPECT_EQ(f.runs.last(), QStringLiteral("10"));
    EXPECT_FALSE(spinUntil([&] { return f.runs.size() > 2; }, 100));
}

TEST(LivePreviewThrottle, AfterAQuietIntervalOrWhenImmediateItRunsAtOnce)
{
    Fixture f;
    f.submit(QStringLiteral("a"));
    f.now += 0.031;
    f.submit(QStringLiteral("b"));
    EXPECT_EQ(f.runs, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    f.now += 0.005;
    f.submit(QStringLiteral("c"));
    EXPECT_TRUE(f.throttle.scheduled());
    f.submit(QStringLiteral("d"), true); // replaces the scheduled run
    EXPECT_EQ(f.runs.last(), QStringLiteral("d"));
    EXPECT_FALSE(f.throttle.scheduled());
    EXPECT_FALSE(spinUntil([&] { return f.runs.size() > 3; }, 100));
}

TEST(LivePreviewThrottle, CancelDropsThePendingRun)
{
    Fixture f;
    f.submit(QStringLiteral("a"));
    // The clock has not moved since the first submit, so this one is left scheduled.
    f.submit(QStringLiteral("b"));
    f.throttle.cancel();
    EXPECT_FALSE(spinUntil([&] { return f.runs.size() > 1; }, 100));
}
