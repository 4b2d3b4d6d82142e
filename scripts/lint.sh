#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks formatting of every C++ file and runs clang-tidy over the library and
# the stand-ins, with the settings of .clang-format and .clang-tidy; checks
# that every accepted surviving mutant still names a change of the tree.
# Usage: scripts/lint.sh [build dir with compile_commands.json] (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
[[ -f "$build/compile_commands.json" ]] || cmake --preset native >/dev/null

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# Only files this build compiles (the Windows entry point is not among them on Linux).
mapfile -t files < <(python3 - "$build/compile_commands.json" <<'PY'
import json, os, sys
root = os.getcwd() + os.sep
for entry in json.load(open(sys.argv[1])):
    f = os.path.relpath(entry["file"], root)
    if f.startswith(("src/", "hostlibs/")):
        print(f)
PY
)
printf "%s\n" "${files[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet \
  2> >(grep -v " warnings generated\.$" >&2)
/usr/bin/python3 scripts/mutate.py check --no-results
echo "lint: formatting and clang-tidy clean, the accepted mutants match the tree"
