// What a host loads into a store: items (keys), each with its named fields
// and their values, in the order the host meets them. Synthetic shapes
// (sequential or scattered keys, short or real field-name-length names) and
// the records of Debian's package indexes.
#ifndef CUSTOMPROPERTIES_BENCH_HOSTWORKLOAD_H
#define CUSTOMPROPERTIES_BENCH_HOSTWORKLOAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cpbench {
namespace host {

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
    std::vector<std::uint32_t> keys;
    std::vector<std::size_t> first;
    std::vector<Field> fields;
    std::vector<std::string> names;
    std::string arena;
    std::size_t texts = 0;  ///< fields of kind Text

    const char* Name(const Field& f) const { return names[f.name].c_str(); }
    const char* Text(const Field& f) const { return arena.data() + f.text; }
    std::size_t Items() const { return keys.size(); }
};

/// How the items of a shape are made.
struct HostShape {
    enum class Source { Synthetic, Debian };
    std::string id;  ///< the benchmark's shape name
    Source source;
    bool scattered;  ///< keys are a multiplicative scramble of the item number, else 1, 2, 3, ...
    bool realNames;  ///< field names of a package record, else names of 4-7 bytes
    int items;       ///< for Debian: at least this many (records are repeated to reach it)
    int names;       ///< properties per item (synthetic shapes)
};

/// The headline shapes at `items` items of 10 properties, then the Debian shape.
std::vector<HostShape> HeadlineShapes(int items);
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
