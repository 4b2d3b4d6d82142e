// SPDX-License-Identifier: MIT
// A host built for the MSVC C++ ABI, without any C++ standard library, as a
// Visual Studio program would use the DLLs: it reaches every container,
// property and iterator operation by its vtable slot (thiscall on i686) and
// through the headers, uses the exported accessors through an owner of its
// own, throws through the library, and fails allocations in turn through the
// allocation library's test controls, counting live blocks throughout.
// Returns the number of failed checks.
#include <CustomProperties.h>
#include <QAllocTesting.h>

#include "AbiCheck.h"

namespace {

#if defined(_M_IX86)
// On i686 a member function takes its object pointer in a register, which a plain function pointer
// type would not do, so the convention has to be spelled out. Other targets have a single
// convention that already puts self first, and there the macro is empty.
#  define CP_THISCALL __thiscall
#else
#  define CP_THISCALL
#endif

// The MSVC ABI's slots: one scalar deleting destructor first, then the
// operations in declaration order, except that each group of overloads is
// laid out in reverse.
enum ContainerSlot {
    // The AddProperty overloads end in long, short, int, while SetValue below ends in long, int,
    // short, so neither table can be derived from the other. A wrong number still compiles and
    // calls another function through the wrong signature.
    kDestroy = 0,
    kNotify = 1,
    kGetInterface = 2,
    kAddVarix = 3,
    kAddBool = 4,
    kAddText = 5,
    kAddDouble = 6,
    kAddLong = 7,
    kAddShort = 8,
    kAddInt = 9,
    kRemoveProperty = 10,
    kRemoveAllProperties = 11,
    kGetProperty = 12,
    kCreateIterator = 13,
};
// Numbering starts at 1 because slot 0 is the destructor, as kDestroy says for the container.
enum PropertySlot {
    kGetName = 1,
    kSetVarix = 2,
    kSetBool = 3,
    kSetText = 4,
    kSetDouble = 5,
    kSetLong = 6,
    kSetInt = 7,
    kSetShort = 8,
    kGetVarix = 9,
    kGetBool = 10,
    kGetText = 11,
    kGetDouble = 12,
    kGetLong = 13,
    kGetInt = 14,
    kGetShort = 15,
};
// Slot 0 is the destructor here too, which is what lets DestroyBySlot take an iterator as well as
// a container or a Varix.
enum IteratorSlot { kGetCount = 1, kNext = 2, kReset = 3 };
// Varix has no overloads: declaration order after the destructor.
enum VarixSlot {
    kAssign = 1,
    kSetBoolValue = 2,
    kSetDoubleValue = 3,
    kSetShortValue = 4,
    kSetLongValue = 5,
    kSetString = 6,
    kFormatText = 7,
    kGetBoolValue = 8,
    kGetLongValue = 9,
    kGetShortValue = 10,
    kGetDoubleValue = 11,
    kGetString = 12,
    kIsString = 13,
};

using DestroyFn = void*(CP_THISCALL*)(void* self, unsigned int flags);
using NotifyFn = int(CP_THISCALL*)(void* self, int code);
using GetInterfaceFn = void*(CP_THISCALL*)(const void* self, const GUID* iid);
// T must be exactly the parameter type of the overload in the slot, since the cast in Slot checks
// nothing. Under thiscall the callee pops its arguments, so passing a double (8 bytes) where an
// int (4 bytes) is expected would also unbalance the stack.
template <class T>
using AddFn = bool(CP_THISCALL*)(void* self, unsigned int key, const char* name, T value);
using RemoveFn = bool(CP_THISCALL*)(void* self, unsigned int key, const char* name);
using RemoveAllFn = bool(CP_THISCALL*)(void* self, unsigned int key);
using GetPropertyFn = CustomProperty*(CP_THISCALL*)(void* self, unsigned int key, const char* name);
using CreateIteratorFn = CustomPropertyIterator*(CP_THISCALL*)(void* self, unsigned int key);
using GetNameFn = const char*(CP_THISCALL*)(const void* self);
template <class T>
using SetFn = bool(CP_THISCALL*)(void* self, T value);
// T is the type of the value read, not of the argument: GetFn<char*> takes a char** and
// GetFn<Varix*> a Varix**.
template <class T>
using GetFn = bool(CP_THISCALL*)(void* self, T* out);
using GetCountFn = unsigned int(CP_THISCALL*)(void* self);
using NextFn = CustomProperty*(CP_THISCALL*)(void* self);
using ResetFn = void(CP_THISCALL*)(void* self);
using AssignFn = bool(CP_THISCALL*)(void* self, const Varix* other);
using SetStringFn = bool(CP_THISCALL*)(void* self, const char* text, VARIX_OWNERSHIP mode);
using FormatTextFn = int(CP_THISCALL*)(const void* self, char* buffer, int size, int precision, int flags);
using GetIntegralFn = bool(CP_THISCALL*)(const void* self, long* out, int radix);
using GetShortValueFn = bool(CP_THISCALL*)(const void* self, short* out, int radix);
using GetDoubleValueFn = bool(CP_THISCALL*)(const void* self, double* out, int reserved1, int reserved2);
using GetBoolValueFn = bool(CP_THISCALL*)(const void* self, bool* out);
using GetStringFn = const char*(CP_THISCALL*)(const void* self, int reserved);
using IsStringFn = bool(CP_THISCALL*)(const void* self);

// The function in slot `index` of the object's vtable.
template <class F>
F Slot(const void* object, int index) {
    // The first pointer-sized word of the object is taken as its vtable pointer, so `object` must
    // point at the start of a polymorphic object. Nothing bounds `index`: it has to come from the
    // enum that belongs to the object's interface.
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<F>(table[index]);
}

// Deletes an object through slot 0, the scalar deleting destructor.
void DestroyBySlot(void* object) { Slot<DestroyFn>(object, kDestroy)(object, 1); }

// ffree takes the address of a void*, so the pointer goes through a local of that type. The
// caller's own pointer keeps its old value and must not be used afterwards.
void FreeText(char* text) {
    void* block = text;
    ffree(&block);
}

// Main creates it before the first section and deletes it before the last count of live blocks. It
// is a global because the lambdas in kKinds capture nothing and so convert to plain function
// pointers.
Varix* g_sample = nullptr;  // a double 1.25, the host's own value

// One value type: how to add, set and write it by slot, through the headers
// and through the accessors, and what every read then gives.
struct Kind {
    // Doubles as the property's name and as the case named in a failure. The container sections
    // add all kinds under one key, so the names must differ from each other.
    const char* name;
    bool (*addBySlot)(void* container, unsigned int key, const char* name);
    bool (*addByHeader)(CustomPropertyContainer* container, unsigned int key, const char* name);
    bool (*setBySlot)(void* property);
    bool (*setByHeader)(CustomProperty* property);
    bool (*setByAccessor)(const ZxUnknown* owner, unsigned int key, const char* name);
    const char* text;  // what GetValue(char**) gives
    bool isString;
    // The text "abc" has no number, while the bool kind reads as 1.0. Which integer types accept
    // the number is not stored here: ExpectReads works it out from `number`.
    bool hasNumber;  // read as double, and as each integer type that holds it
    double number;
    // There is no field for the expected bool: ExpectReads demands true wherever this is set, so
    // such a kind must store true.
    bool hasBool;
};

// kFailingOperations picks rows by index, from 0 for const Varix* to 6 for int, so a row inserted
// or moved here changes which overload those entries run. The values differ between rows, which
// lets a read show that the latest write took effect.
const Kind kKinds[] = {
    {"const Varix*",
     [](void* c, unsigned k, const char* n) {
         return Slot<AddFn<const Varix*>>(c, kAddVarix)(c, k, n, g_sample);
     },
     [](CustomPropertyContainer* c, unsigned k, const char* n) {
         return c->AddProperty(k, n, static_cast<const Varix*>(g_sample));
     },
     [](void* p) { return Slot<SetFn<const Varix*>>(p, kSetVarix)(p, g_sample); },
     [](CustomProperty* p) { return p->SetValue(static_cast<const Varix*>(g_sample)); },
     [](const ZxUnknown* o, unsigned k, const char* n) { return SetCustomPropertyValue(o, k, n, g_sample); },
     "1.25", false, true, 1.25, false},
    {"bool", [](void* c, unsigned k, const char* n) { return Slot<AddFn<bool>>(c, kAddBool)(c, k, n, true); },
     [](CustomPropertyContainer* c, unsigned k, const char* n) { return c->AddProperty(k, n, true); },
     [](void* p) { return Slot<SetFn<bool>>(p, kSetBool)(p, true); },
     [](CustomProperty* p) { return p->SetValue(true); },
     [](const ZxUnknown* o, unsigned k, const char* n) { return SetCustomPropertyValue(o, k, n, true); },
     "true", false, true, 1.0, true},
    {"const char*",
     [](void* c, unsigned k, const char* n) { return Slot<AddFn<const char*>>(c, kAddText)(c, k, n, "abc"); },
     [](CustomPropertyContainer* c, unsigned k, const char* n) { return c->AddProperty(k, n, "abc"); },
     [](void* p) { return Slot<SetFn<const char*>>(p, kSetText)(p, "abc"); },
     [](CustomProperty* p) { return p->SetValue("abc"); },
     [](const ZxUnknown* o, unsigned k, const char* n) { return SetCustomPropertyValue(o, k, n, "abc"); },
     "abc", true, false, 0.0, false},
    {"double",
     [](void* c, unsigned k, const char* n) { return Slot<AddFn<double>>(c, kAddDouble)(c, k, n, 2.5); },
     [](CustomPropertyContainer* c, unsigned k, const char* n) { return c->AddProperty(k, n, 2.5); },
     [](void* p) { return Slot<SetFn<double>>(p, kSetDouble)(p, 2.5); },
     [](CustomProperty* p) { return p->SetValue(2.5); },
     [](const ZxUnknown* o, unsigned k, const char* n) { return SetCustomPropertyValue(o, k, n, 2.5); },
     "2.5", false, true, 2.5, false},
    {"long",
     [](void* c, unsigned k, const char* n) { return Slot<AddFn<long>>(c, kAddLong)(c, k, n, 2000000000L); },
     [](CustomPropertyContainer* c, unsigned k, const char* n) { return c->AddProperty(k, n, 2000000000L); },
     [](void* p) { return Slot<SetFn<long>>(p, kSetLong)(p, 2000000000L); },
     [](CustomProperty* p) { return p->SetValue(2000000000L); },
     [](const ZxUnknown* o, unsigned k, const char* n) {
         // 2000000000 lies below 2147483647, the largest 32-bit long of this ABI, so the int and
         // long reads must succeed while the short read must fail.
         return SetCustomPropertyValue(o, k, n, 2000000000L);
     },
     "2000000000", false, true, 2000000000.0, false},
    {"short",
     [](void* c, unsigned k, const char* n) {
         return Slot<AddFn<short>>(c, kAddShort)(c, k, n, static_cast<short>(-12345));
     },
     [](CustomPropertyContainer* c, unsigned k, const char* n) {
         // The cast chooses the overload: a bare -12345 is an int and would test AddProperty(int)
         // instead.
         return c->AddProperty(k, n, static_cast<short>(-12345));
     },
     [](void* p) { return Slot<SetFn<short>>(p, kSetShort)(p, static_cast<short>(-12345)); },
     [](CustomProperty* p) { return p->SetValue(static_cast<short>(-12345)); },
     [](const ZxUnknown* o, unsigned k, const char* n) {
         return SetCustomPropertyValue(o, k, n, static_cast<short>(-12345));
     },
     "-12345", false, true, -12345.0, false},
    {"int", [](void* c, unsigned k, const char* n) { return Slot<AddFn<int>>(c, kAddInt)(c, k, n, -70000); },
     [](CustomPropertyContainer* c, unsigned k, const char* n) { return c->AddProperty(k, n, -70000); },
     [](void* p) { return Slot<SetFn<int>>(p, kSetInt)(p, -70000); },
     [](CustomProperty* p) { return p->SetValue(-70000); },
     [](const ZxUnknown* o, unsigned k, const char* n) { return SetCustomPropertyValue(o, k, n, -70000); },
     "-70000", false, true, -70000.0, false},
};

// What each of the seven GetValue operations gives.
struct Reads {
    // One flag for each operation's return value. The matching field below means something only
    // when its flag is true.
    bool okShort, okInt, okLong, okDouble, okBool, okText, okVarix;
    short s;
    int i;
    long l;
    double d;
    bool b;
    // Both pointers are owned by whoever holds the Reads. ExpectReads releases them, so a Reads
    // may be passed to it once only, although it is passed by value.
    char* text;
    Varix* copy;
};

Reads ReadBySlot(CustomProperty* p) {
    // Value initialisation leaves zeros and null pointers behind, so a field that a refused read
    // does not write still has a defined value.
    Reads r{};
    r.okShort = Slot<GetFn<short>>(p, kGetShort)(p, &r.s);
    r.okInt = Slot<GetFn<int>>(p, kGetInt)(p, &r.i);
    r.okLong = Slot<GetFn<long>>(p, kGetLong)(p, &r.l);
    r.okDouble = Slot<GetFn<double>>(p, kGetDouble)(p, &r.d);
    r.okBool = Slot<GetFn<bool>>(p, kGetBool)(p, &r.b);
    r.okText = Slot<GetFn<char*>>(p, kGetText)(p, &r.text);
    r.okVarix = Slot<GetFn<Varix*>>(p, kGetVarix)(p, &r.copy);
    return r;
}

// Overload resolution picks the operation from the type of each field's address, so changing a
// field's type in Reads changes which GetValue is tested.
Reads ReadByHeader(CustomProperty* p) {
    Reads r{};
    r.okShort = p->GetValue(&r.s);
    r.okInt = p->GetValue(&r.i);
    r.okLong = p->GetValue(&r.l);
    r.okDouble = p->GetValue(&r.d);
    r.okBool = p->GetValue(&r.b);
    r.okText = p->GetValue(&r.text);
    r.okVarix = p->GetValue(&r.copy);
    return r;
}

// Takes the owner, key and name instead of a property, so that the exported functions have to find
// the property themselves for each of the seven reads.
Reads ReadByAccessor(const ZxUnknown* owner, unsigned int key, const char* name) {
    Reads r{};
    r.okShort = GetCustomPropertyValue(owner, key, name, &r.s);
    r.okInt = GetCustomPropertyValue(owner, key, name, &r.i);
    r.okLong = GetCustomPropertyValue(owner, key, name, &r.l);
    r.okDouble = GetCustomPropertyValue(owner, key, name, &r.d);
    r.okBool = GetCustomPropertyValue(owner, key, name, &r.b);
    r.okText = GetCustomPropertyValue(owner, key, name, &r.text);
    r.okVarix = GetCustomPropertyValue(owner, key, name, &r.copy);
    return r;
}

// The range is tested first because converting a double outside the range of long is undefined;
// callers must therefore pass bounds that long can hold. The round trip then rejects fractions:
// 2.5 becomes 2, which converts back to 2.0 and differs.
bool Fits(double v, double low, double high) {
    return v >= low && v <= high && v == static_cast<double>(static_cast<long>(v));
}

// Checks the reads against the kind's value, then releases what they handed out.
void ExpectReads(const Kind& kind, Reads r, const char* how) {
    // Int and long are both 32 bits wide in this ABI, so one range decides for both. For -70000
    // `whole` is true but the short range is missed; for 1.25 `whole` is false, and all three
    // integer reads must be refused.
    const bool whole = kind.hasNumber && Fits(kind.number, -2147483648.0, 2147483647.0);
    // Comparing the flag for equality catches both mistakes: a read that refuses a value that
    // fits, and one that accepts a value it would have to cut, such as -70000 as a short.
    CHECK_CASE(r.okShort == (whole && Fits(kind.number, -32768.0, 32767.0)), how);
    CHECK_CASE(!r.okShort || r.s == static_cast<short>(kind.number), how);
    CHECK_CASE(r.okInt == whole && (!whole || r.i == static_cast<int>(kind.number)), how);
    CHECK_CASE(r.okLong == whole && (!whole || r.l == static_cast<long>(kind.number)), how);
    // Exact comparison is right here, because the numbers in kKinds (1.25, 2.5 and whole numbers)
    // have exact binary forms and no rounding is involved.
    CHECK_CASE(r.okDouble == kind.hasNumber && (!kind.hasNumber || r.d == kind.number), how);
    CHECK_CASE(r.okBool == kind.hasBool && (!kind.hasBool || r.b), how);
    CHECK_CASE(r.okText, how);
    // The text is compared before it is released, and released only when the read reported
    // success.
    if (r.okText) {
        CHECK_TEXT(r.text, kind.text, how);
        FreeText(r.text);
    }
    CHECK_CASE(r.okVarix && r.copy != nullptr, how);
    if (r.okVarix && r.copy) {
        // The copy must keep the kind of the value: a text that came back as a number, or a number
        // as a text, would fail here.
        CHECK_CASE(r.copy->IsString() == kind.isString, how);
        delete r.copy;
    }
}

// The owner of a container, as a host's item would be.
class Owner : public ZxUnknown {
public:
    // The container is borrowed. Sections delete it themselves, and an Owner built on null stands
    // for an item that has no container.
    explicit Owner(CustomPropertyContainer* container) : container_(container) {}
    void* GetInterface(const GUID* iid) const override {
        // Matches on the bytes of the identifier, not on its address. A null or different
        // identifier gives null, as does an owner without a container.
        return iid && memcmp(iid, &IID_CustomPropertyContainer, sizeof(GUID)) == 0 ? container_ : nullptr;
    }

private:
    CustomPropertyContainer* container_;
};

// An owner whose GetInterface throws a host exception.
class ThrowingOwner : public ZxUnknown {
public:
    // An int is thrown so that the handlers can add up what they catch; three calls that each let
    // it through give 126.
    void* GetInterface(const GUID* /*iid*/) const override { throw 42; }
};

// A property of the host's own that records which operation ran: calling each
// slot of its vtable shows the compiler lays the interface out as the table
// above says, also where overloads behave alike (int and long).
class ProbeProperty : public CustomProperty {
public:
    // Starts at 0, the destructor's slot, which no operation records. It is not reset between
    // calls, but each check in PropertySlotTable expects another slot than the one before, so a
    // stale value cannot pass.
    int last = 0;
    const char* GetName() const override { return "probe"; }
    bool SetValue(short) override { return Record(kSetShort); }
    bool SetValue(int) override { return Record(kSetInt); }
    bool SetValue(long) override { return Record(kSetLong); }
    bool SetValue(double) override { return Record(kSetDouble); }
    bool SetValue(const char*) override { return Record(kSetText); }
    bool SetValue(bool) override { return Record(kSetBool); }
    bool SetValue(const Varix*) override { return Record(kSetVarix); }
    bool GetValue(short*) override { return Record(kGetShort); }
    bool GetValue(int*) override { return Record(kGetInt); }
    bool GetValue(long*) override { return Record(kGetLong); }
    bool GetValue(double*) override { return Record(kGetDouble); }
    bool GetValue(char**) override { return Record(kGetText); }
    bool GetValue(bool*) override { return Record(kGetBool); }
    bool GetValue(Varix**) override { return Record(kGetVarix); }

private:
    // Returns true so that a CHECK can join the call with a comparison of `last`; the && makes
    // sure the call has run before `last` is read.
    bool Record(int slot) {
        last = slot;
        return true;
    }
};

void PropertySlotTable() {
    abicheck::Section() = "property slot table";
    ProbeProperty probe;
    // The void* serves both as the object whose table is read and as the self argument, so the
    // calls below are made without any help from the static type.
    void* p = &probe;
    short s = 0;
    int i = 0;
    long l = 0;
    double d = 0;
    char* text = nullptr;
    bool b = false;
    Varix* v = nullptr;
    CHECK_TEXT(Slot<GetNameFn>(p, kGetName)(p), "probe", nullptr);
    CHECK(Slot<SetFn<short>>(p, kSetShort)(p, 1) && probe.last == kSetShort);
    CHECK(Slot<SetFn<int>>(p, kSetInt)(p, 1) && probe.last == kSetInt);
    CHECK(Slot<SetFn<long>>(p, kSetLong)(p, 1) && probe.last == kSetLong);
    CHECK(Slot<SetFn<double>>(p, kSetDouble)(p, 1.0) && probe.last == kSetDouble);
    CHECK(Slot<SetFn<const char*>>(p, kSetText)(p, "x") && probe.last == kSetText);
    CHECK(Slot<SetFn<bool>>(p, kSetBool)(p, true) && probe.last == kSetBool);
    // Null is fine as an argument because the probe ignores what it is given. For the same reason
    // the out variables below stay as they were, and there is no text or Varix to release.
    CHECK(Slot<SetFn<const Varix*>>(p, kSetVarix)(p, nullptr) && probe.last == kSetVarix);
    CHECK(Slot<GetFn<short>>(p, kGetShort)(p, &s) && probe.last == kGetShort);
    CHECK(Slot<GetFn<int>>(p, kGetInt)(p, &i) && probe.last == kGetInt);
    CHECK(Slot<GetFn<long>>(p, kGetLong)(p, &l) && probe.last == kGetLong);
    CHECK(Slot<GetFn<double>>(p, kGetDouble)(p, &d) && probe.last == kGetDouble);
    CHECK(Slot<GetFn<char*>>(p, kGetText)(p, &text) && probe.last == kGetText);
    CHECK(Slot<GetFn<bool>>(p, kGetBool)(p, &b) && probe.last == kGetBool);
    CHECK(Slot<GetFn<Varix*>>(p, kGetVarix)(p, &v) && probe.last == kGetVarix);
}

// The host library's value by slot: each operation the property calls.
void VarixBySlot() {
    abicheck::Section() = "Varix by slot";
    // One value is taken through bool, double, short, long, text and back to double, so each
    // setter also has to replace a value of another kind.
    Varix* v = CreateVarix(false);
    CHECK(v != nullptr);
    // CHECK only records the failure and goes on, so the section has to leave by itself before it
    // reads a vtable through null.
    if (!v) return;
    char buffer[512];
    bool b = false;
    long l = 0;
    short s = 0;
    double d = 0;
    CHECK(Slot<SetFn<bool>>(v, kSetBoolValue)(v, true));
    CHECK(Slot<GetBoolValueFn>(v, kGetBoolValue)(v, &b) && b);
    CHECK(Slot<SetFn<double>>(v, kSetDoubleValue)(v, 0.25));
    CHECK(Slot<GetDoubleValueFn>(v, kGetDoubleValue)(v, &d, 0, 0) && d == 0.25);
    CHECK(Slot<FormatTextFn>(v, kFormatText)(v, buffer, sizeof buffer, -1, 0) != 0);
    CHECK_TEXT(buffer, "0.25", nullptr);
    CHECK(Slot<SetFn<short>>(v, kSetShortValue)(v, static_cast<short>(-3)));
    CHECK(Slot<GetShortValueFn>(v, kGetShortValue)(v, &s, 0) && s == -3);
    CHECK(Slot<SetFn<long>>(v, kSetLongValue)(v, 123456L));
    CHECK(Slot<GetIntegralFn>(v, kGetLongValue)(v, &l, 0) && l == 123456);
    // Asked while the value is a long, and again once it is a text: a slot that gave a constant
    // answer would fail one of the two checks.
    CHECK(!Slot<IsStringFn>(v, kIsString)(v));
    CHECK(Slot<SetStringFn>(v, kSetString)(v, "text", VARIX_COPY));
    CHECK(Slot<IsStringFn>(v, kIsString)(v));
    CHECK_TEXT(Slot<GetStringFn>(v, kGetString)(v, 0), "text", nullptr);
    CHECK(Slot<AssignFn>(v, kAssign)(v, g_sample));
    // The assignment went in by slot and is read back through the header, so both routes must
    // agree on the same object. The value was a text before, so Assign has to change its kind too.
    CHECK(v->GetDouble(&d, 0, 0) && d == 1.25);
    // The flag 1 that DestroyBySlot passes asks the deleting destructor to free the memory as
    // well; with 0 it would run the destructor only and leave the block allocated.
    DestroyBySlot(v);
}

// Number text in this build: the same texts and doubles as every other build,
// hard cases among them (a shortest text whose rounding boundary lies on a
// short integer; texts that double arithmetic rounding twice misreads).
void NumberText() {
    abicheck::Section() = "number text";
    // Hexadecimal literals give the bits directly, so the expected doubles do not depend on how
    // the compiler reads decimal text. For example 0x1.9p+6 is 1.5625 times 64, which is 100.
    const struct {
        double value;
        const char* text;
    } writes[] = {
        {0x1.999999999999ap-4, "0.1"},
        {0x1.7e43c8800759cp+996, "1e+300"},
        {0x0.0000000000001p-1022, "5e-324"},
        {0x1.5555555555555p-2, "0.3333333333333333"},
        {0x1.b69b4ba630f35p+56, "123456789012345680"},
        {0x1.000000000301dp+59, "576460752305000064"},
        {0x1.0000000006d25p+59, "576460752306999936"},
        {-0x1p-1022, "-2.2250738585072014e-308"},
        {0x1.0f0cf064dd592p+73, "1e+22"},
        {0x1.9p+6, "100"},
    };
    for (const auto& w : writes) {
        Varix* v = CreateVarix(w.value);
        char buffer[512];
        CHECK_CASE(v && v->FormatText(buffer, sizeof buffer, -1, 0) != 0, w.text);
        if (v) CHECK_TEXT(buffer, w.text, w.text);
        delete v;
    }
    // Each text must give the nearest double. 9007199254740993 is 2^53 + 1, halfway between 2^53
    // and 2^53 + 2, and the tie goes to the even one, 2^53. 4.9e-324 must give the smallest
    // subnormal, 2^-1074, and not zero.
    const struct {
        const char* text;
        double value;
    } reads[] = {
        {"2257332698205112e14", 0x1.6cb1179a8a973p+97},
        {"6196387741736051e15", 0x1.38d66f3b368e1p+102},
        {"0.1", 0x1.999999999999ap-4},
        {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
        {"4.9e-324", 0x0.0000000000001p-1022},
        {"9007199254740993", 0x1p+53},
    };
    for (const auto& r : reads) {
        Varix* v = CreateVarix(r.text, VARIX_COPY);
        double d = 0;
        // Compared with ==, since a result that is off by one unit in the last place is just the
        // error these cases look for.
        CHECK_CASE(v && v->GetDouble(&d, 0, 0) && d == r.value, r.text);
        delete v;
    }
    // nan takes no payload here either.
    for (const char* text : {"nan()", "-nan(abc_1)", "NAN(0x1)"}) {
        Varix* v = CreateVarix(text, VARIX_COPY);
        double d = 0;
        // Creating the value must succeed, since it is only a text so far; reading it as a number
        // must fail. The C library's strtod accepts this form, so a reader built straight on it
        // would fail here.
        CHECK_CASE(v && !v->GetDouble(&d, 0, 0), text);
        delete v;
    }
}

// Names the section that follows and makes its container; a failure to make
// it is counted, and the section has nothing to run on.
CustomPropertyContainer* StartSection(const char* name) {
    // Set before the container is made, so that a failure to make it is reported under the new
    // section's name. The caller owns the container returned.
    abicheck::Section() = name;
    CustomPropertyContainer* c = CustomPropertyContainer::Create();
    CHECK(c != nullptr);
    return c;
}

void ContainerOperationsBySlot() {
    CustomPropertyContainer* c = StartSection("container by slot");
    if (!c) return;
    CHECK(Slot<NotifyFn>(c, kNotify)(c, 7) == 0);
    // The container does not answer for its own identifier; it is the owner, like the Owner class
    // above, that hands the container out.
    CHECK(Slot<GetInterfaceFn>(c, kGetInterface)(c, &IID_CustomPropertyContainer) == nullptr);
    for (const Kind& kind : kKinds) {
        CHECK_CASE(kind.addBySlot(c, 1, kind.name), kind.name);
        CHECK_CASE(!kind.addBySlot(c, 1, kind.name), kind.name);  // the name is taken
        CustomProperty* p = Slot<GetPropertyFn>(c, kGetProperty)(c, 1, kind.name);
        // Both routes must give the same object, not just equal ones.
        CHECK_CASE(p != nullptr && p == c->GetProperty(1, kind.name), kind.name);
        if (!p) continue;
        CHECK_TEXT(Slot<GetNameFn>(p, kGetName)(p), kind.name, kind.name);
        ExpectReads(kind, ReadBySlot(p), kind.name);
        // The second round of reads shows that the first did not use up or change the value.
        ExpectReads(kind, ReadByHeader(p), kind.name);
    }
    // Key 1 does hold an "int" at this point, so this shows that a name belongs to its key.
    CHECK(Slot<GetPropertyFn>(c, kGetProperty)(c, 2, "int") == nullptr);
    CHECK(Slot<RemoveFn>(c, kRemoveProperty)(c, 1, "int"));
    // Removing the same name again has to report false, because nothing is left to remove.
    CHECK(!Slot<RemoveFn>(c, kRemoveProperty)(c, 1, "int"));
    CHECK(c->GetProperty(1, "int") == nullptr);
    CHECK(Slot<RemoveAllFn>(c, kRemoveAllProperties)(c, 1));
    CHECK(c->GetProperty(1, "bool") == nullptr);
    DestroyBySlot(c);
}

void ContainerOperationsByHeader() {
    CustomPropertyContainer* c = StartSection("container by header");
    if (!c) return;
    for (const Kind& kind : kKinds) {
        CHECK_CASE(kind.addByHeader(c, 3, kind.name), kind.name);
        CustomProperty* p = c->GetProperty(3, kind.name);
        CHECK_CASE(p != nullptr, kind.name);
        if (!p) continue;
        CHECK_TEXT(p->GetName(), kind.name, kind.name);
        // What went in through the header is read both ways, which complements the section above,
        // where it went in by slot.
        ExpectReads(kind, ReadBySlot(p), kind.name);
        ExpectReads(kind, ReadByHeader(p), kind.name);
    }
    CHECK(c->RemoveProperty(3, "double"));
    CHECK(c->GetProperty(3, "double") == nullptr);
    CHECK(c->RemoveAllProperties(3));
    delete c;
}

// Each SetValue overload, by slot and through the header, gives its own kind.
void PropertySetValue() {
    CustomPropertyContainer* c = StartSection("property SetValue");
    if (!c) return;
    CHECK(c->AddProperty(1, "p", 0L));
    CustomProperty* p = c->GetProperty(1, "p");
    for (const Kind& kind : kKinds) {
        // Going back to 0 before each write matters: the second write stores the same value as the
        // first, and without the reset a write that did nothing would still read back correctly.
        // Each value is written by one route and read by the other.
        CHECK_CASE(p->SetValue(0L) && kind.setBySlot(p), kind.name);
        ExpectReads(kind, ReadByHeader(p), kind.name);
        CHECK_CASE(p->SetValue(0L) && kind.setByHeader(p), kind.name);
        ExpectReads(kind, ReadBySlot(p), kind.name);
    }
    delete c;
}

void IteratorWalk() {
    CustomPropertyContainer* c = StartSection("iterator");
    if (!c) return;
    const char* const inOrder[] = {"a", "b", "c"};
    // Added as b, c, a but expected as a, b, c, so neither the order of adding nor its reverse
    // would pass.
    CHECK(c->AddProperty(5, "b", 2) && c->AddProperty(5, "c", 3) && c->AddProperty(5, "a", 1));
    CustomPropertyIterator* it = Slot<CreateIteratorFn>(c, kCreateIterator)(c, 5);
    CHECK(it != nullptr);
    if (it) {
        CHECK(Slot<GetCountFn>(it, kGetCount)(it) == 3);
        // The second round repeats the walk after Reset, which has to work from the end of the
        // sequence too.
        for (int round = 0; round < 2; ++round) {
            for (const char* name : inOrder) {
                CustomProperty* p = Slot<NextFn>(it, kNext)(it);
                CHECK_CASE(p != nullptr && strcmp(p->GetName(), name) == 0, name);
            }
            CHECK(Slot<NextFn>(it, kNext)(it) == nullptr);
            Slot<ResetFn>(it, kReset)(it);
        }
        DestroyBySlot(it);
    }
    CustomPropertyIterator* byHeader = c->CreateIterator(5);
    CHECK(byHeader != nullptr);
    if (byHeader) {
        CHECK(byHeader->GetCount() == 3);
        for (const char* name : inOrder) {
            CustomProperty* p = byHeader->Next();
            CHECK_CASE(p != nullptr && strcmp(p->GetName(), name) == 0, name);
        }
        CHECK(byHeader->Next() == nullptr);
        byHeader->Reset();
        // Compares pointers: the iterator hands out the container's own properties, not copies.
        CHECK(byHeader->Next() == c->GetProperty(5, "a"));
        delete byHeader;
    }
    CustomPropertyIterator* empty = c->CreateIterator(6);
    // A key without properties still gives an iterator, one with a count of 0; null would count as
    // a failure.
    CHECK(empty != nullptr && empty->GetCount() == 0 && empty->Next() == nullptr);
    delete empty;
    delete c;
}

void AccessorsThroughAnOwner() {
    CustomPropertyContainer* c = StartSection("accessors");
    if (!c) return;
    Owner owner(c);
    Owner noContainer(nullptr);
    CHECK(GetProperty(&owner, 1, "p") == nullptr);
    CHECK(c->AddProperty(1, "p", 0L));
    CHECK(GetProperty(&owner, 1, "p") == c->GetProperty(1, "p"));
    CHECK(GetProperty(&noContainer, 1, "p") == nullptr);
    CHECK(GetProperty(nullptr, 1, "p") == nullptr);
    // The container's slot number is used on an Owner, which works because both classes have
    // GetInterface at that slot.
    CHECK(Slot<GetInterfaceFn>(&owner, kGetInterface)(&owner, &IID_CustomPropertyContainer) == c);
    for (const Kind& kind : kKinds) {
        // Needs no reset between kinds, since neighbouring rows differ in value and a write
        // without effect would leave the previous kind's value to be read.
        CHECK_CASE(kind.setByAccessor(&owner, 1, "p"), kind.name);
        ExpectReads(kind, ReadByAccessor(&owner, 1, "p"), kind.name);
        // Setting by name must not create a property: a missing name, like an owner without a
        // container, gives false.
        CHECK_CASE(!kind.setByAccessor(&owner, 1, "missing"), kind.name);
        CHECK_CASE(!kind.setByAccessor(&noContainer, 1, "p"), kind.name);
    }
    long untouched = 99;
    // A failed read must leave the caller's variable alone; 99 would be overwritten by a function
    // that clears its output first.
    CHECK(!GetCustomPropertyValue(&noContainer, 1, "p", &untouched) && untouched == 99);
    CHECK(!GetCustomPropertyValue(&owner, 2, "p", &untouched) && untouched == 99);
    delete c;
}

// A host exception thrown in GetInterface reaches the host through the
// library's frames; the library works on afterwards.
void HostExceptionThroughTheLibrary() {
    CustomPropertyContainer* c = StartSection("host exception");
    if (!c) return;
    CHECK(c->AddProperty(1, "p", 5L));
    const long before = QAllocLiveBlocks();
    ThrowingOwner thrower;
    int caught = 0;
    try {
        long value = 0;
        // If the exception were swallowed and false returned, this check would pass; the sum of
        // the caught values below is what reveals it.
        CHECK(!GetCustomPropertyValue(&thrower, 1, "p", &value));
    } catch (int e) {
        caught += e;
    }
    try {
        CHECK(!SetCustomPropertyValue(&thrower, 1, "p", "text"));
    } catch (int e) {
        caught += e;
    }
    try {
        CHECK(!GetProperty(&thrower, 1, "p"));
    } catch (int e) {
        caught += e;
    }
    CHECK(caught == 3 * 42);
    // Unwinding through the library must release whatever the interrupted calls had allocated.
    CHECK(QAllocLiveBlocks() == before);
    Owner owner(c);
    CHECK(SetCustomPropertyValue(&owner, 1, "p", 6L));
    long value = 0;
    CHECK(GetCustomPropertyValue(&owner, 1, "p", &value) && value == 6);
    CHECK(c->AddProperty(1, "q", 1.5));
    delete c;
}

// An operation that holds resources, run on a container whose key 1 holds
// "p" = 7; on false it must leave the container as it was.
struct FailingOperation {
    const char* name;
    // Returns whether the operation succeeded. It must release whatever it creates before
    // returning, on success and on failure, because AllocationFailures compares the number of live
    // blocks around it.
    bool (*run)(CustomPropertyContainer* c);
};

bool Unchanged(CustomPropertyContainer* c) {
    CustomProperty* p = c->GetProperty(1, "p");
    long value = 0;
    // The property must still read as 7 and "q" must not exist, which covers both a half-done
    // SetValue and a half-done AddProperty.
    return p && p->GetValue(&value) && value == 7 && !c->GetProperty(1, "q");
}

const FailingOperation kFailingOperations[] = {
    {"Create",
     [](CustomPropertyContainer*) {
         CustomPropertyContainer* other = CustomPropertyContainer::Create();
         if (other) DestroyBySlot(other);
         return other != nullptr;
     }},
    {"AddProperty(const Varix*)", [](CustomPropertyContainer* c) { return kKinds[0].addBySlot(c, 1, "q"); }},
    {"AddProperty(bool)", [](CustomPropertyContainer* c) { return kKinds[1].addBySlot(c, 1, "q"); }},
    {"AddProperty(const char*)", [](CustomPropertyContainer* c) { return kKinds[2].addBySlot(c, 1, "q"); }},
    {"AddProperty(double)", [](CustomPropertyContainer* c) { return kKinds[3].addBySlot(c, 1, "q"); }},
    {"AddProperty(long)", [](CustomPropertyContainer* c) { return kKinds[4].addBySlot(c, 1, "q"); }},
    {"AddProperty(short)", [](CustomPropertyContainer* c) { return kKinds[5].addBySlot(c, 1, "q"); }},
    {"AddProperty(int)", [](CustomPropertyContainer* c) { return kKinds[6].addBySlot(c, 1, "q"); }},
    {"CreateIterator",
     [](CustomPropertyContainer* c) {
         CustomPropertyIterator* it = Slot<CreateIteratorFn>(c, kCreateIterator)(c, 1);
         if (it) DestroyBySlot(it);
         return it != nullptr;
     }},
    {"GetValue(char**)",
     [](CustomPropertyContainer* c) {
         CustomProperty* p = c->GetProperty(1, "p");
         char* text = nullptr;
         const bool ok = Slot<GetFn<char*>>(p, kGetText)(p, &text);
         if (ok) FreeText(text);
         return ok && text != nullptr;
     }},
    {"GetValue(Varix**)",
     [](CustomPropertyContainer* c) {
         CustomProperty* p = c->GetProperty(1, "p");
         Varix* copy = nullptr;
         const bool ok = Slot<GetFn<Varix*>>(p, kGetVarix)(p, &copy);
         // Runs on failure as well: `copy` is then expected to be null still, and deleting null
         // does nothing.
         delete copy;
         return ok;
     }},
    {"SetValue(const char*)",
     [](CustomPropertyContainer* c) {
         CustomProperty* p = c->GetProperty(1, "p");
         return Slot<SetFn<const char*>>(p, kSetText)(p, "a text");
     }},
    {"SetValue(const Varix*)",
     [](CustomPropertyContainer* c) {
         Varix* text = CreateVarix("a text", VARIX_COPY);
         CustomProperty* p = c->GetProperty(1, "p");
         // Creating the text is itself exposed to the failing request, so it may be null. That
         // counts as a failure of the whole operation, and the loop goes on to the next request.
         const bool ok = text && Slot<SetFn<const Varix*>>(p, kSetVarix)(p, text);
         delete text;
         return ok;
     }},
    {"SetCustomPropertyValue(const char*)",
     [](CustomPropertyContainer* c) {
         Owner owner(c);
         return SetCustomPropertyValue(&owner, 1, "p", "a text");
     }},
};

// Fails request n = 0, 1, 2, ... of each operation until it succeeds; every
// failure reports false, changes nothing and leaks nothing.
void AllocationFailures() {
    abicheck::Section() = "allocation failures";
    for (const FailingOperation& op : kFailingOperations) {
        bool succeeded = false;
        // If an operation makes two requests, n = 0 and n = 1 fail and n = 2 succeeds, which ends
        // the loop. The limit of 64 stops an operation that never succeeds, and the check after
        // the loop then reports it.
        for (long n = 0; n < 64 && !succeeded; ++n) {
            const long start = QAllocLiveBlocks();
            // Each attempt gets a fresh container, built while no failure is armed, so the count
            // of requests starts with the operation itself.
            CustomPropertyContainer* c = CustomPropertyContainer::Create();
            CHECK_CASE(c && c->AddProperty(1, "p", 7L), op.name);
            if (!c) return;
            const long before = QAllocLiveBlocks();
            QAllocFailRequest(n);
            succeeded = op.run(c);
            // Disarmed before anything else runs, since a request number not reached yet would
            // otherwise hit a later call, such as the next attempt's Create.
            QAllocFailRequest(-1);
            if (!succeeded) {
                // `before` includes the container and its property, so a failed operation must
                // come back to exactly that number. `start` was taken without them and is compared
                // once the container is gone, after a success too.
                CHECK_CASE(QAllocLiveBlocks() == before, op.name);
                CHECK_CASE(Unchanged(c), op.name);
            }
            delete c;
            CHECK_CASE(QAllocLiveBlocks() == start, op.name);
        }
        CHECK_CASE(succeeded, op.name);
    }
}

}  // namespace

int main() {
    // Taken before g_sample exists and compared after its deletion, so a block lost in any section
    // shows up at the end even where the section does not count for itself.
    const long start = QAllocLiveBlocks();
    g_sample = CreateVarix(1.25);
    CHECK(g_sample != nullptr);
    // Several sections pass the sample to the library or use it through kKinds, so without it
    // there is nothing sensible to run.
    if (!g_sample) return 1;
    PropertySlotTable();
    VarixBySlot();
    NumberText();
    ContainerOperationsBySlot();
    ContainerOperationsByHeader();
    PropertySetValue();
    IteratorWalk();
    AccessorsThroughAnOwner();
    HostExceptionThroughTheLibrary();
    AllocationFailures();
    delete g_sample;
    abicheck::Section() = "end";
    CHECK(QAllocLiveBlocks() == start);
    printf("%s: %d failed check(s)\n", abicheck::Failures() == 0 ? "passed" : "FAILED", abicheck::Failures());
    // Zero means that all checks held, which a calling script sees as success.
    return abicheck::Failures();
}
