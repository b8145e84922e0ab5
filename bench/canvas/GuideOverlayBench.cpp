// A pan over twenty page tiles that show a grid, margins, columns and ruler guides: each
// step moves every tile's guide overlay, which asks the engine nothing.
#include "canvas/GuideOverlay.h"
#include "core/CoreBridge.h"
#include "core/ScriptContext.h"

#include <QRectF>

#include <benchmark/benchmark.h>

#include <array>

using namespace brevant;

namespace {

void BM_GuideOverlayPan(benchmark::State& state)
{
    CoreBridge core(std::nullopt, QStringLiteral("BENCH"));
    const QString raw = QStringLiteral(
        R"({"grid":true,"gridStep":10,"margins":true,"top":30,"right":30,"bottom":30,"left":30,)"
        R"("guides":true,"columns":12,"rows":4,"columnGap":10,"rowGap":10,"vertical":[100,300],"horizontal":[400]})");
    const QRectF page(0, 0, 595, 842);
    std::array<GuideOverlay, 20> tiles;
    const auto place = [&](double dx) {
        for (size_t i = 0; i < tiles.size(); ++i)
            tiles[i].update(&core, raw, page.translated(double(i) * 700, 0), QPointF(dx + double(i) * 350, 40), 0.5);
    };
    place(0);
    JSValueRef exception = nullptr;
    core.scriptContext().evaluate(
        QStringLiteral("var guideCalls = 0; { const inner = nativeLayoutGuides;"
                       " nativeLayoutGuides = (...a) => { guideCalls += 1; return inner(...a); }; }"),
        &exception);
    double dx = 0;
    for (auto _ : state) {
        dx -= 3;
        place(dx);
        benchmark::DoNotOptimize(tiles[0].root().offset());
    }
    const JSValueRef calls = core.scriptContext().evaluate(QStringLiteral("String(guideCalls)"), &exception);
    state.counters["engineCalls"] = core.scriptContext().textOf(calls).value_or(QString()).toDouble();
}
BENCHMARK(BM_GuideOverlayPan)->Unit(benchmark::kMicrosecond);

} // namespace
