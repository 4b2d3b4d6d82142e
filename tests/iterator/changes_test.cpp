// SPDX-License-Identifier: MIT
// Changes to a key's properties while an iterator walks them.
#include "IteratorFixture.h"

#include <ostream>

namespace cptest {
namespace {

// A walk that is interrupted after `taken` calls of Next by additions or
// removals, then runs to its end.
struct ChangeCase {
    const char* what;
    Names initial;
    int taken;
    Names added;
    Names removed;  // each removed with RemoveProperty, which must succeed
    Names rest;     // what the rest of the walk returns
    Names afterReset;
};

std::ostream& operator<<(std::ostream& os, const ChangeCase& c) { return os << c.what; }

const ChangeCase kChanges[] = {
    // The position is the entry Next returns next: a name added before it is
    // not returned until Reset, one added after it is. At c, b is before it.
    {"added before the position", {"a", "c"}, 1, {"b"}, {}, {"c"}, {"a", "b", "c"}},
    {"added after the position", {"a", "c"}, 1, {"d"}, {}, {"c", "d"}, {"a", "c", "d"}},
    {"added before and after", {"a", "c"}, 1, {"d", "b", ""}, {}, {"c", "d"}, {"", "a", "b", "c", "d"}},
    {"added before the first, walk not started", {"b", "c"}, 0, {"a"}, {}, {"b", "c"}, {"a", "b", "c"}},
    {"added just after the position", {"a", "c"}, 0, {"b"}, {}, {"a", "b", "c"}, {"a", "b", "c"}},
    // The guide's example (Ownership and lifetime, the iterator): c falls
    // between b, returned, and d, the position.
    {"added between last and position",
     {"b", "d", "f", "h"},
     1,
     {"a", "c"},
     {},
     {"d", "f", "h"},
     {"a", "b", "c", "d", "f", "h"}},
    {"added at the end of a finished walk", {"a", "c"}, 2, {"d", "b"}, {}, {}, {"a", "b", "c", "d"}},
    {"added to a key that was empty", {}, 0, {"a"}, {}, {}, {"a"}},
    {"removed the one just returned", {"a", "b", "c"}, 1, {}, {"a"}, {"b", "c"}, {"b", "c"}},
    {"removed every one returned", {"a", "b", "c"}, 2, {}, {"a", "b"}, {"c"}, {"c"}},
    {"removed one after the position", {"a", "b", "c", "d"}, 1, {}, {"c"}, {"b", "d"}, {"a", "b", "d"}},
    {"removed the last, position before it", {"a", "b", "c"}, 1, {}, {"c"}, {"b"}, {"a", "b"}},
    {"removed from a finished walk", {"a", "b"}, 2, {}, {"b", "a"}, {}, {}},
    {"removed behind, added ahead", {"a", "b", "d"}, 2, {"e", "c"}, {"a"}, {"d", "e"}, {"b", "c", "d", "e"}},
    // Removing the entry at the position moves the position to the entry
    // after it, as it stands at the removal: one added just before counts.
    {"removed the one at the position", {"b", "d", "f"}, 1, {}, {"d"}, {"f"}, {"b", "f"}},
    {"removed the last, at the position", {"a", "b", "c"}, 2, {}, {"c"}, {}, {"a", "b"}},
    {"removed the first, walk not started", {"a", "b"}, 0, {}, {"a"}, {"b"}, {"b"}},
    {"removed the position and the one after", {"a", "b", "c", "d"}, 1, {}, {"b", "c"}, {"d"}, {"a", "d"}},
    {"removed the position and every one after", {"a", "b", "c"}, 1, {}, {"c", "b"}, {}, {"a"}},
    {"removed the position, one added after it",
     {"a", "c", "e"},
     1,
     {"d"},
     {"c"},
     {"d", "e"},
     {"a", "d", "e"}},
    {"removed the position, one added before it", {"a", "c", "e"}, 1, {"b"}, {"c"}, {"e"}, {"a", "b", "e"}},
};

class ChangeDuringWalk : public IteratorTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeDuringWalk, ShowsThroughAsTheNameOrderGives) {
    const ChangeCase& c = GetParam();
    AddAll(*container_, kKey, c.initial);
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);
    EXPECT_EQ(Take(*it, c.taken), Names(c.initial.begin(), c.initial.begin() + c.taken));

    AddAll(*container_, kKey, c.added);
    for (const std::string& name : c.removed) ASSERT_TRUE(container_->RemoveProperty(kKey, name.c_str()));
    const unsigned int count = static_cast<unsigned int>(c.afterReset.size());
    EXPECT_EQ(it->GetCount(), count);

    EXPECT_EQ(Rest(*it), c.rest);
    EXPECT_EQ(it->Next(), nullptr);
    it->Reset();
    EXPECT_EQ(Rest(*it), c.afterReset);
    EXPECT_EQ(it->GetCount(), count);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeDuringWalk, ::testing::ValuesIn(kChanges));

TEST_F(IteratorTest, RemovingEachPropertyRightAfterNextVisitsAllAndEmptiesTheSet) {
    const Names names = {"", "A", "a", "ab", "b", "\xE9"};
    AddAll(*container_, kKey, names);
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);

    Names visited;
    unsigned int count = it->GetCount();
    while (CustomProperty* p = it->Next()) {
        const std::string name = p->GetName();  // p dies with the removal
        visited.push_back(name);
        ASSERT_TRUE(container_->RemoveProperty(kKey, name.c_str()));
        EXPECT_EQ(it->GetCount(), --count) << "after removing \"" << name << "\"";
    }
    EXPECT_EQ(visited, names);
    EXPECT_EQ(it->GetCount(), 0u);
    for (const std::string& name : names) EXPECT_EQ(container_->GetProperty(kKey, name.c_str()), nullptr);
    EXPECT_FALSE(container_->RemoveProperty(kKey, "a")) << "the empty set should stay";
}

TEST_F(IteratorTest, RemoveAllPropertiesEndsEveryIteratorOfTheKeyUntilAFurtherReset) {
    AddAll(*container_, kKey, {"a", "b", "c"});
    AddAll(*container_, kOtherKey, {"z"});
    IteratorPtr finished = Iterate();
    IteratorPtr midway = Iterate();
    IteratorPtr unstarted = Iterate();
    IteratorPtr other = Iterate(kOtherKey);
    ASSERT_TRUE(finished && midway && unstarted && other);
    Rest(*finished);
    Take(*midway, 1);

    ASSERT_TRUE(container_->RemoveAllProperties(kKey));
    for (CustomPropertyIterator* it : {finished.get(), midway.get(), unstarted.get()}) {
        EXPECT_EQ(it->GetCount(), 0u);
        EXPECT_EQ(it->Next(), nullptr) << "every iterator of the key is at the end";
        it->Reset();
        EXPECT_EQ(it->Next(), nullptr) << "after Reset of an empty key";
    }
    EXPECT_EQ(Rest(*other), Names{"z"}) << "another key's iterator moved";

    AddAll(*container_, kKey, {"y", "x"});
    finished->Reset();
    EXPECT_EQ(midway->GetCount(), 2u);
    EXPECT_EQ(midway->Next(), nullptr) << "added while at the end";
    midway->Reset();
    EXPECT_EQ(Rest(*finished), (Names{"x", "y"}));
    EXPECT_EQ(Rest(*midway), (Names{"x", "y"}));
}

// Several iterators at one position all move off an entry that is removed;
// one elsewhere stays where it is. Nothing is allocated for it.
TEST_F(IteratorTest, RemovalMovesEveryIteratorAtThePosition) {
    AddAll(*container_, kKey, {"b", "d", "f", "h"});
    IteratorPtr atD[3] = {Iterate(), Iterate(), Iterate()};
    IteratorPtr atF = Iterate();
    ASSERT_TRUE(atD[0] && atD[1] && atD[2] && atF);
    for (IteratorPtr& it : atD) Take(*it, 1);
    Take(*atF, 2);
    CustomProperty* const f = container_->GetProperty(kKey, "f");

    EXPECT_EQ(CountRequests([&] { ASSERT_TRUE(container_->RemoveProperty(kKey, "d")); }), 0u);
    for (IteratorPtr& it : atD) EXPECT_EQ(it->Next(), f);
    EXPECT_EQ(atF->Next(), f) << "an iterator at another entry moved";
    EXPECT_EQ(atF->Next(), container_->GetProperty(kKey, "h"));

    // Now all three stand at h, atF at the end.
    ASSERT_TRUE(container_->RemoveProperty(kKey, "h"));
    for (IteratorPtr& it : atD) EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(atF->Next(), nullptr);
    atF->Reset();
    EXPECT_EQ(Rest(*atF), (Names{"b", "f"}));
}

// An iterator deleted from among several leaves the others moved by later
// removals, and none of them reaching the one deleted.
TEST_F(IteratorTest, IteratorDeletedAmongSeveralLeavesTheOthersMoving) {
    constexpr int kMade = 4;
    for (int deleted = 0; deleted < kMade; ++deleted) {
        SCOPED_TRACE(testing::Message() << "iterator " << deleted << " of " << kMade << " deleted");
        ContainerPtr c(CustomPropertyContainer::Create());
        ASSERT_NE(c, nullptr);
        AddAll(*c, kKey, {"b", "d", "f"});
        IteratorPtr its[kMade];
        for (IteratorPtr& it : its) {
            it.reset(c->CreateIterator(kKey));
            ASSERT_NE(it, nullptr);
            Take(*it, 1);
        }
        its[deleted].reset();
        ASSERT_TRUE(c->RemoveProperty(kKey, "d"));
        for (int i = 0; i < kMade; ++i) {
            if (its[i]) {
                EXPECT_EQ(Rest(*its[i]), Names{"f"}) << "iterator " << i;
            }
        }
        // The one deleted may be made again: the list takes it back.
        its[deleted].reset(c->CreateIterator(kKey));
        ASSERT_NE(its[deleted], nullptr);
        ASSERT_TRUE(c->RemoveProperty(kKey, "b"));
        EXPECT_EQ(Rest(*its[deleted]), Names{"f"});
        ASSERT_TRUE(c->RemoveAllProperties(kKey));
        for (IteratorPtr& it : its) {
            it->Reset();
            EXPECT_EQ(it->Next(), nullptr);
        }
        // Deleted in another order than made, and half after the container.
        its[1].reset();
        its[3].reset();
        c.reset();
    }
}

TEST_F(IteratorTest, ChangesToAnotherKeyDoNotShowThrough) {
    AddAll(*container_, kKey, {"a", "c"});
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);
    Take(*it, 1);
    AddAll(*container_, kOtherKey, {"b", "d"});
    EXPECT_EQ(it->GetCount(), 2u);
    container_->RemoveAllProperties(kOtherKey);
    EXPECT_EQ(Rest(*it), Names{"c"});
}

}  // namespace
}  // namespace cptest
