// SPDX-License-Identifier: MIT
// Walking a key's properties: name order, Reset, separate positions, counts,
// keys without properties.
#include "IteratorFixture.h"

#include <algorithm>

namespace cptest {
namespace {

// In name order: bytes compare as unsigned values, a prefix first, no case
// folding, so 0xE9 sorts after every ASCII byte.
const Names kSorted = {"", "A", "a", "ab", "b", "\xE9t"};

class WalkOrder : public IteratorTest, public ::testing::WithParamInterface<Names> {};

TEST_P(WalkOrder, ReturnsEveryPropertyOfTheKeyInNameOrderThenNull) {
    AddAll(*container_, kKey, GetParam());
    AddAll(*container_, kOtherKey, {"0", "B", "\x7F", "\xFF"});  // another key's, never returned
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);

    Names walked;
    while (CustomProperty* p = it->Next()) {
        EXPECT_EQ(p, container_->GetProperty(kKey, p->GetName())) << "not the key's own property";
        walked.emplace_back(p->GetName());
    }
    EXPECT_EQ(walked, kSorted);
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->Next(), nullptr);
}

Names Reversed(Names names) {
    std::reverse(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(InsertionOrders, WalkOrder,
                         ::testing::Values(kSorted, Reversed(kSorted),
                                           Names{"b", "\xE9t", "A", "", "ab", "a"}));

// A walk as the property objects it returned.
std::vector<CustomProperty*> Objects(CustomPropertyIterator& it) {
    std::vector<CustomProperty*> objects;
    while (CustomProperty* p = it.Next()) objects.push_back(p);
    return objects;
}

class WalkTest : public IteratorTest {
protected:
    void SetUp() override {
        IteratorTest::SetUp();
        AddAll(*container_, kKey, kSorted);
    }
};

TEST_F(WalkTest, ResetStartsOverWithTheSameObjects) {
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);
    const std::vector<CustomProperty*> first = Objects(*it);
    ASSERT_EQ(first.size(), kSorted.size());

    it->Reset();
    EXPECT_EQ(Objects(*it), first) << "after the end";

    it->Reset();
    Take(*it, 2);
    it->Reset();
    EXPECT_EQ(Objects(*it), first) << "from the middle";
}

TEST_F(WalkTest, TwoIteratorsKeepSeparatePositions) {
    IteratorPtr one = Iterate();
    IteratorPtr two = Iterate();
    ASSERT_TRUE(one);
    ASSERT_TRUE(two);

    EXPECT_EQ(Take(*one, 3), Names(kSorted.begin(), kSorted.begin() + 3));
    EXPECT_EQ(Take(*two, 1), Names{kSorted[0]});
    EXPECT_EQ(Take(*one, 1), Names{kSorted[3]});
    two->Reset();
    EXPECT_EQ(Take(*one, 1), Names{kSorted[4]}) << "Reset of the other moved this one";
    EXPECT_EQ(Rest(*two), kSorted);
    EXPECT_EQ(Rest(*one), Names{kSorted[5]});
}

TEST_F(WalkTest, GetCountIsTheSetsSizeBeforeDuringAndAfterAWalk) {
    const unsigned int size = static_cast<unsigned int>(kSorted.size());
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);
    EXPECT_EQ(it->GetCount(), size) << "before";
    while (it->Next()) EXPECT_EQ(it->GetCount(), size) << "during";
    EXPECT_EQ(it->GetCount(), size) << "at the end";
    it->Reset();
    EXPECT_EQ(it->GetCount(), size) << "after Reset";
    EXPECT_EQ(Rest(*it), kSorted) << "GetCount moved the position";
}

// For a key without properties: whether it has a set before CreateIterator,
// and how it got one.
struct EmptyKeyCase {
    const char* what;
    void (*prepare)(CustomPropertyContainer&, unsigned int key);
    bool hadSet;
};

const EmptyKeyCase kEmptyKeys[] = {
    {"never used", [](CustomPropertyContainer&, unsigned int) {}, false},
    {"emptied by RemoveAllProperties",
     [](CustomPropertyContainer& c, unsigned int key) {
         AddAll(c, key, {"x", "y"});
         c.RemoveAllProperties(key);
     },
     true},
    {"emptied by RemoveProperty",
     [](CustomPropertyContainer& c, unsigned int key) {
         AddAll(c, key, {"x"});
         c.RemoveProperty(key, "x");
     },
     true},
};

TEST_F(IteratorTest, KeyWithoutPropertiesCountsZeroAndEndsAtOnce) {
    unsigned int key = 100;
    for (const EmptyKeyCase& e : kEmptyKeys) {
        SCOPED_TRACE(e.what);
        ++key;
        e.prepare(*container_, key);
        // RemoveProperty is true for every name of a key without a set and
        // false for a name its set lacks: it tells whether a set exists.
        EXPECT_EQ(container_->RemoveProperty(key, "absent"), !e.hadSet);

        IteratorPtr it = Iterate(key);
        ASSERT_TRUE(it);
        EXPECT_EQ(it->GetCount(), 0u);
        EXPECT_EQ(it->Next(), nullptr);
        EXPECT_EQ(it->Next(), nullptr);
        it->Reset();
        EXPECT_EQ(it->Next(), nullptr);

        EXPECT_FALSE(container_->RemoveProperty(key, "absent")) << "CreateIterator left no set";
        EXPECT_FALSE(container_->RemoveProperty(key, "")) << "CreateIterator left no set";
        it.reset();
        EXPECT_FALSE(container_->RemoveProperty(key, "absent")) << "the set went with the iterator";
    }
}

}  // namespace
}  // namespace cptest
