// Two sample values of each of the seven value types a property takes, with
// the text GetValue(char**) gives for each, for typed test suites.
#ifndef CUSTOMPROPERTIES_TESTS_COMPONENT_VALUESAMPLES_H
#define CUSTOMPROPERTIES_TESTS_COMPONENT_VALUESAMPLES_H

#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace cptest {

/// Sample<T>: First() and Second() give two different values of T;
/// FirstText() and SecondText() their text; FirstIsText() whether the first
/// is held as text (GetValue(char**) then copies rather than formats).
template <class T>
struct Sample;

template <>
struct Sample<int> {
    int First() const { return 42; }
    int Second() const { return -7; }
    const char* FirstText() const { return "42"; }
    const char* SecondText() const { return "-7"; }
    bool FirstIsText() const { return false; }
};

template <>
struct Sample<short> {
    short First() const { return 12; }
    short Second() const { return -3; }
    const char* FirstText() const { return "12"; }
    const char* SecondText() const { return "-3"; }
    bool FirstIsText() const { return false; }
};

template <>
struct Sample<long> {
    long First() const { return 100000L; }
    long Second() const { return -2147483647L - 1; }
    const char* FirstText() const { return "100000"; }
    const char* SecondText() const { return "-2147483648"; }
    bool FirstIsText() const { return false; }
};

template <>
struct Sample<double> {
    double First() const { return 2.5; }
    double Second() const { return -0.125; }
    const char* FirstText() const { return "2.5"; }
    const char* SecondText() const { return "-0.125"; }
    bool FirstIsText() const { return false; }
};

template <>
struct Sample<const char*> {
    const char* First() const { return "first text"; }
    const char* Second() const { return "second"; }
    const char* FirstText() const { return "first text"; }
    const char* SecondText() const { return "second"; }
    bool FirstIsText() const { return true; }
};

template <>
struct Sample<bool> {
    bool First() const { return true; }
    bool Second() const { return false; }
    const char* FirstText() const { return "true"; }
    const char* SecondText() const { return "false"; }
    bool FirstIsText() const { return false; }
};

/// Owns the two values it hands out. Make it before a leak check starts
/// counting (a fixture member is) so that its blocks cancel out.
template <>
struct Sample<const Varix*> {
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
    bool FirstIsText() const { return true; }

private:
    Varix* first_;
    Varix* second_;
};

using ValueTypes = ::testing::Types<int, short, long, double, const char*, bool, const Varix*>;

/// Readable names of the seven types in test names.
struct ValueTypeNames {
    template <class T>
    static std::string GetName(int) {
        if (std::is_same<T, int>::value) return "int";
        if (std::is_same<T, short>::value) return "short";
        if (std::is_same<T, long>::value) return "long";
        if (std::is_same<T, double>::value) return "double";
        if (std::is_same<T, const char*>::value) return "text";
        if (std::is_same<T, bool>::value) return "bool";
        return "Varix";
    }
};

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_COMPONENT_VALUESAMPLES_H
