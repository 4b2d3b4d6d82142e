// SPDX-License-Identifier: MIT
// Decoding of the fuzzer's input into operations.
#include "Decoder.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace fuzz {

namespace {

// AddMany's keys are base + i * stride in wrapping unsigned arithmetic. With base 0x02000000 and
// stride 1 << 16 they run 0x02000000, 0x02010000 and so on. For each of these strides up to 64
// keys stay distinct.
const unsigned int kStrides[] = {1u, 1u << 16, (1u << 24) + 1u, 0x9E3779B9u};
// Must match the length of kStrides, since Next uses the pick as an index without a further check.
constexpr int kStrideCount = 4;
constexpr int kManyAtOnce = 64;

// Entry reduces a selector by the table's length, so selector 12 picks entry 12 % 8 = 4, SHRT_MIN.
// Adding or moving entries in these tables changes what existing inputs decode to.
const short kShorts[] = {0, 1, -1, 2, SHRT_MIN, SHRT_MAX, 255, 1000};
const int kInts[] = {0, 1, -1, INT_MIN, INT_MAX, 32768, -32769, 2};
// The minimum is written as a subtraction because 2147483648L does not fit a 32-bit long.
const long kLongs[] = {0, 1, -1, LONG_MIN, LONG_MAX, 2147483647L, -2147483647L - 1, LONG_MAX / 2};
// Holds values that simple comparisons mishandle: 0.0 equals -0.0 although the signs differ, and
// NAN does not equal itself.
const double kDoubles[] = {0.0,    -0.0,     1.0,       -2.0, 0.5,          0.1,     1e300,   -1e-300,
                           5e-324, HUGE_VAL, -HUGE_VAL, NAN,  2147483648.0, 32767.0, DBL_MAX, -123456789.125};

// Index 19 gives no string at all, which stands for a null pointer and differs from the empty
// string of case 0. Selectors stay below 128 here, so 19, 39, 59 and so on reach it.
std::optional<std::string> TableText(unsigned index) {
    switch (index % 20) {
        case 0:
            return std::string();
        case 1:
            return std::string("0");
        case 2:
            return std::string("1");
        case 3:
            return std::string("-1");
        case 4:
            return std::string("true");
        case 5:
            return std::string("false");
        case 6:
            return std::string("32767");
        case 7:
            return std::string("-32769");
        case 8:
            return std::string("2147483648");
        case 9:
            return std::string("3.5");
        case 10:
            return std::string("1e308");
        case 11:
            return std::string("nan");
        case 12:
            return std::string(" 1");
        case 13:
            return std::string("hello");
        case 14:
            return std::string("\xE9t\xE9");
        case 15:
            return std::string(511, 'y');
        case 16:
            return std::string(512, 'z');
        case 17:
            return std::string(5000, 'x');
        case 18:
            return std::string("0.5");
        default:
            return std::nullopt;
    }
}

// N is deduced from the array, so the index stays in range when a table grows.
template <class T, std::size_t N>
T Entry(const T (&table)[N], unsigned index) {
    return table[index % N];
}

// Indexed by the value of Op, so the order must follow the enum. The assertion below checks the
// number of names, not their order.
const char* const kOpNames[] = {"create container",
                                "destroy container",
                                "AddProperty",
                                "AddProperty with a null name",
                                "RemoveProperty",
                                "RemoveAllProperties",
                                "GetProperty",
                                "CustomProperty::SetValue",
                                "CustomProperty::GetValue",
                                "exported GetProperty",
                                "SetCustomPropertyValue",
                                "GetCustomPropertyValue",
                                "CreateIterator",
                                "Next",
                                "Reset",
                                "GetCount",
                                "destroy iterator",
                                "remove what Next returned",
                                "fail at",
                                "AddMany",
                                "remove what Next returns next"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<std::size_t>(Op::kOpCount),
              "a name per op");

}  // namespace

const char* NameOf(Op op) { return kOpNames[static_cast<int>(op)]; }

// At the end p_ stays put and 0 is returned, so an operation cut short still decodes, with zeros
// for its remaining fields.
std::uint8_t Input::Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
}

template <class T>
T Input::Raw() {
    unsigned char bytes[sizeof(T)] = {};
    for (auto& b : bytes) b = Byte();
    T value;
    // memcpy avoids alignment and aliasing trouble. The bytes count in machine order: 01 00 read
    // as a short is 1 on a little-endian machine and 256 on a big-endian one.
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

void Input::Scalar(int type, Value& v) {
    // Read for every type, bool included, where only the lowest bit counts and the top bit has no
    // effect.
    const std::uint8_t sel = Byte();
    const bool raw = sel & 0x80;
    switch (type) {
        case kBool:
            v.b = sel & 1;
            break;
        case kShort:
            v.s = raw ? Raw<short>() : Entry(kShorts, sel);
            break;
        case kInt:
            v.i = raw ? Raw<int>() : Entry(kInts, sel);
            break;
        case kLong:
            v.l = raw ? Raw<long>() : Entry(kLongs, sel);
            break;
        case kDouble:
            v.d = raw ? Raw<double>() : Entry(kDoubles, sel);
            break;
        // Text ends up here; ReadValue never passes kVarix on.
        default:
            if (raw) {
                std::string text;
                // The length is one byte, so at most 255 characters follow. They may include zero
                // bytes, which also fill in when the input runs out.
                for (int n = Byte(); n > 0; --n) text.push_back(static_cast<char>(Byte()));
                v.text = text;
            } else {
                v.text = TableText(sel);
            }
            break;
    }
}

void Input::ReadValue(Value& v) {
    v.type = Pick(kTypeCount);
    if (v.type != kVarix) {
        Scalar(v.type, v);
        return;
    }
    Value inner;
    // Picks only among the types below kVarix, so a Varix never holds another one and the decoding
    // stays one level deep.
    inner.type = Pick(kVarix);
    Scalar(inner.type, inner);
    v.varix.reset(MakeVarix(inner));
}

// The order of reads is the input format: swapping two picks changes the meaning of every saved
// input. Bytes 02 01 01 03 02 01 decode as AddProperty, slot 1, key index 1 (item 7), name 3
// ("ab"), type int, entry 1 of kInts, which is 1. On an empty input this yields a create on slot
// 0, so callers test Empty first.
Operation Input::Next() {
    Operation o;
    // The remainder keeps the cast inside the enum: byte 23 becomes 23 % 21 = 2, kAdd.
    o.op = static_cast<Op>(Pick(static_cast<int>(Op::kOpCount)));
    switch (o.op) {
        case Op::kCreateContainer:
        case Op::kDestroyContainer:
            o.slot = Pick(kContainerSlots);
            break;
        case Op::kAdd:
        case Op::kSetValue:
            o.slot = Pick(kContainerSlots);
            o.key = Pick(kKeyCount);
            o.name = Pick(kNameCount);
            ReadValue(o.value);
            break;
        case Op::kAddNullName:
            o.slot = Pick(kContainerSlots);
            o.key = Pick(kKeyCount);
            ReadValue(o.value);
            break;
        case Op::kRemove:
        case Op::kLookup:
            o.slot = Pick(kContainerSlots);
            o.key = Pick(kKeyCount);
            o.name = Pick(kNameCount);
            break;
        case Op::kRemoveAll:
            o.slot = Pick(kContainerSlots);
            o.key = Pick(kKeyCount);
            break;
        case Op::kGetValue:
            o.slot = Pick(kContainerSlots);
            o.key = Pick(kKeyCount);
            o.name = Pick(kNameCount);
            o.type = Pick(kTypeCount);
            // The type is still picked when the out pointer is null, as it selects which read gets
            // the null.
            o.nullOut = Byte() & 1;
            break;
        case Op::kExportedLookup:
            // Exported calls go through an owner, so this picks among five owners rather than two
            // container slots.
            o.owner = Pick(kOwnerCount);
            o.key = Pick(kKeyCount);
            o.name = Pick(kNameCount);
            break;
        case Op::kExportedSet:
            o.owner = Pick(kOwnerCount);
            o.key = Pick(kKeyCount);
            o.name = Pick(kNameCount);
            ReadValue(o.value);
            break;
        case Op::kExportedGet:
            o.owner = Pick(kOwnerCount);
            o.key = Pick(kKeyCount);
            o.name = Pick(kNameCount);
            o.type = Pick(kTypeCount);
            o.nullOut = Byte() & 1;
            break;
        case Op::kCreateIterator:
            o.slot = Pick(kContainerSlots);
            o.key = Pick(kKeyCount);
            o.iterator = Pick(kIteratorSlots);
            break;
        case Op::kNext:
        case Op::kReset:
        case Op::kCount:
        case Op::kDestroyIterator:
        case Op::kRemoveReturned:
        case Op::kRemoveAtPosition:
            o.iterator = Pick(kIteratorSlots);
            break;
        case Op::kAddMany:
            o.slot = Pick(kContainerSlots);
            // Pick gives 0 to 63; the added 1 makes it 1 to 64, so there is always a key to add.
            o.count = static_cast<unsigned>(Pick(kManyAtOnce)) + 1u;
            // Cast before the shift, because a byte of 0x80 or more would overflow a signed int.
            o.base = static_cast<unsigned>(Byte()) << 24;
            o.stride = kStrides[Pick(kStrideCount)];
            o.name = Pick(kNameCount);
            ReadValue(o.value);
            break;
        default: {
            const std::uint8_t n = Byte();
            // 255 is tested before the remainder, which would turn it into 31. Otherwise n counts
            // the requests that pass first: 0 fails the very next one, and 33 lets one through.
            o.failAt = n == 255 ? -1 : n % 32;
            break;
        }
    }
    return o;
}

}  // namespace fuzz
