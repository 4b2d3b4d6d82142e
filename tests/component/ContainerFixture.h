// SPDX-License-Identifier: MIT
// A leak-checked fixture holding one new container.
#ifndef CUSTOMPROPERTIES_TESTS_COMPONENT_CONTAINERFIXTURE_H
#define CUSTOMPROPERTIES_TESTS_COMPONENT_CONTAINERFIXTURE_H

#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AllocationTesting.h"
#include "support/ContainerSnapshot.h"

namespace cptest {

/// `c` is a new container, destroyed before the leak check; a test may
/// delete it earlier and set it to null.
class ContainerTest : public LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        c = CustomPropertyContainer::Create();
        ASSERT_NE(c, nullptr);
    }
    void TearDown() override {
        delete c;
        LeakCheckedTest::TearDown();
    }

    /// The names of `key`'s properties in the iterator's order.
    std::vector<std::string> NamesInOrder(unsigned int key) {
        std::vector<std::string> names;
        CustomPropertyIterator* it = c->CreateIterator(key);
        EXPECT_NE(it, nullptr);
        if (!it) return names;
        while (CustomProperty* p = it->Next()) names.emplace_back(p->GetName());
        delete it;
        return names;
    }

    CustomPropertyContainer* c = nullptr;
};

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_COMPONENT_CONTAINERFIXTURE_H
