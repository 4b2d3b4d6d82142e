#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs Windows programs of one build tree under Wine, in a private prefix
# inside the build folder, so the user's own prefix is never touched.
#
#   wine-run.sh <build dir> <program.exe> [arguments...]
#       runs the program with <build dir>/bin (our DLLs and the GCC runtime)
#       on WINEPATH and Wine's own logging off; makes the prefix first when
#       there is none yet.
#   wine-run.sh <build dir> --alone <program.exe> [arguments...]
#       the same without WINEPATH: the program finds DLLs only beside itself
#       (and Wine's own), as an installed program does.
#   wine-run.sh <build dir> --start
#       makes the prefix when there is none yet and keeps one Wine server
#       alive for it, so that each program run costs a fraction of a second.
#   wine-run.sh <build dir> --stop
#       stops that server.
# The build dir may be relative to the current folder.
set -eu
build=${1:?usage: wine-run.sh <build dir> (<program> [args...] | --start | --stop)}
shift
# Wine takes only an absolute WINEPREFIX.
case $build in
  /*) ;;
  *) build=$PWD/$build ;;
esac
WINEPREFIX=$build/wine-prefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

# Makes the prefix unless it exists; programs started meanwhile wait for it.
# Wine's own processes outlive this script; none of them may hold our output
# open, since a test runner waits for its end. A running server writes the
# registry files only later, so a marker of our own tells that the prefix is
# complete.
make_prefix() {
  [ -f "$WINEPREFIX/.complete" ] && return 0
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/.complete" ] && exit 0
    echo "creating the Wine prefix $WINEPREFIX"
    # Making a prefix fails with WINEPATH set; Mono and Gecko are not needed.
    if ! env -u WINEPATH WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -u \
        </dev/null >"$build/wineboot.log" 2>&1; then
      cat "$build/wineboot.log"
      exit 1
    fi
    : >"$WINEPREFIX/.complete"
  ) 9>"$build/wine-prefix.lock"
}

case ${1:-} in
  --start)
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true
    # Persistent, yet gone on its own two minutes after the last program
    # should --stop never come.
    wineserver -p120 </dev/null >/dev/null 2>&1
    make_prefix
    # Start the prefix's services now, away from our output, rather than
    # with the first program.
    env -u WINEPATH wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  --stop)
    wineserver -k 2>/dev/null || true
    ;;
  --alone)
    shift
    make_prefix
    exec env -u WINEPATH wine "$@"
    ;;
  *)
    make_prefix
    WINEPATH="Z:$(printf '%s' "$build/bin" | tr / '\\')"
    export WINEPATH
    exec wine "$@"
    ;;
esac
