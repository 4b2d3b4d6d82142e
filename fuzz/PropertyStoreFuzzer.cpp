// Model-checked fuzzer of the property store.
//
// The input is a sequence of operations on two container slots, three item
// keys (and, through AddMany, up to thousands more) and a small alphabet of
// names; every operation's bytes are listed at
// its handler (Step below), and fuzz/make_corpus.py writes inputs in this
// format. After each operation the component is compared with a plain model:
// per container and key whether a set exists, the properties in name order
// with the text of their values, the identity of every property object, and
// for every live iterator its count and (at Next) the property it returns.
// The first difference prints what differed and aborts.
//
// Allocation failure is injected with QAllocFailRequest: a FailAt operation
// makes a later falloc_ request fail, counted across the following
// operations. The failure is armed only while a component call runs, so the
// fuzzer's own values and checks never meet it, and the request counter
// tells whether it fired inside that call. A call that met a failure must
// give either its documented failure with the state unchanged, or success.

#include <CustomProperties.h>
#include <QAllocTesting.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// ---------------------------------------------------------------- reporting

int g_step = 0;
const char* g_op = "start";
// CP_FUZZ_TRACE=1 in the environment prints every step, to follow a crash input.
const bool g_trace = std::getenv("CP_FUZZ_TRACE") != nullptr;
bool g_failedInStep = false;

[[noreturn]] void Mismatch(int line, const char* condition, const char* detail) {
    std::fprintf(stderr, "\nmodel mismatch at step %d (%s), fuzzer line %d: %s\n  %s\n", g_step, g_op, line,
                 condition, detail);
    std::abort();
}

#define CHECK(condition, detail)                                \
  do {                                                          \
    if (!(condition)) Mismatch(__LINE__, #condition, (detail)); \
  } while (0)

// ---------------------------------------------------------------- alphabet

const unsigned int kKeys[] = {0u, 7u, 0xFFFFFFFFu};
constexpr int kKeyCount = 3;

// The empty name, a case pair, a prefix pair, bytes above 0x7F, and a name
// longer than 15 bytes (past the index string's inline storage).
const char* const kNames[] = {"",  "a",         "A",    "ab",
                              "b", "\xE9t\xE9", "\xFF", "a-property-name-of-32-bytes-long"};
constexpr int kNameCount = 8;

// Never added: RemoveProperty of it tells whether a key has a set (true
// exactly when it has none) without changing anything.
const char* const kProbe = "\x01probe";

// AddMany adds one name under many keys at once, so that a container's key
// index grows (and, under an injected failure, is dropped and rebuilt).
// Key i of a run is base + i * stride, for one of these strides.
const unsigned int kStrides[] = {1u, 1u << 16, (1u << 24) + 1u, 0x9E3779B9u};
constexpr int kStrideCount = 4;
constexpr int kManyAtOnce = 64;
constexpr std::size_t kMaxManyKeys = 4096;  // per container, so that checks stay quick
constexpr int kManyChecked = 16;            // bulk keys checked after each step

constexpr int kContainerSlots = 2;
constexpr int kIteratorSlots = 4;
constexpr int kMaxSteps = 400;
constexpr int kScratch = 512;

// Order of names: bytes as unsigned values, a proper prefix first.
struct ByteOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

// ---------------------------------------------------------------- input

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool Empty() const { return n_ == 0; }
    std::uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    /// One byte read as a choice among `count` (count <= 256).
    int Pick(int count) { return Byte() % count; }
    template <class T>
    T Raw() {
        unsigned char bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// ---------------------------------------------------------------- values

enum Type { kBool, kShort, kInt, kLong, kDouble, kText, kVarix, kTypeCount };

struct VarixDelete {
    void operator()(Varix* v) const { delete v; }
};
using VarixPtr = std::unique_ptr<Varix, VarixDelete>;

// One argument value of any of the seven types. A null text or Varix stands
// for a null pointer argument.
struct Value {
    int type = kBool;
    bool b = false;
    short s = 0;
    int i = 0;
    long l = 0;
    double d = 0.0;
    std::optional<std::string> text;  // nullopt: a null pointer
    VarixPtr varix;                   // null: a null pointer
    const char* Text() const { return text ? text->c_str() : nullptr; }
};

const short kShorts[] = {0, 1, -1, 2, SHRT_MIN, SHRT_MAX, 255, 1000};
const int kInts[] = {0, 1, -1, INT_MIN, INT_MAX, 32768, -32769, 2};
const long kLongs[] = {0, 1, -1, LONG_MIN, LONG_MAX, 2147483647L, -2147483647L - 1, LONG_MAX / 2};
const double kDoubles[] = {0.0,    -0.0,     1.0,       -2.0, 0.5,          0.1,     1e300,   -1e-300,
                           5e-324, HUGE_VAL, -HUGE_VAL, NAN,  2147483648.0, 32767.0, DBL_MAX, -123456789.125};

std::optional<std::string> TableText(unsigned index) {
    switch (index % 20) {
        case 0:
            return std::string();
        case 1:
            return std::string("0");
        case 2:
            return std::string("1");
        case 3:
            return std::string("-1");
        case 4:
            return std::string("true");
        case 5:
            return std::string("false");
        case 6:
            return std::string("32767");
        case 7:
            return std::string("-32769");
        case 8:
            return std::string("2147483648");
        case 9:
            return std::string("3.5");
        case 10:
            return std::string("1e308");
        case 11:
            return std::string("nan");
        case 12:
            return std::string(" 1");
        case 13:
            return std::string("hello");
        case 14:
            return std::string("\xE9t\xE9");
        case 15:
            return std::string(511, 'y');
        case 16:
            return std::string(512, 'z');
        case 17:
            return std::string(5000, 'x');
        case 18:
            return std::string("0.5");
        default:
            return std::nullopt;
    }
}

template <class T, std::size_t N>
T Pick(const T (&table)[N], unsigned index) {
    return table[index % N];
}

// Bytes: [type] [selector] [raw bytes when the selector's top bit is set].
// A selector below 0x80 picks from the type's table; Varix values read a
// nested value of one of the other six types.
void ReadScalar(Input& in, int type, Value& v) {
    const std::uint8_t sel = in.Byte();
    const bool raw = sel & 0x80;
    switch (type) {
        case kBool:
            v.b = sel & 1;
            break;
        case kShort:
            v.s = raw ? in.Raw<short>() : Pick(kShorts, sel);
            break;
        case kInt:
            v.i = raw ? in.Raw<int>() : Pick(kInts, sel);
            break;
        case kLong:
            v.l = raw ? in.Raw<long>() : Pick(kLongs, sel);
            break;
        case kDouble:
            v.d = raw ? in.Raw<double>() : Pick(kDoubles, sel);
            break;
        default:
            if (raw) {
                std::string text;
                for (int n = in.Byte(); n > 0; --n) text.push_back(static_cast<char>(in.Byte()));
                v.text = text;
            } else {
                v.text = TableText(sel);
            }
            break;
    }
}

// A new Varix of the value's own type; null when the value is a null pointer.
Varix* MakeVarix(const Value& v) {
    switch (v.type) {
        case kBool:
            return CreateVarix(v.b);
        case kShort:
            return CreateVarix(v.s);
        case kInt:
            return CreateVarix(static_cast<long>(v.i));
        case kLong:
            return CreateVarix(v.l);
        case kDouble:
            return CreateVarix(v.d);
        case kText:
            return v.text ? CreateVarix(v.Text(), VARIX_COPY) : nullptr;
        default:
            return v.varix ? CreateVarix(v.varix.get()) : nullptr;
    }
}

void ReadValue(Input& in, Value& v) {
    v.type = in.Pick(kTypeCount);
    if (v.type != kVarix) {
        ReadScalar(in, v.type, v);
        return;
    }
    Value inner;
    inner.type = in.Pick(kVarix);
    ReadScalar(in, inner.type, inner);
    v.varix.reset(MakeVarix(inner));
}

// The text a value gives: held text verbatim, anything else formatted into
// the 512-byte buffer; nullopt when formatting fails.
std::optional<std::string> TextOf(const Varix& v) {
    if (v.IsString()) return std::string(v.GetString(0));
    char buffer[kScratch];
    if (v.FormatText(buffer, kScratch, -1, 0) == 0) return std::nullopt;
    buffer[kScratch - 1] = '\0';
    return std::string(buffer);
}

// ---------------------------------------------------------------- failure injection

// Requests still to pass before the injected failure; -1 when none pending.
long g_pending = -1;

// Arms the pending failure for one component call. Done() disarms it and
// tells whether it fired inside the call.
class Armed {
public:
    Armed() : before_(QAllocRequests()) {
        if (g_pending >= 0) QAllocFailRequest(g_pending);
    }
    bool Done() {
        const unsigned long made = QAllocRequests() - before_;
        QAllocFailRequest(-1);
        if (g_pending < 0) return false;
        if (made > static_cast<unsigned long>(g_pending)) {
            g_failedInStep = true;
            g_pending = -1;
            return true;
        }
        g_pending -= static_cast<long>(made);
        return false;
    }

private:
    unsigned long before_;
};

// ---------------------------------------------------------------- model

struct PropertyModel {
    VarixPtr shadow;                   // holds what the property's value must hold
    CustomProperty* object = nullptr;  // the component's object, once seen
    const char* name = nullptr;        // its GetName pointer, once seen
};

struct KeyModel {
    bool hasSet = false;
    std::map<std::string, PropertyModel, ByteOrder> properties;
};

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

struct ContainerModel {
    CustomPropertyContainer* object = nullptr;
    unsigned generation = 0;
    KeyModel keys[kKeyCount];
    std::map<unsigned int, KeyModel> many;  // keys AddMany used beside kKeys
    SlotOwner owner;

    KeyModel& Of(unsigned int itemKey) {
        for (int i = 0; i < kKeyCount; ++i)
            if (kKeys[i] == itemKey) return keys[i];
        return many[itemKey];
    }
};

struct IteratorModel {
    CustomPropertyIterator* object = nullptr;
    int slot = 0;
    unsigned generation = 0;
    int key = 0;
    bool orphan = false;                  // its container is gone: it may only be destroyed
    bool invalid = false;                 // the entry at the position was removed: no Next before Reset
    std::optional<std::string> position;  // the name Next returns next; nullopt at the end
    std::optional<std::string> lastReturned;
};

class Fuzzer {
public:
    Fuzzer() : liveAtStart_(QAllocLiveBlocks()) {}
    ~Fuzzer() = default;

    void Run(Input& in) {
        while (!in.Empty() && g_step < kMaxSteps) {
            g_failedInStep = false;
            Step(in);
            if (g_trace)
                std::fprintf(stderr, "step %d: %s%s\n", g_step, g_op,
                             g_failedInStep ? " (a request failed)" : "");
            CheckAll();
            ++g_step;
        }
        g_op = "teardown";
        Teardown();
    }

private:
    // ------------------------------------------------------------ operations

    // Bytes: [op] then the operation's own bytes as listed per case.
    void Step(Input& in) {
        switch (in.Pick(20)) {
            case 0: {  // [slot]
                g_op = "create container";
                CreateContainer(in.Pick(kContainerSlots));
                break;
            }
            case 1: {  // [slot]
                g_op = "destroy container";
                DestroyContainer(in.Pick(kContainerSlots));
                break;
            }
            case 2: {  // [slot][key][name][value]
                g_op = "AddProperty";
                const int slot = in.Pick(kContainerSlots), key = in.Pick(kKeyCount);
                const int name = in.Pick(kNameCount);
                Value v;
                ReadValue(in, v);
                Add(slot, key, kNames[name], v);
                break;
            }
            case 3: {  // [slot][key][value]
                g_op = "AddProperty with a null name";
                const int slot = in.Pick(kContainerSlots), key = in.Pick(kKeyCount);
                Value v;
                ReadValue(in, v);
                AddNullName(slot, key, v);
                break;
            }
            case 4: {  // [slot][key][name]
                g_op = "RemoveProperty";
                const int slot = in.Pick(kContainerSlots), key = in.Pick(kKeyCount);
                Remove(slot, key, kNames[in.Pick(kNameCount)]);
                break;
            }
            case 5: {  // [slot][key]
                g_op = "RemoveAllProperties";
                const int slot = in.Pick(kContainerSlots);
                RemoveAll(slot, in.Pick(kKeyCount));
                break;
            }
            case 6: {  // [slot][key][name]
                g_op = "GetProperty";
                const int slot = in.Pick(kContainerSlots), key = in.Pick(kKeyCount);
                Lookup(slot, key, in.Pick(kNameCount));
                break;
            }
            case 7: {  // [slot][key][name][value]
                g_op = "CustomProperty::SetValue";
                const int slot = in.Pick(kContainerSlots), key = in.Pick(kKeyCount);
                const int name = in.Pick(kNameCount);
                Value v;
                ReadValue(in, v);
                SetThroughProperty(slot, key, name, v);
                break;
            }
            case 8: {  // [slot][key][name][type][null out when odd]
                g_op = "CustomProperty::GetValue";
                const int slot = in.Pick(kContainerSlots), key = in.Pick(kKeyCount);
                const int name = in.Pick(kNameCount), type = in.Pick(kTypeCount);
                GetThroughProperty(slot, key, name, type, in.Byte() & 1);
                break;
            }
            case 9: {  // [owner][key][name]
                g_op = "exported GetProperty";
                const int owner = in.Byte(), key = in.Pick(kKeyCount);
                ExportedLookup(owner, key, in.Pick(kNameCount));
                break;
            }
            case 10: {  // [owner][key][name][value]
                g_op = "SetCustomPropertyValue";
                const int owner = in.Byte(), key = in.Pick(kKeyCount), name = in.Pick(kNameCount);
                Value v;
                ReadValue(in, v);
                ExportedSet(owner, key, name, v);
                break;
            }
            case 11: {  // [owner][key][name][type][null out when odd]
                g_op = "GetCustomPropertyValue";
                const int owner = in.Byte(), key = in.Pick(kKeyCount), name = in.Pick(kNameCount);
                const int type = in.Pick(kTypeCount);
                ExportedGet(owner, key, name, type, in.Byte() & 1);
                break;
            }
            case 12: {  // [slot][key][iterator]
                g_op = "CreateIterator";
                const int slot = in.Pick(kContainerSlots), key = in.Pick(kKeyCount);
                CreateIterator(slot, key, in.Pick(kIteratorSlots));
                break;
            }
            case 13: {  // [iterator]
                g_op = "Next";
                Next(in.Pick(kIteratorSlots));
                break;
            }
            case 14: {  // [iterator]
                g_op = "Reset";
                Reset(in.Pick(kIteratorSlots));
                break;
            }
            case 15: {  // [iterator]
                g_op = "GetCount";
                Count(in.Pick(kIteratorSlots));
                break;
            }
            case 16: {  // [iterator]
                g_op = "destroy iterator";
                DestroyIterator(in.Pick(kIteratorSlots));
                break;
            }
            case 17: {  // [iterator]
                g_op = "remove what Next returned";
                RemoveLastReturned(in.Pick(kIteratorSlots));
                break;
            }
            case 19: {  // [slot][count][base][stride][name][value]: 1 to 64 keys
                g_op = "AddMany";
                const int slot = in.Pick(kContainerSlots);
                const unsigned count = static_cast<unsigned>(in.Pick(kManyAtOnce)) + 1u;
                const unsigned base = static_cast<unsigned>(in.Byte()) << 24;
                const unsigned stride = kStrides[in.Pick(kStrideCount)];
                const int name = in.Pick(kNameCount);
                Value v;
                ReadValue(in, v);
                AddMany(slot, count, base, stride, kNames[name], v);
                break;
            }
            default: {  // [n]: request n from now fails; 255 cancels
                g_op = "fail at";
                const std::uint8_t n = in.Byte();
                g_pending = n == 255 ? -1 : n % 32;
                break;
            }
        }
    }

    void CreateContainer(int slot) {
        ContainerModel& m = containers_[slot];
        if (m.object) DestroyContainer(slot);
        Armed armed;
        CustomPropertyContainer* c = CustomPropertyContainer::Create();
        const bool fired = armed.Done();
        CHECK(c || fired, "Create gave null with memory to spare");
        if (!c) return;
        m.object = c;
        m.owner.container = c;
        ++m.generation;
    }

    void DestroyContainer(int slot) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        Armed armed;
        delete m.object;
        CHECK(!armed.Done(), "destroying a container allocated");
        m.object = nullptr;
        m.owner.container = nullptr;
        for (KeyModel& k : m.keys) {
            k.hasSet = false;
            k.properties.clear();
        }
        m.many.clear();
        for (IteratorModel& it : iterators_) {
            if (it.object && it.slot == slot && it.generation == m.generation) it.orphan = true;
        }
    }

    static bool AddTo(CustomPropertyContainer& c, unsigned key, const char* name, const Value& v) {
        switch (v.type) {
            case kBool:
                return c.AddProperty(key, name, v.b);
            case kShort:
                return c.AddProperty(key, name, v.s);
            case kInt:
                return c.AddProperty(key, name, v.i);
            case kLong:
                return c.AddProperty(key, name, v.l);
            case kDouble:
                return c.AddProperty(key, name, v.d);
            case kText:
                return c.AddProperty(key, name, v.Text());
            default:
                return c.AddProperty(key, name, static_cast<const Varix*>(v.varix.get()));
        }
    }

    void Add(int slot, int key, const char* name, const Value& v) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        AddOne(m, kKeys[key], m.keys[key], name, v);
    }

    void AddOne(ContainerModel& m, unsigned itemKey, KeyModel& k, const char* name, const Value& v) {
        VarixPtr shadow(MakeVarix(v));
        const bool expected = shadow && k.properties.count(name) == 0;
        Armed armed;
        const bool added = AddTo(*m.object, itemKey, name, v);
        const bool fired = armed.Done();
        if (!fired) {
            CHECK(added == expected, expected ? "AddProperty refused a new name and value"
                                              : "AddProperty accepted a taken name or a null value");
        } else {
            CHECK(!added || expected, "AddProperty accepted what it must refuse, under a failed request");
        }
        if (added) {
            k.hasSet = true;
            k.properties[name].shadow = std::move(shadow);
        } else if (!k.hasSet) {
            // A set the call made stays; one whose own storage failed does not.
            k.hasSet = fired ? !m.object->RemoveProperty(itemKey, kProbe) : true;
        }
    }

    // One name under keys base + i * stride; then every key it touched is
    // checked (found or not) against the model, whether or not the index
    // could be had.
    void AddMany(int slot, unsigned count, unsigned base, unsigned stride, const char* name, const Value& v) {
        ContainerModel& m = containers_[slot];
        if (!m.object || m.many.size() >= kMaxManyKeys) return;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned itemKey = base + i * stride;
            AddOne(m, itemKey, m.Of(itemKey), name, v);
        }
        for (unsigned i = 0; i < count; ++i) CheckKey(m, base + i * stride);
    }

    // Whether `itemKey` has a set, and what its names hold, as the model says.
    void CheckKey(ContainerModel& m, unsigned itemKey) {
        KeyModel& k = m.Of(itemKey);
        CHECK(m.object->RemoveProperty(itemKey, kProbe) == !k.hasSet,
              k.hasSet ? "a set vanished" : "a set appeared");
        for (const char* name : kNames) {
            const auto at = k.properties.find(name);
            CheckLookup(m.object->GetProperty(itemKey, name),
                        at == k.properties.end() ? nullptr : &at->second, name);
        }
    }

    void AddNullName(int slot, int key, const Value& v) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        Armed armed;
        const bool added = AddTo(*m.object, kKeys[key], nullptr, v);
        CHECK(!armed.Done(), "AddProperty with a null name allocated");
        CHECK(!added, "AddProperty accepted a null name");
    }

    // Notes a removal in the iterators over that key.
    void Removed(int slot, int key, const std::optional<std::string>& name) {
        for (IteratorModel& it : iterators_) {
            if (!it.object || it.orphan || it.slot != slot || it.key != key) continue;
            if (it.position && (!name || *it.position == *name)) it.invalid = true;
        }
    }

    void Remove(int slot, int key, const char* name) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        KeyModel& k = m.keys[key];
        Armed armed;
        const bool removed = m.object->RemoveProperty(kKeys[key], name);
        CHECK(!armed.Done(), "RemoveProperty allocated");
        const bool present = k.properties.count(name) != 0;
        CHECK(removed == (present || !k.hasSet), "RemoveProperty result");
        if (present) {
            k.properties.erase(name);
            Removed(slot, key, std::string(name));
        }
    }

    void RemoveAll(int slot, int key) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        Armed armed;
        const bool result = m.object->RemoveAllProperties(kKeys[key]);
        CHECK(!armed.Done(), "RemoveAllProperties allocated");
        CHECK(result, "RemoveAllProperties gave false");
        m.keys[key].properties.clear();
        Removed(slot, key, std::nullopt);
    }

    // The model's property, or null.
    PropertyModel* Find(int slot, int key, const char* name) {
        auto& props = containers_[slot].keys[key].properties;
        const auto at = props.find(name);
        return at == props.end() ? nullptr : &at->second;
    }

    // Checks the component's answer to a lookup against the model.
    void CheckLookup(CustomProperty* got, PropertyModel* want, const char* name) {
        if (!want) {
            CHECK(got == nullptr, "a lookup found a property the model does not have");
            return;
        }
        CHECK(got != nullptr, "a lookup missed a property");
        if (!want->object) {
            want->object = got;
            want->name = got->GetName();
        }
        CHECK(got == want->object, "a lookup gave another object than before");
        CHECK(got->GetName() == want->name, "GetName gave another pointer than before");
        CHECK(std::strcmp(got->GetName(), name) == 0, "GetName gave another name");
    }

    void Lookup(int slot, int key, int name) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        Armed armed;
        CustomProperty* p = m.object->GetProperty(kKeys[key], kNames[name]);
        CHECK(!armed.Done(), "GetProperty allocated");
        CheckLookup(p, Find(slot, key, kNames[name]), kNames[name]);
        armed = Armed();
        CHECK(m.object->GetProperty(kKeys[key], nullptr) == nullptr, "GetProperty found a null name");
        CHECK(!armed.Done(), "GetProperty allocated");
    }

    // The owner an owner byte selects and the container slot it reaches (-1:
    // none): 0, 1 the slots' owners; 2 an owner without a container; 3 a
    // container used as an owner; 4 a null owner.
    const ZxUnknown* Owner(int selector, int& slot) {
        slot = -1;
        switch (selector % 5) {
            case 0:
            case 1: {
                const int s = selector % 5;
                if (containers_[s].object) slot = s;
                return &containers_[s].owner;
            }
            case 2:
                return &noContainer_;
            case 3:
                return containers_[0].object;
            default:
                return nullptr;
        }
    }

    void ExportedLookup(int owner, int key, int name) {
        int slot;
        const ZxUnknown* o = Owner(owner, slot);
        Armed armed;
        CustomProperty* p = ::GetProperty(o, kKeys[key], kNames[name]);
        CHECK(!armed.Done(), "exported GetProperty allocated");
        CheckLookup(p, slot < 0 ? nullptr : Find(slot, key, kNames[name]), kNames[name]);
        armed = Armed();
        CHECK(::GetProperty(o, kKeys[key], nullptr) == nullptr, "exported GetProperty found a null name");
        CHECK(!armed.Done(), "exported GetProperty allocated");
    }

    // Applies a write to the shadow value the way the property must pass it on.
    static bool SetShadow(Varix& shadow, const Value& v) {
        switch (v.type) {
            case kBool:
                return shadow.SetBool(v.b);
            case kShort:
                return shadow.SetShort(v.s);
            case kInt:
                return shadow.SetLong(v.i);
            case kLong:
                return shadow.SetLong(v.l);
            case kDouble:
                return shadow.SetDouble(v.d);
            case kText:
                return v.text && shadow.SetString(v.Text(), VARIX_COPY);
            default:
                return v.varix && shadow.Assign(v.varix.get());
        }
    }

    static bool SetProperty(CustomProperty& p, const Value& v) {
        switch (v.type) {
            case kBool:
                return p.SetValue(v.b);
            case kShort:
                return p.SetValue(v.s);
            case kInt:
                return p.SetValue(v.i);
            case kLong:
                return p.SetValue(v.l);
            case kDouble:
                return p.SetValue(v.d);
            case kText:
                return p.SetValue(v.Text());
            default:
                return p.SetValue(static_cast<const Varix*>(v.varix.get()));
        }
    }

    static bool SetExported(const ZxUnknown* o, unsigned key, const char* name, const Value& v) {
        switch (v.type) {
            case kBool:
                return SetCustomPropertyValue(o, key, name, v.b);
            case kShort:
                return SetCustomPropertyValue(o, key, name, v.s);
            case kInt:
                return SetCustomPropertyValue(o, key, name, v.i);
            case kLong:
                return SetCustomPropertyValue(o, key, name, v.l);
            case kDouble:
                return SetCustomPropertyValue(o, key, name, v.d);
            case kText:
                return SetCustomPropertyValue(o, key, name, const_cast<char*>(v.Text()));
            default:
                return SetCustomPropertyValue(o, key, name, v.varix.get());
        }
    }

    // Runs one write (`set`) against `want` (null: no property reached).
    template <class Set>
    void CheckSet(PropertyModel* want, const Value& v, Set set) {
        // The shadow's answer decides the expected result; on a failed request
        // the call may also fail, leaving the value as it was.
        VarixPtr trial(want ? CreateVarix(want->shadow.get()) : nullptr);
        if (want) CHECK(trial != nullptr, "fuzzer could not copy a value");
        const bool expected = want && SetShadow(*trial, v);
        Armed armed;
        const bool result = set();
        const bool fired = armed.Done();
        if (!fired)
            CHECK(result == expected, "a write gave another result than its value's");
        else
            CHECK(!result || expected, "a write succeeded that must fail");
        if (result) want->shadow = std::move(trial);
    }

    void SetThroughProperty(int slot, int key, int name, const Value& v) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        CustomProperty* p = m.object->GetProperty(kKeys[key], kNames[name]);
        PropertyModel* want = Find(slot, key, kNames[name]);
        CheckLookup(p, want, kNames[name]);
        if (!p) return;
        CheckSet(want, v, [&] { return SetProperty(*p, v); });
    }

    void ExportedSet(int owner, int key, int name, const Value& v) {
        int slot;
        const ZxUnknown* o = Owner(owner, slot);
        PropertyModel* want = slot < 0 ? nullptr : Find(slot, key, kNames[name]);
        CheckSet(want, v, [&] { return SetExported(o, kKeys[key], kNames[name], v); });
        Armed armed;
        CHECK(!SetExported(o, kKeys[key], nullptr, v), "SetCustomPropertyValue accepted a null name");
        CHECK(!armed.Done(), "SetCustomPropertyValue with a null name allocated");
    }

    // One read of `type` through `get` (which calls GetValue or the exported
    // function with the pointer it is given) against `want` (null: no property
    // reached, so false with the out variable untouched).
    template <class Get>
    void CheckGet(PropertyModel* want, int type, bool nullOut, Get get) {
        const long live = QAllocLiveBlocks();
        if (nullOut) {
            Armed armed;
            const bool result = get(type, nullptr);
            armed.Done();
            CHECK(!result, "a read into a null pointer gave true");
            CHECK(QAllocLiveBlocks() == live, "a read into a null pointer left blocks behind");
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
                    if (!s.GetLong(&wide, 0) || wide < INT_MIN || wide > INT_MAX) return false;
                    *o = static_cast<int>(wide);
                    return true;
                });
                break;
            case kLong:
                CheckScalar<long>(shadow, get, [](const Varix& s, long* o) { return s.GetLong(o, 0); });
                break;
            case kDouble:
                CheckScalar<double>(shadow, get,
                                    [](const Varix& s, double* o) { return s.GetDouble(o, 0, 0); });
                break;
            case kText:
                CheckText(shadow, get, live);
                break;
            default:
                CheckCopy(shadow, get, live);
                break;
        }
    }

    template <class T, class Get, class Read>
    void CheckScalar(const Varix* shadow, Get get, Read read) {
        const T before = Sentinel<T>();
        T got = before, want = before;
        const bool expected = shadow && read(*shadow, &want);
        Armed armed;
        const bool result = get(TypeOf<T>(), &got);
        const bool fired = armed.Done();
        if (fired && !result) {
            CHECK(std::memcmp(&got, &before, sizeof(T)) == 0, "a failed read changed its out variable");
            return;
        }
        CHECK(result == expected, "a read gave another result than its value's");
        CHECK(std::memcmp(&got, &want, sizeof(T)) == 0, "a read gave another value than its value's");
    }

    // What an out variable holds before a read, to show whether it was written.
    template <class T>
    static T Sentinel() {
        if (std::is_same<T, bool>::value) return static_cast<T>(g_step & 1);
        return static_cast<T>(-23456);
    }

    template <class T>
    static int TypeOf() {
        if (std::is_same<T, bool>::value) return kBool;
        if (std::is_same<T, short>::value) return kShort;
        if (std::is_same<T, int>::value) return kInt;
        if (std::is_same<T, long>::value) return kLong;
        return kDouble;
    }

    template <class Get>
    void CheckText(const Varix* shadow, Get get, long live) {
        static char sentinel[] = "untouched";
        const std::optional<std::string> expected = shadow ? TextOf(*shadow) : std::nullopt;
        char* got = sentinel;
        Armed armed;
        const bool result = get(kText, &got);
        const bool fired = armed.Done();
        if (!result) {
            CHECK(fired || !expected, "a text read failed with memory to spare");
            CHECK(got == sentinel || (got == nullptr && fired), "a failed text read left a pointer behind");
            CHECK(QAllocLiveBlocks() == live, "a failed text read left blocks behind");
            return;
        }
        CHECK(expected.has_value(), "a text read succeeded that must fail");
        CHECK(got != nullptr && got != sentinel, "a text read gave no block");
        CHECK(QAllocLiveBlocks() == live + 1, "a text read gave other than one new block");
        CHECK(*expected == got, "a text read gave another text");
        void* block = got;
        ffree(&block);
    }

    template <class Get>
    void CheckCopy(const Varix* shadow, Get get, long live) {
        static char sentinelObject;
        auto* const sentinel = reinterpret_cast<Varix*>(&sentinelObject);
        Varix* got = sentinel;
        Armed armed;
        const bool result = get(kVarix, &got);
        const bool fired = armed.Done();
        if (!result) {
            CHECK(fired || !shadow, "a Varix read failed with memory to spare");
            CHECK(got == sentinel, "a failed Varix read changed its out pointer");
            CHECK(QAllocLiveBlocks() == live, "a failed Varix read left blocks behind");
            return;
        }
        CHECK(shadow != nullptr, "a Varix read succeeded that must fail");
        CHECK(got != nullptr && got != sentinel && got != shadow, "a Varix read gave no new object");
        VarixPtr copy(got);
        CHECK(copy->IsString() == shadow->IsString(), "a Varix copy holds another kind");
        CHECK(TextOf(*copy) == TextOf(*shadow), "a Varix copy holds another value");
    }

    static bool ReadProperty(CustomProperty& p, int type, void* out) {
        switch (type) {
            case kBool:
                return p.GetValue(static_cast<bool*>(out));
            case kShort:
                return p.GetValue(static_cast<short*>(out));
            case kInt:
                return p.GetValue(static_cast<int*>(out));
            case kLong:
                return p.GetValue(static_cast<long*>(out));
            case kDouble:
                return p.GetValue(static_cast<double*>(out));
            case kText:
                return p.GetValue(static_cast<char**>(out));
            default:
                return p.GetValue(static_cast<Varix**>(out));
        }
    }

    static bool GetExported(const ZxUnknown* o, unsigned key, const char* name, int type, void* out) {
        switch (type) {
            case kBool:
                return GetCustomPropertyValue(o, key, name, static_cast<bool*>(out));
            case kShort:
                return GetCustomPropertyValue(o, key, name, static_cast<short*>(out));
            case kInt:
                return GetCustomPropertyValue(o, key, name, static_cast<int*>(out));
            case kLong:
                return GetCustomPropertyValue(o, key, name, static_cast<long*>(out));
            case kDouble:
                return GetCustomPropertyValue(o, key, name, static_cast<double*>(out));
            case kText:
                return GetCustomPropertyValue(o, key, name, static_cast<char**>(out));
            default:
                return GetCustomPropertyValue(o, key, name, static_cast<Varix**>(out));
        }
    }

    void GetThroughProperty(int slot, int key, int name, int type, bool nullOut) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        CustomProperty* p = m.object->GetProperty(kKeys[key], kNames[name]);
        PropertyModel* want = Find(slot, key, kNames[name]);
        CheckLookup(p, want, kNames[name]);
        if (!p) return;
        CheckGet(want, type, nullOut, [p](int t, void* out) { return ReadProperty(*p, t, out); });
    }

    void ExportedGet(int owner, int key, int name, int type, bool nullOut) {
        int slot;
        const ZxUnknown* o = Owner(owner, slot);
        PropertyModel* want = slot < 0 ? nullptr : Find(slot, key, kNames[name]);
        const unsigned k = kKeys[key];
        const char* n = kNames[name];
        CheckGet(want, type, nullOut, [o, k, n](int t, void* out) { return GetExported(o, k, n, t, out); });
        CheckGet(nullptr, type, nullOut,
                 [o, k](int t, void* out) { return GetExported(o, k, nullptr, t, out); });
    }

    // ------------------------------------------------------------ iterators

    std::optional<std::string> First(const IteratorModel& it) {
        const auto& props = containers_[it.slot].keys[it.key].properties;
        if (props.empty()) return std::nullopt;
        return props.begin()->first;
    }

    void CreateIterator(int slot, int key, int index) {
        ContainerModel& m = containers_[slot];
        if (!m.object) return;
        DestroyIterator(index);
        Armed armed;
        CustomPropertyIterator* object = m.object->CreateIterator(kKeys[key]);
        const bool fired = armed.Done();
        CHECK(object || fired, "CreateIterator gave null with memory to spare");
        KeyModel& k = m.keys[key];
        if (!object) {
            if (!k.hasSet) k.hasSet = !m.object->RemoveProperty(kKeys[key], kProbe);
            return;
        }
        k.hasSet = true;
        IteratorModel& it = iterators_[index];
        it = IteratorModel();
        it.object = object;
        it.slot = slot;
        it.generation = m.generation;
        it.key = key;
        it.position = First(it);
    }

    void Next(int index) {
        IteratorModel& it = iterators_[index];
        if (!it.object || it.orphan) return;
        if (it.invalid) {  // Next is outside the contract here; count instead
            Count(index);
            return;
        }
        Armed armed;
        CustomProperty* got = it.object->Next();
        CHECK(!armed.Done(), "Next allocated");
        if (!it.position) {
            CHECK(got == nullptr, "Next at the end gave a property");
            return;
        }
        const ContainerModel& m = containers_[it.slot];
        CustomProperty* want = m.object->GetProperty(kKeys[it.key], it.position->c_str());
        CHECK(want != nullptr, "fuzzer lost the property at an iterator's position");
        CHECK(got == want, "Next gave another property than the one at its position");
        const auto& props = m.keys[it.key].properties;
        const auto after = props.upper_bound(*it.position);
        it.lastReturned = it.position;
        it.position = after == props.end() ? std::nullopt : std::optional<std::string>(after->first);
    }

    void Reset(int index) {
        IteratorModel& it = iterators_[index];
        if (!it.object || it.orphan) return;
        Armed armed;
        it.object->Reset();
        CHECK(!armed.Done(), "Reset allocated");
        it.invalid = false;
        it.position = First(it);
    }

    void Count(int index) {
        IteratorModel& it = iterators_[index];
        if (!it.object || it.orphan) return;
        Armed armed;
        const unsigned count = it.object->GetCount();
        CHECK(!armed.Done(), "GetCount allocated");
        CHECK(count == containers_[it.slot].keys[it.key].properties.size(), "GetCount gave another count");
    }

    void DestroyIterator(int index) {
        IteratorModel& it = iterators_[index];
        if (!it.object) return;
        Armed armed;
        delete it.object;
        CHECK(!armed.Done(), "destroying an iterator allocated");
        it = IteratorModel();
    }

    void RemoveLastReturned(int index) {
        IteratorModel& it = iterators_[index];
        if (!it.object || it.orphan || !it.lastReturned) return;
        const std::string name = *it.lastReturned;
        Remove(it.slot, it.key, name.c_str());
    }

    // ------------------------------------------------------------ checks

    void CheckAll() {
        for (int slot = 0; slot < kContainerSlots; ++slot) {
            if (containers_[slot].object) CheckContainer(slot);
        }
        for (int index = 0; index < kIteratorSlots; ++index) Count(index);
    }

    void CheckContainer(int slot) {
        ContainerModel& m = containers_[slot];
        CustomPropertyContainer& c = *m.object;
        // A few of AddMany's keys, a different few each step.
        if (!m.many.empty()) {
            auto at = m.many.begin();
            std::advance(at,
                         static_cast<long>(static_cast<std::size_t>(g_step) * kManyChecked % m.many.size()));
            for (int n = 0; n < kManyChecked && at != m.many.end(); ++n, ++at) CheckKey(m, at->first);
        }
        for (int key = 0; key < kKeyCount; ++key) {
            KeyModel& k = m.keys[key];
            const unsigned itemKey = kKeys[key];
            CHECK(c.RemoveProperty(itemKey, kProbe) == !k.hasSet,
                  k.hasSet ? "a set vanished" : "a set appeared");
            for (const char* name : kNames)
                CheckLookup(c.GetProperty(itemKey, name), Find(slot, key, name), name);
            if (!k.hasSet) continue;
            // Walk the key with an iterator of its own: names in order, values' text.
            CustomPropertyIterator* walk = c.CreateIterator(itemKey);
            CHECK(walk != nullptr, "CreateIterator gave null with memory to spare");
            CHECK(walk->GetCount() == k.properties.size(), "GetCount of a new iterator");
            for (auto& [name, want] : k.properties) {
                CustomProperty* got = walk->Next();
                CHECK(got == want.object, "a walk gave another property than the model's next in name order");
                CHECK(std::strcmp(got->GetName(), name.c_str()) == 0,
                      "a walk gave a property of another name");
                char* text = nullptr;
                const std::optional<std::string> expected = TextOf(*want.shadow);
                CHECK(got->GetValue(&text) == expected.has_value(), "a property's text read");
                if (text) {
                    CHECK(*expected == text, "a property holds another value than the model's");
                    void* block = text;
                    ffree(&block);
                }
            }
            CHECK(walk->Next() == nullptr, "a walk went on past the model's last property");
            delete walk;
        }
    }

    void Teardown() {
        for (int index = 0; index < kIteratorSlots; index += 2) DestroyIterator(index);
        for (int slot = 0; slot < kContainerSlots; ++slot) DestroyContainer(slot);
        for (int index = 1; index < kIteratorSlots; index += 2) DestroyIterator(index);
        g_pending = -1;
        QAllocFailRequest(-1);
        CHECK(QAllocLiveBlocks() == liveAtStart_, "blocks leaked or released twice");
    }

    ContainerModel containers_[kContainerSlots];
    IteratorModel iterators_[kIteratorSlots];
    NoContainerOwner noContainer_;
    long liveAtStart_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_step = 0;
    g_op = "start";
    g_pending = -1;
    QAllocFailRequest(-1);
    const long live = QAllocLiveBlocks();
    {
        Input in(data, size);
        Fuzzer fuzzer;
        fuzzer.Run(in);
    }
    if (QAllocLiveBlocks() != live) Mismatch(__LINE__, "QAllocLiveBlocks() == live", "blocks leaked");
    return 0;
}
