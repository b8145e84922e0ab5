// The node accessors allocate nothing: every allocation of the process is counted by a
// replaced global operator new, and the counter is reported per iteration.
#include "core/NodeAccess.h"

#include <QJsonDocument>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialised, so allocations made by static constructors before main are counted too.
std::atomic<long long> g_allocations{0};
} // namespace

// The standard library's default array and nothrow forms forward here, so they are counted as
// well.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory and throw; a request for
    // zero bytes therefore asks for one.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// Compilers may call this sized form instead of the plain one; both must free what malloc gave.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace brevant;

namespace {

void BM_NodeAccessors(benchmark::State& state)
{
    const QJsonObject node = QJsonDocument::fromJson(R"({"kind": "rect", "x": 12.5, "y": 4, "hidden": true,
        "locked": 0, "name": "Card", "order": 3, "width": 100, "height": 40, "rotation": 15})")
                                 .object();
    const QString fallback;
    long long before = 0;
    double sum = 0;
    long long allocations = 0;
    for (auto _ : state) {
        before = g_allocations.load(std::memory_order_relaxed);
        // The keys cover a stored number, an absent key, a boolean and a string.
        sum += number(node, QLatin1StringView("x"), 0) + number(node, QLatin1StringView("missing"), 1)
               + number(node, QLatin1StringView("hidden"), 0) + number(node, QLatin1StringView("name"), 2);
        sum += flag(node, QLatin1StringView("hidden")) + flag(node, QLatin1StringView("locked"))
               + flag(node, QLatin1StringView("kind"));
        const bool rect = text(node, QLatin1StringView("kind"), fallback) == u"rect";
        const bool none = text(node, QLatin1StringView("x"), fallback).isEmpty();
        sum += rect + none;
        // Only the span since `before` is added, which leaves out allocations made by the
        // benchmark library between iterations.
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(sum);
    }
    // kAvgIterations divides the total by the iteration count: 2,000 allocations over 1,000
    // iterations would show as 2.
    state.counters["allocations_per_iteration"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NodeAccessors);

} // namespace
