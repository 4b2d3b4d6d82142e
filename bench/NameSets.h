// SPDX-License-Identifier: MIT
// Property names as hosts write them, for the inner loop (cp_bench, shapes
// with S:<set>) and the host-shaped rows (cp_host_bench, names.<set>): names
// that share a prefix, names that differ in their first byte, a package
// record's field names, one letter and a number. Each set also gives names of
// the same form that it does not hold, for the lookups that miss.
#ifndef CUSTOMPROPERTIES_BENCH_NAMESETS_H
#define CUSTOMPROPERTIES_BENCH_NAMESETS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace cpbench {

/// The decimal digits of `n`. (The MSVC-ABI builds' C++ library is headers
/// only, without std::to_string.)
inline std::string Decimal(long long n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", n);
    return digits;
}

struct NameSet {
    std::vector<std::string> names;    ///< the set, in the order a host adds them
    std::vector<std::string> missing;  ///< names of the same form not in the set
};

/// The sets by id, in the order the benchmarks run them.
inline const std::vector<const char*>& NameSetIds() {
    static const std::vector<const char*> ids = {"prefix", "desc", "first", "real", "letter"};
    return ids;
}

/// What each set is, for the tables.
inline const char* NameSetWhat(const std::string& id) {
    if (id == "prefix") return "prop<n>xyz: the first 4 bytes shared";
    if (id == "desc") return "Description, Description-md5, Description-<lang>: the first 11 bytes shared";
    if (id == "first") return "alpha, bravo, charlie, ...: every first byte different";
    if (id == "real") return "the field names of a Debian package record";
    if (id == "letter") return "n0 ... n9: one letter and a number";
    return "?";
}

/// The set `id` with `count` names (0: the set's own count: 8, 8, 8, 17 and 10
/// names), and as many missing names where the set has them. Empty for an
/// unknown id.
inline NameSet MakeNameSet(const std::string& id, std::size_t count = 0) {
    NameSet s;
    std::vector<std::string> all;
    std::size_t own = 8;
    if (id == "prefix") {
        for (int i = 0; i < 64; ++i) all.push_back("prop" + Decimal(i) + "xyz");
    } else if (id == "desc") {
        all = {"Description", "Description-md5"};
        for (const char* lang : {"ca", "cs", "da", "de", "en", "es", "eu", "fi", "fr", "hu", "it", "ja",
                                 "ko", "nl", "pl", "pt", "ro", "ru", "sk", "sr", "sv", "uk", "vi", "zh"})
            all.push_back(std::string("Description-") + lang);
    } else if (id == "first") {
        all = {"alpha",   "bravo", "charlie", "delta",  "echo",     "foxtrot", "golf",   "hotel",  "india",
               "juliett", "kilo",  "lima",    "mike",   "november", "oscar",   "papa",   "quebec", "romeo",
               "sierra",  "tango", "uniform", "victor", "whiskey",  "xray",    "yankee", "zulu"};
    } else if (id == "real") {
        own = 17;
        all = {"Package", "Version", "Installed-Size", "Maintainer", "Architecture", "Depends", "Description",
               "Homepage", "Section", "Priority", "Source", "Filename", "Size", "MD5sum", "SHA256",
               "Description-md5", "Tag",
               // Fields of other records, none of them above.
               "Recommends", "Suggests", "Conflicts", "Breaks", "Replaces", "Provides", "Pre-Depends",
               "Essential", "Multi-Arch", "Built-Using", "Enhances", "Origin", "Bugs", "Python-Version",
               "Ruby-Versions", "Lua-Versions", "Build-Ids"};
    } else if (id == "letter") {
        own = 10;
        for (int i = 0; i < 64; ++i) all.push_back("n" + Decimal(i));
    } else {
        return s;
    }
    const std::size_t n = count ? count : own;
    for (std::size_t i = 0; i < all.size(); ++i) (i < n ? s.names : s.missing).push_back(all[i]);
    if (s.missing.size() > n) s.missing.resize(n);
    return s;
}

}  // namespace cpbench

#endif  // CUSTOMPROPERTIES_BENCH_NAMESETS_H
