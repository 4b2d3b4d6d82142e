// SPDX-License-Identifier: MIT
// Thread churn, for tests/malloc and bench/: short-lived threads one after
// another, each making a store of 200 properties (20 keys x 10 names, every
// fifth a text of 150 bytes), reading it back, and deleting it, except every
// tenth thread, which leaves its store to the main thread; that checks and
// deletes them when the last thread has ended.
#ifndef CUSTOMPROPERTIES_TESTS_SHARED_CHURN_H
#define CUSTOMPROPERTIES_TESTS_SHARED_CHURN_H

#include <thread>
#include <vector>

#include "Stores.h"

namespace malloc_tests {

constexpr Shape kChurnShape{20, 10, 5, 150, 0};

/// Runs `threads` threads over `Store` (CustomPropertyContainer or StdStore);
/// the number of threads whose store came out wrong. `whileLeft` runs once
/// the last thread ended, before the stores left are checked and deleted.
template <class Store, class WhileLeft>
long Churn(long threads, WhileLeft whileLeft) {
    long wrong = 0;
    std::vector<Store*> left;
    left.reserve(static_cast<std::size_t>(threads / 10 + 1));
    for (long t = 0; t < threads; ++t) {
        const bool leave = t % 10 == 0;
        bool ok = false;
        std::thread thread([&] {
            Store* store = New<Store>();
            ok = store && Fill(*store, kChurnShape) && Check(*store, kChurnShape);
            if (leave && store) {
                left.push_back(store);
            } else {
                delete store;
            }
        });
        thread.join();
        wrong += !ok;
    }
    whileLeft();
    for (Store* store : left) {
        wrong += !Check(*store, kChurnShape);
        delete store;
    }
    return wrong;
}

template <class Store>
long Churn(long threads) {
    return Churn<Store>(threads, [] {});
}

}  // namespace malloc_tests

#endif  // CUSTOMPROPERTIES_TESTS_SHARED_CHURN_H
