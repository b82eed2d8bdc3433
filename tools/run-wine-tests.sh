#!/usr/bin/env bash
# Runs Windows test executables under Wine on a build host.
#
#   tools/run-wine-tests.sh build/mingw-x64/tests/win32/brellow_win32_tests.exe [more.exe ...]
#
# Arguments after a program that do not end in .exe go to that program, so
# the script also serves as CMake's CROSSCOMPILING_EMULATOR.
#
# Brings up a virtual display when none is set, prepares a Wine prefix once
# (default: build/wineprefix in the repository; override with WINEPREFIX),
# runs each executable and exits with the first non-zero status. Needs no
# terminal: CI runs it as root with no standard input.
#
# When the first program is an i686 one, the programs run under wine32 (its
# loader through the registered qemu-i386, tools/wine32.sh) in the 32-bit prefix
# build/wineprefix32, one run at a time: the end-to-end test shares that
# prefix, whose making costs half a minute. They join the running session of the
# 32-bit runs (tools/wine32-session.sh), or start one for this run. Exits 77
# when wine32 cannot run here.
set -u

if [ "$#" -eq 0 ]; then
    echo "usage: $0 program.exe [program.exe ...]" >&2
    exit 2
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/wine32.sh"
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
pick_wine "$1" "${WINEPREFIX:-$repo/build/wineprefix32}" "${WINEPREFIX:-$repo/build/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask questions on first start.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Under qemu the menu entries every new Wine session writes cost a minute.
[ -z "$wine_i386" ] || WINEDLLOVERRIDES+=";winemenubuilder.exe=d"
export HOME=${HOME:-/root}

xvfb_pid=
own_session=

stop_display() {
    [ -z "$own_session" ] || stop_wine32_session
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
}
trap stop_display EXIT


create_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    echo "Preparing Wine prefix $WINEPREFIX ..." >&2
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wineserver" -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "$0: wineboot failed" >&2; return 1; }
}

prepare_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Parallel test runs share the prefix: only one of them creates it.
    (flock 9 && create_prefix) 9>"$WINEPREFIX.lock"
}

# The 32-bit programs join the session of the 32-bit runs, on its display,
# or start one for this run.
session=
if [ -n "$wine_i386" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 8>"$WINEPREFIX.run-lock"
    flock 8
    wine32_session_live && session=joined
fi
if [ -z "${DISPLAY:-}" ]; then
    source "$repo/tools/xvfb.sh"
    start_xvfb 99 || { echo "$0: no free X display for Xvfb" >&2; exit 1; }
fi
if [ -n "$wine_i386" ]; then
    if [ -z "$session" ]; then
        own_session=1
        start_wine32_session || exit 1
    fi
else
    prepare_prefix || exit 1
fi

status=0
run() {
    "$wine" "$@" </dev/null
    local result=$?
    if [ "$result" -ne 0 ]; then
        echo "$0: $1 exited with status $result" >&2
        [ "$status" -eq 0 ] && status=$result
    fi
}

command=()
for argument in "$@"; do
    if [[ "$argument" == *.exe && ${#command[@]} -gt 0 ]]; then
        run "${command[@]}"
        command=()
    fi
    command+=("$argument")
done
run "${command[@]}"
# Let the wine server end before the display goes away; a session's server
# lasts until the session is stopped.
[ -n "$wine_i386" ] || "$wineserver" -w
exit "$status"
