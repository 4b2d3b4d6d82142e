// SPDX-License-Identifier: MIT
// KeyIndex: adding a set, growing by doubling, and building from the list of sets.
#include "container/KeyIndex.h"

#include "support/Prefetch.h"
#include "support/Storage.h"

#include <algorithm>
#include <new>

namespace cprops::internal {

static_assert(sizeof(KeyIndex) % alignof(std::uintptr_t) == 0, "slots follow the header aligned");

KeyIndex* KeyIndex::Add(KeyIndex* index, const QUEUE& sets, CustomPropertySet* set) noexcept {
    if (index && (index->count_ + 1) * 2 <= index->mask_ + 1) {
        index->Insert(set);
        return index;
    }
    // A full index moves into one twice its size, its slots read in order;
    // without one, the index is built from the queue, which holds `set` too.
    std::size_t keys = index ? index->count_ + 1 : 0;
    if (!index)
        for (const Q_ELEM* e = GetQueueElement(&sets, 0); e; e = QueueNext(e)) ++keys;
    KeyIndex* fresh = Make(keys);
    if (!fresh) {  // no block: the container walks its sets until a later key rebuilds the index
        Destroy(index);
        return nullptr;
    }
    if (index) {
        // Each set is read for its key only, and sets lie far apart: they are
        // asked for a few slots ahead.
        constexpr unsigned int kSlotsAhead = 16;
        const Slot* slots = index->Slots();
        for (unsigned int i = 0; i <= index->mask_; ++i) {
            Prefetch(SetOf(slots[(i + kSlotsAhead) & index->mask_]));
            if (slots[i]) fresh->Insert(SetOf(slots[i]));
        }
        fresh->Insert(set);
    } else {
        for (Q_ELEM* e = GetQueueElement(&sets, 0); e; e = QueueNext(e))
            fresh->Insert(static_cast<CustomPropertySet*>(e));
    }
    Destroy(index);
    return fresh;
}

void KeyIndex::Destroy(KeyIndex* index) noexcept { Release(index); }

KeyIndex* KeyIndex::Make(std::size_t keys) noexcept {
    std::size_t slots = 2;
    while (slots < keys * 2) slots *= 2;
    void* block = Allocate(sizeof(KeyIndex) + slots * sizeof(Slot));
    if (!block) return nullptr;
    auto* index = new (block) KeyIndex(static_cast<unsigned int>(slots));
    std::fill_n(index->Slots(), slots, Slot{0});  // a new block's content is not relied on
    return index;
}

void KeyIndex::Insert(CustomPropertySet* set) noexcept {
    Slot* slots = Slots();
    const unsigned int mixed = Mix(set->key >> kRunBits);
    const unsigned int run = RunSlots();
    unsigned int i = Home(set->key, mixed, run);
    while (slots[i]) i = (i + Step(run)) & mask_;
    slots[i] = reinterpret_cast<Slot>(set) | Tag(mixed);
    ++count_;
}

}  // namespace cprops::internal
