// SPDX-License-Identifier: MIT
// Test build of the queue and allocation library (target QAllocChecked):
// the interface of QAlloc.h, each call checked against what the library's
// callers are bound to, and the controls below. Our own tests and tools link
// it; hosts never do, and neither it nor this header is installed.
#ifndef CUSTOMPROPERTIES_HOSTLIBS_TESTING_QALLOCTESTING_H
#define CUSTOMPROPERTIES_HOSTLIBS_TESTING_QALLOCTESTING_H

#include <QAlloc.h>

/// Blocks handed out by falloc_ and not yet released by ffree.
QALLOC_API long QAllocLiveBlocks();

/// Requests made to falloc_ since the library was loaded, failed ones included.
QALLOC_API unsigned long QAllocRequests();

/// Makes request number `n` from now fail (0: the next request); a negative
/// `n` cancels a pending failure. Only one failure is pending at a time, and
/// it fires once.
QALLOC_API void QAllocFailRequest(long n);

/// Makes Enqueue number `n` from now (0: the next) among those that would
/// link their element refuse instead, returning false and changing nothing,
/// as a host's queue may. A negative `n` cancels. Fires once.
QALLOC_API void QAllocRefuseEnqueue(long n);

/// Marks `block` (from falloc_) as kept by `library`, or by nobody for null:
/// ffree of a block that another library keeps stops the process, as that
/// library releases it in its own way.
QALLOC_API void QAllocKeptBy(const void* block, const char* library);

/// Reports that `call` broke `rule` of the host libraries' contract, and stops
/// the process.
[[noreturn]] QALLOC_API void QAllocContractBroken(const char* call, const char* rule);

#endif  // CUSTOMPROPERTIES_HOSTLIBS_TESTING_QALLOCTESTING_H
