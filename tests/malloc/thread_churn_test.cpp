// Thread churn, checked for correctness only (bench/MallocChurn.cpp times it):
//     malloc_thread_churn [threads]     (20,000 by default)
// short-lived threads one after another, each making a store of 200
// properties, some with texts over 128 bytes, a tenth leaving theirs for the
// main thread to delete (Churn.h). Fails when a store comes out wrong.
#include <cstdio>

#include "Churn.h"
#include "ProcessFigures.h"

int main(int argc, char** argv) {
    const long threads = malloc_tests::CountArgument(argc, argv, 1, 20000);
    const double start = malloc_tests::Now();
    const long wrong = malloc_tests::Churn<CustomPropertyContainer>(threads);
    const double took = malloc_tests::Now() - start;
    std::printf("%ld threads one after another, a store of 200 properties each: %ld wrong, %.2f s\n", threads,
                wrong, took);
    if (wrong != 0) {
        std::printf("FAILED: %ld of %ld threads' stores came out wrong (bound: 0)\n", wrong, threads);
        return 1;
    }
    return 0;
}
