// SPDX-License-Identifier: MIT
// Controls of the variant library's test build (target VarixChecked), whose
// values check every call against what the library's callers are bound to.
// Our own tests link it; hosts never do, and it is not installed.
#ifndef CUSTOMPROPERTIES_HOSTLIBS_TESTING_VARIXTESTING_H
#define CUSTOMPROPERTIES_HOSTLIBS_TESTING_VARIXTESTING_H

#include <Varix.h>

/// Turns the checks of every value on (the default) or off, for tests that
/// call the library as any host may rather than as the property store does.
VARIX_API void VarixCheckCalls(bool on);

/// Makes FormatText call number `n` from now (0: the next) fail, returning 0
/// as the contract allows; a negative `n` cancels. Fires once.
VARIX_API void VarixFailFormat(long n);

#endif  // CUSTOMPROPERTIES_HOSTLIBS_TESTING_VARIXTESTING_H
