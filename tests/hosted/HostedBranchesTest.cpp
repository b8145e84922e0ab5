// The branches item: its menu and label from the server's family list, the hand-off
// gate, the create sheet and its request id, the switch to a new or listed branch,
// and refreshes that arrive too late to apply.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "SessionFakes.h"

#include "collaboration/HostedBranches.h"
#include "core/BrevantError.h"
#include "core/Icons.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QAction>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::BrevantBranch;
using brevant::collaboration::HostedBranches;
using hosted_test::spinUntil;

namespace {

// The tests build credential names by plain joining, as in kServer + kRoot, so the base has to
// keep its trailing slash.
const QString kServer = QStringLiteral("http://127.0.0.1:1/brevant/");
// kRoot is the parent of kBranch and kMerged in family(). kOther stays out of that list, to stand
// for an open document the server does not mention.
const QString kRoot = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kBranch = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kMerged = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");
const QString kOther = QStringLiteral("886313e1-3b8a-5372-9b90-0c9aee199e5d");

// The parent is written even when empty, but an empty status leaves the key out altogether. That
// way most entries also exercise the rule that a missing status counts as active.
QJsonObject entry(const QString& id, const QString& name, const QString& parent = {}, const QString& status = {})
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("parent"), parent}};
    if (!status.isEmpty())
        object.insert(QStringLiteral("status"), status);
    return object;
}

// One reply with the three kinds of row the tests need: a root without a parent, an active child
// whose name holds an ampersand, and a merged child. The order matters, since the expected menu
// texts list the rows in the same order.
QJsonObject family()
{
    return {{QStringLiteral("branches"),
             QJsonArray{entry(kRoot, QStringLiteral("Poster")), entry(kBranch, QStringLiteral("Try & blue"), kRoot),
                        entry(kMerged, QStringLiteral("Old"), kRoot, QStringLiteral("merged"))}}};
}

// Hidden actions are left out, so a command that exists but is not offered does not appear. Texts
// are returned raw, with a doubled ampersand still doubled.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isVisible())
            texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return texts;
}

// Matches the raw action text, so a branch named "Try & blue" must be asked for as "Try && blue".
// Unlike menuTexts it also finds hidden actions. The result is null when nothing matches, and
// several callers use it without a check.
QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// QIcon has no equality operator, so the two are rendered at 16 pixels and compared as images.
bool sameIcon(const QIcon& a, const QIcon& b) { return a.pixmap(16).toImage() == b.pixmap(16).toImage(); }

// A request that answers from a table of replies by method and path, and records
// what was asked.
struct Answers {
    struct Asked {
        QString method;
        QString path;
        std::optional<QJsonObject> body;
    };
    // Replies are functions run at the time of the request, so a test can swap one in after the
    // item was given its request.
    QHash<QString, std::function<QJsonObject()>> replies; // "GET branches" → reply
    QList<Asked> asked;

    // The returned function keeps a pointer to this object, which must therefore outlive the item
    // that calls it.
    HostedBranches::Request request()
    {
        return [this](QString path, QString method, std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
            // Recorded before the lookup, so a request that then fails for want of a reply is
            // counted too.
            asked.append({method, path, body});
            // QHash::value gives an empty function for an unknown key, and that becomes the "No
            // reply." error. As this is a coroutine, the error reaches the caller when it awaits
            // the task, not at the call itself.
            const auto reply = replies.value(method + QLatin1Char(' ') + path);
            if (!reply)
                throw BrevantError(QStringLiteral("No reply."));
            co_return reply();
        };
    }
};

// A stand-in connection for every session, holding the seed it was made with.
std::shared_ptr<hosted_test::FakeSession> fakeConnection(EditorModel& model, const SharedLaunch& launch,
                                                         const std::optional<QJsonObject>& seed, const QString&)
{
    hosted_test::answerCleanQueue(model);
    auto connection = std::make_shared<hosted_test::FakeSession>(launch);
    connection->seed = seed;
    return connection;
}

// The item on a document whose connection is a stand-in, with replies of the test's.
class BranchesItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        sessions.setConnector(fakeConnection);
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        openOn(kRoot);
        answers.replies.insert(QStringLiteral("GET branches"), [] { return family(); });
    }
    void TearDown() override
    {
        // The item holds pointers to the model and the sessions, and its request points into
        // answers. Since answers is declared after item it would be destroyed first, so the item
        // has to go here.
        item.reset();
        // The store is set for the whole program. Putting in a new empty one keeps this test's
        // keys from reaching the next.
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    // Can be called again in the middle of a test: it replaces the connection on the same model,
    // which is how a window that moves to another document is imitated.
    void openOn(const QString& document)
    {
        model->setLive(std::make_shared<hosted_test::FakeSession>(SharedLaunch{kServer, document, document, {}, {}}));
    }
    // Builds a new item and drops the old one, so entries, messages and an open sheet do not carry
    // over. With withSwitch false the provider is still set but hands back an empty Switch.
    void make(bool withSwitch = true)
    {
        item = std::make_unique<HostedBranches>(model.get());
        item->setRequest(answers.request());
        item->setSessions(&sessions);
        item->setWorkspaceActions(
            [this, withSwitch]() -> HostedBranches::Switch {
                // An empty Switch tells the item that the window cannot change its document, and
                // the launch then goes to the second callback, which fills tabs.
                if (!withSwitch)
                    return {};
                return [this](const SharedLaunch& launch) { switched.append(launch); };
            },
            [this](const SharedLaunch& launch) { tabs.append(launch); });
    }
    // A list that fails does not throw here: the item catches the error and puts it in message().
    void refresh() { hosted_test::await(item->refresh()); }
    // fillMenu runs first, so the texts show the item's state at the time of this call. Some tests
    // call this just for that effect and ignore the result.
    QStringList texts()
    {
        item->fillMenu();
        return menuTexts(item->branchMenu());
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    HostedSessions sessions{[] { return QStringLiteral("account"); }};
    std::unique_ptr<EditorModel> model;
    std::unique_ptr<HostedBranches> item;
    Answers answers;
    QList<SharedLaunch> switched, tabs;
};

} // namespace

TEST_F(BranchesItem, TheMenuAndLabelFollowTheList)
{
    // Each row gives a server reply, the open document and what the item should show. On kBranch,
    // for example, the label is "Try & blue" while the menu row is "Try && blue", because Qt takes
    // a single ampersand in an action's text as a shortcut mark. Replies that cannot be read leave
    // the commands in place and the label at "Workspaces".
    const struct {
        const char* what;
        QJsonObject reply;
        QString open;
        QStringList texts;
        QString label;
        QString checked; // the row with the check mark, if any
    } cases[] = {
        {"the family, on the root",
         family(),
         kRoot,
         {QStringLiteral("Poster"), QStringLiteral("Try && blue"), QStringLiteral("Old · merged"), QStringLiteral("—"),
          QStringLiteral("New Branch…"), QStringLiteral("Refresh Workspaces")},
         QStringLiteral("Poster"),
         QStringLiteral("Poster")},
        {"the family, on the branch",
         family(),
         kBranch,
         {QStringLiteral("Poster"), QStringLiteral("Try && blue"), QStringLiteral("Old · merged"), QStringLiteral("—"),
          QStringLiteral("New Branch…"), QStringLiteral("Review && Merge…"), QStringLiteral("Refresh Workspaces")},
         QStringLiteral("Try & blue"),
         QStringLiteral("Try && blue")},
        {"no branches key",
         QJsonObject{},
         kRoot,
         {QStringLiteral("—"), QStringLiteral("New Branch…"), QStringLiteral("Refresh Workspaces")},
         QStringLiteral("Workspaces"),
         QString()},
        {"branches not an array of objects",
         QJsonObject{{QStringLiteral("branches"), QJsonArray{1, QStringLiteral("x")}}},
         kRoot,
         {QStringLiteral("—"), QStringLiteral("New Branch…"), QStringLiteral("Refresh Workspaces")},
         QStringLiteral("Workspaces"),
         QString()},
        {"the open document not listed",
         family(),
         kOther,
         {QStringLiteral("Poster"), QStringLiteral("Try && blue"), QStringLiteral("Old · merged"), QStringLiteral("—"),
          QStringLiteral("New Branch…"), QStringLiteral("Refresh Workspaces")},
         QStringLiteral("Workspaces"),
         QString()},
    };
    for (const auto& c : cases) {
        openOn(c.open);
        answers.replies[QStringLiteral("GET branches")] = [reply = c.reply] { return reply; };
        // A new item for each case, so that the cases expecting an empty list do not start with
        // entries from the one before.
        make();
        refresh();
        EXPECT_EQ(texts(), c.texts) << c.what;
        EXPECT_EQ(item->labelText(), c.label) << c.what;
        EXPECT_EQ(item->accessibleName(), c.label) << c.what;
        for (QAction* action : item->branchMenu()->actions()) {
            // What remains after these skips are the branch rows. Commands are told apart by their
            // closing ellipsis or by the refresh text, so a test branch whose name ended in an
            // ellipsis would be passed over.
            if (action->isSeparator() || action->text().endsWith(QStringLiteral("…"))
                || action->text() == QLatin1StringView("Refresh Workspaces"))
                continue;
            // In the cases without a check mark c.checked is empty and equals no row's text, so
            // every row is then expected to carry the plain branch icon.
            const bool checked = action->text() == c.checked;
            EXPECT_TRUE(sameIcon(action->icon(), Icons::icon(checked ? QStringLiteral("checkmark")
                                                                     : QStringLiteral("arrow.triangle.branch"))))
                << c.what << " " << action->text().toStdString();
        }
    }
}

// A name that is the number 3 becomes empty text, not "3", and a missing name or parent is empty
// as well. A missing status and a null one both become active.
TEST_F(BranchesItem, AnEntryWithoutStatusIsActiveAndOtherFieldsAreText)
{
    const QJsonObject reply{
        {QStringLiteral("branches"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), kRoot}, {QStringLiteral("name"), 3}},
                    QJsonObject{{QStringLiteral("id"), kBranch}, {QStringLiteral("status"), QJsonValue::Null}}}}};
    EXPECT_EQ(HostedBranches::branchList(reply), (QList<BrevantBranch>{{kRoot, {}, {}, QStringLiteral("active")},
                                                                       {kBranch, {}, {}, QStringLiteral("active")}}));
}

TEST_F(BranchesItem, OnlyOtherActiveEntriesArePrewarmedAndGivenTheKey)
{
    // The key is planted for the open document alone. After the refresh it must also be stored
    // under the active branch, but not under the merged one.
    store->items[kServer + kRoot] = "secret-key";
    make();
    refresh();
    EXPECT_EQ(QString::fromUtf8(store->items.value(kServer + kBranch)), QStringLiteral("secret-key"));
    EXPECT_FALSE(store->items.contains(kServer + kMerged));
    EXPECT_TRUE(sessions.cached(SharedLaunch{kServer, kBranch, kBranch, {}, {}}));
    EXPECT_FALSE(sessions.cached(SharedLaunch{kServer, kMerged, kMerged, {}, {}}));
    // The root is active as well, yet it is the open document, so no second session is prepared
    // for it.
    EXPECT_FALSE(sessions.cached(SharedLaunch{kServer, kRoot, kRoot, {}, {}}));
}

TEST_F(BranchesItem, ReviewIsOfferedOnlyOnAnActiveBranch)
{
    // The root is active but is not a branch of anything, and kMerged is a branch but no longer
    // active. Of the three, kBranch alone meets both conditions.
    for (const auto& [open, shown] : {std::pair{kRoot, false}, std::pair{kBranch, true}, std::pair{kMerged, false}}) {
        openOn(open);
        make();
        refresh();
        EXPECT_EQ(texts().contains(QStringLiteral("Review && Merge…")), shown) << open.toStdString();
    }
    // The stand-in connection cannot hand off: the gate keeps it disabled. The review
    // it starts asks the server about the open branch with an empty body.
    openOn(kBranch);
    make();
    refresh();
    item->fillMenu();
    QAction* review = menuAction(item->branchMenu(), QStringLiteral("Review && Merge…"));
    ASSERT_TRUE(review);
    EXPECT_FALSE(review->isEnabled());
    // The refresh above already asked for the list. Clearing the record leaves exactly the
    // requests that the review makes.
    answers.asked.clear();
    // Awaited directly, because the disabled action could not start it.
    hosted_test::await(item->loadReview());
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked.first().method + QLatin1Char(' ') + answers.asked.first().path,
              QStringLiteral("POST merge-review"));
    // An empty object and no body at all are different values here, and the first is expected.
    EXPECT_EQ(answers.asked.first().body, std::optional<QJsonObject>(QJsonObject()));
    // No reply is set for this request, so it fails. The error must end up on the model: had
    // loadReview let it out, await would have rethrown it and failed the test.
    EXPECT_EQ(model->errorMessage(), std::optional<QString>(QStringLiteral("No reply.")));
}

TEST_F(BranchesItem, ChoosingARowSwitchesWithTheKeyOrOpensATab)
{
    store->items[kServer + kRoot] = "secret-key";
    // The same click is tried twice. With a switch the launch lands in switched and tabs stays
    // empty; without one it is the other way round.
    for (const bool withSwitch : {true, false}) {
        switched.clear();
        tabs.clear();
        make(withSwitch);
        refresh();
        // The refresh has just copied the key to the branch. Removing it again shows that choosing
        // the row stores the key by itself, without relying on the earlier copy.
        store->items.remove(kServer + kBranch);
        // Called to fill the menu, so that the row exists to be triggered.
        texts();
        menuAction(item->branchMenu(), QStringLiteral("Try && blue"))->trigger();
        const SharedLaunch expected{kServer, kBranch, kBranch, {}, {}};
        EXPECT_EQ(switched, withSwitch ? QList<SharedLaunch>{expected} : QList<SharedLaunch>{});
        EXPECT_EQ(tabs, withSwitch ? QList<SharedLaunch>{} : QList<SharedLaunch>{expected});
        EXPECT_EQ(QString::fromUtf8(store->items.value(kServer + kBranch)), QStringLiteral("secret-key"));
    }
    // Without a connection nothing happens.
    model->setLive(nullptr);
    switched.clear();
    item->switchTo(kBranch);
    EXPECT_TRUE(switched.isEmpty());
}

TEST_F(BranchesItem, ALateOrCancelledListChangesNothing)
{
    make();
    refresh();
    // A copy of the three entries. The late reply holds a single entry named "Renamed", so
    // applying it by mistake would show in the comparison.
    const QList<BrevantBranch> before = item->branches();
    const QJsonObject later{{QStringLiteral("branches"), QJsonArray{entry(kRoot, QStringLiteral("Renamed"))}}};
    // The reply waits for a turn of the event loop, while the test moves the window or cancels.
    bool answered = false;
    // Stays pending for about 20 ms and then sets answered just before it returns. It holds
    // references to the test's locals, so each pass has to wait for the reply before the test may
    // end.
    auto slow = [&](QString, QString, std::optional<QJsonObject>) -> QCoro::Task<QJsonObject> {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(20);
        co_await wait;
        answered = true;
        co_return later;
    };
    for (const bool cancel : {false, true}) {
        // The first pass leaves the model on kBranch, so each pass goes back to the root before it
        // starts.
        openOn(kRoot);
        item->setRequest(slow);
        answered = false;
        if (cancel) {
            // Showing the item starts a list request by itself, as the wait for answered below
            // confirms, and hiding it cancels that request while the reply is pending.
            item->show();
            item->hide();
        } else {
            // A QCoro task starts running at once, so the request is already waiting when the
            // document changes. The handle goes out of scope with this block, but the coroutine
            // runs on without it.
            auto running = item->refresh();
            openOn(kBranch);
        }
        ASSERT_TRUE(spinUntil([&] { return answered; }));
        // answered is set before the reply is handed back. This extra turn lets the item deal with
        // the reply before its state is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(item->branches(), before) << (cancel ? "cancelled" : "moved");
        // A reply that came too late, or was cancelled, is not an error to tell the user about.
        EXPECT_TRUE(item->message().isEmpty());
    }
}

TEST_F(BranchesItem, AFailedListKeepsTheEntriesAndSaysWhy)
{
    make();
    refresh();
    // Without a reply the next request fails with "No reply.". The three entries from the first
    // refresh must survive, with the error's text shown next to them.
    answers.replies.remove(QStringLiteral("GET branches"));
    refresh();
    EXPECT_EQ(item->branches().size(), 3);
    EXPECT_EQ(item->message(), QStringLiteral("No reply."));
}

TEST_F(BranchesItem, ThePromptOpensTheSheetWhileTheGateIsClosedAndCreateThenDoesNothing)
{
    // Raised before the item is made, so the item sees no change of the flag and opens nothing.
    model->setPromptBranchRequest(true);
    make();
    // A flag already raised is left alone; only a change is a request.
    EXPECT_FALSE(item->createSheet());
    model->setPromptBranchRequest(false);
    model->setPromptBranchRequest(true);
    // The item lowers the flag as it takes the request, so that raising it again later counts as a
    // new change.
    EXPECT_FALSE(model->promptBranchRequest());
    ASSERT_TRUE(item->createSheet());
    EXPECT_FALSE(item->gateOpen());
    item->nameField()->setText(QStringLiteral("From a prompt"));
    // QLineEdit emits textEdited for typing but not for setText, so the signal is sent by hand to
    // make the item take the new name.
    Q_EMIT item->nameField()->textEdited(item->nameField()->text());
    // The button follows the name, not the gate. The gate is checked when it is clicked: no
    // request goes out, the sheet stays open and the item does not become busy.
    ASSERT_TRUE(item->createButton()->isEnabled());
    item->createButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_TRUE(item->createSheet());
    EXPECT_FALSE(item->busy());
}

TEST_F(BranchesItem, EachOpeningStartsEmptyWithANewRequestId)
{
    make();
    item->openCreateSheet();
    const QString first = item->creationID();
    // The id must be lower case and a well-formed UUID; QUuid::fromString gives a null value for
    // text it cannot read.
    EXPECT_EQ(first, first.toLower());
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    // A name is left behind on purpose. After cancelling and opening again, both the stored name
    // and the field must be empty and the id must differ.
    item->setBranchName(QStringLiteral("Typed"));
    item->cancelButton()->click();
    EXPECT_FALSE(item->createSheet());
    item->openCreateSheet();
    EXPECT_NE(item->creationID(), first);
    EXPECT_TRUE(item->branchName().isEmpty());
    EXPECT_TRUE(item->nameField()->text().isEmpty());
    EXPECT_EQ(item->sheet()->width(), 440);
    EXPECT_EQ(item->sheet()->windowModality(), Qt::WindowModal);
}

// The same item on documents of the real server.
class BranchesOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        sessions.setConnector(fakeConnection);
        owner = hosted_test::server().signIn(QStringLiteral("Owner"));
        QJsonObject nodes = ServerProcess::onePageTable();
        // The server lists the root under its project title, so "Poster" is the label expected
        // once the list has loaded.
        nodes.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                            {QStringLiteral("title"), QStringLiteral("Poster")}});
        doc = hosted_test::server().createDocument(owner, nodes);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // empty document id.
        ASSERT_FALSE(doc.isEmpty());
    }
    void TearDown() override
    {
        // The item goes first because it points to the model, then the connection is stopped, and
        // the model goes last. live is null when SetUp failed before open() ran.
        item.reset();
        if (live)
            live->stop();
        model.reset();
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    // Opens the document as the account that owns the token. Assigning model destroys the previous
    // one, so a test that opens a second time must first reset the item and stop the old
    // connection. No request is set, so the item asks the server through the connection.
    void open(const QString& token)
    {
        store->items[hosted_test::server().base() + QStringLiteral("session")] = token.toUtf8();
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(token));
        ASSERT_TRUE(live);
        model->setLive(live);
        live->start();
        // A connection can be ready and still be unable to hand off. Waiting for both means each
        // test begins with the gate open, unless the account may not edit.
        ASSERT_TRUE(spinUntil([&] { return live->ready() && live->canHandoff(); }));
        item = std::make_unique<HostedBranches>(model.get());
        item->setSessions(&sessions);
        item->setWorkspaceActions(
            [this]() -> HostedBranches::Switch {
                return [this](const SharedLaunch& launch) {
                    // What the switch finds: the list reloaded, the session prewarmed and seeded.
                    listedAtSwitch = item->branches().size();
                    seededAtSwitch = sessions.cached(launch) != nullptr;
                    switched.append(launch);
                };
            },
            [](const SharedLaunch&) {});
    }
    // Signs in a new account named after the role and has it claim a link made by the owner. The
    // check is not fatal, because this function has to return a token.
    QString member(const QString& role)
    {
        const QString token = hosted_test::server().signIn(role);
        EXPECT_EQ(hosted_test::claimThroughLink(doc, owner, token, role), 200);
        return token;
    }
    // Asks the server directly as the owner, so the count does not depend on what the item has
    // loaded. The root is included.
    int familySize()
    {
        return hosted_test::server()
            .api("GET", QStringLiteral("documents/%1/branches").arg(doc), owner)
            .body.value(QStringLiteral("branches"))
            .toArray()
            .size();
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    HostedSessions sessions{[] { return QStringLiteral("account"); }};
    QString owner, doc;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    std::unique_ptr<HostedBranches> item;
    QList<SharedLaunch> switched;
    qsizetype listedAtSwitch = -1;
    bool seededAtSwitch = false;
};

TEST_F(BranchesOnServer, TheGateDisablesNewBranch)
{
    open(owner);
    hosted_test::await(item->refresh());
    // Fills the menu again on each call, as the enabled state is set then. It reads the fixture's
    // item, so it also works on the one made by the second open().
    const auto enabled = [&] {
        item->fillMenu();
        return menuAction(item->branchMenu(), QStringLiteral("New Branch…"))->isEnabled();
    };
    EXPECT_TRUE(enabled());
    // An edit in flight.
    model->command(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("transaction")},
        {QStringLiteral("label"), QStringLiteral("Move")},
        {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("page-1")},
                                                           {QStringLiteral("key"), QStringLiteral("name")},
                                                           {QStringLiteral("value"), QStringLiteral("Cover")}}}}});
    // Checked before the event loop runs again, while the edit cannot have been confirmed yet. The
    // wait on the next line then lets it finish.
    EXPECT_FALSE(enabled());
    ASSERT_TRUE(spinUntil([&] { return live->canHandoff(); }));
    EXPECT_TRUE(enabled());
    // A preview shown.
    NodeValues preview;
    preview[QStringLiteral("page-1")][QStringLiteral("x")] = 3;
    model->setPreviewValues(preview);
    EXPECT_FALSE(enabled());
    model->setPreviewValues({});
    EXPECT_TRUE(enabled());
    // No connection.
    model->setLive(nullptr);
    // The fixture keeps its own reference in live, so the connection survives being taken off the
    // model and can be put back.
    EXPECT_FALSE(enabled());
    model->setLive(live);
    // Read-only: a viewer's document.
    item.reset();
    live->stop();
    open(member(QStringLiteral("viewer")));
    ASSERT_TRUE(model->readOnly());
    EXPECT_FALSE(enabled());
}

TEST_F(BranchesOnServer, CreatingClosesTheSheetReloadsAndOnlyThenSwitches)
{
    open(owner);
    hosted_test::await(item->refresh());
    ASSERT_EQ(item->branches().size(), 1);
    EXPECT_EQ(item->labelText(), QStringLiteral("Poster"));
    item->openCreateSheet();
    // A name of white space alone cannot be sent; one with spaces around it is sent as typed.
    for (const QString& blank : {QStringLiteral("   "), QStringLiteral(" \n\t")}) {
        item->nameField()->setText(blank);
        Q_EMIT item->nameField()->textEdited(blank);
        EXPECT_FALSE(item->createButton()->isEnabled()) << blank.toStdString();
    }
    item->nameField()->setText(QStringLiteral("  Try blue "));
    Q_EMIT item->nameField()->textEdited(item->nameField()->text());
    ASSERT_TRUE(item->createButton()->isEnabled());

    // The first reply is lost on its way back: the retry sends the same id, and the
    // server makes one document.
    QList<QJsonObject> bodies;
    // True until the first POST has come back. std::exchange is reached for a POST alone, so a
    // list request does not use up the failure.
    bool lose = true;
    item->setRequest([&, connection = QPointer<LiveConnection>(live.get())](
                         QString path, QString method, std::optional<QJsonObject> body) -> QCoro::Task<QJsonObject> {
        if (method == QLatin1StringView("POST"))
            bodies.append(*body);
        // The error is thrown after the server has answered, so the document already exists when
        // the item hears of a failure. That is what makes the retry a real test of the repeated
        // id.
        QJsonObject reply = co_await connection->api(path, method, body);
        if (method == QLatin1StringView("POST") && std::exchange(lose, false))
            throw BrevantError(QStringLiteral("The connection was lost."));
        co_return reply;
    });
    item->createButton()->click();
    // Waits for both conditions, because the item is busy during the request and the message
    // appears when it fails.
    ASSERT_TRUE(spinUntil([&] { return !item->busy() && !item->message().isEmpty(); }));
    EXPECT_EQ(item->message(), QStringLiteral("The connection was lost."));
    EXPECT_TRUE(item->createSheet());
    EXPECT_TRUE(switched.isEmpty());
    item->createButton()->click();
    EXPECT_TRUE(item->busy());
    EXPECT_EQ(item->createButton()->text(), QStringLiteral("Creating…"));
    EXPECT_FALSE(item->cancelButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !switched.isEmpty(); }));
    EXPECT_FALSE(item->busy());
    EXPECT_FALSE(item->createSheet());
    ASSERT_EQ(bodies.size(), 2);
    // The whole bodies are equal, the request id included. With the id repeated the server counts
    // 2 documents, the root and one branch, where two creations would have given 3.
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(bodies[0].value(QStringLiteral("name")).toString(), QStringLiteral("  Try blue "));
    EXPECT_EQ(familySize(), 2);
    EXPECT_EQ(listedAtSwitch, 2);
    EXPECT_TRUE(seededAtSwitch);
    const QString branch = switched[0].documentID;
    EXPECT_EQ(switched[0], (SharedLaunch{hosted_test::server().base(), branch, branch, {}, {}}));
    // The new branch follows the root in the list. Its parent is the open document, and its name
    // keeps the spaces as typed.
    EXPECT_EQ(item->branches()[1],
              (BrevantBranch{branch, QStringLiteral("  Try blue "), doc, QStringLiteral("active")}));
}

TEST_F(BranchesOnServer, AReplyWithoutTheNewWorkspaceLeavesTheSheetOpen)
{
    open(owner);
    // Answers every request with a snapshot but no document, so create() has nothing to switch to
    // even though the request itself succeeded.
    item->setRequest([](QString, QString, std::optional<QJsonObject>) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{QStringLiteral("snapshot"), QJsonObject{}}};
    });
    item->openCreateSheet();
    item->setBranchName(QStringLiteral("Nowhere"));
    hosted_test::await(item->create());
    EXPECT_EQ(item->message(), QStringLiteral("The server did not return the new workspace."));
    EXPECT_TRUE(item->createSheet());
    EXPECT_FALSE(item->busy());
    // The typed name stays, so the user can try again from the same sheet.
    EXPECT_EQ(item->branchName(), QStringLiteral("Nowhere"));
    EXPECT_TRUE(switched.isEmpty());
}
