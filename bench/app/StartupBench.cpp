// From process start to the first painted editor window (offscreen): the brevant
// executable opens a document of the given number of nodes and reports its first canvas
// frame; the time runs until that report arrives. Counter: the process's peak resident
// memory by then, in MB.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// One page and shapes in a loose grid across it.
QByteArray document(int nodes)
{
    QJsonObject table{{QStringLiteral("project"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Start")}}},
                      {QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 2000},
                                                           {QStringLiteral("height"), 2000},
                                                           {QStringLiteral("order"), 0}}}};
    for (int i = 0; table.size() < nodes; ++i) {
        table.insert(
            QStringLiteral("n%1").arg(i),
            QJsonObject{{QStringLiteral("kind"), i % 3 == 0 ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                        {QStringLiteral("page"), QStringLiteral("page")},
                        {QStringLiteral("order"), i + 1},
                        {QStringLiteral("x"), (i % 40) * 50},
                        {QStringLiteral("y"), (i / 40) * 50 % 2000},
                        {QStringLiteral("width"), 40},
                        {QStringLiteral("height"), 40},
                        {QStringLiteral("fill"), i % 2 ? QStringLiteral("#F17D51") : QStringLiteral("#203B30")}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("document"), table},
                                     {QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1}})
        .toJson(QJsonDocument::Compact);
}

void BM_StartToFirstFrame(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("start.brevant"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(document(int(state.range(0))));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    double peakMB = 0;
    for (auto _ : state) {
        QProcess brevant;
        brevant.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        brevant.start(QStringLiteral(BREVANT_EXECUTABLE), {path, QStringLiteral("--quit-after-first-frame")});
        QByteArray out;
        while (!out.contains("first frame") && brevant.waitForReadyRead(30000))
            out += brevant.readAllStandardOutput();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The peak so far, read before the process has gone.
        QFile status(QStringLiteral("/proc/%1/status").arg(brevant.processId()));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peakMB = std::max(peakMB, line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024);
        brevant.waitForFinished(30000);
        if (!out.contains("first frame")) {
            state.SkipWithError("no first frame");
            break;
        }
    }
    state.counters["peakMB"] = peakMB;
}
BENCHMARK(BM_StartToFirstFrame)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
