// Frozen proofs: the proof files built from a saved table (an A4 print page with bleed, a
// story page and a PDF of every page) at two page counts, and one frozen file downloaded
// from the real brevant-server on loopback and checked against its hash, at two sizes.
// The files grow with the pages, the check with the bytes.
#include "ServerProcess.h"

#include "collaboration/ProofDelivery.h"
#include "hosted/CollaborationAPI.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <benchmark/benchmark.h>

#include <functional>

using namespace brevant;
using namespace brevant::collaboration;

namespace {

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Runs the request to its end: its reply, or none when it failed.
template <typename T> std::optional<T> finish(QCoro::Task<T>&& task)
{
    bool done = false;
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> inner, bool& finished, std::optional<T>& out) -> QCoro::Task<void> {
        try {
            out = co_await inner;
        } catch (...) {
        }
        finished = true;
    };
    auto running = runner(std::move(task), done, result);
    spinUntil([&] { return done; });
    return result;
}

QJsonObject page(double width, double height, double bleed, int order)
{
    return {{QStringLiteral("kind"), QStringLiteral("page")},
            {QStringLiteral("name"), QStringLiteral("Page %1").arg(order + 1)},
            {QStringLiteral("width"), width},
            {QStringLiteral("height"), height},
            {QStringLiteral("bleed"), bleed},
            {QStringLiteral("fill"), QStringLiteral("#FFFFFF")},
            {QStringLiteral("order"), order}};
}

// An A4 print page with bleed, a story page and further A4 pages to `pages` in all, each
// with a few boxes.
QJsonObject table(int pages)
{
    QJsonObject result;
    for (int i = 0; i < pages; ++i) {
        const QString id = QStringLiteral("page-%1").arg(i);
        result.insert(id, i == 1 ? page(1080, 1920, 0, i) : page(595.28, 841.89, 9, i));
        for (int j = 0; j < 6; ++j) {
            result.insert(QStringLiteral("box-%1-%2").arg(i).arg(j),
                          QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                      {QStringLiteral("page"), id},
                                      {QStringLiteral("x"), 40 + j * 60},
                                      {QStringLiteral("y"), 40 + j * 90},
                                      {QStringLiteral("width"), 200},
                                      {QStringLiteral("height"), 120},
                                      {QStringLiteral("fill"), QStringLiteral("#336699")}});
        }
    }
    return result;
}

// Argument: the pages of the proof PDF. The whole of freezeFiles' work on its worker.
void BM_FreezePayload(benchmark::State& state)
{
    PageRenderer::setDefaultServices(rendererServices());
    const QJsonObject nodes = table(int(state.range(0)));
    for (auto _ : state) {
        const QJsonObject payload = proofs::freezePayload(nodes, QStringLiteral("page-0"), QStringLiteral("page-1"));
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_FreezePayload)->Arg(6)->Arg(12)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the print file's megabytes; GET of the file from the server and its check.
void BM_DownloadAndVerify(benchmark::State& state)
{
    ServerProcess server({}, Database::sqlite);
    if (!server.start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QString owner = server.signIn(QStringLiteral("Owner"));
    QJsonObject nodes = ServerProcess::onePageTable();
    const QString doc = server.createDocument(owner, nodes);
    const HttpReply named = server.api("POST", QStringLiteral("documents/%1/versions").arg(doc), owner,
                                       QJsonObject{{QStringLiteral("label"), QStringLiteral("Big")}});
    const QString version = named.body.value(QStringLiteral("id")).toString();
    const QString path = QStringLiteral("documents/%1/versions/%2").arg(doc, version);
    const QString digest = server.api("GET", path, owner).body.value(QStringLiteral("digest")).toString();
    QByteArray print = "%PDF-1.7\n" + QByteArray(int(state.range(0)) * 1000 * 1000, 'x') + "\n%%EOF\n";
    QByteArray story("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x04\x38\0\0\x07\x80\x08\x06\0\0\0\0\0\0\0", 33);
    const auto file = [](const QByteArray& bytes, bool withPage) {
        QJsonObject object{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
        if (withPage)
            object.insert(QStringLiteral("page"), QStringLiteral("page-1"));
        return object;
    };
    const HttpReply frozen = server.api(
        "POST", path + QStringLiteral("/files"), owner,
        QJsonObject{{QStringLiteral("digest"), digest},
                    {QStringLiteral("files"), QJsonObject{{QStringLiteral("print"), file(print, true)},
                                                          {QStringLiteral("story"), file(story, true)},
                                                          {QStringLiteral("proof"), file("%PDF-1.7\n%%EOF", false)}}}});
    if (frozen.status != 200) {
        state.SkipWithError("the files were not frozen");
        return;
    }
    const QJsonObject entry =
        server.api("GET", path, owner).body.value(QStringLiteral("manifest")).toArray().first().toObject();
    for (auto _ : state) {
        // As the delivery area downloads: "data" read from the reply's bytes.
        const std::optional<CollaborationAPI::TextReply> reply =
            finish(CollaborationAPI::requestText(server.base(), path + QStringLiteral("/files/print"),
                                                 QStringLiteral("GET"), owner, std::nullopt, QStringLiteral("data")));
        if (!reply) {
            state.SkipWithError("the download failed");
            return;
        }
        const ProofDownload download = proofs::verifiedDownload(*reply, entry);
        benchmark::DoNotOptimize(download.data.size());
    }
}
BENCHMARK(BM_DownloadAndVerify)->Arg(10)->Arg(40)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
