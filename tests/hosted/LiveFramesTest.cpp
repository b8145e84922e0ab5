// Frames from the server as the live connection takes them in (as its socket hands them
// over, on a connection that stays offline): snapshots, whose document only the engine
// parses, and the other participants as the connection lists them to the model.
#include "HostedEnvironment.h"

#include "core/SerialQueue.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::spinUntil;

namespace {

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The number is padded to five digits so that ids sort as text in numeric order: 2 gives
// peer-00002 and 10 gives peer-00010, while an unpadded peer-10 would sort before peer-2. The
// checks on the first and last listed peer rely on this.
QJsonObject record(int i, const QString& page)
{
    return {
        {QStringLiteral("id"), QStringLiteral("peer-%1").arg(i, 5, 10, QLatin1Char('0'))},
        {QStringLiteral("role"), QStringLiteral("editor")},
        {QStringLiteral("page"), page},
        {QStringLiteral("preview"), QJsonObject{{QStringLiteral("id"), QStringLiteral("r%1").arg(i)},
                                                {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), i}}}}}};
}

QByteArray presence(int i, const QString& page)
{
    return compact({{QStringLiteral("type"), QStringLiteral("presence")}, {QStringLiteral("peer"), record(i, page)}});
}

// Hands frames straight to take() on a connection that was put offline before it started. SetUp
// and TearDown are also called by hand inside some tests to get a fresh connection on the same
// model, so the two must stay a matching pair that can be repeated.
class LiveFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new id for each set-up gives each connection a document of its own, so one test's
        // cache file is not read by another.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        live = LiveConnection::forDocument(&model,
                                           SharedLaunch::make(QStringLiteral("http://127.0.0.1:9/brevant/"), id, id),
                                           std::nullopt, QStringLiteral("account"));
        QFile::remove(live->cache());
        model.setLive(live);
        // Offline comes before start, so that starting has no reason to open a socket and the
        // frames a test hands over are the only ones.
        live->toggleOffline();
        live->start();
        // Taken once the connection is in place: the peers in the tests name the page the model
        // shows, and a peer without a page is not listed.
        page = model.pageID();
    }
    void TearDown() override
    {
        // The model lets go of the connection before its cache file is removed.
        model.setLive(nullptr);
        QFile::remove(live->cache());
    }

    // Declared before the connection, which was given a plain pointer to it: members are destroyed
    // in reverse order, so the fixture's hold on the connection ends while the model still exists.
    EditorModel model{DocumentSession::defaultData()};
    std::shared_ptr<LiveConnection> live;
    QString page;
};

} // namespace

TEST_F(LiveFrames, AFloodOfPresenceReachesTheModelOnceAndListsAtMostTheCap)
{
    QSignalSpy heard(&model, &EditorModel::previewChanged);
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(live->take(presence(i, page)));
    // take() only records a peer; the model's list is filled later from the event loop, so the
    // loop has to turn before anything can be checked.
    ASSERT_TRUE(spinUntil([&] { return !model.peers().isEmpty(); }));
    spinUntil([] { return false; }, 50); // any update still to come
    EXPECT_LE(heard.count(), 2) << "one update for the whole burst, not one per frame";
    // The cap applies to what the model lists, not to what the connection remembers: all 1000 stay
    // in the map, and from there the list is filled up again when a listed peer goes.
    EXPECT_EQ(live->peerMap().size(), kCount);
    ASSERT_EQ(model.peers().size(), LiveConnection::kMaxListedPeers);
    EXPECT_EQ(model.peers().first().value(QStringLiteral("id")), QStringLiteral("peer-00000"));
    // The list runs in id order from 00000, so 00255 as the last of it means 256 peers.
    EXPECT_EQ(model.peers().last().value(QStringLiteral("id")), QStringLiteral("peer-00255"));
    EXPECT_EQ(model.remotePreviews().size(), LiveConnection::kMaxListedPeers);

    // One leaving makes room for the next; one hidden leaves the list but not the map.
    ASSERT_TRUE(live->take(compact({{QStringLiteral("type"), QStringLiteral("leave")},
                                    {QStringLiteral("peerID"), QStringLiteral("peer-00000")}})));
    // A null page stands for a participant who is on no page. The frame replaces the record of
    // peer 1 instead of adding another.
    QJsonObject hidden = record(1, page);
    hidden.insert(QStringLiteral("page"), QJsonValue::Null);
    ASSERT_TRUE(
        live->take(compact({{QStringLiteral("type"), QStringLiteral("presence")}, {QStringLiteral("peer"), hidden}})));
    ASSERT_TRUE(
        spinUntil([&] { return model.peers().first().value(QStringLiteral("id")) == QStringLiteral("peer-00002"); }));
    EXPECT_EQ(model.peers().size(), LiveConnection::kMaxListedPeers);
    // With 00000 gone and 00001 hidden, the 256 places run from 00002 to 00257.
    EXPECT_EQ(model.peers().last().value(QStringLiteral("id")), QStringLiteral("peer-00257"));
    // Only the peer that left is gone from the map, 1000 - 1 = 999; the hidden one still counts.
    EXPECT_EQ(live->peerMap().size(), kCount - 1);
}

TEST_F(LiveFrames, TheSnapshotListsAtMostTheCapWithoutThisParticipant)
{
    // The server's list includes this participant, recognised by the frame's own peerID. It stands
    // first here, so it would take one of the listed places if it were not left out.
    QJsonArray peers{QJsonObject{{QStringLiteral("id"), QStringLiteral("me")}, {QStringLiteral("page"), page}}};
    for (int i = 0; i < 300; ++i)
        peers.append(record(i, page));
    ASSERT_TRUE(live->take(compact({{QStringLiteral("type"), QStringLiteral("snapshot")},
                                    {QStringLiteral("revision"), 0},
                                    {QStringLiteral("applied"), QJsonArray()},
                                    {QStringLiteral("peerID"), QStringLiteral("me")},
                                    {QStringLiteral("peers"), peers},
                                    {QStringLiteral("document"), model.document()}})));
    // The 300 others without "me", and more than the cap, so the next check shows the list being
    // cut.
    EXPECT_EQ(live->peerMap().size(), 300);
    ASSERT_EQ(model.peers().size(), LiveConnection::kMaxListedPeers) << "listed at once with the snapshot";
    for (const QJsonObject& peer : model.peers())
        EXPECT_NE(peer.value(QStringLiteral("id")), QStringLiteral("me"));
}

// The strings in the document hold braces, a bracket, escaped quotes and a backslash. A search for
// the document's end that counted brackets without following strings and their escapes would stop
// in the wrong place, for example at the brace after "Sn".
TEST_F(LiveFrames, ASnapshotReadsTheSameWhereverItsDocumentStands)
{
    // The document's text is handed to the engine as it came; the rest is read here.
    const QByteArray document =
        R"({"project":{"kind":"project","title":"Sn}a\"p{"},"pg":{"kind":"page","order":0,"width":80,"height":60},)"
        R"("r1":{"kind":"rect","page":"pg","name":"[\\\"","x":3,"width":4,"height":5,"order":1}})";
    // The document last, first, and in the middle with spaces, tabs and line breaks around the
    // tokens.
    const QList<QByteArray> frames{
        R"({"type":"snapshot","revision":4,"applied":[],"role":"viewer","peerID":"me","document":)" + document + "}",
        R"({"document":)" + document + R"(,"type":"snapshot","revision":4,"applied":[],"role":"viewer","peerID":"me"})",
        " \n{ \"type\" : \"snapshot\" , \"document\"\t:\r\n" + document
            + R"( , "revision":4,"applied":[],"peerID":"me","role":"viewer" } )",
    };
    for (const QByteArray& frame : frames) {
        SCOPED_TRACE(frame.left(60).constData());
        model.setLive(nullptr);
        // A fresh connection for each frame; otherwise the role, the peer id and the ready state
        // left by the frame before could satisfy the checks.
        TearDown();
        SetUp();
        ASSERT_TRUE(live->take(frame));
        EXPECT_TRUE(live->ready());
        EXPECT_EQ(live->role(), QStringLiteral("viewer"));
        EXPECT_EQ(live->peerID(), QStringLiteral("me"));
        EXPECT_EQ(model.document().value(QStringLiteral("project")).toObject().value(QStringLiteral("title")),
                  QStringLiteral("Sn}a\"p{"));
        EXPECT_EQ(model.document().value(QStringLiteral("r1")).toObject().value(QStringLiteral("name")),
                  QStringLiteral("[\\\""));
    }
}

TEST_F(LiveFrames, AFrameThatIsNotAJSONObjectIsRefusedAndChangesNothing)
{
    // One known peer beforehand, so that the count at the end can show a loss as well as an
    // addition.
    ASSERT_TRUE(live->take(presence(1, page)));
    const QJsonObject before = model.document();
    const QByteArray head = R"({"type":"snapshot","revision":4,"applied":[],"document":)";
    // Complete and well formed, but not sent itself: several of the refused frames are this text
    // with a small piece added or cut off.
    const QByteArray valid = head + R"({"x":{"kind":"rect"}}})";
    // Faults stand before, inside and after the document, since its text is split from the rest of
    // the frame and an error in either part has to refuse the whole. The zero byte is built with
    // an explicit length because a plain literal would end at it.
    const QList<QByteArray> refused{
        R"({"type":"presence")",
        "[1]",
        valid + ",",
        valid + "}",
        valid + R"( {"type":"leave"})",
        valid.chopped(1) + ",}",
        head + R"({"x":{"kind":"rect"},}})",
        head + QByteArray(R"({"x":{"kind":"re)") + QByteArray("\0", 1) + R"(ct"}}})",
        head + R"({"x":{"kind":"rect)",
        head + R"({"x":{"kind":"rect"}})",
        head + "}",
        QByteArray(R"({"type":"snapshot","revision":4,"applied":[],"document" {"x":{"kind":"rect"}}})"),
    };
    for (const QByteArray& frame : refused) {
        EXPECT_FALSE(live->take(frame)) << frame.constData();
        EXPECT_EQ(model.document(), before);
        EXPECT_FALSE(live->ready());
    }
    EXPECT_EQ(live->peerMap().size(), 1);
}

// A document larger than one piece of the engine's reports and one chunk of its base: the
// model and the cache file hold what the engine holds after the snapshot, after a remote
// change (which hands over only its chunk) and after a local edit (which hands over none).
TEST_F(LiveFrames, TheModelAndTheCacheFileFollowALargeDocumentByItsPieces)
{
    QByteArray document = R"({"pg":{"kind":"page","order":0,"width":800,"height":600})";
    for (int i = 0; i < 3000; ++i)
        document += QStringLiteral(R"(,"n%1":{"kind":"rect","page":"pg","x":%1,"width":4,"height":5,"order":%1})")
                        .arg(i)
                        .toUtf8();
    document += '}';
    // Compares three holders of the document: the cache file byte for byte with the session's
    // state, and the model with what the engine itself answers to a script. The count of 3001 is
    // the page and its 3000 rectangles, so that two equally incomplete copies do not pass.
    const auto agrees = [&](const char* step) {
        SCOPED_TRACE(step);
        // Cache writes go through a serial queue; waiting for an empty job behind them means the
        // file is read after the writes queued so far.
        ReplicaCache::queue().sync([] { return 0; });
        const QByteArray state = model.session().liveState();
        EXPECT_EQ(ReplicaCache::readState(live->cache()).value_or(QByteArray()), state);
        const QJsonObject engine =
            QJsonDocument::fromJson(
                test::engineScript(model, QStringLiteral("nativeRead()")).value_or(QString()).toUtf8())
                .object();
        EXPECT_EQ(model.document(), engine.value(QStringLiteral("document")).toObject());
        EXPECT_EQ(model.document().size(), 3001);
    };
    ASSERT_TRUE(live->take(R"({"type":"snapshot","revision":1,"applied":[],"role":"editor","peerID":"me","document":)"
                           + document + "}"));
    agrees("snapshot");
    // Revision 2 on base 1 follows directly on the snapshot, and the actor is another one, so this
    // counts as a remote change.
    ASSERT_TRUE(live->take(R"({"type":"committed","id":"r1","revision":2,"op":{"id":"r1","actor":"mac-B","base":1,)"
                           R"("label":"Move","changes":[{"id":"n2500","key":"x","value":-1}]}})"));
    EXPECT_EQ(model.document().value(QStringLiteral("n2500")).toObject().value(QStringLiteral("x")), -1);
    agrees("remote change");
    model.patch({{QStringLiteral("x"), 7}}, QStringLiteral("n10"), QStringLiteral("Move"));
    EXPECT_EQ(model.document().value(QStringLiteral("n10")).toObject().value(QStringLiteral("x")), 7);
    agrees("local edit");
}

// A snapshot's document goes to the engine in runs of nodes; the same frame with its
// "type" key written with an escape is read whole. Both readings agree on every table,
// including ids that parse into a different order, ids repeated in another run, nodes
// emptied or mended by a later repeat, and documents refused part way through.
TEST_F(LiveFrames, ASnapshotInPiecesReadsAsTheWholeFrameWould)
{
    // The early text stands before the 6000 rectangles and the late text behind them, so an id
    // repeated in both falls into different runs. The ids 10 and 9 come in falling order, and
    // "__proto__" is a key that a plain assignment in JavaScript would take as the prototype
    // instead of a member.
    const auto document = [](const QByteArray& early, const QByteArray& late) {
        QByteArray text = R"({"pg":{"kind":"page","order":0,"width":800,"height":600},"10":{"kind":"rect"},)" + early;
        for (int i = 0; i < 6000; ++i)
            text += QStringLiteral(R"(,"n%1":{"kind":"rect","page":"pg","name":"Rectangle %1 %2","x":%1,"order":%1})")
                        .arg(i)
                        .arg(QString(40, QLatin1Char('w')))
                        .toUtf8();
        return text + R"(,"9":{"kind":"rect"},"__proto__":{"kind":"rect"})" + late + "}";
    };
    // The type argument is the key as written, quotes included, so that the same key can be
    // spelled in two ways.
    const auto frame = [](const QByteArray& type, const QByteArray& table) {
        return "{" + type + R"(:"snapshot","revision":3,"applied":[],"role":"editor","peerID":"me","document":)" + table
               + "}";
    };
    struct Outcome {
        bool taken = false;
        QJsonObject document;
        QByteArray state;
        QByteArray cache;
        QString error;
        bool operator==(const Outcome&) const = default;
    };
    // Reads one frame on a fresh connection and gathers everything the two ways of reading could
    // differ in.
    const auto read = [&](const QByteArray& text) {
        model.setLive(nullptr);
        TearDown();
        SetUp();
        Outcome outcome;
        // A frame this large is read on a worker and taken in over turns of the event loop;
        // a refusal comes at the end.
        QSignalSpy refusals(live.get(), &LiveConnection::refused);
        outcome.taken = live->take(text);
        EXPECT_TRUE(spinUntil([&] { return !live->taking(); }));
        // For a large frame, true from take() says only that it was accepted for reading; it
        // counts as taken if no refusal followed by the end.
        outcome.taken = outcome.taken && refusals.isEmpty();
        ReplicaCache::queue().sync([] { return 0; });
        outcome.document = model.document();
        // Each connection has an actor of its own.
        outcome.state = model.session().liveState();
        // The actor differs between connections, so it is replaced by a fixed word in the state
        // and in the cache; without that no two outcomes would be equal.
        const QByteArray actor =
            QJsonDocument::fromJson(outcome.state).object().value(QStringLiteral("actor")).toString().toUtf8();
        outcome.state.replace(actor, "actor");
        outcome.cache = ReplicaCache::readState(live->cache()).value_or(QByteArray()).replace(actor, "actor");
        outcome.error = model.errorMessage().value_or(QString());
        return outcome;
    };
    // 1022 arrays inside one another. As a value in a node, in the table, in the frame, the
    // innermost lies 1025 levels down.
    const QByteArray deep = "[" + QByteArray(1021, '[') + QByteArray(1021, ']') + "]";
    // The last field is whether the frame is expected to be taken. In the first case "007" is no
    // array index, because of its leading zeros, and keeps its place among the ordinary ids.
    const struct {
        const char* name;
        QByteArray early, late;
        bool taken;
    } cases[] = {
        {"ids out of order and repeated", R"("dup":{"x":1},"emptied":{"x":1},"mended":5)",
         R"(,"dup":{"x":2},"emptied":{},"mended":{"x":3},"007":{"x":4})", true},
        {"a node that is not an object", R"("x":{"kind":"rect"})", R"(,"bad":[1])", false},
        {"a missing comma", R"("x":{"kind":"rect"})", R"(,"a":{"x":1} "b":{"x":2})", false},
        {"a broken value", R"("x":{"kind":"rect"})", R"(,"a":{"x":1,})", false},
        {"a value nested too deeply", R"("x":{"kind":"rect"})", R"(,"deep":{"v":)" + deep + "}", true},
        {"a deep value mended", R"("deep":{"v":)" + deep + "}", R"(,"deep":{"x":1})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray table = document(c.early, c.late);
        // A rectangle is about 120 bytes, so 6000 of them come to over 700,000 against the 614,400
        // asked for here.
        ASSERT_GT(table.size(), 600 * 1024) << "several runs";
        const Outcome pieced = read(frame(R"("type")", table));
        // The raw literal keeps the escape as written; parsed, it is the same key "type".
        const Outcome whole = read(frame(R"("typ\u0065")", table));
        EXPECT_EQ(pieced.taken, c.taken);
        // Covers every field; the checks after it repeat some of them so that a failure shows
        // which one differs.
        EXPECT_TRUE(pieced == whole);
        EXPECT_EQ(pieced.document.size(), whole.document.size());
        EXPECT_EQ(pieced.state, whole.state);
        EXPECT_EQ(pieced.error, whole.error);
    }
    // The repeats as one parsed table has them.
    const Outcome taken = read(frame(R"("type")", document(R"("dup":{"x":1},"emptied":{"x":1},"mended":5)",
                                                           R"(,"dup":{"x":2},"emptied":{},"mended":{"x":3})")));
    EXPECT_EQ(taken.document.value(QStringLiteral("dup")).toObject().value(QStringLiteral("x")), 2);
    // The later repeat is an empty object, and a node without members is not in the document at
    // all.
    EXPECT_FALSE(taken.document.contains(QStringLiteral("emptied")));
    EXPECT_EQ(taken.document.value(QStringLiteral("mended")).toObject().value(QStringLiteral("x")), 3);
    EXPECT_TRUE(taken.document.contains(QStringLiteral("__proto__")));
    // The text has pg, then 10, and 9 only after the rectangles; JavaScript objects list
    // array-index keys first in rising order, so the state has 9, 10, pg.
    const qsizetype ten = taken.state.indexOf(R"("10":)"), nine = taken.state.indexOf(R"("9":)"),
                    page = taken.state.indexOf(R"("pg":)");
    EXPECT_TRUE(nine >= 0 && nine < ten && ten < page) << "array-index ids first, in numeric order";
}
