// SPDX-License-Identifier: MIT
// Writes and reads of a property's value, through the property and through
// the exported functions, each checked against the model's shadow value.
#include <QAllocTesting.h>

#include <climits>
#include <cstring>
#include <type_traits>

#include "Driver.h"
#include "Harness.h"

namespace fuzz {

namespace {

// Runs one write (`set`) against `want` (null: no property reached).
template <class Set>
void CheckSet(PropertyModel* want, const Value& v, Set set) {
    // The shadow's answer decides the expected result; on a failed request
    // the call may also fail, leaving the value as it was.
    VarixPtr trial(want ? CreateVarix(want->shadow.get()) : nullptr);
    // The trial is copied and written before Armed starts, so a failed request can only hit the
    // call under test, not the bookkeeping of the check itself.
    if (want) FUZZ_CHECK(trial != nullptr, "fuzzer could not copy a value");
    // The write goes to the trial, not to the shadow, so the model keeps its old value until the
    // outcome is known. With a null want the short circuit gives false and the null trial is not
    // dereferenced.
    const bool expected = want && SetShadow(*trial, v);
    Armed armed;
    const bool result = set();
    const bool fired = armed.Done();
    // Without a fired failure the results must match exactly. With one, false is accepted whatever
    // was expected, but true still needs an expected true: a write of null text may not start to
    // succeed because memory ran out.
    if (!fired)
        FUZZ_CHECK(result == expected, "a write gave another result than its value's");
    else
        FUZZ_CHECK(!result || expected, "a write succeeded that must fail");
    // True gets past the checks above only together with expected, which implies a non-null want.
    // A false result drops the trial, so the next read is compared with the earlier value.
    if (result) want->shadow = std::move(trial);
}

// What an out variable holds before a read, to show whether it was written.
template <class T>
T Sentinel() {
    // A bool has only two values to hold, so the sentinel alternates with the step's parity; with
    // a fixed one, a stray write of that same value would go unnoticed at every step. The number
    // below fits even a short.
    if (std::is_same<T, bool>::value) return static_cast<T>(g_step & 1);
    return static_cast<T>(-23456);
}

// Maps a C++ type to its number. Whatever matches none of the four tests counts as double, so a
// new scalar type needs its own line here.
template <class T>
int TypeOf() {
    if (std::is_same<T, bool>::value) return kBool;
    if (std::is_same<T, short>::value) return kShort;
    if (std::is_same<T, int>::value) return kInt;
    if (std::is_same<T, long>::value) return kLong;
    return kDouble;
}

// Reads the shadow and the component into two variables that start from the same sentinel. If the
// shadow refuses the conversion, want keeps the sentinel, and the last comparison then also proves
// that the component left its out variable alone.
template <class T, class Get, class Read>
void CheckScalar(const Varix* shadow, Get get, Read read) {
    const T before = Sentinel<T>();
    T got = before, want = before;
    const bool expected = shadow && read(*shadow, &want);
    Armed armed;
    const bool result = get(TypeOf<T>(), &got);
    const bool fired = armed.Done();
    // Only a read that failed under a fired failure is excused from matching the shadow. One that
    // succeeded in spite of it falls through to the full comparison.
    if (fired && !result) {
        FUZZ_CHECK(std::memcmp(&got, &before, sizeof(T)) == 0, "a failed read changed its out variable");
        return;
    }
    FUZZ_CHECK(result == expected, "a read gave another result than its value's");
    // Comparing bytes lets a NaN equal itself and tells -0.0 from 0.0, which == would not do for
    // doubles.
    FUZZ_CHECK(std::memcmp(&got, &want, sizeof(T)) == 0, "a read gave another value than its value's");
}

// Checks a text read, which hands the caller a block of its own. The count in live was taken
// before the read, so it shows both a block left by a failure and any extra one after a success.
template <class Get>
void CheckText(const Varix* shadow, Get get, long live) {
    // A static array's address is non-null and can't be that of an allocated block, so finding it
    // in got afterwards means the pointer was not written.
    static char sentinel[] = "untouched";
    const std::optional<std::string> expected = shadow ? TextOf(*shadow) : std::nullopt;
    char* got = sentinel;
    Armed armed;
    const bool result = get(kText, &got);
    const bool fired = armed.Done();
    if (!result) {
        FUZZ_CHECK(fired || !expected, "a text read failed with memory to spare");
        // Null is tolerated only when a request failed; a read refused for any other reason must
        // leave the caller's pointer as it was.
        FUZZ_CHECK(got == sentinel || (got == nullptr && fired), "a failed text read left a pointer behind");
        FUZZ_CHECK(QAllocLiveBlocks() == live, "a failed text read left blocks behind");
        return;
    }
    FUZZ_CHECK(expected.has_value(), "a text read succeeded that must fail");
    FUZZ_CHECK(got != nullptr && got != sentinel, "a text read gave no block");
    FUZZ_CHECK(QAllocLiveBlocks() == live + 1, "a text read gave other than one new block");
    FUZZ_CHECK(*expected == got, "a text read gave another text");
    // ffree takes a void** and nulls what it points to, so it gets a local void* instead of a cast
    // char**. Releasing here brings the block count back to live.
    void* block = got;
    ffree(&block);
}

// Works like CheckText for a read that creates a Varix, but is stricter on failure: the out
// pointer must stay untouched even when a request failed.
template <class Get>
void CheckCopy(const Varix* shadow, Get get, long live) {
    // Only the address of this byte is used, as a recognisable pointer value; it is never
    // dereferenced as a Varix.
    static char sentinelObject;
    auto* const sentinel = reinterpret_cast<Varix*>(&sentinelObject);
    Varix* got = sentinel;
    Armed armed;
    const bool result = get(kVarix, &got);
    const bool fired = armed.Done();
    if (!result) {
        FUZZ_CHECK(fired || !shadow, "a Varix read failed with memory to spare");
        FUZZ_CHECK(got == sentinel, "a failed Varix read changed its out pointer");
        FUZZ_CHECK(QAllocLiveBlocks() == live, "a failed Varix read left blocks behind");
        return;
    }
    FUZZ_CHECK(shadow != nullptr, "a Varix read succeeded that must fail");
    FUZZ_CHECK(got != nullptr && got != sentinel && got != shadow, "a Varix read gave no new object");
    // Takes ownership before the comparisons, so the copy is deleted on return.
    VarixPtr copy(got);
    // Text alone can't tell the string "5" from the number 5, since both give "5"; the kind has to
    // be compared first.
    FUZZ_CHECK(copy->IsString() == shadow->IsString(), "a Varix copy holds another kind");
    FUZZ_CHECK(TextOf(*copy) == TextOf(*shadow), "a Varix copy holds another value");
}

// One read of `type` through `get` (which calls GetValue or the exported
// function with the pointer it is given) against `want` (null: no property
// reached, so false with the out variable untouched).
template <class Get>
void CheckGet(PropertyModel* want, int type, bool nullOut, Get get) {
    const long live = QAllocLiveBlocks();
    // A null out pointer must give false whether or not the property exists and whether or not a
    // request failed, so the answer of Done is not used.
    if (nullOut) {
        Armed armed;
        const bool result = get(type, nullptr);
        armed.Done();
        FUZZ_CHECK(!result, "a read into a null pointer gave true");
        FUZZ_CHECK(QAllocLiveBlocks() == live, "a read into a null pointer left blocks behind");
        return;
    }
    const Varix* shadow = want ? want->shadow.get() : nullptr;
    switch (type) {
        case kBool:
            CheckScalar<bool>(shadow, get, [](const Varix& s, bool* o) { return s.GetBool(o); });
            break;
        case kShort:
            CheckScalar<short>(shadow, get, [](const Varix& s, short* o) { return s.GetShort(o, 0); });
            break;
        case kInt:
            CheckScalar<int>(shadow, get, [](const Varix& s, int* o) {
                long wide = 0;
                // Varix has no int getter, so the value is read as long and narrowed only after
                // the range test. Where long has 64 bits, 3000000000 is refused here and *o keeps
                // its sentinel, which is what the component's int read must do too.
                if (!s.GetLong(&wide, 0) || wide < INT_MIN || wide > INT_MAX) return false;
                *o = static_cast<int>(wide);
                return true;
            });
            break;
        case kLong:
            CheckScalar<long>(shadow, get, [](const Varix& s, long* o) { return s.GetLong(o, 0); });
            break;
        case kDouble:
            CheckScalar<double>(shadow, get, [](const Varix& s, double* o) { return s.GetDouble(o, 0, 0); });
            break;
        case kText:
            CheckText(shadow, get, live);
            break;
        default:
            CheckCopy(shadow, get, live);
            break;
    }
}

}  // namespace

void Driver::SetThroughProperty(int slot, int key, int name, const Value& v) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    CustomProperty* p = m.object->GetProperty(kKeys[key], kNames[name]);
    PropertyModel* want = model_.Find(slot, key, kNames[name]);
    // Both lookups are compared before the early return, so a property that only one side has is
    // not skipped silently.
    CheckLookup(p, want, kNames[name]);
    if (!p) return;
    CheckSet(want, v, [&] { return SetProperty(*p, v); });
}

// A negative slot from OwnerOf means no container to look in; want is then null and CheckSet
// expects the write to fail.
void Driver::ExportedSet(int owner, int key, int name, const Value& v) {
    int slot;
    const ZxUnknown* o = OwnerOf(owner, slot);
    PropertyModel* want = slot < 0 ? nullptr : model_.Find(slot, key, kNames[name]);
    CheckSet(want, v, [&] { return SetExported(o, kKeys[key], kNames[name], v); });
    // A null name must be refused before any memory is requested. Done has to follow the call,
    // since it reports whether the armed failure was hit.
    Armed armed;
    FUZZ_CHECK(!SetExported(o, kKeys[key], nullptr, v), "SetCustomPropertyValue accepted a null name");
    FUZZ_CHECK(!armed.Done(), "SetCustomPropertyValue with a null name allocated");
}

void Driver::GetThroughProperty(int slot, int key, int name, int type, bool nullOut) {
    ContainerModel& m = model_.Container(slot);
    if (!m.object) return;
    CustomProperty* p = m.object->GetProperty(kKeys[key], kNames[name]);
    PropertyModel* want = model_.Find(slot, key, kNames[name]);
    CheckLookup(p, want, kNames[name]);
    if (!p) return;
    CheckGet(want, type, nullOut, [p](int t, void* out) { return ReadProperty(*p, t, out); });
}

void Driver::ExportedGet(int owner, int key, int name, int type, bool nullOut) {
    int slot;
    const ZxUnknown* o = OwnerOf(owner, slot);
    PropertyModel* want = slot < 0 ? nullptr : model_.Find(slot, key, kNames[name]);
    const unsigned k = kKeys[key];
    const char* n = kNames[name];
    CheckGet(want, type, nullOut, [o, k, n](int t, void* out) { return GetExported(o, k, n, t, out); });
    // The same read with a null name: the null want makes CheckGet demand false and an untouched
    // out variable, even where the named property exists.
    CheckGet(nullptr, type, nullOut, [o, k](int t, void* out) { return GetExported(o, k, nullptr, t, out); });
}

}  // namespace fuzz
