#include "container/CustomPropertySet.h"

#include "support/Prefetch.h"

CustomPropertySet::~CustomPropertySet() { DestroyAll(); }

void CustomPropertySet::DestroyAll() noexcept {
    // Properties a few entries ahead are read while this one is destroyed: a
    // walk of a large store otherwise waits on memory for each one in turn.
    auto ahead = index.begin();
    for (int i = 0; i < 2 && ahead != index.end(); ++i) cp::Prefetch((ahead++)->second);
    for (auto& entry : index) {
        if (ahead != index.end()) cp::Prefetch((ahead++)->second);
        delete entry.second;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
    }
    index.clear();
}
