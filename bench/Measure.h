// SPDX-License-Identifier: MIT
// Counters every benchmark reports, the checks made before timing, the
// timed loop over a probe list, and the timing of batches that need untimed
// preparation between them.
#ifndef CUSTOMPROPERTIES_BENCH_MEASURE_H
#define CUSTOMPROPERTIES_BENCH_MEASURE_H

#include "Workload.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace cpbench {

/// operator new calls of this process (counted by the bench binary's own
/// replacement of the global operator new).
unsigned long HeapRequests();

/// falloc_ requests of the calling thread (counted by the bench binary's own
/// falloc_, which passes each on to the allocation library's).
unsigned long FallocRequests();

/// Adds up falloc_ and operator new requests over the timed parts of a run
/// and reports them per call, with the number of calls one iteration makes:
/// counters "calls", "falloc" and "heap".
class Tally {
public:
    void Start() {
        requests_ = FallocRequests();
        heap_ = HeapRequests();
    }
    void Stop() {
        fallocs_ += FallocRequests() - requests_;
        news_ += HeapRequests() - heap_;
    }
    void Report(benchmark::State& state, double callsPerIteration) const {
        const double calls = callsPerIteration * static_cast<double>(state.iterations());
        state.counters["calls"] = callsPerIteration;
        state.counters["falloc"] = calls > 0 ? static_cast<double>(fallocs_) / calls : 0.0;
        state.counters["heap"] = calls > 0 ? static_cast<double>(news_) / calls : 0.0;
    }

private:
    unsigned long requests_ = 0;
    unsigned long heap_ = 0;
    unsigned long fallocs_ = 0;
    unsigned long news_ = 0;
};

/// Times `work` as one iteration of a manual-time benchmark, counting its
/// requests in `tally`.
template <class Work>
void TimeIteration(benchmark::State& state, Tally& tally, Work work) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    tally.Start();
    work();
    tally.Stop();
    const auto stop = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
}

/// Times `build()` once per iteration, each time from a tidied heap, and
/// reports `calls` per iteration. What it returns (an owning pointer to the
/// store built) is released untimed.
template <class Build>
void TimeBuilds(benchmark::State& state, double calls, Build build) {
    Tally tally;
    for (auto _ : state) {
        TidyHeap();
        decltype(build()) store;
        TimeIteration(state, tally, [&] { store = build(); });
    }
    tally.Report(state, calls);
}

/// Cycles through a probe list whose length is a power of two.
template <class List>
const typename List::value_type& Cycle(const List& list, std::size_t& i) {
    return list[i++ & (list.size() - 1)];
}

/// Unless `ok`, writes "<suite>: <what>" to stderr and aborts the run.
inline void Require(bool ok, const char* suite, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", suite, what);
        std::abort();
    }
}

/// Every probe answers as expected before anything is timed; this also
/// brings the data into the caches as a host's earlier calls would.
template <class List, class Call>
void RequireAll(const List& probes, bool expected, Call call, const char* suite, const char* what) {
    for (const auto& p : probes) Require(call(p) == expected, suite, what);
}

/// Times one `call(probe)` per iteration, cycling through `probes`, with its
/// result kept from the optimiser; reports one call per iteration.
template <class List, class Call>
void TimeProbes(benchmark::State& state, const List& probes, Call call) {
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) benchmark::DoNotOptimize(call(Cycle(probes, i)));
    tally.Stop();
    tally.Report(state, 1);
}

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_MEASURE_H
