// SPDX-License-Identifier: MIT
// A fixed number of one operation on the inner loop's workload, for counting
// instructions under valgrind --tool=callgrind (bench/README.md, "Name sets"):
// unlike cp_bench's timed loops, the count of calls does not depend on the
// machine, so two builds of the libraries give counts that compare exactly.
//
//   cp_count_calls OP SET K CALLS
//     OP: hit, miss (GetProperty), get (GetCustomPropertyValue of a long), walk
//         (a whole walk of a key per call), fill (AddProperty of a key's names,
//         per name; the key is emptied first)
//     SET: a name set of NameSets.h, or L8 / L40 for random names of 8 or 40 bytes
//     K: keys in use
//
// Only the calls run inside the function cpbench_counted_calls, so that
// callgrind's --toggle-collect=cpbench_counted_calls counts them and nothing of
// the store's building.
#include "NameSets.h"
#include "Workload.h"

#include <CustomProperties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile unsigned long g_sink = 0;

}  // namespace

// Not inlined, and with C linkage, so that callgrind can name it.
extern "C" __attribute__((noinline)) unsigned long cpbench_counted_calls(cpbench::Workload& w, const char* op,
                                                                         long calls) {
    using cpbench::Probe;
    unsigned long found = 0;
    CustomPropertyContainer& c = w.Container();
    const std::size_t mask = cpbench::Workload::kProbes - 1;
    if (std::strcmp(op, "hit") == 0 || std::strcmp(op, "miss") == 0) {
        const auto& probes = op[0] == 'h' ? w.hits : w.misses;
        for (long i = 0; i < calls; ++i) {
            const Probe& p = probes[static_cast<std::size_t>(i) & mask];
            found += c.GetProperty(p.key, p.name) != nullptr;
        }
    } else if (std::strcmp(op, "get") == 0) {
        const ZxUnknown* owner = &w.TheOwner();
        for (long i = 0; i < calls; ++i) {
            const Probe& p = w.longs[static_cast<std::size_t>(i) & mask];
            long v = 0;
            found += GetCustomPropertyValue(owner, p.key, p.name, &v) ? static_cast<unsigned long>(v) : 0;
        }
    } else if (std::strcmp(op, "walk") == 0) {
        for (long i = 0; i < calls; ++i) {
            CustomPropertyIterator* it =
                c.CreateIterator(w.keys[w.walkKeys[static_cast<std::size_t>(i) & mask]]);
            while (it->Next()) ++found;
            delete it;
        }
    } else if (std::strcmp(op, "fill") == 0) {
        const unsigned int key = w.FillKey();
        for (long i = 0; i < calls; i += static_cast<long>(w.names.size())) {
            c.RemoveAllProperties(key);
            for (std::size_t j = 0; j < w.names.size(); ++j)
                found += c.AddProperty(key, w.names[j].c_str(), static_cast<long>(j));
        }
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: cp_count_calls hit|miss|get|walk|fill SET|L8|L40 K CALLS\n");
        return 2;
    }
    const std::string set = argv[2];
    const int keys = std::atoi(argv[3]);
    const long calls = std::atol(argv[4]);
    cpbench::Shape shape{keys, 8, 8};
    if (set == "L8" || set == "L40") {
        shape.length = std::atoi(set.c_str() + 1);
    } else {
        const auto ids = cpbench::NameSetIds();
        for (const char* id : ids)
            if (set == id) shape.set = id;
        if (!shape.set) {
            std::fprintf(stderr, "cp_count_calls: no name set %s\n", set.c_str());
            return 2;
        }
        shape.length = 0;
        shape.names = static_cast<int>(cpbench::MakeNameSet(set).names.size());
    }
    cpbench::Workload w(shape);
    w.Container();  // built before the counted calls
    w.TheOwner();
    g_sink = cpbench_counted_calls(w, argv[1], calls);
    std::printf("%lu\n", g_sink);
    return 0;
}
