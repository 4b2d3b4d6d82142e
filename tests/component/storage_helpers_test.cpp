// SPDX-License-Identifier: MIT
// The component's storage helpers at the sizes no public operation can ask
// for: a request wider than falloc_ takes and an allocator count whose bytes
// overflow are refused before falloc_ sees them; the widest it takes reaches it.
#include <QAllocTesting.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

#include "support/AllocationTesting.h"
#include "support/Storage.h"

namespace {

using StorageHelpers = cptest::LeakCheckedTest;

TEST_F(StorageHelpers, AllocateRefusesSizesFallocCannotTake) {
    if (sizeof(std::size_t) <= sizeof(unsigned int)) GTEST_SKIP() << "every size fits falloc_ here";
    const unsigned long requests = QAllocRequests();
    // Truncated to falloc_'s unsigned int, these would ask for 0 and 1 bytes.
    const std::size_t wide = static_cast<std::size_t>(UINT_MAX) + 1;
    EXPECT_EQ(cprops::internal::Allocate(wide), nullptr);
    EXPECT_EQ(cprops::internal::Allocate(wide + 1), nullptr);
    EXPECT_EQ(QAllocRequests(), requests);
    void* block = cprops::internal::Allocate(64);  // an ordinary size still works
    EXPECT_NE(block, nullptr);
    cprops::internal::Release(block);
}

// The widest size falloc_ takes is its own to grant or refuse: refused here,
// as the test cannot spare that much memory, after exactly one request.
TEST_F(StorageHelpers, AllocateHandsTheWidestSizeToFalloc) {
    const unsigned long requests = QAllocRequests();
    QAllocFailRequest(0);
    EXPECT_EQ(cprops::internal::Allocate(UINT_MAX), nullptr);
    EXPECT_EQ(QAllocRequests(), requests + 1);
}

TEST_F(StorageHelpers, AllocatorRefusesCountsWhoseBytesOverflow) {
    struct Wide {
        char bytes[16];
    };
    cprops::internal::FallocAllocator<Wide> allocator;
    const unsigned long requests = QAllocRequests();
    // SIZE_MAX / 16 + 1 elements of 16 bytes wrap around to 0 bytes.
    EXPECT_THROW(static_cast<void>(allocator.allocate(SIZE_MAX / sizeof(Wide) + 1)), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(allocator.allocate(SIZE_MAX)), std::bad_alloc);
    EXPECT_EQ(QAllocRequests(), requests);
    Wide* two = allocator.allocate(2);
    ASSERT_NE(two, nullptr);
    two[1].bytes[15] = 1;
    allocator.deallocate(two, 2);
}

}  // namespace
