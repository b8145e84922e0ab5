// One settings change of the grid sheet over 100 and 400 images with thumbnails: the
// engine's layout and the preview painted again, beside the bare engine call that the
// change makes. Goal for 400 images: 8 ms, so typing into a field stays smooth.
#include "canvas/GridPlacement.h"
#include "inspector/GridPlacementPanel.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

using namespace brevant;

namespace {

// The document holds one 2400 by 1600 page and no images. The images exist only in the request, so
// the model has the same size whether 100 or 400 of them are laid out.
QByteArray document()
{
    const QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                              {QStringLiteral("width"), 2400},
                                                              {QStringLiteral("height"), 1600}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// Images of alternating landscape and portrait shape, each with a small preview.
std::shared_ptr<GridPlacementRequest> request(EditorModel& model, int count)
{
    // The request is filled by hand, item by item. Its baseline is the model's document at this
    // moment, before anything is placed.
    auto made = std::make_shared<GridPlacementRequest>();
    made->id = QUuid::createUuid();
    made->pageID = model.pageID();
    made->images = true;
    made->baseline = model.document();
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("img-%1").arg(i);
        // Even numbers are landscape, 1600 by 900, and odd ones portrait, 900 by 1600. Neighbours
        // thus never share a shape. The thumbnails below keep the same 16:9 ratio, at 128 by 72
        // and 72 by 128.
        const bool wide = i % 2 == 0;
        made->items.append(QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("x"), 0},
                                       {QStringLiteral("y"), 0},
                                       {QStringLiteral("width"), wide ? 1600 : 900},
                                       {QStringLiteral("height"), wide ? 900 : 1600},
                                       {QStringLiteral("src"), QStringLiteral("asset:%1").arg(i)},
                                       {QStringLiteral("naturalWidth"), wide ? 1600 : 900},
                                       {QStringLiteral("naturalHeight"), wide ? 900 : 1600},
                                       {QStringLiteral("name"), id}});
        QImage thumbnail(wide ? 128 : 72, wide ? 72 : 128, QImage::Format_ARGB32_Premultiplied);
        // Steps of 37 share no factor with 360, so the hues repeat only after 360 images; number
        // 10, for example, gets 370 % 360 = 10.
        thumbnail.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        // The key is the item's own "id", which ties each thumbnail to its image.
        made->thumbnails.insert(id, thumbnail);
    }
    return made;
}

void BM_GridSheetChange(benchmark::State& state)
{
    EditorModel model(document());
    const auto shown = request(model, int(state.range(0)));
    // The model's grid state and the panel share this one request through the pointer.
    featureState<GridPlacementState>(model).setGridRequest(shown);
    GridPlacementPanel panel(&model, shown, nullptr);
    panel.preview()->resize(400, 380);
    // The canvas is made once, after the resize fixes the preview's size, so its allocation stays
    // out of the measured loop.
    QImage canvas(panel.preview()->size(), QImage::Format_ARGB32_Premultiplied);
    double gap = 16;
    for (auto _ : state) {
        // The gap goes 17, 16, 17 and so on, so every pass sets a value other than the last one.
        gap = gap == 16 ? 17 : 16;
        panel.setGapX(gap);
        QPainter painter(&canvas);
        panel.preview()->render(&painter);
    }
    // Checked once after the loop, which keeps the test out of the timing; it speaks for the last
    // layout.
    if (!panel.layout())
        state.SkipWithError("the engine refused the layout");
    // Items are images, not changes: ten passes over 400 images count as 4000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GridSheetChange)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_GridLayoutCall(benchmark::State& state)
{
    EditorModel model(document());
    const auto shown = request(model, int(state.range(0)));
    GridPlacementPanel panel(&model, shown, nullptr);
    // The panel is built only to supply its options; after that the loop works on this copy and
    // paints nothing.
    QJsonObject options = panel.options();
    double gap = 16;
    for (auto _ : state) {
        gap = gap == 16 ? 17 : 16;
        // Inserting under an existing key replaces its value, so the options don't grow from pass
        // to pass.
        options.insert(QStringLiteral("gapX"), gap);
        benchmark::DoNotOptimize(model.session().grid(shown->items, options));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GridLayoutCall)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
