// SPDX-License-Identifier: MIT
// The typed calls that pass one argument value to the component or to the model.
#include "Values.h"

namespace fuzz {

namespace {
// The size counts the terminating NUL, so up to 511 characters fit; a longer result makes
// FormatText return 0 and TextOf give nullopt.
constexpr int kScratch = 512;
}  // namespace

// The caller owns the result. Null can also mean that no memory was to be had, so it does not by
// itself prove a null argument.
Varix* MakeVarix(const Value& v) {
    switch (v.type) {
        case kBool:
            return CreateVarix(v.b);
        case kShort:
            return CreateVarix(v.s);
        case kInt:
            // No factory takes an int, and a bare one would pick the template that refuses to
            // compile. Widening to long loses nothing.
            return CreateVarix(static_cast<long>(v.i));
        case kLong:
            return CreateVarix(v.l);
        case kDouble:
            return CreateVarix(v.d);
        case kText:
            return v.text ? CreateVarix(v.Text(), VARIX_COPY) : nullptr;
        default:
            return v.varix ? CreateVarix(v.varix.get()) : nullptr;
    }
}

std::optional<std::string> TextOf(const Varix& v) {
    // GetString returns null for a value that is not text, and a std::string must not be built
    // from null, so the kind is tested first.
    if (v.IsString()) return std::string(v.GetString(0));
    char buffer[kScratch];
    // Precision -1 gives text that reads back to the same double, so two different finite doubles
    // never compare equal through their texts.
    if (v.FormatText(buffer, kScratch, -1, 0) == 0) return std::nullopt;
    buffer[kScratch - 1] = '\0';
    return std::string(buffer);
}

// The overload follows from the static type of the member passed, hence one call per case. Null
// text or a null Varix is passed on as a null pointer, leaving the refusal to the component.
bool AddTo(CustomPropertyContainer& c, unsigned key, const char* name, const Value& v) {
    switch (v.type) {
        case kBool:
            return c.AddProperty(key, name, v.b);
        case kShort:
            return c.AddProperty(key, name, v.s);
        case kInt:
            // The int goes in unwidened, unlike in MakeVarix, so that the call is made with an int
            // argument and not a long.
            return c.AddProperty(key, name, v.i);
        case kLong:
            return c.AddProperty(key, name, v.l);
        case kDouble:
            return c.AddProperty(key, name, v.d);
        case kText:
            return c.AddProperty(key, name, v.Text());
        default:
            return c.AddProperty(key, name, static_cast<const Varix*>(v.varix.get()));
    }
}

// Gives the reference answer for a write: the result says whether it must succeed, and shadow then
// holds the value expected. On false shadow is unchanged.
bool SetShadow(Varix& shadow, const Value& v) {
    switch (v.type) {
        case kBool:
            return shadow.SetBool(v.b);
        case kShort:
            return shadow.SetShort(v.s);
        case kInt:
            // Varix has no int setter, so an int is held as a long; later reads of the shadow see
            // the long kind.
            return shadow.SetLong(v.i);
        case kLong:
            return shadow.SetLong(v.l);
        case kDouble:
            return shadow.SetDouble(v.d);
        case kText:
            // Null text fails here without a call. VARIX_COPY gives the shadow its own copy, so it
            // does not depend on the lifetime of v.
            return v.text && shadow.SetString(v.Text(), VARIX_COPY);
        default:
            return v.varix && shadow.Assign(v.varix.get());
    }
}

bool SetProperty(CustomProperty& p, const Value& v) {
    switch (v.type) {
        case kBool:
            return p.SetValue(v.b);
        case kShort:
            return p.SetValue(v.s);
        case kInt:
            return p.SetValue(v.i);
        case kLong:
            return p.SetValue(v.l);
        case kDouble:
            return p.SetValue(v.d);
        case kText:
            // Null is not filtered out as it is in SetShadow; the component has to refuse it
            // itself, and CheckSet compares that with the shadow's false.
            return p.SetValue(v.Text());
        default:
            return p.SetValue(static_cast<const Varix*>(v.varix.get()));
    }
}

// Passes o and name on unchecked, because callers use a null name on purpose to test the refusal.
bool SetExported(const ZxUnknown* o, unsigned key, const char* name, const Value& v) {
    switch (v.type) {
        case kBool:
            return SetCustomPropertyValue(o, key, name, v.b);
        case kShort:
            return SetCustomPropertyValue(o, key, name, v.s);
        case kInt:
            return SetCustomPropertyValue(o, key, name, v.i);
        case kLong:
            return SetCustomPropertyValue(o, key, name, v.l);
        case kDouble:
            return SetCustomPropertyValue(o, key, name, v.d);
        case kText:
            // Text() returns a const char*; the cast makes the argument a char*, so this call
            // differs in type from the one in SetProperty.
            return SetCustomPropertyValue(o, key, name, const_cast<char*>(v.Text()));
        default:
            return SetCustomPropertyValue(o, key, name, v.varix.get());
    }
}

// The number in type must match what out really points to, since the casts check nothing: kLong
// with the address of a short would write past it. A null out stays null through each cast.
bool ReadProperty(CustomProperty& p, int type, void* out) {
    switch (type) {
        case kBool:
            return p.GetValue(static_cast<bool*>(out));
        case kShort:
            return p.GetValue(static_cast<short*>(out));
        case kInt:
            return p.GetValue(static_cast<int*>(out));
        case kLong:
            return p.GetValue(static_cast<long*>(out));
        case kDouble:
            return p.GetValue(static_cast<double*>(out));
        case kText:
            // On success the caller receives a block to release with ffree, and in the default
            // case a Varix to delete.
            return p.GetValue(static_cast<char**>(out));
        default:
            return p.GetValue(static_cast<Varix**>(out));
    }
}

// Follows the same rule for type and out as ReadProperty, but the lookup by owner, key and name
// happens inside the exported function, so a false result may also mean that no property was
// found.
bool GetExported(const ZxUnknown* o, unsigned key, const char* name, int type, void* out) {
    switch (type) {
        case kBool:
            return GetCustomPropertyValue(o, key, name, static_cast<bool*>(out));
        case kShort:
            return GetCustomPropertyValue(o, key, name, static_cast<short*>(out));
        case kInt:
            return GetCustomPropertyValue(o, key, name, static_cast<int*>(out));
        case kLong:
            return GetCustomPropertyValue(o, key, name, static_cast<long*>(out));
        case kDouble:
            return GetCustomPropertyValue(o, key, name, static_cast<double*>(out));
        case kText:
            return GetCustomPropertyValue(o, key, name, static_cast<char**>(out));
        default:
            return GetCustomPropertyValue(o, key, name, static_cast<Varix**>(out));
    }
}

}  // namespace fuzz
