// "Update Unpinned" in a hosted layout through the real server on loopback: 60 layers
// linked to 3 square sources of two visible layers of distinct tiles, with the layout
// holding 100 or 5,000 other nodes; and the final comparison of 60 targets in a layout
// of 5,000 nodes. "main thread longest ms" is the longest time the main thread's 1 ms
// timer waited, "main thread most cpu between ticks ms" the most work it did in one such
// wait; "transactions" the undo steps one call added.
#include "MemoryStore.h"
#include "ServerProcess.h"

#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "links/RefreshResources.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <tuple>

using namespace brevant;

namespace {

// Both statics are initialised once, in this order, on the first call, so the benchmarks that need
// a server share one process on SQLite. BM_FinalComparison never calls this and starts none.
ServerProcess& server()
{
    static ServerProcess process{{}, Database::sqlite};
    static const bool started = process.start();
    (void)started;
    return process;
}

// A fixed seed gives the same bytes in every run. `size` must be a multiple of 4: the buffer
// starts uninitialised and only size / 4 whole words are filled, so 16 KiB takes 4096 words.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Lower-case hex, 64 characters: the last part of an asset reference.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Counts the calling thread alone, so work in the server process or on other threads is left out.
// 2 s and 500,000 ns give 2000.5.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The most processor time this thread used between two ticks of the timer in spin():
// on a loaded machine the longest wait is mostly the thread waiting for a processor.
double mostCpu = 0;

// The longest wait of a 1 ms timer while `done` does not hold (at most 120 s).
double spin(const std::function<bool()>& done)
{
    QElapsedTimer gap;
    QElapsedTimer total;
    double longest = 0;
    // Read before the first tick, so that tick is charged only with work done since spin() was
    // entered.
    double cpu = threadCpuMs();
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        const double now = threadCpuMs();
        // Raised but never reset here, so it carries over from one spin() to the next; a caller
        // that wants its own figure sets it to 0 first.
        mostCpu = std::max(mostCpu, now - cpu);
        cpu = now;
        gap.restart();
    });
    gap.start();
    total.start();
    ticks.start();
    // Running out of time looks the same to the caller as success; only the state behind `done`
    // tells them apart.
    while (!done() && total.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

// Adds a project record that names image-1 as its image, and the image itself on page-1. The key
// image-1 matters to sourceDocument(), which later edits that node's `rastrel` and `src`.
QJsonObject imageTable(const QString& title, qint64 side, const QString& rastrel, const QString& src)
{
    QJsonObject table = ServerProcess::onePageTable();
    table.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                        {QStringLiteral("documentType"), QStringLiteral("image")},
                                                        {QStringLiteral("imageID"), QStringLiteral("image-1")},
                                                        {QStringLiteral("title"), title}});
    table.insert(QStringLiteral("image-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                        {QStringLiteral("page"), QStringLiteral("page-1")},
                                                        {QStringLiteral("naturalWidth"), side},
                                                        {QStringLiteral("naturalHeight"), side},
                                                        {QStringLiteral("src"), src},
                                                        {QStringLiteral("rastrel"), rastrel}});
    return table;
}

// A valid archive with one layer and no tiles, held inline as text. It fills `rastrel` until the
// real archive can be stored, which needs the document's id.
QString smallArchive()
{
    PixelArchive archive;
    archive.width = 64;
    archive.height = 64;
    PixelArchive::Layer layer;
    layer.id = QStringLiteral("paint");
    layer.name = layer.id;
    archive.layers.append(layer);
    return QString::fromUtf8(archive.encode());
}

// A hosted layout open in a model for a new account; its token in the key store.
struct Layout {
    // Shared because the key store in use is handed the same object that open() writes the token
    // into.
    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString token;
    QString doc;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;

    // Returns false if no connection could be made or the chosen page cannot take an image canvas.
    // With `connect` false it stops before the connection starts, so the server's table has not
    // been waited for.
    bool open(const QString& name, bool connect, const QJsonObject& table = ServerProcess::onePageTable())
    {
        CollaborationKeys::useStore(keys);
        token = server().signIn(name);
        // The token goes in under the server's address plus "session" before the connection is
        // made.
        keys->items[server().base() + QStringLiteral("session")] = token.toUtf8();
        doc = server().createDocument(token, table);
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(server().base(), doc, doc), std::nullopt,
                                           server().userId(token));
        if (!live)
            return false;
        model->setLive(live);
        if (!connect)
            return true;
        live->start();
        // Being ready is not enough: choosePage() needs page-1 in the model's table, so both are
        // awaited. If the wait runs out, the check at the end of open() decides the result.
        spin([&] { return live->ready() && model->document().contains(QStringLiteral("page-1")); });
        model->choosePage(QStringLiteral("page-1"), false);
        return model->canCreateImageCanvas();
    }
    // The connection was made with a bare pointer to the model, so it is stopped while the model
    // still exists. The model is then released by hand, because members are destroyed in reverse
    // order and `live` would otherwise go first.
    ~Layout()
    {
        if (live)
            live->stop();
        model.reset();
    }
};

// Lays the nodes out in rows of 400, one unit apart: node 850 lands at x 50, y 2.
QJsonObject rect(int i)
{
    return {{QStringLiteral("kind"), QStringLiteral("rect")},
            {QStringLiteral("page"), QStringLiteral("page-1")},
            {QStringLiteral("x"), i % 400},
            {QStringLiteral("y"), i / 400},
            {QStringLiteral("width"), 10},
            {QStringLiteral("height"), 10},
            {QStringLiteral("order"), i}};
}

// Orders start at 10000, clear of the rects, whose orders stay below 5000 here. The node has no
// `src` or `rastrel`; BM_FinalComparison adds them itself.
QJsonObject linked(const QString& source, int i)
{
    return {{QStringLiteral("kind"), QStringLiteral("image")},
            {QStringLiteral("page"), QStringLiteral("page-1")},
            {QStringLiteral("x"), i},
            {QStringLiteral("y"), i},
            {QStringLiteral("width"), 40},
            {QStringLiteral("height"), 40},
            {QStringLiteral("order"), 10000 + i},
            {QStringLiteral("linkedImageID"), source},
            {QStringLiteral("linkedImageTitle"), QStringLiteral("Old")},
            {QStringLiteral("linkRevision"), 0}};
}

// A source of side × side pixels on the server: two visible layers of distinct tiles,
// all stored as the source's assets, and a flattened picture.
QString sourceDocument(const QString& token, int side, int copy)
{
    // Uploading is slow, so a source is made once per token, side and copy. The token is part of
    // the key because the document is created under that account.
    static std::map<std::tuple<QString, int, int>, QString> made;
    if (made.contains({token, side, copy}))
        return made[{token, side, copy}];
    // The document is created with stand-by contents first, since every asset reference includes
    // its id.
    const QString doc = server().createDocument(
        token, imageTable(QStringLiteral("Bench"), side, smallArchive(), QStringLiteral("assets/forest.jpg")));
    // Token and id are captured by value: the Remote is copied into coroutines that resume later.
    // Paths arrive relative to this document.
    const PixelAssets::Remote remote{doc, [token, doc](QString path, QString method, std::optional<QJsonObject> body) {
                                         return CollaborationAPI::request(server().base(),
                                                                          QStringLiteral("documents/") + doc
                                                                              + QLatin1Char('/') + path,
                                                                          method, token, std::move(body));
                                     }};
    const QString prefix = QStringLiteral("brevant-asset:") + doc + QLatin1Char(':');
    // Tiles are 256 pixels square: a side of 1024 gives 4 per side and 32 over both layers, 2048
    // gives 8 and 128.
    const int tilesPerSide = side / 256;
    PixelArchive archive;
    archive.width = side;
    archive.height = side;
    QList<QByteArray> tiles;
    for (int l = 0; l < 2; ++l) {
        PixelArchive::Layer layer;
        layer.id = QStringLiteral("layer-%1").arg(l);
        layer.name = layer.id;
        for (int i = 0; i < tilesPerSide * tilesPerSide; ++i) {
            // The count runs on through both layers, so no two tiles of a source share a seed, and
            // `copy` keeps the three sources apart. For side 1024 and copy 1 the first seed is
            // 7168 + 100003 + 0 + 1 = 107172.
            tiles.append(randomBytes(16 * 1024, quint32(side * 7 + copy * 100003 + tiles.size() + 1)));
            // Column, then row: with 4 tiles per side, tile 5 sits at 1, 1.
            layer.tiles.append({i % tilesPerSide, i / tilesPerSide, prefix + sha256(tiles.last())});
        }
        archive.layers.append(std::move(layer));
    }
    bool done = false;
    // Captures nothing and takes the target and blobs by value, so they live in the coroutine's
    // frame across each suspension. `finished` is a reference and must outlive the task; it is set
    // after an exception too, so the waiting spin() ends.
    auto store = [](PixelAssets::Remote target, QList<QByteArray> blobs, bool& finished) -> QCoro::Task<void> {
        try {
            co_await PixelAssets::storeBatch(std::move(blobs), std::move(target));
        } catch (const std::exception&) {
        }
        finished = true;
    };
    // Batches go one after another, each awaited before the next: 128 tiles make two, 32 make one
    // short batch.
    for (qsizetype i = 0; i < tiles.size(); i += 64) {
        done = false;
        auto running = store(remote, tiles.mid(i, 64), done);
        spin([&] { return done; });
    }
    // The seed is the same for every source, so they share these bytes, though each reference
    // carries its own document id.
    const QByteArray flattened = randomBytes(1024 * 1024, 7);
    const QByteArray archiveJson = archive.encode();
    done = false;
    // Both blobs are stored before the edits below make the image refer to them.
    auto running = store(remote, {flattened, archiveJson}, done);
    spin([&] { return done; });
    LiveClient peer(server().liveUrl());
    peer.hello(token, doc, QStringLiteral("bench-peer"));
    peer.take(QStringLiteral("snapshot"));
    peer.send(editFrame(QStringLiteral("op-1"), QStringLiteral("bench-peer"), 0, QStringLiteral("image-1"),
                        QStringLiteral("rastrel"), prefix + sha256(archiveJson)));
    // The answer to the first edit is taken before the second is sent, so the two are applied in
    // order.
    peer.answer(QStringLiteral("op-1"));
    peer.send(editFrame(QStringLiteral("op-2"), QStringLiteral("bench-peer"), 1, QStringLiteral("image-1"),
                        QStringLiteral("src"), prefix + sha256(flattened)));
    peer.answer(QStringLiteral("op-2"));
    made[{token, side, copy}] = doc;
    return doc;
}

void BM_UpdateUnpinned(benchmark::State& state)
{
    const int side = int(state.range(0));
    const int others = int(state.range(1));
    // The other nodes come with the layout, as a large document opens.
    QJsonObject table = ServerProcess::onePageTable();
    for (int i = 0; i < others; ++i)
        table.insert(QStringLiteral("r-%1").arg(i), rect(i));
    Layout layout;
    if (!layout.open(QStringLiteral("Refresher"), true, table)) {
        state.SkipWithError("no layout");
        return;
    }
    QStringList sources;
    // Made with the layout's own token, so the account that updates the links also owns the
    // sources.
    for (int s = 0; s < 3; ++s)
        sources.append(sourceDocument(layout.token, side, s));
    // The sources take turns, giving each 20 layers: l-0, l-3 and so on link to the first.
    for (int i = 0; i < 60; ++i)
        layout.model->command({{QStringLiteral("type"), QStringLiteral("add")},
                               {QStringLiteral("id"), QStringLiteral("l-%1").arg(i)},
                               {QStringLiteral("values"), linked(sources[i % 3], i)},
                               {QStringLiteral("label"), QStringLiteral("Add")}});
    double longest = 0;
    // Opening the layout and uploading the sources also ran spin(), so their share is cleared
    // before measuring.
    mostCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the local asset folder outside the timed part, so no iteration starts with files
        // an earlier one left there.
        QDir(PixelAssets::folder()).removeRecursively();
        state.ResumeTiming();
        bool done = false;
        bool failed = false;
        // Turns an exception into a flag and a line on stderr; nothing awaits the outer task, so
        // it would otherwise go unseen and `finished` would stay false.
        auto runner = [](QCoro::Task<void> task, bool& finished, bool& error) -> QCoro::Task<void> {
            try {
                co_await task;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                error = true;
            }
            finished = true;
        };
        auto running = runner(refreshResources(*layout.model, {}), done, failed);
        longest = std::max(longest, spin([&] { return done; }));
        if (failed) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    state.counters["main thread longest ms"] = longest;
    state.counters["main thread most cpu between ticks ms"] = mostCpu;
    // 1 when the newest undo step is the update's own rather than an "Add" from the setup.
    state.counters["undo label ok"] = layout.model->undoLabel() == RefreshResources::label ? 1 : 0;
}
// The pairs are source side and number of other nodes. Real time is used because much of an update
// is spent waiting for the server, which the main thread's processor time would not show.
BENCHMARK(BM_UpdateUnpinned)
    ->Args({1024, 100})
    ->Args({2048, 100})
    ->Args({2048, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The last check of a call: 60 targets, each a linked layer, in a layout of `nodes`.
void BM_FinalComparison(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    QJsonObject table = ServerProcess::onePageTable();
    QStringList targets;
    // The rects leave room for the 60 linked layers, so 1000 means 940 rects and 60 targets.
    for (int i = 0; i < nodes - 60; ++i)
        table.insert(QStringLiteral("r-%1").arg(i), rect(i));
    for (int i = 0; i < 60; ++i) {
        QJsonObject node = linked(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), i);
        node.insert(QStringLiteral("src"), QStringLiteral("brevant-asset:7c9e6679-7425-40de-944b-e07fc1f90ae7:")
                                               + QString(64, QLatin1Char('a')));
        node.insert(QStringLiteral("rastrel"), node.value(QStringLiteral("src")));
        table.insert(QStringLiteral("l-%1").arg(i), node);
        targets.append(QStringLiteral("l-%1").arg(i));
    }
    // A copy that shares nothing with the snapshot, as after the document was edited.
    const QJsonObject now = QJsonDocument::fromJson(QJsonDocument(table).toJson()).object();
    // Both tables hold equal values, so no target differs and all 60 have to be looked at.
    for (auto _ : state)
        benchmark::DoNotOptimize(RefreshResources::unchanged(table, now, targets));
}
BENCHMARK(BM_FinalComparison)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
