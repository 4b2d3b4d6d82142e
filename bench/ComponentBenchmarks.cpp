// The component as a host drives it: the container's virtual operations, the
// exported accessors through an owner, and the iterator.
#include "Measure.h"
#include "Operations.h"

#include <cstdio>
#include <cstdlib>

namespace cpbench {

namespace {

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "component benchmark: %s\n", what);
        std::abort();
    }
}

// Every probe answers as expected before anything is timed; this also
// brings the data into the caches as a host's earlier calls would.
template <class Call>
void RequireAll(const std::vector<Probe>& probes, bool expected, Call call, const char* what) {
    for (const Probe& p : probes) Require(call(p) == expected, what);
}

void GetPropertyHit(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    CustomPropertyContainer& c = w.Container();
    RequireAll(
        w.hits, true, [&](const Probe& p) { return c.GetProperty(p.key, p.name) != nullptr; }, "hit");
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) {
        const Probe& p = Cycle(w.hits, i);
        benchmark::DoNotOptimize(c.GetProperty(p.key, p.name));
    }
    tally.Stop();
    tally.Report(state, 1);
}

void GetPropertyMiss(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    CustomPropertyContainer& c = w.Container();
    RequireAll(
        w.misses, false, [&](const Probe& p) { return c.GetProperty(p.key, p.name) != nullptr; }, "miss");
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) {
        const Probe& p = Cycle(w.misses, i);
        benchmark::DoNotOptimize(c.GetProperty(p.key, p.name));
    }
    tally.Stop();
    tally.Report(state, 1);
}

// Reads through the owner into `T`, as a host's drawing code would.
template <class T>
void GetNumber(benchmark::State& state, Workload& w, const std::vector<Probe>& probes) {
    const ZxUnknown* owner = &w.TheOwner();
    T out{};
    RequireAll(
        probes, true, [&](const Probe& p) { return GetCustomPropertyValue(owner, p.key, p.name, &out); },
        "numeric get");
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) {
        const Probe& p = Cycle(probes, i);
        benchmark::DoNotOptimize(GetCustomPropertyValue(owner, p.key, p.name, &out));
        benchmark::DoNotOptimize(out);
    }
    tally.Stop();
    tally.Report(state, 1);
}

template <class T>
void SetNumber(benchmark::State& state, Workload& w, const std::vector<Probe>& probes) {
    const ZxUnknown* owner = &w.TheOwner();
    RequireAll(
        probes, true, [&](const Probe& p) { return SetCustomPropertyValue(owner, p.key, p.name, T(1)); },
        "numeric set");
    Tally tally;
    std::size_t i = 0;
    T value{};
    tally.Start();
    for (auto _ : state) {
        const Probe& p = Cycle(probes, i);
        value = value + T(1);
        benchmark::DoNotOptimize(SetCustomPropertyValue(owner, p.key, p.name, value));
    }
    tally.Stop();
    tally.Report(state, 1);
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
    RequireAll(w.textual, true, read, "text get");
    Tally tally;
    std::size_t i = 0;
    tally.Start();
    for (auto _ : state) benchmark::DoNotOptimize(read(Cycle(w.textual, i)));
    tally.Stop();
    tally.Report(state, 1);
}

void SetText(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    const ZxUnknown* owner = &w.TheOwner();
    RequireAll(
        w.textual, true,
        [&](const Probe& p) { return SetCustomPropertyValue(owner, p.key, p.name, w.writes[0].c_str()); },
        "text set");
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
    Require(ok, "AddProperty failed");
    w.RefillContainer(key);
    tally.Report(state, static_cast<double>(w.names.size()));
}

// A whole walk of one key with an iterator made beforehand: Reset, then
// Next until null.
void Walk(benchmark::State& state, Shape shape) {
    Workload& w = WorkloadFor(shape);
    CustomPropertyIterator* it = w.Container().CreateIterator(w.FillKey());
    Require(it != nullptr && it->GetCount() == w.names.size(), "iterator");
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
        {"Destroy", Destroy, Timing::Destroy},
    };
}

}  // namespace cpbench
