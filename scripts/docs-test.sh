#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the API reference as the README says, in a fresh copy of the
# source tree (its files that git tracks or would add, no build folder), and
# checks that the reference is where the README says. The command is taken
# from the README itself. Usage: scripts/docs-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
fresh=$root/build/docs-fresh

fail() {
  echo "docs-test: $*" >&2
  exit 1
}

command=$(grep -o '`cmake --preset native && cmake --build --preset native --target docs`' README.md | tr -d '`' || true)
[[ -n $command ]] || fail "the README no longer gives the reference's command"

rm -rf "$fresh"
mkdir -p "$fresh"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$fresh"
[[ ! -e $fresh/build ]] || fail "the copy holds a build folder"
(cd "$fresh" && bash -euxo pipefail -c "$command")
index=$fresh/build/native/docs/html/index.html
[[ -s $index ]] || fail "no $index"
grep -q 'CustomProperties guide' "$index" || fail "$index is not the guide's page"
rm -rf "$fresh"
echo "docs-test: the README's command renders the reference in a fresh copy of the tree"
