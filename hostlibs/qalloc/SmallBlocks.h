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
#ifndef QALLOC_SMALL_BLOCKS_H
#define QALLOC_SMALL_BLOCKS_H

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
void* NewSmallBlock(std::size_t size) noexcept;

/// Chunks are this large and aligned to their size.
constexpr unsigned kChunkShift = 22;
/// Addresses the chunk map covers: a chunk mapped above them is given back.
constexpr unsigned kAddressBits = 48;
constexpr std::size_t kChunkMapWords = (std::size_t{1} << (kAddressBits - kChunkShift)) / 64;
/// One bit per chunk of the address space: set while the pools map it.
extern std::array<std::atomic<std::uint64_t>, kChunkMapWords> gChunkMap;

/// Whether `block` lies in one of the pools' chunks, i.e. came from NewSmallBlock.
inline bool IsSmallBlock(const void* block) noexcept {
    const std::uintptr_t chunk = reinterpret_cast<std::uintptr_t>(block) >> kChunkShift;
    if (chunk >= kChunkMapWords * 64) return false;
    return ((gChunkMap.data() + chunk / 64)->load(std::memory_order_relaxed) >> (chunk % 64)) & 1;
}

/// Gives back a block from NewSmallBlock. Thread-safe.
void ReleaseSmallBlock(void* block) noexcept;

/// What the pools hold at one moment, for tests and the benchmarks' figures.
struct PoolCounts {
    std::size_t chunks = 0;       ///< mapped
    std::size_t usedSlabs = 0;    ///< owned by a heap
    std::size_t keptSlabs = 0;    ///< empty, their memory kept
    std::size_t purgedSlabs = 0;  ///< holding no memory: given back, or never carved
    std::size_t idleHeaps = 0;    ///< of threads that ended, not yet taken again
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

}  // namespace qalloc

#endif  // QALLOC_SMALL_BLOCKS_H
