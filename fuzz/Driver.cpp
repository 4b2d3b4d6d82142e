// SPDX-License-Identifier: MIT
// The driver's steps: each operation on the component and on the model, compared.
#include "Driver.h"

#include <QAllocTesting.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Harness.h"

namespace fuzz {

namespace {

// CP_FUZZ_TRACE=1 in the environment prints every step, to follow a crash input.
const bool g_trace = std::getenv("CP_FUZZ_TRACE") != nullptr;

// Never added: RemoveProperty of it tells whether a key has a set (true
// exactly when it has none) without changing anything.
const char* const kProbe = "\x01probe";

// The limit is tested once per bulk add, not per key, so a container holding 4095 such keys still
// takes the whole next batch.
constexpr std::size_t kMaxManyKeys = 4096;  // per container, so that checks stay quick
constexpr int kManyChecked = 16;            // bulk keys checked after each step

}  // namespace

// The live block count taken here is the baseline Teardown compares with, so blocks that were
// already live are not reported as leaks.
Driver::Driver() : liveAtStart_(QAllocLiveBlocks()) {}

// g_step is not set here, so the step limit counts from whatever value it holds on entry. Input
// left over when the limit is reached goes unread, and teardown runs either way.
void Driver::Run(Input& in) {
    while (!in.Empty() && g_step < kMaxSteps) {
        g_failedInStep = false;
        {
            // The operation is destroyed at the end of this block, so its value is gone before the
            // whole state is checked.
            const Operation o = in.Next();
            // Set before Apply and kept through CheckAll, so a mismatch found by either one is
            // reported under this operation's name.
            g_op = NameOf(o.op);
            Apply(o);
        }
        if (g_trace)
            std::fprintf(stderr, "step %d: %s%s\n", g_step, g_op,
                         g_failedInStep ? " (a request failed)" : "");
        // Runs before the step number moves on: a mismatch here belongs to the step just applied,
        // and CheckContainer picks its sample of bulk keys by the same number.
        CheckAll();
        ++g_step;
    }
    g_op = "teardown";
    Teardown();
}

void Driver::Apply(const Operation& o) {
    switch (o.op) {
        case Op::kCreateContainer:
            return CreateContainer(o.slot);
        case Op::kDestroyContainer:
            return DestroyContainer(o.slot);
        case Op::kAdd:
            return Add(o.slot, o.key, kNames[o.name], o.value);
        case Op::kAddNullName:
            return AddNullName(o.slot, o.key, o.value);
        case Op::kRemove:
            return Remove(o.slot, o.key, kNames[o.name]);
        case Op::kRemoveAll:
            return RemoveAll(o.slot, o.key);
        case Op::kLookup:
            return Lookup(o.slot, o.key, o.name);
        case Op::kSetValue:
            return SetThroughProperty(o.slot, o.key, o.name, o.value);
        case Op::kGetValue:
            return GetThroughProperty(o.slot, o.key, o.name, o.type, o.nullOut);
        case Op::kExportedLookup:
            return ExportedLookup(o.owner, o.key, o.name);
        case Op::kExportedSet:
            return ExportedSet(o.owner, o.key, o.name, o.value);
        case Op::kExportedGet:
            return ExportedGet(o.owner, o.key, o.name, o.type, o.nullOut);
        case Op::kCreateIterator:
            return CreateIterator(o.slot, o.key, o.iterator);
        case Op::kNext:
            return Next(o.iterator);
        case Op::kReset:
            return Reset(o.iterator);
        case Op::kCount:
            return Count(o.iterator);
        case Op::kDestroyIterator:
            return DestroyIterator(o.iterator);
        case Op::kRemoveReturned:
            return RemoveLastReturned(o.iterator);
        case Op::kRemoveAtPosition:
            return RemoveAtPosition(o.iterator);
        case Op::kAddMany:
            return AddMany(o.slot, o.count, o.base, o.stride, kNames[o.name], o.value);
        // Calls nothing in the component. It replaces any failure still pending, and the count
        // then runs across later armed calls: with failAt 2, a call making one request leaves 1
        // pending, and a next call making two requests has its second one fail.
        default:
            g_pending = o.failAt;
            return;
    }
}

// ---------------------------------------------------------------- containers and properties

void Driver::CreateContainer(int slot) {
    // Model::Created expects an empty slot, so an occupied one is emptied first. If the creation
    // below then fails, the slot stays empty; the old container does not come back.
    if (model_.Container(slot).object) DestroyContainer(slot);
    Armed armed;
    CustomPropertyContainer* c = CustomPropertyContainer::Create();
    const bool fired = armed.Done();
    FUZZ_CHECK(c || fired, "Create gave null with memory to spare");
    if (!c) return;
    model_.Created(slot, c);
    // The owner must follow the model's object, because the exported functions reach the container
    // through it. DestroyContainer nulls it for the same reason.
    owners_[slot].container = c;
}

void Driver::DestroyContainer(int slot) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    Armed armed;
    delete m.object;
    // Done() is true when a pending failure was used up inside the call, so this and the similar
    // checks speak up when the call makes enough requests to reach that failure.
    FUZZ_CHECK(!armed.Done(), "destroying a container allocated");
    // Iterators on the container may still be live. From here the model treats them as orphans,
    // and they stay usable until they are destroyed themselves.
    model_.Destroyed(slot);
    owners_[slot].container = nullptr;
}

void Driver::Add(int slot, int key, const char* name, const Value& v) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    AddOne(m, kKeys[key], m.keys[key], name, v);
}

// Adds one property and works out the required answer from the model before the call. Takes the
// item key and its KeyModel separately, so it serves both the fixed keys and AddMany's; the two
// must belong together.
void Driver::AddOne(ContainerModel& m, unsigned itemKey, KeyModel& k, const char* name, const Value& v) {
    // Built before the failure is armed, so that the model's own copy cannot be the request that
    // fails. A null shadow stands for a value AddProperty must refuse.
    VarixPtr shadow(MakeVarix(v));
    const bool expected = shadow && k.properties.count(name) == 0;
    Armed armed;
    const bool added = AddTo(*m.object, itemKey, name, v);
    const bool fired = armed.Done();
    if (!fired) {
        FUZZ_CHECK(added == expected, expected ? "AddProperty refused a new name and value"
                                               : "AddProperty accepted a taken name or a null value");
    } else {
        // A failed request excuses a refusal, but not the acceptance of a taken name or null
        // value.
        FUZZ_CHECK(!added || expected, "AddProperty accepted what it must refuse, under a failed request");
    }
    if (added) {
        Model::Added(k, name, std::move(shadow));
    } else if (!k.hasSet) {
        // A set the call made stays; one whose own storage failed does not.
        k.hasSet = fired ? !m.object->RemoveProperty(itemKey, kProbe) : true;
    }
}

// One name under keys base + i * stride; then every key it touched is
// checked (found or not) against the model, whether or not the index could
// be had.
void Driver::AddMany(int slot, unsigned count, unsigned base, unsigned stride, const char* name,
                     const Value& v) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object || m.many.size() >= kMaxManyKeys) return;
    for (unsigned i = 0; i < count; ++i) {
        // Base 10, stride 3 and count 4 give keys 10, 13, 16 and 19. The arithmetic is unsigned
        // and wraps. With stride 0 every round hits the same key, so after one success the later
        // adds must be refused.
        const unsigned itemKey = base + i * stride;
        AddOne(m, itemKey, m.Of(itemKey), name, v);
    }
    // A separate loop, so that early keys are looked up again after the later ones have gone in.
    for (unsigned i = 0; i < count; ++i) CheckKey(m, base + i * stride);
}

void Driver::AddNullName(int slot, int key, const Value& v) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    Armed armed;
    const bool added = AddTo(*m.object, kKeys[key], nullptr, v);
    FUZZ_CHECK(!armed.Done(), "AddProperty with a null name allocated");
    // The model is left as it was. If the call made a set for a key that had none, CheckAll
    // reports it, unlike a null value, which is expected to make one.
    FUZZ_CHECK(!added, "AddProperty accepted a null name");
}

void Driver::Remove(int slot, int key, const char* name) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    Armed armed;
    const bool removed = m.object->RemoveProperty(kKeys[key], name);
    FUZZ_CHECK(!armed.Done(), "RemoveProperty allocated");
    const bool present = model_.Find(slot, key, name) != nullptr;
    // False is right in one case: the key has a set, but the name is not in it. A key without a
    // set gives true for any name, which is what the probe relies on.
    FUZZ_CHECK(removed == (present || !m.keys[key].hasSet), "RemoveProperty result");
    // Comes after the presence test, since it erases the model's entry. The set itself stays, even
    // when its last property goes.
    model_.Removed(slot, key, name);
}

void Driver::RemoveAll(int slot, int key) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    Armed armed;
    const bool result = m.object->RemoveAllProperties(kKeys[key]);
    FUZZ_CHECK(!armed.Done(), "RemoveAllProperties allocated");
    // True is required for a key without a set as well, so the result says nothing about whether
    // anything was removed.
    FUZZ_CHECK(result, "RemoveAllProperties gave false");
    model_.RemovedAll(slot, key);
}

void Driver::CheckLookup(CustomProperty* got, PropertyModel* want, const char* name) {
    if (!want) {
        FUZZ_CHECK(got == nullptr, "a lookup found a property the model does not have");
        return;
    }
    FUZZ_CHECK(got != nullptr, "a lookup missed a property");
    // AddProperty gives back no object, so the first lookup that sees the property records its
    // address and name pointer. Later lookups must give the same two until the property is
    // removed.
    if (!want->object) {
        want->object = got;
        want->name = got->GetName();
    }
    FUZZ_CHECK(got == want->object, "a lookup gave another object than before");
    FUZZ_CHECK(got->GetName() == want->name, "GetName gave another pointer than before");
    FUZZ_CHECK(std::strcmp(got->GetName(), name) == 0, "GetName gave another name");
}

void Driver::Lookup(int slot, int key, int name) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    Armed armed;
    CustomProperty* p = m.object->GetProperty(kKeys[key], kNames[name]);
    FUZZ_CHECK(!armed.Done(), "GetProperty allocated");
    CheckLookup(p, model_.Find(slot, key, kNames[name]), kNames[name]);
    // Done() has disarmed the failure, so the second call needs a fresh Armed, which arms what is
    // still pending and starts a new request count.
    armed = Armed();
    FUZZ_CHECK(m.object->GetProperty(kKeys[key], nullptr) == nullptr, "GetProperty found a null name");
    FUZZ_CHECK(!armed.Done(), "GetProperty allocated");
}

// Separates the owner passed to the component from the container it should reach. A slot of -1
// means the exported call must find nothing, even where the owner itself is not null.
const ZxUnknown* Driver::OwnerOf(int owner, int& slot) {
    slot = -1;
    switch (owner) {
        case kSlot0Owner:
        case kSlot1Owner:
            // The owner number doubles as the container slot. An empty slot still yields its owner
            // object, which then answers with a null container.
            if (model_.Container(owner).object) slot = owner;
            return &owners_[owner];
        case kNoContainerOwner:
            return &noContainer_;
        case kContainerAsOwner:
            // The container itself serves as owner, but the slot stays -1, so its properties are
            // expected not to be found this way. The pointer is null when slot 0 is empty.
            return model_.Container(0).object;
        default:
            return nullptr;
    }
}

void Driver::ExportedLookup(int owner, int key, int name) {
    int slot;
    const ZxUnknown* o = OwnerOf(owner, slot);
    Armed armed;
    CustomProperty* p = ::GetProperty(o, kKeys[key], kNames[name]);
    FUZZ_CHECK(!armed.Done(), "exported GetProperty allocated");
    CheckLookup(p, slot < 0 ? nullptr : model_.Find(slot, key, kNames[name]), kNames[name]);
    armed = Armed();
    FUZZ_CHECK(::GetProperty(o, kKeys[key], nullptr) == nullptr, "exported GetProperty found a null name");
    FUZZ_CHECK(!armed.Done(), "exported GetProperty allocated");
}

// ---------------------------------------------------------------- iterators

void Driver::CreateIterator(int slot, int key, int index) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    // The old iterator goes first, so the index ends up empty if the creation fails.
    DestroyIterator(index);
    Armed armed;
    CustomPropertyIterator* object = m.object->CreateIterator(kKeys[key]);
    const bool fired = armed.Done();
    FUZZ_CHECK(object || fired, "CreateIterator gave null with memory to spare");
    KeyModel& k = m.keys[key];
    if (!object) {
        // The failed call may have made the set before it ran out of memory, so the probe settles
        // which state the model takes on.
        if (!k.hasSet) k.hasSet = !m.object->RemoveProperty(kKeys[key], kProbe);
        return;
    }
    // Creating an iterator makes the key's set if there was none, even with no properties in it.
    k.hasSet = true;
    model_.IteratorCreated(index, object, slot, key);
}

void Driver::Next(int index) {
    const IteratorModel& it = model_.Iterator(index);
    if (!it.object) return;
    Armed armed;
    CustomProperty* got = it.object->Next();
    FUZZ_CHECK(!armed.Done(), "Next allocated");
    // Tested before the slot is used: an orphan's slot may be empty or already hold a newer
    // container.
    if (it.orphan) {
        FUZZ_CHECK(got == nullptr, "Next of an iterator whose container is gone gave a property");
        return;
    }
    // At the end the model does not move, since Advanced needs a position to start from.
    if (!it.position) {
        FUZZ_CHECK(got == nullptr, "Next at the end gave a property");
        return;
    }
    // The expected object is looked up by name after the call, outside the armed part, so this
    // lookup cannot meet the injected failure.
    CustomProperty* want = model_.Container(it.slot).object->GetProperty(kKeys[it.key], it.position->c_str());
    FUZZ_CHECK(want != nullptr, "fuzzer lost the property at an iterator's position");
    FUZZ_CHECK(got == want, "Next gave another property than the one at its position");
    model_.Advanced(index);
}

void Driver::Reset(int index) {
    const IteratorModel& it = model_.Iterator(index);
    if (!it.object) return;
    Armed armed;
    it.object->Reset();
    FUZZ_CHECK(!armed.Done(), "Reset allocated");
    // An orphan is not rewound, because its slot and key could now name a set in a different
    // container.
    if (!it.orphan) model_.Rewound(index);
}

void Driver::Count(int index) {
    const IteratorModel& it = model_.Iterator(index);
    if (!it.object) return;
    Armed armed;
    const unsigned count = it.object->GetCount();
    FUZZ_CHECK(!armed.Done(), "GetCount allocated");
    // An orphan counts 0. Otherwise the count covers all of the key's properties, wherever the
    // iterator stands.
    FUZZ_CHECK(count == (it.orphan ? 0 : model_.Count(it)), "GetCount gave another count");
}

void Driver::DestroyIterator(int index) {
    const IteratorModel& it = model_.Iterator(index);
    if (!it.object) return;
    Armed armed;
    delete it.object;
    FUZZ_CHECK(!armed.Done(), "destroying an iterator allocated");
    model_.IteratorDestroyed(index);
}

// Removes the property the iterator gave last. It may be gone by now, in which case Remove expects
// false, because the key's set outlives its properties.
void Driver::RemoveLastReturned(int index) {
    const IteratorModel& it = model_.Iterator(index);
    if (!it.object || it.orphan || !it.lastReturned) return;
    const std::string name = *it.lastReturned;
    Remove(it.slot, it.key, name.c_str());
}

// Removes the very property Next would give. The component's iterator must step past it, which the
// following Next checks against the position Model::Removed chose.
void Driver::RemoveAtPosition(int index) {
    const IteratorModel& it = model_.Iterator(index);
    if (!it.object || it.orphan || !it.position) return;
    const std::string name = *it.position;
    Remove(it.slot, it.key, name.c_str());
}

// ---------------------------------------------------------------- whole state

void Driver::CheckAll() {
    for (int slot = 0; slot < kContainerSlots; ++slot) {
        if (model_.Container(slot).object) CheckContainer(slot);
    }
    // Count skips empty slots and covers orphans. Next is not tried here, as it would move the
    // iterators under test.
    for (int index = 0; index < kIteratorSlots; ++index) Count(index);
}

// Looks up all of kNames, not just those added, so a property that turns up under a wrong key or
// name is caught too.
void Driver::CheckKey(ContainerModel& m, unsigned itemKey) {
    KeyModel& k = m.Of(itemKey);
    FUZZ_CHECK(m.object->RemoveProperty(itemKey, kProbe) == !k.hasSet,
               k.hasSet ? "a set vanished" : "a set appeared");
    for (const char* name : kNames) {
        const auto at = k.properties.find(name);
        CheckLookup(m.object->GetProperty(itemKey, name), at == k.properties.end() ? nullptr : &at->second,
                    name);
    }
}

void Driver::CheckContainer(int slot) {
    ContainerModel& m = model_.Container(slot);
    CustomPropertyContainer& c = *m.object;
    // A few of AddMany's keys, a different few each step.
    if (!m.many.empty()) {
        auto at = m.many.begin();
        // With 100 keys, step 3 starts at 48 and checks 48 to 63; step 6 starts at 96 and checks
        // the last four, as the window does not wrap. The cast comes before the multiplication to
        // keep it out of int range limits.
        std::advance(at, static_cast<long>(static_cast<std::size_t>(g_step) * kManyChecked % m.many.size()));
        for (int n = 0; n < kManyChecked && at != m.many.end(); ++n, ++at) CheckKey(m, at->first);
    }
    for (int key = 0; key < kKeyCount; ++key) {
        KeyModel& k = m.keys[key];
        const unsigned itemKey = kKeys[key];
        FUZZ_CHECK(c.RemoveProperty(itemKey, kProbe) == !k.hasSet,
                   k.hasSet ? "a set vanished" : "a set appeared");
        for (const char* name : kNames)
            CheckLookup(c.GetProperty(itemKey, name), model_.Find(slot, key, name), name);
        // A walk would create the missing set and so change the state being checked.
        if (!k.hasSet) continue;
        // Walk the key with an iterator of its own: names in order, values' text.
        CustomPropertyIterator* walk = c.CreateIterator(itemKey);
        // No failure is armed here, so null has no excuse.
        FUZZ_CHECK(walk != nullptr, "CreateIterator gave null with memory to spare");
        FUZZ_CHECK(walk->GetCount() == k.properties.size(), "GetCount of a new iterator");
        for (auto& [name, want] : k.properties) {
            CustomProperty* got = walk->Next();
            // The lookups above have recorded an object for each property, so a null from Next
            // fails here, before it is dereferenced below.
            FUZZ_CHECK(got == want.object,
                       "a walk gave another property than the model's next in name order");
            FUZZ_CHECK(std::strcmp(got->GetName(), name.c_str()) == 0,
                       "a walk gave a property of another name");
            char* text = nullptr;
            const std::optional<std::string> expected = TextOf(*want.shadow);
            // An empty optional means the value has no text form, and then the read must report
            // failure.
            FUZZ_CHECK(got->GetValue(&text) == expected.has_value(), "a property's text read");
            if (text) {
                FUZZ_CHECK(*expected == text, "a property holds another value than the model's");
                // ffree takes the address of a void pointer, hence the extra variable. A text
                // block left unreleased would upset the count in Teardown.
                void* block = text;
                ffree(&block);
            }
        }
        FUZZ_CHECK(walk->Next() == nullptr, "a walk went on past the model's last property");
        delete walk;
    }
}

void Driver::Teardown() {
    // Even-numbered iterators go before their containers and odd-numbered ones after, so both
    // orders of destruction are exercised, including that of orphans.
    for (int index = 0; index < kIteratorSlots; index += 2) DestroyIterator(index);
    for (int slot = 0; slot < kContainerSlots; ++slot) DestroyContainer(slot);
    for (int index = 1; index < kIteratorSlots; index += 2) DestroyIterator(index);
    // A failure that was not reached is dropped, both here and in the allocator.
    g_pending = -1;
    QAllocFailRequest(-1);
    // A higher count than the baseline means a leak, a lower one a block released too often.
    FUZZ_CHECK(QAllocLiveBlocks() == liveAtStart_, "blocks leaked or released twice");
}

}  // namespace fuzz
