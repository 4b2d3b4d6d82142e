// The value arguments a host may pass to AddProperty, SetValue and
// SetCustomPropertyValue, with the overload each must reach. Shared by the
// run-time test and the C++11 compile check, so both see the same table.
#ifndef CUSTOMPROPERTIES_TESTS_TRAPS_RIGHTCALLS_H
#define CUSTOMPROPERTIES_TESTS_TRAPS_RIGHTCALLS_H

#include <CustomProperties.h>

#include <cstdint>

namespace cptest {

enum class Overload { Short, Int, Long, Double, Text, Bool, Variant };

enum Colour { kRed, kGreen };

/// Calls `visit(value, overload, text)` for each right argument: `overload`
/// is the one the call must reach, `text` the value as a property formats it.
/// `variant` holds 7.25; `mutableText` holds "mutable".
template <class Visit>
void ForEachRightValue(Visit& visit, Varix* variant, char* mutableText) {
    const Varix* constVariant = variant;
    const char* constText = "constant";
    visit(5, Overload::Int, "5");
    visit(0, Overload::Int, "0");
    visit(static_cast<short>(-3), Overload::Short, "-3");
    visit(5L, Overload::Long, "5");
    visit(2.5, Overload::Double, "2.5");
    visit(2.5f, Overload::Double, "2.5");
    visit(true, Overload::Bool, "true");
    visit('a', Overload::Int, "97");
    visit(static_cast<signed char>(-1), Overload::Int, "-1");
    visit(static_cast<unsigned char>(200), Overload::Int, "200");
    visit(static_cast<unsigned short>(60000), Overload::Int, "60000");
    visit(static_cast<std::int32_t>(7), Overload::Int, "7");
    visit(kGreen, Overload::Int, "1");
    visit("literal", Overload::Text, "literal");
    visit(constText, Overload::Text, "constant");
    visit(mutableText, Overload::Text, "mutable");
    visit(variant, Overload::Variant, "7.25");
    visit(constVariant, Overload::Variant, "7.25");
}

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_TRAPS_RIGHTCALLS_H
