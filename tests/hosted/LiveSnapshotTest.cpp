// A large first snapshot on its way in: the main thread goes on turning, the cover's figure
// moves, the document ends as the server holds it, and what arrives or is asked of the
// engine meanwhile waits for it or finishes it first.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/JsonMembers.h"
#include "core/SerialQueue.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>

using namespace brevant;
using hosted_test::spinUntil;

namespace {

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A page of `count` rectangles (about 150 bytes each), in key order.
QJsonObject table(int count)
{
    QJsonObject nodes{{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")}}},
                      {QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("order"), 0},
                                                         {QStringLiteral("width"), 4000},
                                                         {QStringLiteral("height"), 4000}}}};
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QStringLiteral("r%1").arg(i, 6, 10, QLatin1Char('0')));
    for (int i = 0; i < count; ++i)
        nodes.insert(ids[i], QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                         {QStringLiteral("page"), QStringLiteral("p1")},
                                         {QStringLiteral("name"), QStringLiteral("Rectangle %1").arg(i)},
                                         {QStringLiteral("x"), i % 4000},
                                         {QStringLiteral("y"), i / 4000},
                                         {QStringLiteral("width"), 40},
                                         {QStringLiteral("height"), 30},
                                         {QStringLiteral("order"), i},
                                         {QStringLiteral("fill"), QStringLiteral("#3E63DD")}});
    return nodes;
}

QByteArray snapshot(const QJsonObject& document, int revision)
{
    return compact({{QStringLiteral("type"), QStringLiteral("snapshot")},
                    {QStringLiteral("revision"), revision},
                    {QStringLiteral("applied"), QJsonArray()},
                    {QStringLiteral("role"), QStringLiteral("editor")},
                    {QStringLiteral("peerID"), QStringLiteral("me")},
                    {QStringLiteral("document"), document}});
}

// The longest time between two ticks of a timer asked to tick every millisecond: the longest
// the main thread stayed busy.
class StallClock {
public:
    StallClock()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.nsecsElapsed());
            m_clock.restart();
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestNs() const { return std::max(m_longest, m_clock.nsecsElapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// A hosted document's connection that stays offline: frames arrive as its socket would hand
// them over.
struct OfflineDocument {
    OfflineDocument()
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        live = LiveConnection::forDocument(&model,
                                           SharedLaunch::make(QStringLiteral("http://127.0.0.1:9/brevant/"), id, id),
                                           std::nullopt, QStringLiteral("account"));
        QFile::remove(live->cache());
        model.setLive(live);
        live->toggleOffline();
        live->start();
    }
    ~OfflineDocument()
    {
        model.setLive(nullptr);
        ReplicaCache::queue().sync([] { return 0; });
        QFile::remove(live->cache());
    }
    EditorModel model{DocumentSession::defaultData()};
    std::shared_ptr<LiveConnection> live;
};

} // namespace

// 40,000 layers (about 6 MiB) from the real server. Taken in at once, as before, the main
// thread stays busy for the whole of it. In steps, a turn stops after 8 ms; the longest turns
// left are the engine's own passes over the whole new base (taking it in, cutting it into the
// cache file's chunks), each a small part of the whole: no turn may take a quarter of what the
// same snapshot takes at once, which leaves room for a loaded machine and fails for any step
// that does the work at once again.
TEST(LiveSnapshot, ALargeFirstSnapshotArrivesInShortTurnsAndEndsAsTheServerHoldsIt)
{
    constexpr int kLayers = 40000;
    const QJsonObject nodes = table(kLayers);
    ServerProcess& server = hosted_test::server();
    const QString token = server.signIn(QStringLiteral("Snapshot Reader"));
    const QString account = server.userId(token);
    const QString document = server.createDocument(token, nodes);
    ASSERT_FALSE(document.isEmpty());
    auto store = std::make_shared<MemoryStore>();
    store->items[server.base() + QStringLiteral("session")] = token.toUtf8();
    CollaborationKeys::useStore(store);

    // The same document taken in at once, on a model of its own.
    qint64 whole = 0;
    {
        OfflineDocument at;
        const QByteArray frame = snapshot(nodes, 0);
        QElapsedTimer clock;
        clock.start();
        at.model.session().liveReceiveText(frame, *jsonWithoutDocument(frame));
        at.live->localChanged();
        whole = clock.nsecsElapsed();
        ASSERT_EQ(at.model.document(), nodes);
    }

    EditorModel model(DocumentSession::defaultData());
    std::shared_ptr<LiveConnection> live = LiveConnection::forDocument(
        &model, SharedLaunch::make(server.base(), document, document), std::nullopt, account);
    QFile::remove(live->cache());
    QList<std::pair<qint64, qint64>> figures;
    QObject::connect(live.get(), &LiveConnection::arrivalChanged, [&] {
        if (live->arrival())
            figures.append(*live->arrival());
    });
    model.setLive(live);
    StallClock stalls;
    live->start();
    ASSERT_TRUE(spinUntil([&] { return live->ready(); }, 120000));
    const qint64 longest = stalls.longestNs();

    EXPECT_LT(longest, whole / 4) << "longest turn " << longest / 1000000 << " ms, at once " << whole / 1000000
                                  << " ms";
    EXPECT_EQ(model.document(), nodes);
    EXPECT_EQ(model.layers().size(), kLayers) << "the layer list of the page shown";
    EXPECT_EQ(live->role(), QStringLiteral("owner")) << "the server's role for the document's creator";
    EXPECT_FALSE(live->arrival()) << "no figure once the document is in";
    // The figure the cover shows: bytes of the document, rising to all of it.
    ASSERT_GE(figures.size(), 3);
    const qint64 total = figures.last().second;
    EXPECT_GT(total, qint64(kLayers) * 100);
    EXPECT_TRUE(std::any_of(figures.begin(), figures.end(),
                            [&](const auto& figure) { return figure.first > 0 && figure.first < total; }));
    EXPECT_TRUE(
        std::is_sorted(figures.begin(), figures.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
    EXPECT_EQ(figures.last().first, total);
    // The cache file holds the same base.
    ReplicaCache::queue().sync([] { return 0; });
    const std::optional<QByteArray> cached = ReplicaCache::readState(live->cache());
    ASSERT_TRUE(cached);
    EXPECT_EQ(QJsonDocument::fromJson(*cached).object().value(QStringLiteral("document")).toObject(), nodes);

    model.setLive(nullptr);
    live->stop();
    QFile::remove(live->cache());
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}

// What arrives behind a large snapshot is taken in after it, in order; a broken large
// snapshot changes nothing and is refused, and what came behind it with it.
TEST(LiveSnapshot, FramesBehindALargeSnapshotFollowItInOrder)
{
    OfflineDocument at;
    const QJsonObject nodes = table(4000);
    const QByteArray committed = compact(
        {{QStringLiteral("type"), QStringLiteral("committed")},
         {QStringLiteral("id"), QStringLiteral("other-1")},
         {QStringLiteral("actor"), QStringLiteral("someone")},
         {QStringLiteral("revision"), 6},
         {QStringLiteral("op"), QJsonObject{{QStringLiteral("id"), QStringLiteral("other-1")},
                                            {QStringLiteral("changes"),
                                             QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("r000007")},
                                                                    {QStringLiteral("key"), QStringLiteral("x")},
                                                                    {QStringLiteral("value"), 999}}}}}}});
    const QByteArray frame = snapshot(nodes, 5);
    ASSERT_GE(frame.size(), LiveConnection::kLargeFrameBytes);
    QSignalSpy refusals(at.live.get(), &LiveConnection::refused);
    ASSERT_TRUE(at.live->take(frame));
    EXPECT_TRUE(at.live->taking());
    ASSERT_TRUE(at.live->take(committed)) << "waits behind the snapshot";
    ASSERT_TRUE(spinUntil([&] { return !at.live->taking() && at.live->ready(); }));
    EXPECT_TRUE(refusals.isEmpty());
    QJsonObject expected = nodes;
    QJsonObject moved = expected.value(QStringLiteral("r000007")).toObject();
    moved.insert(QStringLiteral("x"), 999);
    expected.insert(QStringLiteral("r000007"), moved);
    EXPECT_EQ(at.model.document(), expected);

    // A node that is no object, late in the document: the engine refuses the snapshot after
    // taking most of its runs, and nothing changes.
    QByteArray broken = snapshot(table(5000), 7);
    broken.insert(broken.lastIndexOf("}}") + 1, R"(,"bad":[1])");
    const QByteArray behind = committed;
    ASSERT_TRUE(at.live->take(broken));
    ASSERT_TRUE(at.live->take(behind));
    ASSERT_TRUE(spinUntil([&] { return !at.live->taking(); }));
    EXPECT_EQ(refusals.count(), 1);
    EXPECT_EQ(at.model.document(), expected);
    EXPECT_FALSE(at.model.session().receivingSnapshot());
}

// Any call of the engine while a snapshot is on its way in finishes it first: a local edit
// lands on the new document, announced after it.
TEST(LiveSnapshot, AnEditDuringASnapshotFinishesItFirst)
{
    struct Case {
        const char* name;
        int turns; // turns of the event loop before the edit
    };
    const Case cases[] = {{"before the first run", 0}, {"among the runs", 3}, {"while the worker reads", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(DocumentSession::defaultData());
        DocumentSession& session = model.session();
        session.liveConfigure(std::nullopt, QStringLiteral("me"));
        const QJsonObject nodes = table(6000);
        const QByteArray frame = snapshot(nodes, 2);
        const std::optional<JsonWithout> split = jsonWithoutDocument(frame);
        std::optional<SnapshotRuns> runs = snapshotRuns(frame, *split);
        ASSERT_TRUE(runs);
        ASSERT_GT(runs->runs.size(), 4);
        QList<DocumentSession::Origin> changes;
        QObject::connect(&session, &DocumentSession::changed,
                         [&](const DocumentSession::Change& change) { changes.append(change.origin); });
        std::optional<std::optional<QString>> ended;
        qsizetype lastDone = -1, lastTotal = 0;
        int turns = 0;
        ASSERT_TRUE(session.liveReceiveSnapshot(
            frame, *split, std::move(*runs),
            [&](qsizetype done, qsizetype total) {
                lastDone = done;
                lastTotal = total;
                ++turns;
            },
            [&](const std::optional<QString>& failure) { ended = failure; }));
        // Turned by hand, without waiting, so that the worker's answer is not taken meanwhile.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && !ended
               && (c.turns >= 0 ? turns < c.turns : lastTotal == 0 || lastDone < lastTotal))
            QCoreApplication::processEvents();
        ASSERT_TRUE(session.receivingSnapshot());
        model.command(
            {{QStringLiteral("type"), QStringLiteral("transaction")},
             {QStringLiteral("label"), QStringLiteral("Move")},
             {QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("r000003")},
                                                                {QStringLiteral("key"), QStringLiteral("x")},
                                                                {QStringLiteral("value"), 77}}}}});
        EXPECT_FALSE(session.receivingSnapshot());
        ASSERT_TRUE(ended);
        EXPECT_FALSE(ended->has_value());
        ASSERT_EQ(changes.size(), 2);
        EXPECT_EQ(changes[0], DocumentSession::Origin::live);
        EXPECT_EQ(changes[1], DocumentSession::Origin::local);
        EXPECT_EQ(model.document().size(), nodes.size());
        EXPECT_EQ(model.document().value(QStringLiteral("r000003")).toObject().value(QStringLiteral("x")), 77);
        EXPECT_EQ(model.document().value(QStringLiteral("r000004")), nodes.value(QStringLiteral("r000004")));
        EXPECT_EQ(session.liveQueue({}).value(QStringLiteral("pendingCount")).toInt(), 1);
        spinUntil([] { return false; }, 50); // a late step or reading finds nothing to do
        EXPECT_EQ(changes.size(), 2);
    }
}
