#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the native preset, installs it into a scratch prefix, and builds the
# hosts of tests/memtools against that prefix alone, as a host would, with
# each memory tool a host may use; then checks that the tools see the
# library's blocks:
#   heap_probe   small blocks from the library's own pools in a plain
#                process, the C library's heap under AddressSanitizer,
#                LeakSanitizer, ThreadSanitizer, MemorySanitizer (clang) and
#                valgrind;
#   tool_host    leak: the three unreleased texts, as three blocks, from
#                AddressSanitizer, LeakSanitizer and valgrind, and with
#                fast_unwind_on_malloc=0 the host's frames in their stacks;
#                use-after-remove: a heap-use-after-free from AddressSanitizer
#                (with fast_unwind_on_malloc=0 the release's stack through the
#                component), an access to a freed block from valgrind;
#                threads: no report from ThreadSanitizer.
# Usage: scripts/memtools-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/native
scratch=$build/memtools

cmake --preset native
cmake --build --preset native
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix"
prefix=$(realpath "$scratch/prefix")
work=$(realpath "$scratch")
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
read -ra cflags <<<"$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags customproperties)"
read -ra libs <<<"$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --libs customproperties)"

# build <variant> <compiler> <flags...>: heap_probe_<variant> and tool_host_<variant>
build() {
  local variant=$1 cxx=$2 program
  shift 2
  for program in heap_probe tool_host; do
    "$cxx" -std=c++11 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -Wpedantic -Werror "$@" "${cflags[@]}" \
      "$root/tests/memtools/$program.cpp" -o "$work/${program}_$variant" \
      "${libs[@]}" -Wl,-rpath,"$libdir" -pthread
  done
}
build plain g++
build asan g++ -fsanitize=address
build lsan g++ -fsanitize=leak
build tsan g++ -fsanitize=thread
# MemorySanitizer checks only what it instruments, so it takes whatever GCC
# built (the library, libstdc++) for uninitialised: only the probe, which
# uses the allocation library alone, runs under it.
clang++ -std=c++11 -g -fsanitize=memory -Wall -Wextra -Wpedantic -Werror "${cflags[@]}" \
  "$root/tests/memtools/heap_probe.cpp" -o "$work/heap_probe_msan" -L"$libdir" -lQAlloc -Wl,-rpath,"$libdir"

# The library keeps blocks of up to 1 KiB in pools of its own.
plain_heap=pools

failed=0
# check <what> <exit: 0 or fails> <pattern> <command...>: runs the command with
# no sanitizer options from the environment and checks its exit and output.
check() {
  local what=$1 exit=$2 pattern=$3 rc=0 log
  shift 3
  log=$work/${what// /_}.log
  # In a shell of its own, which reports a program killed by a signal into the log.
  (env -u ASAN_OPTIONS -u LSAN_OPTIONS -u TSAN_OPTIONS -u MSAN_OPTIONS "$@"; exit $?) >"$log" 2>&1 || rc=$?
  if { [[ $exit == 0 ]] && ((rc != 0)); } || { [[ $exit == fails ]] && ((rc == 0)); } ||
     ! grep -Eq "$pattern" "$log"; then
    echo "memtools: $what: exit $rc, expected exit $exit and /$pattern/:" >&2
    sed 's/^/  /' "$log" >&2
    failed=1
    return
  fi
  echo "memtools: $what: $(grep -Em1 "$pattern" "$log" | sed 's/^==[0-9]*== *//')"
}
vg=(valgrind --error-exitcode=1)
w=$work
check "plain blocks" 0 "^blocks from $plain_heap\$" "$w/heap_probe_plain" "$plain_heap"
check "asan blocks" 0 '^blocks from c-heap$' "$w/heap_probe_asan" c-heap
check "lsan blocks" 0 '^blocks from c-heap$' "$w/heap_probe_lsan" c-heap
check "tsan blocks" 0 '^blocks from c-heap$' "$w/heap_probe_tsan" c-heap
check "msan blocks" 0 '^blocks from c-heap$' "$w/heap_probe_msan" c-heap
check "valgrind blocks" 0 '^blocks from c-heap$' "${vg[@]}" -q "$w/heap_probe_plain" c-heap
check "asan leak" fails 'SUMMARY: AddressSanitizer: [0-9]+ byte\(s\) leaked in 3 allocation\(s\)\.' \
  "$w/tool_host_asan" leak
check "lsan leak" fails 'SUMMARY: LeakSanitizer: [0-9]+ byte\(s\) leaked in 3 allocation\(s\)\.' \
  "$w/tool_host_lsan" leak
# With the option the guide gives, the stacks go on into the host's code.
check "asan leak stack" fails 'in LeakTexts .*tool_host\.cpp' \
  env ASAN_OPTIONS=fast_unwind_on_malloc=0 "$w/tool_host_asan" leak
check "lsan leak stack" fails 'in LeakTexts .*tool_host\.cpp' \
  env LSAN_OPTIONS=fast_unwind_on_malloc=0 "$w/tool_host_lsan" leak
check "valgrind leak" fails 'definitely lost: [0-9,]+ bytes in 3 blocks' \
  "${vg[@]}" --leak-check=full "$w/tool_host_plain" leak
check "asan use after remove" fails 'ERROR: AddressSanitizer: heap-use-after-free' \
  "$w/tool_host_asan" use-after-remove
# The released block's stack, with the same option, goes on from the
# allocation library through the component's call into the host's.
check "asan use after remove stack" fails 'in CustomPropertyContainer::RemoveProperty' \
  env ASAN_OPTIONS=fast_unwind_on_malloc=0 "$w/tool_host_asan" use-after-remove
check "valgrind use after remove" fails "Address 0x[0-9a-f]+ is [0-9]+ bytes inside a block of size [0-9]+ free'd" \
  "${vg[@]}" "$w/tool_host_plain" use-after-remove
check "tsan threads" 0 '^8 threads: 0 failed$' "$w/tool_host_tsan" threads
((failed == 0)) || exit 1
echo "memtools: the tools see every block of the package in $prefix"
