#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a preset, installs it into a scratch prefix, then builds and runs
# the consumer hosts against that prefix alone.
# Usage: scripts/consumer-test.sh <preset>    (native, win32 or win64; for
# the Windows presets the consumer runs under the preset's emulator, Wine)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: $0 <preset>}
build=build/$preset
scratch=$build/consumer-test

cmake --preset "$preset"
cmake --build --preset "$preset"
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix"
scripts/consume-package.sh "$preset" "$scratch/prefix" "$scratch/work"
