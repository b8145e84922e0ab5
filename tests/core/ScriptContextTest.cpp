#include "core/ScriptContext.h"

#include <QJsonArray>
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

TEST(ScriptContext, BytesCrossBothWaysExactlyAndWritesStayInTheEngine)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    ASSERT_TRUE(js);
    QByteArray every(256 * 3, Qt::Uninitialized);
    for (int i = 0; i < every.size(); ++i)
        every[i] = char(i * 7 % 256);
    const QByteArray large(64 * 1024 * 1024 + 3, '\x5a');
    for (const QByteArray& data : {QByteArray(), every, large}) {
        const JSValueRef value = js->bytes(data);
        ASSERT_TRUE(value);
        EXPECT_TRUE(js->bytesOf(value) == data) << data.size();
    }

    // Views of a buffer read from their own offset; a script's writes change the engine's
    // copy only.
    js->setGlobal(QStringLiteral("lent"), js->bytes(every));
    JSValueRef exception = nullptr;
    const struct {
        const char* script;
        QByteArray expected;
    } views[] = {
        {"lent.subarray(5, 12)", every.mid(5, 7)},
        {"new Int16Array(lent.buffer, 8, 3)", every.mid(8, 6)},
        {"lent.fill(1, 0, 4).subarray(0, 6)", QByteArray("\x01\x01\x01\x01", 4) + every.mid(4, 2)},
    };
    for (const auto& view : views) {
        const JSValueRef value = js->evaluate(QString::fromLatin1(view.script), &exception);
        ASSERT_FALSE(exception) << view.script;
        EXPECT_EQ(js->bytesOf(value).value_or("<none>"), view.expected) << view.script;
    }
    EXPECT_EQ(every.at(0), '\0');

    // Anything but a view of bytes reads as none.
    for (const char* other : {"new ArrayBuffer(4)", "new DataView(lent.buffer)", "[1, 2, 3]", "'bytes'",
                              "({length: 2, 0: 1, 1: 2})", "null"}) {
        const JSValueRef value = js->evaluate(QString::fromLatin1(other), &exception);
        ASSERT_FALSE(exception) << other;
        EXPECT_FALSE(js->bytesOf(value)) << other;
    }
}

namespace {

JSValueRef byteSum(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                   JSValueRef*)
{
    const std::optional<QByteArray> bytes = count ? ScriptContext::bytesOf(context, arguments[0]) : std::nullopt;
    if (!bytes)
        return JSValueMakeNull(context);
    double sum = 0;
    for (const char byte : *bytes)
        sum += double(static_cast<unsigned char>(byte));
    return JSValueMakeNumber(context, sum);
}

} // namespace

TEST(ScriptContext, HostFunctionsAnswerScriptsWithTheirArguments)
{
    std::optional<ScriptContext> js = ScriptContext::create();
    ASSERT_TRUE(js);
    js->setGlobal(QStringLiteral("byteSum"), js->function(QStringLiteral("byteSum"), byteSum));
    JSValueRef exception = nullptr;
    const JSValueRef answers = js->evaluate(
        QStringLiteral("[byteSum(Uint8Array.of(1, 2, 250)), byteSum('no'), byteSum(), byteSum.name]"), &exception);
    ASSERT_FALSE(exception);
    EXPECT_EQ(js->toJson(answers),
              QJsonValue(QJsonArray{253, QJsonValue::Null, QJsonValue::Null, QStringLiteral("byteSum")}));
}
