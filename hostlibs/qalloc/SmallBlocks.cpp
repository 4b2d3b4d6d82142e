#include "SmallBlocks.h"

#include <pthread.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <new>

namespace qalloc {

std::atomic<std::uintptr_t> gRegionBase{0};
std::atomic<std::uintptr_t> gRegionSize{0};

namespace {

// The system refused the region (a limit on address space): every request
// is left to the caller's other allocator without taking the lock.
std::atomic<bool> gNoRegion{false};

constexpr std::size_t kStep = 8;
constexpr std::size_t kClasses = kSmallBlockMax / kStep;
constexpr std::size_t kSlabBytes = std::size_t{64} * 1024;
// The slab's header; a multiple of 16, so blocks of 16, 32, ... bytes stay
// 16-aligned.
constexpr std::size_t kHeaderBytes = 128;
// Address space only: a slab's pages are made usable when it is carved.
constexpr std::size_t kRegionBytes = std::size_t{1} << 36;
// Empty slabs kept ready without giving their memory back (4 MiB).
constexpr std::size_t kKeptSlabs = 64;
// How long an empty slab beyond those keeps its memory: giving pages back
// costs about as much as filling them, so a store destroyed and built again
// at once should not pay it.
constexpr std::int64_t kPurgeDelayNs = std::int64_t{1000} * 1000 * 1000;

struct FreeBlock {
    FreeBlock* next;
};

struct Heap;

struct Slab {
    // Written by the owning thread only, while the slab is in use.
    Heap* heap = nullptr;
    std::size_t size = 0;       // of its blocks
    std::size_t used = 0;       // blocks out, those on `returned` included
    FreeBlock* free = nullptr;  // blocks the owner may hand out again
    char* fresh = nullptr;      // first byte no block has used yet
    Slab* prev = nullptr;       // in the owner's list of slabs with room, for this class
    Slab* next = nullptr;
    bool listed = false;  // in that list
    // Shared with other threads.
    std::atomic<FreeBlock*> returned{nullptr};  // released by other threads
    // The owner found no room and took the slab off its list; the first
    // thread to return a block clears this and hands the slab back.
    std::atomic<bool> full{false};
    Slab* nextHandedBack = nullptr;  // in the owner's `handedBack`, or in the list of purged slabs
    std::int64_t emptySince = 0;     // while in the list of empty slabs
};
static_assert(sizeof(Slab) <= kHeaderBytes, "a slab's header fits before its blocks");

struct Heap {
    std::array<Slab*, kClasses> first{};     // slabs with room, one list per class
    std::atomic<Slab*> handedBack{nullptr};  // full slabs that have blocks back
    Heap* nextIdle = nullptr;                // in the list of heaps whose thread ended
};

// The slabs not in use, and the heaps of threads that ended.
struct Region {
    std::mutex lock;  // guards what follows
    bool reserved = false;
    char* start = nullptr;  // of the region: its first slab
    std::size_t carved = 0;
    // Empty slabs whose memory is kept, newest first (linked by prev/next),
    // and those whose memory went back.
    Slab* newest = nullptr;
    Slab* oldest = nullptr;
    std::size_t kept = 0;
    Slab* purged = nullptr;
    Heap* idle = nullptr;
    pthread_key_t threadEnd{};
    bool hasThreadEnd = false;
};

// Constant-initialised, so no thread sees it before it is made; nothing to
// destroy at exit, so blocks may be released while the process ends.
Region gRegion;

thread_local Heap* tHeap __attribute__((tls_model("initial-exec"))) = nullptr;

void LeaveHeap(void* heap) {
    Region& r = gRegion;
    std::lock_guard<std::mutex> hold(r.lock);
    auto* h = static_cast<Heap*>(heap);
    h->nextIdle = r.idle;
    r.idle = h;
    tHeap = nullptr;
}

Heap* JoinHeap() {
    Region& r = gRegion;
    std::lock_guard<std::mutex> hold(r.lock);
    // The system refuses a key, or memory for a heap, only when it has run out.
    if (!r.hasThreadEnd) {
        if (pthread_key_create(&r.threadEnd, LeaveHeap) != 0) return nullptr;  // GCOVR_EXCL_LINE: see above
        r.hasThreadEnd = true;
    }
    Heap* h = r.idle;
    if (h) {
        r.idle = h->nextIdle;
    } else {
        h = new (std::nothrow) Heap();  // GCOVR_EXCL_BR_LINE: see above
        if (!h) return nullptr;         // GCOVR_EXCL_LINE: see above
    }
    // GCOVR_EXCL_START: as above, for the thread's value of the key
    if (pthread_setspecific(r.threadEnd, h) != 0) {
        h->nextIdle = r.idle;
        r.idle = h;
        return nullptr;
    }
    // GCOVR_EXCL_STOP
    tHeap = h;
    return h;
}

inline Slab* SlabOf(void* block) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(block) & (kSlabBytes - 1);
    return reinterpret_cast<Slab*>(static_cast<char*>(block) - offset);
}

// The owner's list of slabs with room for blocks of `size` bytes (a multiple of 8).
inline Slab*& FirstOf(Heap* heap, std::size_t size) { return *(heap->first.data() + (size / kStep - 1)); }

inline char* SlabEnd(Slab* slab) { return reinterpret_cast<char*>(slab) + kSlabBytes; }

void Link(Heap* heap, Slab* slab) {
    Slab*& first = FirstOf(heap, slab->size);
    slab->prev = nullptr;
    slab->next = first;
    if (first) first->prev = slab;
    first = slab;
    slab->listed = true;
}

void Unlink(Heap* heap, Slab* slab) {
    Slab*& first = FirstOf(heap, slab->size);
    if (slab->prev) {
        slab->prev->next = slab->next;
    } else {
        first = slab->next;
    }
    if (slab->next) slab->next->prev = slab->prev;
    slab->listed = false;
}

std::int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Gives back the memory of the oldest empty slabs beyond kKeptSlabs that have
// been empty for kPurgeDelayNs. Holds r.lock.
void Purge(Region& r, std::int64_t now) {
    while (r.kept > kKeptSlabs && now - r.oldest->emptySince >= kPurgeDelayNs) {
        Slab* slab = r.oldest;
        r.oldest = slab->prev;
        r.oldest->next = nullptr;
        --r.kept;
        // The pages come back zeroed when the slab is next carved.
        madvise(slab, kSlabBytes, MADV_DONTNEED);
        slab->nextHandedBack = r.purged;
        r.purged = slab;
    }
}

// Takes a slab that no block is out of off its owner, for reuse.
void Retire(Heap* heap, Slab* slab) {
    Unlink(heap, slab);
    const std::int64_t now = Now();
    Region& r = gRegion;
    std::lock_guard<std::mutex> hold(r.lock);  // GCOVR_EXCL_BR_LINE: locking fails only for a broken mutex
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
    Purge(r, now);
}

// A slab for `size`-byte blocks, owned by `heap` and in its list.
Slab* Carve(Heap* heap, std::size_t size) {
    Region& r = gRegion;
    void* memory = nullptr;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.newest) {
            memory = r.newest;
            r.newest = r.newest->next;
            if (r.newest) {
                r.newest->prev = nullptr;
            } else {
                r.oldest = nullptr;
            }
            --r.kept;
            Purge(r, Now());
        } else if (r.purged) {
            memory = r.purged;
            r.purged = r.purged->nextHandedBack;
        } else {
            if (!r.reserved) {
                r.reserved = true;
                void* reserved = mmap(nullptr, kRegionBytes + kSlabBytes, PROT_NONE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                if (reserved == MAP_FAILED) {
                    gNoRegion.store(true, std::memory_order_relaxed);
                    return nullptr;
                }
                const auto start = reinterpret_cast<std::uintptr_t>(reserved);
                const std::uintptr_t skip = (kSlabBytes - (start & (kSlabBytes - 1))) & (kSlabBytes - 1);
                r.start = static_cast<char*>(reserved) + skip;
                gRegionBase.store(start + skip, std::memory_order_relaxed);
                gRegionSize.store(kRegionBytes, std::memory_order_relaxed);
            }
            // Refused with 64 GiB of slabs in use, or when the system's memory is all committed.
            if (r.carved + kSlabBytes > kRegionBytes) return nullptr;  // GCOVR_EXCL_LINE: see above
            memory = r.start + r.carved;
            const int madeUsable = mprotect(memory, kSlabBytes, PROT_READ | PROT_WRITE);
            if (madeUsable != 0) return nullptr;  // GCOVR_EXCL_LINE: see above
            r.carved += kSlabBytes;
        }
    }
    auto* slab = new (memory) Slab();
    slab->heap = heap;
    slab->size = size;
    slab->fresh = static_cast<char*>(memory) + kHeaderBytes;
    Link(heap, slab);
    return slab;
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

// Out of line, so that the paths that find a block at once stay short.
__attribute__((noinline)) void* TakeSlow(Heap* heap, std::size_t size) {
    TakeHandedBack(heap);
    Slab*& first = FirstOf(heap, size);
    while (Slab* slab = first) {
        TakeReturned(slab);
        if (void* block = TakeFrom(slab)) return block;
        Unlink(heap, slab);
        slab->full.store(true, std::memory_order_seq_cst);
        // A block another thread returned before it could see the mark. One
        // returned after this look but seen unmarked waits on the list until
        // the slab's next release hands the slab back.
        // GCOVR_EXCL_START: a release from another thread at that instant
        if (slab->returned.load(std::memory_order_seq_cst) &&
            slab->full.exchange(false, std::memory_order_acq_rel)) {
            Link(heap, slab);
        }
        // GCOVR_EXCL_STOP
    }
    if (gNoRegion.load(std::memory_order_relaxed)) return nullptr;
    Slab* slab = Carve(heap, size);
    return slab ? TakeFrom(slab) : nullptr;  // GCOVR_EXCL_BR_LINE: no slab only when the region is used up
}

}  // namespace

void* NewSmallBlock(std::size_t size) noexcept {
    Heap* heap = tHeap;
    if (!heap && !(heap = JoinHeap())) return nullptr;  // GCOVR_EXCL_BR_LINE: no memory for a heap
    size = (size + kStep - 1) & ~(kStep - 1);
    if (size == 0) size = kStep;
    Slab* slab = FirstOf(heap, size);
    if (slab) {
        if (void* block = TakeFrom(slab)) return block;
    }
    return TakeSlow(heap, size);
}

namespace {

// A release that empties a slab, or brings a full one back (`own`: the
// caller's slab, the block already on its free list), or is another thread's.
__attribute__((noinline)) void ReleaseSlow(Slab* slab, FreeBlock* freed, bool own) {
    if (own) {
        // An empty slab goes, unless it is its class's only one with room.
        // An unlisted slab always has a block out: a full one all of them, one
        // handed back the block that brought it back.
        if (slab->used == 0 && slab->listed && (slab->prev || slab->next)) {  // GCOVR_EXCL_BR_LINE: see above
            Retire(slab->heap, slab);
        } else if (!slab->listed && slab->full.exchange(false, std::memory_order_acq_rel)) {
            Link(slab->heap, slab);
        }
        return;
    }
    // Another thread's slab. Only the thread that clears `full` may touch the
    // slab after its block is back; the owner cannot retire an unlisted slab.
    // GCOVR_EXCL_BR_START: two threads releasing into one full slab at once
    const bool handBack =
        slab->full.load(std::memory_order_seq_cst) && slab->full.exchange(false, std::memory_order_acq_rel);
    // GCOVR_EXCL_BR_STOP
    Push(slab->returned, freed, freed->next);
    if (handBack) Push(slab->heap->handedBack, slab, slab->nextHandedBack);
}

}  // namespace

void ReleaseSmallBlock(void* block) noexcept {
    Slab* slab = SlabOf(block);
    auto* freed = static_cast<FreeBlock*>(block);
    const bool own = slab->heap == tHeap;
    if (own) {
        freed->next = slab->free;
        slab->free = freed;
        if (--slab->used != 0 && slab->listed) return;
    }
    ReleaseSlow(slab, freed, own);
}

}  // namespace qalloc
