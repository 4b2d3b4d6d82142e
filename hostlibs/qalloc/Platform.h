// SPDX-License-Identifier: MIT
// What the pools of small blocks ask of the system: address space, a lock,
// a clock, one value per thread and a notice when a thread ends. One
// definition per system family: PlatformPosix.cpp, PlatformWindows.cpp.
#ifndef CUSTOMPROPERTIES_QALLOC_PLATFORM_H
#define CUSTOMPROPERTIES_QALLOC_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
#  include <pthread.h>
#endif

namespace qalloc {
namespace platform {

/// Reserves `bytes` of address space (a power of two of at least 64 KiB)
/// at an address that is a multiple of `bytes`, its first `headBytes` ready
/// to read and write (zeroed); null when the system refuses. The rest is
/// made ready with Commit. Release it with Release.
void* Reserve(std::size_t bytes, std::size_t headBytes) noexcept;

/// Makes `bytes` at `at`, inside a reservation, ready to read and write;
/// their content is unspecified. False when the system refuses (only where
/// memory is committed apart from address space: Windows, at its commit
/// limit).
bool Commit(void* at, std::size_t bytes) noexcept;

/// Gives the memory of `bytes` at `at` back to the system. The range stays
/// reserved; it is read or written again only after Commit.
void Decommit(void* at, std::size_t bytes) noexcept;

/// Gives back a whole reservation of `bytes` from Reserve.
void Release(void* at, std::size_t bytes) noexcept;

/// A monotonic clock in nanoseconds, coarse (a few milliseconds) and cheap.
std::int64_t Now() noexcept;

/// A lock with no dynamic initialisation: a global one is ready before any
/// constructor runs, and needs no destructor.
class Lock {
public:
    constexpr Lock() noexcept = default;
    ~Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Acquire() noexcept;
    /// Whether the lock was free, and is now held.
    bool TryAcquire() noexcept;
    void Free() noexcept;
#if !defined(_WIN32)
    /// Makes the lock free again: only in a fork's child, whose one thread
    /// is the one that held it.
    void Reset() noexcept;
#endif

private:
#if defined(_WIN32)
    void* lock_ = nullptr;  // an SRWLOCK (one pointer), free
#else
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

/// Once per process, before the first SetThreadValue; thread-safe, and
/// later calls return the first one's result. Makes the per-thread value
/// and the notice that calls `threadEnds` with a thread's value when a
/// thread that set one ends; keeps the library loaded from then on, so that
/// threads may outlive a host's unloading of it (on Linux the link does:
/// `-z nodelete`); where processes fork, makes a fork hold `forkLock` and
/// the child start with it free. False when the system refused one of them:
/// then no value may be set.
bool SetUp(void (*threadEnds)(void*), Lock* forkLock) noexcept;

#if defined(_WIN32)
// The calling thread's value lives in a slot of its thread environment
// block: mingw-w64's thread_local is emulated through a call and a lookup,
// and the MSVC-ABI builds carry no runtime that lays out native TLS.
constexpr unsigned long kNoSlot = 64;     // the block holds slots 0 to 63
extern std::atomic<unsigned long> gSlot;  // kNoSlot until SetUp

// The calling thread's slots (TlsSlots of its thread environment block).
inline void** ThreadSlots() noexcept {
    char* block = nullptr;
#  if defined(_WIN64)
    __asm__("movq %%gs:0x30, %0" : "=r"(block));
    return reinterpret_cast<void**>(block + 0x1480);
#  else
    __asm__("movl %%fs:0x18, %0" : "=r"(block));
    return reinterpret_cast<void**>(block + 0xE10);
#  endif
}

/// The value the calling thread set; null before it set one.
inline void* ThreadValue() noexcept {
    const unsigned long slot = gSlot.load(std::memory_order_relaxed);
    return slot == kNoSlot ? nullptr : ThreadSlots()[slot];
}
#else
extern __thread void* tValue __attribute__((tls_model("initial-exec")));

/// The value the calling thread set; null before it set one.
inline void* ThreadValue() noexcept { return tValue; }
#endif

/// Sets the calling thread's value (not null) and asks for the thread-end
/// notice; false, with nothing set, when the system refuses the notice.
bool SetThreadValue(void* value) noexcept;

/// Clears the calling thread's value, not its notice: in the notice itself,
/// or after SetThreadValue failed.
void ClearThreadValue() noexcept;

}  // namespace platform
}  // namespace qalloc

#endif  // CUSTOMPROPERTIES_QALLOC_PLATFORM_H
