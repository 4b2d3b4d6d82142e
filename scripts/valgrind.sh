#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test binary of a native build under valgrind memcheck; fails on
# any error or leak. Usage: scripts/valgrind.sh <build dir>
set -euo pipefail
build=${1:?usage: $0 <build dir>}
cd "$build"
ctest -N >/dev/null  # the build must exist
# ctest's memcheck runs each test under valgrind with these options.
# Tests labelled "tool" run compilers or gdb, not code of this project;
# those labelled "heap" expect the heap of a process that no tool watches;
# those labelled "malloc" are sized for a process at full speed (their own
# step of scripts/test-all.sh runs them, the sanitizer builds the rest).
ctest --output-on-failure -T memcheck -LE "tool|heap|malloc" \
  --overwrite MemoryCheckCommand=$(command -v valgrind) \
  --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes" \
  2>&1 | tee memcheck.log
if grep -q "Defects:" memcheck.log; then
  echo "valgrind reported defects: see $build/Testing/Temporary/MemoryChecker.*.log"
  exit 1
fi
