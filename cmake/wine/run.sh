#!/bin/sh
# Runs a Windows program under Wine, in a prefix of the build's own:
#   run.sh PREFIX PROGRAM [ARGUMENT...]    runs the program
#   run.sh PREFIX --start                  creates the prefix, keeps a wineserver running
#   run.sh PREFIX --stop                   ends that wineserver
# Headless and quiet: no debug channels, no offer to install Mono or Gecko.
set -eu
prefix=$1
shift
wine=${POLYREF_WINE:-/usr/lib/wine/wine64}
wineserver=${POLYREF_WINESERVER:-/usr/lib/wine/wineserver64}
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

# The first start builds the prefix (some seconds); programs started together wait for it.
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$wineserver" -w
    fi
  ) 9>"$prefix.lock"
fi

case ${1-} in
  --start)
    # A server that stays after its last program makes every later start take milliseconds.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    # Wine's own services start with the first program and inherit its output: start them here,
    # away from the pipes of a test, which would otherwise stay open until the server ends.
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  --stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
  *)
    exec "$wine" "$@"
    ;;
esac
