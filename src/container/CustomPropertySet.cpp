// SPDX-License-Identifier: MIT
// CustomPropertySet: the destruction of a key's properties, and its iterators kept in step.
#include "container/CustomPropertySet.h"

#include "iterator/CustomPropertySetIterator.h"
#include "support/Prefetch.h"

CustomPropertySet::~CustomPropertySet() {
    // An iterator may outlive its set: detached, it reads nothing of the set,
    // and its destructor leaves the list alone.
    for (CustomPropertySetIterator* it = iterators; it;) {
        CustomPropertySetIterator* const next = it->next_;
        it->index_ = nullptr;
        it->next_ = nullptr;
        it->link_ = nullptr;
        it = next;
    }
    iterators = nullptr;
    DestroyAll();
}

void CustomPropertySet::StepPast(cprops::internal::NameIndex::const_iterator at) const noexcept {
    for (CustomPropertySetIterator* it = iterators; it; it = it->next_) {
        if (it->position_ == at) ++it->position_;
    }
}

void CustomPropertySet::DestroyAll() noexcept {
    for (CustomPropertySetIterator* it = iterators; it; it = it->next_) it->position_ = index.end();
    // Properties a few entries ahead are read while this one is destroyed: a
    // walk of a large store otherwise waits on memory for each one in turn.
    // The walk meets nodes in name order, not address order, so the memory
    // 1 KiB on from each node and property, where a store built in order has
    // its next blocks, is asked for too; farther on it is often not yet in use.
    constexpr std::size_t kBytesAhead = 1024;
    auto ahead = index.begin();
    for (int i = 0; i < 2 && ahead != index.end(); ++i) cprops::internal::Prefetch((ahead++)->second);
    for (auto& entry : index) {
        cprops::internal::PrefetchPast(&entry, kBytesAhead);
        cprops::internal::PrefetchPast(entry.second, kBytesAhead);
        if (ahead != index.end()) cprops::internal::Prefetch((ahead++)->second);
        delete entry.second;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
    }
    index.clear();
}
