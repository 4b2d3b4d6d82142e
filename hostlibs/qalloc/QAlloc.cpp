#include "QAllocTesting.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Live blocks are counted as requests less refusals less releases, so that a
// successful request costs one atomic update rather than two.
std::atomic<unsigned long> g_requests{0};
std::atomic<unsigned long> g_refused{0};
std::atomic<unsigned long> g_released{0};
// Requests (or enqueues) still to pass before the pending failure; -1 when
// none is pending.
std::atomic<long> g_failIn{-1};
std::atomic<long> g_refuseEnqueueIn{-1};

// Counts one call down; true for the call the countdown was set for.
bool CountDown(std::atomic<long>& pending) {
    long n = pending.load(std::memory_order_relaxed);
    while (n >= 0) {
        if (pending.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
            return n == 0;
        }
    }
    return false;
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
    if (CountDown(g_refuseEnqueueIn)) return false;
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

bool falloc_(unsigned int size, void** block, bool clear, bool /*reserved*/) {
    if (!block) return false;
    g_requests.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    if (!CountDown(g_failIn)) {
        const std::size_t n = size ? size : 1;
        p = clear ? std::calloc(1, n) : std::malloc(n);
    }
    *block = p;
    if (!p) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void ffree(void** block) {
    if (!block || !*block) return;
    std::free(*block);
    *block = nullptr;
    g_released.fetch_add(1, std::memory_order_relaxed);
}

long QAllocLiveBlocks() {
    // Exact whenever no other thread is inside falloc_ or ffree.
    const unsigned long released = g_released.load(std::memory_order_relaxed);
    const unsigned long refused = g_refused.load(std::memory_order_relaxed);
    const unsigned long requests = g_requests.load(std::memory_order_relaxed);
    return static_cast<long>(requests - refused - released);
}

unsigned long QAllocRequests() { return g_requests.load(std::memory_order_relaxed); }

void QAllocFailRequest(long n) { g_failIn.store(n < 0 ? -1 : n, std::memory_order_relaxed); }

void QAllocRefuseEnqueue(long n) { g_refuseEnqueueIn.store(n < 0 ? -1 : n, std::memory_order_relaxed); }
