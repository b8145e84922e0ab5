// The review of retained edits in the share panel on the real workspace server: two
// accounts change the same property, the second one's edit is retained, and its card
// keeps the shared version or applies this user's changes.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "collaboration/HostedRetainedReview.h"
#include "collaboration/HostedSaveStatus.h"
#include "collaboration/HostedSharePanel.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::HostedRetainedReview;
using brevant::collaboration::HostedSaveStatus;
using brevant::collaboration::HostedSharePanel;
using hosted_test::spinUntil;

namespace {

QJsonObject move(const QJsonValue& value)
{
    return {{QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Move box")},
            {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")},
                                                               {QStringLiteral("key"), QStringLiteral("x")},
                                                               {QStringLiteral("value"), value}}}}};
}

struct Member {
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    double x() const
    {
        return number(model->document().value(QStringLiteral("r1")).toObject(), QStringLiteral("x"), -1);
    }
    bool settled() const
    {
        return live->ready() && !live->inflight()
               && model->session().liveQueue(QString()).value(QStringLiteral("pendingCount")).toInt(-1) == 0;
    }
};

class RetainedReview : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        ownerToken = hosted_test::server().signIn(QStringLiteral("Owner"));
        doc = hosted_test::server().createDocument(
            ownerToken, {{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                            {QStringLiteral("order"), 0},
                                                            {QStringLiteral("width"), 420},
                                                            {QStringLiteral("height"), 594}}},
                         {QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                            {QStringLiteral("page"), QStringLiteral("p1")},
                                                            {QStringLiteral("x"), 0},
                                                            {QStringLiteral("y"), 0}}}});
        ASSERT_FALSE(doc.isEmpty());
        editorToken = hosted_test::server().signIn(QStringLiteral("Editor"));
        ASSERT_EQ(hosted_test::claimThroughLink(doc, ownerToken, editorToken, QStringLiteral("editor")), 200);
        // Each connects with its own token, which the store holds while it does.
        owner = join(ownerToken);
        editor = join(editorToken);
        ASSERT_TRUE(owner.live && editor.live);
        owner.live->toggleOffline();
        editor.live->toggleOffline();
        owner.model->command(move(1));
        editor.model->command(move(2));
        online(owner, ownerToken);
        online(editor, editorToken);
        ASSERT_EQ(HostedSaveStatus::conflictCount(*editor.model), 1);
        ASSERT_EQ(editor.model->collaborationStatus(), QStringLiteral("1 edits need review"));
    }
    void TearDown() override
    {
        panel.reset();
        for (Member* member : {&editor, &owner})
            if (member->live)
                member->live->stop();
        editor = {};
        owner = {};
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    void useToken(const QString& token)
    {
        store->items[hosted_test::server().base() + QStringLiteral("session")] = token.toUtf8();
    }
    Member join(const QString& token)
    {
        useToken(token);
        Member member;
        member.model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        member.live = LiveConnection::forDocument(member.model.get(),
                                                  SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                                  std::nullopt, hosted_test::server().userId(token));
        if (!member.live)
            return member;
        member.model->setLive(member.live);
        member.live->start();
        EXPECT_TRUE(spinUntil([&] { return member.live->ready(); }));
        return member;
    }
    void online(Member& member, const QString& token)
    {
        useToken(token);
        member.live->toggleOffline();
        EXPECT_TRUE(spinUntil([&] { return member.settled(); }));
    }
    QWidget* card() const { return panel->findChild<QWidget*>(QStringLiteral("conflict:0")); }
    void show()
    {
        panel = std::make_unique<HostedSharePanel>(editor.model.get(), [] {});
        panel->show();
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QString ownerToken, editorToken, doc;
    Member owner, editor;
    std::unique_ptr<HostedSharePanel> panel;
};

} // namespace

TEST_F(RetainedReview, TheCardShowsTheEditAndKeepingTheSharedVersionDropsIt)
{
    show();
    QWidget* retained = card();
    ASSERT_TRUE(retained);
    EXPECT_TRUE(panel->review()->isVisible());
    EXPECT_EQ(retained->findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Move box"));
    EXPECT_FALSE(retained->findChild<QLabel*>(QStringLiteral("error"))->text().isEmpty());
    retained->findChild<QToolButton*>(QStringLiteral("myChanges"))->click();
    EXPECT_EQ(retained->findChild<QLabel*>(QStringLiteral("changes"))->text(), QStringLiteral("r1 · x: 2"));

    retained->findChild<QPushButton*>(QStringLiteral("keep"))->click();
    EXPECT_TRUE(spinUntil([&] { return !card() && !panel->review()->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return editor.model->collaborationStatus() == QStringLiteral("All changes saved"); }));
    EXPECT_EQ(HostedSaveStatus::conflictCount(*editor.model), 0);
    EXPECT_EQ(editor.x(), 1);
    EXPECT_EQ(owner.x(), 1);
}

TEST_F(RetainedReview, ApplyingSendsThisUsersValueAndTheServerCommitsIt)
{
    show();
    QWidget* retained = card();
    ASSERT_TRUE(retained);
    auto* apply = retained->findChild<QPushButton*>(QStringLiteral("apply"));
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_TRUE(spinUntil([&] { return editor.x() == 2 && !card(); }));
    // The owner's copy hears of it from the server.
    EXPECT_TRUE(spinUntil([&] { return owner.x() == 2; }));
    EXPECT_TRUE(spinUntil([&] { return editor.settled() && editor.live->canHandoff(); }));
    // A fresh reader of the document gets the applied value from the server.
    Member later = join(ownerToken);
    ASSERT_TRUE(later.live);
    EXPECT_EQ(later.x(), 2);
    later.live->stop();
}
