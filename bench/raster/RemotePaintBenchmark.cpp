// Painting together through the raster session: a collaborator's painting merged where only
// they changed tiles (no pixel decoded, only sources adopted) and where both sides changed the
// same tiles (three decodes a tile on the workers), and the live draft from its wake-up to the
// presence hand-over with the main thread's own processor time. Two sizes each; mergeTiles alone
// on predecoded tiles is in MergeBenchmark.cpp.
#include "raster/PaintedTile.h"
#include "raster/PixelArchive.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <memory>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Opens raster sessions over synthetic tiles, sets off a merge or a draft and turns the Qt event
// loop until the work reports its end. runMerge drives both merge benchmarks: MergeBench puts the
// collaborator's archive into the model once, and each iteration opens a fresh session on the base
// archive and integrates the difference. BM_LiveDraft keeps one session throughout and watches the
// records that reach a FakeConnection. Setup and checks run while timing is paused, and results
// are in wall time because much of the wait is for work off the main thread.
constexpr int T = TileBuffer::side;
constexpr int columns = 20;

// A picture differing from paintedTile(seed) only in rows [from, to).
QImage repainted(int seed, int from, int to)
{
    QImage image = paintedTile(seed);
    for (int y = from; y < to; ++y)
        for (int x = 0; x < T; ++x)
            image.setPixel(x, y, qRgb(250, 10, 10 + y));
    return image;
}

double threadMs()
{
    // This clock advances only while the calling thread runs, so time spent blocked or used by
    // workers is left out.
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

QJsonObject imageNode(int width, int height, const QString& rastrel)
{
    return QJsonObject{{u"kind"_s, u"image"_s}, {u"page"_s, u"p1"_s},       {u"width"_s, 100},
                       {u"height"_s, 100},      {u"naturalWidth"_s, width}, {u"naturalHeight"_s, height},
                       {u"rastrel"_s, rastrel}};
}

QString encoded(const PixelArchive& archive) { return QString::fromUtf8(archive.encode()); }

TileRef tileOf(const QImage& picture)
{
    // Copies bytes without converting them, so the picture must already have the tile's pixel
    // layout and at least T rows. Going row by row keeps any padding at the end of the image's
    // scan lines out of the tile.
    TileRef tile = TileBuffer::make();
    for (int row = 0; row < T; ++row)
        std::memcpy(tile->bits() + row * TileBuffer::rowBytes, picture.constScanLine(row), TileBuffer::rowBytes);
    return tile;
}

// The base and the collaborator's archives of `tiles` tiles, 20 a row; with `both` the local
// session repaints other rows of the same tiles.
struct MergeBench {
    std::unique_ptr<EditorModel> model;
    PixelArchive base;
    QJsonObject baseNode;
    int tiles;
    bool both;
    int width;
    int height;

    MergeBench(int count, bool bothSides) : tiles(count), both(bothSides)
    {
        width = columns * T;
        // Rounds up to whole rows of tiles: 16 tiles need (16 + 19) / 20 = 1 row, and 64 need 83 /
        // 20 = 4.
        height = ((count + columns - 1) / columns) * T;
        base.width = width;
        base.height = height;
        PixelArchive::Layer layer;
        layer.id = u"L"_s;
        layer.name = u"Paint"_s;
        // Both copies are taken before any tiles are added, so the two archives agree in size,
        // layer id and name and differ only in tile sources.
        PixelArchive remote = base;
        PixelArchive::Layer remoteLayer = layer;
        // Distinct pictures for the tiles both sides changed; a few shared ones otherwise.
        const int distinct = both ? count : 32;
        QList<QString> baseSources, remoteSources;
        for (int i = 0; i < distinct; ++i) {
            baseSources.append(tileSource(paintedTile(i)));
            // With both sides changed, the collaborator's picture differs from the base in rows 0
            // to 15 only; otherwise it is a different picture altogether, seeded 100 higher.
            remoteSources.append(tileSource(both ? repainted(i, 0, 16) : paintedTile(i + 100)));
        }
        for (int i = 0; i < count; ++i) {
            // Sources repeat when there are fewer pictures than tiles: with 32 pictures, tile 33
            // sits at column 13 of row 1 and uses source 1.
            layer.tiles.append({i % columns, i / columns, baseSources.at(i % distinct)});
            remoteLayer.tiles.append({i % columns, i / columns, remoteSources.at(i % distinct)});
        }
        base.layers = {layer};
        remote.layers = {remoteLayer};
        baseNode = imageNode(width, height, encoded(base));
        QJsonObject table = sessionTable();
        table.insert(u"img"_s, imageNode(width, height, encoded(remote)));
        model = std::make_unique<EditorModel>(documentFile(table));
    }
    std::shared_ptr<RastrelSession> session()
    {
        RastrelGPU gpu = layersFromArchive(base);
        if (both) {
            for (int i = 0; i < tiles; ++i) {
                // The local change covers rows 200 to 215, clear of the collaborator's rows 0 to
                // 15, so the two edits meet in the same tile but never in the same pixel.
                gpu.importTile(0, PixelTile{i % columns, i / columns}, tileOf(repainted(i, 200, 216)));
                // The stored source shows the base picture, which no longer matches the repainted
                // pixels.
                gpu.layers()[0].sources.remove(PixelTile{i % columns, i / columns});
            }
        }
        // The session starts from the base node while the model's document already holds the
        // collaborator's, which is the difference the merge has to take in.
        auto made = std::make_shared<RastrelSession>(model.get(), u"img"_s, baseNode, std::move(gpu));
        model->setPixelEditor(made);
        return made;
    }
};

void runMerge(benchmark::State& state, bool both)
{
    MergeBench bench(int(state.range(0)), both);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<RastrelSession> session = bench.session();
        bool done = false;
        bool failed = false;
        // The coroutine reaches its captures through this closure, so the closure and the flags
        // must outlive it; the loop below ensures that by waiting for done, which is set after an
        // exception too.
        auto merging = [&]() -> QCoro::Task<void> {
            try {
                co_await session->integrateRemotePainting(bench.model.get(), false);
            } catch (...) {
                failed = true;
            }
            done = true;
        };
        state.ResumeTiming();
        merging();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        state.PauseTiming();
        // original() starts as the base node, so its equality with the document's node shows that
        // the session moved on to the collaborator's version.
        if (failed || session->original() != bench.model->document().value(u"img"_s).toObject())
            state.SkipWithError("the merge did not take the collaborator's painting");
        // Both references are dropped while timing is paused, keeping the session's teardown out
        // of the result.
        bench.model->setPixelEditor(nullptr);
        session.reset();
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(state.range(0));
}

void BM_SessionMergeRemoteOnly(benchmark::State& state) { runMerge(state, false); }
BENCHMARK(BM_SessionMergeRemoteOnly)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SessionMergeBothChanged(benchmark::State& state) { runMerge(state, true); }
BENCHMARK(BM_SessionMergeBothChanged)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the wake-up after the wait to the presence hand-over, every tile resident.
void BM_LiveDraft(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = width / 2;
    EditorModel model{documentFile(sessionTable())};
    auto link = std::make_shared<FakeConnection>();
    link->currentRole = u"editor"_s;
    model.setLive(link);
    model.setPeers({QJsonObject{{u"id"_s, u"p2"_s}, {u"role"_s, u"editor"_s}}});
    RastrelGPU gpu(width, height);
    gpu.addLayer(u"Paint"_s);
    gpu.setViewport(QRectF(0, 0, width, height));
    for (int y = 0; y * T < height; ++y)
        for (int x = 0; x * T < width; ++x)
            gpu.importTile(0, PixelTile{x, y}, tileOf(paintedTile(x + y)));
    auto session = std::make_shared<RastrelSession>(&model, u"img"_s, QJsonObject{}, std::move(gpu));
    // Replaces the session's sleep with a coroutine that returns at once, so the wait before a
    // draft adds nothing to the time.
    session->setSleep([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    model.setPixelEditor(session);
    double busy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session->gpu().invalidate();
        // Records pile up over the iterations, so a new one is recognised by growth from this
        // count.
        const qsizetype sent = link->records.size();
        state.ResumeTiming();
        const double start = threadMs();
        session->changed();
        // Waits for a new record and also for draftPreview() to clear, so that the next iteration
        // does not begin over a draft still in progress.
        while (link->records.size() == sent || session->draftPreview())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        busy += threadMs() - start;
    }
    // An average per iteration, to be read beside the wall time: the gap between them is time the
    // main thread spent waiting.
    state.counters["main thread busy ms"] = busy / double(state.iterations());
    state.counters["pixels"] = double(width) * height;
}
BENCHMARK(BM_LiveDraft)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
