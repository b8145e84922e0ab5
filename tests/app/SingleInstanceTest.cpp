// Links handed from a later start of the application to the running one, between two
// processes.
#include "app/SingleInstance.h"
#include "hosted/SharedLaunch.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace brevant;

namespace {

const QString kDoc = QStringLiteral("5B3C1E0A-8F2D-4C6B-9A71-2E4F6D8B0C13");
constexpr int kNobody = 65534;

QString peerProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/tests_app_handoff_peer"); }

// Runs the peer to its end; its exit code.
int runPeer(const QStringList& arguments)
{
    QProcess peer;
    peer.start(peerProgram(), arguments);
    // The event loop keeps running, so the listener here answers.
    for (int waited = 0; peer.state() != QProcess::NotRunning && waited < 10000; waited += 20)
        QTest::qWait(20);
    return peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1;
}

// A folder for the socket that any user may enter, so that only the socket's own
// rules keep other users out.
struct OpenFolder {
    OpenFolder() { QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)); }
    QString socket() const { return dir.filePath(QStringLiteral("handoff")); }
    QTemporaryDir dir;
};

} // namespace

TEST(SingleInstance, TheRunningProcessGetsOnlyLinksItMayOpen)
{
    OpenFolder folder;
    SingleInstance running(folder.socket());
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::linksReceived);

    const QString first = QStringLiteral("brevant://open?doc=") + kDoc;
    const QString second = QStringLiteral("brevant://open?doc=") + kDoc + QStringLiteral("&page=p2#key=k");
    const QStringList links{first, QStringLiteral("brevant://open?doc=not-a-document"),
                            SharedLaunch::production() + QStringLiteral("editor?doc=") + kDoc,
                            QStringLiteral("brevant://open:1?doc=") + kDoc, second};
    EXPECT_EQ(runPeer(QStringList{QStringLiteral("forward"), folder.socket()} + links), 0);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toStringList(), (QStringList{first, second}));

    // A start without links is handed over too, so the running process can answer it.
    EXPECT_EQ(runPeer({QStringLiteral("forward"), folder.socket()}), 0);
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(received[1][0].toStringList().isEmpty());
}

TEST(SingleInstance, AStartWithoutALinkAsksTheRunningProcessForItsWindow)
{
    OpenFolder folder;
    EXPECT_EQ(runPeer({QStringLiteral("show"), folder.socket()}), 1) << "nobody runs: the start opens its own";
    SingleInstance running(folder.socket());
    ASSERT_TRUE(running.listen());
    QSignalSpy shows(&running, &SingleInstance::showRequested);
    QSignalSpy received(&running, &SingleInstance::linksReceived);
    EXPECT_EQ(runPeer({QStringLiteral("show"), folder.socket()}), 0);
    EXPECT_EQ(shows.size(), 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0][0].toStringList().isEmpty());
    // Links alone never ask for the window, and "show" is never taken for a link.
    EXPECT_EQ(runPeer({QStringLiteral("forward"), folder.socket(), QStringLiteral("brevant://open?doc=") + kDoc}), 0);
    EXPECT_EQ(shows.size(), 1);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1][0].toStringList().size(), 1);
}

TEST(SingleInstance, OneListenerPerNameAndNoneMeansNoHandover)
{
    OpenFolder folder;
    EXPECT_FALSE(SingleInstance::forward(folder.socket(), {QStringLiteral("brevant://open?doc=") + kDoc}, 500));
    {
        SingleInstance running(folder.socket());
        ASSERT_TRUE(running.listen());
        SingleInstance second(folder.socket());
        EXPECT_FALSE(second.listen());
        // The other process cannot take over a name that is in use either.
        EXPECT_EQ(runPeer({QStringLiteral("listen"), folder.socket(), QStringLiteral("0")}), 1);
    }
    SingleInstance after(folder.socket());
    EXPECT_TRUE(after.listen());
}

TEST(SingleInstance, AnotherUsersProcessNeitherSendsNorReceives)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run the peer as another user";
    OpenFolder folder;
    {
        SingleInstance running(folder.socket());
        ASSERT_TRUE(running.listen());
        QSignalSpy received(&running, &SingleInstance::linksReceived);
        const QStringList sending{QStringLiteral("--uid"), QString::number(kNobody), QStringLiteral("forward"),
                                  folder.socket(), QStringLiteral("brevant://open?doc=") + kDoc};
        EXPECT_EQ(runPeer(sending), 1);
        EXPECT_TRUE(received.isEmpty());
    }

    // Another user's listener is not handed this user's links.
    QProcess listener;
    listener.start(peerProgram(), {QStringLiteral("--uid"), QString::number(kNobody), QStringLiteral("listen"),
                                   folder.socket(), QStringLiteral("3000")});
    ASSERT_TRUE(listener.waitForReadyRead(5000));
    ASSERT_EQ(listener.readLine().trimmed(), QByteArray("listening"));
    EXPECT_FALSE(SingleInstance::forward(folder.socket(), {QStringLiteral("brevant://open?doc=") + kDoc}, 1000));
    ASSERT_TRUE(listener.waitForFinished(5000));
    EXPECT_TRUE(listener.readAllStandardOutput().trimmed().isEmpty());
}
