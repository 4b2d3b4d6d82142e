// SPDX-License-Identifier: MIT
// A minimal check harness for programs built for the MSVC C++ ABI, which have
// no C++ standard library and so no GoogleTest: CHECK records a failure with
// its line and goes on; main returns the number of failures.
#ifndef CUSTOMPROPERTIES_TESTS_MSVC_ABICHECK_H
#define CUSTOMPROPERTIES_TESTS_MSVC_ABICHECK_H

#include <stdio.h>
#include <string.h>

namespace abicheck {

inline int& Failures() {
    static int failures = 0;
    return failures;
}

inline const char*& Section() {
    static const char* section = "";
    return section;
}

inline void Fail(const char* file, int line, const char* what, const char* detail) {
    ++Failures();
    printf("%s:%d: [%s] check failed: %s %s\n", file, line, Section(), what, detail ? detail : "");
}

}  // namespace abicheck

/// Records a failure unless `cond` holds; `detail`, when not null, names the case.
#define CHECK_CASE(cond, detail) ((cond) ? (void)0 : abicheck::Fail(__FILE__, __LINE__, #cond, detail))
#define CHECK(cond) CHECK_CASE(cond, nullptr)
/// Compares two NUL-terminated texts; a null text never matches.
#define CHECK_TEXT(actual, expected, detail) \
  CHECK_CASE((actual) != nullptr && strcmp((actual), (expected)) == 0, detail)

#endif  // CUSTOMPROPERTIES_TESTS_MSVC_ABICHECK_H
