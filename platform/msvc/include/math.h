// SPDX-License-Identifier: MIT
// Additions to the C runtime's <math.h> for the MSVC-ABI builds: the C99
// functions the standard C++ library's <cmath> names and the runtime's header
// lacks. long double is double on this ABI, so each forwards to the double
// function of the same name.
#ifndef CUSTOMPROPERTIES_PLATFORM_MSVC_MATH_H
#define CUSTOMPROPERTIES_PLATFORM_MSVC_MATH_H

#include_next <math.h>

#ifdef __cplusplus
#  define CP_MATH_INLINE extern "C++" inline
#else
#  define CP_MATH_INLINE static inline
#endif

#ifdef __cplusplus
extern "C" {
#endif
double __cdecl erfc(double x);
#ifdef __cplusplus
}
#endif

#define CP_MATH_L1(name) \
  CP_MATH_INLINE long double name##l(long double x) { return name((double)x); }
#define CP_MATH_L2(name) \
  CP_MATH_INLINE long double name##l(long double x, long double y) { return name((double)x, (double)y); }

// clang-format off
CP_MATH_L1(acos)
CP_MATH_L1(acosh)
CP_MATH_L1(asin)
CP_MATH_L1(asinh)
CP_MATH_L1(atan)
CP_MATH_L1(atanh)
CP_MATH_L1(cbrt)
CP_MATH_L1(ceil)
CP_MATH_L1(cos)
CP_MATH_L1(cosh)
CP_MATH_L1(erf)
CP_MATH_L1(erfc)
CP_MATH_L1(exp)
CP_MATH_L1(exp2)
CP_MATH_L1(expm1)
CP_MATH_L1(fabs)
CP_MATH_L1(floor)
CP_MATH_L1(lgamma)
CP_MATH_L1(log)
CP_MATH_L1(log10)
CP_MATH_L1(log1p)
CP_MATH_L1(log2)
CP_MATH_L1(logb)
CP_MATH_L1(nearbyint)
CP_MATH_L1(sin)
CP_MATH_L1(sinh)
CP_MATH_L1(sqrt)
CP_MATH_L1(tan)
CP_MATH_L1(tanh)
CP_MATH_L1(tgamma)
CP_MATH_L2(atan2)
CP_MATH_L2(fdim)
CP_MATH_L2(fmax)
CP_MATH_L2(fmin)
CP_MATH_L2(fmod)
CP_MATH_L2(hypot)
CP_MATH_L2(nextafter)
CP_MATH_L2(pow)
CP_MATH_L2(remainder)
// clang-format on

CP_MATH_INLINE long double frexpl(long double x, int* e) { return frexp((double)x, e); }
CP_MATH_INLINE int ilogbl(long double x) { return ilogb((double)x); }
CP_MATH_INLINE long double ldexpl(long double x, int e) { return ldexp((double)x, e); }
CP_MATH_INLINE long double modfl(long double x, long double* whole) {
    double w = 0;
    double f = modf((double)x, &w);
    *whole = w;
    return f;
}
CP_MATH_INLINE long double remquol(long double x, long double y, int* q) {
    return remquo((double)x, (double)y, q);
}
CP_MATH_INLINE long double scalblnl(long double x, long e) { return scalbln((double)x, e); }
CP_MATH_INLINE long double scalbnl(long double x, int e) { return scalbn((double)x, e); }
CP_MATH_INLINE float erfcf(float x) { return (float)erfc(x); }
// nexttoward is nextafter where long double is double.
CP_MATH_INLINE long double nexttowardl(long double x, long double y) {
    return nextafter((double)x, (double)y);
}
CP_MATH_INLINE float nexttowardf(float x, long double y) { return nextafterf(x, (float)y); }

#undef CP_MATH_L1
#undef CP_MATH_L2
#undef CP_MATH_INLINE

#endif  // CUSTOMPROPERTIES_PLATFORM_MSVC_MATH_H
