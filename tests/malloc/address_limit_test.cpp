// SPDX-License-Identifier: MIT
// A host that lowers its address-space limit after it started, as sandboxes
// and job runners do:
//     malloc_address_limit
// adds one property, lowers RLIMIT_AS to 8 GiB or to the address space the
// process had before it used the library plus 4 GiB, whichever is larger,
// then asks for what a host over malloc still gets: malloc(64 MiB), a new
// thread, a std::vector of 256 MiB, and a new store of 10,000 properties.
#include <CustomProperties.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "ProcessFigures.h"
#include "Stores.h"

namespace {

constexpr std::size_t kGiB = std::size_t{1} << 30;

bool MallocServes() {
    void* block = std::malloc(std::size_t{64} << 20);
    if (!block) return false;
    std::memset(block, 1, 4096);
    std::free(block);
    return true;
}

bool ThreadStarts() {
    try {
        bool ran = false;
        std::thread thread([&] { ran = true; });
        thread.join();
        return ran;
    } catch (...) {
        return false;
    }
}

bool VectorFits() {
    try {
        std::vector<char> bytes(std::size_t{256} << 20);
        bytes[bytes.size() / 2] = 1;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool StoreFills() {
    CustomPropertyContainer* store = CustomPropertyContainer::Create();
    const malloc_tests::Shape shape{1000, 10, 4, 0, 0};
    const bool ok = store && Fill(*store, shape) && Check(*store, shape);
    delete store;
    return ok;
}

}  // namespace

int main() {
    const std::size_t before = malloc_tests::AddressSpaceBytes();
    CustomPropertyContainer* first = CustomPropertyContainer::Create();
    if (!first || !first->AddProperty(1, "first", 1)) {
        std::printf("FAILED: the first property was refused\n");
        return 1;
    }
    const std::size_t after = malloc_tests::AddressSpaceBytes();
    const std::size_t limit = std::max(8 * kGiB, before + 4 * kGiB);
    rlimit lowered{limit, limit};
    if (setrlimit(RLIMIT_AS, &lowered) != 0) {
        std::printf("FAILED: setrlimit(RLIMIT_AS, %.1f GiB) refused\n", static_cast<double>(limit) / kGiB);
        return 1;
    }
    std::printf(
        "VmSize %.2f GiB before the library was used, %.2f GiB after one property; RLIMIT_AS now %.2f GiB\n",
        static_cast<double>(before) / kGiB, static_cast<double>(after) / kGiB,
        static_cast<double>(limit) / kGiB);
    const struct {
        const char* what;
        bool (*served)();
    } requests[] = {
        {"malloc(64 MiB)", MallocServes},
        {"a new thread", ThreadStarts},
        {"a std::vector of 256 MiB", VectorFits},
        {"a new store of 10,000 properties", StoreFills},
    };
    int refused = 0;
    for (const auto& request : requests) {
        const bool served = request.served();
        std::printf("  %s: %s\n", request.what, served ? "served" : "REFUSED");
        refused += !served;
    }
    const bool firstKept = first->GetProperty(1, "first") != nullptr;
    delete first;
    if (refused != 0 || !firstKept) {
        std::printf("FAILED: %d of 4 requests refused under the lowered limit%s (bound: 0)\n", refused,
                    firstKept ? "" : ", and the first property was lost");
        return 1;
    }
    return 0;
}
