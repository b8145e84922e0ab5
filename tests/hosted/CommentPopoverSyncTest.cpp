// The comment popover on real live connections to the test server: one account posts a
// comment and replies to it, notifying the other, from one popover; the other account's
// store gets both, with the reply unread until its own popover opens.
#include "CommentDevice.h"
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "collaboration/CommentStore.h"
#include "collaboration/CommentThreadView.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "server/Storage.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::spinUntil;

namespace {

using Device = hosted_test::CommentDevice;

void post(collaboration::CommentThreadView& view, const QString& text)
{
    view.findChild<QPlainTextEdit*>(QStringLiteral("commentText"))->setPlainText(text);
    view.findChild<QPushButton*>(QStringLiteral("commentSend"))->click();
}

} // namespace

TEST(CommentPopoverSync, APostAndANotifyingReplyReachTheOtherAccountUnreadUntilOpened)
{
    auto keys = std::make_shared<MemoryStore>();
    CollaborationKeys::useStore(keys);
    const QString ownerToken = hosted_test::server().signIn(QStringLiteral("Ana"));
    const QString reviewerToken = hosted_test::server().signIn(QStringLiteral("Ben & Co"));
    const QString document = hosted_test::server().createDocument(
        ownerToken, {{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("order"), 0},
                                                        {QStringLiteral("width"), 420},
                                                        {QStringLiteral("height"), 594}}}});
    auto storage = hosted_test::server().storage();
    ASSERT_TRUE(storage);
    const QString reviewerID = hosted_test::server().userId(reviewerToken);
    ASSERT_TRUE(storage->grant(document, reviewerID, QStringLiteral("commenter")));
    // Each account under a base of its own, so that one credential store holds both.
    QString reviewerBase = hosted_test::server().base();
    reviewerBase.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    keys->items[hosted_test::server().base() + QStringLiteral("session")] = ownerToken.toUtf8();
    keys->items[reviewerBase + QStringLiteral("session")] = reviewerToken.toUtf8();
    Device owner(hosted_test::server().base(), document, QStringLiteral("ana"));
    Device reviewer(reviewerBase, document, QStringLiteral("ben"));
    ASSERT_TRUE(spinUntil([&] { return owner.live->ready() && !owner.comments->userID().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return reviewer.live->ready() && !reviewer.comments->userID().isEmpty(); }));

    // The owner writes a new comment at a point of the page, then replies in the same
    // popover, notifying the reviewer.
    const CommentAnchor anchor{QStringLiteral("p1"), 40, 60, std::nullopt, std::nullopt, std::nullopt};
    owner.comments->place(anchor);
    collaboration::CommentThreadView view(*owner.comments, std::nullopt, anchor);
    view.show();
    auto* notify = view.findChild<QComboBox*>(QStringLiteral("commentNotify"));
    ASSERT_TRUE(spinUntil([&] { return notify->count() == 2; })) << "the members arrive";
    EXPECT_EQ(notify->itemText(1), QStringLiteral("@Ben & Co"));
    post(view, QStringLiteral("Move the title up."));
    ASSERT_TRUE(spinUntil([&] { return !owner.comments->busy() && owner.comments->activeID() != u"new"; }));
    ASSERT_TRUE(owner.comments->error().isEmpty()) << owner.comments->error().toStdString();
    const QString id = view.threadKey();
    ASSERT_NE(id, QStringLiteral("new"));
    EXPECT_EQ(owner.comments->activeID(), id);
    EXPECT_FALSE(owner.comments->draftAnchor().has_value());

    notify->setCurrentIndex(1);
    post(view, QStringLiteral("Ben, can you check?"));
    ASSERT_TRUE(spinUntil([&] { return !owner.comments->busy(); }));
    ASSERT_TRUE(owner.comments->error().isEmpty()) << owner.comments->error().toStdString();
    EXPECT_EQ(view.messages()->count(), 2);

    // The reviewer's store has both, the reply addressed to them and unread.
    ASSERT_TRUE(spinUntil([&] { return reviewer.thread(id) && reviewer.thread(id)->messages.size() == 2; }));
    const CommentThread arrived = *reviewer.thread(id);
    EXPECT_EQ(arrived.messages[0].body, QStringLiteral("Move the title up."));
    ASSERT_TRUE(arrived.messages[1].recipient.has_value());
    EXPECT_EQ(arrived.messages[1].recipient->id, reviewerID);
    EXPECT_DOUBLE_EQ(arrived.anchor.x, 40);
    EXPECT_TRUE(reviewer.comments->unread(arrived));

    // Opening it there reads it, and the server keeps the mark for the next snapshot.
    collaboration::CommentThreadView theirs(*reviewer.comments, id, std::nullopt);
    theirs.show();
    EXPECT_FALSE(reviewer.comments->unread(*reviewer.thread(id)));
    EXPECT_EQ(theirs.messages()->count(), 2);
    ASSERT_TRUE(spinUntil([&] {
        const auto marks = storage->commentReads(document, reviewerID);
        return marks && marks->value(id).toInteger() == arrived.version;
    }));
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}
