#include "container/CustomPropertySet.h"

CustomPropertySet::~CustomPropertySet() { DestroyAll(); }

void CustomPropertySet::DestroyAll() noexcept {
    // Properties a few entries ahead are read while this one is destroyed: a
    // walk of a large store otherwise waits on memory for each one in turn.
    auto ahead = index.begin();
    for (int i = 0; i < 2 && ahead != index.end(); ++i) __builtin_prefetch((ahead++)->second);
    for (auto& entry : index) {
        if (ahead != index.end()) __builtin_prefetch((ahead++)->second);
        delete entry.second;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
    }
    index.clear();
}
