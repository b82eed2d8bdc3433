#!/usr/bin/env bash
# Runs a command with the session of the 32-bit Wine runs up, and ends the
# session after it, whatever happened:
#
#   tools/wine32-session.sh ctest --preset mingw-i686
#
# The i686 tests the command runs (tools/run-wine-tests.sh,
# tests/win32/e2e_wine.sh) join that session in build/wineprefix32, so Wine's
# own programs start once under qemu rather than once per program
# (tools/wine32.sh). Where wine32 cannot run, the command runs alone and those
# tests skip themselves.
set -u
if [[ $# -eq 0 ]]; then
    echo "usage: $0 command [argument ...]" >&2
    exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/wine32.sh"
wine32_runs >/dev/null || exec "$@"

prefix=${WINE32_PREFIX:-$repo/build/wineprefix32}
wine=${WINE:-$wine32_loader}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
xvfb_pid=
session() {
    WINEPREFIX=$prefix WINEDEBUG=-all HOME=${HOME:-/root} \
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$@"
}
finish() {
    session stop_wine32_session
    [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null
}
trap finish EXIT
if [[ -z ${DISPLAY:-} ]]; then
    source "$repo/tools/xvfb.sh"
    start_xvfb 99 || { echo "$0: no free X display for Xvfb" >&2; exit 1; }
fi
mkdir -p "$(dirname "$prefix")"
started=$(date +%s)
# Not while an i686 test runs in the prefix.
if (flock 8 && session start_wine32_session) 8>"$prefix.run-lock"; then
    echo "The 32-bit Wine session is up in $prefix ($(($(date +%s) - started)) s)"
else
    echo "$0: the 32-bit Wine session did not start; each i686 test starts its own" >&2
fi
"$@"
