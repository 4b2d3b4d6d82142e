// SPDX-License-Identifier: MIT
/// \file
/// Free functions that reach a property through its container's owner.
#ifndef CUSTOMPROPERTIES_CUSTOMPROPERTYACCESSORS_H
#define CUSTOMPROPERTIES_CUSTOMPROPERTYACCESSORS_H

#include <CustomPropertiesExport.h>
#include <CustomProperty.h>
#include <Varix.h>
#include <ZxUnknown.h>

#include <type_traits>

/// \file
/// Each function asks `owner->GetInterface(&IID_CustomPropertyContainer)` for
/// the owner's container anew on every call, looks up property `name` of
/// `key` there, and keeps nothing afterwards. The lookup never creates a set.
/// A null owner, an owner without a container (GetInterface answers null), a
/// missing key or name, or a null name gives null or false, with any out
/// parameter untouched. An exception thrown by the owner's GetInterface
/// reaches the caller unchanged; the functions throw none of their own.
/// Calls that reach one container must not overlap with other uses of it.

/// The property, owned by its container (see CustomProperty), or null.
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API CustomProperty* GetProperty(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name);
/// Not callable: a std::string name fails to compile with a message that
/// names the fix (`name.c_str()`).
template <class Name, typename std::enable_if<cprops::internal::IsStringObject<Name>::value, int>::type = 0>
CustomProperty* GetProperty(const ZxUnknown*, unsigned int, const Name&) {
    static_cast<void>(sizeof(cprops::internal::RejectName<Name>));
    return nullptr;
}

///@{
/// Each reads the property with its GetValue of the same type and returns
/// its result; see CustomProperty for what `*out` holds after false. A text
/// read with `char**` is a new block the caller releases with ffree; a
/// `Varix**` read is a new copy the caller deletes.
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool GetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, bool* out);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool GetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, short* out);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool GetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, int* out);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool GetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, long* out);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool GetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, double* out);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool GetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, char** out);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool GetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, Varix** out);
/// Not callable: an out pointer of a type no overload fills fails to compile
/// with a message that names the fix.
template <class T, typename std::enable_if<cprops::internal::IsUntakenOut<T>::value, int>::type = 0>
bool GetCustomPropertyValue(const ZxUnknown*, unsigned int, const char*, T*) {
    static_cast<void>(sizeof(cprops::internal::RejectOut<T>));
    return false;
}
/// Not callable: a std::string name fails to compile with a message that
/// names the fix (`name.c_str()`).
template <class Name, class T,
          typename std::enable_if<cprops::internal::IsStringObject<Name>::value, int>::type = 0>
bool GetCustomPropertyValue(const ZxUnknown*, unsigned int, const Name&, T*) {
    static_cast<void>(sizeof(cprops::internal::RejectName<Name>));
    return false;
}
///@}

///@{
/// Each writes the property with its SetValue of the same type and returns
/// its result: false also when the owner, key or name is not found, as
/// writing never adds a property. Text and Varix arguments stay the caller's
/// and are not changed.
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool SetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, bool value);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool SetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, short value);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool SetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, int value);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool SetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, long value);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool SetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, double value);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool SetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, char* value);
CUSTOMPROPERTIES_NODISCARD CUSTOMPROPERTIES_API bool SetCustomPropertyValue(const ZxUnknown* owner,
                                                                            unsigned int key,
                                                                            const char* name, Varix* value);
///@}

///@{
/// Overloads for constant text and values, so that a string literal or a
/// `const Varix*` never binds to the `bool` overload. The value is only read.
CUSTOMPROPERTIES_NODISCARD inline bool SetCustomPropertyValue(const ZxUnknown* owner, unsigned int key,
                                                              const char* name, const char* value) {
    return SetCustomPropertyValue(owner, key, name, const_cast<char*>(value));
}
CUSTOMPROPERTIES_NODISCARD inline bool SetCustomPropertyValue(const ZxUnknown* owner, unsigned int key,
                                                              const char* name, const Varix* value) {
    return SetCustomPropertyValue(owner, key, name, const_cast<Varix*>(value));
}
/// Not callable: a value of a type no overload takes (unsigned int and
/// unsigned long, long long, long double, nullptr, pointers other than text
/// and variants, std::string) fails to compile with a message that names the
/// fix.
template <class T, typename std::enable_if<cprops::internal::IsUntakenValue<T>::value, int>::type = 0>
bool SetCustomPropertyValue(const ZxUnknown*, unsigned int, const char*, T) {
    static_cast<void>(sizeof(cprops::internal::RejectValue<T>));
    return false;
}
/// Not callable: a std::string name fails to compile with a message that
/// names the fix (`name.c_str()`).
template <class Name, class T,
          typename std::enable_if<cprops::internal::IsStringObject<Name>::value, int>::type = 0>
bool SetCustomPropertyValue(const ZxUnknown*, unsigned int, const Name&, const T&) {
    static_cast<void>(sizeof(cprops::internal::RejectName<Name>));
    return false;
}
///@}

#endif  // CUSTOMPROPERTIES_CUSTOMPROPERTYACCESSORS_H
