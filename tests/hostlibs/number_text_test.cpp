// SPDX-License-Identifier: MIT
// The variant library's own number text, checked against the standard
// library's std::to_chars and std::from_chars wherever those are complete
// (the native and mingw-w64 builds): the same text and the same doubles, for
// tables of hard cases and for many values drawn at random. The shortest text
// is also checked on its own terms (no shorter text reads back, the text
// does), and texts whose doubles are written out here read the same in every
// build, whatever the standard library there makes of them.
#include <Varix.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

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
    // A rounding boundary on a short integer: 576460752305000000 lies halfway
    // between the first two, 576460752307000000 between the last two; it reads
    // back as the neighbour with the even mantissa.
    576460752304999936.0,
    576460752305000064.0,
    576460752306999936.0,
    576460752307000064.0,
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
        "0E5",
        "-0.0E-999",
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
        "-NAN",
        "iNfInItY",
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
        "1E-400",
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

// The standard library also reads nan with a parenthesised payload; the
// number grammar takes inf, infinity and nan alone.
TEST(NumberText, NanPayloadFormsAreRefused) {
    for (const char* text : {"nan()", "nan(123)", "-nan(abc_1)", "NAN(0x1)", "NaN(x)", "-nan()"}) {
        double standard = 0;
        EXPECT_TRUE(StandardParse(text, &standard)) << text;
        double ours = 0.625;
        EXPECT_FALSE(varix::ParseDouble(text, &ours)) << text;
        EXPECT_EQ(ours, 0.625) << "untouched on refusal: " << text;
    }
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

// A decimal's significant digits, without leading or trailing zeros, and the
// decimal exponent of the first.
struct Digits {
    std::string digits;
    int lead = 0;
};

bool operator==(const Digits& a, const Digits& b) { return a.digits == b.digits && a.lead == b.lead; }

std::ostream& operator<<(std::ostream& out, const Digits& d) { return out << d.digits << " lead " << d.lead; }

void StripTrailingZeros(Digits* d) {
    while (!d->digits.empty() && d->digits.back() == '0') d->digits.pop_back();
}

// The exact value of a positive double: every digit std::to_chars gives.
Digits ExactDigits(double v) {
    char buffer[1024];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 800);
    const std::string text(buffer, r.ptr);  // d.ddd...e+x
    const std::size_t e = text.find('e');
    Digits d{text.substr(0, 1) + text.substr(2, e - 2), std::stoi(text.substr(e + 1))};
    StripTrailingZeros(&d);
    return d;
}

// The digits of a text FormatDouble wrote for a positive double.
Digits DigitsOfText(const std::string& text) {
    const std::size_t e = text.find('e');
    const std::string mantissa = text.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::string all = mantissa.substr(0, point) + (point < mantissa.size() ? mantissa.substr(point + 1) : "");
    int lead = static_cast<int>(point) - 1 + (e == std::string::npos ? 0 : std::stoi(text.substr(e + 1)));
    const std::size_t zeros = all.find_first_not_of('0');
    Digits d{all.substr(zeros), lead - static_cast<int>(zeros)};
    StripTrailingZeros(&d);
    return d;
}

// Whether std::from_chars reads the decimal d as exactly v.
bool ReadsBackAs(const Digits& d, double v) {
    double back = 0;
    return StandardParse("0." + d.digits + "e" + std::to_string(d.lead + 1), &back) && Bits(back) == Bits(v);
}

// The shortest digits that read back to v (positive, finite), found by trying
// each length in turn: of the two decimals of that length next to v, the
// nearer first (on a tie, the one whose last digit is even), then the other.
Digits ShortestByTrial(double v) {
    const Digits exact = ExactDigits(v);
    for (std::size_t n = 1; n < exact.digits.size(); ++n) {
        Digits down{exact.digits.substr(0, n), exact.lead};
        Digits up = down;
        std::size_t i = n;
        while (i > 0 && up.digits[i - 1] == '9') up.digits[--i] = '0';
        if (i == 0) {
            up.digits.insert(up.digits.begin(), '1');
            ++up.lead;
        } else {
            ++up.digits[i - 1];
        }
        const std::string rest = exact.digits.substr(n);
        const bool upNearer = rest > "5" || (rest == "5" && (down.digits.back() - '0') % 2 == 1);
        StripTrailingZeros(&down);
        StripTrailingZeros(&up);
        const Digits& nearer = upNearer ? up : down;
        const Digits& farther = upNearer ? down : up;
        if (ReadsBackAs(nearer, v)) return nearer;
        if (ReadsBackAs(farther, v)) return farther;
    }
    return exact;
}

// The shortest text of v reads back to v with both readers, and no text with
// fewer digits does: its digits are the shortest, the nearest to v of those.
// A whole number in fixed notation shows all its exact digits instead, and is
// then no longer than the shortest digits in scientific notation.
void ExpectShortestAndReadsBack(double v) {
    const std::string text = Ours(v, -1);
    SCOPED_TRACE(text);
    double back = 0;
    ASSERT_TRUE(varix::ParseDouble(text.c_str(), &back));
    EXPECT_EQ(Bits(back), Bits(v));
    ASSERT_TRUE(StandardParse(text, &back));
    EXPECT_EQ(Bits(back), Bits(v));
    const Digits shortest = ShortestByTrial(v);
    if (text.find_first_of(".e") == std::string::npos) {
        EXPECT_EQ(DigitsOfText(text), ExactDigits(v));
        const std::size_t k = shortest.digits.size();
        const std::size_t scientific = k + (k > 1 ? 1 : 0) + 4;  // d.ddde+xx
        EXPECT_LE(text.size(), scientific) << shortest;
    } else {
        EXPECT_EQ(DigitsOfText(text), shortest);
    }
}

// Doubles on both sides of a midpoint that is a short decimal: for mantissas
// m with an exponent u > 0, a midpoint is an odd multiple of 2^(u-1), so for
// any odd d, d x 10^(u-1) is one when it lies among those doubles. Of its two
// neighbours, the one with the even mantissa has d as its shortest digits;
// the other needs more, as d reads back as its neighbour.
std::vector<double> NeighboursOfShortMidpoints() {
    std::mt19937_64 random(576460752305000064u);
    std::vector<double> values;
    std::uint64_t power = 1;  // 5^(u-1)
    for (int u = 1; u <= 23; ++u, power *= 5) {
        // d x 5^(u-1) must lie in [2^53, 2^54): twice the mantissa, plus or minus one.
        const std::uint64_t low = ((std::uint64_t{1} << 53) + power - 1) / power;
        const std::uint64_t high = ((std::uint64_t{1} << 54) - 1) / power;
        for (int i = 0; i < 8; ++i) {
            std::uint64_t d = low + random() % (high - low + 1);
            if (d % 2 == 0) d = d + 1 <= high ? d + 1 : d - 1;
            const std::uint64_t twice = d * power;  // 2m + 1 for the lower neighbour's m
            for (std::uint64_t m : {(twice - 1) / 2, (twice + 1) / 2}) {
                values.push_back(std::ldexp(static_cast<double>(m), u));
            }
        }
    }
    return values;
}

TEST(NumberText, ShortestTextIsTheShortestThatReadsBack) {
    for (double v : kHardValues) ExpectShortestAndReadsBack(v);
    for (double v : NeighboursOfShortMidpoints()) ExpectShortestAndReadsBack(v);
    // Every power of two, where the neighbour below is twice as close.
    for (int e = -1074; e <= 1023; ++e) ExpectShortestAndReadsBack(std::ldexp(1.0, e));
    std::mt19937_64 random(20270101);
    for (int i = 0; i < 2000; ++i) {
        double v = FromBits(random() >> 1);                                       // positive, every exponent
        if (i % 4 == 1) v = FromBits(random() & ((std::uint64_t{1} << 52) - 1));  // subnormal
        if (!std::isfinite(v) || v == 0) continue;
        ExpectShortestAndReadsBack(v);
    }
}

// Texts whose doubles are written out, read the same in every build whatever
// the standard library there gives. The first need a product rounded once to
// a double: x87 arithmetic, which rounds it to 64 bits first, misses them.
TEST(NumberText, TextsReadAsTheirDoublesInEveryBuild) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2257332698205112e14", 0x1.6cb1179a8a973p+97},
        {"6196387741736051e15", 0x1.38d66f3b368e1p+102},
        {"8002280284107989e10", 0x1.08c5f35675d73p+86},
        {"3082824672511585e20", 0x1.dafbfe3b21603p+117},
        {"8581231015450156e20", 0x1.4a8978889bd1fp+119},
        {"6610557216991946e20", 0x1.fd4240f61b4b5p+118},
        {"576460752305000000", 576460752304999936.0},
        {"576460752307000000", 576460752307000064.0},
        {"5.764607523050001e+17", 576460752305000064.0},
        {"5e-324", 0x1p-1074},
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
        // A zero text read where it lies, in a larger one: the bytes before it are no part of it.
        {&"90"[1], 0.0},
        {&"9-0e5"[1], -0.0},
    };
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_TRUE(varix::ParseDouble(c.text, &v)) << c.text;
        EXPECT_EQ(Bits(v), Bits(c.value)) << c.text;
    }
}

// Long texts of a few forms, at lengths up to a million digits: a
// million-digit number is read by its value, as a short one is.
TEST(NumberText, LongTextsReadByTheirValue) {
    const struct {
        const char* form;  // n: a run of n zeros
        std::string (*make)(const std::string& zeros, int n);
        bool read;
        double value;
    } forms[] = {
        {"1 n e-n", [](const std::string& z, int n) { return "1" + z + "e-" + std::to_string(n); }, true,
         1.0},
        {"0. n 1e(n+1)", [](const std::string& z, int n) { return "0." + z + "1e" + std::to_string(n + 1); },
         true, 1.0},
        {"-0. n 25e n", [](const std::string& z, int n) { return "-0." + z + "25e" + std::to_string(n); },
         true, -0.25},
        {"1e n 5", [](const std::string& z, int) { return "1e" + z + "5"; }, true, 1e5},
        {"0 n", [](const std::string& z, int) { return "0" + z; }, true, 0.0},
        // Halfway between 2^53 and 2^53 + 2: a last nonzero digit a million
        // digits on rounds up; without it, the tie goes to the even one.
        {"2^53+1 n 1e-(n+1)",
         [](const std::string& z, int n) { return "9007199254740993" + z + "1e-" + std::to_string(n + 1); },
         true, 0x1.0000000000001p+53},
        {"2^53+1 n e-n",
         [](const std::string& z, int n) { return "9007199254740993" + z + "e-" + std::to_string(n); }, true,
         0x1p+53},
        {"1 n e309", [](const std::string& z, int) { return "1" + z + "e309"; }, false, 0},
        {"1 n e-(n+324)",
         [](const std::string& z, int n) { return "1" + z + "e-" + std::to_string(n + 324); }, false, 0},
        {"1 n x", [](const std::string& z, int) { return "1" + z + "x"; }, false, 0},
    };
    for (int n : {1, 17, 800, 100000, 1000000}) {
        const std::string zeros(static_cast<std::size_t>(n), '0');
        for (const auto& f : forms) {
            const std::string text = f.make(zeros, n);
            double v = 0.625;
            EXPECT_EQ(varix::ParseDouble(text.c_str(), &v), f.read) << f.form << " n=" << n;
            EXPECT_EQ(Bits(v), Bits(f.read ? f.value : 0.625)) << f.form << " n=" << n;
            ExpectSameParse(text);
        }
    }
}

}  // namespace
