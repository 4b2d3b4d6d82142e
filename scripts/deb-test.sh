#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages as the guide ("Linux: the Debian packages") says,
# checks them with lintian, installs both with apt, builds the guide's host
# with CMake (find_package) and with pkg-config from /usr alone and runs
# them, checks the libraries' hardening, debug paths and symbols file, builds
# the examples the -dev package holds as the guide says, stops a host in gdb
# and in LLDB as the guide's "Debugging" says, then
# purges both packages and checks that nothing of theirs is left. The guide's
# commands are taken from the guide itself. Needs root (apt-get, dpkg); a
# previous run's packages, if still installed, are purged first.
# Usage: scripts/deb-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/deb
scratch=$root/$build/deb-test
packages=(libcustomproperties1 libcustomproperties-dev)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch

fail() {
  echo "deb-test: $*" >&2
  exit 1
}

source "$root/scripts/guide-blocks.sh"
# The lines of the first fenced block in <language> after the guide's first
# line holding <text>.
guide_block() {  # guide_block <text> <language>
  local block
  block=$(guide_fenced_block "$root/docs/guide.md" "$1" "$2")
  [[ -n $block ]] || fail "the guide has no $2 block after \"$1\""
  printf '%s\n' "$block"
}

# Ours in any state dpkg knows (installed, half-installed, config files).
known() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qv ' not-installed$'; }
purge_ours() {
  local p present=()
  for p in "${packages[@]}"; do
    if known "$p"; then present+=("$p"); fi
  done
  ((${#present[@]} == 0)) || apt-get purge -y "${present[@]}"
}
purge_ours
trap 'purge_ours >/dev/null 2>&1 || true' EXIT

# --- the packages, made and installed as the guide says
rm -rf "$build/packages" "$scratch"
mkdir -p "$scratch"
# Without a terminal apt asks nothing: answers yes as a user would.
printf 'APT::Get::Assume-Yes "true";\n' >"$scratch/apt.conf"
commands=$(guide_block "## Linux: the Debian packages" sh)
APT_CONFIG=$scratch/apt.conf bash -euxo pipefail -c "$commands"
debs=("$build"/packages/*.deb)
((${#debs[@]} == 2)) || fail "expected two packages in $build/packages, found: ${debs[*]}"
lintian --fail-on error,warning "${debs[@]}"
# At info level too: Debian's hardening, a symbols file, no stale override.
tags=$(lintian --display-level ">=info" "${debs[@]}" |
         grep -E '^[A-Z]: [^ ]+: (hardening-[a-z-]+|no-symbols-control-file|unused-override)( |$)' || true)
[[ -z $tags ]] || fail "lintian reports:
$tags"

for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" | grep -qx 'install ok installed' || fail "$p is not installed"
done
# The libraries link no allocator but the C library's.
runtime_depends=$(dpkg-query -W -f='${Depends}' libcustomproperties1)
! grep -qi mimalloc <<<"$runtime_depends" || fail "libcustomproperties1 depends on mimalloc: $runtime_depends"
runtime_files=$(dpkg -L libcustomproperties1)
dev_files=$(dpkg -L libcustomproperties-dev)
for f in "$libdir/libCustomProperties.so.1" "$libdir/libVarix.so.1" "$libdir/libQAlloc.so.1"; do
  grep -qx "$f" <<<"$runtime_files" || fail "libcustomproperties1 lacks $f"
  ! readelf -d "$f" | grep -qi 'NEEDED.*mimalloc' || fail "$f needs mimalloc"
done
for f in /usr/include/customproperties/{CustomProperties,Varix,QAlloc}.h \
         "$libdir/libCustomProperties.so" "$libdir/libVarix.so" "$libdir/libQAlloc.so" \
         "$libdir/cmake/CustomProperties/CustomPropertiesConfig.cmake" "$libdir/pkgconfig/customproperties.pc" \
         "/usr/share/gdb/auto-load$(realpath "$libdir/libCustomProperties.so.1")-gdb.py" \
         /usr/share/CustomProperties/lldb/customproperties_lldb.py \
         /usr/share/doc/libcustomproperties-dev/guide.md /usr/share/doc/libcustomproperties-dev/copyright \
         /usr/share/doc/libcustomproperties-dev/examples/owner_host.cpp \
         /usr/share/doc/libcustomproperties-dev/examples/pkgconfig/Makefile; do
  grep -qx "$f" <<<"$dev_files" || fail "libcustomproperties-dev lacks $f"
done
# The headers in their own folder, none straight in /usr/include.
stray=$(grep -E '^/usr/include/[^/]+$' <<<"$dev_files" | grep -vx /usr/include/customproperties || true)
[[ -z $stray ]] || fail "libcustomproperties-dev puts in /usr/include itself: $stray"
# The runtime package: the libraries, and Debian's files about the package.
while read -r f; do
  [[ -d $f && ! -L $f ]] && continue
  case $f in
    "$libdir"/lib*.so.1 | "$libdir"/lib*.so.1.* | /usr/share/doc/libcustomproperties1/* | \
    /usr/share/lintian/overrides/libcustomproperties1) ;;
    *) fail "libcustomproperties1 holds $f" ;;
  esac
done <<<"$runtime_files"
# Built as Debian builds libraries (dpkg-buildflags, hardening=+all): bound
# at load time, with the stack protector, and no path of the build's folders
# in the debug information (-ffile-prefix-map of the source folder).
for lib in "$libdir"/lib{CustomProperties,Varix,QAlloc}.so.1; do
  dynamic=$(readelf -d "$lib")
  grep -qE '\(FLAGS\) +BIND_NOW' <<<"$dynamic" && grep -qE '\(FLAGS_1\) +Flags: .*NOW' <<<"$dynamic" ||
    fail "$lib is not linked with -z now"
  info=$(readelf --debug-dump=info "$lib")
  grep -q 'DW_AT_producer .*-fstack-protector-strong' <<<"$info" ||
    fail "$lib is not built with -fstack-protector-strong"
  if grep -qaF "$root" "$lib"; then fail "$lib holds the path of the build's folder $root"; fi
  dirs=$(sed -n 's/.*DW_AT_comp_dir .*: //p' <<<"$info" | sort -u)
  [[ $dirs == ./build/deb ]] || fail "$lib records its compiler's folders as: $dirs"
done
# The symbols file: the package's matches what the installed libraries
# export, and dpkg-shlibdeps takes a host's dependency from it.
symbols=$scratch/symbols
mkdir -p "$symbols/debian"
dpkg-deb --ctrl-tarfile "$build"/packages/libcustomproperties1_*.deb | tar -xO ./symbols >"$symbols/shipped"
(cd "$symbols" && dpkg-gensymbols -plibcustomproperties1 -v"$(dpkg-query -W -f='${Version}' libcustomproperties1)" -c4 \
   -I"$root/cmake/debian/libcustomproperties1.symbols" -O"$symbols/installed" \
   -e"$libdir"/libCustomProperties.so.1 -e"$libdir"/libVarix.so.1 -e"$libdir"/libQAlloc.so.1) ||
  fail "the installed libraries' symbols differ from cmake/debian/libcustomproperties1.symbols"
diff -u "$symbols/shipped" "$symbols/installed" || fail "the package's symbols file is not the libraries'"

# The .pc file of /usr says what it holds.
pc=$libdir/pkgconfig/customproperties.pc
grep -qx 'prefix=/usr' "$pc" || fail "$pc does not name /usr"
if grep -qi 'relative' "$pc"; then fail "$pc speaks of relative paths: $(grep -i relative "$pc")"; fi

# The headers' own folder, and no -L of the system's library folder, which is
# searched anyway.
flags=$(env -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR pkg-config --cflags --libs customproperties | xargs)
[[ $flags == "-I/usr/include/customproperties -lCustomProperties -lVarix -lQAlloc" ]] ||
  fail "pkg-config gives \"$flags\", not the headers' folder and the libraries alone"

# --- the guide's host, built both ways from /usr alone
work=$scratch/host
mkdir -p "$work"
guide_block "The examples below use this host program" cpp >"$work/host.cpp"
guide_block '`CMakeLists.txt` beside `host.cpp`:' cmake >"$work/CMakeLists.txt"
commands=$(guide_block "[CMake quick start](#quick-cmake):" sh)
output=$(cd "$work" && env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR -u LD_LIBRARY_PATH \
           bash -euo pipefail -c "$commands")
echo "$output"
runs=$(grep -c '^title: Front page$' <<<"$output" || true)
((runs == 2)) || fail "the two hosts did not both run"
found=$(sed -n 's/^CustomProperties_DIR:[A-Z]*=//p' "$work/build/CMakeCache.txt")
[[ $found == "$libdir/cmake/CustomProperties" ]] || fail "CMake found the package in $found"
for binary in "$work/build/myhost" "$work/host"; do
  # /lib is /usr/lib on Debian 12: the folders compared as they really are.
  for lib in $(env -u LD_LIBRARY_PATH ldd "$binary" | sed -n 's/^\s*lib\(CustomProperties\|Varix\|QAlloc\)\.so.* => \(\S*\).*/\2/p'); do
    [[ $(dirname "$(realpath "$lib")") == "$(realpath "$libdir")" ]] || fail "$binary loads $lib"
  done
done

# A host's dependency, from the symbols file.
printf 'Source: myhost\n\nPackage: myhost\nArchitecture: any\n' >"$symbols/debian/control"
depends=$(cd "$symbols" && dpkg-shlibdeps -O "$work/build/myhost")
grep -qE '(=|, )libcustomproperties1 \(>= 1\.0\.0\)(,|$)' <<<"$depends" ||
  fail "dpkg-shlibdeps gives a host: $depends"

# --- the examples of the -dev package, copied and built as the guide says
examples=$scratch/examples
mkdir -p "$examples"
commands=$(guide_block "The \`-dev\` package holds the examples" sh)
output=$(cd "$examples" && env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u PKG_CONFIG_LIBDIR -u LD_LIBRARY_PATH \
           bash -euxo pipefail -c "$commands")
echo "$output"
for f in demo owner_host pkgconfig_host; do
  [[ -n $(find "$examples" -name "$f" -type f -executable) ]] || fail "the guide's commands built no $f"
done
# The libraries are in a folder the dynamic linker searches: no run path.
! readelf -d "$(find "$examples" -name pkgconfig_host -type f)" | grep -E 'R(UN)?PATH' ||
  fail "the Makefile wrote a run path of the system's library folder"
installed=$(grep -c '^/usr/share/doc/libcustomproperties-dev/examples/.*\.cpp$' <<<"$dev_files")
in_tree=$(ls examples/*.cpp examples/pkgconfig/*.cpp | wc -l)
((installed == in_tree)) || fail "libcustomproperties-dev holds $installed examples of the $in_tree in examples/"

# --- the debuggers, with a new account's empty home: nothing of the user's
# helps; and as a user's, their Python writes compiled files.
debug=$scratch/debug
mkdir -p "$debug/home"
read -ra pc_flags <<<"$(pkg-config --cflags --libs customproperties)"
g++ -std=c++11 -g -O0 -o "$debug/myhost" tests/gdb/gdb_program.cpp "${pc_flags[@]}"
shown=$(cd "$debug" && env -u XDG_CONFIG_HOME -u PYTHONDONTWRITEBYTECODE HOME="$debug/home" \
          gdb -batch -ex "break Stop" -ex "run" -ex "up" -ex "print *g_property" ./myhost 2>&1)
echo "$shown"
grep -qxF '$1 = surface = "asphalt" (text)' <<<"$shown" || fail "gdb does not show the printers' text"
if grep -q "auto-load" <<<"$shown"; then fail "gdb declined the auto-load script"; fi

# LLDB: the guide's lines for the Debian packages, in batch mode.
lldb_lines=$(guide_block "On Debian 12 (apt's \`lldb\`, LLVM 14)" sh)
[[ $(wc -l <<<"$lldb_lines") == 2 ]] || fail "the guide's LLDB lines are not the two expected:
$lldb_lines"
start=$(sed -n 2p <<<"$lldb_lines")
[[ $start == *" lldb ./myhost" ]] || fail "the guide starts LLDB otherwise than expected: $start"
batch=${start% lldb ./myhost}" lldb --batch -o 'breakpoint set --name Stop' -o run -o 'target variable g_property' ./myhost"
shown=$(cd "$debug" && env -u XDG_CONFIG_HOME -u PYTHONDONTWRITEBYTECODE HOME="$debug/home" \
          bash -euo pipefail -c "$(sed -n 1p <<<"$lldb_lines")"$'\n'"$batch" 2>&1)
echo "$shown"
grep -qE '^\(CustomProperty \*\) g_property = 0x[0-9a-f]+ surface = "asphalt" \(text\)$' <<<"$shown" ||
  fail "LLDB does not show the formatters' text"
if grep -qE "Traceback|error:" <<<"$shown"; then fail "LLDB reported errors"; fi

# --- purged as the guide says, nothing of ours is left: no file, and no
# folder that no other package owns.
purge="apt-get purge libcustomproperties-dev libcustomproperties1"
grep -qF "\`$purge\`" docs/guide.md || fail "the guide no longer says: $purge"
APT_CONFIG=$scratch/apt.conf $purge
for p in "${packages[@]}"; do
  if known "$p"; then fail "$p is still known to dpkg after the purge"; fi
done
left=()
while read -r path; do
  [[ $path != /. && ( -e $path || -L $path ) ]] || continue
  if [[ -d $path && ! -L $path ]] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  left+=("$path")
done <<<"$runtime_files"$'\n'"$dev_files"
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
trap - EXIT
echo "deb-test: both packages pass lintian, are hardened with their symbols, install, serve CMake and pkg-config hosts, the examples and the debuggers, and purge cleanly"
