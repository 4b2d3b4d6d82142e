// SPDX-License-Identifier: MIT
// KeyIndex: a container's sets by item key, found in constant time.
#ifndef CUSTOMPROPERTIES_SRC_CONTAINER_KEYINDEX_H
#define CUSTOMPROPERTIES_SRC_CONTAINER_KEYINDEX_H

#include <QAlloc.h>

#include "container/CustomPropertySet.h"

#include <cstddef>
#include <cstdint>

namespace cprops::internal {

/// An open-addressing table from item key to set, in one block from falloc_:
/// this header, then a power of two of slots that each hold a set's address
/// or zero (so every 32-bit value is a key). At most half the slots are used,
/// so a table grows by doubling and the slots cost at most four pointers per
/// key, the header included.
///
/// The slots form runs of kRunSlots (fewer in a small table). Keys that differ
/// only in their lowest bits, kRunSlots of them, share a run picked by mixing
/// the higher bits, and lie in it in an order those bits shuffle; so sequential
/// keys fill runs one after another, and keys strided by powers of two or
/// differing only in high bits spread like any others. A probe steps on by
/// about a run.
///
/// A set's address leaves its lowest bits clear (its alignment); a slot keeps
/// a few more bits of the mixed key there, and a probe reads a set only when
/// they match, so passing the slots of other keys seldom reaches their sets.
///
/// The index never owns a set and is never the truth: the container's QUEUE
/// lists and owns the sets, and an index is only ever built from it. Hence
/// it can be dropped at any time (when its storage cannot be had) and built
/// again from the queue later.
class KeyIndex {
public:
    KeyIndex(const KeyIndex&) = delete;
    KeyIndex& operator=(const KeyIndex&) = delete;
    ~KeyIndex() = default;

    /// The set of `key`, or null when the index holds none.
    CustomPropertySet* Find(unsigned int key) const noexcept {
        const unsigned int mixed = Mix(key >> kRunBits);
        const std::uintptr_t tag = Tag(mixed);
        const unsigned int run = RunSlots();
        const Slot* slots = Slots();
        for (unsigned int i = Home(key, mixed, run);; i = (i + Step(run)) & mask_) {
            const Slot slot = slots[i];
            if (!slot) return nullptr;
            if ((slot & kTagMask) == tag) {
                CustomPropertySet* set = SetOf(slot);
                if (set->key == key) return set;
            }
        }
    }

    /// The index to use after `set` has been queued in `sets` as a new key's
    /// set: `index` itself with `set` recorded when it has room; otherwise a
    /// new index of every set in `sets`, with `index` released. Null, with
    /// `index` released, when the storage of a new index cannot be had; the
    /// container then walks `sets` until a later call succeeds. A null
    /// `index` is built anew from `sets`.
    static KeyIndex* Add(KeyIndex* index, const QUEUE& sets, CustomPropertySet* set) noexcept;

    /// Releases `index`'s block; null is ignored.
    static void Destroy(KeyIndex* index) noexcept;

private:
    /// A set's address with a tag in the bits its alignment leaves clear; 0 is free.
    using Slot = std::uintptr_t;
    static constexpr std::uintptr_t kTagMask = alignof(CustomPropertySet) - 1;
    static_assert(alignof(CustomPropertySet) >= 4, "room for a tag of two bits at least");

    /// The set a used slot holds.
    static CustomPropertySet* SetOf(Slot slot) noexcept {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a slot is an address with a tag
        return reinterpret_cast<CustomPropertySet*>(slot & ~kTagMask);
    }

    /// Slots per run: 2^kRunBits (4 KiB on 64-bit targets, 2 KiB on 32-bit ones).
    static constexpr int kRunBits = 9;
    static constexpr unsigned int kRunSlots = 1u << kRunBits;

    /// The tag of a key of run mix `mixed`: the bits of `mixed` from bit 20 up
    /// that a set's alignment leaves free in its address (bits 20 to 22 on
    /// 64-bit targets, 20 and 21 on 32-bit ones), which neither pick a run
    /// below 2^29 slots nor a place in one. Keys sharing a run share a
    /// tag too, but each has a place of its own in the run.
    static std::uintptr_t Tag(unsigned int mixed) noexcept { return (mixed >> 20) & kTagMask; }

    explicit KeyIndex(unsigned int slotCount) noexcept : mask_(slotCount - 1) {}

    /// The slots of one run: kRunSlots, or half the table when it is smaller.
    unsigned int RunSlots() const noexcept {
        return (mask_ + 1) / 2 < kRunSlots ? (mask_ + 1) / 2 : kRunSlots;
    }

    /// The probe's step: a run and one slot, odd, so a probe reaches every slot.
    static unsigned int Step(unsigned int run) noexcept { return (run + 1) | 1; }

    /// The first slot to probe for `key`, `mixed` being Mix(key >> kRunBits):
    /// a run from the low bits of `mixed`, a place in it from the key's low
    /// bits shuffled by the highest bits of `mixed`.
    unsigned int Home(unsigned int key, unsigned int mixed, unsigned int run) const noexcept {
        return (mixed * run + ((key ^ (mixed >> (32 - kRunBits))) & (run - 1))) & mask_;
    }

    /// Mixes the bits of a key (the final mix of MurmurHash3).
    static unsigned int Mix(unsigned int key) noexcept {
        key ^= key >> 16;
        key *= 0x85EBCA6Bu;
        key ^= key >> 13;
        key *= 0xC2B2AE35u;
        key ^= key >> 16;
        return key;
    }

    /// A new, empty index of at least `keys` * 2 slots, or null.
    static KeyIndex* Make(std::size_t keys) noexcept;

    Slot* Slots() noexcept { return reinterpret_cast<Slot*>(this + 1); }
    const Slot* Slots() const noexcept { return reinterpret_cast<const Slot*>(this + 1); }

    /// Records `set`, whose key the index does not hold; needs a free slot.
    void Insert(CustomPropertySet* set) noexcept;

    unsigned int mask_;  // slot count - 1
    unsigned int count_ = 0;
};

}  // namespace cprops::internal

#endif  // CUSTOMPROPERTIES_SRC_CONTAINER_KEYINDEX_H
