#include "assistant/JsonText.h"

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A Claude result event whose structured output holds `count` numbers and strings,
// spaced as a pretty printer would.
QByteArray resultEvent(int count)
{
    QByteArray items = R"({ "n": 1e5, "s": "a \"b\" }" })";
    for (int index = 1; index < count; ++index)
        items += R"(, { "n": 1e5, "s": "a \"b\" }" })";
    return R"({"type": "result", "structured_output": { "items": [ )" + items + R"( ] }, "result": "x"})";
}

void BM_StructuredOutputText(benchmark::State& state)
{
    const QByteArray event = resultEvent(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonText::member(event, QLatin1StringView("structured_output")));
    state.SetBytesProcessed(qint64(state.iterations()) * event.size());
}
// About 0.8 MB and 8 MB, the largest answer a job returns.
BENCHMARK(BM_StructuredOutputText)->Arg(25'000)->Arg(250'000)->Unit(benchmark::kMillisecond);

} // namespace
