// SPDX-License-Identifier: MIT
// The pools' slow paths: carving, retiring and purging slabs, adopting an
// ended thread's slabs, and what a thread's start and end do.
#include "SmallBlocks.h"

#include "Platform.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qalloc {

std::array<std::atomic<ChunkMapWord>, kChunkMapWords> gChunkMap{};

namespace pools {

std::atomic<std::int64_t> gPurgeAt{0};

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << kChunkShift;
// A chunk's first slab holds its header; only that page of it is used.
constexpr unsigned kSlabsPerChunk = kChunkBytes / kSlabBytes;
// Empty slabs kept ready without giving their memory back (4 MiB).
constexpr std::size_t kKeptSlabs = 64;
constexpr std::int64_t kNsPerMs = std::int64_t{1000} * 1000;
// How long an empty slab beyond those keeps its memory: giving pages back
// costs about as much as filling them, so a store destroyed and built again
// at once should not pay it. QALLOC_PURGE_DELAY_MS sets it at start.
std::int64_t gPurgeDelayNs = 1000 * kNsPerMs;
// How long the pools wait before they ask for a chunk again once the system
// refused one (a limit on address space): until then requests fail at once.
// QALLOC_RETRY_DELAY_MS sets it at start.
std::int64_t gRetryDelayNs = 1000 * kNsPerMs;

// At the start of each chunk; the slabs' memory is never read to find what
// holds none. A new chunk's slabs hold none yet.
constexpr std::uint64_t kAllSlabs = ~std::uint64_t{1};  // slab 0 is the header's

struct Chunk {
    std::uint64_t purged = kAllSlabs;  // bit i: slab i holds no memory
    Chunk* prev = nullptr;             // in the region's list of chunks with purged slabs
    Chunk* next = nullptr;
    bool listed = false;  // in that list
};
static_assert(sizeof(Chunk) <= kSlabBytes, "a chunk's header fits in its first slab");

// The slabs not in use, and the heaps of threads that ended.
struct Region {
    platform::Lock lock;  // guards what follows
    std::size_t chunks = 0;
    std::size_t used = 0;  // slabs owned by a heap
    // Empty slabs whose memory is kept, newest first (linked by prev/next).
    Slab* newest = nullptr;
    Slab* oldest = nullptr;
    std::size_t kept = 0;
    Chunk* withPurged = nullptr;
    std::size_t purged = 0;
    Heap* idle = nullptr;
    std::size_t idleCount = 0;
    bool delaysRead = false;
    // When the system last refused a chunk, if it did.
    bool refused = false;
    std::int64_t refusedAt = 0;
    // The owner of the partly used slabs of threads that ended: in its lists
    // those with room, for the next thread short of their class. No thread
    // has it, so none takes such a slab for its own.
    Heap orphans{true};
};

// Constant-initialised, so no thread sees it before it is made; nothing to
// destroy at exit, so blocks may be released while the process ends.
Region gRegion;

class Hold {
public:
    Hold() noexcept { gRegion.lock.Acquire(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { gRegion.lock.Free(); }
};

using platform::Now;

inline Chunk* ChunkOf(void* slab) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(slab) & (kChunkBytes - 1);
    return reinterpret_cast<Chunk*>(static_cast<char*>(slab) - offset);
}

inline unsigned IndexInChunk(void* slab) {
    return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(slab) & (kChunkBytes - 1)) / kSlabBytes);
}

void Link(Heap* heap, Slab* slab) {
    Slab*& first = FirstOf(heap, slab->sizeClass);
    slab->prev = nullptr;
    slab->next = first;
    if (first) first->prev = slab;
    first = slab;
    slab->listed = true;
}

void Unlink(Heap* heap, Slab* slab) {
    Slab*& first = FirstOf(heap, slab->sizeClass);
    if (slab->prev) {
        slab->prev->next = slab->next;
    } else {
        first = slab->next;
    }
    if (slab->next) slab->next->prev = slab->prev;
    slab->listed = false;
}

void SetMapped(Chunk* chunk, bool mapped) {
    const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(chunk) >> kChunkShift;
    const ChunkMapWord bit = ChunkMapWord{1} << (index % kChunkMapWordBits);
    std::atomic<ChunkMapWord>& word = gChunkMap[index / kChunkMapWordBits];
    if (mapped) {
        word.fetch_or(bit, std::memory_order_relaxed);
    } else {
        word.fetch_and(~bit, std::memory_order_relaxed);
    }
}

// A new chunk, aligned to its size, or null when the system refuses one.
Chunk* MapChunk() {
    void* first = platform::Reserve(kChunkBytes, sizeof(Chunk));
    if (!first) return nullptr;
    auto* chunk = static_cast<Chunk*>(first);
    // GCOVR_EXCL_START: only where the system hands out addresses beyond kAddressBits when not asked to
    if ((reinterpret_cast<std::uintptr_t>(first) >> kChunkShift) >= kChunkMapWords * kChunkMapWordBits) {
        platform::Release(chunk, kChunkBytes);
        return nullptr;
    }
    // GCOVR_EXCL_STOP
    SetMapped(chunk, true);
    return new (chunk) Chunk();
}

void LinkChunk(Region& r, Chunk* chunk) {
    chunk->prev = nullptr;
    chunk->next = r.withPurged;
    if (r.withPurged) r.withPurged->prev = chunk;
    r.withPurged = chunk;
    chunk->listed = true;
}

void UnlinkChunk(Region& r, Chunk* chunk) {
    if (chunk->prev) {
        chunk->prev->next = chunk->next;
    } else {
        r.withPurged = chunk->next;
    }
    if (chunk->next) chunk->next->prev = chunk->prev;
    chunk->listed = false;
}

// Gives the memory of an empty slab back; a chunk none of whose slabs holds
// memory any longer is unmapped. Holds r.lock.
void Purge(Region& r, Slab* slab) {
    Chunk* chunk = ChunkOf(slab);
    // Carve writes a slab's header before anything reads it: what the pages
    // hold when committed again does not matter.
    platform::Decommit(slab, kSlabBytes);
    chunk->purged |= std::uint64_t{1} << IndexInChunk(slab);
    ++r.purged;
    if (!chunk->listed) LinkChunk(r, chunk);
    if (chunk->purged == kAllSlabs) {
        UnlinkChunk(r, chunk);
        r.purged -= kSlabsPerChunk - 1;
        --r.chunks;
        SetMapped(chunk, false);
        platform::Release(chunk, kChunkBytes);
    }
}

// Sets gPurgeAt from the oldest empty slab beyond kKeptSlabs. Holds r.lock.
void SetPurgeAt(const Region& r) {
    gPurgeAt.store(r.kept > kKeptSlabs ? r.oldest->emptySince + gPurgeDelayNs : 0, std::memory_order_relaxed);
}

// Gives back the memory of the oldest empty slabs beyond kKeptSlabs that have
// been empty for gPurgeDelayNs. Holds r.lock.
void PurgeDue(Region& r, std::int64_t now) {
    while (r.kept > kKeptSlabs && now - r.oldest->emptySince >= gPurgeDelayNs) {
        Slab* slab = r.oldest;
        r.oldest = slab->prev;
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): over kKeptSlabs listed: one is before
        r.oldest->next = nullptr;
        --r.kept;
        Purge(r, slab);
    }
    SetPurgeAt(r);
}

// Reads the delays' settings, at the pools' first use. Holds r.lock, not a
// static's guard, which a fork at that instant would leave taken in the child.
void ReadDelays(Region& r) {
    if (r.delaysRead) return;
    r.delaysRead = true;
    gPurgeDelayNs = MillisecondsSetting(std::getenv("QALLOC_PURGE_DELAY_MS"), gPurgeDelayNs);
    gRetryDelayNs = MillisecondsSetting(std::getenv("QALLOC_RETRY_DELAY_MS"), gRetryDelayNs);
}

}  // namespace

// Taken only while empty slabs wait to give their memory back.
void PurgeIfDue(Heap* heap) noexcept {
    heap->requestsToLook = kRequestsPerLook;
    const std::int64_t now = Now();
    if (now < gPurgeAt.load(std::memory_order_relaxed)) return;
    // Another thread holding the lock gives the memory back itself.
    if (!gRegion.lock.TryAcquire()) return;  // GCOVR_EXCL_LINE: another thread at that instant
    PurgeDue(gRegion, now);
    gRegion.lock.Free();
}

namespace {

// Adds a slab that no block is out of, in no owner's list, to the empty
// ones. Holds r.lock.
void RetireHeld(Region& r, Slab* slab, std::int64_t now) {
    slab->emptySince = now;
    slab->prev = nullptr;
    slab->next = r.newest;
    if (r.newest) {
        r.newest->prev = slab;
    } else {
        r.oldest = slab;
    }
    r.newest = slab;
    ++r.kept;
    --r.used;
    PurgeDue(r, now);
}

// Takes a slab that no block is out of off its owner, for reuse.
void Retire(Heap* heap, Slab* slab) {
    if (heap->spare == slab) heap->spare = nullptr;
    Unlink(heap, slab);
    const std::int64_t now = Now();
    Hold hold;
    RetireHeld(gRegion, slab, now);
}

// Puts `item` on top of the list at `top`, linked through `link` (its field).
template <class T>
void Push(std::atomic<T*>& top, T* item, T*& link) {
    T* seen = top.load(std::memory_order_relaxed);
    do {
        link = seen;
        // Again only when another thread changed the list at that instant.
    } while (!top.compare_exchange_weak(seen, item));  // GCOVR_EXCL_BR_LINE: see above
}

// Moves the blocks other threads returned to `slab` to its free list.
void TakeReturned(Slab* slab) {
    FreeBlock* back = slab->returned.exchange(nullptr, std::memory_order_acquire);
    while (back) {
        FreeBlock* next = back->next;
        back->next = slab->free;
        slab->free = back;
        --slab->used;
        back = next;
    }
}

// Lists again the full slabs that other threads returned blocks to.
void TakeHandedBack(Heap* heap) {
    Slab* slab = heap->handedBack.exchange(nullptr, std::memory_order_acquire);
    while (slab) {
        Slab* next = slab->nextHandedBack;
        Link(heap, slab);
        slab = next;
    }
}

// Marks an unlisted slab full, unless a block came back before another
// thread could see the mark; then whether the mark was taken back.
bool MarkFull(Slab* slab) {
    slab->full.store(true, std::memory_order_seq_cst);
    // A block returned after this look but seen unmarked waits on the list
    // until the slab's next release hands the slab back.
    // GCOVR_EXCL_BR_START: a release from another thread at that instant
    return slab->returned.load(std::memory_order_seq_cst) &&
           slab->full.exchange(false, std::memory_order_acq_rel);
    // GCOVR_EXCL_BR_STOP
}

inline bool HasRoom(Slab* slab) { return slab->free || slab->fresh + slab->size <= SlabEnd(slab); }

// A slab of a heap whose thread ended, in no list: empty, it joins the empty
// slabs; else the region's orphans own it, in their list while it has room,
// and it is marked full, so that the next block released into it hands it
// back. Holds r.lock.
void Orphan(Region& r, Slab* slab, std::int64_t now) {
    for (;;) {
        TakeReturned(slab);
        if (slab->used == 0) {
            RetireHeld(r, slab, now);
            return;
        }
        // Read by a thread that hands the slab back, after it sees the mark.
        slab->heap.store(&r.orphans, std::memory_order_relaxed);
        if (HasRoom(slab)) Link(&r.orphans, slab);
        if (!MarkFull(slab)) return;  // GCOVR_EXCL_BR_LINE: a release from another thread at that instant
        if (slab->listed) Unlink(&r.orphans, slab);  // GCOVR_EXCL_LINE: see above
    }
}

// Takes the slabs handed back to a heap whose thread ended, or to the
// orphans: `adopter`, the calling thread's heap, lists those with blocks out
// as its own; without one they are orphaned. Holds r.lock.
void TakeOver(Region& r, Heap* heap, Heap* adopter, std::int64_t now) {
    Slab* slab = heap->handedBack.exchange(nullptr, std::memory_order_acquire);
    while (slab) {
        Slab* next = slab->nextHandedBack;
        if (slab->listed) Unlink(heap, slab);  // an orphan with room
        if (adopter) {
            // No other thread reads the owner of a slab that is not marked full.
            slab->heap.store(adopter, std::memory_order_relaxed);
            TakeReturned(slab);
            if (slab->used == 0) {
                RetireHeld(r, slab, now);
            } else {
                Link(adopter, slab);
            }
        } else {
            Orphan(r, slab, now);
        }
        slab = next;
    }
}

// An orphan with room for blocks of `sizeClass`, now owned by `heap` and in
// its list; null when there is none. Holds r.lock.
Slab* Adopt(Region& r, Heap* heap, std::size_t sizeClass) {
    while (Slab* slab = FirstOf(&r.orphans, sizeClass)) {
        Unlink(&r.orphans, slab);
        // Unless a release hands the slab back at this instant: the lock
        // then waits for its TakeOver, which takes the slab to that thread.
        // GCOVR_EXCL_BR_START: see above
        if (!slab->full.exchange(false, std::memory_order_acq_rel)) continue;
        // GCOVR_EXCL_BR_STOP
        slab->heap.store(heap, std::memory_order_relaxed);
        TakeReturned(slab);
        Link(heap, slab);
        return slab;
    }
    return nullptr;
}

// A slab for `size`-byte blocks (of `sizeClass`), owned by `heap` and in its
// list: an orphan of the class, else an empty slab, else one carved anew;
// null when no chunk can be mapped.
Slab* Carve(Heap* heap, std::size_t size, std::size_t sizeClass) {
    Region& r = gRegion;
    const std::int64_t now = Now();
    void* memory = nullptr;
    {
        Hold hold;
        if (Slab* adopted = Adopt(r, heap, sizeClass)) return adopted;
        if (r.newest) {
            memory = r.newest;
            r.newest = r.newest->next;
            if (r.newest) {
                r.newest->prev = nullptr;
            } else {
                r.oldest = nullptr;
            }
            --r.kept;
        } else {
            if (!r.withPurged) {
                if (r.refused && now - r.refusedAt < gRetryDelayNs) return nullptr;
                Chunk* mapped = MapChunk();
                r.refused = !mapped;
                if (!mapped) {
                    r.refusedAt = now;
                    return nullptr;
                }
                LinkChunk(r, mapped);
                r.purged += kSlabsPerChunk - 1;
                ++r.chunks;
            }
            Chunk* chunk = r.withPurged;
            const auto index = static_cast<unsigned>(__builtin_ctzll(chunk->purged));
            memory = reinterpret_cast<char*>(chunk) + index * kSlabBytes;
            // Only where memory is committed apart from address space (Windows), at the commit limit.
            if (!platform::Commit(memory, kSlabBytes)) return nullptr;  // GCOVR_EXCL_BR_LINE: see above
            chunk->purged &= chunk->purged - 1;
            --r.purged;
            if (!chunk->purged) UnlinkChunk(r, chunk);
        }
        ++r.used;
        PurgeDue(r, now);
    }
    auto* slab = new (memory) Slab();
    slab->heap.store(heap, std::memory_order_relaxed);
    slab->size = size;
    slab->sizeClass = sizeClass;
    slab->fresh = static_cast<char*>(memory) + kHeaderBytes;
    Link(heap, slab);
    return slab;
}

// A slab of the calling thread's that emptied, in its list: it stays as the
// heap's spare while it is its class's only slab with room, and the spare
// before it goes if it is still empty; else it goes at once.
void Emptied(Heap* heap, Slab* slab) {
    if (slab->prev || slab->next) {
        Retire(heap, slab);
        return;
    }
    Slab* const before = heap->spare;
    heap->spare = slab;
    if (before && before != slab && before->used == 0) Retire(heap, before);
}

// The thread-end destructor of the thread's key: the heap's empty slabs join
// the empty ones, the rest are orphaned, and the heap waits for a new thread.
void LeaveHeap(void* heap) {
    auto* h = static_cast<Heap*>(heap);
    const std::int64_t now = Now();
    Region& r = gRegion;
    Hold hold;
    // Before the last look at what was handed back: a thread handing a slab
    // back after it sees the mark takes the slab over itself.
    h->orphan.store(true, std::memory_order_seq_cst);
    h->spare = nullptr;
    for (Slab*& first : h->first) {
        while (Slab* slab = first) {
            Unlink(h, slab);
            Orphan(r, slab, now);
        }
    }
    TakeOver(r, h, nullptr, now);
    h->nextIdle = r.idle;
    r.idle = h;
    ++r.idleCount;
    platform::ClearThreadValue();
}

}  // namespace

// A thread's first request only.
Heap* JoinHeap() noexcept {
    // The system refuses what the pools need of it only when it has run out.
    if (!platform::SetUp(LeaveHeap, &gRegion.lock)) return nullptr;  // GCOVR_EXCL_LINE: see above
    Region& r = gRegion;
    Heap* h = nullptr;
    {
        Hold hold;
        ReadDelays(r);
        h = r.idle;
        if (h) {
            r.idle = h->nextIdle;
            --r.idleCount;
            h->orphan.store(false, std::memory_order_seq_cst);
        }
    }
    if (!h) {
        // Never freed: a heap whose thread ended serves the next thread.
        void* memory = std::malloc(sizeof(Heap));
        if (!memory) return nullptr;  // GCOVR_EXCL_LINE: no memory for a heap
        h = new (memory) Heap();
    }
    if (!platform::SetThreadValue(h)) {
        LeaveHeap(h);
        return nullptr;
    }
    return h;
}

// Out of line, so that the paths that find a block at once stay short.
void* TakeSlow(Heap* heap, std::size_t sizeClass) noexcept {
    TakeHandedBack(heap);
    Slab*& first = FirstOf(heap, sizeClass);
    while (Slab* slab = first) {
        TakeReturned(slab);
        if (void* block = TakeFrom(slab)) return block;
        Unlink(heap, slab);
        if (MarkFull(slab)) Link(heap, slab);  // GCOVR_EXCL_BR_LINE: see MarkFull
    }
    Slab* slab = Carve(heap, kClassTable.sizeOfClass[sizeClass], sizeClass);
    return slab ? TakeFrom(slab) : nullptr;
}

// A release that empties a slab, or brings a full one back (`own`: the
// caller's slab, the block already on its free list), or is another thread's.
void ReleaseSlow(Slab* slab, FreeBlock* freed, bool own) noexcept {
    if (own) {
        // The slab emptied, or is unlisted: an unlisted slab always has a
        // block out (a full one all of them, one handed back the block that
        // brought it back).
        if (slab->used == 0 && slab->listed) {  // GCOVR_EXCL_BR_LINE: see above
            Emptied(ThisHeap(), slab);
        } else if (slab->full.exchange(false, std::memory_order_acq_rel)) {
            Link(ThisHeap(), slab);
        }
        return;
    }
    // Another thread's slab. Only the thread that clears `full` may touch the
    // slab after its block is back; the owner cannot retire an unlisted slab.
    // GCOVR_EXCL_BR_START: two threads releasing into one full slab at once
    const bool handBack =
        slab->full.load(std::memory_order_seq_cst) && slab->full.exchange(false, std::memory_order_acq_rel);
    // GCOVR_EXCL_BR_STOP
    // The owner as it was when the slab was marked full.
    Heap* heap = handBack ? slab->heap.load(std::memory_order_relaxed) : nullptr;
    Push(slab->returned, freed, freed->next);
    if (!handBack) return;
    Push(heap->handedBack, slab, slab->nextHandedBack);
    // The heap's thread ended: this thread takes the slab over, unless a new
    // thread took the heap meanwhile.
    if (heap->orphan.load(std::memory_order_seq_cst)) {
        const std::int64_t now = Now();
        Hold hold;
        // GCOVR_EXCL_BR_START: a new thread taking the heap at that instant
        if (heap->orphan.load(std::memory_order_relaxed)) TakeOver(gRegion, heap, ThisHeap(), now);
        // GCOVR_EXCL_BR_STOP
    }
}

}  // namespace pools

PoolCounts CountPools() noexcept {
    using namespace pools;
    const Region& r = gRegion;
    Hold hold;
    PoolCounts counts;
    counts.chunks = r.chunks;
    counts.usedSlabs = r.used;
    counts.keptSlabs = r.kept;
    counts.purgedSlabs = r.purged;
    counts.idleHeaps = r.idleCount;
    for (const Slab* first : r.orphans.first) {
        for (const Slab* slab = first; slab; slab = slab->next) ++counts.orphanedSlabs;
    }
    return counts;
}

std::int64_t MillisecondsSetting(const char* text, std::int64_t fallback) noexcept {
    if (!text || !*text) return fallback;
    std::int64_t ms = 0;
    for (const char* digit = text; *digit; ++digit) {
        if (*digit < '0' || *digit > '9' || digit - text >= 9) return fallback;
        ms = ms * 10 + (*digit - '0');
    }
    return ms * pools::kNsPerMs;
}

PoolDelays SetPoolDelays(PoolDelays delays) noexcept {
    using namespace pools;
    Region& r = gRegion;
    Hold hold;
    ReadDelays(r);
    const PoolDelays before{gPurgeDelayNs, gRetryDelayNs};
    gPurgeDelayNs = delays.purgeNs;
    gRetryDelayNs = delays.retryNs;
    SetPurgeAt(r);
    return before;
}

}  // namespace qalloc
