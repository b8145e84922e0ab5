#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

namespace brevant::bench {

// Ours and a peer (each returning its seconds) in turns that change who goes first, so
// that both meet the same load. The iteration time is ours; the counters give both means
// and the ratio "<peer>_over_ours".
inline void inTurns(benchmark::State& state, const std::string& peer, const std::function<double()>& ours,
                    const std::function<double()>& theirs)
{
    double mine = 0, their = 0;
    int turn = 0;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (turn++ % 2) {
            b = theirs();
            a = ours();
        } else {
            a = ours();
            b = theirs();
        }
        state.SetIterationTime(a);
        mine += a;
        their += b;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters[peer + "_ms"] = their / n * 1e3;
    state.counters[peer + "_over_ours"] = their / std::max(mine, 1e-9);
}

} // namespace brevant::bench
