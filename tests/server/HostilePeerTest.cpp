// The server against peers that do what the application never does: endless or
// oversized requests, silent connections, floods of connections and frames,
// sockets that stop reading, and a database that refuses a write. Every attack
// is bounded in count and time and stays on loopback.
#include "ServerProcess.h"
#include "sanitize/Sanitizers.h"

#include "server/Storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Keeps the event loop running while the time passes, so that the sockets living on this thread go
// on reading, writing and noticing that they were closed. A plain sleep would freeze them. The
// clock is looked at between rounds of events, so the wait can take somewhat longer than asked.
void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// Gives each test a running server with one account, owner, and one document of its own, doc,
// which holds a single node r1. A new document is at revision 0, so the first edit of a test is
// based on 0.
class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The attacks below open more sockets than a default soft limit allows.
        if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0) {
            // A process may raise its soft limit up to the hard one without special rights. This
            // comes before the server starts because a child process inherits the limits in force
            // at that moment.
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        // A failed assertion in SetUp keeps GoogleTest from running the test body, so no test
        // meets a server that is not there.
        ASSERT_TRUE(server.start());
        owner = server.signIn(QStringLiteral("Owner"));
        doc = server.createDocument(
            owner, {{QStringLiteral("r1"), QJsonObject{{QStringLiteral("type"), QStringLiteral("rect")}}}});
        ASSERT_FALSE(doc.isEmpty());
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }

    // Returns after the snapshot has come, so the client already takes part in the document when
    // the caller sends its next frame. The checks are EXPECTs because a function that returns a
    // value cannot use ASSERT; on failure the client is returned all the same and the caller's
    // snapshot object is left untouched.
    std::unique_ptr<LiveClient> join(const QString& token, const QString& document, const QString& actor,
                                     QJsonObject* snapshot = nullptr)
    {
        auto client = std::make_unique<LiveClient>(server.liveUrl());
        EXPECT_TRUE(client->connected());
        client->hello(token, document, actor);
        const auto frame = client->take(QStringLiteral("snapshot"), 10000);
        EXPECT_TRUE(frame.has_value()) << actor.toStdString();
        if (snapshot && frame)
            *snapshot = *frame;
        return client;
    }

    // A second session of the token's account.
    QString secondSession(const QString& token)
    {
        // Goes through the device sign-in once more, under the name looked up with the given
        // token. The result is an empty string if a step fails, so callers check it before using
        // it.
        const HttpReply device = server.api("POST", QStringLiteral("device"), {}, QJsonObject{});
        const QString name = server.api("GET", QStringLiteral("session"), token)
                                 .body.value(QStringLiteral("user"))
                                 .toObject()
                                 .value(QStringLiteral("name"))
                                 .toString();
        // The approval has to come before the poll below, which asks once and expects the token
        // straight away.
        server.approve(device.body.value(QStringLiteral("code")).toString(), name);
        return server
            .api("POST", QStringLiteral("device/poll"), {},
                 QJsonObject{{QStringLiteral("id"), device.body.value(QStringLiteral("id"))},
                             {QStringLiteral("poll"), device.body.value(QStringLiteral("poll"))}})
            .body.value(QStringLiteral("token"))
            .toString();
    }

    ServerProcess server;
    QString owner, doc;
};

// The operation names the actor "a" whichever name its socket joined under, so the tests tell
// operations apart by their id. The base has to be the revision the sender last heard of, which is
// why most tests carry it from one committed frame to the next.
QJsonObject editOf(const QString& id, qint64 base, const QJsonArray& changes)
{
    return {{QStringLiteral("type"), QStringLiteral("edit")},
            {QStringLiteral("op"), QJsonObject{{QStringLiteral("id"), id},
                                               {QStringLiteral("actor"), QStringLiteral("a")},
                                               {QStringLiteral("label"), QStringLiteral("Edit")},
                                               {QStringLiteral("base"), base},
                                               {QStringLiteral("changes"), changes}}}};
}

// Makes one change for each of the nodes n0, n1 and so on, so no two changes of an edit touch the
// same node. For a count of 1 it sets x of n0 to 0.
QJsonArray manyChanges(int count)
{
    QJsonArray changes;
    for (int i = 0; i < count; ++i)
        changes.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("n%1").arg(i)},
                                   {QStringLiteral("key"), QStringLiteral("x")},
                                   {QStringLiteral("value"), i}});
    return changes;
}

// Makes a single change with a value of the given size; the text is plain ASCII, so it takes one
// byte per character as JSON too. Repeating the call for the same node replaces the value, while a
// new node name makes the document grow. The tests rely on this difference.
QJsonArray bigValue(const QString& node, qsizetype bytes)
{
    return {QJsonObject{{QStringLiteral("id"), node},
                        {QStringLiteral("key"), QStringLiteral("blob")},
                        {QStringLiteral("value"), QString(bytes, QLatin1Char('x'))}}};
}

// Gives 0 for a peer that has received nothing, so a connection closed without a reply does not
// count as any HTTP status.
int statusOf(const QByteArray& reply) { return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0; }

} // namespace

TEST_F(HostilePeer, SigningOutEndsThatSessionsLiveSockets)
{
    const QString elsewhere = secondSession(owner);
    ASSERT_FALSE(elsewhere.isEmpty());
    const QString bob = server.signIn(QStringLiteral("Bob"));
    const QString bobsDoc = server.createDocument(bob);
    // There are three sockets: two sessions of one account in one document, and one of another
    // account. Each sign-out below has to pick out the right ones.
    auto here = join(owner, doc, QStringLiteral("here"));
    auto there = join(elsewhere, doc, QStringLiteral("there"));
    auto other = join(bob, bobsDoc, QStringLiteral("bob"));

    // With "others" set, the caller's own session survives, and the second sign-out below depends
    // on its token still being accepted.
    ASSERT_EQ(
        server.api("POST", QStringLiteral("account/sign-out"), owner, QJsonObject{{QStringLiteral("others"), true}})
            .status,
        200);
    // waitClosed returns the close code, or -1 if the socket is still open when the time is up.
    EXPECT_EQ(there->waitClosed(), 4001) << "the other session's socket";
    EXPECT_EQ(here->waitClosed(300), -1) << "this session's socket stays";

    ASSERT_EQ(server.api("POST", QStringLiteral("account/sign-out"), owner, QJsonObject{}).status, 200);
    EXPECT_EQ(here->waitClosed(), 4001) << "this session's socket after its own sign-out";
    EXPECT_EQ(other->waitClosed(300), -1) << "another account's socket stays";
}

TEST_F(HostilePeer, ASessionEndedOtherwiseThanBySigningOutStoresNoMoreEdits)
{
    // The session is ended straight in the database, so no sign-out request passes through the
    // server. It can notice the end only by looking at the stored session when the edit comes in.
    const struct {
        const char* what;
        const char* sql;
    } ends[] = {
        {"expired", "UPDATE sessions SET expires = 1 WHERE id = '%1'"},
        {"deleted", "DELETE FROM sessions WHERE id = '%1'"},
    };
    // The revision is carried across the rows because they work on the same document, which the
    // first row leaves one revision further on.
    qint64 revision = 0;
    for (const auto& end : ends) {
        const QString ending = secondSession(owner);
        ASSERT_FALSE(ending.isEmpty()) << end.what;
        auto stays = join(owner, doc, QStringLiteral("stays"));
        auto ended = join(ending, doc, QStringLiteral("ends"));
        // The part of the token before its first dot is the session's id: for "abc.def" the
        // statement is run for "abc".
        ASSERT_TRUE(server.query(QString::fromLatin1(end.sql).arg(ending.section(QLatin1Char('.'), 0, 0))));
        ended->send(editOf(QStringLiteral("after-%1").arg(QLatin1String(end.what)), revision, manyChanges(1)));
        // The edit is based on the current revision and has nothing else wrong with it, so the
        // ended session is the one reason not to commit it.
        EXPECT_FALSE(ended->take(QStringLiteral("committed"), 2000)) << end.what;
        EXPECT_EQ(ended->waitClosed(), 4001) << end.what;
        // No further waiting is needed here: this socket has been served while the two waits above
        // ran, so an announcement would already have arrived.
        EXPECT_FALSE(stays->take(QStringLiteral("committed"), 0)) << end.what;

        QJsonObject snapshot;
        // Joining again reads the revision from a new snapshot, which shows that the edit was not
        // stored, and not merely that nobody was told of it.
        auto again = join(owner, doc, QStringLiteral("stays"), &snapshot);
        EXPECT_EQ(snapshot.value(QStringLiteral("revision")).toInteger(), revision) << end.what << " was stored";
        // An edit on the same base from a live session goes through, so the document was not
        // harmed by the refused one.
        again->send(editOf(QStringLiteral("kept-%1").arg(QLatin1String(end.what)), revision, manyChanges(1)));
        const auto committed = again->take(QStringLiteral("committed"));
        ASSERT_TRUE(committed) << end.what;
        revision = committed->value(QStringLiteral("revision")).toInteger();
    }
}

TEST_F(HostilePeer, EditsOverTheLimitsAreRejectedBeforeAnyWork)
{
    QJsonObject snapshot;
    auto a = join(owner, doc, QStringLiteral("a"), &snapshot);
    // The first row is a single change above the 10,000 that another test here gets committed; the
    // second has one change but too much text.
    const struct {
        const char* what;
        QJsonArray changes;
    } over[] = {
        {"10,001 changes", manyChanges(10001)},
        {"9 MiB of change text", bigValue(QStringLiteral("r1"), 9 * 1024 * 1024)},
    };
    for (const auto& c : over) {
        // The row's description doubles as the operation's id, so the rejected frame can be
        // matched to the row that caused it.
        a->send(editOf(QString::fromLatin1(c.what), 0, c.changes));
        const auto rejected = a->take(QStringLiteral("rejected"), 20000);
        ASSERT_TRUE(rejected) << c.what;
        EXPECT_EQ(rejected->value(QStringLiteral("id")).toString(), QString::fromLatin1(c.what));
        EXPECT_FALSE(rejected->value(QStringLiteral("reason")).toString().isEmpty()) << c.what;
    }
    // The document grows to what a snapshot can carry, and no further.
    qint64 revision = 0;
    // 7 << 20 is 7 MiB, below the size of a single edit refused above. Each part goes to a new
    // node, so the document holds 21 MiB after three of them, and a fourth would bring it to 28
    // MiB.
    for (int i = 0; i < 3; ++i) {
        a->send(editOf(QStringLiteral("part-%1").arg(i), revision, bigValue(QStringLiteral("big%1").arg(i), 7 << 20)));
        const auto committed = a->take(QStringLiteral("committed"), 20000);
        ASSERT_TRUE(committed) << i;
        revision = committed->value(QStringLiteral("revision")).toInteger();
    }
    a->send(editOf(QStringLiteral("part-3"), revision, bigValue(QStringLiteral("big3"), 7 << 20)));
    const auto tooLarge = a->take(QStringLiteral("rejected"), 20000);
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->value(QStringLiteral("id")).toString(), QStringLiteral("part-3"));
    // The three parts raised the revision from 0 to 3, one for each commit.
    EXPECT_EQ(revision, 3);

    const QString owner2 = server.signIn(QStringLiteral("Creator"));
    // 26 nodes of 1 MiB each put the limit to the test on creating a document, which does not go
    // through an edit at all.
    QJsonObject huge;
    for (int i = 0; i < 26; ++i)
        huge.insert(QStringLiteral("n%1").arg(i),
                    QJsonObject{{QStringLiteral("blob"), QString(1 << 20, QLatin1Char('x'))}});
    const HttpReply refused =
        server.api("POST", QStringLiteral("documents"), owner2, QJsonObject{{QStringLiteral("document"), huge}});
    EXPECT_EQ(refused.status, 413);
    EXPECT_FALSE(refused.body.value(QStringLiteral("error")).toString().isEmpty());
}

TEST_F(HostilePeer, ALargeCommitOrOpeningHoldsUpNothingElse)
{
    // The largest edit the server takes, then a preview on the same socket: the
    // others hear the preview before the edit, which is still being stored.
    auto writer = join(owner, doc, QStringLiteral("writer"));
    auto sender = join(owner, doc, QStringLiteral("sender"));
    // Takes a presence frame left over from the joining out of the queue, as firstOf below would
    // otherwise take it for the preview.
    sender->take(QStringLiteral("presence"));
    // The edit is sent first and the preview after it on the same socket, so hearing the preview
    // first means that it overtook the edit inside the server.
    writer->send(editOf(QStringLiteral("large"), 0, manyChanges(10000)));
    writer->send({{QStringLiteral("type"), QStringLiteral("preview")},
                  {QStringLiteral("presence"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p1")}}}});
    EXPECT_EQ(sender->firstOf({QStringLiteral("presence"), QStringLiteral("committed")}, 60000),
              QStringLiteral("presence"));
    // Both sides must still hear of the commit. The wait also makes sure that the document is at
    // revision 1, the base of the next edit.
    EXPECT_TRUE(sender->take(QStringLiteral("committed"), 60000));
    EXPECT_TRUE(writer->take(QStringLiteral("committed"), 60000));

    // Opening a document of 100,000 nodes: an edit of another document is stored
    // and answered before the opening's snapshot begins.
    QJsonObject nodes;
    for (int i = 0; i < 100000; ++i)
        nodes.insert(QStringLiteral("node-%1").arg(i), QJsonObject{{QStringLiteral("x"), i}, {QStringLiteral("y"), i}});
    const QString large = server.createDocument(owner, nodes);
    ASSERT_FALSE(large.isEmpty());
    // A raw peer is used because the test has to see whether a single byte of a frame has arrived,
    // before there is a whole snapshot to parse.
    RawPeer opener(server.port());
    ASSERT_TRUE(opener.upgrade(host()));
    opener.sendFrame(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("hello")},
                                               {QStringLiteral("actor"), QStringLiteral("opener")},
                                               {QStringLiteral("doc"), large},
                                               {QStringLiteral("token"), owner}})
                         .toJson(QJsonDocument::Compact));
    // The pause lets the hello reach the server, so that the opening is under way when the edit is
    // sent.
    wait(50);
    // The base is 1 because the large edit above was the first commit of this document.
    sender->send(editOf(QStringLiteral("meanwhile"), 1, manyChanges(1)));
    ASSERT_TRUE(sender->take(QStringLiteral("committed"), brevant::test::scaledTimeout(20000)));
    // Not one byte of a frame may have reached the opener by the time the edit is answered.
    EXPECT_FALSE(opener.frameBytes()) << "the edit waited for the opening";
    // The opening must still finish; an edit that was quick because the snapshot never came would
    // prove nothing.
    EXPECT_TRUE(opener.waitFor("\"snapshot\"", brevant::test::scaledTimeout(60000)));
}

TEST_F(HostilePeer, ASnapshotStormHoldsUpNobodysEdits)
{
    constexpr int kNodes = 20000;
    QJsonObject nodes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.insert(QStringLiteral("node-%1").arg(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("name"), QStringLiteral("R%1").arg(i)},
                                 {QStringLiteral("x"), i},
                                 {QStringLiteral("y"), i},
                                 {QStringLiteral("fill"), QStringLiteral("#3e63dd")}});
    }
    const QString large = server.createDocument(owner, nodes);
    ASSERT_FALSE(large.isEmpty());
    auto editor = join(owner, doc, QStringLiteral("editor"));

    // Twelve snapshots of the large document, four at a time, read on a thread of
    // their own so that their replies do not hold up the edits' answers here.
    std::atomic<int> whole{0};
    const QUrl url(server.base() + QStringLiteral("api/documents/%1/snapshot").arg(large));
    const QByteArray bearer = "Bearer " + owner.toUtf8();
    // The thread uses variables of this function by reference, so the function must not return
    // between start() and wait(). For this reason there is no ASSERT in between, and roundTrips
    // reports a missing answer as a number.
    std::unique_ptr<QThread> storm(QThread::create([&] {
        // The manager and the event loop are created inside the thread, because a QObject belongs
        // to the thread that creates it and the replies are delivered there.
        QNetworkAccessManager manager;
        QEventLoop loop;
        int started = 0;
        int finished = 0;
        // A std::function is used because the finished handler has to call it again to start the
        // next request.
        std::function<void()> next = [&] {
            QNetworkRequest request(url);
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Authorization", bearer);
            QNetworkReply* reply = manager.get(request);
            ++started;
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
                // A snapshot counts as whole if it has 20,001 entries, one more than the nodes the
                // test sent. A reply that was cut short fails to parse and has none.
                whole += body.value(QStringLiteral("document")).toObject().size() == kNodes + 1 ? 1 : 0;
                reply->deleteLater();
                // Keeps four requests running until all twelve have been started: the first reply
                // starts the fifth request, the eighth reply starts the twelfth, replies nine to
                // eleven start nothing, and the twelfth ends the loop.
                if (++finished == 12)
                    loop.quit();
                else if (started < 12)
                    next();
            });
        };
        for (int i = 0; i < 4; ++i)
            next();
        loop.exec();
    }));
    qint64 revision = 0;
    // Nine in ten of the round trips of edits made until done.
    const auto roundTrips = [&](const std::function<bool()>& done) {
        std::vector<qint64> trips;
        // The condition is asked before each edit, so it also decides whether a first edit is sent
        // at all.
        while (!done()) {
            QElapsedTimer trip;
            trip.start();
            editor->send(editOf(QStringLiteral("e-%1").arg(revision), revision, manyChanges(1)));
            const auto committed = editor->take(QStringLiteral("committed"), 20000);
            // A missing answer is reported as the full 20 seconds, so that the value stands for
            // the time waited.
            if (!committed)
                return qint64(20000);
            trips.push_back(trip.elapsed());
            revision = committed->value(QStringLiteral("revision")).toInteger();
            wait(5);
        }
        std::sort(trips.begin(), trips.end());
        // With 30 trips the index is 27, the 28th shortest, so the two slowest are left out. The
        // index stays below the size for any number of trips, and no trips at all give 0.
        return trips.empty() ? 0 : trips[trips.size() * 9 / 10];
    };
    // The disk's own pace first: on a busy machine one sync can take longer than
    // the bound, storm or not.
    int alone = 0;
    // The counter goes up with each question, and the 31st question ends the run, so exactly 30
    // edits are timed.
    const qint64 quiet = roundTrips([&] { return ++alone > 30; });
    storm->start();
    const qint64 stormy = roundTrips([&] { return storm->isFinished(); });
    storm->wait();
    EXPECT_EQ(whole, 12) << "whole snapshots";
    // The bound follows the machine: a quiet figure of 10 ms leaves it at 50 ms, one of 40 ms
    // raises it to 80 ms.
    EXPECT_LT(stormy, std::max<qint64>(50, 2 * quiet))
        << "ms, nine in ten round trips in the storm; " << quiet << " ms without it";
}

TEST_F(HostilePeer, ManyJoinersOfALargeDocumentShareOneSnapshotAndHoldUpNobody)
{
    // About 20 MiB of nodes.
    QJsonObject nodes;
    for (int i = 0; i < 100000; ++i) {
        nodes.insert(QStringLiteral("node-%1").arg(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("name"), QStringLiteral("Rectangle %1").arg(i)},
                                 {QStringLiteral("parent"), QStringLiteral("page-1")},
                                 {QStringLiteral("x"), i % 700},
                                 {QStringLiteral("y"), i / 700},
                                 {QStringLiteral("fill"), QStringLiteral("#3e63dd")},
                                 {QStringLiteral("note"), QString(100, QLatin1Char('n'))}});
    }
    // This is the size of the nodes alone as compact JSON. A frame has to be larger than this to
    // count as a whole snapshot below.
    const qint64 tableBytes = QJsonDocument(nodes).toJson(QJsonDocument::Compact).size();
    const QString large = server.createDocument(owner, nodes);
    ASSERT_FALSE(large.isEmpty());
    // Drops the test's own copy of the nodes, which is not needed once the document exists.
    nodes = {};
    auto editor = join(owner, doc, QStringLiteral("editor"));
    // The memory is measured after the document was created and the editor has joined, so the
    // growth measured later is put down to the joiners.
    const qint64 before = server.residentBytes();

    // The disk's own pace first: on a busy machine one sync can take longer than the
    // bound, joiners or not.
    qint64 revision = 0;
    qint64 quiet = 0;
    // Keeps the longest of twenty trips, because the figure it is compared with at the end is a
    // longest one too.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer trip;
        trip.start();
        editor->send(editOf(QStringLiteral("q-%1").arg(revision), revision, manyChanges(1)));
        const auto committed = editor->take(QStringLiteral("committed"), 60000);
        ASSERT_TRUE(committed);
        quiet = std::max(quiet, trip.elapsed());
        revision = committed->value(QStringLiteral("revision")).toInteger();
        wait(20);
    }

    // The joiners read their 4 GB on a thread of their own, so what the round trips
    // below measure is the server, not this process reading the snapshots.
    constexpr int kJoiners = 200;
    // The peers live on the reading thread, so they are created, looked at and destroyed there by
    // way of onReadingThread.
    std::vector<std::unique_ptr<RawPeer>> joiners;
    QThread reading;
    reading.start();
    // This object does nothing itself; moved to the reading thread, it gives invokeMethod a target
    // whose event loop runs there.
    QObject readingContext;
    readingContext.moveToThread(&reading);
    const auto onReadingThread = [&](const std::function<void()>& work) {
        // The blocking call returns after the work is done, so the work may use this function's
        // variables by reference and its results can be read right away. It must not be made from
        // the reading thread itself, which would then wait for itself forever.
        QMetaObject::invokeMethod(&readingContext, work, Qt::BlockingQueuedConnection);
    };
    bool upgraded = true;
    onReadingThread([&] {
        for (int i = 0; i < kJoiners && upgraded; ++i) {
            // From several addresses, each within its share of sockets still saying hello.
            auto joiner =
                std::make_unique<RawPeer>(server.port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 8)));
            upgraded = joiner->upgrade(host());
            // This has to come before the hello, so that no snapshot is kept as a whole: 200
            // copies of some 20 MiB would take about 4 GB in the test itself.
            joiner->keepFrameSizesOnly();
            joiner->sendFrame(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("hello")},
                                                        {QStringLiteral("actor"), QStringLiteral("joiner-%1").arg(i)},
                                                        {QStringLiteral("doc"), large},
                                                        {QStringLiteral("token"), owner}})
                                  .toJson(QJsonDocument::Compact));
            // A joiner whose upgrade failed is added as well, so the size in the message below
            // includes the one that failed.
            joiners.push_back(std::move(joiner));
        }
    });
    // Runs on every way out, including a failed ASSERT. The sockets go first, on the thread they
    // belong to, then the event loop is ended, and then the thread is waited for. It is declared
    // after the objects it uses, so it runs before they are destroyed.
    const auto finish = qScopeGuard([&] {
        onReadingThread([&] { joiners.clear(); });
        reading.quit();
        reading.wait();
    });
    ASSERT_TRUE(upgraded) << joiners.size();
    // Counts peers and not frames: a joiner with several matching frames adds one.
    const auto count = [&](const std::function<bool(const RawPeer::FrameSize&)>& which) {
        int peers = 0;
        onReadingThread([&] {
            for (const auto& joiner : joiners)
                peers += std::any_of(joiner->frameSizes().begin(), joiner->frameSizes().end(), which) ? 1 : 0;
        });
        return peers;
    };
    const auto snapshot = [&](const RawPeer::FrameSize& frame) {
        // Opcode 2 is a binary WebSocket frame and 8, below, a closing one. Completeness and size
        // are all there is to judge by, as the contents were not kept.
        return frame.whole && frame.opcode == 2 && static_cast<qint64>(frame.size) > tableBytes;
    };
    const auto closing = [](const RawPeer::FrameSize& frame) { return frame.opcode == 8; };

    // An editor of another document goes on meanwhile.
    std::vector<qint64> trips;
    qint64 peak = before;
    QElapsedTimer joining;
    joining.start();
    // Joiners that were closed count towards the end as well, so a refusal ends the loop soon and
    // is reported below instead of using up the two minutes.
    while (count(snapshot) + count(closing) < kJoiners && joining.elapsed() < 120000) {
        QElapsedTimer trip;
        trip.start();
        editor->send(editOf(QStringLiteral("e-%1").arg(revision), revision, manyChanges(1)));
        const auto committed = editor->take(QStringLiteral("committed"), 60000);
        ASSERT_TRUE(committed);
        trips.push_back(trip.elapsed());
        revision = committed->value(QStringLiteral("revision")).toInteger();
        // Memory is sampled once per round trip, so the peak is the highest value seen at these
        // moments.
        peak = std::max(peak, server.residentBytes());
        wait(20);
    }
    EXPECT_EQ(count(snapshot), kJoiners) << "whole snapshots";
    EXPECT_EQ(count(closing), 0) << "joiners closed";
    // An empty list would make max_element below return the end, which must not be read.
    ASSERT_FALSE(trips.empty());
    // Under the sanitizers the server's memory holds their quarantine of freed blocks and
    // its pace is theirs: the figures below say nothing of the server there.
    if (brevant::test::kSanitizers)
        return;
    // 256 MiB is far less than the 4 GB that a separate copy of the snapshot for each of the 200
    // joiners would take, so the copies have to be shared.
    EXPECT_LT(peak - before, 256LL << 20) << "bytes the server took for the joiners";
    // With a quiet maximum of 50 ms the bound is 500 ms; with one of 200 ms it is 800 ms.
    EXPECT_LT(*std::max_element(trips.begin(), trips.end()), std::max<qint64>(500, 4 * quiet))
        << "ms, the longest of " << trips.size() << " round trips meanwhile; " << quiet << " ms without joiners";
}

TEST_F(HostilePeer, OversizedBodiesAreRefusedBeforeTheyAreRead)
{
    // A declared length over the limit: refused on the header alone.
    RawPeer declared(server.port());
    // The request declares 1 GiB but sends none of it, so an answer shows that the server did not
    // wait for the body. It carries no token either, and the expected 413 means that the size is
    // judged before the sign-in.
    declared.write("POST /brevant/api/documents HTTP/1.1\r\nHost: " + host().toUtf8()
                   + "\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n");
    ASSERT_TRUE(declared.waitFor("\r\n\r\n", 5000)) << declared.received().constData();
    EXPECT_EQ(statusOf(declared.received()), 413);
    EXPECT_TRUE(declared.waitFor("\"error\"", 2000));

    // A body without a length from a signed-in caller: cut off at the limit, not
    // read to its end.
    RawPeer chunked(server.port());
    // The token matters here: the request must get past the sign-in for its body to be read at
    // all.
    chunked.write("POST /brevant/api/documents HTTP/1.1\r\nHost: " + host().toUtf8() + "\r\nAuthorization: Bearer "
                  + owner.toUtf8() + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The size of a chunk is written in hexadecimal: 100000 is 1,048,576, the 1 << 20 spaces that
    // follow it.
    const QByteArray chunk = "100000\r\n" + QByteArray(1 << 20, ' ') + "\r\n";
    int sent = 0;
    // Stops when an answer or a close is seen. The limit of 256 chunks ends the loop if the server
    // would take any amount.
    for (; sent < 256 && !chunked.closed() && !chunked.received().contains("\r\n\r\n"); ++sent) {
        chunked.write(chunk);
        // Past the limit the refusal is due: give a busy server its time to answer
        // rather than counting what the kernel's buffers took meanwhile.
        if (sent >= 32)
            chunked.waitFor("\r\n\r\n", 250);
        else
            wait(1);
    }
    EXPECT_TRUE(chunked.waitFor("\r\n\r\n", 5000));
    EXPECT_EQ(statusOf(chunked.received()), 413);
    // Each chunk is 1 MiB, so the number of chunks sent is also the number of MiB.
    EXPECT_LT(sent, 64) << "MiB sent before the refusal";

    // A header that never ends.
    RawPeer header(server.port());
    // The last header has no line end, and the loop below keeps adding to its value, 64 KiB in
    // all. The server can refuse it only by counting, as the header never becomes complete.
    header.write("GET /brevant/support.html HTTP/1.1\r\nHost: " + host().toUtf8() + "\r\nX: ");
    for (int i = 0; i < 64 && !header.closed(); ++i)
        header.write(QByteArray(1024, 'a'));
    EXPECT_TRUE(header.waitClosed(5000));
    EXPECT_EQ(statusOf(header.received()), 431);
}

TEST_F(HostilePeer, SilentAndSlowPeersAreCutOff)
{
    // All at once, so the test waits for the longest time-out only.
    RawPeer silent(server.port());
    // The four peers go silent at different points: before the first byte, in the middle of the
    // header, after a complete request and its reply, and after the upgrade to a WebSocket but
    // before the hello.
    RawPeer partialHeader(server.port());
    partialHeader.write("GET /brevant/support.html HTTP/1.1\r\nHost: " + host().toUtf8() + "\r\n");
    RawPeer afterReply(server.port());
    afterReply.write("GET /brevant/support.html HTTP/1.1\r\nHost: " + host().toUtf8() + "\r\n\r\n");
    LiveClient noHello(server.liveUrl());
    ASSERT_TRUE(noHello.connected());
    EXPECT_TRUE(afterReply.waitFor("</html>", 5000));

    // The server's time-outs run side by side while these waits follow one another, so each later
    // wait adds to the time already spent. The silent peer has had the waits before it as well as
    // its own 8 seconds.
    EXPECT_TRUE(partialHeader.waitClosed(12000)) << "header time-out";
    // WebSocket close codes start at 1000, so any code will do here, while -1 would mean that the
    // socket is still open.
    EXPECT_GE(noHello.waitClosed(3000), 1000) << "no hello within its time";
    EXPECT_TRUE(silent.waitClosed(8000)) << "idle time-out";
    EXPECT_TRUE(afterReply.waitClosed(3000)) << "idle after a reply";
}

TEST_F(HostilePeer, UnauthenticatedSocketsAreFewAndSmall)
{
    // The first frame of a socket is a hello: a large one ends the socket.
    RawPeer big(server.port());
    ASSERT_TRUE(big.upgrade(host()));
    // 200 KiB of spaces are no hello either, but the close code checked below must name the size
    // as the reason.
    big.sendFrame(QByteArray(200 * 1024, ' '));
    EXPECT_TRUE(big.waitClosed(5000));
    bool closeFrame = false;
    // A close frame starts with its code as two bytes, the high one first: 0x03 and 0xf1 are 3 *
    // 256 + 241 = 1009. The cast is needed because char may be signed, and 0xf1 would then compare
    // as a negative number.
    for (const auto& [opcode, payload] : big.frames(0))
        closeFrame = closeFrame
                     || (opcode == 8 && payload.size() >= 2 && static_cast<quint8>(payload[0]) == 0x03
                         && static_cast<quint8>(payload[1]) == 0xf1);
    EXPECT_TRUE(closeFrame) << "closed as too big (1009)";

    // Upgrades beyond the unauthenticated limit of one address are closed at once
    // as busy (4503) with a sentence the client can show.
    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (int i = 0; i < 160; ++i) {
        auto peer = std::make_unique<RawPeer>(server.port(), QHostAddress(QStringLiteral("127.0.0.2")));
        EXPECT_TRUE(peer->upgrade(host())) << i;
        waiting.push_back(std::move(peer));
    }
    // Gives the closing frames time to arrive, since the frames are read below without any
    // waiting.
    wait(300);
    int refused = 0;
    for (const auto& peer : waiting) {
        for (const auto& [opcode, payload] : peer->frames(0)) {
            // 0x11 and 0x97 are 17 * 256 + 151 = 4503. The text of the reason follows the two
            // bytes of the code.
            refused += opcode == 8 && payload.size() > 2 && static_cast<quint8>(payload[0]) == 0x11
                               && static_cast<quint8>(payload[1]) == 0x97 && payload.mid(2).contains("busy")
                           ? 1
                           : 0;
        }
    }
    // At least 96 of the 160 have to be refused, so at most 64 may be left waiting to say hello.
    EXPECT_GE(refused, 160 - 64) << "upgrades beyond the unauthenticated limit of one address";
    // A signed-in client still gets in.
    auto a = join(owner, doc, QStringLiteral("a"));
}

TEST_F(HostilePeer, ManyConnectionsFromOneAddressLockOutNobodyElse)
{
    // The peers are kept in the vector so that their connections stay open and go on counting
    // against the cap.
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 1100; ++i)
        flood.push_back(std::make_unique<RawPeer>(server.port(), QHostAddress(QStringLiteral("127.0.0.2"))));
    wait(500);
    // A connection over the cap may be closed without a word or answered with 503; both count as
    // ended.
    int ended = 0;
    for (const auto& peer : flood)
        ended += peer->closed() || statusOf(peer->received()) == 503 ? 1 : 0;
    // 1,100 connections against a cap of 1,024 leave at least 76 that must have been ended.
    EXPECT_GE(ended, 1100 - 1024) << "connections over the cap";
    const HttpReply reply = server.api("GET", QStringLiteral("session"), owner);
    EXPECT_EQ(reply.status, 200) << "another address is served";
}

TEST(HostilePeerLimits, RunningOutOfDescriptorsDoesNotSpin)
{
    if (brevant::test::kSanitizers)
        GTEST_SKIP() << "the vptr check probes each vtable through a pipe, which a server out of "
                        "descriptors cannot open, so it takes every virtual call there for a fault";
    // This test does without the fixture, because the file limit must be set before the server
    // starts and the fixture starts its own in SetUp.
    ServerProcess server;
    // With 64 descriptors for 120 connections, the server runs out while connections are still
    // waiting to be accepted.
    server.setFileLimit(64);
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 120; ++i)
        flood.push_back(std::make_unique<RawPeer>(server.port(), QHostAddress(QStringLiteral("127.0.0.2"))));
    // Lets the flood settle first, so that the work of accepting connections is not counted in the
    // figure below.
    wait(300);
    const qint64 before = server.cpuTicks();
    wait(2000);
    const qint64 used = server.cpuTicks() - before;
    // _SC_CLK_TCK is the number of ticks in a second. At 100, the bound is 50 ticks, half a second
    // of processor time in two seconds; a server retrying without a pause would come near 200.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "ticks used in 2 s while out of descriptors";
    // Destroying the peers closes their connections, which gives the server its descriptors back.
    // The page fetched below needs one of them.
    flood.clear();
    wait(300);
    EXPECT_EQ(server.page("GET", QStringLiteral("support.html")).status, 200) << "served again";
}

TEST_F(HostilePeer, ASocketThatDoesNotReadMissesPreviewsFirstAndIsClosedWhenFarBehind)
{
    const QString editor = server.signIn(QStringLiteral("Editor"));
    RawPeer slow(server.port(), QHostAddress(QHostAddress::LocalHost), 16 * 1024);
    ASSERT_TRUE(slow.upgrade(host()));
    slow.sendFrame(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("hello")},
                                             {QStringLiteral("actor"), QStringLiteral("slow")},
                                             {QStringLiteral("doc"), doc},
                                             {QStringLiteral("token"), owner}})
                       .toJson(QJsonDocument::Compact));
    ASSERT_TRUE(slow.waitFor("\"snapshot\"", 5000));
    // Reading stops after the snapshot has come, so the peer is a participant of the document and
    // what is sent to the others is due to it as well.
    slow.stopReading();
    auto a = join(owner, doc, QStringLiteral("a"));

    // 200 previews of a quarter MiB each.
    const QJsonObject preview{
        {QStringLiteral("type"), QStringLiteral("preview")},
        {QStringLiteral("presence"),
         QJsonObject{{QStringLiteral("preview"),
                      QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")},
                                  {QStringLiteral("values"),
                                   QJsonObject{{QStringLiteral("blob"), QString(256 * 1024, QLatin1Char('p'))}}}}}}}};
    // 200 previews of 256 KiB are 50 MiB, all of them due to a socket that takes nothing.
    for (int i = 0; i < 200; ++i)
        a->send(preview);
    // The edit follows the previews on the same socket, so its answer shows that the server has
    // taken in all that was sent before it. The slow peer must receive this commit although
    // previews were left out.
    a->send(editOf(QStringLiteral("after"), 0, manyChanges(1)));
    ASSERT_TRUE(a->take(QStringLiteral("committed"), 20000));
    wait(500);
    slow.startReading();
    int previews = 0;
    bool committed = false;
    for (const auto& [opcode, payload] : slow.frames(3000)) {
        // Looks for the frame's type in the raw bytes. Other presence frames, such as one for a
        // join, are counted too, and the bound below leaves room for them.
        previews += payload.contains("\"presence\"") ? 1 : 0;
        committed = committed || payload.contains("\"after\"");
    }
    EXPECT_LT(previews, 50) << "previews kept for a socket that did not read";
    EXPECT_TRUE(committed) << "the commit was not dropped";

    // Committed edits are never dropped: a socket too far behind them is closed.
    slow.stopReading();
    // The edit "after" was the first commit, so the next one is based on 1.
    qint64 revision = 1;
    // Fourteen edits of 4 MiB make 56 MiB. They all replace the same value of r2, so the document
    // itself stays small and does not run into its size limit. The loop ends early if the close is
    // noticed before that.
    for (int i = 0; i < 14 && !slow.closed(); ++i) {
        a->send(editOf(QStringLiteral("big-%1").arg(i), revision, bigValue(QStringLiteral("r2"), 4 << 20)));
        // Each edit is answered in time although one participant has stopped reading.
        const auto answer = a->take(QStringLiteral("committed"), 20000);
        ASSERT_TRUE(answer) << i;
        revision = answer->value(QStringLiteral("revision")).toInteger();
    }
    // The peer has to read again to get through what is still buffered and reach the end of the
    // connection.
    slow.startReading();
    EXPECT_TRUE(slow.waitClosed(40000)) << "a socket 56 MiB behind";
    // The writer's own socket stays open; only the one that fell behind is closed.
    EXPECT_EQ(a->waitClosed(100), -1);
}

TEST_F(HostilePeer, AFailedWriteClosesWith1011AndTheEditIsTakenWhenSentAgain)
{
    if (testDatabase() != Database::sqlite)
        GTEST_SKIP() << "the write lock is held through SQLite's file";
    auto a = join(owner, doc, QStringLiteral("a"));
    // Another connection holds the database's write lock past the server's wait.
    QSqlDatabase blocker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blocker"));
    // Opens the database file that the running server works on, as a second connection to it.
    blocker.setDatabaseName(server.dataDir() + QStringLiteral("/workspace.sqlite"));
    ASSERT_TRUE(blocker.open());
    {
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without having to write anything. The
        // transaction belongs to the connection, so the lock outlives this query object, which
        // must be gone before the connection is closed.
        QSqlQuery lock(blocker);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    a->send(editFrame(QStringLiteral("op-1"), QStringLiteral("a"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1));
    // The edit is neither confirmed nor rejected; the socket is closed with 1011, the WebSocket
    // code for an internal error. The client thus knows that it has to send the edit again.
    EXPECT_EQ(a->waitClosed(15000), 1011);
    {
        QSqlQuery unlock(blocker);
        // Ends the transaction and with it the lock, so the server can write again before the
        // client comes back.
        unlock.exec(QStringLiteral("ROLLBACK"));
    }
    blocker.close();
    // Qt wants no handle to a connection left when it is removed, so the last one is replaced by
    // an empty object first.
    blocker = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("blocker"));

    auto again = join(owner, doc, QStringLiteral("a"));
    // This is the same operation with the same id and base. It becomes revision 1, so the failed
    // attempt left behind neither a revision nor a record of the id.
    again->send(
        editFrame(QStringLiteral("op-1"), QStringLiteral("a"), 0, QStringLiteral("r1"), QStringLiteral("x"), 1));
    const auto committed = again->take(QStringLiteral("committed"), 10000);
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->value(QStringLiteral("revision")).toInt(), 1);
}

TEST_F(HostilePeer, ADocumentTakes256ParticipantsAndRefusesMoreWithASentence)
{
    // In rounds, each within one address's share of sockets still saying hello: what is
    // counted here is the document's participants, not how many may greet at once.
    std::vector<std::unique_ptr<LiveClient>> participants;
    // Eight rounds of 32 make 256. Waiting for all the snapshots of a round means that none of its
    // sockets is still saying hello when the next round begins.
    for (int round = 0; round < 256; round += 32) {
        for (int i = round; i < round + 32; ++i) {
            participants.push_back(std::make_unique<LiveClient>(server.liveUrl()));
            participants.back()->hello(owner, doc, QStringLiteral("p%1").arg(i));
        }
        for (size_t i = size_t(round); i < participants.size(); ++i)
            ASSERT_TRUE(participants[i]->take(QStringLiteral("snapshot"), 20000))
                << participants[i]->closeReason().toStdString();
    }
    LiveClient extra(server.liveUrl());
    extra.hello(owner, doc, QStringLiteral("extra"));
    // The place is refused after a valid hello, with a code and a reason of its own. The check for
    // a snapshot below shows that none was sent before the close.
    EXPECT_EQ(extra.waitClosed(10000), 4029) << extra.closeReason().toStdString();
    EXPECT_FALSE(extra.closeReason().isEmpty());
    EXPECT_FALSE(extra.take(QStringLiteral("snapshot"), 0));
    // A place that comes free is taken.
    participants.front()->close();
    // Erasing the entry destroys the client that was just closed.
    participants.erase(participants.begin());
    // The server needs a moment to notice the close; without the pause the late one could still
    // find all 256 places taken.
    wait(200);
    auto late = join(owner, doc, QStringLiteral("late"));
}

TEST_F(HostilePeer, OldOpsLeaveMemoryAndAreStillAnsweredOnce)
{
    auto a = join(owner, doc, QStringLiteral("a"));
    // Measured after the join, so that opening the document does not count as growth.
    const qint64 before = server.residentBytes();
    // 1,200 ops of 64 KiB: more than the server keeps at hand.
    qint64 revision = 0;
    // Every operation replaces the same value of r1, so the document keeps its size. What the
    // server's memory gains is therefore mostly what it keeps of the operations: 1,200 times 64
    // KiB, or 75 MiB, if it kept them all.
    for (int i = 0; i < 1200; ++i) {
        a->send(editOf(QStringLiteral("op-%1").arg(i), revision, bigValue(QStringLiteral("r1"), 64 * 1024)));
        const auto committed = a->take(QStringLiteral("committed"), 10000);
        ASSERT_TRUE(committed) << i;
        revision = committed->value(QStringLiteral("revision")).toInteger();
    }
    // Under the sanitizers freed blocks wait in a quarantine of up to 256 MiB before they
    // are reused, so the figure says nothing of what the server keeps.
    if (!brevant::test::kSanitizers) {
        // 48LL << 20 is 48 MiB, so a server that held all 75 MiB would fail.
        EXPECT_LT(server.residentBytes() - before, 48LL << 20) << "bytes kept for 75 MiB of committed ops";
    }
    // The first op, sent again, is answered with its revision and not applied twice.
    a->send(editOf(QStringLiteral("op-0"), 0, bigValue(QStringLiteral("r1"), 64 * 1024)));
    // The operation still carries base 0 while the document is at revision 1,200. Revision 1 in
    // the answer is the one it got the first time, so it was recognised by its id even though it
    // was the oldest.
    const auto again = a->take(QStringLiteral("committed"), 10000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(QStringLiteral("revision")).toInt(), 1);
    QJsonObject snapshot;
    auto b = join(owner, doc, QStringLiteral("b"), &snapshot);
    // The revision in a new snapshot is still 1,200, so sending the operation again added nothing.
    EXPECT_EQ(snapshot.value(QStringLiteral("revision")).toInt(), 1200);
}

TEST_F(HostilePeer, EveryRouteGetsTheSameChecksInTheSameOrder)
{
    // A JSON object that breaks off after its first key, so no parser can accept it.
    const QByteArray broken = "{\"a\":";
    // Most rows have more than one thing wrong with them, and the status shows which check came
    // first. DELETE on "session" has no token either, yet the answer is 405 and not 401; the
    // unknown address with a broken body gives 404 and not 400. Changing the order of the checks
    // in the server would change these answers.
    const struct {
        const char* method;
        const char* path;
        bool token;
        QByteArray body;
        int status;
    } cases[] = {
        // An address nobody serves is that first, whatever else is wrong.
        {"GET", "nowhere", false, broken, 404},
        {"POST", "documents/x/y/z", true, broken, 404},
        // Then the method, before the sign-in is looked at.
        {"DELETE", "session", false, {}, 405},
        {"GET", "account/sign-out", false, {}, 405},
        {"PUT", "documents", true, {}, 405},
        // Then the body, the sign-in, the document's address, the document, the role.
        {"POST", "documents", true, broken, 400},
        {"GET", "documents", false, {}, 401},
        {"GET", "documents/nope/access", true, {}, 400},
        {"GET", "documents/0f8fad5b-d9cb-469f-a165-70867728950e/access", true, {}, 404},
    };
    for (const auto& c : cases) {
        // A row without a token passes an empty string, and one without a body passes no body at
        // all rather than an empty one.
        const HttpReply reply = server.api(c.method, QString::fromLatin1(c.path), c.token ? owner : QString(),
                                           c.body.isEmpty() ? std::nullopt : std::optional<QByteArray>(c.body));
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << reply.raw.constData();
        // Whatever the status, the refusal has to come as JSON with a sentence in "error".
        EXPECT_FALSE(reply.body.value(QStringLiteral("error")).toString().isEmpty()) << c.path;
    }
}
