/*
 * Runs a server as its own process and checks, through live sockets, HTTP calls and direct
 * database access, how edits, presence and snapshots reach clients and what the store holds
 * afterwards. The fixture signs in four accounts and gives three of them a role on the document
 * the first one creates; join then connects, sends a hello and waits for the snapshot. Tests send
 * frames and take the answers by type, while quiet shows that a type did not arrive. Revisions
 * start at 0 and rise by one with each committed edit, so the bases and revisions in a test depend
 * on the edits before them. A frame left untaken can be picked up by a later take of the same
 * type, which is why some takes only clear the queue. Durability tests end the first server and
 * start a second one on the same data directory.
 */
#include "ServerProcess.h"

#include "server/Storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// googletest builds a new fixture object for each test and runs SetUp on it, so each test has its
// own server and document and can count revisions from 0.
class LiveReplica : public ::testing::Test {
protected:
    // A failed ASSERT ends SetUp, and googletest then skips the test body. The tests can therefore
    // rely on a running server and on three claimed roles.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Owner"));
        editor = server.signIn(QStringLiteral("Editor"));
        viewer = server.signIn(QStringLiteral("Viewer"));
        commenter = server.signIn(QStringLiteral("Commenter"));
        // The document starts with one node, r1, that holds nothing but its type. Keys such as x,
        // y and fill are absent, so a test that finds one of them later knows that an edit put it
        // there.
        doc = server.createDocument(
            owner, {{QStringLiteral("r1"), QJsonObject{{QStringLiteral("type"), QStringLiteral("rect")}}}});
        auto storage = server.storage();
        ASSERT_TRUE(storage);
        // The owner is not in this list because creating the document already gives that role. The
        // other three each need a key of their own.
        for (const auto& [token, role] :
             {std::pair{editor, QStringLiteral("editor")}, std::pair{viewer, QStringLiteral("viewer")},
              std::pair{commenter, QStringLiteral("commenter")}}) {
            // The key is made directly through the storage object, but the claim goes through the
            // HTTP API with the account's own token, which ties the role to that account.
            const QString key = storage->createAccessKey(doc, role);
            ASSERT_EQ(server
                          .api("POST", QStringLiteral("documents/%1/claim").arg(doc), token,
                               QJsonObject{{QStringLiteral("key"), key}})
                          .status,
                      200);
        }
    }

    // A client past its hello, with its snapshot.
    std::unique_ptr<LiveClient> join(const QString& token, const QString& actor, QJsonObject* snapshot = nullptr)
    {
        auto client = std::make_unique<LiveClient>(server.liveUrl());
        // Fatal googletest assertions need a function that returns void, so these are EXPECTs.
        // After a failed join the caller still gets a client, and its snapshot object stays as it
        // was.
        EXPECT_TRUE(client->connected());
        client->hello(token, doc, actor);
        const auto frame = client->take(QStringLiteral("snapshot"));
        EXPECT_TRUE(frame.has_value());
        if (snapshot && frame)
            *snapshot = *frame;
        return client;
    }

    // The clients are locals of the test bodies, so they are destroyed before the fixture takes
    // this server down.
    ServerProcess server;
    QString owner, editor, viewer, commenter, doc;
};

// Wraps a presence record in the frame a client sends. The type differs by direction: what goes
// out as preview reaches the others as presence, with the sender's merged record under peer.
QJsonObject preview(const QJsonObject& presence)
{
    return {{QStringLiteral("type"), QStringLiteral("preview")}, {QStringLiteral("presence"), presence}};
}

} // namespace

// Refusals of a hello are read from the socket's close code: 4001 when the token stands for no
// account, 4003 when the account cannot open the document. An unknown document and a malformed id
// get the same 4003 as a missing membership, so the code does not tell a client which of them it
// met.
TEST_F(LiveReplica, HelloIsAuthenticatedByTokenAndAccess)
{
    const QString stranger = server.signIn(QStringLiteral("Stranger"));
    const struct {
        const char* what;
        QString token;
        QString doc;
        int code;
    } cases[] = {
        {"bad token", QStringLiteral("nope.nope"), doc, 4001},
        {"no token", QString(), doc, 4001},
        {"not a member", stranger, doc, 4003},
        {"unknown document", owner, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), 4003},
        {"not an id", owner, QStringLiteral("../x"), 4003},
    };
    for (const auto& c : cases) {
        LiveClient client(server.liveUrl());
        ASSERT_TRUE(client.connected()) << c.what;
        client.hello(c.token, c.doc, QStringLiteral("a"));
        EXPECT_EQ(client.waitClosed(), c.code) << c.what;
        // The socket has closed by now, so no snapshot can still be on its way and a wait of 0 is
        // enough.
        EXPECT_FALSE(client.take(QStringLiteral("snapshot"), 0)) << c.what;
    }
    // This client skips the hello, so the server has neither an account nor a document to judge
    // the edit against.
    LiveClient early(server.liveUrl());
    early.send(editFrame(QStringLiteral("op"), QStringLiteral("a"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1));
    EXPECT_TRUE(early.take(QStringLiteral("error")).has_value()) << "edit before hello";
}

// Follows one document through all the answers an op can get. Only op-1 and op-3 commit, as
// revisions 1 and 2; op-2 conflicts, the re-sent op-1 is not applied again, and op-4 and op-5 are
// rejected, so the last joiner finds revision 2.
TEST_F(LiveReplica, SnapshotCommitBroadcastConflictAndDuplicates)
{
    QJsonObject first, second;
    auto a = join(owner, QStringLiteral("engine-a"), &first);
    EXPECT_EQ(first.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
    EXPECT_EQ(first.value(QStringLiteral("revision")).toInt(), 0);
    EXPECT_TRUE(first.value(QStringLiteral("document")).toObject().value(QStringLiteral("r1")).isObject());
    EXPECT_TRUE(first.value(QStringLiteral("peers")).toArray().isEmpty());
    const QString aPeer = first.value(QStringLiteral("peerID")).toString();
    EXPECT_EQ(first.value(QStringLiteral("self")).toObject().value(QStringLiteral("id")).toString(), aPeer);

    auto b = join(editor, QStringLiteral("engine-b"), &second);
    EXPECT_EQ(second.value(QStringLiteral("role")).toString(), QStringLiteral("editor"));
    const QJsonArray peers = second.value(QStringLiteral("peers")).toArray();
    ASSERT_EQ(peers.size(), 1) << "the receiver is not among its peers";
    EXPECT_EQ(peers[0].toObject().value(QStringLiteral("id")).toString(), aPeer);
    EXPECT_NE(second.value(QStringLiteral("peerID")).toString(), aPeer);
    EXPECT_TRUE(a->take(QStringLiteral("presence")).has_value()) << "the others hear of a newcomer";

    a->send(editFrame(QStringLiteral("op-1"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), QStringLiteral("x"),
                      10));
    const auto committed = a->take(QStringLiteral("committed"));
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->value(QStringLiteral("id")).toString(), QStringLiteral("op-1"));
    EXPECT_EQ(committed->value(QStringLiteral("revision")).toInt(), 1);
    // The other client is sent the op itself, since it has to apply the changes to its own copy.
    const auto relayed = b->take(QStringLiteral("committed"));
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->value(QStringLiteral("op")).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("op-1"));

    // B edited the same key from revision 0: a conflict, to B only.
    b->send(editFrame(QStringLiteral("op-2"), QStringLiteral("engine-b"), 0, QStringLiteral("r1"), QStringLiteral("x"),
                      20));
    // Key x of r1 was last written at revision 1 by engine-a. That is later than op-2's base of 0
    // and the work of another actor, which together make the conflict.
    const auto conflict = b->take(QStringLiteral("conflict"));
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->value(QStringLiteral("id")).toString(), QStringLiteral("op-2"));
    // Another key from the same old base commits.
    b->send(
        editFrame(QStringLiteral("op-3"), QStringLiteral("engine-b"), 0, QStringLiteral("r1"), QStringLiteral("y"), 5));
    // Conflicts are judged for each key: y has not been written by any op, so base 0 is still good
    // for it although the document is at revision 1.
    EXPECT_EQ(b->take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 2);
    // This also takes the relay of op-3 off A's queue. Left there, it would be read below as the
    // answer to the re-sent op-1, with revision 2 in place of 1.
    EXPECT_TRUE(a->take(QStringLiteral("committed")).has_value());
    EXPECT_TRUE(a->quiet(QStringLiteral("conflict")));

    // A re-sent op is answered again and applied once.
    a->send(editFrame(QStringLiteral("op-1"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), QStringLiteral("x"),
                      10));
    // The document is at revision 2 by now, but the repeated op gets the revision it was first
    // given.
    const auto again = a->take(QStringLiteral("committed"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(QStringLiteral("revision")).toInt(), 1);
    EXPECT_TRUE(b->quiet(QStringLiteral("committed")));

    // Malformed ops are rejected with their id; exactly one answer each.
    QJsonObject malformed =
        editFrame(QStringLiteral("op-4"), QStringLiteral("engine-a"), 2, QStringLiteral("r1"), QStringLiteral("x"), 1);
    // QJsonObject::value returns a copy, so the altered op has to be put back into the frame. Its
    // changes become a string where a list belongs.
    QJsonObject op = malformed.value(QStringLiteral("op")).toObject();
    op.insert(QStringLiteral("changes"), QStringLiteral("all"));
    malformed.insert(QStringLiteral("op"), op);
    a->send(malformed);
    // op-5 is well formed but names base 9 while the document is at revision 2, so it claims to
    // build on a revision that does not exist yet.
    a->send(
        editFrame(QStringLiteral("op-5"), QStringLiteral("engine-a"), 9, QStringLiteral("r1"), QStringLiteral("x"), 1));
    EXPECT_EQ(a->take(QStringLiteral("rejected"))->value(QStringLiteral("id")).toString(), QStringLiteral("op-4"));
    EXPECT_EQ(a->take(QStringLiteral("rejected"))->value(QStringLiteral("id")).toString(), QStringLiteral("op-5"));
    EXPECT_TRUE(a->quiet(QStringLiteral("committed")));

    QJsonObject later;
    // A second connection for the same account and actor as B, so its snapshot also tells what
    // became of B's ops.
    auto c = join(editor, QStringLiteral("engine-b"), &later);
    EXPECT_EQ(later.value(QStringLiteral("revision")).toInt(), 2);
    const QJsonObject r1 = later.value(QStringLiteral("document")).toObject().value(QStringLiteral("r1")).toObject();
    // The value is op-1's 10: the conflicting 20 of op-2 left no trace.
    EXPECT_EQ(r1.value(QStringLiteral("x")).toInt(), 10);
    EXPECT_EQ(r1.value(QStringLiteral("y")).toInt(), 5);
    EXPECT_EQ(r1.value(QStringLiteral("type")).toString(), QStringLiteral("rect"));
    // The applied list names the committed ops of the one who joins. op-1 came from the other
    // client and op-2 conflicted, which leaves op-3.
    EXPECT_EQ(later.value(QStringLiteral("applied")).toArray(), QJsonArray{QStringLiteral("op-3")});
}

// Covers the two roles that may watch but not edit, then what the server lets through of a
// presence record. Viewer and commenter edits are answered with a rejection to the sender, and
// nothing is passed on to the owner.
TEST_F(LiveReplica, ViewersAreRejectedAndPresenceIsRelayedWithoutEcho)
{
    QJsonObject aSnapshot, vSnapshot;
    auto a = join(owner, QStringLiteral("engine-a"), &aSnapshot);
    auto v = join(viewer, QStringLiteral("engine-v"), &vSnapshot);
    EXPECT_EQ(vSnapshot.value(QStringLiteral("role")).toString(), QStringLiteral("viewer"));
    // V's arrival has to leave A's queue here, or the loop below would take it for C's arrival.
    a->take(QStringLiteral("presence"));

    v->send(
        editFrame(QStringLiteral("v-1"), QStringLiteral("engine-v"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1));
    const auto rejected = v->take(QStringLiteral("rejected"));
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->value(QStringLiteral("id")).toString(), QStringLiteral("v-1"));
    auto c = join(commenter, QStringLiteral("engine-c"));
    c->send(
        editFrame(QStringLiteral("c-1"), QStringLiteral("engine-c"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1));
    EXPECT_EQ(c->take(QStringLiteral("rejected"))->value(QStringLiteral("id")).toString(), QStringLiteral("c-1"));
    EXPECT_TRUE(a->quiet(QStringLiteral("committed")));
    c->close();
    // Both remaining clients take C's arrival and departure, so the next presence frame V reads is
    // the one A is about to send.
    for (LiveClient* other : {a.get(), v.get()}) {
        ASSERT_TRUE(other->take(QStringLiteral("presence")));
        ASSERT_TRUE(other->take(QStringLiteral("leave")));
    }

    QJsonArray items;
    // The ids are padded to three digits, n000 to n299. With 300 items the list is longer than the
    // 256 that get through.
    for (int i = 0; i < 300; ++i)
        items.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'))},
                                 {QStringLiteral("values"), QJsonObject()}});
    // A client may not choose who it appears to be: id, color and role are replaced by the
    // server's own values, while page is passed on as sent.
    a->send(preview({{QStringLiteral("id"), QStringLiteral("forged")},
                     {QStringLiteral("color"), QStringLiteral("#000000")},
                     {QStringLiteral("role"), QStringLiteral("viewer")},
                     {QStringLiteral("page"), QStringLiteral("p1")},
                     {QStringLiteral("preview"),
                      QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")}, {QStringLiteral("items"), items}}}}));
    const auto seen = v->take(QStringLiteral("presence"));
    ASSERT_TRUE(seen);
    const QJsonObject peer = seen->value(QStringLiteral("peer")).toObject();
    EXPECT_EQ(peer.value(QStringLiteral("id")).toString(), aSnapshot.value(QStringLiteral("peerID")).toString());
    EXPECT_EQ(peer.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
    EXPECT_NE(peer.value(QStringLiteral("color")).toString(), QStringLiteral("#000000"));
    // The default of true makes a missing guest field fail as well, so the server has to send it
    // as false.
    EXPECT_FALSE(peer.value(QStringLiteral("guest")).toBool(true));
    EXPECT_EQ(peer.value(QStringLiteral("page")).toString(), QStringLiteral("p1"));
    EXPECT_EQ(peer.value(QStringLiteral("preview")).toObject().value(QStringLiteral("items")).toArray().size(), 256);
    EXPECT_TRUE(a->quiet(QStringLiteral("presence"))) << "never echoed";

    // A partial update keeps the rest; a viewer's preview is not passed on.
    v->send(preview(
        {{QStringLiteral("page"), QStringLiteral("p2")},
         {QStringLiteral("preview"), QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")},
                                                 {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), 1}}}}}}));
    const auto fromViewer = a->take(QStringLiteral("presence"));
    ASSERT_TRUE(fromViewer);
    EXPECT_EQ(fromViewer->value(QStringLiteral("peer")).toObject().value(QStringLiteral("page")).toString(),
              QStringLiteral("p2"));
    // A missing key would read as Undefined, for which isNull is false. The relayed record must
    // therefore hold preview as an explicit null.
    EXPECT_TRUE(fromViewer->value(QStringLiteral("peer")).toObject().value(QStringLiteral("preview")).isNull());

    const QString viewerPeer = vSnapshot.value(QStringLiteral("peerID")).toString();
    v->close();
    const auto left = a->take(QStringLiteral("leave"));
    ASSERT_TRUE(left);
    // A leave frame names the connection by the peerID that its own snapshot gave it, so the
    // others can find the record to drop.
    EXPECT_EQ(left->value(QStringLiteral("peerID")).toString(), viewerPeer);
}

// An op that was answered as committed has to survive the sudden end of the process. The client
// then comes back with the same token, document and actor and must be able to tell what was taken.
TEST_F(LiveReplica, ARestartBetweenTwoEditsLosesNothing)
{
    {
        auto a = join(owner, QStringLiteral("engine-a"));
        a->send(editFrame(QStringLiteral("op-1"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"),
                          QStringLiteral("x"), 7));
        ASSERT_TRUE(a->take(QStringLiteral("committed")));
        // Killed only after the committed answer was taken. Before that answer the client could
        // not count on the edit being stored, and the check after the restart would have no fixed
        // result.
        server.kill();
        // waitClosed gives -1 for a socket that is still open when the wait ends, so any close
        // code passes here.
        EXPECT_NE(a->waitClosed(), -1);
    }
    ServerProcess restarted(server.dataDir());
    ASSERT_TRUE(restarted.start());
    LiveClient a(restarted.liveUrl());
    // The token was issued by the first process, so the sign-in has to be stored along with the
    // document.
    a.hello(owner, doc, QStringLiteral("engine-a"));
    const auto snapshot = a.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->value(QStringLiteral("revision")).toInt(), 1);
    EXPECT_EQ(snapshot->value(QStringLiteral("document"))
                  .toObject()
                  .value(QStringLiteral("r1"))
                  .toObject()
                  .value(QStringLiteral("x"))
                  .toInt(),
              7);
    EXPECT_EQ(snapshot->value(QStringLiteral("applied")).toArray(), QJsonArray{QStringLiteral("op-1")});

    // The client resumes with its queue: the answered op again, then the next.
    a.send(
        editFrame(QStringLiteral("op-1"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), QStringLiteral("x"), 7));
    a.send(
        editFrame(QStringLiteral("op-2"), QStringLiteral("engine-a"), 1, QStringLiteral("r1"), QStringLiteral("x"), 8));
    // The repeated op-1 gets its old revision 1 back and raises nothing, which is why op-2, with
    // base 1, becomes revision 2 and not 3.
    EXPECT_EQ(a.take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 1);
    EXPECT_EQ(a.take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 2);
}

// Op ids and actors are chosen by clients, so two accounts can send the same pair. The duplicate
// check has to tell the accounts apart, or A's edit would be taken for a repeat of B's, answered
// with revision 1 and lost.
TEST_F(LiveReplica, AnotherAccountsOpIdCannotSwallowTheRealEdit)
{
    auto a = join(owner, QStringLiteral("engine-a"));
    auto b = join(editor, QStringLiteral("engine-b"));
    a->take(QStringLiteral("presence"));
    // B sends the id A's engine will use next, with the actor A's ops carry.
    b->send(editFrame(QStringLiteral("engine-a-7"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"),
                      QStringLiteral("stroke"), QStringLiteral("#000000")));
    const auto taken = b->take(QStringLiteral("committed"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->value(QStringLiteral("revision")).toInt(), 1);
    // The relay of B's op is taken first, so that the next committed frame on A's queue is the
    // answer to A's own edit.
    ASSERT_TRUE(a->take(QStringLiteral("committed")));

    a->send(editFrame(QStringLiteral("engine-a-7"), QStringLiteral("engine-a"), 1, QStringLiteral("r1"),
                      QStringLiteral("fill"), QStringLiteral("#ff0000")));
    const auto real = a->take(QStringLiteral("committed"));
    ASSERT_TRUE(real);
    EXPECT_EQ(real->value(QStringLiteral("revision")).toInt(), 2) << "A's edit is applied, not answered with B's";
    const QJsonObject change =
        real->value(QStringLiteral("op")).toObject().value(QStringLiteral("changes")).toArray()[0].toObject();
    // Both ops carry the same id, so the changed key shows which one was answered: B wrote stroke
    // and A wrote fill.
    EXPECT_EQ(change.value(QStringLiteral("key")).toString(), QStringLiteral("fill"));

    // A's own re-send is still answered once, with its first revision.
    a->send(editFrame(QStringLiteral("engine-a-7"), QStringLiteral("engine-a"), 1, QStringLiteral("r1"),
                      QStringLiteral("fill"), QStringLiteral("#ff0000")));
    EXPECT_EQ(a->take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 2);
    // B has already taken the answer to its own op, so this frame is the relay of A's first send.
    // A second one would mean that the re-send had been applied or relayed again.
    EXPECT_TRUE(b->take(QStringLiteral("committed")).has_value());
    EXPECT_TRUE(b->quiet(QStringLiteral("committed"))) << "the re-send is not passed on";

    // Also after a restart, from the stored ops.
    a.reset();
    b.reset();
    server.kill();
    ServerProcess restarted(server.dataDir());
    ASSERT_TRUE(restarted.start());
    LiveClient again(restarted.liveUrl());
    again.hello(owner, doc, QStringLiteral("engine-a"));
    const auto snapshot = again.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot);
    const QJsonObject r1 =
        snapshot->value(QStringLiteral("document")).toObject().value(QStringLiteral("r1")).toObject();
    EXPECT_EQ(r1.value(QStringLiteral("fill")).toString(), QStringLiteral("#ff0000"));
    // Two committed ops now share this id, but the owner's list has it once: B's op is not counted
    // as the owner's.
    EXPECT_EQ(snapshot->value(QStringLiteral("applied")).toArray(), QJsonArray{QStringLiteral("engine-a-7")});
    again.send(editFrame(QStringLiteral("engine-a-7"), QStringLiteral("engine-a"), 1, QStringLiteral("r1"),
                         QStringLiteral("fill"), QStringLiteral("#ff0000")));
    // Revision 1 here would mean that the restarted server had matched the id with B's stored op.
    EXPECT_EQ(again.take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 2);
}

// Puts a NUL in each text field of an edit in turn, then in the actor of the hello. Each bad edit
// must get its own answer with a reason and leave the connection usable.
TEST_F(LiveReplica, NulInIdsOrActorIsRefusedWithASentence)
{
    auto a = join(owner, QStringLiteral("engine-a"));
    // QString keeps its length apart from its text, so this is three characters, x, NUL and y, and
    // is not cut short at the NUL.
    const QString nul = QStringLiteral("x") + QChar(0) + QStringLiteral("y");
    const struct {
        const char* what;
        QJsonObject frame;
    } cases[] = {
        {"op id", editFrame(nul, QStringLiteral("engine-a"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1)},
        {"actor", editFrame(QStringLiteral("op-a"), nul, 0, QStringLiteral("r1"), QStringLiteral("x"), 1)},
        {"node id", editFrame(QStringLiteral("op-n"), QStringLiteral("engine-a"), 0, nul, QStringLiteral("x"), 1)},
        {"key", editFrame(QStringLiteral("op-k"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), nul, 1)},
    };
    for (const auto& c : cases) {
        a->send(c.frame);
        const auto rejected = a->take(QStringLiteral("rejected"));
        ASSERT_TRUE(rejected) << c.what;
        EXPECT_FALSE(rejected->value(QStringLiteral("reason")).toString().isEmpty()) << c.what;
    }
    // The socket stays open and the next good edit commits.
    a->send(
        editFrame(QStringLiteral("op-1"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1));
    // Revision 1 also shows that none of the four refused edits used up a revision.
    EXPECT_EQ(a->take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 1);

    // The hello with this actor still gets its snapshot. The refusal comes with the edit, whose
    // own op names a good actor, so the actor of the connection is checked too.
    LiveClient nulActor(server.liveUrl());
    nulActor.hello(owner, doc, nul);
    ASSERT_TRUE(nulActor.take(QStringLiteral("snapshot")));
    nulActor.send(
        editFrame(QStringLiteral("op-2"), QStringLiteral("engine-a"), 1, QStringLiteral("r1"), QStringLiteral("x"), 2));
    EXPECT_TRUE(nulActor.take(QStringLiteral("rejected")).has_value()) << "a connection actor with NUL";
    // Still open after the wait: the edit was refused, not the connection.
    EXPECT_EQ(nulActor.waitClosed(300), -1);
}

TEST_F(LiveReplica, AValueNestedTooDeeplyIsNeverStored)
{
    // Clients refuse to open documents whose values nest past their own limit, so
    // such a value must never reach the stored document.
    QJsonValue deep = 1;
    // Each pass wraps the value in one more array, so the 1 ends up inside 70 of them.
    for (int level = 0; level < 70; ++level)
        deep = QJsonArray{deep};
    auto client = join(editor, QStringLiteral("e"));
    client->send(editFrame(QStringLiteral("op-deep"), QStringLiteral("e"), 0, QStringLiteral("r1"),
                           QStringLiteral("fill"), deep));
    // The whole message is refused here, not the op: the answer is an error frame instead of a
    // rejection, and the socket then closes with 1008, the WebSocket code for a policy violation.
    const auto error = client->take(QStringLiteral("error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(QStringLiteral("error")).toString(), QStringLiteral("A message was nested too deeply."));
    EXPECT_EQ(client->waitClosed(), 1008);

    QJsonObject snapshot;
    // Joining with another account reads the document itself. Revision 0 and the absent key show
    // that the edit was neither counted nor stored in part.
    auto later = join(owner, QStringLiteral("o"), &snapshot);
    EXPECT_EQ(snapshot.value(QStringLiteral("revision")).toInt(), 0);
    EXPECT_FALSE(snapshot.value(QStringLiteral("document"))
                     .toObject()
                     .value(QStringLiteral("r1"))
                     .toObject()
                     .contains(QStringLiteral("fill")));
}

TEST_F(LiveReplica, AnEditNeverReplacesAStoredNodeItsDocumentDidNotRead)
{
    // The join has to come before the insert. It makes the server open the document, and a row
    // that was already there would be read with the rest.
    auto a = join(owner, QStringLiteral("engine-a"));
    // A node the open document never read: stored beside the server.
    ASSERT_TRUE(server.query(QStringLiteral("INSERT INTO nodes (document_id, node_id, body, kind) VALUES ('%1', "
                                            "'unread', '{\"kind\":\"rect\",\"name\":\"Kept\",\"x\":3}', 'rect')")
                                 .arg(doc)));
    // To the open document this edit creates a node whose one key is fill. Written out as it
    // stands, that body would wipe the stored name and x.
    const QJsonObject edit = editFrame(QStringLiteral("op-1"), QStringLiteral("engine-a"), 0, QStringLiteral("unread"),
                                       QStringLiteral("fill"), QStringLiteral("#ff0000"));
    a->send(edit);
    EXPECT_FALSE(a->take(QStringLiteral("committed"), 5000)) << "the edit was stored over a node it never read";
    // 1011 is the WebSocket code for an unexpected condition in the server. The edit itself was
    // not judged wrong, so the same frame can be sent again after a new join.
    EXPECT_EQ(a->waitClosed(), 1011);

    // The client comes back to the whole node and its edit joins it.
    QJsonObject snapshot;
    // The snapshot now holds the inserted node, so the document was read from the store again
    // after the failure.
    auto again = join(owner, QStringLiteral("engine-a"), &snapshot);
    EXPECT_EQ(snapshot.value(QStringLiteral("document"))
                  .toObject()
                  .value(QStringLiteral("unread"))
                  .toObject()
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("Kept"));
    again->send(edit);
    const auto committed = again->take(QStringLiteral("committed"));
    ASSERT_TRUE(committed);
    // The failed attempt used no revision, so the same op with the same base of 0 becomes revision
    // 1.
    EXPECT_EQ(committed->value(QStringLiteral("revision")).toInt(), 1);
    const auto stored =
        server.query(QStringLiteral("SELECT body FROM nodes WHERE document_id = '%1' AND node_id = 'unread'").arg(doc));
    ASSERT_TRUE(stored && stored->size() == 1);
    const QJsonObject node = QJsonDocument::fromJson(stored->at(0).at(0).toUtf8()).object();
    // The whole body is compared, so a lost name or x fails here just as a missing fill would.
    EXPECT_EQ(node, (QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("name"), QStringLiteral("Kept")},
                                 {QStringLiteral("x"), 3},
                                 {QStringLiteral("fill"), QStringLiteral("#ff0000")}}));
}

TEST_F(LiveReplica, ABaseThatIsNoWholeRevisionIsRejected)
{
    // A base out of a revision's range is refused before it is converted: under
    // UndefinedBehaviorSanitizer the conversion itself ends the server.
    auto a = join(owner, QStringLiteral("engine-a"));
    // 2^63 is the edge case: it is one more than the largest signed 64-bit integer, and that
    // integer rounds up to 2^63 when turned into a double, so a plain "not greater than the
    // maximum" test would let it in. 0.5 is in range but not whole, and the text "0" must not be
    // read as a number.
    const struct {
        const char* what;
        QJsonValue base;
    } cases[] = {
        {"1e300", 1e300},       {"2^63", 9223372036854775808.0},
        {"-1e300", -1e300},     {"-2^64", -18446744073709551616.0},
        {"a fraction", 0.5},    {"text", QStringLiteral("0")},
        {"null", QJsonValue()},
    };
    for (const auto& c : cases) {
        // The case's label doubles as the op id, so each rejection can be matched to the base that
        // caused it. The valid base 0 is then swapped for the bad one inside the frame.
        QJsonObject frame = editFrame(QString::fromLatin1(c.what), QStringLiteral("engine-a"), 0, QStringLiteral("r1"),
                                      QStringLiteral("x"), 1);
        QJsonObject op = frame.value(QStringLiteral("op")).toObject();
        op.insert(QStringLiteral("base"), c.base);
        frame.insert(QStringLiteral("op"), op);
        a->send(frame);
        const auto rejected = a->take(QStringLiteral("rejected"));
        ASSERT_TRUE(rejected) << c.what;
        EXPECT_EQ(rejected->value(QStringLiteral("id")).toString(), QString::fromLatin1(c.what));
    }
    EXPECT_TRUE(a->quiet(QStringLiteral("committed")));
    a->send(
        editFrame(QStringLiteral("op-1"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1));
    // Revision 1 shows that none of the refused bases was rounded or converted into a revision and
    // committed.
    EXPECT_EQ(a->take(QStringLiteral("committed"))->value(QStringLiteral("revision")).toInt(), 1);
}

// Holds the database locked while edits come in and asks the server to stop in that state. No edit
// may be announced before it is stored, and the ones already judged must still be written before
// the process exits.
TEST_F(LiveReplica, ATerminatedServerStoresEveryEditItJudgedBeforeItEnds)
{
    auto a = join(owner, QStringLiteral("engine-a"));
    auto b = join(editor, QStringLiteral("engine-b"));
    ASSERT_TRUE(a->take(QStringLiteral("presence")));
    // The store is held up beside the server, so the edits are judged and wait.
    SideConnection blocker(server);
    // Either way, writers have to wait while the transaction is open. In SQLite a plain BEGIN
    // takes no lock until a statement needs one, hence IMMEDIATE.
    const QStringList hold =
        server.database() == Database::sqlite
            ? QStringList{QStringLiteral("BEGIN IMMEDIATE")}
            : QStringList{QStringLiteral("BEGIN"), QStringLiteral("LOCK TABLE documents IN EXCLUSIVE MODE")};
    for (const QString& statement : hold)
        ASSERT_TRUE(blocker.exec(statement)) << statement.toStdString();
    const QStringList keys{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    // Each key gets its own index as value: x is 0, y is 1 and z is 2. The check after the restart
    // relies on this.
    for (qsizetype i = 0; i < keys.size(); ++i)
        a->send(editFrame(QStringLiteral("op-%1").arg(i), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), keys[i],
                          static_cast<int>(i)));
    // Handled after the edits on the same socket: once B hears it, all three were judged.
    a->send(preview({{QStringLiteral("page"), QStringLiteral("after")}}));
    const auto heard = b->take(QStringLiteral("presence"));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->value(QStringLiteral("peer")).toObject().value(QStringLiteral("page")).toString(),
              QStringLiteral("after"));
    EXPECT_FALSE(a->take(QStringLiteral("committed"), 200)) << "answered before it was stored";

    // The stop is requested while the lock is still held, so the server has to end with three
    // edits waiting. The blocker changed nothing, so its ROLLBACK merely frees the lock; the
    // server can then write and must exit with code 0.
    server.terminate();
    EXPECT_TRUE(b->quiet(QStringLiteral("committed"), 300)) << "passed on before it was stored";
    ASSERT_TRUE(blocker.exec(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(server.waitExit(), std::optional<int>(0));

    ServerProcess restarted(server.dataDir());
    ASSERT_TRUE(restarted.start());
    LiveClient again(restarted.liveUrl());
    again.hello(owner, doc, QStringLiteral("engine-a"));
    const auto snapshot = again.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->value(QStringLiteral("revision")).toInt(), 3);
    const QJsonObject r1 =
        snapshot->value(QStringLiteral("document")).toObject().value(QStringLiteral("r1")).toObject();
    // The default of -1 matters for x, whose value is 0: with a default of 0 a lost key would look
    // stored.
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(r1.value(keys[i]).toInt(-1), i) << keys[i].toStdString();
}

// A presence record is merged from partial updates, so the limit has to hold for the merged record
// and not just for each message. Without that, one client could grow what the server keeps and
// sends to each newcomer.
TEST_F(LiveReplica, APresenceRecordStaysBoundedHoweverManyKeysItIsSentInParts)
{
    auto a = join(owner, QStringLiteral("engine-a"));
    auto v = join(viewer, QStringLiteral("engine-v"));
    ASSERT_TRUE(a->take(QStringLiteral("presence")));
    // Each update is under the bound; together they are far over it.
    for (int i = 0; i < 150; ++i)
        v->send(preview({{QStringLiteral("k%1").arg(i), QString(60 * 1024, QLatin1Char('x'))}}));
    v->send(preview({{QStringLiteral("page"), QStringLiteral("last")}}));
    int relayed = 0;
    // Ends at the page update, which was sent last, or when nothing arrives within the wait. Of
    // 151 updates sent, A hears two: k0 and page.
    for (std::optional<QJsonObject> heard; (heard = a->take(QStringLiteral("presence"), 20000));) {
        ++relayed;
        if (heard->value(QStringLiteral("peer")).toObject().value(QStringLiteral("page")) == QStringLiteral("last"))
            break;
    }
    EXPECT_EQ(relayed, 2) << "updates taken";

    QJsonObject snapshot;
    auto newcomer = join(editor, QStringLiteral("engine-e"), &snapshot);
    // One 60 KiB value fits well below this limit, while a second one would take the peers' data
    // alone to 120 KiB.
    EXPECT_LT(QJsonDocument(snapshot).toJson(QJsonDocument::Compact).size(), 128 * 1024);
    QJsonObject record;
    // The owner is among the peers too, so the viewer's record is picked out by its role.
    for (const QJsonValue& peer : snapshot.value(QStringLiteral("peers")).toArray()) {
        if (peer.toObject().value(QStringLiteral("role")) == QStringLiteral("viewer"))
            record = peer.toObject();
    }
    EXPECT_TRUE(record.contains(QStringLiteral("k0")));
    EXPECT_FALSE(record.contains(QStringLiteral("k1")));
    EXPECT_EQ(record.value(QStringLiteral("page")).toString(), QStringLiteral("last"));
}

TEST_F(LiveReplica, TheDocumentsSnapshotShowsWhatWasStoredWhetherOpenOrNot)
{
    // Reads the document over HTTP as the viewer and returns its revision with the x of r1, so
    // both are compared from one and the same reply.
    const auto stored = [&] {
        const HttpReply reply = server.api("GET", QStringLiteral("documents/%1/snapshot").arg(doc), viewer);
        EXPECT_EQ(reply.status, 200) << reply.raw.constData();
        const QJsonObject r1 =
            reply.body.value(QStringLiteral("document")).toObject().value(QStringLiteral("r1")).toObject();
        return std::pair{reply.body.value(QStringLiteral("revision")).toInteger(), r1.value(QStringLiteral("x"))};
    };
    // r1 has no x yet, and QJsonObject::value gives Undefined for an absent key, which is not
    // equal to null.
    EXPECT_EQ(stored(), std::pair(qint64(0), QJsonValue(QJsonValue::Undefined)));
    qint64 revision = 0;
    for (int round = 0; round < 2; ++round) {
        auto a = join(owner, QStringLiteral("engine-a"));
        for (int i = 0; i < 2; ++i) {
            // Gives 0 and 1 in the first round, 10 and 11 in the second. The op ids are built from
            // it, so none repeats: a repeated id from this actor would be answered as a re-send
            // and not applied.
            const int x = 10 * round + i;
            a->send(editFrame(QStringLiteral("op-%1").arg(x), QStringLiteral("engine-a"), revision,
                              QStringLiteral("r1"), QStringLiteral("x"), x));
            ASSERT_TRUE(a->take(QStringLiteral("committed")));
            ++revision;
            // Read straight after the committed answer, so the HTTP snapshot may not lag behind
            // what the editor was told.
            EXPECT_EQ(stored(), std::pair(revision, QJsonValue(x))) << "open, round " << round;
        }
        a->close();
        a.reset();
        // The same question with the editor gone: the answer must not depend on a client holding
        // the document open. In the second round it is revision 4 with x at 11.
        EXPECT_EQ(stored(), std::pair(revision, QJsonValue(10 * round + 1))) << "closed, round " << round;
    }
}

TEST_F(LiveReplica, AJoinerOfALargeBusyDocumentIsBroughtUpToItsRevision)
{
    QJsonObject nodes;
    // The notes alone make 1.6 million characters, so the snapshot is a large message.
    for (int i = 0; i < 20000; ++i)
        nodes.insert(QStringLiteral("n%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("note"), QString(80, QLatin1Char('n'))},
                                                               {QStringLiteral("x"), i}});
    const QString large = server.createDocument(owner, nodes);
    ASSERT_FALSE(large.isEmpty());
    // Unlike join, this opens the large document and does not wait for the snapshot, so callers
    // can allow it more time.
    const auto open = [&](const QString& actor) {
        auto client = std::make_unique<LiveClient>(server.liveUrl());
        client->hello(owner, large, actor);
        return client;
    };
    auto first = open(QStringLiteral("engine-a"));
    ASSERT_TRUE(first->take(QStringLiteral("snapshot"), 10000));
    // Each edit uses the current revision as its base and moves x of another node. The first
    // writes 0 over 0 and still counts as a revision, so the document ends at 3.
    for (int i = 0; i < 3; ++i) {
        first->send(editFrame(QStringLiteral("op-%1").arg(i), QStringLiteral("engine-a"), i,
                              QStringLiteral("n%1").arg(i), QStringLiteral("x"), -i));
        ASSERT_TRUE(first->take(QStringLiteral("committed")));
    }
    auto late = open(QStringLiteral("engine-b"));
    const auto snapshot = late->take(QStringLiteral("snapshot"), 10000);
    ASSERT_TRUE(snapshot);
    // The snapshot may show an earlier revision than the document's: the ops since
    // follow it, each at the next revision.
    qint64 revision = snapshot->value(QStringLiteral("revision")).toInteger();
    QJsonObject document = snapshot->value(QStringLiteral("document")).toObject();
    // If the snapshot shows revision 1, the loop takes the ops of revisions 2 and 3; if it already
    // shows 3, it takes none. A gap or a repeat fails at the revision check.
    while (revision < 3) {
        const auto committed = late->take(QStringLiteral("committed"));
        ASSERT_TRUE(committed) << "after revision " << revision;
        ASSERT_EQ(committed->value(QStringLiteral("revision")).toInteger(), revision + 1);
        for (const QJsonValue& change :
             committed->value(QStringLiteral("op")).toObject().value(QStringLiteral("changes")).toArray()) {
            const QString id = change.toObject().value(QStringLiteral("id")).toString();
            // The node is a copy, so it is put back after the change. An id that is not in the
            // document yet would start from an empty object.
            QJsonObject node = document.value(id).toObject();
            node.insert(change.toObject().value(QStringLiteral("key")).toString(),
                        change.toObject().value(QStringLiteral("value")));
            document.insert(id, node);
        }
        ++revision;
    }
    EXPECT_TRUE(late->quiet(QStringLiteral("committed")));
    const HttpReply stored = server.api("GET", QStringLiteral("documents/%1/snapshot").arg(large), owner);
    EXPECT_EQ(stored.body.value(QStringLiteral("revision")).toInteger(), 3);
    // The copy built from the snapshot and the ops after it must equal the stored document in all
    // 20000 nodes, not just in the three that were edited.
    EXPECT_TRUE(stored.body.value(QStringLiteral("document")).toObject() == document);
}

TEST_F(LiveReplica, EditsStoredTogetherLeaveEachNodeAsItsLastEditDid)
{
    auto a = join(owner, QStringLiteral("engine-a"));
    // Sent without waiting, so that they are judged and stored in few batches: keys
    // written again and again, removed and written back, a node removed with its
    // last key and made again.
    QList<QJsonObject> edits;
    // All 40 edits write the same key from base 0 and all commit, since an actor's own earlier
    // writes are no conflict for it.
    for (int i = 0; i < 40; ++i)
        edits.append(editFrame(QStringLiteral("x-%1").arg(i), QStringLiteral("engine-a"), 0, QStringLiteral("r1"),
                               QStringLiteral("x"), i));
    // An Undefined value is how a removal is sent. x was last 39 and must be missing from r1 at
    // the end.
    edits.append(editFrame(QStringLiteral("gone-x"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"),
                           QStringLiteral("x"), QJsonValue::Undefined));
    edits.append(editFrame(QStringLiteral("made"), QStringLiteral("engine-a"), 0, QStringLiteral("n2"),
                           QStringLiteral("kind"), QStringLiteral("rect")));
    edits.append(editFrame(QStringLiteral("unmade"), QStringLiteral("engine-a"), 0, QStringLiteral("n2"),
                           QStringLiteral("kind"), QJsonValue::Undefined));
    // The removal of kind took away n2's last key. The node made again must hold just this name,
    // with no kind left over from before.
    edits.append(editFrame(QStringLiteral("made-again"), QStringLiteral("engine-a"), 0, QStringLiteral("n2"),
                           QStringLiteral("name"), QStringLiteral("Again")));
    edits.append(
        editFrame(QStringLiteral("y"), QStringLiteral("engine-a"), 0, QStringLiteral("r1"), QStringLiteral("y"), 7));
    for (const QJsonObject& edit : edits)
        a->send(edit);
    // There are 45 edits, and their answers come in the order they were sent, with revisions 1 to
    // 45.
    for (qsizetype i = 0; i < edits.size(); ++i) {
        const auto committed = a->take(QStringLiteral("committed"), 10000);
        ASSERT_TRUE(committed) << i;
        EXPECT_EQ(committed->value(QStringLiteral("revision")).toInt(), i + 1);
    }
    // Killed without a clean stop, so the next server knows just what was stored when the edits
    // were answered.
    server.kill();
    ServerProcess restarted(server.dataDir());
    ASSERT_TRUE(restarted.start());
    LiveClient again(restarted.liveUrl());
    again.hello(owner, doc, QStringLiteral("engine-a"));
    const auto snapshot = again.take(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->value(QStringLiteral("revision")).toInt(), edits.size());
    const QJsonObject document = snapshot->value(QStringLiteral("document")).toObject();
    EXPECT_EQ(document.value(QStringLiteral("r1")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("rect")}, {QStringLiteral("y"), 7}}));
    EXPECT_EQ(document.value(QStringLiteral("n2")).toObject(),
              (QJsonObject{{QStringLiteral("name"), QStringLiteral("Again")}}));
    // The keys' last writes are those of the last edits: another actor's edit from the
    // base before the last conflicts on its key only.
    LiveClient other(restarted.liveUrl());
    other.hello(editor, doc, QStringLiteral("engine-b"));
    ASSERT_TRUE(other.take(QStringLiteral("snapshot")));
    // The base is 44. y was written by the last edit, at revision 45, so it conflicts; name was
    // written at 44, which the base already includes, so it commits. A restart that dated all the
    // keys of a batch alike would get one of the two wrong.
    for (const char* key : {"y", "name"}) {
        other.send(
            editFrame(QString::fromLatin1(key), QStringLiteral("engine-b"), edits.size() - 1,
                      QString::fromLatin1(key) == QStringLiteral("y") ? QStringLiteral("r1") : QStringLiteral("n2"),
                      QString::fromLatin1(key), 8));
    }
    EXPECT_EQ(other.firstOf({QStringLiteral("conflict"), QStringLiteral("committed")}), QStringLiteral("conflict"));
    EXPECT_EQ(other.firstOf({QStringLiteral("conflict"), QStringLiteral("committed")}), QStringLiteral("committed"));
}
