#!/usr/bin/env bash
# The Windows programs' text in a real console under Wine: a pseudo-terminal
# gives Wine's console host a terminal to draw on (tests/win32/pty_screen.py
# plays what it draws on a screen), so the programs write to a console, not a
# pipe. A Japanese path shows as itself under a Japanese (932) and a Western
# (437) console code page, on standard output and standard error, from
# Brellow.com and from Brellow.exe borrowing cmd's console; a progress line
# is rewritten in place; standard output sent to a file keeps UTF-8 while the
# console is there; --help names this system's device paths.
#
#   tests/win32/console_text_wine.sh Brellow.com Brellow.exe
#
# Runs through tools/run-wine-tests.sh (its display and shared prefix). Exits
# 77 only when Wine is missing.
set -u

repo=$(cd "$(dirname "$0")/../.." && pwd)
com=${1:?usage: $0 Brellow.com Brellow.exe}
exe=${2:?usage: $0 Brellow.com Brellow.exe}
wine=${WINE:-/usr/lib/wine/wine64}
if [[ ! -x $wine ]]; then
    echo "SKIP: no Wine at $wine"
    exit 77
fi
for program in "$com" "$exe"; do
    if [[ ! -f $program ]]; then
        echo "FAIL: $program is not built"
        echo "0 passed, 1 failed"
        exit 1
    fi
done
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
    echo "FAIL: the locale ja_JP.UTF-8 is missing (tools/install-deps.sh)"
    echo "0 passed, 1 failed"
    exit 1
fi
unset LANGUAGE LC_MESSAGES

work=$(mktemp -d /tmp/brellow-console-text.XXXXXX)
trap 'rm -rf "$work"' EXIT
work_win="Z:${work//\//\\}"
cp "$com" "$work/Brellow.com"
# The window program alone in its folder, so that cmd's "Brellow" is the .exe.
mkdir "$work/window"
cp "$exe" "$work/window/Brellow.exe"

dir="イメージ" file="バックアップ.zip"
mkdir "$work/$dir"
python3 - "$work/$dir/$file" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    # The image of a card: 32 MiB, which a recovery would take.
    archive.writestr("card.img", bytes(32 * 1048576))
EOF
image_win="$work_win\\$dir\\$file"
folder_win="$work_win\\$dir"

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
show() { sed 's/^/    /' "$work/screen" | head -40; }

# in_console LOCALE FOLDER ARG...: a Windows program in a console under
# LOCALE, from FOLDER; the screen's lines in $work/screen, the status in
# $status.
in_console() {
    local locale=$1 folder=$2
    shift 2
    (cd "$folder" && LC_ALL=$locale LANG=$locale \
        python3 "$repo/tests/win32/pty_screen.py" $stdout_to -- \
        "$repo/tools/run-wine-tests.sh" "$@") >"$work/screen"
    status=$?
}
stdout_to=

# 1. Standard output and standard error in a console, under both code pages:
#    locale, program and arguments, the status, and a line the screen shows.
while IFS='|' read -r locale what status_wanted line; do
    case $what in
        com-info) in_console "$locale" "$work" Brellow.com "--info=$image_win" ;;
        com-folder) in_console "$locale" "$work" Brellow.com "--info=$folder_win" ;;
        exe-info) in_console "$locale" "$work/window" cmd.exe /c Brellow "--info=$image_win" ;;
    esac
    check "$what under $locale: status $status_wanted, the console shows '$line'" \
        bash -c '[[ $0 -eq $1 ]] && grep -qxF -- "$2" "$3"' \
        "$status" "$status_wanted" "$line" "$work/screen" || show
done <<EOF
ja_JP.UTF-8|com-info|0|Image file: $image_win
C.UTF-8|com-info|0|Image file: $image_win
ja_JP.UTF-8|com-folder|3|$folder_win is not an image file.
C.UTF-8|com-folder|3|$folder_win is not an image file.
ja_JP.UTF-8|exe-info|0|Image file: $image_win
C.UTF-8|exe-info|0|Image file: $image_win
EOF

# 2. Standard output to a file while the console is there: the UTF-8 bytes,
#    not the console's code page.
stdout_to="--stdout=$work/out.txt"
in_console ja_JP.UTF-8 "$work" Brellow.com "--info=$image_win"
stdout_to=
check "standard output to a file under code page 932 holds the name in UTF-8" \
    bash -c '[[ $0 -eq 0 ]] && tr -d "\r" <"$1" | grep -qxF -- "$2"' \
    "$status" "$work/out.txt" "Image file: $image_win" || cat "$work/out.txt"

# 3. A backup's progress line is rewritten in place on the console: the
#    screen keeps its last state, whole, and the image is the card.
card_bytes=$((16 * 1048576))
head -c "$card_bytes" /dev/urandom >"$work/card.bin"
in_console ja_JP.UTF-8 "$work" Brellow.com "--vcard=file=$work_win\\card.bin,disk=1" --disk=1 \
    "--backup=$work_win\\$dir\\カード.img" MODE=ALL
check "a backup in the console: its progress line ends at 100% in place, then the end" \
    bash -c '[[ $0 -eq 0 ]] && grep -Eq "^Reading 100% .* left$" "$1" &&
             [[ $(grep -c "^Reading" "$1") -eq 2 ]] && grep -qx "Reading is completed." "$1"' \
    "$status" "$work/screen" || show
check "the backup's image, named in Japanese, is the card" cmp -s "$work/$dir/カード.img" "$work/card.bin"

# 4. --help in the console names this system's device paths, not Linux's.
in_console C.UTF-8 "$work" Brellow.com --help
check "--help names \\\\.\\PhysicalDriveN and no /dev path" \
    bash -c '[[ $0 -eq 0 ]] && grep -qF "\\\\.\\PhysicalDriveN" "$1" && ! grep -q "/dev/" "$1"' \
    "$status" "$work/screen" || show

report_checks
