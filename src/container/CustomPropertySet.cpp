#include "container/CustomPropertySet.h"

CustomPropertySet::~CustomPropertySet() { DestroyAll(); }

void CustomPropertySet::DestroyAll() noexcept {
    for (auto& entry : index) {
        delete entry.second;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
    }
    index.clear();
}
