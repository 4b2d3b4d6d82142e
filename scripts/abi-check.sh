#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the binary interface of the shipped Linux libraries of this build
# with the committed baseline in tests/abi, using libabigail's abidiff, and
# fails on any change abidiff reports: a removed or changed symbol, a public
# class's changed layout or vtable, also an added symbol. A change on purpose
# (a new release's interface) renews the baseline: scripts/abi-baseline.sh.
# Usage: scripts/abi-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
baseline=tests/abi
fresh=build/native/abi
libraries=(CustomProperties Varix QAlloc)

scripts/abi-baseline.sh "$fresh" >/dev/null
failed=0
for library in "${libraries[@]}"; do
  status=0
  abidiff "$baseline/lib$library.abi" "$fresh/lib$library.abi" || status=$?
  # abidiff's status is a bit field: 1 error, 2 usage error, 4 an ABI change, 8 an incompatible one.
  if ((status & 3)); then
    echo "abi-check: abidiff could not compare lib$library (status $status)" >&2
    failed=1
  elif ((status & 12)); then
    echo "abi-check: lib$library's binary interface differs from $baseline/lib$library.abi" \
         "($( ((status & 8)) && echo incompatible || echo changed )); if that is meant," \
         "renew the baseline with scripts/abi-baseline.sh" >&2
    failed=1
  fi
done
((failed == 0)) || exit 1
echo "abi-check: ${libraries[*]} keep the interface of $baseline"
