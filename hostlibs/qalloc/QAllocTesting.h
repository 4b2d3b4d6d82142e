// Test controls of the allocation library. Our own tests and tools use these;
// hosts never do, and the header is not installed.
#ifndef QALLOC_TESTING_H
#define QALLOC_TESTING_H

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

#endif  // QALLOC_TESTING_H
