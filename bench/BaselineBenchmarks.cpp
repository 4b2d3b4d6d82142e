// SPDX-License-Identifier: MIT
// The two baselines, on the same keys, names, values and call order as the
// component: the peer, which a developer would write by hand (a map per key
// of name to variant), and the floor, one bare ordered map of the names.
#include "Measure.h"
#include "Operations.h"

#include <string_view>

namespace cpbench {

namespace {

// Times two hand-built stores, drawn from a shared Workload, and offers the benchmarks as two
// tables of named operations. Lookups, reads and writes first send their probes through
// RequireAll, then time the same work, so a wrong answer shows up before any figure is taken.
// Walks time their whole loop with one Tally, while fills and teardowns time one callable per
// iteration, keeping setup and emptying outside it. Benchmarks that empty, drop or take a store
// change the workload itself, so the peer fill puts its key's entries back before it ends.
constexpr const char* kSuite = "baseline benchmark";

// The peer's lookup: the key's map, then the name in it.
PeerValue* PeerFind(Peer& peer, unsigned int key, const char* name) {
    const auto set = peer.find(key);
    // An unknown key ends here without adding an empty map, as operator[] would. Callers get the
    // same null for a missing key and a missing name.
    if (set == peer.end()) return nullptr;
    // The view measures the name up to its terminator, so name must not be null. No std::string is
    // built for the search.
    const auto at = set->second.find(std::string_view(name));
    // The pointer leads into the map's own entry, so callers can write through it. It holds only
    // until that entry is erased or its map cleared.
    return at == set->second.end() ? nullptr : &at->second;
}

void PeerLookup(benchmark::State& state, Peer& peer, const std::vector<Probe>& probes, bool expected) {
    auto find = [&peer](const Probe& p) { return PeerFind(peer, p.key, p.name); };
    RequireAll(
        probes, expected, [&](const Probe& p) { return find(p) != nullptr; }, kSuite, "peer lookup");
    TimeProbes(state, probes, find);
}

void PeerHit(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    PeerLookup(state, w.ThePeer(), w.hits, true);
}
void PeerMiss(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    PeerLookup(state, w.ThePeer(), w.misses, false);
}

// Returns false for a missing entry and for one of another type, leaving *out untouched in both
// cases. Nothing is converted: an entry holding a double cannot be read as a long.
template <class T>
bool PeerGet(Peer& peer, const Probe& p, T* out) {
    PeerValue* v = PeerFind(peer, p.key, p.name);
    if (!v) return false;
    const T* held = std::get_if<T>(v);
    if (!held) return false;
    *out = *held;
    return true;
}

// Fails only when the entry is missing; the held type is not checked. Assigning a double to an
// entry that holds a long switches it to double, and PeerGet for long then returns false on it.
template <class T>
bool PeerAssign(Peer& peer, const Probe& p, T value) {
    PeerValue* v = PeerFind(peer, p.key, p.name);
    if (!v) return false;
    *v = value;
    return true;
}

template <class T>
void PeerGetNumber(benchmark::State& state, Peer& peer, const std::vector<Probe>& probes) {
    // Kept outside the lambda so that each read overwrites the same variable; passing it to
    // DoNotOptimize keeps the copy from being dropped as unused.
    T out{};
    auto get = [&peer, &out](const Probe& p) {
        const bool ok = PeerGet(peer, p, &out);
        benchmark::DoNotOptimize(out);
        return ok;
    };
    RequireAll(probes, true, get, kSuite, "peer get");
    TimeProbes(state, probes, get);
}

template <class T>
void PeerSetNumber(benchmark::State& state, Peer& peer, const std::vector<Probe>& probes) {
    // This check really writes, leaving 1 in each probed entry before timing begins.
    RequireAll(
        probes, true, [&](const Probe& p) { return PeerAssign(peer, p, T(1)); }, kSuite, "peer set");
    T value{};
    TimeProbes(state, probes, [&peer, &value](const Probe& p) {
        // Stepping before the write makes successive calls store 1, 2, 3 and so on, so no two
        // neighbouring writes carry the same value.
        value = value + T(1);
        return PeerAssign(peer, p, value);
    });
}

void PeerGetLong(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    PeerGetNumber<long>(state, w.ThePeer(), w.longs);
}
void PeerGetDouble(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    PeerGetNumber<double>(state, w.ThePeer(), w.doubles);
}
void PeerSetLong(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    PeerSetNumber<long>(state, w.ThePeer(), w.longs);
}
void PeerSetDouble(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    PeerSetNumber<double>(state, w.ThePeer(), w.doubles);
}

// The caller gets its own copy of the text, as with the component.
void PeerGetText(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Peer& peer = w.ThePeer();
    auto read = [&peer](const Probe& p) {
        // Constructed anew per call, so the cost of making and freeing the copy is part of the
        // timed read.
        std::string copy;
        const bool ok = PeerGet(peer, p, &copy);
        benchmark::DoNotOptimize(copy.data());
        return ok;
    };
    RequireAll(w.textual, true, read, kSuite, "peer text get");
    TimeProbes(state, w.textual, read);
}

// Assigns in place, as the variant's converting assignment would: the held
// string keeps its buffer.
bool PeerSetText(Peer& peer, const Probe& p, const char* text) {
    PeerValue* v = PeerFind(peer, p.key, p.name);
    if (!v) return false;
    // An entry holding another type has no string to reuse, so the other branch replaces its value
    // with a new string.
    if (auto* s = std::get_if<std::string>(v)) {
        s->assign(text);
    } else {
        *v = std::string(text);
    }
    return true;
}

void PeerSetTextBench(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Peer& peer = w.ThePeer();
    RequireAll(
        w.textual, true, [&](const Probe& p) { return PeerSetText(peer, p, w.writes[0].c_str()); }, kSuite,
        "peer text set");
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) {
        // The index is changed only through Cycle, and the text is picked in its own statement
        // first, so the choice does not hang on argument evaluation order. Indexes 0, 1, 2 pick
        // writes[0], writes[1], writes[0].
        const char* text = w.writes[i & 1].c_str();
        benchmark::DoNotOptimize(PeerSetText(peer, Cycle(w.textual, i), text));
    }
    tally.Stop();
    tally.Report(state, 1);
}

void PeerAddFill(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Peer& peer = w.ThePeer();
    const unsigned int key = w.FillKey();
    // The key must start empty, because try_emplace reports false for a name already present. The
    // brackets also create the key's map if there is none.
    peer[key].clear();
    Tally tally;
    bool ok = true;
    for (auto _ : state) {
        TimeIteration(state, tally, [&] {
            for (std::size_t j = 0; j < w.names.size(); ++j) {
                // The key is looked up again for each name, so that search is part of the cost of
                // an add. One failed insertion turns ok false for good.
                ok &= peer[key].try_emplace(w.names[j].c_str(), w.LongValue(j)).second;
            }
        });
        // Without this, the next iteration would find the names already there and add nothing.
        peer[key].clear();
    }
    Require(ok, kSuite, "peer add failed");
    w.RefillPeer(key);
    tally.Report(state, static_cast<double>(w.names.size()));
}

void PeerWalk(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    // Unlike the brackets, at() throws for a missing key instead of quietly giving an empty map to
    // walk.
    const PeerSet& set = w.ThePeer().at(w.FillKey());
    Tally tally;
    tally.Start();
    for (auto _ : state) {
        for (const auto& entry : set) {
            const PeerValue* v = &entry.second;
            benchmark::DoNotOptimize(v);
        }
    }
    tally.Stop();
    tally.Report(state, 1);
}

// Finding the key's map, then the walk.
void PeerWalkCreate(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Peer& peer = w.ThePeer();
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) {
        // walkKeys holds indexes into keys, not keys themselves. Each must lead to a key the peer
        // holds, since the result is used without a test against end().
        const auto set = peer.find(w.keys[Cycle(w.walkKeys, i)]);
        for (const auto& entry : set->second) {
            const PeerValue* v = &entry.second;
            benchmark::DoNotOptimize(v);
        }
    }
    tally.Stop();
    tally.Report(state, 1);
}

// The whole peer, as the component's Build: every key's map, then the
// entries, key by key.
void PeerBuild(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    w.DropStores();
    // Casting before multiplying keeps the product out of int: 65,536 keys of 65,536 names would
    // overflow it.
    TimeBuilds(state, static_cast<double>(shape.keys) * shape.names, [&w] { return w.BuildPeer(); });
}

void PeerDestroy(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Tally tally;
    for (auto _ : state) {
        // Each iteration needs a full store to destroy, and obtaining it stays outside the timed
        // callable.
        std::unique_ptr<Peer> peer = w.TakePeer();
        // Resetting inside the callable puts the destructor in the timing; left to the end of the
        // scope, it would run unmeasured.
        TimeIteration(state, tally, [&peer] { peer.reset(); });
    }
    tally.Report(state, static_cast<double>(shape.keys) * shape.names);
}

void FloorLookup(benchmark::State& state, Floor& floor, const std::vector<Probe>& probes, bool expected) {
    auto find = [&floor](const Probe& p) {
        // The probe's key is ignored, so a miss must use a name absent from the whole floor, not
        // merely absent under its key.
        const auto at = floor.find(std::string_view(p.name));
        return at == floor.end() ? nullptr : &at->second;
    };
    RequireAll(
        probes, expected, [&](const Probe& p) { return find(p) != nullptr; }, kSuite, "floor lookup");
    TimeProbes(state, probes, find);
}

void FloorHit(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    FloorLookup(state, w.TheFloor(), w.hits, true);
}
void FloorMiss(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    FloorLookup(state, w.TheFloor(), w.misses, false);
}

void FloorWalk(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    const Floor& floor = w.TheFloor();
    Tally tally;
    tally.Start();
    for (auto _ : state) {
        for (const auto& entry : floor) {
            // Copies the number out, whereas the peer's walks only take the address of each value.
            long v = entry.second;
            benchmark::DoNotOptimize(v);
        }
    }
    tally.Stop();
    tally.Report(state, 1);
}

void FloorAddFill(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Tally tally;
    bool ok = true;
    for (auto _ : state) {
        // A new map per iteration starts empty and leaves the workload's own floor alone; it is
        // destroyed after the timed callable returns.
        Floor floor;
        TimeIteration(state, tally, [&] {
            for (std::size_t j = 0; j < w.names.size(); ++j) {
                ok &= floor.try_emplace(w.names[j].c_str(), w.LongValue(j)).second;
            }
        });
    }
    Require(ok, kSuite, "floor add failed");
    tally.Report(state, static_cast<double>(w.names.size()));
}

void FloorBuild(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    // Counted per name alone, as the floor has no keys to multiply by.
    TimeBuilds(state, shape.names, [&w] { return w.BuildFloor(); });
}

void FloorDestroy(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Tally tally;
    for (auto _ : state) {
        std::unique_ptr<Floor> floor = w.TakeFloor();
        TimeIteration(state, tally, [&floor] { floor.reset(); });
    }
    tally.Report(state, shape.names);
}

}  // namespace

// The names match those in ComponentOperations, so a change to one table needs the same change in
// the other for rows to pair up.
std::vector<Operation> PeerOperations() {
    return {
        {"GetProperty.hit", PeerHit, Timing::Automatic},
        {"GetProperty.miss", PeerMiss, Timing::Automatic},
        {"Get.long", PeerGetLong, Timing::Automatic},
        {"Get.double", PeerGetDouble, Timing::Automatic},
        {"Get.text", PeerGetText, Timing::Automatic},
        {"Set.long", PeerSetLong, Timing::Automatic},
        {"Set.double", PeerSetDouble, Timing::Automatic},
        {"Set.text", PeerSetTextBench, Timing::Automatic},
        {"Walk", PeerWalk, Timing::Automatic},
        {"Walk.create", PeerWalkCreate, Timing::Automatic},
        {"Add.fill", PeerAddFill, Timing::Manual},
        {"Build", PeerBuild, Timing::WholeStore},
        {"Destroy", PeerDestroy, Timing::WholeStore},
    };
}

// With plain long values and no keys, the floor has no typed get or set rows, and its searches are
// named Lookup rather than GetProperty.
std::vector<Operation> FloorOperations() {
    return {
        {"Lookup.hit", FloorHit, Timing::Automatic}, {"Lookup.miss", FloorMiss, Timing::Automatic},
        {"Walk", FloorWalk, Timing::Automatic},      {"Add.fill", FloorAddFill, Timing::Manual},
        {"Build", FloorBuild, Timing::WholeStore},   {"Destroy", FloorDestroy, Timing::WholeStore},
    };
}

}  // namespace cpbench
