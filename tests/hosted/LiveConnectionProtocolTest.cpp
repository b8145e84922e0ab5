// The live connection against a scripted loopback WebSocket server, for the frames and
// failures the real server does not produce on demand.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/NodeAccess.h"
#include "core/Settings.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "hosted/WorkspaceModel.h"
#include "model/EditorModel.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::spinUntil;

namespace {

// Accepts sockets, keeps what each sent and how each ended.
class ScriptedServer {
public:
    // One accepted socket and what was seen on it. It is held by shared_ptr, so a test can keep
    // watching an old socket after a newer one has replaced it as last().
    struct Peer {
        QWebSocket* socket = nullptr;
        QList<QJsonObject> frames;
        // Stays -1 until the socket has disconnected, so it cannot be taken for a real close code
        // before then.
        int closeCode = -1;
        bool closed = false;
    };

    ScriptedServer() : m_server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system choose a free port, which base() reads back for the address.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            // One signal may stand for several waiting sockets, so the queue is emptied each time.
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                auto peer = std::make_shared<Peer>();
                peer->socket = socket;
                peers.append(peer);
                QObject::connect(socket, &QWebSocket::binaryMessageReceived, [peer](const QByteArray& bytes) {
                    // Bytes that are not a JSON object are kept as an empty object, which matches
                    // no type in frame().
                    peer->frames.append(QJsonDocument::fromJson(bytes).object());
                });
                QObject::connect(socket, &QWebSocket::disconnected, [peer] {
                    peer->closed = true;
                    peer->closeCode = peer->socket->closeCode();
                });
            }
        });
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    // The accepted sockets are ours: they go with the server, heard no more.
    ~ScriptedServer()
    {
        for (const std::shared_ptr<Peer>& peer : peers) {
            // The handlers are cut off first, so that closing the socket during deletion does not
            // run them. Deleting the sockets here also takes them out of m_server's children
            // before m_server itself is destroyed.
            QObject::disconnect(peer->socket, nullptr, nullptr, nullptr);
            delete peer->socket;
        }
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/brevant/").arg(m_server.serverPort()); }
    // The newest socket. There must be one: callers wait for a connection before they use this,
    // send() or frame().
    Peer& last() { return *peers.last(); }
    void send(const QJsonObject& frame)
    {
        last().socket->sendBinaryMessage(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    }
    // Sends the text as it is, without making JSON of it, so a test can send something the client
    // cannot read.
    void sendText(const QByteArray& text) { last().socket->sendTextMessage(QString::fromUtf8(text)); }
    // Finds the frame of this type at the given index, counting frames of that type alone. With
    // hello, edit, preview, edit received, ("edit", 1) gives the fourth frame. It searches the
    // newest socket, so the count starts again after a reconnection.
    std::optional<QJsonObject> frame(const QString& type, int index = 0)
    {
        int seen = 0;
        // The index is compared and advanced after the type has matched, because && skips seen++
        // for other frames.
        for (const QJsonObject& frame : last().frames)
            if (frame.value(QStringLiteral("type")) == type && seen++ == index)
                return frame;
        return std::nullopt;
    }
    bool waitFrame(const QString& type, int index = 0)
    {
        // The list is checked first because frame() needs a socket. After a drop, wait for the new
        // socket before calling this, or a hello already received on the old one satisfies it.
        return spinUntil([&] { return !peers.isEmpty() && frame(type, index).has_value(); }, 5000);
    }

    // Closed sockets stay in the list, so its size is the number of connections accepted so far.
    // The tests read it to see whether the client connected again.
    QList<std::shared_ptr<Peer>> peers;

private:
    QWebSocketServer m_server;
};

// The server's first answer to a hello: an editor called "me" and a document with one rectangle,
// r1, at x 0. Revision 0 and an empty applied list mean that no edit has been taken yet.
QJsonObject snapshotFrame(const QJsonArray& peers = {})
{
    return {{QStringLiteral("type"), QStringLiteral("snapshot")},
            {QStringLiteral("role"), QStringLiteral("editor")},
            {QStringLiteral("peerID"), QStringLiteral("me")},
            {QStringLiteral("self"), QJsonObject{{QStringLiteral("id"), QStringLiteral("me")}}},
            {QStringLiteral("peers"), peers},
            {QStringLiteral("revision"), 0},
            {QStringLiteral("applied"), QJsonArray()},
            {QStringLiteral("document"),
             QJsonObject{{QStringLiteral("r1"),
                          QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")}, {QStringLiteral("x"), 0}}}}}};
}

// A transaction with a single change, to the x of the r1 that snapshotFrame() supplies.
QJsonObject move(double x)
{
    return {{QStringLiteral("type"), QStringLiteral("transaction")},
            {QStringLiteral("label"), QStringLiteral("Move")},
            {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")},
                                                               {QStringLiteral("key"), QStringLiteral("x")},
                                                               {QStringLiteral("value"), x}}}}};
}

// Gives each test its own scripted server, key store, model and connection. SetUp() leaves the
// connection unstarted, so a test can prepare the cache or the account first; ready() takes it
// through the hello and the snapshot.
class LiveProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        // The session token is looked up under the server's address plus "session", and comes back
        // in the hello's token field.
        store->items[server.base() + QStringLiteral("session")] = "the-token";
        // The collaborator name is an application setting, not part of the fixture, so TearDown()
        // has to remove it again.
        Settings::setValue(QStringLiteral("BrevantCollaboratorName"), QStringLiteral("Tess"));
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        // A new id for each test keeps a cache file left by an earlier one from being picked up.
        document = QUuid::createUuid().toString(QUuid::WithoutBraces);
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(server.base(), document, document),
                                           std::nullopt, QStringLiteral("account"));
        model->setLive(live);
    }
    void TearDown() override
    {
        Settings::remove(QStringLiteral("BrevantCollaboratorName"));
        // Puts an empty store in place, so the token of this test does not reach the next one.
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }
    // Brings the connection to the ready state in the order the protocol needs: start, hello,
    // snapshot. Tests that expect the connection to fail before that call start() themselves.
    void ready(const QJsonArray& peers = {})
    {
        live->start();
        ASSERT_TRUE(server.waitFrame(QStringLiteral("hello")));
        server.send(snapshotFrame(peers));
        // The snapshot is still on its way when send() returns; ready() turns true once the event
        // loop has delivered it.
        ASSERT_TRUE(spinUntil([&] { return live->ready(); }));
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    // Declared before model and live, so it is destroyed after them.
    ScriptedServer server;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    QString document;
};

} // namespace

// Without a name of their own, collaborators see the signed-in account's name, never the
// system's login; a document opened for another account leaves the name to the server.
TEST_F(LiveProtocol, TheHelloCarriesTheSignedInAccountsName)
{
    // SetUp() stored the name "Tess", which would go into the hello instead of the account's name.
    Settings::remove(QStringLiteral("BrevantCollaboratorName"));
    WorkspaceModel& workspace = WorkspaceModel::shared();
    // The sign-in takes place on the real test server, while the hellos below go to the scripted
    // one.
    CollaborationKeys::set(hosted_test::server().signIn(QStringLiteral("Nadia Okafor")),
                           workspace.server() + QStringLiteral("session"));
    hosted_test::await(workspace.refresh());
    ASSERT_EQ(workspace.userName(), QStringLiteral("Nadia Okafor"));
    // The first case opens the document for the account that is signed in, the second for a
    // different one. The empty name is still expected as a string in the frame: a missing field
    // would be undefined and compare unequal.
    const struct {
        QString account;
        QString name;
    } cases[] = {{workspace.userID(), QStringLiteral("Nadia Okafor")}, {QStringLiteral("account"), QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(server.base(), document, document),
                                           std::nullopt, c.account);
        model->setLive(live);
        // In the second round the first round's hello is still there, so the test waits for
        // another socket before it looks for a hello.
        const qsizetype before = server.peers.size();
        live->start();
        ASSERT_TRUE(spinUntil([&] { return server.peers.size() > before; }));
        ASSERT_TRUE(server.waitFrame(QStringLiteral("hello")));
        EXPECT_EQ(server.frame(QStringLiteral("hello"))->value(QStringLiteral("name")), c.name);
        live->stop();
    }
    workspace.requireSignIn();
}

TEST_F(LiveProtocol, TheHelloNamesTheDocumentAndTheSnapshotLeavesOutThisParticipant)
{
    // The three entries cover three outcomes: "me" is left out of both lists, "ann" is in both,
    // and "hidden", with a null page, is in the connection's peerMap() but not in the model's
    // peers().
    ready(
        {QJsonObject{{QStringLiteral("id"), QStringLiteral("me")}, {QStringLiteral("page"), QStringLiteral("poster")}},
         QJsonObject{{QStringLiteral("id"), QStringLiteral("ann")}, {QStringLiteral("page"), QStringLiteral("poster")}},
         QJsonObject{{QStringLiteral("id"), QStringLiteral("hidden")}, {QStringLiteral("page"), QJsonValue::Null}}});
    const QJsonObject hello = *server.frame(QStringLiteral("hello"));
    EXPECT_EQ(hello.value(QStringLiteral("key")), QString());
    EXPECT_EQ(hello.value(QStringLiteral("doc")), document);
    EXPECT_EQ(hello.value(QStringLiteral("token")), QStringLiteral("the-token"));
    EXPECT_EQ(hello.value(QStringLiteral("name")), QStringLiteral("Tess"));
    EXPECT_EQ(hello.value(QStringLiteral("platform")), QStringLiteral("mac"));
    EXPECT_TRUE(hello.value(QStringLiteral("actor")).toString().startsWith(QStringLiteral("mac-")));

    EXPECT_EQ(live->peerID(), QStringLiteral("me"));
    EXPECT_EQ(live->peerMap().keys(), (QList<QString>{QStringLiteral("ann"), QStringLiteral("hidden")}));
    ASSERT_EQ(model->peers().size(), 1) << "a participant without a page is not listed";
    EXPECT_EQ(model->peers()[0].value(QStringLiteral("id")), QStringLiteral("ann"));
    // The presence of "me" is sent before Ann's leave on the same socket. Once Ann is gone, the
    // earlier frame has been handled too, so the check that "me" is still absent does not come too
    // early.
    server.send({{QStringLiteral("type"), QStringLiteral("presence")},
                 {QStringLiteral("peer"), QJsonObject{{QStringLiteral("id"), QStringLiteral("me")},
                                                      {QStringLiteral("page"), QStringLiteral("poster")}}}});
    server.send({{QStringLiteral("type"), QStringLiteral("leave")}, {QStringLiteral("peerID"), QStringLiteral("ann")}});
    ASSERT_TRUE(spinUntil([&] { return model->peers().isEmpty(); }));
    EXPECT_FALSE(live->peerMap().contains(QStringLiteral("me")));
    // The snapshot's presence update went out once the document was ready.
    EXPECT_TRUE(server.waitFrame(QStringLiteral("preview")));
}

TEST_F(LiveProtocol, OneEditInFlightUntilTheAnswerWithItsId)
{
    ready();
    // Both changes are made before the event loop runs again, so the second is queued while the
    // first has no answer yet.
    model->command(move(1));
    model->command(move(2));
    ASSERT_TRUE(server.waitFrame(QStringLiteral("edit")));
    const QJsonObject op = server.frame(QStringLiteral("edit"))->value(QStringLiteral("op")).toObject();
    EXPECT_EQ(live->inflight(), std::optional<QString>(op.value(QStringLiteral("id")).toString()));
    // The edit is based on revision 0, the one the snapshot gave.
    EXPECT_EQ(op.value(QStringLiteral("base")), 0);
    EXPECT_EQ(model->collaborationStatus(), QStringLiteral("Saving changes…"));
    server.send({{QStringLiteral("type"), QStringLiteral("committed")},
                 {QStringLiteral("id"), QStringLiteral("someone-else")},
                 {QStringLiteral("revision"), 0}});
    // Nothing is expected here, so the test lets 200 ms of events pass; a second edit sent by
    // mistake would arrive in that time.
    spinUntil([] { return false; }, 200);
    EXPECT_FALSE(server.frame(QStringLiteral("edit"), 1)) << "an answer for another id leaves the edit in flight";
    // The answer that counts carries the id of the edit in flight. It frees the place, and the
    // second change follows under an id of its own.
    QJsonObject answer{{QStringLiteral("type"), QStringLiteral("committed")},
                       {QStringLiteral("id"), op.value(QStringLiteral("id"))},
                       {QStringLiteral("revision"), 1},
                       {QStringLiteral("op"), op}};
    server.send(answer);
    ASSERT_TRUE(server.waitFrame(QStringLiteral("edit"), 1));
    EXPECT_NE(
        server.frame(QStringLiteral("edit"), 1)->value(QStringLiteral("op")).toObject().value(QStringLiteral("id")),
        op.value(QStringLiteral("id")));
}

TEST_F(LiveProtocol, AnUnreadableFrameReplacesTheSocketAfterTheDelayAndSaysGoodbyeToTheOldOne)
{
    ready();
    // A copy of the pointer, because last() will mean the replacement by the time this socket
    // closes.
    const auto first = server.peers.last();
    server.sendText("not json");
    ASSERT_TRUE(spinUntil([&] { return !live->ready(); }));
    EXPECT_EQ(model->collaborationStatus(), QStringLiteral("Reconnecting…"));
    // Waiting for the second socket first makes the later waitFrame() look at that one.
    ASSERT_TRUE(spinUntil([&] { return server.peers.size() == 2; }, 3000));
    ASSERT_TRUE(spinUntil([&] { return first->closed; }));
    // 1001 is the WebSocket code for an endpoint that is going away.
    EXPECT_EQ(first->closeCode, 1001);
    ASSERT_TRUE(server.waitFrame(QStringLiteral("hello")));

    // A dropped socket is replaced as often as it drops, with no growing delay;
    // so is one the server ends for a storage failure, for falling behind or for
    // a full document.
    const int transient[] = {QWebSocketProtocol::CloseCodeAbnormalDisconnection,
                             QWebSocketProtocol::CloseCodeBadOperation, 4008, 4013, 4029};
    for (const int code : transient) {
        // No snapshot is sent between the rounds, so each drop follows a hello that had no answer.
        // The 3 s limit would catch a growing delay: starting at 0.8 s and doubling, the third
        // wait would already be 3.2 s.
        const qsizetype before = server.peers.size();
        server.last().socket->close(QWebSocketProtocol::CloseCode(code));
        ASSERT_TRUE(spinUntil([&] { return server.peers.size() == before + 1; }, 3000)) << code;
        ASSERT_TRUE(server.waitFrame(QStringLiteral("hello"))) << code;
    }
    // Offline, it stays down.
    const qsizetype open = server.peers.size();
    live->toggleOffline();
    EXPECT_EQ(model->collaborationStatus(), QStringLiteral("Offline · 0 queued edits"));
    // The wait is longer than an ordinary reconnection takes to begin, so a retry that ignored the
    // offline state would show.
    EXPECT_FALSE(spinUntil([&] { return server.peers.size() > open; }, 1200));
}

// An error frame ends the connection for good, unlike a dropped socket: its text becomes the
// model's message, the socket closes and no other is opened.
TEST_F(LiveProtocol, AnErrorFrameStopsTheConnectionWithItsMessage)
{
    ready();
    server.send({{QStringLiteral("type"), QStringLiteral("error")},
                 {QStringLiteral("error"), QStringLiteral("This document was deleted.")}});
    ASSERT_TRUE(spinUntil([&] { return live->stopped(); }));
    EXPECT_EQ(model->errorMessage(), std::optional<QString>(QStringLiteral("This document was deleted.")));
    EXPECT_EQ(model->collaborationStatus(), QStringLiteral("Connection stopped · changes retained"));
    EXPECT_TRUE(spinUntil([&] { return server.last().closed; }));
    EXPECT_FALSE(spinUntil([&] { return server.peers.size() > 1; }, 1200));
    // Nothing more is cached or sent.
    const QString cache = live->cache();
    // Removed so that a later write is visible: if the file exists again after the next change,
    // the stopped connection wrote it.
    QFile::remove(cache);
    model->command(move(5));
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(QFile::exists(cache));
}

// The frame itself is readable, so this is not the unreadable-frame case that reconnects. The
// engine refuses the contents, and asking again would bring the same contents back.
TEST_F(LiveProtocol, ASnapshotWithValuesNestedTooDeeplyStopsTheConnectionWithTheEnginesSentence)
{
    // ready() is not used because this connection never becomes ready.
    live->start();
    ASSERT_TRUE(server.waitFrame(QStringLiteral("hello")));
    QJsonValue deep = 1;
    for (int i = 0; i < 1000; ++i)
        deep = QJsonArray{deep};
    QJsonObject snapshot = snapshotFrame();
    // Replaces the document that snapshotFrame() put in. The value v is the number 1 inside 1000
    // arrays.
    snapshot.insert(QStringLiteral("document"),
                    QJsonObject{{QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                                   {QStringLiteral("v"), deep}}}});
    server.send(snapshot);
    ASSERT_TRUE(spinUntil([&] { return live->stopped(); }));
    EXPECT_EQ(model->errorMessage(),
              std::optional<QString>(QStringLiteral("The change holds values nested too deeply.")));
    EXPECT_FALSE(live->ready());
    // A refused snapshot leaves nothing behind in the model, not even the node whose other values
    // were in order.
    EXPECT_FALSE(model->document().contains(QStringLiteral("r1")));
    EXPECT_FALSE(spinUntil([&] { return server.peers.size() > 1; }, 1200))
        << "the same snapshot is not asked for again";
}

// The snapshot's editor role allows changes; the later branch status takes that away while the
// connection is running.
TEST_F(LiveProtocol, ABranchStatusMakesTheDocumentViewOnly)
{
    ready();
    EXPECT_FALSE(model->readOnly());
    server.send({{QStringLiteral("type"), QStringLiteral("branch-status")},
                 {QStringLiteral("status"), QStringLiteral("merged")}});
    ASSERT_TRUE(spinUntil([&] { return model->readOnly(); }));
    EXPECT_EQ(model->collaborationStatus(), QStringLiteral("Branch merged"));
}

TEST_F(LiveProtocol, AnEditTheCacheFileCouldNotTakeIsNotSent)
{
    // A folder where the file belongs: the write cannot replace it.
    ASSERT_TRUE(QDir().mkpath(live->cache()));
    // The connection becomes ready even though the cache cannot be written; the failure shows at
    // the first change.
    ready();
    model->command(move(3));
    ASSERT_TRUE(spinUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(*model->errorMessage(),
              QStringLiteral("Offline recovery could not be saved. Keep this window open and export a copy."));
    // An edit has to be on disk before it goes out, so that a crash cannot lose one the server may
    // have received.
    EXPECT_FALSE(spinUntil([&] { return server.frame(QStringLiteral("edit")).has_value(); }, 300));
    EXPECT_FALSE(live->inflight());
    // With the folder gone, the same path can take a file again.
    QDir(live->cache()).removeRecursively();
    // The next change is written, and then its queue goes out.
    model->command(move(4));
    EXPECT_TRUE(server.waitFrame(QStringLiteral("edit")));
}

// Compares a connection given a starting document with the fixture's own, which was given none.
// The scripted server sends no snapshot here, so the contents come from the seed alone.
TEST_F(LiveProtocol, AFirstOpeningStartsFromTheSeedOrFromNothing)
{
    EditorModel seeded(DocumentSession::defaultData());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto withSeed = LiveConnection::forDocument(
        &seeded, SharedLaunch::make(server.base(), id, id),
        QJsonObject{
            {QStringLiteral("document"),
             QJsonObject{{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")}}},
                         {QStringLiteral("a"), QJsonObject{{QStringLiteral("x"), 1}}}}}},
        QStringLiteral("account"));
    seeded.setLive(withSeed);
    withSeed->start();
    // Checked straight after start(), before the event loop runs.
    EXPECT_TRUE(withSeed->hasContent());
    EXPECT_TRUE(seeded.document().contains(QStringLiteral("a")));
    // The seed is the base of the document, not a change to it, so it leaves nothing to send.
    EXPECT_EQ(seeded.session().liveQueue(QString()).value(QStringLiteral("pendingCount")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(withSeed->cache())) << "the seed is not written until a change";

    live->start();
    EXPECT_FALSE(live->hasContent());
    EXPECT_TRUE(model->document().isEmpty());
    // This connection holds a pointer to seeded, which is local to the test, so it is stopped
    // before that model goes.
    withSeed->stop();
}

// A server that answers pings but never the edit: the edit has a deadline of its own,
// after which the socket is replaced and the same edit sent again on the new one.
TEST_F(LiveProtocol, AnEditLeftWithoutAnAnswerIsSentAgainOnANewSocket)
{
    ready();
    model->command(move(8));
    ASSERT_TRUE(server.waitFrame(QStringLiteral("edit")));
    const QString id = server.frame(QStringLiteral("edit"))
                           ->value(QStringLiteral("op"))
                           .toObject()
                           .value(QStringLiteral("id"))
                           .toString();
    const auto first = server.peers.last();
    // Together the two waits place the deadline between 7 and 15 s. The scripted server needs no
    // code for pings, as QWebSocket answers them by itself.
    EXPECT_FALSE(spinUntil([&] { return server.peers.size() > 1; }, 7000))
        << "a socket that answers pings is kept while the edit's deadline runs";
    ASSERT_TRUE(spinUntil([&] { return server.peers.size() == 2; }, 8000)) << "replaced after the deadline";
    ASSERT_TRUE(server.waitFrame(QStringLiteral("hello")));
    // Revision 0 and an empty applied list tell the client that its edit was not taken, so it has
    // to send it again.
    server.send(snapshotFrame());
    ASSERT_TRUE(server.waitFrame(QStringLiteral("edit")));
    // The repeat keeps its id, by which a server can tell it from a new edit.
    EXPECT_EQ(server.frame(QStringLiteral("edit"))->value(QStringLiteral("op")).toObject().value(QStringLiteral("id")),
              id);
    EXPECT_TRUE(spinUntil([&] { return first->closed; })) << "the old socket is let go";
}

// A quiet socket is pinged; one whose peer answers is kept however long nothing else
// happens.
TEST_F(LiveProtocol, AQuietSocketThatAnswersPingsIsKept)
{
    ready();
    // Both ways of losing the connection are watched for 9 s: a second socket, or an end of the
    // ready state without one.
    EXPECT_FALSE(spinUntil([&] { return server.peers.size() > 1 || !live->ready(); }, 9000));
}
