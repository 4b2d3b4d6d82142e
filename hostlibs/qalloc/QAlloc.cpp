// The queue and allocation library as it ships: an intrusive queue, and
// blocks from mimalloc where the build found it (CP_WITH_MIMALLOC), else from
// the C library's heap; from the C library's heap also in a process that a
// sanitizer or valgrind watches (HeapChoice.h). Where the pools are built
// (64-bit Linux), blocks of up to 1 KiB come from them and every other
// block from the C library's heap (see NewBlock).
#include <QAlloc.h>

#include <cstdlib>

#if defined(QALLOC_WITH_MIMALLOC)
#  include "HeapChoice.h"
#endif
#if defined(QALLOC_WITH_SMALL_BLOCKS)
#  include "SmallBlocks.h"
#elif defined(QALLOC_WITH_MIMALLOC)
#  include <mimalloc.h>
#endif

namespace {

#if defined(QALLOC_WITH_MIMALLOC)
const bool fromCHeap = qalloc::ToolWatchesCHeap();
#endif

void* NewBlock(std::size_t size) {
#if defined(QALLOC_WITH_MIMALLOC)
    if (!fromCHeap) {
#  if defined(QALLOC_WITH_SMALL_BLOCKS)
        if (size <= qalloc::kSmallBlockMax) {
            // None only when the system refuses the pools a chunk of address space.
            if (void* block = qalloc::NewSmallBlock(size)) return block;  // GCOVR_EXCL_BR_LINE: see above
        }
        // Not mimalloc's: mimalloc 2.0 makes a thread that ends while blocks
        // that ended threads made are in use visit those threads' segments
        // 1,024 times (_mi_abandoned_collect; none of its options bounds it):
        // 50 us to 1 ms a thread, growing with what ended threads left. A host
        // that starts short-lived threads and keeps their stores would spend
        // most of its time there; the C library gives an ended thread's arena
        // to the next thread at no cost.
        return std::malloc(size);
#  else
        return mi_malloc(size);
#  endif
    }
#endif
    return std::malloc(size);
}

void FreeBlock(void* block) {
#if defined(QALLOC_WITH_MIMALLOC)
    if (!fromCHeap) {
#  if defined(QALLOC_WITH_SMALL_BLOCKS)
        if (qalloc::IsSmallBlock(block)) {
            qalloc::ReleaseSmallBlock(block);
            return;
        }
#  else
        mi_free(block);
        return;
#  endif
    }
#endif
    std::free(block);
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
    FreeBlock(*block);
    *block = nullptr;
}
