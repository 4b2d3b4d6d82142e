// SPDX-License-Identifier: MIT
// The host-shaped benchmarks: a store's whole life per run, as a host lives it.
#ifndef CUSTOMPROPERTIES_BENCH_HOST_H
#define CUSTOMPROPERTIES_BENCH_HOST_H

#include "HostWorkload.h"

#include <map>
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
/// What one host-shaped row measured.
struct HostResult {
    std::map<std::string, double>
        counters;        ///< ns per property of each phase, resident bytes per property, sizes
    std::string label;   ///< where the shape's data came from
    double seconds = 0;  ///< the timed phases together
};

/// One host-shaped row: a store's whole life in one shape.
struct HostRow {
    std::string name;  ///< host/<shape>/<store>
    HostShape shape;
    bool allPhases;  ///< every phase, else load and destroy only (a filling row)
    void (*lifecycle)(HostResult&, const HostShape&, bool);

    void Run(HostResult& result) const { lifecycle(result, shape, allPhases); }
};

/// The rows host/<shape>/<store>, rounds times each, the stores in turn.
std::vector<HostRow> HostRows(const HostOptions& options);
/// Registers hostmem/<shape>/<store>, once per headline shape and store.
void RegisterHostMemoryBenchmarks(const HostOptions& options);
}  // namespace host

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOST_H
