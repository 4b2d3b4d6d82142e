// The allocation library's pools of small blocks, compiled into this test so
// that the sanitizer builds watch them too (the library itself leaves them
// for the C heap there).
#include "qalloc/SmallBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using qalloc::IsSmallBlock;
using qalloc::kSmallBlockMax;
using qalloc::NewSmallBlock;
using qalloc::ReleaseSmallBlock;

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

std::size_t Rounded(std::size_t size) { return size == 0 ? 8 : (size + 7) / 8 * 8; }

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

// How many of `blocks` lie outside the slabs of `earlier`: none when the
// memory of released blocks served the new ones.
std::set<void*> AsSet(const std::vector<void*>& blocks) { return {blocks.begin(), blocks.end()}; }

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

// First, so that it also runs before the region exists, when a process
// releases a null block before it asks for any.
TEST(SmallBlocks, OnlyItsOwnBlocksAreSmallBlocks) {
    int onStack = 0;
    std::vector<char> onHeap(16);
    for (int regionMade = 0; regionMade < 2; ++regionMade) {
        EXPECT_FALSE(IsSmallBlock(nullptr)) << regionMade;
        EXPECT_FALSE(IsSmallBlock(&onStack)) << regionMade;
        EXPECT_FALSE(IsSmallBlock(onHeap.data())) << regionMade;
        void* block = NewSmallBlock(8);
        EXPECT_TRUE(IsSmallBlock(block));
        if (!regionMade) {
            EXPECT_EQ(qalloc::gRegionBase.load(), SlabOf(block)) << "the region begins at the first slab";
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
            EXPECT_EQ(Address(block) % 8, 0u) << size;
            if (Rounded(size) % 16 == 0) {
                EXPECT_EQ(Address(block) % 16, 0u) << size;
            }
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
    // 40 and 72 bytes: what mimalloc would round to 48 and 80.
    for (std::size_t size : {33u, 40u, 72u}) {
        InThread([size] {
            const std::vector<void*> blocks = Take(size, 100);
            std::vector<std::uintptr_t> sorted;
            for (void* b : blocks) sorted.push_back(Address(b));
            std::sort(sorted.begin(), sorted.end());
            std::size_t apart = 0;
            for (std::size_t i = 1; i < sorted.size(); ++i)
                apart += sorted[i] - sorted[i - 1] == Rounded(size);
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
    // 128: the largest class, whose list is the last of a heap's. The other
    // class is one of which the thread's heap holds no slab yet.
    const std::pair<std::size_t, std::size_t> sizes[] = {{64, 104}, {128, 80}};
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

TEST(SmallBlocks, AThreadThatStartsTakesOverTheSlabsOfOneThatEnded) {
    std::vector<void*> left;
    InThread([&] { left = Take(24, 10000); });
    GiveBack(left);
    std::vector<void*> taken;
    InThread([&] {
        taken = Take(24, 10000);
        GiveBack(taken);
    });
    EXPECT_EQ(OutsideSlabsOf(taken, left), 0u);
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
    std::vector<std::vector<void*>> taken(4);
    InThreadsAtOnce(taken, [](std::vector<void*>& blocks) { blocks = Take(56, 3000); });
    for (auto& blocks : taken) {
        EXPECT_EQ(OutsideSlabsOf(blocks, all), 0u);
        GiveBack(blocks);
    }
}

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

// Resident memory in bytes, from the kernel's count of the process's pages.
std::size_t Resident() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t pages = 0;
    statm >> size >> pages;
    return pages * 4096;
}

TEST(SmallBlocks, MemoryOfEmptySlabsGoesBackAfterASecond) {
    InThread([] {
        constexpr std::size_t kCount = (100u << 20) / 96;  // 100 MiB
        std::vector<void*> blocks = Take(96, kCount);
        for (void* b : blocks) std::memset(b, 1, 96);
        const std::size_t full = Resident();
        GiveBack(blocks);
        EXPECT_GT(Resident() + (10u << 20), full) << "memory went back at once";
        // The library gives memory back when a slab is next needed (a block of
        // a class without one), or when one next empties.
        const std::vector<void*> twoSlabs = Take(88, 800);
        const auto needed = [] { ReleaseSmallBlock(NewSmallBlock(8)); };
        const auto emptied = [&] { GiveBack(twoSlabs); };  // the first empties
        for (const auto& next : {std::function<void()>(needed), std::function<void()>(emptied)}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            const std::size_t before = Resident();
            next();
            const std::size_t after = Resident();
            EXPECT_GT(before, after + (80u << 20)) << "before " << before << " after " << after;
            // Slabs whose memory went back serve again before any new one, but
            // for the three the classes of 8 and 88 bytes took.
            const std::vector<void*> again = Take(96, kCount);
            EXPECT_LE(OutsideSlabsOf(again, blocks), 3 * (65536 - 128) / 96);
            for (void* b : again) std::memset(b, 1, 96);
            GiveBack(again);
        }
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

}  // namespace
