// SPDX-License-Identifier: MIT
// What a container holds under given keys and names, read without changing
// it, so that a test can show an operation left the contents as they were.
#ifndef CUSTOMPROPERTIES_TESTS_SUPPORT_CONTAINERSNAPSHOT_H
#define CUSTOMPROPERTIES_TESTS_SUPPORT_CONTAINERSNAPSHOT_H

#include <CustomProperties.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace cptest {

/// A name no test ever adds; RemoveProperty with it changes nothing.
constexpr const char* kNeverUsedName = "\x01never used\x01";

/// Whether `key` has a set in `c`. RemoveProperty of a name that is never
/// added returns true only when the key has no set, and changes nothing.
inline bool HasSet(CustomPropertyContainer* c, unsigned int key) {
    return !c->RemoveProperty(key, kNeverUsedName);
}

/// The value of `p` as text (GetValue(char**)), or "<no text>".
inline std::string TextOf(CustomProperty* p) {
    char* text = nullptr;
    if (!p->GetValue(&text)) return "<no text>";
    std::string s(text);
    ffree(reinterpret_cast<void**>(&text));
    return s;
}

/// One name under one key: the property GetProperty finds and its text.
struct SnapshotEntry {
    unsigned int key;
    std::string name;
    const CustomProperty* property;  // null when GetProperty finds none
    std::string text;

    bool operator==(const SnapshotEntry& o) const {
        return key == o.key && name == o.name && property == o.property && text == o.text;
    }
};

/// Per key whether it has a set, and per (key, name) what GetProperty finds.
struct ContainerSnapshot {
    std::map<unsigned int, bool> sets;
    std::vector<SnapshotEntry> entries;

    bool operator==(const ContainerSnapshot& o) const { return sets == o.sets && entries == o.entries; }
    bool operator!=(const ContainerSnapshot& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& os, const ContainerSnapshot& s) {
    for (const auto& set : s.sets) os << "key " << set.first << (set.second ? ": set\n" : ": no set\n");
    for (const auto& e : s.entries) {
        os << "  " << e.key << "/\"" << e.name << "\": ";
        if (e.property) {
            os << e.property << " \"" << e.text << "\"\n";
        } else {
            os << "none\n";
        }
    }
    return os;
}

/// Reads `c` for every key in `keys` and every name in `names`. Allocates
/// only for the texts it reads, and releases them.
inline ContainerSnapshot TakeSnapshot(CustomPropertyContainer* c, const std::vector<unsigned int>& keys,
                                      const std::vector<std::string>& names) {
    ContainerSnapshot s;
    for (unsigned int key : keys) {
        s.sets[key] = HasSet(c, key);
        for (const std::string& name : names) {
            CustomProperty* p = c->GetProperty(key, name.c_str());
            s.entries.push_back({key, name, p, p ? TextOf(p) : std::string()});
        }
    }
    return s;
}

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_SUPPORT_CONTAINERSNAPSHOT_H
