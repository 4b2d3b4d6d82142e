#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the binary interface of the shipped Linux libraries (libCustomProperties,
# libVarix, libQAlloc of the native build) with libabigail's abidw: their
# exported symbols and the types the public headers define (layouts, vtables),
# nothing of the libraries' private types or build paths. The committed
# baseline in tests/abi is this release's interface, which scripts/abi-check.sh
# compares every build with; run this script without a folder to renew it on
# purpose, and commit the result.
# Usage: scripts/abi-baseline.sh [folder]   (default: tests/abi)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-tests/abi}
build=build/native
libraries=(CustomProperties Varix QAlloc)

cmake --preset native >/dev/null
cmake --build --preset native --target "${libraries[@]}"
mkdir -p "$out"
for library in "${libraries[@]}"; do
  abidw --headers-dir include --headers-dir hostlibs/include --drop-private-types \
        --no-show-locs --no-comp-dir-path --no-corpus-path --type-id-style hash \
        --out-file "$out/lib$library.abi" "$build/lib/lib$library.so"
done
echo "abi-baseline: wrote $out/lib{${libraries[*]// /,}}.abi"
