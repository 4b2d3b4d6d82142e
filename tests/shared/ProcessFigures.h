// SPDX-License-Identifier: MIT
// What the malloc tests read about their own process, and how they run a
// mode of themselves in a fresh one. Linux, and Windows (mingw-w64) for
// what it has; uses no allocation library.
#ifndef CUSTOMPROPERTIES_TESTS_SHARED_PROCESS_FIGURES_H
#define CUSTOMPROPERTIES_TESTS_SHARED_PROCESS_FIGURES_H

#include <QAlloc.h>

#if defined(_WIN32)
#  include <windows.h>
// After windows.h, which it needs.
#  include <psapi.h>
#else
#  include <pthread.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace malloc_tests {

constexpr double kMiB = 1024.0 * 1024.0;

inline double MiB(std::size_t bytes) { return static_cast<double>(bytes) / kMiB; }

/// Seconds on the monotonic clock.
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

#if defined(_WIN32)
/// The process's working set in bytes.
inline std::size_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize
                                                                                    : 0;
}

/// The largest working set the process has had, in bytes.
inline std::size_t PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
               ? counters.PeakWorkingSetSize
               : 0;
}

/// The address space the process has reserved, in bytes.
inline std::size_t AddressSpaceBytes() {
    std::size_t reserved = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State != MEM_FREE) reserved += region.RegionSize;
    }
    return reserved;
}
#else

/// The value of `field` ("VmRSS", "VmSize") of /proc/self/status in bytes;
/// 0 when it cannot be read.
inline std::size_t StatusBytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    std::size_t kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::strtoull(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib * 1024;
}

inline std::size_t ResidentBytes() { return StatusBytes("VmRSS"); }
inline std::size_t PeakResidentBytes() { return StatusBytes("VmHWM"); }
inline std::size_t AddressSpaceBytes() { return StatusBytes("VmSize"); }
#endif

// What a host that goes on after freeing much does: a pause, then a few
// requests. The allocation library keeps empty memory for a while
// (QALLOC_PURGE_DELAY_MS, 1 s without), so that a store built again at once
// reuses it, and gives it back within the first 32 requests after that;
// malloc gives back what it gives back at once. The pause is that delay and
// a tenth of a second.
inline void PauseThenAsk() {
    const char* delay = std::getenv("QALLOC_PURGE_DELAY_MS");
    const long ms = delay && *delay ? std::strtol(delay, nullptr, 10) : 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds((ms < 0 ? 0 : ms) + 100));
    for (int i = 0; i < 40; ++i) {
        void* block = nullptr;
        falloc_(16, &block, true, true);
        ffree(&block);
    }
}

#if defined(_WIN32)
/// Runs this program again with `arguments` and returns its standard output
/// in `*output`; the result is the child's exit code, or -1 when it could not
/// run.
inline int RunSelf(const std::vector<std::string>& arguments, std::string* output) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length == sizeof self) return -1;
    std::string command = std::string("\"") + self + "\"";
    for (const std::string& argument : arguments) command += " " + argument;
    std::fflush(nullptr);
    std::FILE* child = _popen(command.c_str(), "r");
    if (!child) return -1;
    output->clear();
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, child)) != 0;) output->append(chunk, got);
    return _pclose(child);
}
#else
/// Lines of /proc/self/maps: the process's mappings.
inline long MappingCount() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return -1;
    long lines = 0;
    for (int c = std::fgetc(maps); c != EOF; c = std::fgetc(maps)) lines += c == '\n';
    std::fclose(maps);
    return lines;
}

/// How many more thread keys the process can create: creates keys until
/// refused, then deletes them all.
inline int FreeThreadKeys() {
    std::vector<pthread_key_t> keys;
    keys.reserve(2048);
    pthread_key_t key;
    while (keys.size() < 100000 && pthread_key_create(&key, nullptr) == 0) keys.push_back(key);
    for (pthread_key_t made : keys) pthread_key_delete(made);
    return static_cast<int>(keys.size());
}

/// Runs this program again (/proc/self/exe) with `arguments` and returns its
/// standard output in `*output`; the result is the child's exit code, or -1
/// when it could not run or ended by a signal.
inline int RunSelf(const std::vector<std::string>& arguments, std::string* output) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(&self[0]);
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    output->clear();
    char chunk[512];
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0) output->append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/// Runs `work` in a fresh child of this process (fork) and returns what it
/// returned: seconds it took, or -1 when it failed; -1 also when the child
/// could not run.
template <class Work>
double SecondsInChild(Work work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const double took = work();
        _exit(write(pipeEnds[1], &took, sizeof took) == sizeof took ? 0 : 1);
    }
    close(pipeEnds[1]);
    double took = -1;
    if (child < 0 || read(pipeEnds[0], &took, sizeof took) != sizeof took) took = -1;
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return took;
}
#endif

/// The middle one of `values` (not empty).
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The number after "`name`=" in `text`, or -1 when there is none.
inline double FigureIn(const std::string& text, const char* name) {
    const std::string tag = std::string(name) + "=";
    const std::size_t at = text.find(tag);
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + tag.size(), nullptr);
}

/// The command-line argument `index` as a positive count, or `fallback`.
inline long CountArgument(int argc, char** argv, int index, long fallback) {
    if (argc <= index) return fallback;
    const long value = std::strtol(argv[index], nullptr, 10);
    return value > 0 ? value : fallback;
}

}  // namespace malloc_tests

#endif  // CUSTOMPROPERTIES_TESTS_SHARED_PROCESS_FIGURES_H
