// A first snapshot of a large hosted document, from the frame's arrival until the model
// shows it, and the longest the main thread stays busy meanwhile: taken in at once, as a
// small snapshot is, or in steps, as the connection takes a large one.
#include "core/JsonMembers.h"
#include "core/SerialQueue.h"
#include "hosted/LiveConnection.h"
#include "hosted/ReplicaCache.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace brevant;

namespace {

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 300000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// A hosted document's connection, offline so that nothing goes to a network.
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

// A snapshot frame of `count` rectangles on one page (about 130 bytes each).
QByteArray snapshotFrame(int count)
{
    QByteArray text = R"({"type":"snapshot","revision":1,"applied":[],"role":"editor","peerID":"me","peers":[],)"
                      R"("document":{"project":{"kind":"project","title":"Big"},)"
                      R"("p1":{"kind":"page","order":0,"width":4000,"height":4000})";
    for (int i = 0; i < count; ++i)
        text += QStringLiteral(R"(,"r%1":{"kind":"rect","page":"p1","name":"Rectangle %1","x":%2,"y":%3,)"
                               R"("width":40,"height":30,"order":%1,"fill":"#3E63DD"})")
                    .arg(i)
                    .arg(i % 4000)
                    .arg(i / 4000)
                    .toUtf8();
    return text + "}}";
}

// The longest time between two ticks of a timer that asks to tick every millisecond: how long
// the main thread stayed busy at most.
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
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed())) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// range(0): layers; range(1): 1 takes the frame as the connection does (in steps, as it is
// large), 0 takes it at once (the engine call, the model's taking it in and the cache write
// in one go, as before). Counters: the longest stall of the main thread and the frame's size.
void BM_FirstSnapshot(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool stepped = state.range(1) != 0;
    const QByteArray frame = snapshotFrame(count);
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<LiveDocument>();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        StallClock stalls;
        bool taken = false;
        QTimer::singleShot(0, [&] {
            if (stepped) {
                taken = document->live->take(frame);
                return;
            }
            const std::optional<JsonWithout> split = jsonWithoutDocument(frame);
            document->model.session().liveReceiveText(frame, *split);
            document->live->localChanged();
            taken = true;
        });
        if (!spinUntil(
                [&] { return taken && !document->live->taking() && document->model.document().size() >= count; })) {
            state.SkipWithError("the snapshot was not taken in");
            return;
        }
        longest = std::max(longest, stalls.longestMs());
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["snapshot_MiB"] = double(frame.size()) / 1048576;
}
BENCHMARK(BM_FirstSnapshot)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"layers", "stepped"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
