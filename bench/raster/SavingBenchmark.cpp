// Writing the painting into the document after a stroke over 6 tiles of a painting whose other
// tiles are stored: the ordinary save of a layout image (a new session, so the preview is
// rebuilt whole) and the image document's write (its preview pieces kept), without a connection
// and hosted by brevant-server on loopback, each with the longest stretch the main thread spent
// away from its event loop, beside the archive alone as the floor and the ordinary save's
// picture alone; and the dabs of a stroke painted while a write is encoding, beside the same
// dabs with no write. Two sizes each.
#include "ServerProcess.h"
#include "core/Resource.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/MemoryStore.h"
#include "hosted/SharedLaunch.h"
#include "raster/PaintedTile.h"
#include "raster/PixelArchive.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace brevant;
using namespace brevant::test;

namespace {

constexpr int T = TileBuffer::side;

const QList<QString>& sources()
{
    static const QList<QString> made = [] {
        QList<QString> list;
        for (int i = 0; i < 64; ++i)
            list.append(tileSource(paintedTile(i)));
        return list;
    }();
    return made;
}

RastrelGPU storedPainting(int side)
{
    RastrelGPU gpu(side * T, side * T);
    gpu.addLayer(QStringLiteral("Paint"));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            gpu.layers()[0].sources.insert({x, y}, sources().at((y * side + x) % 64));
    // A view of a few tiles, as when painting zoomed in.
    gpu.setViewport(QRectF(0, 0, 4 * T, 3 * T));
    return gpu;
}

// A stroke's worth of change: 6 tiles repainted, their stored copies gone.
void strokeOver(RastrelGPU& gpu, int round)
{
    const int side = gpu.width() / T;
    for (int i = 0; i < 6; ++i) {
        const PixelTile key{(round * 7 + i) % side, (round * 3) % side};
        gpu.importImage(paintedTile(round + i), 0, key.x * T, key.y * T);
        gpu.layers()[0].sources.remove(key);
    }
}

// Runs the event loop until `done`, giving the longest stretch in milliseconds the main thread
// was away from it.
double loopUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    beat.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    beat.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

std::shared_ptr<RastrelSession> openOver(EditorModel& model, RastrelGPU gpu)
{
    auto session = std::make_shared<RastrelSession>(
        &model, QStringLiteral("img"), model.document().value(QStringLiteral("img")).toObject(), std::move(gpu));
    session->setImageOnly(model.isImageDocument());
    model.setPixelEditor(session);
    return session;
}

void BM_OrdinarySaveAfterStroke(benchmark::State& state)
{
    const int side = int(state.range(0)) / T;
    const RastrelGPU base = storedPainting(side);
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EditorModel model(documentFile(sessionTable()));
        const std::shared_ptr<RastrelSession> session = openOver(model, base);
        strokeOver(session->gpu(), round++);
        state.ResumeTiming();
        session->save();
        longest = std::max(longest, loopUntil([&] { return !session->saving(); }));
        state.PauseTiming();
        if (model.pixelEditor() || !session->message().isEmpty())
            state.SkipWithError("the save failed");
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(side) * side;
    state.counters["main_thread_max_ms"] = longest;
}
BENCHMARK(BM_OrdinarySaveAfterStroke)
    ->ArgName("side")
    ->Arg(8192)
    ->Arg(16384)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ImageDocumentWriteAfterStroke(benchmark::State& state)
{
    const int side = int(state.range(0)) / T;
    EditorModel model(documentFile(sessionTable(true)));
    const std::shared_ptr<RastrelSession> session = openOver(model, storedPainting(side));
    // The first write rebuilds the whole preview; later ones keep its pieces.
    int round = 0;
    strokeOver(session->gpu(), round++);
    session->changed();
    session->flushImageChanges();
    loopUntil([&] { return !session->writingImage(); });
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        strokeOver(session->gpu(), round++);
        session->changed();
        if (!drain(*session))
            std::abort();
        state.ResumeTiming();
        session->flushImageChanges();
        longest = std::max(longest, loopUntil([&] { return !session->writingImage(); }));
        state.PauseTiming();
        if (session->imageDirty() || session->imageSaveError())
            state.SkipWithError("the write failed");
        state.ResumeTiming();
    }
    if (session->scheduledSave())
        session->scheduledSave()->cancel();
    state.counters["tiles"] = double(side) * side;
    state.counters["main_thread_max_ms"] = longest;
}
BENCHMARK(BM_ImageDocumentWriteAfterStroke)
    ->ArgName("side")
    ->Arg(8192)
    ->Arg(16384)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The ordinary save's picture alone: a new session has no kept pieces, so every tile is loaded,
// composited and scaled; with the longest stretch the main thread spent away from its loop.
void BM_PictureOfNewSession(benchmark::State& state)
{
    const int side = int(state.range(0)) / T;
    const RastrelGPU base = storedPainting(side);
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EditorModel model(documentFile(sessionTable()));
        const std::shared_ptr<RastrelSession> session = openOver(model, base);
        state.ResumeTiming();
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            const QCoro::Task<QImage> making = session->previewImage();
            benchmark::DoNotOptimize(co_await making);
            done = true;
        };
        const QCoro::Task<void> running = run();
        longest = std::max(longest, loopUntil([&] { return done; }));
    }
    state.counters["tiles"] = double(side) * side;
    state.counters["main_thread_max_ms"] = longest;
}
BENCHMARK(BM_PictureOfNewSession)
    ->ArgName("side")
    ->Arg(8192)
    ->Arg(16384)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the archive of the same layers, storing the 6 tiles.
void BM_ArchiveAfterStroke(benchmark::State& state)
{
    const int side = int(state.range(0)) / T;
    RastrelGPU gpu = storedPainting(side);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RastrelGPU painted = gpu;
        strokeOver(painted, round++);
        state.ResumeTiming();
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            const QCoro::Task<PixelArchive> archiving =
                archiveFromLayers(painted, std::optional<PixelAssets::Remote>());
            benchmark::DoNotOptimize(co_await archiving);
            done = true;
        };
        const QCoro::Task<void> running = run();
        loopUntil([&] { return done; });
    }
    state.counters["tiles"] = double(side) * side;
}
BENCHMARK(BM_ArchiveAfterStroke)->ArgName("side")->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dabs of one stroke frame (a batch of samples) painted on the live engine, with an image
// document write encoding its snapshot on the workers meanwhile (`writing` 1) or not.
void BM_StrokeFrameDuringWrite(benchmark::State& state)
{
    const int side = int(state.range(0)) / T;
    const bool writing = state.range(1) != 0;
    EditorModel model(documentFile(sessionTable(true)));
    const std::shared_ptr<RastrelSession> session = openOver(model, storedPainting(side));
    // Resident tiles under the stroke, so the dabs never wait for a load.
    for (int x = 0; x < 4; ++x)
        session->gpu().importImage(paintedTile(x), 0, x * T, 0);
    BrushSettings brush = session->brush();
    brush.size = 24;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (writing && !session->writingImage()) {
            strokeOver(session->gpu(), frame + 1);
            session->changed();
            if (!drain(*session))
                std::abort();
            session->flushImageChanges();
        }
        PaintStroke& stroke = session->stroke();
        stroke.begin(brush, false, false, SmudgeMode::pull, QPointF(), nullptr, PaintSymmetry::none, false);
        QList<BrushSample> samples;
        for (int i = 0; i < 16; ++i) {
            BrushSample sample;
            sample.point = QPointF(20 + (frame * 16 + i) % 980, 40 + (i % 5) * 30);
            sample.time = i;
            samples.append(sample);
        }
        ++frame;
        state.ResumeTiming();
        benchmark::DoNotOptimize(stroke.samples(samples));
        state.PauseTiming();
        stroke.end(false);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    loopUntil([&] { return !session->writingImage(); });
    if (session->scheduledSave())
        session->scheduledSave()->cancel();
    state.counters["tiles"] = double(side) * side;
}
BENCHMARK(BM_StrokeFrameDuringWrite)
    ->ArgNames({"side", "writing"})
    ->Args({8192, 0})
    ->Args({8192, 1})
    ->Args({16384, 0})
    ->Args({16384, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// An image document on a loopback brevant-server, open in a live connection whose tiles are
// stored on the server.
struct HostedDocument {
    ServerProcess server{{}, Database::sqlite};
    QTemporaryDir resources;
    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
    QString token;
    QString doc;
    QList<QString> references;
    bool started = false;

    HostedDocument()
    {
        if (!server.start())
            return;
        // The engine's scripts stay those of the build; the server list names this server.
        const QDir built(QCoreApplication::applicationDirPath() + QStringLiteral("/resources"));
        for (const QString& name : built.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != QLatin1String("hosted-servers.json"))
                QFile::link(built.filePath(name), resources.filePath(name));
        }
        QFile file(resources.filePath(QStringLiteral("hosted-servers.json")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("servers"), QJsonArray{server.base()}}}).toJson());
        file.close();
        Resource::overrideFolder(resources.path());
        CollaborationKeys::useStore(keys);
        token = server.signIn(QStringLiteral("Bench"));
        keys->items[server.base() + QStringLiteral("session")] = token.toUtf8();
        doc = server.createDocument(token, QJsonDocument::fromJson(R"({
          "p1": {"kind": "page", "width": 600, "height": 400, "order": 0},
          "img": {"kind": "image", "page": "p1", "width": 512, "height": 512},
          "project": {"kind": "project", "documentType": "image", "imageID": "img"}})")
                                               .object());
        started = !doc.isEmpty();
    }
};

HostedDocument& hostedDocument()
{
    static HostedDocument instance;
    return instance;
}

void BM_HostedImageDocumentWriteAfterStroke(benchmark::State& state)
{
    HostedDocument& hosted = hostedDocument();
    if (!hosted.started) {
        state.SkipWithError("brevant-server did not start");
        return;
    }
    const int side = int(state.range(0)) / T;
    EditorModel model(DocumentSession::defaultData());
    const std::shared_ptr<LiveConnection> live =
        LiveConnection::forDocument(&model, SharedLaunch::make(hosted.server.base(), hosted.doc, hosted.doc),
                                    std::nullopt, hosted.server.userId(hosted.token));
    model.setLive(live);
    live->start();
    loopUntil([&] { return live->ready() && model.isImageDocument(); });
    if (hosted.references.isEmpty()) {
        QList<QByteArray> tiles;
        for (const QString& source : sources())
            tiles.append(QByteArray::fromBase64(source.section(QLatin1Char(','), 1).toLatin1()));
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            const QCoro::Task<QStringList> storing = PixelAssets::storeBatch(tiles, live.get());
            hosted.references = co_await storing;
            done = true;
        };
        const QCoro::Task<void> running = run();
        loopUntil([&] { return done; });
    }
    RastrelGPU gpu(side * T, side * T);
    gpu.addLayer(QStringLiteral("Paint"));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            gpu.layers()[0].sources.insert({x, y}, hosted.references.at((y * side + x) % 64));
    gpu.setViewport(QRectF(0, 0, 4 * T, 3 * T));
    const std::shared_ptr<RastrelSession> session = openOver(model, std::move(gpu));
    int round = 0;
    strokeOver(session->gpu(), round++);
    session->changed();
    session->flushImageChanges();
    loopUntil([&] { return !session->writingImage(); });
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        strokeOver(session->gpu(), round++);
        session->changed();
        if (!drain(*session))
            std::abort();
        state.ResumeTiming();
        session->flushImageChanges();
        longest = std::max(longest, loopUntil([&] { return !session->writingImage(); }));
        state.PauseTiming();
        if (session->imageDirty() || session->imageSaveError())
            state.SkipWithError("the write failed");
        state.ResumeTiming();
    }
    if (session->scheduledSave())
        session->scheduledSave()->cancel();
    model.setPixelEditor(nullptr);
    loopUntil([&] { return live->canHandoff(); });
    live->stop();
    state.counters["tiles"] = double(side) * side;
    state.counters["main_thread_max_ms"] = longest;
}
BENCHMARK(BM_HostedImageDocumentWriteAfterStroke)
    ->ArgName("side")
    ->Arg(8192)
    ->Arg(16384)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
