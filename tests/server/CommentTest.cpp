// The comment routes and frames against the real server: rights on every route,
// repeated requests, bounds, bad input, and what reaches which socket.
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// A random UUID in its 36-character form without braces. The routes refuse an id of any other
// shape with 400, so test ids are made here and not typed by hand.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Holds only the three keys that a good anchor needs here. Optional ones such as u and node are
// added by the test that wants them.
QJsonObject anchor(double x = 10, double y = 20)
{
    return {{QStringLiteral("page"), QStringLiteral("page-1")}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

// Each call draws a new request id, so two calls are two separate requests. To repeat a request,
// keep the returned object and send it twice.
QJsonObject threadBody(const QString& text, const QJsonObject& where = anchor())
{
    return {{QStringLiteral("id"), newId()}, {QStringLiteral("body"), text}, {QStringLiteral("anchor"), where}};
}

// On a refused request the key is missing and Qt gives an empty object, so later lookups yield
// empty values. Check the status first where that could hide a failure.
QJsonObject thread(const HttpReply& reply) { return reply.body.value(QStringLiteral("thread")).toObject(); }

QJsonArray messages(const QJsonObject& thread) { return thread.value(QStringLiteral("messages")).toArray(); }

// GoogleTest builds a new fixture for each test, so every test has its own server process,
// accounts and document, and may fill or edit the store freely.
class Comments : public ::testing::Test {
protected:
    // A failed ASSERT in here also skips the test body, so the tests can take the server, the
    // tokens and the document for granted.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Owner"));
        editor = server.signIn(QStringLiteral("Editor"));
        commenter = server.signIn(QStringLiteral("Commenter"));
        other = server.signIn(QStringLiteral("Other"));
        viewer = server.signIn(QStringLiteral("Viewer"));
        stranger = server.signIn(QStringLiteral("Stranger"));
        doc = server.createDocument(owner);
        // Roles are written straight to the store, so these tests do not depend on the routes that
        // hand out rights. The owner needs no grant after createDocument, and the stranger is left
        // without one on purpose.
        auto storage = server.storage();
        ASSERT_TRUE(storage);
        // Two accounts are commenters so that a test can tell the author of a thread from someone
        // who merely has the same role.
        for (const auto& [token, role] :
             {std::pair{editor, QStringLiteral("editor")}, std::pair{commenter, QStringLiteral("commenter")},
              std::pair{other, QStringLiteral("commenter")}, std::pair{viewer, QStringLiteral("viewer")}})
            ASSERT_TRUE(storage->grant(doc, server.userId(token), role));
    }

    // Both parts go in with a single arg call, which does not scan inserted text again. Escapes in
    // rest such as %3F or %2F therefore reach the server unchanged and are not taken for place
    // markers.
    QString path(const QString& rest) const { return QStringLiteral("documents/%1/%2").arg(doc, rest); }

    // An empty token stands for a caller who is signed out.
    HttpReply call(const QByteArray& method, const QString& rest, const QString& token, const QJsonObject& body = {})
    {
        return server.api(method, path(rest), token, body);
    }

    // A new thread of the commenter's, its id and its first message's id.
    std::pair<QString, QString> postThread(const QString& token)
    {
        // The thread belongs to whoever owns the token, so that account needs a role that may
        // comment; a viewer would get 403.
        const HttpReply reply = call("POST", QStringLiteral("comments"), token, threadBody(QStringLiteral("Look")));
        // EXPECT and not ASSERT, because ASSERT can only return from a void function. After a
        // failure both returned ids are empty and the caller goes on with them.
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        const QJsonObject made = thread(reply);
        return {made.value(QStringLiteral("id")).toString(),
                messages(made).at(0).toObject().value(QStringLiteral("id")).toString()};
    }

    // Returns once the snapshot was taken, so the client has joined the document before the test
    // makes its next change. A change posted earlier would be part of the snapshot and not a frame
    // of its own.
    std::unique_ptr<LiveClient> join(const QString& token, QJsonObject* snapshot = nullptr)
    {
        auto client = std::make_unique<LiveClient>(server.liveUrl());
        EXPECT_TRUE(client->connected());
        client->hello(token, doc, newId());
        const auto frame = client->take(QStringLiteral("snapshot"));
        EXPECT_TRUE(frame.has_value());
        // The out parameter stays untouched when no snapshot came, and the EXPECT above has
        // already recorded the failure.
        if (snapshot && frame)
            *snapshot = *frame;
        return client;
    }

    // Declared first, so it is destroyed after the strings. Clients from join are locals of a test
    // body and are gone before the fixture and its server.
    ServerProcess server;
    // All but doc are session tokens, not account ids. Where the server wants an account, as in a
    // grant or a recipient, pass the token through server.userId.
    QString owner, editor, commenter, other, viewer, stranger, doc;
};

} // namespace

// Runs every route as every caller on one shared thread. Changes pile up from row to row, so a new
// row must still hold on a thread that was already answered, resolved and moved.
TEST_F(Comments, EveryRouteChecksTheCallersRight)
{
    const auto [threadId, messageId] = postThread(commenter);
    ASSERT_FALSE(threadId.isEmpty());
    // The route as each caller sends it, with the status expected per caller:
    // signed out, stranger, viewer, another commenter, the author, editor.
    struct Case {
        const char* what;
        QByteArray method;
        QString rest;
        // A function and not a value, so the body is built anew for each call and each caller
        // sends a fresh request id.
        std::function<QJsonObject()> body;
        // Entry i belongs to callers[i] below; change both together.
        int expected[6];
    };
    const QString thread = QStringLiteral("comments/") + threadId;
    const Case cases[] = {
        {"members", "GET", QStringLiteral("members"), [] { return QJsonObject(); }, {401, 403, 200, 200, 200, 200}},
        {"new thread",
         "POST",
         QStringLiteral("comments"),
         [] { return threadBody(QStringLiteral("Hi")); },
         {401, 403, 403, 200, 200, 200}},
        {"reply",
         "POST",
         thread + QStringLiteral("/messages"),
         [] {
             return QJsonObject{{QStringLiteral("id"), newId()}, {QStringLiteral("body"), QStringLiteral("Re")}};
         },
         {401, 403, 403, 200, 200, 200}},
        {"resolve",
         "PATCH",
         thread,
         [] {
             // The right to comment is not enough here: the other commenter gets 403, the thread's
             // author and the editor get 200. The editor's call finds the thread already resolved
             // and still succeeds.
             return QJsonObject{{QStringLiteral("resolved"), true}};
         },
         {401, 403, 403, 403, 200, 200}},
        {"move",
         "PATCH",
         thread,
         [] {
             return QJsonObject{{QStringLiteral("anchor"), anchor(5, 5)}};
         },
         {401, 403, 403, 403, 200, 200}},
        {"read",
         "POST",
         QStringLiteral("comments/read"),
         [&] {
             // Marking as read needs only the right to see the document, so the viewer gets 200
             // here although new threads and replies are closed to them.
             return QJsonObject{{QStringLiteral("id"), threadId}, {QStringLiteral("version"), 1}};
         },
         {401, 403, 200, 200, 200, 200}},
    };
    const QString callers[] = {QString(), stranger, viewer, other, commenter, editor};
    for (const Case& c : cases) {
        for (int i = 0; i < 6; ++i) {
            const HttpReply reply = call(c.method, c.rest, callers[i], c.body());
            EXPECT_EQ(reply.status, c.expected[i]) << c.what << " as caller " << i << ": " << reply.raw.constData();
            EXPECT_TRUE(reply.isObject) << c.what;
            // A refusal has to explain itself: besides the status it carries a JSON object with a
            // non-empty error text.
            if (reply.status != 200) {
                EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << c.what;
            }
        }
    }
    // Only the message's author removes it: not an editor, not the owner.
    const QString remove = thread + QStringLiteral("/messages/") + messageId;
    // Editor and owner may resolve or move this thread, yet neither may delete another person's
    // words. The exact refusal code is left open.
    for (const QString& token : {QString(), stranger, viewer, other, editor, owner})
        EXPECT_NE(call("DELETE", remove, token).status, 200);
    // The author's delete comes last, so every refused attempt above was aimed at a message that
    // still existed.
    EXPECT_EQ(call("DELETE", remove, commenter).status, 200);
}

// Follows one thread through its versions: 1 when posted, 2 after the reply, 3 after the removal,
// 4 after the move.
TEST_F(Comments, ChangesRaiseTheVersionAndARemovedMessageKeepsItsPlace)
{
    const auto [threadId, first] = postThread(commenter);
    const QString thread = QStringLiteral("comments/") + threadId;
    const HttpReply reply = call("POST", thread + QStringLiteral("/messages"), other,
                                 {{QStringLiteral("id"), newId()},
                                  {QStringLiteral("body"), QStringLiteral("  Seen it  ")},
                                  {QStringLiteral("recipient"), server.userId(commenter)}});
    ASSERT_EQ(reply.status, 200) << reply.raw.constData();
    // The leading colons are needed because the local path string named thread hides the helper
    // function.
    const QJsonObject replied = ::thread(reply);
    EXPECT_EQ(replied.value(QStringLiteral("version")).toInteger(), 2);
    const QJsonObject second = messages(replied).at(1).toObject();
    // The blanks around the text were sent but not stored: the server trims a body.
    EXPECT_EQ(second.value(QStringLiteral("body")).toString(), QStringLiteral("Seen it"));
    // The message carries the version the thread reached by gaining it, 2, and not a count of its
    // own that starts at 1.
    EXPECT_EQ(second.value(QStringLiteral("version")).toInteger(), 2);
    // The recipient is sent as a bare account id and comes back with the name, so a client can
    // show it without another lookup.
    EXPECT_EQ(second.value(QStringLiteral("recipient")).toObject(),
              (QJsonObject{{QStringLiteral("id"), server.userId(commenter)},
                           {QStringLiteral("name"), QStringLiteral("Commenter")}}));
    EXPECT_EQ(second.value(QStringLiteral("author")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Other"));

    const QJsonObject removed = ::thread(call("DELETE", thread + QStringLiteral("/messages/") + first, commenter));
    EXPECT_EQ(removed.value(QStringLiteral("version")).toInteger(), 3);
    // A removal leaves an emptied entry in the list, so the reply stays at index 1. The size is
    // asserted before the entries are read.
    ASSERT_EQ(messages(removed).size(), 2);
    const QJsonObject kept = messages(removed).at(0).toObject();
    EXPECT_EQ(kept.value(QStringLiteral("id")).toString(), first);
    EXPECT_TRUE(kept.value(QStringLiteral("deleted")).toBool());
    EXPECT_EQ(kept.value(QStringLiteral("body")).toString(), QString());
    EXPECT_FALSE(kept.contains(QStringLiteral("recipient")));

    const QJsonObject moved = ::thread(call("PATCH", thread, editor, {{QStringLiteral("anchor"), anchor(1, 2)}}));
    EXPECT_EQ(moved.value(QStringLiteral("version")).toInteger(), 4);
    // Whole objects are compared, so an extra or missing key in the returned anchor fails as well
    // as a wrong number.
    EXPECT_EQ(moved.value(QStringLiteral("anchor")).toObject(), anchor(1, 2));
    // Greater or equal, since both times may fall on the same clock tick.
    EXPECT_GE(moved.value(QStringLiteral("updated")).toDouble(), moved.value(QStringLiteral("created")).toDouble());
}

TEST_F(Comments, ARepeatedRequestIdAnswersTheStoredThreadOnce)
{
    // The viewer joins before the first post, so that the frames caused by both posts can be
    // counted.
    auto live = join(viewer);
    // Kept in one object so that both posts carry the same request id, as when a client sends
    // again after losing the answer.
    const QJsonObject body = threadBody(QStringLiteral("Once"));
    const HttpReply first = call("POST", QStringLiteral("comments"), commenter, body);
    const HttpReply again = call("POST", QStringLiteral("comments"), commenter, body);
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(thread(again), thread(first));
    ASSERT_TRUE(live->take(QStringLiteral("comment")));
    // Two posts, one frame: the repeat answers its sender but tells the document's sockets
    // nothing.
    EXPECT_TRUE(live->quiet(QStringLiteral("comment")));

    // The same id from another author is that author's own request.
    const HttpReply otherAuthor = call("POST", QStringLiteral("comments"), other, body);
    // Request ids count per author. As one request id led to two thread ids, a client must take
    // the thread's id from the reply and not from what it sent.
    EXPECT_NE(thread(otherAuthor).value(QStringLiteral("id")), thread(first).value(QStringLiteral("id")));

    const QString replyPath =
        QStringLiteral("comments/%1/messages").arg(thread(first).value(QStringLiteral("id")).toString());
    const QJsonObject reply{{QStringLiteral("id"), newId()}, {QStringLiteral("body"), QStringLiteral("Re")}};
    call("POST", replyPath, commenter, reply);
    // The opening message plus one reply makes 2; a reply stored twice would make 3.
    EXPECT_EQ(messages(thread(call("POST", replyPath, commenter, reply))).size(), 2);
    const auto rows = server.query(QStringLiteral("SELECT COUNT(*) FROM comment_threads"));
    ASSERT_TRUE(rows);
    // Three posts left two threads, one per author. Query results come back as strings.
    EXPECT_EQ(rows->at(0).at(0), QStringLiteral("2"));
}

// The caller is the author of the thread and may comment, so the 400s come from the input and not
// from missing rights.
TEST_F(Comments, BadIdsBodiesAndAnchorsAreRefusedWithASentence)
{
    const auto [threadId, messageId] = postThread(commenter);
    const QString thread = QStringLiteral("comments/") + threadId;
    const auto withAnchor = [](const QJsonValue& where) {
        QJsonObject body = threadBody(QStringLiteral("Hi"));
        body.insert(QStringLiteral("anchor"), where);
        return body;
    };
    // Takes the object by value and returns the changed copy, so goodReply stays good for the next
    // case. An existing key is overwritten.
    const auto withKey = [](QJsonObject object, const QString& key, const QJsonValue& value) {
        object.insert(key, value);
        return object;
    };
    const QJsonObject goodReply{{QStringLiteral("id"), newId()}, {QStringLiteral("body"), QStringLiteral("Re")}};
    // Each row spoils one thing. A body of blanks counts as empty, 4001 characters is one over the
    // bound that the flags below just meet, and a read version must be a whole number from 1 up,
    // so both 2.5 and 0 fail.
    const struct {
        const char* what;
        QByteArray method;
        QString rest;
        QJsonObject body;
    } cases[] = {
        {"thread id not a uuid", "PATCH", QStringLiteral("comments/not-an-id"), {{QStringLiteral("resolved"), true}}},
        {"question mark", "DELETE", thread + QStringLiteral("/messages/%3Fx"), {}},
        {"message id not a uuid",
         "DELETE",
         thread + QStringLiteral("/messages/") + messageId + QStringLiteral("x"),
         {}},
        {"no request id",
         "POST",
         QStringLiteral("comments"),
         {{QStringLiteral("body"), QStringLiteral("Hi")}, {QStringLiteral("anchor"), anchor()}}},
        {"empty body", "POST", QStringLiteral("comments"), threadBody(QStringLiteral("   \n "))},
        {"body a number", "POST", thread + QStringLiteral("/messages"), withKey(goodReply, QStringLiteral("body"), 5)},
        {"body too long", "POST", QStringLiteral("comments"), threadBody(QString(4001, QLatin1Char('a')))},
        {"no anchor",
         "POST",
         QStringLiteral("comments"),
         {{QStringLiteral("id"), newId()}, {QStringLiteral("body"), QStringLiteral("Hi")}}},
        {"anchor without page", "POST", QStringLiteral("comments"),
         withAnchor(QJsonObject{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 1}})},
        {"page too long", "POST", QStringLiteral("comments"),
         withAnchor(withKey(anchor(), QStringLiteral("page"), QString(201, QLatin1Char('p'))))},
        {"x far away", "POST", QStringLiteral("comments"), withAnchor(anchor(1e8, 0))},
        {"y a string", "POST", QStringLiteral("comments"),
         withAnchor(withKey(anchor(), QStringLiteral("y"), QStringLiteral("1")))},
        {"u above 1", "POST", QStringLiteral("comments"), withAnchor(withKey(anchor(), QStringLiteral("u"), 1.5))},
        {"node too long", "POST", QStringLiteral("comments"),
         withAnchor(withKey(anchor(), QStringLiteral("node"), QString(201, QLatin1Char('n'))))},
        {"move to a bad anchor",
         "PATCH",
         thread,
         {{QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), 3}}}}},
        {"resolved not a flag", "PATCH", thread, {{QStringLiteral("resolved"), 1}}},
        {"patch of nothing", "PATCH", thread, {}},
        {"recipient not a member", "POST", thread + QStringLiteral("/messages"),
         withKey(goodReply, QStringLiteral("recipient"), server.userId(stranger))},
        {"read of 2.5",
         "POST",
         QStringLiteral("comments/read"),
         {{QStringLiteral("id"), threadId}, {QStringLiteral("version"), 2.5}}},
        {"read of 0",
         "POST",
         QStringLiteral("comments/read"),
         {{QStringLiteral("id"), threadId}, {QStringLiteral("version"), 0}}},
        {"read of a bad id",
         "POST",
         QStringLiteral("comments/read"),
         {{QStringLiteral("id"), QStringLiteral("../x")}, {QStringLiteral("version"), 1}}},
    };
    for (const auto& c : cases) {
        const HttpReply reply = call(c.method, c.rest, commenter, c.body);
        EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.raw.constData();
        EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << c.what;
    }
    // Paths that would climb out of the comments reach no other route.
    for (const QString& rest : {QStringLiteral("comments/..%2F..%2Fmembers/messages"),
                                QStringLiteral("comments/%2E%2E/messages"), QStringLiteral("comments/%3F/messages")}) {
        const HttpReply reply = call("POST", rest, commenter, goodReply);
        // Either code will do, depending on whether the route or the id check turns the path away.
        // What matters is that the answer holds no member list.
        EXPECT_TRUE(reply.status == 400 || reply.status == 404) << rest.toStdString() << ": " << reply.raw.constData();
        EXPECT_FALSE(reply.body.contains(QStringLiteral("members"))) << rest.toStdString();
        EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << rest.toStdString();
    }
    // 4,000 characters of several code points each are within the bound.
    QString flags;
    // Each flag is two code points, four UTF-16 units, but one character to a reader. The text is
    // thus 16,000 units long and passes only if the bound counts visible characters.
    for (int i = 0; i < 4000; ++i)
        flags += QStringLiteral("\U0001F1EB\U0001F1F7");
    EXPECT_EQ(call("POST", QStringLiteral("comments"), commenter, threadBody(flags)).status, 200);
    // Nothing refused was stored: the thread is as it was made.
    const auto rows = server.query(QStringLiteral("SELECT version FROM comment_threads WHERE id = '%1'").arg(threadId));
    ASSERT_TRUE(rows);
    // A refused reply or patch that had slipped through would have raised this to 2 or more.
    EXPECT_EQ(rows->at(0).at(0), QStringLiteral("1"));
    // A well-formed id that names no thread is 404, unlike the malformed ids above, which are 400.
    EXPECT_EQ(
        call("PATCH", QStringLiteral("comments/") + newId(), commenter, {{QStringLiteral("resolved"), true}}).status,
        404);
}

TEST_F(Comments, BoundsAnswer413)
{
    const auto [threadId, messageId] = postThread(commenter);
    const QString replies = QStringLiteral("comments/%1/messages").arg(threadId);
    // The query writes 499 rows at positions 1 to 499. With the message already posted the thread
    // holds 500, so the next reply is one too many.
    ASSERT_TRUE(server.query(QStringLiteral("INSERT INTO comment_messages (document_id, thread_id, id, position, "
                                            "author_id, body, body_bytes, created, edited, deleted, recipient_id, "
                                            "version, request_id) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                                            "i + 1 FROM n WHERE i < 499) SELECT '%1', '%2', 'm' || i, i, 'a', 'x', 1, "
                                            "1, 0, 0, '', 1, 'r' || i FROM n")
                                 .arg(doc, threadId)));
    const QJsonObject reply{{QStringLiteral("id"), newId()}, {QStringLiteral("body"), QStringLiteral("Re")}};
    EXPECT_EQ(call("POST", replies, commenter, reply).status, 413);

    // Same pattern for threads: 4999 rows and the real one make 5000 in the document, and the next
    // is refused.
    ASSERT_TRUE(server.query(QStringLiteral("INSERT INTO comment_threads (document_id, id, anchor, author_id, created, "
                                            "updated, version, resolved, request_id) WITH RECURSIVE n(i) AS (SELECT "
                                            "1 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) SELECT '%1', 't' || i, "
                                            "'{}', 'a', 1, 1, 1, 0, 'r' || i FROM n")
                                 .arg(doc)));
    EXPECT_EQ(call("POST", QStringLiteral("comments"), commenter, threadBody(QStringLiteral("Hi"))).status, 413);
    // The filler must go, or the older bounds would answer 413 in place of the text bound tested
    // next. Real ids are hexadecimal UUIDs, so none starts with t or m.
    ASSERT_TRUE(server.query(QStringLiteral("DELETE FROM comment_threads WHERE id LIKE 't%'")));
    ASSERT_TRUE(server.query(QStringLiteral("DELETE FROM comment_messages WHERE id LIKE 'm%'")));

    // Text: 8 MiB a document, whoever wrote it.
    ASSERT_TRUE(server.query(QStringLiteral("UPDATE comment_messages SET body_bytes = %1 WHERE id = '%2'")
                                 .arg(brevant::server::kMaxCommentTextBytes - 1)
                                 .arg(messageId)));
    // Sent by the other commenter, who has written nothing so far: the sum is kept for the
    // document and not for each author.
    EXPECT_EQ(call("POST", replies, other, reply).status, 413);
    EXPECT_EQ(call("POST", replies, other,
                   QJsonObject{{QStringLiteral("id"), newId()}, {QStringLiteral("body"), QStringLiteral("k")}})
                  .status,
              200);
}

TEST_F(Comments, FramesReachTheDocumentsSocketsAndReadMarksTheUsersOtherSessions)
{
    auto storage = server.storage();
    ASSERT_TRUE(storage);
    // A second session of the same account, made in the store. Its token joins like any other and
    // stands for the user's other device.
    const QString secondDevice = storage->createSession(server.userId(commenter), QStringLiteral("Second device"));
    ASSERT_FALSE(secondDevice.isEmpty());
    auto mine = join(commenter);
    auto myOther = join(secondDevice);
    auto viewing = join(viewer);
    auto editing = join(editor);

    // All four sockets are open by now and the poster has none among them, so each frame below
    // comes from another user's change.
    const auto [threadId, messageId] = postThread(other);
    for (LiveClient* client : {mine.get(), myOther.get(), viewing.get(), editing.get()}) {
        const auto frame = client->take(QStringLiteral("comment"));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->value(QStringLiteral("thread")).toObject().value(QStringLiteral("id")).toString(), threadId);
    }

    // Marked read from the first device: only the second hears it.
    ASSERT_EQ(call("POST", QStringLiteral("comments/read"), commenter,
                   {{QStringLiteral("id"), threadId}, {QStringLiteral("version"), 1}})
                  .status,
              200);
    // Waits for the frame that must come before checking that the other sockets stayed quiet.
    const auto read = myOther->take(QStringLiteral("comment-read"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(QStringLiteral("id")).toString(), threadId);
    EXPECT_EQ(read->value(QStringLiteral("version")).toInteger(), 1);
    EXPECT_TRUE(mine->quiet(QStringLiteral("comment-read")));
    EXPECT_TRUE(viewing->quiet(QStringLiteral("comment-read"), 0));
    // A mark that does not rise is no news; one beyond the thread stops at its version.
    call("POST", QStringLiteral("comments/read"), commenter,
         {{QStringLiteral("id"), threadId}, {QStringLiteral("version"), 1}});
    EXPECT_TRUE(myOther->quiet(QStringLiteral("comment-read")));
    // 99 is cut to the thread's version, 1, which equals the stored mark. Nothing rises, so no
    // frame is sent, and the snapshot below still shows 1.
    call("POST", QStringLiteral("comments/read"), commenter,
         {{QStringLiteral("id"), threadId}, {QStringLiteral("version"), 99}});
    EXPECT_TRUE(myOther->quiet(QStringLiteral("comment-read")));

    // A snapshot carries the threads in creation order and the receiver's own marks.
    const auto [secondThread, secondMessage] = postThread(commenter);
    QJsonObject snapshot;
    auto late = join(commenter, &snapshot);
    const QJsonArray threads = snapshot.value(QStringLiteral("comments")).toArray();
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(threads[0].toObject().value(QStringLiteral("id")).toString(), threadId);
    EXPECT_EQ(threads[1].toObject().value(QStringLiteral("id")).toString(), secondThread);
    // Only the first thread has a mark. The commenter's own new thread has none, so posting does
    // not mark a thread as read by itself.
    EXPECT_EQ(snapshot.value(QStringLiteral("commentReads")).toObject(), (QJsonObject{{threadId, 1}}));
    EXPECT_TRUE(snapshot.value(QStringLiteral("canComment")).toBool());
    QJsonObject viewerSnapshot;
    auto lateViewer = join(viewer, &viewerSnapshot);
    EXPECT_EQ(viewerSnapshot.value(QStringLiteral("commentReads")).toObject(), QJsonObject());
    // The default of true makes a missing key fail the check, so the server has to send false
    // outright.
    EXPECT_FALSE(viewerSnapshot.value(QStringLiteral("canComment")).toBool(true));
    // A viewer cannot comment but still receives every thread.
    EXPECT_EQ(viewerSnapshot.value(QStringLiteral("comments")).toArray().size(), 2);
}

TEST_F(Comments, MembersAreListedWithTheirNames)
{
    const QJsonArray members =
        call("GET", QStringLiteral("members"), viewer).body.value(QStringLiteral("members")).toArray();
    QStringList names;
    for (const QJsonValue& member : members) {
        // An exact key list: anything more about an account, such as its role, would fail here. Qt
        // returns the keys sorted.
        EXPECT_EQ(member.toObject().keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
        names.append(member.toObject().value(QStringLiteral("name")).toString());
    }
    // Sorted because the order of the listing is not part of what is tested.
    names.sort();
    // The owner is listed although the fixture granted them nothing, and the stranger, who has no
    // role, is absent.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Commenter"), QStringLiteral("Editor"), QStringLiteral("Other"),
                                  QStringLiteral("Owner"), QStringLiteral("Viewer")}));
}

// Works without the fixture, since it needs only one account and has to stop and restart the
// server around its changes to the store.
TEST(CommentSchema, AStoreOfThePreviousVersionIsMigratedWithItsData)
{
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString owner = server.signIn(QStringLiteral("Ann"));
    const QString doc = server.createDocument(owner);
    server.terminate();
    // The process must have ended before the tables are dropped, so that it neither holds the
    // store open nor writes to it meanwhile.
    ASSERT_TRUE(server.waitExit());
    // Version 2, the last without comments, is this one without the tables of the later versions.
    for (const QString& statement : withoutBranchFamilies())
        ASSERT_TRUE(server.query(statement)) << statement.toStdString();
    for (const char* table :
         {"comment_threads", "comment_messages", "comment_reads", "invites", "member_sources", "grants",
          "account_addresses", "assets", "versions", "version_files", "version_notes", "version_decisions"})
        ASSERT_TRUE(server.query(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
    // The recorded number has to match the reduced tables, as it is what marks the store as an old
    // one at the next start.
    ASSERT_TRUE(server.query(QStringLiteral("UPDATE schema_version SET version = 2")));
    ASSERT_TRUE(server.start());
    // The token from before the restart is used again, so this shows that the session, the account
    // and the document all survived.
    const HttpReply documents = server.api("GET", QStringLiteral("documents"), owner);
    ASSERT_EQ(documents.body.value(QStringLiteral("documents")).toArray().size(), 1);
    // Posting needs the comment tables dropped above, so a 200 shows that the migration made them
    // again and in a usable shape.
    const HttpReply posted = server.api("POST", QStringLiteral("documents/%1/comments").arg(doc), owner,
                                        threadBody(QStringLiteral("After the upgrade")));
    EXPECT_EQ(posted.status, 200) << posted.raw.constData();
    const auto version = server.query(QStringLiteral("SELECT version FROM schema_version"));
    ASSERT_TRUE(version);
    // Compares the full result, so the table must hold exactly one row with the current version; a
    // second row beside the old one would fail.
    EXPECT_EQ(*version, QList<QStringList>{{QString::number(brevant::server::Storage::kSchemaVersion)}});
}
