// SPDX-License-Identifier: MIT
// CustomPropertySet: the properties of one item key, indexed by name.
#ifndef CUSTOMPROPERTIES_SRC_CONTAINER_CUSTOMPROPERTYSET_H
#define CUSTOMPROPERTIES_SRC_CONTAINER_CUSTOMPROPERTYSET_H

#include <CustomProperty.h>
#include <QAlloc.h>

#include "support/Storage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace cprops::internal {

/// A name as the index keeps it; ordered byte by byte as unsigned values.
using NameString = std::basic_string<char, std::char_traits<char>, FallocAllocator<char>>;

/// The sizeof(Word) bytes at `bytes` (any alignment) as a big-endian number.
template <class Word>
inline std::uint64_t BigEndian(const char* bytes) noexcept {
    Word w = 0;
    std::memcpy(&w, bytes, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return w;
#else
    if constexpr (sizeof w == 8) {
        return __builtin_bswap64(w);
    } else if constexpr (sizeof w == 4) {
        return __builtin_bswap32(w);
    } else {
        return __builtin_bswap16(w);
    }
#endif
}

/// The first min(8, size) bytes of `bytes` as one big-endian word, the bytes
/// a name lacks taken as 0. As a name holds no NUL, two names' words order as
/// their first 8 bytes do, byte by byte as unsigned values, a proper prefix
/// first; equal words mean names equal in their first 8 bytes, or, where one
/// is shorter than 8, equal names. No byte beyond the name is read.
inline std::uint64_t NameHead(const char* bytes, std::size_t size) noexcept {
    if (size >= 8) return BigEndian<std::uint64_t>(bytes);
    // Two loads that may overlap: where they do, they hold the same bytes in the same places.
    if (size >= 4)
        return BigEndian<std::uint32_t>(bytes) << 32 | BigEndian<std::uint32_t>(bytes + size - 4)
                                                           << (64 - 8 * size);
    if (size >= 2)
        return BigEndian<std::uint16_t>(bytes) << 48 |
               std::uint64_t{static_cast<unsigned char>(bytes[size - 1])} << (64 - 8 * size);
    return size == 1 ? std::uint64_t{static_cast<unsigned char>(bytes[0])} << 56 : 0;
}

/// Bytes 8 to 15 of a name of more than 8 bytes as one big-endian word, the
/// bytes it lacks taken as 0, as NameHead gives its first 8: one load, that
/// of the name's last 8 bytes where it is shorter than 16.
inline std::uint64_t NameNext(const char* bytes, std::size_t size) noexcept {
    const std::size_t end = size < 16 ? size : 16;
    return BigEndian<std::uint64_t>(bytes + end - 8) << (8 * (16 - end));
}

/// Whether name `a` sorts before name `b`, given their heads (NameHead):
/// byte by byte as unsigned values, a proper prefix first, the order of
/// std::string_view. Bytes 8 to 15 are compared as a second word; only names
/// that share their first 16 bytes compare the rest with memcmp.
inline bool NameBefore(std::string_view a, std::uint64_t headA, std::string_view b,
                       std::uint64_t headB) noexcept {
    if (headA != headB) return headA < headB;
    if (a.size() <= 8 || b.size() <= 8) return a.size() < b.size();
    const std::uint64_t nextA = NameNext(a.data(), a.size());
    const std::uint64_t nextB = NameNext(b.data(), b.size());
    if (nextA != nextB) return nextA < nextB;
    if (a.size() <= 16 || b.size() <= 16) return a.size() < b.size();
    // Not substr: its check for a start past the end, which cannot fail here,
    // would throw, and the MSVC-ABI builds have no exception of that kind.
    return std::string_view(a.data() + 16, a.size() - 16) < std::string_view(b.data() + 16, b.size() - 16);
}

/// A name to look up, with its head computed once for the whole walk down
/// an index rather than at every node. `name` must outlive the key.
struct NameKey {
    explicit NameKey(std::string_view name) noexcept
        : bytes(name), head(NameHead(name.data(), name.size())) {}
    std::string_view bytes;
    std::uint64_t head;
};

/// Orders index keys as NameBefore does, and lets callers look up by the
/// bytes they hold (a string_view, or a NameKey), so a lookup copies nothing.
/// Names that differ in their first byte are told apart by that byte alone.
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        if (!a.empty() && !b.empty() && a[0] != b[0])
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return NameBefore(a, NameHead(a.data(), a.size()), b, NameHead(b.data(), b.size()));
    }
    // A NameString's bytes end with a NUL, so its first byte can be read when
    // it is empty (0, which no name's first byte is); a key's head holds its
    // first byte, 0 for an empty key.
    bool operator()(const NameString& a, const NameKey& b) const noexcept {
        const std::uint64_t first = static_cast<unsigned char>(a[0]);
        if (first != b.head >> 56) return first < b.head >> 56;
        return NameBefore(a, NameHead(a.data(), a.size()), b.bytes, b.head);
    }
    bool operator()(const NameKey& a, const NameString& b) const noexcept {
        const std::uint64_t first = static_cast<unsigned char>(b[0]);
        if (first != a.head >> 56) return a.head >> 56 < first;
        return NameBefore(a.bytes, a.head, b, NameHead(b.data(), b.size()));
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
        const auto it = index.find(cprops::internal::NameKey(name));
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
