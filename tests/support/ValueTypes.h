// SPDX-License-Identifier: MIT
// The seven value types a property takes: their numbers, two sample values of
// each with the text a property gives for them, and a call over the type a
// number names. The one table of the types that the component, accessor,
// hostile-input and compile-trap tests and the fuzzer share. C++11.
#ifndef CUSTOMPROPERTIES_TESTS_SUPPORT_VALUETYPES_H
#define CUSTOMPROPERTIES_TESTS_SUPPORT_VALUETYPES_H

#include <CustomProperties.h>

#include <cstring>
#include <string>
#include <tuple>

#include "support/VarixValues.h"

namespace cptest {

/// The seven value types, in the order every table of them follows; the
/// fuzzer's inputs select a type by its number.
enum ValueType { kBool, kShort, kInt, kLong, kDouble, kText, kVarix, kValueTypeCount };

/// Sample<T>, for each type T the value overloads take (bool, short, int,
/// long, double, const char*, const Varix*): Type() its number; Out the type
/// GetValue fills; Name() the type in test names; First() and Second() two
/// different values of T, FirstText() and SecondText() the text
/// GetValue(char**) gives for each; FirstIsText() whether the first is held
/// as text; Holds(out, value) whether a read `out` holds `value`;
/// Release(out) gives back what a read made.
template <class T>
struct Sample;

/// The parts every numeric sample shares.
template <class T, ValueType kType>
struct NumberSample {
    typedef T Out;
    static constexpr ValueType Type() { return kType; }
    static bool FirstIsText() { return false; }
    static bool Holds(Out out, T value) { return out == value; }
    static void Release(Out&) {}
};

template <>
struct Sample<bool> : NumberSample<bool, kBool> {
    static const char* Name() { return "bool"; }
    bool First() const { return true; }
    bool Second() const { return false; }
    const char* FirstText() const { return "true"; }
    const char* SecondText() const { return "false"; }
};

template <>
struct Sample<short> : NumberSample<short, kShort> {
    static const char* Name() { return "short"; }
    short First() const { return 12; }
    short Second() const { return -3; }
    const char* FirstText() const { return "12"; }
    const char* SecondText() const { return "-3"; }
};

template <>
struct Sample<int> : NumberSample<int, kInt> {
    static const char* Name() { return "int"; }
    int First() const { return 42; }
    int Second() const { return -7; }
    const char* FirstText() const { return "42"; }
    const char* SecondText() const { return "-7"; }
};

template <>
struct Sample<long> : NumberSample<long, kLong> {
    static const char* Name() { return "long"; }
    long First() const { return 100000L; }
    long Second() const { return -2147483647L - 1; }
    const char* FirstText() const { return "100000"; }
    const char* SecondText() const { return "-2147483648"; }
};

template <>
struct Sample<double> : NumberSample<double, kDouble> {
    static const char* Name() { return "double"; }
    double First() const { return 2.5; }
    double Second() const { return -0.125; }
    const char* FirstText() const { return "2.5"; }
    const char* SecondText() const { return "-0.125"; }
};

template <>
struct Sample<const char*> {
    typedef char* Out;
    static constexpr ValueType Type() { return kText; }
    static const char* Name() { return "text"; }
    const char* First() const { return "first text"; }
    const char* Second() const { return "second"; }
    const char* FirstText() const { return "first text"; }
    const char* SecondText() const { return "second"; }
    static bool FirstIsText() { return true; }
    static bool Holds(const char* out, const char* value) { return out && std::strcmp(out, value) == 0; }
    static void Release(Out& out) { ffree(reinterpret_cast<void**>(&out)); }
};

/// Owns the two values it hands out. Make it before a leak check starts
/// counting (a fixture member is) so that its blocks cancel out.
template <>
struct Sample<const Varix*> {
    typedef Varix* Out;
    static constexpr ValueType Type() { return kVarix; }
    static const char* Name() { return "Varix"; }

    Sample() : first_(CreateVarix("varix text", VARIX_COPY)), second_(CreateVarix(0.75)) {}
    ~Sample() {
        delete first_;
        delete second_;
    }
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    const Varix* First() const { return first_; }
    const Varix* Second() const { return second_; }
    const char* FirstText() const { return "varix text"; }
    const char* SecondText() const { return "0.75"; }
    static bool FirstIsText() { return true; }
    /// Whether `out` gives the text `value` gives.
    static bool Holds(const Varix* out, const Varix* value) {
        return out && value && Text(*out) == Text(*value);
    }
    static void Release(Out& out) { delete out; }

private:
    static std::string Text(const Varix& v) {
        return v.IsString() ? std::string(v.GetString(0)) : FormattedText(v);
    }

    Varix* first_;
    Varix* second_;
};

/// One sample of each type, in the order of ValueType. The Varix values
/// allocate: make it before a leak check starts counting.
class Samples {
public:
    template <class T>
    const Sample<T>& Of() const {
        return std::get<Sample<T>::Type()>(samples_);
    }

private:
    std::tuple<Sample<bool>, Sample<short>, Sample<int>, Sample<long>, Sample<double>, Sample<const char*>,
               Sample<const Varix*>>
        samples_;
};

/// Names the value type T in a call of VisitValueType.
template <class T>
struct Tag {
    typedef T Type;
    typedef typename Sample<T>::Out Out;
};

/// Calls f(Tag<T>()) for the value type numbered `type`, and gives its result.
template <class F>
auto VisitValueType(ValueType type, F f) -> decltype(f(Tag<bool>())) {
    switch (type) {
        case kBool:
            return f(Tag<bool>());
        case kShort:
            return f(Tag<short>());
        case kInt:
            return f(Tag<int>());
        case kLong:
            return f(Tag<long>());
        case kDouble:
            return f(Tag<double>());
        case kText:
            return f(Tag<const char*>());
        default:
            return f(Tag<const Varix*>());
    }
}

/// The names of the seven types, by number.
inline const char* NameOf(ValueType type) {
    static const char* const kNames[] = {Sample<bool>::Name(),        Sample<short>::Name(),
                                         Sample<int>::Name(),         Sample<long>::Name(),
                                         Sample<double>::Name(),      Sample<const char*>::Name(),
                                         Sample<const Varix*>::Name()};
    return type < kValueTypeCount ? kNames[type] : "?";
}

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_SUPPORT_VALUETYPES_H
