// The print PDF of nested clipping frames at two depths: the frames and an ellipse in the
// innermost, drawn as vectors. Counters: the file's size and the process's peak resident
// size (meaningful when the benchmark runs alone: --benchmark_filter).
#include "render/StressDocuments.h"

#include "output/DocumentPrint.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace brevant;

namespace {

// Argument: the depth of the chain.
void BM_ClipChainPdf(benchmark::State& state)
{
    static const bool installed = [] {
        PageRenderer::setDefaultServices(rendererServices());
        return true;
    }();
    (void)installed;
    const QJsonObject doc = stress::clipChain(int(state.range(0)), 800, 0.1);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = ArtworkPrintPDF::make(doc, QStringLiteral("Clips"));
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_KB"] = double(bytes) / 1024;
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ClipChainPdf)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
