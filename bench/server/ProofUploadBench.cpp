// Freezing a version's proof files on the real brevant-server on SQLite, at two sizes of
// files in all: the body parsed, each file decoded from Base64, checked, hashed and
// written in one transaction. Beside it, sha256sum over the same bytes, the floor of the
// hashing alone.
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>

namespace {

// The print and proof PDFs of `megabytes` in all, and a story PNG header.
QJsonObject files(int megabytes)
{
    const int half = megabytes * 1000 * 1000 / 2;
    const QByteArray pdf = "%PDF-1.7\n" + QByteArray(half, 'x') + "\n%%EOF\n";
    const QByteArray story("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x04\x38\0\0\x07\x80\x08\x06\0\0\0\0\0\0\0", 33);
    const auto file = [](const QByteArray& bytes, bool withPage) {
        QJsonObject object{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
        if (withPage)
            object.insert(QStringLiteral("page"), QStringLiteral("page-1"));
        return object;
    };
    return {{QStringLiteral("print"), file(pdf, true)},
            {QStringLiteral("story"), file(story, true)},
            {QStringLiteral("proof"), file(pdf, false)}};
}

// Argument: the megabytes of the files.
void BM_FreezeProofFiles(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString owner = server.signIn(QStringLiteral("Owner"));
    const QString doc = server.createDocument(owner);
    const QJsonObject payload = files(int(state.range(0)));
    for (auto _ : state) {
        // A new version each time: files are frozen once.
        const HttpReply named = server.api("POST", QStringLiteral("documents/%1/versions").arg(doc), owner,
                                           QJsonObject{{QStringLiteral("label"), QStringLiteral("V")}});
        const QString path =
            QStringLiteral("documents/%1/versions/%2").arg(doc, named.body.value(QStringLiteral("id")).toString());
        const QString digest = server.api("GET", path, owner).body.value(QStringLiteral("digest")).toString();
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("digest"), digest}, {QStringLiteral("files"), payload}})
                .toJson(QJsonDocument::Compact);
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = server.api("POST", path + QStringLiteral("/files"), owner, body);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (reply.status != 200) {
            state.SkipWithError("the files were refused");
            return;
        }
    }
}
BENCHMARK(BM_FreezeProofFiles)->Arg(10)->Arg(40)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Argument: the megabytes hashed by sha256sum, read from a file as the server reads its body.
void BM_Sha256sumFloor(benchmark::State& state)
{
    QTemporaryFile file;
    if (!file.open()) {
        state.SkipWithError("no temporary file");
        return;
    }
    file.write(QByteArray(int(state.range(0)) * 1000 * 1000, 'x'));
    file.flush();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(QStringLiteral("sha256sum"), {file.fileName()});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("sha256sum did not run");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_Sha256sumFloor)->Arg(10)->Arg(40)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
