// The Links panel: the list of linked layers and the refresh of its 40 rows in a layout of
// 10,000, 20,000 or 40,000 nodes after one edit (both run on every document change), beside
// the walk of the whole table a replaced document costs; "Package Document" of a
// layout whose 40 image layers refer to 20 or 40 MB of cached assets, until its file is
// written, with "main thread longest ms" the longest wait of a 1 ms main-thread timer
// meanwhile; and the document file form of the same portable table beside it.
#include "app/DocumentCopy.h"
#include "links/ResourcePanel.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"
#include "raster/RastrelExport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>

using namespace brevant;

namespace {

const QString kDocument = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kSource = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
constexpr int kLinks = 40;

QByteArray file(const QJsonObject& document)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), document}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject image(int i, const QString& src)
{
    return {{QStringLiteral("kind"), QStringLiteral("image")},
            {QStringLiteral("page"), QStringLiteral("page")},
            {QStringLiteral("x"), 10 * i},
            {QStringLiteral("y"), 10},
            {QStringLiteral("width"), 40},
            {QStringLiteral("height"), 30},
            {QStringLiteral("order"), i},
            {QStringLiteral("src"), src},
            {QStringLiteral("linkedImageID"), kSource},
            {QStringLiteral("linkedImageTitle"), QStringLiteral("Poster %1").arg(i)},
            {QStringLiteral("linkRevision"), i}};
}

// A page, `nodes` nodes on it, 40 of them linked image layers spread among the others.
QJsonObject layout(int nodes, const std::function<QString(int)>& src)
{
    QJsonObject document{{QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                              {QStringLiteral("name"), QStringLiteral("Cover")},
                                                              {QStringLiteral("width"), 420},
                                                              {QStringLiteral("height"), 594}}}};
    const int step = nodes / kLinks;
    for (int i = 0; i < nodes; ++i) {
        const QString id = QStringLiteral("n%1").arg(i, 6, 10, QLatin1Char('0'));
        if (i % step == 0 && i / step < kLinks) {
            document.insert(id, image(i / step, src(i / step)));
            continue;
        }
        document.insert(id, QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                        {QStringLiteral("page"), QStringLiteral("page")},
                                        {QStringLiteral("x"), i % 400},
                                        {QStringLiteral("y"), i / 400},
                                        {QStringLiteral("width"), 10},
                                        {QStringLiteral("height"), 10},
                                        {QStringLiteral("order"), i}});
    }
    return document;
}

QString inlinePicture(int) { return QStringLiteral("data:image/png;base64,iVBORw0KGgo="); }

// The longest wait of a 1 ms timer while `done` does not hold (at most 120 s).
double spin(const std::function<bool()>& done)
{
    QElapsedTimer gap;
    QElapsedTimer total;
    double longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    gap.start();
    total.start();
    ticks.start();
    while (!done() && total.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

// The walk of the whole table: what the list costs when the document is replaced.
void BM_ResourceKeysWalk(benchmark::State& state)
{
    const QJsonObject document = layout(int(state.range(0)), inlinePicture);
    qsizetype listed = 0;
    for (auto _ : state)
        listed = ResourcePanel::keys(document).size();
    state.counters["links"] = double(listed);
}
BENCHMARK(BM_ResourceKeysWalk)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// An open panel over a layout of `nodes` nodes, past its first list and the first engine
// state it saw (from which on it reads only the nodes each state names).
struct OpenPanel {
    EditorModel model;
    ResourcePanel panel;
    int moved = 0;
    explicit OpenPanel(int nodes) : model(file(layout(nodes, inlinePicture))), panel(&model)
    {
        model.setPageID(QStringLiteral("page"));
        panel.resize(500, 2000);
        panel.show();
        moveOther();
        QCoreApplication::processEvents();
    }
    // A change of one node that is no link, as most edits make.
    void moveOther()
    {
        model.patch({{QStringLiteral("x"), ++moved % 400}}, QStringLiteral("n000001"), QStringLiteral("Move"));
    }
};

// The list after an edit of another node.
void BM_ResourceKeys(benchmark::State& state)
{
    OpenPanel open(int(state.range(0)));
    qsizetype listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        open.moveOther();
        state.ResumeTiming();
        listed = open.panel.keys().size();
    }
    state.counters["links"] = double(listed);
}
BENCHMARK(BM_ResourceKeys)->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(50)->Unit(benchmark::kMillisecond);

// The panel's refresh after one edit: of another node, of a linked layer's title (its row
// read again), or of a node linked and unlinked in turn (a row made or removed).
void BM_ResourceRowRefresh(benchmark::State& state, int edit)
{
    OpenPanel open(int(state.range(0)));
    const QString node = QStringLiteral("n000001");
    bool linked = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (edit == 0) {
            open.moveOther();
        } else if (edit == 1) {
            open.model.patch({{QStringLiteral("linkedImageTitle"), QStringLiteral("Poster %1").arg(++open.moved)}},
                             QStringLiteral("n000000"), QStringLiteral("Rename"));
        } else {
            linked = !linked;
            open.model.patch({{QStringLiteral("linkedImageID"), linked ? kSource : QString()}}, node,
                             QStringLiteral("Link"));
        }
        state.ResumeTiming();
        open.panel.refresh();
    }
    state.counters["links"] = double(open.panel.keys().size());
}
BENCHMARK_CAPTURE(BM_ResourceRowRefresh, otherNode, 0)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResourceRowRefresh, linkedTitle, 1)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResourceRowRefresh, linkMadeOrRemoved, 2)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// 40 image layers whose pictures are cached assets of `megabytes` in all, in a layout of
// 2,000 nodes; the cache and the package folder are the run's own.
struct CachedLayout {
    QTemporaryDir home;
    QJsonObject document;
    explicit CachedLayout(int megabytes)
    {
        qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
        QDir().mkpath(home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(PixelAssets::folder());
        const qsizetype each = qsizetype(megabytes) * 1000 * 1000 / kLinks;
        QStringList references;
        for (int i = 0; i < kLinks; ++i) {
            QByteArray bytes(each, Qt::Uninitialized);
            QRandomGenerator random(quint32(i + 1));
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), each / 4);
            const QString reference =
                RastrelExport::assetPrefix + kDocument + QLatin1Char(':')
                + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
            QFile out(*PixelAssets::file(reference));
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            references.append(reference);
        }
        document = layout(2000, [&](int i) { return references[i]; });
    }
    ~CachedLayout() { QDir(PixelAssets::folder()).removeRecursively(); }
};

void BM_PackageDocument(benchmark::State& state)
{
    CachedLayout cached(int(state.range(0)));
    EditorModel model(file(cached.document));
    model.setPageID(QStringLiteral("page"));
    double longest = 0;
    qint64 size = 0;
    for (auto _ : state) {
        ResourcePanel panel(&model);
        panel.packageDocument();
        longest = std::max(longest, spin([&] { return !panel.busy(); }));
        if (!panel.error().isEmpty() || !panel.package()) {
            const QByteArray why = panel.error().toUtf8();
            state.SkipWithError(why.constData());
            return;
        }
        size = QFileInfo(*panel.package()).size();
    }
    state.counters["main thread longest ms"] = longest;
    state.counters["package MB"] = double(size) / 1e6;
}
BENCHMARK(BM_PackageDocument)->Arg(20)->Arg(40)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocumentCopyFileBytes(benchmark::State& state)
{
    CachedLayout cached(int(state.range(0)));
    QJsonObject portable;
    bool done = false;
    auto making = [](QJsonObject document, QJsonObject& out, bool& finished) -> QCoro::Task<void> {
        const QCoro::Task<QJsonObject> inlining = RastrelExport::portable(std::move(document), nullptr);
        out = co_await inlining;
        finished = true;
    };
    auto running = making(cached.document, portable, done);
    spin([&] { return done; });
    qsizetype size = 0;
    for (auto _ : state)
        size = DocumentCopy::fileBytes(portable).size();
    state.counters["file MB"] = double(size) / 1e6;
}
BENCHMARK(BM_DocumentCopyFileBytes)->Arg(20)->Arg(40)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
