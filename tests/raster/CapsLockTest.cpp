// Caps Lock read from the X11 keyboard indicator, toggled by xdotool. Runs on an X display
// (QT_QPA_PLATFORM=xcb); elsewhere it is skipped.
#include "raster/CapsLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace brevant;

namespace {

bool toggleCapsLock()
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Caps_Lock")}) == 0;
}

bool waitFor(bool state)
{
    QDeadlineTimer deadline(3000);
    while (CapsLock::on() != state && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return CapsLock::on() == state;
}

} // namespace

TEST(CapsLock, FollowsTheKeyboardIndicator)
{
    if (QGuiApplication::platformName() != QLatin1StringView("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X display and xdotool";
    const bool before = CapsLock::on();
    ASSERT_TRUE(toggleCapsLock());
    EXPECT_TRUE(waitFor(!before));
    ASSERT_TRUE(toggleCapsLock());
    EXPECT_TRUE(waitFor(before));
}

TEST(CapsLock, ElsewhereTheLastKeyEventsLockBitCounts)
{
    if (QGuiApplication::platformName() == QLatin1StringView("xcb"))
        GTEST_SKIP() << "the X indicator answers instead";
    CapsLock::note(0x2);
    EXPECT_TRUE(CapsLock::on());
    CapsLock::note(0x1);
    EXPECT_FALSE(CapsLock::on());
}

// Its own main: on an X display the application must be an X client to read the indicator.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
