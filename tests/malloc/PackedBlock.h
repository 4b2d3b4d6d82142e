// SPDX-License-Identifier: MIT
// A block handed between threads in one atomic word, for the tests that pass
// blocks around: its address below bit 48, its size - 1 in the next 12 bits
// and a tag in the top 4. Its bytes hold a pattern of all three, checked
// before it is released.
#ifndef CUSTOMPROPERTIES_TESTS_MALLOC_PACKED_BLOCK_H
#define CUSTOMPROPERTIES_TESTS_MALLOC_PACKED_BLOCK_H

#include <QAlloc.h>

#include <cstdint>
#include <cstdio>

namespace malloc_tests {

constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;

/// Whether this process's pointers fit the 64-bit words the packing needs;
/// says FAILED when they do not.
inline bool WordsPack() {
    if (sizeof(void*) <= sizeof(std::uint64_t)) return true;
    std::printf("FAILED: blocks are packed with their size in one 64-bit word\n");
    return false;
}

/// Whether `block` fits below bit 48, as every block of a 64-bit Linux or
/// Windows process, and of a 32-bit one, does.
inline bool Packable(const void* block) {
    return (reinterpret_cast<std::uintptr_t>(block) & ~kAddressMask) == 0;
}

/// A block of 1 to 4,096 bytes in one word, its bytes not yet written.
inline std::uint64_t Pack(const void* block, unsigned size, unsigned tag = 0) {
    return reinterpret_cast<std::uintptr_t>(block) | (std::uint64_t{size - 1} << 48) |
           (std::uint64_t{tag} << 60);
}

inline unsigned char* BytesOf(std::uint64_t packed) {
    return reinterpret_cast<unsigned char*>(packed & kAddressMask);
}
inline unsigned SizeOf(std::uint64_t packed) { return static_cast<unsigned>((packed >> 48) & 0xfff) + 1; }
inline unsigned char PatternByte(std::uint64_t packed, unsigned i) {
    return static_cast<unsigned char>((packed >> 3) + (packed >> 60) * 37u + i * 131u);
}

/// Writes the block's pattern into its bytes.
inline void WritePattern(std::uint64_t packed) {
    unsigned char* bytes = BytesOf(packed);
    for (unsigned i = 0; i < SizeOf(packed); ++i) bytes[i] = PatternByte(packed, i);
}

/// Releases the block with ffree (0: none); whether its pattern was intact.
inline bool ReleasePacked(std::uint64_t packed) {
    if (!packed) return true;
    unsigned char* bytes = BytesOf(packed);
    bool same = true;
    for (unsigned i = 0; i < SizeOf(packed); ++i) same &= bytes[i] == PatternByte(packed, i);
    void* block = bytes;
    ffree(&block);
    return same;
}

}  // namespace malloc_tests

#endif  // CUSTOMPROPERTIES_TESTS_MALLOC_PACKED_BLOCK_H
