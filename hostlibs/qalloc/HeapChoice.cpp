// SPDX-License-Identifier: MIT
// Whether a memory tool watches this process, asked once when the library loads.
#include "HeapChoice.h"

#include <dlfcn.h>
#include <valgrind/valgrind.h>

bool qalloc::ToolWatchesCHeap() {
    // Each sanitizer's runtime exports its entry point to the whole process;
    // AddressSanitizer's runtime also carries LeakSanitizer's.
    static const char* const entryPoints[] = {"__asan_init", "__lsan_do_leak_check", "__tsan_init",
                                              "__msan_init"};
    for (const char* name : entryPoints) {
        if (dlsym(RTLD_DEFAULT, name)) return true;
    }
    return RUNNING_ON_VALGRIND != 0;
}
