#!/usr/bin/env bash
# The console twin Brellow.com as cmd runs it, under Wine: from `cmd /c` and
# from a batch file, by the bare name "Brellow" (cmd takes the .com before the
# .exe of the same name), it prints in the console, cmd waits for it and keeps
# its exit status, and a virtual-card backup through it is whole. The window
# program Brellow.exe still prints --help when cmd starts it.
#
#   tests/win32/console_wine.sh Brellow.com Brellow.exe stand-in.exe
#
# stand-in.exe is any other Windows program (the test uses windriver.exe): it
# sits beside Brellow.com as Brellow.exe, so that output of Brellow's own can
# only come from the .com. Runs in the shared prefix build/wineprefix (or
# WINEPREFIX) through tools/run-wine-tests.sh, which brings the display and
# creates the prefix once under its lock. Exits 77 only when Wine is missing.
set -u

repo=$(cd "$(dirname "$0")/../.." && pwd)
com=${1:?usage: $0 Brellow.com Brellow.exe stand-in.exe}
exe=${2:?}
stand_in=${3:?}
wine=${WINE:-/usr/lib/wine/wine64}
if [[ ! -x $wine ]]; then
    echo "SKIP: no Wine at $wine"
    exit 77
fi
for program in "$com" "$exe" "$stand_in"; do
    if [[ ! -f $program ]]; then
        echo "FAIL: $program is not built"
        echo "0 passed, 1 failed"
        exit 1
    fi
done
unset LANGUAGE LC_MESSAGES
export LC_ALL=C.UTF-8 LANG=C.UTF-8

work=$(mktemp -d /tmp/brellow-console.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The folder as Wine's programs see it: Z: is the Unix root.
work_win="Z:${work//\//\\}"
mkdir "$work/bin" "$work/window"
cp "$com" "$work/bin/Brellow.com"
cp "$stand_in" "$work/bin/Brellow.exe"
cp "$exe" "$work/window/Brellow.exe"

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# wine_cmd FOLDER ARG...: cmd.exe in FOLDER; what it printed on either
# stream (CR removed) in $work/out, its status in $status.
wine_cmd() {
    local folder=$1
    shift
    (cd "$folder" && "$repo/tools/run-wine-tests.sh" cmd.exe "$@") >"$work/raw" 2>&1
    status=$?
    tr -d '\r' <"$work/raw" >"$work/out"
}
show() { sed 's/^/    /' "$work/out" | head -40; }

# A card: random data at its start and its end, sparse between.
card_bytes=$((64 * 1048576))
truncate -s "$card_bytes" "$work/card.bin"
head -c 1048576 /dev/urandom | dd of="$work/card.bin" bs=1M seek=1 conv=notrunc status=none
head -c 512 /dev/urandom | dd of="$work/card.bin" bs=512 seek=$((card_bytes / 512 - 1)) conv=notrunc status=none
vcard="--vcard=file=$work_win\\card.bin,disk=1"

# 1. cmd /c Brellow --help: the .com answers, in the console, with status 0.
wine_cmd "$work/bin" /c Brellow --help
check "cmd /c Brellow --help: Brellow.com prints its switches, status 0" \
    bash -c '[[ $0 -eq 0 ]] && grep -qF -- "--backup=IMAGE" "$1"' "$status" "$work/out" || show

# 2. A command that fails: cmd /c hands on the program's status.
wine_cmd "$work/bin" /c Brellow --no-such-switch
check "cmd /c Brellow --no-such-switch: status 2 (usage), the reason printed" \
    bash -c '[[ $0 -eq 2 ]] && grep -qF -- "--no-such-switch" "$1"' "$status" "$work/out" || show

# 3. A batch file: each run's %ERRORLEVEL%, and a backup whole before the next line.
printf '%s\r\n' \
    '@echo off' \
    "Brellow $vcard --disk=1 --backup=card.img MODE=ALL" \
    'echo BACKUP-STATUS=%ERRORLEVEL%' \
    'if exist card.img echo IMAGE-PRESENT' \
    "Brellow $vcard --disk=1 --recover=missing.img --yes MODE=ALL" \
    'echo RECOVER-STATUS=%ERRORLEVEL%' \
    "Brellow $vcard --disk=1 --backup=card.img MODE=ALL" \
    'echo AGAIN-STATUS=%ERRORLEVEL%' \
    'Brellow --help' \
    'echo HELP-STATUS=%ERRORLEVEL%' \
    'exit /b 7' >"$work/bin/run.bat"
wine_cmd "$work/bin" /c run.bat
check "batch file: the backup through Brellow.com returns 0 and its image is there on the next line" \
    bash -c 'grep -qx "BACKUP-STATUS=0" "$0" && grep -qx IMAGE-PRESENT "$0"' "$work/out" || show
check "batch file: the image is the card, byte for byte" cmp -s "$work/bin/card.img" "$work/card.bin"
check "batch file: a recovery from a missing image fails with a non-zero %ERRORLEVEL%" \
    bash -c 'grep -Eqx "RECOVER-STATUS=[1-9][0-9]*" "$0"' "$work/out" || show
check "batch file: a backup over an existing image without --overwrite is refused, status 3" \
    bash -c 'grep -qx "AGAIN-STATUS=3" "$0"' "$work/out" || show
check "batch file: --help prints and returns 0; the batch's own status comes back (7)" \
    bash -c '[[ $0 -eq 7 ]] && grep -qx "HELP-STATUS=0" "$1" && grep -qF -- "--recover=IMAGE" "$1"' \
    "$status" "$work/out" || show

# 4. The window program from cmd still prints --help (it borrows the console
#    where it has no stream of its own).
wine_cmd "$work/window" /c Brellow.exe --help
check "cmd /c Brellow.exe --help: the window program prints its switches" \
    bash -c 'grep -qF -- "--backup=IMAGE" "$0"' "$work/out" || show

# 5. A downloaded gzip through the console program: checked whole, then
#    written; a damaged one (its CRC-32 flipped) leaves the card as it was.
gzip -1 -c "$work/card.bin" >"$work/bin/card.img.gz"
cp "$work/bin/card.img.gz" "$work/bin/bad.img.gz"
gz_bytes=$(stat -c %s "$work/bin/bad.img.gz")
printf '\xff' | dd of="$work/bin/bad.img.gz" bs=1 seek=$((gz_bytes - 8)) conv=notrunc status=none
head -c "$card_bytes" /dev/urandom >"$work/card2.bin"
cp "$work/card2.bin" "$work/card2.before"
vcard2="--vcard=file=$work_win\\card2.bin,disk=2"
wine_cmd "$work/bin" /c Brellow "$vcard2" --disk=2 --recover=bad.img.gz --yes MODE=ALL
check "a damaged gzip is refused with status 3 and the card keeps every byte" \
    bash -c '[[ $0 -eq 3 ]] && cmp -s "$1" "$2"' "$status" "$work/card2.bin" "$work/card2.before" || show
wine_cmd "$work/bin" /c Brellow "$vcard2" --disk=2 --recover=card.img.gz --yes MODE=ALL
check "a gzip image is recovered, status 0, the card equal to the image's source" \
    bash -c '[[ $0 -eq 0 ]] && cmp -s "$1" "$2"' "$status" "$work/card2.bin" "$work/card.bin" || show

# 5b. A compare through the console program: the card just written holds the
#     image (status 0); one byte changed on it is named (status 1), and the
#     compare leaves the card as it was.
wine_cmd "$work/bin" /c Brellow "$vcard2" --disk=2 --compare=card.img.gz MODE=ALL
check "a compare of the written card says equal, status 0" \
    bash -c '[[ $0 -eq 0 ]] && grep -qF "The card holds the image." "$1"' "$status" "$work/out" || show
changed=$((3 * 1024 * 1024 + 17))
python3 -c 'import os,sys; fd=os.open(sys.argv[1], os.O_RDWR); o=int(sys.argv[2]); b=os.pread(fd,1,o)[0]; os.pwrite(fd, bytes([b ^ 0xff]), o); os.close(fd)' \
    "$work/card2.bin" "$changed"
cp "$work/card2.bin" "$work/card2.changed"
wine_cmd "$work/bin" /c Brellow "$vcard2" --disk=2 --compare=card.img.gz MODE=ALL
check "a compare of a changed card names the byte, status 1, the card untouched" \
    bash -c '[[ $0 -eq 1 ]] && grep -qF "first at byte $3 " "$1" && cmp -s "$2" "$4"' \
    "$status" "$work/out" "$work/card2.bin" "$changed" "$work/card2.changed" || show

# 6. The two programs are one program: a console and a window subsystem, the
#    same resources (version and manifest) in both.
objdump=${OBJDUMP:-$(command -v x86_64-w64-mingw32-objdump || command -v objdump)}
subsystem() { "$objdump" -p "$1" | awk '$1 == "Subsystem" {print $2}'; }
check "Brellow.com is a console program, Brellow.exe a window program" \
    bash -c '[[ $0 == 00000003 && $1 == 00000002 ]]' "$(subsystem "$com")" "$(subsystem "$exe")"

report_checks
