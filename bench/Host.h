// The host-shaped benchmarks: a store's whole life per run, as a host lives it.
#ifndef CUSTOMPROPERTIES_BENCH_HOST_H
#define CUSTOMPROPERTIES_BENCH_HOST_H

#include <vector>

namespace cpbench {

struct HostOptions {
    int items = 100000;                               ///< items of the headline shapes
    std::vector<int> fill{16, 1024, 65536, 1048576};  ///< K of the fill rows (K x 8 properties)
    int rounds = 5;                                   ///< runs of each store per shape, the stores in turn
};

namespace host {
/// Registers host/<shape>/<store> (rounds times each, the stores in turn) and,
/// once per headline shape and store, hostmem/<shape>/<store>.
void RegisterHostBenchmarks(const HostOptions& options);
}  // namespace host

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOST_H
