// SPDX-License-Identifier: MIT
// Pools of small blocks, one set per thread, in size classes 8 bytes apart
// up to 128 bytes and eight to each doubling above, up to 1 KiB.
//
// A general allocator rounds small requests to coarser classes (mimalloc's
// step by 16 bytes above 16), which costs a store of many small blocks a
// tenth of its memory. Here each class of 8, 16, ..., 128, 144, ..., 1024
// bytes takes its blocks from 64 KiB slabs of one size. Slabs are carved
// from 4 MiB chunks of address space, mapped one at a time as the pools grow
// and found again through a bitmap of the address space, so the pools
// reserve little more than they use. A slab belongs to the thread that carved it. The owner
// takes and returns blocks without atomic operations; a block released by
// another thread goes onto its slab's list of returned blocks, which the
// owner takes back when it needs room.
//
// A thread keeps at most one empty slab, its class's only one with room; a
// slab that empties beyond it is kept for any class or thread to reuse.
// Beyond 4 MiB of those, the memory of the ones empty for a second goes back
// to the system within a thread's next 32 requests, and a chunk whose slabs
// all gave theirs back is unmapped. A thread that ends gives its empty slabs
// back at once; its other slabs serve the next thread short of their class,
// or whichever thread releases into them first, and go back as they empty.
// Its heap serves the next thread that starts.
//
// The pools' one lock guards the slabs and heaps not in use; a fork waits
// for it, so the child finds it free.
//
// The paths that find a block at once, or release one into the caller's
// own slab, are inline here; what takes the lock or looks at other threads
// is out of line in SmallBlocks.cpp. What the system gives them is in
// Platform.h.
#ifndef CUSTOMPROPERTIES_QALLOC_SMALL_BLOCKS_H
#define CUSTOMPROPERTIES_QALLOC_SMALL_BLOCKS_H

#include "Platform.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qalloc {

/// Largest request the pools serve.
constexpr std::size_t kSmallBlockMax = 1024;

/// What a block of `size` bytes (0 to kSmallBlockMax) takes: up to 128
/// bytes, `size` rounded up to a multiple of 8 (8 for 0); above, rounded up
/// to an eighth of the power of two below it (16 up to 256, 32 up to 512,
/// 64 up to 1024).
constexpr std::size_t SmallBlockSize(std::size_t size) noexcept {
    if (size <= 128) return size == 0 ? 8 : (size + 7) & ~std::size_t{7};
    const auto bits = static_cast<unsigned>(63 - __builtin_clzll(size - 1));
    const std::size_t step = std::size_t{1} << (bits - 3);
    return (size + step - 1) & ~(step - 1);
}

/// A block of `size` bytes (0 to kSmallBlockMax) from the calling thread's
/// pool, or null when no chunk can be mapped or memory runs out. It takes
/// SmallBlockSize(size) bytes; its address is a multiple of 8, and of 16 when
/// that size is one of 16. Release it with ReleaseSmallBlock, from any thread.
inline void* NewSmallBlock(std::size_t size) noexcept;

/// Gives back a block from NewSmallBlock. Thread-safe.
inline void ReleaseSmallBlock(void* block) noexcept;

/// Chunks are this large and aligned to their size.
constexpr unsigned kChunkShift = 22;
/// Addresses the chunk map covers, all a process has: a chunk mapped above
/// them is given back.
#if defined(_WIN64)
constexpr unsigned kAddressBits = 47;
#else
constexpr unsigned kAddressBits = sizeof(void*) == 8 ? 48 : 32;
#endif
/// One bit per chunk of the address space: set while the pools map it.
using ChunkMapWord = std::uintptr_t;
constexpr unsigned kChunkMapWordBits = sizeof(ChunkMapWord) * 8;
constexpr std::size_t kChunkMapWords = (std::size_t{1} << (kAddressBits - kChunkShift)) / kChunkMapWordBits;
extern std::array<std::atomic<ChunkMapWord>, kChunkMapWords> gChunkMap;

/// Whether `block` lies in one of the pools' chunks, i.e. came from NewSmallBlock.
inline bool IsSmallBlock(const void* block) noexcept {
    const std::uintptr_t chunk = reinterpret_cast<std::uintptr_t>(block) >> kChunkShift;
    if (chunk >= kChunkMapWords * kChunkMapWordBits) return false;
    return (gChunkMap[chunk / kChunkMapWordBits].load(std::memory_order_relaxed) >>
            (chunk % kChunkMapWordBits)) &
           1;
}

/// What the pools hold at one moment, for tests and the benchmarks' figures.
struct PoolCounts {
    std::size_t chunks = 0;         ///< mapped
    std::size_t usedSlabs = 0;      ///< owned by a heap
    std::size_t keptSlabs = 0;      ///< empty, their memory kept
    std::size_t purgedSlabs = 0;    ///< holding no memory: given back, or never carved
    std::size_t idleHeaps = 0;      ///< of threads that ended, not yet taken again
    std::size_t orphanedSlabs = 0;  ///< of threads that ended, with room, waiting for a thread (of usedSlabs)
};
PoolCounts CountPools() noexcept;

/// The nanoseconds a setting of `text` milliseconds gives (up to 9 digits,
/// nothing else), or `fallback` for null or any other text.
std::int64_t MillisecondsSetting(const char* text, std::int64_t fallback) noexcept;

/// How long the memory of an empty slab beyond the 4 MiB kept waits before
/// it goes back, and how long requests fail at once after the system refused
/// a chunk; at start QALLOC_PURGE_DELAY_MS and QALLOC_RETRY_DELAY_MS set them
/// (1 s each without).
struct PoolDelays {
    std::int64_t purgeNs;
    std::int64_t retryNs;
};
/// Sets the delays, for tests, and returns those before. Slabs already empty
/// and a refusal already made count from when they happened.
PoolDelays SetPoolDelays(PoolDelays delays) noexcept;

// What the inline paths below see of the pools; the rest is SmallBlocks.cpp's.
namespace pools {

// Sixteen classes 8 bytes apart up to 128 bytes, then eight to each
// doubling: 144, 160, ... 256, 288, ... 512, 576, ... 1024.
constexpr std::size_t kClasses = 16 + 3 * 8;
constexpr std::size_t kSlabBytes = std::size_t{64} * 1024;
// The slab's header; a multiple of 16, so blocks of 16, 32, ... bytes stay
// 16-aligned.
constexpr std::size_t kHeaderBytes = 128;

struct FreeBlock {
    FreeBlock* next;
};

struct Heap;

struct Slab {
    // The owner: set when the slab is carved, or taken over from a thread
    // that ended by the thread that handed it back.
    std::atomic<Heap*> heap{nullptr};
    // Written by the owner only, while the slab is in use; by the holder of
    // the region's lock once the owner's thread has ended.
    std::size_t size = 0;       // of its blocks
    std::size_t sizeClass = 0;  // of its blocks' size
    std::size_t used = 0;       // blocks out, those on `returned` included
    FreeBlock* free = nullptr;  // blocks the owner may hand out again
    char* fresh = nullptr;      // first byte no block has used yet
    bool listed = false;        // in the owner's list
    // What a request or release reads lies above, in one cache line.
    Slab* prev = nullptr;  // in the owner's list of slabs with room, for this class,
    Slab* next = nullptr;  // or in the region's list of empty slabs
    // Shared with other threads.
    std::atomic<FreeBlock*> returned{nullptr};  // released by other threads
    // The owner found no room and took the slab off its list, or the slab's
    // thread ended; the first thread to return a block clears this and hands
    // the slab back.
    std::atomic<bool> full{false};
    Slab* nextHandedBack = nullptr;  // in the owner's `handedBack`
    std::int64_t emptySince = 0;     // while in the list of empty slabs
};
static_assert(sizeof(Slab) <= kHeaderBytes, "a slab's header fits before its blocks");
static_assert(offsetof(Slab, listed) < 64, "the fields a request or release reads share one cache line");

struct Heap {
    Heap() = default;
    constexpr explicit Heap(bool ended) : orphan(ended) {}

    std::array<Slab*, kClasses> first{};     // slabs with room, one list per class
    std::atomic<Slab*> handedBack{nullptr};  // full slabs that have blocks back
    // Its thread ended: the holder of the region's lock takes over the slabs
    // handed back, until a new thread takes the heap.
    std::atomic<bool> orphan{false};
    Heap* nextIdle = nullptr;  // in the list of heaps whose thread ended
    // Requests its thread makes before it next looks at the clock, while
    // empty slabs wait to give their memory back (kRequestsPerLook).
    int requestsToLook = 0;
    // The one empty slab the heap keeps, its class's only one with room; null
    // when none is, or it may no longer be empty.
    Slab* spare = nullptr;
};

// Requests a thread makes between two looks at the clock while empty slabs
// wait to give their memory back: a look costs about as much as a request.
constexpr int kRequestsPerLook = 32;

inline Slab* SlabOf(void* block) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(block) & (kSlabBytes - 1);
    return reinterpret_cast<Slab*>(static_cast<char*>(block) - offset);
}

// The class of blocks of `size` bytes, a size that SmallBlockSize gives.
constexpr std::size_t ClassOf(std::size_t size) {
    if (size <= 128) return size / 8 - 1;
    const auto bits = static_cast<unsigned>(63 - __builtin_clzll(size - 1));
    return 16 + (bits - 7) * 8 + (size >> (bits - 3)) - 9;
}

// The class and block size of every request, by its size rounded up to a
// multiple of 8, made from the rules above when the library is compiled: a
// request looks both up rather than computing them.
struct ClassTable {
    std::array<std::uint8_t, kSmallBlockMax / 8 + 1> classOfEighths{};
    std::array<std::uint16_t, kClasses> sizeOfClass{};
    constexpr ClassTable() {
        for (std::size_t eighths = 0; eighths <= kSmallBlockMax / 8; ++eighths) {
            const std::size_t size = SmallBlockSize(eighths * 8);
            classOfEighths.at(eighths) = static_cast<std::uint8_t>(ClassOf(size));
            sizeOfClass.at(ClassOf(size)) = static_cast<std::uint16_t>(size);
        }
    }
};
inline constexpr ClassTable kClassTable;

// The owner's list of slabs with room for blocks of a class.
inline Slab*& FirstOf(Heap* heap, std::size_t sizeClass) { return heap->first[sizeClass]; }

inline char* SlabEnd(Slab* slab) { return reinterpret_cast<char*>(slab) + kSlabBytes; }

inline void* TakeFrom(Slab* slab) {
    if (FreeBlock* block = slab->free) {
        slab->free = block->next;
        ++slab->used;
        return block;
    }
    if (slab->fresh + slab->size <= SlabEnd(slab)) {
        void* block = slab->fresh;
        slab->fresh += slab->size;
        ++slab->used;
        return block;
    }
    return nullptr;
}

// When the oldest empty slab beyond those kept is due to give its memory
// back; 0 when none is. Read by every request for a block.
extern std::atomic<std::int64_t> gPurgeAt;

// The calling thread's heap; null before its first request.
inline Heap* ThisHeap() noexcept { return static_cast<Heap*>(platform::ThreadValue()); }

// Out of line, the paths that take the lock or look at other threads.
Heap* JoinHeap() noexcept;
void PurgeIfDue(Heap* heap) noexcept;
void* TakeSlow(Heap* heap, std::size_t sizeClass) noexcept;
void ReleaseSlow(Slab* slab, FreeBlock* freed, bool own) noexcept;

}  // namespace pools

inline void* NewSmallBlock(std::size_t size) noexcept {
    using namespace pools;
    Heap* heap = ThisHeap();
    if (!heap && !(heap = JoinHeap())) return nullptr;
    if (gPurgeAt.load(std::memory_order_relaxed) != 0 && --heap->requestsToLook < 0) PurgeIfDue(heap);
    const std::size_t sizeClass = kClassTable.classOfEighths[(size + 7) / 8];
    Slab* slab = FirstOf(heap, sizeClass);
    if (slab) {
        if (void* block = TakeFrom(slab)) return block;
    }
    return TakeSlow(heap, sizeClass);
}

inline void ReleaseSmallBlock(void* block) noexcept {
    using namespace pools;
    Slab* slab = SlabOf(block);
    auto* freed = static_cast<FreeBlock*>(block);
    const bool own = slab->heap.load(std::memory_order_relaxed) == ThisHeap();
    if (own) {
        freed->next = slab->free;
        slab->free = freed;
        if (--slab->used != 0 && slab->listed) return;
    }
    ReleaseSlow(slab, freed, own);
}

}  // namespace qalloc

#endif  // CUSTOMPROPERTIES_QALLOC_SMALL_BLOCKS_H
