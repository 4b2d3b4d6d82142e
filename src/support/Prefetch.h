// SPDX-License-Identifier: MIT
// A hint to bring memory near before it is read.
#ifndef CUSTOMPROPERTIES_SRC_SUPPORT_PREFETCH_H
#define CUSTOMPROPERTIES_SRC_SUPPORT_PREFETCH_H

#include <cstddef>
#include <cstdint>

namespace cprops::internal {

/// Asks for the memory at `p` to be brought near; reads nothing, changes
/// nothing, and `p` may be any address, null included.
inline void Prefetch(const void* p) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    static_cast<void>(p);
#endif
}

/// Asks for the memory `bytes` past `p`, which need not lie in any object;
/// as Prefetch, it reads nothing.
inline void PrefetchPast(const void* p, std::size_t bytes) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address for the hint only, never read through
    Prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + bytes));
}

}  // namespace cprops::internal

#endif  // CUSTOMPROPERTIES_SRC_SUPPORT_PREFETCH_H
