#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::failureOf;

namespace {

// The keys' rules over a store that can be made to fail.
class CollaborationKeysRules : public ::testing::Test {
protected:
    void SetUp() override { CollaborationKeys::useStore(store); }
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

} // namespace

TEST_F(CollaborationKeysRules, FailuresCarryTheirMessagesAndKeepWhatWasStored)
{
    CollaborationKeys::set(QStringLiteral("old"), QStringLiteral("a"));
    store->failUpdate = true;
    EXPECT_EQ(failureOf([] { CollaborationKeys::set(QStringLiteral("new"), QStringLiteral("a")); }),
              QStringLiteral("Could not update access in Keychain."));
    store->failUpdate = false;
    store->failAdd = true;
    EXPECT_EQ(failureOf([] { CollaborationKeys::set(QStringLiteral("new"), QStringLiteral("b")); }),
              QStringLiteral("Could not save access in Keychain."));
    // An existing item is updated, never added again.
    CollaborationKeys::set(QStringLiteral("new"), QStringLiteral("a"));
    store->failAdd = false;
    store->failErase = true;
    EXPECT_EQ(failureOf([] { CollaborationKeys::remove(QStringLiteral("a")); }),
              QStringLiteral("Could not clear the saved sign-in."));
    EXPECT_EQ(CollaborationKeys::get(QStringLiteral("a")), QStringLiteral("new"));
    store->failRead = true;
    EXPECT_EQ(CollaborationKeys::get(QStringLiteral("a")), QString());
}

namespace {

// A private session bus with an unlocked keyring daemon of its own, in a folder of
// its own, so the user's keyrings are never touched. Every wait is bounded.
class PrivateKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        env.remove(QStringLiteral("DISPLAY"));

        bus_.setProcessEnvironment(env);
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(5000))
            GTEST_SKIP() << "no private session bus";
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        if (address.isEmpty())
            GTEST_SKIP() << "no private session bus";
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

        keyring_.setProcessEnvironment(env);
        keyring_.setProcessChannelMode(QProcess::MergedChannels);
        // The password of the new login keyring comes on standard input, ended by its close.
        keyring_.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("printf %s test-password | exec gnome-keyring-daemon "
                                                             "--foreground --unlock --components=secrets")});
        if (!keyring_.waitForStarted(5000))
            GTEST_SKIP() << "gnome-keyring-daemon did not start";

        // Ready once the daemon owns the Secret Service name on the private bus.
        QElapsedTimer timer;
        timer.start();
        bool owned = false;
        while (!owned && timer.elapsed() < 10000 && keyring_.state() == QProcess::Running) {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--reply-timeout=1000"), QStringLiteral("--dest=org.freedesktop.DBus"),
                       QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("string:org.freedesktop.secrets")});
            if (ask.waitForFinished(3000))
                owned = ask.readAllStandardOutput().contains("boolean true");
            else
                ask.kill();
            if (!owned)
                QThread::msleep(50);
        }
        if (!owned)
            GTEST_SKIP() << "the keyring daemon did not come up: " << keyring_.readAll().toStdString();
        CollaborationKeys::useStore(std::make_shared<SecretServiceStore>(5000));
    }

    void TearDown() override
    {
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    QTemporaryDir home_;
    QProcess bus_;
    QProcess keyring_;
};

} // namespace

TEST_F(PrivateKeyring, SecretServiceRoundTrip)
{
    const QString session = QStringLiteral("http://127.0.0.1:47831/brevant/session");
    EXPECT_EQ(CollaborationKeys::get(session), QString());

    CollaborationKeys::set(QStringLiteral("first"), session);
    CollaborationKeys::set(QStringLiteral("tøken ✓"), session);
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("tøken ✓"));

    // One item per account, whatever was written before.
    SecretServiceStore direct(5000);
    EXPECT_EQ(direct.erase(session), CredentialStore::Status::Success);
    EXPECT_EQ(direct.erase(session), CredentialStore::Status::NotFound);

    CollaborationKeys::set(QString(), session);
    EXPECT_EQ(CollaborationKeys::get(session), QString());
    EXPECT_EQ(direct.read(session).status, CredentialStore::Status::Success);

    CollaborationKeys::remove(session);
    CollaborationKeys::remove(session);
    EXPECT_EQ(CollaborationKeys::get(session), QString());

    // Bytes that are not UTF-8 read back with replacement characters.
    ASSERT_EQ(direct.add(session, QByteArray("ok\xff", 3)), CredentialStore::Status::Success);
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("ok") + QChar(QChar::ReplacementCharacter));
}
