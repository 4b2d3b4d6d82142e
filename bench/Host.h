// SPDX-License-Identifier: MIT
// The host-shaped benchmarks: a store's whole life per run, as a host lives it.
#ifndef CUSTOMPROPERTIES_BENCH_HOST_H
#define CUSTOMPROPERTIES_BENCH_HOST_H

#include <string>
#include <vector>

namespace cpbench {

struct HostOptions {
    int items = 100000;                               ///< items of the headline shapes
    std::vector<int> fill{16, 1024, 65536, 1048576};  ///< K of the fill rows (K x 8 properties)
    int rounds = 5;                                   ///< runs of each store per shape, the stores in turn
};

/// Takes `arg` into `options` if it is one of `--host-items=N`,
/// `--host-fill=K,K,...` (empty: no filling rows) or `--host-rounds=N`.
bool ReadHostFlag(const std::string& arg, HostOptions& options);

namespace host {
/// Registers host/<shape>/<store>, rounds times each, the stores in turn.
void RegisterHostBenchmarks(const HostOptions& options);
/// Registers hostmem/<shape>/<store>, once per headline shape and store.
void RegisterHostMemoryBenchmarks(const HostOptions& options);
}  // namespace host

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOST_H
