// SPDX-License-Identifier: MIT
// The queue and allocation library's test build: its controls, and each rule
// of the contract that it enforces stopping the process with the call named.
#include <QAlloc.h>
#include <QAllocTesting.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ContractBreach.h"
#include "support/AllocationTesting.h"

namespace {

using Allocation = cptest::LeakCheckedTest;

// Carries no data, so the tests tell elements apart by address alone. An element has to be out of
// its queue before its destructor runs, because the checking library stops the process otherwise;
// tests with local elements therefore call Empty before they return.
class Element : public Q_ELEM {};

// Elements of `queue`, walked as the property store walks them.
int Count(const QUEUE& queue) {
    // Starts from index 0, the one index this build accepts, and follows QueueNext until it gives
    // null. An empty queue gives 0.
    int n = 0;
    for (Q_ELEM* e = GetQueueElement(&queue, 0); e; e = QueueNext(e)) ++n;
    return n;
}

// Takes every element out, as a container does before it is destroyed.
void Empty(QUEUE& queue) {
    Q_ELEM* taken = nullptr;
    // Dequeue returns false once nothing is left, which ends the loop; `taken` is not read, since
    // its content after a failed call is open.
    while (Dequeue(&queue, &taken, 0)) {
    }
    // Has to come after the loop: FreeQueue stops the process when the queue still holds elements.
    FreeQueue(&queue);
}

TEST_F(Allocation, RefuseEnqueueFiresOnceAtItsCallAndChangesNothing) {
    QUEUE queue;
    InitQueue(&queue);
    Element a, b, c;
    // The number is how many calls still succeed before the refused one: with 1, `a` goes in and
    // `b` is refused.
    QAllocRefuseEnqueue(1);
    EXPECT_TRUE(Enqueue(&queue, &a, 1));
    EXPECT_FALSE(Enqueue(&queue, &b, 1));
    EXPECT_EQ(Count(queue), 1);
    EXPECT_TRUE(Enqueue(&queue, &b, 1));  // the refused element is free to go in
    QAllocRefuseEnqueue(0);
    // A negative number cancels the pending refusal. Without it the 0 set just before would refuse
    // `c`.
    QAllocRefuseEnqueue(-1);
    EXPECT_TRUE(Enqueue(&queue, &c, 1));
    EXPECT_EQ(Count(queue), 3);
    Empty(queue);
}

TEST_F(Allocation, BlocksAreCountedAndReleased) {
    // Both counters belong to the whole process, so the test compares against their values at its
    // start and not against fixed numbers.
    const long live = QAllocLiveBlocks();
    const unsigned long requests = QAllocRequests();
    void* block = nullptr;
    falloc_(64, &block, true, true);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(QAllocLiveBlocks(), live + 1);
    EXPECT_EQ(QAllocRequests(), requests + 1);
    // A new block is never zeroed, whatever the flags: no caller relies on its content.
    const auto* bytes = static_cast<const unsigned char*>(block);
    // The OR of the first and last byte is 0 only if both are 0, so a zeroed block fails here.
    EXPECT_NE(bytes[0] | bytes[63], 0);
    static_cast<unsigned char*>(block)[63] = 1;  // the whole block is usable
    ffree(&block);
    EXPECT_EQ(QAllocLiveBlocks(), live);
}

TEST_F(Allocation, FailRequestFiresOnceAtItsRequest) {
    // With n = 3, requests 0 to 2 succeed, request 3 fails, and requests 4 to 6 succeed again.
    // With n = 0 the very next request fails.
    const long countdowns[] = {0, 1, 3};
    for (long n : countdowns) {
        QAllocFailRequest(n);
        const unsigned long requests = QAllocRequests();
        std::vector<void*> blocks;
        for (long i = 0; i < n + 4; ++i) {
            void* block = &blocks;  // a failed request must store null over this
            falloc_(8, &block, true, true);
            if (i == n) {
                EXPECT_EQ(block, nullptr) << n;
            } else {
                EXPECT_NE(block, nullptr) << n << " " << i;
                // Only blocks that were really given are kept for release, as ffree of a null
                // block stops the process.
                blocks.push_back(block);
            }
        }
        // The failed request is counted too: n = 3 makes 7 requests.
        EXPECT_EQ(QAllocRequests(), requests + static_cast<unsigned long>(n) + 4);
        for (void* block : blocks) ffree(&block);
    }
}

TEST_F(Allocation, LaterCountdownReplacesOrCancelsThePendingOne) {
    void* block = nullptr;
    QAllocFailRequest(2);
    // Cancels the countdown of 2, which would have failed the third of the four requests below.
    QAllocFailRequest(-1);
    for (int i = 0; i < 4; ++i) {
        falloc_(1, &block, true, true);
        ASSERT_NE(block, nullptr) << i;
        ffree(&block);
    }
    QAllocFailRequest(5);
    // Replaces the 5 instead of adding to it, so the next request is the one that fails.
    QAllocFailRequest(0);
    falloc_(1, &block, true, true);
    EXPECT_EQ(block, nullptr);
    // Eight more requests run past the place where the replaced countdown would have ended. A
    // countdown of 5 fails the sixth request, which would be i = 4 here.
    for (int i = 0; i < 8; ++i) {
        falloc_(1, &block, true, true);
        ASSERT_NE(block, nullptr) << i;
        ffree(&block);
    }
}

TEST_F(Allocation, CountersHoldUnderThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    const unsigned long requests = QAllocRequests();
    // Several threads may add to it, so it is atomic; a plain int would be a data race.
    std::atomic<int> refused{0};
    // 4 threads times 2000 rounds make 8000 requests, and the countdown is 4000, so the failure
    // falls in the middle of the run. Which thread gets it depends on scheduling.
    QAllocFailRequest(kThreads * kRounds / 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&refused] {
            for (int i = 0; i < kRounds; ++i) {
                void* block = nullptr;
                falloc_(16, &block, true, true);
                if (block) {
                    ffree(&block);
                } else {
                    ++refused;
                }
            }
        });
    }
    // The totals are read only after every thread has ended.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(QAllocRequests(), requests + kThreads * kRounds);
    // Exactly one refusal: a countdown that is not updated atomically could fire twice or be
    // passed over.
    EXPECT_EQ(refused.load(), 1);
}

// A dequeued element leaves nothing of its queue behind: the rest of the queue
// still takes elements at its back, and the element goes into another queue alone.
TEST_F(Allocation, DequeueLeavesTheQueueAndTheElementWhole) {
    QUEUE first;
    QUEUE second;
    InitQueue(&first);
    InitQueue(&second);
    Element a, b, c, d;
    EXPECT_TRUE(Enqueue(&first, &a, 1));
    EXPECT_TRUE(Enqueue(&first, &b, 1));
    Q_ELEM* taken = nullptr;
    ASSERT_TRUE(Dequeue(&first, &taken, 0));
    // The test does not say which of the two elements stays, because the order in this build is
    // not to be relied on.
    Q_ELEM* const left = GetQueueElement(&first, 0);
    ASSERT_NE(left, nullptr);
    EXPECT_NE(left, taken);
    // The remaining element must not still link to the one taken out.
    EXPECT_EQ(QueueNext(left), nullptr);
    // Two more, so that one goes in at the back whichever end the library picks.
    EXPECT_TRUE(Enqueue(&first, &c, 1));
    EXPECT_TRUE(Enqueue(&first, &d, 1));
    // This would stop the process if the library still took the element to be queued, as it does
    // for an element enqueued twice.
    EXPECT_TRUE(Enqueue(&second, taken, 1));
    // The one left over plus `c` and `d`. A link still leading to `taken` would spoil this count
    // or the one of the second queue.
    EXPECT_EQ(Count(first), 3);
    EXPECT_EQ(Count(second), 1);
    Empty(first);
    Empty(second);
}

// A process that loads the library has counted no request and has no failure
// or refusal pending. Run in a process of its own, before any test's controls.
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(FreshLibrary, CountsNothingAndFailsNothingUntilAsked) {
    // In this style the child process runs the test binary anew and does not continue from a fork,
    // so the library's counters start from their initial state there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The checks run in the child, so their result comes back as its exit code: 0 when all of them
    // held, 1 otherwise.
    EXPECT_EXIT(
        {
            bool fresh = QAllocRequests() == 0 && QAllocLiveBlocks() == 0;
            std::vector<void*> blocks(4, nullptr);
            for (void*& block : blocks) {
                falloc_(8, &block, true, true);
                fresh = fresh && block != nullptr;
            }
            fresh = fresh && QAllocRequests() == blocks.size();
            QUEUE queue;
            InitQueue(&queue);
            Element elements[4];
            for (Element& e : elements) fresh = Enqueue(&queue, &e, 1) && fresh;
            Empty(queue);
            for (void*& block : blocks) {
                // A request that failed left null here, and ffree of null would stop the process
                // before the exit code could report the failure.
                if (block) ffree(&block);
            }
            std::exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// What the contract leaves open is given in the least expected way.
TEST_F(Allocation, OpenResultsAreNotWhatACallerMightExpect) {
    void* block = nullptr;
    EXPECT_FALSE(falloc_(8, &block, true, true)) << "the result is not to be read";
    ASSERT_NE(block, nullptr);
    // ffree writes over the variable it is given. Releasing through a copy keeps the old address
    // in `block` for the comparisons below.
    void* copy = block;
    ffree(&copy);
    EXPECT_NE(copy, nullptr) << "the variable is not to be read after ffree";
    EXPECT_NE(copy, block) << "the variable no longer names the released block";

    QUEUE queue;
    InitQueue(&queue);
    Q_ELEM* out = nullptr;
    EXPECT_FALSE(Dequeue(&queue, &out, 0));
    // `out` was null before the call, so a value other than null shows that the failed Dequeue
    // wrote to it.
    EXPECT_NE(out, nullptr) << "the out variable of an empty Dequeue is not to be read";
    Element a, b, c;
    for (Element* e : {&a, &b, &c}) EXPECT_TRUE(Enqueue(&queue, e, 1));
    EXPECT_NE(GetQueueElement(&queue, 0), &a) << "a position in the queue is not to be relied on";
    Empty(queue);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)

// Each rule that binds the library's callers, broken once: the process stops
// and says which call broke which rule.
struct Breach {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and set up all
    // they need themselves.
    void (*breakIt)();
    // The call's name, a colon and the rule it enforces.
    const char* message;
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages; without it a
// struct is shown as raw bytes.
void PrintTo(const Breach& breach, std::ostream* os) { *os << breach.name; }

// Passes true for both flags, since the checking library stops the process on a false one.
void* Block(unsigned int size = 8) {
    void* block = nullptr;
    falloc_(size, &block, true, true);
    return block;
}

// The library remembers this many of the latest releases.
constexpr int kReleasesRemembered = 4096;

// Releases a block, then `between` other blocks, then the first block again.
// The others are of another size, so that they do not take its address.
void ReleaseTwice(int between) {
    void* block = Block();
    // ffree overwrites only the copy, so `block` still holds the address for the second release.
    // With 4095 releases between, the first is the oldest of the 4096 remembered and is
    // recognised; with 4096 between, it has been pushed out.
    void* copy = block;
    ffree(&copy);
    for (int i = 0; i < between; ++i) {
        void* other = Block(64);
        ffree(&other);
    }
    ffree(&block);
}

// Each row breaks one rule and becomes a test of its own. Where a call must come first, the row
// makes it correctly, so that the last step is the one that stops the process.
const Breach kBreaches[] = {
    {"FfreeOfNull",
     [] {
         // Here a variable is given but holds null; the next row gives no variable at all. The two
         // have separate rules.
         void* none = nullptr;
         ffree(&none);
     },
     "ffree: the block is one from falloc_, not null"},
    {"FfreeWithoutVariable", [] { ffree(nullptr); }, "ffree: a variable names the block"},
    {"FfreeOfAForeignBlock",
     [] {
         int local = 0;
         void* p = &local;
         ffree(&p);
     },
     "ffree: the block came from falloc_"},
    {"FfreeTwice",
     [] {
         void* block = Block();
         void* copy = block;
         ffree(&copy);
         ffree(&block);
     },
     "ffree: the block has not been released already"},
    {"FfreeTwiceWithTheLatestReleasesBetween", [] { ReleaseTwice(kReleasesRemembered - 1); },
     "ffree: the block has not been released already"},
    // The oldest release is forgotten when a newer one comes, so the block is
    // taken for a foreign one.
    {"FfreeTwiceWithMoreReleasesBetweenThanRemembered", [] { ReleaseTwice(kReleasesRemembered); },
     "ffree: the block came from falloc_"},
    {"FfreeTwiceWithOtherReleasesBetween",
     [] {
         void* block = Block();
         void* others[10];
         for (void*& other : others) other = Block();  // all live at once: distinct addresses
         // The others were allocated before this release, so none of them can have been given the
         // first block's address.
         void* copy = block;
         ffree(&copy);
         for (void*& other : others) ffree(&other);
         ffree(&block);
     },
     "ffree: the block has not been released already"},
    {"FfreeOfAnotherLibrarysBlock",
     [] {
         void* block = Block();
         // After this call the block counts as kept by the named library, and ffree refuses it
         // although it came from falloc_.
         QAllocKeptBy(block, "another library");
         ffree(&block);
     },
     "ffree: the block is not one that another library keeps"},
    {"KeptByOfAForeignBlock",
     [] {
         static int notABlock = 0;
         QAllocKeptBy(&notABlock, "another library");
     },
     "QAllocKeptBy: the block came from falloc_"},
    {"WritePastTheEnd",
     [] {
         void* block = Block();
         // The block has 8 bytes, so index 8 is the first one past its end. The message names
         // ffree, which is where the write is noticed.
         static_cast<char*>(block)[8] = 0;
         ffree(&block);
     },
     "ffree: nothing was written past the end of the block"},
    {"WritePastTheEndLeavingTheFirstByte",
     [] {
         void* block = Block();
         // Index 11, with bytes 8 to 10 left as they were: a check of only the first byte past the
         // end would miss this write.
         static_cast<char*>(block)[8 + 3] = 0;
         ffree(&block);
     },
     "ffree: nothing was written past the end of the block"},
    {"FallocWithoutVariable", [] { falloc_(8, nullptr, true, true); },
     "falloc_: a variable receives the block"},
    {"FallocWithAFalseFlag",
     [] {
         void* b = nullptr;
         falloc_(8, &b, true, false);
     },
     "falloc_: both flags are true"},
    {"FallocWithTheOtherFlagFalse",
     [] {
         void* b = nullptr;
         falloc_(8, &b, false, true);
     },
     "falloc_: both flags are true"},
    {"InitQueueOverAUsedHead",
     [] {
         static QUEUE queue;
         static Element e;
         // Only one field is set here and only the other in the next row, so InitQueue has to look
         // at both.
         queue.qFirst = &e;
         InitQueue(&queue);
     },
     "InitQueue: the head is a new one, both fields 0"},
    {"InitQueueOverAHeadWithALast",
     [] {
         static QUEUE queue;
         static Element e;
         queue.qLast = &e;
         InitQueue(&queue);
     },
     "InitQueue: the head is a new one, both fields 0"},
    {"InitQueueOfNull", [] { InitQueue(nullptr); }, "InitQueue: a head is given"},
    {"QueueNextOfNull", [] { QueueNext(nullptr); }, "QueueNext: an element is given"},
    {"EnqueueOfNull",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         Enqueue(&queue, nullptr, 1);
     },
     "Enqueue: an element is given"},
    {"DequeueWithoutVariable",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         Dequeue(&queue, nullptr, 0);
     },
     "Dequeue: an out variable is given"},
    {"InitQueueTwice",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         InitQueue(&queue);
     },
     "InitQueue: called once on a head"},
    {"EnqueueAtTheFront",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         // Static, so no element destructor runs when the lambda ends and the call itself is the
         // only thing that can stop the process.
         static Element e;
         Enqueue(&queue, &e, 0);
     },
     "Enqueue: the flag is 1"},
    {"EnqueueTwice",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         static Element e;
         Enqueue(&queue, &e, 1);
         Enqueue(&queue, &e, 1);
     },
     "Enqueue: the element is in no queue"},
    {"DequeueFromTheBack",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         Q_ELEM* out = nullptr;
         Dequeue(&queue, &out, 1);
     },
     "Dequeue: the flag is 0"},
    {"GetQueueElementBeyondTheFirst",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         GetQueueElement(&queue, 1);
     },
     "GetQueueElement: the index is 0"},
    {"QueueNextOfAnUnqueuedElement",
     [] {
         static Element e;
         QueueNext(&e);
     },
     "QueueNext: the element is in a queue"},
    {"FreeQueueWithElements",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         static Element e;
         Enqueue(&queue, &e, 1);
         FreeQueue(&queue);
     },
     "FreeQueue: the queue has been emptied"},
    {"FreeQueueTwice",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         FreeQueue(&queue);
         // A released head gets the same message as one never initialised; the library does not
         // tell the two apart.
         FreeQueue(&queue);
     },
     "FreeQueue: the head was never given to InitQueue, or FreeQueue has released it"},
    {"ElementDestroyedWhileQueued",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         // Deliberately not static: its destructor runs as the lambda returns, while the static
         // queue still holds it.
         Element e;
         Enqueue(&queue, &e, 1);
     },
     "~Q_ELEM: an element is destroyed while it is in a queue"},
};

class QAllocContractBreach : public ::testing::TestWithParam<Breach> {};

TEST_P(QAllocContractBreach, StopsTheProcessNamingTheCallAndTheRule) {
    cptest::ExpectContractBroken(GetParam().breakIt, GetParam().message);
}

// Makes one test per row, named after the row, for example
// Calls/QAllocContractBreach.StopsTheProcessNamingTheCallAndTheRule/FfreeTwice.
INSTANTIATE_TEST_SUITE_P(Calls, QAllocContractBreach, ::testing::ValuesIn(kBreaches),
                         [](const ::testing::TestParamInfo<Breach>& breach) {
                             return std::string(breach.param.name);
                         });

// Every call on a head, given no head, one never initialised, or one freed.
struct HeadCall {
    // Serves twice: as the first part of the test's name and as the start of the expected message.
    const char* name;
    void (*call)(QUEUE* queue);
};

const HeadCall kHeadCalls[] = {
    {"Enqueue",
     [](QUEUE* queue) {
         // The element and the flag are valid, so the head is the only thing wrong with the call.
         static Element e;
         Enqueue(queue, &e, 1);
     }},
    {"Dequeue",
     [](QUEUE* queue) {
         Q_ELEM* out = nullptr;
         Dequeue(queue, &out, 0);
     }},
    {"GetQueueElement", [](QUEUE* queue) { GetQueueElement(queue, 0); }},
    {"FreeQueue", [](QUEUE* queue) { FreeQueue(queue); }},
};

struct HeadState {
    const char* name;
    // Builds the head and returns it; it is called inside the statement expected to stop the
    // process, just before the call under test.
    QUEUE* (*make)();
    // The message without the call's name, because the same rule is reported by every call in
    // kHeadCalls.
    const char* rule;
};

void PrintTo(const HeadCall& call, std::ostream* os) { *os << call.name; }
void PrintTo(const HeadState& state, std::ostream* os) { *os << state.name; }

const char* const kUnknownHead = "the head was never given to InitQueue, or FreeQueue has released it";

const HeadState kHeadStates[] = {
    {"Null", []() -> QUEUE* { return nullptr; }, "a head is given"},
    {"NeverInitialised",
     [] {
         // Static, so that the returned pointer stays valid after the lambda ends.
         static QUEUE queue;
         return &queue;
     },
     kUnknownHead},
    {"Freed",
     [] {
         static QUEUE queue;
         InitQueue(&queue);
         FreeQueue(&queue);
         return &queue;
     },
     kUnknownHead},
};

// Each of the 4 calls meets each of the 3 head states, which makes 12 tests.
class QAllocHeadBreach : public ::testing::TestWithParam<std::tuple<HeadCall, HeadState>> {};

TEST_P(QAllocHeadBreach, StopsTheProcessNamingTheCallAndTheRule) {
    const HeadCall call = std::get<0>(GetParam());
    const HeadState state = std::get<1>(GetParam());
    // Joins the two halves: Dequeue with the Null state expects "Dequeue: a head is given".
    cptest::ExpectContractBroken([&] { call.call(state.make()); },
                                 std::string(call.name) + ": " + state.rule);
}

INSTANTIATE_TEST_SUITE_P(Calls, QAllocHeadBreach,
                         ::testing::Combine(::testing::ValuesIn(kHeadCalls),
                                            ::testing::ValuesIn(kHeadStates)),
                         [](const ::testing::TestParamInfo<std::tuple<HeadCall, HeadState>>& breach) {
                             // Gives names such as DequeueOnFreed, unique because each pair occurs
                             // once.
                             return std::string(std::get<0>(breach.param).name) + "On" +
                                    std::get<1>(breach.param).name;
                         });

#endif

}  // namespace
