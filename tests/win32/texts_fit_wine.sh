#!/usr/bin/env bash
# The texts of the dialog templates fit their controls with the fonts Wine
# draws them in: brellow_win32_texts_test under the English locale in the
# shared prefix build/wineprefix (WINEPREFIX), where "MS Shell Dlg" is drawn
# with DejaVu Sans, and under the Japanese locale in the end-to-end test's
# prefix build/wineprefix-e2e (E2E_WINEPREFIX), where it is "MS UI Gothic",
# drawn with IPAPGothic as tools/wine-fonts.sh sets it. Both run through
# tools/run-wine-tests.sh.
#
#   tests/win32/texts_fit_wine.sh brellow_win32_texts_test.exe
#
# The Japanese run stays out of the shared prefix: a prefix remembers the
# locale's font substitutes ("MS Shell Dlg" = "MS UI Gothic") for the runs
# after it, and the other tests expect the English ones. In the end-to-end
# prefix it holds that prefix's run lock, as the end-to-end test does.
# Exits 77 only when Wine is missing.
set -u
repo=$(cd "$(dirname "$0")/../.." && pwd)
test_exe=${1:?usage: $0 brellow_win32_texts_test.exe}
source "$repo/tools/wine32.sh"
wine=${WINE:-$(wine64_alone)}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
if [[ ! -x $wine ]]; then
    echo "SKIP: no Wine at $wine"
    exit 77
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export HOME=${HOME:-/root}
unset LANGUAGE LC_MESSAGES

status=0
LC_ALL=C.UTF-8 LANG=C.UTF-8 WINEPREFIX=${WINEPREFIX:-$repo/build/wineprefix} \
    "$repo/tools/run-wine-tests.sh" "$test_exe" || status=1

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
    echo "FAIL: the locale ja_JP.UTF-8 is missing (tools/install-deps.sh)"
    exit 1
fi
export WINEPREFIX=${E2E_WINEPREFIX:-$repo/build/wineprefix-e2e}
mkdir -p "$(dirname "$WINEPREFIX")"
exec 8>"$WINEPREFIX.run-lock"
flock 8
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Preparing Wine prefix $WINEPREFIX ..."
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    timeout 300 "$wineserver" -w
fi
source "$repo/tools/wine-fonts.sh"
if ! use_japanese_dialog_font; then
    echo "FAIL: the Japanese dialog font could not be set in $WINEPREFIX"
    exit 1
fi
LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 "$repo/tools/run-wine-tests.sh" "$test_exe" || status=1
exit "$status"
