// SPDX-License-Identifier: MIT
// The stores of the host-shaped benchmarks, each driven as a host drives it:
// the component through its container, property and iterator; the map of
// maps a developer would write by hand, over the C heap or mimalloc; and,
// where the build found Abseil, a flat hash map of B-trees.
#ifndef CUSTOMPROPERTIES_BENCH_HOSTSTORES_H
#define CUSTOMPROPERTIES_BENCH_HOSTSTORES_H

#include "HostWorkload.h"

#include <CustomProperties.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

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
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace cpbench {
namespace host {

using Clock = std::chrono::steady_clock;

inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "host benchmark: %s\n", what);
        std::abort();
    }
}

/// Resident bytes of this process.
inline long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// mimalloc's functions, found at run time: linked in, its malloc would take
// the place of the C library's for the whole program, peers on the C heap
// included. Null where it is not installed.
struct Mimalloc {
    void* (*malloc)(std::size_t);
    void (*free)(void*);
    std::size_t (*usable)(const void*);
    bool (*owns)(const void*);
};

inline const Mimalloc* Mi() {
    static const Mimalloc* found = []() -> const Mimalloc* {
        void* library = RTLD_DEFAULT;  // loaded already with the allocation library, or opened here
        if (!dlsym(library, "mi_malloc")) {
#if defined(CPBENCH_MIMALLOC_LIBRARY)
            library = dlopen(CPBENCH_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
            if (library == RTLD_DEFAULT || !library) return nullptr;
        }
        static Mimalloc mi{reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, "mi_malloc")),
                           reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free")),
                           reinterpret_cast<std::size_t (*)(const void*)>(dlsym(library, "mi_usable_size")),
                           reinterpret_cast<bool (*)(const void*)>(dlsym(library, "mi_is_in_heap_region"))};
        return mi.malloc && mi.free && mi.usable && mi.owns ? &mi : nullptr;
    }();
    return found;
}

// A standard allocator over mimalloc.
template <class T>
struct MiAllocator {
    using value_type = T;
    MiAllocator() noexcept = default;
    template <class U>
    MiAllocator(const MiAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t n) {
        void* p = Mi()->malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { Mi()->free(p); }
    template <class U>
    bool operator==(const MiAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const MiAllocator<U>&) const noexcept {
        return false;
    }
};

// ---------------------------------------------------------------- the stores

class CpStore {
public:
    CpStore() = default;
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
    std::size_t Read(const HostData& d) {
        std::size_t ok = 0;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
                const Field& field = d.fields[f];
                CustomProperty* p = c_->GetProperty(d.keys[i], d.Name(field));
                if (!p) continue;
                ok += ReadValue(p, field.kind);
            }
        }
        return ok;
    }
    std::size_t ReadTexts(const HostData& d) {
        std::size_t ok = 0;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
                const Field& field = d.fields[f];
                if (field.kind != ValueKind::Text) continue;
                CustomProperty* p = c_->GetProperty(d.keys[i], d.Name(field));
                if (p) ok += ReadValue(p, ValueKind::Text);
            }
        }
        return ok;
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
        benchmark::DoNotOptimize(bytes);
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
                benchmark::DoNotOptimize(v);
                return ok;
            }
            case ValueKind::Double: {
                double v = 0;
                const bool ok = p->GetValue(&v);
                benchmark::DoNotOptimize(v);
                return ok;
            }
            case ValueKind::Text:
                break;
        }
        char* text = nullptr;
        const bool ok = p->GetValue(&text);
        benchmark::DoNotOptimize(text);
        ffree(reinterpret_cast<void**>(&text));
        return ok;
    }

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
    std::size_t Read(const HostData& d) {
        std::size_t ok = 0;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
                const Field& field = d.fields[f];
                if (const Value* v = Find(d.keys[i], d.Name(field))) ok += ReadValue(*v, field.kind);
            }
        }
        return ok;
    }
    std::size_t ReadTexts(const HostData& d) {
        std::size_t ok = 0;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
                const Field& field = d.fields[f];
                if (field.kind != ValueKind::Text) continue;
                if (const Value* v = Find(d.keys[i], d.Name(field))) ok += ReadValue(*v, ValueKind::Text);
            }
        }
        return ok;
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
        benchmark::DoNotOptimize(bytes);
        return seen;
    }
    void Destroy() { map_.reset(); }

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
        return set
            .emplace(std::piecewise_construct, std::forward_as_tuple(name),
                     std::forward_as_tuple(std::in_place_type<String>, d.Text(f)))
            .second;
    }

    Map& TheMap() { return *map_; }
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
                    benchmark::DoNotOptimize(*n);
                    return true;
                }
                const double* r = std::get_if<double>(&v);
                if (r) benchmark::DoNotOptimize(*r);
                return r != nullptr;
            }
            case ValueKind::Text:
                break;
        }
        const String* s = std::get_if<String>(&v);
        if (!s) return false;
        String copy(*s);
        benchmark::DoNotOptimize(copy.data());
        return true;
    }

    std::unique_ptr<Map> map_;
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
    if (!data || id != shape.id) {
        data.reset();
        data = std::make_unique<HostData>(MakeHostData(shape));
        id = shape.id;
    }
    return *data;
}

}  // namespace host
}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOSTSTORES_H
