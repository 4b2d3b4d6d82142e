// Pools of small blocks in 8-byte size classes, one set per thread.
//
// A general allocator rounds small requests to coarser classes (mimalloc's
// step by 16 bytes above 16), which costs a store of many small blocks a
// tenth of its memory. Here each class of 8, 16, ..., kSmallBlockMax bytes
// takes its blocks from 64 KiB slabs of one region of address space reserved
// once; a slab belongs to the thread that carved it. The owner takes and
// returns blocks without atomic operations; a block released by another
// thread goes onto its slab's list of returned blocks, which the owner takes
// back when it needs room. A slab whose blocks are all back is kept for any
// class or thread to reuse; beyond 4 MiB of them, the memory of those empty
// for a second goes back to the system, at the next slab that empties or is
// needed. A thread that ends leaves its slabs to the next thread that starts.
#ifndef QALLOC_SMALL_BLOCKS_H
#define QALLOC_SMALL_BLOCKS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qalloc {

/// Largest request the pools serve.
constexpr std::size_t kSmallBlockMax = 128;

/// A block of `size` bytes (1 to kSmallBlockMax) from the calling thread's
/// pool, or null when the region has no slab left (or could not be reserved)
/// or memory runs out. Its address is a multiple of 8, and of 16 when `size`
/// rounded up to a multiple of 8 is one of 16. Release it with
/// ReleaseSmallBlock, from any thread.
void* NewSmallBlock(std::size_t size) noexcept;

/// Where the pools' region lies: 0 and 0 until the first slab is carved.
extern std::atomic<std::uintptr_t> gRegionBase;
extern std::atomic<std::uintptr_t> gRegionSize;

/// Whether `block` lies in the pools' region, i.e. came from NewSmallBlock.
inline bool IsSmallBlock(const void* block) noexcept {
    return reinterpret_cast<std::uintptr_t>(block) - gRegionBase.load(std::memory_order_relaxed) <
           gRegionSize.load(std::memory_order_relaxed);
}

/// Gives back a block from NewSmallBlock. Thread-safe.
void ReleaseSmallBlock(void* block) noexcept;

}  // namespace qalloc

#endif  // QALLOC_SMALL_BLOCKS_H
