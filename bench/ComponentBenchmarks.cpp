// SPDX-License-Identifier: MIT
// The component as a host drives it: the container's virtual operations, the
// exported accessors through an owner, and the iterator.
#include "Measure.h"
#include "Operations.h"

namespace cpbench {

namespace {

constexpr const char* kSuite = "component benchmark";

void GetPropertyLookup(benchmark::State& state, CustomPropertyContainer& c, const std::vector<Probe>& probes,
                       bool expected, const char* what) {
    auto find = [&c](const Probe& p) { return c.GetProperty(p.key, p.name); };
    RequireAll(
        probes, expected, [&](const Probe& p) { return find(p) != nullptr; }, kSuite, what);
    TimeProbes(state, probes, find);
}

void GetPropertyHit(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    GetPropertyLookup(state, w.Container(), w.hits, true, "hit");
}
void GetPropertyMiss(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    GetPropertyLookup(state, w.Container(), w.misses, false, "miss");
}

// Reads through the owner into `T`, as a host's drawing code would.
template <class T>
void GetNumber(benchmark::State& state, Workload& w, const std::vector<Probe>& probes) {
    const ZxUnknown* owner = &w.TheOwner();
    T out{};
    auto get = [owner, &out](const Probe& p) {
        const bool ok = GetCustomPropertyValue(owner, p.key, p.name, &out);
        benchmark::DoNotOptimize(out);
        return ok;
    };
    RequireAll(probes, true, get, kSuite, "numeric get");
    TimeProbes(state, probes, get);
}

template <class T>
void SetNumber(benchmark::State& state, Workload& w, const std::vector<Probe>& probes) {
    const ZxUnknown* owner = &w.TheOwner();
    RequireAll(
        probes, true, [&](const Probe& p) { return SetCustomPropertyValue(owner, p.key, p.name, T(1)); },
        kSuite, "numeric set");
    T value{};
    TimeProbes(state, probes, [owner, &value](const Probe& p) {
        value = value + T(1);
        return SetCustomPropertyValue(owner, p.key, p.name, value);
    });
}

void GetLong(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    GetNumber<long>(state, w, w.longs);
}
void GetDouble(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    GetNumber<double>(state, w, w.doubles);
}
void SetLong(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    SetNumber<long>(state, w, w.longs);
}
void SetDouble(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    SetNumber<double>(state, w, w.doubles);
}

// A new block each call, released with ffree as the host must.
void GetText(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    const ZxUnknown* owner = &w.TheOwner();
    auto read = [owner](const Probe& p) {
        char* out = nullptr;
        const bool ok = GetCustomPropertyValue(owner, p.key, p.name, &out);
        benchmark::DoNotOptimize(out);
        ffree(reinterpret_cast<void**>(&out));
        return ok;
    };
    RequireAll(w.textual, true, read, kSuite, "text get");
    TimeProbes(state, w.textual, read);
}

void SetText(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    const ZxUnknown* owner = &w.TheOwner();
    RequireAll(
        w.textual, true,
        [&](const Probe& p) { return SetCustomPropertyValue(owner, p.key, p.name, w.writes[0].c_str()); },
        kSuite, "text set");
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) {
        const char* text = w.writes[i & 1].c_str();
        const Probe& p = Cycle(w.textual, i);
        benchmark::DoNotOptimize(SetCustomPropertyValue(owner, p.key, p.name, text));
    }
    tally.Stop();
    tally.Report(state, 1);
}

// Fills the middle key of the queue with long values, name after name in
// the names' (random) order; emptying it again is not timed.
void AddFill(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    CustomPropertyContainer& c = w.Container();
    const unsigned int key = w.FillKey();
    c.RemoveAllProperties(key);
    Tally tally;
    bool ok = true;
    for (auto _ : state) {
        TimeIteration(state, tally, [&] {
            for (std::size_t j = 0; j < w.names.size(); ++j)
                ok &= c.AddProperty(key, w.names[j].c_str(), w.LongValue(j));
        });
        c.RemoveAllProperties(key);
    }
    Require(ok, kSuite, "AddProperty failed");
    w.RefillContainer(key);
    tally.Report(state, static_cast<double>(w.names.size()));
}

// A whole walk of one key with an iterator made beforehand: Reset, then
// Next until null.
void Walk(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    CustomPropertyIterator* it = w.Container().CreateIterator(w.FillKey());
    Require(it != nullptr && it->GetCount() == w.names.size(), kSuite, "iterator");
    Tally tally;
    tally.Start();
    for (auto _ : state) {
        it->Reset();
        while (CustomProperty* p = it->Next()) benchmark::DoNotOptimize(p);
    }
    tally.Stop();
    delete it;
    tally.Report(state, 1);
}

// CreateIterator for any key, a whole walk, and the iterator deleted.
void WalkCreate(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    CustomPropertyContainer& c = w.Container();
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) {
        CustomPropertyIterator* it = c.CreateIterator(w.keys[Cycle(w.walkKeys, i)]);
        while (CustomProperty* p = it->Next()) benchmark::DoNotOptimize(p);
        delete it;
    }
    tally.Stop();
    tally.Report(state, 1);
}

// Building a whole container as a host loads its items: every key's set,
// then the properties, key by key; per property added. The workload's own
// stores are dropped first.
void Build(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    w.DropStores();
    TimeBuilds(state, static_cast<double>(shape.keys) * shape.names,
               [&w] { return std::unique_ptr<CustomPropertyContainer>(w.BuildContainer()); });
}

// Deleting a full container, per property it held.
void Destroy(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    Tally tally;
    for (auto _ : state) {
        CustomPropertyContainer* c = w.TakeContainer();
        TimeIteration(state, tally, [c] { delete c; });
    }
    tally.Report(state, static_cast<double>(shape.keys) * shape.names);
}

}  // namespace

std::vector<Operation> ComponentOperations() {
    return {
        {"GetProperty.hit", GetPropertyHit, Timing::Automatic},
        {"GetProperty.miss", GetPropertyMiss, Timing::Automatic},
        {"Get.long", GetLong, Timing::Automatic},
        {"Get.double", GetDouble, Timing::Automatic},
        {"Get.text", GetText, Timing::Automatic},
        {"Set.long", SetLong, Timing::Automatic},
        {"Set.double", SetDouble, Timing::Automatic},
        {"Set.text", SetText, Timing::Automatic},
        {"Walk", Walk, Timing::Automatic},
        {"Walk.create", WalkCreate, Timing::Automatic},
        {"Add.fill", AddFill, Timing::Manual},
        {"Build", Build, Timing::WholeStore},
        {"Destroy", Destroy, Timing::WholeStore},
    };
}

}  // namespace cpbench
