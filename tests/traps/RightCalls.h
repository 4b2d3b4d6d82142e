// SPDX-License-Identifier: MIT
// The value arguments a host may pass to AddProperty, SetValue and
// SetCustomPropertyValue, with the overload each must reach. Shared by the
// run-time test and the C++11 compile check, so both see the same table.
#ifndef CUSTOMPROPERTIES_TESTS_TRAPS_RIGHTCALLS_H
#define CUSTOMPROPERTIES_TESTS_TRAPS_RIGHTCALLS_H

#include <CustomProperties.h>

#include <cstdint>

#include "support/ValueTypes.h"

namespace cptest {

enum Colour { kRed, kGreen };

/// Calls `visit(value, type, text)` with the first sample of value type T.
template <class T, class Visit>
void VisitSample(Visit& visit) {
    Sample<T> sample;
    visit(sample.First(), Sample<T>::Type(), sample.FirstText());
}

/// Calls `visit(value, type, text)` for each right argument: `type` is the
/// value type of the overload the call must reach, `text` the value as a property formats it.
/// `variant` holds 7.25; `mutableText` holds "mutable".
template <class Visit>
void ForEachRightValue(Visit& visit, Varix* variant, char* mutableText) {
    const Varix* constVariant = variant;
    const char* constText = "constant";
    visit(5, kInt, "5");
    visit(0, kInt, "0");
    visit(static_cast<short>(-3), kShort, "-3");
    visit(5L, kLong, "5");
    visit(2.5, kDouble, "2.5");
    visit(2.5f, kDouble, "2.5");
    visit(true, kBool, "true");
    visit('a', kInt, "97");
    visit(static_cast<signed char>(-1), kInt, "-1");
    visit(static_cast<unsigned char>(200), kInt, "200");
    visit(static_cast<unsigned short>(60000), kInt, "60000");
    visit(static_cast<std::int32_t>(7), kInt, "7");
    visit(kGreen, kInt, "1");
    visit("literal", kText, "literal");
    visit(constText, kText, "constant");
    visit(mutableText, kText, "mutable");
    visit(variant, kVarix, "7.25");
    visit(constVariant, kVarix, "7.25");
    VisitSample<bool>(visit);
    VisitSample<short>(visit);
    VisitSample<int>(visit);
    VisitSample<long>(visit);
    VisitSample<double>(visit);
    VisitSample<const char*>(visit);
}

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_TRAPS_RIGHTCALLS_H
