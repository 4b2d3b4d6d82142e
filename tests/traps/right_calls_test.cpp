// SPDX-License-Identifier: MIT
// The right calls of RightCalls.h reach the overload they reached before the
// compile-time traps were added: through a recording property for SetValue,
// and by the stored value for AddProperty, the accessors and the factories.
// A stored value tells text, bool, double and variant apart, not int from
// short from long (each is held as a long): those three rest on SetValue's.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "RightCalls.h"
#include "support/AllocationTesting.h"
#include "support/TestOwner.h"

namespace {

using cptest::ValueType;

// Records which SetValue overload a call reached.
class RecordingProperty final : public CustomProperty {
public:
    const char* GetName() const override { return "recording"; }
    bool SetValue(short) override { return Record(ValueType::kShort); }
    bool SetValue(int) override { return Record(ValueType::kInt); }
    bool SetValue(long) override { return Record(ValueType::kLong); }
    bool SetValue(double) override { return Record(ValueType::kDouble); }
    bool SetValue(const char*) override { return Record(ValueType::kText); }
    bool SetValue(bool) override { return Record(ValueType::kBool); }
    bool SetValue(const Varix*) override { return Record(ValueType::kVarix); }
    bool GetValue(short*) override { return false; }
    bool GetValue(int*) override { return false; }
    bool GetValue(long*) override { return false; }
    bool GetValue(double*) override { return false; }
    bool GetValue(char**) override { return false; }
    bool GetValue(bool*) override { return false; }
    bool GetValue(Varix**) override { return false; }

    std::vector<ValueType> reached;

private:
    bool Record(ValueType o) {
        reached.push_back(o);
        return true;
    }
};

// The text of `v`, as a property formats it.
std::string Format(const Varix& v) {
    char buffer[512] = {};
    return v.FormatText(buffer, sizeof buffer, -1, 0) != 0 ? buffer : "<unformattable>";
}

// The stored value of property `name` of key 1 as text, and whether it is held as text.
std::string Stored(CustomPropertyContainer& c, const std::string& name) {
    Varix* v = nullptr;
    if (!c.GetProperty(1, name.c_str()) || !c.GetProperty(1, name.c_str())->GetValue(&v)) return "<missing>";
    const std::string text = (v->IsString() ? "text " : "") + Format(*v);
    delete v;
    return text;
}

std::string Expected(ValueType o, const char* text) {
    return (o == ValueType::kText ? "text " : "") + std::string(text);
}

class RightCallsTest : public cptest::LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        c = CustomPropertyContainer::Create();
        variant = CreateVarix(7.25);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(variant, nullptr);
    }
    void TearDown() override {
        delete variant;
        delete c;
        LeakCheckedTest::TearDown();
    }

    template <class Visit>
    void ForEach(Visit& visit) {
        char text[] = "mutable";
        cptest::ForEachRightValue(visit, variant, text);
    }

    CustomPropertyContainer* c = nullptr;
    Varix* variant = nullptr;
};

TEST_F(RightCallsTest, SetValueReachesTheOverloadOfItsType) {
    RecordingProperty recording;
    CustomProperty& p = recording;  // the traps are members of the host's view
    std::vector<ValueType> expected;
    auto visit = [&](auto value, ValueType o, const char*) {
        EXPECT_TRUE(p.SetValue(value));
        expected.push_back(o);
    };
    ForEach(visit);
    EXPECT_EQ(recording.reached, expected);
}

TEST_F(RightCallsTest, AddPropertyAndTheAccessorsStoreTheValueOfTheirOverload) {
    const cptest::TestOwner owner(c);
    int row = 0;
    auto visit = [&](auto value, ValueType o, const char* text) {
        const std::string name = "row" + std::to_string(row++);
        SCOPED_TRACE(name);
        ASSERT_TRUE(c->AddProperty(1, name.c_str(), value));
        EXPECT_EQ(Stored(*c, name), Expected(o, text));
        ASSERT_TRUE(c->GetProperty(1, name.c_str())->SetValue(false));
        ASSERT_TRUE(SetCustomPropertyValue(&owner, 1, name.c_str(), value));
        EXPECT_EQ(Stored(*c, name), Expected(o, text));
    };
    ForEach(visit);
}

TEST_F(RightCallsTest, FactoriesMakeTheValueOfTheirOverload) {
    int row = 0;
    auto visit = [&](auto value, ValueType o, const char* text) {
        using T = decltype(value);
        // The factories take no int: only the rows of the types they take.
        if constexpr (std::is_same_v<T, long> || std::is_same_v<T, short> || std::is_same_v<T, bool> ||
                      std::is_floating_point_v<T> || std::is_convertible_v<T, const Varix*>) {
            SCOPED_TRACE(row);
            Varix* made = CreateVarix(value);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ((made->IsString() ? "text " : "") + Format(*made), Expected(o, text));
            delete made;
        }
        ++row;
    };
    ForEach(visit);
    Varix* text = CreateVarix("literal", VARIX_COPY);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsString());
    delete text;
}

}  // namespace
