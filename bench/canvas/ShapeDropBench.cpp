// A file drag over a page: one highlight update of a pointer move (the target found among
// the index's candidates, its outline built and mapped), beside NodeHitIndex::topHit at
// the same point as the floor, for pages of 200 and 2,000 layers.
#include "canvas/ShapeDrops.h"
#include "model/EditorModel.h"
#include "vector/DesignGeometry.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace brevant;

namespace {

// Rectangles, ellipses and closed paths scattered over the page, a few of them turned.
QByteArray pageFile(int layers)
{
    // One page of 2000 × 2000, to which all the layers belong.
    QJsonObject table{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("width"), 2000},
                                                        {QStringLiteral("height"), 2000},
                                                        {QStringLiteral("order"), 0}}}};
    const QString kinds[] = {QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("path")};
    for (int i = 0; i < layers; ++i) {
        // Both multipliers scatter the layers without a random source, so each run gets the same
        // page. Layer 100 lies at (1800, 1500). The remainder keeps x and y below 1900, so an
        // unturned box of 80 × 60 stays on the page. Positions repeat after 1,900 layers: layer
        // 1900 is again at (0, 0), but turned by 30° where layer 0 is not turned.
        QJsonObject node{{QStringLiteral("kind"), kinds[i % 3]},
                         {QStringLiteral("page"), QStringLiteral("p")},
                         {QStringLiteral("x"), (i * 37) % 1900},
                         {QStringLiteral("y"), (i * 53) % 1900},
                         {QStringLiteral("width"), 80},
                         {QStringLiteral("height"), 60},
                         {QStringLiteral("rotation"), (i % 7) * 10},
                         {QStringLiteral("order"), i + 1}};
        // Only the third kind needs an outline: a closed triangle that fills the same 80 × 60 box.
        if (i % 3 == 2)
            node.insert(QStringLiteral("path"), QStringLiteral("M0 0 L80 0 L40 60 Z"));
        table.insert(QStringLiteral("s%1").arg(i), node);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// The first two points are a small pointer move apart, the others are far jumps. Both benchmarks
// cycle through them in this order, which keeps their times comparable.
const QPointF kPoints[] = {{960, 950}, {962, 951}, {120, 300}, {1500, 1400}};

void BM_ShapeDropHighlight(benchmark::State& state)
{
    EditorModel model(pageFile(int(state.range(0))));
    model.choosePage(QStringLiteral("p"), false);
    ShapeDropHighlight highlight;
    const std::optional<QString> page = QStringLiteral("p");
    // One update before the loop keeps any cost of the first call out of the timing.
    highlight.update(model, kPoints[0], page, {}, 1);
    std::size_t step = 0;
    int found = 0;
    for (auto _ : state) {
        const std::optional<ShapeDropTarget> target =
            highlight.update(model, kPoints[step++ % std::size(kPoints)], page, {}, 1);
        found += target.has_value();
        benchmark::DoNotOptimize(target);
    }
    // The share of updates that found a target: hits at two of the four points would give about
    // 0.5. The lower bound of 1 avoids a division by zero when no iteration ran.
    state.counters["found"] = double(found) / double(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ShapeDropHighlight)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_TopHitFloor(benchmark::State& state)
{
    EditorModel model(pageFile(int(state.range(0))));
    model.choosePage(QStringLiteral("p"), false);
    QList<LayerItem> layers = model.layers();
    // Reverses a copy, so the model's own list keeps its order. The index is built once, outside
    // the loop; only the lookup is timed.
    std::reverse(layers.begin(), layers.end());
    NodeHitIndex index;
    index.update(model.document(), layers);
    std::size_t step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(index.topHit(kPoints[step++ % std::size(kPoints)]));
}
BENCHMARK(BM_TopHitFloor)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
