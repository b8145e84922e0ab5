// The painting on the canvas: one 1,920 × 1,080 canvas frame over a 16,384 × 16,384 painting
// turned 30°, at zoom 0.1 and 2, with four changed tiles presented each frame, beside the same
// frame without a session (the floor); a placement that changes nothing; and the selection
// outline of a flood selection of 25,000 and 100,000 spans, drawn anew and unchanged.
#include "model/EditorModel.h"
#include "raster/PaintSelection.h"
#include "raster/RastrelOverlay.h"
#include "raster/RastrelSession.h"
#include "raster/WorkChain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSide = 16384;
constexpr int kTile = TileBuffer::side;

QByteArray document()
{
    const auto node = [](std::initializer_list<std::pair<const char*, QJsonValue>> values) {
        QJsonObject object;
        for (const auto& [key, value] : values)
            object.insert(QLatin1StringView(key), value);
        return object;
    };
    const QJsonObject table{
        {QStringLiteral("p1"), node({{"kind", u"page"_s}, {"width", 20000}, {"height", 20000}, {"order", 0}})},
        {QStringLiteral("img"), node({{"kind", u"image"_s},
                                      {"page", u"p1"_s},
                                      {"x", 0},
                                      {"y", 0},
                                      {"width", kSide},
                                      {"height", kSide},
                                      {"rotation", 30}})}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void settle(RastrelSession& session)
{
    const std::shared_ptr<WorkItem> tail = session.inputTail();
    QDeadlineTimer deadline(60000);
    while (tail && !tail->settled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QImage tilePicture(int seed)
{
    QImage image(kTile, kTile, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor::fromHsv((seed * 37) % 360, 180, 220));
    return image;
}

// A canvas frame over the painting, as the canvas draws it: the background, the page's
// picture, then the painting.
struct Scene {
    EditorModel model{document()};
    std::shared_ptr<RastrelSession> session;
    QWidget canvas;
    RastrelOverlay overlay{&canvas};
    QImage screen{1920, 1080, QImage::Format_ARGB32_Premultiplied};
    QImage page{1920, 1080, QImage::Format_ARGB32_Premultiplied};
    QPointF origin;
    double zoom;
    QList<PixelTile> resident;

    Scene(bool painting, double zoom) : zoom(zoom)
    {
        canvas.resize(1920, 1080);
        canvas.show(); // a window at scale 1
        page.fill(QColor(240, 240, 236));
        // The image's centre in the middle of the canvas.
        origin = QPointF(960 - kSide / 2.0 * zoom, 540 - kSide / 2.0 * zoom);
        if (!painting)
            return;
        RastrelGPU gpu(kSide, kSide);
        gpu.addLayer(QStringLiteral("Paint"));
        gpu.setActiveID(gpu.layers()[0].id);
        QImage preview(RastrelGPU::previewSide, RastrelGPU::previewSide, QImage::Format_RGBA8888_Premultiplied);
        preview.fill(QColor(90, 140, 200));
        gpu.setPreview(preview);
        session = std::make_shared<RastrelSession>(&model, QStringLiteral("img"), QJsonObject{}, std::move(gpu));
        model.setPixelEditor(session);
        overlay.update(&model, origin, zoom);
        settle(*session);
        // Resident tiles around the centre: what a painter working there has loaded.
        RastrelGPU& engine = session->gpu();
        const QRectF centre(kSide / 2.0 - 600, kSide / 2.0 - 400, 1200, 800);
        int seed = 0;
        for (const PixelTile& key : engine.keys(centre.intersected(engine.viewport()))) {
            engine.importImage(tilePicture(seed++), 0, key.x * kTile, key.y * kTile);
            resident.append(key);
        }
        frame();
    }
    ~Scene()
    {
        if (session)
            settle(*session);
    }

    // The whole canvas drawn again (after a pan or a zoom), or only the area of the changed
    // tiles, as the canvas repaints it while a stroke goes on.
    void frame(bool changedOnly = false)
    {
        if (session) {
            // Four tiles changed since the last frame, as a stroke changes them.
            RastrelGPU& engine = session->gpu();
            for (qsizetype i = 0; i < std::min<qsizetype>(4, resident.size()); ++i)
                engine.dirty().insert(resident[i]);
            engine.setNeedsDraw(true);
        }
        overlay.update(&model, origin, zoom);
        QPainter painter(&screen);
        if (changedOnly)
            painter.setClipRect(overlay.changedArea());
        painter.fillRect(screen.rect(), QColor(0xE9, 0xEC, 0xE7));
        painter.drawImage(QPoint(), page);
        overlay.paint(painter);
    }
};

void BM_CanvasFrame(benchmark::State& state)
{
    const bool painting = state.range(0) != 0;
    const double zoom = state.range(1) / 10.0;
    const bool changedOnly = state.range(2) != 0;
    Scene scene(painting, zoom);
    for (auto _ : state) {
        scene.frame(changedOnly);
        benchmark::DoNotOptimize(scene.screen.constBits());
    }
    state.SetLabel(!painting ? "floor, no session" : changedOnly ? "stroke frame, changed tiles" : "whole canvas");
}
BENCHMARK(BM_CanvasFrame)
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({0, 20, 0})
    ->Args({1, 20, 0})
    ->Args({1, 20, 1})
    ->ArgNames({"session", "zoomTenths", "changedOnly"})
    ->Unit(benchmark::kMillisecond);

void BM_UpdateUnchanged(benchmark::State& state)
{
    Scene scene(true, 2);
    const int placements = scene.overlay.placements();
    for (auto _ : state)
        scene.overlay.update(&scene.model, scene.origin, scene.zoom);
    if (scene.overlay.placements() != placements)
        state.SkipWithError("the container was placed again");
}
BENCHMARK(BM_UpdateUnchanged)->Unit(benchmark::kMicrosecond);

// A flood selection: rows of short spans, as the wand makes of a speckled picture, 600 pixels
// wide and spans / 100 rows high, from `corner`.
std::shared_ptr<const PaintSelection> floodSelection(int spans, QPointF corner)
{
    QPainterPath path;
    const int perRow = 100;
    for (int i = 0; i < spans; ++i)
        path.addRect(QRectF(corner.x() + (i % perRow) * 6, corner.y() + i / perRow, 3, 1));
    return std::make_shared<PaintSelection>(path);
}

void BM_RefreshSelection(benchmark::State& state)
{
    Scene scene(true, 2);
    // The view at zoom 2 shows 960 x 540 pixels around the painting's centre: the selection
    // either lies beside it, or is centred on it and shows in part (all of its 600-pixel width,
    // 540 of its rows at most).
    const int spans = int(state.range(0));
    const bool inView = state.range(2) != 0;
    const QPointF corner = inView ? QPointF(kSide / 2.0 - 300, kSide / 2.0 - spans / 200.0) : QPointF(7000, 7000);
    scene.session->setSelectionValue(floodSelection(spans, corner));
    RastrelSurface* surface = scene.overlay.surface();
    if (!surface) {
        state.SkipWithError("no surface");
        return;
    }
    // Panned by a pixel each time, the outline is drawn anew; unmoved, it is kept.
    const bool panned = state.range(1) != 0;
    RastrelGPU& engine = scene.session->gpu();
    const QRectF viewport = engine.viewport();
    int step = 0;
    for (auto _ : state) {
        if (panned)
            engine.setViewport(viewport.translated(++step % 2, 0));
        surface->refreshSelection();
        benchmark::DoNotOptimize(surface->dashes().path().elementCount());
    }
    state.counters["shown"] = double(surface->dashes().path().elementCount());
    state.counters["elements"] = double(scene.session->selection()->path().elementCount());
    state.SetLabel(QStringLiteral("%1, %2")
                       .arg(panned ? QStringLiteral("drawn anew") : QStringLiteral("unchanged"),
                            inView ? QStringLiteral("centred in the view") : QStringLiteral("beside the view"))
                       .toStdString());
}
BENCHMARK(BM_RefreshSelection)
    ->ArgsProduct({{25000, 100000}, {1, 0}, {0, 1}})
    ->ArgNames({"spans", "panned", "inView"})
    ->Unit(benchmark::kMillisecond);

} // namespace
