// SPDX-License-Identifier: MIT
// Test helpers over the allocation stand-in's controls: leak checks and
// failure injection by countdown.
#ifndef CUSTOMPROPERTIES_TESTS_SUPPORT_ALLOCATIONTESTING_H
#define CUSTOMPROPERTIES_TESTS_SUPPORT_ALLOCATIONTESTING_H

#include <QAllocTesting.h>
#include <gtest/gtest.h>

#include <functional>

namespace cptest {

/// Fixture base: fails the test when it ends with more or fewer live blocks
/// than it started with, and never leaves a failure or refusal pending.
class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override {
        QAllocFailRequest(-1);
        QAllocRefuseEnqueue(-1);
        liveAtStart_ = QAllocLiveBlocks();
    }
    void TearDown() override {
        QAllocFailRequest(-1);
        QAllocRefuseEnqueue(-1);
        EXPECT_EQ(QAllocLiveBlocks(), liveAtStart_) << "blocks leaked or released twice";
    }

private:
    long liveAtStart_ = 0;
};

/// Counts the falloc_ requests `op` makes.
inline unsigned long CountRequests(const std::function<void()>& op) {
    const unsigned long before = QAllocRequests();
    op();
    return QAllocRequests() - before;
}

/// Runs an operation with request 0, 1, 2, ... of it failing, until a run
/// makes fewer requests than the failing index (the operation completed with
/// nothing failed). For each run, `attempt(n)` arranges fresh state, runs
/// the operation with QAllocFailRequest(n) in force (use FailRequestDuring),
/// and checks the outcome; it receives whether the failure fired.
/// Returns the number of runs in which a request failed.
inline int ForEachFailingRequest(const std::function<void(long n, bool& fired)>& attempt) {
    int failures = 0;
    for (long n = 0;; ++n) {
        bool fired = false;
        attempt(n, fired);
        QAllocFailRequest(-1);
        if (!fired) break;
        ++failures;
        if (n > 10000) {
            ADD_FAILURE() << "operation never completed";
            break;
        }
    }
    return failures;
}

/// Runs `op` with its request `n` failing; `fired` tells whether it did.
template <class Op>
auto FailRequestDuring(long n, bool& fired, Op op) -> decltype(op()) {
    const unsigned long before = QAllocRequests();
    QAllocFailRequest(n);
    struct Done {
        unsigned long before;
        long n;
        bool& fired;
        ~Done() {
            fired = QAllocRequests() - before > static_cast<unsigned long>(n);
            QAllocFailRequest(-1);
        }
    } done{before, n, fired};
    return op();
}

}  // namespace cptest

#endif  // CUSTOMPROPERTIES_TESTS_SUPPORT_ALLOCATIONTESTING_H
