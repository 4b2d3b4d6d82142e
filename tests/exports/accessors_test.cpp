// The exported accessor functions: GetProperty and the typed
// GetCustomPropertyValue / SetCustomPropertyValue overloads, reached through
// owner objects written as a host writes them.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include "support/AllocationTesting.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <fstream>
#  include <string>
#endif

namespace {

// Whether the memory at `p` is mapped without write access.
bool IsReadOnly(const void* p) {
#if defined(_WIN32)
    // VirtualQuery describes the region of pages that holds the address.
    MEMORY_BASIC_INFORMATION info{};
    // A failed query answers "not read-only", so the test that relies on it fails instead of
    // passing by accident.
    if (VirtualQuery(p, &info, sizeof info) == 0) return false;
    // Copy-on-write pages count as writable, because a write to them succeeds and merely gives the
    // process its own page.
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & writable) == 0;
#else
    // On Linux the kernel lists one mapping per line, starting with its address range and four
    // permission letters. The address is compared as a number with both ends of the range.
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        // Room for the four letters that %4s reads and the terminating zero.
        char perms[5] = {};
        // All three fields must parse before the range is used. The end address is the first one
        // past the mapping, hence the strict comparison.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) == 3 && address >= start &&
            address < end) {
            // The second letter is the write permission: "r--p" has '-' there and gives true,
            // "rw-p" has 'w' and gives false.
            return perms[1] == '-';
        }
    }
    // Reached when no mapping holds the address or the list could not be read. As on Windows, not
    // knowing counts as a failure.
    return false;
#endif
}

// The container identifier as an owner sees it in memory.
const unsigned char kContainerIidBytes[16] = {0xC8, 0xB7, 0xFA, 0xB3, 0xC5, 0x4C, 0xD2, 0x11,
                                              0x98, 0x2B, 0x00, 0x60, 0x08, 0x9F, 0x59, 0xA5};

// A host object with a container, which it recognises by the identifier's
// bytes. Records every question it is asked.
class Owner : public ZxUnknown {
public:
    // The container is borrowed, not owned. Without one, the owner answers null even to the right
    // identifier.
    explicit Owner(CustomPropertyContainer* container = nullptr) : container_(container) {}

    // Lets a test swap the container between calls, or take it away with null.
    void Use(CustomPropertyContainer* container) { container_ = container; }

    // Notes the question first and answers afterwards, so a refused identifier is recorded as
    // well. The comparison uses the bytes above and not the header's constant, so a change to that
    // constant cannot hide a mismatch.
    void* GetInterface(const GUID* iid) const override {
        ++calls;
        // The address is kept beside the bytes because one test asks where the identifier is
        // stored, not just what it contains.
        lastIid = iid;
        std::memcpy(lastIidBytes, iid, sizeof lastIidBytes);
        return std::memcmp(iid, kContainerIidBytes, sizeof kContainerIidBytes) == 0 ? container_ : nullptr;
    }

    // These three are mutable because GetInterface is const, yet has to leave a record.
    mutable int calls = 0;
    mutable const GUID* lastIid = nullptr;
    mutable unsigned char lastIidBytes[16] = {};

private:
    CustomPropertyContainer* container_;
};

// A host object that keeps ZxUnknown's default answer to every identifier.
class PlainObject : public ZxUnknown {};

// A host's own exception type, thrown by a host's GetInterface.
struct HostError {
    int code;
};

// Throws on every call and so never supplies a container. The flag chooses between an int and the
// host's own type, which the tests catch separately.
class ThrowingOwner : public ZxUnknown {
public:
    explicit ThrowingOwner(bool throwInt) : throwInt_(throwInt) {}
    void* GetInterface(const GUID*) const override {
        if (throwInt_) throw 1;  // a host may throw any type, int included
        throw HostError{42};
    }

private:
    bool throwInt_;
};

constexpr unsigned int kKey = 7;
// No test adds a property under this key, so it has no set. The failed-lookup test depends on
// that.
constexpr unsigned int kUnusedKey = 99;

// A container shared by an owner; every test ends with nothing leaked.
class AccessorTest : public cptest::LeakCheckedTest {
protected:
    // The base class runs first here and last in TearDown, so its checks enclose the whole life of
    // the container.
    void SetUp() override {
        LeakCheckedTest::SetUp();
        container_ = CustomPropertyContainer::Create();
        ASSERT_NE(container_, nullptr);
        owner_.Use(container_);
    }
    void TearDown() override {
        // Must come before the base class's TearDown, or the container's blocks would still be
        // live when leaks are looked for.
        delete container_;
        LeakCheckedTest::TearDown();
    }

    CustomPropertyContainer* container_ = nullptr;
    Owner owner_;
};

// Every one of the fifteen exported accessors, run once on an owner with the
// property "value" of kKey; reads release what they receive.
struct Accessor {
    // Shown by SCOPED_TRACE, so a failure inside a loop over the accessors says which one it was.
    const char* name;
    // The result type is void, so callables that return a pointer, a bool or nothing all fit, and
    // their results are dropped.
    std::function<void(const ZxUnknown*)> run;
};

// For types that own no memory. Text and Varix reads hand over something to release, so they have
// their own lambdas in the list.
template <class T>
bool ReadAs(const ZxUnknown* owner) {
    T out{};
    return GetCustomPropertyValue(owner, kKey, "value", &out);
}

// Builds the list afresh for each caller. The entries hold no owner; it is passed in when an entry
// runs, so the same list serves owners that answer null and owners that throw.
std::vector<Accessor> EveryAccessor() {
    // Static because a lambda uses it after this function has returned, and an array of plain char
    // so that the call selects the char* overload.
    static char text[] = "text";
    return {
        {"GetProperty", [](const ZxUnknown* o) { return GetProperty(o, kKey, "value"); }},
        {"Get bool*", ReadAs<bool>},
        {"Get short*", ReadAs<short>},
        {"Get int*", ReadAs<int>},
        {"Get long*", ReadAs<long>},
        {"Get double*", ReadAs<double>},
        {"Get char**",
         [](const ZxUnknown* o) {
             char* out = nullptr;
             // Released only after a successful read; when the lookup fails the pointer is still
             // null.
             if (GetCustomPropertyValue(o, kKey, "value", &out)) ffree(reinterpret_cast<void**>(&out));
         }},
        {"Get Varix**",
         [](const ZxUnknown* o) {
             Varix* out = nullptr;
             if (GetCustomPropertyValue(o, kKey, "value", &out)) delete out;
         }},
        {"Set bool", [](const ZxUnknown* o) { return SetCustomPropertyValue(o, kKey, "value", true); }},
        {"Set short", [](const ZxUnknown* o) { return SetCustomPropertyValue(o, kKey, "value", short(1)); }},
        {"Set int", [](const ZxUnknown* o) { return SetCustomPropertyValue(o, kKey, "value", 1); }},
        {"Set long", [](const ZxUnknown* o) { return SetCustomPropertyValue(o, kKey, "value", 1L); }},
        {"Set double", [](const ZxUnknown* o) { return SetCustomPropertyValue(o, kKey, "value", 1.0); }},
        {"Set char*", [](const ZxUnknown* o) { return SetCustomPropertyValue(o, kKey, "value", text); }},
        {"Set Varix*",
         [](const ZxUnknown* o) {
             // Held by a unique_ptr because the owner may throw inside the call below; the value
             // is then released while the exception passes.
             const std::unique_ptr<Varix> v(CreateVarix(1L));
             return SetCustomPropertyValue(o, kKey, "value", v.get());
         }},
    };
}

// ---------------------------------------------------------------------------
// One value type as the accessors see it. Each case says how to add a
// property of the type, what reading it yields, how to write it, and how to
// make a property whose value the type's read refuses.

char gTextSentinel[] = "sentinel";
// Never dereferenced: only compared, to prove an out pointer untouched.
Varix* const kVarixSentinel = reinterpret_cast<Varix*>(&gTextSentinel);

// With just two values to choose from, the stored one is true, and the sentinel and the written
// one are false. A read that leaves its variable alone therefore cannot pass for a stored value.
struct BoolCase {
    using Out = bool;
    static bool Add(CustomPropertyContainer& c, const char* name) { return c.AddProperty(kKey, name, true); }
    static Out Sentinel() { return false; }
    static bool IsStored(Out v) { return v; }
    static bool Write(const ZxUnknown* o, unsigned int key, const char* name) {
        return SetCustomPropertyValue(o, key, name, false);
    }
    static bool IsWritten(CustomProperty& p) {
        // Starts as the opposite of the written value, so a read that reports success without
        // writing is noticed.
        bool v = true;
        return p.GetValue(&v) && !v;
    }
    // Text that names neither truth value, so the bool read has to refuse it.
    static bool AddRefused(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, "maybe");
    }
    static constexpr bool kRefusedForLackOfMemory = false;
    static bool Same(Out a, Out b) { return a == b; }
    // Numbers and bools own nothing. The empty function lets the typed tests call Release for
    // every type alike.
    static void Release(Out&) {}
};

struct ShortCase {
    using Out = short;
    static bool Add(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, short(-1234));
    }
    static Out Sentinel() { return 77; }
    static bool IsStored(Out v) { return v == -1234; }
    static bool Write(const ZxUnknown* o, unsigned int key, const char* name) {
        return SetCustomPropertyValue(o, key, name, short(4321));
    }
    static bool IsWritten(CustomProperty& p) {
        short v = 0;
        return p.GetValue(&v) && v == 4321;
    }
    // 100000 does not fit a short, whose maximum is 32767. The property holds a good number that
    // this one read cannot deliver.
    static bool AddRefused(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, 100000L);
    }
    static constexpr bool kRefusedForLackOfMemory = false;
    static bool Same(Out a, Out b) { return a == b; }
    static void Release(Out&) {}
};

// 123456 and -654321 both lie outside a short's range, so a call that went through the short
// overload by mistake would not bring them back.
struct IntCase {
    using Out = int;
    static bool Add(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, 123456);
    }
    static Out Sentinel() { return -5; }
    static bool IsStored(Out v) { return v == 123456; }
    static bool Write(const ZxUnknown* o, unsigned int key, const char* name) {
        return SetCustomPropertyValue(o, key, name, -654321);
    }
    static bool IsWritten(CustomProperty& p) {
        int v = 0;
        return p.GetValue(&v) && v == -654321;
    }
    // There is no number in the text to parse, so the int read refuses.
    static bool AddRefused(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, "abc");
    }
    static constexpr bool kRefusedForLackOfMemory = false;
    static bool Same(Out a, Out b) { return a == b; }
    static void Release(Out&) {}
};

// Both numbers are large but fit in 32 bits, so the case means the same where long is 32 bits wide
// and where it is 64.
struct LongCase {
    using Out = long;
    static bool Add(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, -2000000000L);
    }
    static Out Sentinel() { return 9; }
    static bool IsStored(Out v) { return v == -2000000000L; }
    static bool Write(const ZxUnknown* o, unsigned int key, const char* name) {
        return SetCustomPropertyValue(o, key, name, 1234567890L);
    }
    static bool IsWritten(CustomProperty& p) {
        long v = 0;
        return p.GetValue(&v) && v == 1234567890L;
    }
    static bool AddRefused(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, "abc");
    }
    static constexpr bool kRefusedForLackOfMemory = false;
    static bool Same(Out a, Out b) { return a == b; }
    static void Release(Out&) {}
};

// 2.5 and 0.125 are exact binary fractions, so comparing with == is sound here.
struct DoubleCase {
    using Out = double;
    static bool Add(CustomPropertyContainer& c, const char* name) { return c.AddProperty(kKey, name, 2.5); }
    static Out Sentinel() { return -1.0; }
    static bool IsStored(Out v) { return v == 2.5; }
    static bool Write(const ZxUnknown* o, unsigned int key, const char* name) {
        return SetCustomPropertyValue(o, key, name, 0.125);
    }
    static bool IsWritten(CustomProperty& p) {
        double v = 0;
        return p.GetValue(&v) && v == 0.125;
    }
    static bool AddRefused(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, "abc");
    }
    static constexpr bool kRefusedForLackOfMemory = false;
    static bool Same(Out a, Out b) { return a == b; }
    static void Release(Out&) {}
};

// A read yields a block that the caller must free, while the sentinel is a static array that must
// not be freed. The functions below keep the two apart by comparing pointers.
struct TextCase {
    using Out = char*;
    static bool Add(CustomPropertyContainer& c, const char* name) {
        return c.AddProperty(kKey, name, "stored text");
    }
    static Out Sentinel() { return gTextSentinel; }
    // Null and the sentinel are ruled out before the text is compared; a sentinel left in place
    // means that the read wrote nothing.
    static bool IsStored(Out v) { return v && v != gTextSentinel && std::strcmp(v, "stored text") == 0; }
    static bool Write(const ZxUnknown* o, unsigned int key, const char* name) {
        char text[] = "written";
        const bool ok = SetCustomPropertyValue(o, key, name, text);  // the char* export
        return ok && std::strcmp(text, "written") == 0;              // the caller's string stays as it was
    }
    static bool IsWritten(CustomProperty& p) {
        char* v = nullptr;
        if (!p.GetValue(&v)) return false;
        const bool same = std::strcmp(v, "written") == 0;
        // Freed before returning, with the result of the comparison kept in a local, as the text
        // is gone afterwards.
        ffree(reinterpret_cast<void**>(&v));
        return same;
    }
    // Every value reads as text; only a lack of memory refuses.
    static bool AddRefused(CustomPropertyContainer& c, const char* name) { return Add(c, name); }
    // Tells the refused-read test to make an allocation fail, as no stored value would make this
    // read refuse.
    static constexpr bool kRefusedForLackOfMemory = true;
    // Two equal pointers are not enough: an accessor could have written through the sentinel, so
    // its text is checked too.
    static bool Same(Out a, Out b) { return a == b && std::strcmp(gTextSentinel, "sentinel") == 0; }
    static void Release(Out& v) {
        if (v && v != gTextSentinel) ffree(reinterpret_cast<void**>(&v));  // a failed read may leave null
    }
};

// Reads yield a Varix that the caller deletes. The property is stored as a long, so the copy must
// answer GetLong with 42.
struct VarixCase {
    using Out = Varix*;
    static bool Add(CustomPropertyContainer& c, const char* name) { return c.AddProperty(kKey, name, 42L); }
    static Out Sentinel() { return kVarixSentinel; }
    static bool IsStored(Out v) {
        long l = 0;
        // The order matters: the sentinel is not a real Varix, so it must be excluded before
        // GetLong is called on the pointer.
        return v && v != kVarixSentinel && v->GetLong(&l, 0) && l == 42;
    }
    // Looks at the argument again after the call, to show that the write neither changed it nor
    // took it over, and deletes it whether or not the write worked.
    static bool Write(const ZxUnknown* o, unsigned int key, const char* name) {
        Varix* value = CreateVarix(3.75);
        if (!value) return false;
        const bool ok = SetCustomPropertyValue(o, key, name, value);  // the Varix* export
        double d = 0;
        const bool unchanged = value->GetDouble(&d, 0, 0) && d == 3.75;
        delete value;  // still the caller's
        return ok && unchanged;
    }
    // The value went in as a Varix holding 3.75 and is read back as a plain double, so the
    // property must have taken over its type and number.
    static bool IsWritten(CustomProperty& p) {
        double v = 0;
        return p.GetValue(&v) && v == 3.75;
    }
    // A copy of any value can be made; only a lack of memory refuses.
    static bool AddRefused(CustomPropertyContainer& c, const char* name) { return Add(c, name); }
    static constexpr bool kRefusedForLackOfMemory = true;
    static bool Same(Out a, Out b) { return a == b; }
    static void Release(Out& v) {
        // Deleting null does nothing, so the sentinel is the one pointer to keep away from delete.
        if (v != kVarixSentinel) delete v;
    }
};

// Gives each typed test a container in which kKey already holds "value", stored in the form that
// the case's IsStored recognises.
template <class Case>
class AccessorValueTest : public AccessorTest {
protected:
    void SetUp() override {
        AccessorTest::SetUp();
        ASSERT_TRUE(Case::Add(*container_, "value"));
    }
};

using ValueCases = ::testing::Types<BoolCase, ShortCase, IntCase, LongCase, DoubleCase, TextCase, VarixCase>;
TYPED_TEST_SUITE(AccessorValueTest, ValueCases, );  // the empty name generator keeps clang -Wpedantic quiet

// Compares the exported functions with the container itself: the same property object, the stored
// value on reading, and the new value after a write.
TYPED_TEST(AccessorValueTest, ReadsAndWritesTheOwnersProperty) {
    using Out = typename TypeParam::Out;
    CustomProperty* property = GetProperty(&this->owner_, kKey, "value");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property, this->container_->GetProperty(kKey, "value"));

    Out out = TypeParam::Sentinel();
    EXPECT_TRUE(GetCustomPropertyValue(&this->owner_, kKey, "value", &out));
    EXPECT_TRUE(TypeParam::IsStored(out));
    TypeParam::Release(out);

    EXPECT_TRUE(TypeParam::Write(&this->owner_, kKey, "value"));
    EXPECT_TRUE(TypeParam::IsWritten(*property));
    // A write changes the value inside the existing property. A replaced object would leave the
    // host's earlier pointer dangling.
    EXPECT_EQ(GetProperty(&this->owner_, kKey, "value"), property);
}

// Each lookup that finds no property: null from GetProperty, false from both
// value functions, the out variable untouched, and nothing made or changed.
TYPED_TEST(AccessorValueTest, FailedLookupTouchesNothing) {
    using Out = typename TypeParam::Out;
    // Answers null even to the right identifier, as it was given no container. PlainObject below
    // gets there by not overriding GetInterface at all.
    Owner withoutContainer;
    PlainObject plain;
    // The first four rows fail before a container is found. The others reach the real container
    // and fail on the key or the name, including near misses such as "valu" for "value".
    const struct {
        const char* situation;
        const ZxUnknown* owner;
        unsigned int key;
        const char* name;
    } rows[] = {
        {"owner answers null", &withoutContainer, kKey, "value"},
        {"owner keeps the default answer", &plain, kKey, "value"},
        {"container passed as the owner", this->container_, kKey, "value"},
        {"null owner", nullptr, kKey, "value"},
        {"no set for the key", &this->owner_, kUnusedKey, "value"},
        {"no such name in the key's set", &this->owner_, kKey, "other"},
        {"name differs only in letter case", &this->owner_, kKey, "Value"},
        {"name is a prefix of a stored name", &this->owner_, kKey, "valu"},
        {"null name", &this->owner_, kKey, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.situation);
        // The count covers the two lookups that follow and is compared before the write, because
        // VarixCase::Write creates a Varix of its own.
        const unsigned long requests = QAllocRequests();
        EXPECT_EQ(GetProperty(row.owner, row.key, row.name), nullptr);
        Out out = TypeParam::Sentinel();
        EXPECT_FALSE(GetCustomPropertyValue(row.owner, row.key, row.name, &out));
        EXPECT_TRUE(TypeParam::Same(out, TypeParam::Sentinel())) << "out parameter written";
        EXPECT_EQ(QAllocRequests(), requests) << "a failed lookup allocated";

        EXPECT_FALSE(TypeParam::Write(row.owner, row.key, row.name));
        // Looking up a null name gives null in any case, so the check would prove nothing for that
        // row.
        if (row.name) {
            EXPECT_EQ(GetProperty(row.owner, row.key, row.name), nullptr) << "a failed write added";
        }

        // Read directly from the container after each failed write. Every case writes something
        // different from what it stores, so a write that slipped through would show.
        Out stored = TypeParam::Sentinel();
        ASSERT_TRUE(this->container_->GetProperty(kKey, "value")->GetValue(&stored));
        EXPECT_TRUE(TypeParam::IsStored(stored)) << "the stored property changed";
        TypeParam::Release(stored);
    }
    // No lookup made a set: removing from a key without a set succeeds.
    EXPECT_TRUE(this->container_->RemoveProperty(kUnusedKey, "value"));
}

// When the property's own read refuses, the accessor gives false and leaves
// the out variable exactly as that read leaves it.
TYPED_TEST(AccessorValueTest, RefusedReadLeavesWhatThePropertyLeaves) {
    using Out = typename TypeParam::Out;
    // Adds a second property beside "value", one whose read will fail for this type, or be made to
    // fail.
    ASSERT_TRUE(TypeParam::AddRefused(*this->container_, "refused"));
    CustomProperty* property = this->container_->GetProperty(kKey, "refused");
    ASSERT_NE(property, nullptr);
    // Runs a read so that it fails. Types with a value they cannot convert are simply called; for
    // text and Varix the first allocation during the read is made to fail, and the flag proves
    // that the failure really struck.
    auto underRefusal = [](const std::function<bool()>& read) {
        if (!TypeParam::kRefusedForLackOfMemory) return read();
        bool fired = false;
        const bool ok = cptest::FailRequestDuring(0, fired, read);
        EXPECT_TRUE(fired);
        return ok;
    };

    // The property is read directly first, and its leftovers become the expected result for the
    // accessor.
    Out direct = TypeParam::Sentinel();
    EXPECT_FALSE(underRefusal([&] { return property->GetValue(&direct); }));
    Out viaAccessor = TypeParam::Sentinel();
    EXPECT_FALSE(
        underRefusal([&] { return GetCustomPropertyValue(&this->owner_, kKey, "refused", &viaAccessor); }));
    EXPECT_TRUE(TypeParam::Same(viaAccessor, direct));
    // Int has the stricter rule: the variable must keep its sentinel, and not merely match the
    // direct read.
    if (std::is_same<Out, int>::value) {
        EXPECT_TRUE(TypeParam::Same(viaAccessor, TypeParam::Sentinel()))
            << "int reads leave a refused out untouched";
    }
    // Release accepts null and the sentinel, which are both possible after a refused read.
    TypeParam::Release(direct);
    TypeParam::Release(viaAccessor);
}

// ---------------------------------------------------------------------------

TEST_F(AccessorTest, OwnerReceivesTheLibrarysIdentifier) {
    // It answers null, so each accessor ends after its single question and no property is needed.
    Owner withoutContainer;
    const GUID* first = nullptr;
    for (const Accessor& accessor : EveryAccessor()) {
        SCOPED_TRACE(accessor.name);
        // The counter runs on across the loop, so each call is judged by its difference.
        const int calls = withoutContainer.calls;
        accessor.run(&withoutContainer);
        ASSERT_EQ(withoutContainer.calls, calls + 1) << "the owner is asked exactly once per call";
        EXPECT_EQ(std::memcmp(withoutContainer.lastIidBytes, kContainerIidBytes, 16), 0);
        // The first accessor sets the expected address, and the later ones must pass that same
        // one.
        if (!first) first = withoutContainer.lastIid;
        EXPECT_EQ(withoutContainer.lastIid, first) << "always the same constant";
    }
    // The library's own constant in read-only storage, not a copy of the host's.
    EXPECT_NE(first, &IID_CustomPropertyContainer);
    // If the page could be written, an owner could alter the constant for all later calls.
    EXPECT_TRUE(IsReadOnly(first));
}

// A host compares with the header's constant, so its bytes have to match what the library passes.
// The size check comes first because comparing 16 bytes covers the whole identifier only if it has
// no padding.
TEST_F(AccessorTest, HeaderConstantHasTheIdentifiersBytes) {
    EXPECT_EQ(sizeof(GUID), 16u);
    EXPECT_EQ(std::memcmp(&IID_CustomPropertyContainer, kContainerIidBytes, 16), 0);
}

// The same name holds 1 in one container and 2 in the other, so the number read tells which
// container answered. A container remembered from an earlier call would give the wrong one.
TEST_F(AccessorTest, OwnerIsAskedAnewOnEveryCall) {
    CustomPropertyContainer* second = CustomPropertyContainer::Create();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(container_->AddProperty(kKey, "value", 1L));
    ASSERT_TRUE(second->AddProperty(kKey, "value", 2L));

    long out = 0;
    EXPECT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, 1);
    owner_.Use(second);
    EXPECT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, 2);
    // Goes to the second container, as the owner now names that one. The read at the end expects
    // the first to hold 1 still.
    EXPECT_TRUE(SetCustomPropertyValue(&owner_, kKey, "value", 3L));
    EXPECT_EQ(GetProperty(&owner_, kKey, "value"), second->GetProperty(kKey, "value"));
    owner_.Use(nullptr);
    // Reset because the variable still holds 2, and a refused read must leave it as it is.
    out = -1;
    EXPECT_FALSE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, -1);
    owner_.Use(container_);
    EXPECT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, 1) << "the write went to the second container only";
    // Three reads that succeed, one that fails, one write and one GetProperty through the owner
    // make six. The lookup made on the second container directly does not count.
    EXPECT_EQ(owner_.calls, 6);
    // The fixture deletes just its own container, and the owner has been pointed back to that one.
    delete second;
}

// A write through one owner is read through the other. The value lives in the container, and
// owners merely lead to it.
TEST_F(AccessorTest, TwoOwnersShareOneContainer) {
    Owner other(container_);
    ASSERT_TRUE(container_->AddProperty(kKey, "value", 0.5));
    EXPECT_EQ(GetProperty(&owner_, kKey, "value"), GetProperty(&other, kKey, "value"));
    EXPECT_TRUE(SetCustomPropertyValue(&owner_, kKey, "value", 8.25));
    double out = 0;
    EXPECT_TRUE(GetCustomPropertyValue(&other, kKey, "value", &out));
    EXPECT_EQ(out, 8.25);
}

// Alternates between the property object and the accessors: 11 is written through the object and
// read through the owner, then 12 the other way round.
TEST_F(AccessorTest, PropertyObjectAndAccessorsSeeOneValue) {
    ASSERT_TRUE(container_->AddProperty(kKey, "value", 10));
    CustomProperty* property = GetProperty(&owner_, kKey, "value");
    ASSERT_NE(property, nullptr);
    ASSERT_TRUE(property->SetValue(11));
    int out = 0;
    EXPECT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, 11);
    ASSERT_TRUE(SetCustomPropertyValue(&owner_, kKey, "value", 12));
    ASSERT_TRUE(property->GetValue(&out));
    EXPECT_EQ(out, 12);

    // The pointer in `property` must not be used from here on; the rest goes through the owner,
    // where the name is no longer found.
    ASSERT_TRUE(container_->RemoveProperty(kKey, "value"));
    EXPECT_EQ(GetProperty(&owner_, kKey, "value"), nullptr);
    out = 99;
    EXPECT_FALSE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, 99);
}

// Both blocks are held at once, so equal addresses would mean shared storage. The caller frees
// each of them.
TEST_F(AccessorTest, EveryTextReadIsANewBlock) {
    ASSERT_TRUE(container_->AddProperty(kKey, "value", "abc"));
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &first));
    ASSERT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &second));
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "abc");
    EXPECT_STREQ(second, "abc");
    ffree(reinterpret_cast<void**>(&first));
    ffree(reinterpret_cast<void**>(&second));
}

// Constant text and constant values reach the text and Varix exports, never
// the bool one.
TEST_F(AccessorTest, ConstantTextAndValuesForwardToTheirOwnTypes) {
    // Starts as a number, so the text below can only come from the write.
    ASSERT_TRUE(container_->AddProperty(kKey, "value", 0L));
    // A const char* converts to bool by a standard conversion. Had the bool overload been chosen,
    // the property would read "true" instead of "literal".
    EXPECT_TRUE(SetCustomPropertyValue(&owner_, kKey, "value", "literal"));
    char* text = nullptr;
    ASSERT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &text));
    EXPECT_STREQ(text, "literal");
    ffree(reinterpret_cast<void**>(&text));

    // The same question for a pointer to const Varix: reading -3 back shows that the value was
    // copied, not the truth of the pointer.
    const Varix* value = CreateVarix(short(-3));
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(SetCustomPropertyValue(&owner_, kKey, "value", value));
    short out = 0;
    EXPECT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, -3);
    delete value;
}

// A write the property refuses gives false and leaves the stored value.
TEST_F(AccessorTest, RefusedWriteKeepsTheValue) {
    ASSERT_TRUE(container_->AddProperty(kKey, "value", "before"));
    // The length is needed for the last row: a write that asks for no memory could not be made to
    // fail, and `fired` would stay false.
    char text[] = "after, and too long to be held inside the value";
    const struct {
        const char* situation;
        std::function<bool()> write;
    } rows[] = {
        {"null text",
         [&] { return SetCustomPropertyValue(&owner_, kKey, "value", static_cast<char*>(nullptr)); }},
        {"null Varix",
         [&] { return SetCustomPropertyValue(&owner_, kKey, "value", static_cast<Varix*>(nullptr)); }},
        {"no memory for the text",
         [&] {
             bool fired = false;
             // Just the first request during this write fails, so the text read that follows can
             // allocate again.
             const bool ok = cptest::FailRequestDuring(
                 0, fired, [&] { return SetCustomPropertyValue(&owner_, kKey, "value", text); });
             EXPECT_TRUE(fired);
             return ok;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.situation);
        EXPECT_FALSE(row.write());
        // The value is read anew after each row, so a row that damaged it is named by its own
        // trace.
        char* out = nullptr;
        ASSERT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
        EXPECT_STREQ(out, "before");
        ffree(reinterpret_cast<void**>(&out));
    }
}

// An exception from the owner's GetInterface reaches the caller unchanged
// through every accessor, an int as much as a host's own type; nothing is
// left behind.
TEST_F(AccessorTest, OwnerExceptionsPassThroughEveryAccessor) {
    ASSERT_TRUE(container_->AddProperty(kKey, "value", 5L));
    // The flag is false for the host's own type and true for int.
    const ThrowingOwner hostError(false);
    const ThrowingOwner intError(true);
    for (const Accessor& accessor : EveryAccessor()) {
        SCOPED_TRACE(accessor.name);
        // If the accessor returns normally, the line after it reports the failure. An exception
        // changed into a different type would miss the handler below and fail the test as well.
        try {
            accessor.run(&hostError);
            ADD_FAILURE() << "no exception reached the caller";
        } catch (const HostError& e) {
            EXPECT_EQ(e.code, 42);
        }
        try {
            accessor.run(&intError);
            ADD_FAILURE() << "no exception reached the caller";
        } catch (int e) {
            EXPECT_EQ(e, 1);
        }
    }
    // Many of the accessors that threw were writes of other values, so a 5 here proves that none
    // of them got through and that the container still works.
    long out = 0;
    EXPECT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &out));
    EXPECT_EQ(out, 5);
}

// `long` is the platform's: 32 bits on Windows, pointer-sized on Linux. A
// long too wide for an int reads through the long overload only.
TEST_F(AccessorTest, LongKeepsThePlatformsWidth) {
#if defined(_WIN32)
    EXPECT_EQ(sizeof(long), 4u);
#else
    EXPECT_EQ(sizeof(long), sizeof(void*));
#endif
    if (sizeof(long) > sizeof(int)) {
        // With a 64-bit long this is 3074457345618258602, far beyond a 32-bit int. Where both
        // types are 32 bits wide the whole block is skipped.
        const long wide = std::numeric_limits<long>::max() / 3;  // beyond int where long is wider
        ASSERT_TRUE(container_->AddProperty(kKey, "value", 0L));
        ASSERT_TRUE(SetCustomPropertyValue(&owner_, kKey, "value", wide));
        long asLong = 0;
        EXPECT_TRUE(GetCustomPropertyValue(&owner_, kKey, "value", &asLong));
        EXPECT_EQ(asLong, wide);
        // The int read must refuse the number and keep 17, where a cut value would look like a
        // valid answer.
        int asInt = 17;
        EXPECT_FALSE(GetCustomPropertyValue(&owner_, kKey, "value", &asInt));
        EXPECT_EQ(asInt, 17);
    }
}

}  // namespace
