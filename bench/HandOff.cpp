// SPDX-License-Identifier: MIT
// Stores built in one thread and destroyed in another, timed: producers
// build stores of `properties` properties (10 names a key, every fifth a
// short text) and hand them to one consumer, which reads one property of
// each and deletes it; `stores` stores in all. The component's stores
// against the same workload over std containers on malloc
// (tests/shared/Stores.h), with one producer and with four, each run in a
// fresh child of this process, `rounds` times in turn; prints each run, the
// medians, and how far each count of producers is behind the peer.
//     cp_hand_off [stores] [properties] [rounds]     (2,000, 10,000 and 3 by default)
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ProcessFigures.h"
#include "Stores.h"

namespace {

using malloc_tests::Shape;

// Stores on their way from the producers to the consumer.
template <class Store>
class Handed {
public:
    void Put(Store* store) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stores_.push_back(store);
        }
        changed_.notify_one();
    }
    Store* Take() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !stores_.empty(); });
        Store* store = stores_.front();
        stores_.pop_front();
        return store;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Store*> stores_;
};

// Seconds the workload takes, or -1 when a store came out wrong.
template <class Store>
double HandOff(long producers, long stores, long properties) {
    const Shape shape{static_cast<unsigned>(properties / 10), 10, 5, 0, 0};
    Handed<Store> handed;
    const double start = malloc_tests::Now();
    std::vector<std::thread> threads;
    for (long p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (long s = p; s < stores; s += producers) {
                Store* store = malloc_tests::New<Store>();
                if (store && !Fill(*store, shape)) {
                    delete store;
                    store = nullptr;
                }
                handed.Put(store);
            }
        });
    }
    long wrong = 0;
    for (long s = 0; s < stores; ++s) {
        Store* store = handed.Take();
        wrong += !store || !Check(*store, Shape{1, 1, 5, 0, shape.keys / 2});
        delete store;
    }
    for (std::thread& t : threads) t.join();
    return wrong == 0 ? malloc_tests::Now() - start : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long stores = malloc_tests::CountArgument(argc, argv, 1, 2000);
    const long properties = malloc_tests::CountArgument(argc, argv, 2, 10000);
    const long rounds = malloc_tests::CountArgument(argc, argv, 3, 3);
    double ratios[2] = {};
    for (int run = 0; run < 2; ++run) {
        const long producers = run == 0 ? 1 : 4;
        std::vector<double> cp;
        std::vector<double> plain;
        for (long round = 0; round < rounds; ++round) {
            cp.push_back(malloc_tests::SecondsInChild(
                [&] { return HandOff<CustomPropertyContainer>(producers, stores, properties); }));
            plain.push_back(malloc_tests::SecondsInChild(
                [&] { return HandOff<malloc_tests::StdStore>(producers, stores, properties); }));
            std::printf("%ld producers, round %ld: cp %.2f s, std (malloc) %.2f s\n", producers, round + 1,
                        cp.back(), plain.back());
            if (cp.back() < 0 || plain.back() < 0) {
                std::printf("a store came out wrong or a child failed\n");
                return 1;
            }
        }
        ratios[run] = malloc_tests::Median(cp) / malloc_tests::Median(plain);
        std::printf(
            "%ld stores of %ld properties from %ld producers to one consumer: cp %.2f s, std containers on "
            "malloc %.2f s (medians of %ld rounds): %.2f x\n",
            stores, properties, producers, malloc_tests::Median(cp), malloc_tests::Median(plain), rounds,
            ratios[run]);
    }
    std::printf("four producers against one: %.2f x the peer against %.2f x\n", ratios[1], ratios[0]);
    return 0;
}
