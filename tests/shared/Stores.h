// SPDX-License-Identifier: MIT
// The stores the malloc tests and bench/ build: the component's, and what a
// host writes without it, std containers on malloc
// (unordered_map<uint32_t, map<string, string>>), filled with the same
// properties: `keys` keys from `firstKey` on, each with names "n0", "n1", ...,
// a short text every `textEvery`-th property (one of `textBytes` bytes when
// that is given) and a number otherwise.
#ifndef CUSTOMPROPERTIES_TESTS_SHARED_STORES_H
#define CUSTOMPROPERTIES_TESTS_SHARED_STORES_H

#include <CustomProperties.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace malloc_tests {

struct Shape {
    unsigned keys;
    unsigned names;         // per key
    unsigned textEvery;     // 0: no texts
    std::size_t textBytes;  // 0: short texts ("t<key>.<name>")
    unsigned firstKey;
};

struct Name {
    char text[16];
    explicit Name(unsigned index) { std::snprintf(text, sizeof text, "n%u", index); }
};

inline bool IsText(const Shape& shape, unsigned key, unsigned name) {
    return shape.textEvery != 0 && (key * shape.names + name) % shape.textEvery == 0;
}

inline int NumberOf(unsigned key, unsigned name) { return static_cast<int>(key * 31u + name); }

inline std::string TextOf(const Shape& shape, unsigned key, unsigned name) {
    char head[32];
    std::snprintf(head, sizeof head, "t%u.%u", key, name);
    std::string text = head;
    if (text.size() < shape.textBytes) text.resize(shape.textBytes, 'x');
    return text;
}

/// Adds the shape's properties; false as soon as one is refused.
inline bool Fill(CustomPropertyContainer& store, const Shape& shape) {
    for (unsigned key = shape.firstKey; key < shape.firstKey + shape.keys; ++key) {
        for (unsigned name = 0; name < shape.names; ++name) {
            const bool added = IsText(shape, key, name)
                                   ? store.AddProperty(key, Name(name).text, TextOf(shape, key, name).c_str())
                                   : store.AddProperty(key, Name(name).text, NumberOf(key, name));
            if (!added) return false;
        }
    }
    return true;
}

/// Whether property `name` of `key` holds the shape's value; reads a text
/// into a block of the allocation library and releases it.
inline bool Holds(CustomPropertyContainer& store, const Shape& shape, unsigned key, unsigned name) {
    CustomProperty* property = store.GetProperty(key, Name(name).text);
    if (!property) return false;
    if (!IsText(shape, key, name)) {
        int number = 0;
        return property->GetValue(&number) && number == NumberOf(key, name);
    }
    char* text = nullptr;
    if (!property->GetValue(&text)) return false;
    const bool same = TextOf(shape, key, name) == text;
    void* block = text;
    ffree(&block);
    return same;
}

/// Whether every property of the shape is there, with its value.
inline bool Check(CustomPropertyContainer& store, const Shape& shape) {
    for (unsigned key = shape.firstKey; key < shape.firstKey + shape.keys; ++key) {
        for (unsigned name = 0; name < shape.names; ++name) {
            if (!Holds(store, shape, key, name)) return false;
        }
    }
    return true;
}

using StdStore = std::unordered_map<std::uint32_t, std::map<std::string, std::string>>;

/// The value a StdStore holds for property `name` of `key`: its text, or its
/// number written out.
inline std::string StdValueOf(const Shape& shape, unsigned key, unsigned name) {
    return IsText(shape, key, name) ? TextOf(shape, key, name) : std::to_string(NumberOf(key, name));
}

/// Adds the shape's properties; always true.
inline bool Fill(StdStore& store, const Shape& shape) {
    for (unsigned key = shape.firstKey; key < shape.firstKey + shape.keys; ++key) {
        auto& names = store[key];
        for (unsigned name = 0; name < shape.names; ++name) {
            names.emplace(Name(name).text, StdValueOf(shape, key, name));
        }
    }
    return true;
}

inline bool Check(const StdStore& store, const Shape& shape) {
    for (unsigned key = shape.firstKey; key < shape.firstKey + shape.keys; ++key) {
        const auto names = store.find(key);
        if (names == store.end()) return false;
        for (unsigned name = 0; name < shape.names; ++name) {
            const auto value = names->second.find(Name(name).text);
            if (value == names->second.end() || value->second != StdValueOf(shape, key, name)) return false;
        }
    }
    return true;
}

/// A new empty store of either kind, owned by the caller; null without memory.
template <class Store>
Store* New();
template <>
inline CustomPropertyContainer* New<CustomPropertyContainer>() {
    return CustomPropertyContainer::Create();
}
template <>
inline StdStore* New<StdStore>() {
    return new StdStore;
}

}  // namespace malloc_tests

#endif  // CUSTOMPROPERTIES_TESTS_SHARED_STORES_H
