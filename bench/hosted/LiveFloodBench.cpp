// What a hostile or very busy live server can send: presence from thousands of distinct
// participants at once, and a snapshot near the client's 32 MiB message limit.
#include "core/SerialQueue.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace brevant;

namespace {

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A hosted document's connection, offline so that nothing goes to a network; the frames
// arrive as its socket would hand them over.
struct LiveDocument {
    LiveDocument() : model(DocumentSession::defaultData())
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        live = LiveConnection::forDocument(&model,
                                           SharedLaunch::make(QStringLiteral("http://127.0.0.1:9/brevant/"), id, id),
                                           std::nullopt, QStringLiteral("bench"));
        QFile::remove(live->cache());
        model.setLive(live);
        live->toggleOffline();
        live->start();
    }
    ~LiveDocument()
    {
        ReplicaCache::queue().sync([] { return 0; });
        QFile::remove(live->cache());
    }
    EditorModel model;
    std::shared_ptr<LiveConnection> live;
};

// The presence frames of `count` participants on the page shown, each with a preview.
QList<QByteArray> presenceFrames(int count, const QString& page)
{
    QList<QByteArray> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i)
        frames.append(
            compact({{QStringLiteral("type"), QStringLiteral("presence")},
                     {QStringLiteral("peer"),
                      QJsonObject{{QStringLiteral("id"), QStringLiteral("peer-%1").arg(i)},
                                  {QStringLiteral("name"), QStringLiteral("Participant %1").arg(i)},
                                  {QStringLiteral("role"), QStringLiteral("editor")},
                                  {QStringLiteral("page"), page},
                                  {QStringLiteral("preview"),
                                   QJsonObject{{QStringLiteral("id"), QStringLiteral("r%1").arg(i)},
                                               {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), i}}}}}}}}));
    return frames;
}

// `count` distinct participants announce themselves at once: from the first frame until
// the model lists them.
void BM_PresenceFlood(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<LiveDocument>();
        const QList<QByteArray> frames = presenceFrames(count, document->model.pageID());
        const qsizetype listed = std::min<qsizetype>(count, LiveConnection::kMaxListedPeers);
        state.ResumeTiming();
        for (const QByteArray& frame : frames)
            document->live->take(frame);
        if (!spinUntil([&] { return document->model.peers().size() == listed; })) {
            state.SkipWithError("the peers were not listed");
            return;
        }
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PresenceFlood)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The process's peak resident memory in bytes since the last reset.
qint64 peakResident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}
qint64 resident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A snapshot frame of about `bytes` bytes: rectangles on one page, or paths whose path
// data has `pathData` characters.
QByteArray snapshotFrame(qint64 bytes, int pathData = 0)
{
    if (pathData > 0) {
        QByteArray d = "M0 0";
        while (d.size() < pathData)
            d += " L" + QByteArray::number(d.size() % 997) + " " + QByteArray::number(d.size() % 499);
        QByteArray text = R"({"type":"snapshot","revision":1,"applied":[],"role":"editor","peerID":"me","peers":[],)"
                          R"("document":{"project":{"kind":"project","title":"Big"},)"
                          R"("p1":{"kind":"page","order":0,"width":4000,"height":4000})";
        for (int i = 0; text.size() < bytes; ++i)
            text += QStringLiteral(R"(,"v%1":{"kind":"path","page":"p1","name":"Path %1","x":%2,"y":%3,)"
                                   R"("width":400,"height":300,"order":%1,"stroke":"#3E63DD","d":")")
                        .arg(i)
                        .arg(i % 4000)
                        .arg(i / 4000)
                        .toUtf8()
                    + d + R"("})";
        return text + "}}";
    }
    QByteArray text = R"({"type":"snapshot","revision":1,"applied":[],"role":"editor","peerID":"me","peers":[],)"
                      R"("document":{"project":{"kind":"project","title":"Big"},)"
                      R"("p1":{"kind":"page","order":0,"width":4000,"height":4000})";
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral(R"(,"r%1":{"kind":"rect","page":"p1","name":"Rectangle %1","x":%2,"y":%3,)"
                               R"("width":40,"height":30,"order":%1,"fill":"#3E63DD"})")
                    .arg(i)
                    .arg(i % 4000)
                    .arg(i / 4000)
                    .toUtf8();
    text += "}}";
    return text;
}

// A snapshot taken in (replica, model and cache file); counters: the snapshot's size and
// the peak resident memory above what the process held before, both in MiB.
void BM_LargeSnapshot(benchmark::State& state)
{
    const QByteArray frame = snapshotFrame(state.range(0) * 1024 * 1024, int(state.range(1)));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<LiveDocument>();
        QCoreApplication::processEvents();
        const qint64 before = resident();
        resetPeak();
        state.ResumeTiming();
        if (!document->live->take(frame) || !spinUntil([&] { return !document->live->taking(); })
            || !document->live->ready()) {
            state.SkipWithError("the snapshot was refused");
            return;
        }
        ReplicaCache::queue().sync([] { return 0; });
        state.PauseTiming();
        peak = std::max(peak, double(peakResident() - before));
        document.reset();
        state.ResumeTiming();
    }
    state.counters["snapshot_MiB"] = double(frame.size()) / 1048576;
    state.counters["peak_MiB"] = peak / 1048576;
    state.counters["peak_per_byte"] = peak / double(frame.size());
}
// Small rectangles (about 130 bytes each), and paths of 2,000 characters of path data.
BENCHMARK(BM_LargeSnapshot)
    ->ArgsProduct({{7, 28}, {0, 2000}})
    ->ArgNames({"MiB", "pathData"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
