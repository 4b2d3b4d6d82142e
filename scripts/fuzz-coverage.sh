#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The fuzzer's own coverage of src/ and hostlibs/ over fuzz/corpus/: builds
# the `fuzz-coverage` preset (clang source-based coverage, no sanitizers),
# runs every corpus input once and prints llvm-cov's report. Information only:
# it fails when it cannot measure, never because of the numbers.
# Usage: scripts/fuzz-coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz-coverage
profiles=$build/profiles

cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage
rm -rf "$profiles" && mkdir -p "$profiles"
LLVM_PROFILE_FILE="$profiles/%p.profraw" "$build/bin/cp_fuzz" -runs=0 fuzz/corpus/* >"$build/run.log" 2>&1 ||
  { cat "$build/run.log"; exit 1; }
llvm-profdata merge -sparse -o "$build/corpus.profdata" "$profiles"/*.profraw

objects=()
for lib in CustomPropertiesChecked QAllocChecked VarixChecked; do objects+=(-object "$build/lib/lib$lib.so"); done
echo "fuzz-coverage: the fuzzer over fuzz/corpus/ ($(ls fuzz/corpus | wc -l) inputs), information only"
llvm-cov report "$build/bin/cp_fuzz" "${objects[@]}" -instr-profile "$build/corpus.profdata" \
  -show-region-summary=false "$PWD/src" "$PWD/hostlibs"
