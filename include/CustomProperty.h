// SPDX-License-Identifier: MIT
/// \file
/// CustomProperty: one named value filed under an item key.
#ifndef CUSTOMPROPERTIES_CUSTOMPROPERTY_H
#define CUSTOMPROPERTIES_CUSTOMPROPERTY_H

#include <QAlloc.h>
#include <Varix.h>

#include <CustomPropertiesExport.h>

#include <cstddef>
#include <type_traits>
#include <utility>

/// Compile-time checks of the value and out arguments that the overloads of
/// SetValue, GetValue, CustomPropertyContainer::AddProperty and the accessors
/// do not take. Each trapped call meets a static_assert that names the fix,
/// instead of a silent conversion to bool or an ambiguous overload.
namespace cprops {
namespace internal {

/// The type a T value promotes to.
template <class T>
struct Promoted {
    using type = decltype(+T());
};

/// Integers the value overloads do not take: all but long and the types that
/// promote to int (bool, char, short, int, ...).
template <class T, bool = std::is_integral<T>::value>
struct IsUntakenInteger
    : std::integral_constant<bool, !std::is_same<T, long>::value &&
                                       !std::is_same<typename Promoted<T>::type, int>::value> {};
template <class T>
struct IsUntakenInteger<T, false> : std::false_type {};

/// Pointers that would convert to bool: all but text and variants.
template <class T>
struct IsBoolPointer
    : std::integral_constant<bool, (std::is_pointer<T>::value || std::is_member_pointer<T>::value) &&
                                       !std::is_convertible<T, const char*>::value &&
                                       !std::is_convertible<T, const Varix*>::value> {};

/// Text objects such as std::string: a c_str() and no conversion to const char*.
template <class T, class = void>
struct IsStringObject : std::false_type {};
template <class T>
struct IsStringObject<T,
                      decltype(static_cast<void>(static_cast<const char*>(std::declval<const T&>().c_str())))>
    : std::integral_constant<bool, !std::is_convertible<const T&, const char*>::value> {};

/// Instantiated only for a name of type T that is a text object; says what to pass instead.
template <class T>
struct RejectName {
    static_assert(!IsStringObject<T>::value, "names are const char*: for a std::string write name.c_str()");
};

/// Any value argument that no overload takes as it is.
template <class T>
struct IsUntakenValue
    : std::integral_constant<bool, std::is_same<T, std::nullptr_t>::value ||
                                       std::is_same<T, long double>::value || IsUntakenInteger<T>::value ||
                                       IsBoolPointer<T>::value || IsStringObject<T>::value> {};

/// Instantiated only for an untaken value type T; says what to pass instead.
template <class T>
struct RejectValue {
    static_assert(!std::is_same<T, std::nullptr_t>::value,
                  "nullptr is no value: pass text as const char*, a variant as const Varix*, or a number");
    static_assert(!std::is_same<T, long double>::value, "long double is not taken: cast the value to double");
    static_assert(!IsUntakenInteger<T>::value,
                  "this integer type is not taken (values are int, short, long, double, bool): check the "
                  "range, then cast, e.g. static_cast<long>(n)");
    static_assert(!IsBoolPointer<T>::value,
                  "this pointer would silently become a bool: pass text as const char* (std::string: "
                  ".c_str()), a variant as const Varix*, or a bool such as (p != nullptr)");
    static_assert(!IsStringObject<T>::value,
                  "text is passed as const char*: for a std::string write s.c_str()");
    // Where NULL has a type no overload takes (long long on 64-bit mingw-w64), it
    // lands here; where it is an int or a long, it cannot be told from 0.
    static_assert(
        !(std::is_same<T, decltype(NULL)>::value && IsUntakenInteger<T>::value),
        "if this is NULL: NULL is no value; write 0 for the number zero, or pass text as const char*");
};

/// Out targets the reads do not fill: numbers of another type, a character
/// buffer, constant text and text objects.
template <class T>
struct IsUntakenOut
    : std::integral_constant<bool, std::is_same<T, const char*>::value || IsStringObject<T>::value ||
                                       (std::is_arithmetic<T>::value && !std::is_same<T, bool>::value &&
                                        !std::is_same<T, short>::value && !std::is_same<T, int>::value &&
                                        !std::is_same<T, long>::value && !std::is_same<T, double>::value)> {};

/// Instantiated only for an untaken out type T*; says what to read into instead.
template <class T>
struct RejectOut {
    static_assert(!std::is_same<T, const char*>::value && !std::is_same<T, char>::value &&
                      !IsStringObject<T>::value,
                  "text is read into a char* (pass its address) that the caller releases with ffree, or into "
                  "a cprops::Text (CustomPropertiesRaii.h)");
    static_assert(
        !std::is_arithmetic<T>::value || std::is_same<T, char>::value,
        "this number type is not read (reads fill bool, short, int, long, double, char* or Varix*): "
        "read into a long or a double, then convert");
};

}  // namespace internal
}  // namespace cprops

/// A property as hosts see it. Properties are made by
/// CustomPropertyContainer::AddProperty and stay owned by their container:
/// RemoveProperty destroys one, and `delete` of one does not compile. A pointer to a property stays valid
/// until the property is removed (RemoveProperty of its name, RemoveAllProperties of its key) or its
/// container is destroyed.
///
/// Every SetValue and GetValue passes the value to the property's Varix,
/// which decides conversion and success; the result is the Varix's answer.
/// No operation throws. Not thread-safe: see CustomPropertyContainer.
class CustomProperty : public Q_ELEM {
public:
    ///@{
    /// Not copyable: a property belongs to its container; copy its value
    /// with GetValue(Varix**).
    CustomProperty(const CustomProperty&) = delete;
    CustomProperty& operator=(const CustomProperty&) = delete;
    ///@}

    /// The property's own NUL-terminated name. The pointer is the same for the
    /// property's whole life and owned by it.
    virtual const char* GetName() const = 0;

    ///@{
    /// Each returns true when the value accepted the new content. `int` and
    /// `long` are stored alike. On false the value is as the Varix left it.
    virtual bool SetValue(short value) = 0;
    virtual bool SetValue(int value) = 0;
    virtual bool SetValue(long value) = 0;
    virtual bool SetValue(double value) = 0;
    /// Stores a copy of `text`; the caller keeps its string. Null gives false.
    virtual bool SetValue(const char* text) = 0;
    virtual bool SetValue(bool value) = 0;
    /// Gives the value that of `value`, which stays the caller's. Null gives false.
    virtual bool SetValue(const Varix* value) = 0;
    /// Not callable: a value of a type no overload takes (unsigned int and
    /// unsigned long, long long, long double, nullptr, pointers other than
    /// text and variants, std::string) fails to compile with a message that
    /// names the fix.
    template <class T, typename std::enable_if<cprops::internal::IsUntakenValue<T>::value, int>::type = 0>
    bool SetValue(T) {
        static_cast<void>(sizeof(cprops::internal::RejectValue<T>));
        return false;
    }
    ///@}

    ///@{
    /// Each returns true when the value converts to the type asked for, and
    /// only then is `*out` the value. A null out pointer gives false. On
    /// false, `*out` holds what the Varix left there (short, long, double,
    /// bool) or is untouched (int).
    CUSTOMPROPERTIES_NODISCARD virtual bool GetValue(short* out) = 0;
    /// True when the value converts to an int; false, `*out` untouched,
    /// otherwise, also when the value does not fit an int.
    CUSTOMPROPERTIES_NODISCARD virtual bool GetValue(int* out) = 0;
    CUSTOMPROPERTIES_NODISCARD virtual bool GetValue(long* out) = 0;
    CUSTOMPROPERTIES_NODISCARD virtual bool GetValue(double* out) = 0;
    /// Stores in `*out` a new NUL-terminated copy of the value as text (text
    /// values verbatim, others formatted, at most 511 characters). The caller
    /// releases it with ffree. On false `*out` is unchanged or null, never a
    /// block to release.
    CUSTOMPROPERTIES_NODISCARD virtual bool GetValue(char** out) = 0;
    CUSTOMPROPERTIES_NODISCARD virtual bool GetValue(bool* out) = 0;
    /// Stores in `*out` a new copy of the value, which the caller deletes. On
    /// false `*out` is untouched.
    CUSTOMPROPERTIES_NODISCARD virtual bool GetValue(Varix** out) = 0;
    /// Not callable: an out pointer of a type no overload fills fails to
    /// compile with a message that names the fix.
    template <class T, typename std::enable_if<cprops::internal::IsUntakenOut<T>::value, int>::type = 0>
    bool GetValue(T*) {
        static_cast<void>(sizeof(cprops::internal::RejectOut<T>));
        return false;
    }
    ///@}

    /// Storage of properties comes from falloc_ and returns through ffree.
    static void operator delete(void* block) { ffree(&block); }

protected:
    /// For the library's own property class only.
    CustomProperty() = default;
    /// Only the container destroys properties: `delete` of one does not compile.
    ~CustomProperty() override = default;  // hosts: RemoveProperty(key, name), never delete

private:
    // The component's own classes destroy properties.
    friend class CustomPropertyContainer;
    friend class CustomPropertySet;
};

#endif  // CUSTOMPROPERTIES_CUSTOMPROPERTY_H
