// SPDX-License-Identifier: MIT
// Iterators that outlive their container, over the libraries as they ship:
// the allocation library's pools hand a freed block to the next request of
// its size at once, so that a write into a freed set lands in whatever the
// next container made of its memory.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ContainerPtr = std::unique_ptr<CustomPropertyContainer>;
using IteratorPtr = std::unique_ptr<CustomPropertyIterator>;
using Names = std::vector<std::string>;

constexpr unsigned int kKey = 7;

// A detached iterator's destructor writes into nothing of its freed set,
// whose memory a container made after it may be given for its set of the
// same key: those sets' iterators still move on when their property is
// removed.
TEST(DetachedIterator, DeletedAfterItsContainerItLeavesLaterContainersIteratorsAlone) {
    // The freed set held two properties, one, or none (made by CreateIterator).
    const std::vector<Names> firstNames = {{"a", "b"}, {"x"}, {}};
    for (const Names& names : firstNames) {
        SCOPED_TRACE(names.size());
        ContainerPtr first(CustomPropertyContainer::Create());
        ASSERT_NE(first, nullptr);
        for (const std::string& name : names) ASSERT_TRUE(first->AddProperty(kKey, name.c_str(), 1));
        IteratorPtr old(first->CreateIterator(kKey));
        ASSERT_NE(old, nullptr);
        first.reset();
        std::vector<std::pair<ContainerPtr, IteratorPtr>> later(4);
        for (auto& l : later) {
            l.first.reset(CustomPropertyContainer::Create());
            ASSERT_NE(l.first, nullptr);
            for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(l.first->AddProperty(kKey, name, 2));
            l.second.reset(l.first->CreateIterator(kKey));
            ASSERT_NE(l.second, nullptr);
        }
        old.reset();
        for (auto& l : later) {
            ASSERT_TRUE(l.first->RemoveProperty(kKey, "a"));
            Names rest;
            while (CustomProperty* p = l.second->Next()) rest.emplace_back(p->GetName());
            EXPECT_EQ(rest, (Names{"b", "c"}));
        }
    }
}

}  // namespace
