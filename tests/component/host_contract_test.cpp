// SPDX-License-Identifier: MIT
// What the property store asks of the host libraries: no more than their
// contract gives. The tests drive the libraries' test builds, which stop the
// process on a broken rule and answer what the contract leaves open in the
// least expected way.
#include <CustomProperties.h>
#include <VarixTesting.h>
#include <gtest/gtest.h>

#include <string>

#include "ContainerFixture.h"

namespace {

using HostContract = cptest::ContainerTest;

// ffree takes only blocks from falloc_: a container that never needed its
// key index, or lost it to a refused request, has no block to give back.
TEST_F(HostContract, DestroyingAContainerReleasesOnlyBlocksItHolds) {
    delete CustomPropertyContainer::Create();

    // Each request of a first key's add refused in turn, the key index's
    // among them; the checking library stops the process at a block that
    // is not falloc_'s.
    cptest::ForEachFailingRequest([](long n, bool& fired) {
        CustomPropertyContainer* refused = CustomPropertyContainer::Create();
        ASSERT_NE(refused, nullptr);
        cptest::FailRequestDuring(n, fired, [&] { return refused->AddProperty(1, "n", 1L); });
        EXPECT_TRUE(refused->AddProperty(2, "n", 2L));
        delete refused;
    });
}

// GetString is asked only of a value held as text; any other value is
// formatted, whatever GetString would have answered.
TEST_F(HostContract, ANumberIsReadAsTextThroughItsFormatting) {
    ASSERT_TRUE(c->AddProperty(1, "n", 42L));
    ASSERT_TRUE(c->AddProperty(1, "t", "text"));
    for (const char* name : {"n", "t"}) {
        char* text = nullptr;
        ASSERT_TRUE(c->GetProperty(1, name)->GetValue(&text)) << name;
        EXPECT_STREQ(text, *name == 'n' ? "42" : "text");
        void* block = text;
        ffree(&block);
    }
}

// A value may fail to format (FormatText gives 0): the read fails, the
// caller's pointer as it was, the scratch buffer released.
TEST_F(HostContract, AFormattingThatFailsFailsTheRead) {
    ASSERT_TRUE(c->AddProperty(1, "n", 2.5));
    char* text = nullptr;
    VarixFailFormat(0);
    EXPECT_FALSE(c->GetProperty(1, "n")->GetValue(&text));
    VarixFailFormat(-1);
    EXPECT_EQ(text, nullptr);
    ASSERT_TRUE(c->GetProperty(1, "n")->GetValue(&text));
    EXPECT_STREQ(text, "2.5");
    void* block = text;
    ffree(&block);
}

}  // namespace
