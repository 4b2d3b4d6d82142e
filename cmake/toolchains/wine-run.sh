#!/bin/sh
# Runs Windows programs of one build tree under Wine, in a private prefix
# inside the build folder, so the user's own prefix is never touched.
#
#   wine-run.sh <build dir> <program.exe> [arguments...]
#       runs the program with <build dir>/bin (our DLLs and the GCC runtime)
#       on WINEPATH and Wine's own logging off.
#   wine-run.sh <build dir> --start
#       creates the prefix when it does not exist yet and keeps one Wine
#       server alive for it, so that each run costs a fraction of a second.
#   wine-run.sh <build dir> --stop
#       stops that server.
set -eu
build=${1:?usage: wine-run.sh <build dir> (<program> [args...] | --start | --stop)}
shift
WINEPREFIX=$build/wine-prefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

case ${1:-} in
  --start)
    unset WINEPATH  # making a prefix fails with WINEPATH set to Unix paths
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true
    # Persistent, yet gone on its own two minutes after the last program
    # if --stop never comes. The server and the Wine services that wineboot
    # leaves running must not hold our output open: a test runner waits for
    # its end.
    wineserver -p120 </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "creating the Wine prefix $WINEPREFIX"
      if ! WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -u </dev/null >"$build/wineboot.log" 2>&1; then
        cat "$build/wineboot.log"
        exit 1
      fi
    fi
    # Start the prefix's Wine services now, away from our output, rather
    # than with the first program.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  --stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    WINEPATH="Z:$(printf '%s' "$build/bin" | tr / '\\')"
    export WINEPATH
    exec wine "$@"
    ;;
esac
