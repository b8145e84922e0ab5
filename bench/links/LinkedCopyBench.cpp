// The copy of a linked source's visible layers: through the real server on loopback
// (three visible layers of a square source, a third of the tiles shared, every tile
// downloaded from the source and stored in the layout), and the archive work alone
// (decoding, filtering, planning and encoding, with instant read and write) beside
// Qt's JSON reader of the same text as the floor. "main thread longest ms" is the
// longest time the main thread's 1 ms timer waited during a copy.
#include "ServerProcess.h"

#include "hosted/CollaborationAPI.h"
#include "links/LinkedImage.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <map>

using namespace brevant;

namespace {

// Fills whole 32-bit words, so sizes must be multiples of four. A fixed seed repeats the same
// bytes, and with them the same digests, on every run.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs the task on this thread's event loop; the longest wait of a 1 ms timer meanwhile.
template <typename T> double run(QCoro::Task<T> task, bool* failed)
{
    bool done = false;
    QEventLoop loop;
    QElapsedTimer gap;
    double longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    // Drops the task's result and keeps only whether it threw. The error flag is set but never
    // cleared, so the caller must start it at false and can pass one flag through several runs to
    // learn whether any of them failed.
    auto runner = [](QCoro::Task<T> inner, bool& finished, bool& error, QEventLoop& events) -> QCoro::Task<void> {
        try {
            co_await inner;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            error = true;
        }
        finished = true;
        events.quit();
    };
    gap.start();
    ticks.start();
    auto running = runner(std::move(task), done, *failed, loop);
    // A task that never has to wait is finished before runner returns. Its quit() then came before
    // exec() and has no effect on it, so entering the loop would wait for an end that is already
    // past.
    if (!done)
        loop.exec();
    return longest;
}

// Three visible layers of side × side tiles, every third tile of each layer one of a
// shared set, the others its own; sources named by `reference`.
PixelArchive sourceArchive(int side, const std::function<QString(int index)>& reference, int* distinct)
{
    PixelArchive archive;
    archive.width = side * 256;
    archive.height = side * 256;
    int next = 0;
    // With a side of 16 there are 256 tiles in a layer and 85 shared indices, 0 to 84. The side
    // must be at least 2: a single tile would make this zero, and it is a divisor below.
    const int shared = side * side / 3;
    for (int l = 0; l < 3; ++l) {
        PixelArchive::Layer layer;
        layer.id = QStringLiteral("layer-%1").arg(l);
        layer.name = layer.id;
        for (int i = 0; i < side * side; ++i) {
            // Shared indices repeat in every layer, while next runs on across the layers. For a
            // side of 16, tile 3 is shared index 1, and tile 255 wraps from 85 back to 0. Each
            // layer has 170 tiles of its own, so the 768 tiles use 85 + 510 = 595 distinct
            // indices.
            const int index = i % 3 == 0 ? (i / 3) % shared : shared + next++;
            layer.tiles.append({i % side, i / side, reference(index)});
        }
        archive.layers.append(std::move(layer));
    }
    *distinct = shared + next;
    return archive;
}

// What one copy needs: the address and token for reading the source, the linked image itself, and
// the layout document that receives the tiles. It may be used only when ready is true.
struct Source {
    QString server;
    QString token;
    LinkedImage image;
    PixelAssets::Remote layout;
    bool ready = false;
};

// A source document on the server with its tiles, flattened picture and archive stored.
Source& source(ServerProcess& server, int side)
{
    // References into a std::map stay valid when other sizes are added, so the entry can be handed
    // out. An entry whose storing failed stays not ready and is built again on the next call.
    static std::map<int, Source> sources;
    Source& s = sources[side];
    if (s.ready)
        return s;
    s.server = server.base();
    s.token = server.signIn(QStringLiteral("Bench"));
    const QString doc = server.createDocument(s.token);
    const QString layoutDoc = server.createDocument(s.token);
    auto remoteOf = [&](const QString& document) {
        // The inner function holds copies of the address, token and document id, because the
        // layout's remote is kept in the static map long after this call has returned.
        return PixelAssets::Remote{document, [base = s.server, token = s.token,
                                              document](QString path, QString method, std::optional<QJsonObject> body) {
                                       return CollaborationAPI::request(
                                           base, QStringLiteral("documents/") + document + QLatin1Char('/') + path,
                                           method, token, std::move(body));
                                   }};
    };
    const PixelAssets::Remote sourceRemote = remoteOf(doc);
    s.layout = remoteOf(layoutDoc);
    int distinct = 0;
    QList<QByteArray> tiles;
    const auto prefix = QStringLiteral("brevant-asset:") + doc + QLatin1Char(':');
    PixelArchive archive = sourceArchive(
        side,
        [&](int index) {
            // Indices do not arrive in order: for a side of 16 the first two are 0 and 85, and the
            // second request creates tiles 1 to 85 together. The seed is the index plus one, so a
            // tile's bytes do not depend on the order of the requests.
            while (tiles.size() <= index)
                tiles.append(randomBytes(16 * 1024, quint32(tiles.size() + 1)));
            return prefix + sha256(tiles[index]);
        },
        &distinct);
    bool failed = false;
    // For a side of 16 the 595 tiles make ten batches, the last one of 19. The first failure ends
    // the loop.
    for (qsizetype i = 0; i < tiles.size() && !failed; i += 64)
        run(PixelAssets::storeBatch(tiles.mid(i, 64), sourceRemote), &failed);
    const QByteArray flattened = randomBytes(2 * 1024 * 1024, 99);
    const QByteArray archiveJson = archive.encode();
    run(PixelAssets::storeBatch({flattened, archiveJson}, sourceRemote), &failed);
    // The image object carries the references directly. The source document on the server is not
    // edited to contain them; only its assets are stored.
    s.image = {doc, QStringLiteral("Bench"),
               QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                           {QStringLiteral("src"), prefix + sha256(flattened)},
                           {QStringLiteral("rastrel"), prefix + sha256(archiveJson)}},
               std::nullopt};
    s.ready = !failed;
    return s;
}

void BM_LinkedCopyThroughServer(benchmark::State& state)
{
    // Both statics outlive the call, so the second size uses the server, and the result of
    // starting it, from the first.
    static ServerProcess server{{}, Database::sqlite};
    static const bool started = server.start();
    if (!started) {
        state.SkipWithError("the server did not start");
        return;
    }
    // The argument counts tiles along a side, not pixels: 16 stands for a picture 4096 pixels
    // wide.
    Source& s = source(server, int(state.range(0)));
    if (!s.ready) {
        state.SkipWithError("the source could not be stored");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every tile is downloaded again: nothing comes from the cache.
        QDir(PixelAssets::folder()).removeRecursively();
        state.ResumeTiming();
        bool failed = false;
        const LinkedImage& image = s.image;
        // Reading uses the source's token and address, writing goes to the layout's remote. The
        // callbacks refer to s and image, which last until run() returns at the end of the copy.
        longest = std::max(longest, run(image.copyVisibleLayers(
                                            [&](QString reference) { return image.data(reference, s.server, s.token); },
                                            [&](QList<QByteArray> blobs) {
                                                return PixelAssets::storeBatch(std::move(blobs), s.layout);
                                            }),
                                        &failed));
        if (failed)
            state.SkipWithError("the copy failed");
    }
    state.counters["main thread longest ms"] = longest;
    // Counts places in the archive, shared tiles included: 768 for a side of 16, although only 595
    // of them differ.
    state.counters["tiles"] = double(3 * state.range(0) * state.range(0));
}
BENCHMARK(BM_LinkedCopyThroughServer)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The archive of n tiles in three layers, as text, with inline-free asset sources.
QByteArray archiveText(int tiles)
{
    // Rounded up to a full square, so the archive has slightly more tiles than asked for: 1024
    // gives a side of 19 and 3 × 361 = 1083 tiles, 4096 gives 37 and 4107.
    const int side = int(std::ceil(std::sqrt(tiles / 3.0)));
    int distinct = 0;
    PixelArchive archive = sourceArchive(
        side,
        [](int index) {
            // Hashing the index gives each tile a reference of realistic length without making any
            // tile bytes.
            return QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:")
                   + sha256(QByteArray::number(index));
        },
        &distinct);
    return archive.encode();
}

void BM_LinkedArchiveWorkAlone(benchmark::State& state)
{
    const QByteArray text = archiveText(int(state.range(0)));
    // The rastrel field holds the archive text itself, where the server benchmark puts an asset
    // reference. The document id is the same one that archiveText writes into its tile references.
    const LinkedImage image{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("Bench"),
                            QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                        {QStringLiteral("src"), QStringLiteral("flattened")},
                                        {QStringLiteral("rastrel"), QString::fromUtf8(text)}},
                            std::nullopt};
    const QByteArray tile("tile");
    // Every reference yields the same four bytes without waiting. The coroutine reads tile from
    // the function object's capture, so read must stay alive until each copy has ended; it is
    // therefore declared outside the loop.
    const LinkedImage::Read read = [tile](QString) -> QCoro::Task<QByteArray> { co_return tile; };
    // Returns one reference for each blob, in the order given, numbered from 0 in every call.
    const LinkedImage::Write write = [](QList<QByteArray> blobs) -> QCoro::Task<QStringList> {
        QStringList references;
        for (qsizetype i = 0; i < blobs.size(); ++i)
            references.append(QStringLiteral("brevant-asset:7c9e6679-7425-40de-944b-e07fc1f90ae7:")
                              + QString::number(i));
        co_return references;
    };
    double longest = 0;
    for (auto _ : state) {
        bool failed = false;
        longest = std::max(longest, run(image.copyVisibleLayers(read, write), &failed));
        if (failed)
            state.SkipWithError("the copy failed");
    }
    state.counters["main thread longest ms"] = longest;
    // Throughput is counted in bytes of archive text, as in the JSON benchmark below. For equal
    // arguments both use identical text, so their rates can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_LinkedArchiveWorkAlone)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkedArchiveJsonFloor(benchmark::State& state)
{
    const QByteArray text = archiveText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_LinkedArchiveJsonFloor)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
