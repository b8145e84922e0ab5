/*
 * Times DesignRequest::decode on two extreme binary property lists, one very long and one very
 * deeply nested. Each list is built once before its loop, and a shared helper decodes it
 * repeatedly, so growth in time between the two sizes shows how decoding scales.
 */
#include "assistant/AssistantTool.h"
#include "assistant/DesignRequest.h"
#include "assistant/HostilePropertyLists.h"

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

using namespace brevant::test;

// A request whose "references" array holds `count` empty data items.
QByteArray manyReferences(quint32 count)
{
    return design([count](BinaryPlist& plist) {
        // Added empty to obtain its number first; set fills it once the items have theirs.
        const quint32 array = plist.add({});
        QList<quint32> items;
        for (quint32 index = 0; index < count; ++index)
            items << plist.add(BinaryPlist::data({}));
        plist.set(array, BinaryPlist::array(items));
        return array;
    });
}

// Arrays nested `depth` levels deep, the innermost one empty.
QByteArray deepArrays(quint32 depth)
{
    BinaryPlist plist;
    return plist.finish(plist.nest(depth));
}

// A refusal by AssistantToolError is an accepted outcome, so the time to refuse counts like the
// time to decode.
void decode(benchmark::State& state, const QByteArray& design)
{
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(DesignRequest::decode(design));
        } catch (const AssistantToolError&) {
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * design.size());
}

void BM_DecodeManyReferences(benchmark::State& state) { decode(state, manyReferences(quint32(state.range(0)))); }
BENCHMARK(BM_DecodeManyReferences)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_DecodeDeepNesting(benchmark::State& state) { decode(state, deepArrays(quint32(state.range(0)))); }
BENCHMARK(BM_DecodeDeepNesting)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
