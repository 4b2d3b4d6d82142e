// SPDX-License-Identifier: MIT
// The host-side helpers of CustomPropertiesRaii.h: each handle returns what
// it owns, the range walks a key in name order, and the reads say "nothing"
// without leaving anything to release.
#include <CustomPropertiesRaii.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/AllocationTesting.h"
#include "support/TestOwner.h"

namespace {

// Every test starts with key 1 holding three properties of different types: "b" is the long 5, "a"
// is "text" and "c" is 2.5. They are added out of name order, so a walk that gives a, b, c shows
// name order and not insertion order.
class RaiiTest : public cptest::LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        c = cprops::MakeContainer();
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->AddProperty(1, "b", 5L));
        ASSERT_TRUE(c->AddProperty(1, "a", "text"));
        ASSERT_TRUE(c->AddProperty(1, "c", 2.5));
    }
    void TearDown() override {
        // The container has to go before the base class finishes its checks. Left to the member's
        // destructor, it would still be alive during the base TearDown.
        c.reset();
        LeakCheckedTest::TearDown();
    }

    // Copies the names in walk order from a fresh range on each call, so the result stays usable
    // after the properties are removed.
    std::vector<std::string> Names(unsigned int key) {
        std::vector<std::string> names;
        for (CustomProperty* p : cprops::PropertiesOf(*c, key)) names.emplace_back(p->GetName());
        return names;
    }

    cprops::ContainerPtr c;
};

TEST_F(RaiiTest, TextOwnsWhatAReadStoresAndReleasesItOnce) {
    cprops::Text text;
    EXPECT_FALSE(text);
    ASSERT_TRUE(c->GetProperty(1, "a")->GetValue(text.out()));
    EXPECT_STREQ(text.get(), "text");
    // A second read into the same Text releases the first block.
    ASSERT_TRUE(c->GetProperty(1, "b")->GetValue(text.out()));
    // The property holds the long 5, so this read also covers the conversion to text.
    EXPECT_STREQ(text.get(), "5");

    // Ownership moves from text to moved and back, leaving the source empty each time, so one
    // block never has two owners.
    cprops::Text moved(std::move(text));
    EXPECT_FALSE(text);
    EXPECT_STREQ(moved.get(), "5");
    text = std::move(moved);
    EXPECT_STREQ(text.get(), "5");

    void* block = text.release();
    EXPECT_FALSE(text);
    ffree(&block);  // the leak check sees a release missed or doubled
}

TEST_F(RaiiTest, HandlesDeleteWhatTheyOwn) {
    cprops::IteratorPtr it(c->CreateIterator(1));
    ASSERT_TRUE(it);
    EXPECT_EQ(it->GetCount(), 3u);
    cprops::VarixPtr v(CreateVarix(7L));
    ASSERT_TRUE(v);
    // v.get() lends the pointer and v still deletes its object at the end of the test, before
    // TearDown destroys the container.
    EXPECT_TRUE(c->AddProperty(2, "v", v.get()));
}

TEST_F(RaiiTest, RangeWalksAKeyInNameOrder) {
    EXPECT_EQ(Names(1), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(Names(9).empty());
    cprops::KeyProperties range = cprops::PropertiesOf(*c, 1);
    EXPECT_TRUE(range.ok());
    EXPECT_EQ(range.size(), 3u);
    // begin() starts over, so a range can be walked twice.
    EXPECT_EQ(Names(1), Names(1));
}

TEST_F(RaiiTest, RangeServesTheStandardAlgorithmsAsAnInputRange) {
    cprops::KeyProperties range = cprops::PropertiesOf(*c, 1);
    const std::vector<CustomProperty*> all(range.begin(), range.end());
    ASSERT_EQ(all.size(), 3u);
    cprops::KeyProperties::iterator it = range.begin();
    EXPECT_EQ(*it++, all[0]);  // the copy gives the property it was at
    EXPECT_EQ(*it, all[1]);
}

TEST_F(RaiiTest, RangeLetsTheLoopRemoveThePropertyItIsAt) {
    // The name is read while p still exists, and the loop advances only after the removal. The
    // step to the next property must therefore not depend on the removed one.
    for (CustomProperty* p : cprops::PropertiesOf(*c, 1)) EXPECT_TRUE(c->RemoveProperty(1, p->GetName()));
    EXPECT_TRUE(Names(1).empty());
}

TEST_F(RaiiTest, RangeSkipsAPropertyTheLoopRemovesAheadOfIt) {
    std::vector<std::string> visited;
    for (CustomProperty* p : cprops::PropertiesOf(*c, 1)) {
        visited.emplace_back(p->GetName());
        if (visited.back() == "a") {
            EXPECT_TRUE(c->RemoveProperty(1, "b"));
        }
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Names(1), (std::vector<std::string>{"a", "c"}));
}

TEST_F(RaiiTest, RangeWithoutMemoryIsEmptyAndSaysSo) {
    // The key's set is made first, so the iterator is the last request.
    ASSERT_TRUE(c->RemoveAllProperties(1));
    bool fired = false;
    cptest::FailRequestDuring(0, fired, [&] {
        cprops::KeyProperties range(*c, 1);
        // Size 0 alone would also fit a key without properties; ok() is what tells the failed
        // request apart.
        EXPECT_FALSE(range.ok());
        EXPECT_EQ(range.size(), 0u);
        EXPECT_TRUE(range.begin() == range.end());
    });
    EXPECT_TRUE(fired);
}

TEST_F(RaiiTest, ReadsReturnTheValueOrNothing) {
    CustomProperty* number = c->GetProperty(1, "b");
    EXPECT_EQ(*cprops::Get<long>(number), 5L);
    // The fallback differs from the expected 5.0, so an empty result fails the check instead of
    // passing as the value.
    EXPECT_EQ(cprops::Get<double>(number).value_or(0.0), 5.0);
    EXPECT_FALSE(cprops::Get<bool>(number));                  // 5 is no bool
    EXPECT_FALSE(cprops::Get<long>(c->GetProperty(1, "a")));  // "text" is no number
    EXPECT_FALSE(cprops::Get<int>(nullptr).has_value());
    EXPECT_EQ(cprops::Get<short>(nullptr).value_or(-1), -1);

    const cprops::Text text = cprops::GetText(c->GetProperty(1, "c"));
    EXPECT_STREQ(text.get(), "2.5");
    EXPECT_FALSE(cprops::GetText(nullptr));
    cprops::VarixPtr v = cprops::GetVarix(c->GetProperty(1, "a"));
    ASSERT_TRUE(v);
    EXPECT_STREQ(v->GetString(0), "text");
    EXPECT_FALSE(cprops::GetVarix(nullptr));
}

TEST_F(RaiiTest, ReadsThroughAnOwnerReturnTheValueOrNothing) {
    // The owner is given a plain pointer while c keeps ownership, and it goes out of scope before
    // TearDown resets c.
    const cptest::TestOwner owner(c.get());
    EXPECT_EQ(cprops::Get<long>(&owner, 1, "b").value_or(0), 5L);
    EXPECT_FALSE(cprops::Get<long>(&owner, 1, "missing"));
    EXPECT_FALSE(cprops::Get<long>(nullptr, 1, "b"));
    const cprops::Text text = cprops::GetText(&owner, 1, "a");
    EXPECT_STREQ(text.get(), "text");
    EXPECT_FALSE(cprops::GetText(&owner, 2, "a"));
    cprops::VarixPtr v = cprops::GetVarix(&owner, 1, "c");
    ASSERT_TRUE(v);
    double d = 0;
    EXPECT_TRUE(v->GetDouble(&d, 0, 0));
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(cprops::GetVarix(&owner, 1, "missing"));
}

TEST_F(RaiiTest, FailedTextReadLeavesNothingToRelease) {
    const int failures = cptest::ForEachFailingRequest([&](long n, bool& fired) {
        cprops::Text text =
            cptest::FailRequestDuring(n, fired, [&] { return cprops::GetText(c->GetProperty(1, "a")); });
        // Text must be present exactly when no request failed: a run with fired true expects an
        // empty Text, one with fired false a filled one.
        EXPECT_EQ(static_cast<bool>(text), !fired);
    });
    // Guards against a run in which no request was ever made to fail, which would leave the
    // failure path untested.
    EXPECT_GE(failures, 1);
}

}  // namespace
