/*
 * Takes one container from creation to deletion and checks that the count of live blocks returns
 * to its start, with the text read freed by the caller.
 */
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <QAllocTesting.h>

TEST(Smoke, AddAndRead) {
    const long live = QAllocLiveBlocks();
    CustomPropertyContainer* c = CustomPropertyContainer::Create();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->AddProperty(1, "width", 12));
    EXPECT_TRUE(c->AddProperty(1, "title", "hello"));
    // The name is taken, so a value of another type is refused too.
    EXPECT_FALSE(c->AddProperty(1, "width", 3.5));
    long w = 0;
    ASSERT_NE(c->GetProperty(1, "width"), nullptr);
    EXPECT_TRUE(c->GetProperty(1, "width")->GetValue(&w));
    EXPECT_EQ(w, 12);
    char* text = nullptr;
    EXPECT_TRUE(c->GetProperty(1, "width")->GetValue(&text));
    EXPECT_STREQ(text, "12");
    ffree(reinterpret_cast<void**>(&text));
    delete c;
    EXPECT_EQ(QAllocLiveBlocks(), live);
}
