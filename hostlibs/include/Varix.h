// SPDX-License-Identifier: MIT
/// \file
/// Variant-value library: Varix holds one value of type bool, short, long,
/// double or text, and converts it on request where the value fits.
#ifndef CUSTOMPROPERTIES_VARIX_H
#define CUSTOMPROPERTIES_VARIX_H

#include <type_traits>

/// Marks the variant library's exported declarations.
#if defined(_WIN32)
#  if defined(VARIX_BUILDING)
#    define VARIX_API __declspec(dllexport)
#  else
#    define VARIX_API __declspec(dllimport)
#  endif
#else
#  define VARIX_API __attribute__((visibility("default")))
#endif

/// How a text argument is taken. The library always keeps its own copy.
enum VARIX_OWNERSHIP {
    VARIX_COPY = 1  ///< copy the caller's text; the caller keeps its string
};

/// A value of one of five kinds. Obtain one from a CreateVarix factory; the
/// one who obtained it owns it and deletes it through the virtual destructor.
/// Set operations replace kind and value; on false the value is unchanged.
/// Get operations convert where the value fits exactly and otherwise return
/// false, leaving the out variable untouched. Text is parsed and formatted
/// without any locale. Not thread-safe: one value, one thread at a time.
class VARIX_API Varix {
public:
    /// `delete value` destroys the value with its text, if any.
    virtual ~Varix();
    ///@{
    /// Not copyable: copy a value with Assign or CreateVarix(const Varix*).
    Varix(const Varix&) = delete;
    Varix& operator=(const Varix&) = delete;
    ///@}

    /// Gives this value the kind and value of `other`, which stays its
    /// owner's. False (unchanged) for null, a foreign implementation, or no
    /// memory for a text copy. Self-assignment is a no-op returning true.
    virtual bool Assign(const Varix* other) = 0;
    ///@{
    /// Holds `value` with its kind. Always true.
    virtual bool SetBool(bool value) = 0;
    virtual bool SetDouble(double value) = 0;
    virtual bool SetShort(short value) = 0;
    virtual bool SetLong(long value) = 0;
    ///@}
    /// Holds a copy of `text`. False (unchanged) for null text, a mode other
    /// than VARIX_COPY, or no memory for the copy.
    virtual bool SetString(const char* text, VARIX_OWNERSHIP mode) = 0;
    /// Writes the value as NUL-terminated text into `buffer` of `size` bytes.
    /// `precision` -1 gives the shortest text that reads back to the same
    /// double (other values: that many significant digits); `flags` must be 0.
    /// Returns the bytes written including the NUL, or 0 when the text does
    /// not fit, `buffer` is null, or an argument is out of range.
    virtual int FormatText(char* buffer, int size, int precision, int flags) const = 0;
    /// True, `*out` set, when the value converts to bool; false for null `out`.
    virtual bool GetBool(bool* out) const = 0;
    /// `radix` must be 0 (decimal text).
    virtual bool GetLong(long* out, int radix) const = 0;
    /// `radix` must be 0 (decimal text).
    virtual bool GetShort(short* out, int radix) const = 0;
    /// `reserved1` and `reserved2` must be 0.
    virtual bool GetDouble(double* out, int reserved1, int reserved2) const = 0;
    /// The held text, valid until the value is changed or deleted; null when
    /// the value is not text. `reserved` must be 0.
    virtual const char* GetString(int reserved) const = 0;
    /// True when the value is held as text.
    virtual bool IsString() const = 0;

protected:
    /// For implementations only; hosts obtain values from CreateVarix.
    Varix() = default;
};

/// Factories: each returns a new value owned by the caller, or null when no
/// memory can be had. The text factory copies `text` and returns null for
/// null text or a mode other than VARIX_COPY; the copying factory returns
/// null for null or a foreign implementation.
///@{
VARIX_API Varix* CreateVarix(long value);
VARIX_API Varix* CreateVarix(short value);
VARIX_API Varix* CreateVarix(bool value);
VARIX_API Varix* CreateVarix(double value);
VARIX_API Varix* CreateVarix(const char* text, VARIX_OWNERSHIP mode);
VARIX_API Varix* CreateVarix(const Varix* other);
///@}

namespace varix_detail {

/// Single arguments no factory takes as they are: integers other than long,
/// short and bool, long double, and pointers other than variants (text needs
/// its ownership argument; any other pointer would become a bool).
template <class T>
struct IsUntakenFactoryArgument
    : std::integral_constant<bool, (std::is_integral<T>::value && !std::is_same<T, long>::value &&
                                    !std::is_same<T, short>::value && !std::is_same<T, bool>::value) ||
                                       std::is_same<T, long double>::value ||
                                       ((std::is_pointer<T>::value || std::is_member_pointer<T>::value) &&
                                        !std::is_convertible<T, const Varix*>::value)> {};

/// Instantiated only for an untaken argument type T; says what to pass instead.
template <class T>
struct RejectFactoryArgument {
    static_assert(!std::is_convertible<T, const char*>::value,
                  "CreateVarix(text) would make a bool: write CreateVarix(text, VARIX_COPY)");
    static_assert(!std::is_integral<T>::value,
                  "CreateVarix takes long, short or bool: write 5L, or static_cast<long>(n) after checking "
                  "the range");
    static_assert(!std::is_same<T, long double>::value, "CreateVarix takes double: cast the value to double");
    static_assert(std::is_convertible<T, const char*>::value || std::is_arithmetic<T>::value,
                  "this pointer would silently become a bool: pass a const Varix* to copy a value, or a bool "
                  "such as (p != nullptr)");
};

}  // namespace varix_detail

/// Not callable: a single argument of a type no factory takes fails to
/// compile with a message that names the fix.
template <class T, typename std::enable_if<varix_detail::IsUntakenFactoryArgument<T>::value, int>::type = 0>
Varix* CreateVarix(T) {
    static_cast<void>(sizeof(varix_detail::RejectFactoryArgument<T>));
    return nullptr;
}

#endif  // CUSTOMPROPERTIES_VARIX_H
