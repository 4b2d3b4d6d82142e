// SPDX-License-Identifier: MIT
// Threads that each load, read and drop a store of their own, as hosts with
// containers in several threads do: 4,096 keys of 8 properties added, every
// property read as text, the store destroyed, four times over. One iteration
// is that work on T threads at once, timed from the first thread's start to
// the last one's end; with nothing shared, T threads take one thread's time.
#include "Measure.h"
#include "Operations.h"

#include <charconv>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace cpbench {

namespace {

constexpr const char* kSuite = "thread benchmark";
constexpr int kRounds = 4;

// Read only, by every thread.
const Workload& SharedWorkload() {
    static const Workload w(Shape{4096, 8, 8});
    return w;
}

void ComponentWork(const Workload& w) {
    for (int round = 0; round < kRounds; ++round) {
        std::unique_ptr<CustomPropertyContainer> c(w.BuildContainer());
        for (unsigned int key : w.keys) {
            for (const std::string& name : w.names) {
                CustomProperty* p = c->GetProperty(key, name.c_str());
                char* text = nullptr;
                Require(p && p->GetValue(&text), kSuite, "component text read");
                void* block = text;
                ffree(&block);
            }
        }
    }
}

// The peer's value as text, in a string of the caller's.
std::string PeerText(const PeerValue& v) {
    return std::visit(
        [](const auto& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return held;
            } else if constexpr (std::is_same_v<T, bool>) {
                return held ? "true" : "false";
            } else {
                char buffer[32];
                const auto end = std::to_chars(buffer, buffer + sizeof buffer, held).ptr;
                return std::string(buffer, end);
            }
        },
        v);
}

void PeerWork(const Workload& w) {
    for (int round = 0; round < kRounds; ++round) {
        std::unique_ptr<Peer> peer = w.BuildPeer();
        for (unsigned int key : w.keys) {
            PeerSet& set = peer->at(key);
            for (const std::string& name : w.names) {
                const auto at = set.find(std::string_view(name));
                Require(at != set.end(), kSuite, "peer text read");
                const std::string text = PeerText(at->second);
                benchmark::DoNotOptimize(text.data());
            }
        }
    }
}

template <void (*Work)(const Workload&)>
void OnThreads(benchmark::State& state, Shape shape) {
    const Workload& w = SharedWorkload();
    const int threads = shape.keys;  // the thread count rides in the shape's first field
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) running.emplace_back([&w] { Work(w); });
        for (std::thread& t : running) t.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["threads"] = threads;
}

}  // namespace

Operation ComponentThreads() { return {"Threads", OnThreads<ComponentWork>, Timing::WholeStore}; }
Operation PeerThreads() { return {"Threads", OnThreads<PeerWork>, Timing::WholeStore}; }

}  // namespace cpbench
