// A pan over twenty page tiles that show a grid, margins, columns and ruler guides: each
// step moves every tile's guide overlay, which asks the engine nothing.
#include "canvas/GuideOverlay.h"
#include "tests/ForwardingEngine.h"
#include "core/ScriptContext.h"

#include <QRectF>

#include <benchmark/benchmark.h>

#include <array>

using namespace brevant;

namespace {

void BM_GuideOverlayPan(benchmark::State& state)
{
    std::optional<QString> failure;
    DocumentSession core(DocumentEngine::open(QByteArray(), failure));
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
    const brevant_test::ForwardingEngine& counted = brevant_test::wrapEngine<brevant_test::ForwardingEngine>(core);
    double dx = 0;
    for (auto _ : state) {
        dx -= 3;
        place(dx);
        benchmark::DoNotOptimize(tiles[0].root().offset());
    }
    state.counters["engineCalls"] = counted.calls.value(QStringLiteral("layoutGuides"));
}
BENCHMARK(BM_GuideOverlayPan)->Unit(benchmark::kMicrosecond);

} // namespace
