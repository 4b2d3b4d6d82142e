// Tells which heap the allocation library serves its blocks from, and fails
// unless it is the one named on the command line:
//     heap_probe mimalloc|c-heap
// A block is mimalloc's when mimalloc, loaded with the library, owns it; it
// is the C library's when the sanitizer's allocator owns it (under a
// sanitizer) or malloc_usable_size knows it (the C library's or valgrind's
// own). Uses the allocation library alone, so that it also runs under
// MemorySanitizer.
//
// Built with CP_PROBE_ENTRY_POINT=<name>, it exports a function of that name,
// as a sanitizer's runtime exports its entry point, without the runtime.
#include <QAlloc.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

#if defined(CP_PROBE_ENTRY_POINT)
extern "C" __attribute__((visibility("default"), used)) void CP_PROBE_ENTRY_POINT() {}
#endif

// MemorySanitizer takes the results of code it has not instrumented (the
// library's, mimalloc's, its own runtime's) for uninitialised; here they are.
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

// "mimalloc", "c-heap" or "unknown" for a new block of `size` bytes, or
// "none" when the library has none.
CP_PROBE_UNCHECKED const char* HeapOfNewBlock(unsigned int size) {
    static bool (*const inMimalloc)(const void*) = Lookup<bool(const void*)>("mi_is_in_heap_region");
    static int (*const bySanitizer)(const volatile void*) =
        Lookup<int(const volatile void*)>("__sanitizer_get_ownership");
    void* block = nullptr;
    if (!falloc_(size, &block, true, true)) return "none";
    std::memset(block, 0x5a, size);
    const char* heap = "unknown";
    if (inMimalloc && inMimalloc(block)) {
        heap = "mimalloc";
    } else if (bySanitizer) {
        if (bySanitizer(block)) heap = "c-heap";
    } else if (malloc_usable_size(block) >= size) {
        heap = "c-heap";
    }
    ffree(&block);
    return heap;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s mimalloc|c-heap\n", argv[0]);
        return 2;
    }
    // Small, medium, and larger than mimalloc's large objects.
    static const unsigned int sizes[] = {1, 24, 1000, 70000, 4u << 20};
    int wrong = 0;
    for (unsigned int size : sizes) {
        const char* heap = HeapOfNewBlock(size);
        std::printf("%u bytes: %s\n", size, heap);
        wrong += std::strcmp(heap, argv[1]) != 0;
    }
    if (wrong) {
        std::printf("FAILED: %d of the blocks not from %s\n", wrong, argv[1]);
        return 1;
    }
    std::printf("blocks from %s\n", argv[1]);
    return 0;
}
