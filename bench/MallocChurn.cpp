// SPDX-License-Identifier: MIT
// Thread churn timed: the component's stores against the same workload over
// std containers on malloc (tests/shared/Churn.h), each in a fresh child of
// this process, `rounds` times in turn; prints each run and the medians.
//     cp_malloc_churn [threads] [rounds]     (20,000 and 3 by default)
#include <cstdio>
#include <vector>

#include "Churn.h"
#include "ProcessFigures.h"

namespace {

// Seconds the workload took in a child, or -1 when it failed there.
template <class Store>
double TimeInChild(long threads) {
    return malloc_tests::SecondsInChild([threads] {
        const double start = malloc_tests::Now();
        const long wrong = malloc_tests::Churn<Store>(threads);
        return wrong == 0 ? malloc_tests::Now() - start : -1;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const long threads = malloc_tests::CountArgument(argc, argv, 1, 20000);
    const long rounds = malloc_tests::CountArgument(argc, argv, 2, 3);
    std::vector<double> cp;
    std::vector<double> plain;
    for (long round = 0; round < rounds; ++round) {
        cp.push_back(TimeInChild<CustomPropertyContainer>(threads));
        plain.push_back(TimeInChild<malloc_tests::StdStore>(threads));
        std::printf("round %ld: cp %.2f s, std (malloc) %.2f s\n", round + 1, cp.back(), plain.back());
        if (cp.back() < 0 || plain.back() < 0) {
            std::printf("a store came out wrong or a child failed\n");
            return 1;
        }
    }
    const double cpMedian = malloc_tests::Median(cp);
    const double stdMedian = malloc_tests::Median(plain);
    std::printf(
        "%ld short-lived threads, a store of 200 properties each: cp %.2f s, std containers on malloc "
        "%.2f s (medians of %ld rounds): %.2f x\n",
        threads, cpMedian, stdMedian, rounds, cpMedian / stdMedian);
    return 0;
}
