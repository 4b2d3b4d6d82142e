// SPDX-License-Identifier: MIT
// Argument values of the seven types the component takes, and the typed
// calls that pass one to the component or to a value of the model.
#ifndef CUSTOMPROPERTIES_FUZZ_VALUES_H
#define CUSTOMPROPERTIES_FUZZ_VALUES_H

#include <CustomProperties.h>

#include <memory>
#include <optional>
#include <string>

#include "support/ValueTypes.h"

namespace fuzz {

/// The types of values and reads, numbered as the tests' table numbers them;
/// the input selects one by its number.
using cptest::kBool;
using cptest::kDouble;
using cptest::kInt;
using cptest::kLong;
using cptest::kShort;
using cptest::kText;
using cptest::kVarix;
constexpr int kTypeCount = cptest::kValueTypeCount;

struct VarixDelete {
    void operator()(Varix* v) const { delete v; }
};
using VarixPtr = std::unique_ptr<Varix, VarixDelete>;

/// One argument value of any of the seven types. A null text or Varix stands
/// for a null pointer argument.
struct Value {
    int type = kBool;
    bool b = false;
    short s = 0;
    int i = 0;
    long l = 0;
    double d = 0.0;
    std::optional<std::string> text;  ///< nullopt: a null pointer
    VarixPtr varix;                   ///< null: a null pointer
    const char* Text() const { return text ? text->c_str() : nullptr; }
};

/// A new Varix of the value's own type; null when the value is a null pointer.
Varix* MakeVarix(const Value& v);

/// The text a value gives: held text verbatim, anything else formatted into
/// a 512-byte buffer; nullopt when formatting fails.
std::optional<std::string> TextOf(const Varix& v);

/// AddProperty with the overload of the value's type.
bool AddTo(CustomPropertyContainer& c, unsigned key, const char* name, const Value& v);
/// The write that a property must pass on to its value, applied to `shadow`.
bool SetShadow(Varix& shadow, const Value& v);
/// CustomProperty::SetValue with the overload of the value's type.
bool SetProperty(CustomProperty& p, const Value& v);
/// SetCustomPropertyValue with the overload of the value's type.
bool SetExported(const ZxUnknown* o, unsigned key, const char* name, const Value& v);
/// CustomProperty::GetValue of `type` into `out` (a pointer to that type).
bool ReadProperty(CustomProperty& p, int type, void* out);
/// GetCustomPropertyValue of `type` into `out` (a pointer to that type).
bool GetExported(const ZxUnknown* o, unsigned key, const char* name, int type, void* out);

}  // namespace fuzz

#endif  // CUSTOMPROPERTIES_FUZZ_VALUES_H
