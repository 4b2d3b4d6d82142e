// SPDX-License-Identifier: MIT
// The name index compares names 8 bytes at a time; its order must stay
// exactly the bytes' order as unsigned values, a proper prefix first, which
// is std::string's (memcmp's). Every pair of a table of names that a word
// compare could get wrong is checked against that order, through each of the
// comparator's forms, and then through a whole index and a container.
#include <CustomProperties.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "component/ContainerFixture.h"
#include "container/CustomPropertySet.h"
#include "support/AllocationTesting.h"

namespace {

// The reference order: memcmp over the shorter length, then the shorter first.
bool ReferenceLess(const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

std::string Printable(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u < 0x7F) {
            out += ch;
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return "\"" + out + "\" (" + std::to_string(s.size()) + " bytes)";
}

// Names no byte compare of a word could take for granted: every length from 0
// to 17 and a few longer; names that are prefixes of each other; names equal in
// their first 8 or 16 bytes and differing after; a byte of 0x01, 0x7F, 0x80 or
// 0xFF (above 0x7F a signed compare goes wrong) at each position of the first
// two words and at the end; names differing only in their first or last byte.
std::vector<std::string> TrickyNames() {
    std::vector<std::string> names;
    for (std::size_t n = 0; n <= 17; ++n) {
        names.push_back(std::string(n, 'a'));
        names.push_back(std::string(n, 'b'));
        std::string counting;
        for (std::size_t i = 0; i < n; ++i) counting += static_cast<char>('A' + i);
        names.push_back(counting);
    }
    for (std::size_t n : {24, 31, 32, 33, 40}) names.push_back(std::string(n, 'a'));
    for (const int high : {0x01, 0x7F, 0x80, 0xFF}) {
        for (std::size_t at = 0; at < 17; ++at) {
            for (std::size_t n : {at + 1, std::size_t{9}, std::size_t{17}}) {
                if (at >= n) continue;
                std::string s(n, 'm');
                s[at] = static_cast<char>(high);
                names.push_back(s);
            }
        }
    }
    for (const char* s : {"prop1xyz",
                          "prop10xyz",
                          "prop1xy",
                          "prop2xyz",
                          "Description",
                          "Description-md5",
                          "Description-de",
                          "Descriptio",
                          "Descriptions",
                          "Description-md6",
                          "n0",
                          "n1",
                          "n10",
                          "n9",
                          "m9",
                          "Installed-Size",
                          "Installed",
                          "Installed-",
                          "\x80prop",
                          "\xFF",
                          "\x01"})
        names.emplace_back(s);
    // The same first 16 bytes, then a high byte, a low byte or nothing.
    const std::string sixteen = "0123456789abcdef";
    for (const char* tail : {"", "\x01", "\x7F", "\x80", "\xFF", "z", "zz", "\xFFz"})
        names.push_back(sixteen + tail);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Every form of the comparator agrees with the reference on every ordered pair.
TEST(NameOrder, EveryPairAsMemcmpOrdersIt) {
    const cprops::internal::NameLess less;
    const std::vector<std::string> names = TrickyNames();
    for (const std::string& a : names) {
        const cprops::internal::NameString storedA(a.data(), a.size());
        const cprops::internal::NameKey keyA(a);
        for (const std::string& b : names) {
            const bool expected = ReferenceLess(a, b);
            const cprops::internal::NameString storedB(b.data(), b.size());
            const cprops::internal::NameKey keyB(b);
            ASSERT_EQ(less(std::string_view(a), std::string_view(b)), expected)
                << Printable(a) << " < " << Printable(b) << " as bytes";
            ASSERT_EQ(less(storedA, keyB), expected)
                << Printable(a) << " < " << Printable(b) << " (key right)";
            ASSERT_EQ(less(keyA, storedB), expected)
                << Printable(a) << " < " << Printable(b) << " (key left)";
        }
    }
}

using NameIndexOrder = cptest::LeakCheckedTest;

// A whole index keeps the table in the reference order, and a lookup by key
// finds each name and no name that only shares a prefix with one.
TEST_F(NameIndexOrder, IndexKeepsReferenceOrderAndFindsEachName) {
    std::vector<std::string> names = TrickyNames();
    std::vector<std::string> added = names;
    std::reverse(added.begin(), added.end());  // not in order, so the tree rebalances
    {
        cprops::internal::NameIndex index;
        int value = 0;
        for (const std::string& n : added)
            ASSERT_TRUE(index
                            .emplace(cprops::internal::NameString(n.data(), n.size()),
                                     reinterpret_cast<CustomProperty*>(&value))
                            .second)
                << Printable(n);
        std::sort(names.begin(), names.end(), ReferenceLess);
        std::vector<std::string> walked;
        for (const auto& entry : index) walked.emplace_back(entry.first.data(), entry.first.size());
        EXPECT_EQ(walked, names);
        for (const std::string& n : names) {
            const auto at = index.find(cprops::internal::NameKey(n));
            ASSERT_NE(at, index.end()) << Printable(n);
            EXPECT_EQ(std::string(at->first.data(), at->first.size()), n);
            // One byte more (0x01, the lowest a name may hold) is another name.
            const std::string longer = n + '\x01';
            if (!std::binary_search(names.begin(), names.end(), longer, ReferenceLess)) {
                EXPECT_EQ(index.find(cprops::internal::NameKey(longer)), index.end()) << Printable(longer);
            }
        }
    }
}

using ContainerNameOrder = cptest::ContainerTest;

// Through the interface: a key's properties walk in the reference order and
// each is found under its own name, high bytes and shared prefixes included.
TEST_F(ContainerNameOrder, WalkAndLookupFollowTheByteOrder) {
    std::vector<std::string> names;
    for (const std::string& n : TrickyNames())
        if (!n.empty()) names.push_back(n);  // the interface's names are non-empty C strings here
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(c->AddProperty(7u, names[i].c_str(), static_cast<long>(i))) << Printable(names[i]);
    for (std::size_t i = 0; i < names.size(); ++i) {
        long v = -1;
        CustomProperty* p = c->GetProperty(7u, names[i].c_str());
        ASSERT_NE(p, nullptr) << Printable(names[i]);
        EXPECT_TRUE(p->GetValue(&v));
        EXPECT_EQ(v, static_cast<long>(i)) << Printable(names[i]);
    }
    std::sort(names.begin(), names.end(), ReferenceLess);
    EXPECT_EQ(NamesInOrder(7u), names);
}

}  // namespace
