// A container finds a key's set through a key index beside its list of sets.
// The index must find every set whatever the keys look like, and it is never
// the truth: when its storage is refused the container walks its sets, every
// result stays the same, and a later new key builds the index again.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "component/ContainerFixture.h"
#include "support/AllocationTesting.h"
#include "support/ContainerSnapshot.h"

namespace {

using cptest::CountRequests;
using cptest::FailRequestDuring;
using cptest::ForEachFailingRequest;
using cptest::HasSet;

// The value a key's property holds: the key's number in its pattern.
long ValueOf(CustomProperty* p) {
    long v = -1;
    return p && p->GetValue(&v) ? v : -1;
}

struct KeyPattern {
    const char* what;
    unsigned int count;
    std::function<unsigned int(unsigned int)> key;  // key number i, distinct for i < count
};

class KeyIndexTest : public cptest::ContainerTest {};

TEST_F(KeyIndexTest, FindsEverySetAfterGrowth) {
    const std::vector<KeyPattern> patterns = {
        {"sequential from 0", 3000, [](unsigned int i) { return i; }},
        {"sequential down from 0xFFFFFFFF", 3000, [](unsigned int i) { return 0xFFFFFFFFu - i; }},
        {"0 and 0xFFFFFFFF, then outwards", 3000,
         [](unsigned int i) { return i % 2 ? 0xFFFFFFFFu - i / 2 : i / 2; }},
        {"stride 2^4", 3000, [](unsigned int i) { return i << 4; }},
        {"stride 2^8", 3000, [](unsigned int i) { return i << 8; }},
        {"stride 2^9", 3000, [](unsigned int i) { return i << 9; }},
        {"stride 2^9 + 1", 3000, [](unsigned int i) { return i * 513u; }},
        {"stride 2^16", 3000, [](unsigned int i) { return i << 16; }},
        {"stride 2^20 (high bits only)", 4096, [](unsigned int i) { return i << 20; }},
        {"stride 2^24", 256, [](unsigned int i) { return i << 24; }},
        {"equal in the low 16 bits", 3000, [](unsigned int i) { return i << 16 | 0xBEEFu; }},
    };
    for (const KeyPattern& pattern : patterns) {
        SCOPED_TRACE(pattern.what);
        for (unsigned int i = 0; i < pattern.count; ++i)
            ASSERT_TRUE(c->AddProperty(pattern.key(i), "v", static_cast<long>(i))) << "key number " << i;
        for (unsigned int i = 0; i < pattern.count; ++i) {
            const unsigned int key = pattern.key(i);
            ASSERT_EQ(ValueOf(c->GetProperty(key, "v")), static_cast<long>(i)) << "key " << key;
            // The same set, not a second one for the same key.
            CustomPropertyIterator* it = c->CreateIterator(key);
            ASSERT_NE(it, nullptr);
            EXPECT_EQ(it->GetCount(), 1u) << "key " << key;
            delete it;
        }
        // A key next to them has no set.
        const unsigned int absent = pattern.key(0) ^ 0x00010001u;
        EXPECT_EQ(c->GetProperty(absent, "v"), nullptr);
        EXPECT_FALSE(HasSet(c, absent));
        delete c;
        c = CustomPropertyContainer::Create();
        ASSERT_NE(c, nullptr);
    }
}

constexpr unsigned int kManyKeys = 1024;

// A container with keys 0 .. kManyKeys - 1, each holding "p" = its key.
CustomPropertyContainer* ManyKeys() {
    CustomPropertyContainer* c = CustomPropertyContainer::Create();
    EXPECT_NE(c, nullptr);
    for (unsigned int key = 0; c && key < kManyKeys; ++key)
        EXPECT_TRUE(c->AddProperty(key, "p", static_cast<long>(key)));
    return c;
}

cptest::ContainerSnapshot SnapshotOf(CustomPropertyContainer* c, unsigned int keys) {
    std::vector<unsigned int> all;
    for (unsigned int key = 0; key < keys; ++key) all.push_back(key);
    return cptest::TakeSnapshot(c, all, {"p", "q"});
}

// Adding the 1,025th key doubles the index (2,048 to 4,096 slots): every
// request of that add fails in turn, the index's among them.
TEST_F(KeyIndexTest, AddCreatingAKeyUnderAllocationFailure) {
    const long live = QAllocLiveBlocks();
    const int failures = ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* many = ManyKeys();
        const cptest::ContainerSnapshot before = SnapshotOf(many, kManyKeys + 2);
        const bool added =
            FailRequestDuring(n, fired, [&] { return many->AddProperty(kManyKeys, "p", long{kManyKeys}); });
        cptest::ContainerSnapshot expected = before;
        // Request 0 is the set, 1 the larger index: refusing it fails nothing.
        if (fired && n != 1) {
            EXPECT_FALSE(added) << "request " << n;
            expected.sets[kManyKeys] = n > 0;
        } else {
            EXPECT_TRUE(added) << "request " << n;
            CustomProperty* p = many->GetProperty(kManyKeys, "p");
            EXPECT_EQ(ValueOf(p), long{kManyKeys});
            expected.sets[kManyKeys] = true;
            expected.entries[2 * kManyKeys] = {kManyKeys, "p", p, cptest::TextOf(p)};
        }
        EXPECT_EQ(SnapshotOf(many, kManyKeys + 2), expected) << "request " << n;
        // Whatever happened, the next new key is found with all the others.
        EXPECT_TRUE(many->AddProperty(kManyKeys + 1, "q", 1L));
        for (unsigned int key = 0; key < kManyKeys; ++key)
            ASSERT_EQ(ValueOf(many->GetProperty(key, "p")), static_cast<long>(key)) << "request " << n;
        EXPECT_EQ(ValueOf(many->GetProperty(kManyKeys + 1, "q")), 1);
        delete many;
        EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
    });
    EXPECT_GE(failures, 6);  // set, key index, property, name copy, value, name index entry
}

// Refused twice (growing, then rebuilding), the index is rebuilt from the
// sets by the next new key; meanwhile lookups walk the sets, still without
// a request.
TEST_F(KeyIndexTest, RefusedIndexIsRebuiltByALaterNewKey) {
    delete c;
    c = ManyKeys();
    ASSERT_NE(c, nullptr);
    for (unsigned int key : {kManyKeys, kManyKeys + 1}) {
        bool fired = false;
        EXPECT_TRUE(
            FailRequestDuring(1, fired, [&] { return c->AddProperty(key, "p", static_cast<long>(key)); }));
        EXPECT_TRUE(fired);
    }
    EXPECT_EQ(CountRequests([&] {
                  for (unsigned int key = 0; key < kManyKeys + 2; ++key)
                      ASSERT_EQ(ValueOf(c->GetProperty(key, "p")), static_cast<long>(key));
                  EXPECT_EQ(c->GetProperty(kManyKeys + 2, "p"), nullptr);
              }),
              0u);
    // The set, the rebuilt index, then the property's own four; a further
    // key fits in that index.
    EXPECT_EQ(CountRequests([&] { EXPECT_TRUE(c->AddProperty(kManyKeys + 2, "p", long{kManyKeys + 2})); }),
              6u);
    EXPECT_EQ(CountRequests([&] { EXPECT_TRUE(c->AddProperty(kManyKeys + 3, "p", long{kManyKeys + 3})); }),
              5u);
    for (unsigned int key = 0; key < kManyKeys + 4; ++key)
        ASSERT_EQ(ValueOf(c->GetProperty(key, "p")), static_cast<long>(key));
}

}  // namespace
