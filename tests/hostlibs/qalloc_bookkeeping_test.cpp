// SPDX-License-Identifier: MIT
// The checking allocation library's own workings: its table of addresses
// against a plain map, blocks at the least alignment the contract allows,
// and a request too large for the C heap's sizes.
#include <AddressTable.h>
#include <QAlloc.h>
#include <QAllocTesting.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "support/AllocationTesting.h"

namespace {

using qalloc::AddressTable;
using qalloc::Entry;
using Allocation = cptest::LeakCheckedTest;

const void* At(std::uintptr_t n) { return reinterpret_cast<const void*>(n); }

TEST(AddressTable, ANewTableHoldsNothing) {
    AddressTable table;
    EXPECT_EQ(table.Find(At(8)), nullptr);
    EXPECT_FALSE(table.Erase(At(8)));
    EXPECT_EQ(table.Size(), 0u);
}

// Insertions and removals in a fixed pseudo-random order over addresses
// spaced as blocks are, checked against a map at every step: the table grows
// from its first array through several doublings, empties almost, and
// refills; runs of neighbours wrap past the array's end and lose members from
// their middle. An entry's fields travel with it.
TEST(AddressTable, AgreesWithAMapThroughGrowthAndRemovals) {
    AddressTable table;
    std::map<const void*, std::size_t> model;
    std::vector<const void*> addresses;
    for (std::uintptr_t i = 1; i <= 2000; ++i) {
        addresses.push_back(At(i * 8));
        addresses.push_back(At(i * 4096 + 24));
    }
    std::mt19937 random(24);
    const auto check = [&](const void* a) {
        const Entry* found = table.Find(a);
        const auto at = model.find(a);
        if (at == model.end()) {
            ASSERT_EQ(found, nullptr) << a;
            return;
        }
        ASSERT_NE(found, nullptr) << a;
        EXPECT_EQ(found->address, a);
        EXPECT_EQ(found->size, at->second) << a;
        EXPECT_EQ(found->other, a) << a;
    };
    constexpr int kSteps = 40000;
    for (int step = 0; step < kSteps; ++step) {
        // Mostly insertions in the first and last quarter, mostly removals between.
        const bool filling = step < kSteps / 4 || step >= 3 * kSteps / 4;
        const void* a = addresses[random() % addresses.size()];
        const bool had = model.count(a) != 0;
        if ((random() % 4 != 0) == filling) {
            const auto size = static_cast<std::size_t>(step);
            EXPECT_EQ(table.Insert(Entry{a, a, size, 8}), !had);
            model.emplace(a, size);  // keeps the earlier size when it had one, as the table must
        } else {
            EXPECT_EQ(table.Erase(a), had);
            model.erase(a);
        }
        ASSERT_EQ(table.Size(), model.size());
        check(a);
        if (step % 2000 == 0) {
            for (const void* b : addresses) check(b);
        }
    }
}

// "No alignment beyond the objects' own": what the objects kept in blocks
// need (pointers, integers, doubles; long double is never kept), and never
// twice that, so that code relying on more fails its tests.
TEST_F(Allocation, BlocksHaveTheAlignmentTheirObjectsNeedAndNoMore) {
    constexpr std::size_t kNeed =
        std::max({alignof(void*), alignof(long), alignof(long long), alignof(double)});
    std::vector<void*> blocks;
    for (unsigned int size : {0u, 1u, 7u, 8u, 15u, 16u, 24u, 40u, 100u, 512u, 4096u, 65536u}) {
        for (int n = 0; n < 8; ++n) {
            void* block = nullptr;
            falloc_(size, &block, true, true);
            ASSERT_NE(block, nullptr);
            const auto address = reinterpret_cast<std::uintptr_t>(block);
            EXPECT_EQ(address % kNeed, 0u) << size;
            EXPECT_EQ(address % (2 * kNeed), kNeed) << size;
            blocks.push_back(block);
        }
    }
    for (void* block : blocks) ffree(&block);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32) && defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a write just before a block stops at once, although
// the block need not start where the heap's block does.
TEST(AllocationUnderAddressSanitizer, AWriteBeforeABlockIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* block = nullptr;
            falloc_(8, &block, true, true);
            static_cast<volatile unsigned char*>(block)[-1] = 0;
        },
        "AddressSanitizer");
}
#endif

// Where size_t has 32 bits, a size near UINT_MAX plus the library's own bytes
// wraps around: such a request is refused, as one the heap cannot give.
TEST_F(Allocation, ARequestBeyondTheHeapsSizesIsRefused) {
    if (sizeof(std::size_t) > sizeof(unsigned int))
        GTEST_SKIP() << "every request's size fits in size_t here";
    for (unsigned int size : {UINT_MAX, UINT_MAX - 8u}) {
        const unsigned long requests = QAllocRequests();
        void* block = &block;
        falloc_(size, &block, true, true);
        EXPECT_EQ(block, nullptr) << size;
        EXPECT_EQ(QAllocRequests(), requests + 1);
    }
}

}  // namespace
