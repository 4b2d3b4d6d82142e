#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (bench preset) and runs every one of them once with a
# tiny minimum time (the host-shaped rows on small stores), so that they keep
# building and running. Checks that each listed benchmark reported, that
# lookups asked falloc_ for nothing, that every host row timed its phases and
# that the classifier of the component's blocks placed every block it expected.
# Then builds the host-shaped program of each Windows build (bench-<build>
# presets) and runs it once under Wine on small stores, with the same checks
# of its rows. Asserts nothing about timing.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench
bin=build/bench/bin/cp_bench
out=build/bench/smoke.json
small=(--rounds=1 --host-items=2000 --host-fill=16,1024)
listed=$("$bin" "${small[@]}" --benchmark_list_tests | wc -l)
"$bin" "${small[@]}" --benchmark_min_time=0.00001 --benchmark_out="$out" --benchmark_out_format=json >/dev/null
host=build/bench/bin/cp_host_bench
host_out=build/bench/smoke-host.json
host_listed=$("$host" "${small[@]}" --benchmark_list_tests | wc -l)
"$host" "${small[@]}" --benchmark_out="$host_out" --benchmark_out_format=json >/dev/null
# The Windows builds: the host-shaped program under Wine, in each build's own
# prefix (cmake/toolchains/wine-run.sh), its results beside the others.
windows=(win32 win64 win32-msvc win64-msvc)
host_checks=("$host_out" "$host_listed")
for build in "${windows[@]}"; do
  dir=build/bench-$build
  cmake --preset "bench-$build" >/dev/null
  cmake --build --preset "bench-$build"
  wine=(cmake/toolchains/wine-run.sh "$dir")
  "${wine[@]}" --start
  exe=$dir/bin/cp_host_bench.exe
  win_listed=$("${wine[@]}" "$exe" "${small[@]}" --benchmark_list_tests | tr -d '\r' | grep -c .)
  "${wine[@]}" "$exe" "${small[@]}" --benchmark_out="Z:$(realpath "$dir" | tr / '\\')\\smoke-host.json" \
    --benchmark_out_format=json >/dev/null
  "${wine[@]}" --stop
  host_checks+=("$dir/smoke-host.json" "$win_listed")
done
python3 - "$out" "$listed" "${host_checks[@]}" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
listed = int(sys.argv[2])
host_runs = []
for path, count in zip(sys.argv[3::2], sys.argv[4::2]):
    these = json.load(open(path))["benchmarks"]
    if len(these) != int(count):
        sys.exit(f"bench-smoke: {len(these)} of {count} host-shaped benchmarks reported in {path}")
    if not any(b["name"].split("/")[2] == "floor" for b in these):
        sys.exit(f"bench-smoke: no model floor rows in {path}")
    host_runs += these
lookups = ("GetProperty.hit", "GetProperty.miss", "Get.long", "Get.double", "Set.long", "Set.double", "Walk")
bad = [b["name"] for b in runs
       if b["name"].startswith("cp/") and b["name"].split("/")[1] in lookups and b.get("falloc", 0) != 0]
if len(runs) != listed:
    sys.exit(f"bench-smoke: {len(runs)} of {listed} benchmarks reported")
if bad:
    sys.exit("bench-smoke: falloc_ requests in lookups: " + ", ".join(bad))
phases = ("load", "destroy", "rss")
walks = ("read", "text", "walk.names", "walk.values")  # the headline shapes' other phases
untimed = [b["name"] for b in host_runs
           if any(p not in b for p in phases) or
           (not b["name"].startswith("host/fill:") and any(p not in b for p in walks))]
if untimed:
    sys.exit("bench-smoke: host rows without their phases: " + ", ".join(untimed))
# Each property is one node, one property block, one name block and one value:
# a classifier that finds other counts has placed blocks under the wrong kind.
one_each = ("n.node", "n.property", "n.name", "n.value")
misplaced = [b["name"] for b in runs
             if b["name"].startswith("hostmem/") and b["name"].split("/")[2] == "cp" and
             (b.get("unmatched", 0) != 0 or any(abs(b.get(k, 0) - 1) > 1e-9 for k in one_each))]
if misplaced:
    sys.exit("bench-smoke: blocks the classifier did not find where expected: " + ", ".join(misplaced))
print(f"bench-smoke: {len(runs)} + {len(host_runs)} benchmarks ran (the host-shaped ones on Linux and "
      f"{len(sys.argv[3:]) // 2 - 1} Windows builds); lookups made no falloc_ request; "
      "the component's blocks were each placed")
PY
