// SPDX-License-Identifier: MIT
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

// A maker of containers with keys 0 .. keys - 1, each holding "p" = its key.
std::function<CustomPropertyContainer*()> KeysUpTo(unsigned int keys) {
    return [keys] {
        CustomPropertyContainer* c = CustomPropertyContainer::Create();
        EXPECT_NE(c, nullptr);
        for (unsigned int key = 0; c && key < keys; ++key)
            EXPECT_TRUE(c->AddProperty(key, "p", static_cast<long>(key)));
        return c;
    };
}

// A container with keys 0 .. kManyKeys - 1, each holding "p" = its key.
CustomPropertyContainer* ManyKeys() { return KeysUpTo(kManyKeys)(); }

cptest::ContainerSnapshot SnapshotOf(CustomPropertyContainer* c, unsigned int keys) {
    std::vector<unsigned int> all;
    for (unsigned int key = 0; key < keys; ++key) all.push_back(key);
    return cptest::TakeSnapshot(c, all, {"p", "q"});
}

// Adding a key to many fails every request of that add in turn, a larger
// index's among them where the add grows the index: whichever fails, the add
// either succeeds or fails leaving at most the key's empty set, and the next
// new key is found with all the others.
TEST_F(KeyIndexTest, AddCreatingAKeyUnderAllocationFailure) {
    const long live = QAllocLiveBlocks();
    const int failures = ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* many = ManyKeys();
        const cptest::ContainerSnapshot before = SnapshotOf(many, kManyKeys + 2);
        const bool added =
            FailRequestDuring(n, fired, [&] { return many->AddProperty(kManyKeys, "p", long{kManyKeys}); });
        cptest::ContainerSnapshot expected = before;
        if (!added) {
            EXPECT_TRUE(fired) << "request " << n;
            expected.sets[kManyKeys] = HasSet(many, kManyKeys);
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
    EXPECT_GE(failures, 2);  // the set and the property at least
}

// The one request of adding `key` to the container `make` gives whose
// refusal the add survives (the key index's, which the container can do
// without), found by failing each in turn in a container of its own; -1 when
// every refusal fails the add.
long RequestTheAddSurvives(const std::function<CustomPropertyContainer*()>& make, unsigned int key) {
    long survived = -1;
    ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* c = make();
        const bool added =
            FailRequestDuring(n, fired, [&] { return c->AddProperty(key, "p", static_cast<long>(key)); });
        if (fired && added) {
            EXPECT_EQ(survived, -1) << "two refusals that fail nothing";
            survived = n;
        }
        delete c;
    });
    return survived;
}

// Refused twice (growing, then rebuilding), the index is rebuilt from the
// sets by the next new key; meanwhile lookups walk the sets, still without
// a request.
TEST_F(KeyIndexTest, RefusedIndexIsRebuiltByALaterNewKey) {
    // From kManyKeys on, keys are added until one's add survives a refusal:
    // that add grows the index.
    unsigned int grower = kManyKeys;
    long grow = -1;
    for (; grower < 4 * kManyKeys; ++grower) {
        grow = RequestTheAddSurvives(KeysUpTo(grower), grower);
        if (grow >= 0) break;
    }
    ASSERT_GE(grow, 0) << "no new key's add up to " << grower << " keys survives a refusal";
    // Refused there, the index is asked for again by the next new key.
    const auto refusedOnce = [&] {
        CustomPropertyContainer* r = KeysUpTo(grower)();
        bool fired = false;
        EXPECT_TRUE(FailRequestDuring(
            grow, fired, [&] { return r->AddProperty(grower, "p", static_cast<long>(grower)); }));
        EXPECT_TRUE(fired);
        return r;
    };
    const long rebuild = RequestTheAddSurvives(refusedOnce, grower + 1);
    ASSERT_GE(rebuild, 0) << "the key after a refused index does not ask for one";

    delete c;
    c = refusedOnce();
    bool fired = false;
    EXPECT_TRUE(FailRequestDuring(
        rebuild, fired, [&] { return c->AddProperty(grower + 1, "p", static_cast<long>(grower + 1)); }));
    EXPECT_TRUE(fired);
    const unsigned int keys = grower + 2;  // keys 0 .. keys - 1 hold "p" = their key
    EXPECT_EQ(CountRequests([&] {
                  for (unsigned int key = 0; key < keys; ++key)
                      ASSERT_EQ(ValueOf(c->GetProperty(key, "p")), static_cast<long>(key));
                  EXPECT_EQ(c->GetProperty(keys, "p"), nullptr);
              }),
              0u);
    // The next new key builds the index again, at the cost of more requests
    // than the key after it, which finds the index built.
    const unsigned long rebuilding =
        CountRequests([&] { EXPECT_TRUE(c->AddProperty(keys, "p", static_cast<long>(keys))); });
    const unsigned long built =
        CountRequests([&] { EXPECT_TRUE(c->AddProperty(keys + 1, "p", static_cast<long>(keys + 1))); });
    EXPECT_GT(rebuilding, built);
    for (unsigned int key = 0; key < keys + 2; ++key)
        ASSERT_EQ(ValueOf(c->GetProperty(key, "p")), static_cast<long>(key));
}

}  // namespace
