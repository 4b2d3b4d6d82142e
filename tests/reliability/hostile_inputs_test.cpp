// SPDX-License-Identifier: MIT
// Hostile inputs: null pointers, huge and unusual names and texts, values
// that do not fit the type asked for. Each case states its result; every
// case leaves the container as it was (unless it says otherwise) and no
// block behind.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include "ReliabilitySupport.h"
#include "support/AllocationTesting.h"
#include "support/ValueTypes.h"
#include "support/VarixValues.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using cptest::Contents;
using cptest::TestOwner;
using cptest::TextOf;

using Type = cptest::ValueType;
// Drives the per-type loop of the null test, so each entry adds one full set of rows there. A
// value type left out of this list gets no rows in that test.
const Type kAllTypes[] = {Type::kBool,   Type::kShort, Type::kInt,  Type::kLong,
                          Type::kDouble, Type::kText,  Type::kVarix};

using cptest::VarixPtr;

// Each test starts with key 1 holding a=5 and text=hello, and the expected strings and the lookups
// of "a" and "text" below depend on exactly that. Tests that need room of their own use other
// keys.
class HostileInputs : public cptest::LeakCheckedTest {
protected:
    // The base goes first and the container is created after it, so the container's blocks fall
    // inside the leak count. A failed ASSERT leaves early, and TearDown then deletes either null
    // or a container that is only partly filled.
    void SetUp() override {
        LeakCheckedTest::SetUp();
        c_ = CustomPropertyContainer::Create();
        ASSERT_NE(c_, nullptr);
        ASSERT_TRUE(c_->AddProperty(1, "a", 5));
        ASSERT_TRUE(c_->AddProperty(1, "text", "hello"));
        owner_.container = c_;
    }
    // The reverse order of SetUp: the container has to be gone before the base compares its count,
    // or its own blocks would show up as a leak.
    void TearDown() override {
        delete c_;
        LeakCheckedTest::TearDown();
    }

    // Adds `name` under `key` with a sample value of `type`.
    bool AddSample(unsigned int key, const char* name, Type type) {
        // The visitor turns the run-time type into a compile-time tag, so the generic lambda is
        // compiled once per value type and overload resolution picks the AddProperty for T. A null
        // name is passed through as it is.
        return cptest::VisitValueType(type, [&](auto tag) {
            using T = typename decltype(tag)::Type;
            return c_->AddProperty(key, name, samples_.Of<T>().First());
        });
    }

    // Writes through the exported function rather than the container, so the owner may be null,
    // have no container or be the container itself.
    bool WriteSample(const ZxUnknown* owner, unsigned int key, const char* name, Type type) {
        return cptest::VisitValueType(type, [&](auto tag) {
            using T = typename decltype(tag)::Type;
            return SetCustomPropertyValue(owner, key, name, samples_.Of<T>().First());
        });
    }

    cptest::Samples samples_;  // made before the leak check's count
    CustomPropertyContainer* c_ = nullptr;
    TestOwner owner_{nullptr};
    // An owner whose container pointer stays null for the whole test. It stands for an object that
    // exists but carries no properties.
    TestOwner noContainer_{nullptr};
};

// Only the address matters. It is static storage, so no block handed out by a read can have the
// same address, and a pointer equal to it means the variable was not written.
char gMarkerObject;

// A value in an out variable of type Out that no read in these tests gives:
// true for bool, -123 for the integers, -123.5 for double, a pointer to
// gMarkerObject for text and variants.
template <class Out>
Out Marker() {
    // One cast serves every arithmetic type: nonzero becomes true, and integers lose the fraction
    // towards zero, giving -123. A double holds -123.5 exactly, so comparing with == later is
    // reliable.
    return static_cast<Out>(-123.5);
}
// The pointer types need specialisations because a double cannot be cast to a pointer.
template <>
char* Marker<char*>() {
    return &gMarkerObject;
}
template <>
Varix* Marker<Varix*>() {
    // There is no Varix at this address. The pointer may be compared but must not be dereferenced
    // or freed.
    return reinterpret_cast<Varix*>(&gMarkerObject);
}

// Reads `type` through `read` into a variable holding a marker. True when the
// read succeeded or wrote the variable: a rejected read must give false.
template <class Read>
bool ReadAcceptedOrTouched(Type type, Read read) {
    return cptest::VisitValueType(type, [&](auto tag) {
        using Out = typename decltype(tag)::Out;
        Out v = Marker<Out>();
        // The result is tested first, and the variable is compared with a fresh marker only after
        // a refusal. A read that returns false but has set an int to 0 therefore still counts as
        // accepted, since 0 differs from -123.
        return read(&v) || !(v == Marker<Out>());
    });
}

// Calls `read` with a null out pointer of `type`.
template <class Read>
bool ReadNull(Type type, Read read) {
    return cptest::VisitValueType(type, [&](auto tag) {
        using Out = typename decltype(tag)::Out;
        // The cast gives the null pointer its type, which is what selects the overload for this
        // value type.
        return read(static_cast<Out*>(nullptr));
    });
}

// The call is stored rather than made, so the table can be built in full before the container is
// pictured, and each call then runs between its own before and after checks.
struct Rejection {
    std::string what;
    std::function<bool()> accepted;  // true when the call succeeded or wrote its out variable
};

// Builds 11 fixed rows and 14 for each of the 7 types, 109 in all: 2 adds, 4 null out pointers, 6
// odd owners and 2 null names per type. Every row must be refused, keep the live block count and
// leave the container's picture unchanged.
TEST_F(HostileInputs, NullNamesOwnersValuesAndOutPointersAreRejected) {
    TestOwner& owner = owner_;
    // The container converts to the owner's type, so it can be passed where an owner is expected.
    // It is still no owner of a container, and these calls must be refused.
    const ZxUnknown* const containerAsOwner = c_;
    std::vector<Rejection> table;
    auto row = [&table](std::string what, std::function<bool()> accepted) {
        table.push_back({std::move(what), std::move(accepted)});
    };

    row("RemoveProperty(1, null)", [&] { return c_->RemoveProperty(1, nullptr); });
    row("RemoveProperty(2, null), key without a set", [&] { return c_->RemoveProperty(2, nullptr); });
    row("container GetProperty(1, null)", [&] { return c_->GetProperty(1, nullptr) != nullptr; });
    row("GetProperty(null owner)", [&] { return GetProperty(nullptr, 1, "a") != nullptr; });
    row("GetProperty(owner, 1, null)", [&] { return GetProperty(&owner, 1, nullptr) != nullptr; });
    row("GetProperty(owner without container)",
        [&] { return GetProperty(&noContainer_, 1, "a") != nullptr; });
    row("GetProperty(container as owner)", [&] { return GetProperty(containerAsOwner, 1, "a") != nullptr; });
    // A bare nullptr does not say which pointer type is meant; the cast picks the text form here
    // and the variant form in the next row.
    row("SetValue(null char*)",
        [&] { return c_->GetProperty(1, "text")->SetValue(static_cast<const char*>(nullptr)); });
    row("SetValue(null Varix*)",
        [&] { return c_->GetProperty(1, "a")->SetValue(static_cast<const Varix*>(nullptr)); });
    row("SetCustomPropertyValue(null char*)",
        [&] { return SetCustomPropertyValue(&owner, 1, "text", static_cast<char*>(nullptr)); });
    row("SetCustomPropertyValue(null Varix*)",
        [&] { return SetCustomPropertyValue(&owner, 1, "a", static_cast<Varix*>(nullptr)); });

    for (Type t : kAllTypes) {
        const std::string type = cptest::NameOf(t);
        // Key 1 has a set and key 2 has none. Because the picture prints "no set" for key 2, these
        // rows also show that a null name is refused before a set is created.
        for (unsigned int key : {1u, 2u}) {
            row("AddProperty(" + std::to_string(key) + ", null name, " + type + ")",
                [this, key, t] { return AddSample(key, nullptr, t); });
        }
        for (const char* name : {"a", "text"}) {
            // The name is captured by value, and it points to a string literal, so it stays valid
            // when the row runs after this loop has ended. The property is looked up at that time
            // too.
            row("GetValue(null " + type + " out) of " + name, [this, name, t] {
                CustomProperty* p = c_->GetProperty(1, name);
                return ReadNull(t, [p](auto out) { return p->GetValue(out); });
            });
            row("GetCustomPropertyValue(null " + type + " out) of " + name, [&owner, name, t] {
                return ReadNull(
                    t, [&owner, name](auto out) { return GetCustomPropertyValue(&owner, 1, name, out); });
            });
        }
        const std::pair<const char*, const ZxUnknown*> owners[] = {
            {"null owner", nullptr}, {"owner without container", &noContainer_}, {"container as owner", c_}};
        for (const auto& [label, o] : owners) {
            // The init-capture copies the owner pointer into the lambda. A structured binding
            // cannot be captured by name in C++17, and a reference would dangle, since the owners
            // array lives for one pass of the type loop while the row runs later.
            row("GetCustomPropertyValue(" + std::string(label) + ", " + type + ")", [o = o, t] {
                return ReadAcceptedOrTouched(
                    t, [o](auto out) { return GetCustomPropertyValue(o, 1, "a", out); });
            });
            row("SetCustomPropertyValue(" + std::string(label) + ", " + type + ")",
                [this, o = o, t] { return WriteSample(o, 1, "a", t); });
        }
        row("GetCustomPropertyValue(owner, null name, " + type + ")", [&owner, t] {
            return ReadAcceptedOrTouched(
                t, [&owner](auto out) { return GetCustomPropertyValue(&owner, 1, nullptr, out); });
        });
        row("SetCustomPropertyValue(owner, null name, " + type + ")",
            [this, &owner, t] { return WriteSample(&owner, 1, nullptr, t); });
    }

    // Taken once, after the table is built. Filling the table calls nothing on the container, and
    // since each row must leave it unchanged, one picture serves for all of them.
    const std::string before = Contents(*c_, {1, 2});
    for (const Rejection& r : table) {
        // Counted anew for each row, so blocks left by one call are reported under that call and
        // do not make the rows after it fail as well.
        const long live = QAllocLiveBlocks();
        EXPECT_FALSE(r.accepted()) << r.what;
        EXPECT_EQ(QAllocLiveBlocks(), live) << r.what << ": blocks left behind";
        EXPECT_EQ(Contents(*c_, {1, 2}), before) << r.what << " changed the container";
    }
}

// Unlike a null name, a null value is refused only after the set for the key exists. Keys 2 and 3
// therefore print as "2:" and "3:" with nothing behind them instead of "no set", while key 1 keeps
// its two properties and gains none.
TEST_F(HostileInputs, NullValuesAreRefusedLeavingOnlyTheNewEmptySet) {
    EXPECT_FALSE(c_->AddProperty(2, "n", static_cast<const char*>(nullptr)));
    EXPECT_FALSE(c_->AddProperty(3, "n", static_cast<const Varix*>(nullptr)));
    EXPECT_FALSE(c_->AddProperty(1, "n", static_cast<const char*>(nullptr)));
    EXPECT_EQ(Contents(*c_, {1, 2, 3}), "1: a=5 text=hello\n2:\n3:\n");
}

TEST_F(HostileInputs, MebibyteNamesAndTextsAreKeptWhole) {
    const std::string big(1u << 20, 'n');
    // Differs from the first name only in the last of 1,048,576 characters. A comparison that
    // stopped early would take the two for one name, and the second add below would be refused as
    // a duplicate.
    std::string bigOther = big;
    bigOther.back() = 'm';
    const std::string text(1u << 20, 't');

    ASSERT_TRUE(c_->AddProperty(4, big.c_str(), text.c_str()));
    ASSERT_TRUE(c_->AddProperty(4, bigOther.c_str(), 1));
    // The name is taken, so the add is refused whatever the type of the value; the text checked
    // below must still be the first one.
    EXPECT_FALSE(c_->AddProperty(4, big.c_str(), 2));
    CustomProperty* p = c_->GetProperty(4, big.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetName(), big);
    EXPECT_EQ(TextOf(p), text);
    EXPECT_NE(c_->GetProperty(4, bigOther.c_str()), p);

    char* read = nullptr;
    ASSERT_TRUE(GetCustomPropertyValue(&owner_, 4, big.c_str(), &read));
    EXPECT_EQ(std::strlen(read), text.size());
    // A text read out belongs to the caller and is released with ffree, which takes the address of
    // the pointer.
    ffree(reinterpret_cast<void**>(&read));
    const std::string other(1u << 20, 'u');
    EXPECT_TRUE(SetCustomPropertyValue(&owner_, 4, big.c_str(), other.c_str()));
    // Read through the pointer fetched before the write: setting a value keeps the same property
    // object and replaces only what it holds.
    EXPECT_EQ(TextOf(p), other);

    CustomPropertyIterator* it = c_->CreateIterator(4);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->GetCount(), 2u);
    EXPECT_EQ(it->Next()->GetName(), bigOther);  // "...m" before "...n"
    EXPECT_EQ(it->Next(), p);
    delete it;

    // This ends the life of the property p points to, so p must not be used from here on. The
    // neighbour that differs by one character has to stay.
    EXPECT_TRUE(c_->RemoveProperty(4, big.c_str()));
    EXPECT_EQ(c_->GetProperty(4, big.c_str()), nullptr);
    EXPECT_NE(c_->GetProperty(4, bigOther.c_str()), nullptr);
}

TEST_F(HostileInputs, MebibyteAddSurvivesEveryFailedRequest) {
    const std::string big(1u << 20, 'n');
    const std::string text(1u << 20, 't');
    const std::string before = Contents(*c_, {1});
    // Each run makes request n fail. When fired stays false, the add needed fewer requests and ran
    // undisturbed, so it must succeed. That has to be the last run, because the name is then taken
    // and another add would be refused.
    const int failures = cptest::ForEachFailingRequest([&](long n, bool& fired) {
        const bool added = cptest::FailRequestDuring(
            n, fired, [&] { return c_->AddProperty(1, big.c_str(), text.c_str()); });
        if (!fired) {
            EXPECT_TRUE(added);
            return;
        }
        EXPECT_FALSE(added) << "request " << n;
        // A refused add must leave no half-made property behind: key 1 still shows just its two
        // properties, and the next run can add the same name again.
        EXPECT_EQ(Contents(*c_, {1}), before) << "request " << n;
    });
    EXPECT_GE(failures, 3);  // at least the property, its name and its value
    EXPECT_EQ(TextOf(c_->GetProperty(1, big.c_str())), text);
}

TEST_F(HostileInputs, NamesHoldingEveryByteValue) {
    std::string all;
    // Starts at 1 because a zero byte would end the C string. The name is 255 characters long and
    // holds each other byte value once.
    for (int b = 1; b <= 255; ++b) all.push_back(static_cast<char>(b));
    ASSERT_TRUE(c_->AddProperty(6, all.c_str(), "all"));
    CustomProperty* p = c_->GetProperty(6, all.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetName(), all);
    EXPECT_EQ(std::strlen(p->GetName()), 255u);

    // One name per byte value: iteration gives them in unsigned byte order.
    for (int b = 255; b >= 1; --b) {
        // This buffer is gone after each pass, yet the names are read back later, so a property
        // has to keep its own copy of its name.
        const char name[2] = {static_cast<char>(b), '\0'};
        ASSERT_TRUE(c_->AddProperty(7, name, b)) << b;
    }
    CustomPropertyIterator* it = c_->CreateIterator(7);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->GetCount(), 255u);
    for (int b = 1; b <= 255; ++b) {
        CustomProperty* q = it->Next();
        ASSERT_NE(q, nullptr) << b;
        // Plain char may be signed, in which case byte 0xE9 would read as -23. The cast brings the
        // byte back to 1..255 for the comparison.
        EXPECT_EQ(static_cast<unsigned char>(q->GetName()[0]), b);
        int v = 0;
        EXPECT_TRUE(GetCustomPropertyValue(&owner_, 7, q->GetName(), &v));
        EXPECT_EQ(v, b);
    }
    EXPECT_EQ(it->Next(), nullptr);
    delete it;
}

// The result of one read: success, whether the out variable was written, and
// the value read as text.
struct ReadResult {
    bool ok;
    // Found by comparing with the marker, so a write of the marker's own value would not show. No
    // value in the table below is -123 or -123.5.
    bool touched;
    std::string value;
};

template <class Read>
ReadResult ReadAs(Type type, Read read) {
    char buffer[64];
    // The first four types have a case each and anything else is read as a double, so text and
    // variants must not be asked for here.
    switch (type) {
        case Type::kBool: {
            // A bool has no spare value to serve as a marker, hence two variables. Reading true
            // changes v and reading false changes w; a refused read that writes nothing leaves
            // both as they were.
            bool v = false, w = true;
            const bool ok = read(&v);
            read(&w);  // a second marker shows a write of either value
            return {ok, v || !w, v ? "true" : "false"};
        }
        case Type::kShort: {
            short v = -123;
            const bool ok = read(&v);
            return {ok, v != -123, std::to_string(v)};
        }
        case Type::kInt: {
            int v = -123;
            const bool ok = read(&v);
            return {ok, v != -123, std::to_string(v)};
        }
        case Type::kLong: {
            long v = -123;
            const bool ok = read(&v);
            return {ok, v != -123, std::to_string(v)};
        }
        default: {
            double v = -123.5;
            const bool ok = read(&v);
            // 17 significant digits tell any two doubles apart, and %g drops trailing zeros, so
            // 1000.0 prints as 1000 and matches the table's text.
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            return {ok, v != -123.5, buffer};
        }
    }
}

// The add function is stored so that each row can put its own value type under the same key and
// name after the row before it has been cleared away.
struct Misfit {
    const char* what;
    std::function<bool(CustomPropertyContainer&)> add;  // adds property "v" under key 9
    Type readAs;
    bool ok;
    const char* value;  // the value read, when ok
};

// A value that does not fit the type asked for gives false and leaves the out
// variable untouched: the property passes the value library's answer on, and
// the stand-in leaves the variable alone on false (for int the property
// guarantees it itself). A value that fits converts.
TEST_F(HostileInputs, ValuesThatDoNotFitTheTypeAskedFor) {
    using C = CustomPropertyContainer;
    // Many rows sit right at a limit: 32767 fits a short while -32769 is one below its range, and
    // 2147483648 is one above a 32-bit int. The text 1e3 is refused as a long but gives 1000 as a
    // double, so the type asked for decides how a text is read.
    std::vector<Misfit> table = {
        {"int 70000 as short", [](C& c) { return c.AddProperty(9, "v", 70000); }, Type::kShort, false, ""},
        {"int -32769 as short", [](C& c) { return c.AddProperty(9, "v", -32769); }, Type::kShort, false, ""},
        {"int 32767 as short", [](C& c) { return c.AddProperty(9, "v", 32767); }, Type::kShort, true,
         "32767"},
        {"int 2 as bool", [](C& c) { return c.AddProperty(9, "v", 2); }, Type::kBool, false, ""},
        {"int 1 as bool", [](C& c) { return c.AddProperty(9, "v", 1); }, Type::kBool, true, "true"},
        {"double 3.5 as int", [](C& c) { return c.AddProperty(9, "v", 3.5); }, Type::kInt, false, ""},
        {"double 3.5 as short", [](C& c) { return c.AddProperty(9, "v", 3.5); }, Type::kShort, false, ""},
        {"double 3.5 as long", [](C& c) { return c.AddProperty(9, "v", 3.5); }, Type::kLong, false, ""},
        {"double 3.5 as bool", [](C& c) { return c.AddProperty(9, "v", 3.5); }, Type::kBool, false, ""},
        {"double 2.0 as int", [](C& c) { return c.AddProperty(9, "v", 2.0); }, Type::kInt, true, "2"},
        {"double 1e300 as long", [](C& c) { return c.AddProperty(9, "v", 1e300); }, Type::kLong, false, ""},
        {"double 1e300 as int", [](C& c) { return c.AddProperty(9, "v", 1e300); }, Type::kInt, false, ""},
        {"double NaN as long", [](C& c) { return c.AddProperty(9, "v", std::nan("")); }, Type::kLong, false,
         ""},
        {"double infinity as int", [](C& c) { return c.AddProperty(9, "v", HUGE_VAL); }, Type::kInt, false,
         ""},
        {"text hello as int", [](C& c) { return c.AddProperty(9, "v", "hello"); }, Type::kInt, false, ""},
        {"text hello as double", [](C& c) { return c.AddProperty(9, "v", "hello"); }, Type::kDouble, false,
         ""},
        {"text hello as bool", [](C& c) { return c.AddProperty(9, "v", "hello"); }, Type::kBool, false, ""},
        {"empty text as long", [](C& c) { return c.AddProperty(9, "v", ""); }, Type::kLong, false, ""},
        {"text ' 12' as int", [](C& c) { return c.AddProperty(9, "v", " 12"); }, Type::kInt, false, ""},
        {"text 12 as int", [](C& c) { return c.AddProperty(9, "v", "12"); }, Type::kInt, true, "12"},
        {"text 70000 as short", [](C& c) { return c.AddProperty(9, "v", "70000"); }, Type::kShort, false, ""},
        {"text 1e3 as long", [](C& c) { return c.AddProperty(9, "v", "1e3"); }, Type::kLong, false, ""},
        {"text 1e3 as double", [](C& c) { return c.AddProperty(9, "v", "1e3"); }, Type::kDouble, true,
         "1000"},
        {"text 2147483648 as int", [](C& c) { return c.AddProperty(9, "v", "2147483648"); }, Type::kInt,
         false, ""},
        {"bool true as double", [](C& c) { return c.AddProperty(9, "v", true); }, Type::kDouble, true, "1"},
        {"short -1 as bool", [](C& c) { return c.AddProperty(9, "v", static_cast<short>(-1)); }, Type::kBool,
         false, ""},
    };
    // True on 64-bit Linux, where long has 8 bytes, and false on Windows, where long is as wide as
    // int and LONG_MAX/2 would fit.
    if (sizeof(long) > sizeof(int)) {
        // Where long is wider than int, a long beyond int's range does not fit an int.
        static const std::string wide = std::to_string(LONG_MAX / 2);
        table.push_back({"long LONG_MAX/2 as int", [](C& c) { return c.AddProperty(9, "v", LONG_MAX / 2); },
                         Type::kInt, false, ""});
        table.push_back({"long LONG_MAX/2 as long", [](C& c) { return c.AddProperty(9, "v", LONG_MAX / 2); },
                         Type::kLong, true, wide.c_str()});
    }

    for (const Misfit& m : table) {
        // Every row adds the name "v", which would be refused while the previous row's property is
        // there. It must also give true on the first pass, when key 9 has no set yet.
        ASSERT_TRUE(c_->RemoveAllProperties(9));
        ASSERT_TRUE(m.add(*c_)) << m.what;
        CustomProperty* p = c_->GetProperty(9, "v");
        ASSERT_NE(p, nullptr) << m.what;
        const std::string textBefore = TextOf(p);
        // The same read is made on the property itself and through the owner, and both must agree
        // with the table.
        const ReadResult direct = ReadAs(m.readAs, [p](auto out) { return p->GetValue(out); });
        const ReadResult exported =
            ReadAs(m.readAs, [this](auto out) { return GetCustomPropertyValue(&owner_, 9, "v", out); });
        for (const ReadResult& r : {direct, exported}) {
            EXPECT_EQ(r.ok, m.ok) << m.what;
            if (m.ok) {
                EXPECT_EQ(r.value, m.value) << m.what;
            } else if (m.readAs == Type::kInt) {
                // Read through a long of its own; other refused reads leave what the value left.
                EXPECT_FALSE(r.touched) << m.what << ": a refused read wrote its variable";
            }
        }
        // Converting for the reader must not convert what is stored: after 3.5 has been asked for
        // as an int, the property still shows its original text.
        EXPECT_EQ(TextOf(p), textBefore) << m.what << ": a read changed the value";
    }
}

// A text value is copied verbatim at any length; any other value is formatted
// into the 512-byte scratch buffer. The stand-in's longest formatted text is
// a double of about 24 characters, so a formatted text of 511 or 512
// characters cannot be produced through a property (and a property only
// holds values of the stand-in's own making). What can be tested is tested:
// text values of 511, 512 and 513 characters come back whole (the buffer is
// never in their way), the value library itself refuses to format 512
// characters into 512 bytes, and the longest formatted values arrive whole.
TEST_F(HostileInputs, TextsAroundTheFormattingBufferOf512Bytes) {
    // Each length takes two ways: added directly as text under key 10, with the length as its
    // name, and stored in "a" through a variant. Both must come back whole.
    for (std::size_t n : {511u, 512u, 513u, 4096u}) {
        const std::string text(n, 'k');
        ASSERT_TRUE(c_->AddProperty(10, std::to_string(n).c_str(), text.c_str()));
        EXPECT_EQ(TextOf(c_->GetProperty(10, std::to_string(n).c_str())), text) << n;

        VarixPtr v(CreateVarix(text.c_str(), VARIX_COPY));
        ASSERT_NE(v, nullptr);
        // The property does not take over the variant passed in: v still owns it, and it is used
        // again below.
        ASSERT_TRUE(c_->GetProperty(1, "a")->SetValue(static_cast<const Varix*>(v.get())));
        char* read = nullptr;
        ASSERT_TRUE(GetCustomPropertyValue(&owner_, 1, "a", &read)) << n;
        EXPECT_EQ(std::string(read), text);
        ffree(reinterpret_cast<void**>(&read));

        char buffer[512];
        const bool formatted = v->FormatText(buffer, 512, -1, 0) != 0;
        // The terminating zero needs a place as well. 511 characters fill the 512 bytes exactly,
        // while 512 characters would need 513 and are refused.
        EXPECT_EQ(formatted, n < 512) << n;
        if (formatted) {
            EXPECT_EQ(std::string(buffer), text);
        }
    }

    struct Longest {
        std::function<bool(CustomProperty&)> set;
        const char* text;
    };
    // The double is the longest at 24 characters: a sign, 17 digits with a point, and e-308.
    // SHRT_MIN is cast because the macro has type int and would otherwise select the int form.
    const Longest longest[] = {
        {[](CustomProperty& p) { return p.SetValue(-2.2250738585072014e-308); }, "-2.2250738585072014e-308"},
        {[](CustomProperty& p) { return p.SetValue(static_cast<short>(SHRT_MIN)); }, "-32768"},
        {[](CustomProperty& p) { return p.SetValue(INT_MIN); }, "-2147483648"},
        {[](CustomProperty& p) { return p.SetValue(false); }, "false"},
    };
    // "a" holds the 4096-character text from the loop above, so the first set also changes the
    // property's type, as do the ones after it.
    CustomProperty* p = c_->GetProperty(1, "a");
    for (const Longest& l : longest) {
        ASSERT_TRUE(l.set(*p)) << l.text;
        EXPECT_EQ(TextOf(p), l.text);
    }
    if (sizeof(long) > sizeof(int)) {
        ASSERT_TRUE(p->SetValue(LONG_MIN));
        EXPECT_EQ(TextOf(p), std::to_string(LONG_MIN));
    }
}

TEST_F(HostileInputs, TextReadsAroundTheBufferSurviveEveryFailedRequest) {
    for (std::size_t n : {511u, 512u}) {
        const std::string text(n, 'k');
        ASSERT_TRUE(c_->GetProperty(1, "text")->SetValue(text.c_str()));
        for (const char* name : {"text", "a"}) {  // the verbatim path and the formatted one
            // Reading leaves the property as it is, so the same read can be repeated with a later
            // request failing each time, until one run has no failure.
            cptest::ForEachFailingRequest([&](long r, bool& fired) {
                static char marker;
                char* out = &marker;
                const bool ok = cptest::FailRequestDuring(
                    r, fired, [&] { return c_->GetProperty(1, name)->GetValue(&out); });
                if (!fired) {
                    // ASSERT returns from this lambda only, which is allowed because the lambda
                    // returns nothing. Only the undisturbed run has a text to free.
                    ASSERT_TRUE(ok);
                    ffree(reinterpret_cast<void**>(&out));
                    return;
                }
                EXPECT_FALSE(ok) << name << " request " << r;
                // After a failed read the pointer is either unwritten or null. Any other value
                // could be a block already released, which a caller might use or free.
                EXPECT_TRUE(out == &marker || out == nullptr) << name << " request " << r;
            });
        }
    }
}

TEST_F(HostileInputs, TheSameNameUnderManyKeys) {
    constexpr unsigned int kKeys = 1000;
    // Keys are spread out as multiples of 7919: 0, 7919, 15838 and so on up to 7903162 for i =
    // 998. The last is the largest 32-bit value, so both ends of the key range are covered and all
    // keys differ.
    auto keyOf = [](unsigned int i) { return i == kKeys - 1 ? 0xFFFFFFFFu : i * 7919u; };
    for (unsigned int i = 0; i < kKeys; ++i)
        ASSERT_TRUE(c_->AddProperty(keyOf(i), "same", static_cast<int>(i))) << i;
    // The name is taken under each key, so a text is refused where the int stands. The next loop
    // shows that the refusal did not disturb the value i.
    for (unsigned int i = 0; i < kKeys; ++i) EXPECT_FALSE(c_->AddProperty(keyOf(i), "same", "again")) << i;

    std::vector<CustomProperty*> seen;
    for (unsigned int i = 0; i < kKeys; ++i) {
        CustomProperty* p = GetProperty(&owner_, keyOf(i), "same");
        ASSERT_NE(p, nullptr) << i;
        int v = -1;
        EXPECT_TRUE(p->GetValue(&v));
        EXPECT_EQ(v, static_cast<int>(i));
        seen.push_back(p);
    }
    // Sorting puts equal pointers next to each other, which std::unique needs in order to find
    // them. It returns the end only if all 1000 properties are separate objects.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "two keys share one property";

    // Removes the 500 properties with even i, key 0 among them, and leaves the odd ones, including
    // the largest key. The pointers collected in seen partly dangle from here on and are not used
    // again.
    for (unsigned int i = 0; i < kKeys; i += 2) EXPECT_TRUE(c_->RemoveProperty(keyOf(i), "same"));
    for (unsigned int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(c_->GetProperty(keyOf(i), "same") == nullptr, i % 2 == 0) << i;
    }
    // Key 7919 gets 77 while key 23757 must still give its own 3, so a write under one key does
    // not reach the same name under another.
    EXPECT_TRUE(SetCustomPropertyValue(&owner_, keyOf(1), "same", 77));
    int v = 0;
    EXPECT_TRUE(GetCustomPropertyValue(&owner_, keyOf(3), "same", &v));
    EXPECT_EQ(v, 3);
}

}  // namespace
