// SPDX-License-Identifier: MIT
// The variant library's test build: what its values do when memory runs
// out, what they give where the contract leaves a result open, and each rule
// of the contract that they enforce stopping the process with the call named.
#include <QAlloc.h>
#include <QAllocTesting.h>
#include <Varix.h>
#include <VarixTesting.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "ContractBreach.h"
#include "support/AllocationTesting.h"
#include "support/VarixValues.h"

namespace {

using cptest::FailRequestDuring;
using cptest::ForEachFailingRequest;

// Hosts, and the property store, pass the documented mode 1.
static_assert(VARIX_COPY == 1, "VARIX_COPY is the ownership mode 1");

using Value = cptest::VarixPtr;
using cptest::FormattedText;

// The value's shortest round-trip text.
std::string Text(const Varix& v) { return FormattedText(v); }

using VarixTest = cptest::LeakCheckedTest;

// Calls made as any host may make them, not only as the property store does.
class AnyCaller : public VarixTest {
protected:
    // The base set-up runs first, then call checking goes off, so a call outside the contract
    // returns a refusal that the test can inspect instead of stopping the process.
    void SetUp() override {
        VarixTest::SetUp();
        VarixCheckCalls(false);
    }
    // Undoes SetUp in reverse order. The switch is set through a free function and not on a value,
    // so leaving it off would carry over to later tests in the same process, and the breach tests
    // need it on.
    void TearDown() override {
        VarixCheckCalls(true);
        VarixTest::TearDown();
    }
};

// Most of these calls also stand in kBreaches, where they stop the process. With checking off they
// give null or false, and the block counts show that a refusal neither takes nor releases memory.
TEST_F(AnyCaller, RefusalsTakeNoMemory) {
    const long live = QAllocLiveBlocks();
    EXPECT_EQ(CreateVarix(nullptr, VARIX_COPY), nullptr);
    EXPECT_EQ(CreateVarix("x", static_cast<VARIX_OWNERSHIP>(0)), nullptr);
    EXPECT_EQ(CreateVarix(static_cast<const Varix*>(nullptr)), nullptr);
    EXPECT_EQ(QAllocLiveBlocks(), live);
    Value v(CreateVarix("kept", VARIX_COPY));
    // Counted again because the kept value now holds memory of its own. A refused write that
    // dropped the old text or left a half-made copy would move this count or change the text read
    // below.
    const long withValue = QAllocLiveBlocks();
    EXPECT_FALSE(v->SetString(nullptr, VARIX_COPY));
    EXPECT_FALSE(v->SetString("x", static_cast<VARIX_OWNERSHIP>(0)));
    EXPECT_FALSE(v->Assign(nullptr));
    EXPECT_EQ(QAllocLiveBlocks(), withValue);
    EXPECT_STREQ(v->GetString(0), "kept");

    // Other arguments than the property store's, and what a refusal leaves.
    Value number(CreateVarix(100000L));
    // Eight bytes are enough: "100000" is six characters, and the result 7 counts the terminator
    // too. With checking on, a buffer of this size would be a breach.
    char small[8];
    EXPECT_EQ(number->FormatText(small, sizeof small, -1, 0), 7);
    EXPECT_STREQ(small, "100000");
    EXPECT_EQ(number->GetString(0), nullptr);
    // 100000 is beyond the 32767 that a 16-bit short can hold, so the getter refuses. The starting
    // 1 shows whether it wrote anyway; here it does not, while
    // OpenResultsAreNotWhatACallerMightExpect sees the opposite with checking on.
    short s = 1;
    EXPECT_FALSE(number->GetShort(&s, 0));
    EXPECT_EQ(s, 1);
    EXPECT_FALSE(number->GetShort(nullptr, 0));
}

// Every set operation over a text value gives the text's block back.
TEST_F(VarixTest, SettingANumberReleasesTheText) {
    // The source value in the Assign case is a temporary that dies before the lambda returns, so
    // its block is gone again by the time the caller counts.
    const std::function<bool(Varix&)> sets[] = {
        [](Varix& v) { return v.SetBool(true); },
        [](Varix& v) { return v.SetShort(7); },
        [](Varix& v) { return v.SetLong(-7); },
        [](Varix& v) { return v.SetDouble(0.5); },
        [](Varix& v) { return v.Assign(Value(CreateVarix(3L)).get()); },
    };
    for (const auto& set : sets) {
        Value v(CreateVarix("a text long enough for a block of its own", VARIX_COPY));
        // Two of these blocks belong to v: the value and its text. After the set the value must
        // remain and the text must be gone, hence exactly one fewer.
        const long withText = QAllocLiveBlocks();
        EXPECT_TRUE(set(*v));
        EXPECT_FALSE(v->IsString());
        EXPECT_EQ(QAllocLiveBlocks(), withText - 1) << Text(*v) << ": the text was not released";
    }
}

// Whatever request fails, the factory gives null and leaves nothing behind.
TEST_F(VarixTest, FactoriesWithoutMemoryGiveNull) {
    // Both sources are made before the baseline count and outside the failing calls, so the
    // copying factories are tested for their own requests and not for those of their source.
    Value textSource(CreateVarix("copied text", VARIX_COPY));
    Value doubleSource(CreateVarix(1.25));
    const std::function<Varix*()> factories[] = {
        [] { return CreateVarix(5L); },
        [] { return CreateVarix(static_cast<short>(5)); },
        [] { return CreateVarix(true); },
        [] { return CreateVarix(5.0); },
        [] { return CreateVarix("some text", VARIX_COPY); },
        [&] { return CreateVarix(textSource.get()); },
        [&] { return CreateVarix(doubleSource.get()); },
    };
    const long live = QAllocLiveBlocks();
    for (const auto& factory : factories) {
        // The callback runs with a rising request number n, and fired tells whether a request was
        // made to fail in that run. A run where none fired had all the memory it asked for and
        // must succeed.
        const int failures = ForEachFailingRequest([&](long n, bool& fired) {
            Varix* v = FailRequestDuring(n, fired, factory);
            if (fired) {
                EXPECT_EQ(v, nullptr) << "request " << n;
            } else {
                // The value is deleted here so that the count below holds for this branch as well
                // as for the failed one, where nothing was handed over.
                EXPECT_NE(v, nullptr);
                delete v;
            }
            EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
        });
        // A value needs at least one block, so a count of zero would mean that no failure was ever
        // provoked and that the checks above proved nothing.
        EXPECT_GE(failures, 1);
    }
}

// A text write that cannot get memory for its copy leaves the value as it was.
// Texts too long to be held inside the value need a block of their own.
TEST_F(VarixTest, TextWritesWithoutMemoryChangeNothing) {
    Value text(CreateVarix("a source text that needs a block", VARIX_COPY));
    // Three starting states: a short text, a text with its own block, and a number. A failed write
    // has to preserve each, including whether the value is a string.
    const std::function<Varix*()> targets[] = {
        [] { return CreateVarix("old text", VARIX_COPY); },
        [] { return CreateVarix("an old text that needs a block too", VARIX_COPY); },
        [] { return CreateVarix(42L); },
    };
    for (const auto& make : targets) {
        for (int viaAssign = 0; viaAssign < 2; ++viaAssign) {
            // One target serves all the runs of the callback. That works because a failed write
            // must leave it unchanged, so the next run starts from the same state; the run that
            // succeeds changes it.
            Value target(make());
            const std::string before = Text(*target);
            const bool wasString = target->IsString();
            const long live = QAllocLiveBlocks();
            const int failures = ForEachFailingRequest([&](long n, bool& fired) {
                // Just the write runs under the forced failure. The text and the counts are read
                // after it returns.
                const bool set = FailRequestDuring(n, fired, [&] {
                    return viaAssign ? target->Assign(text.get())
                                     : target->SetString("a new text that needs a block", VARIX_COPY);
                });
                if (fired) {
                    EXPECT_FALSE(set) << "request " << n;
                    EXPECT_EQ(Text(*target), before) << "request " << n;
                    EXPECT_EQ(target->IsString(), wasString) << "request " << n;
                    EXPECT_EQ(QAllocLiveBlocks(), live) << "request " << n;
                } else {
                    EXPECT_TRUE(set);
                }
            });
            // Exactly one request, for the copy of the text. The value already exists, so no other
            // memory is needed whichever state it started in.
            EXPECT_EQ(failures, 1);
        }
    }
}

// The length of the shortest text that a value made from it keeps in a block
// of its own, beside the value's; 256 when none up to 255 characters does.
std::size_t ShortestTextWithABlock() {
    // Lengths are tried upwards from the empty text, so the first one that breaks the loop is the
    // shortest. If none does, n leaves the loop as 256.
    std::size_t n = 0;
    for (; n < 256; ++n) {
        const std::string text(n, 'x');
        const long live = QAllocLiveBlocks();
        Value made(CreateVarix(text.c_str(), VARIX_COPY));
        // A text held inside adds one block, the value itself; any other count ends the search.
        // The value made in this round is released before the next baseline is taken.
        if (QAllocLiveBlocks() != live + 1) break;
    }
    return n;
}

// A short text is held inside the value: writing or copying one cannot fail
// for memory, and a value made from one is a single block; one character more
// takes a block of its own.
TEST_F(VarixTest, ShortTextsNeedNoBlockOfTheirOwn) {
    const std::size_t withBlock = ShortestTextWithABlock();
    // These two asserts must come before the subtraction: the length is unsigned, so 0 minus 1
    // would wrap to a huge size. The second also rules out 256, which means that the search found
    // nothing.
    ASSERT_GE(withBlock, 2u) << "no text but the empty one is held inside the value";
    ASSERT_LT(withBlock, 256u) << "no text takes a block of its own";
    const std::size_t inside = withBlock - 1;
    const std::string longest(inside, 'x');
    // The empty text, one of about half the limit and the longest that fits. If the first length
    // with a block were 16, these would be 0, 7 and 15 characters long.
    for (const std::string& text : {std::string(), std::string(inside / 2, 's'), longest}) {
        SCOPED_TRACE(text);
        Value shortText(CreateVarix(text.c_str(), VARIX_COPY));
        // The second target already owns a block, which shows that replacing a long text with a
        // short one asks for no memory either.
        const std::function<Varix*()> targets[] = {
            [] { return CreateVarix("old", VARIX_COPY); },
            [] { return CreateVarix("an old text that needs a block of its own", VARIX_COPY); },
            [] { return CreateVarix(42L); },
        };
        for (const auto& make : targets) {
            for (int viaAssign = 0; viaAssign < 2; ++viaAssign) {
                Value target(make());
                const int failures = ForEachFailingRequest([&](long n, bool& fired) {
                    EXPECT_TRUE(FailRequestDuring(n, fired, [&] {
                        return viaAssign ? target->Assign(shortText.get())
                                         : target->SetString(text.c_str(), VARIX_COPY);
                    }));
                });
                // Zero failures means that the write made no request that could be failed, so the
                // callback's expectation of success was met with nothing forced.
                EXPECT_EQ(failures, 0);
                EXPECT_EQ(target->GetString(0), text);
            }
        }
        const long live = QAllocLiveBlocks();
        Value made(CreateVarix(text.c_str(), VARIX_COPY));
        // One block for the value and none for the text; the copy below adds one more in the same
        // way.
        EXPECT_EQ(QAllocLiveBlocks(), live + 1);
        Value copy(CreateVarix(shortText.get()));
        EXPECT_EQ(QAllocLiveBlocks(), live + 2);
    }
    const long live = QAllocLiveBlocks();
    // One character past the limit: the value and its text now take two blocks, against the single
    // one for the longest text held inside.
    Value made(CreateVarix((longest + "x").c_str(), VARIX_COPY));
    EXPECT_EQ(QAllocLiveBlocks(), live + 2);
    EXPECT_EQ(made->GetString(0), longest + "x");
}

// What the contract leaves open is given in the least expected way.
TEST_F(VarixTest, OpenResultsAreNotWhatACallerMightExpect) {
    // With checking on, asking a number for its text gives a pointer to some other text, so a
    // caller that relies on null for "not a string" is caught. With checking off the same request
    // gives null.
    Value number(CreateVarix(42L));
    const char* notText = number->GetString(0);
    ASSERT_NE(notText, nullptr) << "GetString is asked only of text";
    EXPECT_STRNE(notText, "42");

    short s = 1;
    Value wide(CreateVarix(100000L));
    EXPECT_FALSE(wide->GetShort(&s, 0));
    EXPECT_NE(s, 1) << "a refusing getter may write its out variable";

    // 512 is the buffer size that the checked calls accept.
    char buffer[512];
    const int written = number->FormatText(buffer, sizeof buffer, -1, 0);
    EXPECT_NE(written, 0);
    // "42" with its terminator makes 3, the count a caller might come to rely on. The contract
    // promises no more than a result other than 0, so another number is given.
    EXPECT_NE(written, 3) << "a success is any value but 0";
    EXPECT_STREQ(buffer, "42");
    // The text and its terminator fill bytes 0 to 2. A last byte that is not zero catches callers
    // that expect the rest of the buffer to be cleared.
    EXPECT_NE(buffer[sizeof buffer - 1], '\0') << "nothing is said of the bytes after the text";

    // The argument counts the calls let through first: with 1, the next FormatText succeeds and
    // the one after it fails. The failure happens once, as the formatting at the end of the test
    // shows.
    VarixFailFormat(1);
    EXPECT_NE(number->FormatText(buffer, sizeof buffer, -1, 0), 0);
    EXPECT_EQ(number->FormatText(buffer, sizeof buffer, -1, 0), 0);
    // Compared by full length, since a buffer of 512 question marks has no terminator and could
    // not be read as a C string.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '?'))
        << "a failure leaves no text in the buffer, not even the last one";
    EXPECT_STREQ(Text(*number).c_str(), "42");
}

// The property store's FormatText call succeeds for a value of every kind, an
// empty text included, and leaves the value's text in the buffer; a text too
// long for the buffer is refused, whatever the buffer held before.
TEST_F(VarixTest, FormatTextGivesTheTextOfEveryKind) {
    // 600 characters cannot fit in the 512-byte buffer used below, so this is the refused case.
    const std::string tooLong(600, 'y');
    const struct {
        // An owning raw pointer, taken over by the Value at the top of the loop body when its case
        // comes up.
        Varix* value;
        const char* text;  // null: refused
    } cases[] = {
        {CreateVarix(true), "true"},
        {CreateVarix(short{-7}), "-7"},
        {CreateVarix(42L), "42"},
        {CreateVarix(0.5), "0.5"},
        {CreateVarix("", VARIX_COPY), ""},
        {CreateVarix("x", VARIX_COPY), "x"},
        {CreateVarix(tooLong.c_str(), VARIX_COPY), nullptr},
    };
    for (const auto& c : cases) {
        Value v(c.value);
        ASSERT_NE(v, nullptr);
        char buffer[512];
        // Filled with a byte that is neither a terminator nor part of any expected text, so a
        // match must come from this call. For the empty text it proves that the terminator was
        // written.
        std::memset(buffer, 'z', sizeof buffer);
        const int written = v->FormatText(buffer, sizeof buffer, -1, 0);
        if (c.text) {
            EXPECT_NE(written, 0) << '"' << c.text << '"';
            EXPECT_STREQ(buffer, c.text);
        } else {
            EXPECT_EQ(written, 0);
        }
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)

// Each rule that binds the library's callers, broken once.
struct Breach {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing. The value passed in
    // holds a text with a block of its own.
    void (*breakIt)(Varix& value);
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name;
// without it the struct would be shown as raw bytes.
void PrintTo(const Breach& breach, std::ostream* os) { *os << breach.name; }

const Breach kBreaches[] = {
    {"FormatTextIntoAnotherSize",
     [](Varix& v) {
         // 64 bytes would hold the value's 41 characters and terminator, so what is refused is the
         // size itself and not a lack of room.
         char b[64];
         v.FormatText(b, sizeof b, -1, 0);
     },
     "FormatText: a buffer of 512 bytes and 512 are given"},
    {"FormatTextWithPrecision",
     [](Varix& v) {
         // The buffer is right and the last argument is 0, so the precision is the one rule
         // broken.
         char b[512];
         v.FormatText(b, sizeof b, 3, 0);
     },
     "FormatText: the further arguments are -1 and 0"},
    {"FormatTextIntoNothing", [](Varix& v) { v.FormatText(nullptr, 512, -1, 0); },
     "FormatText: a buffer of 512 bytes and 512 are given"},
    {"FormatTextWithFlags",
     [](Varix& v) {
         char b[512];
         v.FormatText(b, sizeof b, -1, 1);
     },
     "FormatText: the further arguments are -1 and 0"},
    {"GetLongWithRadix",
     [](Varix& v) {
         long l;
         v.GetLong(&l, 10);
     },
     "GetLong: an out variable and 0 are given"},
    {"GetLongWithoutVariable", [](Varix& v) { v.GetLong(nullptr, 0); },
     "GetLong: an out variable and 0 are given"},
    {"GetShortWithRadix",
     [](Varix& v) {
         short s;
         v.GetShort(&s, 16);
     },
     "GetShort: an out variable and 0 are given"},
    {"GetDoubleWithoutVariable", [](Varix& v) { v.GetDouble(nullptr, 0, 0); },
     "GetDouble: an out variable, 0 and 0 are given"},
    {"GetDoubleWithTheFirstReserved",
     [](Varix& v) {
         double d;
         v.GetDouble(&d, 1, 0);
     },
     "GetDouble: an out variable, 0 and 0 are given"},
    {"GetShortWithoutVariable", [](Varix& v) { v.GetShort(nullptr, 0); },
     "GetShort: an out variable and 0 are given"},
    {"GetDoubleWithReserved",
     [](Varix& v) {
         double d;
         v.GetDouble(&d, 0, 1);
     },
     "GetDouble: an out variable, 0 and 0 are given"},
    {"GetBoolWithoutVariable", [](Varix& v) { v.GetBool(nullptr); }, "GetBool: an out variable is given"},
    {"GetStringWithReserved", [](Varix& v) { v.GetString(1); }, "GetString: the argument is 0"},
    {"SetStringWithAnotherMode", [](Varix& v) { v.SetString("x", static_cast<VARIX_OWNERSHIP>(0)); },
     "SetString: the ownership mode is 1"},
    {"SetStringOfNull", [](Varix& v) { v.SetString(nullptr, VARIX_COPY); }, "SetString: a text is given"},
    {"AssignNull", [](Varix& v) { v.Assign(nullptr); }, "Assign: another value is given"},
    {"CreateFromTextWithAnotherMode", [](Varix&) { CreateVarix("x", static_cast<VARIX_OWNERSHIP>(0)); },
     "CreateVarix(text): the ownership mode is 1"},
    {"CreateFromNullText", [](Varix&) { CreateVarix(nullptr, VARIX_COPY); },
     "CreateVarix(text): a text is given"},
    {"CopyOfNull", [](Varix&) { CreateVarix(static_cast<const Varix*>(nullptr)); },
     "CreateVarix(const Varix*): a value is given"},
    {"ChangeTheGivenText",
     [](Varix& v) {
         // The change goes unnoticed by IsString and is reported by the next set operation, so the
         // message names SetLong and not the call that handed out the text.
         const_cast<char*>(v.GetString(0))[0] = 'X';
         v.IsString();
         v.SetLong(1);
     },
     "SetLong: the text GetString gave is not changed"},
    {"ChangeTheStartOfALongGivenText",
     [](Varix& v) {
         v.SetString("a text of more than thirty-two characters", VARIX_COPY);
         // GetString is asked after SetString, so the pointer belongs to the new text and not to
         // the one that was replaced.
         const_cast<char*>(v.GetString(0))[0] = 'X';
         v.SetLong(1);
     },
     "SetLong: the text GetString gave is not changed"},
    {"ChangeTheGivenTextAtItsEnd",
     [](Varix& v) {
         char* text = const_cast<char*>(v.GetString(0));
         // For the 41-character text this is index 40. The terminator stays in place and the
         // length is unchanged, so the changed character is all there is to detect.
         text[std::strlen(text) - 1] = 'X';
         v.IsString();
         v.SetLong(1);
     },
     "SetLong: the text GetString gave is not changed"},
    {"ReleaseTheGivenText",
     [](Varix& v) {
         // ffree takes the address of a pointer, so the text needs a variable that is not const to
         // be passed.
         void* text = const_cast<char*>(v.GetString(0));
         ffree(&text);
     },
     "ffree: the block is not one that another library keeps"},
    {"ReleaseTheValueWithFfree",
     [](Varix& v) {
         void* block = &v;
         ffree(&block);
     },
     "ffree: the block is not one that another library keeps"},
};

// Unlike the other fixtures this one is not leak-checked: a process stopped in the middle of a
// call never reaches the destructor of its value.
class VarixContractBreach : public ::testing::TestWithParam<Breach> {};

TEST_P(VarixContractBreach, StopsTheProcessNamingTheCallAndTheRule) {
    // The value is made inside the callable that is expected to stop, so nothing of it exists in
    // the test body itself.
    cptest::ExpectContractBroken(
        [] {
            Value v(CreateVarix("a text long enough for a block of its own", VARIX_COPY));
            GetParam().breakIt(*v);
        },
        GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Calls, VarixContractBreach, ::testing::ValuesIn(kBreaches),
                         [](const ::testing::TestParamInfo<Breach>& breach) {
                             // The name becomes the last part of the test's full name, so the
                             // names in kBreaches must be unique and hold just letters, digits and
                             // underscores.
                             return std::string(breach.param.name);
                         });

#endif

}  // namespace
