// SPDX-License-Identifier: MIT
// The queue and allocation library as it ships: an intrusive queue, and
// blocks of up to 1 KiB from the library's own pools (SmallBlocks.h), the
// larger ones from the C library's heap; all from the C library's heap in a
// process that a sanitizer or valgrind watches (HeapChoice.h).
#include <QAlloc.h>

#include <cstdlib>

#include "SmallBlocks.h"
#if !defined(_WIN32)
#  include "HeapChoice.h"
#endif

namespace {

#if defined(_WIN32)
// No tool to make way for: the sanitizer and valgrind runs are of the Linux
// build, and valgrind runs no Windows program. A Windows tool that watches
// the heap (page heap, AddressSanitizer) still sees every block over 1 KiB.
constexpr bool fromCHeap = false;
#else
const bool fromCHeap = qalloc::ToolWatchesCHeap();
#endif

inline void* NewBlock(std::size_t size) {
    if (size <= qalloc::kSmallBlockMax && !fromCHeap) {
        // None only when the system refuses the pools a chunk of address space.
        if (void* block = qalloc::NewSmallBlock(size)) return block;  // GCOVR_EXCL_BR_LINE: see above
    }
    return std::malloc(size);
}

inline void ReleaseBlock(void* block) {
    if (qalloc::IsSmallBlock(block)) {
        qalloc::ReleaseSmallBlock(block);
    } else {
        std::free(block);
    }
}

}  // namespace

Q_ELEM::Q_ELEM() = default;

Q_ELEM::~Q_ELEM() = default;

void InitQueue(QUEUE* queue) {
    if (queue) {
        queue->qFirst = nullptr;
        queue->qLast = nullptr;
    }
}

bool Enqueue(QUEUE* queue, Q_ELEM* element, int flag) {
    if (!queue || !element || element->qNext || element == queue->qLast) return false;
    if (!queue->qFirst) {
        queue->qFirst = queue->qLast = element;
    } else if (flag) {
        queue->qLast->qNext = element;
        queue->qLast = element;
    } else {
        element->qNext = queue->qFirst;
        queue->qFirst = element;
    }
    return true;
}

bool Dequeue(QUEUE* queue, Q_ELEM** element, int flag) {
    if (!queue || !element || !queue->qFirst) return false;
    Q_ELEM* taken = nullptr;
    if (!flag || queue->qFirst == queue->qLast) {
        taken = queue->qFirst;
        queue->qFirst = taken->qNext;
        if (!queue->qFirst) queue->qLast = nullptr;
    } else {
        Q_ELEM* before = queue->qFirst;
        while (before->qNext != queue->qLast) before = before->qNext;
        taken = queue->qLast;
        before->qNext = nullptr;
        queue->qLast = before;
    }
    taken->qNext = nullptr;
    *element = taken;
    return true;
}

Q_ELEM* GetQueueElement(const QUEUE* queue, long index) {
    if (!queue || index < 0) return nullptr;
    Q_ELEM* element = queue->qFirst;
    while (element && index-- > 0) element = QueueNext(element);
    return element;
}

Q_ELEM* QueueNext(const Q_ELEM* element) { return element ? element->qNext : nullptr; }

void FreeQueue(QUEUE* queue) {
    Q_ELEM* element = nullptr;
    while (Dequeue(queue, &element, 0)) {
    }
}

bool falloc_(unsigned int size, void** block, bool, bool) {
    if (!block) return false;
    *block = NewBlock(size ? size : 1);
    return *block != nullptr;
}

void ffree(void** block) {
    if (!block) return;
    ReleaseBlock(*block);
    *block = nullptr;
}
