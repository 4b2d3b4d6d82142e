#include "container/CustomPropertySet.h"

CustomPropertySet::~CustomPropertySet() { DestroyAll(); }

void CustomPropertySet::DestroyAll() noexcept {
    for (auto& entry : index) delete entry.second;
    index.clear();
}
