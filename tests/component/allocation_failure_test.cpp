// SPDX-License-Identifier: MIT
// Every allocation of an operation fails in turn (request 0, 1, 2, ... until
// the operation completes): whichever request fails, the result is the
// documented one, the container holds what it held before, and once it is
// destroyed no block is live.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/AllocationTesting.h"
#include "support/ContainerSnapshot.h"
#include "support/ValueTypeSuite.h"

namespace {

using cptest::FailRequestDuring;
using cptest::ForEachFailingRequest;
using cptest::TextOf;

// Longer than the 15 bytes a name index key holds without heap storage.
constexpr const char* kLongName = "a name well over fifteen bytes long";

template <class T>
class AllocationFailure : public cptest::LeakCheckedTest {
protected:
    static constexpr unsigned int kKey = 1;       // "width" holds the sample, "title" a text
    static constexpr unsigned int kOtherKey = 2;  // "width" holds a double
    static constexpr unsigned int kFreshKey = 7;  // no set

    // A new container with the fixture's properties.
    CustomPropertyContainer* MakeFixture() const {
        CustomPropertyContainer* c = CustomPropertyContainer::Create();
        if (!c) throw std::runtime_error("no container");
        EXPECT_TRUE(c->AddProperty(kKey, "width", sample.First()));
        EXPECT_TRUE(c->AddProperty(kKey, "title", "hello"));
        EXPECT_TRUE(c->AddProperty(kOtherKey, "width", 3.5));
        return c;
    }

    cptest::ContainerSnapshot Snapshot(CustomPropertyContainer* c) const {
        return cptest::TakeSnapshot(c, {kKey, kOtherKey, kFreshKey},
                                    {"width", "title", "fresh", kLongName, ""});
    }

    cptest::Sample<T> sample;
};

TYPED_TEST_SUITE(AllocationFailure, cptest::ValueTypes, cptest::ValueTypeNames);

TYPED_TEST(AllocationFailure, AddUnderKeyWithoutSet) {
    const long live = QAllocLiveBlocks();
    int emptySetsLeft = 0;
    const int failures = ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* c = this->MakeFixture();
        const cptest::ContainerSnapshot before = this->Snapshot(c);
        const bool added = FailRequestDuring(
            n, fired, [&] { return c->AddProperty(this->kFreshKey, "fresh", this->sample.First()); });
        // A refusal either fails the add, leaving the container as it was but
        // for the key's new set, which stays once made (empty); or, for the key
        // index, which the container can do without, fails nothing.
        if (!added) {
            EXPECT_TRUE(fired) << "request " << n;
            cptest::ContainerSnapshot expected = before;
            expected.sets[this->kFreshKey] = cptest::HasSet(c, this->kFreshKey);
            EXPECT_EQ(this->Snapshot(c), expected) << "request " << n;
            if (expected.sets[this->kFreshKey]) ++emptySetsLeft;
        } else {
            EXPECT_TRUE(added);
            CustomProperty* p = c->GetProperty(this->kFreshKey, "fresh");
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(TextOf(p), this->sample.FirstText());
            cptest::ContainerSnapshot expected = before;
            expected.sets[this->kFreshKey] = true;
            for (auto& e : expected.entries) {
                if (e.key == this->kFreshKey && e.name == "fresh") e = {e.key, e.name, p, TextOf(p)};
            }
            EXPECT_EQ(this->Snapshot(c), expected) << "request " << n;
        }
        delete c;
        EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
    });
    EXPECT_GE(failures, 2);       // the set and the property at least
    EXPECT_GE(emptySetsLeft, 1);  // a refusal after the set was made
}

TYPED_TEST(AllocationFailure, AddUnderTakenName) {
    const long live = QAllocLiveBlocks();
    ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* c = this->MakeFixture();
        const cptest::ContainerSnapshot before = this->Snapshot(c);
        const bool added = FailRequestDuring(
            n, fired, [&] { return c->AddProperty(this->kKey, "width", this->sample.Second()); });
        EXPECT_FALSE(added) << "request " << n;
        EXPECT_EQ(this->Snapshot(c), before) << "request " << n;
        delete c;
        EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
    });
}

TYPED_TEST(AllocationFailure, AddWithNameNeedingHeapStorage) {
    ASSERT_GT(std::strlen(kLongName), 15u);
    const long live = QAllocLiveBlocks();
    const int failures = ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* c = this->MakeFixture();
        const cptest::ContainerSnapshot before = this->Snapshot(c);
        const bool added = FailRequestDuring(
            n, fired, [&] { return c->AddProperty(this->kKey, kLongName, this->sample.First()); });
        if (fired) {
            EXPECT_FALSE(added) << "request " << n;
            EXPECT_EQ(this->Snapshot(c), before) << "request " << n;
        } else {
            EXPECT_TRUE(added);
            CustomProperty* p = c->GetProperty(this->kKey, kLongName);
            ASSERT_NE(p, nullptr);
            EXPECT_STREQ(p->GetName(), kLongName);
            EXPECT_EQ(TextOf(p), this->sample.FirstText());
        }
        delete c;
        EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
    });
    EXPECT_GE(failures, 2);  // the property and its name at least
}

// A text read makes a new block; refused, it gives false with the pointer
// unchanged or null, never a block to release.
TYPED_TEST(AllocationFailure, GetValueAsText) {
    char earlier[] = "earlier";
    const long live = QAllocLiveBlocks();
    const int failures = ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* c = this->MakeFixture();
        CustomProperty* p = c->GetProperty(this->kKey, "width");
        const cptest::ContainerSnapshot before = this->Snapshot(c);
        char* out = earlier;
        const bool got = FailRequestDuring(n, fired, [&] { return p->GetValue(&out); });
        if (fired) {
            EXPECT_FALSE(got) << "request " << n;
            EXPECT_TRUE(out == earlier || out == nullptr) << "request " << n;
            EXPECT_EQ(this->Snapshot(c), before) << "request " << n;
        } else {
            ASSERT_TRUE(got);
            ASSERT_NE(out, earlier);
            EXPECT_STREQ(out, this->sample.FirstText());
            ffree(reinterpret_cast<void**>(&out));
        }
        delete c;
        EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
    });
    EXPECT_GE(failures, 1);
}

TYPED_TEST(AllocationFailure, GetValueAsVarixCopy) {
    Varix* const earlier = CreateVarix(false);
    const long live = QAllocLiveBlocks();
    ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* c = this->MakeFixture();
        CustomProperty* p = c->GetProperty(this->kKey, "width");
        const cptest::ContainerSnapshot before = this->Snapshot(c);
        Varix* out = earlier;
        const bool got = FailRequestDuring(n, fired, [&] { return p->GetValue(&out); });
        if (fired) {
            EXPECT_FALSE(got) << "request " << n;
            EXPECT_EQ(out, earlier) << "request " << n;
        } else {
            ASSERT_TRUE(got);
            ASSERT_NE(out, earlier);
            char text[512];
            ASSERT_NE(out->FormatText(text, sizeof text, -1, 0), 0);
            EXPECT_STREQ(text, this->sample.FirstText());
            delete out;
        }
        EXPECT_EQ(this->Snapshot(c), before) << "request " << n;
        delete c;
        EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
    });
    delete earlier;
}

// A write that cannot get the memory for its text leaves the value as it was;
// a long text needs memory.
TYPED_TEST(AllocationFailure, SetTextValue) {
    const struct {
        const char* text;
        int leastFailures;
    } rows[] = {{"replacement", 0}, {"a replacement too long to be held inside any value's own bytes", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const Varix* text = CreateVarix(row.text, VARIX_COPY);
        const long live = QAllocLiveBlocks();
        for (int viaVarix = 0; viaVarix < 2; ++viaVarix) {
            const int failures = ForEachFailingRequest([&](long n, bool& fired) {
                CustomPropertyContainer* c = this->MakeFixture();
                CustomProperty* p = c->GetProperty(this->kKey, "width");
                const cptest::ContainerSnapshot before = this->Snapshot(c);
                const bool set = FailRequestDuring(
                    n, fired, [&] { return viaVarix ? p->SetValue(text) : p->SetValue(row.text); });
                if (fired) {
                    EXPECT_FALSE(set) << "request " << n;
                    EXPECT_EQ(this->Snapshot(c), before) << "request " << n;
                } else {
                    EXPECT_TRUE(set);
                    EXPECT_EQ(TextOf(p), row.text);
                }
                delete c;
                EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
            });
            EXPECT_GE(failures, row.leastFailures);
        }
        delete text;
    }
}

class CreateFailure : public cptest::LeakCheckedTest {};

TEST_F(CreateFailure, GivesNullOrAWorkingContainer) {
    const long live = QAllocLiveBlocks();
    const int failures = ForEachFailingRequest([&](long n, bool& fired) {
        CustomPropertyContainer* c =
            FailRequestDuring(n, fired, [] { return CustomPropertyContainer::Create(); });
        if (fired) {
            EXPECT_EQ(c, nullptr) << "request " << n;
        } else {
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->GetProperty(1, "x"), nullptr);
            EXPECT_TRUE(c->RemoveProperty(1, "x"));
            EXPECT_TRUE(c->AddProperty(1, "x", 1));
            delete c;
        }
        EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
    });
    EXPECT_GE(failures, 1);
}

// A host's queue may refuse a key's new set: the operation that needed it
// fails, the container holds what it held, nothing of the attempt stays
// allocated, and the key works once the queue takes sets again.
class QueueRefusal : public cptest::LeakCheckedTest {};

TEST_F(QueueRefusal, OperationsNeedingANewSetFailAndChangeNothing) {
    constexpr unsigned int kKey = 1;
    constexpr unsigned int kFreshKey = 7;
    const struct {
        const char* what;
        std::function<bool(CustomPropertyContainer&)> succeeds;
    } cases[] = {
        {"AddProperty", [](CustomPropertyContainer& c) { return c.AddProperty(kFreshKey, "fresh", 1); }},
        {"CreateIterator",
         [](CustomPropertyContainer& c) {
             const std::unique_ptr<CustomPropertyIterator> it(c.CreateIterator(kFreshKey));
             return it != nullptr;
         }},
    };
    for (const auto& op : cases) {
        SCOPED_TRACE(op.what);
        const std::unique_ptr<CustomPropertyContainer> c(CustomPropertyContainer::Create());
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->AddProperty(kKey, "width", 3));
        const std::vector<unsigned int> keys{kKey, kFreshKey};
        const cptest::ContainerSnapshot before = cptest::TakeSnapshot(c.get(), keys, {"width", "fresh"});
        const long live = QAllocLiveBlocks();
        QAllocRefuseEnqueue(0);
        EXPECT_FALSE(op.succeeds(*c));
        QAllocRefuseEnqueue(-1);
        EXPECT_EQ(QAllocLiveBlocks(), live);
        EXPECT_EQ(cptest::TakeSnapshot(c.get(), keys, {"width", "fresh"}), before);
        EXPECT_TRUE(op.succeeds(*c));
        EXPECT_TRUE(cptest::HasSet(c.get(), kFreshKey));
    }
}

}  // namespace
