#!/usr/bin/env bash
# Builds the benchmarks (bench preset) and runs every one of them once with a
# tiny minimum time, so that they keep building and running. Checks that each
# listed benchmark reported and that lookups asked falloc_ for nothing;
# asserts nothing about timing.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench
bin=build/bench/bin/cp_bench
out=build/bench/smoke.json
listed=$("$bin" --rounds=1 --benchmark_list_tests | wc -l)
"$bin" --rounds=1 --benchmark_min_time=0.00001 --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 - "$out" "$listed" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
listed = int(sys.argv[2])
lookups = ("GetProperty.hit", "GetProperty.miss", "Get.long", "Get.double", "Set.long", "Set.double", "Walk")
bad = [b["name"] for b in runs
       if b["name"].startswith("cp/") and b["name"].split("/")[1] in lookups and b.get("falloc", 0) != 0]
if len(runs) != listed:
    sys.exit(f"bench-smoke: {len(runs)} of {listed} benchmarks reported")
if bad:
    sys.exit("bench-smoke: falloc_ requests in lookups: " + ", ".join(bad))
print(f"bench-smoke: {len(runs)} benchmarks ran; lookups made no falloc_ request")
PY
