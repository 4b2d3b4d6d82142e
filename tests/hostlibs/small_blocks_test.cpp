// SPDX-License-Identifier: MIT
// The allocation library's pools of small blocks, compiled into this test so
// that the sanitizer builds watch them too (the library itself leaves them
// for the C heap there).
#include "qalloc/SmallBlocks.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <poll.h>
#  include <pthread.h>
#  include <sys/mman.h>
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include "shared/ProcessFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// AddressSanitizer's and ThreadSanitizer's runtimes: their allocators do
// not survive a fork while other threads allocate, and their threads call
// pthread_setspecific before their thread-local storage is there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define CP_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#    define CP_SANITIZER_RUNTIME 1
#  endif
#endif

// What only a POSIX system has: thread keys to refuse, a limit on address
// space, fork.
#if !defined(CP_SANITIZER_RUNTIME) && !defined(_WIN32)
#  define CP_POSIX_CONTROLS 1
#endif

#if defined(CP_POSIX_CONTROLS)
// The system's pthread_setspecific, refused in a thread that asks: the pools
// call it when a thread first takes a block.
thread_local bool tRefuseThreadValue = false;

extern "C" int pthread_setspecific(pthread_key_t key, const void* value) noexcept {
    using Real = int (*)(pthread_key_t, const void*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setspecific"));
    if (tRefuseThreadValue) return ENOMEM;
    return real(key, value);
}

// The system's mmap; while gMisalign is set, a mapping the size of two
// chunks starts a quarter of a chunk past a chunk's start, as a kernel that
// aligns large mappings to no more than pages may place it.
std::atomic<bool> gMisalign{false};

extern "C" void* mmap(void* at, std::size_t length, int protection, int flags, int fd,
                      off_t offset) noexcept {
    using Real = void* (*)(void*, std::size_t, int, int, int, off_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mmap"));
    constexpr std::size_t kChunkBytes = std::size_t{1} << qalloc::kChunkShift;
    if (!gMisalign.load() || at || length != 2 * kChunkBytes)
        return real(at, length, protection, flags, fd, offset);
    void* wide = real(nullptr, length + 2 * kChunkBytes, protection, flags, fd, offset);
    if (wide == MAP_FAILED) return wide;
    const auto start = reinterpret_cast<std::uintptr_t>(wide);
    const std::uintptr_t placed = ((start + kChunkBytes - 1) & ~(kChunkBytes - 1)) + kChunkBytes / 4;
    munmap(wide, placed - start);
    munmap(reinterpret_cast<void*>(placed + length), start + length + 2 * kChunkBytes - placed - length);
    return reinterpret_cast<void*>(placed);
}
#endif

namespace {

using qalloc::IsSmallBlock;
using qalloc::kSmallBlockMax;
using qalloc::NewSmallBlock;
using qalloc::ReleaseSmallBlock;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The alignment QAlloc.h promises a block of `size` bytes: 8, and 16 when
// the size rounded up to a multiple of 8 is a multiple of 16 (every size
// over 128 bytes is rounded to one).
std::size_t PromisedAlignment(std::size_t size) {
    const std::size_t eighths = size == 0 ? 1 : (size + 7) / 8;
    return size > 128 || eighths % 2 == 0 ? 16 : 8;
}

// The pools' delays for as long as it lives; those before after.
class Delays {
public:
    Delays(std::int64_t purgeNs, std::int64_t retryNs) : before_(qalloc::SetPoolDelays({purgeNs, retryNs})) {}
    Delays(const Delays&) = delete;
    Delays& operator=(const Delays&) = delete;
    ~Delays() { qalloc::SetPoolDelays(before_); }

private:
    qalloc::PoolDelays before_;
};

constexpr std::int64_t kHour = std::int64_t{3600} * 1000 * 1000 * 1000;

// `count` new blocks of `size` bytes; fails the test on a null one.
std::vector<void*> Take(std::size_t size, std::size_t count) {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        void* block = NewSmallBlock(size);
        EXPECT_NE(block, nullptr);
        if (!block) break;
        blocks.push_back(block);
    }
    return blocks;
}

void GiveBack(const std::vector<void*>& blocks) {
    for (void* block : blocks) ReleaseSmallBlock(block);
}

// The first byte of the 64 KiB slab a block lies in.
std::uintptr_t SlabOf(const void* block) { return Address(block) & ~std::uintptr_t{0xFFFF}; }

std::set<std::uintptr_t> Slabs(const std::vector<void*>& blocks) {
    std::set<std::uintptr_t> slabs;
    for (void* block : blocks) slabs.insert(SlabOf(block));
    return slabs;
}

std::set<void*> AsSet(const std::vector<void*>& blocks) { return {blocks.begin(), blocks.end()}; }

// How many of `blocks` lie outside the slabs of `earlier`: none when the
// memory of released blocks served the new ones.
std::size_t OutsideSlabsOf(const std::vector<void*>& blocks, const std::vector<void*>& earlier) {
    const std::set<std::uintptr_t> slabs = Slabs(earlier);
    std::size_t outside = 0;
    for (void* block : blocks) outside += slabs.count(SlabOf(block)) == 0;
    return outside;
}

// Steps two threads take in turn: each waits for the count of steps taken.
class Turns {
public:
    void WaitFor(int step) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return step_ == step; });
    }
    void Advance() {
        std::lock_guard<std::mutex> hold(lock_);
        ++step_;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int step_ = 0;
};

// Runs `body` in a thread of its own and waits for it to end.
template <class Body>
void InThread(Body body) {
    std::thread(body).join();
}

constexpr std::uintptr_t kChunk = std::uintptr_t{1} << qalloc::kChunkShift;

// First, so that it also runs before any chunk exists, when a process
// releases a null block before it asks for any.
TEST(SmallBlocks, OnlyItsOwnBlocksAreSmallBlocks) {
    int onStack = 0;
    std::vector<char> onHeap(16);
    for (int chunkMade = 0; chunkMade < 2; ++chunkMade) {
        EXPECT_FALSE(IsSmallBlock(nullptr)) << chunkMade;
        EXPECT_FALSE(IsSmallBlock(&onStack)) << chunkMade;
        EXPECT_FALSE(IsSmallBlock(onHeap.data())) << chunkMade;
        EXPECT_FALSE(IsSmallBlock(reinterpret_cast<void*>(~std::uintptr_t{0}))) << "beyond the map";
        void* block = NewSmallBlock(8);
        EXPECT_TRUE(IsSmallBlock(block));
        const std::uintptr_t chunk = Address(block) & ~(kChunk - 1);
        EXPECT_TRUE(IsSmallBlock(reinterpret_cast<void*>(chunk)));
        EXPECT_TRUE(IsSmallBlock(reinterpret_cast<void*>(chunk + kChunk - 1)));
        if (!chunkMade) {
            EXPECT_EQ(SlabOf(block), chunk + 65536) << "the first slab follows the chunk's header";
        }
        ReleaseSmallBlock(block);
    }
}

TEST(SmallBlocks, EverySizeIsAlignedAndNoBlockOverlapsAnother) {
    struct Held {
        unsigned char* bytes;
        std::size_t size;
    };
    std::vector<Held> held;
    for (std::size_t size = 0; size <= kSmallBlockMax; ++size) {
        for (int copy = 0; copy < 40; ++copy) {
            auto* block = static_cast<unsigned char*>(NewSmallBlock(size));
            ASSERT_NE(block, nullptr) << size;
            EXPECT_TRUE(IsSmallBlock(block));
            EXPECT_EQ(Address(block) % PromisedAlignment(size), 0u) << size;
            std::memset(block, static_cast<int>(held.size() % 251), size);
            held.push_back({block, size});
        }
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        const unsigned char expected = static_cast<unsigned char>(i % 251);
        for (std::size_t b = 0; b < held[i].size; ++b) ASSERT_EQ(held[i].bytes[b], expected) << held[i].size;
    }
    for (const Held& h : held) ReleaseSmallBlock(h.bytes);
}

TEST(SmallBlocks, BlocksOfAClassLieTheirRoundedSizeApart) {
    // 40 and 72 bytes: what mimalloc would round to 48 and 80; above 128,
    // eight classes to a doubling.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 8},       {33, 40},    {40, 40},   {72, 72},
                                                         {129, 144},   {200, 208},  {257, 288}, {520, 576},
                                                         {1000, 1024}, {1024, 1024}};
    for (const auto& c : cases) EXPECT_EQ(qalloc::SmallBlockSize(c.first), c.second) << c.first;
    // Every class: blocks lie a whole number of their size past their slab's
    // 128-byte header, so that no two are closer than that, in whatever
    // order a slab hands them out.
    for (std::size_t size = 8; size <= kSmallBlockMax; size = qalloc::SmallBlockSize(size + 1)) {
        InThread([size] {
            const std::vector<void*> blocks = Take(size, 2 * 65536 / size);
            std::size_t off = 0;
            for (void* b : blocks) off += (Address(b) - SlabOf(b) - 128) % size != 0;
            EXPECT_EQ(off, 0u) << size;
            GiveBack(blocks);
        });
        if (size == kSmallBlockMax) break;
    }
    for (const auto& c : cases) {
        const std::size_t size = c.first;
        const std::size_t apartBy = c.second;
        EXPECT_EQ(qalloc::SmallBlockSize(size), apartBy) << size;
        InThread([size, apartBy] {
            const std::vector<void*> blocks = Take(size, 100);
            std::vector<std::uintptr_t> sorted;
            for (void* b : blocks) sorted.push_back(Address(b));
            std::sort(sorted.begin(), sorted.end());
            std::size_t apart = 0;
            for (std::size_t i = 1; i < sorted.size(); ++i) apart += sorted[i] - sorted[i - 1] == apartBy;
            EXPECT_GE(apart, sorted.size() - 2) << size;
            GiveBack(blocks);
        });
    }
}

TEST(SmallBlocks, AThreadTakesBackWhatItReleased) {
    InThread([] {
        const std::vector<void*> first = Take(48, 5000);
        GiveBack(first);
        const std::vector<void*> again = Take(48, 5000);
        EXPECT_EQ(OutsideSlabsOf(again, first), 0u);
        GiveBack(again);
    });
}

TEST(SmallBlocks, EmptySlabsServeOtherClasses) {
    InThread([] {
        // More empty slabs than are kept with their memory, all taken again.
        const std::vector<void*> small = Take(40, 160000);  // about 98 slabs
        const std::set<std::uintptr_t> slabs = Slabs(small);
        GiveBack(small);
        const std::vector<void*> large = Take(120, 60000);  // about 110 slabs
        std::size_t reused = 0;
        for (std::uintptr_t slab : Slabs(large)) reused += slabs.count(slab);
        // Every slab but the one kept for the class of 40 bytes is free for others.
        EXPECT_GE(reused, slabs.size() - 1);
        GiveBack(large);
    });
}

// Blocks one thread takes and another releases come back to the first: the
// slab's returned blocks and the full slabs handed back.
TEST(SmallBlocks, BlocksReleasedByAnotherThreadComeBack) {
    // 1024: the largest class, whose list is the last of a heap's. The other
    // class is one of which the thread's heap holds no slab yet.
    const std::pair<std::size_t, std::size_t> sizes[] = {{64, 104}, {128, 80}, {1024, 400}};
    for (const auto& pair : sizes) {
        const std::size_t size = pair.first;  // named here: a lambda cannot capture a binding
        const std::size_t otherSize = pair.second;
        SCOPED_TRACE(size);
        std::vector<void*> first;
        std::vector<void*> again;
        std::vector<void*> other;
        Turns turns;
        std::thread owner([&] {
            first = Take(size, 30000);  // full slabs, and one with room
            turns.Advance();
            turns.WaitFor(2);
            again = Take(size, 30000);
            turns.Advance();
            turns.WaitFor(4);
            // Released here, every slab empties and serves another class.
            GiveBack(again);
            other = Take(otherSize, 10000);
            GiveBack(other);
        });
        turns.WaitFor(1);
        GiveBack(first);
        turns.Advance();
        turns.WaitFor(3);
        EXPECT_EQ(OutsideSlabsOf(again, first), 0u);
        turns.Advance();
        owner.join();
        EXPECT_EQ(OutsideSlabsOf(other, first), 0u) << "the slabs did not empty";
    }
}

// Blocks an ended thread left are released by another: its slabs empty and
// serve whoever needs a slab next, with no new thread to take the heap.
TEST(SmallBlocks, SlabsOfAThreadThatEndedEmptyWhenItsBlocksComeBack) {
    // 1024: the largest class, whose list is the last of a heap's.
    for (std::size_t size : {24u, 128u, 1024u}) {
        SCOPED_TRACE(size);
        const std::size_t before = qalloc::CountPools().usedSlabs;
        std::vector<void*> left;
        InThread([&] { left = Take(size, 10000); });
        EXPECT_GE(qalloc::CountPools().usedSlabs, before + 10000 * size / 65536);
        GiveBack(left);
        // The releasing thread keeps one slab of the class with room.
        EXPECT_LE(qalloc::CountPools().usedSlabs, before + 1) << "a slab was left behind";
        const std::vector<void*> again = Take(size, 10000);
        EXPECT_LE(OutsideSlabsOf(again, left), (65536 - 128) / size)
            << "no more than one slab beyond those left";
        GiveBack(again);
    }
}

TEST(SmallBlocks, ThreadsThatStartAndEndOneAfterAnotherShareHeaps) {
    // More threads than the system has keys for thread-specific values (1024).
    std::vector<void*> first;
    InThread([&] { first = Take(16, 1); });
    ReleaseSmallBlock(first[0]);
    std::size_t outside = 0;
    std::size_t refused = 0;
    for (int thread = 0; thread < 1200; ++thread) {
        InThread([&] {
            void* block = NewSmallBlock(16);
            refused += block == nullptr;
            if (block) {
                outside += OutsideSlabsOf({block}, first);
                ReleaseSmallBlock(block);
            }
        });
    }
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(outside, 0u);
}

// Runs `body` with each element of `each` in threads that are all alive
// together, so that each has a heap of its own.
template <class T, class Body>
void InThreadsAtOnce(std::vector<T>& each, Body body) {
    std::mutex lock;
    std::condition_variable allIn;
    std::size_t in = 0;
    std::vector<std::thread> threads;
    for (T& item : each) {
        threads.emplace_back([&] {
            body(item);
            std::unique_lock<std::mutex> hold(lock);
            ++in;
            allIn.notify_all();
            allIn.wait(hold, [&] { return in == each.size(); });
        });
    }
    for (std::thread& t : threads) t.join();
}

TEST(SmallBlocks, EveryEndedThreadsSlabsAreTakenOver) {
    std::vector<std::vector<void*>> left(4);
    InThreadsAtOnce(left, [](std::vector<void*>& blocks) { blocks = Take(56, 3000); });
    std::vector<void*> all;
    for (auto& blocks : left) {
        GiveBack(blocks);
        all.insert(all.end(), blocks.begin(), blocks.end());
    }
    const std::size_t idle = qalloc::CountPools().idleHeaps;
    std::vector<std::vector<void*>> taken(4);
    InThreadsAtOnce(taken, [](std::vector<void*>& blocks) { blocks = Take(56, 3000); });
    EXPECT_EQ(qalloc::CountPools().idleHeaps, idle) << "the four threads took the four heaps left idle";
    std::size_t outside = 0;
    for (auto& blocks : taken) {
        outside += OutsideSlabsOf(blocks, all);
        GiveBack(blocks);
    }
    // The releasing thread keeps one slab of the class with room.
    EXPECT_LE(outside, (65536 - 128) / 56);
}

// A thread that ends gives back at once every slab no block is out of, also
// the one slab of a class it keeps while it runs; the others go when their
// last block comes back, released by any thread.
TEST(SmallBlocks, AThreadThatEndsGivesItsEmptySlabsBack) {
    for (std::size_t size : {8u, 120u, 128u, 1024u}) {
        SCOPED_TRACE(size);
        const std::size_t perSlab = (65536 - 128) / size;
        const qalloc::PoolCounts before = qalloc::CountPools();
        std::vector<void*> kept;
        InThread([&] {
            const std::vector<void*> blocks = Take(size, 4 * perSlab);
            // Half a slab stays out; the rest, whole slabs with it, comes back.
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                if (i + perSlab / 2 < blocks.size()) {
                    ReleaseSmallBlock(blocks[i]);
                } else {
                    kept.push_back(blocks[i]);
                }
            }
        });
        const qalloc::PoolCounts ended = qalloc::CountPools();
        EXPECT_EQ(ended.usedSlabs, before.usedSlabs + 1) << "only the slab with blocks out stays in use";
        EXPECT_EQ(ended.idleHeaps, before.idleHeaps + (before.idleHeaps == 0));
        std::thread([&] { GiveBack(kept); }).join();
        EXPECT_EQ(qalloc::CountPools().usedSlabs, before.usedSlabs) << "emptied by a thread that had no heap";
    }
}

#if !defined(_WIN32)
// A thread-end destructor that runs after the pools' own and takes blocks
// joins a heap again, which the pools settle as any other.
pthread_key_t gLateKey;
std::vector<void*> gTakenLate;

TEST(SmallBlocks, BlocksTakenAfterTheThreadLeftItsHeapAreSettled) {
    ReleaseSmallBlock(NewSmallBlock(8));  // the pools' key first
    ASSERT_EQ(pthread_key_create(&gLateKey, [](void*) { gTakenLate = Take(96, 500); }), 0);  // one slab
    const qalloc::PoolCounts before = qalloc::CountPools();
    InThread([] {
        ReleaseSmallBlock(NewSmallBlock(96));
        pthread_setspecific(gLateKey, &gLateKey);
    });
    ASSERT_EQ(gTakenLate.size(), 500u);
    EXPECT_EQ(qalloc::CountPools().usedSlabs, before.usedSlabs + 1);
    // Released by a thread with no heap, the one slab empties.
    std::thread([] { GiveBack(gTakenLate); }).join();
    const qalloc::PoolCounts after = qalloc::CountPools();
    EXPECT_EQ(after.usedSlabs, before.usedSlabs);
    EXPECT_EQ(after.idleHeaps, before.idleHeaps + (before.idleHeaps == 0))
        << "the heap taken twice is left once";
    pthread_key_delete(gLateKey);
}
#endif

// Slabs emptied in any order leave each class's list whole: a slab given to
// another class is never also handed out for its old one.
TEST(SmallBlocks, SlabsEmptiedInAnyOrderServeOneClassEach) {
    InThread([] {
        constexpr std::size_t kPerSlab = (65536 - 128) / 40;
        std::vector<void*> blocks = Take(40, 4 * kPerSlab);
        std::map<std::uintptr_t, std::vector<void*>> bySlab;
        for (void* b : blocks) bySlab[SlabOf(b)].push_back(b);
        // Half of each slab, then the rest of each, first slab first: each empties
        // while the slabs released into after it lie before it in the list.
        for (int half = 0; half < 2; ++half) {
            for (auto& slab : bySlab) {
                const std::size_t n = slab.second.size() / 2;
                for (std::size_t i = half ? n : 0; i < (half ? slab.second.size() : n); ++i)
                    ReleaseSmallBlock(slab.second[i]);
            }
        }
        struct Held {
            unsigned char* bytes;
            std::size_t size;
        };
        std::vector<Held> held;
        for (std::size_t i = 0; i < 6 * kPerSlab; ++i) {
            for (std::size_t size : {40u, 120u}) {
                auto* b = static_cast<unsigned char*>(NewSmallBlock(size));
                ASSERT_NE(b, nullptr);
                held.push_back({b, size});
            }
        }
        std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.bytes < b.bytes; });
        for (std::size_t i = 1; i < held.size(); ++i)
            ASSERT_LE(held[i - 1].bytes + held[i - 1].size, held[i].bytes) << "blocks overlap";
        for (const Held& h : held) ReleaseSmallBlock(h.bytes);
    });
}

std::size_t Resident() { return malloc_tests::ResidentBytes(); }
std::size_t Mapped() { return malloc_tests::AddressSpaceBytes(); }

#if defined(_WIN32)
// Whether the page at `page` lies in no reservation.
bool Unmapped(void* page) {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(page, &region, sizeof region) != sizeof region || region.State == MEM_FREE;
}

// Of the 16 pages of the slab at `slab`, those with memory (committed).
std::size_t PagesIn(std::uintptr_t slab) {
    std::size_t pages = 0;
    for (std::uintptr_t page = slab; page < slab + 65536; page += 4096) {
        MEMORY_BASIC_INFORMATION region{};
        VirtualQuery(reinterpret_cast<void*>(page), &region, sizeof region);
        pages += region.State == MEM_COMMIT;
    }
    return pages;
}
#else
// Whether the page at `page` lies in no mapping.
bool Unmapped(void* page) {
    unsigned char in = 0;
    return mincore(page, 4096, &in) != 0;
}

// Of the 16 pages of the slab at `slab`, those the system holds in memory.
std::size_t PagesIn(std::uintptr_t slab) {
    unsigned char in[16] = {};
    if (mincore(reinterpret_cast<void*>(slab), 65536, in) != 0) return 0;  // unmapped
    std::size_t pages = 0;
    for (unsigned char page : in) pages += page & 1;
    return pages;
}
#endif

TEST(SmallBlocks, MemoryOfEmptySlabsGoesBackAfterTheirDelayAtTheNextRequest) {
    InThread([] {
        constexpr std::size_t kCount = (100u << 20) / 96;  // 100 MiB
        constexpr std::size_t kGone = 90u << 20;           // all but the 4 MiB kept, and some slack
        const std::vector<void*> twoSlabs = Take(88, 800);
        // Whatever the process does next gives the memory back: blocks of a
        // class with room (the clock is read every 32 requests), a slab that
        // empties, a block of a class without one.
        const std::pair<const char*, std::function<void()>> nexts[] = {
            {"blocks from a slab with room", [] { GiveBack(Take(88, 40)); }},
            {"a slab that empties", [&] { GiveBack(twoSlabs); }},
            {"a new slab", [] { ReleaseSmallBlock(NewSmallBlock(8)); }},
        };
        for (const auto& next : nexts) {
            SCOPED_TRACE(next.first);
            const Delays waitLong(kHour, kHour);
            const std::size_t chunksBefore = qalloc::CountPools().chunks;
            std::vector<void*> blocks = Take(96, kCount);
            for (void* b : blocks) std::memset(b, 1, 96);
            const std::size_t full = Resident();
            // Last first, once: the slabs of the chunk slabs are carved from
            // empty first, and it gives all its memory back.
            if (&next == &nexts[1]) std::reverse(blocks.begin(), blocks.end());
            GiveBack(blocks);
            EXPECT_GT(Resident() + (10u << 20), full) << "memory went back before its delay";
            qalloc::SetPoolDelays({0, kHour});  // the delay has passed
            EXPECT_GT(Resident() + (10u << 20), full) << "memory went back with no request";
            next.second();
            // A chunk unmapped is no longer the pools': its address may be
            // mapped again by anyone.
            std::size_t unmapped = 0;
            for (std::size_t i = 0; i < blocks.size(); i += 997) {
                if (Unmapped(reinterpret_cast<void*>(Address(blocks[i]) & ~std::uintptr_t{4095}))) {
                    ++unmapped;
                    EXPECT_FALSE(IsSmallBlock(blocks[i])) << "a block of an unmapped chunk";
                }
            }
            EXPECT_GT(unmapped, 0u);
            EXPECT_GT(full, Resident() + kGone) << "full " << full << " after " << Resident();
            // The chunks of the slabs kept, which may lie in two more, stay mapped.
            // The chunks the store took are unmapped, but for those of the
            // slabs kept, which may lie in two new ones.
            EXPECT_LE(qalloc::CountPools().chunks, chunksBefore + 2) << "the chunks stay mapped";
        }
    });
}

// The due time is set when a slab beyond those kept empties, so that a
// later request, not only a later release, gives its memory back.
TEST(SmallBlocks, ARequestAfterTheDelayGivesTheMemoryBack) {
    InThread([] {
        constexpr std::int64_t kDelay = std::int64_t{100} * 1000 * 1000;  // 100 ms
        {
            const Delays passed(0, kHour);  // nothing beyond the kept slabs waits
            ReleaseSmallBlock(NewSmallBlock(8));
        }
        const Delays shortly(kDelay, kHour);
        const std::vector<void*> warm = Take(8, 10);  // a slab with room, so requests release nothing
        GiveBack(Take(96, (12u << 20) / 96));         // 12 MiB of slabs empty, beyond the 4 MiB kept
        const qalloc::PoolCounts emptied = qalloc::CountPools();
        const auto at = std::chrono::steady_clock::now();
        // Where giving the store back took longer than the delay, the slabs
        // emptied first gave their memory back at the releases that followed;
        // those emptied last still wait unless all did.
        if (emptied.keptSlabs <= 64)
            GTEST_SKIP() << "every slab's delay passed while the store was given back";
        while (std::chrono::steady_clock::now() - at < std::chrono::milliseconds(150)) {
        }
        const std::vector<void*> more = Take(8, 40);  // more than the requests between two looks
        EXPECT_GT(qalloc::CountPools().purgedSlabs, emptied.purgedSlabs) << "no request looked at the clock";
        GiveBack(more);
        GiveBack(warm);
    });
}

// Pages of the slabs of `blocks` the system holds in memory.
std::size_t ResidentPagesOf(const std::vector<void*>& blocks) {
    std::size_t pages = 0;
    for (std::uintptr_t slab : Slabs(blocks)) pages += PagesIn(slab);
    return pages;
}

// With a block left in each chunk no chunk is unmapped: the slabs that gave
// their memory back stay untouched until they are carved again.
TEST(SmallBlocks, SlabsThatGaveTheirMemoryBackAreNotTouched) {
    InThread([] {
        const std::vector<void*> blocks = Take(96, (200u << 20) / 96);
        for (void* b : blocks) std::memset(b, 1, 96);
        std::map<std::uintptr_t, void*> onePerChunk;
        for (void* b : blocks) onePerChunk.emplace(Address(b) & ~(kChunk - 1), b);
        std::set<void*> left;
        for (const auto& chunk : onePerChunk) left.insert(chunk.second);
        for (void* b : blocks) {
            if (!left.count(b)) ReleaseSmallBlock(b);
        }
        const Delays passed(0, kHour);
        GiveBack(Take(96, 40));
        // The 64 slabs kept, and those of the blocks left.
        EXPECT_LE(ResidentPagesOf(blocks), (64 + left.size()) * 16);
        for (void* b : left) ReleaseSmallBlock(b);
    });
}

// The pools map a chunk at a time: what they reserve follows what they use.
TEST(SmallBlocks, AddressSpaceGrowsAndShrinksWithUse) {
    InThread([] {
        const std::size_t start = Mapped();
        for (std::size_t mib : {1u, 16u, 64u}) {
            SCOPED_TRACE(mib);
            std::vector<void*> blocks = Take(128, (mib << 20) / 128);
            // Every byte of every block can be written, to the chunk's end.
            for (void* b : blocks) std::memset(b, 2, 128);
            // The blocks, their chunks' headers and the rest of a chunk, the
            // array of the blocks' addresses.
            EXPECT_LE(Mapped(), start + (mib << 20) + (mib << 18) + (16u << 20));
            for (void* b : blocks) ASSERT_TRUE(IsSmallBlock(b));
            std::set<std::uintptr_t> chunks;
            for (void* b : blocks) chunks.insert(Address(b) & ~(kChunk - 1));
            for (void* b : blocks)
                ASSERT_NE(SlabOf(b), Address(b) & ~(kChunk - 1)) << "a block in a chunk's header";
            GiveBack(blocks);
        }
    });
}

// What the pools map is their chunks and nothing more: of each mapping
// they ask for, what lies outside the aligned chunk goes back at once.
TEST(SmallBlocks, WhatIsMappedIsTheChunksThemselves) {
    InThread([] {
        constexpr std::size_t kPerChunk = 63 * ((65536 - 128) / 1024);
        // Enough for the chunks earlier tests left with empty slabs, and 32 more.
        constexpr std::size_t kMost = 256 * kPerChunk;
        std::vector<void*> blocks;
        blocks.reserve(kMost);
        const auto chunksBefore = static_cast<long>(qalloc::CountPools().chunks);
        const auto mappedBefore = static_cast<long>(Mapped());
        while (static_cast<long>(qalloc::CountPools().chunks) < chunksBefore + 32 && blocks.size() < kMost) {
            for (std::size_t i = 0; i < kPerChunk; ++i) blocks.push_back(NewSmallBlock(1024));
        }
        const long grown = static_cast<long>(qalloc::CountPools().chunks) - chunksBefore;
        EXPECT_GE(grown, 32);
        EXPECT_LE(static_cast<long>(Mapped()) - mappedBefore, grown * static_cast<long>(kChunk) + (4L << 20));
        GiveBack(blocks);
    });
}

// A block handed out again counts for its slab as a new one did: the slab
// empties when the last of them comes back, and serves another class.
TEST(SmallBlocks, BlocksTakenAgainCountTowardsTheirSlab) {
    InThread([] {
        constexpr std::size_t kPerSlab = (65536 - 128) / 40;
        const std::vector<void*> first = Take(40, kPerSlab + 10);  // one full slab, 10 blocks of the next
        const std::vector<void*> last(first.end() - 10, first.end());
        GiveBack(last);
        const std::vector<void*> again = Take(40, 10);  // from the free list
        EXPECT_EQ(AsSet(again), AsSet(last));
        ReleaseSmallBlock(first[0]);  // lists the full slab before the other
        GiveBack(again);
        const std::vector<void*> large = Take(112, 100);
        EXPECT_EQ(OutsideSlabsOf(large, last), 0u);
        GiveBack(large);
        GiveBack(std::vector<void*>(first.begin() + 1, first.end() - 10));
    });
}

// The owner releases the rest of a full slab that another thread handed back
// with one block: the slab serves the owner again.
TEST(SmallBlocks, AHandedBackSlabWhoseOwnerReleasedTheRestServesAgain) {
    constexpr std::size_t kPerSlab = (65536 - 128) / 64;
    std::vector<void*> first;
    std::vector<void*> again;
    Turns turns;
    std::thread owner([&] {
        first = Take(64, 2 * kPerSlab + 10);  // two full slabs and one with room
        turns.Advance();
        turns.WaitFor(2);
        std::vector<void*> rest;
        for (void* b : first) {
            if (b != first[0] && SlabOf(b) == SlabOf(first[0])) rest.push_back(b);
        }
        GiveBack(rest);
        again = Take(64, 2 * kPerSlab - 10);  // the room left in the third and the first
        for (void* b : first) {
            if (std::find(rest.begin(), rest.end(), b) == rest.end() && b != first[0]) ReleaseSmallBlock(b);
        }
        GiveBack(again);
    });
    turns.WaitFor(1);
    ReleaseSmallBlock(first[0]);
    turns.Advance();
    owner.join();
    EXPECT_EQ(OutsideSlabsOf(again, first), 0u);
}

// Threads take blocks of every class and hand them to a neighbour to check
// and release, while keeping some of their own.
TEST(SmallBlocks, ThreadsTakeAndReleaseEachOthersBlocks) {
    constexpr int kThreads = 8;
    constexpr int kSteps = 40000;
    struct Mailbox {
        std::mutex lock;
        std::deque<std::pair<unsigned char*, std::size_t>> blocks;
    };
    std::vector<Mailbox> boxes(kThreads);
    auto check = [](unsigned char* block, std::size_t size) {
        const unsigned char mark = static_cast<unsigned char>(size);
        for (std::size_t i = 0; i < size; ++i) {
            if (block[i] != mark) return false;
        }
        return true;
    };
    std::vector<int> broken(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<unsigned char*, std::size_t>> own;
            for (int step = 0; step < kSteps; ++step) {
                const std::size_t size = 1 + random() % kSmallBlockMax;
                auto* block = static_cast<unsigned char*>(NewSmallBlock(size));
                if (!block) {
                    ++broken[t];
                    continue;
                }
                std::memset(block, static_cast<int>(size), size);
                if (random() % 3 == 0) {
                    own.emplace_back(block, size);
                } else {
                    Mailbox& next = boxes[(t + 1) % kThreads];
                    std::lock_guard<std::mutex> hold(next.lock);
                    next.blocks.emplace_back(block, size);
                }
                if (own.size() > 500) {
                    for (auto& b : own) {
                        broken[t] += !check(b.first, b.second);
                        ReleaseSmallBlock(b.first);
                    }
                    own.clear();
                }
                std::deque<std::pair<unsigned char*, std::size_t>> mine;
                {
                    std::lock_guard<std::mutex> hold(boxes[t].lock);
                    mine.swap(boxes[t].blocks);
                }
                for (auto& b : mine) {
                    broken[t] += !check(b.first, b.second);
                    ReleaseSmallBlock(b.first);
                }
            }
            for (auto& b : own) ReleaseSmallBlock(b.first);
        });
    }
    for (std::thread& t : threads) t.join();
    for (Mailbox& box : boxes) {
        for (auto& b : box.blocks) {
            EXPECT_TRUE(check(b.first, b.second));
            ReleaseSmallBlock(b.first);
        }
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(broken[t], 0) << "thread " << t;
}

#if defined(CP_POSIX_CONTROLS)
TEST(SmallBlocks, AThreadRefusedItsKeyValueTakesNoBlockAndLeavesTheHeapIdle) {
    InThread([] { ReleaseSmallBlock(NewSmallBlock(8)); });  // an idle heap to take
    const std::size_t idle = qalloc::CountPools().idleHeaps;
    ASSERT_GT(idle, 0u);
    InThread([&] {
        tRefuseThreadValue = true;
        EXPECT_EQ(NewSmallBlock(8), nullptr);
        EXPECT_EQ(qalloc::CountPools().idleHeaps, idle) << "the heap taken was not left";
        tRefuseThreadValue = false;
        void* block = NewSmallBlock(8);
        EXPECT_NE(block, nullptr);
        ReleaseSmallBlock(block);
    });
    EXPECT_EQ(qalloc::CountPools().idleHeaps, idle);
}
#endif

// A thread that goes on living keeps one empty slab at most, whatever the
// classes it emptied; the others serve any thread.
TEST(SmallBlocks, ALivingThreadKeepsOneEmptySlabAtMost) {
    const Delays waitLong(kHour, kHour);
    const std::size_t sizes[] = {8, 48, 96, 200, 520, 1024};
    const qalloc::PoolCounts before = qalloc::CountPools();
    qalloc::PoolCounts emptied;
    InThread([&] {
        for (std::size_t size : sizes) ReleaseSmallBlock(NewSmallBlock(size));
        emptied = qalloc::CountPools();
    });
    EXPECT_EQ(emptied.usedSlabs, before.usedSlabs + 1) << "more than one empty slab kept by a living thread";
    EXPECT_EQ(qalloc::CountPools().usedSlabs, before.usedSlabs) << "the thread ended";
}

// A thread that ends leaves its partly used slabs to the next thread short
// of their class, which takes its blocks from them before any new slab:
// those of the thread that ended last first.
TEST(SmallBlocks, APartlyUsedSlabOfAnEndedThreadServesTheNextThreadOfItsClass) {
    for (std::size_t size : {56u, 1024u}) {
        SCOPED_TRACE(size);
        const std::size_t perSlab = (65536 - 128) / size;
        std::vector<void*> left;
        std::vector<void*> freed;
        InThread([&] {
            const std::vector<void*> blocks = Take(size, perSlab + perSlab / 2);  // one full slab, one half
            for (std::size_t i = 0; i < blocks.size(); ++i) (i % 2 ? freed : left).push_back(blocks[i]);
            GiveBack(freed);
        });
        const qalloc::PoolCounts ended = qalloc::CountPools();
        EXPECT_GE(ended.orphanedSlabs, 2u) << "the ended thread's slabs with room wait for a thread";
        std::vector<void*> again;
        InThread([&] {
            again = Take(size, 10);
            EXPECT_EQ(qalloc::CountPools().usedSlabs, ended.usedSlabs)
                << "a slab carved while orphans had room";
            EXPECT_EQ(OutsideSlabsOf(again, left), 0u);
            // The slab taken is this thread's own, as is the other once a
            // release hands it back: released here, they empty, and but one
            // (its spare) go.
            GiveBack(again);
            GiveBack(left);
            const qalloc::PoolCounts emptied = qalloc::CountPools();
            EXPECT_EQ(emptied.usedSlabs, ended.usedSlabs - 1) << "emptied slabs stay in use";
            // A slab of another class empties: it is the spare now, and the
            // one before goes (unless the block came from an orphan).
            ReleaseSmallBlock(NewSmallBlock(136));
            const qalloc::PoolCounts spared = qalloc::CountPools();
            if (spared.orphanedSlabs == emptied.orphanedSlabs) {
                EXPECT_EQ(spared.usedSlabs, emptied.usedSlabs) << "two empty slabs kept by a living thread";
            }
        });
    }
}

// A thread that ends with a slab all of whose blocks it holds, still in its
// list: the slab waits for no thread, and empties as its blocks come back.
TEST(SmallBlocks, AFullSlabOfAnEndedThreadEmptiesAsItsBlocksComeBack) {
    constexpr std::size_t kPerSlab = (65536 - 128) / 1024;
    const qalloc::PoolCounts before = qalloc::CountPools();
    std::vector<void*> blocks;
    InThread([&] {
        // Until one slab holds only blocks of this thread's, as many as it has
        // room for: the last request filled it, and nothing took it off the list.
        std::map<std::uintptr_t, std::size_t> held;
        while (blocks.size() < 100 * kPerSlab) {
            void* b = NewSmallBlock(1024);
            ASSERT_NE(b, nullptr);
            blocks.push_back(b);
            if (++held[SlabOf(b)] == kPerSlab) break;
        }
    });
    const qalloc::PoolCounts ended = qalloc::CountPools();
    InThread([] {
        void* b = NewSmallBlock(1024);
        EXPECT_NE(b, nullptr) << "the next thread of the class was given a full slab";
        ReleaseSmallBlock(b);
    });
    GiveBack(blocks);
    // The releasing thread keeps one slab of the class with room.
    EXPECT_LE(qalloc::CountPools().usedSlabs, before.usedSlabs + 1) << "a slab was left behind";
    EXPECT_GE(ended.usedSlabs, before.usedSlabs + 1);
}

// A slab another thread hands back to an ended thread while blocks of it are
// still out serves the releasing thread with the blocks that came back only.
// That thread is one with a heap of its own: a thread that starts would take
// the ended thread's heap, and with it the slab.
TEST(SmallBlocks, AHandedBackSlabWithBlocksOutHandsOutNoneOfThem) {
    constexpr std::size_t kPerSlab = (65536 - 128) / 72;
    ReleaseSmallBlock(NewSmallBlock(8));  // this thread's heap
    std::vector<void*> blocks;
    InThread([&] { blocks = Take(72, 3 * kPerSlab + 1); });  // full slabs, marked so, and one more
    std::vector<unsigned char*> held;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        held.push_back(static_cast<unsigned char*>(blocks[i]));
        std::memset(blocks[i], 0x5A, 72);
    }
    ReleaseSmallBlock(blocks[0]);  // hands a full slab back, taken over by this thread
    std::vector<void*> fresh;
    for (std::size_t size : {72u, 1024u, 8u}) {
        for (void* b : Take(size, 2 * 65536 / size)) {
            std::memset(b, 0, size);
            fresh.push_back(b);
        }
    }
    std::size_t changed = 0;
    for (unsigned char* b : held) changed += std::count(b, b + 72, 0x5A) != 72;
    EXPECT_EQ(changed, 0u) << "blocks still out were handed out again";
    GiveBack(fresh);
    for (unsigned char* b : held) ReleaseSmallBlock(b);
}

// A full slab that another thread handed back while its owner lived, and
// whose blocks all came back, gives its memory back when the owner ends.
TEST(SmallBlocks, ASlabHandedBackToAThreadThatEndsIsNotStranded) {
    constexpr std::size_t kPerSlab = (65536 - 128) / 168;
    const qalloc::PoolCounts before = qalloc::CountPools();
    std::vector<void*> first;
    void* last = nullptr;
    Turns turns;
    std::thread owner([&] {
        first = Take(168, kPerSlab);
        last = NewSmallBlock(168);  // marks the first slab full and carves a second
        turns.Advance();
        turns.WaitFor(2);
        ReleaseSmallBlock(last);
    });
    turns.WaitFor(1);
    GiveBack(first);  // the first hands the slab back to the living owner
    turns.Advance();
    owner.join();
    const qalloc::PoolCounts after = qalloc::CountPools();
    EXPECT_EQ(after.usedSlabs, before.usedSlabs) << "a slab of the ended thread stays in use";
}

// Slabs whose memory went back are carved again before any new chunk: a
// store built, destroyed, given back and built again maps none.
TEST(SmallBlocks, AStoreBuiltAgainAfterItsMemoryWentBackMapsNoNewChunk) {
    InThread([] {
        const Delays waitLong(kHour, kHour);
        constexpr std::size_t kCount = (24u << 20) / 256;  // six chunks' worth
        std::vector<void*> blocks = Take(256, kCount);
        std::map<std::uintptr_t, void*> onePerChunk;  // so that no chunk is unmapped
        for (void* b : blocks) onePerChunk.emplace(Address(b) & ~(kChunk - 1), b);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            std::set<void*> left;
            for (const auto& chunk : onePerChunk) left.insert(chunk.second);
            for (void* b : blocks) {
                if (!left.count(b)) ReleaseSmallBlock(b);
            }
            const std::size_t chunks = qalloc::CountPools().chunks;
            {
                const Delays passed(0, kHour);
                GiveBack(Take(256, 40));
            }
            EXPECT_GT(qalloc::CountPools().purgedSlabs, 0u);
            blocks = Take(256, kCount - left.size());
            EXPECT_LE(qalloc::CountPools().chunks, chunks) << "new chunks while slabs of the old waited";
            blocks.insert(blocks.end(), left.begin(), left.end());
        }
        GiveBack(blocks);
    });
}

TEST(SmallBlocks, DelaysAreReadAsWholeMilliseconds) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"0", 0},
        {"250", 250 * 1000000LL},
        {"999999999", 999999999 * 1000000LL},
        {nullptr, -1},
        {"", -1},
        {"1000000000", -1},
        {"-5", -1},
        {"12ms", -1},
        {" 12", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qalloc::MillisecondsSetting(c.first, -1), c.second) << (c.first ? c.first : "null");
    }
}

// The delays the process started with (CTest's ENVIRONMENT sets the purge
// delay; the test below runs this one again with both set).
TEST(SmallBlocks, TheDelaysComeFromTheEnvironment) {
    const qalloc::PoolDelays now = qalloc::SetPoolDelays({kHour, kHour});
    qalloc::SetPoolDelays(now);
    constexpr std::int64_t kSecond = 1000 * 1000 * 1000;
    EXPECT_EQ(now.purgeNs, qalloc::MillisecondsSetting(std::getenv("QALLOC_PURGE_DELAY_MS"), kSecond));
    EXPECT_EQ(now.retryNs, qalloc::MillisecondsSetting(std::getenv("QALLOC_RETRY_DELAY_MS"), kSecond));
}

// Sets an environment variable for as long as it lives ("" for none), then
// puts back what was there.
class Setting {
public:
    Setting(const char* variable, const char* value) : variable_(variable) {
        const char* was = std::getenv(variable);
        had_ = was != nullptr;
        if (had_) before_ = was;
        Set(value);
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
    ~Setting() { Set(had_ ? before_.c_str() : ""); }

private:
    void Set(const char* value) {
#if defined(_WIN32)
        _putenv_s(variable_, value);
#else
        if (*value) {
            setenv(variable_, value, 1);
        } else {
            unsetenv(variable_);
        }
#endif
    }
    const char* variable_;
    bool had_ = false;
    std::string before_;
};

TEST(SmallBlocks, AProcessStartedWithBothDelaysSetReadsBoth) {
    const Setting purge("QALLOC_PURGE_DELAY_MS", "4321");
    const Setting retry("QALLOC_RETRY_DELAY_MS", "1234");
    std::string output;
    const int status =
        malloc_tests::RunSelf({"--gtest_filter=SmallBlocks.TheDelaysComeFromTheEnvironment"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

#if defined(CP_POSIX_CONTROLS)
// Chunks lie where the map says, aligned to their size, also where the
// system places a mapping at no more than a page's alignment.
TEST(SmallBlocks, AChunkLiesWhereTheMapSaysWhereverTheSystemPlacesIt) {
    InThread([] {
        constexpr std::size_t kPerChunk = 63 * ((65536 - 128) / 1024);
        std::vector<void*> blocks;
        const std::size_t chunksBefore = qalloc::CountPools().chunks;
        gMisalign = true;
        while (qalloc::CountPools().chunks < chunksBefore + 3 && blocks.size() < 400 * kPerChunk) {
            void* b = NewSmallBlock(1024);
            if (!b) break;
            blocks.push_back(b);
        }
        gMisalign = false;
        EXPECT_GE(qalloc::CountPools().chunks, chunksBefore + 3);
        std::size_t outside = 0;
        for (void* b : blocks) {
            outside += !IsSmallBlock(b) || SlabOf(b) == (Address(b) & ~(kChunk - 1));
            std::memset(b, 4, 1024);
        }
        EXPECT_EQ(outside, 0u) << "blocks outside the chunks the map knows, or in a chunk's header";
        GiveBack(blocks);
    });
}

#endif

#if !defined(_WIN32)
// A limit on address space that refuses a chunk leaves requests to the
// caller's other allocator; once the limit goes, chunks come again.
TEST(SmallBlocks, ARefusedChunkFailsRequestsUntilOneCanBeMapped) {
    if (Mapped() > (std::size_t{1} << 40)) GTEST_SKIP() << "a sanitizer's shadow memory is mapped";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const Delays waitLong(kHour, kHour);
    InThread([&] {
        // Room for every block taken below, made before the limit.
        std::vector<void*> blocks;
        blocks.reserve((std::size_t{1} << 30) / 128);
        // Below what a new chunk needs, and what the kept and purged slabs hold.
        rlimit low = old;
        low.rlim_cur = Mapped() + (2u << 20);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &low), 0);
        for (std::size_t i = 0; i < (std::size_t{1} << 30) / 128; ++i) {
            void* block = NewSmallBlock(128);
            if (!block) break;
            blocks.push_back(block);
        }
        EXPECT_EQ(NewSmallBlock(128), nullptr);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
        EXPECT_EQ(NewSmallBlock(128), nullptr) << "asked again before the delay";
        qalloc::SetPoolDelays({kHour, 0});  // the delay has passed
        void* block = NewSmallBlock(128);
        EXPECT_NE(block, nullptr);
        blocks.push_back(block);
        GiveBack(blocks);
    });
    setrlimit(RLIMIT_AS, &old);
}

// A fork while other threads take and release blocks, and carve and empty
// slabs under the pools' lock: the child finds the pools whole, takes and
// releases blocks, and forks again.
TEST(SmallBlocks, AChildOfAForkFindsThePoolsWhole) {
#  if defined(CP_SANITIZER_RUNTIME)
    GTEST_SKIP() << "the sanitizer's own allocator may hang the child";
#  endif
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&stop, t] {
            while (!stop.load()) {
                // A few slabs' worth, so that slabs are carved and retired.
                GiveBack(Take(8 + 40 * static_cast<std::size_t>(t), 3000));
            }
        });
    }
    // Each size a step, after which `beat` writes a byte to it.
    const auto work = [](int beat) {
        for (std::size_t size = 1; size <= kSmallBlockMax; size += 7) {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i) {
                void* b = NewSmallBlock(size);
                if (!b) return false;
                std::memset(b, 3, size);
                blocks.push_back(b);
            }
            GiveBack(blocks);
            if (beat >= 0 && write(beat, "", 1) != 1) return false;
        }
        return true;
    };
    // Forks a child that runs `body` with the writing end of a pipe, and
    // waits for it while its beats come, passing each on to `beat` when that
    // is an open end. Returns the child's exit code, 128 + its signal, or
    // kHung: a child that sends no beat for a minute has hung, however slow
    // the machine, and is killed.
    constexpr int kHung = 255;
    const auto finishes = [](const std::function<int(int)>& body, int beat) {
        int ends[2];
        if (pipe(ends) != 0) return 254;
        const pid_t child = ::fork();
        if (child == 0) {
            close(ends[0]);
            if (beat >= 0) close(beat);
            _exit(body(ends[1]));
        }
        close(ends[1]);
        bool hung = false;
        for (char beats[64];;) {
            pollfd from{ends[0], POLLIN, 0};
            const int ready = poll(&from, 1, 60 * 1000);
            hung = ready == 0;
            if (hung) break;
            if (ready < 0) continue;                             // a signal
            if (read(ends[0], beats, sizeof beats) <= 0) break;  // the child ended
            if (beat >= 0 && write(beat, "", 1) != 1) break;
        }
        close(ends[0]);
        if (hung) kill(child, SIGKILL);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return 253;
        if (hung) return kHung;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    // A child exits with 1 when it failed, 2 when its grandchild hung, 3 when
    // that failed.
    const auto child = [&](int beat) {
        if (!work(beat)) return 1;
        const int grandchild = finishes([&](int b) { return work(b) ? 0 : 1; }, beat);
        return grandchild == 0 ? 0 : grandchild == kHung ? 2 : 3;
    };
    std::map<int, int> outcomes;  // of the children that failed or hung, by exit code
    for (int fork = 0; fork < 100; ++fork) {
        const int outcome = finishes(child, -1);
        if (outcome != 0) ++outcomes[outcome];
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    for (const auto& outcome : outcomes) {
        ADD_FAILURE() << outcome.second << " children: "
                      << (outcome.first == kHung ? "hung" : "ended with " + std::to_string(outcome.first));
    }
    EXPECT_TRUE(work(-1)) << "the parent";
}
#endif

}  // namespace
