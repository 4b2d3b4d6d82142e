// SPDX-License-Identifier: MIT
// CustomPropertyContainer::CreateIterator.
#include <CustomPropertyContainer.h>

#include "container/ContainerAccess.h"
#include "iterator/CustomPropertySetIterator.h"
#include "support/CreationError.h"
#include "support/Storage.h"

// Starts a cursor at the first name in a key's set, making an empty set for an unknown key; null
// means creation failed, not that there are no properties.
CustomPropertyIterator* CustomPropertyContainer::CreateIterator(unsigned int key) {
    try {
        // Once the key has a set, even an empty one, RemoveProperty returns false for a missing
        // name instead of true.
        CustomPropertySet* set = cprops::internal::FindOrCreateSet(sets_, index_, key);
        return cprops::internal::MakeObject<CustomPropertySetIterator>(*set);
    } catch (const eCustomPropertyCreationError&) {  // GCOVR_EXCL_BR_LINE: no other exception is thrown here
        return nullptr;
    }
}
