// SPDX-License-Identifier: MIT
// What a loaded store is made of, block by block and by kind: the
// component's blocks as falloc_ hands them out (this program's falloc_ sees
// each), the peers' through a counting allocator. One load per row, untimed.
#include "Host.h"
#include "HostStores.h"
#include "Tracking.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cpbench {
namespace host {

namespace {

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

// Whether the library serves small blocks from its own pools (not where a
// memory tool routes them to the C heap): of three new 40-byte blocks, two
// lie 40 bytes apart. Asked first before the benchmarks run (below), while
// the pools have handed out no such block yet.
bool FromPools() {
    static const bool pools = [] {
        void* p[3] = {};
        for (void*& block : p) falloc_(40, &block, true, true);
        bool pooled = true;
        for (void* block : p) pooled = pooled && block;
        const auto at = [&](int i) { return reinterpret_cast<std::uintptr_t>(p[i]); };
        pooled = pooled && (at(1) - at(0) == 40 || at(2) - at(1) == 40);
        for (void*& block : p) ffree(&block);
        return pooled;
    }();
    return pools;
}

[[maybe_unused]] const bool kPoolsAskedAtStart = FromPools();

// What the allocation library's pools give a request of `size` bytes, by
// the classes the guide documents: up to 128 bytes, the size rounded up to a
// multiple of 8; above, to an eighth of the power of two below it; 0 above
// the pools' largest class (1 KiB).
std::size_t PoolBlockSize(std::size_t size) {
    if (size > 1024) return 0;
    if (size <= 128) return size == 0 ? 8 : (size + 7) / 8 * 8;
    std::size_t below = 128;
    while (2 * below < size) below *= 2;
    const std::size_t step = below / 8;
    return (size + step - 1) / step * step;
}

// What a block of `size` bytes from falloc_ takes: the pools' class, or the
// C heap's chunk.
std::size_t TakenByBlock(void* p, std::size_t size) {
    if (PoolBlockSize(size) != 0 && FromPools()) return PoolBlockSize(size);
    return HeapTaken(p);
}

// Whether falloc_ hands out each block as one allocation of the library's
// pools or of the C heap, so that the figures above hold. A library
// that carved its blocks out of larger ones otherwise would not; then only
// the sizes asked for are reported.
bool FallocBlocksAreTheirOwn() {
    static const bool own = [] {
        for (unsigned int size : {8u, 40u, 72u, 200u}) {
            void* p = nullptr;
            if (!falloc_(size, &p, true, true) || !p) return false;
            const std::size_t used = TakenByBlock(p, size);
            ffree(&p);
            if (used < size || used > 2 * size + 16) return false;
        }
        return true;
    }();
    return own;
}

// What a block of `size` bytes from falloc_ takes; 0 when unknown.
std::size_t FallocTaken(void* p, std::size_t size) {
    return FallocBlocksAreTheirOwn() ? TakenByBlock(p, size) : 0;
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
        live_[p] = Block{size, FallocTaken(p, size), kind, calls_};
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
        state.counters["taken_known"] = FallocBlocksAreTheirOwn() ? 1.0 : 0.0;
        store.Destroy();
    }
    state.counters["props"] = static_cast<double>(d.fields.size());
    state.SetLabel(d.source);
}
struct StoreEntry {
    const char* id;
    void (*breakdown)(benchmark::State&, const HostShape&);
};

void StdBreakdown(benchmark::State& s, const HostShape& shape) { PeerBreakdown<StdTypes>(s, shape, false); }
void MiBreakdown(benchmark::State& s, const HostShape& shape) { PeerBreakdown<StdTypes>(s, shape, true); }
#if defined(CPBENCH_WITH_ABSL)
void AbslBreakdown(benchmark::State& s, const HostShape& shape) { PeerBreakdown<AbslTypes>(s, shape, false); }
#endif

std::vector<StoreEntry> Stores() {
    std::vector<StoreEntry> stores = {{"cp", CpBreakdown}, {"std", StdBreakdown}};
    if (Mi()) stores.push_back({"std.mi", MiBreakdown});
#if defined(CPBENCH_WITH_ABSL)
    stores.push_back({"absl", AbslBreakdown});
#endif
    return stores;
}

}  // namespace

void RegisterHostMemoryBenchmarks(const HostOptions& options) {
    for (const HostShape& shape : HeadlineShapes(options.items)) {
        for (const auto& store : Stores()) {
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
