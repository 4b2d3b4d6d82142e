// The memory of threads that ended:
//     malloc_ended_threads [threads] [at once]     (512 and all by default)
// that many threads, in waves of the number given, each build a store of
// 2,000 properties, check it, delete it, and end once the wave's other
// threads have deleted theirs. The resident memory the process gained, a
// second later at its next request, must be at most 1.3 x what the same
// workload over std containers on malloc gains (run in a fresh process, mode
// `std`), + 8 MB.
#include <CustomProperties.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ProcessFigures.h"
#include "Stores.h"

namespace {

using malloc_tests::kMiB;

int gAtOnce = 0;
constexpr double kFactor = 1.3;
constexpr double kSlackBytes = 8.0 * 1024 * 1024;

// Threads of the wave that have deleted their store; each ends once all
// have, so that a wave's threads all live at once, however the system
// schedules them.
std::atomic<long> gDone{0};

void AwaitWave(long size) {
    gDone.fetch_add(1);
    while (gDone.load() < size) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

template <class Store>
bool Build(unsigned thread, long waveSize) {
    const malloc_tests::Shape shape{200, 10, 5, 0, thread * 1000};
    Store* store = malloc_tests::New<Store>();
    const bool ok = store && Fill(*store, shape) && Check(*store, shape);
    delete store;
    AwaitWave(waveSize);
    return ok;
}

// Runs the workload; returns the resident memory it left, or -1 when a store came out wrong.
double Run(long threads, bool (*build)(unsigned, long)) {
    const double before = static_cast<double>(malloc_tests::ResidentBytes());
    bool ok = true;
    for (long started = 0; started < threads; started += gAtOnce) {
        std::vector<std::thread> wave;
        std::vector<char> results(static_cast<std::size_t>(gAtOnce));
        const long size = std::min<long>(gAtOnce, threads - started);
        gDone = 0;
        for (int t = 0; t < size; ++t) {
            wave.emplace_back([&results, build, t, started, size] {
                results[static_cast<std::size_t>(t)] = build(static_cast<unsigned>(started + t), size);
            });
        }
        for (std::size_t t = 0; t < wave.size(); ++t) {
            wave[t].join();
            ok &= results[t] != 0;
        }
    }
    malloc_tests::PauseThenAsk();
    return ok ? static_cast<double>(malloc_tests::ResidentBytes()) - before : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "std") == 0) {
        gAtOnce = static_cast<int>(malloc_tests::CountArgument(argc, argv, 3, 512));
        std::printf("gained=%.0f\n",
                    Run(malloc_tests::CountArgument(argc, argv, 2, 512), Build<malloc_tests::StdStore>));
        return 0;
    }
    const long threads = malloc_tests::CountArgument(argc, argv, 1, 512);
    gAtOnce = static_cast<int>(malloc_tests::CountArgument(argc, argv, 2, threads));
    const double gained = Run(threads, Build<CustomPropertyContainer>);
    if (gained < 0) {
        std::printf("FAILED: a thread's store came out wrong\n");
        return 1;
    }
    std::string output;
    const double baseline =
        malloc_tests::RunSelf({"std", std::to_string(threads), std::to_string(gAtOnce)}, &output) == 0
            ? malloc_tests::FigureIn(output, "gained")
            : -1;
    if (baseline < 0) {
        std::printf("FAILED: the same workload over std containers did not run: %s\n", output.c_str());
        return 1;
    }
    const double bound = kFactor * baseline + kSlackBytes;
    std::printf(
        "%ld threads, %d at a time, each a store of 2,000 properties: VmRSS gained %.1f MiB; "
        "over std containers on malloc %.1f MiB; bound 1.3 x that + 8 MiB = %.1f MiB\n",
        threads, gAtOnce, gained / kMiB, baseline / kMiB, bound / kMiB);
    if (gained > bound) {
        std::printf("FAILED: the ended threads left %.1f MiB resident (bound: %.1f MiB)\n", gained / kMiB,
                    bound / kMiB);
        return 1;
    }
    return 0;
}
