// SPDX-License-Identifier: MIT
// The variant library as it ships: conversions of every held kind into every
// requested type, text formatting and copies.
#include <QAlloc.h>
#include <Varix.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/VarixValues.h"

namespace {

using Value = cptest::VarixPtr;
using cptest::FormattedText;

// The value's shortest round-trip text.
std::string Text(const Varix& v) { return FormattedText(v); }

// NaN compares unequal even to itself, so two NaNs are matched by class. The sign bits are
// compared as well because == takes 0.0 and -0.0 as equal, and a lost minus sign would go
// unnoticed.
bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// The width of long differs by platform: 64 bits on 64-bit Linux, 32 on Windows. Rows whose
// outcome depends on it ask this constant instead of assuming one width.
const bool kWideLong = sizeof(long) > 4;

// What a wide long gives, where long has 64 bits; refused where it has 32.
std::optional<long> IfWide(long long v) {
    // Returning before the cast keeps a number such as 2147483648 from being narrowed to a wrong
    // 32-bit long and then expected by the table.
    if (!kWideLong) return std::nullopt;
    return static_cast<long>(v);
}

// nullopt converts to an optional of any type, so the same short word can stand in all four result
// columns.
constexpr std::nullopt_t no = std::nullopt;

// One held value and what each get operation makes of it (no: refused).
struct Conversion {
    // Label for failure messages only; no expectation depends on it.
    std::string held;
    // A factory instead of a finished object: rows stay copyable, as the initializer list of the
    // vector needs, and the test that calls it takes ownership of a fresh Varix.
    std::function<Varix*()> make;
    // In this and the next three fields an empty optional means that the get returns false and
    // leaves the caller's variable as it was.
    std::optional<bool> asBool;
    std::optional<short> asShort;
    std::optional<long> asLong;
    std::optional<double> asDouble;
};

// Each Held function fixes the type of v by its parameter, so the call inside the lambda picks the
// CreateVarix overload for that kind. The lambda captures v by value and can run after the
// function has returned.
Conversion HeldBool(bool v, std::optional<bool> b, std::optional<short> s, std::optional<long> l,
                    std::optional<double> d) {
    return {v ? "bool true" : "bool false", [v] { return CreateVarix(v); }, b, s, l, d};
}
Conversion HeldShort(short v, std::optional<bool> b, std::optional<short> s, std::optional<long> l,
                     std::optional<double> d) {
    return {"short " + std::to_string(v), [v] { return CreateVarix(v); }, b, s, l, d};
}
Conversion HeldLong(long v, std::optional<bool> b, std::optional<short> s, std::optional<long> l,
                    std::optional<double> d) {
    return {"long " + std::to_string(v), [v] { return CreateVarix(v); }, b, s, l, d};
}
// std::to_string writes six decimals, so the label of a tiny value would read as zero. That is
// harmless, as the stored value comes from the captured double and not from the label.
Conversion HeldDouble(double v, std::optional<bool> b, std::optional<short> s, std::optional<long> l,
                      std::optional<double> d) {
    return {"double " + std::to_string(v), [v] { return CreateVarix(v); }, b, s, l, d};
}
// The lambda captures the pointer, not the characters, so v must outlive the row. The string
// literals of the table do.
Conversion HeldText(const char* v, std::optional<bool> b, std::optional<short> s, std::optional<long> l,
                    std::optional<double> d) {
    return {"text \"" + std::string(v) + "\"", [v] { return CreateVarix(v, VARIX_COPY); }, b, s, l, d};
}

// Builds the expected results by hand rather than computing them, so that an error in a conversion
// rule can't repeat itself in the expectation.
std::vector<Conversion> ConversionTable() {
    const long lmax = std::numeric_limits<long>::max();
    const long lmin = std::numeric_limits<long>::min();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // LONG_MAX is exact as a double only where long has 32 bits.
    const std::optional<double> lmaxAsDouble = kWideLong ? std::nullopt : std::optional<double>(2147483647.0);
    // The rows sit on both sides of each limit. Bool takes only 0 and 1, or the exact words true
    // and false. Short and long need a whole number in range: 32768.0 is refused as short but fits
    // long, and 1.5 fits neither. Text goes to an integer only when written as plain digits with
    // an optional minus, so "1e3" gives 1000.0 as a double but no long. "-0" gives long 0, double
    // -0.0 and no bool.
    std::vector<Conversion> t = {
        // Held<kind>(value, then what GetBool, GetShort, GetLong, GetDouble give; no: refused)
        HeldBool(true, true, 1, 1L, 1.0),
        HeldBool(false, false, 0, 0L, 0.0),
        HeldShort(0, false, 0, 0L, 0.0),
        HeldShort(1, true, 1, 1L, 1.0),
        HeldShort(-1, no, -1, -1L, -1.0),
        HeldShort(SHRT_MAX, no, SHRT_MAX, 32767L, 32767.0),
        HeldShort(SHRT_MIN, no, SHRT_MIN, -32768L, -32768.0),
        HeldLong(1, true, 1, 1L, 1.0),
        HeldLong(2, no, 2, 2L, 2.0),
        HeldLong(32768, no, no, 32768L, 32768.0),
        HeldLong(-32769, no, no, -32769L, -32769.0),
        HeldLong(lmax, no, no, lmax, lmaxAsDouble),
        HeldLong(lmin, no, no, lmin, static_cast<double>(lmin)),
        HeldDouble(0.0, false, 0, 0L, 0.0),
        HeldDouble(-0.0, false, 0, 0L, -0.0),
        HeldDouble(1.0, true, 1, 1L, 1.0),
        HeldDouble(2.0, no, 2, 2L, 2.0),
        HeldDouble(1.5, no, no, no, 1.5),
        HeldDouble(-32768.0, no, -32768, -32768L, -32768.0),
        HeldDouble(32768.0, no, no, 32768L, 32768.0),
        HeldDouble(2147483647.0, no, no, 2147483647L, 2147483647.0),
        HeldDouble(2147483648.0, no, no, IfWide(2147483648LL), 2147483648.0),
        HeldDouble(-2147483648.0, no, no, -2147483647L - 1, -2147483648.0),
        HeldDouble(-2147483649.0, no, no, IfWide(-2147483649LL), -2147483649.0),
        HeldDouble(9223372036854775808.0, no, no, no, 9223372036854775808.0),
        HeldDouble(-9223372036854775808.0, no, no, IfWide(LLONG_MIN), -9223372036854775808.0),
        HeldDouble(1e300, no, no, no, 1e300),
        HeldDouble(inf, no, no, no, inf),
        HeldDouble(nan, no, no, no, nan),
        HeldText("12", no, 12, 12L, 12.0),
        HeldText("-7", no, -7, -7L, -7.0),
        HeldText("0", false, 0, 0L, 0.0),
        HeldText("1", true, 1, 1L, 1.0),
        HeldText("-0", no, 0, 0L, -0.0),
        HeldText("007", no, 7, 7L, 7.0),
        HeldText("40000", no, no, 40000L, 40000.0),
        HeldText("-32768", no, -32768, -32768L, -32768.0),
        HeldText("2147483648", no, no, IfWide(2147483648LL), 2147483648.0),
        HeldText("9223372036854775807", no, no, IfWide(LLONG_MAX), 9223372036854775807.0),
        HeldText("9223372036854775808", no, no, no, 9223372036854775808.0),
        HeldText("1e3", no, no, no, 1000.0),
        HeldText("1.5", no, no, no, 1.5),
        HeldText(".5", no, no, no, 0.5),
        HeldText("5e-324", no, no, no, 5e-324),
        // 2^53 + 1 has no double: read as the nearest one, 2^53, not refused.
        HeldText("9007199254740993", no, no, IfWide(9007199254740993LL), 9007199254740992.0),
        HeldText("0.1", no, no, no, 0.1),
        HeldText("inf", no, no, no, inf),
        HeldText("nan", no, no, no, nan),
        HeldText("true", true, no, no, no),
        HeldText("false", false, no, no, no),
        // Refused by every get: partial, padded, signed with '+', other bases,
        // other spellings, out of the double's range.
        HeldText("12abc", no, no, no, no),
        HeldText(" 12", no, no, no, no),
        HeldText("12 ", no, no, no, no),
        HeldText("", no, no, no, no),
        HeldText("+5", no, no, no, no),
        HeldText("0x10", no, no, no, no),
        HeldText("1,5", no, no, no, no),
        HeldText("TRUE", no, no, no, no),
        HeldText("yes", no, no, no, no),
        HeldText("1e400", no, no, no, no),
        HeldText("1e-400", no, no, no, no),
        HeldText("nan(1)", no, no, no, no),
    };
    // These rows can't stand in the list above, because the casts would narrow the numbers where
    // long has 32 bits. A held long is refused as a double when it would be rounded, while the
    // text with the same digits is rounded and accepted.
    if (kWideLong) {
        // 2^53 + 1 is a long that no double holds exactly.
        t.push_back(HeldLong(static_cast<long>(9007199254740993LL), no, no,
                             static_cast<long>(9007199254740993LL), no));
        // The neighbour just below, 2^53 itself, is exact as a double and has to convert, which
        // pins the limit from the other side.
        t.push_back(HeldLong(static_cast<long>(9007199254740992LL), no, no,
                             static_cast<long>(9007199254740992LL), 9007199254740992.0));
    }
    return t;
}

using VarixTest = ::testing::Test;

// Runs all four gets on every row. Each variable starts with a known value, so one expression
// checks both outcomes: value_or gives the converted value on success and the starting value on
// refusal.
TEST_F(VarixTest, ConvertsWhereTheValueFitsAndOtherwiseLeavesTheVariable) {
    for (const Conversion& row : ConversionTable()) {
        SCOPED_TRACE(row.held);
        // Value owns the object made by the row and releases it at the end of each pass.
        Value v(row.make());
        ASSERT_NE(v, nullptr);
        // A bool has no spare value to serve as a marker. Starting from false alone would miss a
        // refused get that still writes false, so both starts are tried.
        for (bool start : {false, true}) {
            bool b = start;
            EXPECT_EQ(v->GetBool(&b), row.asBool.has_value());
            EXPECT_EQ(b, row.asBool.value_or(start));
        }
        // 4321, and likewise 987654 and 0.625 below, appear nowhere as an expected result, so a
        // variable that still holds them was not written.
        short s = 4321;
        EXPECT_EQ(v->GetShort(&s, 0), row.asShort.has_value());
        EXPECT_EQ(s, row.asShort.value_or(4321));
        long l = 987654L;
        EXPECT_EQ(v->GetLong(&l, 0), row.asLong.has_value());
        EXPECT_EQ(l, row.asLong.value_or(987654L));
        double d = 0.625;
        EXPECT_EQ(v->GetDouble(&d, 0, 0), row.asDouble.has_value());
        // EXPECT_EQ would fail on the NaN rows and would accept 0.0 for -0.0, hence the helper.
        EXPECT_TRUE(SameDouble(d, row.asDouble.value_or(0.625))) << d;
    }
}

// The text "5" is a readable number, so the refusals of the numeric gets below are due to the
// arguments and not to the held value.
TEST_F(VarixTest, NullOutAndNonZeroExtraArgumentsAreRefused) {
    Value v(CreateVarix("5", VARIX_COPY));
    EXPECT_FALSE(v->GetBool(nullptr));
    EXPECT_FALSE(v->GetShort(nullptr, 0));
    EXPECT_FALSE(v->GetLong(nullptr, 0));
    EXPECT_FALSE(v->GetDouble(nullptr, 0, 0));
    short s = 1;
    long l = 1;
    double d = 1;
    EXPECT_FALSE(v->GetShort(&s, 10));
    EXPECT_FALSE(v->GetLong(&l, 16));
    EXPECT_FALSE(v->GetDouble(&d, 1, 0));
    EXPECT_FALSE(v->GetDouble(&d, 0, 1));
    // A refusal because of an argument must leave the variable alone too: each would hold 5 had
    // the call gone through.
    EXPECT_EQ(s, 1);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(d, 1.0);
    EXPECT_STREQ(v->GetString(0), "5");
    EXPECT_EQ(v->GetString(1), nullptr);
}

// Takes one object from text through every other kind and back to text, then from text to text, so
// that each setter has to replace what an earlier one left.
TEST_F(VarixTest, SetReplacesKindAndValue) {
    Value v(CreateVarix("text", VARIX_COPY));
    EXPECT_TRUE(v->IsString());
    EXPECT_TRUE(v->SetLong(5));
    EXPECT_FALSE(v->IsString());
    // GetString gives null for a number; it doesn't format it. Text for the other kinds comes from
    // FormatText.
    EXPECT_EQ(v->GetString(0), nullptr);
    EXPECT_EQ(Text(*v), "5");
    EXPECT_TRUE(v->SetBool(true));
    EXPECT_EQ(Text(*v), "true");
    EXPECT_TRUE(v->SetShort(-2));
    EXPECT_EQ(Text(*v), "-2");
    EXPECT_TRUE(v->SetDouble(0.5));
    EXPECT_EQ(Text(*v), "0.5");
    EXPECT_TRUE(v->SetString("again", VARIX_COPY));
    EXPECT_TRUE(v->IsString());
    EXPECT_TRUE(v->SetString("and again", VARIX_COPY));
    EXPECT_STREQ(v->GetString(0), "and again");
}

// Pins the exact spelling: no trailing ".0", a signed exponent, and no more digits than needed to
// read the same double back. One third needs 16 digits, DBL_MAX needs 17.
TEST_F(VarixTest, FormatsShortestRoundTripText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {2.5, "2.5"},
        {100.0, "100"},
        {-0.0, "-0"},
        {1e300, "1e+300"},
        {1.0 / 3, "0.3333333333333333"},
        {5e-324, "5e-324"},                                   // smallest denormal
        {2.2250738585072009e-308, "2.225073858507201e-308"},  // largest denormal
        {DBL_MAX, "1.7976931348623157e+308"},
        {123456789012345680.0, "123456789012345680"},
    };
    for (const auto& c : cases) {
        Value v(CreateVarix(c.value));
        const std::string text = Text(*v);
        EXPECT_EQ(text, c.text);
        // The text reads back to the very same double.
        Value back(CreateVarix(text.c_str(), VARIX_COPY));
        double d = 0;
        // ASSERT rather than EXPECT, since after a failed read d would still be 0 and the
        // comparison below would say nothing.
        ASSERT_TRUE(back->GetDouble(&d, 0, 0)) << text;
        EXPECT_TRUE(SameDouble(d, c.value)) << text;
    }
}

// The temporary Value lives until the end of the full expression, and Text returns its own string,
// so nothing here refers to a destroyed object.
TEST_F(VarixTest, FormatsOtherKinds) {
    EXPECT_EQ(Text(*Value(CreateVarix(true))), "true");
    EXPECT_EQ(Text(*Value(CreateVarix(false))), "false");
    // SHRT_MIN has type int; the cast is what selects the short overload.
    EXPECT_EQ(Text(*Value(CreateVarix(static_cast<short>(SHRT_MIN)))), "-32768");
    // The digits of LONG_MIN depend on the width of long, so the expected text is computed instead
    // of written out.
    EXPECT_EQ(Text(*Value(CreateVarix(LONG_MIN))), std::to_string(LONG_MIN));
    EXPECT_EQ(Text(*Value(CreateVarix(" as it is ", VARIX_COPY))), " as it is ");
    EXPECT_EQ(Text(*Value(CreateVarix("", VARIX_COPY))), "");
}

TEST_F(VarixTest, FormatWithPrecisionAndRefusedArguments) {
    Value v(CreateVarix(1.0 / 3));
    char buffer[64];
    // The result counts the terminating NUL: "0.333" has five characters, so the call gives 6. A
    // result of 0 therefore can only mean refusal, as even an empty text gives 1.
    EXPECT_EQ(v->FormatText(buffer, sizeof buffer, 3, 0), 6);
    EXPECT_STREQ(buffer, "0.333");
    // Of the precisions that aren't positive, only -1 is accepted, for the shortest text; 0 and -2
    // are refused. The calls after that vary one argument at a time: the last one, the buffer,
    // then the size.
    EXPECT_EQ(v->FormatText(buffer, sizeof buffer, 0, 0), 0);
    EXPECT_EQ(v->FormatText(buffer, sizeof buffer, -2, 0), 0);
    EXPECT_EQ(v->FormatText(buffer, sizeof buffer, -1, 1), 0);
    EXPECT_EQ(v->FormatText(nullptr, sizeof buffer, -1, 0), 0);
    EXPECT_EQ(v->FormatText(buffer, 0, -1, 0), 0);
    EXPECT_EQ(v->FormatText(buffer, -1, -1, 0), 0);
}

// The text fits with its NUL exactly, or the call gives 0.
TEST_F(VarixTest, FormatRefusesWhenTheTextDoesNotFit) {
    const struct {
        std::function<Varix*()> make;
        const char* text;
    } cases[] = {
        {[] { return CreateVarix(true); }, "true"},
        {[] { return CreateVarix(static_cast<short>(-123)); }, "-123"},
        {[] { return CreateVarix(1234567L); }, "1234567"},
        {[] { return CreateVarix(0.1); }, "0.1"},
        {[] { return CreateVarix("some text", VARIX_COPY); }, "some text"},
        {[] { return CreateVarix("", VARIX_COPY); }, ""},
    };
    for (const auto& c : cases) {
        Value v(c.make());
        const int length = static_cast<int>(std::strlen(c.text));
        // Room for the text, its NUL and one byte more that no call may touch.
        std::vector<char> buffer(static_cast<std::size_t>(length) + 2, 'x');
        // For "true" the buffer has 6 bytes and the call is told of 5, the smallest size that
        // works. The sixth must keep its 'x'.
        EXPECT_EQ(v->FormatText(buffer.data(), length + 1, -1, 0), length + 1) << c.text;
        EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_EQ(buffer.back(), 'x') << c.text << ": written past a buffer that fits exactly";
        // Every shorter buffer: 0, and nothing written past its end.
        for (int size = length; size > 0; --size) {
            // Refilled on each pass, so that bytes written by an earlier call with a larger size
            // aren't taken for an overrun of this one.
            std::fill(buffer.begin(), buffer.end(), 'x');
            EXPECT_EQ(v->FormatText(buffer.data(), size, -1, 0), 0) << c.text << " in " << size;
            // Only bytes from size onward are checked; what lies within the size may change on
            // refusal. For "true" in 4 bytes, 4 + 2 - 4 = 2 marks must remain.
            EXPECT_EQ(std::count(buffer.begin() + size, buffer.end(), 'x'), length + 2 - size) << c.text;
        }
    }
}

// Parsing and formatting ignore the C locale, also one with a decimal comma.
TEST_F(VarixTest, NoLocaleInParsingOrFormatting) {
    // Systems spell and install locales differently, so several names are tried and the first that
    // works is used.
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8",          "de_DE",
                                        "fr_FR.UTF-8", "fr_FR.utf8",          "nl_NL.UTF-8",
                                        "ru_RU.UTF-8", "German_Germany.1252", "de-DE"};
#ifdef CP_TEST_LOCPATH
    // Must come before the first setlocale with a name, since glibc looks up LOCPATH when it loads
    // a locale.
    setenv("LOCPATH", CP_TEST_LOCPATH, 1);  // the build made a comma locale there
#endif
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : commaLocales) {
        // An accepted name alone isn't enough: the decimal point is checked too, or the test could
        // pass without ever meeting a comma.
        if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            chosen = name;
            break;
        }
    }
    if (!chosen) {
        // The search may have switched to a locale that was accepted but has no decimal comma, so
        // the old one is put back before skipping.
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    Value v(CreateVarix(2.5));
    const std::string formatted = Text(*v);
    Value dot(CreateVarix("2.5", VARIX_COPY));
    Value comma(CreateVarix("2,5", VARIX_COPY));
    double fromDot = 0;
    double fromComma = 0;
    const bool dotRead = dot->GetDouble(&fromDot, 0, 0);
    const bool commaRead = comma->GetDouble(&fromComma, 0, 0);
    // The locale is global to the process. Results are gathered in locals and the locale restored
    // before any expectation, so that neither the checks nor later tests run under the comma
    // locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(formatted, "2.5") << chosen;
    EXPECT_TRUE(dotRead);
    EXPECT_EQ(fromDot, 2.5);
    // "2,5" is refused even while the C locale uses a comma, just as the table expects of "1,5".
    EXPECT_FALSE(commaRead);
}

TEST_F(VarixTest, TextIsCopiedOnCreateAndSet) {
    char text[] = "caller's";
    Value v(CreateVarix(text, VARIX_COPY));
    // Compares addresses, not characters: the value must hold its own storage. Overwriting the
    // caller's array afterwards shows the same from the other side.
    EXPECT_NE(v->GetString(0), text);
    text[0] = 'X';
    EXPECT_STREQ(v->GetString(0), "caller's");
    char other[] = "another";
    EXPECT_TRUE(v->SetString(other, VARIX_COPY));
    EXPECT_NE(v->GetString(0), other);
    other[0] = 'X';
    EXPECT_STREQ(v->GetString(0), "another");
}

TEST_F(VarixTest, NullTextAndUnknownModeAreRefused) {
    EXPECT_EQ(CreateVarix(nullptr, VARIX_COPY), nullptr);
    EXPECT_EQ(CreateVarix("x", static_cast<VARIX_OWNERSHIP>(0)), nullptr);
    // The cast selects the overload that copies another Varix; a bare nullptr could also mean a
    // null text.
    EXPECT_EQ(CreateVarix(static_cast<const Varix*>(nullptr)), nullptr);
    Value v(CreateVarix("kept", VARIX_COPY));
    EXPECT_FALSE(v->SetString(nullptr, VARIX_COPY));
    EXPECT_FALSE(v->SetString("x", static_cast<VARIX_OWNERSHIP>(0)));
    EXPECT_FALSE(v->Assign(nullptr));
    // The three refused calls above must not have cleared or changed the text held before them.
    EXPECT_STREQ(v->GetString(0), "kept");
}

TEST_F(VarixTest, CopiesAndAssignmentsAreIndependent) {
    const std::function<Varix*()> makers[] = {
        [] { return CreateVarix("text value", VARIX_COPY); },
        [] { return CreateVarix(2.75); },
        [] { return CreateVarix(-9L); },
        [] { return CreateVarix(static_cast<short>(3)); },
        [] { return CreateVarix(true); },
    };
    for (const auto& make : makers) {
        Value source(make());
        // Taken before anything is changed, as the reference for the source, its copy and the
        // assignment target alike.
        const std::string text = Text(*source);
        const bool isString = source->IsString();
        SCOPED_TRACE(text);

        Value copy(CreateVarix(source.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), source.get());
        EXPECT_EQ(Text(*copy), text);
        EXPECT_EQ(copy->IsString(), isString);
        // Changing the copy, even to another kind, must not show in the source.
        EXPECT_TRUE(copy->SetString("changed", VARIX_COPY));
        EXPECT_EQ(Text(*source), text);

        Value target(CreateVarix("was text", VARIX_COPY));
        EXPECT_TRUE(target->Assign(source.get()));
        EXPECT_EQ(Text(*target), text);
        EXPECT_EQ(target->IsString(), isString);
        // Only for texts: for the other kinds GetString gives null on both sides, and the two
        // would compare equal.
        if (isString) {
            EXPECT_NE(target->GetString(0), source->GetString(0));
        }
        // The source first gives up its value and is then destroyed. A target that shared the
        // source's text would fail the next check.
        EXPECT_TRUE(source->SetLong(1));
        source.reset();
        EXPECT_EQ(Text(*target), text);

        EXPECT_TRUE(target->Assign(target.get()));  // itself: unchanged
        EXPECT_EQ(Text(*target), text);
    }
}

// Texts are held inside the value up to some length and in a block of their
// own beyond it; every way in and out gives the same text at every length.
TEST_F(VarixTest, TextsOfEveryLengthComeBackWhole) {
    // The states a new text may have to replace: a short text, a long one and no text at all. Each
    // is combined with every length below, so changes between the two ways of holding text happen
    // in both directions.
    const std::function<Varix*()> previous[] = {
        [] { return CreateVarix("old", VARIX_COPY); },
        [] { return CreateVarix("an old text long enough for a block of its own", VARIX_COPY); },
        [] { return CreateVarix(7L); },
    };
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string text;
        // Neighbouring letters differ, and after z the run starts again at a, so a text that is
        // cut short or shifted doesn't match.
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        SCOPED_TRACE(length);
        Value made(CreateVarix(text.c_str(), VARIX_COPY));
        ASSERT_NE(made, nullptr);
        // The expected side is a std::string, so this compares characters; the check with two
        // plain pointers further down compares addresses.
        EXPECT_EQ(made->GetString(0), text);
        Value copy(CreateVarix(made.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetString(0), text);
        EXPECT_NE(copy->GetString(0), made->GetString(0));
        for (const auto& make : previous) {
            Value set(make());
            EXPECT_TRUE(set->SetString(text.c_str(), VARIX_COPY));
            EXPECT_EQ(set->GetString(0), text);
            Value assigned(make());
            EXPECT_TRUE(assigned->Assign(made.get()));
            EXPECT_EQ(assigned->GetString(0), text);
            EXPECT_EQ(Text(*assigned), text);
        }
        // The argument points into the storage that the call is about to replace, so the old text
        // must not be released or overwritten before it has been read.
        EXPECT_TRUE(made->SetString(made->GetString(0), VARIX_COPY));  // its own text
        EXPECT_EQ(made->GetString(0), text);
        // Here source and destination may overlap without being equal. At length 5, "abcde" is set
        // from offset 2 and must become "cde".
        EXPECT_TRUE(made->SetString(made->GetString(0) + length / 2, VARIX_COPY));  // part of it
        EXPECT_EQ(made->GetString(0), text.substr(length / 2));
        EXPECT_TRUE(made->SetLong(5));
        EXPECT_FALSE(made->IsString());
        EXPECT_EQ(made->GetString(0), nullptr);
        // The copy was made before all the changes to made and must still hold the full text.
        EXPECT_EQ(copy->GetString(0), text);
    }
}

}  // namespace
