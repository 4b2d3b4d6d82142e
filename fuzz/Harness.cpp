// SPDX-License-Identifier: MIT
// The report of a difference between component and model, and the step it happened in.
#include "Harness.h"

#include <QAllocTesting.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

void Mismatch(const char* file, int line, const char* condition, const char* detail) {
    const char* base = std::strrchr(file, '/');
    std::fprintf(stderr, "\nmodel mismatch at step %d (%s), fuzzer %s:%d: %s\n  %s\n", g_step, g_op,
                 base ? base + 1 : file, line, condition, detail);
    std::abort();
}

Armed::Armed() : before_(QAllocRequests()) {
    if (g_pending >= 0) QAllocFailRequest(g_pending);
}

bool Armed::Done() {
    const unsigned long made = QAllocRequests() - before_;
    QAllocFailRequest(-1);
    if (g_pending < 0) return false;
    if (made > static_cast<unsigned long>(g_pending)) {
        g_failedInStep = true;
        g_pending = -1;
        return true;
    }
    // With 2 requests still to pass, a call making 2 leaves 0, so the next request fails; a call
    // making 3 has met the failure.
    g_pending -= static_cast<long>(made);
    return false;
}

}  // namespace fuzz
