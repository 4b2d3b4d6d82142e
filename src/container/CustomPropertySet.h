// SPDX-License-Identifier: MIT
// CustomPropertySet: the properties of one item key, indexed by name.
#ifndef CUSTOMPROPERTIES_SRC_CONTAINER_CUSTOMPROPERTYSET_H
#define CUSTOMPROPERTIES_SRC_CONTAINER_CUSTOMPROPERTYSET_H

#include <CustomProperty.h>
#include <QAlloc.h>

#include "support/Storage.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace cprops::internal {

/// A name as the index keeps it; ordered byte by byte as unsigned values.
using NameString = std::basic_string<char, std::char_traits<char>, FallocAllocator<char>>;

/// Orders index keys and lets callers look up by the bytes they hold, so a
/// lookup copies nothing.
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        // Most names differ in their first byte: that compare needs no call.
        if (!a.empty() && !b.empty() && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    }
};

using NameIndex = std::map<NameString, CustomProperty*, NameLess,
                           FallocAllocator<std::pair<const NameString, CustomProperty*>>>;

}  // namespace cprops::internal

class CustomPropertySetIterator;

/// One key's properties. Owns every property its index points to, and
/// destroys them in name order. Lives in its container's QUEUE.
class CustomPropertySet final : public Q_ELEM {
public:
    explicit CustomPropertySet(unsigned int itemKey) noexcept : key(itemKey) {}
    CustomPropertySet(const CustomPropertySet&) = delete;
    CustomPropertySet& operator=(const CustomPropertySet&) = delete;
    ~CustomPropertySet() override;

    /// The property stored under `name`, or null.
    CustomProperty* Find(std::string_view name) const noexcept {
        const auto it = index.find(name);
        return it == index.end() ? nullptr : it->second;
    }

    /// Destroys the property at `at` and erases its entry; an iterator
    /// standing on it moves to the entry after it.
    void Remove(cprops::internal::NameIndex::const_iterator at) noexcept {
        if (iterators) StepPast(at);
        delete at->second;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
        index.erase(at);
    }

    /// Destroys every property and empties the index; every iterator moves
    /// to the end.
    void DestroyAll() noexcept;

    static void operator delete(void* block) noexcept { cprops::internal::Release(block); }

    const unsigned int key;
    cprops::internal::NameIndex index;
    /// The live iterators over `index`, linked through themselves; null when none.
    CustomPropertySetIterator* iterators = nullptr;

private:
    void StepPast(cprops::internal::NameIndex::const_iterator at) const noexcept;
};

#endif  // CUSTOMPROPERTIES_SRC_CONTAINER_CUSTOMPROPERTYSET_H
