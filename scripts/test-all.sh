#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test of the project: native, the malloc tests, sanitizers, valgrind, the fuzzer,
# the Windows builds under Wine, the installed package, and the Debian
# packages (installed on this machine, then purged). Installs what it
# needs first. Usage: scripts/test-all.sh [step ...] (default: every step).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}

step_native()   { cmake --workflow --preset native; }
# The tests of tests/malloc, left out of native's: fork, dlclose, limits, memory.
step_malloc()   { cmake --preset native && cmake --build --preset native && ctest --preset malloc; }
step_abi()      { scripts/abi-check.sh; }
step_lint()     { scripts/lint.sh build/native; }
step_asan()     { cmake --workflow --preset asan; }
step_ubsan()    { cmake --workflow --preset ubsan; }
step_valgrind() { scripts/valgrind.sh build/native; }
step_docs()     { scripts/docs-test.sh; }
step_consumer() { scripts/consumer-test.sh native; }
step_package()  { scripts/package-test.sh native; }
step_memtools() { scripts/memtools-test.sh; }
step_deb()      { scripts/deb-test.sh; }
step_tsan()     { cmake --workflow --preset tsan; }
step_coverage() { scripts/coverage.sh; }
step_fuzz()     { scripts/fuzz.sh --seconds 60; }
step_win32()    { cmake --workflow --preset win32; }
step_win64()    { cmake --workflow --preset win64; }
step_consumer_win32() { scripts/consumer-test.sh win32; }
step_consumer_win64() { scripts/consumer-test.sh win64; }
step_package_win32()  { scripts/package-test.sh win32; }
step_package_win64()  { scripts/package-test.sh win64; }
step_win32_msvc() { cmake --workflow --preset win32-msvc; }
step_win64_msvc() { cmake --workflow --preset win64-msvc; }
step_package_win32_msvc() { scripts/package-test.sh win32-msvc; }
step_package_win64_msvc() { scripts/package-test.sh win64-msvc; }
step_bench() { scripts/bench-smoke.sh; }

all_steps=(native malloc abi lint asan ubsan tsan coverage valgrind fuzz docs consumer package deb memtools win32 win64
           consumer_win32 consumer_win64 package_win32 package_win64
           win32_msvc win64_msvc package_win32_msvc package_win64_msvc bench)
steps=("$@")
((${#steps[@]})) || steps=("${all_steps[@]}")

scripts/install-deps.sh
passed=0
for s in "${steps[@]}"; do
  echo "=== $s"
  start=$SECONDS
  "step_$s"
  echo "=== $s passed in $((SECONDS - start)) s"
  passed=$((passed + 1))
done
echo "test-all: $passed passed, 0 failed"
