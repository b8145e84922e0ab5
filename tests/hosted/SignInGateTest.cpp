/*
 * Drives the sign-in screen that covers a content widget until a workspace is signed in, with real
 * widgets and a local test server. The fixture wires a workspace model to an in-memory key store
 * and counts the requests that pass through, so tests can tell a new sign-in or session check from
 * a reused one. Approval is given straight on the server, and the model finds out by polling,
 * hence the long waits. A last test covers the helper that starts the desktop's browser opener.
 */
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "hosted/CollaborationKeys.h"
#include "hosted/SignInGate.h"
#include "hosted/WorkspaceModel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;
using hosted_test::spinUntil;

namespace {

// A workspace model on the test server that counts its session checks, behind a
// gate around a plain content widget.
class Gate : public ::testing::Test {
protected:
    // The store has to be in place before build(), since the workspace reads its credential from
    // there.
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        build(hosted_test::server().base());
    }
    // The workspace of the server its accounts name, whose requests reach the test server.
    void build(const QString& server)
    {
        // The gate was built on a reference to the workspace, so it must be destroyed first. Tests
        // may call build() again to change servers.
        gate.reset();
        workspace.reset();
        // sessionAccount() is computed from this member, and the workspace's credential callbacks
        // call it, so it is set before the workspace exists.
        m_server = server;
        // Requests go to the test server whatever server the workspace is named after. This lets a
        // test pose as a remote workspace without leaving the machine.
        const QString base = hosted_test::server().base();
        workspace = std::make_unique<WorkspaceModel>(
            [this] { return CollaborationKeys::get(sessionAccount()); },
            [this] { CollaborationKeys::remove(sessionAccount()); },
            [this, base](QString path, QString method, QString token, std::optional<QJsonObject> body,
                         std::shared_ptr<Cancellation> cancellation) {
                // Counting happens before the request is sent, so a check that fails or is
                // cancelled counts as well.
                if (path == QLatin1String("session"))
                    ++sessionChecks;
                if (path == QLatin1String("device"))
                    ++deviceStarts;
                return CollaborationAPI::request(base, std::move(path), std::move(method), std::move(token),
                                                 std::move(body), std::move(cancellation));
            },
            server);
        workspace->setOpenBrowser([this](const QUrl& url) { opened.append(url); });
        // The server answers polls at most once a second.
        workspace->setPollInterval(std::chrono::milliseconds(1100));
        content = new QLabel(QStringLiteral("documents"));
        gate = std::make_unique<SignInGate>(*workspace, content);
        // The workspace and the gate open pages separately, and both add to the same list.
        gate->setOpenBrowser([this](const QUrl& url) { opened.append(url); });
        gate->resize(800, 600);
    }
    void TearDown() override
    {
        gate.reset();
        workspace.reset();
        // Key storage is shared by the process, so a fresh store keeps this test's credentials
        // from the next one.
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    // The name under which the credential is stored. Saving one here before the gate is shown
    // makes the workspace start signed in.
    QString sessionAccount() const { return m_server + QStringLiteral("session"); }
    template <typename T = QWidget> T* find(const QString& name) const { return gate->findChild<T*>(name); }
    // Visibility is asked relative to the gate, so the answer is meaningful before the gate itself
    // is on screen. A missing widget counts as not shown.
    bool shows(const QString& name) const
    {
        auto* widget = find(name);
        return widget && widget->isVisibleTo(gate.get());
    }
    bool approve(const QString& code, const QString& name) { return hosted_test::server().approve(code, name) == 200; }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<WorkspaceModel> workspace;
    QLabel* content = nullptr;
    std::unique_ptr<SignInGate> gate;
    QList<QUrl> opened;
    int sessionChecks = 0;
    int deviceStarts = 0;
    QString m_server;
};

} // namespace

// Follows one sign-in through its states: checking, signed out, waiting with a code, content, and
// signed out again.
TEST_F(Gate, DeviceSignInFromTheScreenToTheContent)
{
    // Before the first check only the progress of checking shows.
    EXPECT_TRUE(shows(QStringLiteral("Checking your account…")));
    EXPECT_FALSE(shows(QStringLiteral("Continue in Browser")));
    EXPECT_FALSE(gate->showsContent());

    // Showing the gate is what starts the first session check.
    gate->show();
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("Continue in Browser")); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("message"))->text(), QStringLiteral("Sign in to access your documents."));
    EXPECT_TRUE(find(QStringLiteral("Try Again"))->isEnabled());
    EXPECT_TRUE(shows(QStringLiteral("Privacy Policy")));

    QTest::mouseClick(find<QPushButton>(QStringLiteral("Continue in Browser")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !workspace->pairingCode().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("Waiting for sign-in…")); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("code"))->text(), workspace->pairingCode());
    EXPECT_FALSE(shows(QStringLiteral("Continue in Browser")));
    ASSERT_EQ(opened.size(), 1);
    // The first page was opened by the sign-in itself. This button must open that same address
    // again and not begin another pairing.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("Open Sign-In Page")), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], opened[0]);

    ASSERT_TRUE(approve(workspace->pairingCode(), QStringLiteral("Gita")));
    // Approval reaches the model with its next poll, and polls are 1.1 seconds apart, so this wait
    // is longer than the default.
    ASSERT_TRUE(spinUntil([&] { return gate->showsContent(); }, 15000)) << workspace->message().toStdString();
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(shows(QStringLiteral("signInScreen")));
    EXPECT_EQ(workspace->userName(), QStringLiteral("Gita"));

    // Signing out brings the screen back over the content.
    workspace->requireSignIn();
    EXPECT_FALSE(gate->showsContent());
    EXPECT_TRUE(shows(QStringLiteral("Continue in Browser")));
}

// A keyring that refuses the approved sign-in (its prompt cancelled): a workspace on
// this machine keeps it in the private file and is signed in; any other says so, asks
// the keyring nothing more until "Try Again", and that stores the same sign-in. Either
// way the window takes the focus back from the prompt.
TEST_F(Gate, ARefusedKeyringKeepsTheApprovedSignIn)
{
    // Stands for the private file, so the test can see whether the credential was written there.
    const auto file = std::make_shared<MemoryStore>();
    CollaborationKeys::useFallback(file);
    // Runs on a failed assertion too, which leaves the test function early.
    const auto restore = qScopeGuard([] { CollaborationKeys::useFallback(std::make_shared<MemoryStore>()); });
    for (const bool loopback : {true, false}) {
        SCOPED_TRACE(loopback ? "a workspace on this machine" : "a remote workspace");
        build(loopback ? hosted_test::server().base() : hosted_test::otherBase1());
        // Both passes share these stores and counters, so a credential or count from the first
        // pass would falsify the second.
        store->items.clear();
        file->items.clear();
        store->failAdd = true;
        store->adds = 0;
        deviceStarts = 0;
        gate->show();
        // Waiting for the screen alone is not enough: the button is disabled while the workspace
        // is busy, and the click would be lost.
        ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("Continue in Browser")) && !workspace->busy(); }));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("Continue in Browser")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !workspace->pairingCode().isEmpty(); }));
        // The browser holds the focus while the user approves, then the keyring's prompt.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        ASSERT_TRUE(approve(workspace->pairingCode(), QStringLiteral("Hana")));
        // The code disappears once the approval has been taken up, whether or not the credential
        // could be stored.
        ASSERT_TRUE(spinUntil([&] { return workspace->pairingCode().isEmpty(); }, 15000));
        EXPECT_TRUE(QTest::qWaitForWindowActive(gate.get()));
        // One attempt was made and refused. Further attempts would bring the prompt back.
        EXPECT_EQ(store->adds, 1);
        if (loopback) {
            ASSERT_TRUE(spinUntil([&] { return gate->showsContent(); })) << workspace->message().toStdString();
            // The fallback must hold the very credential the workspace is using, under the same
            // account name as in the keyring.
            EXPECT_EQ(QString::fromUtf8(file->items.value(sessionAccount())), workspace->credential());
            continue;
        }
        EXPECT_EQ(find<QLabel>(QStringLiteral("message"))->text(),
                  QStringLiteral("Could not save access in the keyring."));
        EXPECT_TRUE(file->items.isEmpty()) << "no file for a server elsewhere";
        // Neither becoming active nor the refresh loop asks again.
        hosted_test::await(workspace->refresh());
        // Gives the refresh that follows activation time to run, so that an unwanted second
        // attempt would show in the count.
        QTest::qWait(200);
        EXPECT_EQ(store->adds, 1);
        EXPECT_EQ(find<QLabel>(QStringLiteral("message"))->text(),
                  QStringLiteral("Could not save access in the keyring."));

        store->failAdd = false;
        QTest::mouseClick(find<QPushButton>(QStringLiteral("Try Again")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return gate->showsContent(); }, 15000)) << workspace->message().toStdString();
        EXPECT_EQ(workspace->userName(), QStringLiteral("Hana"));
        // The approved credential was kept in memory after the refusal; otherwise "Try Again"
        // would have needed a second pairing.
        EXPECT_EQ(deviceStarts, 1) << "the approved sign-in, not a new one";
        // The refused attempt plus the one that now succeeds.
        EXPECT_EQ(store->adds, 2);
    }
}

// A click during a running request could start a second one, so those buttons are disabled.
// Buttons that just open a page stay usable.
TEST_F(Gate, ButtonsThatStartRequestsWaitWhileTheWorkspaceIsBusy)
{
    gate->show();
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("Continue in Browser")) && !workspace->busy(); }));
    CollaborationKeys::set(hosted_test::server().signIn(QStringLiteral("Ivo")), sessionAccount());
    workspace->refresh();
    // Checked without a wait in between: refresh() must mark the workspace busy before it returns.
    ASSERT_TRUE(workspace->busy());
    EXPECT_FALSE(find(QStringLiteral("Continue in Browser"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("Try Again"))->isEnabled());
    // This button belongs to another state of the screen and is found although it is not showing,
    // so its enabled state can be checked here.
    EXPECT_FALSE(find(QStringLiteral("Start Again"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("Open Sign-In Page"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("Support"))->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return gate->showsContent(); }));
}

TEST_F(Gate, HelpLinksOpenTheServersPages)
{
    gate->show();
    // Emitting the signal directly stands in for a click on the link, whose position inside the
    // label is not known to the test.
    find<QLabel>(QStringLiteral("Support"))->linkActivated({});
    find<QLabel>(QStringLiteral("Privacy Policy"))->linkActivated({});
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(hosted_test::server().base() + u"support.html"_s),
                                   QUrl(hosted_test::server().base() + u"privacy.html"_s)}));
    // The address must also lead to a page that the server really has.
    EXPECT_EQ(hosted_test::server().page("GET", QStringLiteral("privacy.html")).status, 200);
}

// Takes the window through active, hidden, shown again and inactive, and compares the number of
// session checks after each step.
TEST_F(Gate, RefreshesEveryIntervalOnlyWhileItsWindowIsActive)
{
    CollaborationKeys::set(hosted_test::server().signIn(QStringLiteral("Jo")), sessionAccount());
    gate->setRefreshInterval(std::chrono::milliseconds(100));
    // Waits for a check in progress to end before reading the counter, so that a late one is not
    // blamed on the period being measured.
    const auto settled = [&] {
        spinUntil([&] { return !workspace->busy(); });
        return sessionChecks;
    };

    // Active: the loop refreshes, also while the content is shown.
    gate->show();
    gate->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gate.get()));
    ASSERT_TRUE(spinUntil([&] { return sessionChecks >= 3; }));
    // The stored credential signs the workspace in, so this shows that the loop goes on behind the
    // content and not just on the sign-in screen.
    EXPECT_TRUE(gate->showsContent());

    // Off screen the loop ends; back on screen it refreshes at once.
    gate->hide();
    int checks = settled();
    // More than three intervals of 100 ms pass, so a loop still running would have raised the
    // count.
    QTest::qWait(350);
    EXPECT_EQ(sessionChecks, checks);
    gate->show();
    ASSERT_TRUE(spinUntil([&] { return sessionChecks >= checks + 1; }));

    // Inactive: the loop sleeps without refreshing.
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    // The gate stays on screen but is no longer active, which is a different case from being
    // hidden.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    checks = settled();
    QTest::qWait(450);
    EXPECT_EQ(sessionChecks, checks);

    // With the loop asleep for long, only becoming active refreshes.
    gate->setRefreshInterval(std::chrono::hours(1));
    // A sleep begun under the old 100 ms interval runs out in this time, so the next one lasts an
    // hour and cannot cause the check expected below.
    QTest::qWait(150);
    EXPECT_EQ(sessionChecks, checks);
    gate->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gate.get()));
    // Exactly one more: becoming active causes a single refresh.
    EXPECT_TRUE(spinUntil([&] { return sessionChecks == checks + 1; }));
}

// The opener reports through done() whether a browser came up. On false the screen offers the
// address as text and a button to copy it; on true neither may show.
TEST_F(Gate, WithoutABrowserTheScreenShowsTheAddressToCopy)
{
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "the browser opens" : "no browser");
        // This form of opener takes a callback, unlike the fixture's, and so can report failure.
        // It answers at once with the value of this pass.
        workspace->setOpenBrowser([opens](const QUrl&, const std::function<void(bool)>& done) { done(opens); });
        gate->show();
        ASSERT_TRUE(spinUntil([&] { return !workspace->busy(); }));
        // A new sign-in starts without the address of the one before.
        hosted_test::await(workspace->signIn());
        ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("Waiting for sign-in…")); }));
        EXPECT_EQ(shows(QStringLiteral("address")), !opens);
        EXPECT_EQ(shows(QStringLiteral("Copy Link")), !opens);
        if (!opens) {
            auto* address = find<QLabel>(QStringLiteral("address"));
            // The label shows the fully encoded form, so the copied text can be pasted into a
            // browser unchanged.
            EXPECT_EQ(address->text(), workspace->pairingURL()->toString(QUrl::FullyEncoded));
            EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
            // Emptied first so that the text found afterwards must come from the click.
            QGuiApplication::clipboard()->clear();
            QTest::mouseClick(find<QPushButton>(QStringLiteral("Copy Link")), Qt::LeftButton);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), address->text());
        }
    }
}

TEST(OpenInBrowser, TellsWhetherTheDesktopsOpenerFoundABrowser)
{
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });
    // With nothing but the temporary directory on the path, an opener installed on the machine
    // cannot be started by the test.
    qputenv("PATH", QFile::encodeName(bin.path()));
    struct Case {
        const char* opener; // none: no xdg-open at all
        bool opened;
    };
    for (const Case& c : {Case{"#!/bin/sh\nexit 0\n", true}, Case{"#!/bin/sh\nexit 3\n", false},
                          Case{"#!/bin/sh\nkill -9 $$\n", false}}) {
        SCOPED_TRACE(c.opener);
        const QString opener = hosted_test::writeFile(bin.path(), QStringLiteral("xdg-open"), c.opener);
        // The script must be executable, or it could not be started and the exit codes would never
        // be tested.
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Empty until the callback has run, which keeps "no answer yet" apart from "not opened".
        // The wait below also keeps the variable alive until the callback has written to it.
        std::optional<bool> opened;
        openInBrowser(QUrl(QStringLiteral("http://127.0.0.1:1/brevant/device")), [&](bool ok) { opened = ok; });
        ASSERT_TRUE(spinUntil([&] { return opened.has_value(); }));
        EXPECT_EQ(*opened, c.opened);
    }
}
