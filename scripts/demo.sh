#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Linux libraries and the demo host, then runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --native
cmake --preset native >/dev/null
cmake --build --preset native --target demo
exec build/native/bin/demo
