// SPDX-License-Identifier: MIT
// The variant library as it ships: the factories make plain values.
#include "VarixValue.h"

using varix::VarixValue;

Varix::~Varix() = default;

// The argument's type picks the Put overload and so the kind held: short 1 and long 1 are stored
// differently.
Varix* CreateVarix(long value) { return VarixValue::Make<VarixValue>(value); }
Varix* CreateVarix(short value) { return VarixValue::Make<VarixValue>(value); }
Varix* CreateVarix(bool value) { return VarixValue::Make<VarixValue>(value); }
Varix* CreateVarix(double value) { return VarixValue::Make<VarixValue>(value); }

Varix* CreateVarix(const char* text, VARIX_OWNERSHIP mode) {
    // MakeText runs strlen on the pointer at once, so null must be turned away first.
    if (!text || mode != VARIX_COPY) return nullptr;
    return VarixValue::MakeText<VarixValue>(text);
}

Varix* CreateVarix(const Varix* other) {
    // The cast yields null for a null `other` as well as for another class of Varix.
    const auto* source = dynamic_cast<const VarixValue*>(other);
    return source ? VarixValue::MakeCopy<VarixValue>(*source) : nullptr;
}
