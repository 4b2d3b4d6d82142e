// SPDX-License-Identifier: MIT
/// \file
/// CustomPropertyIterator: a cursor over one item key's properties.
#ifndef CUSTOMPROPERTIES_CUSTOMPROPERTYITERATOR_H
#define CUSTOMPROPERTIES_CUSTOMPROPERTYITERATOR_H

#include <QAlloc.h>

class CustomProperty;

/// A live cursor over one key's properties in name order, made by
/// CustomPropertyContainer::CreateIterator and owned by the caller, who
/// deletes it. Its position is the name Next returns next. Changes to the
/// key's properties show through: a property added after the position is
/// returned later; one added before it is not, also one whose name falls
/// between the name Next returned last and the position. Any property may
/// be removed at any time, and Next never returns a removed one: removing
/// the one at the position moves the position to the name after it, and
/// RemoveAllProperties of the key moves it to the end. Once the container
/// is destroyed, Next returns null and GetCount 0; the iterator is still
/// the caller's to delete. No operation allocates, fails or throws.
class CustomPropertyIterator {
public:
    ///@{
    /// Not copyable: CreateIterator makes each iterator.
    CustomPropertyIterator(const CustomPropertyIterator&) = delete;
    CustomPropertyIterator& operator=(const CustomPropertyIterator&) = delete;
    ///@}
    /// `delete iterator` destroys it and returns its storage to ffree; also
    /// after its container was destroyed.
    virtual ~CustomPropertyIterator() = default;

    /// The number of properties the key holds now, whatever the position.
    virtual unsigned int GetCount() = 0;
    /// The property at the position, which then moves to the next name; null
    /// at the end. The property stays owned by its container.
    virtual CustomProperty* Next() = 0;
    /// Moves the position to the first property in name order.
    virtual void Reset() = 0;

    /// Storage of iterators comes from falloc_ and returns through ffree.
    static void operator delete(void* block) { ffree(&block); }

protected:
    /// For the library's own iterator class only.
    CustomPropertyIterator() = default;
};

#endif  // CUSTOMPROPERTIES_CUSTOMPROPERTYITERATOR_H
