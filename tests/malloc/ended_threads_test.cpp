// SPDX-License-Identifier: MIT
// The memory of threads that ended:
//     malloc_ended_threads [threads] [at once] [rounds]     (512, all and 6 by default)
// that many threads, in waves of the number given, each build a store of
// 2,000 properties, check it, delete it, and end once the wave's other
// threads have deleted theirs; the whole again, round after round. A wave's
// threads all live at once and build in turn, so that what the process
// holds at its peak is one store and what the threads that wait keep, not
// as many stores as the system happens to run at once. The
// process's peak resident memory (VmHWM), and the resident memory it gained
// once the delay of the empty slabs' memory passed, at its next request,
// must each be at most 1.3 x what the same workload over std containers on
// malloc takes (run in a fresh process, mode `std`), + 8 MB.
#include <CustomProperties.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProcessFigures.h"
#include "Stores.h"

namespace {

using malloc_tests::kMiB;

int gAtOnce = 0;
long gRounds = 0;
constexpr double kFactor = 1.3;
constexpr double kSlackBytes = 8.0 * 1024 * 1024;

// Threads of the wave that have deleted their store: the next builds, and
// each ends once all have.
std::mutex gLock;
std::condition_variable gChanged;
long gDone = 0;

void AwaitDone(long count) {
    std::unique_lock<std::mutex> hold(gLock);
    gChanged.wait(hold, [count] { return gDone >= count; });
}

template <class Store>
bool Build(unsigned thread, long turn, long waveSize) {
    AwaitDone(turn);
    const malloc_tests::Shape shape{200, 10, 5, 0, thread * 1000};
    Store* store = malloc_tests::New<Store>();
    const bool ok = store && Fill(*store, shape) && Check(*store, shape);
    delete store;
    {
        std::lock_guard<std::mutex> hold(gLock);
        ++gDone;
    }
    gChanged.notify_all();
    AwaitDone(waveSize);
    return ok;
}

struct Figures {
    double gained;  // -1 when a store came out wrong
    double peak;
};

// Runs the workload.
Figures Run(long threads, bool (*build)(unsigned, long, long)) {
    const double before = static_cast<double>(malloc_tests::ResidentBytes());
    bool ok = true;
    for (long started = 0; started < threads * gRounds; started += gAtOnce) {
        std::vector<std::thread> wave;
        std::vector<char> results(static_cast<std::size_t>(gAtOnce));
        const long size = std::min<long>(gAtOnce, threads - started % threads);
        gDone = 0;
        for (int t = 0; t < size; ++t) {
            wave.emplace_back([&results, build, t, started, size, threads] {
                results[static_cast<std::size_t>(t)] =
                    build(static_cast<unsigned>((started + t) % threads), t, size);
            });
        }
        for (std::size_t t = 0; t < wave.size(); ++t) {
            wave[t].join();
            ok &= results[t] != 0;
        }
    }
    const auto peak = static_cast<double>(malloc_tests::PeakResidentBytes());
    malloc_tests::PauseThenAsk();
    return {ok ? static_cast<double>(malloc_tests::ResidentBytes()) - before : -1, peak};
}

// Whether `figure` (of `what`) is within 1.3 x `baseline` + 8 MiB; prints both.
bool Within(const char* what, double figure, double baseline) {
    const double bound = kFactor * baseline + kSlackBytes;
    std::printf("%s: %.1f MiB; over std containers on malloc %.1f MiB; bound 1.3 x that + 8 MiB = %.1f MiB\n",
                what, figure / kMiB, baseline / kMiB, bound / kMiB);
    if (figure <= bound) return true;
    std::printf("FAILED: %s %.1f MiB (bound: %.1f MiB)\n", what, figure / kMiB, bound / kMiB);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "std") == 0) {
        gAtOnce = static_cast<int>(malloc_tests::CountArgument(argc, argv, 3, 512));
        gRounds = malloc_tests::CountArgument(argc, argv, 4, 6);
        const Figures std =
            Run(malloc_tests::CountArgument(argc, argv, 2, 512), Build<malloc_tests::StdStore>);
        std::printf("gained=%.0f peak=%.0f\n", std.gained, std.peak);
        return 0;
    }
    const long threads = malloc_tests::CountArgument(argc, argv, 1, 512);
    gAtOnce = static_cast<int>(malloc_tests::CountArgument(argc, argv, 2, threads));
    gRounds = malloc_tests::CountArgument(argc, argv, 3, 6);
    const Figures ours = Run(threads, Build<CustomPropertyContainer>);
    if (ours.gained < 0) {
        std::printf("FAILED: a thread's store came out wrong\n");
        return 1;
    }
    std::string output;
    const bool ran =
        malloc_tests::RunSelf(
            {"std", std::to_string(threads), std::to_string(gAtOnce), std::to_string(gRounds)}, &output) == 0;
    const double gained = ran ? malloc_tests::FigureIn(output, "gained") : -1;
    const double peak = ran ? malloc_tests::FigureIn(output, "peak") : -1;
    if (gained < 0 || peak < 0) {
        std::printf("FAILED: the same workload over std containers did not run: %s\n", output.c_str());
        return 1;
    }
    std::printf("%ld threads, %d at a time, %ld rounds, each a store of 2,000 properties\n", threads, gAtOnce,
                gRounds);
    const bool peakWithin = Within("peak VmHWM", ours.peak, peak);
    return Within("VmRSS gained after the delay", ours.gained, gained) && peakWithin ? 0 : 1;
}
