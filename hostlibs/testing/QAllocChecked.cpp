// SPDX-License-Identifier: MIT
// The queue and allocation library's test build. Every call is checked against
// what the library's contract binds its callers to; a broken rule stops the
// process with the call and the rule. Where the contract leaves a result open,
// this build gives what a caller is least likely to expect, so that relying
// on anything beyond the contract shows up in the tests.
#include "QAllocTesting.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AddressTable.h"

#if defined(_MSC_VER)
#  include <io.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#  define QALLOC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define QALLOC_ADDRESS_SANITIZER 1
#  endif
#endif
#if defined(QALLOC_ADDRESS_SANITIZER)
#  include <sanitizer/asan_interface.h>
#endif

#if defined(__ELF__)
// Coverage builds write their counters at exit, which abort() skips. GCC's own name:
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void __gcov_dump(void) __attribute__((weak));
#endif

namespace {

// Byte patterns: a new block's content, the guard after each block, and what
// a released block is overwritten with.
constexpr unsigned char kFresh = 0xCD;
constexpr unsigned char kGuard = 0xFD;
constexpr unsigned char kReleased = 0xDD;
constexpr std::size_t kGuardSize = 16;
constexpr std::size_t kReleasesKept = 4096;

// "No alignment beyond the objects' own": blocks are aligned to what the
// objects kept in them need (pointers, integers, doubles; long double is never
// kept) and never to twice that, at an odd multiple of kAlign.
constexpr std::size_t kAlign = std::max({alignof(void*), alignof(long), alignof(long long), alignof(double)});
// What a block takes beyond its size in the C heap's block: its offset and the guard.
constexpr std::size_t kPadding = kAlign + kGuardSize;

// Left in out variables whose value the caller must not use: an address that
// is no block and no element.
unsigned char g_garbage[16];
void* const kGarbage = &g_garbage;

void Require(bool kept, const char* call, const char* rule) {
    if (!kept) QAllocContractBroken(call, rule);
}

using qalloc::AddressTable;
using qalloc::Entry;

// Only header templates of the C++ library are used here, which every build
// has (the MSVC-ABI builds lack its compiled part): a spin lock, and tables of
// addresses that allocate nothing per entry (AddressTable.h).
class Lock {
public:
    void lock() {
        while (held_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { held_.clear(std::memory_order_release); }

private:
    std::atomic_flag held_ = ATOMIC_FLAG_INIT;
};

// Everything the checks know, under one lock: this build is for tests only,
// and the shipped library has none of it.
struct State {
    Lock lock;
    // Blocks given and not yet released: size, offset in the heap's block, and
    // keeper (the library that keeps it, QAllocKeptBy; null: the property store).
    AddressTable blocks;
    // The latest releases, for telling a second release from a foreign block:
    // an address leaves when it is given again or kReleasesKept later ones come.
    AddressTable released;
    const void* releaseOrder[kReleasesKept] = {};
    std::size_t nextRelease = 0;
    AddressTable heads;   // initialised and not yet freed
    AddressTable queued;  // elements in a queue, with their queue
    unsigned long requests = 0;
    long failIn = -1;
    long refuseEnqueueIn = -1;
    bool enqueueAtFront = false;
};

// Made at the first call and never destroyed: elements may outlive static
// destruction, and the MSVC-ABI builds run no static initialisers.
std::atomic<State*> g_state{nullptr};

State& Checks() {
    State* state = g_state.load(std::memory_order_acquire);
    if (state) return *state;
    auto* fresh = new State;
    // GCOVR_EXCL_BR_START: lost only to another thread's first call at the same moment
    if (g_state.compare_exchange_strong(state, fresh, std::memory_order_acq_rel)) return *fresh;
    // GCOVR_EXCL_BR_STOP
    delete fresh;   // GCOVR_EXCL_LINE: see above
    return *state;  // GCOVR_EXCL_LINE: see above
}

// Holds the lock for a scope.
class Hold {
public:
    explicit Hold(State& s) : lock_(s.lock) { lock_.lock(); }
    ~Hold() { lock_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Lock& lock_;
};

// Counts one call down; true for the call the countdown was set for.
bool CountDown(long& pending) {
    if (pending < 0) return false;
    return pending-- == 0;
}

// Under AddressSanitizer the bytes between the heap's block and ours stay
// unaddressable, as those before the heap's block are.
void HideOffset(const unsigned char* heap, std::size_t offset) {
#if defined(QALLOC_ADDRESS_SANITIZER)
    __asan_poison_memory_region(heap, offset);
#else
    static_cast<void>(heap);
    static_cast<void>(offset);
#endif
}

// Whether the guard after a block is as falloc_ wrote it.
QALLOC_UNTRACED bool GuardKept(const unsigned char* guard) {
    unsigned char changed = 0;
    for (std::size_t i = 0; i < kGuardSize; ++i) changed |= guard[i] ^ kGuard;
    return changed == 0;
}

void RequireHead(const State& s, const QUEUE* queue, const char* call) {
    // "InitQueue: once on a new head, before any other call on it"; FreeQueue is the last.
    Require(queue != nullptr, call, "a head is given");
    Require(s.heads.Find(queue) != nullptr, call,
            "the head was never given to InitQueue, or FreeQueue has released it");
}

}  // namespace

Q_ELEM::Q_ELEM() = default;

Q_ELEM::~Q_ELEM() {
    State& s = Checks();
    const Hold hold(s);
    // "The component takes a set out of its queue before destroying it."
    Require(!s.queued.Find(this), "~Q_ELEM", "an element is destroyed while it is in a queue");
}

void InitQueue(QUEUE* queue) {
    State& s = Checks();
    const Hold hold(s);
    Require(queue != nullptr, "InitQueue", "a head is given");
    // "Once on a new head, before any other call on it."
    Require(s.heads.Insert(Entry{queue, nullptr, 0, 0}), "InitQueue", "called once on a head");
    // "Constructing a head sets both to 0."
    Require(!queue->qFirst, "InitQueue", "the head is a new one, both fields 0");
    Require(!queue->qLast, "InitQueue", "the head is a new one, both fields 0");
}

bool Enqueue(QUEUE* queue, Q_ELEM* element, int flag) {
    State& s = Checks();
    const Hold hold(s);
    RequireHead(s, queue, "Enqueue");
    Require(flag == 1, "Enqueue", "the flag is 1");
    Require(element != nullptr, "Enqueue", "an element is given");
    Require(!s.queued.Find(element), "Enqueue", "the element is in no queue");
    if (CountDown(s.refuseEnqueueIn)) return false;
    // "Its position does not matter": every other element goes in at the front.
    s.enqueueAtFront = !s.enqueueAtFront;
    if (!queue->qFirst) {
        queue->qFirst = queue->qLast = element;
    } else if (s.enqueueAtFront) {
        element->qNext = queue->qFirst;
        queue->qFirst = element;
    } else {
        queue->qLast->qNext = element;
        queue->qLast = element;
    }
    s.queued.Insert(Entry{element, queue, 0, 0});
    return true;
}

bool Dequeue(QUEUE* queue, Q_ELEM** element, int flag) {
    State& s = Checks();
    const Hold hold(s);
    RequireHead(s, queue, "Dequeue");
    Require(flag == 0, "Dequeue", "the flag is 0");
    Require(element != nullptr, "Dequeue", "an out variable is given");
    Q_ELEM* taken = queue->qFirst;
    if (!taken) {
        // "False when the queue is empty"; the out variable is nobody's business then.
        *element = static_cast<Q_ELEM*>(kGarbage);
        return false;
    }
    queue->qFirst = taken->qNext;
    if (!queue->qFirst) queue->qLast = nullptr;
    taken->qNext = nullptr;
    s.queued.Erase(taken);
    *element = taken;
    return true;
}

Q_ELEM* GetQueueElement(const QUEUE* queue, long index) {
    State& s = Checks();
    const Hold hold(s);
    RequireHead(s, queue, "GetQueueElement");
    Require(index == 0, "GetQueueElement", "the index is 0");
    return queue->qFirst;
}

Q_ELEM* QueueNext(const Q_ELEM* element) {
    State& s = Checks();
    const Hold hold(s);
    // "The element after the given one": one the walk met in a queue.
    Require(element != nullptr, "QueueNext", "an element is given");
    Require(s.queued.Find(element) != nullptr, "QueueNext", "the element is in a queue");
    return element->qNext;
}

void FreeQueue(QUEUE* queue) {
    State& s = Checks();
    const Hold hold(s);
    RequireHead(s, queue, "FreeQueue");
    // "Once, on the emptied queue": the queue never destroys an element.
    Require(!queue->qFirst, "FreeQueue", "the queue has been emptied");
    s.heads.Erase(queue);
}

bool falloc_(unsigned int size, void** block, bool flag1, bool flag2) {
    Require(block != nullptr, "falloc_", "a variable receives the block");
    Require(flag1, "falloc_", "both flags are true");
    Require(flag2, "falloc_", "both flags are true");
    State& s = Checks();
    bool refuse = false;
    {
        const Hold hold(s);
        ++s.requests;
        refuse = CountDown(s.failIn);
    }
    const std::size_t total = std::size_t{size} + kPadding;
    // GCOVR_EXCL_START: wraps only where size_t has 32 bits, and the coverage build has 64
    if (total < kPadding) refuse = true;
    // GCOVR_EXCL_STOP
    auto* heap = refuse ? nullptr : static_cast<unsigned char*>(std::malloc(total));
    unsigned char* bytes = nullptr;
    if (heap) {
        // The C heap's blocks are aligned to kAlign at least: step to an odd multiple of it.
        const std::size_t offset = (reinterpret_cast<std::uintptr_t>(heap) & kAlign) ^ kAlign;
        bytes = heap + offset;
        HideOffset(heap, offset);
        // "No caller relies on" a new block's content.
        std::memset(bytes, kFresh, size);
        std::memset(bytes + size, kGuard, kGuardSize);
        const Hold hold(s);
        s.blocks.Insert(Entry{bytes, nullptr, size, offset});
        s.released.Erase(bytes);
    }
    // A failed request leaves null in the variable.
    *block = bytes;
    // "The bool result is never read": it says the opposite of what happened.
    return !bytes;
}

void ffree(void** block) {
    Require(block != nullptr, "ffree", "a variable names the block");
    void* const address = *block;
    // "Releases the block that the variable names, always one from falloc_."
    Require(address != nullptr, "ffree", "the block is one from falloc_, not null");
    State& s = Checks();
    Entry given{};
    {
        const Hold hold(s);
        const Entry* found = s.blocks.Find(address);
        Require(!s.released.Find(address), "ffree", "the block has not been released already");
        Require(found != nullptr, "ffree", "the block came from falloc_");
        given = *found;
        // "A value is released only through its virtual destructor, never with ffree."
        Require(!given.other, "ffree", "the block is not one that another library keeps");
        s.blocks.Erase(address);
        if (const void* oldest = s.releaseOrder[s.nextRelease]) s.released.Erase(oldest);
        s.releaseOrder[s.nextRelease] = address;
        s.nextRelease = (s.nextRelease + 1) % kReleasesKept;
        s.released.Insert(Entry{address, nullptr, 0, 0});
    }
    auto* bytes = static_cast<unsigned char*>(address);
    Require(GuardKept(bytes + given.size), "ffree", "nothing was written past the end of the block");
    std::memset(bytes, kReleased, given.size);
    std::free(bytes - given.offset);
    // "The component passes a local copy and never reads it again."
    *block = kGarbage;
}

long QAllocLiveBlocks() {
    State& s = Checks();
    const Hold hold(s);
    return static_cast<long>(s.blocks.Size());
}

unsigned long QAllocRequests() {
    State& s = Checks();
    const Hold hold(s);
    return s.requests;
}

void QAllocFailRequest(long n) {
    State& s = Checks();
    const Hold hold(s);
    s.failIn = n < 0 ? -1 : n;
}

void QAllocRefuseEnqueue(long n) {
    State& s = Checks();
    const Hold hold(s);
    s.refuseEnqueueIn = n < 0 ? -1 : n;
}

void QAllocKeptBy(const void* block, const char* library) {
    State& s = Checks();
    const Hold hold(s);
    Entry* found = s.blocks.Find(block);
    Require(found != nullptr, "QAllocKeptBy", "the block came from falloc_");
    found->other = library;
}

void QAllocContractBroken(const char* call, const char* rule) {
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-pro-bounds-array-to-pointer-decay): one
    // message
    char message[512];
    const int n =
        std::snprintf(message, sizeof message, "host library contract broken: %s: %s\n", call, rule);
    const auto length = static_cast<unsigned int>(n > 0 ? n : 0);
#if defined(_MSC_VER)
    _write(2, message, length);  // the MSVC-ABI builds import little of the C runtime
#else
    static_cast<void>(std::fwrite(message, 1, length, stderr));
    static_cast<void>(std::fflush(stderr));
#endif
    // NOLINTEND(cppcoreguidelines-pro-type-vararg,cppcoreguidelines-pro-bounds-array-to-pointer-decay)
#if defined(__ELF__)
    if (__gcov_dump) __gcov_dump();  // GCOVR_EXCL_BR_LINE: set in coverage builds only
#endif
    std::abort();  // GCOVR_EXCL_LINE: runs after the counters were written
}
