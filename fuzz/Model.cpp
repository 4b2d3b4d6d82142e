// SPDX-License-Identifier: MIT
// The plain model of containers, sets and properties the component is compared with.
#include "Model.h"

#include <utility>

namespace fuzz {

// The order must match the component's, since walks are compared in it. Equal strings give false,
// as std::map requires.
bool ByteOrder::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Where plain char is signed, byte 0x80 would be negative and sort before "a"; as unsigned
        // it comes after.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The fixed keys are searched first, so a bulk key equal to one of them shares its model. Any
// other unknown key gets an empty entry on first use.
KeyModel& ContainerModel::Of(unsigned int itemKey) {
    for (int i = 0; i < kKeyCount; ++i)
        if (kKeys[i] == itemKey) return keys[i];
    return many[itemKey];
}

PropertyModel* Model::Find(int slot, int key, const char* name) {
    auto& props = Key(slot, key).properties;
    const auto at = props.find(name);
    return at == props.end() ? nullptr : &at->second;
}

void Model::Created(int slot, CustomPropertyContainer* object) {
    ContainerModel& m = containers_[slot];
    m.object = object;
    // Destroyed leaves this number alone, so a container's iterators still match it at that
    // moment.
    ++m.generation;
}

void Model::Destroyed(int slot) {
    ContainerModel& m = containers_[slot];
    m.object = nullptr;
    for (KeyModel& k : m.keys) {
        k.hasSet = false;
        k.properties.clear();
    }
    m.many.clear();
    for (IteratorModel& it : iterators_) {
        if (it.object && it.slot == slot && it.generation == m.generation) it.orphan = true;
    }
}

void Model::Added(KeyModel& k, const char* name, VarixPtr shadow) {
    k.hasSet = true;
    // The entry is new, so its object and name stay null until a lookup fills them.
    k.properties[name].shadow = std::move(shadow);
}

void Model::Removed(int slot, int key, const std::string& name) {
    auto& props = Key(slot, key).properties;
    const auto at = props.find(name);
    if (at == props.end()) return;
    const auto after = props.erase(at);
    for (IteratorModel& it : iterators_) {
        if (!it.object || it.orphan || it.slot != slot || it.key != key) continue;
        // With names a, b and c and an iterator on b, removing b moves it to c; removing c then
        // puts it at the end.
        if (it.position && *it.position == name)
            it.position = after == props.end() ? std::nullopt : std::optional<std::string>(after->first);
    }
}

void Model::RemovedAll(int slot, int key) {
    // Only the properties go; hasSet stays true.
    Key(slot, key).properties.clear();
    for (IteratorModel& it : iterators_) {
        if (!it.object || it.orphan || it.slot != slot || it.key != key) continue;
        it.position = std::nullopt;
    }
}

std::optional<std::string> Model::First(const IteratorModel& it) const {
    const auto& props = containers_[it.slot].keys[it.key].properties;
    if (props.empty()) return std::nullopt;
    return props.begin()->first;
}

void Model::IteratorCreated(int index, CustomPropertyIterator* object, int slot, int key) {
    IteratorModel& it = iterators_[index];
    it = IteratorModel();
    it.object = object;
    it.slot = slot;
    it.generation = containers_[slot].generation;
    it.key = key;
    // Comes last, because First reads the slot and key set above.
    it.position = First(it);
}

void Model::Advanced(int index) {
    IteratorModel& it = iterators_[index];
    const auto& props = containers_[it.slot].keys[it.key].properties;
    // Searches for the next name at the time of the call: standing on a with c next, an added b is
    // not skipped.
    const auto after = props.upper_bound(*it.position);
    // Saved before the position is overwritten.
    it.lastReturned = it.position;
    it.position = after == props.end() ? std::nullopt : std::optional<std::string>(after->first);
}

void Model::Rewound(int index) {
    IteratorModel& it = iterators_[index];
    it.position = First(it);
}

std::size_t Model::Count(const IteratorModel& it) const {
    // Counts the whole key, so two calls of Next on three properties still leave 3.
    return containers_[it.slot].keys[it.key].properties.size();
}

}  // namespace fuzz
