// Brand libraries: the engine's import of a library page's styles and components into a
// document, and of a page as a template; and the copy of a library's cached images under the
// open document on the real brevant-server on loopback, beside the same bytes uploaded by
// curl one request each. Two sizes each; the work grows with the styles, layers and nodes
// walked, and with the bytes sent.
#include "MemoryStore.h"
#include "ServerProcess.h"

#include "collaboration/BrandLibrary.h"
#include "core/CoreBridge.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <memory>

using namespace brevant;

namespace {

// The ids are constants, so import options and asset references are the same from run to run and
// every benchmark here speaks of the same library.
const QString kLibrary = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const QString kRevision = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Runs a coroutine to its end from ordinary code by turning the event loop. The result is empty
// both when the task throws and when the wait times out; the caller cannot tell the two apart,
// only that there is no value.
template <typename T> std::optional<T> finish(QCoro::Task<T>&& task)
{
    bool done = false;
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> inner, bool& finished, std::optional<T>& out) -> QCoro::Task<void> {
        // The exception is caught so that the flag below is still set. If it left the coroutine
        // here, `finished` would stay false and the caller would wait out the full timeout.
        try {
            out = co_await inner;
        } catch (...) {
        }
        finished = true;
    };
    // The task is moved into the runner's parameter, so the coroutine owns it, and the runner is
    // held in a variable while the loop turns. The flag and the result are locals here that it
    // writes through references.
    auto running = runner(std::move(task), done, result);
    if (!spinUntil([&] { return done; }))
        return std::nullopt;
    return result;
}

// The number is padded to five digits, so id("s", 7) is "s00007". QJsonObject keeps its keys
// sorted, and with the padding that order is also the order of the numbers up to 99999.
QString id(const char* stem, int i)
{
    return QString::fromLatin1(stem) + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
}

// One engine serves all benchmarks and is made at the first call, so its start is paid once and
// not in each of them. It is deliberately reached through a pointer that is not deleted, which
// means no teardown at exit.
CoreBridge& engine()
{
    static CoreBridge* made = new CoreBridge(std::nullopt, QStringLiteral("BENCH"));
    return *made;
}

// A library page whose `styles` text layers each use their own paragraph style (every fourth
// based on the one before), with `components` mains of three layers each.
QJsonObject library(int styles, int components, int extraLayers = 0)
{
    QJsonObject nodes{{QStringLiteral("lp"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("width"), 600},
                                                         {QStringLiteral("height"), 800}}}};
    for (int i = 0; i < styles; ++i) {
        QJsonObject style{{QStringLiteral("kind"), QStringLiteral("style")},
                          {QStringLiteral("styleKind"), QStringLiteral("paragraph")},
                          {QStringLiteral("name"), QStringLiteral("Style %1").arg(i)},
                          {QStringLiteral("styleValues"), QStringLiteral("{\"size\":%1}").arg(10 + i % 30)}};
        // Styles come in chains of four: s00000 has no parent, s00001 follows it, s00002 follows
        // s00001, s00003 follows s00002, and s00004 starts anew. Three styles in four thus bring a
        // parent that the import has to take along, at most three steps deep.
        if (i % 4)
            style.insert(QStringLiteral("parentStyle"), id("s", i - 1));
        nodes.insert(id("s", i), style);
        // Each text layer uses the style of the same number and carries that style's size, from 10
        // to 39, so layer and style agree.
        nodes.insert(id("t", i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                             {QStringLiteral("page"), QStringLiteral("lp")},
                                             {QStringLiteral("text"), QStringLiteral("Text")},
                                             {QStringLiteral("size"), 10 + i % 30},
                                             {QStringLiteral("paragraphStyle"), id("s", i)}});
    }
    // A main is a frame on the page, and its three rectangles name it as parentFrame. Their ids
    // extend the main's, as m00002-0 to m00002-2.
    for (int c = 0; c < components; ++c) {
        nodes.insert(id("m", c), QJsonObject{{QStringLiteral("kind"), QStringLiteral("group")},
                                             {QStringLiteral("page"), QStringLiteral("lp")},
                                             {QStringLiteral("isFrame"), true},
                                             {QStringLiteral("isGroup"), true},
                                             {QStringLiteral("componentRole"), QStringLiteral("main")}});
        // The three layers share a fill that carries the component's number: c = 7 gives #100007.
        // Components therefore differ in content from one another up to 10000 of them.
        for (int k = 0; k < 3; ++k)
            nodes.insert(
                id("m", c) + QStringLiteral("-%1").arg(k),
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                            {QStringLiteral("page"), QStringLiteral("lp")},
                            {QStringLiteral("parentFrame"), id("m", c)},
                            {QStringLiteral("x"), k * 10},
                            {QStringLiteral("fill"), QStringLiteral("#10%1").arg(c % 10000, 4, 10, QLatin1Char('0'))}});
    }
    // Plain layers form groups of five: a number divisible by 5 stands directly on the page with
    // an empty parent, and the next four sit inside it, so x00006 to x00009 have x00005 as parent.
    // This gives the walk some nesting and not just a flat list.
    for (int i = 0; i < extraLayers; ++i)
        nodes.insert(id("x", i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                             {QStringLiteral("page"), QStringLiteral("lp")},
                                             {QStringLiteral("parentFrame"), i % 5 ? id("x", i - i % 5) : QString()},
                                             {QStringLiteral("x"), i},
                                             {QStringLiteral("fill"), QStringLiteral("#336699")}});
    return nodes;
}

// A document of `nodes` nodes: half the library's style names present with users that follow
// them, and the rest plain layers.
QJsonObject document(int nodes, int styles)
{
    QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("width"), 500},
                                                         {QStringLiteral("height"), 700}}}};
    // The count starts at 1 for the page. With 75 styles and 1250 nodes, 37 pairs of style and
    // text bring it to 75, and 1175 plain rectangles fill the rest to exactly 1250.
    int made = 1;
    // The local styles take the even names, Style 0, Style 2 and so on, which also exist in the
    // library. Their size of 99 is outside the library's 10 to 39, so a style matched by name
    // always differs in value and its text layer has something to follow.
    for (int i = 0; i < styles / 2; ++i, made += 2) {
        table.insert(id("o", i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("style")},
                                             {QStringLiteral("styleKind"), QStringLiteral("paragraph")},
                                             {QStringLiteral("name"), QStringLiteral("Style %1").arg(i * 2)},
                                             {QStringLiteral("styleValues"), QStringLiteral("{\"size\":99}")}});
        table.insert(id("u", i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                             {QStringLiteral("page"), QStringLiteral("p1")},
                                             {QStringLiteral("size"), 99},
                                             {QStringLiteral("paragraphStyle"), id("o", i)}});
    }
    // The loop goes on from the nodes already made. If the pairs alone reach the wanted number, it
    // adds none.
    for (int i = 0; made < nodes; ++i, ++made)
        table.insert(id("r", i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                             {QStringLiteral("page"), QStringLiteral("p1")},
                                             {QStringLiteral("x"), i % 500},
                                             {QStringLiteral("fill"), QStringLiteral("#112233")}});
    return table;
}

// The page is always "lp", the one library() makes. Only a template import carries the id of a new
// page; without one the options ask for the styles and components alone.
QJsonObject options(const QJsonObject& source, bool asTemplate)
{
    return collaboration::brand::importOptions(source, kLibrary, kRevision, QStringLiteral("lp"),
                                               asTemplate ? std::optional(QStringLiteral("NEW-PAGE")) : std::nullopt);
}

// Arguments: library styles, library components, document nodes.
void BM_BrandUpdate(benchmark::State& state)
{
    const QJsonObject source = library(int(state.range(0)), int(state.range(1)));
    // The document gets the same number of styles as the library, which is what makes half of the
    // names meet.
    const QJsonObject current = document(int(state.range(2)), int(state.range(0)));
    const QJsonObject request = options(source, false);
    try {
        // A first import outside the loop proves that the tables really lead to changes. An empty
        // answer would otherwise be timed as a very fast import.
        if (engine().publication(QStringLiteral("production"), current, request).isEmpty()) {
            state.SkipWithError("nothing imported");
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(engine().publication(QStringLiteral("production"), current, request));
    } catch (const std::exception& error) {
        // The engine reports failures by exceptions. One that escaped would end the whole program,
        // so it becomes the error of this benchmark and the others still run.
        state.SkipWithError(error.what());
    }
}
// The second set is about four times the first in all three numbers, so time that grows in step
// with the input shows as a factor of about four.
BENCHMARK(BM_BrandUpdate)->Args({75, 12, 1250})->Args({300, 50, 5000})->Unit(benchmark::kMillisecond);

// The same tables asked about a library page with nothing on it: what is left is handing both
// tables to the engine and the walks that find nothing.
void BM_BrandHandoff(benchmark::State& state)
{
    QJsonObject source = library(int(state.range(0)), int(state.range(1)));
    // The added page has no layers, while the library's full page stays in the table. The engine
    // is handed the same amount of data as in BM_BrandUpdate at the same arguments, so the
    // difference between the two is the cost of the import itself.
    source.insert(QStringLiteral("empty"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}});
    const QJsonObject current = document(int(state.range(2)), int(state.range(0)));
    // The options are built directly because the helper above is fixed to the page "lp".
    const QJsonObject request =
        collaboration::brand::importOptions(source, kLibrary, kRevision, QStringLiteral("empty"), std::nullopt);
    try {
        for (auto _ : state)
            benchmark::DoNotOptimize(engine().publication(QStringLiteral("production"), current, request));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_BrandHandoff)->Args({75, 12, 1250})->Args({300, 50, 5000})->Unit(benchmark::kMillisecond);

// Argument: the layers of the template page (a tenth of them styled), into a 5,000-node document.
void BM_BrandTemplate(benchmark::State& state)
{
    const int layers = int(state.range(0));
    // A tenth of the layers are text with a style each and the rest are plain: 100 layers mean 10
    // styled and 90 plain, 400 mean 40 and 360. There are no components, so the layers of the page
    // are all there is to bring in.
    const QJsonObject source = library(layers / 10, 0, layers - layers / 10);
    const QJsonObject current = document(5000, layers / 10);
    const QJsonObject request = options(source, true);
    try {
        // A template must bring at least one entry for each layer. A smaller answer means that
        // part of the page was left behind, and its time would not stand for the stated size.
        if (engine().publication(QStringLiteral("production"), current, request).size() < layers) {
            state.SkipWithError("the page did not arrive");
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(engine().publication(QStringLiteral("production"), current, request));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_BrandTemplate)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// One server for the program and an owner's open document on a live connection.
struct Hosted {
    ServerProcess server{{}, Database::sqlite};
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QString token;
    QString doc;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    bool started = false;

    // Both upload benchmarks call this, and the static makes the first call do the setup for all.
    // A failed start still returns an object, with `started` false, so callers have to check that
    // before they use the document or the connection. The object is not deleted and lives until
    // the program ends.
    static Hosted& shared()
    {
        static Hosted* hosted = [] {
            auto* made = new Hosted;
            made->started = made->server.start();
            if (!made->started)
                return made;
            // The store is put in use and given the token before the connection is made, since the
            // connection is the part that needs the owner's sign-in.
            CollaborationKeys::useStore(made->store);
            made->token = made->server.signIn(QStringLiteral("Bench"));
            made->store->items[made->server.base() + QStringLiteral("session")] = made->token.toUtf8();
            made->doc = made->server.createDocument(made->token);
            made->model = std::make_unique<EditorModel>(DocumentSession::defaultData());
            made->live = LiveConnection::forDocument(made->model.get(),
                                                     SharedLaunch::make(made->server.base(), made->doc, made->doc),
                                                     std::nullopt, made->server.userId(made->token));
            // The connection can be null, so `started` is set from it before anything is called on
            // it. The model is then given the connection, the connection started, and the event
            // loop turned until it is ready; `started` stays true only if that succeeds.
            made->started = made->live != nullptr;
            if (made->started) {
                made->model->setLive(made->live);
                made->live->start();
                made->started = spinUntil([&] { return made->live->ready(); });
            }
            return made;
        }();
        return *hosted;
    }
};

QList<QByteArray> images(int count)
{
    QList<QByteArray> list;
    for (int i = 0; i < count; ++i) {
        // The bytes are left uninitialised because the generator overwrites them all: 1048576
        // bytes are 262144 numbers of four bytes each.
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        // The seed is the image's number plus one, so the same images come out in every run while
        // no two in a list share a seed. Random bytes also do not compress, which keeps the sent
        // size close to the stated one.
        QRandomGenerator generator(quint32(i + 1));
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        list.append(bytes);
    }
    return list;
}

// The reference is built from the content: the library's id and the SHA-256 of the bytes in 64 hex
// digits. Equal bytes give an equal reference, so it serves as the key of the cache and as the src
// of the image node alike.
QString reference(const QByteArray& bytes)
{
    return QStringLiteral("brevant-asset:") + kLibrary + QLatin1Char(':')
           + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Argument: the cached 1 MB images of the page, copied under the open document.
void BM_CopyImages(benchmark::State& state)
{
    Hosted& hosted = Hosted::shared();
    if (!hosted.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QList<QByteArray> bytes = images(int(state.range(0)));
    QJsonObject table{{QStringLiteral("lp"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")}}}};
    QHash<QString, QByteArray> cache;
    // Cache entry and image node are made from the same reference, so every src the copy meets is
    // found in the cache.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        cache.insert(reference(bytes[i]), bytes[i]);
        table.insert(id("i", int(i)), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                  {QStringLiteral("page"), QStringLiteral("lp")},
                                                  {QStringLiteral("src"), reference(bytes[i])}});
    }
    // As hydration left them: in memory here, so that the copy alone is measured.
    const collaboration::brand::Read read = [cache](QString ref) -> QCoro::Task<QByteArray> {
        // A reference that is not in the cache yields empty bytes, not an exception. The cache is
        // captured by copy and so belongs to the function object.
        co_return cache.value(ref);
    };
    // The remote is taken from the open document's connection, which is how the copied images end
    // up under that document and not under the library. The write function keeps its own copy of
    // it.
    const std::optional<PixelAssets::Remote> remote = PixelAssets::remote(hosted.live.get());
    const collaboration::brand::Write write = [remote](QList<QByteArray> items) {
        return PixelAssets::storeBatch(std::move(items), remote);
    };
    // The list of nodes to copy for is worked out once before the loop, so the walk over the table
    // is not timed.
    const QStringList ids = collaboration::brand::importedNodes(table, QStringLiteral("lp"), true);
    for (auto _ : state) {
        // An empty result covers both an exception and a timeout of the copy; either ends the
        // benchmark with an error instead of a time.
        const std::optional<QJsonObject> copied =
            finish(collaboration::brand::withImagesCopied(table, ids, read, write));
        if (!copied) {
            state.SkipWithError("the copy failed");
            return;
        }
    }
    // The rate counts the images' raw bytes: 3 iterations of 10 images are 31457280 bytes.
    state.SetBytesProcessed(state.iterations() * bytes.size() * (1 << 20));
    // The local asset folder is removed once the timing is over, so the images do not stay on the
    // disk.
    QDir(PixelAssets::folder()).removeRecursively();
}
// Real time is used because most of the wait is for the server, another process, whose work does
// not show in this program's CPU time. Three iterations keep the amount sent small.
BENCHMARK(BM_CopyImages)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer: the same images uploaded by curl, one request each.
void BM_CurlUploads(benchmark::State& state)
{
    Hosted& hosted = Hosted::shared();
    if (!hosted.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    const QList<QByteArray> bytes = images(int(state.range(0)));
    // The directory and the bodies in it are deleted when the function returns, so it must stay in
    // scope for as long as curl reads from it.
    QTemporaryDir folder;
    QStringList bodies;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The file object ends with each turn of this loop, which flushes and closes the body
        // before curl opens it.
        QFile file(folder.filePath(QStringLiteral("body-%1.json").arg(i)));
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no body file");
            return;
        }
        // The bodies are encoded and written ahead of the timing. Base64 needs no escaping inside
        // a JSON string, but it makes each body a third larger than the image: 1048576 bytes
        // become 1398104 characters.
        file.write("{\"data\":\"" + bytes[i].toBase64() + "\"}");
        bodies.append(file.fileName());
    }
    const QString url = hosted.server.base() + QStringLiteral("api/documents/%1/assets").arg(hosted.doc);
    for (auto _ : state) {
        for (const QString& body : std::as_const(bodies)) {
            QProcess curl;
            // With -f curl exits with an error when the server answers with an HTTP failure, which
            // the check below relies on. The empty Expect header stops curl from waiting for a 100
            // Continue before it sends a large body, and --data-binary sends the file unchanged. A
            // new process for each image means that starting curl and connecting are part of the
            // time.
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
                        QStringLiteral("Authorization: Bearer ") + hosted.token, QStringLiteral("-H"),
                        QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
                        QStringLiteral("Expect:"), QStringLiteral("--data-binary"), QLatin1Char('@') + body, url});
            if (!curl.waitForFinished(60000) || curl.exitCode() != 0) {
                state.SkipWithError("curl failed");
                return;
            }
        }
    }
    // The raw image bytes are counted here too, not the longer base64 bodies, so the rate can be
    // set directly beside that of BM_CopyImages.
    state.SetBytesProcessed(state.iterations() * bytes.size() * (1 << 20));
}
BENCHMARK(BM_CurlUploads)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
