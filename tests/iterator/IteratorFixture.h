// SPDX-License-Identifier: MIT
// Shared fixture of the iterator tests: one leak-checked container and small
// helpers to fill a key and read a walk back as names.
#ifndef CUSTOMPROPERTIES_TESTS_ITERATOR_ITERATORFIXTURE_H
#define CUSTOMPROPERTIES_TESTS_ITERATOR_ITERATORFIXTURE_H

#include <CustomProperties.h>
#include <gtest/gtest.h>

#include "support/AllocationTesting.h"

#include <memory>
#include <string>
#include <vector>

namespace cptest {

using Names = std::vector<std::string>;
using ContainerPtr = std::unique_ptr<CustomPropertyContainer>;
using IteratorPtr = std::unique_ptr<CustomPropertyIterator>;

/// Adds `names` under `key`, each holding its position in the list.
inline void AddAll(CustomPropertyContainer& c, unsigned int key, const Names& names) {
    int value = 0;
    for (const std::string& name : names) {
        ASSERT_TRUE(c.AddProperty(key, name.c_str(), value++)) << "name \"" << name << "\"";
    }
}

/// Calls Next until it returns null; the names of what it returned, in order.
inline Names Rest(CustomPropertyIterator& it) {
    Names names;
    while (CustomProperty* p = it.Next()) names.emplace_back(p->GetName());
    return names;
}

/// Calls Next `n` times, expecting a property each time; their names.
inline Names Take(CustomPropertyIterator& it, int n) {
    Names names;
    for (int i = 0; i < n; ++i) {
        CustomProperty* p = it.Next();
        if (!p) {
            ADD_FAILURE() << "Next returned null after " << i << " of " << n;
            break;
        }
        names.emplace_back(p->GetName());
    }
    return names;
}

/// A container that is destroyed, and checked for leaks, at the end of each test.
class IteratorTest : public LeakCheckedTest {
protected:
    static constexpr unsigned int kKey = 7;
    static constexpr unsigned int kOtherKey = 8;

    void SetUp() override {
        LeakCheckedTest::SetUp();
        container_.reset(CustomPropertyContainer::Create());
        ASSERT_NE(container_, nullptr);
    }
    void TearDown() override {
        container_.reset();
        LeakCheckedTest::TearDown();
    }

    IteratorPtr Iterate(unsigned int key = kKey) {
        IteratorPtr it(container_->CreateIterator(key));
        EXPECT_NE(it, nullptr);
        return it;
    }

    ContainerPtr container_;
};

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_ITERATOR_ITERATORFIXTURE_H
