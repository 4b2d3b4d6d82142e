// SPDX-License-Identifier: MIT
// A store's whole life as a host lives it, one container per run: load every
// item's fields (a key's set made by its first AddProperty), read every
// property back, read every text, walk every key reading each name, walk
// every key reading each name and value, destroy. This program
// counts and replaces nothing of the allocation library or of operator new:
// it runs as a host's program would.
#include "Host.h"
#include "HostStores.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace cpbench {
namespace host {

namespace {

double Ns(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// One whole life of a store. Counters: ns per property of
// each phase (text: per text), resident growth over the load per property.
// A filling row (load and destroy only) fills and destroys stores of its
// shape until about a million properties have been added, and reports the
// mean per property; its resident growth is the first fill's.
template <class Store>
void Lifecycle(HostResult& result, const HostShape& shape, bool allPhases) {
    const HostData& d = DataFor(shape);
    const double props = static_cast<double>(d.fields.size());
    const double texts = static_cast<double>(d.texts);
    auto& counters = result.counters;
    // A filling row repeats its fill until about a million properties have been added.
    const long fills = allPhases ? 1 : std::max(1L, (1L << 20) / static_cast<long>(props));
    double load = 0, destroy = 0, total = 0;
    for (long fill = 0; fill < fills; ++fill) {
        Store store;
        // The resident count is asked of the system, which takes microseconds:
        // once a row, and outside every timed phase.
        const long long before = fill == 0 ? ResidentBytes() : 0;
        const auto t0 = Clock::now();
        store.Load(d);
        const auto t1 = Clock::now();
        if (fill == 0) counters["rss"] = static_cast<double>(ResidentBytes() - before) / props;
        double phases = 0;
        if (allPhases) {
            const auto tr = Clock::now();
            const std::size_t read = store.Read(d);
            const auto t2 = Clock::now();
            const std::size_t textRead = store.ReadTexts(d);
            const auto t3 = Clock::now();
            const std::size_t named = store.template Walk<false>(d);
            const auto tw = Clock::now();
            const std::size_t valued = store.template Walk<true>(d);
            const auto t4 = Clock::now();
            Require(read == d.fields.size() && textRead == d.texts && named == d.fields.size() &&
                        valued == d.fields.size(),
                    "a read or walk missed a property");
            counters["read"] = Ns(tr, t2) / props;
            counters["text"] = texts > 0 ? Ns(t2, t3) / texts : 0.0;
            counters["walk.names"] = Ns(t3, tw) / props;
            counters["walk.values"] = Ns(tw, t4) / props;
            phases = Ns(tr, t4);
        }
        const auto t5 = Clock::now();
        store.Destroy();
        const auto t6 = Clock::now();
        load += Ns(t0, t1);
        destroy += Ns(t5, t6);
        total += Ns(t0, t1) + phases + Ns(t5, t6);
    }
    result.seconds = total * 1e-9;
    counters["load"] = load / props / static_cast<double>(fills);
    counters["destroy"] = destroy / props / static_cast<double>(fills);
    counters["fills"] = static_cast<double>(fills);
    counters["props"] = props;
    counters["texts"] = texts;
    counters["items"] = static_cast<double>(d.Items());
    result.label = d.source;
}

struct StoreEntry {
    const char* id;
    void (*lifecycle)(HostResult&, const HostShape&, bool);
};

// The stores at hand: the peer over mimalloc only where mimalloc is found.
std::vector<StoreEntry> Stores() {
    std::vector<StoreEntry> stores = {
        {"cp", Lifecycle<CpStore>},
        {"std", Lifecycle<StdPeer>},
        {"floor", Lifecycle<FloorStore>},
    };
    if (Mi()) stores.push_back({"std.mi", Lifecycle<MiPeer>});
#if defined(CPBENCH_WITH_ABSL)
    stores.push_back({"absl", Lifecycle<AbslPeer>});
#endif
    return stores;
}

}  // namespace

std::vector<HostRow> HostRows(const HostOptions& options) {
    std::vector<HostShape> shapes = HeadlineShapes(options.items);
    for (const auto& s : NameShapes(options.items)) shapes.push_back(s);
    const std::size_t headline = shapes.size();
    for (const auto& s : FillShapes(options.fill)) shapes.push_back(s);
    const std::vector<StoreEntry> stores = Stores();
    std::vector<HostRow> rows;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const HostShape shape = shapes[i];
        const bool allPhases = i < headline;
        // Round after round, the stores in turn, so that each meets the machine as the others do.
        for (int round = 0; round < options.rounds; ++round) {
            for (const auto& store : stores) {
                rows.push_back({"host/" + shape.id + "/" + store.id, shape, allPhases, store.lifecycle});
            }
        }
    }
    return rows;
}

}  // namespace host
}  // namespace cpbench
