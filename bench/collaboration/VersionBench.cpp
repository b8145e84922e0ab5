// The version history: a saved version's images made available (all in the local cache
// already, and all downloaded from the real brevant-server on loopback), a preview drawn
// again with unchanged inputs and composed for the first time, and the engine's restore of
// a page. Two sizes each; the work grows with the references, layers or nodes walked.
#include "MemoryStore.h"
#include "ServerProcess.h"

#include "collaboration/VersionBrowser.h"
#include "core/CoreBridge.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <memory>

using namespace brevant;

namespace {

// Times the parts of the version history against generated tables and pictures. Hosted keeps one
// server process and session for the whole program; Browsing opens a new document on it with a
// model, a live connection and a browser, whose hydrated() is then driven to its end by finish().
// The preview benchmarks need no server and work on a VersionPreview directly. The restore
// benchmarks go through restore(), which asks an engine for the changes that bring a page or a
// layer back. Failures are reported through SkipWithError, so they do not show up as good times.
const QString kOwner = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Runs the calling thread's events until the condition holds or the time is up. The condition is
// tested first, so nothing is processed when it already holds, and once more at the end, so one
// met in the last pass still counts.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Runs the task to its end; false when it failed or did not end.
template <typename T> bool finish(QCoro::Task<T>&& task)
{
    bool done = false;
    bool failed = false;
    // The wrapper turns the end of the task into two flags that spinUntil() can watch. An
    // exception is caught and recorded, and `finished` is set on both paths, so a failing task
    // ends the wait at once and not after the 60 seconds. The task's result is dropped.
    auto runner = [](QCoro::Task<T> inner, bool& finished, bool& error) -> QCoro::Task<void> {
        try {
            co_await inner;
        } catch (...) {
            error = true;
        }
        finished = true;
    };
    // QCoro starts a task as soon as it is called, so one that never has to wait is done before
    // spinUntil() makes its first test.
    auto running = runner(std::move(task), done, failed);
    return spinUntil([&] { return done; }) && !failed;
}

QByteArray picture(int i)
{
    QImage image(4, 4, QImage::Format_RGB32);
    // Gives each index its own colour, and so its own bytes and hash; equal pictures would
    // collapse into one reference. The product wraps at 32 bits and the mask makes it opaque: 0
    // gives 0xFF000000 and 1 gives 0xFF3779B1. As the factor is odd, the lower 24 bits do not
    // repeat for indexes below 2^24.
    image.fill(QColor::fromRgb(QRgb(0xFF000000u | uint(i * 2654435761u))));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The address of a picture by its content: the prefix, the owner and the SHA-256 of the PNG bytes
// in hex. The same bytes always give the same reference, so the tables and the filling of the
// cache agree without sharing a list.
QString reference(const QByteArray& bytes)
{
    return QStringLiteral("brevant-asset:") + kOwner + QLatin1Char(':')
           + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A page of `layers` layers (every third an image when `pictures` are given) among `others`
// nodes of other pages.
QJsonObject table(int layers, int others, const QList<QByteArray>& pictures = {})
{
    QJsonObject nodes{{QStringLiteral("page-1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                             {QStringLiteral("width"), 600},
                                                             {QStringLiteral("height"), 800},
                                                             {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}},
                      {QStringLiteral("page-2"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                             {QStringLiteral("width"), 600},
                                                             {QStringLiteral("height"), 800},
                                                             {QStringLiteral("order"), 1}}}};
    for (int i = 0; i < layers; ++i) {
        // The remainders spread the layers while keeping them within the 600 by 800 page: x +
        // width stays below 530 and y + height below 720. Layer 20 lies at 740 % 500 = 240 and
        // 1060 % 700 = 360.
        QJsonObject layer{{QStringLiteral("kind"), QStringLiteral("rect")},
                          {QStringLiteral("page"), QStringLiteral("page-1")},
                          {QStringLiteral("name"), QStringLiteral("Layer %1").arg(i)},
                          {QStringLiteral("x"), (i * 37) % 500},
                          {QStringLiteral("y"), (i * 53) % 700},
                          {QStringLiteral("width"), 30},
                          {QStringLiteral("height"), 20},
                          {QStringLiteral("fill"), i % 2 ? QStringLiteral("#203B30") : QStringLiteral("#D2691E")}};
        // Goes by index: with 3 pictures and 10 layers, l00000 to l00002 become images and the
        // others stay rects. Pictures beyond the number of layers are not referenced.
        if (i < pictures.size()) {
            layer.insert(QStringLiteral("kind"), QStringLiteral("image"));
            layer.insert(QStringLiteral("src"), reference(pictures[i]));
        }
        nodes.insert(QStringLiteral("l%1").arg(i, 5, 10, QLatin1Char('0')), layer);
    }
    // These nodes only make the document larger. They lie on page-2, and the prefix "o" keeps
    // their ids apart from those of the layers.
    for (int i = 0; i < others; ++i)
        nodes.insert(QStringLiteral("o%1").arg(i, 5, 10, QLatin1Char('0')),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("page"), QStringLiteral("page-2")},
                                 {QStringLiteral("x"), i % 500},
                                 {QStringLiteral("fill"), QStringLiteral("#336699")}});
    return nodes;
}

// One server for the program, an owner's document, and its browser on a live connection.
struct Hosted {
    ServerProcess server{{}, Database::sqlite};
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QString token;
    bool started = false;

    // Started at the first call and never deleted. The start is tried once: if it fails, `started`
    // stays false, the setup below is left out, and each later caller gets the same object and has
    // to test the flag before using it.
    static Hosted& shared()
    {
        static Hosted* hosted = [] {
            auto* made = new Hosted;
            made->started = made->server.start();
            if (made->started) {
                PageRenderer::setDefaultServices(rendererServices());
                CollaborationKeys::useStore(made->store);
                made->token = made->server.signIn(QStringLiteral("Bench"));
                // The session is put into the store under the server's base address before a
                // Browsing opens its connection.
                made->store->items[made->server.base() + QStringLiteral("session")] = made->token.toUtf8();
            }
            return made;
        }();
        return *hosted;
    }
};

struct Browsing {
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    std::unique_ptr<collaboration::VersionBrowser> browser;
    QString doc;

    // Has to succeed before `browser` is used. The pictures are uploaded first, each needing a
    // 200, then the model gets its connection and the browser is built on the model. On false some
    // members may still be null.
    bool open(Hosted& hosted, const QList<QByteArray>& pictures)
    {
        doc = hosted.server.createDocument(hosted.token);
        if (doc.isEmpty())
            return false;
        for (const QByteArray& bytes : pictures) {
            const auto reply =
                hosted.server.api("POST", QStringLiteral("documents/%1/assets").arg(doc), hosted.token,
                                  QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}});
            if (reply.status != 200)
                return false;
        }
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted.server.base(), doc, doc),
                                           std::nullopt, hosted.server.userId(hosted.token));
        if (!live)
            return false;
        model->setLive(live);
        browser = std::make_unique<collaboration::VersionBrowser>(model.get(), [] {});
        // Waits until the browser is no longer busy after its construction, so that this work does
        // not run into the timed part.
        return spinUntil([&] { return !browser->state().busy; });
    }
    ~Browsing()
    {
        // The browser was given a plain pointer to the model, so it has to go first. Left to
        // themselves the members would be destroyed in reverse order, with `live` released before
        // the model; this way it is released last.
        browser.reset();
        model.reset();
    }
};

QList<QByteArray> pictures(int count)
{
    QList<QByteArray> list;
    for (int i = 0; i < count; ++i)
        list.append(picture(i));
    return list;
}

// Argument: the references, all in the local cache; no request is sent.
void BM_HydrateCached(benchmark::State& state)
{
    Hosted& hosted = Hosted::shared();
    if (!hosted.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QList<QByteArray> images = pictures(int(state.range(0)));
    Browsing browsing;
    // Opened without pictures: the server never receives them, and the cache is filled below from
    // memory.
    if (!browsing.open(hosted, {})) {
        state.SkipWithError("the document did not open");
        return;
    }
    for (const QByteArray& bytes : images) {
        // Stands in for the download: it answers with the picture's own bytes in base64, so load()
        // takes its usual path without a request.
        const PixelAssets::Fetch local = [bytes](QString) -> QCoro::Task<QJsonObject> {
            co_return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
        };
        if (!finish(PixelAssets::load(reference(bytes), local))) {
            state.SkipWithError("an image did not go into the cache");
            return;
        }
    }
    const QJsonObject record{{QStringLiteral("document"), table(int(images.size()), 0, images)}};
    for (auto _ : state) {
        if (!finish(browsing.browser->hydrated(record))) {
            state.SkipWithError("hydration failed");
            // SkipWithError does not leave a range-based loop by itself, so the return is needed.
            return;
        }
    }
    // pictures() gives the same bytes in every run, so files left here would be found again by a
    // later benchmark.
    QDir(PixelAssets::folder()).removeRecursively();
}
BENCHMARK(BM_HydrateCached)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);

// Argument: the references, none cached, each downloaded and verified.
void BM_HydrateUncached(benchmark::State& state)
{
    Hosted& hosted = Hosted::shared();
    if (!hosted.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QList<QByteArray> images = pictures(int(state.range(0)));
    Browsing browsing;
    // Here the pictures are uploaded to the document, since hydrated() has to fetch them from the
    // server.
    if (!browsing.open(hosted, images)) {
        state.SkipWithError("the document did not open");
        return;
    }
    const QJsonObject record{{QStringLiteral("document"), table(int(images.size()), 0, images)}};
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration would otherwise find the files that the one before it downloaded. The
        // removal is kept out of the time.
        QDir(PixelAssets::folder()).removeRecursively();
        state.ResumeTiming();
        if (!finish(browsing.browser->hydrated(record))) {
            state.SkipWithError("hydration failed");
            return;
        }
    }
    QDir(PixelAssets::folder()).removeRecursively();
}
// Measured by the wall clock, because much of the cost is waiting for another process, which this
// one's CPU time does not show.
BENCHMARK(BM_HydrateUncached)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the page's layers. A repaint with the inputs unchanged composes nothing.
void BM_PreviewRepaint(benchmark::State& state)
{
    // Set here as well, since Hosted::shared() may not have run when the preview benchmarks are
    // selected alone.
    PageRenderer::setDefaultServices(rendererServices());
    const QJsonObject document = table(int(state.range(0)), 0);
    collaboration::VersionPreview preview;
    preview.resize(240, 220);
    const collaboration::VersionPreview::Key key{1, 1, QStringLiteral("page-1")};
    // The one composition that is expected, made before the loop. The calls in the loop repeat the
    // same key.
    preview.show(document, key, QStringLiteral("Saved"));
    QImage canvas(240, 220, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        preview.show(document, key, QStringLiteral("Saved"));
        // Empty flags leave out the window background and the child widgets, so only the preview's
        // own painting is timed.
        preview.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    // The count must still be 1 after the loop; a higher one would mean that the time contains
    // compositions and is not that of a repaint.
    if (preview.compositions() != 1)
        state.SkipWithError("a repaint composed");
}
BENCHMARK(BM_PreviewRepaint)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// Argument: the page's layers, composed afresh.
void BM_PreviewFirst(benchmark::State& state)
{
    PageRenderer::setDefaultServices(rendererServices());
    const QJsonObject document = table(int(state.range(0)), 0);
    collaboration::VersionPreview preview;
    quint64 generation = 0;
    for (auto _ : state)
        preview.show(document, {1, ++generation, QStringLiteral("page-1")}, QStringLiteral("Saved"));
    if (preview.image().isNull())
        state.SkipWithError("nothing composed");
}
BENCHMARK(BM_PreviewFirst)->Arg(125)->Arg(500)->Unit(benchmark::kMillisecond);

// Arguments: the page's layers and the document's other nodes; every saved layer differs
// from the current one. With `layer` one layer alone is restored: what is left is handing
// the tables to the engine. `Hand` is how the current document reaches the engine: as a
// table handed in, as the engine's own document, or as the browser commits the restore
// (the list made and applied in the engine, undone outside the timing).
enum class Hand { copy, own, committed };

// Builds the saved table and a current one that differs from it, picks the engine, checks the
// answer once outside the timing and then repeats the request. The arguments are passed on by the
// small functions below.
void restore(benchmark::State& state, bool oneLayer, Hand hand = Hand::copy)
{
    static CoreBridge* engine = new CoreBridge(std::nullopt, QStringLiteral("BENCH"));
    const int layers = int(state.range(0));
    const QJsonObject saved = table(layers, int(state.range(1)));
    QJsonObject current = saved;
    for (int i = 0; i < layers; ++i) {
        const QString id = QStringLiteral("l%1").arg(i, 5, 10, QLatin1Char('0'));
        QJsonObject layer = current.value(id).toObject();
        // Saved positions stay below 500 and these start at 1000, so each layer differs in x and
        // in nothing else: layer 0 goes from 0 to 1000. This is why one change per layer is
        // expected.
        layer.insert(QStringLiteral("x"), i + 1000);
        current.insert(id, layer);
    }
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("restore")},
                              {QStringLiteral("source"), saved},
                              {QStringLiteral("libraryID"), QString()},
                              {QStringLiteral("revision"), kOwner},
                              {QStringLiteral("id"), oneLayer ? QStringLiteral("l00000") : QStringLiteral("page-1")}};
    std::unique_ptr<CoreBridge> opened;
    // `on` only points to the engine in use. The shared one serves Hand::copy; otherwise `opened`
    // owns an engine whose document is the current table and keeps it until the function returns.
    CoreBridge* on = engine;
    if (hand != Hand::copy) {
        opened = std::make_unique<CoreBridge>(
            QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                      {QStringLiteral("version"), 1},
                                      {QStringLiteral("document"), current}})
                .toJson(QJsonDocument::Compact),
            QStringLiteral("BENCH"));
        opened->read();
        on = opened.get();
    }
    // Asks again at each call, so after a restore and its undo the engine's table of that moment
    // is passed.
    const auto document = [&]() -> const QJsonObject& { return hand == Hand::copy ? current : on->engineDocument(); };
    try {
        // A page gives one change per layer, 500 or 2000 here, and a single layer gives one. A
        // different count ends the run before anything is timed.
        if (on->publication(QStringLiteral("production"), document(), options).size() != (oneLayer ? 1 : layers)) {
            state.SkipWithError("unexpected answer");
            return;
        }
        const QJsonObject undo{{QStringLiteral("type"), QStringLiteral("undo")}};
        for (auto _ : state) {
            if (hand != Hand::committed) {
                benchmark::DoNotOptimize(on->publication(QStringLiteral("production"), document(), options));
                continue;
            }
            benchmark::DoNotOptimize(on->publicationCommand(QStringLiteral("production"), document(), options,
                                                            QStringLiteral("Restore saved artwork")));
            state.PauseTiming();
            // Brings the moved layers back. Without it, the second iteration would find the page
            // equal to the saved one and have nothing to restore.
            on->command(undo);
            state.ResumeTiming();
        }
    } catch (const std::exception& error) {
        // An exception from the engine ends this benchmark with its message, and the remaining
        // ones can still run.
        state.SkipWithError(error.what());
    }
}
void BM_RestorePage(benchmark::State& state) { restore(state, false); }
// Both the layers and the other nodes grow fourfold, so their ratio stays the same and a cost in
// proportion to the document shows as four times the time.
BENCHMARK(BM_RestorePage)->Args({500, 2000})->Args({2000, 8000})->Unit(benchmark::kMillisecond);
void BM_RestoreOneLayer(benchmark::State& state) { restore(state, true); }
BENCHMARK(BM_RestoreOneLayer)->Args({500, 2000})->Args({2000, 8000})->Unit(benchmark::kMillisecond);
// The same request as BM_RestorePage on equal tables, so the difference between the two is the way
// the current document reaches the engine.
void BM_RestorePageOwnDocument(benchmark::State& state) { restore(state, false, Hand::own); }
BENCHMARK(BM_RestorePageOwnDocument)->Args({500, 2000})->Args({2000, 8000})->Unit(benchmark::kMillisecond);
void BM_RestoreOneLayerOwnDocument(benchmark::State& state) { restore(state, true, Hand::own); }
BENCHMARK(BM_RestoreOneLayerOwnDocument)->Args({500, 2000})->Args({2000, 8000})->Unit(benchmark::kMillisecond);
// Compared with BM_RestorePageOwnDocument this adds applying the changes as a command.
void BM_RestorePageCommitted(benchmark::State& state) { restore(state, false, Hand::committed); }
BENCHMARK(BM_RestorePageCommitted)->Args({500, 2000})->Args({2000, 8000})->Unit(benchmark::kMillisecond);

} // namespace
