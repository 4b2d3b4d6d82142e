// SPDX-License-Identifier: MIT
// An owner object, as hosts write them, for tests of the accessor functions.
#ifndef CUSTOMPROPERTIES_TESTS_SUPPORT_TESTOWNER_H
#define CUSTOMPROPERTIES_TESTS_SUPPORT_TESTOWNER_H

#include <CustomProperties.h>

namespace cptest {

/// An owner that answers the container identifier with `container` (which
/// may be null: then it has none).
class TestOwner final : public ZxUnknown {
public:
    explicit TestOwner(CustomPropertyContainer* c) : container(c) {}
    void* GetInterface(const GUID* iid) const override {
        return *iid == IID_CustomPropertyContainer ? container : nullptr;
    }
    CustomPropertyContainer* container;
};

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_SUPPORT_TESTOWNER_H
