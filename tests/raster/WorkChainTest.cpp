// The session's serial work chain: order across suspensions, failures becoming the message and
// cancelling an open stroke, and the steps that are skipped once the session is no longer the
// model's.
#include "core/BrevantError.h"
#include "raster/SessionFixtures.h"
#include "raster/WorkChain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <stdexcept>

#include <QCoro/QCoroTimer>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Steps run from the event loop, so waiting has to keep processing events. The limit is 20
// seconds, and the condition is asked once more at the end, so one met just as time runs out still
// counts.
bool wait(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The hooks capture this, so the struct must not be copied or moved. The chain is declared last
// and therefore destroyed first, while the owner, the flag and the failure list its hooks use
// still exist.
struct Chain {
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    bool allowed = true;
    QStringList failures;
    WorkChain chain{{[this]() -> std::shared_ptr<void> { return owner; }, [this] { return allowed; },
                     [this](const QString& message) { failures.append(message); }}};
};

} // namespace

TEST(WorkChain, StepsRunInOrderEachAfterTheLastHasFinished)
{
    Chain c;
    QStringList log;
    // The step is a coroutine that reaches log through its lambda object, so the chain has to keep
    // that object alive across the suspension, until the step has finished.
    c.chain.enqueue([&]() -> QCoro::Task<void> {
        log.append(u"1 begins"_s);
        // The long pause gives the second step, which never suspends, every chance to overtake.
        // The order in the log holds only if the chain waits for the first step to end.
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        log.append(u"1 ends"_s);
    });
    c.chain.enqueue([&]() -> QCoro::Task<void> {
        log.append(u"2"_s);
        co_return;
    });
    c.chain.enqueue([&]() -> QCoro::Task<void> {
        log.append(u"3 begins"_s);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        log.append(u"3 ends"_s);
    });
    // Nothing runs inside enqueue().
    EXPECT_TRUE(log.isEmpty());
    ASSERT_TRUE(wait([&] { return c.chain.idle(); }));
    EXPECT_EQ(log, QStringList({u"1 begins"_s, u"1 ends"_s, u"2"_s, u"3 begins"_s, u"3 ends"_s}));
    // A step queued later starts the chain again.
    c.chain.enqueue([&]() -> QCoro::Task<void> {
        log.append(u"4"_s);
        co_return;
    });
    // The chain was idle before this step, so its tail is the step just queued, and waiting for
    // that item is enough.
    ASSERT_TRUE(wait([&] { return c.chain.tail()->settled(); }));
    EXPECT_EQ(log.last(), u"4"_s);
}

TEST(WorkChain, AFailureBecomesOneSentenceAndTheChainGoesOn)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString message;
    };
    // A BrevantError carries text meant for the user and is passed on as it is. The other
    // exceptions become fixed sentences, so the library's wording does not reach the message.
    const Case cases[] = {
        {"a BrevantError", [] { throw BrevantError(u"Cannot read image tile."_s); }, u"Cannot read image tile."_s},
        {"memory", [] { throw std::bad_alloc(); }, WorkChain::memoryMessage},
        {"another exception", [] { throw std::runtime_error("vector::_M_range_check"); }, WorkChain::unexpectedMessage},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Chain c;
        bool after = false;
        c.chain.enqueue([&]() -> QCoro::Task<void> {
            // Suspending first makes the exception arrive when the step is resumed from the event
            // loop, after the call that started it has returned.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            each.fail();
        });
        c.chain.enqueue([&]() -> QCoro::Task<void> {
            after = true;
            co_return;
        });
        ASSERT_TRUE(wait([&] { return c.chain.idle(); }));
        // Comparing the whole list also shows that the failure is reported once and that the
        // following step adds none.
        EXPECT_EQ(c.failures, QStringList{each.message});
        EXPECT_TRUE(after);
    }
}

TEST(WorkChain, SkippedStepsStillCountAsFinished)
{
    Chain c;
    QStringList ran;
    // The name is captured by copy because the parameter is gone by the time the step runs; ran
    // outlives the chain's work and is captured by reference.
    const auto step = [&](QString name) {
        return [&ran, name]() -> QCoro::Task<void> {
            ran.append(name);
            co_return;
        };
    };
    c.chain.enqueue(step(u"a"_s));
    const std::shared_ptr<WorkItem> cancelled = c.chain.enqueue(step(u"cancelled"_s));
    // Nothing runs inside enqueue(), so the item is certain to be cancelled before its turn.
    cancelled->cancel();
    c.chain.enqueue([&]() -> QCoro::Task<void> {
        // Refused from here on: the model let the session go.
        c.allowed = false;
        co_return;
    });
    // This step is queued while the flag is still true. It is skipped because permission is asked
    // when its turn comes, not when it is queued.
    c.chain.enqueue(step(u"refused"_s));
    bool resumed = false;
    // The lambda has a name so that it outlives the suspended coroutine, which writes resumed
    // through it. The tail is a skipped step, so resuming proves that skipped steps release their
    // waiters too.
    const auto waiting = [&]() -> QCoro::Task<void> {
        co_await WorkChain::finished(c.chain.tail());
        resumed = true;
    };
    const QCoro::Task<void> task = waiting();
    ASSERT_TRUE(wait([&] { return resumed; }));
    EXPECT_EQ(ran, QStringList{u"a"_s});
    EXPECT_TRUE(cancelled->settled());

    // The owner gone, or the chain itself: whatever waits is skipped and settles.
    c.allowed = true;
    // Permission is granted again first, so the missing owner is the only reason left to skip the
    // step.
    c.owner.reset();
    const std::shared_ptr<WorkItem> orphan = c.chain.enqueue(step(u"orphan"_s));
    ASSERT_TRUE(wait([&] { return orphan->settled(); }));
    std::shared_ptr<WorkItem> left;
    {
        Chain d;
        d.chain.enqueue(step(u"never"_s));
        // The item is held beyond the chain's lifetime. The event loop has not run since it was
        // queued, so destroying the chain is what settles it.
        left = d.chain.tail();
    }
    EXPECT_TRUE(left->settled());
    // Processing events gives a start that was still scheduled for the destroyed chain the chance
    // to run; it would add its name to ran.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_EQ(ran, QStringList{u"a"_s});
    // None settles at once.
    QCoro::waitFor(WorkChain::finished(nullptr));
}

TEST(WorkChain, TheSessionsStepsWaitForAnAssetLoad)
{
    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(512, 256);
    gpu.addLayer(u"Paint"_s);
    const QImage stored = tilePicture(3);
    // The layer gets a source for the tile but no pixels, so the tile can appear in the layer only
    // through the load in the first step.
    gpu.layers()[0].sources.insert({1, 0}, tileSource(stored));
    const auto session = openSession(model, std::move(gpu));
    QStringList log;
    session->enqueue([&]() -> QCoro::Task<void> {
        log.append(u"load begins"_s);
        const QSet<PixelTile> keys{PixelTile{1, 0}};
        // The later steps are queued while this load is pending, and must not see the layer before
        // the tile is in it.
        co_await session->ensure(keys, false);
        log.append(session->gpu().layers()[0].tiles.contains({1, 0}) ? u"loaded"_s : u"not loaded"_s);
    });
    for (const QString& name : QStringList{u"second"_s, u"third"_s})
        session->enqueue([&log, name]() -> QCoro::Task<void> {
            log.append(name);
            co_return;
        });
    ASSERT_TRUE(drain(*session));
    EXPECT_EQ(log, QStringList({u"load begins"_s, u"loaded"_s, u"second"_s, u"third"_s}));
    EXPECT_TRUE(sameBytes(*session->gpu().layers()[0].tiles.value({1, 0}), stored));
}

TEST(WorkChain, AFailedStepCancelsTheOpenStrokeAndSetsTheMessage)
{
    EditorModel model(documentFile(sessionTable()));
    RastrelGPU gpu(256, 256);
    gpu.addLayer(u"Paint"_s);
    const auto session = openSession(model, std::move(gpu));
    bool third = false;
    session->enqueue([&]() -> QCoro::Task<void> {
        // The stroke is begun and given samples but not ended, so it stays open when this step
        // finishes and the next one starts.
        session->stroke().begin(BrushSettings::studioInk(), false, false, SmudgeMode::pull, {}, nullptr,
                                PaintSymmetry::none, false);
        session->stroke().samples({BrushSample{QPointF(40, 40)}, BrushSample{QPointF(60, 40)}});
        co_return;
    });
    session->enqueue([&]() -> QCoro::Task<void> {
        // These checks make sure there is something to undo; without a painted tile, the empty
        // layer expected at the end would prove nothing.
        EXPECT_TRUE(session->gpu().painting());
        EXPECT_FALSE(session->gpu().layers()[0].tiles.isEmpty()); // painted
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw BrevantError(u"Image asset unavailable."_s);
    });
    session->enqueue([&]() -> QCoro::Task<void> {
        third = true;
        co_return;
    });
    ASSERT_TRUE(drain(*session));
    // The session reports the failure through its message, and the third step still runs after the
    // stroke has been cancelled.
    EXPECT_EQ(session->message(), u"Image asset unavailable."_s);
    EXPECT_TRUE(third);
    EXPECT_FALSE(session->stroke().open());
    EXPECT_FALSE(session->gpu().painting());
    // Put back: the stroke created its tile, so it is gone again, and no undo step was made.
    EXPECT_TRUE(session->gpu().layers()[0].tiles.isEmpty());
    EXPECT_TRUE(session->gpu().history().isEmpty());
}

TEST(WorkChain, StepsQueuedForASessionThatWasLeftDoNotRun)
{
    struct Case {
        const char* name;
        std::function<void(EditorModel&, RastrelSession&)> leave;
    };
    const Case cases[] = {
        {"cancelled", [](EditorModel&, RastrelSession& session) { session.cancel(); }},
        {"replaced",
         [](EditorModel& model, RastrelSession&) {
             // Opening another session on the same model takes the first one's place. The test
             // still holds the old session, so its steps are skipped because it was replaced, not
             // because it was destroyed.
             RastrelGPU other(8, 8);
             other.addLayer(u"Other"_s);
             openSession(model, std::move(other));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(sessionTable()));
        RastrelGPU gpu(256, 256);
        gpu.addLayer(u"Paint"_s);
        const auto session = openSession(model, std::move(gpu));
        int ran = 0;
        for (int i = 0; i < 3; ++i)
            session->enqueue([&]() -> QCoro::Task<void> {
                ++ran;
                co_return;
            });
        // The tail is taken before leaving, so it is the last of the three steps queued above,
        // whatever leaving does to the chain.
        const std::shared_ptr<WorkItem> tail = session->inputTail();
        c.leave(model, *session);
        bool resumed = false;
        const auto waiting = [&]() -> QCoro::Task<void> {
            co_await RastrelSession::finished(tail);
            resumed = true;
        };
        const QCoro::Task<void> task = waiting();
        // Code waiting for the abandoned steps must still resume; otherwise it would stay
        // suspended for good.
        ASSERT_TRUE(wait([&] { return resumed; }));
        EXPECT_EQ(ran, 0);
    }
}
