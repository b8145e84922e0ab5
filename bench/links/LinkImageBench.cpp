// Linking an image in a hosted layout through the real server on loopback: the picker's
// listing of a workspace of which a quarter are image documents (each snapshot fetched one
// after another; "first row ms" is when the first row appeared), and linkImage of a
// square source with two visible layers of distinct tiles up to the added layer.
// "main thread longest ms" is the longest time the main thread's 1 ms timer waited.
#include "MemoryStore.h"
#include "ServerProcess.h"

#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "links/LinkImage.h"
#include "links/LinkedImagePicker.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <map>

using namespace brevant;

namespace {

// Both benchmarks share this one server. The function's statics are set up on the first call, in
// order, so the process object exists before start() runs, and later calls do not start it again.
ServerProcess& server()
{
    static ServerProcess process{{}, Database::sqlite};
    static const bool started = process.start();
    (void)started;
    return process;
}

// The same seed gives the same bytes on every run. Whole 32-bit words are filled, so the size must
// be a multiple of four: 16 KiB is 4096 words.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Sixty-four lower-case hex digits, used as the last part of an asset reference. The digest must
// be taken over exactly the bytes that are stored, or the reference names nothing.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The longest wait of a 1 ms timer while `done` does not hold (at most 120 s).
double spin(const std::function<bool()>& done)
{
    QElapsedTimer gap;
    QElapsedTimer total;
    double longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    // Each tick records the time since the tick before it. An idle thread shows about the timer's
    // 1 ms; a handler that holds the thread for 30 ms delays the next tick and shows about 30.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    gap.start();
    total.start();
    ticks.start();
    // The condition is tested between rounds of events. The ticking timer keeps waking the loop,
    // so the condition and the time limit are looked at even when nothing else happens. The return
    // value does not tell which of the two ended the wait.
    while (!done() && total.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

// Turns the one-page table into an image document. The project's imageID must equal the key of the
// image entry, and sourceDocument later edits that entry under the same key.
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

// One layer without tiles, which keeps the encoded text short. It serves as the content of the
// listed image documents and as the first value of a source until its real archive is stored.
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
    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString token;
    QString doc;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;

    bool open(const QString& name, bool connect)
    {
        CollaborationKeys::useStore(keys);
        token = server().signIn(name);
        // The token is filed under the server's base address followed by "session", in the store
        // installed just above, so code that looks for the session in CollaborationKeys finds this
        // account.
        keys->items[server().base() + QStringLiteral("session")] = token.toUtf8();
        doc = server().createDocument(token);
        // The model starts from default data, not from the hosted document; the page of the
        // document comes in over the live connection.
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(server().base(), doc, doc), std::nullopt,
                                           server().userId(token));
        if (!live)
            return false;
        model->setLive(live);
        // The listing benchmark stops here: it needs the model with its connection object
        // attached, but not a started connection.
        if (!connect)
            return true;
        live->start();
        // choosePage names page-1, so the page must have arrived first. If the wait runs into its
        // time limit, the check in the return statement decides whether the layout can be used.
        spin([&] { return live->ready() && model->document().contains(QStringLiteral("page-1")); });
        model->choosePage(QStringLiteral("page-1"), false);
        return model->canCreateImageCanvas();
    }
    // The connection was made with a bare pointer to the model, so it is stopped before the model
    // is destroyed. It can be null when open() failed.
    ~Layout()
    {
        if (live)
            live->stop();
        model.reset();
    }
};

void BM_PickerListing(benchmark::State& state)
{
    const int documents = int(state.range(0));
    Layout layout;
    if (!layout.open(QStringLiteral("Lister"), false)) {
        state.SkipWithError("no layout");
        return;
    }
    const QString src = QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4"
                                       "2mNgAAIAAAUAAen63NgAAAAASUVORK5CYII=");
    const QString archive = smallArchive();
    // Counting starts at 1 because the layout itself is the first document. With 100 documents, i
    // = 4, 8 … 96 gives 24 images and the last one, 99, makes 25; with 200 it is 49 and one more,
    // 50.
    for (int i = 1; i < documents; ++i) {
        const bool image = i % 4 == 0 || i == documents - 1;
        server().createDocument(layout.token, image ? imageTable(QStringLiteral("Image %1").arg(i), 64, archive, src)
                                                    : ServerProcess::onePageTable());
    }
    double first = 0;
    double longest = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Below zero means that no row has been seen. The picker can report changes many times,
        // and only the first one with a non-empty list sets the time.
        double firstRow = -1;
        // A new picker for each pass lists the workspace from the start. It is declared after the
        // clock and firstRow, so it is destroyed before the variables its handler refers to.
        LinkedImagePicker picker(layout.model.get(), {});
        QObject::connect(&picker, &LinkedImagePicker::changed, [&] {
            if (firstRow < 0 && !picker.images().isEmpty())
                firstRow = clock.nsecsElapsed() / 1e6;
        });
        longest = std::max(longest, spin([&] { return !picker.loading(); }));
        // The counters hold the slowest pass, not the average.
        first = std::max(first, firstRow);
        rows = picker.images().size();
    }
    state.counters["first row ms"] = first;
    state.counters["rows"] = double(rows);
    state.counters["main thread longest ms"] = longest;
}
BENCHMARK(BM_PickerListing)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A source of side × side pixels on the server: two visible layers of distinct tiles,
// all stored as the source's assets, and a flattened picture.
QString sourceDocument(const QString& token, int side)
{
    // Building a source means storing hundreds of tiles, so each size is made once and its
    // document id reused.
    static std::map<int, QString> made;
    if (made.contains(side))
        return made[side];
    // The document has to exist first because every asset reference contains its id. The archive
    // and picture given here are placeholders until the two edits at the end.
    const QString doc = server().createDocument(
        token, imageTable(QStringLiteral("Bench"), side, smallArchive(), QStringLiteral("assets/forest.jpg")));
    const PixelAssets::Remote remote{doc, [token, doc](QString path, QString method, std::optional<QJsonObject> body) {
                                         return CollaborationAPI::request(server().base(),
                                                                          QStringLiteral("documents/") + doc
                                                                              + QLatin1Char('/') + path,
                                                                          method, token, std::move(body));
                                     }};
    const QString prefix = QStringLiteral("brevant-asset:") + doc + QLatin1Char(':');
    // A side of 2048 gives 8 tiles across, 64 for each layer and 128 in all. The side must be a
    // multiple of 256 for the tiles to cover the whole picture.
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
            // The list grows across both layers, so no seed repeats: 2049 to 2176 for a side of
            // 2048, and 4097 to 4608 for 4096. The two sources therefore share no seeds either.
            tiles.append(randomBytes(16 * 1024, quint32(side + tiles.size() + 1)));
            // Column and row come from the running index: with 8 tiles across, tile 10 is column
            // 2, row 1.
            layer.tiles.append({i % tilesPerSide, i / tilesPerSide, prefix + sha256(tiles.last())});
        }
        archive.layers.append(std::move(layer));
    }
    bool done = false;
    // The flag is set on both paths, so the waiting spin ends as soon as the batch is over,
    // however it went. It is passed by reference and must outlive the coroutine, which is why it
    // is declared outside the loop.
    auto store = [](PixelAssets::Remote target, QList<QByteArray> blobs, bool& finished) -> QCoro::Task<void> {
        try {
            co_await PixelAssets::storeBatch(std::move(blobs), std::move(target));
        } catch (const std::exception&) {
        }
        finished = true;
    };
    // Batches of 64 go one after another: two for 128 tiles, eight for 512.
    for (qsizetype i = 0; i < tiles.size(); i += 64) {
        done = false;
        auto running = store(remote, tiles.mid(i, 64), done);
        spin([&] { return done; });
    }
    const QByteArray flattened = randomBytes(1024 * 1024, 7);
    const QByteArray archiveJson = archive.encode();
    done = false;
    // The archive can be encoded only when every tile has its reference, and both blobs are sent
    // before the peer's edits point at them.
    auto running = store(remote, {flattened, archiveJson}, done);
    spin([&] { return done; });
    LiveClient peer(server().liveUrl());
    peer.hello(token, doc, QStringLiteral("bench-peer"));
    // The peer waits for the snapshot before it edits, and for the answer to the first edit before
    // it sends the second.
    peer.take(QStringLiteral("snapshot"));
    peer.send(editFrame(QStringLiteral("op-1"), QStringLiteral("bench-peer"), 0, QStringLiteral("image-1"),
                        QStringLiteral("rastrel"), prefix + sha256(archiveJson)));
    peer.answer(QStringLiteral("op-1"));
    peer.send(editFrame(QStringLiteral("op-2"), QStringLiteral("bench-peer"), 1, QStringLiteral("image-1"),
                        QStringLiteral("src"), prefix + sha256(flattened)));
    peer.answer(QStringLiteral("op-2"));
    // Remembered only after both edits are answered, so a reused id stands for a document whose
    // placeholders have been replaced.
    made[side] = doc;
    return doc;
}

void BM_LinkImage(benchmark::State& state)
{
    Layout layout;
    if (!layout.open(QStringLiteral("Linker"), true)) {
        state.SkipWithError("no layout");
        return;
    }
    const QString source = sourceDocument(layout.token, int(state.range(0)));
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every tile is downloaded again: nothing comes from the cache.
        QDir(PixelAssets::folder()).removeRecursively();
        state.ResumeTiming();
        bool done = false;
        bool failed = false;
        // Turns the end of the task into two flags that spin can watch. The lambda captures
        // nothing, so the coroutine does not depend on the lambda object; the task is moved into
        // it, and the flags live in the pass that waits for them.
        auto runner = [](QCoro::Task<void> task, bool& finished, bool& error) -> QCoro::Task<void> {
            try {
                co_await task;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                error = true;
            }
            finished = true;
        };
        // The layout is not reset between passes, so a later pass links into a layout that the
        // earlier ones have already changed.
        auto running = runner(linkImage(*layout.model, source, std::nullopt), done, failed);
        longest = std::max(longest, spin([&] { return done; }));
        if (failed)
            state.SkipWithError("the link failed");
    }
    state.counters["main thread longest ms"] = longest;
    // Both layers are counted: 128 tiles for a side of 2048, 512 for 4096.
    state.counters["tiles"] = double(2 * (state.range(0) / 256) * (state.range(0) / 256));
}
BENCHMARK(BM_LinkImage)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
