// A local edit of a large hosted document on its way to the cache file, and the time an
// edit takes from one real client to another through the real brevant-server: to the
// other's model, and to the frame on the other's screen.
#include "MemoryStore.h"
#include "ServerProcess.h"
#include "tests/ForwardingEngine.h"

#include "core/NodeAccess.h"
#include "core/SerialQueue.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "canvas/CanvasView.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace brevant;

namespace {

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

QJsonObject nodes(int count)
{
    QJsonObject table{{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")}}},
                      {QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("order"), 0},
                                                         {QStringLiteral("width"), 800},
                                                         {QStringLiteral("height"), 600}}}};
    // Inserted in key order, so that each insert appends (a table of 100,000 would
    // otherwise shift its entries for minutes).
    QList<std::pair<QString, int>> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i)
        keys.append({QStringLiteral("r%1").arg(i), i});
    std::sort(keys.begin(), keys.end());
    for (const auto& [key, i] : keys) {
        table.insert(key, QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                      {QStringLiteral("page"), QStringLiteral("p1")},
                                      {QStringLiteral("name"), QStringLiteral("Rectangle %1").arg(i)},
                                      {QStringLiteral("x"), i % 700},
                                      {QStringLiteral("y"), i / 700},
                                      {QStringLiteral("width"), 40},
                                      {QStringLiteral("height"), 30},
                                      {QStringLiteral("order"), i},
                                      {QStringLiteral("fill"), QStringLiteral("#3E63DD")}});
    }
    return table;
}

QJsonObject move(const QString& id, double x)
{
    return {{QStringLiteral("type"), QStringLiteral("patch")},
            {QStringLiteral("id"), id},
            {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), x}}},
            {QStringLiteral("label"), QStringLiteral("Move")}};
}

// A live document of `count` layers whose connection is offline, so every edit stays
// local: the engine call, the state read and the write on the disk queue. The lab
// connection stands in for a hosted one (which stays read-only until a server names the
// role); the path from command to file is the same.
struct OfflineDocument {
    explicit OfflineDocument(int count) : model(DocumentSession::defaultData())
    {
        live = LiveConnection::forLab(&model, QStringLiteral("http://127.0.0.1:9"), QString());
        QFile::remove(live->cache());
        model.setLive(live);
        live->toggleOffline();
        live->start();
        model.session().liveReceive(QJsonObject{{QStringLiteral("type"), QStringLiteral("snapshot")},
                                                {QStringLiteral("revision"), 0},
                                                {QStringLiteral("document"), nodes(count)}});
        // The connection writes the state after a snapshot, so the timed edits start from
        // a written base, as every edit but the first after opening does.
        live->localChanged();
        spinUntil([&] { return ReplicaCache::queue().pending() == 0; });
        QCoreApplication::processEvents();
    }
    // The server's answer to the queued edit, taken in as the connection takes it (the
    // state is written again), so the queue stays one edit long.
    void commit()
    {
        const QJsonObject first =
            model.session().liveQueue(QStringLiteral("first")).value(QStringLiteral("operation")).toObject();
        if (first.isEmpty())
            return;
        model.session().liveReceive(QJsonObject{{QStringLiteral("type"), QStringLiteral("committed")},
                                                {QStringLiteral("id"), first.value(QStringLiteral("id"))},
                                                {QStringLiteral("revision"), ++revision}});
        live->localChanged();
        spinUntil([&] { return ReplicaCache::queue().pending() == 0; });
        QCoreApplication::processEvents();
    }
    bool written(const QString& id) const { return live->savedIDs().contains(id); }
    QString firstID() const
    {
        return model.session()
            .liveQueue(QStringLiteral("first"))
            .value(QStringLiteral("operation"))
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    mutable EditorModel model;
    std::shared_ptr<LiveConnection> live;
    int revision = 0;
};

// The main thread's part of one local edit: the command, absorbing the engine state and
// reading the replica state and queue for the cache file; the write runs on the queue.
void BM_LocalEditMainThread(benchmark::State& state)
{
    OfflineDocument document(int(state.range(0)));
    double x = 0;
    for (auto _ : state) {
        document.model.command(move(QStringLiteral("r7"), ++x));
        state.PauseTiming();
        const QString id = document.firstID();
        spinUntil([&] { return document.written(id); });
        document.commit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LocalEditMainThread)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same edit, counting what it asks of the engine ("engineCalls": the command and the
// replica state for the cache file) and how often the model takes it in ("absorbs"),
// per edit; the goal is at most two and one.
void BM_LocalEditEngineCalls(benchmark::State& state)
{
    OfflineDocument document(int(state.range(0)));
    const auto& engine = brevant_test::wrapEngine<brevant_test::ForwardingEngine>(document.model.session());
    int absorbs = 0;
    QObject context;
    QObject::connect(&document.model.session(), &DocumentSession::changed, &context,
                     [&absorbs](const DocumentSession::Change&) { ++absorbs; });
    double x = 0;
    int calls = 0;
    int taken = 0;
    for (auto _ : state) {
        const int before = engine.total();
        const int absorbedBefore = absorbs;
        document.model.command(move(QStringLiteral("r7"), ++x));
        state.PauseTiming();
        calls += engine.total() - before;
        taken += absorbs - absorbedBefore;
        const QString id = document.firstID();
        spinUntil([&] { return document.written(id); });
        document.commit();
        state.ResumeTiming();
    }
    state.counters["engineCalls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
    state.counters["absorbs"] = benchmark::Counter(taken, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LocalEditEngineCalls)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same edit of a document without a live connection: the model's own part of the
// figures above.
void BM_LocalEditWithoutConnection(benchmark::State& state)
{
    const QJsonObject file{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                           {QStringLiteral("version"), 1},
                           {QStringLiteral("document"), nodes(int(state.range(0)))}};
    EditorModel model(QJsonDocument(file).toJson(QJsonDocument::Compact));
    double x = 0;
    for (auto _ : state)
        model.command(move(QStringLiteral("r7"), ++x));
}
BENCHMARK(BM_LocalEditWithoutConnection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// From the command until the cache file holds the queued edit.
void BM_LocalEditToCacheFile(benchmark::State& state)
{
    OfflineDocument document(int(state.range(0)));
    double x = 0;
    for (auto _ : state) {
        document.model.command(move(QStringLiteral("r7"), ++x));
        const QString id = document.firstID();
        if (!spinUntil([&] { return document.written(id); })) {
            state.SkipWithError("the cache file was not written");
            return;
        }
        state.PauseTiming();
        document.commit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LocalEditToCacheFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The replica state of a document of `count` nodes as the connection hands it to the
// cache: chunks of 128 node texts and the texts around them.
struct CachedReplica {
    explicit CachedReplica(int count)
    {
        const QJsonObject table = nodes(count);
        QByteArray chunk;
        int inChunk = 0;
        for (auto it = table.begin(); it != table.end(); ++it) {
            const QByteArray node = QJsonDocument(it.value().toObject()).toJson(QJsonDocument::Compact);
            chunk += (inChunk ? "," : "")
                     + QJsonDocument(QJsonObject{{it.key(), 0}}).toJson(QJsonDocument::Compact).chopped(2).mid(1)
                     + node;
            if (++inChunk == 128) {
                chunks.append(std::exchange(chunk, {}));
                inChunk = 0;
            }
        }
        if (inChunk)
            chunks.append(chunk);
    }
    // The texts after a local edit: one more queued move.
    void queue(int edit)
    {
        after = R"(,"future":[],"past":[],"pending":[{"id":"mac-A:)" + QByteArray::number(edit)
                + R"(","actor":"mac-A","base":0,"label":"Move","changes":[{"id":"r7","key":"x","value":)"
                + QByteArray::number(edit) + R"(}]}],"provenance":{},"revision":0,"serial":1,"versions":{}})";
    }
    QByteArray before = R"({"actor":"mac-A","conflicts":[],"document":)";
    QByteArray after;
    QList<QByteArray> chunks;
};

// One local edit's cache write, from handing it to the cache until it is on the disk: the
// queue around the base changes, the base does not. Beside it, the same state written
// whole, as every edit's write was before the journal.
void BM_LocalEditCacheWrite(benchmark::State& state)
{
    CachedReplica replica(int(state.range(0)));
    const QString path = QDir::temp().filePath(QStringLiteral("bench-cache-write.json"));
    ReplicaCache::Writer writer(path);
    QObject receiver;
    bool written = false;
    replica.queue(0);
    writer.write(replica.before, replica.after, replica.chunks, {}, &receiver, [&](bool ok) { written = ok; });
    spinUntil([&] { return written; }, 60000);
    int edit = 0;
    for (auto _ : state) {
        written = false;
        replica.queue(++edit);
        writer.write(replica.before, replica.after, replica.chunks, {}, &receiver, [&](bool ok) { written = ok; });
        if (!spinUntil([&] { return written; })) {
            state.SkipWithError("the step was not written");
            break;
        }
    }
    ReplicaCache::baseQueue().sync([] {});
    ReplicaCache::queue().sync([] {});
    QFile::remove(path);
    QFile::remove(ReplicaCache::journalFile(path));
}
BENCHMARK(BM_LocalEditCacheWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LocalEditCacheWriteWhole(benchmark::State& state)
{
    CachedReplica replica(int(state.range(0)));
    const QString path = QDir::temp().filePath(QStringLiteral("bench-cache-whole.json"));
    int edit = 0;
    for (auto _ : state) {
        replica.queue(++edit);
        std::vector<QByteArrayView> parts{replica.before, "{"};
        for (const QByteArray& chunk : replica.chunks) {
            if (parts.size() > 2)
                parts.emplace_back(",");
            parts.emplace_back(chunk);
        }
        parts.emplace_back("}");
        parts.emplace_back(replica.after);
        if (!ReplicaCache::queue().sync([&] { return ReplicaCache::write(path, parts); })) {
            state.SkipWithError("the file was not written");
            break;
        }
    }
    QFile::remove(path);
}
BENCHMARK(BM_LocalEditCacheWriteWhole)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Two application-side clients on a document of `count` layers: 100 edits on one, each
// timed until the other's model shows it; the median and the 90th percentile.
struct Client {
    EditorModel model{DocumentSession::defaultData()};
    std::shared_ptr<LiveConnection> live;
};

// Two signed-in clients of the document, each on an empty cache, started.
std::vector<std::unique_ptr<Client>> twoClients(ServerProcess& server, const QString& token, const QString& document,
                                                const QString& account)
{
    auto store = std::make_shared<MemoryStore>();
    store->items[server.base() + QStringLiteral("session")] = token.toUtf8();
    CollaborationKeys::useStore(store);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 2; ++i) {
        auto client = std::make_unique<Client>();
        client->live = LiveConnection::forDocument(
            &client->model, SharedLaunch::make(server.base(), document, document), std::nullopt, account);
        QFile::remove(client->live->cache());
        client->model.setLive(client->live);
        client->live->start();
        clients.push_back(std::move(client));
    }
    return clients;
}

void BM_EditBetweenTwoClients(benchmark::State& state)
{
    ServerProcess server;
    if (!server.start()) {
        state.SkipWithError("brevant-server did not start");
        return;
    }
    const QString token = server.signIn(QStringLiteral("Bench"));
    const QString account = server.userId(token);
    QJsonObject table = nodes(int(state.range(0)));
    table.insert(QStringLiteral("r1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                   {QStringLiteral("page"), QStringLiteral("p1")},
                                                   {QStringLiteral("x"), 0}});
    const QString document = server.createDocument(token, table);
    std::vector<std::unique_ptr<Client>> clients = twoClients(server, token, document, account);
    if (!spinUntil([&] { return clients[0]->live->ready() && clients[1]->live->ready(); }, 120000)) {
        state.SkipWithError("the clients did not connect");
        return;
    }
    EditorModel& a = clients[0]->model;
    EditorModel& b = clients[1]->model;
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 1; i <= 100; ++i) {
            QElapsedTimer timer;
            timer.start();
            a.command(move(QStringLiteral("r1"), i));
            if (!spinUntil([&] {
                    return number(b.document().value(QStringLiteral("r1")).toObject(), QStringLiteral("x"), 0) == i;
                })) {
                state.SkipWithError("the edit did not arrive");
                return;
            }
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    clients.clear();
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}
BENCHMARK(BM_EditBetweenTwoClients)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Pages of `perPage` shapes each, `count` shapes in all: "s<i>" on page "p<i / perPage>".
QJsonObject pagedNodes(int count, int perPage)
{
    QList<std::pair<QString, QJsonObject>> entries;
    entries.reserve(count + count / perPage + 2);
    entries.append({QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")}}});
    for (int p = 0; p * perPage < count; ++p)
        entries.append({QStringLiteral("p%1").arg(p), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                                  {QStringLiteral("order"), p},
                                                                  {QStringLiteral("width"), 800},
                                                                  {QStringLiteral("height"), 600}}});
    for (int i = 0; i < count; ++i)
        entries.append(
            {QStringLiteral("s%1").arg(i),
             QJsonObject{{QStringLiteral("kind"), i % 3 ? QStringLiteral("rect") : QStringLiteral("ellipse")},
                         {QStringLiteral("page"), QStringLiteral("p%1").arg(i / perPage)},
                         {QStringLiteral("x"), (i * 37) % 760},
                         {QStringLiteral("y"), (i * 53) % 570},
                         {QStringLiteral("width"), 30},
                         {QStringLiteral("height"), 20},
                         {QStringLiteral("order"), i % perPage + 1},
                         {QStringLiteral("fill"), i % 2 ? QStringLiteral("#203B30") : QStringLiteral("#D2691E")}}});
    // Inserted in key order, so that each insert appends.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject table;
    for (const auto& [key, node] : entries)
        table.insert(key, node);
    return table;
}

// Two clients of a document of `count` shapes on pages of 1,000, the second showing the
// first page on its canvas: 60 moves of a shape there on the first, each timed until the
// second client's canvas has presented the frame that shows it. Counters: the median
// and 90th percentile of that, and the median of the part until the second model holds
// the move.
void BM_EditSeenOnOtherScreen(benchmark::State& state)
{
    ServerProcess server;
    if (!server.start()) {
        state.SkipWithError("brevant-server did not start");
        return;
    }
    PageRenderer::setDefaultServices(rendererServices());
    const QString token = server.signIn(QStringLiteral("Bench"));
    const QString account = server.userId(token);
    const QString document = server.createDocument(token, pagedNodes(int(state.range(0)), 1000));
    std::vector<std::unique_ptr<Client>> clients = twoClients(server, token, document, account);
    const auto stop = [&](const char* why) {
        state.SkipWithError(why);
        clients.clear();
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    };
    if (!spinUntil([&] { return clients[0]->live->ready() && clients[1]->live->ready(); }, 120000))
        return stop("the clients did not connect");
    EditorModel& a = clients[0]->model;
    EditorModel& b = clients[1]->model;
    b.choosePage(QStringLiteral("p0"), false);
    CanvasView view;
    QImage screen(1200, 900, QImage::Format_ARGB32_Premultiplied);
    view.resize(1200, 900);
    view.setModel(&b);
    view.synchronise();
    view.setZoom(1, QPointF(0, 0));
    if (!spinUntil([&] { return !view.navigating() && view.stillFramesShown() > 0 && !view.interaction().busy(); },
                   120000))
        return stop("the canvas showed no first frame");
    const QString id = QStringLiteral("s5");
    std::vector<double> screenTimes, modelTimes;
    for (auto _ : state) {
        screenTimes.clear();
        modelTimes.clear();
        for (int i = 1; i <= 60; ++i) {
            const double x = 100 + i % 50;
            const int shown = view.stillFramesShown();
            QElapsedTimer timer;
            timer.start();
            a.command(move(id, x));
            if (!spinUntil([&] { return number(b.document().value(id).toObject(), QStringLiteral("x"), 0) == x; }))
                return stop("the edit did not arrive");
            modelTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!spinUntil([&] { return view.stillFramesShown() > shown && !view.interaction().busy(); }))
                return stop("the edit was not shown");
            view.presentViewport();
            view.render(&screen);
            screenTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(screenTimes.begin(), screenTimes.end());
    std::sort(modelTimes.begin(), modelTimes.end());
    state.counters["median_ms"] = screenTimes[screenTimes.size() / 2];
    state.counters["p90_ms"] = screenTimes[screenTimes.size() * 9 / 10];
    state.counters["model_median_ms"] = modelTimes[modelTimes.size() / 2];
    view.setModel(nullptr);
    clients.clear();
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}
BENCHMARK(BM_EditSeenOnOtherScreen)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
