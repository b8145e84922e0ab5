// One drag step of a tone curve point: through the layer settings' binding (the write and the
// session's change) to the recomposited 1,920 × 1,080 view, beside compositing and presenting
// that view alone. Paintings of 2,048 and 4,096 a side, the view at zoom 1.
#include "raster/ImageLayerSettings.h"
#include "raster/SessionFixtures.h"
#include "raster/ToneCurveEditor.h"

#include <QPainter>
#include <benchmark/benchmark.h>

using namespace brevant;
using namespace brevant::test;

namespace {

constexpr int T = TileBuffer::side;

struct Bench {
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
    QString tone;
    // The canvas surface's drawing, whose bytes the engine draws as RGBA.
    QImage screen{1920, 1080, QImage::Format_RGBA8888_Premultiplied};

    explicit Bench(int side)
    {
        RastrelGPU gpu(side, side);
        gpu.addLayer(QStringLiteral("Paint"));
        TileRef pattern = TileBuffer::make();
        for (int i = 0; i < T * T; ++i) {
            uchar* pixel = pattern->bits() + 4 * i;
            pixel[0] = uchar(i % T);
            pixel[1] = uchar(i / T);
            pixel[2] = uchar((i % T) ^ (i / T));
            pixel[3] = 255;
        }
        for (int y = 0; y < side / T; ++y)
            for (int x = 0; x < side / T; ++x)
                gpu.layers().last().tiles.insert({x, y}, pattern);
        tone = gpu.addLayer(QStringLiteral("Tone"));
        gpu.layers().last().role = QStringLiteral("tone");
        gpu.setViewport(QRectF(0, 0, 1920, 1080));
        session = openSession(model, std::move(gpu));
        present();
    }
    ~Bench() { drain(*session); }
    void present()
    {
        QPainter painter(&screen);
        session->gpu().setNeedsDraw(true);
        session->gpu().present(painter, screen.rect());
    }
};

void BM_CurveDragStep(benchmark::State& state)
{
    Bench bench(int(state.range(0)));
    ImageLayerSettings view(bench.session.get(), bench.tone);
    ToneCurveEditor* editor = view.curveEditor();
    const QSizeF area(240, ToneCurveEditor::areaHeight);
    editor->move({120, 64}, area); // the press inserts the point
    int step = 0;
    for (auto _ : state) {
        editor->move({120, 20 + double(step++ % 80)}, area);
        bench.present();
    }
    editor->endDrag();
}
BENCHMARK(BM_CurveDragStep)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// The floor: the same view recomposited and presented with nothing written.
void BM_ViewComposite(benchmark::State& state)
{
    Bench bench(int(state.range(0)));
    for (auto _ : state) {
        bench.session->gpu().invalidate();
        bench.present();
    }
}
BENCHMARK(BM_ViewComposite)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
