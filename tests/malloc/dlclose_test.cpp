// SPDX-License-Identifier: MIT
// A host that loads the component as a plug-in and unloads it:
//     malloc_dlclose <path of libCustomProperties.so> [cycles]    (200 by default)
// 1. dlopen, use from a worker thread, dlclose while that thread lives, then
//    let the thread end: the process must live on.
// 2. `cycles` times: dlopen, use from 4 threads, join them, dlclose. From the
//    end of the first cycle to the end of the last, the process's mappings,
//    address space and resident memory stay flat (within a small tolerance),
//    and the number of thread keys it can still create stays the same.
// Each part runs in a child of this process, which never loads the library
// itself, so that a crash is reported as one. The program does not link the
// component or the allocation library: it reaches them through dlsym only.
#include <CustomPropertyContainer.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ProcessFigures.h"

namespace {

constexpr long kMappingTolerance = 8;  // lines of /proc/self/maps
// The C library's malloc reserves 64 MiB for each arena its threads take,
// and now and then a cycle's threads take one more.
constexpr std::size_t kAddressSpaceTolerance = std::size_t{1} << 30;  // bytes
constexpr std::size_t kResidentTolerance = 8u << 20;                  // bytes

// The calls a host makes, found in the loaded library.
struct Library {
    void* handle = nullptr;
    CustomPropertyContainer* (*create)() = nullptr;
    void (*release)(void**) = nullptr;
};

template <class Function>
Function* Find(void* handle, const char* name) {
    void* found = dlsym(handle, name);
    Function* function = nullptr;
    static_assert(sizeof function == sizeof found, "function and object pointers differ in size");
    std::memcpy(&function, &found, sizeof function);
    return function;
}

bool Open(const char* path, Library& library) {
    library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        std::printf("FAILED: dlopen: %s\n", dlerror());
        return false;
    }
    library.create =
        Find<CustomPropertyContainer*()>(library.handle, "_ZN23CustomPropertyContainer6CreateEv");
    library.release = Find<void(void**)>(library.handle, "_Z5ffreePPv");
    if (!library.create || !library.release) {
        std::printf("FAILED: CustomPropertyContainer::Create or ffree not found: %s\n", dlerror());
        return false;
    }
    return true;
}

// What a thread of the host does with the library: a store of 200
// properties, some read back as texts, then removed, and the store deleted.
// `worker` tells the threads' texts apart.
bool FillAndEmptyStore(const Library& library, unsigned worker) {
    CustomPropertyContainer* store = library.create();
    if (!store) return false;
    bool ok = true;
    char name[16];
    char value[48];
    for (unsigned key = 0; key < 20; ++key) {
        for (unsigned i = 0; i < 10; ++i) {
            std::snprintf(name, sizeof name, "n%u", i);
            std::snprintf(value, sizeof value, "text %u under %u, worker %u", i, key, worker);
            ok &= i % 2 ? store->AddProperty(key, name, static_cast<int>(key * i))
                        : store->AddProperty(key, name, value);
        }
    }
    for (unsigned key = 0; key < 20; ++key) {
        CustomProperty* property = store->GetProperty(key, "n4");
        char* text = nullptr;
        ok &= property && property->GetValue(&text);
        std::snprintf(value, sizeof value, "text 4 under %u, worker %u", key, worker);
        ok &= text && std::strcmp(text, value) == 0;
        void* block = text;
        library.release(&block);
        ok &= store->RemoveProperty(key, "n3");
    }
    delete store;
    return ok;
}

int ThreadOutlivesUnload(const char* path) {
    Library library;
    if (!Open(path, library)) return 1;
    std::atomic<int> stage{0};  // 1: the thread has used the library; 2: it was unloaded
    bool used = false;
    std::thread worker([&] {
        used = FillAndEmptyStore(library, 1);
        stage = 1;
        while (stage.load() != 2) usleep(100);
    });
    while (stage.load() != 1) usleep(100);
    if (dlclose(library.handle) != 0) {
        std::printf("FAILED: dlclose: %s\n", dlerror());
        stage = 2;
        worker.join();
        return 1;
    }
    stage = 2;
    worker.join();
    std::printf("dlclose with a live thread: the thread used the library (%s) and ended cleanly\n",
                used ? "ok" : "FAILED");
    return used ? 0 : 1;
}

struct Sample {
    long mappings;
    std::size_t addressSpace;
    std::size_t resident;
    int freeKeys;
};

Sample Take() {
    return Sample{malloc_tests::MappingCount(), malloc_tests::AddressSpaceBytes(),
                  malloc_tests::ResidentBytes(), malloc_tests::FreeThreadKeys()};
}

int Cycles(const char* path, long cycles) {
    const Sample start = Take();
    Sample first{};
    bool used = true;
    for (long cycle = 0; cycle < cycles; ++cycle) {
        Library library;
        if (!Open(path, library)) return 1;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] { failures += !FillAndEmptyStore(library, t); });
        }
        for (std::thread& thread : threads) thread.join();
        used &= failures.load() == 0;
        if (dlclose(library.handle) != 0) {
            std::printf("FAILED: dlclose: %s\n", dlerror());
            return 1;
        }
        if (cycle == 0) first = Take();
    }
    const Sample last = Take();
    std::printf(
        "%ld cycles of dlopen, 4 threads, dlclose: before the first, after it, after the last:\n"
        "  mappings %ld, %ld, %ld; VmSize %.1f, %.1f, %.1f MiB; VmRSS %.1f, %.1f, %.1f MiB; "
        "free thread keys %d, %d, %d\n",
        cycles, start.mappings, first.mappings, last.mappings, malloc_tests::MiB(start.addressSpace),
        malloc_tests::MiB(first.addressSpace), malloc_tests::MiB(last.addressSpace),
        malloc_tests::MiB(start.resident), malloc_tests::MiB(first.resident),
        malloc_tests::MiB(last.resident), start.freeKeys, first.freeKeys, last.freeKeys);
    int result = 0;
    if (!used) {
        std::printf("FAILED: a thread's use of the library went wrong\n");
        result = 1;
    }
    if (last.mappings > first.mappings + kMappingTolerance) {
        std::printf("FAILED: mappings grew from %ld to %ld (bound: +%ld)\n", first.mappings, last.mappings,
                    kMappingTolerance);
        result = 1;
    }
    if (last.addressSpace > first.addressSpace + kAddressSpaceTolerance) {
        std::printf("FAILED: VmSize grew from %.1f to %.1f MiB (bound: +%.0f MiB)\n",
                    malloc_tests::MiB(first.addressSpace), malloc_tests::MiB(last.addressSpace),
                    malloc_tests::MiB(kAddressSpaceTolerance));
        result = 1;
    }
    if (last.resident > first.resident + kResidentTolerance) {
        std::printf("FAILED: VmRSS grew from %.1f to %.1f MiB (bound: +%.0f MiB)\n",
                    malloc_tests::MiB(first.resident), malloc_tests::MiB(last.resident),
                    malloc_tests::MiB(kResidentTolerance));
        result = 1;
    }
    if (last.freeKeys != first.freeKeys) {
        std::printf(
            "FAILED: the process can create %d thread keys after the last cycle, %d after the first "
            "(bound: the same)\n",
            last.freeKeys, first.freeKeys);
        result = 1;
    }
    return result;
}

// Runs `part` in a child; its result, or 1 with the signal that ended it.
template <class Part>
int InChild(const char* what, Part part) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int result = part();
        std::fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        std::printf("FAILED: %s: could not run\n", what);
        return 1;
    }
    if (WIFSIGNALED(status)) {
        std::printf("FAILED: %s: the process died of signal %d (%s)\n", what, WTERMSIG(status),
                    strsignal(WTERMSIG(status)));
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path of libCustomProperties.so> [cycles]\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    const long cycles = malloc_tests::CountArgument(argc, argv, 2, 200);
    int failed = InChild("dlclose with a live thread", [&] { return ThreadOutlivesUnload(path); });
    failed |= InChild("dlopen/dlclose cycles", [&] { return Cycles(path, cycles); });
    return failed ? 1 : 0;
}
