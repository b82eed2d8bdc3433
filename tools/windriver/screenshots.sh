#!/usr/bin/env bash
# Takes the README's pictures of the real program under Wine:
#   docs/card-type.png    the card-type dialog
#   docs/main-idle.png    the main window, a drive selected
#   docs/main-backup.png  the main window during a backup
#   docs/main-ja.png      the main window under a Japanese locale
#
#   tools/windriver/screenshots.sh [Brellow.exe [windriver.exe]]
#
# Needs ImageMagick's import. Wine runs in a virtual desktop of its own
# prefix (build/wineprefix-shots) so the windows get Wine's own title bars;
# no window manager is needed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
app=${1:-$repo/build/mingw-x64/app/Brellow.exe}
driver=${2:-$repo/build/mingw-x64/tools/windriver/windriver.exe}
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
out=${SHOTS_DIR:-$repo/docs}

export WINEPREFIX=${SHOTS_WINEPREFIX:-$repo/build/wineprefix-shots}
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export HOME=${HOME:-/root}
unset LANGUAGE LC_MESSAGES
export LC_ALL=C.UTF-8 LANG=C.UTF-8

work=$(mktemp -d /tmp/brellow-shots.XXXXXX)
work_win="Z:${work//\//\\}"
xvfb_pid=
app_pid=
cleanup() {
    [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null
    timeout 60 "$wineserver" -k 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source "$repo/tools/xvfb.sh"
start_xvfb 221 || { echo "no free X display for Xvfb" >&2; exit 1; }

if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    timeout 300 "$wineserver" -w
fi
source "$repo/tools/wine-fonts.sh"
use_japanese_dialog_font
# Every program in one virtual desktop, which draws the title bars.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
# The desktop takes its mode when it starts: let this one end first.
timeout 120 "$wineserver" -w
# The image goes where a user would put it, not into the temp folder's name.
mkdir -p "$WINEPREFIX/drive_c/Backup"
rm -f "$WINEPREFIX/drive_c/Backup/card.bin"

drive() { "$wine" "$driver" - | tr -d '\r'; }

# shot NAME ID: the dialog holding control ID, cut out of the screen.
shot() {
    local x y w h
    read -r x y w h < <(drive <<<"rect $2")
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$1.png"
    echo "$out/$1.png"
}

bytes=$((2048 * 1048576))
truncate -s "$bytes" "$work/card1.bin" "$work/card2.bin"
"$wine" "$app" "--vcard=file=$work_win\\card1.bin,size=$bytes,letter=E,disk=1" \
    "--vcard=file=$work_win\\card2.bin,size=$bytes,letter=F,disk=2" MODE=ALL </dev/null >/dev/null 2>&1 &
app_pid=$!

drive <<'EOF'
wait-control 1024 timeout=120
click 1026
expect-check 1026 1
activate 1024
sleep 500
EOF
shot card-type 1024

drive <<EOF
click 1023
wait-control 1004 timeout=60
settext 1004 "C:\\Backup\\card.bin"
select 1001 "~(Disk 1)"
focus 1000
sleep 500
EOF
shot main-idle 1004

drive <<EOF
settext 1004 "C:\\Backup\\card.bin"
click 1000
wait-progress 1007 30 timeout=300 fail-on=Error
EOF
shot main-backup 1004

# Stop the backup and end the program.
drive <<'EOF'
click 1002
box-answer Message Yes
wait-no-control 1004 timeout=120
EOF
wait "$app_pid" || true
app_pid=
rm -f "$WINEPREFIX/drive_c/Backup/card.bin"

# The same window in Japanese, with a Japanese image name.
LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 "$wine" "$app" \
    "--vcard=file=$work_win\\card1.bin,size=$bytes,letter=E,disk=1" MODE=ALL </dev/null >/dev/null 2>&1 &
app_pid=$!
drive <<EOF
wait-control 1024 timeout=120
click 1026
click 1023
wait-control 1004 timeout=60
settext 1004 "C:\バックアップ\カード.bin"
select 1001 "~(Disk 1)"
activate 1004
focus 1000
sleep 500
EOF
shot main-ja 1004
drive <<'EOF'
click 1002
wait-no-control 1004 timeout=120
EOF
wait "$app_pid" || true
app_pid=
