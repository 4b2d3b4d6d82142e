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

TEST_F(IteratorTest, RemoveAllPropertiesThenResetEndsEveryIteratorUntilAFurtherReset) {
    AddAll(*container_, kKey, {"a", "b", "c"});
    IteratorPtr finished = Iterate();
    IteratorPtr midway = Iterate();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(midway);
    Rest(*finished);
    Take(*midway, 1);

    ASSERT_TRUE(container_->RemoveAllProperties(kKey));
    EXPECT_EQ(finished->GetCount(), 0u);
    EXPECT_EQ(midway->GetCount(), 0u);
    EXPECT_EQ(finished->Next(), nullptr) << "an iterator at the end stays there";
    // midway's position went with its entry: only GetCount, Reset and
    // destruction are valid on it until Reset.
    finished->Reset();
    midway->Reset();
    EXPECT_EQ(finished->Next(), nullptr);
    EXPECT_EQ(midway->Next(), nullptr);

    AddAll(*container_, kKey, {"y", "x"});
    EXPECT_EQ(finished->GetCount(), 2u);
    EXPECT_EQ(finished->Next(), nullptr) << "added while at the end";
    EXPECT_EQ(midway->Next(), nullptr) << "added while at the end";
    finished->Reset();
    midway->Reset();
    EXPECT_EQ(Rest(*finished), (Names{"x", "y"}));
    EXPECT_EQ(Rest(*midway), (Names{"x", "y"}));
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
