// The pixel asset store: an image upload and a batch of tiles through the real server
// on loopback, the renderer's cache read, and sha256sum of the same bytes as the floor.
// "main thread longest ms" is the longest time the main thread's timer waited during
// the calls, and "main thread most cpu between ticks ms" the most work it did in one
// such wait: the upload's hashing, Base64, body and cache write run on workers.
#include "ServerProcess.h"

#include "hosted/CollaborationAPI.h"
#include "raster/PixelAssets.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>

using namespace brevant;

namespace {

struct Hosted {
    ServerProcess server{{}, Database::sqlite};
    PixelAssets::Remote remote;
    bool started = false;

    Hosted()
    {
        started = server.start();
        if (!started)
            return;
        const QString token = server.signIn(QStringLiteral("Bench"));
        const QString doc = server.createDocument(token);
        const QString base = server.base();
        const QString below = QStringLiteral("documents/") + doc + QLatin1Char('/');
        // As a hosted document's connection makes them.
        remote = {doc,
                  [base, token, below](QString path, QString method, std::optional<QJsonObject> body) {
                      return CollaborationAPI::request(base, below + path, method, token, std::move(body));
                  },
                  [base, token, below](QString path, QByteArray body) {
                      return CollaborationAPI::requestWritten(base, below + path, QStringLiteral("POST"), token,
                                                              std::move(body));
                  }};
    }
};

Hosted& hosted()
{
    static Hosted instance;
    return instance;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint32*>(bytes.data());
    random.fillRange(words, size / 4);
    return bytes;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The most processor time this thread used between two ticks of the timer: on a loaded
// machine the longest wait of the timer is mostly the thread waiting for a processor.
double longestCpu = 0;

// Runs the task on this thread's event loop; the longest wait of a 1 ms timer meanwhile.
template <typename T> double run(QCoro::Task<T> task, bool* failed)
{
    bool done = false;
    QEventLoop loop;
    QElapsedTimer gap;
    double longest = 0;
    double cpu = threadCpuMs();
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        const double now = threadCpuMs();
        longestCpu = std::max(longestCpu, now - cpu);
        cpu = now;
        gap.restart();
    });
    auto runner = [](QCoro::Task<T> inner, bool& finished, bool& error, QEventLoop& events) -> QCoro::Task<void> {
        try {
            co_await inner;
        } catch (...) {
            error = true;
        }
        finished = true;
        events.quit();
    };
    gap.start();
    ticks.start();
    auto running = runner(std::move(task), done, *failed, loop);
    if (!done)
        loop.exec();
    return longest;
}

void BM_StoreImage(benchmark::State& state)
{
    Hosted& host = hosted();
    if (!host.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QByteArray bytes = randomBytes(state.range(0) * 1'000'000, 1);
    double longest = 0;
    longestCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(PixelAssets::folder()).removeRecursively();
        state.ResumeTiming();
        bool failed = false;
        longest = std::max(longest, run(PixelAssets::store(bytes, host.remote), &failed));
        if (failed)
            state.SkipWithError("the upload failed");
    }
    state.counters["main thread longest ms"] = longest;
    state.counters["main thread most cpu between ticks ms"] = longestCpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_StoreImage)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

QByteArray tilePng(int seed)
{
    QImage tile(256, 256, QImage::Format_ARGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < tile.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < tile.width(); ++x)
            line[x] = qRgba((x + seed) & 0xff, y & 0xff, random.bounded(16) * 16, 255);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png;
}

void BM_StoreTiles(benchmark::State& state)
{
    Hosted& host = hosted();
    if (!host.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    QList<QByteArray> tiles;
    for (int i = 0; i < state.range(0); ++i)
        tiles.append(tilePng(i));
    double longest = 0;
    longestCpu = 0;
    for (auto _ : state) {
        bool failed = false;
        longest = std::max(longest, run(PixelAssets::storeBatch(tiles, host.remote), &failed));
        if (failed)
            state.SkipWithError("the batch failed");
    }
    state.counters["main thread longest ms"] = longest;
    state.counters["main thread most cpu between ticks ms"] = longestCpu;
}
BENCHMARK(BM_StoreTiles)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CachedRead(benchmark::State& state)
{
    const QByteArray bytes = randomBytes(state.range(0) * 1024, 2);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString reference = QStringLiteral("brevant-asset:0f8fad5b-d9cb-469f-a165-70867728950e:") + digest;
    QDir().mkpath(PixelAssets::folder());
    QFile out(PixelAssets::folder() + QLatin1Char('/') + digest);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    out.close();
    for (auto _ : state) {
        auto read = PixelAssets::cached(reference);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_CachedRead)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The floor of an upload: hashing the bytes alone, by the system's program.
void BM_Sha256sum(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("image"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(randomBytes(state.range(0) * 1'000'000, 3));
    out.close();
    for (auto _ : state) {
        QProcess sum;
        sum.start(QStringLiteral("sha256sum"), {path});
        if (!sum.waitForFinished(60000) || sum.exitCode() != 0)
            state.SkipWithError("sha256sum failed");
    }
}
BENCHMARK(BM_Sha256sum)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
