// SPDX-License-Identifier: MIT
// The container: name order, the states of a key, adding, finding and
// removing properties, and what destroying a container releases.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/ContainerFixture.h"
#include "support/AllocationTesting.h"
#include "support/ContainerSnapshot.h"
#include "support/ValueTypeSuite.h"

namespace {

using cptest::CountRequests;
using cptest::HasSet;
using cptest::TextOf;

using Container = cptest::ContainerTest;

// The two extreme keys, 0 and 0xFFFFFFFF, are tried alongside 1 so that neither end of the range
// can be treated as special. A lookup that quietly made a set would show up twice: as a request in
// the count and as a set found afterwards. Both removals answer true here because the key has no
// set.
TEST_F(Container, NewContainerHasNoSetsAndLookupsMakeNone) {
    const unsigned int keys[] = {0u, 1u, 0xFFFFFFFFu};
    for (unsigned int key : keys) {
        const unsigned long requests = CountRequests([&] {
            EXPECT_EQ(c->GetProperty(key, "x"), nullptr);
            EXPECT_EQ(c->GetProperty(key, ""), nullptr);
            EXPECT_TRUE(c->RemoveProperty(key, "x"));
            EXPECT_TRUE(c->RemoveAllProperties(key));
        });
        EXPECT_EQ(requests, 0u) << "key " << key;
        EXPECT_FALSE(HasSet(c, key)) << "key " << key;
    }
}

// Bytes compare as unsigned values, a prefix sorts first, no case folding.
TEST_F(Container, NamesAreOrderedByUnsignedBytes) {
    // The expected order tells signed from unsigned comparison: with signed bytes "\x80", "\xE9"
    // and "\xFF" would be negative and sort before "A" instead of after "\x7F". "a", "ab", "abc"
    // show a prefix coming first, and "Z" before "a" shows that case is not folded.
    const std::vector<std::string> sorted = {"",  "A", "B",    "Z",    "a",    "ab",        "abc",
                                             "b", "~", "\x7F", "\x80", "\xE9", "\xE9t\xE9", "\xFF"};
    const std::vector<std::string> shuffled = {"\xE9t\xE9", "b", "\x80", "abc",  "",   "Z",    "\xFF",
                                               "a",         "~", "A",    "\xE9", "ab", "\x7F", "B"};
    // Each value is the name's position in `shuffled`, so "\xE9t\xE9" gets 0, "b" gets 1 and
    // "\x80" gets 2. The loop below relies on this to show that a lookup found its own property
    // and not a neighbour's.
    int value = 0;
    for (const std::string& name : shuffled) ASSERT_TRUE(c->AddProperty(1, name.c_str(), value++));
    EXPECT_EQ(NamesInOrder(1), sorted);
    // Each is a property of its own, found by its exact bytes.
    for (std::size_t i = 0; i < shuffled.size(); ++i) {
        CustomProperty* p = c->GetProperty(1, shuffled[i].c_str());
        ASSERT_NE(p, nullptr) << i;
        int read = -1;
        EXPECT_TRUE(p->GetValue(&read));
        EXPECT_EQ(read, static_cast<int>(i));
    }
    // Near misses of stored names: "aB" differs from "ab" only in case, and "abcd" only extends
    // "abc".
    EXPECT_EQ(c->GetProperty(1, "aB"), nullptr);
    EXPECT_EQ(c->GetProperty(1, "abcd"), nullptr);
}

// GetProperty gives null both for a key without a set and for a set that lacks the name. Only
// RemoveProperty's result separates them: true without a set, false when a set exists but does not
// hold the name.
TEST_F(Container, KeyStatesAreTellableApart) {
    // No set: nothing found, every removal "succeeds".
    EXPECT_EQ(c->GetProperty(5, "x"), nullptr);
    EXPECT_TRUE(c->RemoveProperty(5, "x"));

    // A set with properties.
    ASSERT_TRUE(c->AddProperty(5, "x", 1));
    EXPECT_NE(c->GetProperty(5, "x"), nullptr);
    EXPECT_FALSE(c->RemoveProperty(5, "y"));
    EXPECT_NE(c->GetProperty(5, "x"), nullptr);

    // An empty set: nothing found, removals fail.
    EXPECT_TRUE(c->RemoveProperty(5, "x"));
    EXPECT_EQ(c->GetProperty(5, "x"), nullptr);
    EXPECT_FALSE(c->RemoveProperty(5, "x"));
    // Emptying an empty set succeeds but does not drop the set, so the next RemoveProperty still
    // answers false, not the true of a key without one.
    EXPECT_TRUE(c->RemoveAllProperties(5));
    EXPECT_FALSE(c->RemoveProperty(5, "x"));
    EXPECT_TRUE(HasSet(c, 5));

    // Other keys never got a set.
    EXPECT_TRUE(c->RemoveProperty(4, "x"));
    EXPECT_TRUE(c->RemoveProperty(6, "x"));
}

// The set is made before the value: the guide says so under "How failures
// are reported".
TEST_F(Container, AddWhoseValueCannotBeMadeLeavesAnEmptySet) {
    // The cast picks the overload, as a bare nullptr would fit both pointer types. MakeValue turns
    // a null pointer into a null value, for which CustomPropertyImpl::Make throws; the add reports
    // that as false, by which time the key's set already exists.
    EXPECT_FALSE(c->AddProperty(3, "t", static_cast<const char*>(nullptr)));
    EXPECT_EQ(c->GetProperty(3, "t"), nullptr);
    EXPECT_TRUE(HasSet(c, 3));
    EXPECT_FALSE(c->AddProperty(4, "v", static_cast<const Varix*>(nullptr)));
    EXPECT_EQ(c->GetProperty(4, "v"), nullptr);
    EXPECT_TRUE(HasSet(c, 4));
    // The names stay free.
    EXPECT_TRUE(c->AddProperty(3, "t", "now"));
    EXPECT_EQ(TextOf(c->GetProperty(3, "t")), "now");
}

// Callers may keep the pointer: neither further adds, under the same key or another, nor a write
// that changes the value from a number to text may replace the property object.
TEST_F(Container, GetPropertyGivesTheSameObjectUntilRemoved) {
    ASSERT_TRUE(c->AddProperty(1, "a", 1));
    CustomProperty* p = c->GetProperty(1, "a");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(c->AddProperty(1, "b", 2));
    ASSERT_TRUE(c->AddProperty(2, "a", 3));
    EXPECT_TRUE(p->SetValue("changed"));
    EXPECT_EQ(c->GetProperty(1, "a"), p);
    EXPECT_EQ(TextOf(p), "changed");
}

TEST_F(Container, RemovePropertyRemovesOnlyThatName) {
    ASSERT_TRUE(c->AddProperty(1, "a", 1));
    ASSERT_TRUE(c->AddProperty(1, "b", "two"));
    ASSERT_TRUE(c->AddProperty(1, "c", 3.0));
    ASSERT_TRUE(c->AddProperty(2, "b", true));
    // Pointers are taken before the removal so that the later checks prove the surviving
    // properties are the same objects, not merely that something answers to their names.
    CustomProperty* a = c->GetProperty(1, "a");
    CustomProperty* c1 = c->GetProperty(1, "c");
    CustomProperty* b2 = c->GetProperty(2, "b");

    EXPECT_TRUE(c->RemoveProperty(1, "b"));
    EXPECT_EQ(c->GetProperty(1, "b"), nullptr);
    EXPECT_FALSE(c->RemoveProperty(1, "b"));
    EXPECT_EQ(c->GetProperty(1, "a"), a);
    EXPECT_EQ(c->GetProperty(1, "c"), c1);
    EXPECT_EQ(c->GetProperty(2, "b"), b2);
    EXPECT_EQ(NamesInOrder(1), (std::vector<std::string>{"a", "c"}));

    // Removing the last ones leaves an empty set; the name can be added again.
    EXPECT_TRUE(c->RemoveProperty(1, "a"));
    EXPECT_TRUE(c->RemoveProperty(1, "c"));
    EXPECT_FALSE(c->RemoveProperty(1, "a"));
    EXPECT_TRUE(HasSet(c, 1));
    EXPECT_TRUE(c->AddProperty(1, "b", 9));
    EXPECT_EQ(TextOf(c->GetProperty(1, "b")), "9");
    EXPECT_EQ(TextOf(b2), "true");
}

TEST_F(Container, RemoveAllPropertiesEmptiesOneKey) {
    ASSERT_TRUE(c->AddProperty(1, "a", 1));
    // This name is too long for a name index key to hold without heap storage, and the next one is
    // empty, so clearing the set has to cope with both extremes.
    ASSERT_TRUE(c->AddProperty(1, "a name well over fifteen bytes long", "text"));
    ASSERT_TRUE(c->AddProperty(1, "", 2.5));
    ASSERT_TRUE(c->AddProperty(2, "a", 2));
    CustomProperty* other = c->GetProperty(2, "a");

    EXPECT_TRUE(c->RemoveAllProperties(1));
    EXPECT_EQ(c->GetProperty(1, "a"), nullptr);
    EXPECT_EQ(c->GetProperty(1, "a name well over fifteen bytes long"), nullptr);
    EXPECT_EQ(c->GetProperty(1, ""), nullptr);
    EXPECT_TRUE(HasSet(c, 1));
    EXPECT_EQ(c->GetProperty(2, "a"), other);
    EXPECT_EQ(TextOf(other), "2");

    EXPECT_TRUE(c->RemoveAllProperties(1));  // already empty
    EXPECT_TRUE(c->AddProperty(1, "a", "again"));
    EXPECT_EQ(TextOf(c->GetProperty(1, "a")), "again");
    EXPECT_TRUE(c->RemoveAllProperties(3));  // no set, and none made
    EXPECT_FALSE(HasSet(c, 3));
}

TEST_F(Container, SameNameUnderTwoKeysIsTwoProperties) {
    ASSERT_TRUE(c->AddProperty(1, "n", 1));
    ASSERT_TRUE(c->AddProperty(2, "n", 2));
    CustomProperty* p1 = c->GetProperty(1, "n");
    CustomProperty* p2 = c->GetProperty(2, "n");
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p1, p2);
    EXPECT_TRUE(p1->SetValue("one"));
    EXPECT_EQ(TextOf(p2), "2");
    EXPECT_TRUE(c->RemoveProperty(1, "n"));
    EXPECT_EQ(c->GetProperty(2, "n"), p2);
    EXPECT_EQ(TextOf(p2), "2");
}

TEST_F(Container, NullNameIsRejectedEverywhereAndChangesNothing) {
    // Made before counting starts, so its own allocation does not disturb the expected zero
    // requests.
    const Varix* v = CreateVarix(1.5);
    ASSERT_TRUE(c->AddProperty(1, "a", 1));
    const cptest::ContainerSnapshot before = cptest::TakeSnapshot(c, {1, 2}, {"a", ""});
    const unsigned int keys[] = {1u, 2u};  // with a set, without one
    for (unsigned int key : keys) {
        const unsigned long requests = CountRequests([&] {
            // Every value type has its own overload, and each must refuse the null name before
            // making a set or a value. Otherwise key 2 would be left with an empty set and the
            // request count would not be zero.
            EXPECT_FALSE(c->AddProperty(key, nullptr, 1));
            EXPECT_FALSE(c->AddProperty(key, nullptr, static_cast<short>(1)));
            EXPECT_FALSE(c->AddProperty(key, nullptr, 1L));
            EXPECT_FALSE(c->AddProperty(key, nullptr, 1.0));
            EXPECT_FALSE(c->AddProperty(key, nullptr, "text"));
            EXPECT_FALSE(c->AddProperty(key, nullptr, true));
            EXPECT_FALSE(c->AddProperty(key, nullptr, v));
            // For key 2 a real name would give true, as the key has no set; a null name must give
            // false even there.
            EXPECT_FALSE(c->RemoveProperty(key, nullptr));
            EXPECT_EQ(c->GetProperty(key, nullptr), nullptr);
        });
        EXPECT_EQ(requests, 0u) << "key " << key;
    }
    EXPECT_EQ(cptest::TakeSnapshot(c, {1, 2}, {"a", ""}), before);
    delete v;
}

TEST_F(Container, StringLiteralAddsTextAndVarixPointerAddsVarix) {
    // Were a literal taken as bool, "false" would read back as "true".
    ASSERT_TRUE(c->AddProperty(1, "t", "false"));
    CustomProperty* p = c->GetProperty(1, "t");
    Varix* copy = nullptr;
    // GetValue hands out a new Varix that the caller owns, hence the delete after each read.
    ASSERT_TRUE(p->GetValue(&copy));
    EXPECT_TRUE(copy->IsString());
    EXPECT_STREQ(copy->GetString(0), "false");
    delete copy;
    // Text that looks like a number must stay text when written, not become 0 or false.
    EXPECT_TRUE(p->SetValue("0"));
    ASSERT_TRUE(p->GetValue(&copy));
    EXPECT_TRUE(copy->IsString());
    EXPECT_STREQ(copy->GetString(0), "0");
    delete copy;
    // A pointer to a non-const Varix lands in the Varix overload too.
    Varix* mine = CreateVarix("mine", VARIX_COPY);
    ASSERT_TRUE(c->AddProperty(1, "v", mine));
    EXPECT_EQ(TextOf(c->GetProperty(1, "v")), "mine");
    delete mine;
}

TEST_F(Container, DestroyingReleasesEveryPropertyAndValueOnce) {
    // Created before `start` is read, so it belongs to the baseline and must outlive the final
    // count.
    Varix* callers = CreateVarix("caller's", VARIX_COPY);
    const long start = QAllocLiveBlocks();
    CustomPropertyContainer* other = CustomPropertyContainer::Create();
    ASSERT_NE(other, nullptr);
    for (unsigned int key = 0; key < 20; ++key) {
        const std::string suffix = std::to_string(key);
        ASSERT_TRUE(other->AddProperty(key, ("int" + suffix).c_str(), static_cast<int>(key)));
        ASSERT_TRUE(other->AddProperty(key, ("short" + suffix).c_str(), static_cast<short>(key)));
        ASSERT_TRUE(other->AddProperty(key, ("long" + suffix).c_str(), static_cast<long>(key)));
        ASSERT_TRUE(other->AddProperty(key, ("double" + suffix).c_str(), key + 0.5));
        ASSERT_TRUE(other->AddProperty(key, ("a text property named at length " + suffix).c_str(), "text"));
        ASSERT_TRUE(other->AddProperty(key, ("bool" + suffix).c_str(), key % 2 == 0));
        ASSERT_TRUE(other->AddProperty(key, ("varix" + suffix).c_str(), static_cast<const Varix*>(callers)));
        // The removals leave sets in different states for the destructor: key 1 keeps all seven
        // properties, key 3 loses one, key 5 is emptied, and keys 0 and 15 go through both
        // removals.
        if (key % 3 == 0) {
            ASSERT_TRUE(other->RemoveProperty(key, ("int" + suffix).c_str()));
        }
        if (key % 5 == 0) {
            ASSERT_TRUE(other->RemoveAllProperties(key));
        }
    }
    // Lookups under many keys find their own set.
    for (unsigned int key = 0; key < 20; ++key) {
        CustomProperty* p = other->GetProperty(key, ("double" + std::to_string(key)).c_str());
        // Keys 0, 5, 10 and 15 were emptied above; any other key still has its double, so key 7
        // reads back as "7.5".
        if (key % 5 == 0) {
            EXPECT_EQ(p, nullptr);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(TextOf(p), std::to_string(key) + ".5");
        }
    }
    // Guards the final check: if nothing were live here, returning to `start` would prove nothing.
    EXPECT_GT(QAllocLiveBlocks(), start);
    delete other;
    // A block released twice would bring the count below the start.
    EXPECT_EQ(QAllocLiveBlocks(), start);
    // The caller's value was copied, never taken.
    EXPECT_STREQ(callers->GetString(0), "caller's");
    delete callers;
}

// Properties of each value type: the first value survives any later add
// under the same name, whatever its type.
template <class T>
class EachValueType : public cptest::ContainerTest {
protected:
    cptest::Sample<T> sample;
};

TYPED_TEST_SUITE(EachValueType, cptest::ValueTypes, cptest::ValueTypeNames);

TYPED_TEST(EachValueType, DuplicateAddsKeepTheFirstValue) {
    // The fixture is a template, so its inherited members can only be reached through `this`.
    CustomPropertyContainer* const store = this->c;
    ASSERT_TRUE(store->AddProperty(1, "n", this->sample.First()));
    CustomProperty* first = store->GetProperty(1, "n");
    ASSERT_NE(first, nullptr);
    const Varix* v = CreateVarix(9.0);
    // First a duplicate of the same type, then one of each value type, so a taken name is refused
    // whichever overload is called.
    EXPECT_FALSE(store->AddProperty(1, "n", this->sample.Second()));
    EXPECT_FALSE(store->AddProperty(1, "n", 9));
    EXPECT_FALSE(store->AddProperty(1, "n", static_cast<short>(9)));
    EXPECT_FALSE(store->AddProperty(1, "n", 9L));
    EXPECT_FALSE(store->AddProperty(1, "n", 9.0));
    EXPECT_FALSE(store->AddProperty(1, "n", "nine"));
    EXPECT_FALSE(store->AddProperty(1, "n", false));
    EXPECT_FALSE(store->AddProperty(1, "n", v));
    delete v;
    EXPECT_EQ(store->GetProperty(1, "n"), first);
    EXPECT_EQ(TextOf(first), this->sample.FirstText());
    // One listed name shows that no refused add left a second entry in the index.
    EXPECT_EQ(this->NamesInOrder(1), std::vector<std::string>{"n"});
}

TYPED_TEST(EachValueType, AddAndSetReadBackAsText) {
    CustomPropertyContainer* const store = this->c;
    ASSERT_TRUE(store->AddProperty(1, "n", this->sample.First()));
    CustomProperty* p = store->GetProperty(1, "n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TextOf(p), this->sample.FirstText());
    EXPECT_TRUE(p->SetValue(this->sample.Second()));
    // The write must change the value in place: the same property object is found, now reading as
    // the second sample.
    EXPECT_EQ(store->GetProperty(1, "n"), p);
    EXPECT_EQ(TextOf(p), this->sample.SecondText());
}

}  // namespace
