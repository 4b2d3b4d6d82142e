// SPDX-License-Identifier: MIT
// What a broken rule of the host libraries' contract does to the process,
// checked exactly: the one line on stderr, nothing before or after it, and
// SIGABRT.
#ifndef CUSTOMPROPERTIES_TESTS_HOSTLIBS_CONTRACTBREACH_H
#define CUSTOMPROPERTIES_TESTS_HOSTLIBS_CONTRACTBREACH_H

#include <gtest/gtest.h>

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)

#  include <csignal>
#  include <functional>
#  include <string>

namespace cptest {

/// Expects `breakIt` to stop the process by SIGABRT, having written exactly
/// "host library contract broken: `message`\n" to stderr. The child's stderr
/// is compared byte for byte, so a NUL or any other byte after the line fails.
inline void ExpectContractBroken(const std::function<void()>& breakIt, const std::string& message) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(breakIt(), ::testing::KilledBySignal(SIGABRT),
                ::testing::Eq("host library contract broken: " + message + "\n"));
}

}  // namespace cptest

#endif

#endif  // CUSTOMPROPERTIES_TESTS_HOSTLIBS_CONTRACTBREACH_H
