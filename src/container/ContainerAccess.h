// SPDX-License-Identifier: MIT
// Set lookup shared by the container's operations.
#ifndef CUSTOMPROPERTIES_SRC_CONTAINER_CONTAINERACCESS_H
#define CUSTOMPROPERTIES_SRC_CONTAINER_CONTAINERACCESS_H

#include <QAlloc.h>

#include "container/CustomPropertySet.h"
#include "container/KeyIndex.h"
#include "support/CreationError.h"

namespace cprops::internal {

/// The set of `key` in `sets`, or null. Asks `index`, which holds every set
/// of `sets`; without one (its storage was refused) walks the sets.
inline CustomPropertySet* FindSet(const QUEUE& sets, const KeyIndex* index, unsigned int key) noexcept {
    if (index) return index->Find(key);
    for (Q_ELEM* e = GetQueueElement(&sets, 0); e; e = QueueNext(e)) {
        auto* set = static_cast<CustomPropertySet*>(e);
        if (set->key == key) return set;
    }
    return nullptr;
}

/// The set of `key`, created, queued and recorded in `index` when there is
/// none. Throws eCustomPropertyCreationError, leaving `sets` and `index`
/// unchanged, when the set cannot be made. The index's own storage never
/// fails the call: without it `index` becomes null, and FindSet walks.
inline CustomPropertySet* FindOrCreateSet(QUEUE& sets, KeyIndex*& index, unsigned int key) {
    if (CustomPropertySet* set = FindSet(sets, index, key)) return set;
    auto* set = MakeObject<CustomPropertySet>(key);
    if (!Enqueue(&sets, set, 1)) {
        delete set;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
        throw eCustomPropertyCreationFailed;
    }
    index = KeyIndex::Add(index, sets, set);
    return set;
}

}  // namespace cprops::internal

#endif  // CUSTOMPROPERTIES_SRC_CONTAINER_CONTAINERACCESS_H
