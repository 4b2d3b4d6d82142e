#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the consumer hosts against one package folder alone (an
# install prefix or an unpacked package): the CMake host of tests/consumer
# and, where the package has a pkg-config file, examples/pkgconfig. The CMake
# host is also installed with copies of the libraries and run from there:
# on Linux without LD_LIBRARY_PATH, for Windows under Wine with no folder but
# its own to find DLLs in.
# Usage: scripts/consume-package.sh <preset> <package folder> <work folder>
# The preset's build folder tells which toolchain built the package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
preset=${1:?usage: $0 <preset> <package folder> <work folder>}
package=$(realpath "${2:?usage: $0 <preset> <package folder> <work folder>}")
work=${3:?usage: $0 <preset> <package folder> <work folder>}
cache=build/$preset/CMakeCache.txt
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
libdir=$(cached CMAKE_INSTALL_LIBDIR)

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# --- CMake host: find_package(CustomProperties CONFIG REQUIRED)
args=(-S "$root/tests/consumer" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_PREFIX_PATH="$package"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
toolchain=$(cached CMAKE_TOOLCHAIN_FILE)
if [[ -n $toolchain ]]; then
  # Cross preset (win32, win64): the host is built with the preset's own
  # toolchain file, which also names the emulator (Wine) that ctest runs the
  # host under. Such toolchains search packages below their target root only,
  # so the package's CMake folder is named directly.
  args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
         -DCustomProperties_DIR="$package/$libdir/cmake/CustomProperties")
fi
cmake "${args[@]}"
found=$(realpath "$(sed -n 's/^CustomProperties_DIR:[A-Z]*=//p' "$work/cmake/CMakeCache.txt")")
if [[ $found != "$package"/* ]]; then
  echo "consume-package: the host found the package in $found, not in $package" >&2
  exit 1
fi
cmake --build "$work/cmake"
ctest --test-dir "$work/cmake" --output-on-failure

# The libraries a Linux binary loads must come from the folder given.
from_folder() {  # from_folder <binary> <folder>
  local missing
  missing=$(env -u LD_LIBRARY_PATH ldd "$1" | grep -E 'lib(CustomProperties|Varix|QAlloc)\.so' |
            grep -v "=> $2/" || true)
  if [[ -n $missing ]]; then
    echo "consume-package: $1 loads libraries from outside $2:" >&2
    echo "$missing" >&2
    exit 1
  fi
}
from_package() { from_folder "$1" "$package"; }

# --- the CMake host, installed with the libraries, run from its install
shipped=$work/installed
cmake --install "$work/cmake" --prefix "$shipped"
if [[ -z $toolchain ]]; then
  for binary in "$shipped/bin/consumer" "$shipped/$libdir"/lib*.so.?; do
    from_folder "$binary" "$shipped"
  done
  env -u LD_LIBRARY_PATH "$shipped/bin/consumer"
else
  for dll in CustomProperties Varix QAlloc; do
    [[ -f $shipped/bin/$dll.dll ]] || { echo "consume-package: $shipped/bin lacks $dll.dll" >&2; exit 1; }
  done
  mkdir -p "$work/elsewhere"
  (cd "$work/elsewhere" && "$root/cmake/toolchains/wine-run.sh" "$root/build/$preset" --alone "$shipped/bin/consumer.exe")
fi

# --- pkg-config host (Linux packages only)
pcdir=$package/$libdir/pkgconfig
if [[ -z $toolchain ]]; then
  from_package "$work/cmake/consumer"
  [[ -f $pcdir/customproperties.pc ]] || { echo "consume-package: no $pcdir/customproperties.pc" >&2; exit 1; }
  mkdir -p "$work/pkgconfig"
  # PKG_CONFIG_LIBDIR replaces the default search path: only this package.
  PKG_CONFIG_LIBDIR=$pcdir make -C "$work/pkgconfig" -f "$root/examples/pkgconfig/Makefile"
  from_package "$work/pkgconfig/pkgconfig_host"
  "$work/pkgconfig/pkgconfig_host"
fi
echo "consume-package: $preset hosts built and ran against $package"
