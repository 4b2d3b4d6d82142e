// SPDX-License-Identifier: MIT
// The property: typed reads and writes, text in exact-size blocks, value
// copies, and its name.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "component/ContainerFixture.h"
#include "support/AllocationTesting.h"

namespace {

using cptest::CountRequests;
using cptest::TextOf;

using Property = cptest::ContainerTest;

// Just outside int's range; meaningful only where long is wider than int.
const long kAboveInt = static_cast<long>(static_cast<long long>(INT_MAX) + 1);
// Subtracting in long long keeps INT_MIN - 1 from overflowing: with a 32-bit int it gives
// -2147483649. Where long is no wider than int the cast cannot keep that number, so users of these
// two constants check the sizes first.
const long kBelowInt = static_cast<long>(static_cast<long long>(INT_MIN) - 1);

// Each number goes in once as int and once as long, and is read back through the other type, first
// as AddProperty stored it and then as SetValue did.
TEST_F(Property, IntAndLongAreHeldAlike) {
    const int values[] = {0, 1, -1, 123456, INT_MAX, INT_MIN};
    for (int v : values) {
        ASSERT_TRUE(c->AddProperty(1, "i", v));
        ASSERT_TRUE(c->AddProperty(1, "l", static_cast<long>(v)));
        CustomProperty* fromInt = c->GetProperty(1, "i");
        CustomProperty* fromLong = c->GetProperty(1, "l");
        long asLong = 0;
        int asInt = 0;
        EXPECT_TRUE(fromInt->GetValue(&asLong));
        EXPECT_EQ(asLong, v);
        EXPECT_TRUE(fromLong->GetValue(&asInt));
        EXPECT_EQ(asInt, v);
        EXPECT_EQ(TextOf(fromInt), TextOf(fromLong));

        // The types now swap: the property added as int is overwritten with a long and read as
        // int, the other the reverse, so neither read matches the type last written.
        EXPECT_TRUE(fromInt->SetValue(static_cast<long>(v)));
        EXPECT_TRUE(fromLong->SetValue(v));
        EXPECT_TRUE(fromInt->GetValue(&asInt));
        EXPECT_EQ(asInt, v);
        EXPECT_TRUE(fromLong->GetValue(&asLong));
        EXPECT_EQ(asLong, v);
        // Both names are cleared so that the next number is added afresh, not on top of this one;
        // the two pointers are looked up again each round.
        EXPECT_TRUE(c->RemoveAllProperties(1));
    }
}

// A refused int read must leave the held value whole and the caller's int untouched, whether the
// value is text, has a fraction or is too large.
TEST_F(Property, IntReadRefusesWhatDoesNotFitAndLeavesTheIntAlone) {
    ASSERT_TRUE(c->AddProperty(1, "p", 0));
    CustomProperty* p = c->GetProperty(1, "p");
    // The writes are kept as callables so that each runs just before its own read. 1.5 fails for
    // its fraction; 1e10 is whole but beyond a 32-bit int's 2147483647.
    std::vector<std::function<bool()>> unfit = {
        [&] { return p->SetValue("not a number"); },
        [&] { return p->SetValue(1.5); },
        [&] { return p->SetValue(1e10); },
    };
    if (sizeof(long) > sizeof(int)) {
        // Where long is wider, a long outside int's range is refused, not cut.
        unfit.push_back([&] { return p->SetValue(kAboveInt); });
        unfit.push_back([&] { return p->SetValue(kBelowInt); });
        unfit.push_back([&] { return p->SetValue(LONG_MAX); });
    }
    for (std::size_t i = 0; i < unfit.size(); ++i) {
        // The write has to succeed, or the refusal below would be judging the value left by the
        // previous round.
        ASSERT_TRUE(unfit[i]()) << i;
        // 77 is none of the values written, so finding it afterwards shows that nothing was stored
        // in the variable.
        int out = 77;
        EXPECT_FALSE(p->GetValue(&out)) << i;
        EXPECT_EQ(out, 77) << i;
    }
    // Only the narrow read is refused: the same number comes back intact through a long. It is
    // written again because the loop ended on another value.
    if (sizeof(long) > sizeof(int)) {
        ASSERT_TRUE(p->SetValue(kAboveInt));
        long wide = 0;
        EXPECT_TRUE(p->GetValue(&wide));
        EXPECT_EQ(wide, kAboveInt);
    }
}

// A read the value refuses leaves the caller's variable as the value left
// it: the property writes nothing of its own there (what a value library
// leaves is its business; the test build leaves garbage).
TEST_F(Property, RefusedReadsOfOtherTypesLeaveTheirVariable) {
    // The text begins with digits but is not a number as a whole, so a read that stopped at the
    // first letter would wrongly give 12.
    ASSERT_TRUE(c->AddProperty(1, "p", "12abc"));
    CustomProperty* p = c->GetProperty(1, "p");
    Varix* copy = nullptr;
    // The copy holds the same value, so reading it directly shows what the value library does to a
    // variable on refusal, for comparison with the property's reads.
    ASSERT_TRUE(p->GetValue(&copy));
    // Both variables of a pair start equal; a difference at the end can then come only from the
    // reads.
    short s = 5, sValue = 5;
    long l = 6, lValue = 6;
    double d = 7.5, dValue = 7.5;
    bool b = true, bValue = true;
    EXPECT_FALSE(p->GetValue(&s));
    EXPECT_FALSE(p->GetValue(&l));
    EXPECT_FALSE(p->GetValue(&d));
    EXPECT_FALSE(p->GetValue(&b));
    EXPECT_FALSE(copy->GetShort(&sValue, 0));
    EXPECT_FALSE(copy->GetLong(&lValue, 0));
    EXPECT_FALSE(copy->GetDouble(&dValue, 0, 0));
    EXPECT_FALSE(copy->GetBool(&bValue));
    delete copy;
    EXPECT_EQ(s, sValue);
    EXPECT_EQ(l, lValue);
    EXPECT_EQ(d, dValue);
    EXPECT_EQ(b, bValue);
    // The text that does parse reads as a number; the property adds nothing.
    EXPECT_TRUE(p->SetValue("40000"));
    // 40000 is above 32767, the most a 16-bit short holds, so the short read still fails where the
    // long read succeeds.
    EXPECT_FALSE(p->GetValue(&s));
    EXPECT_TRUE(p->GetValue(&l));
    EXPECT_EQ(l, 40000);
}

TEST_F(Property, WritesOfAnotherTypeChangeTheValue) {
    ASSERT_TRUE(c->AddProperty(1, "p", 3));
    CustomProperty* p = c->GetProperty(1, "p");
    EXPECT_TRUE(p->SetValue("12"));
    long l = 0;
    EXPECT_TRUE(p->GetValue(&l));
    EXPECT_EQ(l, 12);
    EXPECT_TRUE(p->SetValue(0.25));
    EXPECT_EQ(TextOf(p), "0.25");
    // The fraction makes 0.25 unreadable as a long, although the property held a readable 12 one
    // write earlier.
    EXPECT_FALSE(p->GetValue(&l));
    EXPECT_TRUE(p->SetValue(true));
    EXPECT_EQ(TextOf(p), "true");
    EXPECT_TRUE(p->SetValue(static_cast<short>(-4)));
    double d = 0;
    EXPECT_TRUE(p->GetValue(&d));
    EXPECT_EQ(d, -4.0);
}

// Two reads of one text must give two separate blocks, each the caller's to release, even for the
// empty text.
TEST_F(Property, LongTextIsCopiedWholeIntoANewBlockEachTime) {
    ASSERT_TRUE(c->AddProperty(1, "p", ""));
    CustomProperty* p = c->GetProperty(1, "p");
    const std::size_t lengths[] = {0, 511, 512, 600, 5000};
    for (std::size_t length : lengths) {
        std::string text(length, 'x');
        // A running alphabet, starting over at every 26th character, shows up a shifted or
        // misplaced piece that a row of equal letters would hide.
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(p->SetValue(text.c_str()));
        char* first = nullptr;
        char* second = nullptr;
        // Taken after the write, so the property's own storage is already counted and the two
        // copies alone account for the rise.
        const long live = QAllocLiveBlocks();
        // One request each: the copy, and no scratch block.
        EXPECT_EQ(CountRequests([&] { EXPECT_TRUE(p->GetValue(&first)); }), 1u) << length;
        EXPECT_EQ(CountRequests([&] { EXPECT_TRUE(p->GetValue(&second)); }), 1u) << length;
        EXPECT_EQ(QAllocLiveBlocks(), live + 2);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(std::string(first), text);
        EXPECT_EQ(std::string(second), text);
        ffree(reinterpret_cast<void**>(&first));
        ffree(reinterpret_cast<void**>(&second));
    }
}

TEST_F(Property, OtherValuesAreFormattedIntoAnExactCopy) {
    // The last case captures this pointer, so the value has to live until the loop is done.
    const Varix* v = CreateVarix(-1.5e-7);
    struct Case {
        std::function<bool(CustomPropertyContainer*)> add;
        const char* text;
    };
    // Casts and suffixes pick the AddProperty overload for each type. The texts also pin down
    // details: negative zero keeps its sign, and 0.1 prints without its binary rounding error.
    const Case cases[] = {
        {[](CustomPropertyContainer* k) { return k->AddProperty(1, "p", static_cast<short>(-32768)); },
         "-32768"},
        {[](CustomPropertyContainer* k) { return k->AddProperty(1, "p", INT_MIN); }, "-2147483648"},
        {[](CustomPropertyContainer* k) { return k->AddProperty(1, "p", 2147483647L); }, "2147483647"},
        {[](CustomPropertyContainer* k) { return k->AddProperty(1, "p", 0.1); }, "0.1"},
        {[](CustomPropertyContainer* k) { return k->AddProperty(1, "p", -0.0); }, "-0"},
        {[](CustomPropertyContainer* k) { return k->AddProperty(1, "p", 1e300); }, "1e+300"},
        {[](CustomPropertyContainer* k) { return k->AddProperty(1, "p", false); }, "false"},
        {[v](CustomPropertyContainer* k) { return k->AddProperty(1, "p", v); }, "-1.5e-07"},
    };
    for (const Case& test : cases) {
        ASSERT_TRUE(test.add(c)) << test.text;
        CustomProperty* p = c->GetProperty(1, "p");
        char* text = nullptr;
        const long live = QAllocLiveBlocks();
        // Two requests, the scratch block and the copy; only the copy stays.
        EXPECT_EQ(CountRequests([&] { EXPECT_TRUE(p->GetValue(&text)); }), 2u) << test.text;
        EXPECT_EQ(QAllocLiveBlocks(), live + 1) << test.text;
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, test.text);
        ffree(reinterpret_cast<void**>(&text));
        // Removing the property lets the next case create "p" with its own type instead of meeting
        // the old one.
        EXPECT_TRUE(c->RemoveProperty(1, "p"));
    }
    delete v;
}

// Independence is checked both ways: changing the first copy must not reach the property, and
// changing the property must not reach the second copy.
TEST_F(Property, VarixReadsGiveIndependentCopies) {
    ASSERT_TRUE(c->AddProperty(1, "p", "original"));
    CustomProperty* p = c->GetProperty(1, "p");
    Varix* first = nullptr;
    Varix* second = nullptr;
    ASSERT_TRUE(p->GetValue(&first));
    ASSERT_TRUE(p->GetValue(&second));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->SetLong(5));
    EXPECT_EQ(TextOf(p), "original");
    EXPECT_TRUE(p->SetValue("changed"));
    EXPECT_STREQ(second->GetString(0), "original");
    delete first;
    delete second;
    EXPECT_EQ(TextOf(p), "changed");
}

TEST_F(Property, VarixWriteCopiesAndLeavesTheArgumentTheCallers) {
    Varix* mine = CreateVarix("mine", VARIX_COPY);
    ASSERT_TRUE(c->AddProperty(1, "p", 1));
    CustomProperty* p = c->GetProperty(1, "p");
    EXPECT_TRUE(p->SetValue(static_cast<const Varix*>(mine)));
    EXPECT_EQ(TextOf(p), "mine");
    // The argument is changed and later deleted while the property lives on; its text would
    // follow, or dangle, if the property had kept the pointer.
    EXPECT_TRUE(mine->SetDouble(2.0));
    EXPECT_EQ(TextOf(p), "mine");
    delete mine;
    EXPECT_EQ(TextOf(p), "mine");
}

TEST_F(Property, NameIsItsOwnAndStaysPut) {
    char name[] = "caller's buffer";
    ASSERT_TRUE(c->AddProperty(1, name, 1));
    CustomProperty* p = c->GetProperty(1, name);
    ASSERT_NE(p, nullptr);
    const char* stored = p->GetName();
    EXPECT_NE(stored, name);
    // One byte less than the array keeps the terminator, so the caller's buffer becomes a valid
    // string of fifteen z's.
    std::memset(name, 'z', sizeof name - 1);
    EXPECT_STREQ(p->GetName(), "caller's buffer");
    // Twenty neighbours under the same key, two value writes and a removal all happen around the
    // property before its name is looked at again.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(c->AddProperty(1, std::to_string(i).c_str(), i));
    EXPECT_TRUE(p->SetValue("a value"));
    EXPECT_TRUE(p->SetValue(2.0));
    EXPECT_TRUE(c->RemoveProperty(1, "7"));
    // This compares addresses, not text: a pointer obtained from GetName earlier must still be the
    // current one.
    EXPECT_EQ(p->GetName(), stored);
    EXPECT_STREQ(stored, "caller's buffer");

    // An empty name is a name like any other: it can be added, looked up and read back.
    ASSERT_TRUE(c->AddProperty(1, "", 1));
    EXPECT_STREQ(c->GetProperty(1, "")->GetName(), "");
}

TEST_F(Property, NullOutPointersAreRefusedWithoutWork) {
    ASSERT_TRUE(c->AddProperty(1, "p", 1));
    CustomProperty* p = c->GetProperty(1, "p");
    // The casts choose the overload, since a bare nullptr would fit several. Counting requests
    // shows that each refusal comes before any scratch block or copy is asked for.
    const unsigned long requests = CountRequests([&] {
        EXPECT_FALSE(p->GetValue(static_cast<short*>(nullptr)));
        EXPECT_FALSE(p->GetValue(static_cast<int*>(nullptr)));
        EXPECT_FALSE(p->GetValue(static_cast<long*>(nullptr)));
        EXPECT_FALSE(p->GetValue(static_cast<double*>(nullptr)));
        EXPECT_FALSE(p->GetValue(static_cast<char**>(nullptr)));
        EXPECT_FALSE(p->GetValue(static_cast<bool*>(nullptr)));
        EXPECT_FALSE(p->GetValue(static_cast<Varix**>(nullptr)));
    });
    EXPECT_EQ(requests, 0u);
    EXPECT_EQ(TextOf(p), "1");
}

TEST_F(Property, NullTextOrVarixWriteIsRefused) {
    ASSERT_TRUE(c->AddProperty(1, "p", 1));
    CustomProperty* p = c->GetProperty(1, "p");
    // A refused write must not clear or retype the property, so its text is still "1" afterwards.
    EXPECT_FALSE(p->SetValue(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(p->SetValue(static_cast<const Varix*>(nullptr)));
    EXPECT_EQ(TextOf(p), "1");
}

}  // namespace
