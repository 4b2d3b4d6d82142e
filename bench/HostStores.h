// SPDX-License-Identifier: MIT
// The stores of the host-shaped benchmarks, each driven as a host drives it:
// the component through its container, property and iterator; the map of
// maps a developer would write by hand, over the C heap or mimalloc; the
// hand-written model of the component's data over falloc_ (model floor);
// and, where the build found Abseil, a flat hash map of B-trees.
#ifndef CUSTOMPROPERTIES_BENCH_HOSTSTORES_H
#define CUSTOMPROPERTIES_BENCH_HOSTSTORES_H

#include "HostPlatform.h"
#include "HostWorkload.h"

#include <CustomProperties.h>
#include <QAlloc.h>
#include <Varix.h>

#include "support/Storage.h"

#if !defined(_WIN32)
#  include <dlfcn.h>
#endif

#if defined(CPBENCH_WITH_ABSL)
#  include <absl/container/btree_map.h>
#  include <absl/container/flat_hash_map.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace cpbench {
namespace host {

inline void Require(bool ok, const char* what) {
    if (!ok) {
        ReportError(std::string("host benchmark: ") + what);
        std::abort();
    }
}

// mimalloc's functions, found at run time: linked in, its malloc would take
// the place of the C library's for the whole program, peers on the C heap
// included. Null where it is not installed, and on Windows.
struct Mimalloc {
    void* (*malloc)(std::size_t);
    void (*free)(void*);
    std::size_t (*usable)(const void*);
};

#if defined(_WIN32)
inline const Mimalloc* Mi() { return nullptr; }
#else
inline const Mimalloc* Mi() {
    static const Mimalloc* found = []() -> const Mimalloc* {
        void* library = RTLD_DEFAULT;  // loaded already (preloaded), or opened here
        if (!dlsym(library, "mi_malloc")) {
#  if defined(CPBENCH_MIMALLOC_LIBRARY)
            library = dlopen(CPBENCH_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#  endif
            if (library == RTLD_DEFAULT || !library) return nullptr;
        }
        static Mimalloc mi{reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, "mi_malloc")),
                           reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free")),
                           reinterpret_cast<std::size_t (*)(const void*)>(dlsym(library, "mi_usable_size"))};
        return mi.malloc && mi.free && mi.usable ? &mi : nullptr;
    }();
    return found;
}
#endif

// A standard allocator over mimalloc.
template <class T>
struct MiAllocator {
    using value_type = T;
    MiAllocator() noexcept = default;
    // Containers rebind their allocator to their own node type and build it through this
    // conversion. There is no state to carry over.
    template <class U>
    MiAllocator(const MiAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t n) {
        // Mi() is not tested here, so it must have returned non-null before a container with this
        // allocator is used.
        void* p = Mi()->malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { Mi()->free(p); }
    // Any instance may free what another allocated, since all share one heap; containers rely on
    // this when they move or swap storage.
    template <class U>
    bool operator==(const MiAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const MiAllocator<U>&) const noexcept {
        return false;
    }
};

// The properties a store read back: store.ReadOne(key, d, field) for every
// field of every item in load order; with TextsOnly, for the texts only.
template <bool TextsOnly, class Store>
std::size_t ReadEach(Store& store, const HostData& d) {
    std::size_t ok = 0;
    for (std::size_t i = 0; i < d.Items(); ++i) {
        for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
            const Field& field = d.fields[f];
            if (!TextsOnly || field.kind == ValueKind::Text) ok += store.ReadOne(d.keys[i], d, field);
        }
    }
    return ok;
}

// ---------------------------------------------------------------- the stores

class CpStore {
public:
    CpStore() = default;
    // The store owns its container through a raw pointer, so a copy would delete it twice.
    CpStore(const CpStore&) = delete;
    CpStore& operator=(const CpStore&) = delete;
    ~CpStore() { delete c_; }

    void Create() {
        c_ = CustomPropertyContainer::Create();
        Require(c_ != nullptr, "Create failed");
    }
    bool Add(unsigned int key, const HostData& d, const Field& f) {
        switch (f.kind) {
            case ValueKind::Int:
                return c_->AddProperty(key, d.Name(f), f.number);
            case ValueKind::Double:
                return c_->AddProperty(key, d.Name(f), f.real);
            case ValueKind::Text:
                break;
        }
        return c_->AddProperty(key, d.Name(f), d.Text(f));
    }
    void Load(const HostData& d) {
        Create();
        bool ok = true;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) ok &= Add(d.keys[i], d, d.fields[f]);
        }
        Require(ok, "AddProperty failed");
    }
    // GetProperty, then GetValue in the value's type; a text into a new block, released.
    std::size_t Read(const HostData& d) { return ReadEach<false>(*this, d); }
    std::size_t ReadTexts(const HostData& d) { return ReadEach<true>(*this, d); }
    bool ReadOne(unsigned int key, const HostData& d, const Field& f) {
        CustomProperty* p = c_->GetProperty(key, d.Name(f));
        return p && ReadValue(p, f.kind);
    }
    // CreateIterator, Next to the end, delete; per key. Every property's name is read as a host's
    // comparison of it reads it (GetName, its first byte and its length); with Values, its value
    // too, in its type (a text into a new block, released). Returns the properties read.
    template <bool Values>
    std::size_t Walk(const HostData& d) {
        std::size_t seen = 0, bytes = 0;
        const ValueKind* kind = d.walkKinds.data();
        for (unsigned int key : d.keys) {
            CustomPropertyIterator* it = c_->CreateIterator(key);
            if (!it) continue;
            while (CustomProperty* p = it->Next()) {
                const char* name = p->GetName();
                bytes += static_cast<unsigned char>(name[0]) + std::strlen(name);
                seen += Values ? ReadValue(p, *kind++) : 1;
            }
            delete it;
        }
        Keep(bytes);
        return seen;
    }
    void Destroy() {
        delete c_;
        c_ = nullptr;
    }

private:
    static bool ReadValue(CustomProperty* p, ValueKind kind) {
        switch (kind) {
            case ValueKind::Int: {
                int v = 0;
                const bool ok = p->GetValue(&v);
                Keep(v);
                return ok;
            }
            case ValueKind::Double: {
                double v = 0;
                const bool ok = p->GetValue(&v);
                Keep(v);
                return ok;
            }
            case ValueKind::Text:
                break;
        }
        char* text = nullptr;
        const bool ok = p->GetValue(&text);
        Keep(text);
        ffree(reinterpret_cast<void**>(&text));
        return ok;
    }

    // Null before Create and after Destroy. Adding, reading and walking use it untested, so they
    // belong between the two.
    CustomPropertyContainer* c_ = nullptr;
};

// The map of maps a developer would write by hand, over allocator A.
template <template <class> class A>
struct StdTypes {
    using String = std::basic_string<char, std::char_traits<char>, A<char>>;
    using Value = std::variant<bool, short, long, double, String>;
    using Set = std::map<String, Value, std::less<>, A<std::pair<const String, Value>>>;
    using Map = std::unordered_map<std::uint32_t, Set, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                                   A<std::pair<const std::uint32_t, Set>>>;
};

#if defined(CPBENCH_WITH_ABSL)
// String and Value match StdTypes, so only the containers differ. Both containers here may move
// their elements when they grow: a reference to a Set or a Value holds only until the next
// insertion into its container.
template <template <class> class A>
struct AbslTypes {
    using String = std::basic_string<char, std::char_traits<char>, A<char>>;
    using Value = std::variant<bool, short, long, double, String>;
    using Set = absl::btree_map<String, Value, std::less<>, A<std::pair<const String, Value>>>;
    using Map = absl::flat_hash_map<std::uint32_t, Set, absl::Hash<std::uint32_t>,
                                    std::equal_to<std::uint32_t>, A<std::pair<const std::uint32_t, Set>>>;
};
#endif

// The peer's calls, as the component's interface makes a host make them:
// one key lookup per property, a copy of the text per text read.
template <class Types>
class PeerStore {
public:
    using String = typename Types::String;
    using Value = typename Types::Value;
    using Set = typename Types::Set;
    using Map = typename Types::Map;

    void Load(const HostData& d) {
        map_ = std::make_unique<Map>();
        bool ok = true;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
                const Field& field = d.fields[f];
                Set& set = (*map_)[d.keys[i]];
                ok &= Emplace(set, d.Name(field), d, field);
            }
        }
        Require(ok, "peer emplace failed");
    }
    std::size_t Read(const HostData& d) { return ReadEach<false>(*this, d); }
    std::size_t ReadTexts(const HostData& d) { return ReadEach<true>(*this, d); }
    bool ReadOne(unsigned int key, const HostData& d, const Field& f) const {
        const Value* v = Find(key, d.Name(f));
        return v && ReadValue(*v, f.kind);
    }
    // find(key), a range-for over its map: each name's first byte and length; with Values, the
    // value too, in its type (a text copied).
    template <bool Values>
    std::size_t Walk(const HostData& d) {
        std::size_t seen = 0, bytes = 0;
        const ValueKind* kind = d.walkKinds.data();
        for (unsigned int key : d.keys) {
            const auto set = map_->find(key);
            if (set == map_->end()) continue;
            for (const auto& entry : set->second) {
                bytes += static_cast<unsigned char>(entry.first[0]) + entry.first.size();
                seen += Values ? ReadValue(entry.second, *kind++) : 1;
            }
        }
        Keep(bytes);
        return seen;
    }
    void Destroy() { map_.reset(); }

    // Key and value are built inside the node from the forwarded arguments, with no temporary pair
    // to move. The result is false if the name was there already, and the old value then stays.
    static bool Emplace(Set& set, const char* name, const HostData& d, const Field& f) {
        switch (f.kind) {
            case ValueKind::Int:
                return set
                    .emplace(std::piecewise_construct, std::forward_as_tuple(name),
                             std::forward_as_tuple(std::in_place_type<long>, f.number))
                    .second;
            case ValueKind::Double:
                return set
                    .emplace(std::piecewise_construct, std::forward_as_tuple(name),
                             std::forward_as_tuple(std::in_place_type<double>, f.real))
                    .second;
            case ValueKind::Text:
                break;
        }
        // The alternative is named outright because the variant also holds bool: under the older
        // conversion rules a const char* would choose bool over String.
        return set
            .emplace(std::piecewise_construct, std::forward_as_tuple(name),
                     std::forward_as_tuple(std::in_place_type<String>, d.Text(f)))
            .second;
    }

    // Needs a map from Load or Start; after Destroy there is none to refer to.
    Map& TheMap() { return *map_; }
    // Gives an empty map for callers that fill it themselves through TheMap and Emplace.
    void Start() { map_ = std::make_unique<Map>(); }

private:
    const Value* Find(unsigned int key, const char* name) const {
        const auto set = map_->find(key);
        if (set == map_->end()) return nullptr;
        const auto at = set->second.find(std::string_view(name));
        return at == set->second.end() ? nullptr : &at->second;
    }
    static bool ReadValue(const Value& v, ValueKind kind) {
        switch (kind) {
            case ValueKind::Int:
            case ValueKind::Double: {
                if (const long* n = std::get_if<long>(&v)) {
                    Keep(*n);
                    return true;
                }
                const double* r = std::get_if<double>(&v);
                if (r) Keep(*r);
                return r != nullptr;
            }
            case ValueKind::Text:
                break;
        }
        const String* s = std::get_if<String>(&v);
        if (!s) return false;
        String copy(*s);
        Keep(copy.data());
        return true;
    }

    std::unique_ptr<Map> map_;
};

// The component's data model written by hand over falloc_ (the model floor):
// a queue of sets, one per item key, in the order their keys came; in each
// set its key and an ordered map from the name, as a string, to a property.
// A property is a block of its own: a queue element (its virtual table and
// link) with its value (a Varix, as the component's), its own copy of the
// name and its key. Sets are found by key in a hash map over falloc_, as the
// component finds its sets in constant time. Nothing else: no interfaces, no
// iterator objects. What a row of cp costs above this store is what the
// component's code costs above its data.
class FloorStore {
public:
    FloorStore() { InitQueue(&sets_); }
    FloorStore(const FloorStore&) = delete;
    FloorStore& operator=(const FloorStore&) = delete;
    ~FloorStore() {
        Destroy();
        FreeQueue(&sets_);
    }

    void Load(const HostData& d) {
        bool ok = true;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) ok &= Add(d.keys[i], d, d.fields[f]);
        }
        Require(ok, "model floor: a property was not added");
    }
    std::size_t Read(const HostData& d) { return ReadEach<false>(*this, d); }
    std::size_t ReadTexts(const HostData& d) { return ReadEach<true>(*this, d); }
    bool ReadOne(unsigned int key, const HostData& d, const Field& f) const {
        const Property* p = Find(key, d.Name(f));
        return p && ReadValue(*p, f.kind);
    }
    // Per key, its set's map in order: each property's own name (its first byte and length); with
    // Values, its value too, in its type (a text into a new block, released).
    template <bool Values>
    std::size_t Walk(const HostData& d) {
        std::size_t seen = 0, bytes = 0;
        const ValueKind* kind = d.walkKinds.data();
        for (unsigned int key : d.keys) {
            const auto set = byKey_.find(key);
            if (set == byKey_.end()) continue;
            for (const auto& entry : set->second->names) {
                const char* name = entry.second->name;
                bytes += static_cast<unsigned char>(name[0]) + std::strlen(name);
                seen += Values ? ReadValue(*entry.second, *kind++) : 1;
            }
        }
        Keep(bytes);
        return seen;
    }
    // The sets in their queue's order, each set's properties in name order, then the key map.
    void Destroy() {
        Q_ELEM* element = nullptr;
        while (Dequeue(&sets_, &element, 0)) {
            auto* set = static_cast<Set*>(element);
            for (auto& entry : set->names) {
                Property* p = entry.second;
                cprops::internal::Release(p->name);
                delete p->value;
                p->~Property();
                cprops::internal::Release(p);
            }
            set->~Set();
            cprops::internal::Release(set);
        }
        KeyMap().swap(byKey_);
    }

private:
    struct Property final : Q_ELEM {
        Property(Varix* v, char* n, std::uint32_t k) noexcept : value(v), name(n), key(k) {}
        Varix* value;
        char* name;  // NUL-terminated, in a block of its length + 1
        std::uint32_t key;
    };
    using String = std::basic_string<char, std::char_traits<char>, cprops::internal::FallocAllocator<char>>;
    using Names = std::map<String, Property*, std::less<>,
                           cprops::internal::FallocAllocator<std::pair<const String, Property*>>>;
    struct Set final : Q_ELEM {
        explicit Set(std::uint32_t k) noexcept : key(k) {}
        std::uint32_t key;
        Names names;
    };
    using KeyMap =
        std::unordered_map<std::uint32_t, Set*, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                           cprops::internal::FallocAllocator<std::pair<const std::uint32_t, Set*>>>;

    Set& SetOf(std::uint32_t key) {
        Set*& set = byKey_[key];
        if (!set) {
            void* block = cprops::internal::Allocate(sizeof(Set));
            Require(block != nullptr, "model floor: no memory");
            set = new (block) Set(key);
            Require(Enqueue(&sets_, set, 1), "model floor: a set was not queued");
        }
        return *set;
    }
    bool Add(std::uint32_t key, const HostData& d, const Field& f) {
        Names& names = SetOf(key).names;
        const std::string_view name(d.Name(f));
        const auto at = names.lower_bound(name);
        if (at != names.end() && std::string_view(at->first) == name) return false;
        // The blocks in the component's order: name, value, property, then the map's node.
        char* copy = CopyText(name.data(), name.size());
        Varix* value = f.kind == ValueKind::Int      ? CreateVarix(static_cast<long>(f.number))
                       : f.kind == ValueKind::Double ? CreateVarix(f.real)
                                                     : CreateVarix(d.Text(f), VARIX_COPY);
        void* block = cprops::internal::Allocate(sizeof(Property));
        Require(value && block && copy, "model floor: no memory");
        names.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(name.data(), name.size()),
                           std::forward_as_tuple(new (block) Property(value, copy, key)));
        return true;
    }
    const Property* Find(std::uint32_t key, const char* name) const {
        const auto set = byKey_.find(key);
        if (set == byKey_.end()) return nullptr;
        const Names& names = set->second->names;
        const auto at = names.find(std::string_view(name));
        return at == names.end() ? nullptr : at->second;
    }
    static char* CopyText(const char* text, std::size_t length) {
        auto* copy = static_cast<char*>(cprops::internal::Allocate(length + 1));
        if (copy) std::memcpy(copy, text, length + 1);
        return copy;
    }
    // A number read in its type; a text handed over as a host is handed one: in a new block.
    static bool ReadValue(const Property& p, ValueKind kind) {
        switch (kind) {
            case ValueKind::Int: {
                long v = 0;
                const bool ok = p.value->GetLong(&v, 0);
                Keep(v);
                return ok;
            }
            case ValueKind::Double: {
                double v = 0;
                const bool ok = p.value->GetDouble(&v, 0, 0);
                Keep(v);
                return ok;
            }
            case ValueKind::Text:
                break;
        }
        if (!p.value->IsString()) return false;
        const char* text = p.value->GetString(0);
        char* copy = CopyText(text, std::strlen(text));
        Keep(copy);
        const bool ok = copy != nullptr;
        cprops::internal::Release(copy);
        return ok;
    }

    QUEUE sets_;
    KeyMap byKey_;
};

using StdPeer = PeerStore<StdTypes<std::allocator>>;
using MiPeer = PeerStore<StdTypes<MiAllocator>>;
#if defined(CPBENCH_WITH_ABSL)
using AbslPeer = PeerStore<AbslTypes<std::allocator>>;
#endif

// The data of the shape last asked for; made again when the shape changes.
inline const HostData& DataFor(const HostShape& shape) {
    static std::string id;
    static std::unique_ptr<HostData> data;
    // Shapes are compared by id alone, so two shapes that share an id but differ in size would
    // share data. A change of id invalidates references returned earlier.
    if (!data || id != shape.id) {
        // Freed before the new data is built, so the two sets never take up memory together.
        data.reset();
        data = std::make_unique<HostData>(MakeHostData(shape));
        id = shape.id;
    }
    return *data;
}

}  // namespace host
}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOSTSTORES_H
