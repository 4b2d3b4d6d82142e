// SPDX-License-Identifier: MIT
// What a host loads into a store: items (keys), each with its named fields
// and their values, in the order the host meets them. Synthetic shapes
// (sequential or scattered keys, short or real field-name-length names) and
// the records of Debian's package indexes.
#ifndef CUSTOMPROPERTIES_BENCH_HOSTWORKLOAD_H
#define CUSTOMPROPERTIES_BENCH_HOSTWORKLOAD_H

#include "HostPlatform.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace cpbench {
namespace host {

/// Blocks straight from the system, for the workload's large arrays: they
/// leave no freed memory on the heap for a store's load to find, so that
/// the resident growth over a load is the store's own.
template <class T>
struct MapAllocator {
    using value_type = T;
    MapAllocator() noexcept = default;
    template <class U>
    MapAllocator(const MapAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t n) {
        void* p = MapBlock(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { UnmapBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const MapAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const MapAllocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using MappedVector = std::vector<T, MapAllocator<T>>;

enum class ValueKind : std::uint8_t { Int, Double, Text };

/// One property of one item.
struct Field {
    std::uint32_t name;  ///< index into HostData::names
    ValueKind kind;
    int number;          ///< for Int
    double real;         ///< for Double
    std::uint32_t text;  ///< for Text: offset of its NUL-terminated bytes in HostData::arena
};

/// Items in load order; the fields of item i are fields[first[i]] to fields[first[i + 1]).
struct HostData {
    std::string source;  ///< where the records came from
    MappedVector<std::uint32_t> keys;
    MappedVector<std::size_t> first;
    MappedVector<Field> fields;
    std::vector<std::string> names;
    MappedVector<char> arena;
    std::size_t texts = 0;  ///< fields of kind Text
    /// The kind of every field in the order a walk meets them: item by item, each item's fields in
    /// name order (bytes compared as unsigned values), as every store keeps them.
    MappedVector<ValueKind> walkKinds;

    const char* Name(const Field& f) const { return names[f.name].c_str(); }
    const char* Text(const Field& f) const { return arena.data() + f.text; }
    std::size_t Items() const { return keys.size(); }
};

/// How the items of a shape are made.
struct HostShape {
    enum class Source { Synthetic, Debian };
    std::string id;  ///< the benchmark's shape name
    Source source;
    bool scattered;            ///< keys are a multiplicative scramble of the item number, else 1, 2, 3, ...
    bool realNames;            ///< field names of a package record, else names of 4-7 bytes
    int items;                 ///< for Debian: at least this many (records are repeated to reach it)
    int names;                 ///< properties per item (synthetic shapes)
    std::string nameSet = {};  ///< where not empty, the names are this set of NameSets.h's
};

/// The headline shapes at `items` items of 10 properties, then the Debian shape.
std::vector<HostShape> HeadlineShapes(int items);
/// `items` items with sequential keys and 10 names of each name set of NameSets.h
/// that the headline shapes do not have (names.prefix, names.desc, names.first,
/// names.letter), otherwise as seq.short.
std::vector<HostShape> NameShapes(int items);
/// K keys x 8 short names with scattered keys, for each K of `keys`.
std::vector<HostShape> FillShapes(const std::vector<int>& keys);

/// The data of `shape`. Synthetic shape: value j of each item is an int, a double, a short text
/// (at most 7 bytes) or a 24-byte text, in turn. Debian: the records of /var/lib/apt/lists/*_Packages,
/// else of /var/lib/dpkg/status (Installed-Size read as an int, every other field text), repeated
/// until there are at least `shape.items` items; without either, synthetic records of 17 fields with
/// the field names and typical text lengths of a package record.
HostData MakeHostData(const HostShape& shape);

}  // namespace host
}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOSTWORKLOAD_H
