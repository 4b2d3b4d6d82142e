// SPDX-License-Identifier: MIT
// The queue and allocation library as it ships: the queue's promises, and
// blocks from the allocator.
#include <QAlloc.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// A queue element that counts its destruction.
class Element : public Q_ELEM {
public:
    // Keeps a reference to the caller's counter, so the counter must outlive the element.
    Element(int elementId, int& destroyedCount) : id(elementId), destroyed(destroyedCount) {}
    ~Element() override { ++destroyed; }
    const int id;

private:
    int& destroyed;
};

// Ids of `queue`'s elements by index, checked against a QueueNext walk.
std::vector<int> Ids(const QUEUE& queue) {
    std::vector<int> byIndex;
    // The loop ends at the first index without an element, where GetQueueElement returns null.
    for (long i = 0; Q_ELEM* e = GetQueueElement(&queue, i); ++i)
        byIndex.push_back(static_cast<Element*>(e)->id);
    std::vector<int> byWalk;
    for (Q_ELEM* e = GetQueueElement(&queue, 0); e; e = QueueNext(e))
        byWalk.push_back(static_cast<Element*>(e)->id);
    // Both ways through the queue must give the same order, so each caller checks the links as
    // well as the indexes.
    EXPECT_EQ(byIndex, byWalk);
    return byIndex;
}

class Queue : public ::testing::Test {
protected:
    void SetUp() override { InitQueue(&queue); }
    // Runs before the fixture's elements are destroyed, so a count above 0 here can only come from
    // an element destroyed during the test or by FreeQueue.
    void TearDown() override {
        FreeQueue(&queue);
        EXPECT_EQ(destroyed, 0) << "the queue destroyed an element";
    }

    QUEUE queue;
    // Declared before the elements, because they refer to it. Members are destroyed in reverse
    // order, so it still exists when their destructors add to it.
    int destroyed = 0;
    Element a{1, destroyed}, b{2, destroyed}, c{3, destroyed}, d{4, destroyed};
};

TEST_F(Queue, NewQueueIsEmpty) {
    QUEUE fresh;
    InitQueue(&fresh);
    EXPECT_EQ(GetQueueElement(&fresh, 0), nullptr);
    // Starts at a known element, so the check below shows that a failed Dequeue leaves the
    // variable as it was.
    Q_ELEM* out = &a;
    EXPECT_FALSE(Dequeue(&fresh, &out, 0));
    EXPECT_FALSE(Dequeue(&fresh, &out, 1));
    EXPECT_EQ(out, &a);
    FreeQueue(&fresh);
}

TEST_F(Queue, EnqueuePutsAtBackOrFront) {
    EXPECT_TRUE(Enqueue(&queue, &a, 1));
    EXPECT_TRUE(Enqueue(&queue, &b, 1));
    // Flag 0 puts the element at the front and 1 at the back: 1, then 1 2, then 3 1 2, then 3 1 2
    // 4.
    EXPECT_TRUE(Enqueue(&queue, &c, 0));
    EXPECT_TRUE(Enqueue(&queue, &d, 1));
    EXPECT_EQ(Ids(queue), (std::vector<int>{3, 1, 2, 4}));
}

TEST_F(Queue, GetQueueElementByIndex) {
    EXPECT_EQ(GetQueueElement(&queue, 0), nullptr);
    Enqueue(&queue, &a, 1);
    Enqueue(&queue, &b, 1);
    Enqueue(&queue, &c, 1);
    EXPECT_EQ(GetQueueElement(&queue, 0), &a);
    EXPECT_EQ(GetQueueElement(&queue, 1), &b);
    EXPECT_EQ(GetQueueElement(&queue, 2), &c);
    // One past the last index, a far one and a negative one give null, and so does a null queue.
    EXPECT_EQ(GetQueueElement(&queue, 3), nullptr);
    EXPECT_EQ(GetQueueElement(&queue, 100), nullptr);
    EXPECT_EQ(GetQueueElement(&queue, -1), nullptr);
    EXPECT_EQ(GetQueueElement(nullptr, 0), nullptr);
}

TEST_F(Queue, DequeueTakesFrontOrBackUntilEmpty) {
    for (Element* e : {&a, &b, &c, &d}) ASSERT_TRUE(Enqueue(&queue, e, 1));
    Q_ELEM* out = nullptr;
    EXPECT_TRUE(Dequeue(&queue, &out, 0));
    EXPECT_EQ(out, &a);
    // Flag 1 takes from the back: after 1 has left the front and 4 the back, 2 and 3 remain.
    EXPECT_TRUE(Dequeue(&queue, &out, 1));
    EXPECT_EQ(out, &d);
    EXPECT_EQ(Ids(queue), (std::vector<int>{2, 3}));
    EXPECT_TRUE(Dequeue(&queue, &out, 1));
    EXPECT_EQ(out, &c);
    EXPECT_TRUE(Dequeue(&queue, &out, 0));
    EXPECT_EQ(out, &b);
    EXPECT_FALSE(Dequeue(&queue, &out, 0));
    EXPECT_FALSE(Dequeue(&queue, &out, 1));
    // The two failed calls did not touch the variable, which still names the last element taken.
    EXPECT_EQ(out, &b);
    EXPECT_EQ(GetQueueElement(&queue, 0), nullptr);
    // Taken-out elements are unlinked and can be queued again.
    EXPECT_TRUE(Enqueue(&queue, &d, 1));
    EXPECT_TRUE(Enqueue(&queue, &a, 1));
    EXPECT_EQ(Ids(queue), (std::vector<int>{4, 1}));
    // `a` was once followed by `b`; now that it is last, no old link may remain.
    EXPECT_EQ(QueueNext(&a), nullptr);
}

TEST_F(Queue, DequeueFromTheBackOfAOneElementQueueEmptiesIt) {
    ASSERT_TRUE(Enqueue(&queue, &a, 1));
    Q_ELEM* out = nullptr;
    EXPECT_TRUE(Dequeue(&queue, &out, 1));
    EXPECT_EQ(out, &a);
    EXPECT_EQ(GetQueueElement(&queue, 0), nullptr);
    EXPECT_FALSE(Dequeue(&queue, &out, 1));
    // Neither end still points at the element taken out.
    EXPECT_TRUE(Enqueue(&queue, &b, 1));
    // Put in front of `b`, which gives 1 2. An end still pointing at the removed element would
    // break this order.
    EXPECT_TRUE(Enqueue(&queue, &a, 0));
    EXPECT_EQ(Ids(queue), (std::vector<int>{1, 2}));
}

TEST_F(Queue, WalkMeetsEachElementOnce) {
    int count = 0;
    std::vector<Element*> many;
    // These count into a local counter and not the fixture's, so deleting them below does not fail
    // TearDown's check.
    for (int i = 0; i < 50; ++i) many.push_back(new Element(100 + i, count));
    // The flags run through 0, 1 and 2, so elements go in at both ends. Only membership is checked
    // afterwards, not order.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(Enqueue(&queue, many[static_cast<std::size_t>(i)], i % 3));
    std::multiset<int> met;
    for (Q_ELEM* e = GetQueueElement(&queue, 0); e; e = QueueNext(e))
        met.insert(static_cast<Element*>(e)->id);
    EXPECT_EQ(met.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(met.count(100 + i), 1u) << i;
    EXPECT_EQ(QueueNext(nullptr), nullptr);
    // Unlinks the elements before they are deleted. TearDown then frees the same queue again,
    // which the library as it ships accepts.
    FreeQueue(&queue);
    EXPECT_EQ(count, 0);
    for (Element* e : many) delete e;
    EXPECT_EQ(count, 50);
}

TEST_F(Queue, FreeQueueEmptiesWithoutDestroying) {
    for (Element* e : {&a, &b, &c}) ASSERT_TRUE(Enqueue(&queue, e, 1));
    FreeQueue(&queue);
    EXPECT_EQ(destroyed, 0);
    // The head can still be asked after FreeQueue and answers as an empty queue.
    EXPECT_EQ(GetQueueElement(&queue, 0), nullptr);
    Q_ELEM* out = nullptr;
    EXPECT_FALSE(Dequeue(&queue, &out, 0));
    // The elements are unlinked: another queue takes them.
    QUEUE other;
    InitQueue(&other);
    EXPECT_TRUE(Enqueue(&other, &c, 1));
    EXPECT_TRUE(Enqueue(&other, &a, 1));
    EXPECT_EQ(Ids(other), (std::vector<int>{3, 1}));
    FreeQueue(&other);
}

TEST_F(Queue, EnqueueRefusesNullAndQueuedElements) {
    EXPECT_FALSE(Enqueue(nullptr, &a, 1));
    EXPECT_FALSE(Enqueue(&queue, nullptr, 1));
    ASSERT_TRUE(Enqueue(&queue, &a, 1));
    ASSERT_TRUE(Enqueue(&queue, &b, 1));
    EXPECT_FALSE(Enqueue(&queue, &a, 1));  // linked, not last
    // The last element has no successor, so a missing next link alone cannot mean that an element
    // is in no queue.
    EXPECT_FALSE(Enqueue(&queue, &b, 0));  // the last
    EXPECT_EQ(Ids(queue), (std::vector<int>{1, 2}));
}

TEST_F(Queue, NullQueuesAndOutPointersAreIgnored) {
    InitQueue(nullptr);
    Q_ELEM* out = &c;
    EXPECT_FALSE(Dequeue(nullptr, &out, 0));
    EXPECT_FALSE(Dequeue(nullptr, &out, 1));
    EXPECT_EQ(out, &c);
    FreeQueue(nullptr);
    ASSERT_TRUE(Enqueue(&queue, &a, 1));
    ASSERT_TRUE(Enqueue(&queue, &b, 1));
    // Without a variable to receive it, the element must stay: the ids below show that neither
    // call removed anything.
    EXPECT_FALSE(Dequeue(&queue, nullptr, 0));
    EXPECT_FALSE(Dequeue(&queue, nullptr, 1));
    EXPECT_EQ(Ids(queue), (std::vector<int>{1, 2}));
}

TEST(Allocation, BlocksAreGivenUsableAndReleased) {
    for (const unsigned int size : {0u, 1u, 64u, 4096u}) {
        void* block = nullptr;
        EXPECT_TRUE(falloc_(size, &block, true, true)) << size;
        ASSERT_NE(block, nullptr) << size;
        // Size 0 is left out because size - 1 would wrap around to the largest unsigned value.
        if (size) static_cast<unsigned char*>(block)[size - 1] = 1;  // the whole block is usable
        ffree(&block);
        // ffree sets the caller's variable to null here, unlike the checking library, which leaves
        // another value in it.
        EXPECT_EQ(block, nullptr);
    }
}

TEST(Allocation, NullOutPointerIsRefused) { EXPECT_FALSE(falloc_(8, nullptr, true, true)); }

TEST(Allocation, ZeroSizeRequestsGiveDistinctBlocks) {
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_TRUE(falloc_(0, &first, true, true));
    EXPECT_TRUE(falloc_(0, &second, true, true));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both blocks are live at once, so even empty ones need addresses of their own.
    EXPECT_NE(first, second);
    ffree(&first);
    ffree(&second);
}

TEST(Allocation, FreeingNullIsHarmless) {
    // Covers both forms of null: no variable at all, and a variable that holds no block.
    ffree(nullptr);
    void* none = nullptr;
    ffree(&none);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
