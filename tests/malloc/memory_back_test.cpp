// SPDX-License-Identifier: MIT
// Memory given back after a large store is deleted:
//     malloc_memory_back [properties]     (2,000,000 by default)
// builds one store of that many properties (short names, small numbers, a
// short text every fourth), deletes it, and compares the resident memory
// after one small store made a second later with that before the store was
// built: it must be within 32 MB of it (right after the delete the memory
// is still kept, for a store built again at once, and only shown). The same
// workload over std containers on malloc runs in a fresh process (mode
// `std`) for the figure beside it, which is not bound.
#include <CustomProperties.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ProcessFigures.h"
#include "Stores.h"

namespace {

using malloc_tests::kMiB;
using malloc_tests::ResidentBytes;

constexpr double kBoundBytes = 32e6;

malloc_tests::Shape ShapeOf(long properties) {
    return malloc_tests::Shape{static_cast<unsigned>(properties / 10), 10, 4, 0, 0};
}

void Print(const char* store, double before, double peak, double deleted, double again) {
    std::printf(
        "%s: VmRSS %.1f MiB before, %.1f with the store, %.1f after its delete, %.1f after a new small "
        "store a second later; kept %.1f and %.1f MB\n",
        store, before / kMiB, peak / kMiB, deleted / kMiB, again / kMiB, (deleted - before) / 1e6,
        (again - before) / 1e6);
}

int Std(long properties) {
    const double before = static_cast<double>(ResidentBytes());
    auto* store = new malloc_tests::StdStore;
    Fill(*store, ShapeOf(properties));
    const double peak = static_cast<double>(ResidentBytes());
    delete store;
    const double deleted = static_cast<double>(ResidentBytes());
    malloc_tests::PauseThenAsk();
    malloc_tests::StdStore small;
    Fill(small, malloc_tests::Shape{1, 1, 0, 0, 0});
    const double again = static_cast<double>(ResidentBytes());
    Print("std containers on malloc", before, peak, deleted, again);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "std") == 0)
        return Std(malloc_tests::CountArgument(argc, argv, 2, 2000000));
    const long properties = malloc_tests::CountArgument(argc, argv, 1, 2000000);
    const malloc_tests::Shape shape = ShapeOf(properties);

    const double before = static_cast<double>(ResidentBytes());
    CustomPropertyContainer* store = CustomPropertyContainer::Create();
    if (!store || !Fill(*store, shape) || !Holds(*store, shape, shape.keys - 1, 9)) {
        std::printf("FAILED: the store of %ld properties could not be built\n", properties);
        return 1;
    }
    const double peak = static_cast<double>(ResidentBytes());
    delete store;
    const double deleted = static_cast<double>(ResidentBytes());
    malloc_tests::PauseThenAsk();
    CustomPropertyContainer* small = CustomPropertyContainer::Create();
    if (!small || !small->AddProperty(1, "name", "text")) {
        std::printf("FAILED: the small store was refused\n");
        return 1;
    }
    const double again = static_cast<double>(ResidentBytes());
    delete small;
    Print("component", before, peak, deleted, again);

    std::string baseline;
    if (malloc_tests::RunSelf({"std", std::to_string(properties)}, &baseline) == 0) {
        std::printf("%s", baseline.c_str());
    } else {
        std::printf("(the same workload over std containers could not run)\n");
    }
    int result = 0;
    if (again - before > kBoundBytes) {
        std::printf("FAILED: %.1f MB stays resident after a new small store (bound: 32 MB)\n",
                    (again - before) / 1e6);
        result = 1;
    }
    return result;
}
