// Painting a tangled path: a closed polygon of pseudo-random points over a 1000 × 1000
// box crosses itself about n² / 10 times. Fill and strokes in each alignment at two
// sizes, to show that the cost follows the outline's length, not its crossings.
#include "render/TangledPath.h"
#include "render/PageRenderer.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// Argument 0: points; argument 1: 0 fill only, 1 centred, 2 inside, 3 outside stroke.
void BM_TangledPath(benchmark::State& state)
{
    static const char* alignments[] = {"", "center", "inside", "outside"};
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")},
                     {QStringLiteral("width"), 1000},
                     {QStringLiteral("height"), 1000},
                     {QStringLiteral("fill"), QStringLiteral("#FF0000")},
                     {QStringLiteral("path"), test::tangledPath(int(state.range(0)))}};
    if (state.range(1) > 0) {
        node.insert(QStringLiteral("strokeWidth"), 2);
        node.insert(QStringLiteral("stroke"), QStringLiteral("#0000FF"));
        node.insert(QStringLiteral("strokeAlignment"), QString::fromLatin1(alignments[state.range(1)]));
    }
    PageRenderer renderer;
    for (auto _ : state) {
        QImage image = renderer.paintUncached(node, 1);
        if (image.isNull())
            state.SkipWithError("no painting");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_TangledPath)->ArgsProduct({{5000, 19999}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
