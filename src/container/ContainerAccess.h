// Set lookup shared by the container's operations.
#ifndef CUSTOMPROPERTIES_SRC_CONTAINER_CONTAINERACCESS_H
#define CUSTOMPROPERTIES_SRC_CONTAINER_CONTAINERACCESS_H

#include <QAlloc.h>

#include "container/CustomPropertySet.h"

namespace cp {

/// The set of `key` in `sets`, or null. Walks the sets from the first.
inline CustomPropertySet* FindSet(const QUEUE& sets, unsigned int key) noexcept {
    for (Q_ELEM* e = GetQueueElement(&sets, 0); e; e = QueueNext(e)) {
        auto* set = static_cast<CustomPropertySet*>(e);
        if (set->key == key) return set;
    }
    return nullptr;
}

/// The set of `key`, created and queued when there is none. Throws
/// eCustomPropertyCreationError, leaving `sets` unchanged, when it cannot be made.
inline CustomPropertySet* FindOrCreateSet(QUEUE& sets, unsigned int key) {
    if (CustomPropertySet* set = FindSet(sets, key)) return set;
    auto* set = MakeObject<CustomPropertySet>(key);
    if (!Enqueue(&sets, set, 1)) {
        delete set;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
        throw eCustomPropertyCreationFailed;
    }
    return set;
}

}  // namespace cp

#endif  // CUSTOMPROPERTIES_SRC_CONTAINER_CONTAINERACCESS_H
