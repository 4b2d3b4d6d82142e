// SPDX-License-Identifier: MIT
// Registers every operation for every shape, grouped by shape so that each
// shape's stores are built once, and counts this process's operator new calls
// and falloc_ requests; then the rows of what each host-shaped store is made
// of, whose classifier sees every falloc_ and ffree here.
// Within a shape the stores take turns: each operation runs on the component,
// then on the peer, and the whole shape's list runs again, round after round,
// so that both meet the shared machine in the same moments rather than
// seconds apart.
#include "Host.h"
#include "NameSets.h"
#include "Operations.h"
#include "Tracking.h"

#include <QAlloc.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

thread_local unsigned long t_heapRequests = 0;
thread_local unsigned long t_fallocRequests = 0;
thread_local cpbench::BlockWatcher* t_watcher = nullptr;

using Falloc = bool (*)(unsigned int, void**, bool, bool);

// The allocation library's own falloc_, which the one below passes every
// request on to.
Falloc LibraryFalloc() {
    static const Falloc library = [] {
        void* found = dlsym(RTLD_NEXT, "_Z7falloc_jPPvbb");
        if (!found) {
            std::fprintf(stderr, "cp_bench: the allocation library's falloc_ was not found\n");
            std::abort();
        }
        return reinterpret_cast<Falloc>(found);
    }();
    return library;
}

using Ffree = void (*)(void**);

// The allocation library's own ffree.
Ffree LibraryFfree() {
    static const Ffree library = [] {
        void* found = dlsym(RTLD_NEXT, "_Z5ffreePPv");
        if (!found) {
            std::fprintf(stderr, "cp_bench: the allocation library's ffree was not found\n");
            std::abort();
        }
        return reinterpret_cast<Ffree>(found);
    }();
    return library;
}

}  // namespace

namespace cpbench {
unsigned long HeapRequests() { return t_heapRequests; }
unsigned long FallocRequests() { return t_fallocRequests; }
void WatchBlocks(BlockWatcher* watcher) { t_watcher = watcher; }
}  // namespace cpbench

// Counts the requests of the libraries this program loads, which the
// executable's definition takes over, as it would any host's: the shipped
// allocation library itself keeps no count.
bool falloc_(unsigned int size, void** block, bool flag1, bool flag2) {
    ++t_fallocRequests;
    const bool ok = LibraryFalloc()(size, block, flag1, flag2);
    if (t_watcher && ok) t_watcher->Requested(*block, size);
    return ok;
}

void ffree(void** block) {
    if (t_watcher && block && *block) t_watcher->Released(*block);
    LibraryFfree()(block);
}

void* operator new(std::size_t size) {
    ++t_heapRequests;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using cpbench::Operation;
using cpbench::Shape;
using cpbench::Timing;

constexpr int kKeys[] = {1, 16, 256, 4096, 65536};
// The largest K runs at the smaller N only (half a million properties).
constexpr int kLargestKeys = 65536;
constexpr int kNames[] = {8, 1024};
constexpr int kLengths[] = {8, 40};

// Build and Destroy benchmarks build or destroy a whole store per iteration
// (and the other, untimed): the count falls with the store's size.
long WholeStoreIterations(Shape s) {
    const long size = static_cast<long>(s.keys) * s.names;
    return std::max(1L, std::min(5000L, (1L << 19) / size));
}

// Rounds of each shape's list; `--rounds=N` before the library's own flags.
int g_rounds = 5;

void Register(const char* store, const Operation& op, Shape s, bool withKeys) {
    char name[128];
    char names[48];  // the names: their length, or their set
    if (s.set) {
        std::snprintf(names, sizeof names, "S:%s", s.set);
    } else {
        std::snprintf(names, sizeof names, "L:%d", s.length);
    }
    if (withKeys) {
        std::snprintf(name, sizeof name, "%s/%s/K:%d/N:%d/%s", store, op.name, s.keys, s.names, names);
    } else {
        std::snprintf(name, sizeof name, "%s/%s/N:%d/%s", store, op.name, s.names, names);
    }
    auto* b = benchmark::RegisterBenchmark(name, op.run, s);
    b->Unit(benchmark::kNanosecond);
    // On a shared machine other work only ever adds time: the fastest
    // repetition (and bench/compare takes the fastest round) is the steadiest figure.
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    if (op.timing != Timing::Automatic) b->UseManualTime();
    // Repeating these would rebuild their stores; their iterations already average many properties.
    if (op.timing == Timing::WholeStore) b->Iterations(WholeStoreIterations(s))->Repetitions(1);
}

constexpr int kThreads[] = {1, 2, 4, 8};

void RegisterThreads(const char* store, const Operation& op, int threads) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%s/T:%d", store, op.name, threads);
    // The thread count rides in the shape's first field.
    benchmark::RegisterBenchmark(name, op.run, Shape{threads, 0, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(2)
        ->Repetitions(1);
}

// The shapes of the memory rows (hostmem/...): `--host-items=N`.
cpbench::HostOptions g_host;

// Takes this program's own flags out of the arguments: `--rounds=N` and the
// host-shaped rows' flags.
void ReadRounds(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) {
            g_rounds = std::max(1, std::atoi(arg.c_str() + 9));
        } else if (!cpbench::ReadHostFlag(arg, g_host)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
    ReadRounds(argc, argv);
    const auto component = cpbench::ComponentOperations();
    const auto peer = cpbench::PeerOperations();
    const auto floor = cpbench::FloorOperations();
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (i >= peer.size() || std::string(component[i].name) != peer[i].name) {
            std::fprintf(stderr,
                         "cp_bench: the peer's operations must follow the component's, one for one\n");
            return 1;
        }
    }
    // Every shape: random names of each length, then the name sets of
    // NameSets.h, each with its own number of names.
    std::vector<Shape> shapes;
    for (int k : kKeys) {
        for (int n : kNames) {
            if (k == kLargestKeys && n != kNames[0]) continue;
            for (int l : kLengths) shapes.push_back(Shape{k, n, l});
        }
    }
    for (const char* set : cpbench::NameSetIds()) {
        const int n = static_cast<int>(cpbench::MakeNameSet(set).names.size());
        for (int k : kKeys) shapes.push_back(Shape{k, n, 0, set});
    }
    for (const Shape& s : shapes) {
        // The floor has no keys: it runs once per N and L (or name set).
        const bool withFloor = s.keys == kKeys[0];
        for (bool wholeStore : {false, true}) {
            // A whole-store operation rebuilds its stores: once is enough.
            const int rounds = wholeStore ? 1 : g_rounds;
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t i = 0; i < component.size(); ++i) {
                    if ((component[i].timing == Timing::WholeStore) != wholeStore) continue;
                    Register("cp", component[i], s, true);
                    Register("peer", peer[i], s, true);
                }
                if (!withFloor) continue;
                for (const auto& op : floor)
                    if ((op.timing == Timing::WholeStore) == wholeStore) Register("floor", op, s, false);
            }
        }
    }
    // Threads, each with a store of its own, the component and the peer in turn.
    for (int round = 0; round < g_rounds; ++round) {
        for (int t : kThreads) {
            RegisterThreads("cp", cpbench::ComponentThreads(), t);
            RegisterThreads("peer", cpbench::PeerThreads(), t);
        }
    }
    cpbench::RegisterNumberTextBenchmarks(g_rounds);
    cpbench::host::RegisterHostMemoryBenchmarks(g_host);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
