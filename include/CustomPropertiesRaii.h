// SPDX-License-Identifier: MIT
/// \file
/// Optional C++11 helpers for hosts, header-only and not exported: owning
/// handles for what the library hands out, a range over a key's properties,
/// and reads that return the value or nothing. Not brought by
/// CustomProperties.h; include this header where they are wanted.
#ifndef CUSTOMPROPERTIES_RAII_H
#define CUSTOMPROPERTIES_RAII_H

#include <CustomProperties.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

/// Host-side helpers over the property store's interfaces.
namespace cprops {

/// Owns a container made by CustomPropertyContainer::Create; deleting it
/// destroys every property it holds.
using ContainerPtr = std::unique_ptr<CustomPropertyContainer>;
/// Owns an iterator made by CustomPropertyContainer::CreateIterator. Once
/// its container is destroyed it may only be destroyed.
using IteratorPtr = std::unique_ptr<CustomPropertyIterator>;
/// Owns a value made by a CreateVarix factory or read with GetValue(Varix**).
using VarixPtr = std::unique_ptr<Varix>;

/// What MakeContainer returns: a ContainerPtr (it moves into one) whose `*`
/// refuses a temporary, as the container would be destroyed at the end of
/// the statement while a reference or range to it lives on.
class NewContainer : public ContainerPtr {
public:
    /// Owns `container` (from CustomPropertyContainer::Create, or null).
    explicit NewContainer(CustomPropertyContainer* container) noexcept : ContainerPtr(container) {}
    ///@{
    /// The container; only of a handle kept in a variable.
    CustomPropertyContainer& operator*() const& noexcept { return *get(); }
    CustomPropertyContainer& operator*() const&& = delete;  // it dies with the statement: keep it first
    ///@}
};

/// A new, empty container, or null without memory.
CUSTOMPROPERTIES_NODISCARD inline NewContainer MakeContainer() {
    return NewContainer(CustomPropertyContainer::Create());
}

/// Owns NUL-terminated text from GetValue(char**) or GetCustomPropertyValue
/// and releases it with ffree. Empty (null) by default and after a failed read.
class Text {
public:
    /// Empty: holds no text.
    Text() = default;
    /// Takes `block`, which came from falloc_, or null.
    explicit Text(char* block) noexcept : text_(block) {}
    ///@{
    /// Moves the text over; `other` is left empty.
    Text(Text&& other) noexcept : text_(other.release()) {}
    Text& operator=(Text&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ///@}
    ///@{
    /// Not copyable: a text is released once.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ///@}
    /// Releases the text held, if any, with ffree.
    ~Text() { reset(); }

    /// Releases the text held and returns the place for a read to store a new
    /// one: `p->GetValue(text.out())`.
    char** out() noexcept {
        reset();
        return &text_;
    }
    ///@{
    /// The text, or null; valid while this object holds it, hence not of a
    /// temporary, whose text is released at the end of the statement.
    const char* get() const& noexcept { return text_; }
    const char* get() const&& = delete;  // the text dies with the statement: keep the cprops::Text first
    ///@}
    /// Whether text is held.
    explicit operator bool() const noexcept { return text_ != nullptr; }
    /// Hands the block over; the caller then releases it with ffree.
    CUSTOMPROPERTIES_NODISCARD char* release() noexcept {
        char* text = text_;
        text_ = nullptr;
        return text;
    }
    /// Releases the text held and takes `block` (from falloc_, or null).
    void reset(char* block = nullptr) noexcept {
        void* old = text_;
        text_ = block;
        if (old) ffree(&old);  // ffree takes only blocks from falloc_
    }

private:
    char* text_ = nullptr;
};

namespace internal {
/// The types Get<T> reads: the scalar reads of CustomProperty::GetValue.
template <class T>
struct IsScalarRead
    : std::integral_constant<bool, std::is_same<T, bool>::value || std::is_same<T, short>::value ||
                                       std::is_same<T, int>::value || std::is_same<T, long>::value ||
                                       std::is_same<T, double>::value> {};
/// Instantiated by Get<T>; says what to use for the types it does not read.
template <class T>
struct RequireScalarRead {
    static_assert(
        IsScalarRead<T>::value,
        "Get<T> reads bool, short, int, long or double: read text with GetText, a variant with GetVarix");
};
}  // namespace internal

/// A value or nothing, for the scalar reads below (std::optional needs
/// C++17; text and variants need no such wrapper, as an empty Text or a null
/// VarixPtr already says "nothing"). T is bool, short, int, long or double.
template <class T>
class Maybe {
public:
    /// Nothing.
    Maybe() = default;
    /// Holds `value`.
    explicit Maybe(T value) noexcept : value_(value), has_(true) {}

    ///@{
    /// Whether a value is held.
    bool has_value() const noexcept { return has_; }
    explicit operator bool() const noexcept { return has_; }
    ///@}
    /// The value held, or `fallback` when there is none.
    T value_or(T fallback) const noexcept { return has_ ? value_ : fallback; }
    /// The value held; only when has_value().
    T operator*() const noexcept { return value_; }

private:
    T value_ = T();
    bool has_ = false;
};

///@{
/// The property's value as T (bool, short, int, long or double), or nothing
/// for a null property or a value that does not convert to T.
template <class T>
CUSTOMPROPERTIES_NODISCARD Maybe<T> Get(CustomProperty* property) {
    static_cast<void>(sizeof(internal::RequireScalarRead<T>));
    T value = T();
    return property && property->GetValue(&value) ? Maybe<T>(value) : Maybe<T>();
}
/// The value of property `name` of `key` of `owner`'s container, as T, or
/// nothing; see GetCustomPropertyValue.
template <class T>
CUSTOMPROPERTIES_NODISCARD Maybe<T> Get(const ZxUnknown* owner, unsigned int key, const char* name) {
    static_cast<void>(sizeof(internal::RequireScalarRead<T>));
    T value = T();
    return GetCustomPropertyValue(owner, key, name, &value) ? Maybe<T>(value) : Maybe<T>();
}
/// Not callable: a std::string name fails to compile with a message that
/// names the fix (`name.c_str()`).
template <class T, class Name, typename std::enable_if<internal::IsStringObject<Name>::value, int>::type = 0>
Maybe<T> Get(const ZxUnknown*, unsigned int, const Name&) {
    static_cast<void>(sizeof(internal::RejectName<Name>));
    return Maybe<T>();
}
///@}

///@{
/// The value as new text, or an empty Text for a null property or a failed read.
CUSTOMPROPERTIES_NODISCARD inline Text GetText(CustomProperty* property) {
    Text text;
    return property && property->GetValue(text.out()) ? std::move(text) : Text();
}
CUSTOMPROPERTIES_NODISCARD inline Text GetText(const ZxUnknown* owner, unsigned int key, const char* name) {
    Text text;
    return GetCustomPropertyValue(owner, key, name, text.out()) ? std::move(text) : Text();
}
/// Not callable: a std::string name fails to compile with a message that
/// names the fix (`name.c_str()`).
template <class Name, typename std::enable_if<internal::IsStringObject<Name>::value, int>::type = 0>
Text GetText(const ZxUnknown*, unsigned int, const Name&) {
    static_cast<void>(sizeof(internal::RejectName<Name>));
    return Text();
}
///@}

///@{
/// A new copy of the value, or null for a null property or a failed read.
CUSTOMPROPERTIES_NODISCARD inline VarixPtr GetVarix(CustomProperty* property) {
    Varix* copy = nullptr;
    return VarixPtr(property && property->GetValue(&copy) ? copy : nullptr);
}
CUSTOMPROPERTIES_NODISCARD inline VarixPtr GetVarix(const ZxUnknown* owner, unsigned int key,
                                                    const char* name) {
    Varix* copy = nullptr;
    return VarixPtr(GetCustomPropertyValue(owner, key, name, &copy) ? copy : nullptr);
}
/// Not callable: a std::string name fails to compile with a message that
/// names the fix (`name.c_str()`).
template <class Name, typename std::enable_if<internal::IsStringObject<Name>::value, int>::type = 0>
VarixPtr GetVarix(const ZxUnknown*, unsigned int, const Name&) {
    static_cast<void>(sizeof(internal::RejectName<Name>));
    return VarixPtr();
}
///@}

/// The properties of one key in name order, for
/// `for (CustomProperty* p : cprops::PropertiesOf(*container, key))`. Holds
/// its own iterator, so the rules of CustomPropertyIterator apply: the loop
/// may remove any property, the one it is at included; one removed ahead of
/// it is not visited. Must not outlive the container. Making the range
/// creates the key's set, as CreateIterator does.
class KeyProperties {
public:
    /// Input iterator over the properties; equal to end() once exhausted.
    class iterator {
    public:
        ///@{
        /// What the standard algorithms ask of an input iterator.
        using iterator_category = std::input_iterator_tag;
        using value_type = CustomProperty*;
        using difference_type = std::ptrdiff_t;
        using pointer = CustomProperty* const*;
        using reference = CustomProperty*;
        ///@}

        /// The property the loop is at.
        CustomProperty* operator*() const noexcept { return current_; }
        /// Moves on to the next name.
        iterator& operator++() {
            current_ = cursor_->Next();
            return *this;
        }
        /// Moves on; the copy returned still gives the property it was at.
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        ///@{
        /// Iterators at the same property (or both at the end) are equal.
        bool operator==(const iterator& other) const noexcept { return current_ == other.current_; }
        bool operator!=(const iterator& other) const noexcept { return current_ != other.current_; }
        ///@}

    private:
        friend class KeyProperties;
        iterator(CustomPropertyIterator* cursor, CustomProperty* current) noexcept
            : cursor_(cursor), current_(current) {}
        CustomPropertyIterator* cursor_;
        CustomProperty* current_;
    };

    /// Over the properties of `key` in `container`.
    KeyProperties(CustomPropertyContainer& container, unsigned int key)
        : cursor_(container.CreateIterator(key)) {}

    /// False when the iterator could not be made (no memory); the range is then empty.
    bool ok() const noexcept { return cursor_ != nullptr; }
    /// The number of properties the key holds now; 0 when not ok().
    unsigned int size() const { return cursor_ ? cursor_->GetCount() : 0; }
    ///@{
    /// Starts over at the first name. Not of a temporary range, whose
    /// iterator is deleted at the end of the statement.
    iterator begin() & {
        if (!cursor_) return end();
        cursor_->Reset();
        return iterator(cursor_.get(), cursor_->Next());
    }
    iterator begin() && = delete;  // the range dies with the statement: keep it first, or loop over it
    ///@}
    ///@{
    /// Past the last name.
    iterator end() & noexcept { return iterator(cursor_.get(), nullptr); }
    iterator end() && = delete;  // the range dies with the statement: keep it first, or loop over it
    ///@}

private:
    IteratorPtr cursor_;
};

/// The properties of `key` in `container`; see KeyProperties.
CUSTOMPROPERTIES_NODISCARD inline KeyProperties PropertiesOf(CustomPropertyContainer& container,
                                                             unsigned int key) {
    return KeyProperties(container, key);
}

}  // namespace cprops

#endif  // CUSTOMPROPERTIES_RAII_H
