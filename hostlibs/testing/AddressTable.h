// SPDX-License-Identifier: MIT
// The checking allocation library's bookkeeping: what it keeps per address,
// in one flat array that doubles as it fills, so that recording a block,
// a head or a queued element costs no allocation of its own.
#ifndef CUSTOMPROPERTIES_HOSTLIBS_TESTING_ADDRESSTABLE_H
#define CUSTOMPROPERTIES_HOSTLIBS_TESTING_ADDRESSTABLE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The fuzzer's coverage guidance leaves the table out: how its probes run says
// nothing about the caller, and would only make inputs look new.
#if defined(__has_feature)
#  if __has_feature(coverage_sanitizer)
#    define QALLOC_UNTRACED __attribute__((no_sanitize("coverage")))
#  endif
#endif
#if !defined(QALLOC_UNTRACED)
#  define QALLOC_UNTRACED
#endif

namespace qalloc {

/// What the checks keep of one address.
struct Entry {
    const void* address;  ///< null only in a free slot
    const void* other;    ///< a block's keeper (null: the caller), a queued element's queue
    std::size_t size;     ///< a block's size
    std::size_t offset;   ///< a block's distance from the start of the heap block that holds it
};

/// Entries by address: linear probing over a power of two of slots from the
/// C heap, at most half of them used. Not thread-safe.
class AddressTable {
public:
    AddressTable() = default;
    AddressTable(const AddressTable&) = delete;
    AddressTable& operator=(const AddressTable&) = delete;
    ~AddressTable() { std::free(slots_); }

    /// The entry of `address`, or null.
    QALLOC_UNTRACED Entry* Find(const void* address) const {
        if (!slots_) return nullptr;
        for (std::size_t i = Home(address);; i = (i + 1) & mask_) {
            Entry& slot = slots_[i];
            if (slot.address == address) return &slot;
            if (!slot.address) return nullptr;
        }
    }

    /// Adds `entry` (with a non-null address); false, changing nothing, when
    /// its address has an entry already. Stops the process when the C heap
    /// has no room for a larger array.
    QALLOC_UNTRACED bool Insert(const Entry& entry) {
        if (Find(entry.address)) return false;
        if (2 * (size_ + 1) > Capacity()) Grow();
        Place(entry);
        ++size_;
        return true;
    }

    /// Removes the entry of `address`; false when it has none.
    QALLOC_UNTRACED bool Erase(const void* address) {
        Entry* found = Find(address);
        if (!found) return false;
        // Entries after the hole move back into it unless their home lies after it.
        auto hole = static_cast<std::size_t>(found - slots_);
        for (std::size_t i = (hole + 1) & mask_; slots_[i].address; i = (i + 1) & mask_) {
            if (((i - Home(slots_[i].address)) & mask_) >= ((i - hole) & mask_)) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Entry{};
        --size_;
        return true;
    }

    std::size_t Size() const { return size_; }

private:
    static constexpr std::size_t kFirstCapacity = 64;

    std::size_t Capacity() const { return slots_ ? mask_ + 1 : 0; }

    /// The first slot to probe for `address`: the high bits of its Fibonacci hash.
    QALLOC_UNTRACED std::size_t Home(const void* address) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> shift_);
    }

    QALLOC_UNTRACED void Place(const Entry& entry) {
        std::size_t i = Home(entry.address);
        while (slots_[i].address) i = (i + 1) & mask_;
        slots_[i] = entry;
    }

    QALLOC_UNTRACED void Grow() {
        const std::size_t capacity = slots_ ? 2 * Capacity() : kFirstCapacity;
        auto* fresh = static_cast<Entry*>(std::calloc(capacity, sizeof(Entry)));
        if (!fresh) std::abort();  // GCOVR_EXCL_LINE: only when the test machine's heap is exhausted
        Entry* old = slots_;
        const std::size_t oldCapacity = Capacity();
        slots_ = fresh;
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t n = capacity; n > 1; n /= 2) --shift_;
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (old[i].address) Place(old[i]);
        std::free(old);
    }

    Entry* slots_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    int shift_ = 64;
};

}  // namespace qalloc

#endif  // CUSTOMPROPERTIES_HOSTLIBS_TESTING_ADDRESSTABLE_H
