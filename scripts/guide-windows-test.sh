#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the guide's mingw-w64 commands as the guide writes them, against one
# unpacked Windows package: the quick start (host.cpp, built into dist and
# run under Wine) and the runtime check of "Windows hosts" (objdump of the
# quick start's host, and of a host that throws through the library, linked
# with the shared runtime and with the static one the guide warns of).
# Usage: scripts/guide-windows-test.sh <preset> <package folder> <work folder>
# (preset win32 or win64; Wine runs in the preset's own prefix).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
preset=${1:?usage: $0 <preset> <package folder> <work folder>}
PKG=$(realpath "${2:?usage: $0 <preset> <package folder> <work folder>}")
work=${3:?usage: $0 <preset> <package folder> <work folder>}
export PKG
guide=$root/docs/guide.md

source scripts/guide-blocks.sh
block() { guide_fenced_block "$guide" "$1"; }
fail() { echo "guide-windows-test: $*" >&2; exit 1; }
# The guide writes the win64 commands and names the win32 tools in words.
case $preset in
  win32) target=i686-w64-mingw32 libgcc=libgcc_s_dw2-1.dll ;;
  win64) target=x86_64-w64-mingw32 libgcc=libgcc_s_seh-1.dll ;;
  *) fail "no mingw-w64 preset: $preset" ;;
esac
for_preset() { sed "s/x86_64-w64-mingw32/$target/g"; }

quick=$(block "Without CMake, for example cross-compiling on Linux" | for_preset)
check=$(block "The DLLs a" | for_preset)
[[ $quick == *"wine dist/host.exe"* ]] || fail "no Windows quick start in $guide"
[[ $check == *objdump* ]] || fail "no runtime check in $guide"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
block "The examples below use this host program" >host.cpp

# Wine in the preset's private prefix, never the user's own.
"$root/cmake/toolchains/wine-run.sh" "$root/build/$preset" --start
trap '"$root/cmake/toolchains/wine-run.sh" "$root/build/$preset" --stop' EXIT
export WINEPREFIX=$root/build/$preset/wine-prefix

echo "--- the quick start"
shown=$(bash -euo pipefail -c "$quick")
echo "$shown"
[[ $shown == *"width: 800"*"title: Front page"* ]] || fail "the quick start's host printed: $shown"

# The check's verdicts: imports listed, or not, for each kind of host.
imports() {  # imports <host> <program>
  bash -euo pipefail -c "${check//dist\/host.exe/$2}" | tee "$1.imports"
}
has() { grep -q "DLL Name: $2" "$1.imports"; }

echo "--- the runtime check of the quick start's host"
imports host dist/host.exe
! has host libstdc++-6.dll || fail "host.exe imports libstdc++-6.dll"
if [[ $preset == win32 ]]; then has host "$libgcc" || fail "host.exe lacks $libgcc"
else ! has host "$libgcc" || fail "host.exe imports $libgcc"; fi

# A host that throws, built with the quick start's own compile line.
compile=$(printf '%s\n' "$quick" | sed -n '/g++-posix/,/[^\\]$/p')
[[ -n $compile ]] || fail "no compile line in the quick start"
build() {  # build <program> [extra link flags]
  bash -euo pipefail -c "${compile//dist\/host.exe/$1} ${2:-}"
}
build_throw() { cp "$root/tests/docs/throw_host.cpp" host.cpp; build "$@"; }
# Runs a program under Wine, without Wine's own messages; its text lines end
# in CR LF.
run() { WINEDEBUG=-all wine "$@" | tr -d '\r'; }

echo "--- a host that throws, shared runtime"
build_throw dist/shared.exe
imports shared dist/shared.exe
if ! has shared libstdc++-6.dll || ! has shared "$libgcc"; then fail "the shared-runtime host lacks a runtime DLL"; fi
[[ $(run dist/shared.exe) == caught ]] || fail "the shared-runtime host did not catch its exception"

echo "--- the same, static runtime (the guide's \"not supported\" row)"
build_throw dist/static.exe "-static-libgcc -static-libstdc++"
imports static dist/static.exe
if has static libstdc++-6.dll || has static "$libgcc"; then fail "the static-runtime host imports the runtime"; fi
set +e
shown=$(run dist/static.exe 2>&1)
code=$?
set -e
if [[ $preset == win32 ]]; then
  [[ $code == 3 && -z $shown ]] || fail "win32 static-runtime host: exit code $code, output: $shown"
else
  [[ $code == 0 && $shown == caught ]] || fail "win64 static-runtime host: exit code $code, output: $shown"
fi

echo "--- -static does not link"
if build_throw dist/fully-static.exe -static >static.log 2>&1; then fail "-static linked"; fi
grep -q "cannot find -lCustomProperties" static.log || fail "-static failed otherwise: $(cat static.log)"
echo "guide-windows-test: the guide's $preset commands ran as written"
