// Painting a tangled path: a closed polygon of pseudo-random points over a 1000 × 1000
// box crosses itself about n² / 10 times. Fill and strokes in each alignment at two
// sizes, to show that the cost follows the outline's length, not its crossings.
#include "render/NativeRenderer.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

QString tangle(int count)
{
    QString d;
    quint32 state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % 10000 / 10.0;
    };
    for (int i = 0; i < count; ++i) {
        const double x = next(), y = next();
        d += (i ? QStringLiteral("L") : QStringLiteral("M")) + QString::number(x) + u' ' + QString::number(y) + u' ';
    }
    return d + u'Z';
}

// Argument 0: points; argument 1: 0 fill only, 1 centred, 2 inside, 3 outside stroke.
void BM_TangledPath(benchmark::State& state)
{
    static const char* alignments[] = {"", "center", "inside", "outside"};
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("path")}, {QStringLiteral("width"), 1000},
                     {QStringLiteral("height"), 1000}, {QStringLiteral("fill"), QStringLiteral("#FF0000")},
                     {QStringLiteral("path"), tangle(int(state.range(0)))}};
    if (state.range(1) > 0) {
        node.insert(QStringLiteral("strokeWidth"), 2);
        node.insert(QStringLiteral("stroke"), QStringLiteral("#0000FF"));
        node.insert(QStringLiteral("strokeAlignment"), QString::fromLatin1(alignments[state.range(1)]));
    }
    NativeRenderer renderer;
    for (auto _ : state) {
        QImage image = renderer.paintUncached(node, 1);
        if (image.isNull())
            state.SkipWithError("no painting");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_TangledPath)
    ->ArgsProduct({{5000, 19999}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
