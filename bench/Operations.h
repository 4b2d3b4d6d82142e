// SPDX-License-Identifier: MIT
// The operations measured on each store, for registration in one order.
#ifndef CUSTOMPROPERTIES_BENCH_OPERATIONS_H
#define CUSTOMPROPERTIES_BENCH_OPERATIONS_H

#include "Workload.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace cpbench {

enum class Timing {
    Automatic,  ///< one call per iteration, timed by the library
    Manual,     ///< batches with untimed preparation between them
    WholeStore  ///< manual, with a fixed number of iterations: each builds or destroys a store
};

struct Operation {
    const char* name;
    void (*run)(benchmark::State&, Shape);
    Timing timing;
};

/// The component through its container, owner and iterator.
std::vector<Operation> ComponentOperations();
/// The hand-written map of maps of variants.
std::vector<Operation> PeerOperations();
/// One bare ordered map; its figures do not depend on the number of keys.
std::vector<Operation> FloorOperations();

/// Threads, each loading, reading as text and destroying a store of its own;
/// registered with the thread count as the shape's `keys`.
Operation ComponentThreads();
Operation PeerThreads();

/// Registers the number-text rows, `rounds` times: a text read as a double and
/// a double written as text through a value, against std::from_chars and
/// std::to_chars.
void RegisterNumberTextBenchmarks(int rounds);

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_OPERATIONS_H
