// SPDX-License-Identifier: MIT
// Where iterators get their storage, CreateIterator when it runs out, and an
// iterator's life relative to its container.
#include "IteratorFixture.h"
#include "support/ContainerSnapshot.h"

namespace cptest {
namespace {

TEST_F(IteratorTest, IteratorStorageComesFromFallocAndGoesBackOnDelete) {
    AddAll(*container_, kKey, {"a"});
    const long live = QAllocLiveBlocks();
    CustomPropertyIterator* it = nullptr;
    EXPECT_EQ(CountRequests([&] { it = container_->CreateIterator(kKey); }), 1u);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(QAllocLiveBlocks(), live + 1);
    delete it;
    EXPECT_EQ(QAllocLiveBlocks(), live);
}

TEST_F(IteratorTest, NoIteratorOperationAllocates) {
    AddAll(*container_, kKey, {"", "a", "b", "c"});
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);
    const unsigned long requests = QAllocRequests();
    // Any request now would fail, so an operation that needs one cannot hide it.
    QAllocFailRequest(0);
    EXPECT_EQ(it->GetCount(), 4u);
    EXPECT_EQ(Take(*it, 2), (Names{"", "a"}));
    it->Reset();
    EXPECT_EQ(Rest(*it), (Names{"", "a", "b", "c"}));
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->GetCount(), 4u);
    it->Reset();
    EXPECT_EQ(QAllocRequests(), requests);
    QAllocFailRequest(-1);
}

TEST_F(IteratorTest, CreateIteratorForANewKeyUnderAllocationFailure) {
    // Whichever request is refused, the call gives null or an empty iterator;
    // the key's set, once made, stays, empty, whatever happens to the
    // iterator.
    int setsLeft = 0;
    const int failures = ForEachFailingRequest([&](long n, bool& fired) {
        SCOPED_TRACE(testing::Message() << "request " << n << " fails");
        const long live = QAllocLiveBlocks();
        ContainerPtr c(CustomPropertyContainer::Create());
        ASSERT_NE(c, nullptr);
        IteratorPtr it(FailRequestDuring(n, fired, [&] { return c->CreateIterator(kKey); }));
        if (!it) {
            EXPECT_TRUE(fired);
            if (HasSet(c.get(), kKey)) ++setsLeft;
        } else {
            ASSERT_NE(it, nullptr);
            EXPECT_EQ(it->GetCount(), 0u);
            EXPECT_EQ(it->Next(), nullptr);
            EXPECT_TRUE(HasSet(c.get(), kKey));
        }
        // Properties added afterwards go into the set that stayed.
        AddAll(*c, kKey, {"a"});
        IteratorPtr later(c->CreateIterator(kKey));
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(Rest(*later), Names{"a"});
        later.reset();
        it.reset();
        c.reset();
        EXPECT_EQ(QAllocLiveBlocks(), live);
    });
    EXPECT_GE(failures, 2);  // the set and the iterator at least
    EXPECT_GE(setsLeft, 1);  // the iterator refused after the set was made
}

TEST_F(IteratorTest, CreateIteratorForAKeyWithPropertiesUnderAllocationFailure) {
    AddAll(*container_, kKey, {"b", "a"});
    const int failures = ForEachFailingRequest([this](long n, bool& fired) {
        SCOPED_TRACE(testing::Message() << "request " << n << " fails");
        const long live = QAllocLiveBlocks();
        IteratorPtr it(FailRequestDuring(n, fired, [&] { return container_->CreateIterator(kKey); }));
        if (fired) {
            EXPECT_EQ(it, nullptr);
            EXPECT_EQ(QAllocLiveBlocks(), live);
        } else {
            ASSERT_NE(it, nullptr);
            EXPECT_EQ(Rest(*it), (Names{"a", "b"}));
        }
    });
    EXPECT_GE(failures, 1);
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);
    EXPECT_EQ(Rest(*it), (Names{"a", "b"})) << "a failed CreateIterator changed the key";
}

// Where the iterator stands when its container goes.
struct OrphanCase {
    const char* what;
    Names names;
    int taken;
};

const OrphanCase kOrphans[] = {
    {"at the first entry", {"a", "b"}, 0},
    {"in the middle", {"a", "b", "c"}, 1},
    {"at the end", {"a", "b"}, 2},
    {"over a set it created", {}, 0},
};

TEST_F(IteratorTest, IteratorCanBeDestroyedAfterItsContainer) {
    for (const OrphanCase& o : kOrphans) {
        SCOPED_TRACE(o.what);
        ContainerPtr c(CustomPropertyContainer::Create());
        ASSERT_NE(c, nullptr);
        AddAll(*c, kKey, o.names);
        IteratorPtr it(c->CreateIterator(kKey));
        ASSERT_NE(it, nullptr);
        Take(*it, o.taken);
        c.reset();
        // Detached from the freed set: harmless, and touching none of it.
        EXPECT_EQ(it->GetCount(), 0u);
        EXPECT_EQ(it->Next(), nullptr);
        it->Reset();
        EXPECT_EQ(it->Next(), nullptr);
        it.reset();
    }
}

TEST_F(IteratorTest, SeveralIteratorsOfSeveralKeysOutliveTheirContainer) {
    ContainerPtr c(CustomPropertyContainer::Create());
    ASSERT_NE(c, nullptr);
    AddAll(*c, kKey, {"a", "b"});
    AddAll(*c, kOtherKey, {"c"});
    IteratorPtr its[] = {IteratorPtr(c->CreateIterator(kKey)), IteratorPtr(c->CreateIterator(kOtherKey)),
                         IteratorPtr(c->CreateIterator(kKey)), IteratorPtr(c->CreateIterator(kKey))};
    for (IteratorPtr& it : its) ASSERT_NE(it, nullptr);
    Take(*its[2], 1);
    its[0].reset();  // one gone before: the others' list holds no trace of it
    c.reset();
    for (IteratorPtr& it : its) {
        if (!it) continue;
        EXPECT_EQ(it->Next(), nullptr);
        EXPECT_EQ(it->GetCount(), 0u);
    }
    its[2].reset();  // deleted in the middle, then the rest
}

TEST_F(IteratorTest, IteratorCanBeDestroyedBeforeItsContainer) {
    AddAll(*container_, kKey, {"a", "b"});
    IteratorPtr it = Iterate();
    ASSERT_TRUE(it);
    Take(*it, 1);
    it.reset();
    IteratorPtr again = Iterate();
    ASSERT_TRUE(again);
    EXPECT_EQ(Rest(*again), (Names{"a", "b"})) << "destroying an iterator changed the key";
}

}  // namespace
}  // namespace cptest
