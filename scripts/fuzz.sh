#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer, UBSan) and runs
# the model-checked fuzzer for N seconds (default 60), on a working copy of
# fuzz/corpus/ in build/fuzz/corpus that keeps what earlier runs found.
# Usage: scripts/fuzz.sh [--seconds N] [extra libFuzzer options...]
# A failing input is saved as build/fuzz/artifacts/crash-*; replay it with
# CP_FUZZ_TRACE=1 build/fuzz/bin/cp_fuzz <file> to see every step.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
if [[ ${1:-} == --seconds ]]; then
  seconds=${2:?usage: $0 [--seconds N]}
  shift 2
fi
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: $0 [--seconds N]" >&2; exit 2; }

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=build/fuzz/corpus
mkdir -p "$work" build/fuzz/artifacts
cp fuzz/corpus/* "$work"/
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec build/fuzz/bin/cp_fuzz -max_total_time="$seconds" -max_len=2048 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$@" "$work"
