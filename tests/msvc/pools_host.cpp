// SPDX-License-Identifier: MIT
// The allocation library's pools without GoogleTest (which the MSVC-ABI
// builds lack; the mingw-w64 builds run it too): compiled into this program,
// they hand out aligned blocks that do not overlap, see each thread's end
// (the heap of a thread that ended waits for the next thread), take back
// blocks other threads release, and serve threads that trade blocks at once.
// Then the shipped component, loaded by path and unloaded while a thread that
// used it lives: the allocation library stays loaded, and the thread ends
// safely. Returns the number of failed checks.
#include <CustomProperties.h>

#include <atomic>
#include <cstdint>

#include "AbiCheck.h"
#include "ModuleHost.h"
#include "qalloc/SmallBlocks.h"

namespace {

using qalloc::NewSmallBlock;
using qalloc::ReleaseSmallBlock;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Runs `body(argument)` in a new thread and waits for it to end.
template <class T>
void InThread(unsigned long(__stdcall* body)(void*), T* argument) {
    void* thread = CreateThread(nullptr, 0, body, argument, 0, nullptr);
    CHECK(thread != nullptr);
    if (!thread) return;
    CHECK(WaitForSingleObject(thread, 120000) == 0);
    CloseHandle(thread);
}

void EverySizeIsAlignedAndNoBlockOverlapsAnother() {
    abicheck::Section() = "sizes";
    constexpr int kCopies = 8;
    static unsigned char* held[qalloc::kSmallBlockMax + 1][kCopies];
    for (std::size_t size = 0; size <= qalloc::kSmallBlockMax; ++size) {
        for (int copy = 0; copy < kCopies; ++copy) {
            auto* block = static_cast<unsigned char*>(NewSmallBlock(size));
            held[size][copy] = block;
            CHECK(block != nullptr && qalloc::IsSmallBlock(block));
            if (!block) return;
            CHECK(Address(block) % 8 == 0);
            if (qalloc::SmallBlockSize(size) % 16 == 0) CHECK(Address(block) % 16 == 0);
            for (std::size_t b = 0; b < size; ++b) block[b] = static_cast<unsigned char>(size + copy);
        }
    }
    int overwritten = 0;
    for (std::size_t size = 0; size <= qalloc::kSmallBlockMax; ++size) {
        for (int copy = 0; copy < kCopies; ++copy) {
            for (std::size_t b = 0; b < size; ++b)
                overwritten += held[size][copy][b] != static_cast<unsigned char>(size + copy);
            ReleaseSmallBlock(held[size][copy]);
        }
    }
    CHECK(overwritten == 0);
}

constexpr int kBlocks = 20000;

struct Taken {
    void* blocks[kBlocks];
    int count;
};

unsigned long __stdcall TakeBlocks(void* parameter) {
    auto* taken = static_cast<Taken*>(parameter);
    taken->count = 0;
    for (void*& block : taken->blocks) {
        block = NewSmallBlock(64);
        taken->count += block != nullptr;
    }
    return 0;
}

// A thread's end is seen: its heap waits, with the slabs of the blocks it
// left, for the next thread, which takes it; the blocks it left come back
// when another thread releases them.
void AThreadThatEndsLeavesItsHeapForTheNext() {
    abicheck::Section() = "thread end";
    const qalloc::PoolCounts before = qalloc::CountPools();
    static Taken taken;
    InThread(TakeBlocks, &taken);
    CHECK(taken.count == kBlocks);
    const qalloc::PoolCounts ended = qalloc::CountPools();
    CHECK(ended.idleHeaps == before.idleHeaps + 1);
    CHECK(ended.usedSlabs >= before.usedSlabs + kBlocks * 64 / 65536);
    for (void* block : taken.blocks) ReleaseSmallBlock(block);
    CHECK(qalloc::CountPools().usedSlabs <= before.usedSlabs + 1);
    static Taken again;
    InThread(TakeBlocks, &again);
    CHECK(again.count == kBlocks);
    CHECK(qalloc::CountPools().idleHeaps == before.idleHeaps + 1);
    for (void* block : again.blocks) ReleaseSmallBlock(block);
}

// Threads that run at once, each releasing the blocks the one before it took.
constexpr int kTraders = 4;
constexpr int kRounds = 200;
constexpr int kPerRound = 500;

struct Trade {
    std::atomic<void*> slots[kTraders][kPerRound];
    std::atomic<int> broken;
    int index;
};

Trade gTrade;

unsigned long __stdcall Trader(void* parameter) {
    const int self = *static_cast<int*>(parameter);
    const int from = (self + kTraders - 1) % kTraders;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            const std::size_t size = 8 + static_cast<std::size_t>((round * 31 + i * 7 + self) % 1017);
            auto* block = static_cast<unsigned char*>(NewSmallBlock(size));
            if (!block) {
                ++gTrade.broken;
                continue;
            }
            block[0] = static_cast<unsigned char>(self);
            block[size - 1] = static_cast<unsigned char>(self);
            if (void* mine = gTrade.slots[self][i].exchange(block)) ReleaseSmallBlock(mine);
            auto* theirs = static_cast<unsigned char*>(gTrade.slots[from][i].exchange(nullptr));
            if (theirs) {
                if (theirs[0] != static_cast<unsigned char>(from)) ++gTrade.broken;
                ReleaseSmallBlock(theirs);
            }
        }
    }
    return 0;
}

void ThreadsTradeBlocks() {
    abicheck::Section() = "threads trade blocks";
    int ids[kTraders];
    void* threads[kTraders];
    for (int t = 0; t < kTraders; ++t) {
        ids[t] = t;
        threads[t] = CreateThread(nullptr, 0, Trader, &ids[t], 0, nullptr);
        CHECK(threads[t] != nullptr);
    }
    for (void* thread : threads) {
        if (!thread) continue;
        CHECK(WaitForSingleObject(thread, 120000) == 0);
        CloseHandle(thread);
    }
    for (auto& row : gTrade.slots) {
        for (auto& slot : row) {
            if (void* block = slot.exchange(nullptr)) ReleaseSmallBlock(block);
        }
    }
    CHECK(gTrade.broken.load() == 0);
}

using modulehost::CreateFunction;

struct Loaded {
    CreateFunction create;
    std::atomic<int> step;  // 1: the thread used the library; 2: it may end
    bool used;
};

unsigned long __stdcall UseThenWait(void* parameter) {
    auto* loaded = static_cast<Loaded*>(parameter);
    CustomPropertyContainer* c = loaded->create();
    loaded->used = c && c->AddProperty(1, "in a thread", 5L);
    delete c;
    loaded->step = 1;
    while (loaded->step.load() != 2) Sleep(1);
    return 0;  // the allocation library hears of the end
}

// The host's last FreeLibrary, while a thread that used the library lives.
void UnloadedWhileAThreadLives() {
    abicheck::Section() = "unloaded while a thread lives";
    CHECK(GetModuleHandleA("QAlloc.dll") == nullptr);
    void* module = LoadLibraryA(CP_SHIPPED_LIBRARY);
    CHECK(module != nullptr);
    if (!module) return;
    static Loaded loaded;
    loaded.create = modulehost::FindCreate(module);
    CHECK(loaded.create != nullptr);
    if (!loaded.create) return;
    void* thread = CreateThread(nullptr, 0, UseThenWait, &loaded, 0, nullptr);
    CHECK(thread != nullptr);
    if (!thread) return;
    while (loaded.step.load() != 1) Sleep(1);
    CHECK(loaded.used);
    CHECK(FreeLibrary(module) != 0);
    CHECK(GetModuleHandleA("QAlloc.dll") != nullptr);
    loaded.step = 2;
    CHECK(WaitForSingleObject(thread, 60000) == 0);
    CloseHandle(thread);
}

}  // namespace

int main() {
    EverySizeIsAlignedAndNoBlockOverlapsAnother();
    AThreadThatEndsLeavesItsHeapForTheNext();
    ThreadsTradeBlocks();
    UnloadedWhileAThreadLives();
    printf("%s: %d failed check(s)\n", abicheck::Failures() == 0 ? "passed" : "FAILED", abicheck::Failures());
    return abicheck::Failures();
}
