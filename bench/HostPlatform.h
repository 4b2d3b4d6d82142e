// SPDX-License-Identifier: MIT
// What the host-shaped program needs of its system, on Linux and on Windows:
// a steady clock, the process's resident memory, blocks straight from the
// system, and a barrier that keeps a computed value. The standard library's
// own clock is not used: the MSVC-ABI builds have libc++'s headers only, and
// its steady_clock lives in the compiled library. Those builds have no
// Windows SDK either, so the few system functions are declared here, for
// every Windows build alike.
#ifndef CUSTOMPROPERTIES_BENCH_HOSTPLATFORM_H
#define CUSTOMPROPERTIES_BENCH_HOSTPLATFORM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <string>

#if defined(_WIN32)
#  include <io.h>
extern "C" {
/// PROCESS_MEMORY_COUNTERS, as K32GetProcessMemoryInfo fills it.
struct CpProcessMemoryCounters {
    unsigned long cb, pageFaultCount;
    std::size_t peakWorkingSetSize, workingSetSize, quotaPeakPagedPoolUsage, quotaPagedPoolUsage,
        quotaPeakNonPagedPoolUsage, quotaNonPagedPoolUsage, pagefileUsage, peakPagefileUsage;
};
__declspec(dllimport) int __stdcall QueryPerformanceCounter(long long* count);
__declspec(dllimport) int __stdcall QueryPerformanceFrequency(long long* frequency);
__declspec(dllimport) void* __stdcall GetCurrentProcess();
__declspec(dllimport) int __stdcall K32GetProcessMemoryInfo(void* process, CpProcessMemoryCounters* counters,
                                                            unsigned long size);
__declspec(dllimport) void* __stdcall VirtualAlloc(void* address, std::size_t size, unsigned long type,
                                                   unsigned long protect);
__declspec(dllimport) int __stdcall VirtualFree(void* address, std::size_t size, unsigned long type);
}
#else
#  include <sys/mman.h>
#  include <time.h>
#  include <unistd.h>
#endif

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
            long long f = 1;
            QueryPerformanceFrequency(&f);
            return f;
        }();
        long long count = 0;
        QueryPerformanceCounter(&count);
        // Whole seconds and the rest apart, so that the product cannot overflow.
        const long long seconds = count / frequency, rest = count % frequency;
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
    CpProcessMemoryCounters counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long long>(counters.workingSetSize);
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
    constexpr unsigned long kCommit = 0x1000, kReserve = 0x2000, kReadWrite = 0x04;
    return VirtualAlloc(nullptr, bytes, kReserve | kCommit, kReadWrite);
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
#endif
}

/// Returns a block of MapBlock(`bytes`).
inline void UnmapBlock(void* block, std::size_t bytes) noexcept {
#if defined(_WIN32)
    static_cast<void>(bytes);
    constexpr unsigned long kRelease = 0x8000;
    VirtualFree(block, 0, kRelease);
#else
    munmap(block, bytes);
#endif
}

/// Writes `message` and a line end to the standard error. (The MSVC-ABI
/// builds' C runtime has no stderr stream the headers can name.)
inline void ReportError(std::string message) {
    message += '\n';
#if defined(_WIN32)
    static_cast<void>(_write(2, message.data(), static_cast<unsigned int>(message.size())));
#else
    static_cast<void>(write(2, message.data(), message.size()));
#endif
}

/// Whether `s` begins with `prefix`.
inline bool HasPrefix(const std::string& s, const std::string& prefix) noexcept {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

/// Whether `s` ends with `suffix`.
inline bool HasSuffix(const std::string& s, const std::string& suffix) noexcept {
    return s.size() >= suffix.size() &&
           std::memcmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

/// Keeps `value` as if it were read, so that the work computing it stays.
template <class T>
inline void Keep(const T& value) noexcept {
    asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace host
}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_HOSTPLATFORM_H
