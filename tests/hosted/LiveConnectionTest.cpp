// Two application-side live connections (the real engine, the real connection) against
// the real workspace server, each in its own fixture server so that it can be
// restarted.
#include "ForwardingEngine.h"
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/NodeAccess.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/PendingHandoff.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "server/Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace brevant;
using hosted_test::spinUntil;

namespace {

// A transaction that sets one key of one node. Unlike a whole-node write, it lets two participants
// change different keys of r1 without a conflict.
QJsonObject move(const QString& id, const QString& key, const QJsonValue& value)
{
    return {{QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Move")},
            {QStringLiteral("changes"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("id"), id}, {QStringLiteral("key"), key}, {QStringLiteral("value"), value}}}}};
}

// A node that is not there yet reads as an empty object, so the waits can poll for it. The tests
// write values of 0 and up, so -1 is never one of theirs.
double valueOf(EditorModel& model, const QString& id, const QString& key)
{
    return number(model.document().value(id).toObject(), key, -1);
}

// One application-side participant: a document model with its live connection.
struct Participant {
    // Does not wait: the connection has been started but has heard nothing when the constructor
    // returns. Tests that look at the state before the snapshot construct a Participant directly;
    // the others use join().
    Participant(const QString& server, const QString& document, const QString& account)
        : model(std::make_unique<EditorModel>(DocumentSession::defaultData()))
    {
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(server, document, document), std::nullopt,
                                           account);
        // This handler and the next are set before start(), so the first hello and an early
        // sign-in request are counted. Both capture this, so a Participant must stay at its
        // address.
        live->setSignInRequired([this] { ++signInRequests; });
        QObject::connect(live.get(), &LiveConnection::sent, [this](const QJsonObject& frame) { frames.append(frame); });
        model->setLive(live);
        live->start();
    }
    // Counts how often the edit with this id went out, over all sockets of the connection, so a
    // repeat after a reconnection shows as 2.
    int sentEdits(const QString& id) const
    {
        int count = 0;
        for (const QJsonObject& frame : frames)
            count += frame.value(QStringLiteral("type")) == QStringLiteral("edit")
                     && frame.value(QStringLiteral("op")).toObject().value(QStringLiteral("id")) == id;
        return count;
    }
    int sentOfType(const QString& type) const
    {
        int count = 0;
        for (const QJsonObject& frame : frames)
            count += frame.value(QStringLiteral("type")) == type;
        return count;
    }
    // Asks the session about its queue. Without a query the tests read the counts; "ids", "first"
    // and "conflicts" are used for the queued ids, the first operation and the retained conflicts.
    QJsonObject queue(const QString& query = {}) { return model->session().liveQueue(query); }
    // Ready, with nothing queued and nothing waiting for an answer. Conflicts do not count: an
    // edit that was refused and kept for review leaves the participant settled.
    bool settled()
    {
        return live->ready() && queue().value(QStringLiteral("pendingCount")).toInt() == 0 && !live->inflight();
    }

    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    // Everything sent since the start, across reconnections; a test may clear it to count from a
    // later point.
    QList<QJsonObject> frames;
    int signInRequests = 0;
};

// Runs a server process for each test, signs an owner in and creates a document with page p1 and
// rectangle r1. Participants then connect to it, and stored() reads what the server has kept on
// disk.
class LiveSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        server = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server->start());
        token = server->signIn(QStringLiteral("Owner"));
        // The account id is needed as well as the token: the connection is opened for it and its
        // cache file is bound to it.
        account = server->userId(token);
        // r1 starts at x 0 and y 0 and has no width, so the test that sets a width adds a key
        // instead of changing one.
        document = server->createDocument(
            token, {{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                       {QStringLiteral("order"), 0},
                                                       {QStringLiteral("width"), 420},
                                                       {QStringLiteral("height"), 594}}},
                    {QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                       {QStringLiteral("page"), QStringLiteral("p1")},
                                                       {QStringLiteral("x"), 0},
                                                       {QStringLiteral("y"), 0}}}});
        useToken(token);
    }
    void TearDown() override { CollaborationKeys::useStore(std::make_shared<MemoryStore>()); }

    // Replaces the token for this server's address. A participant started afterwards signs in with
    // the new one.
    void useToken(const QString& value) { store->items[server->base() + QStringLiteral("session")] = value.toUtf8(); }
    // Creates a participant and waits until it is ready. Those joined without a name share the
    // owner's account and so one cache path; a different name gives a cache file of its own.
    std::unique_ptr<Participant> join(const QString& who = {})
    {
        auto participant = std::make_unique<Participant>(server->base(), document, who.isEmpty() ? account : who);
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(spinUntil([&] { return participant->live->ready(); }));
        return participant;
    }
    // Reads the document from the server's data folder, past the connection and the engine, so it
    // shows what was really stored. If the storage cannot be opened or holds no such document, the
    // result is a default state.
    brevant::server::ReplicaState stored()
    {
        QString error;
        auto storage = brevant::server::Storage::open(server->dataDir(), {}, &error);
        return storage ? storage->loadReplica(document).value_or(brevant::server::ReplicaState{})
                       : brevant::server::ReplicaState{};
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<ServerProcess> server;
    QString token, account, document;
};

} // namespace

TEST_F(LiveSync, AnEditOnOneAppearsOnTheOther)
{
    auto a = join();
    auto b = join();
    EXPECT_FALSE(a->model->readOnly());
    EXPECT_EQ(a->live->role(), QStringLiteral("owner"));
    // The starting value is checked on the other side, so the 42 below can only have come through
    // the edit.
    EXPECT_EQ(valueOf(*b->model, QStringLiteral("r1"), QStringLiteral("x")), 0);

    a->model->command(move(QStringLiteral("r1"), QStringLiteral("x"), 42));
    EXPECT_TRUE(spinUntil([&] { return valueOf(*b->model, QStringLiteral("r1"), QStringLiteral("x")) == 42; }));
    EXPECT_TRUE(spinUntil([&] { return a->settled(); }));
    EXPECT_EQ(a->model->collaborationStatus(), QStringLiteral("All changes saved"));
    // One edit, one revision: the new document starts at 0.
    EXPECT_EQ(stored().revision, 1);
}

namespace {

// The changes a model's session announced, by origin, and the last local operation.
struct Announcements {
    // Counts from its construction on, so create it after the joining is over if that should not
    // be included.
    explicit Announcements(EditorModel& model)
    {
        // The context object ties the connection to this struct: when it goes, the handler that
        // captures this is disconnected.
        QObject::connect(&model.session(), &DocumentSession::changed, &context,
                         [this](const DocumentSession::Change& change) {
                             // The origin's number is the index, so the array must have a place
                             // for each origin, and total() must add them all.
                             ++byOrigin[int(change.origin)];
                             if (change.operation)
                                 operation = *change.operation;
                         });
    }
    int of(DocumentSession::Origin origin) const { return byOrigin[int(origin)]; }
    int total() const { return byOrigin[0] + byOrigin[1] + byOrigin[2]; }

    QObject context;
    int byOrigin[3] = {0, 0, 0};
    QJsonObject operation;
};

} // namespace

// One value typed on a hosted document: the engine is asked for the command and once more
// for the replica state to write, the model takes the edit in once, and the edit goes to
// the server as the engine queued it. Its acknowledgement and the remote edit on the
// other side are taken in once each.
TEST_F(LiveSync, ALocalEditReachesTheEngineTwiceAndEachSideTakesEveryChangeInOnce)
{
    auto a = join();
    auto b = join();
    // Both sides settle first, so the engine wrapper and the counters below see the edit and
    // nothing of the joining.
    ASSERT_TRUE(spinUntil([&] { return a->settled() && b->settled(); }));
    const auto& engineA = brevant_test::wrapEngine<brevant_test::ForwardingEngine>(a->model->session());
    const Announcements announcedA(*a->model);
    const Announcements announcedB(*b->model);

    a->model->command(move(QStringLiteral("r1"), QStringLiteral("x"), 42));
    // Read without running the event loop: the announcement is made while command() is still
    // running.
    const QString id = announcedA.operation.value(QStringLiteral("id")).toString();
    ASSERT_FALSE(id.isEmpty()) << "the session announces the operation the engine queued";
    ASSERT_TRUE(spinUntil([&] { return a->sentEdits(id) == 1; }));
    QStringList calls;
    // Collects the calls by name so that a failed count says which ones were made.
    for (auto it = engineA.calls.cbegin(); it != engineA.calls.cend(); ++it)
        calls.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    EXPECT_LE(engineA.total(), 2) << calls.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(engineA.calls.value(QStringLiteral("command")), 1);
    EXPECT_EQ(announcedA.total(), 1);
    EXPECT_EQ(announcedA.of(DocumentSession::Origin::local), 1);
    // The first edit frame is the right one, as this participant has sent no edit before.
    const auto sent = std::find_if(a->frames.cbegin(), a->frames.cend(), [](const QJsonObject& frame) {
        return frame.value(QStringLiteral("type")) == QStringLiteral("edit");
    });
    ASSERT_NE(sent, a->frames.cend());
    // The whole operation is compared, not just its id: it goes out unchanged from what the engine
    // queued.
    EXPECT_EQ(sent->value(QStringLiteral("op")).toObject(), announcedA.operation);

    ASSERT_TRUE(spinUntil([&] { return !a->live->inflight(); }));
    ASSERT_TRUE(spinUntil([&] { return valueOf(*b->model, QStringLiteral("r1"), QStringLiteral("x")) == 42; }));
    // The acknowledgement comes from the server, so it counts as live, next to the one local
    // change above.
    EXPECT_EQ(announcedA.of(DocumentSession::Origin::live), 1) << "the acknowledgement";
    EXPECT_EQ(announcedB.total(), 1) << "the remote edit";
    EXPECT_EQ(announcedB.of(DocumentSession::Origin::live), 1);
    EXPECT_TRUE(spinUntil([&] { return a->settled(); }));
    EXPECT_EQ(a->model->collaborationStatus(), QStringLiteral("All changes saved"));
}

TEST_F(LiveSync, AHostedDocumentIsReadOnlyUntilItsSnapshot)
{
    // Constructed directly, since join() would wait for the snapshot. The checks up to the wait
    // run before the event loop, so no answer can have arrived.
    Participant a(server->base(), document, account);
    // The prompt halo tells this document from another hosted one by this id.
    EXPECT_EQ(a.live->documentID(), std::optional<QString>(document));
    EXPECT_TRUE(a.model->readOnly());
    EXPECT_EQ(a.live->role(), QStringLiteral("connecting"));
    ASSERT_TRUE(spinUntil([&] { return a.live->ready(); }));
    EXPECT_FALSE(a.model->readOnly());
}

TEST_F(LiveSync, TheSnapshotAppliesALinksPageAndSelectionAndTheSettledConnectionIsIdle)
{
    Participant a(server->base(), document, account);
    SharedLaunch link = SharedLaunch::make(server->base(), document, document);
    link.pageID = QStringLiteral("p1");
    link.selectionID = QStringLiteral("r1");
    // Set after the start but before the event loop runs, so it is in place when the snapshot
    // comes. The snapshot uses it up, and the pending link is gone afterwards.
    setPendingHandoff(*a.model, std::make_shared<const SharedLaunch>(link));
    EXPECT_FALSE(a.live->idle());
    ASSERT_TRUE(spinUntil([&] { return a.live->ready(); }));
    EXPECT_EQ(pendingHandoff(*a.model), nullptr);
    EXPECT_EQ(a.model->pageID(), QStringLiteral("p1"));
    EXPECT_EQ(a.model->selection(), std::optional<QString>(QStringLiteral("r1")));
    // Ready is not enough for idle: the queue has to be empty and no edit may be waiting for its
    // answer.
    ASSERT_TRUE(spinUntil([&] { return a.settled(); }));
    EXPECT_TRUE(a.live->idle());
    // Going offline ends idleness even with nothing queued.
    a.live->toggleOffline();
    EXPECT_FALSE(a.live->idle());
}

// Both go offline from the same base. A sets x to 1 and y to 10, B sets x to 2 and width to 20. A
// returns first and its edits become revisions 1 and 2; then B's x is refused as a conflict and
// its width becomes revision 3.
TEST_F(LiveSync, ConcurrentEditsOfOneKeyGiveOneConflictAndOfTwoKeysBothCommit)
{
    auto a = join();
    auto b = join();
    a->live->toggleOffline();
    b->live->toggleOffline();
    a->model->command(move(QStringLiteral("r1"), QStringLiteral("x"), 1));
    b->model->command(move(QStringLiteral("r1"), QStringLiteral("x"), 2));
    a->model->command(move(QStringLiteral("r1"), QStringLiteral("y"), 10));
    b->model->command(move(QStringLiteral("r1"), QStringLiteral("width"), 20));
    EXPECT_EQ(a->model->collaborationStatus(), QStringLiteral("Offline · 2 queued edits"));
    // A must be settled before B returns, or it would be open whose x is committed first.
    a->live->toggleOffline();
    ASSERT_TRUE(spinUntil([&] { return a->settled(); }));
    b->live->toggleOffline();
    ASSERT_TRUE(spinUntil([&] { return b->settled(); }));
    // B being settled does not mean that A has heard of its width yet, so this is waited for
    // before the values are compared.
    ASSERT_TRUE(spinUntil([&] { return valueOf(*a->model, QStringLiteral("r1"), QStringLiteral("width")) == 20; }));

    EXPECT_EQ(a->queue().value(QStringLiteral("conflictCount")).toInt(), 0);
    EXPECT_EQ(b->queue().value(QStringLiteral("conflictCount")).toInt(), 1);
    // Settled and still in need of review: the refused edit has left the queue but not the
    // session.
    EXPECT_EQ(b->model->collaborationStatus(), QStringLiteral("1 edits need review"));
    const QJsonArray conflicts = b->queue(QStringLiteral("conflicts")).value(QStringLiteral("conflicts")).toArray();
    ASSERT_EQ(conflicts.size(), 1);
    // The conflict keeps the value B wrote, 2, although B's document shows A's value 1.
    EXPECT_EQ(conflicts[0]
                  .toObject()
                  .value(QStringLiteral("op"))
                  .toObject()
                  .value(QStringLiteral("changes"))
                  .toArray()[0]
                  .toObject()
                  .value(QStringLiteral("value"))
                  .toInt(),
              2);
    for (Participant* participant : {a.get(), b.get()}) {
        EXPECT_EQ(valueOf(*participant->model, QStringLiteral("r1"), QStringLiteral("x")), 1);
        EXPECT_EQ(valueOf(*participant->model, QStringLiteral("r1"), QStringLiteral("y")), 10);
        EXPECT_EQ(valueOf(*participant->model, QStringLiteral("r1"), QStringLiteral("width")), 20);
    }
    // Two edits from A and one from B; the conflict used no revision.
    EXPECT_EQ(stored().revision, 3);

    // Retrying the retained edit applies it on top of the shared value.
    b->live->action(QJsonObject{{QStringLiteral("review"), 0}, {QStringLiteral("retry"), true}});
    EXPECT_TRUE(spinUntil([&] { return valueOf(*a->model, QStringLiteral("r1"), QStringLiteral("x")) == 2; }));
    EXPECT_TRUE(spinUntil([&] { return b->live->canHandoff(); }));
}

// The first participant is destroyed at the end of the inner block, so the second has nothing but
// the cache file to start from.
TEST_F(LiveSync, AnOfflineEditSurvivesARestartOfTheClientAndIsSentOnce)
{
    QString id;
    {
        auto a = join();
        a->live->toggleOffline();
        a->model->command(move(QStringLiteral("r1"), QStringLiteral("x"), 77));
        id = a->queue(QStringLiteral("first"))
                 .value(QStringLiteral("operation"))
                 .toObject()
                 .value(QStringLiteral("id"))
                 .toString();
        ASSERT_FALSE(id.isEmpty());
        // The file holds the edit at once, before anything is sent.
        ASSERT_TRUE(spinUntil(
            [&] { return ReplicaCache::readState(a->live->cache()).value_or(QByteArray()).contains(id.toUtf8()); }));
        // Offline, the edit was written but not sent, so the single sending below is the restarted
        // client's.
        EXPECT_EQ(a->sentEdits(id), 0);
    }
    Participant again(server->base(), document, account);
    // These two checks run before the event loop, so the queued id and the 77 come from the cache
    // and not from the server.
    EXPECT_EQ(again.queue(QStringLiteral("ids")).value(QStringLiteral("ids")).toArray(), QJsonArray{id});
    EXPECT_EQ(valueOf(*again.model, QStringLiteral("r1"), QStringLiteral("x")), 77);
    ASSERT_TRUE(spinUntil([&] { return again.settled(); }));
    // Sent once by this client and, by the revision below, committed once by the server.
    EXPECT_EQ(again.sentEdits(id), 1);
    const auto replica = stored();
    EXPECT_EQ(replica.revision, 1);
    EXPECT_TRUE(replica.hasOp(id));
    EXPECT_EQ(valueOf(*again.model, QStringLiteral("r1"), QStringLiteral("x")), 77);
}

// The disk as a crash leaves it at the moment an edit goes out, between other edits and
// other participants' changes: a start from it has the edit queued and the others'
// changes in its base, and the edit is committed once.
TEST_F(LiveSync, AnEditSentJustBeforeACrashIsRestoredFromTheCacheAndCommittedOnce)
{
    // Stands for the disk at the moment of the crash; the cache files are copied here while the
    // participants go on working.
    QTemporaryDir crash;
    QString cache;
    QString last;
    {
        auto a = join();
        auto b = join(QStringLiteral("another-device")); // a cache file of its own
        cache = a->live->cache();
        // Runs as each edit goes out and keeps the latest copy, so after the loop the folder holds
        // the state at A's fifth edit.
        QObject::connect(a->live.get(), &LiveConnection::sent, [&](const QJsonObject& frame) {
            if (frame.value(QStringLiteral("type")) != QStringLiteral("edit"))
                return;
            last = frame.value(QStringLiteral("op")).toObject().value(QStringLiteral("id")).toString();
            for (const QString& file : {cache, ReplicaCache::journalFile(cache)}) {
                // QFile::copy() does not overwrite, so the copy of the previous edit is removed
                // first.
                QFile::remove(crash.filePath(QFileInfo(file).fileName()));
                QFile::copy(file, crash.filePath(QFileInfo(file).fileName()));
            }
        });
        // Each round waits until B's change has reached A before A makes its own, so the ten edits
        // alternate. The last round leaves y at 50 and x at 5.
        for (int i = 1; i <= 5; ++i) {
            b->model->command(move(QStringLiteral("r1"), QStringLiteral("y"), i * 10));
            ASSERT_TRUE(spinUntil([&] {
                return b->settled() && valueOf(*a->model, QStringLiteral("r1"), QStringLiteral("y")) == i * 10;
            }));
            a->model->command(move(QStringLiteral("r1"), QStringLiteral("x"), i));
            // A's edit is acknowledged before the next round, so one edit at most is queued when
            // the files are copied.
            ASSERT_TRUE(spinUntil([&] { return a->settled(); }));
        }
    }
    ASSERT_FALSE(last.isEmpty());
    // Both participants are gone by now, so nothing writes to the files while they are put back.
    for (const QString& file : {cache, ReplicaCache::journalFile(cache)}) {
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(crash.filePath(QFileInfo(file).fileName()), file));
    }
    Participant again(server->base(), document, account);
    // The fifth edit alone is queued. The server committed it before the files were put back, so
    // sending it again has to be recognised by its id.
    EXPECT_EQ(again.queue(QStringLiteral("ids")).value(QStringLiteral("ids")).toArray(), QJsonArray{last});
    EXPECT_EQ(valueOf(*again.model, QStringLiteral("r1"), QStringLiteral("x")), 5);
    EXPECT_EQ(valueOf(*again.model, QStringLiteral("r1"), QStringLiteral("y")), 50);
    ASSERT_TRUE(spinUntil([&] { return again.settled(); }));
    // Five edits from each side make ten revisions; the repeated one adds none.
    EXPECT_EQ(stored().revision, 10) << "nothing committed twice";
    EXPECT_EQ(valueOf(*again.model, QStringLiteral("r1"), QStringLiteral("x")), 5);
}

TEST_F(LiveSync, AServerRestartMidSessionLosesNothing)
{
    auto a = join();
    a->model->command(move(QStringLiteral("r1"), QStringLiteral("x"), 5));
    ASSERT_TRUE(spinUntil([&] { return a->settled(); }));
    // The address is fixed in the connection, so the new process has to listen on the same port.
    // It is read before the old server object is moved away.
    const quint16 port = quint16(QUrl(server->base()).port());
    const QString data = server->dataDir();
    auto keepData = std::move(server); // owns the data folder
    keepData->kill();
    ASSERT_TRUE(spinUntil([&] { return !a->live->ready(); }));
    // Made while no server is running, so it stays queued until the connection is back.
    a->model->command(move(QStringLiteral("r1"), QStringLiteral("y"), 6));
    EXPECT_EQ(a->model->collaborationStatus(), QStringLiteral("Offline · 1 queued edits"));

    server = std::make_unique<ServerProcess>(data);
    ASSERT_TRUE(server->start(port));
    // The wait covers the new process and the client's next attempt to connect.
    ASSERT_TRUE(spinUntil([&] { return a->settled(); }, 15000));
    const auto replica = stored();
    // One edit from before the restart and one from after it.
    EXPECT_EQ(replica.revision, 2);
    auto b = join();
    EXPECT_EQ(valueOf(*b->model, QStringLiteral("r1"), QStringLiteral("x")), 5);
    EXPECT_EQ(valueOf(*b->model, QStringLiteral("r1"), QStringLiteral("y")), 6);
    // The second server uses the first one's folder, so it is ended before keepData, which owns
    // the folder, is released.
    server->kill();
    server.reset();
    keepData.reset();
}

// Two refusals with different ends. An unknown token asks for a sign-in and leaves the connection
// waiting, not stopped; a valid account without access to the document stops it and makes it
// view-only.
TEST_F(LiveSync, SignInAgainAndRevokedAccessReachTheirStates)
{
    useToken(QStringLiteral("not-a-session"));
    Participant signedOut(server->base(), document, account);
    ASSERT_TRUE(spinUntil([&] { return signedOut.signInRequests == 1; }));
    // Asking for a sign-in also pauses the attempts: the same token would be refused again.
    EXPECT_FALSE(spinUntil([&] { return signedOut.sentOfType(QStringLiteral("hello")) > 1; }, 1500));
    EXPECT_FALSE(signedOut.live->stopped());
    EXPECT_EQ(signedOut.model->collaborationStatus(), QStringLiteral("Reconnecting…"));

    const QString stranger = server->signIn(QStringLiteral("Stranger"));
    useToken(stranger);
    // Signed in properly, but the document was created by the owner and never shared with this
    // account.
    Participant revoked(server->base(), document, server->userId(stranger));
    ASSERT_TRUE(spinUntil([&] { return revoked.live->stopped(); }));
    EXPECT_EQ(revoked.live->role(), QStringLiteral("viewer"));
    EXPECT_TRUE(revoked.model->readOnly());
    EXPECT_EQ(revoked.model->collaborationStatus(), QStringLiteral("Access expired or revoked · changes retained"));
    EXPECT_EQ(
        revoked.model->errorMessage(),
        std::optional<QString>(QStringLiteral("Return to the workspace to sign in, or ask the owner for a new link.")));
    // Going offline and back starts an ordinary connection again, but not a stopped one. The
    // status changes to the general sentence, and no second hello goes out.
    revoked.live->toggleOffline();
    revoked.live->toggleOffline();
    EXPECT_FALSE(spinUntil([&] { return revoked.sentOfType(QStringLiteral("hello")) > 1; }, 1200));
    EXPECT_EQ(revoked.model->collaborationStatus(), QStringLiteral("Connection stopped · changes retained"));
    // Still one request, although the first participant has been waiting all this time.
    EXPECT_EQ(signedOut.signInRequests, 1);
}

TEST_F(LiveSync, PresenceWithAPreviewReachesTheOtherSideThrottled)
{
    auto a = join();
    auto b = join();
    // Previews are shown for the page a participant is on, so B has to be on p1 to see A's.
    b->model->setPageID(QStringLiteral("p1"));
    // Clears the presence frames from joining, so the counts below start here.
    a->frames.clear();
    ASSERT_TRUE(spinUntil([&] { return !a->live->throttle().scheduled(); }));
    spinUntil([] { return false; }, 40); // a quiet interval: the next update goes out at once
    // The ten updates are made without running the event loop. The first goes out at once with x
    // 10; the others replace one another, and the last, x 100, is sent when the interval ends.
    for (int step = 1; step <= 10; ++step) {
        a->live->presence(
            QJsonObject{{QStringLiteral("page"), QStringLiteral("p1")},
                        {QStringLiteral("selection"), QStringLiteral("r1")},
                        {QStringLiteral("preview"),
                         QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")},
                                     {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), step * 10}}}}}});
    }
    ASSERT_TRUE(spinUntil(
        [&] { return b->model->remotePreviews().value(QStringLiteral("r1")).value(QStringLiteral("x")) == 100; }));
    EXPECT_EQ(a->sentOfType(QStringLiteral("preview")), 2); // the first at once, the rest coalesced
    ASSERT_EQ(b->model->peers().size(), 1);
    EXPECT_EQ(b->model->peers()[0].value(QStringLiteral("page")), QStringLiteral("p1"));
    EXPECT_EQ(b->model->peers()[0].value(QStringLiteral("id")).toString(), a->live->peerID());

    // The other side's previews follow its own page too.
    b->model->setPageID(QStringLiteral("p2"));
    EXPECT_TRUE(b->model->remotePreviews().isEmpty());
    b->model->setPageID(QStringLiteral("p1"));
    EXPECT_FALSE(b->model->remotePreviews().isEmpty());

    // Ending the preview goes out at once, and hiding sends an empty record.
    a->live->presence(QJsonObject{{QStringLiteral("preview"), QJsonValue::Null}});
    // Counted directly after the call, with no wait, so the end of a preview is not held back by
    // the throttle.
    EXPECT_EQ(a->sentOfType(QStringLiteral("preview")), 3);
    ASSERT_TRUE(spinUntil([&] { return b->model->remotePreviews().isEmpty(); }));
    a->live->setVisible(false);
    EXPECT_EQ(a->sentOfType(QStringLiteral("preview")), 4);
    // A null page is what takes A off B's list while its connection stays open.
    EXPECT_TRUE(a->frames.last().value(QStringLiteral("presence")).toObject().value(QStringLiteral("page")).isNull());
    EXPECT_TRUE(spinUntil([&] { return b->model->peers().isEmpty(); }));
}

TEST(LiveLinkSetup, WithoutAnAccountThereIsNoHostedConnection)
{
    EditorModel model(DocumentSession::defaultData());
    // With an empty account there is no connection object at all, so callers must be ready for
    // null. The address is not contacted.
    EXPECT_EQ(LiveConnection::forDocument(
                  &model, SharedLaunch::make(QStringLiteral("http://127.0.0.1:1/brevant/"), QStringLiteral("d")),
                  std::nullopt, QString()),
              nullptr);
}

TEST(LiveLinkSetup, TheSocketAddressChangesOnlyTheScheme)
{
    // The third address has "http" in its host and path as well, which must stay when the scheme
    // changes. An address that is not hosted gets live-ws in place of ws, and its missing final
    // slash is filled in.
    struct Case {
        const char* server;
        bool hosted;
        const char* url; // empty: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:47831/brevant/", true, "ws://127.0.0.1:47831/brevant/ws"},
        {"https://workspace.brevant.app/brevant/", true, "wss://workspace.brevant.app/brevant/ws"},
        {"https://http.example.test/http/", true, "wss://http.example.test/http/ws"},
        {"http://lab.example.test:9000", false, "ws://lab.example.test:9000/live-ws"},
        {"ftp://example.test/brevant/", true, ""},
        {"wss://example.test/brevant/", true, ""},
        {"example.test/brevant/", true, ""},
    };
    // Other schemes are refused, and so are wss, which is already a socket address, and an address
    // with no scheme.
    for (const Case& c : cases) {
        const std::optional<QUrl> url = LiveConnection::socketURL(QString::fromLatin1(c.server), c.hosted);
        // value_or() turns a missing address into an empty one, so the comparison fails with the
        // case's name instead of reading an empty optional.
        if (*c.url)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(c.url)) << c.server;
        else
            EXPECT_FALSE(url) << c.server;
    }
}

TEST(LiveLinkSetup, CacheFilesAreBoundToTheAccountAndShareTheWebBase)
{
    const QStringList bases = SharedLaunch::servers();
    // The sharing check compares the first two addresses, so there must be two.
    ASSERT_GE(bases.size(), 2);
    const QString a = LiveConnection::cacheFile(QStringLiteral("u1"), bases[0] + QStringLiteral("doc"));
    EXPECT_NE(a, LiveConnection::cacheFile(QStringLiteral("u2"), bases[0] + QStringLiteral("doc")));
    // The same document under either server address has one cache file, while another account or
    // another document gets a different one.
    EXPECT_EQ(a, LiveConnection::cacheFile(QStringLiteral("u1"), bases[1] + QStringLiteral("doc")));
    EXPECT_NE(a, LiveConnection::cacheFile(QStringLiteral("u1"), bases[0] + QStringLiteral("other")));
    // The name is 64 hex digits, so neither the account nor the document's address can be read
    // from it.
    EXPECT_TRUE(QFileInfo(a).fileName().contains(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.json$"))));
    EXPECT_TRUE(a.contains(QStringLiteral("/Brevant/Hosted/")));

    ASSERT_TRUE(ReplicaCache::write(a, "{}"));
    const QString other = LiveConnection::cacheFile(QStringLiteral("u2"), bases[0] + QStringLiteral("doc"));
    ASSERT_TRUE(ReplicaCache::write(other, "{}"));
    // Takes the document's id without a server address and removes the file of this account; the
    // other account's file for the same document stays.
    LiveConnection::clearAccountCache(QStringLiteral("u1"), {QStringLiteral("doc")});
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(other));
}

TEST(LiveLinkSetup, TheCacheFileIsPrivateFromItsFirstByte)
{
    QTemporaryDir root;
    // Neither folder exists yet, so the write has to create both, each open to the owner alone.
    const QString folder = root.filePath(QStringLiteral("new/deeper"));
    const QString path = folder + QStringLiteral("/state.json");
    // Gives the permission bits without the file type. The struct starts as zeros, so a path that
    // does not exist reads as 0 and fails the comparisons.
    const auto mode = [](const QString& file) {
        struct stat info { };
        ::stat(QFile::encodeName(file).constData(), &info);
        return info.st_mode & 0777;
    };
    ASSERT_TRUE(ReplicaCache::write(path, R"({"a":1})"));
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(root.filePath(QStringLiteral("new"))), 0700u);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ::chmod(QFile::encodeName(folder).constData(), 0750);
    // The file had been opened to other readers with 0644; writing it again brings it back to
    // 0600, so old permissions are not carried over.
    ASSERT_TRUE(ReplicaCache::write(path, R"({"a":2})"));
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(folder), 0750u); // an existing folder keeps its permissions
    EXPECT_EQ(ReplicaCache::read(path).value_or(QByteArray()), QByteArray(R"({"a":2})"));
    // Hidden files are listed too, so a temporary file with a leading dot would be counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1); // no leftovers
    // A folder that cannot be made fails the write and leaves nothing.
    QFile blocker(root.filePath(QStringLiteral("file")));
    // A plain file now stands where a folder would be needed, so the path below cannot be created
    // whatever rights the test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ReplicaCache::write(root.filePath(QStringLiteral("file/inside/state.json")), "{}"));
}
