// Raster selections: one mask tile of an ellipse and of a flood region of 100,000 spans, each
// beside one QPainter fill of the same path (the floor), the region both as the selection the
// automatic selection makes of its spans (at two sizes) and as its outline; the region finder on
// one colour and on noise, at two sizes each; adding two lasso paths of 5,000 points.
#include "raster/PaintFlood.h"
#include "raster/PaintSelection.h"
#include "raster/PaintSession.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>

using namespace brevant;

namespace {

QPainterPath ellipse()
{
    QPainterPath path;
    path.addEllipse(QPointF(140, 120), 110, 90);
    return path;
}

// A region of `spans` spans (at most 2,000 columns' worth a row pair) in noise: even rows hold
// single-pixel teeth at even columns, odd rows are solid, the last row takes the remainder; the
// pixels between are random colours far from the region's.
PaintFlood combInNoise(int spans)
{
    constexpr int width = 2000;
    const int pairs = spans / (width / 2 + 1);
    const int rest = spans - pairs * (width / 2 + 1);
    const int height = 2 * pairs + 1;
    PaintFlood flood{width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized)};
    std::mt19937 random(5);
    auto* bytes = reinterpret_cast<uchar*>(flood.bytes.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool in = y == height - 1 ? (x % 2 == 0 && x < 2 * rest) : (y % 2 == 1 || x % 2 == 0);
            uchar* p = bytes + (qsizetype(y) * width + x) * 4;
            if (in) {
                p[0] = 20, p[1] = 40, p[2] = 60, p[3] = 255;
            } else {
                p[0] = uchar(128 + random() % 128), p[1] = uchar(random()), p[2] = uchar(random());
                p[3] = uchar(random());
            }
        }
    return flood;
}

const QPainterPath& floodRegion()
{
    static const QPainterPath path = combInNoise(PaintFlood::spanLimit).region({0, 0}, 0.1);
    return path;
}

const std::vector<PaintFlood::Span>& foundSpans(int count)
{
    static const std::vector<PaintFlood::Span> half = combInNoise(PaintFlood::spanLimit / 2).spans({0, 0}, 0.1);
    static const std::vector<PaintFlood::Span> full = combInNoise(PaintFlood::spanLimit).spans({0, 0}, 0.1);
    return count == PaintFlood::spanLimit ? full : half;
}

void fillFloor(benchmark::State& state, const QPainterPath& path)
{
    QImage image(256, 256, QImage::Format_Grayscale8);
    for (auto _ : state) {
        image.fill(0);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::white);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void maskOf(benchmark::State& state, const QPainterPath& path)
{
    for (auto _ : state) {
        const PaintSelection selection(path); // a fresh cache each time
        benchmark::DoNotOptimize(selection.mask({0, 0}).get());
    }
}

// Goal 0.3 ms.
void BM_MaskEllipse(benchmark::State& state) { maskOf(state, ellipse()); }
BENCHMARK(BM_MaskEllipse)->Unit(benchmark::kMicrosecond);

void BM_FillFloorEllipse(benchmark::State& state) { fillFloor(state, ellipse()); }
BENCHMARK(BM_FillFloorEllipse)->Unit(benchmark::kMicrosecond);

// The region as the automatic selection now makes it, a selection of the finder's spans: its
// first mask, the row index included. Goal 2 ms at 100,000.
void BM_MaskFoundRegion(benchmark::State& state)
{
    const std::vector<PaintFlood::Span>& spans = foundSpans(int(state.range(0)));
    for (auto _ : state) {
        const PaintSelection selection(spans); // a fresh cache each time
        benchmark::DoNotOptimize(selection.mask({0, 0}).get());
    }
}
BENCHMARK(BM_MaskFoundRegion)
    ->Arg(PaintFlood::spanLimit / 2)
    ->Arg(PaintFlood::spanLimit)
    ->Unit(benchmark::kMicrosecond);

// All eight tiles of one fresh selection of the spans, per tile.
void BM_MaskFoundRegionTiles(benchmark::State& state)
{
    for (auto _ : state) {
        const PaintSelection selection(foundSpans(PaintFlood::spanLimit));
        for (int x = 0; x < 8; ++x)
            benchmark::DoNotOptimize(selection.mask({x, 0}).get());
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_MaskFoundRegionTiles)->Unit(benchmark::kMicrosecond);

// The same region given as its outline (a path from elsewhere).
void BM_MaskFloodRegion(benchmark::State& state) { maskOf(state, floodRegion()); }
BENCHMARK(BM_MaskFloodRegion)->Unit(benchmark::kMicrosecond);

// The masks of all eight tiles the region reaches, from one fresh selection: what a stroke
// across the region pays, the preparation shared by the tiles included. Per tile.
void BM_MaskFloodRegionTiles(benchmark::State& state)
{
    for (auto _ : state) {
        const PaintSelection selection(floodRegion());
        for (int x = 0; x < 8; ++x)
            benchmark::DoNotOptimize(selection.mask({x, 0}).get());
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_MaskFloodRegionTiles)->Unit(benchmark::kMicrosecond);

void BM_FillFloorFloodRegion(benchmark::State& state) { fillFloor(state, floodRegion()); }
BENCHMARK(BM_FillFloorFloodRegion)->Unit(benchmark::kMicrosecond);

// One colour, side × side, with its outline. Goal 150 ms at 4,096.
void BM_RegionOneColour(benchmark::State& state)
{
    const int side = int(state.range(0));
    PaintFlood flood{side, side, QByteArray(qsizetype(side) * side * 4, char(90))};
    for (auto _ : state)
        benchmark::DoNotOptimize(flood.region({side / 2.0, side / 2.0}, 0.1));
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_RegionOneColour)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// A region of that many spans in noise, with its outline. Goal 400 ms at 100,000.
void BM_RegionNoise(benchmark::State& state)
{
    const PaintFlood flood = combInNoise(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(flood.region({0, 0}, 0.1));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RegionNoise)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Only what setSelection reads and writes: the image size and the selection.
class SelectionOnly : public PaintSession {
public:
    SelectionOnly(int width, int height) : m_gpu(width, height) { }
    RastrelGPU& gpu() override { return m_gpu; }
    QPointer<EditorModel> model() const override { return nullptr; }
    bool current() const override { return true; }
    bool readOnly() const override { return false; }
    PaintTool tool() const override { return PaintTool::wand; }
    void setTool(PaintTool) override { }
    std::shared_ptr<const PaintSelection> selection() const override { return m_selection; }
    void setSelectionValue(std::shared_ptr<const PaintSelection> selection) override
    {
        m_selection = std::move(selection);
    }
    const BrushSettings& brush() const override { return m_brush; }
    void setBrushColor(const QString&) override { }
    double tolerance() const override { return 0.1; }
    bool sampleMerged() const override { return false; }
    bool alphaLock() const override { return false; }
    QString gradientEnd() const override { return {}; }
    void setMessage(const QString&) override { }
    void enqueue(std::function<QCoro::Task<void>()>) override { }
    QCoro::Task<void> ensure(QSet<PixelTile>, bool) override { co_return; }
    void changed() override { }
    QCoro::Task<PaintLoupePixels> pickPixels(const PaintPick&) override { co_return PaintLoupePixels{}; }

private:
    RastrelGPU m_gpu;
    std::shared_ptr<const PaintSelection> m_selection;
    BrushSettings m_brush;
};

// A region of that many spans given as its outline replacing the selection (row by row), its
// outline traced again for the view; or added to a rectangle selection (the sweep).
void BM_SelectFloodRegion(benchmark::State& state)
{
    const PaintFlood flood = combInNoise(int(state.range(0)));
    const QPainterPath region = flood.region({0, 0}, 0.1);
    SelectionOnly session(flood.width, flood.height);
    for (auto _ : state) {
        session.setSelectionValue(nullptr);
        setSelection(session, region, PaintCombine::replace);
        benchmark::DoNotOptimize(session.selection()->path().elementCount());
    }
}
BENCHMARK(BM_SelectFloodRegion)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the automatic selection's main-thread step does with a region of that many spans that
// its worker made a selection of runs and outlined: replace the selection.
void BM_SelectFoundRegion(benchmark::State& state)
{
    const PaintFlood flood = combInNoise(int(state.range(0)));
    const auto found = std::make_shared<const PaintSelection>(flood.spans({0, 0}, 0.1));
    found->path();
    SelectionOnly session(flood.width, flood.height);
    for (auto _ : state) {
        session.setSelectionValue(nullptr);
        setSelection(session, found, PaintCombine::replace);
        benchmark::DoNotOptimize(session.selection()->path().elementCount());
    }
}
BENCHMARK(BM_SelectFoundRegion)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_AddFloodRegion(benchmark::State& state)
{
    const PaintFlood flood = combInNoise(int(state.range(0)));
    const QPainterPath region = flood.region({0, 0}, 0.1);
    const PaintRegion image = PaintRegion::fromRect(QRectF(0, 0, flood.width, flood.height));
    for (auto _ : state)
        benchmark::DoNotOptimize(PaintRegion::fromPath(region).intersected(image).isEmpty());
}
BENCHMARK(BM_AddFloodRegion)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A hand-drawn loop: a wobbly ring of `points` points around a centre.
QPainterPath lasso(QPointF centre, int points, unsigned seed)
{
    std::mt19937 random(seed);
    // Pointer samples 0.4 pixel apart wander by less than that.
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);
    QPolygonF polygon;
    for (int i = 0; i < points; ++i) {
        const double t = 2 * M_PI * i / points;
        const double r = 300 + 40 * std::sin(7 * t) + jitter(random);
        polygon << centre + QPointF(r * std::cos(t), r * std::sin(t));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// Adding the second lasso to a selection of the first, as setSelection does: clipped to the
// image, then united. Goal 5 ms.
void BM_AddLassos(benchmark::State& state)
{
    const PaintRegion image = PaintRegion::fromRect(QRectF(0, 0, 1200, 1000));
    const PaintSelection current(PaintRegion::fromPath(lasso({500, 500}, 5000, 1)).intersected(image));
    const QPainterPath next = lasso({700, 500}, 5000, 2);
    for (auto _ : state) {
        const PaintRegion added = current.region().united(PaintRegion::fromPath(next).intersected(image));
        benchmark::DoNotOptimize(PaintSelection(added).path().elementCount());
    }
}
BENCHMARK(BM_AddLassos)->Unit(benchmark::kMillisecond);

} // namespace
