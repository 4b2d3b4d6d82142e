#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Line and branch coverage of src/ and hostlibs/ over the native suites,
# measured with GCC --coverage (the `coverage` preset) and gcovr. Fails below
# 100% of lines or of branches. Branches of exception tables are left out
# (--exclude-throw-branches); anything else is left out only by a gcovr marker
# in the source with its reason beside it, as in
#     delete p;  // GCOVR_EXCL_BR_LINE: why no input takes this branch
# and the markers are counted and listed. Writes an HTML report to
# build/coverage/report/index.html.
# Then, as information only, reports the fuzzer's own coverage of the same
# files over fuzz/corpus/ (clang source-based coverage, `fuzz-coverage` preset).
# Usage: scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
measured=(src hostlibs)
build=build/coverage
report=$build/report

cmake --preset coverage >/dev/null
# Counters add up across runs and clash with rebuilt code; the build runs the
# test programs to list their tests, so clear them before and after it.
find "$build" -name '*.gcda' -delete
cmake --build --preset coverage
find "$build" -name '*.gcda' -delete
# Notes of sources that are gone from the build would count as missed lines.
ninja -C "$build" -t cleandead >/dev/null
find "$build" -name '*.gcno' | while read -r notes; do
  [[ -e ${notes%.gcno}.o ]] || rm -f "$notes"
done
ctest --preset coverage -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" >"$build/ctest.log" ||
  { cat "$build/ctest.log"; exit 1; }
tail -n 3 "$build/ctest.log"

# Every marker must carry its reason: "GCOVR_EXCL_...: reason" (STOP needs none).
markers=$(grep -rnE 'GCOVR_EXCL_(LINE|BR_LINE|START|BR_START)' "${measured[@]}" || true)
bare=$(grep -vE 'GCOVR_EXCL_[A-Z_]+: [^ ]' <<<"$markers" || true)
if [[ -n $bare ]]; then
  echo "coverage: markers without a reason (write 'GCOVR_EXCL_...: reason'):" >&2
  echo "$bare" >&2
  exit 1
fi

rm -rf "$report" && mkdir -p "$report"
filters=()
for d in "${measured[@]}"; do filters+=(--filter "$d/"); done
gcovr --root . --object-directory "$build" "${filters[@]}" \
  --exclude-directories "$build/CMakeFiles" \
  --exclude-throw-branches --exclude-unreachable-branches \
  --json "$report/coverage.json" -j "$(nproc)" "$build"
from_json=(gcovr --root . --add-tracefile "$report/coverage.json")
"${from_json[@]}" --sort-uncovered --txt
"${from_json[@]}" --sort-uncovered --branches --txt
"${from_json[@]}" --html-details "$report/index.html" >/dev/null

count=0
[[ -z $markers ]] || count=$(wc -l <<<"$markers")
echo "coverage: $count exclusion markers in ${measured[*]}"
[[ -z $markers ]] || sed 's/^/  /' <<<"$markers"
echo "coverage: HTML report in $report/index.html"

gate=0
# The text goes to a file of the report: gcovr tries an output path by
# creating and deleting it, which, run as root, deletes /dev/null itself.
"${from_json[@]}" --print-summary --fail-under-line 100 --fail-under-branch 100 --txt "$report/gate.txt" || gate=$?

scripts/fuzz-coverage.sh

if ((gate != 0)); then
  echo "coverage: FAILED, below 100% of lines or branches (see the lists above)" >&2
  exit 1
fi
echo "coverage: 100% of lines and branches of ${measured[*]}"
