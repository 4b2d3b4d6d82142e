// SPDX-License-Identifier: MIT
// The host-shaped rows' own program: it replaces nothing of the allocation
// library or of operator new, so that every store runs as in a host's
// program. Flags before Google Benchmark's: `--rounds=N` (runs of each store
// per shape, the stores in turn; default 5), `--host-items=N`,
// `--host-fill=K,K,...`.
#include "Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    cpbench::HostOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) {
            options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
        } else if (!cpbench::ReadHostFlag(arg, options)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    cpbench::host::RegisterHostBenchmarks(options);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
