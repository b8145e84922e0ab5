// Pixel actions on all cores, each at two sizes: a fill clipped to a lasso beside one QPainter
// fill of the same path into one image of the same size; a horizontal flip; bulge and
// perspective; copy to a new layer.
#include "raster/PaintCatalogue.h"
#include "raster/RastrelGPU.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>

using namespace brevant;

namespace {

// A layer with a buffer of random opaque pixels at every key.
struct Painting {
    RastrelGPU gpu;

    Painting(int width, int height) : gpu(width, height)
    {
        gpu.addLayer(QStringLiteral("Paint"));
        PixelLayer& layer = gpu.layers().last();
        std::mt19937 random(7);
        for (const PixelTile& key : gpu.keys(QRectF(0, 0, width, height))) {
            TileRef tile = gpu.texture();
            for (int i = 0; i < TileBuffer::side * TileBuffer::side; ++i) {
                const quint32 word = random() | 0xFF000000u;
                std::memcpy(tile->bits() + 4 * i, &word, 4);
            }
            layer.tiles.insert(key, tile);
        }
    }

    // Acts, then takes the step back untimed: the next action drops it, so the history holds
    // at most one copy of the layer.
    void run(benchmark::State& state, PaintAction action, const QPainterPath& region, QPointF to = {})
    {
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                gpu.apply(action, region, {}, to, QStringLiteral("#3366CC"), QStringLiteral("#FFFFFF"), 0.8, false));
            state.PauseTiming();
            gpu.undo(false);
            state.ResumeTiming();
        }
    }
};

// A lasso of 720 points wandering around a circle that nearly fills a square of `size`.
QPainterPath lasso(int size)
{
    QPainterPath path;
    const double c = size / 2.0;
    for (int i = 0; i < 720; ++i) {
        const double angle = i * M_PI / 360, radius = c * (0.85 + 0.12 * std::sin(i * 0.37));
        const QPointF p(c + radius * std::cos(angle), c + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

QPainterPath rect(const QRectF& r)
{
    QPainterPath path;
    path.addRect(r);
    return path;
}

void BM_FillLasso(benchmark::State& state)
{
    const int size = int(state.range(0));
    Painting painting(size, size);
    painting.run(state, PaintAction::fill, lasso(size));
}
BENCHMARK(BM_FillLasso)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one painter filling the same path into one image, on one core.
void BM_FillLassoOnePainter(benchmark::State& state)
{
    const int size = int(state.range(0));
    QImage image(size, size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(20, 40, 60));
    const QPainterPath path = lasso(size);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(0.8);
        painter.fillPath(path, QColor(0x33, 0x66, 0xCC));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FillLassoOnePainter)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlipHorizontally(benchmark::State& state)
{
    const int size = int(state.range(0));
    Painting painting(size + 256, size + 256);
    painting.run(state, PaintAction::flipX, rect(QRectF(100, 100, size, size)));
}
BENCHMARK(BM_FlipHorizontally)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sides of 2 and of 8 megapixels.
void BM_Bulge(benchmark::State& state)
{
    const int size = int(state.range(0));
    Painting painting(size, size);
    painting.run(state, PaintAction::bulge, rect(QRectF(0, 0, size, size)), {0.5, 0});
}
BENCHMARK(BM_Bulge)->Arg(1448)->Arg(2896)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Perspective(benchmark::State& state)
{
    const int size = int(state.range(0));
    Painting painting(size, size);
    painting.run(state, PaintAction::perspective, rect(QRectF(0, 0, size, size)), {0.5, 0});
}
BENCHMARK(BM_Perspective)->Arg(1448)->Arg(2896)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 and 256 tiles.
void BM_CopyToNewLayer(benchmark::State& state)
{
    const int size = int(state.range(0)) * TileBuffer::side;
    Painting painting(size, size);
    painting.run(state, PaintAction::copy, rect(QRectF(0, 0, size, size)));
}
BENCHMARK(BM_CopyToNewLayer)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
