// SPDX-License-Identifier: MIT
// The seven value types of ValueTypes.h as a googletest type list, for typed
// test suites: TYPED_TEST_SUITE(Suite, cptest::ValueTypes, cptest::ValueTypeNames).
#ifndef CUSTOMPROPERTIES_TESTS_SUPPORT_VALUETYPESUITE_H
#define CUSTOMPROPERTIES_TESTS_SUPPORT_VALUETYPESUITE_H

#include <gtest/gtest.h>

#include <string>

#include "support/ValueTypes.h"

namespace cptest {

using ValueTypes = ::testing::Types<bool, short, int, long, double, const char*, const Varix*>;

/// Readable names of the seven types in test names.
struct ValueTypeNames {
    template <class T>
    static std::string GetName(int) {
        return Sample<T>::Name();
    }
};

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_SUPPORT_VALUETYPESUITE_H
