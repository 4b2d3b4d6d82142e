// SPDX-License-Identifier: MIT
/// \file
/// CustomPropertyContainer: the properties of a host's items, by item key.
#ifndef CUSTOMPROPERTIES_CUSTOMPROPERTYCONTAINER_H
#define CUSTOMPROPERTIES_CUSTOMPROPERTYCONTAINER_H

#include <CustomPropertiesExport.h>
#include <CustomProperty.h>
#include <CustomPropertyIterator.h>
#include <QAlloc.h>
#include <Varix.h>
#include <ZxUnknown.h>

#include <type_traits>

/// The library's own classes, declared here only as far as the public
/// classes name them; hosts use none of them.
namespace cprops {
namespace internal {
class KeyIndex;
}  // namespace internal
}  // namespace cprops

/// Holds, for each 32-bit item key in use, a set of properties with unique
/// names. Names are NUL-terminated byte strings, compared byte by byte as
/// unsigned values (a prefix sorts first, no case folding); the container
/// copies them and keeps no pointer to the caller's name or value.
///
/// A key has no set until the first AddProperty or CreateIterator for it,
/// then keeps its (possibly empty) set until the container is destroyed.
///
/// Cost: an operation finds its key's set in constant time on average,
/// however many keys are in use (a hash index by key, at most 32 bytes per
/// key on 64-bit targets and 16 on 32-bit ones), then its name in time
/// logarithmic in the key's number of properties. Lookups and numeric reads
/// and writes never allocate; a key's first AddProperty or CreateIterator
/// makes its set and, now and then, a larger index (amortised constant
/// time). Should that index's memory be refused, every call still gives the
/// same result, finding sets in time linear in the number of keys until a
/// later new key lets the index be built again.
///
/// Made only by Create; the host deletes it, which destroys every property
/// it holds. No operation throws: failures are reported as false or null and
/// leave the container as it was, except that a set an AddProperty or
/// CreateIterator created stays. A null name gives false or null and changes
/// nothing. One container, with its properties and iterators, must not be
/// used from two threads at once; separate containers are independent.
class CustomPropertyContainer : public ZxUnknown {
public:
    /// A new, empty container owned by the caller, or null without memory.
    CUSTOMPROPERTIES_NODISCARD static CUSTOMPROPERTIES_API CustomPropertyContainer* Create();

    /// Destroys every set, property and value, then releases the storage.
    ~CustomPropertyContainer() override;

    ///@{
    /// Each adds a property `name` under `key` holding `value` and returns
    /// true. Returns false when `name` is null or already taken under `key`
    /// (the stored property stays as it was), or when memory runs out; a
    /// result the caller must look at.
    CUSTOMPROPERTIES_NODISCARD virtual bool AddProperty(unsigned int key, const char* name, int value);
    CUSTOMPROPERTIES_NODISCARD virtual bool AddProperty(unsigned int key, const char* name, short value);
    CUSTOMPROPERTIES_NODISCARD virtual bool AddProperty(unsigned int key, const char* name, long value);
    CUSTOMPROPERTIES_NODISCARD virtual bool AddProperty(unsigned int key, const char* name, double value);
    /// Copies `value`; false for a null `value`.
    CUSTOMPROPERTIES_NODISCARD virtual bool AddProperty(unsigned int key, const char* name,
                                                        const char* value);
    CUSTOMPROPERTIES_NODISCARD virtual bool AddProperty(unsigned int key, const char* name, bool value);
    /// Copies `value`, which stays the caller's; false for a null `value`.
    CUSTOMPROPERTIES_NODISCARD virtual bool AddProperty(unsigned int key, const char* name,
                                                        const Varix* value);
    /// Not callable: a value of a type no overload takes (unsigned int and
    /// unsigned long, long long, long double, nullptr, pointers other than
    /// text and variants, std::string) fails to compile with a message that
    /// names the fix.
    template <class T, typename std::enable_if<cprops::internal::IsUntakenValue<T>::value, int>::type = 0>
    bool AddProperty(unsigned int, const char*, T) {
        static_cast<void>(sizeof(cprops::internal::RejectValue<T>));
        return false;
    }
    /// Not callable: a std::string name fails to compile with a message that
    /// names the fix (`name.c_str()`).
    template <class Name, class T,
              typename std::enable_if<cprops::internal::IsStringObject<Name>::value, int>::type = 0>
    bool AddProperty(unsigned int, const Name&, const T&) {
        static_cast<void>(sizeof(cprops::internal::RejectName<Name>));
        return false;
    }
    ///@}

    /// Destroys the property `name` of `key`. True when it was removed, and
    /// also when `key` has no set at all; false when the key's set has no
    /// such name, or `name` is null. Pointers to the property become invalid;
    /// an iterator whose next property it was moves to the one after it.
    virtual bool RemoveProperty(unsigned int key, const char* name);
    /// Not callable: a std::string name fails to compile with a message that
    /// names the fix (`name.c_str()`).
    template <class Name,
              typename std::enable_if<cprops::internal::IsStringObject<Name>::value, int>::type = 0>
    bool RemoveProperty(unsigned int, const Name&) {
        static_cast<void>(sizeof(cprops::internal::RejectName<Name>));
        return false;
    }

    /// Destroys every property of `key`; the key's set stays, empty.
    /// Always true. Pointers to those properties become invalid; every
    /// iterator of the key is at the end.
    virtual bool RemoveAllProperties(unsigned int key);

    /// The property `name` of `key`, owned by the container, or null. Never
    /// creates a set or allocates.
    CUSTOMPROPERTIES_NODISCARD virtual CustomProperty* GetProperty(unsigned int key, const char* name);
    /// Not callable: a std::string name fails to compile with a message that
    /// names the fix (`name.c_str()`).
    template <class Name,
              typename std::enable_if<cprops::internal::IsStringObject<Name>::value, int>::type = 0>
    CustomProperty* GetProperty(unsigned int, const Name&) {
        static_cast<void>(sizeof(cprops::internal::RejectName<Name>));
        return nullptr;
    }

    /// A new iterator over the properties of `key`, owned by the caller, or
    /// null without memory. Creates the key's set when it has none; that set
    /// stays even when the iterator cannot be made.
    CUSTOMPROPERTIES_NODISCARD virtual CustomPropertyIterator* CreateIterator(unsigned int key);

    ///@{
    /// Not copyable: Create makes each container.
    CustomPropertyContainer(const CustomPropertyContainer&) = delete;
    CustomPropertyContainer& operator=(const CustomPropertyContainer&) = delete;
    ///@}

    /// Storage of containers comes from falloc_ and returns through ffree.
    static void operator delete(void* block) { ffree(&block); }

private:
    CustomPropertyContainer();

    QUEUE sets_;                                   // one CustomPropertySet per item key in use; owns them
    cprops::internal::KeyIndex* index_ = nullptr;  // finds them by key; null while its storage is refused
};

#endif  // CUSTOMPROPERTIES_CUSTOMPROPERTYCONTAINER_H
