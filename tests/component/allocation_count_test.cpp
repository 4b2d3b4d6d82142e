// SPDX-License-Identifier: MIT
// Which operations may ask falloc_ for memory, and how often. Hosts call the
// lookups in their inner loops, so those never allocate; adding a property
// asks for the objects it keeps and nothing more.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/AllocationTesting.h"
#include "support/TestOwner.h"

namespace {

using cptest::CountRequests;

using Owner = cptest::TestOwner;

const char kLongName[] = "a-property-name-of-forty-bytes-in-length";  // 40 bytes

class AllocationCount : public cptest::LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        c_ = CustomPropertyContainer::Create();
        ASSERT_NE(c_, nullptr);
        ASSERT_TRUE(c_->AddProperty(7, "flag", true));
        ASSERT_TRUE(c_->AddProperty(7, "small", static_cast<short>(3)));
        ASSERT_TRUE(c_->AddProperty(7, "count", 12));
        ASSERT_TRUE(c_->AddProperty(7, "wide", 40000L));
        ASSERT_TRUE(c_->AddProperty(7, "ratio", 0.5));
        ASSERT_TRUE(c_->AddProperty(7, "title", "a title of some length"));
        ASSERT_TRUE(c_->AddProperty(7, kLongName, 1L));
        ASSERT_TRUE(c_->AddProperty(7, "spare", 2L));
        ASSERT_TRUE(c_->AddProperty(9, "count", 5));
        ASSERT_NE(iterator_ = c_->CreateIterator(9), nullptr);
    }
    void TearDown() override {
        delete iterator_;
        delete c_;
        LeakCheckedTest::TearDown();
    }

    CustomPropertyContainer* c_ = nullptr;
    CustomPropertyIterator* iterator_ = nullptr;
};

struct Case {
    const char* what;
    std::function<void(CustomPropertyContainer&, const ZxUnknown&, CustomPropertyIterator&)> run;
};

TEST_F(AllocationCount, LookupsAndNumericAccessMakeNoRequest) {
    bool b = false;
    short s = 0;
    int i = 0;
    long l = 0;
    double d = 0;
    const std::vector<Case> cases = {
        {"GetProperty hit", [](auto& c, auto&, auto&) { EXPECT_NE(c.GetProperty(7, "ratio"), nullptr); }},
        {"GetProperty long name",
         [](auto& c, auto&, auto&) { EXPECT_NE(c.GetProperty(7, kLongName), nullptr); }},
        {"GetProperty miss", [](auto& c, auto&, auto&) { EXPECT_EQ(c.GetProperty(7, "Ratio"), nullptr); }},
        {"GetProperty other key",
         [](auto& c, auto&, auto&) { EXPECT_EQ(c.GetProperty(8, "ratio"), nullptr); }},
        {"RemoveProperty miss", [](auto& c, auto&, auto&) { EXPECT_FALSE(c.RemoveProperty(7, "absent")); }},
        {"RemoveProperty no set", [](auto& c, auto&, auto&) { EXPECT_TRUE(c.RemoveProperty(8, "count")); }},
        {"RemoveProperty hit", [](auto& c, auto&, auto&) { EXPECT_TRUE(c.RemoveProperty(7, "spare")); }},
        {"exported GetProperty",
         [](auto&, auto& o, auto&) { EXPECT_NE(GetProperty(&o, 7, "count"), nullptr); }},
        {"get bool", [&](auto&, auto& o, auto&) { EXPECT_TRUE(GetCustomPropertyValue(&o, 7, "flag", &b)); }},
        {"get short",
         [&](auto&, auto& o, auto&) { EXPECT_TRUE(GetCustomPropertyValue(&o, 7, "small", &s)); }},
        {"get int", [&](auto&, auto& o, auto&) { EXPECT_TRUE(GetCustomPropertyValue(&o, 7, "count", &i)); }},
        {"get long", [&](auto&, auto& o, auto&) { EXPECT_TRUE(GetCustomPropertyValue(&o, 7, "wide", &l)); }},
        {"get double",
         [&](auto&, auto& o, auto&) { EXPECT_TRUE(GetCustomPropertyValue(&o, 7, "ratio", &d)); }},
        {"get miss",
         [&](auto&, auto& o, auto&) { EXPECT_FALSE(GetCustomPropertyValue(&o, 7, "absent", &l)); }},
        {"get refused",
         [&](auto&, auto& o, auto&) { EXPECT_FALSE(GetCustomPropertyValue(&o, 7, "title", &d)); }},
        {"set bool",
         [](auto&, auto& o, auto&) { EXPECT_TRUE(SetCustomPropertyValue(&o, 7, "flag", false)); }},
        {"set short",
         [](auto&, auto& o, auto&) {
             EXPECT_TRUE(SetCustomPropertyValue(&o, 7, "small", static_cast<short>(4)));
         }},
        {"set int", [](auto&, auto& o, auto&) { EXPECT_TRUE(SetCustomPropertyValue(&o, 7, "count", 13)); }},
        {"set long",
         [](auto&, auto& o, auto&) { EXPECT_TRUE(SetCustomPropertyValue(&o, 7, "wide", 41000L)); }},
        {"set double",
         [](auto&, auto& o, auto&) { EXPECT_TRUE(SetCustomPropertyValue(&o, 7, "ratio", 0.75)); }},
        {"set over text",
         [](auto&, auto& o, auto&) { EXPECT_TRUE(SetCustomPropertyValue(&o, 7, "title", 2.5)); }},
        {"set miss",
         [](auto&, auto& o, auto&) { EXPECT_FALSE(SetCustomPropertyValue(&o, 7, "absent", 1L)); }},
        {"property get and set",
         [&](auto& c, auto&, auto&) {
             CustomProperty* p = c.GetProperty(7, "wide");
             ASSERT_NE(p, nullptr);
             EXPECT_TRUE(p->GetValue(&l));
             EXPECT_TRUE(p->GetValue(&d));
             EXPECT_TRUE(p->SetValue(static_cast<short>(1)));
             EXPECT_TRUE(p->GetValue(&s));
             EXPECT_TRUE(p->GetValue(&b));
         }},
        {"iterator walk",
         [](auto&, auto&, auto& it) {
             it.Reset();
             EXPECT_EQ(it.GetCount(), 1u);
             EXPECT_NE(it.Next(), nullptr);
             EXPECT_EQ(it.Next(), nullptr);
         }},
    };
    Owner owner(c_);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(CountRequests([&] { k.run(*c_, owner, *iterator_); }), 0u);
    }
}

// Into a key that has its set: the property, its name, its value and the
// index node, plus the index's own copy of the name only where it does not
// fit inside the string (8 bytes fit in every standard library's).
TEST_F(AllocationCount, AddPropertyRequestsOnlyWhatItKeeps) {
    EXPECT_LE(CountRequests([&] { EXPECT_TRUE(c_->AddProperty(7, "new-name", 1L)); }), 4u);
    EXPECT_LE(CountRequests([&] { EXPECT_TRUE(c_->AddProperty(7, "new-real", 1.5)); }), 4u);
    EXPECT_LE(CountRequests(
                  [&] { EXPECT_TRUE(c_->AddProperty(9, "the-other-property-name-of-forty-bytes-x", 1L)); }),
              5u);
    // A text value holds its own copy of the text.
    EXPECT_LE(CountRequests([&] { EXPECT_TRUE(c_->AddProperty(7, "new-text", "text")); }), 5u);
    // A key's first property also makes its set and, now and then, a larger
    // key index.
    EXPECT_LE(CountRequests([&] { EXPECT_TRUE(c_->AddProperty(11, "new-name", 1L)); }), 6u);
    EXPECT_LE(CountRequests([&] { EXPECT_TRUE(c_->AddProperty(12, "new-name", 1L)); }), 6u);
}

// Adding N new keys makes O(N) requests: each key's set and property, and
// larger key indexes now and then, at most one for every eight new keys in
// all (an index that grew by a constant, or with every key, would ask more).
TEST_F(AllocationCount, NewKeysMakeRequestsInProportionToTheirNumber) {
    const unsigned long property = CountRequests([&] { EXPECT_TRUE(c_->AddProperty(7, "n", 1L)); });
    for (const unsigned int newKeys : {64u, 4096u, 32768u}) {
        SCOPED_TRACE(newKeys);
        const unsigned int from = 100 + 100000 * newKeys;
        const unsigned long made = CountRequests([&] {
            for (unsigned int key = from; key < from + newKeys; ++key)
                ASSERT_TRUE(c_->AddProperty(key, "n", 1L)) << "key " << key;
        });
        EXPECT_GE(made, newKeys * (property + 1)) << "each new key makes its set and its property";
        EXPECT_LE(made, newKeys * (property + 1) + newKeys / 8);
    }
}

}  // namespace
