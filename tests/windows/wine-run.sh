#!/bin/sh
# Runs a Windows program under Wine: the emulator of the cross build's tests.
#
# The prefix is WINEPREFIX when it is set, else a folder of this user's under TMPDIR. The first
# start creates it (about ten seconds); tests that start together wait for that under one lock.
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/malvorine-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
: "${MALVORINE_WINE:=/usr/lib/wine/wine64}"
# No download prompts for the .NET and HTML engines, which nothing here uses.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

if [ ! -f "$WINEPREFIX/.malvorine-ready" ]; then
  mkdir -p "$WINEPREFIX"
  flock "$WINEPREFIX/.malvorine-lock" sh -c '
    if [ ! -f "$WINEPREFIX/.malvorine-ready" ]; then
      "$1" wineboot.exe --init >/dev/null 2>&1
      touch "$WINEPREFIX/.malvorine-ready"
    fi' sh "$MALVORINE_WINE"
fi
exec "$MALVORINE_WINE" "$@"
