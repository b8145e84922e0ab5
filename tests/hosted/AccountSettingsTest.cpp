/*
 * Pins the account panel's text rules, then drives a shown panel through renaming and deleting an
 * account against the test server. The second test is one chain in which each stage needs the one
 * before: sign in, store the token, refresh the model, create a document, open the panel, rename,
 * delete. The model reaches the token through callbacks into an in-memory store, so results can be
 * checked in the panel, the model, the store and the server's own replies.
 */
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "hosted/AccountSettings.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/WorkspaceModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::await;
using hosted_test::spinUntil;

namespace {

// Gives the first match that is not hidden within the panel, or null when there is none, so
// callers can poll it while the panel rebuilds its content.
QPushButton* shownButton(QWidget& panel, const QString& title)
{
    // findChildren matches the object name, not the caption, so this relies on the buttons
    // carrying their title as object name.
    for (auto* b : panel.findChildren<QPushButton*>(title)) {
        if (!b->parent() || b->isVisibleTo(&panel))
            return b;
    }
    return nullptr;
}

// Clicks the destructive button of the open alert.
bool confirmAlert(QWidget& panel, const QString& title)
{
    QMessageBox* alert = nullptr;
    // The predicate stores the alert as it finds it, so the pointer is set once the wait succeeds,
    // even if the alert opens on a later turn of the event loop.
    if (!spinUntil([&] { return (alert = panel.findChild<QMessageBox*>(QStringLiteral("alert"))) != nullptr; }, 3000))
        return false;
    // Checked before the click, so that an alert asking about another action is not confirmed.
    if (alert->windowTitle() != title + QLatin1Char('?'))
        return false;
    auto* destructive = alert->findChild<QPushButton*>(title);
    if (!destructive)
        return false;
    destructive->click();
    return true;
}

} // namespace

TEST(AccountSettingsRules, SymbolsAndNameLimits)
{
    EXPECT_EQ(AccountSettings::sessionSymbol(QStringLiteral("iPad browser")), QStringLiteral("ipad"));
    EXPECT_EQ(AccountSettings::sessionSymbol(QStringLiteral("Firefox browser")), QStringLiteral("globe"));
    EXPECT_EQ(AccountSettings::sessionSymbol(QStringLiteral("Brevant CLI")), QStringLiteral("terminal"));
    // Case matters: in lower case neither "iPad" nor "CLI" is recognised, and the fallback symbol
    // is given.
    EXPECT_EQ(AccountSettings::sessionSymbol(QStringLiteral("ipad cli")), QStringLiteral("desktopcomputer"));
    // A name may hold 1 to 80 characters: 80 pass, 81 and none fail.
    EXPECT_TRUE(AccountSettings::nameAllowed(QString(80, QLatin1Char('a'))));
    EXPECT_FALSE(AccountSettings::nameAllowed(QString(81, QLatin1Char('a'))));
    EXPECT_FALSE(AccountSettings::nameAllowed(QString()));
}

TEST(AccountSettingsPanel, RenameThenDeleteTheAccountEndToEnd)
{
    auto keys = std::make_shared<MemoryStore>();
    CollaborationKeys::useStore(keys);
    auto& server = hosted_test::server();
    const QString account = server.base() + QStringLiteral("session");
    const QString token = server.signIn(QStringLiteral("Eve"));
    const QString secondDevice = server.signIn(QStringLiteral("Eve two")); // another account, unaffected
    CollaborationKeys::set(token, account);
    // The callbacks hold references to locals, so the account key and the server must outlive the
    // model.
    WorkspaceModel model(
        [&] { return CollaborationKeys::get(account); }, [&] { CollaborationKeys::remove(account); },
        [&](QString path, QString method, QString t, std::optional<QJsonObject> body, std::shared_ptr<Cancellation> c) {
            return CollaborationAPI::request(server.base(), std::move(path), std::move(method), std::move(t),
                                             std::move(body), std::move(c));
        },
        server.base());
    QStringList cleared;
    model.setClearAccountCache([&](const QString& user, const QStringList&) { cleared.append(user); });
    await(model.refresh());
    ASSERT_FALSE(model.userID().isEmpty());
    // Copied now because the model's user ID is empty once the account is deleted; the cache check
    // at the end compares with it.
    const QString user = model.userID();
    // Exactly one document, which the singular sentence in the deletion step depends on.
    await(model.create(
        QStringLiteral("blank"),
        QJsonObject{{QStringLiteral("page-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 420},
                                                           {QStringLiteral("height"), 594}}}}));

    AccountSettings panel(model);
    panel.show();
    ASSERT_TRUE(spinUntil([&] { return panel.loaded() && !panel.busy(); })) << panel.error().toStdString();
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Account Settings"));
    EXPECT_EQ(panel.name(), QStringLiteral("Eve"));
    EXPECT_FALSE(panel.sessions().isEmpty());
    // Widgets a layout takes into a shown panel appear on the next turn of the event loop.
    EXPECT_TRUE(spinUntil([&] { return shownButton(panel, QStringLiteral("Sign Out…")) != nullptr; }));

    // The name rule: no button for the current name, enabled for a new one.
    EXPECT_FALSE(shownButton(panel, QStringLiteral("Update Name")));
    auto* field = panel.findChild<QLineEdit*>(QStringLiteral("Display name"));
    ASSERT_TRUE(field);
    // With the old name selected, typing replaces it; the spaces typed around the new name must be
    // gone from the saved one.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Eve Adams "));
    QPushButton* update = shownButton(panel, QStringLiteral("Update Name"));
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->isEnabled());
    update->click();
    // The click only starts the request, so the panel must be busy at once and the results are
    // read after the wait.
    EXPECT_TRUE(panel.busy());
    ASSERT_TRUE(spinUntil([&] { return !panel.busy(); }));
    EXPECT_EQ(model.userName(), QStringLiteral("Eve Adams"));
    EXPECT_EQ(panel.name(), QStringLiteral("Eve Adams"));
    // Asks the server directly, since the model and panel could agree on a name that was never
    // stored.
    EXPECT_EQ(server.api("GET", QStringLiteral("session"), token)
                  .body.value(QStringLiteral("user"))
                  .toObject()
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("Eve Adams"));

    // Deletion: prepared by the server, confirmed only by DELETE typed exactly.
    QPushButton* startDeletion = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (startDeletion = shownButton(panel, QStringLiteral("Delete Vesk Account…"))); }));
    startDeletion->click();
    ASSERT_TRUE(spinUntil([&] { return !panel.busy(); }));
    ASSERT_FALSE(panel.confirmation().isEmpty()) << panel.error().toStdString();
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Delete Vesk Account"));
    bool singular = false;
    for (auto* label : panel.findChildren<QLabel*>())
        singular = singular || label->text() == QStringLiteral("You own one document. It will be permanently deleted.");
    EXPECT_TRUE(singular);
    // Looked up at each step: new content is shown on the event loop's next turn, and a
    // workspace change builds it anew.
    const auto typed = [&] { return panel.findChild<QLineEdit*>(QStringLiteral("DELETE")); };
    // The confirming button shares its object name with the one that opened this step; the
    // visibility test in shownButton tells them apart.
    const auto remove = [&] { return shownButton(panel, QStringLiteral("Delete Vesk Account…")); };
    ASSERT_TRUE(spinUntil([&] { return typed() && remove(); }));
    QTest::keyClicks(typed(), QStringLiteral("delete"));
    ASSERT_TRUE(remove());
    EXPECT_FALSE(remove()->isEnabled());
    // Key clicks add to the existing text, so the rejected lower-case word has to go first.
    typed()->clear();
    QTest::keyClicks(typed(), QStringLiteral("DELETE"));
    ASSERT_TRUE(remove());
    EXPECT_TRUE(remove()->isEnabled());
    remove()->click();
    ASSERT_TRUE(confirmAlert(panel, QStringLiteral("Delete Vesk Account")));
    ASSERT_TRUE(spinUntil([&] { return model.userID().isEmpty() && !panel.busy(); })) << panel.error().toStdString();
    EXPECT_EQ(model.message(), QStringLiteral("Your Vesk account was deleted."));
    // One entry means the cache was cleared once, for this user alone.
    EXPECT_EQ(cleared, QStringList{user});
    EXPECT_EQ(CollaborationKeys::get(account), QString());
    // The deleted account's token is refused, while the other account's session still answers.
    EXPECT_EQ(server.api("GET", QStringLiteral("session"), token).status, 401);
    EXPECT_EQ(server.api("GET", QStringLiteral("session"), secondDevice).status, 200);
    // The store is shared through CollaborationKeys, so an empty one replaces this test's store
    // for whatever runs next.
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}
