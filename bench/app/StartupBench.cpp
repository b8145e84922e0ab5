// From process start to the first painted editor window (offscreen): the brevant
// executable opens a document of the given number of nodes and reports its first canvas
// frame; the time runs until that report arrives. Counter: the process's peak resident
// memory by then, in MB. Beside it, Inkscape opens the same artwork as SVG and draws it
// to a PNG file (its way of opening and drawing without a window), with its peak memory.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QStandardPaths>

#include <algorithm>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Passed to posix_spawn below, so Inkscape inherits this process's environment unchanged, while
// brevant gets an edited copy through QProcessEnvironment.
extern char** environ;

namespace {

// One page and shapes in a loose grid across it.
QByteArray document(int nodes)
{
    // These two entries count towards the requested number: 1000 nodes means the project, the page
    // and 998 shapes, n0 to n997.
    QJsonObject table{{QStringLiteral("project"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Start")}}},
                      {QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 2000},
                                                           {QStringLiteral("height"), 2000},
                                                           {QStringLiteral("order"), 0}}}};
    // The loop ends on the table's size, which grows by one each pass because every key is new.
    // Shape 41 lands at x 50, y 50. Rows wrap after 40, so shape 1600 is back at 0, 0 and larger
    // documents stack shapes on the same places. The order starts at 1 because the page has 0.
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

// The document is written once. Each iteration then launches a fresh process on it and sets its
// own time, so preparing the file is never counted.
void BM_StartToFirstFrame(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("start.brevant"));
    {
        // The inner scope destroys the QFile, which flushes and closes it before a process opens
        // the path.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(document(int(state.range(0))));
    }
    // No display is needed, and the configuration folder lies inside the temporary one, so the
    // user's own is not used. All iterations of a run share it.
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
        // Output may come in pieces, so the phrase is searched for in all text gathered so far.
        // The wait returns false when the process ends or 30 seconds pass without new output; the
        // limit applies to each wait, not to the sum.
        while (!out.contains("first frame") && brevant.waitForReadyRead(30000))
            out += brevant.readAllStandardOutput();
        // Taken before the status file is read and the process ends, so neither adds to the time.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The peak so far, read before the process has gone.
        QFile status(QStringLiteral("/proc/%1/status").arg(brevant.processId()));
        // The line gives kilobytes after a label of six characters: 204800 kB becomes 200 MB. If
        // the file cannot be opened, the peak keeps its earlier value.
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peakMB = std::max(peakMB, line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024);
        brevant.waitForFinished(30000);
        // SkipWithError marks the run as failed but does not leave a range-for loop, hence the
        // break.
        if (!out.contains("first frame")) {
            state.SkipWithError("no first frame");
            break;
        }
    }
    // The highest peak over the iterations, not their mean.
    state.counters["peakMB"] = peakMB;
}
// The same shapes as SVG: rectangles and circles of the same places, sizes and fills.
QByteArray svg(int nodes)
{
    QByteArray out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">"
                     "<rect width=\"2000\" height=\"2000\" fill=\"#FFFFFF\"/>";
    // Two fewer than the given number, because document() spends two of its entries on the project
    // and the page. The place, fill and shape formulas must stay equal to those in document(), or
    // the two benchmarks draw different artwork.
    for (int i = 0; i + 2 < nodes; ++i) {
        const int x = (i % 40) * 50, y = (i / 40) * 50 % 2000;
        const char* fill = i % 2 ? "#F17D51" : "#203B30";
        // A circle is placed by its centre, so half of the 40 unit size is added: shape 3 has x
        // 150 and cx 170.
        if (i % 3 == 0)
            out += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"20\" fill=\"%3\"/>")
                       .arg(x + 20)
                       .arg(y + 20)
                       .arg(QLatin1StringView(fill))
                       .toUtf8();
        else
            out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"40\" height=\"40\" fill=\"%3\"/>")
                       .arg(x)
                       .arg(y)
                       .arg(QLatin1StringView(fill))
                       .toUtf8();
    }
    return out + "</svg>";
}

// The child is started and reaped by hand because wait4 returns the resource usage of exactly that
// process, including its peak memory.
void BM_InkscapeOpensTheSameArtwork(benchmark::State& state)
{
    const QString inkscape = QStandardPaths::findExecutable(QStringLiteral("inkscape"));
    if (inkscape.isEmpty()) {
        state.SkipWithError("inkscape is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("start.svg"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(svg(int(state.range(0))));
    }
    // These byte arrays must outlive the loop's argument list, which holds bare pointers into
    // them.
    const QByteArray program = inkscape.toLocal8Bit();
    const QByteArray input = path.toLocal8Bit();
    const QByteArray output = "--export-filename=" + folder.filePath(QStringLiteral("start.png")).toLocal8Bit();
    double peakMB = 0;
    for (auto _ : state) {
        // The list starts with the program's own name and must end in a null pointer. The casts
        // only satisfy the char* signature; posix_spawn does not change the strings.
        std::vector<char*> arguments{const_cast<char*>(program.constData()), const_cast<char*>("--export-type=png"),
                                     const_cast<char*>(output.constData()), const_cast<char*>(input.constData()),
                                     nullptr};
        QElapsedTimer clock;
        clock.start();
        pid_t child = 0;
        // It returns an error number directly, and takes a path without searching PATH, which is
        // why findExecutable came first. On failure there is no child to wait for.
        if (posix_spawn(&child, program.constData(), nullptr, nullptr, arguments.data(), environ) != 0) {
            state.SkipWithError("inkscape did not start");
            break;
        }
        int status = 0;
        rusage usage{};
        // Blocks until the child has exited, so this time includes its shutdown, whereas brevant's
        // stops at the first frame.
        wait4(child, &status, 0, &usage);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Linux reports ru_maxrss in kilobytes.
        peakMB = std::max(peakMB, double(usage.ru_maxrss) / 1024);
        // The exit code has meaning only after a normal exit, so WIFEXITED is tested first; death
        // by a signal counts as a failure too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("inkscape failed");
            break;
        }
    }
    state.counters["peakMB"] = peakMB;
}
// The sizes equal the two largest of BM_StartToFirstFrame, so those rows can be compared.
BENCHMARK(BM_InkscapeOpensTheSameArtwork)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_StartToFirstFrame)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
