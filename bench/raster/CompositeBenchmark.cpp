// Raster compositing: one layer pass over a 256 × 256 tile per mode beside pixman on the same
// tiles and a memcpy of the three tiles a pass touches; the pass over dirty frames of two sizes
// and its scaling; present at three zooms beside one drawImage of the screen; flattening.
#include "raster/CompositeKernel.h"
#include "raster/RastrelGPU.h"

#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <pixman.h>
#include <random>
#include <vector>

using namespace brevant;

namespace {

constexpr int side = TileBuffer::side;

// Premultiplied pixels of every alpha.
void randomFill(uchar* bits, unsigned seed)
{
    std::mt19937 random(seed);
    for (int i = 0; i < side * side; ++i) {
        const int alpha = int(random() % 256);
        for (int c = 0; c < 3; ++c)
            bits[4 * i + c] = uchar(random() % unsigned(alpha + 1));
        bits[4 * i + 3] = uchar(alpha);
    }
}

struct Tiles {
    TileRef base = TileBuffer::make();
    TileRef top = TileBuffer::make();
    TileRef mask = TileBuffer::make();
    TileRef out = TileBuffer::make();
    Tiles()
    {
        randomFill(base->bits(), 1);
        randomFill(top->bits(), 2);
        randomFill(mask->bits(), 3);
    }
};

void runKernel(benchmark::State& state, const CompositeLayer& layer, bool masked)
{
    Tiles tiles;
    for (auto _ : state) {
        compositeLayer(tiles.base->bits(), tiles.top->bits(), masked ? tiles.mask->bits() : nullptr, tiles.out->bits(),
                       layer);
        benchmark::DoNotOptimize(tiles.out->bits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

// Blend index in the range argument: 0 normal … 5 lighten.
void BM_KernelBlend(benchmark::State& state)
{
    CompositeLayer layer;
    layer.blend = int(state.range(0));
    runKernel(state, layer, false);
}
BENCHMARK(BM_KernelBlend)->DenseRange(0, 5);

void BM_KernelMasked(benchmark::State& state)
{
    CompositeLayer layer;
    layer.maskStrength = 1;
    runKernel(state, layer, true);
}
BENCHMARK(BM_KernelMasked);

void BM_KernelClip(benchmark::State& state)
{
    CompositeLayer layer;
    layer.mode = CompositeMode::clip;
    layer.blend = int(state.range(0));
    runKernel(state, layer, false);
}
BENCHMARK(BM_KernelClip)->Arg(0)->Arg(1);

void BM_KernelToneTable(benchmark::State& state)
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = (255 - i) | i << 8 | (i / 2) << 16;
    CompositeLayer layer;
    layer.mode = CompositeMode::tone;
    layer.tone = table.data();
    runKernel(state, layer, false);
}
BENCHMARK(BM_KernelToneTable);

// The same table with its levels made, as a pass over several keys runs it.
void BM_KernelToneLevels(benchmark::State& state)
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = (255 - i) | i << 8 | (i / 2) << 16;
    auto levels = std::make_unique<ToneLevels>();
    makeToneLevels(table.data(), *levels);
    CompositeLayer layer;
    layer.mode = CompositeMode::tone;
    layer.tone = table.data();
    layer.toneLevels = levels->data();
    runKernel(state, layer, false);
}
BENCHMARK(BM_KernelToneLevels);

// Film kind in the range argument: 1 grain … 7 light leak.
void BM_KernelFilm(benchmark::State& state)
{
    CompositeLayer layer;
    layer.mode = CompositeMode::tone;
    layer.filmKind = int(state.range(0));
    layer.filmSeed = 1234;
    layer.filmScale = 1.5f;
    layer.imageWidth = 4096;
    layer.imageHeight = 4096;
    runKernel(state, layer, false);
}
BENCHMARK(BM_KernelFilm)->DenseRange(1, 7);

// Grain and retro at scale 1, as a film is added.
void BM_KernelFilmUnscaled(benchmark::State& state)
{
    CompositeLayer layer;
    layer.mode = CompositeMode::tone;
    layer.filmKind = int(state.range(0));
    layer.filmSeed = 1234;
    layer.imageWidth = 4096;
    layer.imageHeight = 4096;
    runKernel(state, layer, false);
}
BENCHMARK(BM_KernelFilmUnscaled)->Arg(1)->Arg(3);

// The peer: pixman's composite of the same tiles (a8b8g8r8 is R, G, B, A in memory).
void BM_PixmanComposite(benchmark::State& state)
{
    static const pixman_op_t ops[] = {PIXMAN_OP_OVER,    PIXMAN_OP_MULTIPLY, PIXMAN_OP_SCREEN,
                                      PIXMAN_OP_OVERLAY, PIXMAN_OP_DARKEN,   PIXMAN_OP_LIGHTEN};
    Tiles tiles;
    pixman_image_t* top =
        pixman_image_create_bits(PIXMAN_a8b8g8r8, side, side, reinterpret_cast<uint32_t*>(tiles.top->bits()), side * 4);
    pixman_image_t* out =
        pixman_image_create_bits(PIXMAN_a8b8g8r8, side, side, reinterpret_cast<uint32_t*>(tiles.out->bits()), side * 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(tiles.out->bits(), tiles.base->bits(), TileBuffer::byteCount);
        state.ResumeTiming();
        pixman_image_composite32(ops[state.range(0)], top, nullptr, out, 0, 0, 0, 0, 0, 0, side, side);
        benchmark::DoNotOptimize(tiles.out->bits());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(top);
    pixman_image_unref(out);
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_PixmanComposite)->DenseRange(0, 5);

// The memory floor: the three tiles a pass touches, copied.
void BM_ThreeTileMemcpy(benchmark::State& state)
{
    Tiles tiles;
    TileRef copies[3] = {TileBuffer::make(), TileBuffer::make(), TileBuffer::make()};
    for (auto _ : state) {
        std::memcpy(copies[0]->bits(), tiles.base->bits(), TileBuffer::byteCount);
        std::memcpy(copies[1]->bits(), tiles.top->bits(), TileBuffer::byteCount);
        std::memcpy(copies[2]->bits(), tiles.out->bits(), TileBuffer::byteCount);
        benchmark::DoNotOptimize(copies[2]->bits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThreeTileMemcpy);

// A painting of `columns` × `rows` tiles and 8 layers: paint, a multiply layer with a mask, an
// owner with a clip layer, a tone layer, a screen layer and a film.
void paintLayers(RastrelGPU& gpu, int columns, int rows)
{
    const auto add = [&](const char* role, const char* blend, unsigned seed) {
        gpu.addLayer(QString::fromLatin1(role));
        PixelLayer& layer = gpu.layers().last();
        layer.role = QString::fromLatin1(role);
        layer.blend = QString::fromLatin1(blend);
        if (layer.role == QLatin1String("tone"))
            return;
        TileRef pattern = TileBuffer::make();
        randomFill(pattern->bits(), seed);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x)
                layer.tiles.insert({x, y}, pattern); // shared: the pass reads, never writes, them
        }
    };
    add("paint", "normal", 1);
    add("paint", "multiply", 2);
    add("mask", "normal", 3);
    add("paint", "normal", 4);
    add("clipLayer", "overlay", 5);
    add("tone", "normal", 0);
    gpu.layers().last().highlights = 0.8f;
    add("paint", "screen", 6);
    gpu.addFilm(FilmEffect::grain);
    gpu.invalidate();
}

// The dirty frame: every key of the painting recomposited, on all cores.
void BM_DirtyFrame(benchmark::State& state)
{
    const int columns = int(state.range(0)), rows = int(state.range(1));
    RastrelGPU gpu(columns * side, rows * side);
    paintLayers(gpu, columns, rows);
    gpu.flattened();
    for (auto _ : state) {
        gpu.invalidate();
        benchmark::DoNotOptimize(gpu.compositeTile({0, 0}));
    }
    state.SetItemsProcessed(state.iterations() * columns * rows);
}
BENCHMARK(BM_DirtyFrame)->Args({8, 1})->Args({8, 8})->Args({16, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same keys one at a time on the calling thread: the frame's serial time, for its scaling.
void BM_DirtyFrameOneKeyAtATime(benchmark::State& state)
{
    const int columns = int(state.range(0)), rows = int(state.range(1));
    RastrelGPU gpu(columns * side, rows * side);
    paintLayers(gpu, columns, rows);
    gpu.flattened();
    for (auto _ : state) {
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x)
                benchmark::DoNotOptimize(gpu.compositeTile({x, y}));
        }
    }
    state.SetItemsProcessed(state.iterations() * columns * rows);
}
BENCHMARK(BM_DirtyFrameOneKeyAtATime)->Args({8, 1})->Args({8, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

// present of an 8,192 × 8,192 painting in a 1,920 × 1,080 screen, zoom in the range argument
// in tenths; the composites are made before the timing.
void BM_Present(benchmark::State& state)
{
    const double zoom = double(state.range(0)) / 10;
    RastrelGPU gpu(8192, 8192);
    gpu.addLayer(QStringLiteral("Paint"));
    TileRef pattern = TileBuffer::make();
    randomFill(pattern->bits(), 7);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            gpu.layers().last().tiles.insert({x, y}, pattern);
    }
    gpu.invalidate();
    QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    gpu.setViewport(QRectF(1000, 1000, 1920 / zoom, 1080 / zoom));
    {
        QPainter painter(&screen);
        gpu.present(painter, screen.rect()); // the composites, and far out their levels
        gpu.invalidate();
        gpu.present(painter, screen.rect());
    }
    for (auto _ : state) {
        QPainter painter(&screen);
        gpu.setNeedsDraw(true);
        gpu.present(painter, screen.rect());
    }
}
BENCHMARK(BM_Present)->Arg(10)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor beside present: one screen-sized image drawn.
void BM_DrawImageOfTheScreen(benchmark::State& state)
{
    QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QImage picture(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(10, 20, 30, 200));
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, picture);
    }
}
BENCHMARK(BM_DrawImageOfTheScreen)->Unit(benchmark::kMillisecond);

// flattened() of a painting `range` tiles on a side (two sizes), every key recomposited.
void BM_Flattened(benchmark::State& state)
{
    const int tiles = int(state.range(0));
    RastrelGPU gpu(tiles * side, tiles * side);
    gpu.addLayer(QStringLiteral("Paint"));
    TileRef pattern = TileBuffer::make();
    randomFill(pattern->bits(), 8);
    for (int y = 0; y < tiles; ++y) {
        for (int x = 0; x < tiles; ++x)
            gpu.layers().last().tiles.insert({x, y}, pattern);
    }
    gpu.addFilm(FilmEffect::mono);
    for (auto _ : state) {
        gpu.invalidate();
        benchmark::DoNotOptimize(gpu.flattened());
    }
    state.SetItemsProcessed(state.iterations() * tiles * tiles);
}
BENCHMARK(BM_Flattened)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
