// SPDX-License-Identifier: MIT
// Thread churn (bench/MallocChurn.cpp times it):
//     malloc_thread_churn [threads]     (20,000 by default)
// short-lived threads one after another, each making a store of 200
// properties, some with texts over 128 bytes, a tenth leaving theirs for the
// main thread to delete (Churn.h). Fails when a store comes out wrong, and
// when the resident memory the process gained by the time the last thread
// ended, with the stores left alive, is over 1.3 x what the same workload
// over std containers on malloc gains (run in a fresh process, mode `std`).
#include <cstdio>
#include <cstring>
#include <string>

#include "Churn.h"
#include "ProcessFigures.h"

namespace {

constexpr double kFactor = 1.3;

// Runs the workload; the resident memory gained with the stores left alive,
// or -1 when a store came out wrong.
template <class Store>
double Gained(long threads) {
    const auto before = static_cast<double>(malloc_tests::ResidentBytes());
    double gained = 0;
    const long wrong = malloc_tests::Churn<Store>(
        threads, [&] { gained = static_cast<double>(malloc_tests::ResidentBytes()) - before; });
    if (wrong != 0) {
        std::printf("FAILED: %ld of %ld threads' stores came out wrong (bound: 0)\n", wrong, threads);
        return -1;
    }
    return gained;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "std") == 0) {
        std::printf("gained=%.0f\n",
                    Gained<malloc_tests::StdStore>(malloc_tests::CountArgument(argc, argv, 2, 20000)));
        return 0;
    }
    const long threads = malloc_tests::CountArgument(argc, argv, 1, 20000);
    const double start = malloc_tests::Now();
    const double gained = Gained<CustomPropertyContainer>(threads);
    const double took = malloc_tests::Now() - start;
    if (gained < 0) return 1;
    std::string output;
    const double baseline = malloc_tests::RunSelf({"std", std::to_string(threads)}, &output) == 0
                                ? malloc_tests::FigureIn(output, "gained")
                                : -1;
    if (baseline < 0) {
        std::printf("FAILED: the same workload over std containers did not run: %s\n", output.c_str());
        return 1;
    }
    const double bound = kFactor * baseline;
    std::printf(
        "%ld threads one after another, a store of 200 properties each, a tenth left alive: %.2f s; "
        "VmRSS gained %.1f MiB; over std containers on malloc %.1f MiB; bound 1.3 x that = %.1f MiB\n",
        threads, took, gained / malloc_tests::kMiB, baseline / malloc_tests::kMiB,
        bound / malloc_tests::kMiB);
    if (gained > bound) {
        std::printf("FAILED: %.1f MiB resident with the stores left alive (bound: %.1f MiB)\n",
                    gained / malloc_tests::kMiB, bound / malloc_tests::kMiB);
        return 1;
    }
    return 0;
}
