/*
 * Feeds a CommentStore JSON frames made by small helpers and compares the threads, read marks,
 * rights and local pins it then reports. Whole frames enter through snapshot and single threads
 * through receive, while markRead, move and perform send requests. Those go to FakeServer, whose
 * coroutine answers after a short timer. State is therefore checked twice: directly after the
 * call, while the request is in flight, and again once waitFor has run the event loop.
 */
#include "collaboration/CommentStore.h"

#include "core/BrevantError.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using brevant::BrevantError;
using brevant::CommentAnchor;
using brevant::CommentThread;
using brevant::collaboration::CommentStore;

namespace {

// The id doubles as the name, so one string is enough to tell people apart in a test.
QJsonObject author(const QString& id) { return {{QStringLiteral("id"), id}, {QStringLiteral("name"), id}}; }

// A message; version 0 leaves it unnumbered.
QJsonObject message(const QString& from, qint64 version = 0, const QString& to = {}, bool deleted = false)
{
    // The id comes from the version: version 2 gives "m2", and each unnumbered message is "m0", so
    // two of those in one thread would share an id.
    QJsonObject object{{QStringLiteral("id"), QStringLiteral("m%1").arg(version)},
                       {QStringLiteral("author"), author(from)},
                       {QStringLiteral("body"), QStringLiteral("text")},
                       {QStringLiteral("created"), 1}};
    // The optional keys are left out, not written as zero, empty or false, so that the store meets
    // a frame in which they are missing.
    if (version)
        object.insert(QStringLiteral("version"), version);
    if (!to.isEmpty())
        object.insert(QStringLiteral("recipient"), author(to));
    if (deleted)
        object.insert(QStringLiteral("deleted"), true);
    return object;
}

// The version here is the thread's own and is independent of the numbers on its messages. The
// updated time simply repeats the created one.
QJsonObject thread(const QString& id, qint64 version, double created = 1, const QString& by = QStringLiteral("them"),
                   QJsonArray messages = {}, bool resolved = false)
{
    // An empty list is filled with one message by the thread's author, numbered 1, so this helper
    // cannot build a thread without messages.
    if (messages.isEmpty())
        messages.append(message(by, 1));
    return {{QStringLiteral("id"), id},
            {QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p")},
                                                   {QStringLiteral("x"), 1},
                                                   {QStringLiteral("y"), 2}}},
            {QStringLiteral("author"), author(by)},
            {QStringLiteral("created"), created},
            {QStringLiteral("updated"), created},
            {QStringLiteral("version"), version},
            {QStringLiteral("resolved"), resolved},
            {QStringLiteral("messages"), messages}};
}

// The signed-in user is "me" in each frame built here. Members and read marks are absent until a
// test inserts them, which matters because a missing member list leaves the earlier one in place.
QJsonObject snapshot(const QString& role, const QJsonArray& comments = {}, bool canComment = true)
{
    return {{QStringLiteral("type"), QStringLiteral("snapshot")},
            {QStringLiteral("role"), role},
            {QStringLiteral("commentUserID"), QStringLiteral("me")},
            {QStringLiteral("canComment"), canComment},
            {QStringLiteral("comments"), comments}};
}

QStringList ids(const CommentStore& store)
{
    QStringList list;
    for (const CommentThread& each : store.threads())
        list.append(each.id);
    return list;
}

// Requests as a fake server answers them: recorded, then answered after a short wait
// with the reply given, or failed with the sentence given.
struct FakeServer {
    struct Sent {
        QString path, method;
        std::optional<QJsonObject> body;
    };
    // Filled at the moment the store calls the request function, before any waiting, so a test can
    // look at it without running the event loop.
    QList<Sent> sent;
    // The reply and the failure are read when the wait ends, not when the request is sent, so a
    // change made in between also reaches a request already in flight.
    QJsonObject reply;
    QString failure;
    int finished = 0;

    // The function returned holds a plain pointer to this server, which must therefore stay at its
    // address and outlive each request made through it.
    CommentStore::Request request()
    {
        return [this](QString path, QString method, std::optional<QJsonObject> body) {
            sent.append({path, method, body});
            return answer(this);
        };
    }
    // A static coroutine that takes the server as a parameter keeps the pointer in its own frame.
    // Were the capturing lambda itself the coroutine, its captures would be gone once the lambda
    // object was destroyed.
    static QCoro::Task<QJsonObject> answer(FakeServer* server)
    {
        // The pause leaves a window in which a test can see the request unanswered, and act during
        // it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Counted before the reply or the exception is handed over, and so for failed requests
        // too. The waiting loop looks at the count after the timer event has run, by which time
        // the store has handled the outcome.
        ++server->finished;
        if (!server->failure.isEmpty())
            throw BrevantError(server->failure);
        co_return server->reply;
    }
    // The count is a total over the server's life, not per call: after a first request the next
    // one is awaited with 2. Gives false if it is not reached within two seconds.
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return finished >= count; }, 2000);
    }
};

} // namespace

TEST(CommentStore, ASnapshotKeepsTheThreadsThatDecodeInOrder)
{
    CommentStore store;
    QJsonObject broken = thread(QStringLiteral("b"), 1);
    broken.remove(QStringLiteral("version"));
    // The entry without a version and the bare 7 are dropped without costing their neighbours.
    // Since z is created at 5 and a at 1, a sort by creation would have put a first.
    store.snapshot(snapshot(QStringLiteral("editor"),
                            {thread(QStringLiteral("z"), 1, 5), broken, 7, thread(QStringLiteral("a"), 1, 1)}));
    // The server's order, not re-sorted.
    EXPECT_EQ(ids(store), (QStringList{QStringLiteral("z"), QStringLiteral("a")}));
    EXPECT_EQ(store.role(), QStringLiteral("editor"));
    EXPECT_EQ(store.userID(), QStringLiteral("me"));
}

// An id given twice is one thread, the newer version in the first one's place, so a later
// frame cannot reorder the list into showing the older one.
TEST(CommentStore, ASnapshotKeepsOneThreadForAnIdGivenTwice)
{
    CommentStore store;
    // Version 3 of t takes over the first slot from version 2, and the later version 1 is ignored.
    // Had version 3 been kept where it stood, the order would be u, t.
    store.snapshot(
        snapshot(QStringLiteral("editor"), {thread(QStringLiteral("t"), 2, 10), thread(QStringLiteral("u"), 1, 7),
                                            thread(QStringLiteral("t"), 3, 5), thread(QStringLiteral("t"), 1, 1)}));
    EXPECT_EQ(ids(store), (QStringList{QStringLiteral("t"), QStringLiteral("u")}));
    EXPECT_EQ(store.threads().first().version, 3);
}

TEST(CommentStore, MembersReadsAndTheRightFollowEachSnapshot)
{
    CommentStore store;
    QJsonObject first = snapshot(QStringLiteral("commenter"));
    first.insert(QStringLiteral("members"), QJsonArray{author(QStringLiteral("me")), author(QStringLiteral("ann"))});
    first.insert(QStringLiteral("commentReads"), QJsonObject{{QStringLiteral("t"), 2}, {QStringLiteral("u"), 1}});
    store.snapshot(first);
    // The frame names me and ann. The user's own entry is left out, so one member remains.
    ASSERT_EQ(store.members().size(), 1);
    EXPECT_EQ(store.members()[0].id, QStringLiteral("ann"));
    // Placing is switched on here so that the next snapshot, which withdraws the right to comment,
    // can be seen to end it.
    store.start();
    EXPECT_TRUE(store.placing());

    // Without members the old ones stay; the reads are replaced, not merged.
    QJsonObject second = snapshot(QStringLiteral("viewer"), {}, false);
    second.insert(QStringLiteral("commentReads"), QJsonObject{{QStringLiteral("u"), 3}});
    store.snapshot(second);
    EXPECT_EQ(store.members().size(), 1);
    EXPECT_EQ(store.reads(), (QHash<QString, qint64>{{QStringLiteral("u"), 3}}));
    EXPECT_FALSE(store.placing());
    EXPECT_FALSE(store.canComment());
    // A mark of another kind leaves no marks at all.
    QJsonObject third = snapshot(QStringLiteral("viewer"));
    // 2.5 is a number but not a whole version. The mark of 3 held for u since the previous frame
    // goes as well.
    third.insert(QStringLiteral("commentReads"), QJsonObject{{QStringLiteral("u"), 2.5}});
    store.snapshot(third);
    EXPECT_TRUE(store.reads().isEmpty());
}

TEST(CommentStore, OnlyANewerVersionReplacesAThreadAndTheListIsSortedByCreatedThenId)
{
    CommentStore store;
    store.snapshot(snapshot(QStringLiteral("editor"), {thread(QStringLiteral("c"), 2, 5)}));
    // The spy is attached after the snapshot, so its count covers received threads alone.
    QSignalSpy changed(&store, &CommentStore::changed);
    // An equal version is as stale as a lower one. Had either frame been taken, created would now
    // be 1, and a signal would have been counted.
    store.receive(thread(QStringLiteral("c"), 2, 1));
    store.receive(thread(QStringLiteral("c"), 1, 1));
    EXPECT_EQ(store.threads()[0].created, 5);
    EXPECT_EQ(changed.count(), 0);
    // b and a share the created time 3, so their ids decide between them. Version 3 of c moves its
    // created time from 5 to 1, which brings it to the front: c, a, b.
    store.receive(thread(QStringLiteral("b"), 1, 3));
    store.receive(thread(QStringLiteral("a"), 1, 3));
    store.receive(thread(QStringLiteral("c"), 3, 1));
    EXPECT_EQ(ids(store), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(store.threads()[0].version, 3);
    // A record with nothing but an id does not decode, so no thread d is added.
    store.receive(QJsonObject{{QStringLiteral("id"), QStringLiteral("d")}});
    EXPECT_EQ(store.threads().size(), 3);
}

TEST(CommentStore, CanManageByRoleAndAuthorship)
{
    // The right to comment is a condition before role or authorship: an owner without it cannot
    // manage even their own thread. With it, owners and editors manage other people's threads, and
    // a commenter just the ones they wrote.
    const struct {
        const char* role;
        bool canComment;
        const char* thread;
        bool expected;
    } cases[] = {
        {"owner", true, "theirs", true},      {"editor", true, "theirs", true},      {"commenter", true, "mine", true},
        {"commenter", true, "theirs", false}, {"commenter", true, "missing", false}, {"owner", false, "mine", false},
        {"viewer", false, "mine", false},
    };
    for (const auto& c : cases) {
        CommentStore store;
        store.snapshot(snapshot(QLatin1String(c.role),
                                {thread(QStringLiteral("mine"), 1, 1, QStringLiteral("me")),
                                 thread(QStringLiteral("theirs"), 1, 1, QStringLiteral("them"))},
                                c.canComment));
        EXPECT_EQ(store.canManage(QLatin1String(c.thread)), c.expected) << c.role << " " << c.thread;
    }
}

TEST(CommentStore, UnreadCountsOnlyWhatConcernsTheUserAboveTheMark)
{
    const QString me = QStringLiteral("me");
    const QString them = QStringLiteral("them");
    // A message concerns the user when it is addressed to them or follows one they wrote, and it
    // counts while its number is above the mark. The unnumbered message, third in its thread,
    // behaves as number 3: above a mark of 2 but not above 3. Removed messages and resolved
    // threads do not count.
    const struct {
        const char* what;
        QJsonArray messages;
        qint64 mark; // -1: no mark
        bool resolved;
        bool expected;
    } cases[] = {
        {"others only, to nobody", {message(them, 1), message(them, 2)}, -1, false, false},
        {"addressed to me", {message(them, 1, me)}, -1, false, true},
        {"addressed to me and read", {message(them, 1, me)}, 1, false, false},
        {"after I wrote", {message(me, 1), message(them, 2)}, 1, false, true},
        {"before I wrote only", {message(them, 1), message(me, 2)}, 0, false, false},
        {"unnumbered third above mark 2", {message(me, 1), message(them, 2), message(them)}, 2, false, true},
        {"unnumbered third at mark 3", {message(me, 1), message(them, 2), message(them)}, 3, false, false},
        {"deleted message to me", {message(them, 1, me, true)}, -1, false, false},
        {"resolved", {message(them, 1, me)}, -1, true, false},
    };
    for (const auto& c : cases) {
        CommentStore store;
        QJsonObject frame =
            snapshot(QStringLiteral("commenter"), {thread(QStringLiteral("t"), 3, 1, them, c.messages, c.resolved)});
        // A mark of 0 is written into the frame as a real entry, and -1 leaves the key out, so
        // both forms of having read nothing are covered.
        if (c.mark >= 0)
            frame.insert(QStringLiteral("commentReads"), QJsonObject{{QStringLiteral("t"), c.mark}});
        store.snapshot(frame);
        EXPECT_EQ(store.unread(store.threads()[0]), c.expected) << c.what;
    }
}

TEST(CommentStore, AFailedReadMarkIsRolledBackOnlyWhileUnchanged)
{
    const QJsonArray toMe{message(QStringLiteral("them"), 1, QStringLiteral("me"))};
    // The same failure is run twice, with and without a higher mark arriving while the request is
    // in flight.
    for (const bool raisedMeanwhile : {false, true}) {
        CommentStore store;
        FakeServer server;
        server.failure = QStringLiteral("Connection failed.");
        store.setRequest(server.request());
        QJsonObject frame =
            snapshot(QStringLiteral("commenter"), {thread(QStringLiteral("t"), 4, 1, QStringLiteral("them"), toMe)});
        store.snapshot(frame);
        // The mark goes up at once to the thread's version, 4, and not to the message's number, 1.
        // The server's answer comes later.
        store.markRead(store.threads()[0]);
        EXPECT_EQ(store.reads().value(QStringLiteral("t")), 4);
        ASSERT_EQ(server.sent.size(), 1);
        EXPECT_EQ(server.sent[0].path, QStringLiteral("comments/read"));
        EXPECT_EQ(*server.sent[0].body,
                  (QJsonObject{{QStringLiteral("id"), QStringLiteral("t")}, {QStringLiteral("version"), 4}}));
        // The mark is now 6, no longer the 4 this request set, so undoing the request must leave
        // it alone. In the other run the entry disappears altogether instead of staying as 0.
        if (raisedMeanwhile)
            store.raiseRead(QStringLiteral("t"), 6);
        ASSERT_TRUE(server.waitFor(1));
        if (raisedMeanwhile)
            EXPECT_EQ(store.reads().value(QStringLiteral("t")), 6);
        else
            EXPECT_FALSE(store.reads().contains(QStringLiteral("t")));
        // Nothing is sent for a thread that is not unread.
        store.raiseRead(QStringLiteral("t"), 9);
        store.markRead(store.threads()[0]);
        EXPECT_EQ(server.sent.size(), 1);
    }
}

TEST(CommentStore, RaisedReadMarksOnlyRise)
{
    CommentStore store;
    // 0 does not rise above a mark that is absent, so no entry is made for it.
    store.raiseRead(QStringLiteral("t"), 0);
    EXPECT_FALSE(store.reads().contains(QStringLiteral("t")));
    store.raiseRead(QStringLiteral("t"), 3);
    store.raiseRead(QStringLiteral("t"), 2);
    EXPECT_EQ(store.reads().value(QStringLiteral("t")), 3);
}

TEST(CommentStore, AMoveIsSavedFailedOrRefused)
{
    const CommentAnchor to{QStringLiteral("p"), 7, 8, {}, {}, {}};
    CommentStore store;
    FakeServer server;
    store.setRequest(server.request());
    // The space and the slash in this id would break the path if sent as they are. Encoded, "a
    // b/.." becomes the single segment a%20b%2F.. and the dots are left alone.
    store.snapshot(snapshot(QStringLiteral("commenter"), {thread(QStringLiteral("a b/.."), 1, 1, QStringLiteral("me")),
                                                          thread(QStringLiteral("theirs"), 1, 2)}));
    // Saved: the pin stays while saving, then the server's thread holds it.
    QJsonObject moved = thread(QStringLiteral("a b/.."), 2, 1, QStringLiteral("me"));
    // The reply carries the new anchor under version 2, above the 1 held, so it counts as newer.
    moved.insert(QStringLiteral("anchor"), *to.toJson());
    server.reply = {{QStringLiteral("thread"), moved}};
    store.move(QStringLiteral("a b/.."), to);
    EXPECT_EQ(store.movedAnchors().value(QStringLiteral("a b/..")), to);
    EXPECT_EQ(server.sent[0].path, QStringLiteral("comments/a%20b%2F.."));
    EXPECT_EQ(server.sent[0].method, QStringLiteral("PATCH"));
    // A second move while saving is refused and drops the local pin.
    store.move(QStringLiteral("a b/.."), to);
    EXPECT_EQ(server.sent.size(), 1);
    EXPECT_TRUE(store.movedAnchors().isEmpty());
    ASSERT_TRUE(server.waitFor(1));
    // The refused second move dropped the local pin but did not stop the first request, whose
    // reply still brings the new position.
    EXPECT_EQ(store.threads()[0].anchor, to);
    // The id has to leave this set once the save ends, or the next move of the same thread would
    // be refused.
    EXPECT_TRUE(store.savingMoves().isEmpty());

    // Failed: the pin goes back, the thread opens with the sentence.
    server.failure = QStringLiteral("The server is away.");
    store.move(QStringLiteral("a b/.."), CommentAnchor{QStringLiteral("p"), 1, 1, {}, {}, {}});
    ASSERT_TRUE(server.waitFor(2));
    EXPECT_EQ(store.error(), QStringLiteral("Couldn’t move comment. The server is away."));
    EXPECT_EQ(store.activeID(), QStringLiteral("a b/.."));
    EXPECT_TRUE(store.movedAnchors().isEmpty());
    EXPECT_EQ(store.threads()[0].anchor, to);

    // Refused: another's thread, for a commenter.
    store.move(QStringLiteral("theirs"), to);
    // The count stays at 2 because the right to manage the thread is checked before anything is
    // sent.
    EXPECT_EQ(server.sent.size(), 2);
    EXPECT_TRUE(store.movedAnchors().isEmpty());
}

TEST(CommentStore, PerformRunsOneRequestAtATime)
{
    CommentStore store;
    FakeServer server;
    store.setRequest(server.request());
    store.snapshot(snapshot(QStringLiteral("editor")));
    server.reply = {{QStringLiteral("thread"), thread(QStringLiteral("n"), 1)}};
    int done = 0;
    store.perform(QStringLiteral("comments"), QStringLiteral("POST"), QJsonObject(),
                  [&](const QJsonObject&) { ++done; });
    EXPECT_TRUE(store.busy());
    // The call made while busy is neither sent nor queued, and its callback does not run: one
    // request goes out and done ends at 1.
    store.perform(QStringLiteral("comments"), QStringLiteral("POST"), QJsonObject(),
                  [&](const QJsonObject&) { ++done; });
    EXPECT_EQ(server.sent.size(), 1);
    ASSERT_TRUE(server.waitFor(1));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(store.busy());
    // The callback ignores the reply, so it is perform itself that puts the returned thread into
    // the store.
    EXPECT_EQ(ids(store), QStringList{QStringLiteral("n")});

    server.failure = QStringLiteral("Write something before sending the comment.");
    store.perform(QStringLiteral("comments"), QStringLiteral("POST"), QJsonObject(),
                  [&](const QJsonObject&) { ++done; });
    ASSERT_TRUE(server.waitFor(2));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(store.busy());
    // The server's sentence is kept as it came, whereas a failed move puts its own words in front.
    // The callback is skipped on failure.
    EXPECT_EQ(store.error(), server.failure);
}

TEST(CommentStore, PlacingNeedsTheRightAndShowsThePins)
{
    CommentStore store;
    store.start();
    EXPECT_FALSE(store.placing());
    store.snapshot(snapshot(QStringLiteral("commenter")));
    // Hidden pins and an active id give start something to undo.
    store.setShowPins(false);
    store.setActiveID(QStringLiteral("x"));
    store.start();
    EXPECT_TRUE(store.placing());
    EXPECT_TRUE(store.showPins());
    EXPECT_FALSE(store.activeID());
    const CommentAnchor at{QStringLiteral("p"), 1, 2, {}, {}, {}};
    store.place(at);
    // "new" stands as the active id for a draft that has no thread yet. The store holds no threads
    // here, so hasPins is true on account of the draft alone.
    EXPECT_EQ(store.activeID(), QStringLiteral("new"));
    EXPECT_EQ(store.draftAnchor(), at);
    EXPECT_TRUE(store.hasPins());
    store.stopPlacing();
    EXPECT_FALSE(store.placing() || store.activeID() || store.draftAnchor());
}

TEST(CommentStore, ASnapshotTakenWithItsTextHoldsWhatTheParsedFrameGives)
{
    const QByteArray thread1 = R"({"id":"t1","anchor":{"page":"p","x":1,"y":2},"author":{"id":"me","name":"Me"},
        "created":1,"updated":1,"version":1,"resolved":false,"messages":[]})";
    const QByteArray thread2 = R"({"id":"t2","anchor":{"page":"p","x":1,"y":2},"author":{"id":"u","name":"U"},
        "created":2,"updated":2,"version":4,"resolved":true,"messages":[]})";
    // The replacement works in place, so it is made on a copy and thread1 keeps version 1.
    const QByteArray newer = QByteArray(thread1).replace("\"version\":1", "\"version\":5");
    const QByteArray head = R"({"type":"snapshot","role":"editor","commentUserID":"me","canComment":true,)";
    // Each frame is a case where reading the comments from the text could part from the parsed
    // object: an entry that is no thread, an id given twice, a repeated key, a key written with an
    // escape, an object in place of the list, an empty list, no list at all, and loose spacing
    // with another key order.
    const QByteArray frames[] = {
        head + R"("comments":[)" + thread1 + "," + thread2 + "]}",
        head + R"("comments":[)" + thread1 + ",4," + newer + "," + thread2 + R"(],"commentReads":{"t1":1}})",
        head + R"("comments":[)" + thread1 + R"(],"comments":[)" + thread2 + "]}",
        head + R"("comments":[)" + thread1 + R"(],"c\u006fmments":[)" + thread2 + "]}",
        head + R"("comments":{"t1":1}})",
        head + R"("comments":[]})",
        head + R"("other":[)" + thread1 + "]}",
        R"( { "comments" : [ )" + thread2 + R"( ] , "role" : "viewer" } )",
    };
    for (const QByteArray& text : frames) {
        const QJsonObject frame = QJsonDocument::fromJson(text).object();
        // Text that is not valid JSON would parse to an empty object, and the two stores could
        // then agree without testing anything.
        ASSERT_FALSE(frame.isEmpty()) << text.constData();
        CommentStore parsed;
        parsed.snapshot(frame);
        CommentStore read;
        read.snapshot(frame, text);
        EXPECT_EQ(read.threads(), parsed.threads()) << text.constData();
        EXPECT_EQ(read.reads(), parsed.reads()) << text.constData();
        EXPECT_EQ(read.role(), parsed.role()) << text.constData();
        EXPECT_EQ(read.canComment(), parsed.canComment()) << text.constData();
    }
}
