// The merge review sheet of an open branch on the real workspace server: its summary
// and rows, the conflict gate, refreshing the review, merging with Return and the
// switch to the destination, the hand-off gate, and failures where the user sees them.
#include "HostedEnvironment.h"
#include "MemoryStore.h"
#include "SessionFakes.h"

#include "collaboration/BranchReview.h"
#include "collaboration/HostedBranches.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedSessions.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::BranchReviewSheet;
using brevant::collaboration::HostedBranches;
using hosted_test::spinUntil;

namespace {

// Gives the 36-character hyphenated form. A fresh value on each call keeps branch ids, edit ids
// and client names from clashing between tests that share the one server.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Connector handed to HostedSessions: a session asked for through it is a FakeSession built from
// the launch, and the last two arguments are ignored. The fixture's own connection comes from
// LiveConnection::forDocument and does not pass through here.
std::shared_ptr<hosted_test::FakeSession> fakeConnection(EditorModel& model, const SharedLaunch& launch,
                                                         const std::optional<QJsonObject>&, const QString&)
{
    hosted_test::answerCleanQueue(model);
    return std::make_shared<hosted_test::FakeSession>(launch);
}

// One transaction with a single change, as EditorModel::command takes it. It is used for edits
// made in the branch window; editRoot sends its edit as a live frame instead.
QJsonObject fill(const QString& node, const QString& value)
{
    return {{QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Fill")},
            {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), node},
                                                               {QStringLiteral("key"), QStringLiteral("fill")},
                                                               {QStringLiteral("value"), value}}}}};
}

// Holds the branch side as a user has it: a model, its live connection and the HostedBranches
// under test. The destination has no model here, so tests change it through a second client and
// read it back from the server.
class MergeSheet : public ::testing::Test {
protected:
    // A fatal assertion in here makes gtest skip the test body but still run TearDown, which is
    // why TearDown has to cope with a connection that was not made.
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        sessions.setConnector(fakeConnection);
        token = hosted_test::server().signIn(QStringLiteral("Owner"));
        // Both boxes start with the same fill, so a later difference can only come from a test's
        // edit. Only r1 has a name, which the row text uses, and the title holds an ampersand to
        // show how labels and buttons treat it.
        root = hosted_test::server().createDocument(
            token, {{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                            {QStringLiteral("title"), QStringLiteral("Poster & co")}}},
                    {QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                       {QStringLiteral("order"), 0},
                                                       {QStringLiteral("width"), 420},
                                                       {QStringLiteral("height"), 594}}},
                    {QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                       {QStringLiteral("name"), QStringLiteral("Box")},
                                                       {QStringLiteral("page"), QStringLiteral("p1")},
                                                       {QStringLiteral("fill"), QStringLiteral("#ff0000")}}},
                    {QStringLiteral("r2"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                       {QStringLiteral("page"), QStringLiteral("p1")},
                                                       {QStringLiteral("fill"), QStringLiteral("#ff0000")}}}});
        ASSERT_FALSE(root.isEmpty());
        // The branch is made once the table is complete and before any edit, so both sides start
        // equal and a review at this point has no entries.
        const HttpReply made = hosted_test::server().api(
            "POST", QStringLiteral("documents/%1/branches").arg(root), token,
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Blue")}, {QStringLiteral("id"), newId()}});
        ASSERT_EQ(made.status, 200) << made.raw.constData();
        branch = made.body.value(QStringLiteral("documentID")).toString();
        // The token is filed under the server's base address followed by "session", before the
        // connection is made.
        store->items[hosted_test::server().base() + QStringLiteral("session")] = token.toUtf8();
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(),
                                           SharedLaunch::make(hosted_test::server().base(), branch, branch),
                                           std::nullopt, hosted_test::server().userId(token));
        ASSERT_TRUE(live);
        model->setLive(live);
        live->start();
        ASSERT_TRUE(spinUntil([&] { return live->ready(); }));
        item = std::make_unique<HostedBranches>(model.get());
        item->setSessions(&sessions);
        // The switch only notes the document id it was given, so no other workspace opens and the
        // branch's model stays connected after a merge.
        item->setWorkspaceActions(
            [this]() -> HostedBranches::Switch {
                return [this](const SharedLaunch& launch) { switched.append(launch.documentID); };
            },
            {});
        // Loads the branch list that branchStatus reads; without it the list would be empty until
        // a test refreshed it.
        hosted_test::await(item->refresh());
    }
    void TearDown() override
    {
        // HostedBranches works on a raw pointer to the model, so it goes first. The connection is
        // stopped before its last reference here is dropped, and the store is replaced at the end
        // so that the token does not reach the next test.
        item.reset();
        if (live)
            live->stop();
        live.reset();
        model.reset();
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    // The branch's own edit, saved.
    void editBranch(const QString& node, const QString& value)
    {
        model->command(fill(node, value));
        // Waits for both sides: the connection has nothing left to save, and the server's snapshot
        // shows the new value. A review asked for earlier could miss the edit.
        ASSERT_TRUE(spinUntil([&] {
            return live->canHandoff() && snapshot(branch).value(node).toObject().value(QStringLiteral("fill")) == value;
        }));
    }
    // Another participant's edit of the destination, committed.
    void editRoot(const QString& node, const QString& value)
    {
        // Uses the same account under a different client name. The edit is based on the revision
        // of the snapshot this client has just received, and the helper waits for "committed", so
        // the destination has really changed when it returns.
        LiveClient other(hosted_test::server().liveUrl());
        other.hello(token, root, QStringLiteral("other-") + newId());
        const auto snapshot = other.take(QStringLiteral("snapshot"));
        ASSERT_TRUE(snapshot);
        const QString id = newId();
        other.send(editFrame(id, QStringLiteral("x"), snapshot->value(QStringLiteral("revision")).toInteger(), node,
                             QStringLiteral("fill"), value));
        const auto answer = other.answer(id);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->value(QStringLiteral("type")).toString(), QStringLiteral("committed"));
    }
    // Reads the table saved on the server, not the one in the model, so it also works for the
    // destination. A reply without a document gives an empty object.
    QJsonObject snapshot(const QString& document) const
    {
        return hosted_test::server()
            .api("GET", QStringLiteral("documents/%1/snapshot").arg(document), token)
            .body.value(QStringLiteral("document"))
            .toObject();
    }
    BranchReviewSheet* sheet() const { return item->reviewDialog(); }
    bool mergeEnabled() const { return sheet()->mergeButton()->isEnabled(); }
    // Index of the first entry whose conflict is a JSON true, or -1 if there is none. The sheet's
    // rows and pickers are addressed by the same index.
    int conflictRow() const
    {
        const QJsonArray entries = item->review().value(QStringLiteral("entries")).toArray();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i][QLatin1StringView("conflict")].toBool())
                return i;
        }
        return -1;
    }
    // Looks in the list of the last refresh and asks the server nothing itself. The result is
    // empty when the branch is not listed.
    QString branchStatus()
    {
        for (const auto& listed : item->branches()) {
            if (listed.id == branch)
                return listed.status;
        }
        return {};
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    HostedSessions sessions{[] { return QStringLiteral("account"); }};
    QString token, root, branch;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    std::unique_ptr<HostedBranches> item;
    // Document ids passed to the switch, in order; empty means that no switch took place.
    QStringList switched;
};

} // namespace

// Nothing was edited since the branch was made, so there are no conflicts to settle and the merge
// is open at once.
TEST_F(MergeSheet, AReviewWithoutEntriesCanBeMerged)
{
    hosted_test::await(item->loadReview());
    ASSERT_TRUE(item->reviewSheet());
    ASSERT_TRUE(sheet() && sheet()->isVisible());
    EXPECT_EQ(sheet()->title()->text(), QStringLiteral("Merge Blue"));
    EXPECT_EQ(sheet()->summary()->text(), QStringLiteral("0 changed properties · destination: Poster & co"));
    // QPushButton reads a single ampersand as a shortcut marker, so the title's one is doubled to
    // be shown. The summary label above keeps it single.
    EXPECT_EQ(sheet()->mergeButton()->text(), QStringLiteral("Merge into Poster && co"));
    EXPECT_TRUE(mergeEnabled());
}

TEST_F(MergeSheet, AConflictNeedsAChoiceAndRefreshingForgetsIt)
{
    // r1 changes on both sides to different values and becomes the conflict; r2 changes in the
    // branch alone and is listed without one. That makes two rows.
    editBranch(QStringLiteral("r1"), QStringLiteral("#0000ff"));
    editBranch(QStringLiteral("r2"), QStringLiteral("#00ff00"));
    editRoot(QStringLiteral("r1"), QStringLiteral("#00ffff"));
    hosted_test::await(item->loadReview());
    ASSERT_TRUE(item->reviewSheet());
    EXPECT_EQ(sheet()->summary()->text(), QStringLiteral("2 changed properties · destination: Poster & co"));
    // The order of the two rows is not assumed: with the conflict at 0 or 1, the other row is 1 -
    // row.
    const int row = conflictRow();
    ASSERT_GE(row, 0);
    QComboBox* picker = sheet()->picker(row);
    ASSERT_TRUE(picker);
    EXPECT_EQ(sheet()->picker(1 - row), nullptr); // no picker without a conflict
    QStringList lines;
    for (const QLabel* label : sheet()->row(row)->findChildren<QLabel*>())
        lines.append(label->text());
    EXPECT_TRUE(lines.contains(QStringLiteral("Box · fill")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Poster & co: #00ffff")));
    EXPECT_TRUE(lines.contains(QStringLiteral("This branch: #0000ff")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Changed in both since the branch was made.")));
    QLabel* reason = sheet()->row(row)->findChild<QLabel*>(QStringLiteral("reason"));
    ASSERT_TRUE(reason);
    // Qt applies style colours when a widget is polished, so the palette is read only after that.
    reason->ensurePolished();
    EXPECT_EQ(reason->palette().color(QPalette::WindowText), QColor(0xff, 0x95, 0x00));
    // Walks the picker from no choice through both sides and back. The last step shows that
    // returning to index 0 removes the stored choice and closes the gate again, not merely that it
    // starts closed.
    const struct {
        int index;
        QString choice;
        bool enabled;
    } steps[] = {
        {0, QString(), false},
        {1, QStringLiteral("source"), true},
        {2, QStringLiteral("target"), true},
        {0, QString(), false},
    };
    EXPECT_FALSE(mergeEnabled());
    // Choices are keyed by the entry's address, not by its row, so the address is taken from the
    // review itself.
    const QString address =
        item->review().value(QStringLiteral("entries")).toArray()[row][QLatin1StringView("address")].toString();
    for (const auto& step : steps) {
        picker->setCurrentIndex(step.index);
        EXPECT_EQ(item->choices().value(address), step.choice) << step.index;
        EXPECT_EQ(mergeEnabled(), step.enabled) << step.index;
    }
    // Leaves a choice in place, so that the refresh below has something to forget.
    picker->setCurrentIndex(1);
    ASSERT_TRUE(mergeEnabled());
    sheet()->refreshButton()->click();
    // This relies on the click marking the item busy before it returns; otherwise the wait could
    // end before the review was loaded again.
    ASSERT_TRUE(spinUntil([&] { return !item->busy(); }));
    EXPECT_TRUE(item->choices().isEmpty());
    EXPECT_FALSE(mergeEnabled());
    // The picker is fetched anew instead of using the pointer from before the refresh. Nothing was
    // edited in between, so the row index still fits.
    EXPECT_EQ(sheet()->picker(row)->currentIndex(), 0);
}

TEST_F(MergeSheet, ReturnMergesAndTheWindowGoesToTheDestination)
{
    editBranch(QStringLiteral("r2"), QStringLiteral("#00ff00"));
    hosted_test::await(item->loadReview());
    ASSERT_TRUE(mergeEnabled());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes straight to the sheet, so the test does not depend on which window or child has
    // the focus.
    QApplication::sendEvent(sheet(), &press);
    ASSERT_TRUE(spinUntil([&] { return !switched.isEmpty(); }));
    // Comparing the whole list also rules out a second switch.
    EXPECT_EQ(switched, QStringList{root});
    EXPECT_FALSE(item->reviewSheet());
    // The dialog object outlives the merge and is only hidden, so sheet() can still be used here.
    EXPECT_FALSE(sheet()->isVisible());
    EXPECT_FALSE(item->busy());
    // The list was reloaded before the switch: the branch is merged now.
    EXPECT_EQ(branchStatus(), QStringLiteral("merged"));
    // Read from the server, since the open model is the branch's and says nothing about the
    // destination.
    const QJsonObject table = snapshot(root);
    EXPECT_EQ(table.value(QStringLiteral("r2")).toObject().value(QStringLiteral("fill")).toString(),
              QStringLiteral("#00ff00"));
    // The branch's own window turns view-only.
    EXPECT_TRUE(spinUntil([&] { return model->collaborationStatus() == QStringLiteral("Branch merged"); }));
}

TEST_F(MergeSheet, EditsStillSavingKeepTheMergeFromBeingSent)
{
    editBranch(QStringLiteral("r2"), QStringLiteral("#00ff00"));
    hosted_test::await(item->loadReview());
    // Offline, the next edit cannot be saved, so canHandoff turns false and stays so until the
    // second toggle.
    live->toggleOffline();
    model->command(fill(QStringLiteral("r1"), QStringLiteral("#123456")));
    ASSERT_FALSE(live->canHandoff());
    // Called directly, past the button, so the check tested is the one inside merge().
    hosted_test::await(item->merge());
    EXPECT_EQ(sheet()->message()->text(), QStringLiteral("Wait for all edits to finish saving."));
    EXPECT_TRUE(item->reviewSheet());
    EXPECT_TRUE(switched.isEmpty());
    // A fresh list from the server shows that the branch was not merged, which the message alone
    // would not prove.
    hosted_test::await(item->refresh());
    EXPECT_EQ(branchStatus(), QStringLiteral("active"));
    live->toggleOffline();
}

TEST_F(MergeSheet, AStaleReviewIsRefusedInTheSheet)
{
    editBranch(QStringLiteral("r2"), QStringLiteral("#00ff00"));
    hosted_test::await(item->loadReview());
    // The branch did not touch r1, so this edit makes no conflict. The review is refused because
    // the destination moved on after it was loaded.
    editRoot(QStringLiteral("r1"), QStringLiteral("#abcdef"));
    hosted_test::await(item->merge());
    EXPECT_EQ(sheet()->message()->text(),
              QStringLiteral("This branch or its destination changed since the review. Refresh the review."));
    EXPECT_TRUE(item->reviewSheet());
    EXPECT_TRUE(switched.isEmpty());
}

TEST_F(MergeSheet, AReviewFailureReachesTheWindow)
{
    // The destination itself is no branch: the server refuses its review.
    live->stop();
    // The model lets go of the branch's connection before it gets one for the destination, so the
    // item now asks for a review of the root document.
    model->setLive(nullptr);
    live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), root, root),
                                       std::nullopt, hosted_test::server().userId(token));
    model->setLive(live);
    live->start();
    ASSERT_TRUE(spinUntil([&] { return live->ready(); }));
    hosted_test::await(item->loadReview());
    // No sheet is open to hold the text, so the failure goes to the model's error message.
    EXPECT_EQ(model->errorMessage().value_or(QString()), QStringLiteral("Only an active branch can be merged."));
    EXPECT_FALSE(item->reviewSheet());
    EXPECT_FALSE(item->busy());
    // Without a connection no review can be asked for.
    live->stop();
    model->setLive(nullptr);
    // Leaves the pointer empty, so TearDown skips stopping it.
    live.reset();
    // Clears the earlier text, so that what is read next can only come from the second attempt.
    model->setErrorMessage(std::nullopt);
    hosted_test::await(item->loadReview());
    EXPECT_EQ(model->errorMessage().value_or(QString()), QStringLiteral("Open a hosted document."));
}

TEST_F(MergeSheet, AMergeReplyWithoutTheDestinationSwitchesNowhere)
{
    editBranch(QStringLiteral("r1"), QStringLiteral("#0000ff"));
    editRoot(QStringLiteral("r1"), QStringLiteral("#00ffff"));
    hosted_test::await(item->loadReview());
    const int row = conflictRow();
    ASSERT_GE(row, 0);
    // Settles the conflict, so that the merge gets past the gate and as far as the reply.
    sheet()->picker(row)->setCurrentIndex(1);
    const auto choices = item->choices();
    // Replaced only after the review was loaded, since that needs the real reply; the merge then
    // gets an empty object. The coroutine lambda captures nothing, so nothing it uses can go out
    // of scope while it is suspended.
    item->setRequest([](QString, QString, std::optional<QJsonObject>) -> QCoro::Task<QJsonObject> { co_return {}; });
    hosted_test::await(item->merge());
    EXPECT_EQ(sheet()->message()->text(), QStringLiteral("The server did not return the new workspace."));
    EXPECT_TRUE(item->reviewSheet());
    // A failed merge keeps the user's choices, so they need not be made again.
    EXPECT_EQ(item->choices(), choices);
    EXPECT_TRUE(switched.isEmpty());
}

TEST(ReviewValues, TheTextOfEachKindOfValue)
{
    // Three emoji joined by two zero-width joiners: 3 × 2 + 2 = 8 UTF-16 units, shown as one
    // character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The text is cut after 300 visible characters: 299 letters and the family, 307 units in all,
    // with "bc" dropped. A cut at 300 units would fall inside the first emoji's surrogate pair.
    const QString longText = QString(299, QLatin1Char('a')) + family + QStringLiteral("bc");
    // Null and undefined read alike, objects and arrays become compact JSON, booleans become 1 or
    // 0, and a large number is written out without an exponent.
    const struct {
        QJsonValue value;
        QString shown;
    } cases[] = {
        {QJsonValue(QJsonValue::Null), QStringLiteral("Inherited / absent")},
        {QJsonValue(QJsonValue::Undefined), QStringLiteral("Inherited / absent")},
        {QStringLiteral("data:image/png;base64,iVBORw0"), QStringLiteral("Image data")},
        {QStringLiteral("#ff0000"), QStringLiteral("#ff0000")},
        {longText, QString(299, QLatin1Char('a')) + family},
        {QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QJsonArray{true}}},
         QStringLiteral("{\"a\":1,\"b\":[true]}")},
        {QJsonArray{1, QStringLiteral("x")}, QStringLiteral("[1,\"x\"]")},
        {true, QStringLiteral("1")},
        {false, QStringLiteral("0")},
        {3, QStringLiteral("3")},
        {-2.5, QStringLiteral("-2.5")},
        {0.1, QStringLiteral("0.1")},
        {1e21, QStringLiteral("1000000000000000000000")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostedBranches::value(c.value), c.shown) << c.shown.toStdString();
}

TEST(ReviewValues, ConflictIsSetByTrueOrANonZeroNumberOnly)
{
    const struct {
        QJsonValue conflict;
        bool set;
    } cases[] = {
        {true, true},
        {1, true},
        {-0.5, true},
        {false, false},
        {0, false},
        {QStringLiteral("true"), false},
        {QJsonValue(QJsonValue::Null), false},
        {QJsonValue(QJsonValue::Undefined), false},
    };
    for (const auto& c : cases) {
        QJsonObject entry{{QStringLiteral("name"), QStringLiteral("n")}};
        // An undefined value stands for an entry that lacks the key, so nothing is inserted.
        if (!c.conflict.isUndefined())
            entry.insert(QStringLiteral("conflict"), c.conflict);
        const auto entries = BranchReviewSheet::entries({{QStringLiteral("entries"), QJsonArray{entry}}});
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].conflict, c.set);
        // A conflict without an address is looked up under the empty text.
        EXPECT_EQ(BranchReviewSheet::allChosen(entries, {}), !c.set);
        EXPECT_TRUE(BranchReviewSheet::allChosen(entries, {{QString(), QStringLiteral("source")}}));
    }
    // An object without any fields and a plain number give no row, while the loop's entry, with
    // little more than a name, does.
    EXPECT_TRUE(BranchReviewSheet::entries({{QStringLiteral("entries"), QJsonArray{QJsonObject{}, 1}}}).isEmpty());
}
