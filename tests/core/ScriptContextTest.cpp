#include "core/ScriptContext.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace brevant;

namespace {

constexpr const char* kGarbage = "var kept = [];"
                                 "for (let i = 0; i < 100000; i++) kept.push({n: [i, 'x' + i]});"
                                 "kept = null;";

// Engines that made and dropped much garbage, kept by a thread that runs a Qt event
// loop (as the preflight worker's does) while that loop idles; then each is used again.
// Returns how many still answered.
int answersAfterIdling()
{
    QThread thread;
    thread.start();
    QObject home;
    home.moveToThread(&thread);
    std::vector<ScriptContext> engines;
    QMetaObject::invokeMethod(
        &home,
        [&] {
            for (int i = 0; i < 12; ++i) {
                std::optional<ScriptContext> js = ScriptContext::create();
                if (!js)
                    return;
                JSValueRef exception = nullptr;
                js->evaluate(QString::fromLatin1(kGarbage), &exception);
                js->collectAll();
                js->evaluate(QString::fromLatin1(kGarbage), &exception);
                // What a released context reports: garbage to collect soon.
                JSGarbageCollect(js->context());
                engines.push_back(std::move(*js));
            }
        },
        Qt::BlockingQueuedConnection);
    // The engine's collection timers come due within this time.
    QThread::sleep(3);
    int answered = 0;
    QMetaObject::invokeMethod(
        &home,
        [&] {
            for (ScriptContext& js : engines) {
                JSValueRef exception = nullptr;
                const JSValueRef value = js.evaluate(QStringLiteral("6 * 7"), &exception);
                answered += !exception && js.toJson(value) == QJsonValue(42);
            }
            engines.clear();
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return answered;
}

} // namespace

TEST(ScriptContext, EnginesOnAThreadWithAnEventLoopSurviveItsIdleTime)
{
    // A crash must fail this test alone, not end the others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(answersAfterIdling() == 12 ? 0 : 1), testing::ExitedWithCode(0), "");
}
