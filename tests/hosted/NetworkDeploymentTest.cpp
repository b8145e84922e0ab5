// The application and a workspace server on another machine: the server in a
// network namespace of its own on an address off loopback, over TLS with a
// certificate made for the test, which the application trusts through
// BREVANT_CA_CERTIFICATES. A device sign-in and a live edit go through it.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/CoreBridge.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "hosted/WorkspaceModel.h"
#include "model/EditorModel.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace brevant;
using hosted_test::spinUntil;

namespace {

// `ip` run with the arguments; its output when it fails.
std::optional<QString> ip(const QStringList& arguments)
{
    QProcess process;
    // Merged so that what the tool writes to standard error also ends up in the returned message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ip"), arguments);
    // Failing to start, running over ten seconds, crashing and a nonzero exit code all count as
    // failure. An empty optional means success.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ip %1: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()).trimmed());
    return std::nullopt;
}

// A network namespace joined to this one by a pair of virtual interfaces, with an
// address of its own; removed with them when it goes.
class OtherMachine {
public:
    OtherMachine()
    {
        const int n = static_cast<int>(::getpid() % 200) + 20;
        m_name = QStringLiteral("brevant-test-%1").arg(::getpid());
        // Linux allows 15 characters in an interface name, which is why these are shorter than the
        // namespace name.
        m_here = QStringLiteral("brv%1a").arg(::getpid());
        m_there = QStringLiteral("brv%1b").arg(::getpid());
        m_address = QStringLiteral("10.213.%1.2").arg(n);
        const QString local = QStringLiteral("10.213.%1.1/24").arg(n);
        const QStringList inside{QStringLiteral("netns"), QStringLiteral("exec"), m_name, QStringLiteral("ip")};
        // The order matters: the namespace and the pair must exist before one end can be moved,
        // and that end is given its address only after the move, since changing namespace drops
        // the addresses of an interface. From then on it can only be reached through the commands
        // run inside.
        const QList<QStringList> steps{
            {QStringLiteral("netns"), QStringLiteral("add"), m_name},
            {QStringLiteral("link"), QStringLiteral("add"), m_here, QStringLiteral("type"), QStringLiteral("veth"),
             QStringLiteral("peer"), QStringLiteral("name"), m_there},
            {QStringLiteral("link"), QStringLiteral("set"), m_there, QStringLiteral("netns"), m_name},
            {QStringLiteral("addr"), QStringLiteral("add"), local, QStringLiteral("dev"), m_here},
            {QStringLiteral("link"), QStringLiteral("set"), m_here, QStringLiteral("up")},
            inside
                + QStringList{QStringLiteral("addr"), QStringLiteral("add"), m_address + QStringLiteral("/24"),
                              QStringLiteral("dev"), m_there},
            inside + QStringList{QStringLiteral("link"), QStringLiteral("set"), m_there, QStringLiteral("up")},
            inside
                + QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                              QStringLiteral("up")},
        };
        if (::geteuid() != 0) {
            m_failure = QStringLiteral("making a network namespace needs root");
            return;
        }
        // Stops at the first step that fails, since the later ones build on it. What was already
        // made is left for the destructor.
        for (const QStringList& step : steps) {
            if (const auto failed = ip(step)) {
                m_failure = *failed;
                return;
            }
        }
    }
    ~OtherMachine()
    {
        // Deleting one end of a veth pair removes the other as well. The results are ignored,
        // because after a failed or skipped setup there may be nothing to delete.
        ip({QStringLiteral("link"), QStringLiteral("del"), m_here});
        ip({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
    }
    // Empty when the namespace stands, else why it could not be made.
    const QString& failure() const { return m_failure; }
    const QString& address() const { return m_address; }
    // The words to put before a command so that it runs inside the namespace.
    QStringList launcher() const
    {
        return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name};
    }

private:
    QString m_name, m_here, m_there, m_address, m_failure;
};

// Builds a transaction that sets a single key of a single node, in the form the editor takes as a
// command.
QJsonObject move(const QString& id, const QString& key, const QJsonValue& value)
{
    return {{QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Move")},
            {QStringLiteral("changes"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("id"), id}, {QStringLiteral("key"), key}, {QStringLiteral("value"), value}}}}};
}

} // namespace

TEST(NetworkDeployment, ADeviceSignInAndALiveEditReachAServerOnAnotherMachineOverTls)
{
    // Declared before the server so that it is destroyed after it, and the namespace outlasts the
    // process launched in it.
    OtherMachine machine;
    if (!machine.failure().isEmpty())
        GTEST_SKIP() << "no network namespace for a second machine: " << machine.failure().toStdString();
    QTemporaryDir folder;
    // The application connects by address rather than by host name, so the certificate has to name
    // that IP address for the TLS check to pass.
    const auto certificate = makeCertificate(folder.path(), {QStringLiteral("IP:") + machine.address()});
    ASSERT_TRUE(certificate);
    const QString site = machine.address() + QStringLiteral(":8710");
    ServerProcess server;
    server.setLauncher(machine.launcher());
    server.setListen(site);
    server.setAuthorities(certificate->authorities);
    server.setExtraArguments({QStringLiteral("--tls-cert"), certificate->certificateFile, QStringLiteral("--tls-key"),
                              certificate->keyFile, QStringLiteral("--public-url"), QStringLiteral("https://") + site});
    ASSERT_TRUE(server.start());
    const QString base = QStringLiteral("https://%1/brevant/").arg(site);
    // The session account below is derived from this base, so the server and the test must agree
    // on it exactly.
    ASSERT_EQ(server.base(), base);

    auto store = std::make_shared<MemoryStore>();
    // Installed before anything signs in, so that the session token goes to memory and not to the
    // keyring of whoever runs the test.
    CollaborationKeys::useStore(store);
    const QString sessionAccount = base + QStringLiteral("session");
    // Fixes the base for every request the workspace model makes, leaving the other arguments to
    // the model.
    const auto request = [base](QString path, QString method, QString token, std::optional<QJsonObject> body,
                                std::shared_ptr<Cancellation> cancellation) {
        return CollaborationAPI::request(base, std::move(path), std::move(method), std::move(token), std::move(body),
                                         std::move(cancellation));
    };
    QList<QUrl> opened;
    const auto model = [&] {
        // These callbacks hold the account name and the list of opened addresses by reference, so
        // both are declared before the model and outlive it.
        auto made = std::make_unique<WorkspaceModel>([&] { return CollaborationKeys::get(sessionAccount); },
                                                     [&] { CollaborationKeys::remove(sessionAccount); }, request, base);
        made->setOpenBrowser([&](const QUrl& url) { opened.append(url); });
        made->setPollInterval(std::chrono::milliseconds(1100));
        return made;
    };
    // Set before the first request, as the certificate was made for this test and no system store
    // knows it.
    qputenv("BREVANT_CA_CERTIFICATES", certificate->certificateFile.toLocal8Bit());
    auto workspace = model();
    // Signing in returns once there is a pairing code to show. The user is still unknown then and
    // appears only after the approval further down.
    hosted_test::await(workspace->signIn());
    ASSERT_FALSE(workspace->pairingCode().isEmpty()) << workspace->message().toStdString();
    // The browser is sent to the public address, which it can open, and approves there.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), base + QStringLiteral("device?code=") + workspace->pairingCode());
    // Taken from the opened address and not from the model, so the approval uses just what a
    // browser would have been given.
    const QString code = QUrlQuery(opened.first()).queryItemValue(QStringLiteral("code"));
    EXPECT_EQ(server.page("GET", QStringLiteral("device?code=") + code).status, 200);
    EXPECT_EQ(server.approve(code, QStringLiteral("Remote Ann")), 200);
    // The model learns of the approval by polling every 1.1 seconds, so the 20 second limit leaves
    // room for many attempts.
    ASSERT_TRUE(spinUntil([&] { return !workspace->userID().isEmpty(); }, 20000)) << workspace->message().toStdString();
    EXPECT_EQ(workspace->userName(), QStringLiteral("Remote Ann"));

    // A live edit through the same server.
    const QString token = CollaborationKeys::get(sessionAccount);
    // The rectangle starts at x = 0, so the 42 found at the end can only come from the edit.
    const QString document = server.createDocument(
        token, {{QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                   {QStringLiteral("page"), QStringLiteral("page-1")},
                                                   {QStringLiteral("x"), 0}}}});
    ASSERT_FALSE(document.isEmpty());
    EditorModel editor(CoreBridge::defaultData());
    auto live = LiveConnection::forDocument(&editor, SharedLaunch::make(base, document, document), std::nullopt,
                                            workspace->userID());
    // The editor is given its connection before that starts, so nothing arrives while the two are
    // still unconnected.
    editor.setLive(live);
    live->start();
    ASSERT_TRUE(spinUntil([&] { return live->ready(); }, 20000));
    editor.command(move(QStringLiteral("r1"), QStringLiteral("x"), 42));
    // An edit counts as delivered only when none is in flight and none is queued; either check
    // alone would miss an edit in the other state.
    ASSERT_TRUE(spinUntil(
        [&] {
            return live->ready() && !live->inflight()
                   && editor.session().liveQueue(QString()).value(QStringLiteral("pendingCount")).toInt() == 0;
        },
        20000));
    // A separate client asks the server for its own copy, because the editor already shows its
    // edit locally whether or not it was delivered.
    LiveClient check(server.liveUrl(), certificate->authorities);
    check.hello(token, document, QStringLiteral("check"));
    const auto snapshot = check.take(QStringLiteral("snapshot"), 10000);
    ASSERT_TRUE(snapshot);
    // Creating the document leaves it at revision 0, so one accepted edit makes it 1.
    EXPECT_EQ(snapshot->value(QStringLiteral("revision")).toInt(), 1);
    EXPECT_EQ(snapshot->value(QStringLiteral("document"))
                  .toObject()
                  .value(QStringLiteral("r1"))
                  .toObject()
                  .value(QStringLiteral("x")),
              42);

    live->stop();
    // The variable and the credential store belong to the whole process, so both are reset for the
    // tests that run after this one.
    qunsetenv("BREVANT_CA_CERTIFICATES");
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}
