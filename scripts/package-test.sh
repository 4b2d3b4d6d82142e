#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a preset's package with CPack, unpacks it in a scratch folder,
# checks its contents, then builds and runs the consumer hosts against the
# unpacked files alone. For the MSVC-ABI presets also installs Release and
# RelWithDebInfo, each with its PDBs.
# Usage: scripts/package-test.sh <preset>    (native: tar.gz; win32, win64,
# win32-msvc, win64-msvc: ZIP)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: $0 <preset>}
build=build/$preset
scratch=$build/package-test

cmake --preset "$preset"
cmake --build --preset "$preset"
rm -rf "$build/packages" "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages"

name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
archive=$(ls "$build/packages/$name".{tar.gz,zip} 2>/dev/null || true)
[[ -n $archive ]] || { echo "package-test: no package $name in $build/packages" >&2; exit 1; }
archive=$(realpath "$archive")
mkdir -p "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$archive")
package=$scratch/unpacked/$name

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
missing=0
docdir=share/doc/CustomProperties
expected=(
  include/CustomProperties.h include/CustomPropertiesRaii.h include/Varix.h include/QAlloc.h
  "$libdir/cmake/CustomProperties/CustomPropertiesConfig.cmake"
  "$libdir/cmake/CustomProperties/CustomPropertiesConfigVersion.cmake"
  "$libdir/cmake/CustomProperties/CustomPropertiesTargets.cmake"
  $docdir/guide.md $docdir/CHANGELOG.md $docdir/LICENSE $docdir/html/index.html
)
if [[ $preset == *-msvc ]]; then
  # Windows, MSVC C++ ABI: the DLLs with their .lib import libraries and no
  # runtime DLLs (they import only the system's msvcrt.dll, kernel32.dll and ntdll.dll).
  # Beside each DLL its PDB, and the Visual Studio views.
  expected+=(bin/CustomProperties.dll bin/Varix.dll bin/QAlloc.dll
             bin/CustomProperties.pdb bin/Varix.pdb bin/QAlloc.pdb
             share/CustomProperties/natvis/CustomProperties.natvis
             "$libdir/CustomProperties.lib" "$libdir/Varix.lib" "$libdir/QAlloc.lib")
  if compgen -G "$package/bin/lib*.dll" >/dev/null; then
    echo "package-test: $name holds GCC runtime DLLs" >&2
    missing=1
  fi
elif [[ $archive == *.zip ]]; then
  # Windows: the DLLs with their import libraries, and the GCC runtime DLLs.
  expected+=(bin/CustomProperties.dll bin/Varix.dll bin/QAlloc.dll
             "$libdir/libCustomProperties.dll.a" "$libdir/libVarix.dll.a" "$libdir/libQAlloc.dll.a"
             bin/libstdc++-6.dll bin/libwinpthread-1.dll "bin/libgcc_s_*-1.dll")
else
  expected+=("$libdir/libCustomProperties.so" "$libdir/libVarix.so" "$libdir/libQAlloc.so"
             "$libdir/pkgconfig/customproperties.pc"
             share/CustomProperties/gdb/customproperties_gdb.py "$libdir/libCustomProperties.so.*-gdb.py"
             share/CustomProperties/lldb/customproperties_lldb.py
             share/CustomProperties/python/customproperties_text.py)
fi
for f in "${expected[@]}"; do
  # shellcheck disable=SC2086  # a name may be a pattern
  if ! compgen -G "$package/$f" >/dev/null; then
    echo "package-test: $name lacks $f" >&2
    missing=1
  fi
done
strays=$(cd "$package" && find . -iname '*gtest*' -o -iname '*_tests*' -o -iname 'demo*')
if [[ -n $strays ]]; then
  echo "package-test: $name holds build-only files: $strays" >&2
  missing=1
fi
((missing == 0)) || exit 1
if [[ -f $package/$libdir/pkgconfig/customproperties.pc ]] &&
   ! grep -qx "License: MIT" "$package/$libdir/pkgconfig/customproperties.pc"; then
  echo "package-test: customproperties.pc names no licence" >&2
  exit 1
fi

# The debuggers' printers load from where the package put them.
if [[ -f $package/share/CustomProperties/gdb/customproperties_gdb.py ]]; then
  shown=$(gdb -batch -nx -ex "source $package/share/CustomProperties/gdb/customproperties_gdb.py" \
              -ex "python print(double_text(19.99))")
  [[ $shown == 19.99 ]] || { echo "package-test: the packaged gdb printers do not load: $shown" >&2; exit 1; }
  # The guide's line that makes gdb trust the package's folder, on a new
  # account's empty home: gdb then loads the printers with the library.
  line=$(awk '/folder it trusts; tell it once/ { found = 1 } found && /^mkdir -p ~\/.config\/gdb/ { print; exit }' docs/guide.md)
  [[ -n $line ]] || { echo "package-test: the guide has no gdbinit line" >&2; exit 1; }
  home=$scratch/home
  mkdir -p "$home"
  HOME=$home bash -euo pipefail -c "${line//\/opt\/CustomProperties/$package}"
  g++ -std=c++11 -g -O0 -o "$scratch/gdb_program" tests/gdb/gdb_program.cpp -I"$package/include" \
      -L"$package/$libdir" -lCustomProperties -lVarix -lQAlloc -Wl,-rpath,"$package/$libdir"
  shown=$(env -u XDG_CONFIG_HOME HOME="$home" gdb -batch -ex "break Stop" -ex "run" -ex "up" \
            -ex "print *g_property" "$scratch/gdb_program" 2>&1)
  grep -qxF '$1 = surface = "asphalt" (text)' <<<"$shown" ||
    { echo "package-test: gdb does not load the printers after the guide's gdbinit line:" >&2; echo "$shown" >&2; exit 1; }
  # Debian's lldb finds its Python module below its LLVM installation only,
  # and needs Debian's Python whatever python3 the PATH finds first.
  llvm=$(dirname "$(realpath "$(command -v lldb)")")/..
  python=$(compgen -G "$llvm/lib/python3*/dist-packages" | head -n 1 || true)
  shown=$(PYTHONHOME=/usr PYTHONPATH=$python lldb --batch --no-lldbinit \
            -o "command script import $package/share/CustomProperties/lldb/customproperties_lldb.py" \
            -o "type summary list -w customproperties")
  [[ $shown == *container_summary* ]] ||
    { echo "package-test: the packaged LLDB formatters do not load: $shown" >&2; exit 1; }
fi

if [[ $preset == *-msvc ]]; then
  # Release installs too, with each DLL's PDB, as the preset's own build type
  # (RelWithDebInfo) does: the libraries alone, in a build folder of their
  # own, configured once.
  preset_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  for type in Release RelWithDebInfo; do
    from=$build
    if [[ $type != "$preset_type" ]]; then
      from=$build-${type,,}
      [[ -f $from/CMakeCache.txt ]] ||
        cmake --preset "$preset" -B "$from" -DCMAKE_BUILD_TYPE="$type" \
          -DCP_BUILD_TESTS=OFF -DCP_BUILD_EXAMPLES=OFF -DCP_BUILD_DOCS=OFF
      cmake --build "$from"
    fi
    installed=$scratch/install-$type
    cmake --install "$from" --prefix "$installed" >/dev/null
    dlls=()
    for name in CustomProperties Varix QAlloc; do
      for f in "bin/$name.dll" "bin/$name.pdb" "$libdir/$name.lib"; do
        [[ -f $installed/$f ]] || { echo "package-test: the $type install lacks $f" >&2; exit 1; }
      done
      dlls+=("$installed/bin/$name.dll")
    done
    cmake -DREADOBJ=llvm-readobj "-DDLLS=$(IFS=';'; echo "${dlls[*]}")" -P tests/natvis/CheckPdbNames.cmake
    echo "package-test: $preset $type installs with its PDBs"
  done
fi

scripts/consume-package.sh "$preset" "$package" "$scratch/work"
if [[ $archive == *.zip && $preset != *-msvc ]]; then
  scripts/guide-windows-test.sh "$preset" "$package" "$scratch/guide"
fi
if [[ $archive == *.tar.gz ]]; then
  # Unpacked anywhere: also under a folder whose path holds a space.
  spaced="$scratch/with space"
  mkdir -p "$spaced/unpacked"
  (cd "$spaced/unpacked" && cmake -E tar xf "$archive")
  scripts/consume-package.sh "$preset" "$spaced/unpacked/$name" "$spaced/work"
fi
echo "package-test: $archive unpacks, and hosts build and run against it"
