// What the host-shaped program needs of its system, on Linux and on Windows:
// a steady clock, the process's resident memory, blocks straight from the
// system, and a barrier that keeps a computed value. The standard library's
// own clock is not used: the MSVC-ABI builds have libc++'s headers only, and
// its steady_clock lives in the compiled library.
#ifndef CUSTOMPROPERTIES_BENCH_HOSTPLATFORM_H
#define CUSTOMPROPERTIES_BENCH_HOSTPLATFORM_H

#if defined(_WIN32)
#  include <windows.h>
#  include <psapi.h>
#else
#  include <sys/mman.h>
#  include <time.h>
#  include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace cpbench {
namespace host {

/// A monotonic clock of nanoseconds.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
#if defined(_WIN32)
        static const long long frequency = [] {
            LARGE_INTEGER f;
            QueryPerformanceFrequency(&f);
            return f.QuadPart;
        }();
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        // Whole seconds and the rest apart, so that the product cannot overflow.
        const long long seconds = count.QuadPart / frequency, rest = count.QuadPart % frequency;
        return time_point(duration(seconds * 1000000000LL + rest * 1000000000LL / frequency));
#else
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000LL + t.tv_nsec));
#endif
    }
};

/// Resident bytes of this process (under Wine, the Linux process's).
inline long long ResidentBytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long long>(counters.WorkingSetSize);
#else
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<long long>(resident) * sysconf(_SC_PAGESIZE);
#endif
}

/// `bytes` of zeroed memory straight from the system, or null.
inline void* MapBlock(std::size_t bytes) noexcept {
#if defined(_WIN32)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

/// Returns a block of MapBlock(`bytes`).
inline void UnmapBlock(void* block, std::size_t bytes) noexcept {
#if defined(_WIN32)
    static_cast<void>(bytes);
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, bytes);
#endif
}

/// Keeps `value` as if it were read, so that the work computing it stays.
template <class T>
inline void Keep(const T& value) noexcept {
    asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace host
}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOSTPLATFORM_H
