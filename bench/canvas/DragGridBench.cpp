// Drag placement: one overlay update of a pointer move during a drag of a grid with a
// thumbnail in every cell (only the path is rebuilt, the thumbnail layers are kept),
// beside the same grid without thumbnails, for 10 × 10 and 20 × 20 cells; and placing
// `images` pending images into a 6 × 10 grid on a page of `layers` layers (the change
// list built and committed as one step, the rest left pending).
#include "canvas/DragGridOverlay.h"
#include "canvas/GridPlacement.h"
#include "canvas/ImagePlacement.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "pages/PlacementFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

void BM_DragGridUpdate(benchmark::State& state)
{
    const int side = int(state.range(0));
    const bool thumbnails = state.range(1) != 0;
    GridPlacementRequest request;
    request.id = QUuid::createUuid();
    request.images = true;
    // One image per cell, 100 or 400 in all. The same id goes into the item and the thumbnail
    // table, which is what links the two.
    for (int i = 0; i < side * side; ++i) {
        const QString id = QStringLiteral("I%1").arg(i);
        request.items.append(QJsonObject{{QStringLiteral("id"), id}});
        QImage thumbnail(64, 48, QImage::Format_ARGB32_Premultiplied);
        // A hue must stay below 360, and the 20 × 20 grid has 400 images, so the hue wraps: image
        // 399 gets hue 39.
        thumbnail.fill(QColor::fromHsv(i % 360, 200, 220));
        request.thumbnails.insert(id, thumbnail);
    }
    DrawingGesture gesture;
    gesture.tool = EditorTool::frame;
    gesture.pageID = QStringLiteral("p");
    gesture.start = QPointF(10, 10);
    gesture.current = QPointF(1200, 900);
    gesture.grid = DragGrid{side, side};
    // The request carries its thumbnails in both cases; only this id ties the gesture to it. Both
    // variants therefore have the same setup, and the difference in time comes from showing the
    // thumbnails.
    if (thumbnails)
        gesture.placementID = request.id;
    // Declared before the overlay, so it is destroyed after it and the overlay never outlives the
    // parent it was given.
    OverlayLayer parent;
    DragGridOverlay overlay;
    // The first update is made outside the loop, so building the thumbnail layers is not counted
    // as part of a pointer move.
    overlay.update(&parent, QSizeF(1600, 1000), gesture, &request, QPointF(40, 30), 1.25);
    int step = 0;
    for (auto _ : state) {
        // The corner alternates between (1200, 900) and (1201, 901), so from the second pass on
        // each update gets a rectangle that differs from the last one.
        gesture.current = QPointF(1200 + (step & 1), 900 + (step & 1));
        ++step;
        overlay.update(&parent, QSizeF(1600, 1000), gesture, &request, QPointF(40, 30), 1.25);
    }
    // Expects 100 or 400 thumbnails, or 0 for the plain grid; otherwise the run is reported as an
    // error, since its time would describe a different case.
    if (overlay.thumbnailCount() != (thumbnails ? side * side : 0))
        state.SkipWithError("the thumbnails were not shown");
}
BENCHMARK(BM_DragGridUpdate)
    ->ArgNames({"side", "thumbnails"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Unit(benchmark::kMicrosecond);

QByteArray pageFile(int layers)
{
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 2000},
                                                        {QStringLiteral("height"), 2000},
                                                        {QStringLiteral("order"), 0}}}};
    // Steps of 37 and 53 scatter the layers; i = 100 lands at (1800, 1500). Positions stay below
    // 1900, so a 40 × 30 layer fits on the page. They repeat after 1,900 layers: layer 1950 lies
    // on layer 50.
    for (int i = 0; i < layers; ++i)
        table.insert(QStringLiteral("r%1").arg(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                               {QStringLiteral("page"), QStringLiteral("p")},
                                                               {QStringLiteral("x"), (i * 37) % 1900},
                                                               {QStringLiteral("y"), (i * 53) % 1900},
                                                               {QStringLiteral("width"), 40},
                                                               {QStringLiteral("height"), 30},
                                                               {QStringLiteral("fill"), QStringLiteral("#336699")},
                                                               {QStringLiteral("order"), i + 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void BM_PlaceImages(benchmark::State& state)
{
    const int images = int(state.range(0));
    EditorModel model(pageFile(int(state.range(1))));
    model.choosePage(QStringLiteral("p"), false);
    // Has to come before imagePlacement() is used in the loop. The service is cleared again after
    // the loop, so each run of this function registers it anew.
    ImagePlacements::registerService();
    QList<PreparedPlacementImage> prepared;
    for (int i = 0; i < images; ++i) {
        QImage thumbnail(64, 48, QImage::Format_ARGB32_Premultiplied);
        thumbnail.fill(Qt::gray);
        prepared.append({QJsonObject{{QStringLiteral("src"), QStringLiteral("brevant-asset:%1").arg(i)},
                                     {QStringLiteral("naturalWidth"), 640},
                                     {QStringLiteral("naturalHeight"), 480},
                                     {QStringLiteral("name"), QStringLiteral("Photo %1").arg(i)}},
                         thumbnail});
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass begins a new placement from the same prepared list. The pending images and the
        // grid are set before the draft is asked for, and all of it stays outside the timed part.
        EditorServices::imagePlacement()->begin(model, prepared);
        model.setPlacementGrid(DragGrid{6, 10});
        std::optional<DrawingGesture> gesture = ImagePlacements::placementDraft(model, QPointF(20, 20));
        // Drags the draft from (20, 20) to a rectangle of 1800 × 1500, which lies within the 2000
        // × 2000 page.
        gesture->current = QPointF(1820, 1520);
        state.ResumeTiming();
        ImagePlacements::placeImages(model, *gesture, 1);
        state.PauseTiming();
        // The grid has 6 × 10 = 60 cells, so up to 60 images must leave nothing pending. With
        // more, a remainder is expected and is no error.
        if (model.placement() && images <= 60)
            state.SkipWithError("the images were not placed");
        // The placement is one step, so one undo takes the images off again. Without it the page
        // would grow by 60 layers on each pass and later passes would measure a larger document.
        model.undo();
        state.ResumeTiming();
    }
    EditorServices::setImagePlacement(nullptr);
    if (model.errorMessage())
        state.SkipWithError(model.errorMessage()->toUtf8().constData());
}
// The number of images stays at 60 while the layers double, so the two runs show how far placing
// depends on the size of the page.
BENCHMARK(BM_PlaceImages)
    ->ArgNames({"images", "layers"})
    ->Args({60, 1000})
    ->Args({60, 2000})
    ->Unit(benchmark::kMillisecond);

} // namespace
