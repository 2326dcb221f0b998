// Times our code against the fastest reference for the same job in one run,
// so that the ratio holds on any machine.
//
// Each iteration runs ours and every reference in turn, a batch of calls each,
// and keeps the best batch of each. Counters:
//   ours_us     our call
//   ref_us      the fastest reference
//   ratio       ours_us / ref_us
//   ref_<n>_us  each reference, when there are several
// Thread contract: the benchmark's thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double MeanMicroseconds(const std::function<void()>& work, int batch) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i)
        work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / batch;
}

inline void Compare(benchmark::State& state, const std::function<void()>& ours,
                    const std::vector<std::function<void()>>& references, int batch = 20) {
    ours();
    for (const auto& r : references)
        r();
    double bestOurs = 1e30;
    std::vector<double> bestRef(references.size(), 1e30);
    for (auto _ : state) {
        bestOurs = std::min(bestOurs, MeanMicroseconds(ours, batch));
        for (std::size_t i = 0; i < references.size(); ++i)
            bestRef[i] = std::min(bestRef[i], MeanMicroseconds(references[i], batch));
    }
    const double fastest = *std::min_element(bestRef.begin(), bestRef.end());
    state.counters["ours_us"] = bestOurs;
    state.counters["ref_us"] = fastest;
    state.counters["ratio"] = bestOurs / fastest;
    if (references.size() > 1)
        for (std::size_t i = 0; i < references.size(); ++i)
            state.counters["ref_" + std::to_string(i + 1) + "_us"] = bestRef[i];
}

}  // namespace bench
