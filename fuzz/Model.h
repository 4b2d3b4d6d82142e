// SPDX-License-Identifier: MIT
// The plain model the component is compared with: per container and item key
// whether a set exists, its properties in name order with the value each must
// hold, the identity of every object the component handed out, and per live
// iterator where it stands. The model says what must be; the driver asks the
// component and compares.
#ifndef CUSTOMPROPERTIES_FUZZ_MODEL_H
#define CUSTOMPROPERTIES_FUZZ_MODEL_H

#include <map>
#include <optional>
#include <string>

#include "Decoder.h"
#include "Values.h"

namespace fuzz {

/// Order of names: bytes as unsigned values, a proper prefix first.
struct ByteOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct PropertyModel {
    VarixPtr shadow;                   ///< holds what the property's value must hold
    CustomProperty* object = nullptr;  ///< the component's object, once seen
    const char* name = nullptr;        ///< its GetName pointer, once seen
};

struct KeyModel {
    bool hasSet = false;
    std::map<std::string, PropertyModel, ByteOrder> properties;
};

struct ContainerModel {
    CustomPropertyContainer* object = nullptr;  ///< null: the slot holds none
    unsigned generation = 0;                    ///< containers the slot has held
    KeyModel keys[kKeyCount];
    std::map<unsigned int, KeyModel> many;  ///< keys AddMany used beside kKeys

    /// The model of any item key.
    KeyModel& Of(unsigned int itemKey);
};

struct IteratorModel {
    CustomPropertyIterator* object = nullptr;  ///< null: the slot holds none
    int slot = 0;
    unsigned generation = 0;
    int key = 0;
    bool orphan = false;                  ///< its container is gone: Next gives null, GetCount 0
    std::optional<std::string> position;  ///< the name Next returns next; nullopt at the end
    std::optional<std::string> lastReturned;
};

class Model {
public:
    ContainerModel& Container(int slot) { return containers_[slot]; }
    IteratorModel& Iterator(int index) { return iterators_[index]; }
    KeyModel& Key(int slot, int key) { return containers_[slot].keys[key]; }

    /// The property `name` under one of kKeys, or null.
    PropertyModel* Find(int slot, int key, const char* name);

    /// A new container in the slot (which holds none).
    void Created(int slot, CustomPropertyContainer* object);
    /// The slot's container is gone, and with it every set; its iterators are orphans.
    void Destroyed(int slot);

    /// `name` was added under `k` with the value `shadow` holds.
    static void Added(KeyModel& k, const char* name, VarixPtr shadow);
    /// `name` is gone from one of kKeys (if it was there); an iterator standing on it moves to the next name.
    void Removed(int slot, int key, const std::string& name);
    /// Every property of one of kKeys is gone; its iterators are at the end.
    void RemovedAll(int slot, int key);

    /// A new iterator in slot `index` (which holds none), at the first name.
    void IteratorCreated(int index, CustomPropertyIterator* object, int slot, int key);
    /// Next returned the property at the position; the position moves on.
    void Advanced(int index);
    /// Reset: at the first name.
    void Rewound(int index);
    /// The iterator in slot `index` is gone.
    void IteratorDestroyed(int index) { iterators_[index] = IteratorModel(); }
    /// Properties an iterator counts.
    std::size_t Count(const IteratorModel& it) const;

private:
    std::optional<std::string> First(const IteratorModel& it) const;

    ContainerModel containers_[kContainerSlots];
    IteratorModel iterators_[kIteratorSlots];
};

}  // namespace fuzz

#endif  // CUSTOMPROPERTIES_FUZZ_MODEL_H
