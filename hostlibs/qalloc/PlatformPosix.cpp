// SPDX-License-Identifier: MIT
// The pools' system calls on Linux and other POSIX systems: mmap, a pthread
// mutex and thread key, the coarse monotonic clock, fork handlers.
#include "Platform.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <ctime>

namespace qalloc {
namespace platform {

__thread void* tValue __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

pthread_key_t gThreadEnd{};
// The first SetUp's arguments, the same in every call.
std::atomic<void (*)(void*)> gThreadEnds{nullptr};
std::atomic<Lock*> gForkLock{nullptr};
pthread_once_t gSetUp = PTHREAD_ONCE_INIT;
bool gReady = false;

void BeforeFork() { gForkLock.load(std::memory_order_relaxed)->Acquire(); }

void AfterForkInParent() { gForkLock.load(std::memory_order_relaxed)->Free(); }

// GCOVR_EXCL_START: runs in children, which the tests end with _exit, before coverage is written
void AfterForkInChild() { gForkLock.load(std::memory_order_relaxed)->Reset(); }
// GCOVR_EXCL_STOP

void SetUpOnce() {
    void (*const threadEnds)(void*) = gThreadEnds.load(std::memory_order_relaxed);
    // GCOVR_EXCL_BR_START: the system refuses a key, or room for the handlers, only when it has run out
    gReady = pthread_key_create(&gThreadEnd, threadEnds) == 0 &&
             pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
    // GCOVR_EXCL_BR_STOP
}

}  // namespace

void* Reserve(std::size_t bytes, std::size_t headBytes) noexcept {
    (void)headBytes;  // anonymous mappings are ready to use, zeroed, as they are touched
    void* mapped =
        mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t skip = (bytes - (start & (bytes - 1))) & (bytes - 1);
    char* const first = static_cast<char*>(mapped) + skip;
    if (skip != 0) munmap(mapped, skip);
    // Never empty: at most `bytes` less a page lies before the aligned start.
    munmap(first + bytes, bytes - skip);
    return first;
}

bool Commit(void*, std::size_t) noexcept { return true; }

void Decommit(void* at, std::size_t bytes) noexcept {
    // The pages read as zero when next touched.
    madvise(at, bytes, MADV_DONTNEED);
}

void Release(void* at, std::size_t bytes) noexcept { munmap(at, bytes); }

std::int64_t Now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void Lock::Acquire() noexcept { pthread_mutex_lock(&lock_); }

bool Lock::TryAcquire() noexcept { return pthread_mutex_trylock(&lock_) == 0; }

void Lock::Free() noexcept { pthread_mutex_unlock(&lock_); }

void Lock::Reset() noexcept { pthread_mutex_init(&lock_, nullptr); }  // GCOVR_EXCL_LINE: see AfterForkInChild

bool SetUp(void (*threadEnds)(void*), Lock* forkLock) noexcept {
    gThreadEnds.store(threadEnds, std::memory_order_relaxed);
    gForkLock.store(forkLock, std::memory_order_relaxed);
    // Not the compiler's guard of a static: a fork while another thread is
    // inside it would leave the child's first request waiting for ever;
    // glibc's pthread_once starts again in the child.
    pthread_once(&gSetUp, SetUpOnce);
    return gReady;
}

bool SetThreadValue(void* value) noexcept {
    if (pthread_setspecific(gThreadEnd, value) != 0) return false;
    tValue = value;
    return true;
}

void ClearThreadValue() noexcept { tValue = nullptr; }

}  // namespace platform
}  // namespace qalloc
