// The variant library's own number text, checked against the standard
// library's std::to_chars and std::from_chars wherever those are complete
// (the native and mingw-w64 builds): the same text and the same doubles, for
// tables of hard cases and for many values drawn at random.
#include <Varix.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include "varix/NumberText.h"

namespace {

std::string Ours(double value, int precision) {
    char buffer[1024];
    char* end = varix::FormatDouble(value, precision, buffer, buffer + sizeof buffer);
    return end ? std::string(buffer, end) : "<refused>";
}

std::string Standard(double value, int precision) {
    char buffer[1024];
    const auto r = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value)
                                 : std::to_chars(buffer, buffer + sizeof buffer, value,
                                                 std::chars_format::general, precision);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : "<refused>";
}

// What std::from_chars makes of the whole text: true with the value, or false.
bool StandardParse(const std::string& text, double* out) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, *out);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

std::uint64_t Bits(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double FromBits(std::uint64_t b) {
    double d = 0;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Parses with both and expects the same verdict and the same bits.
void ExpectSameParse(const std::string& text) {
    double ours = 0.625;
    double standard = 0;
    const bool standardRead = StandardParse(text, &standard);
    EXPECT_EQ(varix::ParseDouble(text.c_str(), &ours), standardRead) << text.substr(0, 80);
    if (standardRead) {
        // NaNs differ only in payload bits that no text here sets.
        EXPECT_EQ(Bits(ours), Bits(standard)) << text.substr(0, 80);
    } else {
        EXPECT_EQ(ours, 0.625) << "untouched on refusal: " << text.substr(0, 80);
    }
}

// Doubles where digits are hard to get right: powers of two and ten, the
// ends of the range, integers beyond 2^53, values near halfway cases.
const double kHardValues[] = {
    0.1,
    0.2,
    0.3,
    1.0 / 3,
    2.0 / 3,
    0.5,
    1.5,
    2.5,
    9.5,
    0.125,
    0.375,
    1e-5,
    1e-4,
    1e-3,
    0.001234,
    1.0,
    2.0,
    4.0,
    1024.0,
    0.25,
    10.0,
    100.0,
    1e15,
    1e16,
    1e21,
    1e22,
    1e23,
    8.41e21,
    12e5,
    12e6,
    123456789012345.0,
    1234567890123456.0,
    123456789012345680.0,
    123456789012345678901.0,
    1152921504606846976.0,
    9007199254740992.0,
    9007199254740994.0,
    18014398509481988.0,
    4503599627370495.5,
    0.9999999999999999,
    99999999999999999999.0,
    5e-324,
    1e-323,
    2.2250738585072009e-308,
    2.2250738585072014e-308,
    4.4501477170144023e-308,
    DBL_MAX,
    DBL_MIN,
    1.7976931348623155e308,
    1e300,
    1e-300,
    5e-310,
    1.2345678901234567e-300,
    9.999999999999999e22,
    2.9802322387695312e-8,
    5.960464477539063e-8,
    1.4901161193847656e-8,
    7.450580596923828e-9,
};

TEST(NumberText, ShortestTextIsTheStandardOne) {
    for (double v : kHardValues) {
        for (double s : {v, -v}) {
            EXPECT_EQ(Ours(s, -1), Standard(s, -1)) << Standard(s, 17);
            for (int p : {1, 2, 3, 6, 15, 16, 17, 18, 40, 800}) {
                EXPECT_EQ(Ours(s, p), Standard(s, p)) << Standard(s, 17) << " p=" << p;
            }
        }
    }
}

TEST(NumberText, ZerosInfinitiesAndNans) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {0.0, -0.0, inf, -inf, nan, -nan}) {
        for (int p : {-1, 1, 6}) EXPECT_EQ(Ours(v, p), Standard(v, p));
    }
}

// Random bit patterns cover every exponent, subnormals included; random
// integers and short decimals cover the fixed notation.
TEST(NumberText, RandomValuesFormatAsTheStandardDoes) {
    std::mt19937_64 random(20261223);
    for (int i = 0; i < 3000; ++i) {
        double v = FromBits(random());
        if (i % 3 == 1) v = FromBits(random() & ((std::uint64_t{1} << 52) - 1));  // subnormal
        if (i % 3 == 2) v = static_cast<double>(random() >> (random() % 64)) / std::pow(10.0, random() % 12);
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(Ours(v, -1), Standard(v, -1)) << Standard(v, 17);
        const int p = static_cast<int>(random() % 20) + 1;
        ASSERT_EQ(Ours(v, p), Standard(v, p)) << Standard(v, 17) << " p=" << p;
    }
}

TEST(NumberText, TextTooLongForTheBufferIsRefused) {
    char buffer[8];
    EXPECT_EQ(varix::FormatDouble(0.1, -1, buffer, buffer + 3), buffer + 3);
    EXPECT_EQ(varix::FormatDouble(0.1, -1, buffer, buffer + 2), nullptr);
    EXPECT_EQ(varix::FormatDouble(-1e-300, 3, buffer, buffer + 6), nullptr);
    EXPECT_EQ(varix::FormatLong(-123, buffer, buffer + 4), buffer + 4);
    EXPECT_EQ(varix::FormatLong(-123, buffer, buffer + 3), nullptr);
    EXPECT_EQ(varix::FormatLong(0, buffer, buffer + 1), buffer + 1);
}

// Through the value's FormatText: a buffer shorter than the number's text.
TEST(NumberText, FormatTextRefusesABufferShorterThanTheNumber) {
    for (Varix* v : {CreateVarix(1234567L), CreateVarix(0.015625)}) {
        char buffer[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(v->FormatText(buffer, sizeof buffer, -1, 0), 0);
        delete v;
    }
}

TEST(NumberText, LongsFormatAndParseAsTheStandardDoes) {
    for (long v : {0L, 7L, -7L, 10L, LONG_MAX, LONG_MIN, LONG_MIN + 1}) {
        char ours[32];
        char standard[32];
        char* end = varix::FormatLong(v, ours, ours + sizeof ours);
        const auto r = std::to_chars(standard, standard + sizeof standard, v);
        EXPECT_EQ(std::string(ours, end), std::string(standard, r.ptr));
    }
    const std::string max = std::to_string(LONG_MAX);
    const std::string min = std::to_string(LONG_MIN);
    std::string aboveMax = max;
    ++aboveMax.back();
    std::string belowMin = min;
    ++belowMin.back();
    for (const std::string& text :
         {std::string("0"), std::string("-0"), std::string("007"), std::string("-12"), max, min, aboveMax,
          belowMin, max + "0", std::string(""), std::string("-"), std::string("+1"), std::string("1x"),
          std::string(" 1"), std::string("1.0"), std::string("--1")}) {
        long ours = 99;
        long standard = 0;
        const char* end = text.data() + text.size();
        const auto r = std::from_chars(text.data(), end, standard);
        const bool standardRead = r.ec == std::errc() && r.ptr == end && !text.empty();
        EXPECT_EQ(varix::ParseLong(text.c_str(), &ours), standardRead) << text;
        EXPECT_EQ(ours, standardRead ? standard : 99) << text;
    }
}

TEST(NumberText, NumberTextsParseAsTheStandardDoes) {
    const char* const texts[] = {
        // forms
        "0",
        "-0",
        "1",
        "1.",
        ".5",
        "-.5e-1",
        "00000.000e5",
        "1e3",
        "1E+3",
        "1e-3",
        "12.5e1",
        "0.0001",
        "inf",
        "INF",
        "-Infinity",
        "infinity",
        "nan",
        "NaN",
        "-nan",
        "nan()",
        "nan(abc_12)",
        "NAN(x)",
        // refused
        "",
        "-",
        ".",
        "e5",
        "1e",
        "1e+",
        "1e-",
        "+1",
        "--1",
        "1.2.3",
        "1,5",
        " 1",
        "1 ",
        "0x10",
        "1e5x",
        "infinit",
        "infinityx",
        "inf ",
        "nan(",
        "nan(a",
        "nan(a)x",
        "nan(-)",
        "nan(a~)",
        "nanx",
        "in",
        "i",
        // range
        "1e400",
        "-1e400",
        "1e-400",
        "1e309",
        "1e-325",
        "1e-326",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "4.9406564584124654e-324",
        "2.2250738585072011e-308",
        "0e999999999999",
        "1e-99999999999999",
        "1e99999999999999",
        "0.000e-99999999",
        // halfway between two doubles: ties to even, either way
        "9007199254740993",
        "9007199254740995",
        "9007199254740993.0000000000000000000001",
        "9007199254740992.9999999999999999999999",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000033306690738754696212708950042724609375",
        // many digits
        "3."
        "14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482534211706",
        "0."
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000001234567890123",
    };
    for (const char* text : texts) ExpectSameParse(text);
}

// Texts longer than the digits kept: what follows decides only which side of
// a halfway point the value lies.
TEST(NumberText, DigitsBeyondThoseKeptDecideHalfwayCases) {
    const std::string half = "9007199254740993";  // between 2^53 and 2^53 + 2
    const std::string zeros(900, '0');
    for (const std::string& text :
         {half + "." + zeros, half + "." + zeros + "1", half + zeros + "e-900", half + zeros + "1e-901",
          half + zeros + zeros + "e-1800", "0." + zeros + half + zeros + "1e917", std::string("1") + zeros,
          "-" + std::string(1000, '9') + "e-1000", std::string(2000, '7') + "e-2100"}) {
        ExpectSameParse(text);
    }
}

TEST(NumberText, RandomTextsParseAsTheStandardDoes) {
    std::mt19937_64 random(1223);
    for (int i = 0; i < 400; ++i) {
        // Shortest and 17-digit texts of random doubles read back exactly.
        const double v = FromBits(random());
        if (!std::isfinite(v)) continue;
        ExpectSameParse(Standard(v, -1));
        ExpectSameParse(Standard(v, 17));
        // Random digit strings with random exponents, many near no double.
        std::string digits;
        const int n = static_cast<int>(random() % 30) + 1;
        for (int d = 0; d < n; ++d) digits += static_cast<char>('0' + random() % 10);
        ExpectSameParse(digits + "e" + std::to_string(static_cast<int>(random() % 700) - 350));
    }
}

}  // namespace
