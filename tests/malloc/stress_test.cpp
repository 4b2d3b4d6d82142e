// SPDX-License-Identifier: MIT
// Cross-thread releases with random lifetimes:
//     malloc_stress [threads] [steps per thread] [seconds]     (8, 200,000 and 120 by default)
// Each thread takes blocks of random sizes (1 to 4,096 bytes, mostly up to
// 128), keeps each for a random while in an array of its own, and passes
// some on to other threads through a shared array of slots (an atomic
// exchange); whoever takes a block releases it or keeps it in turn. Every
// block holds a pattern of its address, size and a tag, checked before its
// release. Fails on a refused request or a changed pattern. A thread stops
// early once the seconds given have passed (a loaded machine), and says how
// far it came: the work done is checked, never the time it took.
#include <QAlloc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "PackedBlock.h"
#include "ProcessFigures.h"

namespace {

constexpr std::size_t kKeptPerThread = 512;
constexpr std::size_t kSlots = 1024;

std::array<std::atomic<std::uint64_t>, kSlots> gSlots{};
std::atomic<long> gRefused{0};
std::atomic<long> gChanged{0};
std::atomic<long> gHandedOn{0};
std::atomic<long> gSteps{0};
double gDeadline = 0;

unsigned RandomSize(std::minstd_rand& random) {
    const unsigned pick = static_cast<unsigned>(random() % 100);
    if (pick < 80) return 1 + static_cast<unsigned>(random() % 128);
    if (pick < 95) return 129 + static_cast<unsigned>(random() % 896);
    return 1025 + static_cast<unsigned>(random() % 3072);
}

std::uint64_t Take(std::minstd_rand& random) {
    const unsigned size = RandomSize(random);
    void* block = nullptr;
    falloc_(size, &block, true, true);  // the block tells: the checking build's result says the opposite
    if (!block) {
        ++gRefused;
        return 0;
    }
    if (!malloc_tests::Packable(block)) {
        ++gChanged;  // cannot be packed: counted as a fault, never written
        return 0;
    }
    const std::uint64_t packed = malloc_tests::Pack(block, size, static_cast<unsigned>(random() % 16));
    malloc_tests::WritePattern(packed);
    return packed;
}

void Release(std::uint64_t packed) {
    if (!malloc_tests::ReleasePacked(packed)) ++gChanged;
}

void Work(unsigned thread, long steps) {
    std::minstd_rand random(thread * 7919u + 1);
    std::vector<std::uint64_t> kept(kKeptPerThread, 0);
    long step = 0;
    for (; step < steps; ++step) {
        if (step % 4096 == 0 && malloc_tests::Now() > gDeadline) break;
        std::uint64_t& mine = kept[random() % kept.size()];
        const unsigned action = static_cast<unsigned>(random() % 10);
        if (action < 2) {
            // Hand this one on and keep whatever the slot held.
            if (!mine) mine = Take(random);
            mine = gSlots[random() % kSlots].exchange(mine);
            ++gHandedOn;
        } else if (action < 6) {
            Release(mine);
            mine = Take(random);
        } else if (action < 8) {
            Release(mine);
            mine = 0;
        } else if (!mine) {
            mine = Take(random);
        }
    }
    for (std::uint64_t packed : kept) Release(packed);
    gSteps += step;
}

}  // namespace

int main(int argc, char** argv) {
    const long threads = malloc_tests::CountArgument(argc, argv, 1, 8);
    const long steps = malloc_tests::CountArgument(argc, argv, 2, 200000);
    gDeadline = malloc_tests::Now() + static_cast<double>(malloc_tests::CountArgument(argc, argv, 3, 120));
    if (!malloc_tests::WordsPack()) return 1;
    // Two rounds, so that the second's threads meet what the first's left in the slots.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> workers;
        for (long t = 0; t < threads; ++t)
            workers.emplace_back(Work, static_cast<unsigned>(round * threads + t), steps);
        for (std::thread& worker : workers) worker.join();
    }
    for (auto& slot : gSlots) Release(slot.exchange(0));
    std::printf(
        "%ld threads x %ld steps, twice: %ld steps taken, %ld blocks handed on, %ld refused, %ld with a "
        "changed pattern\n",
        threads, steps, gSteps.load(), gHandedOn.load(), gRefused.load(), gChanged.load());
    if (gRefused.load() != 0 || gChanged.load() != 0) {
        std::printf("FAILED: %ld requests refused and %ld blocks changed (bound: 0 and 0)\n", gRefused.load(),
                    gChanged.load());
        return 1;
    }
    return 0;
}
