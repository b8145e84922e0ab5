// Links handed to the running application by later starts, as the desktop hands them
// over: each start of the brevant executable passes its link to the running process
// and ends. All links name one document, so after the first one only bring it
// forward. The time runs from the first start until the running process has taken
// every link (a last request waits behind them).
#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

const QString kLink = QStringLiteral("brevant://open?doc=5B3C1E0A-8F2D-4C6B-9A71-2E4F6D8B0C13");

void BM_LinkHandoffs(benchmark::State& state)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString socket = home.filePath(QStringLiteral("run/brevant-%1.handoff").arg(getuid()));

    QProcess running;
    running.setProcessEnvironment(environment);
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(QStringLiteral(BREVANT_EXECUTABLE), {kLink});
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
        up = brevant::SingleInstance::show(socket, 200);
        if (!up)
            QThread::msleep(50);
    }
    if (!up) {
        state.SkipWithError("the running process did not listen");
        return;
    }
    const int links = int(state.range(0));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < links; ++i) {
            QProcess start;
            start.setProcessEnvironment(environment);
            start.start(QStringLiteral(BREVANT_EXECUTABLE), {kLink});
            start.waitForFinished(30000);
        }
        // Taken only once the running process has worked through the links before it.
        if (!brevant::SingleInstance::show(socket, 30000)) {
            state.SkipWithError("the running process did not answer");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["s per handoff"] =
        benchmark::Counter(double(links), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    running.terminate();
    running.waitForFinished(10000);
}
BENCHMARK(BM_LinkHandoffs)->Arg(10)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
