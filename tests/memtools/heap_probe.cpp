// SPDX-License-Identifier: MIT
// Tells which heap the allocation library serves its blocks from, and fails
// unless it is the one named on the command line:
//     heap_probe pools|c-heap
// where `pools` is the library's own pools for blocks of up to 1 KiB and the
// C library's heap for larger ones. A block
// is the pools' when it lies in an anonymous mapping that holds the whole
// 4 MiB-aligned chunk around it (the pools map chunks so) and is the next
// block of its size once released.
// It is the C library's when the
// sanitizer's allocator owns it (under a sanitizer), the C library mapped it
// for itself (it may lie next to the pools' chunks), or malloc_usable_size
// knows it (the C library's or valgrind's own). Uses the allocation library
// alone, so that it also runs under MemorySanitizer.
//
// Built with CP_PROBE_ENTRY_POINT=<name>, it exports a function of that name,
// as a sanitizer's runtime exports its entry point, without the runtime.
#include <QAlloc.h>

#include <dlfcn.h>
#include <malloc.h>
#include <valgrind/valgrind.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(CP_PROBE_ENTRY_POINT)
extern "C" __attribute__((visibility("default"), used)) void CP_PROBE_ENTRY_POINT() {}
#endif

// MemorySanitizer takes the results of code it has not instrumented (the
// library's, its own runtime's) for uninitialised; here they are.
#if defined(__has_feature)
#  if __has_feature(memory_sanitizer)
#    define CP_PROBE_UNCHECKED __attribute__((no_sanitize("memory")))
#  endif
#endif
#if !defined(CP_PROBE_UNCHECKED)
#  define CP_PROBE_UNCHECKED
#endif

namespace {

// The function of that name anywhere in the process, or null.
template <class Function>
Function* Lookup(const char* name) {
    void* found = dlsym(RTLD_DEFAULT, name);
    Function* function = nullptr;
    static_assert(sizeof function == sizeof found, "function and object pointers differ in size");
    std::memcpy(&function, &found, sizeof function);
    return function;
}

// Whether `block` lies in an anonymous mapping (with those around it without
// a gap) that holds the whole 4 MiB-aligned chunk around it: the pools map
// their chunks so.
bool InPoolsChunk(const void* block) {
    constexpr std::uintptr_t kChunk = std::uintptr_t{4} << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t chunkStart = address & ~(kChunk - 1);
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    char line[512];
    std::uintptr_t runStart = 0;
    std::uintptr_t runEnd = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2)
            continue;
        const bool anonymous = line[pathAt] == '\n' || line[pathAt] == '\0';
        if (!anonymous) {
            runStart = runEnd = 0;
            continue;
        }
        if (start != runEnd) runStart = start;
        runEnd = end;
        found = runStart <= chunkStart && chunkStart + kChunk <= runEnd;
    }
    std::fclose(maps);
    return found;
}

// "pools", "c-heap" or "unknown" for a new block of `size` bytes, or "none"
// when the library has none; "pools, kept" when the pool does not hand the
// block out again after its release.
CP_PROBE_UNCHECKED const char* HeapOfNewBlock(unsigned int size) {
    static int (*const bySanitizer)(const volatile void*) =
        Lookup<int(const volatile void*)>("__sanitizer_get_ownership");
    void* block = nullptr;
    const std::size_t mappedBefore = mallinfo2().hblks;
    if (!falloc_(size, &block, true, true)) return "none";
    const bool mappedByCHeap = mallinfo2().hblks > mappedBefore;
    std::memset(block, 0x5a, size);
    const char* heap = "unknown";
    const void* const address = block;
    // A sanitizer's allocator and valgrind's keep blocks in large mappings
    // too, so they are asked before the pools' chunks are looked for.
    if (bySanitizer) {
        if (bySanitizer(block)) heap = "c-heap";
    } else if (RUNNING_ON_VALGRIND) {
        if (malloc_usable_size(block) >= size) heap = "c-heap";
    } else if (mappedByCHeap) {
        heap = "c-heap";
    } else if (InPoolsChunk(block)) {
        heap = "pools";
    } else if (malloc_usable_size(block) >= size) {
        heap = "c-heap";
    }
    ffree(&block);
    if (std::strcmp(heap, "pools") == 0) {
        // A released block is the next one of its size the pool hands out.
        void* again = nullptr;
        if (!falloc_(size, &again, true, true)) return "none";
        if (again != address) heap = "pools, kept";
        ffree(&again);
    }
    return heap;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s pools|c-heap\n", argv[0]);
        return 2;
    }
    // Small (the largest the pools serve, and one byte more), medium, and
    // large enough for the C library to map on its own.
    static const unsigned int sizes[] = {1, 24, 128, 129, 1000, 1024, 1025, 70000, 4u << 20};
    int wrong = 0;
    for (unsigned int size : sizes) {
        const char* heap = HeapOfNewBlock(size);
        const bool pools = std::strcmp(argv[1], "pools") == 0;
        const char* expected = pools ? (size <= 1024 ? "pools" : "c-heap") : argv[1];
        std::printf("%u bytes: %s\n", size, heap);
        wrong += std::strcmp(heap, expected) != 0;
    }
    if (wrong) {
        std::printf("FAILED: %d of the blocks not from %s\n", wrong, argv[1]);
        return 1;
    }
    std::printf("blocks from %s\n", argv[1]);
    return 0;
}
