// Comment stores of documents opened through real live connections on the test server:
// what one account posts reaches the other's store through its "comment" frame, a
// reply comes back the same way, and a read mark raised on one device reaches the same
// account's other device. Each account reaches the server under a base of its own, so
// that one credential store holds a token for each.
#include "CommentDevice.h"
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "collaboration/CommentStore.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "server/Storage.h"

#include <QJsonArray>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brevant;

using hosted_test::spinUntil;

namespace {

using Device = hosted_test::CommentDevice;

QJsonObject newThread(const QString& text)
{
    return {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("body"), text},
            {QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p1")},
                                                   {QStringLiteral("x"), 40},
                                                   {QStringLiteral("y"), 60}}}};
}

class CommentSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(keys);
        ownerToken = hosted_test::server().signIn(QStringLiteral("Ana"));
        reviewerToken = hosted_test::server().signIn(QStringLiteral("Ben"));
        document = hosted_test::server().createDocument(
            ownerToken, {{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                            {QStringLiteral("order"), 0},
                                                            {QStringLiteral("width"), 420},
                                                            {QStringLiteral("height"), 594}}}});
        auto storage = hosted_test::server().storage();
        ASSERT_TRUE(storage);
        ASSERT_TRUE(storage->grant(document, hosted_test::server().userId(reviewerToken), QStringLiteral("commenter")));
        // The owner's second device signs in on its own: a session of its own.
        ownerSecondToken =
            storage->createSession(hosted_test::server().userId(ownerToken), QStringLiteral("Second device"));
        ASSERT_FALSE(ownerSecondToken.isEmpty());
        reviewerBase = hosted_test::server().base();
        reviewerBase.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        ASSERT_NE(reviewerBase, hosted_test::server().base());
    }
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    // A device signed in with the token under the base; it waits for the first snapshot.
    std::unique_ptr<Device> join(const QString& base, const QString& token, const QString& cacheAccount)
    {
        keys->items[base + QStringLiteral("session")] = token.toUtf8();
        auto device = std::make_unique<Device>(base, document, cacheAccount);
        EXPECT_TRUE(spinUntil([&] { return device->joined(); }));
        return device;
    }

    // The store's reply to a request it performs, or none when it failed.
    std::optional<QJsonObject> perform(Device& device, const QString& path, const QJsonObject& body)
    {
        std::optional<QJsonObject> reply;
        device.comments->perform(path, QStringLiteral("POST"), body, [&](const QJsonObject& got) { reply = got; });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value() || !device.comments->busy(); }));
        EXPECT_TRUE(device.comments->error().isEmpty()) << device.comments->error().toStdString();
        return reply;
    }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString ownerToken, ownerSecondToken, reviewerToken, document, reviewerBase;
};

} // namespace

TEST_F(CommentSync, AThreadAReplyAndAReadMarkTravelBetweenAccountsAndDevices)
{
    // The owner's second device first, so that the first device's token is the one in
    // place while it makes its requests.
    auto ownerSecond = join(hosted_test::server().base(), ownerSecondToken, QStringLiteral("ana-second"));
    auto owner = join(hosted_test::server().base(), ownerToken, QStringLiteral("ana"));
    auto reviewer = join(reviewerBase, reviewerToken, QStringLiteral("ben"));
    ASSERT_TRUE(owner->joined() && ownerSecond->joined() && reviewer->joined());
    EXPECT_TRUE(owner->comments->canComment());
    EXPECT_TRUE(reviewer->comments->canComment());
    EXPECT_EQ(reviewer->comments->role(), QStringLiteral("commenter"));
    EXPECT_NE(owner->comments->userID(), reviewer->comments->userID());
    EXPECT_EQ(owner->comments->userID(), ownerSecond->comments->userID());

    // Posted through one account's store, the thread arrives in the other's.
    const auto posted = perform(*owner, QStringLiteral("comments"), newThread(QStringLiteral("Move the title up.")));
    ASSERT_TRUE(posted);
    const QString id = posted->value(QStringLiteral("thread")).toObject().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return reviewer->thread(id) != nullptr; }));
    ASSERT_EQ(reviewer->thread(id)->messages.size(), 1);
    EXPECT_EQ(reviewer->thread(id)->messages.first().body, QStringLiteral("Move the title up."));
    EXPECT_EQ(reviewer->thread(id)->author.id, owner->comments->userID());
    EXPECT_FALSE(reviewer->comments->unread(*reviewer->thread(id))) << "nobody wrote to the reviewer";

    // The reply flows back, and the owner, who wrote first, has something unread.
    ASSERT_TRUE(perform(*reviewer, QStringLiteral("comments/") + id + QStringLiteral("/messages"),
                        {{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                         {QStringLiteral("body"), QStringLiteral("Done.")}}));
    ASSERT_TRUE(spinUntil([&] { return owner->thread(id) && owner->thread(id)->messages.size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return ownerSecond->thread(id) && ownerSecond->thread(id)->version == 2; }));
    const CommentThread replied = *owner->thread(id);
    EXPECT_EQ(replied.version, 2);
    EXPECT_EQ(replied.messages.last().author.id, reviewer->comments->userID());
    EXPECT_TRUE(owner->comments->unread(replied));
    EXPECT_TRUE(ownerSecond->comments->unread(*ownerSecond->thread(id)));

    // Read on one device, read on the other; the reviewer's marks are its own.
    owner->comments->markRead(replied);
    EXPECT_EQ(owner->comments->reads().value(id), 2) << "the mark is set at once";
    ASSERT_TRUE(spinUntil([&] { return ownerSecond->comments->reads().value(id) == 2; }));
    EXPECT_FALSE(ownerSecond->comments->unread(*ownerSecond->thread(id)));
    EXPECT_TRUE(owner->comments->error().isEmpty());
    EXPECT_FALSE(reviewer->comments->reads().contains(id));

    // A device that joins later finds the thread and the account's mark in its snapshot.
    auto later = join(hosted_test::server().base(), ownerToken, QStringLiteral("ana-later"));
    ASSERT_NE(later->thread(id), nullptr);
    EXPECT_EQ(later->thread(id)->version, 2);
    EXPECT_EQ(later->comments->reads().value(id), 2);
}

// A snapshot large enough to be read on the worker and taken in steps still hands its
// threads to the store.
TEST_F(CommentSync, ALargeSnapshotReachesTheStore)
{
    const int threads = 300;
    const QString author = hosted_test::server().userId(ownerToken);
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                                           "i < %1) ");
    ASSERT_TRUE(hosted_test::server().query(
        QStringLiteral("INSERT INTO comment_threads (document_id, id, anchor, author_id, "
                       "created, updated, version, resolved, request_id) ")
        + numbers.arg(threads)
        + QStringLiteral("SELECT '%1', 't' || (1000 + i), '{\"page\":\"p1\",\"x\":10,\"y\":20}', "
                         "'%2', i, i, 10, 0, 'r' || i FROM n")
              .arg(document, author)));
    ASSERT_TRUE(hosted_test::server().query(
        QStringLiteral("INSERT INTO comment_messages (document_id, thread_id, id, position, "
                       "author_id, body, body_bytes, created, edited, deleted, recipient_id, "
                       "version, request_id) ")
        + numbers.arg(threads * 10)
        + QStringLiteral("SELECT '%1', 't' || (1000 + (i - 1) / 10 + 1), 'm' || i, "
                         "(i - 1) % 10, '%2', 'A remark of some forty characters or so.', 40, "
                         "i, 0, 0, '', (i - 1) % 10 + 1, 'q' || i FROM n")
              .arg(document, author)));

    auto reviewer = join(reviewerBase, reviewerToken, QStringLiteral("ben"));
    ASSERT_TRUE(reviewer->joined());
    ASSERT_EQ(reviewer->comments->threads().size(), threads);
    EXPECT_EQ(reviewer->comments->threads().first().id, QStringLiteral("t1001"));
    EXPECT_EQ(reviewer->comments->threads().last().messages.size(), 10);
    EXPECT_EQ(reviewer->comments->threads().last().messages.last().version, 10);
}
