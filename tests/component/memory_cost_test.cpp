// SPDX-License-Identifier: MIT
// The memory the headers and the guide promise, measured from the bytes the
// component asks falloc_ for: this program's falloc_ and ffree take the
// place of the allocation library's for the libraries it loads (ELF
// interposition), note each block's size and pass every call on.
#include <CustomProperties.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <vector>

#include "support/AllocationTesting.h"

namespace {

// Live blocks by address, with the bytes asked for each; while counting,
// the bytes of the blocks live now.
struct Ledger {
    std::map<void*, unsigned int> sizes;
    std::size_t liveBytes = 0;
};

Ledger& Blocks() {
    static Ledger ledger;
    return ledger;
}

template <class F>
F Next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) std::abort();
    return reinterpret_cast<F>(f);
}

using Falloc = bool (*)(unsigned int, void**, bool, bool);
using Ffree = void (*)(void**);

}  // namespace

bool falloc_(unsigned int size, void** block, bool flag1, bool flag2) {
    static const Falloc next = Next<Falloc>("_Z7falloc_jPPvbb");
    const bool ok = next(size, block, flag1, flag2);
    // A block handed out is the answer; what falloc_ returns, the contract leaves open.
    if (block && *block) {
        Blocks().sizes[*block] = size;
        Blocks().liveBytes += size;
    }
    return ok;
}

void ffree(void** block) {
    static const Ffree next = Next<Ffree>("_Z5ffreePPv");
    if (block && *block) {
        auto it = Blocks().sizes.find(*block);
        if (it != Blocks().sizes.end()) {
            Blocks().liveBytes -= it->second;
            Blocks().sizes.erase(it);
        }
    }
    next(block);
}

namespace {

class MemoryCost : public cptest::LeakCheckedTest {
protected:
    static constexpr unsigned int kKeys = 5000;  // past several doublings of the key index

    // After keys 1..k have each had a set made (CreateIterator, then delete),
    // the bytes live beyond the empty container, for every k, with the
    // blocks live after each.
    void MakeSets() {
        CustomPropertyContainer* c = CustomPropertyContainer::Create();
        ASSERT_NE(c, nullptr);
        const std::size_t base = Blocks().liveBytes;
        const long baseBlocks = QAllocLiveBlocks();
        bytes_.assign(1, 0);
        blocks_.assign(1, 0);
        for (unsigned int k = 1; k <= kKeys; ++k) {
            CustomPropertyIterator* it = c->CreateIterator(k * 2654435761u);  // scattered keys
            ASSERT_NE(it, nullptr);
            delete it;
            bytes_.push_back(Blocks().liveBytes - base);
            blocks_.push_back(QAllocLiveBlocks() - baseBlocks);
        }
        delete c;
        // A new key adds its set, and now and then a larger index in place of
        // the old one: the least a key added is the set alone.
        setBytes_ = bytes_[2] - bytes_[1];
        for (unsigned int k = 2; k <= kKeys; ++k) setBytes_ = std::min(setBytes_, bytes_[k] - bytes_[k - 1]);
    }

    std::vector<std::size_t> bytes_;
    std::vector<long> blocks_;
    std::size_t setBytes_ = 0;
};

// CustomPropertyContainer.h, the guide's "Cost": the key index takes at most
// 32 bytes per key in use on 64-bit targets, 16 on 32-bit ones: four pointers.
TEST_F(MemoryCost, TheKeyIndexTakesAtMostFourPointersPerKey) {
    MakeSets();
    ASSERT_GT(bytes_[kKeys], setBytes_ * kKeys) << "no index measured";
    for (unsigned int k = 1; k <= kKeys; ++k) {
        const std::size_t index = bytes_[k] - setBytes_ * k;
        ASSERT_LE(index, 4 * sizeof(void*) * k) << "with " << k << " keys";
    }
}

// The guide's "How costs grow": a key's set, empty, is one block of at most
// ten pointers (80 bytes on 64-bit targets, 40 on 32-bit ones), and a slot
// in the key index.
TEST_F(MemoryCost, AnEmptySetIsOneBlockOfAtMostTenPointers) {
    MakeSets();
    EXPECT_LE(setBytes_, 10 * sizeof(void*));
    for (unsigned int k = 2; k <= kKeys; ++k) {
        if (bytes_[k] - bytes_[k - 1] == setBytes_) {
            ASSERT_EQ(blocks_[k] - blocks_[k - 1], 1) << "key " << k << "'s set";
        }
    }
}

}  // namespace
