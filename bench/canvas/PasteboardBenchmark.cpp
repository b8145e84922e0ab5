// Twenty pages of `nodes` shapes each, all of them on screen as tiles. One edit of a layer
// on another page than the current one: the time from the edit (the engine's command
// included) to the frame presented with that page's new picture. Counters: tile renders
// and still renders of the current page per edit (one and none: the other pages keep
// their pictures), the tiles held and the bytes of their pictures.
#include "canvas/CanvasView.h"
#include "render/NativeRenderer.h"
#include "text/RendererServices.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace brevant;

namespace {

// Must stay above 7, because the edit below is made on "page7".
constexpr int kPages = 20;

// A node's id is built from its page and index: "n7_5" is shape 5 of page7, a rectangle at x =
// 185, y = 265. With 500 nodes a page the table holds 10,000 shapes.
QByteArray pasteboardDocument(int nodes)
{
    QJsonObject table;
    for (int p = 0; p < kPages; ++p) {
        const QString page = QStringLiteral("page%1").arg(p);
        table.insert(page, QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                       {QStringLiteral("name"), QStringLiteral("Page %1").arg(p + 1)},
                                       {QStringLiteral("width"), 595},
                                       {QStringLiteral("height"), 842},
                                       {QStringLiteral("order"), p}});
        for (int i = 0; i < nodes; ++i)
            table.insert(QStringLiteral("n%1_%2").arg(p).arg(i),
                         QJsonObject{{QStringLiteral("kind"), i % 3 == 0 ? QStringLiteral("ellipse") : QStringLiteral("rect")},
                                     {QStringLiteral("page"), page},
                                     {QStringLiteral("x"), (i * 37) % 560}, {QStringLiteral("y"), (i * 53) % 800},
                                     {QStringLiteral("width"), 30}, {QStringLiteral("height"), 20},
                                     {QStringLiteral("fill"), i % 2 ? QStringLiteral("#203B30") : QStringLiteral("#D2691E")},
                                     {QStringLiteral("order"), i + 1}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Handles events until the condition holds, since finished renders are picked up through the event
// loop. The condition is tested first, so one that already holds returns true without handling an
// event. After 120 seconds it gives up and returns false.
bool settle(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The view keeps a pointer to the model, so the model is declared first: it is then destroyed last
// and outlives the view.
struct Pasteboard {
    EditorModel model;
    CanvasView view;
    QImage screen{1600, 900, QImage::Format_ARGB32_Premultiplied};

    explicit Pasteboard(int nodes)
        : model(pasteboardDocument(nodes))
    {
        NativeRenderer::setDefaultServices(rendererServices());
        view.resize(1600, 900);
        model.choosePage(QStringLiteral("page0"), false);
        view.setModel(&model);
        view.synchronise();
        // Brings all the pages into view, so that each is shown as a tile. The wait that follows
        // lets the zoom come to rest, so that the first frame is made at the final scale.
        view.fitAllPages();
        settle([&] { return !view.navigating(); });
        // The first frame starts the renders, the wait lets them finish, and the second frame
        // shows their pictures.
        present();
        settle([&] { return idle(); });
        present();
    }
    // True once neither a tile nor the current page has a render running or waiting. Tiles without
    // a renderer of their own are passed over.
    bool idle()
    {
        for (const QString& key : view.pasteboard().keys()) {
            const PasteboardLayers::Tile* tile = view.pasteboard().find(key);
            if (tile->gpu && (tile->gpu->busy() || tile->gpu->hasPending()))
                return false;
        }
        return !view.interaction().busy() && !view.interaction().hasPending();
    }
    void present()
    {
        view.scheduleFrame();
        view.presentViewport();
        view.render(&screen);
    }
    // One edit on page 7, shown on screen with that tile's new picture.
    void editAndShow(int step)
    {
        const PasteboardLayers::Tile* tile = view.pasteboard().find(QStringLiteral("page7"));
        // The key of the picture before the edit. A QImage with new contents has another key,
        // which is how the wait below tells the new picture from the old one.
        const qint64 before = tile && tile->gpu ? tile->gpu->image().cacheKey() : 0;
        // The x runs from 100 to 149 and differs from the previous edit's, so each edit really
        // changes the page. The first one moves the shape from its initial 185 to 100.
        model.patch(QJsonObject{{QStringLiteral("x"), 100 + step % 50}}, QStringLiteral("n7_5"), QStringLiteral("Move"));
        view.synchronise();
        present();
        // Being idle is not enough, as it could also hold before the new render has begun; the
        // changed key proves that the picture was replaced.
        settle([&] { return idle() && tile->gpu->image().cacheKey() != before; });
        present();
    }
};

void BM_PasteboardEditToFrame(benchmark::State& state)
{
    Pasteboard board(int(state.range(0)));
    // One edit goes untimed first, and the render counts are read after it, so the counters cover
    // the timed edits only.
    board.editAndShow(0);
    const int tileRenders = board.view.pasteboard().submissions();
    const int stillRenders = board.view.stillFramesSubmitted();
    int step = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        board.editAndShow(step++);
        // The whole of editAndShow() is timed by the wall clock, including the waiting for the
        // render, and handed over as manual time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The step starts at 1 and grows by one per edit, so 10 timed edits leave it at 11 and the
    // counts are divided by 10.
    const double edits = double(step - 1);
    state.counters["tileRendersPerEdit"] = (board.view.pasteboard().submissions() - tileRenders) / edits;
    state.counters["currentPageRendersPerEdit"] = (board.view.stillFramesSubmitted() - stillRenders) / edits;
    state.counters["tiles"] = double(board.view.pasteboard().keys().size());
    state.counters["tilePictureMB"] = double(board.view.pasteboard().pictureBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PasteboardEditToFrame)->Arg(250)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
