// SPDX-License-Identifier: MIT
/// \file
/// Queue-and-allocation library: an intrusive singly linked queue and the
/// block allocator every module of the property store draws its memory from.
#ifndef CUSTOMPROPERTIES_QALLOC_H
#define CUSTOMPROPERTIES_QALLOC_H

/// Marks the allocation library's exported declarations.
#if defined(_WIN32)
#  if defined(QALLOC_BUILDING)
#    define QALLOC_API __declspec(dllexport)
#  else
#    define QALLOC_API __declspec(dllimport)
#  endif
#else
#  define QALLOC_API __attribute__((visibility("default")))
#endif

class Q_ELEM;

/// Head of a queue of Q_ELEM objects. Both fields belong to the library.
/// A queue never owns, copies or destroys its elements.
struct QUEUE {
    Q_ELEM* qFirst = nullptr;  ///< library-owned: first element or null
    Q_ELEM* qLast = nullptr;   ///< library-owned: last element or null
};

/// Base class of anything that can be linked into a QUEUE.
/// An element is in at most one queue at a time; copying is not allowed,
/// since a copy would share the original's link.
class QALLOC_API Q_ELEM {
public:
    /// An element in no queue.
    Q_ELEM();
    /// An element is taken out of its queue before it is destroyed.
    virtual ~Q_ELEM();
    ///@{
    /// Not copyable: a copy would share the original's link.
    Q_ELEM(const Q_ELEM&) = delete;
    Q_ELEM& operator=(const Q_ELEM&) = delete;
    ///@}

private:
    friend QALLOC_API bool Enqueue(QUEUE*, Q_ELEM*, int);
    friend QALLOC_API bool Dequeue(QUEUE*, Q_ELEM**, int);
    friend QALLOC_API Q_ELEM* QueueNext(const Q_ELEM*);
    Q_ELEM* qNext = nullptr;  // library-owned link; null when not queued or last
};

/// Makes `queue` an empty queue. Call once on a new head before any other use.
QALLOC_API void InitQueue(QUEUE* queue);

/// Links `element` into `queue`: at the back when `flag` is non-zero, at the
/// front when it is 0. Returns false, changing nothing, when either pointer is
/// null or `element` is already linked into a queue as its non-last element
/// or is the last element of `queue`. The queue does not take ownership.
QALLOC_API bool Enqueue(QUEUE* queue, Q_ELEM* element, int flag);

/// Unlinks one element: the first when `flag` is 0, the last otherwise, and
/// stores it in `*element`. Returns false, leaving `*element` untouched, when
/// the queue is empty or a pointer is null. Removing the last element walks
/// the queue. The caller owns the element afterwards.
QALLOC_API bool Dequeue(QUEUE* queue, Q_ELEM** element, int flag);

/// The element at zero-based `index`, or null when `index` is negative or at
/// least the queue's length. Walks from the front.
QALLOC_API Q_ELEM* GetQueueElement(const QUEUE* queue, long index);

/// The element after `element` in its queue; null after the last or for null.
QALLOC_API Q_ELEM* QueueNext(const Q_ELEM* element);

/// Unlinks every element (without destroying any) and leaves `queue` empty.
QALLOC_API void FreeQueue(QUEUE* queue);

/// Stores in `*block` a new block of at least `size` bytes (a distinct block
/// also for 0), or null when none can be had. The two flags select nothing
/// here (callers pass true, true); a new block's content is unspecified, never
/// zeroed. Returns whether a block was stored. Never throws. Thread-safe.
/// A block is aligned to 8 bytes, and to 16 when `size` rounded up to a
/// multiple of 8 is a multiple of 16 (every size over 128 bytes is rounded
/// to one); blocks over 1 KiB as the C library's malloc.
/// Blocks of up to 1 KiB come from the library's own pools, one set per
/// thread, larger ones (and any the pools cannot serve) from the C library's
/// heap; on Linux all of them from that heap in a process that a sanitizer or
/// valgrind watches.
/// Release the block with ffree, from any thread.
QALLOC_API bool falloc_(unsigned int size, void** block, bool, bool);

/// Releases `*block` (which came from falloc_, or is null) and sets `*block`
/// to null. A null `block` is ignored. Thread-safe.
QALLOC_API void ffree(void** block);

#endif  // CUSTOMPROPERTIES_QALLOC_H
