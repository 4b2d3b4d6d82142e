// SPDX-License-Identifier: MIT
// Helpers of the reliability tests: an owner object and a readable picture of
// a container's contents.
#ifndef CUSTOMPROPERTIES_TESTS_RELIABILITY_RELIABILITYSUPPORT_H
#define CUSTOMPROPERTIES_TESTS_RELIABILITY_RELIABILITYSUPPORT_H

#include <CustomProperties.h>

#include "support/ContainerSnapshot.h"
#include "support/TestOwner.h"

#include <initializer_list>
#include <string>

namespace cptest {

/// Everything the container holds under `keys`: per key "no set" or its
/// properties in iteration order as name=text. Creates no set.
inline std::string Contents(CustomPropertyContainer& c, std::initializer_list<unsigned int> keys) {
    std::string out;
    for (unsigned int key : keys) {
        out += std::to_string(key) + ":";
        if (!HasSet(&c, key)) {
            out += " no set\n";
            continue;
        }
        CustomPropertyIterator* it = c.CreateIterator(key);
        if (!it) return out + " <no iterator>";
        while (CustomProperty* p = it->Next()) out += std::string(" ") + p->GetName() + "=" + TextOf(p);
        delete it;
        out += "\n";
    }
    return out;
}

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_RELIABILITY_RELIABILITYSUPPORT_H
