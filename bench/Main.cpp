// Registers every operation for every shape, grouped by shape so that each
// shape's stores are built once, and counts this process's operator new calls.
#include "Operations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

unsigned long g_heapRequests = 0;  // the benchmarks run on one thread

}  // namespace

namespace cpbench {
unsigned long HeapRequests() { return g_heapRequests; }
}  // namespace cpbench

void* operator new(std::size_t size) {
    ++g_heapRequests;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using cpbench::Operation;
using cpbench::Shape;
using cpbench::Timing;

constexpr int kKeys[] = {1, 16, 256, 4096};
constexpr int kNames[] = {8, 1024};
constexpr int kLengths[] = {8, 40};

// Destroy benchmarks build a store per iteration, untimed. The component's
// build walks the sets for every AddProperty (about N*K*K/2 steps), so the
// count falls with that cost as well as with the store's size.
long DestroyIterations(const char* store, Shape s) {
    const long size = static_cast<long>(s.keys) * s.names;
    long n = std::min(5000L, (1L << 20) / size);
    if (std::string(store) == "cp") n = std::min(n, (1L << 29) / (size * s.keys));
    return std::max(1L, n);
}

void Register(const char* store, const Operation& op, Shape s, bool withKeys) {
    char name[128];
    if (withKeys) {
        std::snprintf(name, sizeof name, "%s/%s/K:%d/N:%d/L:%d", store, op.name, s.keys, s.names, s.length);
    } else {
        std::snprintf(name, sizeof name, "%s/%s/N:%d/L:%d", store, op.name, s.names, s.length);
    }
    auto* b = benchmark::RegisterBenchmark(name, op.run, s);
    b->Unit(benchmark::kNanosecond);
    // On a shared machine other work only ever adds time: the fastest
    // repetition is the steadiest figure.
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    if (op.timing != Timing::Automatic) b->UseManualTime();
    // Repeating a destroy would rebuild its stores; its iterations already average many properties.
    if (op.timing == Timing::Destroy) b->Iterations(DestroyIterations(store, s))->Repetitions(1);
}

}  // namespace

int main(int argc, char** argv) {
    const auto component = cpbench::ComponentOperations();
    const auto peer = cpbench::PeerOperations();
    const auto floor = cpbench::FloorOperations();
    for (int k : kKeys) {
        for (int n : kNames) {
            for (int l : kLengths) {
                const Shape s{k, n, l};
                // The floor has no keys: it runs once per N and L.
                const bool withFloor = k == kKeys[0];
                for (bool destroying : {false, true}) {
                    for (const auto& op : component)
                        if ((op.timing == Timing::Destroy) == destroying) Register("cp", op, s, true);
                    for (const auto& op : peer)
                        if ((op.timing == Timing::Destroy) == destroying) Register("peer", op, s, true);
                    if (!withFloor) continue;
                    for (const auto& op : floor)
                        if ((op.timing == Timing::Destroy) == destroying) Register("floor", op, s, false);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
