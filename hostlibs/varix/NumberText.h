// SPDX-License-Identifier: MIT
// Number text of the variant library: decimal integers and doubles, read and
// written without any locale and without the C or C++ library's conversions,
// so that every build gives the same text for the same value. Doubles are
// read with fast_float and their shortest digits found with dragonbox, both
// header-only and the same code in every build.
#ifndef CUSTOMPROPERTIES_HOSTLIBS_VARIX_NUMBERTEXT_H
#define CUSTOMPROPERTIES_HOSTLIBS_VARIX_NUMBERTEXT_H

namespace varix {

/// Writes `value` in decimal into [first, last) without a NUL. Returns the end
/// of the text, or null when it does not fit.
char* FormatLong(long value, char* first, char* last);

/// Writes `value` into [first, last) without a NUL, or returns null when it
/// does not fit. `precision` -1: the shortest text that reads back to the same
/// double, the closest to the value of those that short, in fixed or
/// scientific notation, whichever is shorter (fixed on a tie); a fixed whole
/// number is written with all its exact digits. p > 0: p significant digits,
/// rounded half to even, as printf's `%.pg`. Infinities and NaNs are `inf`,
/// `-inf`, `nan`, `-nan`.
char* FormatDouble(double value, int precision, char* first, char* last);

/// True, `*out` set, when the whole NUL-terminated `text` is an optional `-`
/// and decimal digits whose value fits a long; otherwise false, `*out` untouched.
bool ParseLong(const char* text, long* out);

/// True, `*out` set, when the whole NUL-terminated `text` is a decimal number
/// (optional `-`, digits with an optional `.`, an optional exponent) or `inf`,
/// `infinity`, `nan`, `nan(chars)` in any letter case; the nearest double,
/// ties to even. False, `*out` untouched, for anything else and for a number
/// that is out of the double's range or nonzero yet rounds to zero. Takes time
/// linear in the text's length.
bool ParseDouble(const char* text, double* out);

}  // namespace varix

#endif  // CUSTOMPROPERTIES_HOSTLIBS_VARIX_NUMBERTEXT_H
