#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SignInGate.h"
#include "hosted/WorkspaceModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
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
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        CollaborationKeys::useFallback(file);
    }
    void TearDown() override
    {
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        CollaborationKeys::useFallback(std::make_shared<MemoryStore>());
    }
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<MemoryStore> file = std::make_shared<MemoryStore>();
};

} // namespace

TEST_F(CollaborationKeysRules, FailuresCarryTheirMessagesAndKeepWhatWasStored)
{
    CollaborationKeys::set(QStringLiteral("old"), QStringLiteral("a"));
    store->failUpdate = true;
    EXPECT_EQ(failureOf([] { CollaborationKeys::set(QStringLiteral("new"), QStringLiteral("a")); }),
              QStringLiteral("Could not update access in the keyring."));
    store->failUpdate = false;
    store->failAdd = true;
    EXPECT_EQ(failureOf([] { CollaborationKeys::set(QStringLiteral("new"), QStringLiteral("b")); }),
              QStringLiteral("Could not save access in the keyring."));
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

// A keyring that refuses to add or to update (its create or unlock prompt cancelled).
TEST_F(CollaborationKeysRules, ARefusedKeyringSendsOnlyLoopbackAccountsToTheFile)
{
    const struct {
        const char* account;
        bool stored; // an item was kept before, so the update is what is refused
        const char* failure;
    } cases[] = {
        {"http://127.0.0.1:47831/brevant/session", false, ""},
        {"http://localhost:47831/brevant/session", true, ""},
        {"https://x.test/brevant/session", false, "Could not save access in the keyring."},
        {"https://x.test/brevant/session", true, "Could not update access in the keyring."},
    };
    for (const auto& c : cases) {
        const QString account = QString::fromUtf8(c.account);
        SCOPED_TRACE(c.account + std::string(c.stored ? ", stored before" : ""));
        store->items.clear();
        file->items.clear();
        if (c.stored)
            CollaborationKeys::set(QStringLiteral("old"), account);
        store->failAdd = true;
        store->failUpdate = c.stored;
        const QString failure = QString::fromUtf8(c.failure);
        EXPECT_EQ(failureOf([&] { CollaborationKeys::set(QStringLiteral("new"), account); }), failure);
        const bool loopback = failure.isEmpty();
        EXPECT_EQ(file->items.contains(account), loopback);
        // The newest value wins over what the keyring still holds.
        EXPECT_EQ(CollaborationKeys::get(account), loopback   ? QStringLiteral("new")
                                                   : c.stored ? QStringLiteral("old")
                                                              : QString());

        // Once the keyring takes it, the file keeps no copy.
        store->failAdd = store->failUpdate = false;
        CollaborationKeys::set(QStringLiteral("newer"), account);
        EXPECT_FALSE(file->items.contains(account));
        EXPECT_EQ(CollaborationKeys::get(account), QStringLiteral("newer"));
    }
}

namespace {

const QString kNoKeyring = QStringLiteral("No keyring is running, so Vesk can’t keep you signed in. Start a keyring "
                                          "such as GNOME Keyring or KWallet, then try again.");

// A private session bus that activates no service, in a folder of its own, so the
// user's keyrings are never touched; a keyring daemon with an unlocked keyring
// starts on it when asked. The file fallback lives in the same folder. Every wait
// is bounded.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_env.remove(QStringLiteral("DISPLAY"));

        // No service folders unless asked for: a Secret Service exists only once the test
        // starts one, or the bus starts it on the first call.
        QByteArray services;
        if (activatesKeyring()) {
            const QString folder = m_home.filePath(QStringLiteral("services"));
            QDir().mkpath(folder);
            hosted_test::writeFile(
                folder, QStringLiteral("org.freedesktop.secrets.service"),
                "[D-BUS Service]\nName=org.freedesktop.secrets\nExec="
                    + QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")))
                    + " --start --foreground --components=secrets\n");
            services = "<servicedir>" + QFile::encodeName(folder) + "</servicedir>";
        }
        const QString config = hosted_test::writeFile(
            m_home.path(), QStringLiteral("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir="
                + QFile::encodeName(m_home.path()) + "</listen>" + services
                + "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        m_bus.setProcessEnvironment(m_env);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
            GTEST_SKIP() << "no private session bus";
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (address.isEmpty())
            GTEST_SKIP() << "no private session bus";
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        CollaborationKeys::useStore(std::make_shared<SecretServiceStore>(5000));
        CollaborationKeys::useFallback(m_fallback);
    }

    // Starts the keyring daemon; false (with the reason) when it did not come up.
    ::testing::AssertionResult startKeyring()
    {
        m_keyring.setProcessEnvironment(m_env);
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        // The password of the new login keyring comes on standard input, ended by its close.
        m_keyring.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("printf %s test-password | exec gnome-keyring-daemon "
                                                              "--foreground --unlock --components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return ::testing::AssertionFailure() << "gnome-keyring-daemon did not start";

        // Ready once the daemon owns the Secret Service name on the private bus.
        QElapsedTimer timer;
        timer.start();
        bool owned = false;
        while (!owned && timer.elapsed() < 10000 && m_keyring.state() == QProcess::Running) {
            owned = keyringRuns();
            if (!owned)
                QThread::msleep(50);
        }
        if (!owned)
            return ::testing::AssertionFailure()
                   << "the keyring daemon did not come up: " << m_keyring.readAll().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Whether a keyring owns the Secret Service name on the private bus.
    bool keyringRuns()
    {
        QProcess ask;
        ask.setProcessEnvironment(m_env);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=1000"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        if (ask.waitForFinished(3000))
            return ask.readAllStandardOutput().contains("boolean true");
        ask.kill();
        ask.waitForFinished(1000);
        return false;
    }

    virtual bool activatesKeyring() const { return false; }

    void TearDown() override
    {
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
        CollaborationKeys::useFallback(std::make_shared<MemoryStore>());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        for (QProcess* process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    QString fallbackPath() const
    {
        return m_home.filePath(QStringLiteral("data/Brevant/Hosted/Credentials/loopback.json"));
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_keyring;
    std::shared_ptr<FileCredentialStore> m_fallback = std::make_shared<FileCredentialStore>(fallbackPath());
};

class PrivateKeyring : public PrivateBus {
protected:
    void SetUp() override
    {
        PrivateBus::SetUp();
        if (IsSkipped())
            return;
        const ::testing::AssertionResult started = startKeyring();
        if (!started)
            GTEST_SKIP() << started.message();
    }
};

// The bus starts the keyring daemon on the first call, as on a desktop without a login
// keyring, and the daemon asks for the password of a new default keyring. Its prompt
// cannot show on this bus, which the daemon answers exactly as it answers a cancelled
// "Choose password for new keyring".
class KeyringOnDemand : public PrivateBus {
protected:
    bool activatesKeyring() const override { return true; }
};

} // namespace

TEST_F(KeyringOnDemand, ARefusedNewKeyringKeepsALoopbackSignInInThePrivateFile)
{
    // GLib goes on with the connection to this test's bus once a refused prompt has
    // been on it, so the calls run in a child of this program, whose bus is its own.
    if (!qEnvironmentVariableIsSet("BREVANT_TEST_KEYRING_CHILD")) {
        QProcessEnvironment child = QProcessEnvironment::systemEnvironment();
        child.insert(QStringLiteral("BREVANT_TEST_KEYRING_CHILD"), QStringLiteral("1"));
        QProcess run;
        run.setProcessEnvironment(child);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=KeyringOnDemand.ARefusedNewKeyringKeepsALoopbackSignInInThePrivateFile")});
        ASSERT_TRUE(run.waitForFinished(60000));
        const QByteArray out = run.readAll();
        EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    const QString local = QStringLiteral("http://127.0.0.1:47831/brevant/session");
    EXPECT_EQ(failureOf([&] { CollaborationKeys::set(QStringLiteral("token"), local); }), QString());
    ASSERT_TRUE(keyringRuns()) << "the keyring that refused runs";
    EXPECT_EQ(m_fallback->read(local).value, QByteArray("token"));
    EXPECT_EQ(SecretServiceStore(5000).read(local).status, CredentialStore::Status::notFound);
    EXPECT_EQ(CollaborationKeys::get(local), QStringLiteral("token"));

    // A server elsewhere never falls back.
    const QString remote = hosted_test::otherBase1() + QStringLiteral("session");
    EXPECT_EQ(failureOf([&] { CollaborationKeys::set(QStringLiteral("token"), remote); }),
              QStringLiteral("Could not save access in the keyring."));
    EXPECT_EQ(m_fallback->read(remote).status, CredentialStore::Status::notFound);
    EXPECT_EQ(CollaborationKeys::get(remote), QString());
}

TEST_F(PrivateBus, WithoutAKeyringARemoteServerSaysWhatIsMissingAndFindsTheKeyringOnceItRuns)
{
    const QString session = hosted_test::otherBase1() + QStringLiteral("session");
    EXPECT_EQ(CollaborationKeys::get(session), QString());
    EXPECT_EQ(hosted_test::failureOf([&] { CollaborationKeys::set(QStringLiteral("token"), session); }), kNoKeyring);
    EXPECT_EQ(hosted_test::failureOf([&] { CollaborationKeys::remove(session); }),
              QStringLiteral("Could not clear the saved sign-in."));
    // A remote server never falls back to the file.
    EXPECT_FALSE(QFileInfo::exists(fallbackPath()));

    // Each call connects again, so the keyring that starts now is found.
    ASSERT_TRUE(startKeyring());
    CollaborationKeys::set(QStringLiteral("token"), session);
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("token"));
    EXPECT_EQ(SecretServiceStore(5000).read(session).status, CredentialStore::Status::success);
    EXPECT_FALSE(QFileInfo::exists(fallbackPath()));
}

// Run in a child of this program with no session bus, an X display and no bus launcher
// on the PATH, as on a bare X server: GLib then fails to spawn a launcher, which is a
// missing keyring, so a loopback sign-in is kept in the private file.
TEST(NoSessionBus, ALoopbackSignInIsKeptInThePrivateFileWhenNoBusCanBeStarted)
{
    if (qEnvironmentVariableIsSet("BREVANT_TEST_NO_BUS")) {
        const QString path = qEnvironmentVariable("HOME") + QStringLiteral("/loopback.json");
        CollaborationKeys::useStore(std::make_shared<SecretServiceStore>(3000));
        CollaborationKeys::useFallback(std::make_shared<FileCredentialStore>(path));
        const QString session = QStringLiteral("http://127.0.0.1:47831/brevant/session");
        EXPECT_EQ(failureOf([&] { CollaborationKeys::set(QStringLiteral("token"), session); }), QString());
        EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("token"));
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(failureOf([] { CollaborationKeys::set(QStringLiteral("t"), QStringLiteral("https://x.test/s")); }),
                  kNoKeyring);
        return;
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
    env.insert(QStringLiteral("PATH"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("BREVANT_TEST_NO_BUS"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=NoSessionBus.ALoopbackSignInIsKeptInThePrivateFileWhenNoBusCanBeStarted")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST_F(PrivateBus, ALoopbackServerKeepsItsTokenInAPrivateFileUntilAKeyringRuns)
{
    for (const char* remote : {"https://127.0.0.1.example.test/brevant/session", "http://10.0.0.1/brevant/session",
                               "file:///127.0.0.1/session"})
        EXPECT_FALSE(CollaborationKeys::isLoopbackAccount(QString::fromUtf8(remote))) << remote;
    for (const char* local : {"http://127.0.0.1:47831/brevant/session", "http://[::1]:8080/brevant/session",
                              "http://localhost:1/brevant/doc"})
        EXPECT_TRUE(CollaborationKeys::isLoopbackAccount(QString::fromUtf8(local))) << local;

    const QString session = QStringLiteral("http://127.0.0.1:47831/brevant/session");
    const QString other = QStringLiteral("http://127.0.0.1:47831/brevant/D0C");
    CollaborationKeys::set(QStringLiteral("first"), session);
    CollaborationKeys::set(QStringLiteral("tøken ✓"), session);
    CollaborationKeys::set(QStringLiteral("key"), other);
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("tøken ✓"));
    EXPECT_EQ(CollaborationKeys::get(other), QStringLiteral("key"));
    const QFileInfo file(fallbackPath());
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner
                                                                         | QFile::ExeOwner | QFile::ReadUser
                                                                         | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(QDir(file.absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";

    CollaborationKeys::remove(other);
    EXPECT_EQ(CollaborationKeys::get(other), QString());
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("tøken ✓"));

    // A link in place of the file is never followed.
    const QString target = hosted_test::writeFile(m_home.path(), QStringLiteral("elsewhere.json"), "{}");
    QFile::rename(fallbackPath(), fallbackPath() + QStringLiteral(".kept"));
    ASSERT_TRUE(QFile::link(target, fallbackPath()));
    EXPECT_EQ(CollaborationKeys::get(session), QString());
    EXPECT_FALSE(hosted_test::failureOf([&] { CollaborationKeys::set(QStringLiteral("x"), session); }).isEmpty());
    QFile::remove(fallbackPath());
    QFile::rename(fallbackPath() + QStringLiteral(".kept"), fallbackPath());

    // Once a keyring runs the token goes there, and no copy stays in the file.
    ASSERT_TRUE(startKeyring());
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("tøken ✓")) << "still signed in";
    CollaborationKeys::set(QStringLiteral("kept"), session);
    EXPECT_EQ(SecretServiceStore(5000).read(session).value, QByteArray("kept"));
    EXPECT_EQ(m_fallback->read(session).status, CredentialStore::Status::notFound);
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("kept"));
}

TEST_F(PrivateBus, TryAgainStoresTheApprovedSignInOnceAKeyringRuns)
{
    // A remote workspace (its account names it) whose requests reach the test server.
    const QString server = hosted_test::otherBase1();
    const QString account = server + QStringLiteral("session");
    const QString base = hosted_test::server().base();
    WorkspaceModel workspace(
        [account] { return CollaborationKeys::get(account); }, [account] { CollaborationKeys::remove(account); },
        [base](QString path, QString method, QString token, std::optional<QJsonObject> body,
               std::shared_ptr<Cancellation> cancellation) {
            return CollaborationAPI::request(base, std::move(path), std::move(method), std::move(token),
                                             std::move(body), std::move(cancellation));
        },
        server);
    workspace.setOpenBrowser([](const QUrl&) {});
    workspace.setPollInterval(std::chrono::milliseconds(1100));
    SignInGate gate(workspace, new QLabel(QStringLiteral("documents")));
    gate.setRefreshInterval(std::chrono::hours(1));
    gate.show();
    auto* message = gate.findChild<QLabel*>(QStringLiteral("message"));
    auto* tryAgain = gate.findChild<QPushButton*>(QStringLiteral("Try Again"));
    ASSERT_TRUE(hosted_test::spinUntil([&] { return tryAgain->isVisible() && !workspace.busy(); }));

    hosted_test::await(workspace.signIn());
    ASSERT_FALSE(workspace.pairingCode().isEmpty()) << workspace.message().toStdString();
    ASSERT_EQ(hosted_test::server().approve(workspace.pairingCode(), QStringLiteral("Lale")), 200);
    ASSERT_TRUE(hosted_test::spinUntil([&] { return workspace.pairingCode().isEmpty(); }, 15000));
    EXPECT_EQ(message->text(), kNoKeyring);
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(gate.showsContent());

    // Still none: the same sentence.
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    ASSERT_TRUE(hosted_test::spinUntil([&] { return !workspace.busy(); }));
    EXPECT_EQ(message->text(), kNoKeyring);

    ASSERT_TRUE(startKeyring());
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    ASSERT_TRUE(hosted_test::spinUntil([&] { return gate.showsContent(); }, 15000))
        << workspace.message().toStdString();
    EXPECT_EQ(workspace.userName(), QStringLiteral("Lale"));
    EXPECT_FALSE(CollaborationKeys::get(account).isEmpty());
}

TEST_F(PrivateKeyring, SecretServiceRoundTrip)
{
    const QString session = QStringLiteral("http://127.0.0.1:47831/brevant/session");
    EXPECT_EQ(CollaborationKeys::get(session), QString());

    CollaborationKeys::set(QStringLiteral("first"), session);
    CollaborationKeys::set(QStringLiteral("tøken ✓"), session);
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("tøken ✓"));

    // One item per account, whatever was written before.
    SecretServiceStore direct(5000);
    EXPECT_EQ(direct.erase(session), CredentialStore::Status::success);
    EXPECT_EQ(direct.erase(session), CredentialStore::Status::notFound);

    CollaborationKeys::set(QString(), session);
    EXPECT_EQ(CollaborationKeys::get(session), QString());
    EXPECT_EQ(direct.read(session).status, CredentialStore::Status::success);

    CollaborationKeys::remove(session);
    CollaborationKeys::remove(session);
    EXPECT_EQ(CollaborationKeys::get(session), QString());

    // Bytes that are not UTF-8 read back with replacement characters.
    ASSERT_EQ(direct.add(session, QByteArray("ok\xff", 3)), CredentialStore::Status::success);
    EXPECT_EQ(CollaborationKeys::get(session), QStringLiteral("ok") + QChar(QChar::ReplacementCharacter));
}
