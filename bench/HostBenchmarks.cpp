// A store's whole life as a host lives it, on one container per run: load
// every item's fields (a key's set made by its first AddProperty), read
// every property back, read every text, walk every key, destroy. The same
// for the hand-written peers: the map of maps on the C heap, the same over
// mimalloc and, where the build found Abseil, a flat hash map of B-trees.
// And, once per shape and store, what the loaded store is made of, block by
// block.
#include "Host.h"
#include "HostWorkload.h"
#include "Tracking.h"

#include <CustomProperties.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <dlfcn.h>
#if defined(CPBENCH_WITH_ABSL)
#  include <absl/container/btree_map.h>
#  include <absl/container/flat_hash_map.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace cpbench {
namespace host {

namespace {

using Clock = std::chrono::steady_clock;

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "host benchmark: %s\n", what);
        std::abort();
    }
}

long ResidentBytes() {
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

const Mimalloc* Mi() {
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
    // CreateIterator, Next to the end, delete; per key.
    std::size_t Walk(const HostData& d) {
        std::size_t seen = 0;
        for (unsigned int key : d.keys) {
            CustomPropertyIterator* it = c_->CreateIterator(key);
            if (!it) continue;
            while (CustomProperty* p = it->Next()) {
                benchmark::DoNotOptimize(p);
                ++seen;
            }
            delete it;
        }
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
    std::size_t Walk(const HostData& d) {
        std::size_t seen = 0;
        for (unsigned int key : d.keys) {
            const auto set = map_->find(key);
            if (set == map_->end()) continue;
            for (const auto& entry : set->second) {
                const Value* v = &entry.second;
                benchmark::DoNotOptimize(v);
                ++seen;
            }
        }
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

// ---------------------------------------------------------------- timing

// The data of the shape last asked for; made again when the shape changes.
const HostData& DataFor(const HostShape& shape) {
    static std::string id;
    static std::unique_ptr<HostData> data;
    if (!data || id != shape.id) {
        data.reset();
        data = std::make_unique<HostData>(MakeHostData(shape));
        id = shape.id;
    }
    return *data;
}

double Ns(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// One whole life of a store per iteration. Counters: ns per property of
// each phase (text: per text), resident growth over the load per property.
template <class Store>
void Lifecycle(benchmark::State& state, const HostShape& shape, bool allPhases) {
    const HostData& d = DataFor(shape);
    const double props = static_cast<double>(d.fields.size());
    const double texts = static_cast<double>(d.texts);
    for (auto _ : state) {
        Store store;
        const long before = ResidentBytes();
        const auto t0 = Clock::now();
        store.Load(d);
        const auto t1 = Clock::now();
        const long after = ResidentBytes();
        auto t4 = t1;
        if (allPhases) {
            const std::size_t read = store.Read(d);
            const auto t2 = Clock::now();
            const std::size_t textRead = store.ReadTexts(d);
            const auto t3 = Clock::now();
            const std::size_t walked = store.Walk(d);
            t4 = Clock::now();
            Require(read == d.fields.size() && textRead == d.texts && walked == d.fields.size(),
                    "a read or walk missed a property");
            state.counters["read"] = Ns(t1, t2) / props;
            state.counters["text"] = texts > 0 ? Ns(t2, t3) / texts : 0.0;
            state.counters["walk"] = Ns(t3, t4) / props;
        }
        store.Destroy();
        const auto t5 = Clock::now();
        state.SetIterationTime(Ns(t0, t5) * 1e-9);
        state.counters["load"] = Ns(t0, t1) / props;
        state.counters["destroy"] = Ns(t4, t5) / props;
        state.counters["rss"] = static_cast<double>(after - before) / props;
    }
    state.counters["props"] = props;
    state.counters["texts"] = texts;
    state.counters["items"] = static_cast<double>(d.Items());
    state.SetLabel(d.source);
}

// ---------------------------------------------------------------- what a store is made of

enum Kind { kNode, kNodeName, kProperty, kName, kValue, kText, kSet, kIndex, kOther, kKinds };
const char* const kKindIds[kKinds] = {"node", "nodename", "property", "name", "value",
                                      "text", "set",      "index",    "other"};

struct KindTally {
    double blocks[kKinds] = {};
    double bytes[kKinds] = {};  // as requested
    double taken[kKinds] = {};  // as the allocator rounds them (and, on the C heap, with its header)
    void Add(Kind k, std::size_t requested, std::size_t used, int sign = 1) {
        blocks[k] += sign;
        bytes[k] += sign * static_cast<double>(requested);
        taken[k] += sign * static_cast<double>(used);
    }
    void Report(benchmark::State& state, double props) const {
        for (int k = 0; k < kKinds; ++k) {
            state.counters[std::string("n.") + kKindIds[k]] = blocks[k] / props;
            state.counters[std::string("B.") + kKindIds[k]] = bytes[k] / props;
            state.counters[std::string("A.") + kKindIds[k]] = taken[k] / props;
        }
    }
};

// What a block of the C heap takes: its usable size and the chunk's header.
std::size_t HeapTaken(void* p) { return malloc_usable_size(p) + sizeof(std::size_t); }

// What a block from falloc_ takes, from whichever allocator the library uses.
std::size_t FallocTaken(void* p) {
    if (Mi() && Mi()->owns(p)) return Mi()->usable(p);
    return HeapTaken(p);
}

// Requests of the peers by the step of the load that makes them.
thread_local Kind t_tag = kOther;
thread_local KindTally* t_tally = nullptr;
thread_local bool t_mimalloc = false;

template <class T>
struct CountingAllocator {
    using value_type = T;
    CountingAllocator() noexcept = default;
    template <class U>
    CountingAllocator(const CountingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

    // A bucket array asked for while a key's set is found or made is the key index.
    static Kind KindNow() { return t_tag == kSet && std::is_pointer<T>::value ? kIndex : t_tag; }

    T* allocate(std::size_t n) {
        void* p = nullptr;
        if (t_mimalloc) p = Mi()->malloc(n * sizeof(T));
        if (!p) p = std::malloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        if (t_tally) t_tally->Add(KindNow(), n * sizeof(T), Taken(p));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (t_tally) t_tally->Add(KindNow(), n * sizeof(T), Taken(p), -1);
        if (t_mimalloc) return Mi()->free(p);
        std::free(p);
    }
    static std::size_t Taken(void* p) {
        if (t_mimalloc) return Mi()->usable(p);
        return HeapTaken(p);
    }
    template <class U>
    bool operator==(const CountingAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const CountingAllocator<U>&) const noexcept {
        return false;
    }
};

// A peer loaded step by step, each step's requests counted under its kind:
// finding or making the key's set, copying the name, making the value, and
// the node that takes both over.
template <template <template <class> class> class TypesOf>
void PeerBreakdown(benchmark::State& state, const HostShape& shape, bool mimalloc) {
    using Types = TypesOf<CountingAllocator>;
    using Store = PeerStore<Types>;
    const HostData& d = DataFor(shape);
    for (auto _ : state) {
        KindTally tally;
        t_tally = &tally;
        t_mimalloc = mimalloc;
        {
            Store store;
            t_tag = kOther;
            store.Start();
            for (std::size_t i = 0; i < d.Items(); ++i) {
                for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
                    const Field& field = d.fields[f];
                    t_tag = kSet;
                    auto& set = store.TheMap()[d.keys[i]];
                    t_tag = kNodeName;
                    typename Types::String name(d.Name(field));
                    t_tag = kText;
                    typename Types::Value value;
                    switch (field.kind) {
                        case ValueKind::Int:
                            value = static_cast<long>(field.number);
                            break;
                        case ValueKind::Double:
                            value = field.real;
                            break;
                        case ValueKind::Text:
                            value = typename Types::String(d.Text(field));
                            break;
                    }
                    t_tag = kNode;
                    set.emplace(std::move(name), std::move(value));
                }
            }
            tally.Report(state, static_cast<double>(d.fields.size()));
            t_tally = nullptr;
            store.Destroy();
        }
        t_mimalloc = false;
    }
    state.counters["props"] = static_cast<double>(d.fields.size());
    state.SetLabel(d.source);
}

// Sizes of the node a name index of the component's kind asks for with a
// name of each length: its node, and the node's own copy of a long name.
std::vector<std::pair<std::size_t, Kind>>* t_sizes = nullptr;

template <class T>
struct SizeRecorder {
    using value_type = T;
    SizeRecorder() noexcept = default;
    template <class U>
    SizeRecorder(const SizeRecorder<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t n) {
        t_sizes->emplace_back(n * sizeof(T), std::is_same<T, char>::value ? kNodeName : kNode);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p); }
    template <class U>
    bool operator==(const SizeRecorder<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const SizeRecorder<U>&) const noexcept {
        return false;
    }
};
std::vector<std::pair<std::size_t, Kind>> IndexNodeRequests(const std::string& name) {
    using S = std::basic_string<char, std::char_traits<char>, SizeRecorder<char>>;
    std::vector<std::pair<std::size_t, Kind>> sizes;
    t_sizes = &sizes;
    {
        std::map<S, void*, std::less<>, SizeRecorder<std::pair<const S, void*>>> index;
        index.emplace(std::piecewise_construct, std::forward_as_tuple(name.data(), name.size()),
                      std::forward_as_tuple(nullptr));
    }
    t_sizes = nullptr;
    return sizes;
}

// Classifies the component's blocks, call by call of AddProperty. What a
// call asks for is known but for two blocks: the value's blocks are those a
// CreateVarix of the same value asks for, the name's copy its length + 1,
// the name index's those of a std::map node (and the node's own copy of a
// long name). What is left is the property; in the first call for a key,
// also the set (the one size every key's first call has left) and the key
// index (the rest).
class CpClassifier final : public BlockWatcher {
public:
    struct Block {
        std::size_t size;
        std::size_t taken;
        Kind kind;
        std::size_t call;  // for the blocks left to place after the load
    };

    void Requested(void* block, unsigned int size) override { pending_.push_back({block, size}); }
    void Released(void* block) override {
        const auto live = live_.find(block);
        if (live != live_.end()) {
            Relabel(live->second);
            live_.erase(live);
            return;
        }
        const auto at =
            std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == block; });
        if (at != pending_.end()) pending_.erase(at);
    }

    // The blocks `make` asks for, as one value would ask.
    template <class Make>
    std::vector<std::pair<std::size_t, Kind>> Calibrate(Make make, std::size_t textLength) {
        pending_.clear();
        WatchBlocks(this);
        Varix* v = make();
        WatchBlocks(nullptr);
        std::vector<std::pair<std::size_t, Kind>> sizes;
        bool textSeen = textLength == 0;
        for (const auto& p : pending_) {
            const bool text = !textSeen && p.second == textLength + 1;
            textSeen |= text;
            sizes.emplace_back(p.second, text ? kText : kValue);
        }
        pending_.clear();
        delete v;
        return sizes;
    }

    // Places the blocks of the call just made; `expected` lists those known.
    void EndCall(const std::vector<std::pair<std::size_t, Kind>>& expected, bool firstOfKey, bool container) {
        std::vector<bool> placed(pending_.size(), false);
        for (const auto& [size, kind] : expected) {
            bool found = false;
            for (std::size_t i = 0; i < pending_.size() && !found; ++i) {
                if (!placed[i] && pending_[i].second == size) {
                    Place(pending_[i].first, size, kind);
                    placed[i] = found = true;
                }
            }
            unmatched_ += found ? 0 : 1;
        }
        bool propertySeen = false;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (placed[i]) continue;
            Kind kind = kOther;
            if (container) {
                kind = kOther;
            } else if (firstOfKey) {
                kind = kKinds;  // placed after the load
            } else if (!propertySeen) {
                kind = kProperty;
                propertySeen = true;
            }
            Place(pending_[i].first, pending_[i].second, kind);
        }
        pending_.clear();
        ++calls_;
    }

    // Places the first calls' blocks: the property's size is the one the
    // other calls left, the set's the one each first call then leaves.
    KindTally Finish() {
        std::map<std::size_t, std::size_t> propertySizes;
        for (const auto& [p, b] : live_)
            if (b.kind == kProperty) ++propertySizes[b.size];
        const std::size_t property = Mode(propertySizes);
        std::map<std::size_t, std::vector<Block*>> byCall;
        for (auto& [p, b] : live_)
            if (b.kind == kKinds) byCall[b.call].push_back(&b);
        std::map<std::size_t, std::size_t> rest;
        for (auto& [call, blocks] : byCall) {
            std::sort(blocks.begin(), blocks.end(),
                      [](const Block* a, const Block* b) { return a->size < b->size; });
            auto at = std::find_if(blocks.begin(), blocks.end(),
                                   [&](const Block* b) { return b->size == property; });
            if (at != blocks.end()) {
                (*at)->kind = kProperty;
                blocks.erase(at);
            }
            for (const Block* b : blocks) ++rest[b->size];
        }
        const std::size_t set = Mode(rest);
        for (auto& [call, blocks] : byCall) {
            bool setSeen = false;
            for (Block* b : blocks) {
                if (!setSeen && b->size == set) {
                    b->kind = kSet;
                    setSeen = true;
                } else {
                    b->kind = kIndex;
                }
            }
        }
        KindTally tally;
        for (const auto& [p, b] : live_) tally.Add(b.kind, b.size, b.taken);
        return tally;
    }

    std::size_t unmatched() const { return unmatched_; }
    void Reserve(std::size_t blocks) { live_.reserve(blocks); }

private:
    static std::size_t Mode(const std::map<std::size_t, std::size_t>& counts) {
        std::size_t best = 0, most = 0;
        for (const auto& [size, n] : counts) {
            if (n > most) {
                best = size;
                most = n;
            }
        }
        return best;
    }
    void Place(void* p, std::size_t size, Kind kind) {
        live_[p] = Block{size, FallocTaken(p), kind, calls_};
        if (kind == kKinds) firstCalls_[calls_].push_back(p);
    }
    // Only the key index lets go of a block while the store loads: a block
    // of a first call taken for a value, name or node by its size, and
    // released, was the index, and a block of that size left to place
    // after the load was what it was taken for.
    void Relabel(const Block& gone) {
        if (gone.kind == kIndex || gone.kind == kOther || gone.kind == kKinds) return;
        const auto call = firstCalls_.find(gone.call);
        if (call == firstCalls_.end()) return;
        for (void* p : call->second) {
            const auto at = live_.find(p);
            if (at != live_.end() && at->second.kind == kKinds && at->second.size == gone.size &&
                at->second.call == gone.call) {
                at->second.kind = gone.kind;
                return;
            }
        }
    }

    std::vector<std::pair<void*, unsigned int>> pending_;
    std::unordered_map<void*, Block> live_;
    std::unordered_map<std::size_t, std::vector<void*>> firstCalls_;  // blocks left to place, by call
    std::size_t calls_ = 0;
    std::size_t unmatched_ = 0;
};

void CpBreakdown(benchmark::State& state, const HostShape& shape) {
    const HostData& d = DataFor(shape);
    for (auto _ : state) {
        CpClassifier classifier;
        // What each value and name asks for, found before the load.
        std::map<std::pair<int, std::size_t>, std::vector<std::pair<std::size_t, Kind>>> values;
        std::map<std::size_t, std::vector<std::pair<std::size_t, Kind>>> nodes;
        for (const Field& f : d.fields) {
            const std::size_t textLength = f.kind == ValueKind::Text ? std::strlen(d.Text(f)) : 0;
            const auto valueKey = std::make_pair(static_cast<int>(f.kind), textLength);
            if (!values.count(valueKey)) {
                values[valueKey] = classifier.Calibrate(
                    [&]() -> Varix* {
                        switch (f.kind) {
                            case ValueKind::Int:
                                return CreateVarix(static_cast<long>(f.number));
                            case ValueKind::Double:
                                return CreateVarix(f.real);
                            case ValueKind::Text:
                                break;
                        }
                        return CreateVarix(d.Text(f), VARIX_COPY);
                    },
                    textLength);
            }
            const std::size_t nameLength = d.names[f.name].size();
            if (!nodes.count(nameLength)) nodes[nameLength] = IndexNodeRequests(d.names[f.name]);
        }
        classifier.Reserve(d.fields.size() * 5 + d.Items() + 16);
        CpStore store;
        WatchBlocks(&classifier);
        store.Create();
        classifier.EndCall({}, false, true);
        bool ok = true;
        std::vector<std::pair<std::size_t, Kind>> expected;
        for (std::size_t i = 0; i < d.Items(); ++i) {
            for (std::size_t f = d.first[i]; f < d.first[i + 1]; ++f) {
                const Field& field = d.fields[f];
                ok &= store.Add(d.keys[i], d, field);
                const std::size_t textLength = field.kind == ValueKind::Text ? std::strlen(d.Text(field)) : 0;
                const std::string& name = d.names[field.name];
                expected = values[{static_cast<int>(field.kind), textLength}];
                expected.emplace_back(name.size() + 1, kName);
                const auto& node = nodes[name.size()];
                expected.insert(expected.end(), node.begin(), node.end());
                classifier.EndCall(expected, f == d.first[i], false);
            }
        }
        WatchBlocks(nullptr);
        Require(ok, "AddProperty failed");
        const KindTally tally = classifier.Finish();
        tally.Report(state, static_cast<double>(d.fields.size()));
        state.counters["unmatched"] = static_cast<double>(classifier.unmatched());
        store.Destroy();
    }
    state.counters["props"] = static_cast<double>(d.fields.size());
    state.SetLabel(d.source);
}

// ---------------------------------------------------------------- registration

struct StoreEntry {
    const char* id;
    void (*lifecycle)(benchmark::State&, const HostShape&, bool);
    void (*breakdown)(benchmark::State&, const HostShape&);
};

void StdBreakdown(benchmark::State& s, const HostShape& shape) { PeerBreakdown<StdTypes>(s, shape, false); }
void MiBreakdown(benchmark::State& s, const HostShape& shape) { PeerBreakdown<StdTypes>(s, shape, true); }
#if defined(CPBENCH_WITH_ABSL)
void AbslBreakdown(benchmark::State& s, const HostShape& shape) { PeerBreakdown<AbslTypes>(s, shape, false); }
#endif

// The stores at hand: the peer over mimalloc only where mimalloc is found.
std::vector<StoreEntry> Stores() {
    std::vector<StoreEntry> stores = {
        {"cp", Lifecycle<CpStore>, CpBreakdown},
        {"std", Lifecycle<StdPeer>, StdBreakdown},
    };
    if (Mi()) stores.push_back({"std.mi", Lifecycle<MiPeer>, MiBreakdown});
#if defined(CPBENCH_WITH_ABSL)
    stores.push_back({"absl", Lifecycle<AbslPeer>, AbslBreakdown});
#endif
    return stores;
}

}  // namespace

void RegisterHostBenchmarks(const HostOptions& options) {
    std::vector<HostShape> shapes = HeadlineShapes(options.items);
    const std::size_t headline = shapes.size();
    for (const auto& s : FillShapes(options.fill)) shapes.push_back(s);
    const std::vector<StoreEntry> stores = Stores();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const HostShape shape = shapes[i];
        const bool allPhases = i < headline;
        // Round after round, the stores in turn, so that each meets the machine as the others do.
        for (int round = 0; round < options.rounds; ++round) {
            for (const auto& store : stores) {
                const std::string name = "host/" + shape.id + "/" + store.id;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [shape, allPhases, run = store.lifecycle](benchmark::State& s) {
                                                 run(s, shape, allPhases);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Repetitions(1);
            }
        }
        if (!allPhases) continue;
        for (const auto& store : stores) {
            const std::string name = "hostmem/" + shape.id + "/" + store.id;
            benchmark::RegisterBenchmark(
                name.c_str(), [shape, run = store.breakdown](benchmark::State& s) { run(s, shape); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(1);
        }
    }
}

}  // namespace host
}  // namespace cpbench
