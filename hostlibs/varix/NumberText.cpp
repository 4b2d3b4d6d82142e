// SPDX-License-Identifier: MIT
// Number text of the variant library: doubles read and written, integers written.
#include "NumberText.h"

#include <dragonbox/dragonbox.h>
#include <fast_float/fast_float.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

// Reading a double is fast_float's, within our grammar and range; the
// shortest digits of a double are dragonbox's, laid out here as
// std::to_chars lays them out. p significant digits are rounded from the
// double's exact decimal value, made here: a double is m * 2^e, whose decimal
// expansion is finite.

// The digit buffers below are passed on as pointers to their first digit.
// NOLINTBEGIN(cppcoreguidelines-pro-bounds-array-to-pointer-decay)

namespace varix {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 kFractionMask = (u64{1} << 52) - 1;
constexpr u64 kHiddenBit = u64{1} << 52;
constexpr u64 kSignBit = u64{1} << 63;
constexpr int kExponentBias = 1075;  // of the integer mantissa m

// The exact value of any double has at most 767 significant digits.
constexpr int kMaxDigits = 800;
constexpr u32 kLimbBase = 1000000000;  // nine decimal digits per limb
constexpr int kMaxLimbs = kMaxDigits / 9 + 2;
// The longest text written: every exact digit and a few more characters.
constexpr int kMaxText = kMaxDigits + 16;

// digits[0..count) x 10^exponent.
struct Digits {
    const char* digits;
    int count;
    int exponent;
};

// The exact value of a double: digits[0..count) x 10^exponent, without
// leading or trailing zeros.
struct Decimal {
    char digits[kMaxDigits] = {};
    int count = 0;
    int exponent = 0;

    Digits View() const { return {digits, count, exponent}; }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// d is nonzero: its first digit is not 0.
void StripTrailingZeros(Decimal* d) {
    while (d->digits[d->count - 1] == '0') {
        --d->count;
        ++d->exponent;
    }
}

// The exact decimal value of m * 2^e, m > 0, m < 2^53.
void Exact(u64 m, int e, Decimal* out) {
    u32 limbs[kMaxLimbs];
    int n = 0;
    while (m != 0) {
        limbs[n++] = static_cast<u32>(m % kLimbBase);
        m /= kLimbBase;
    }
    auto multiply = [&](u32 factor) {
        u64 carry = 0;
        for (int i = 0; i < n; ++i) {
            const u64 x = u64{limbs[i]} * factor + carry;
            limbs[i] = static_cast<u32>(x % kLimbBase);
            carry = x / kLimbBase;
        }
        while (carry != 0) {
            limbs[n++] = static_cast<u32>(carry % kLimbBase);
            carry /= kLimbBase;
        }
    };
    // m * 2^e for e >= 0; m * 5^-e * 10^e otherwise.
    const u32 step = e >= 0 ? u32{1} << 31 : 1220703125u;  // 2^31 or 5^13
    const int stepPower = e >= 0 ? 31 : 13;
    const int power = e >= 0 ? e : -e;
    for (int i = 0; i < power / stepPower; ++i) multiply(step);
    u32 rest = 1;
    for (int i = 0; i < power % stepPower; ++i) rest *= e >= 0 ? 2 : 5;
    multiply(rest);
    out->exponent = e >= 0 ? 0 : e;
    out->count = 0;
    for (int i = n - 1; i >= 0; --i) {
        char group[9];
        u32 limb = limbs[i];
        for (int j = 8; j >= 0; --j) {
            group[j] = static_cast<char>('0' + limb % 10);
            limb /= 10;
        }
        for (char c : group) {
            if (out->count > 0 || c != '0') out->digits[out->count++] = c;
        }
    }
    StripTrailingZeros(out);
}

// The first p < d.count digits of d, plus one unit in the last of them when `up`.
void RoundTo(const Decimal& d, int p, bool up, Decimal* out) {
    std::memcpy(out->digits, d.digits, static_cast<std::size_t>(p));
    out->count = p;
    out->exponent = d.exponent + d.count - p;
    if (up) {
        int i = p - 1;
        while (i >= 0 && out->digits[i] == '9') out->digits[i--] = '0';
        if (i < 0) {
            out->digits[0] = '1';
            out->count = 1;
            out->exponent += p;
        } else {
            ++out->digits[i];
        }
    }
    StripTrailingZeros(out);
}

// Whether d rounded half to even to p < d.count digits rounds up.
bool RoundsUp(const Decimal& d, int p) {
    const char next = d.digits[p];
    if (next != '5') return next > '5';
    // d has no trailing zeros: any digit after the 5 makes it more than half.
    return p + 1 < d.count || (d.digits[p - 1] - '0') % 2 == 1;
}

// The decimal exponent of the first digit.
int LeadExponent(const Digits& d) { return d.count + d.exponent - 1; }

char* Append(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

char* AppendZeros(char* out, int n) {
    for (int i = 0; i < n; ++i) *out++ = '0';
    return out;
}

// The decimal digits of v, at least `width` of them (leading zeros).
char* AppendUnsigned(u64 v, int width, char* out) {
    char text[20];
    int n = 0;
    while (v != 0 || n < width) {
        text[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    while (n > 0) *out++ = text[--n];
    return out;
}

char* WriteScientific(const Digits& d, char* out) {
    *out++ = d.digits[0];
    if (d.count > 1) {
        *out++ = '.';
        std::memcpy(out, d.digits + 1, static_cast<std::size_t>(d.count - 1));
        out += d.count - 1;
    }
    const int x = LeadExponent(d);
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    return AppendUnsigned(static_cast<u64>(x < 0 ? -x : x), 2, out);
}

char* WriteFixed(const Digits& d, char* out) {
    const int whole = d.count + d.exponent;  // digits before the point
    if (whole <= 0) {
        out = Append(out, "0.");
        out = AppendZeros(out, -whole);
        std::memcpy(out, d.digits, static_cast<std::size_t>(d.count));
        return out + d.count;
    }
    const int kept = whole < d.count ? whole : d.count;
    std::memcpy(out, d.digits, static_cast<std::size_t>(kept));
    out = AppendZeros(out + kept, whole - kept);
    if (kept < d.count) {
        *out++ = '.';
        std::memcpy(out, d.digits + kept, static_cast<std::size_t>(d.count - kept));
        out += d.count - kept;
    }
    return out;
}

// The exact digits of the whole number m * 2^e, below 10^22: for e > 0, m is
// at least 2^52, so e is at most 21.
char* WriteWhole(u64 m, int e, char* out) {
    if (e <= 0) return AppendUnsigned(m >> -e, 1, out);
    // m * 2^e = high * 10^9 + low; both parts shifted stay below 2^64.
    u64 low = (m % kLimbBase) << e;
    const u64 high = ((m / kLimbBase) << e) + low / kLimbBase;
    low %= kLimbBase;
    return AppendUnsigned(low, 9, AppendUnsigned(high, 1, out));
}

// The shortest text of the positive double m * 2^e: dragonbox's digits, in
// fixed or scientific notation, whichever is shorter.
char* WriteShortest(double value, u64 m, int e, char* out) {
    namespace policy = jkj::dragonbox::policy;
    // A text on a midpoint between two doubles reads back as the one with the
    // even mantissa: the interval of texts that read back as value.
    const auto decimal = jkj::dragonbox::to_decimal(value, policy::sign::ignore,
                                                    policy::decimal_to_binary_rounding::nearest_to_even);
    char digits[20];
    const Digits shortest{digits, static_cast<int>(AppendUnsigned(decimal.significand, 1, digits) - digits),
                          decimal.exponent};
    const int k = shortest.count;
    const int x = LeadExponent(shortest);
    const int scientificLength = k + (k > 1 ? 1 : 0) + 2 + (x >= 100 || x <= -100 ? 3 : 2);
    const int fixedLength = x >= k - 1 ? x + 1 : (x >= 0 ? k + 1 : k + 1 - x);
    if (fixedLength > scientificLength) return WriteScientific(shortest, out);
    // A whole number in fixed notation shows all its exact digits.
    return x >= k - 1 ? WriteWhole(m, e, out) : WriteFixed(shortest, out);
}

// p significant digits, as printf's %.pg: fixed notation for decimal
// exponents from -4 to p - 1, scientific otherwise; trailing zeros dropped.
char* WriteWithPrecision(u64 m, int e, int p, char* out) {
    Decimal exact;
    Exact(m, e, &exact);
    Decimal rounded;
    if (p < exact.count) {
        RoundTo(exact, p, RoundsUp(exact, p), &rounded);
    } else {
        rounded = exact;
    }
    const int x = LeadExponent(rounded.View());
    return x >= -4 && x < p ? WriteFixed(rounded.View(), out) : WriteScientific(rounded.View(), out);
}

char* CopyOut(const char* text, const char* end, char* first, const char* last) {
    const auto n = end - text;
    if (n > last - first) return nullptr;
    std::memcpy(first, text, static_cast<std::size_t>(n));
    return first + n;
}

// Whether the digits of a decimal number's text, up to its exponent, are all
// zeros. Before the exponent there are only digits and a point, which sorts
// below '0'.
bool AllZeros(const char* p) {
    for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
        if (*p > '0') return false;
    }
    return true;
}

}  // namespace

char* FormatLong(long value, char* first, char* last) {
    char text[24];
    char* const end = text + sizeof text;
    char* p = end;
    unsigned long magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return CopyOut(p, end, first, last);
}

char* FormatDouble(double value, int precision, char* first, char* last) {
    u64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    const u64 fraction = bits & kFractionMask;
    char text[kMaxText];
    char* end = text;
    if (bits & kSignBit) *end++ = '-';
    if (biased == 0x7FF) {
        end = Append(end, fraction != 0 ? "nan" : "inf");
    } else if (biased == 0 && fraction == 0) {
        *end++ = '0';
    } else {
        const u64 m = biased != 0 ? fraction | kHiddenBit : fraction;
        const int e = (biased != 0 ? biased : 1) - kExponentBias;
        end = precision < 0 ? WriteShortest(value, m, e, end) : WriteWithPrecision(m, e, precision, end);
    }
    return CopyOut(text, end, first, last);
}

bool ParseLong(const char* text, long* out) {
    const bool negative = *text == '-';
    if (negative) ++text;
    if (!IsDigit(*text)) return false;
    const unsigned long limit = negative ? 0ul - static_cast<unsigned long>(LONG_MIN) : LONG_MAX;
    unsigned long value = 0;
    for (; IsDigit(*text); ++text) {
        const auto digit = static_cast<unsigned long>(*text - '0');
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (*text != '\0') return false;
    *out = negative ? static_cast<long>(0ul - value) : static_cast<long>(value);
    return true;
}

bool ParseDouble(const char* text, double* out) {
    const char* const end = text + std::strlen(text);
    const char* const number = *text == '-' ? text + 1 : text;
    // After the sign: a digit, a point, or the first letter of inf or nan;
    // no '+' or white space, whatever fast_float was built to accept. Nor
    // nan's payload forms, nan(...), the only words that end in ')': a word
    // is inf, infinity or nan alone.
    const bool decimal = IsDigit(*number) || *number == '.';
    if (!decimal && Lower(*number) != 'i' && Lower(*number) != 'n') return false;
    if (!decimal && end[-1] == ')') return false;
    double value = 0;
    const fast_float::from_chars_result read = fast_float::from_chars(text, end, value);
    if (read.ec != std::errc() || read.ptr != end) return false;
    // Beyond the range fast_float gives infinity, below it zero.
    if (decimal && (std::isinf(value) || (value == 0 && !AllZeros(number)))) return false;
    *out = value;
    return true;
}

}  // namespace varix

// NOLINTEND(cppcoreguidelines-pro-bounds-array-to-pointer-decay)
