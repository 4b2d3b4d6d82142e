// SPDX-License-Identifier: MIT
// The pieces of the compiled C++ library that the standard containers' headers
// call beyond Runtime.cpp's: std::out_of_range (thrown by at() and the
// strings' position checks) and the bucket counts of the unordered
// containers. An object of its own, so that only a module that uses them
// links them.
#include <cstddef>
#include <stdexcept>

namespace std {

out_of_range::~out_of_range() noexcept = default;

}  // namespace std

_LIBCPP_BEGIN_NAMESPACE_STD

// The smallest prime not below n (0 for 0): an unordered container's bucket
// count. Trial division: called on a rehash only.
size_t __next_prime(size_t n) {
    if (n <= 2) return n == 0 ? 0 : 2;
    for (size_t p = n | 1;; p += 2) {
        bool prime = true;
        for (size_t d = 3; d <= p / d && prime; d += 2) prime = p % d != 0;
        if (prime) return p;
    }
}

_LIBCPP_END_NAMESPACE_STD
