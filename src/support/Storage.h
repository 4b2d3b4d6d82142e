// SPDX-License-Identifier: MIT
// Storage helpers: every object and container node of the component comes
// from falloc_ and goes back through ffree.
#ifndef CUSTOMPROPERTIES_SRC_SUPPORT_STORAGE_H
#define CUSTOMPROPERTIES_SRC_SUPPORT_STORAGE_H

#include <QAlloc.h>

#include "support/CreationError.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace cprops::internal {

/// A block of `size` bytes from falloc_, or null.
inline void* Allocate(std::size_t size) noexcept {
    if (size > UINT_MAX) return nullptr;
    void* block = nullptr;
    falloc_(static_cast<unsigned int>(size), &block, true, true);
    return block;
}

/// Gives `block` back to falloc_'s library; null is ignored, as ffree takes
/// only blocks that falloc_ gave.
inline void Release(void* block) noexcept {
    if (block) ffree(&block);
}

/// Constructs a T in a block from falloc_. Throws eCustomPropertyCreationError
/// when no block can be had; when T's constructor throws, releases the block
/// and passes the exception on.
template <class T, class... Args>
T* MakeObject(Args&&... args) {
    void* block = Allocate(sizeof(T));
    if (!block) throw eCustomPropertyCreationFailed;
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        Release(block);
        throw;
    }
}

/// Standard allocator over falloc_; throws std::bad_alloc on a null block.
template <class T>
struct FallocAllocator {
    using value_type = T;

    FallocAllocator() noexcept = default;
    template <class U>
    FallocAllocator(const FallocAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* block = Allocate(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) noexcept { Release(p); }

    template <class U>
    bool operator==(const FallocAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const FallocAllocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace cprops::internal

#endif  // CUSTOMPROPERTIES_SRC_SUPPORT_STORAGE_H
