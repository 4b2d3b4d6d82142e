#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, through apt, the Debian packages the builds and tests need when a
# command or file they provide is missing. Needs root (or sudo) only then.
# Usage: scripts/install-deps.sh [--native]   (--native: just the Linux build)
set -euo pipefail
native_only=0
[[ "${1:-}" == "--native" ]] && native_only=1

need=()
want() {  # want <package> <command-or-absolute-path (may be a glob)>
  if [[ "$2" == /* ]]; then compgen -G "$2" >/dev/null || need+=("$1"); else command -v "$2" >/dev/null 2>&1 || need+=("$1"); fi
}

want cmake cmake
want ninja-build ninja
want g++ g++
want googletest /usr/src/googletest/CMakeLists.txt
# valgrind's client request, by which the allocation library knows it runs
# under valgrind.
want valgrind /usr/include/valgrind/valgrind.h
# The variant library's number text: header-only fast_float and dragonbox.
want libfast-float-dev /usr/include/fast_float/fast_float.h
want libdragonbox-dev '/usr/include/dragonbox-*/dragonbox/dragonbox.h'
if ((native_only == 0)); then
want gcovr gcovr
want gdb gdb
# The LLDB formatters' test (batch lldb with its Python), the ABI guard
# (abidw, abidiff) and the natvis check (xmllint).
want lldb lldb
want python3-lldb-14 /usr/lib/llvm-14/lib/python3.11/dist-packages/lldb/__init__.py
want abigail-tools abidiff
want libxml2-utils xmllint
want clang clang++
want llvm llvm-profdata
want libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
want libbenchmark-dev /usr/include/benchmark/benchmark.h
# The benchmarks' peer store over mimalloc (the libraries do not use it).
want libmimalloc-dev /usr/include/mimalloc.h
want doxygen doxygen
want pkg-config pkg-config
# The Debian packages' test: CPack's DEB generator (dpkg-shlibdeps), lintian.
want dpkg-dev dpkg-shlibdeps
want lintian lintian
want g++-mingw-w64-i686-posix i686-w64-mingw32-g++-posix
want g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix
want wine wine
want wine64 /usr/lib/wine/wine64
want wine32:i386 /usr/lib/wine/wine
want zip zip
want unzip unzip
want locales /usr/share/i18n/locales/de_DE
# The MSVC-ABI builds: clang with lld-link and the LLVM tools, libc++'s
# headers and Wine's msvcrt and Windows headers.
want lld lld-link
want llvm llvm-dlltool
want libc++-14-dev /usr/lib/llvm-14/include/c++/v1/map
want libwine-dev /usr/include/wine/wine/msvcrt/stdlib.h
fi

if ((${#need[@]} == 0)); then exit 0; fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "Installing: ${need[*]}"
if [[ " ${need[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
