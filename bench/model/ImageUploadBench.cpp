// Placing 12-megapixel photos in a hosted document: the main thread's share up to the
// upload task's start (reading, the decode for the size, thumbnails), then the whole
// upload through the real brevant-server on loopback, beside sha256sum of the same files
// as the floor. "main thread longest ms" is the longest time a 1 ms timer of the main
// thread waited while the upload ran.
#include "ServerProcess.h"

#include "hosted/CollaborationAPI.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "pages/PlacementFile.h"
#include "raster/PixelAssets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// The hosted document's connection as the upload sees it: hosted, with its id.
class HostedLink final : public LiveLink {
public:
    explicit HostedLink(QString doc) : m_doc(std::move(doc)) { }
    QString role() const override { return QStringLiteral("owner"); }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
    std::optional<QString> documentID() const override { return m_doc; }

private:
    QString m_doc;
};

// Uploads through the server's REST calls for the document, as the live connection makes them.
class RemoteAssets final : public AssetStore {
public:
    // Empty until Hosted has signed in and created its document. Each store call hands a copy on,
    // so an upload keeps its own connection data.
    std::optional<PixelAssets::Remote> remote;

    bool isCached(const QString& reference) const override { return PixelAssets::isCached(reference); }
    // These benchmarks only store images, so a load ends at once, inside the call, with a message
    // as its result.
    void load(const QString&, LiveLink*, std::function<void(std::optional<QString>)> done) override
    {
        done(QStringLiteral("Not used here."));
    }
    void store(const QByteArray& bytes, LiveLink*, const std::optional<QByteArray>& expected,
               std::function<void(std::optional<QString>, std::optional<QString>)> done) override
    {
        storing(bytes, remote, expected, std::move(done));
    }

private:
    // Parameters are taken by value because the coroutine runs on after store has returned.
    // References to the caller's bytes or callback could dangle after the first suspension.
    static QCoro::Task<void> storing(QByteArray bytes, std::optional<PixelAssets::Remote> remote,
                                     std::optional<QByteArray> expected,
                                     std::function<void(std::optional<QString>, std::optional<QString>)> done)
    {
        std::optional<QString> reference;
        std::optional<QString> failure;
        // Nothing awaits the task that store starts, so an exception would reach nobody. It
        // becomes text here, and done then gets either a reference or a failure, with the other
        // one empty.
        try {
            const QCoro::Task<QString> task = PixelAssets::store(std::move(bytes), std::move(remote), expected);
            reference = co_await task;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        done(reference, failure);
    }
};

// The server is declared first and so destroyed last, after the assets whose requests go to it. If
// it does not start, started stays false, doc stays empty and assets has no remote.
struct Hosted {
    ServerProcess server{{}, Database::sqlite};
    QString doc;
    RemoteAssets assets;
    bool started = false;

    // Each step needs the one before: a running server gives the token, the token creates the
    // document, and its id goes into the request paths.
    Hosted()
    {
        started = server.start();
        if (!started)
            return;
        const QString token = server.signIn(QStringLiteral("Bench"));
        doc = server.createDocument(token);
        const QString base = server.base();
        const QString id = doc;
        // The callback captures copies, since it is used long after these locals are gone. For id
        // "d1" and path "x" it requests "documents/d1/x".
        assets.remote = PixelAssets::Remote{
            doc, [base, token, id](QString path, QString method, std::optional<QJsonObject> body) {
                return CollaborationAPI::request(base, QStringLiteral("documents/") + id + QLatin1Char('/') + path,
                                                 method, token, std::move(body));
            }};
    }
};

// The server starts on the first call and is shared by the runs with 5 and 10 photos until the
// program exits.
Hosted& hosted()
{
    static Hosted instance;
    return instance;
}

// Photo-like 4000 by 3000 JPEGs, each a little different, written once.
const QStringList& photos(const QTemporaryDir& dir, int count)
{
    // The list only grows: after a run with 5 photos, a run with 10 writes just numbers 5 to 9. It
    // can therefore hold more than count paths.
    static QStringList paths;
    while (paths.size() < count) {
        const int i = int(paths.size());
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 4000, 3000);
        // The colour parts must stay within 0 to 255. For i = 9 red is 111 here and green is 125
        // below; red would pass 255 from i = 26.
        gradient.setColorAt(0, QColor(30 + i * 9, 90, 160));
        gradient.setColorAt(1, QColor(220, 170 - i * 5, 60));
        painter.fillRect(image.rect(), gradient);
        painter.setPen(QColor(250, 250, 250));
        // Thin lines add sharp edges to the smooth gradient, and the remainders keep both ends
        // inside the image. For k = 50 a line runs from (850 + i, 2650) to (1550, 550 + i).
        for (int k = 0; k < 400; ++k)
            painter.drawLine((k * 97 + i) % 4000, (k * 53) % 3000, (k * 31) % 4000, (k * 71 + i) % 3000);
        painter.end();
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        paths.append(path);
    }
    return paths;
}

// Lives until the program exits, as the paths kept by photos point into it, and then removes the
// files with itself.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Cuts the shared list to size, so that a batch of 5 still has 5 files once 10 have been written.
QStringList batch(int count) { return photos(folder(), count).mid(0, count); }

const char* const kDocument = R"({"p1": {"kind": "page", "width": 1000, "height": 800, "order": 0}})";

std::unique_ptr<EditorModel> hostedModel(const QString& doc)
{
    const QJsonObject table = QJsonDocument::fromJson(kDocument).object();
    const QByteArray file = QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("document"), table}})
                                .toJson(QJsonDocument::Compact);
    auto model = std::make_unique<EditorModel>(file);
    model->setLive(std::make_shared<HostedLink>(doc));
    model->choosePage(QStringLiteral("p1"), false);
    return model;
}

// Takes the prepared images without placing them, so the document stays as it was for the next
// iteration.
const EditorModel::PreparedImagesStep kKeep = [](EditorModel&, const QList<PreparedPlacementImage>& images) {
    benchmark::DoNotOptimize(images.size());
};

void BM_PrepareUntilUploadStarts(benchmark::State& state)
{
    const QStringList files = batch(int(state.range(0)));
    // Only an id for the link to report. This benchmark does not start the server.
    auto model = hostedModel(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    for (auto _ : state) {
        model->prepareImages(files, kKeep);
        state.PauseTiming();
        // Ends the upload just begun, outside the timing, so that the next iteration does not
        // start with one still running.
        model->cancelImageUpload();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files.size());
}
BENCHMARK(BM_PrepareUntilUploadStarts)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeUpload(benchmark::State& state)
{
    Hosted& host = hosted();
    // SkipWithError only marks the run as failed and does not leave the function, so the return is
    // needed.
    if (!host.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    EditorServices::setAssetStore(&host.assets);
    const QStringList files = batch(int(state.range(0)));
    auto model = hostedModel(host.doc);
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the local copies outside the timing; otherwise later iterations could find photos
        // there that an earlier one stored.
        QDir(PixelAssets::folder()).removeRecursively();
        state.ResumeTiming();
        // Stays 0 if the callback does not run, which the check after the loop reports as a
        // failure.
        qsizetype placed = 0;
        model->prepareImages(
            files, [&](EditorModel&, const QList<PreparedPlacementImage>& images) { placed = images.size(); });
        QEventLoop loop;
        QElapsedTimer gap;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            // The time since the last tick in milliseconds: a main thread held up for 20 ms gives
            // about 20, an idle one about 1, the interval itself.
            longest = std::max(longest, gap.nsecsElapsed() / 1e6);
            gap.restart();
            // The end of the upload is noticed at a tick, so the measured time can include about
            // one more interval.
            if (!model->imageUpload())
                loop.quit();
        });
        // Started before the timer, because the first tick already reads it. The work inside
        // prepareImages is over by now and does not count towards the longest gap.
        gap.start();
        ticks.start();
        if (model->imageUpload())
            loop.exec();
        if (placed != files.size() || model->errorMessage())
            state.SkipWithError("the upload failed");
    }
    // The model code must not go on using this benchmark's store in later benchmarks.
    EditorServices::setAssetStore(nullptr);
    QDir(PixelAssets::folder()).removeRecursively();
    // The maximum over all iterations of the run, not an average.
    state.counters["main thread longest ms"] = longest;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files.size());
}
// Wall-clock time is used because the server's work and the waiting do not show in the main
// thread's CPU time.
BENCHMARK(BM_WholeUpload)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumFloor(benchmark::State& state)
{
    const QStringList files = batch(int(state.range(0)));
    for (auto _ : state) {
        QProcess sum;
        sum.start(QStringLiteral("sha256sum"), files);
        // Also catches a sha256sum that cannot be started, since the wait then returns false. The
        // limit is one minute.
        if (!sum.waitForFinished(60000) || sum.exitCode() != 0)
            state.SkipWithError("sha256sum failed");
    }
}
BENCHMARK(BM_Sha256sumFloor)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
