// The image layers panel brought up to date for a painting of `layers` layers: after a
// visibility toggle (the rows are refreshed in place) and after a reorder (the rows are made
// again), beside the floor of the page sidebar's layer outline rebuilding its rows for a page
// of as many layers after one is hidden.
#include "app/LayerOutline.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"
#include "raster/ImageLayerRow.h"
#include "raster/RastrelLayers.h"
#include "raster/RastrelSession.h"

#include <QApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <memory>

using namespace brevant;
using namespace brevant::test;

namespace {

// One page with an image at the bottom and `layers` rectangles above it. With 0 only the page and
// the image remain, which is what PanelBench needs for its session.
QJsonObject pageTable(int layers)
{
    QJsonObject table{{QStringLiteral("page0"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                            {QStringLiteral("width"), 595},
                                                            {QStringLiteral("height"), 842},
                                                            {QStringLiteral("order"), 0}}},
                      {QStringLiteral("img"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                          {QStringLiteral("page"), QStringLiteral("page0")},
                                                          {QStringLiteral("width"), 100},
                                                          {QStringLiteral("height"), 100},
                                                          {QStringLiteral("order"), 0}}}};
    // Positions wrap at 500 and 700 so that the rectangles start within the page at any count. The
    // order starts at 1 because the image has 0.
    for (int i = 0; i < layers; ++i)
        table.insert(QStringLiteral("n%1").arg(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                 {QStringLiteral("name"), QStringLiteral("Layer %1").arg(i)},
                                 {QStringLiteral("page"), QStringLiteral("page0")},
                                 {QStringLiteral("x"), i % 500},
                                 {QStringLiteral("y"), i % 700},
                                 {QStringLiteral("width"), 30},
                                 {QStringLiteral("height"), 20},
                                 {QStringLiteral("order"), i + 1}});
    return table;
}

// Several rounds, because handling one event can post others, such as a layout request followed by
// a paint. It doesn't wait for events that are yet to come.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A session painting `layers` layers with its panel shown at the sidebar's usual size.
struct PanelBench {
    EditorModel model;
    std::shared_ptr<RastrelSession> session;
    std::unique_ptr<RastrelLayers> panel;

    explicit PanelBench(int layers) : model(documentFile(pageTable(0)))
    {
        // The layers are added before the session exists. The gpu is then moved into it and must
        // not be used here afterwards.
        RastrelGPU gpu(1024, 1024);
        for (int i = 0; i < layers; ++i)
            gpu.addLayer(QStringLiteral("Layer %1").arg(i + 1));
        // "img" has to be the id of the image node in pageTable().
        session = std::make_shared<RastrelSession>(&model, QStringLiteral("img"), QJsonObject{}, std::move(gpu));
        model.setPixelEditor(session);
        panel = std::make_unique<RastrelLayers>(session.get(), 24);
        panel->resize(260, 900);
        panel->show();
        settle();
    }
    ~PanelBench()
    {
        // Taken down from the outside in: the panel was given a bare pointer to the session, and
        // the session one to the model. Settling after each step lets pending events run while the
        // objects further in are still alive.
        panel.reset();
        settle();
        model.setPixelEditorValue(nullptr);
        settle();
    }
};

void BM_RasterPanelAfterToggle(benchmark::State& state)
{
    PanelBench bench(int(state.range(0)));
    // A layer from the middle of the list: index 32 for 64 layers.
    const QString id = bench.session->displayedLayerIDs().at(int(state.range(0)) / 2);
    // The pointer is kept across all passes. This holds only while a toggle refreshes rows in
    // place; if rebuild() made the rows again here, it would dangle.
    ImageLayerRow* row = bench.panel->row(id);
    for (auto _ : state) {
        row->toggle(ImageLayerRow::Field::visible);
        bench.panel->rebuild();
        state.PauseTiming();
        // The events that the update caused are handled with the clock stopped, so repainting
        // isn't counted and doesn't pile up into the next pass.
        settle();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RasterPanelAfterToggle)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_RasterPanelAfterReorder(benchmark::State& state)
{
    PanelBench bench(int(state.range(0)));
    for (auto _ : state) {
        // Takes the first layer to the offset `layers`, so every pass has a new order to show. The
        // ids are read again each time because the previous move changed their order, and that
        // reading is timed too.
        bench.session->moveLayers({0}, int(state.range(0)), bench.session->displayedLayerIDs());
        bench.panel->rebuild();
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RasterPanelAfterReorder)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The floor: the outline's rows brought up to date after one of the page's layers is hidden,
// and after one is renamed (its rows are made again).
void outlineAfter(benchmark::State& state, bool rename)
{
    EditorModel model(documentFile(pageTable(int(state.range(0)))));
    model.choosePage(QStringLiteral("page0"), false);
    LayerOutline outline(&model);
    outline.resize(260, 900);
    outline.show();
    // The first build of the rows happens before the loop, which leaves only updates to be
    // measured.
    outline.updateRows();
    settle();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The step makes every patch a real change: names run "Renamed 1", "Renamed 2", and the
        // layer is hidden on odd steps and shown again on even ones. Both patch "n1", so the page
        // needs at least two rectangles.
        ++step;
        if (rename)
            model.patch(QJsonObject{{QStringLiteral("name"), QStringLiteral("Renamed %1").arg(step)}},
                        QStringLiteral("n1"), QStringLiteral("Rename"));
        else
            model.patch(QJsonObject{{QStringLiteral("hidden"), step % 2 == 1}}, QStringLiteral("n1"),
                        QStringLiteral("Hide"));
        state.ResumeTiming();
        // Only this call is timed; the patch before it and the events after it are not.
        outline.updateRows();
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    // Gives the size to the linear fit that the registrations ask for over 64 and 256 layers.
    state.SetComplexityN(state.range(0));
}

void BM_LayerOutlineAfterHide(benchmark::State& state) { outlineAfter(state, false); }
BENCHMARK(BM_LayerOutlineAfterHide)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_LayerOutlineAfterRename(benchmark::State& state) { outlineAfter(state, true); }
BENCHMARK(BM_LayerOutlineAfterRename)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace
