// The first-frame report of the application itself (start-up measurements): it names
// the frame the user waits for, and comes for a page that has nothing to draw too.
#include "hosted/CollaborationKeys.h"
#include "server/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A start of the built application in a home of its own, with no keyring and no other
// process to hand over to; what it printed once it ended (within a minute).
struct Start {
    QTemporaryDir home;
    QString run(const QStringList& arguments, const QString& server = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DISPLAY"));
        if (server.isEmpty())
            environment.remove(QStringLiteral("BREVANT_SERVER"));
        else
            environment.insert(QStringLiteral("BREVANT_SERVER"), server);
        QProcess brevant;
        brevant.setProcessEnvironment(environment);
        brevant.start(QStringLiteral(BREVANT_BUILD_DIR "/bin/brevant"),
                      arguments + QStringList{QStringLiteral("--quit-after-first-frame")});
        if (!brevant.waitForFinished(60000)) {
            brevant.kill();
            brevant.waitForFinished();
            return QStringLiteral("(still running)");
        }
        return QString::fromUtf8(brevant.readAllStandardOutput());
    }
};

} // namespace

TEST(FirstFrame, APageWithoutAUsableSizeStillReportsItsFrame)
{
    for (const int width : {0, -40}) {
        SCOPED_TRACE(width);
        Start start;
        const QString path = start.home.filePath(QStringLiteral("empty.brevant"));
        const QJsonObject table{
            {QStringLiteral("project"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Nothing")}}},
            {QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                               {QStringLiteral("width"), width},
                                               {QStringLiteral("height"), 0},
                                               {QStringLiteral("order"), 0}}}};
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("document"), table},
                                             {QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                             {QStringLiteral("version"), 1}})
                       .toJson(QJsonDocument::Compact));
        file.close();
        const QString out = start.run({path});
        EXPECT_TRUE(out.startsWith(QStringLiteral("first frame: "))) << out.toStdString();
    }
}

TEST(FirstFrame, ASignedInStartReportsHomeNotTheSignInScreen)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    Start start;
    const QString token = server.signIn(QStringLiteral("Rhea"));
    ASSERT_FALSE(token.isEmpty());
    // No keyring runs, so the token of this loopback server is where the application
    // keeps it then.
    brevant::FileCredentialStore stored(
        start.home.filePath(QStringLiteral("data/Brevant/Hosted/Credentials/loopback.json")));
    ASSERT_EQ(stored.add(server.base() + QStringLiteral("session"), token.toUtf8()),
              brevant::CredentialStore::Status::success);
    EXPECT_EQ(start.run({}, server.base()).toStdString(),
              QStringLiteral("first frame: Home — Vesk on workspace %1\n").arg(server.base()).toStdString());

    // Signed out, what the user waits for is the sign-in screen.
    Start signedOut;
    EXPECT_EQ(signedOut.run({}, server.base()).toStdString(),
              QStringLiteral("first frame: Sign In — Vesk on workspace %1\n").arg(server.base()).toStdString());
}
