#!/bin/sh
# Runs a Windows program under Wine: the emulator of the cross build's tests.
#
# The prefix is WINEPREFIX when it is set, else a folder of this user's under TMPDIR; the first
# start creates it (about ten seconds).
#
# Wine starts its server and services from the first program of a session, and they keep that
# program's standard error open until the session ends: a test's output would stay open, and
# its test unfinished, for as long as any other program of the session runs. So the session is
# started here, on none of the caller's streams, under a lock that programs starting at the same
# time wait for; it lasts until 30 seconds after its last program.
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/malvorine-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
: "${MALVORINE_WINE:=/usr/lib/wine/wine64}"
if [ -z "${MALVORINE_WINESERVER:-}" ]; then
  MALVORINE_WINESERVER=$(dirname "$MALVORINE_WINE")/wineserver64
  [ -x "$MALVORINE_WINESERVER" ] || MALVORINE_WINESERVER=$(dirname "$MALVORINE_WINE")/wineserver
fi
# No download prompts for the .NET and HTML engines, which nothing here uses.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX/.malvorine-lock"
flock 9
# The server and the services must not hold the lock, nor any stream of the caller's.
if "$MALVORINE_WINESERVER" -p30 </dev/null >/dev/null 2>&1 9>&- ||
   [ ! -f "$WINEPREFIX/.malvorine-ready" ]; then
  "$MALVORINE_WINE" wineboot.exe --init </dev/null >/dev/null 2>&1 9>&-
  touch "$WINEPREFIX/.malvorine-ready"
fi
flock -u 9
exec 9>&-
exec "$MALVORINE_WINE" "$@"
