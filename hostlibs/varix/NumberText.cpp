#include "NumberText.h"

#include <climits>
#include <cstdint>
#include <cstring>

// Doubles are converted exactly: a double is m * 2^e, whose decimal expansion
// is finite, and so is the midpoint between two neighbouring doubles. Reading
// finds the double whose rounding interval holds the text's value; writing
// picks the shortest digits inside the value's own rounding interval. Both
// compare decimal digit strings only, so the results are correctly rounded.

// The digit buffers below are indexed within the counts the code keeps, and
// passed on as pointers to their first digit.
// NOLINTBEGIN(cppcoreguidelines-pro-bounds-constant-array-index,cppcoreguidelines-pro-bounds-array-to-pointer-decay)

namespace varix {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 kFractionMask = (u64{1} << 52) - 1;
constexpr u64 kHiddenBit = u64{1} << 52;
constexpr u64 kInfinityBits = u64{0x7FF} << 52;
constexpr u64 kNanBits = kInfinityBits | (u64{1} << 51);
constexpr u64 kSignBit = u64{1} << 63;
constexpr int kExponentBias = 1075;  // of the integer mantissa m

// The exact value of any double or midpoint has at most 768 significant digits.
constexpr int kMaxDigits = 800;
constexpr u32 kLimbBase = 1000000000;  // nine decimal digits per limb
constexpr int kMaxLimbs = kMaxDigits / 9 + 2;
// The longest text written: every exact digit and a few more characters.
constexpr int kMaxText = kMaxDigits + 16;

// digits[0..count) x 10^exponent, without leading or trailing zeros; count 0
// is zero. `more`: nonzero digits followed those kept (long texts only).
struct Decimal {
    char digits[kMaxDigits] = {};
    int count = 0;
    int exponent = 0;
    bool more = false;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void StripTrailingZeros(Decimal* d) {
    while (d->count > 0 && d->digits[d->count - 1] == '0') {
        --d->count;
        ++d->exponent;
    }
}

// The exact decimal value of m * 2^e, m > 0, m < 2^55.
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
    out->more = false;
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

// <0, 0, >0 as a is below, equal to or above b; both nonzero.
int Compare(const Decimal& a, const Decimal& b) {
    const int leadA = a.count + a.exponent;
    const int leadB = b.count + b.exponent;
    if (leadA != leadB) return leadA < leadB ? -1 : 1;
    const int n = a.count > b.count ? a.count : b.count;
    for (int i = 0; i < n; ++i) {
        const char da = i < a.count ? a.digits[i] : '0';
        const char db = i < b.count ? b.digits[i] : '0';
        if (da != db) return da < db ? -1 : 1;
    }
    return static_cast<int>(a.more) - static_cast<int>(b.more);
}

// The first p < d.count digits of d, plus one unit in the last of them when `up`.
void RoundTo(const Decimal& d, int p, bool up, Decimal* out) {
    std::memcpy(out->digits, d.digits, static_cast<std::size_t>(p));
    out->count = p;
    out->exponent = d.exponent + d.count - p;
    out->more = false;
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
int LeadExponent(const Decimal& d) { return d.count + d.exponent - 1; }

char* Append(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

char* AppendZeros(char* out, int n) {
    for (int i = 0; i < n; ++i) *out++ = '0';
    return out;
}

char* WriteScientific(const Decimal& d, char* out) {
    *out++ = d.digits[0];
    if (d.count > 1) {
        *out++ = '.';
        std::memcpy(out, d.digits + 1, static_cast<std::size_t>(d.count - 1));
        out += d.count - 1;
    }
    const int x = LeadExponent(d);
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const int magnitude = x < 0 ? -x : x;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

char* WriteFixed(const Decimal& d, char* out) {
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

// The shortest digits that read back to m * 2^e (exact: its value; biased:
// its exponent field), the closest of them to the value when several are that
// short.
Decimal ShortestDigits(u64 m, int e, int biased, const Decimal& exact) {
    Decimal lower;
    Decimal upper;
    Exact(2 * m + 1, e - 1, &upper);
    if (m == kHiddenBit && biased > 1) {
        Exact(4 * m - 1, e - 2, &lower);  // the neighbour below is twice as close
    } else {
        Exact(2 * m - 1, e - 1, &lower);
    }
    // A midpoint reads back as the double with the even mantissa.
    const bool even = m % 2 == 0;
    auto inside = [&](const Decimal& c) {
        const int low = Compare(c, lower);
        const int high = Compare(c, upper);
        return (low > 0 || (low == 0 && even)) && (high < 0 || (high == 0 && even));
    };
    for (int p = 1; p < exact.count; ++p) {
        Decimal down;
        Decimal up;
        RoundTo(exact, p, false, &down);
        RoundTo(exact, p, true, &up);
        const bool downInside = inside(down);
        const bool upInside = inside(up);
        if (downInside && upInside) return RoundsUp(exact, p) ? up : down;
        if (downInside || upInside) return downInside ? down : up;
    }
    return exact;
}

// The shortest text: fixed or scientific notation, whichever is shorter.
char* WriteShortest(u64 m, int e, int biased, char* out) {
    Decimal exact;
    Exact(m, e, &exact);
    const Decimal shortest = ShortestDigits(m, e, biased, exact);
    const int k = shortest.count;
    const int x = LeadExponent(shortest);
    const int scientificLength = k + (k > 1 ? 1 : 0) + 2 + (x >= 100 || x <= -100 ? 3 : 2);
    const int fixedLength = x >= k - 1 ? x + 1 : (x >= 0 ? k + 1 : k + 1 - x);
    if (fixedLength > scientificLength) return WriteScientific(shortest, out);
    // A whole number in fixed notation shows all its exact digits.
    return WriteFixed(x >= k - 1 ? exact : shortest, out);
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
    const int x = LeadExponent(rounded);
    return x >= -4 && x < p ? WriteFixed(rounded, out) : WriteScientific(rounded, out);
}

char* CopyOut(const char* text, const char* end, char* first, const char* last) {
    const auto n = end - text;
    if (n > last - first) return nullptr;
    std::memcpy(first, text, static_cast<std::size_t>(n));
    return first + n;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` starts with the lower-case `word` in any letter case; moves
// `text` past it then.
bool SkipWord(const char*& text, const char* word) {
    const char* p = text;
    for (; *word; ++word, ++p) {
        if (Lower(*p) != *word) return false;
    }
    text = p;
    return true;
}

// nan or nan(letters, digits and underscores), and nothing after it.
bool IsNan(const char* text) {
    if (!SkipWord(text, "nan")) return false;
    if (*text == '\0') return true;
    if (*text++ != '(') return false;
    while (IsDigit(*text) || (Lower(*text) >= 'a' && Lower(*text) <= 'z') || *text == '_') ++text;
    return text[0] == ')' && text[1] == '\0';
}

// The bits of the double nearest to d (nonzero), or false when it is out of range.
bool NearestDouble(const Decimal& d, u64* bits) {
    // Beyond these the value is above 1e309 or below 1e-325: out of range.
    const int lead = LeadExponent(d);
    if (lead > 309 || lead < -325) return false;
    // The midpoint between the double with bits b and the next one up.
    Decimal midpoint;
    auto compareWithUpper = [&](u64 b) {
        const int biased = static_cast<int>(b >> 52);
        const u64 fraction = b & kFractionMask;
        const u64 m = biased != 0 ? fraction | kHiddenBit : fraction;
        const int e = (biased != 0 ? biased : 1) - kExponentBias;
        Exact(2 * m + 1, e - 1, &midpoint);
        return Compare(d, midpoint);
    };
    // The first double whose upper midpoint is not below d.
    u64 low = 0;
    u64 high = kInfinityBits;
    while (low < high) {
        const u64 middle = low + (high - low) / 2;
        if (compareWithUpper(middle) <= 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    if (low < kInfinityBits && low % 2 == 1 && compareWithUpper(low) == 0) ++low;  // tie: to even
    // Past the largest double, or nonzero yet rounded to zero.
    if (low == kInfinityBits || low == 0) return false;
    *bits = low;
    return true;
}

// Reads digits with an optional point into d from `p`, which it moves past
// them; false when there is no digit.
bool ReadDigits(const char*& p, Decimal* d) {
    bool anyDigit = false;
    bool fraction = false;
    for (;; ++p) {
        if (*p == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!IsDigit(*p)) break;
        anyDigit = true;
        if (d->count == 0 && *p == '0') {
            d->exponent -= fraction ? 1 : 0;  // leading zeros are not kept
        } else if (d->count < kMaxDigits) {
            d->digits[d->count++] = *p;
            d->exponent -= fraction ? 1 : 0;
        } else {
            // Digits past those kept only decide which side of a midpoint.
            d->more = d->more || *p != '0';
            d->exponent += fraction ? 0 : 1;
        }
    }
    return anyDigit;
}

// Reads an optional exponent (e or E, an optional sign, digits) into d from
// `p`, which it moves past it; false when the e has no digits.
bool ReadExponent(const char*& p, Decimal* d) {
    if (*p != 'e' && *p != 'E') return true;
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!IsDigit(*p)) return false;
    int exponent = 0;
    // Far beyond any double's range, the exponent's size no longer matters.
    for (; IsDigit(*p); ++p) {
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    d->exponent += negative ? -exponent : exponent;
    return true;
}

// A decimal number without sign: digits with an optional point, at least one
// digit, then an optional exponent; the bits of the nearest double.
bool ParseDecimal(const char* p, u64* bits) {
    Decimal d;
    if (!ReadDigits(p, &d) || !ReadExponent(p, &d) || *p != '\0') return false;
    StripTrailingZeros(&d);
    if (d.count == 0) {
        *bits = 0;
        return true;
    }
    return NearestDouble(d, bits);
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
        end = precision < 0 ? WriteShortest(m, e, biased, end) : WriteWithPrecision(m, e, precision, end);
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
    const bool negative = *text == '-';
    if (negative) ++text;
    u64 bits = 0;
    const char* word = text;
    if (SkipWord(word, "inf") && (*word == '\0' || (SkipWord(word, "inity") && *word == '\0'))) {
        bits = kInfinityBits;
    } else if (IsNan(text)) {
        bits = kNanBits;
    } else if (!ParseDecimal(text, &bits)) {
        return false;
    }
    if (negative) bits |= kSignBit;
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

}  // namespace varix

// NOLINTEND(cppcoreguidelines-pro-bounds-constant-array-index,cppcoreguidelines-pro-bounds-array-to-pointer-decay)
