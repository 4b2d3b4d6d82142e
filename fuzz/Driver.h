// SPDX-License-Identifier: MIT
// The driver: applies each decoded operation to the component and to the
// model, and compares what the component did with what the model says it
// must; after every step it also compares the whole state. The first
// difference is reported (Harness.h) and aborts.
//
// Allocation failure is injected with QAllocFailRequest: a FailAt operation
// makes a later falloc_ request fail, counted across the following
// operations. The failure is armed only while a component call runs, so the
// fuzzer's own values and checks never meet it, and the request counter
// tells whether it fired inside that call. A call that met a failure must
// give either its documented failure with the state unchanged, or success.
#ifndef CUSTOMPROPERTIES_FUZZ_DRIVER_H
#define CUSTOMPROPERTIES_FUZZ_DRIVER_H

#include "Decoder.h"
#include "Model.h"

namespace fuzz {

class Driver {
public:
    Driver();
    /// Runs the input's operations, then destroys what is left and checks that
    /// every block went back.
    void Run(Input& in);

private:
    // An owner that answers the container identifier with its slot's container.
    class SlotOwner final : public ZxUnknown {
    public:
        void* GetInterface(const GUID* iid) const override {
            return *iid == IID_CustomPropertyContainer ? container : nullptr;
        }
        CustomPropertyContainer* container = nullptr;
    };
    // An owner with no container: keeps the default answer, null.
    class NoContainerOwner final : public ZxUnknown {};

    void Apply(const Operation& o);

    // Containers and properties (Driver.cpp).
    void CreateContainer(int slot);
    void DestroyContainer(int slot);
    void Add(int slot, int key, const char* name, const Value& v);
    void AddOne(ContainerModel& m, unsigned itemKey, KeyModel& k, const char* name, const Value& v);
    void AddMany(int slot, unsigned count, unsigned base, unsigned stride, const char* name, const Value& v);
    void AddNullName(int slot, int key, const Value& v);
    void Remove(int slot, int key, const char* name);
    void RemoveAll(int slot, int key);
    void Lookup(int slot, int key, int name);
    void ExportedLookup(int owner, int key, int name);
    /// The owner an owner field selects, and the slot of the container it reaches (-1: none).
    const ZxUnknown* OwnerOf(int owner, int& slot);
    /// Checks the component's answer to a lookup against the model's property (null: none).
    static void CheckLookup(CustomProperty* got, PropertyModel* want, const char* name);

    // Writes and reads of values (ValueChecks.cpp).
    void SetThroughProperty(int slot, int key, int name, const Value& v);
    void ExportedSet(int owner, int key, int name, const Value& v);
    void GetThroughProperty(int slot, int key, int name, int type, bool nullOut);
    void ExportedGet(int owner, int key, int name, int type, bool nullOut);

    // Iterators (Driver.cpp).
    void CreateIterator(int slot, int key, int index);
    void Next(int index);
    void Reset(int index);
    void Count(int index);
    void DestroyIterator(int index);
    void RemoveLastReturned(int index);
    void RemoveAtPosition(int index);

    // Whole-state checks (Driver.cpp).
    void CheckAll();
    void CheckContainer(int slot);
    /// Whether `itemKey` has a set, and what its names find, as the model says.
    void CheckKey(ContainerModel& m, unsigned itemKey);
    void Teardown();

    Model model_;
    SlotOwner owners_[kContainerSlots];
    NoContainerOwner noContainer_;
    long liveAtStart_;
};

}  // namespace fuzz

#endif  // CUSTOMPROPERTIES_FUZZ_DRIVER_H
