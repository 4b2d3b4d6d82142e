// A hint to bring memory near before it is read.
#ifndef CUSTOMPROPERTIES_SRC_SUPPORT_PREFETCH_H
#define CUSTOMPROPERTIES_SRC_SUPPORT_PREFETCH_H

namespace cp {

/// Asks for the memory at `p` to be brought near; reads nothing, changes
/// nothing, and `p` may be any address, null included.
inline void Prefetch(const void* p) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    static_cast<void>(p);
#endif
}

}  // namespace cp

#endif  // CUSTOMPROPERTIES_SRC_SUPPORT_PREFETCH_H
