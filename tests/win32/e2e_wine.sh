#!/usr/bin/env bash
# End-to-end test: the real Brellow.exe under Wine, driven through its own
# windows by windriver.exe, on virtual cards (sparse files in a temp folder).
#
#   tests/win32/e2e_wine.sh [Brellow.exe|Brellow-*.zip [windriver.exe [STEP...]]]
#
# Brings its own Xvfb display and its own Wine prefix (build/wineprefix-e2e,
# or E2E_WINEPREFIX), so no other test's windows can be mistaken for ours.
# An i686 Brellow.exe runs under wine32 (through the registered qemu-i386,
# tools/wine32.sh) in the 32-bit prefix build/wineprefix32, which it takes in
# turn with the other i686 tests. A release zip is tried with the Brellow.exe
# it holds. STEPs (the names after step_ below: backup, recovery, help, ...)
# pick the steps to run; by default all run.
# Every wait polls with a generous bound; nothing depends on speed.
# Exits 77 only when Wine itself, or for an i686 program wine32, is missing.
set -u

repo=$(cd "$(dirname "$0")/../.." && pwd)
app=${1:-$repo/build/mingw-x64/app/Brellow.exe}
driver=${2:-$repo/build/mingw-x64/tools/windriver/windriver.exe}
selected_steps=" ${*:3} "
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
title="Halvex Backup & Recovery"

for program in "$app" "$driver"; do
    if [[ ! -f $program ]]; then
        echo "FAIL: $program is not built (cmake --build --preset mingw-x64)"
        echo "0 passed, 1 failed"
        exit 1
    fi
done

work=$(mktemp -d /tmp/brellow-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The program as users unpack it from the release zip.
if [[ $app == *.zip ]]; then
    if ! unzip -q -j "$app" '*/Brellow.exe' -d "$work/release" || [[ ! -f $work/release/Brellow.exe ]]; then
        echo "FAIL: no Brellow.exe in $app"
        echo "0 passed, 1 failed"
        exit 1
    fi
    app=$work/release/Brellow.exe
fi

source "$repo/tools/wine32.sh"
pick_wine "$app" "${E2E_WINEPREFIX:-$repo/build/wineprefix32}" "${E2E_WINEPREFIX:-$repo/build/wineprefix-e2e}"
if [[ ! -x $wine ]]; then
    echo "SKIP: no Wine at $wine"
    exit 77
fi
if [[ ! -x $wineserver ]]; then
    echo "SKIP: no Wine server at $wineserver"
    exit 77
fi
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask questions on first start.
export WINEDLLOVERRIDES=mscoree,mshtml=
# Under qemu the menu entries every new Wine session writes cost a minute.
[[ -z $wine_i386 ]] || WINEDLLOVERRIDES+=";winemenubuilder.exe=d"
export HOME=${HOME:-/root}
# English unless a step says otherwise.
unset LANGUAGE LC_MESSAGES
export LC_ALL=C.UTF-8 LANG=C.UTF-8

mkdir -p "$(dirname "$WINEPREFIX")"
# One run at a time in this prefix: two would see each other's windows.
exec 8>"$WINEPREFIX.run-lock"
flock 8

# The same folder as Wine's programs see it: Z: is the Unix root.
work_win="Z:${work//\//\\}"
xvfb_pid=
app_pids=()

session=
cleanup() {
    local pid
    for pid in "${app_pids[@]}"; do
        kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    done
    # A joined session goes on for the other 32-bit runs.
    case $session in
        own) stop_wine32_session ;;
        joined) ;;
        *) timeout 60 "$wineserver" -k 2>/dev/null ;;
    esac
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT


# The i686 program joins the session of the 32-bit runs, on its display, or
# starts one of its own on ours; Wine's own programs then start once.
[[ -n $wine_i386 ]] && wine32_session_live && session=joined
source "$repo/tools/xvfb.sh"
if [[ $session != joined ]] && ! start_xvfb 120; then
    echo "FAIL: no Xvfb display could be started (is xvfb installed?)"
    echo "0 passed, 1 failed"
    exit 1
fi

if [[ -n $wine_i386 ]]; then
    if [[ $session != joined ]]; then
        session=own
        start_wine32_session
    fi
elif [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Preparing Wine prefix $WINEPREFIX ..."
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    timeout 300 "$wineserver" -w
fi
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "FAIL: wineboot could not prepare $WINEPREFIX"
    echo "0 passed, 1 failed"
    exit 1
fi
source "$repo/tools/wine-fonts.sh"
# The 32-bit prefix is made with it.
if [[ -z $wine_i386 ]] && ! use_japanese_dialog_font; then
    echo "FAIL: the Japanese dialog font could not be set in $WINEPREFIX"
    echo "0 passed, 1 failed"
    exit 1
fi

# ------------------------------------------------------------- helpers ----

failure=
fail() { [[ -z $failure ]] && failure=$*; return 1; }

# drive: runs the driver's commands from standard input; its output goes to
# $work/driver.out, its complaint becomes the step's failure.
drive() {
    local result
    "$wine" "$driver" - >"$work/driver.out" 2>"$work/driver.err"
    result=$?
    if [[ $result -ne 0 ]]; then
        fail "$(tr -d '\r' <"$work/driver.err")"
        return 1
    fi
    tr -d '\r' <"$work/driver.out" >"$work/driver.txt"
}

# start_app ARG...: Brellow.exe in the background; its id in $app_pid.
start_app() {
    "$wine" "$app" "$@" </dev/null >>"$work/app.log" 2>&1 &
    app_pid=$!
    app_pids+=("$app_pid")
}

# alive PID: the process has not ended (a zombie has).
alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z ]]
}

# wait_app PID SECONDS: waits for the program to end; its status in $app_status.
wait_app() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        if ! alive "$1"; then
            wait "$1"
            app_status=$?
            return 0
        fi
        sleep 0.1
    done
    fail "Brellow.exe (process $1) has not ended within $2 s"
}

# A card's bytes: random data at its start, in its middle and in its last
# sector, sparse elsewhere.
make_card() {
    local file=$1 bytes=$2
    truncate -s "$bytes" "$file"
    head -c 1048576 /dev/urandom | dd of="$file" bs=1M seek=1 conv=notrunc status=none
    head -c 65536 /dev/urandom | dd of="$file" bs=64K seek=$((bytes / 65536 / 2)) conv=notrunc status=none
    head -c 512 /dev/urandom | dd of="$file" bs=512 seek=$((bytes / 512 - 1)) conv=notrunc status=none
}

vcard() { echo "--vcard=file=$work_win\\$1,size=$2,letter=$3,disk=$4"; }

# Through the card-type dialog (SD) to the main window.
choose_sd='
wait-control 1024 timeout=120
click 1026
expect-check 1026 1
expect-check 1024 0
click 1023
wait-control 1004 timeout=60'

# ---------------------------------------------------------------- steps ----

mib=1048576
small=$((64 * mib))
make_card "$work/card1.bin" $small
make_card "$work/card2.bin" $small
card1=$(vcard card1.bin $small E 1)
card2=$(vcard card2.bin $small F 2)

step_backup() {
    start_app "$card1" "$card2" MODE=ALL
    drive <<EOF || return 1
$choose_sd
settext 1004 "$work_win\\card.img"
check 1020 0
expect-check 1020 0
select 1001 "~(Disk 1)"
expect-text 1010 "64.00MB"
click 1000
wait-text 1015 "Reading is completed." timeout=300 fail-on=Error
box-expect Message "Quit the application, and eject the drive from the PC.\n\nElapsed time : "
box-answer Message OK
click 1002
wait-no-control 1004 timeout=60
EOF
    wait_app "$app_pid" 60 || return 1
    [[ $app_status -eq 0 ]] || fail "Brellow.exe ended with status $app_status after Exit"
    [[ -f $work/card.img ]] || fail "no image file $work/card.img"
    cmp -s "$work/card.img" "$work/card1.bin" || fail "the image differs from card 1 (cmp $(cmp "$work/card.img" "$work/card1.bin" 2>&1))"
}

# recover_onto_card2 NAME: the file NAME of the work folder written onto disk 2
# through the window, then Exit; card 2 must then hold the backup's image.
recover_onto_card2() {
    start_app "$card1" "$card2" MODE=ALL
    drive <<EOF || return 1
$choose_sd
settext 1004 "$work_win\\$1"
select 1001 "~(Disk 2)"
click 1009
box-expect Message "Data will be recovered in the F drive .\nDo you continue this process?\n\n(Recovery capacity : 64.00MB)" timeout=300 fail-on=Error
box-answer Message Yes
wait-text 1015 "Writing is completed." timeout=300 fail-on=Error
box-expect Message "Quit the application, and eject the drive from the PC.\n\nElapsed time : "
box-answer Message OK
click 1002
wait-no-control 1004 timeout=60
EOF
    wait_app "$app_pid" 60 || return 1
    [[ $app_status -eq 0 ]] || fail "Brellow.exe ended with status $app_status after Exit"
    cmp -s "$work/card2.bin" "$work/card.img" || fail "card 2 differs from the image (cmp $(cmp "$work/card2.bin" "$work/card.img" 2>&1))"
}

step_recovery() {
    [[ -f $work/card.img ]] || { fail "no image from the backup step to recover"; return 1; }
    recover_onto_card2 card.img
}

# A folder and a file with Japanese names, as Wine's programs and as Unix
# see them: バックアップ\カード.img.
jp_dir="バックアップ"
jp_file="カード.img"
jp_image="$work/$jp_dir/$jp_file"
jp_image_win="$work_win\\$jp_dir\\$jp_file"

# The name is typed into the box; the backup writes that very file.
step_japanese_backup_typed() {
    mkdir -p "$work/$jp_dir"
    start_app "$card1" "$card2" MODE=ALL
    drive <<EOF || return 1
$choose_sd
settext 1004 "$jp_image_win"
check 1020 0
select 1001 "~(Disk 1)"
click 1000
wait-text 1015 "Reading is completed." timeout=300 fail-on=Error
box-expect Message "Quit the application, and eject the drive from the PC."
box-answer Message OK
click 1002
wait-no-control 1004 timeout=60
EOF
    wait_app "$app_pid" 60 || return 1
    [[ $app_status -eq 0 ]] || fail "Brellow.exe ended with status $app_status after Exit"
    # The image, its layout record and its sum, each under its whole name.
    [[ $(ls "$work/$jp_dir") == "$jp_file"$'\n'"$jp_file.json"$'\n'"$jp_file.sha256" ]] ||
        fail "the folder $jp_dir holds '$(ls "$work/$jp_dir")', not $jp_file, $jp_file.json and $jp_file.sha256"
    (cd "$work/$jp_dir" && sha256sum --quiet -c "$jp_file.sha256") ||
        fail "sha256sum -c does not accept $jp_file.sha256"
    cmp -s "$jp_image" "$work/card1.bin" || fail "$jp_image differs from card 1 (cmp $(cmp "$jp_image" "$work/card1.bin" 2>&1))"
}

# The image is picked in the file dialog (Wine's: the name box is 1148).
step_japanese_recovery_browsed() {
    [[ -f $jp_image ]] || { fail "no image from the typed backup to recover"; return 1; }
    make_card "$work/card2.bin" $small  # new bytes: only the recovery can make it equal
    start_app "$card1" "$card2" MODE=ALL
    drive <<EOF || return 1
$choose_sd
click 1005
wait-control 1148 in=Open timeout=60
settext 1148 "$jp_image_win" in=Open
click 1 in=Open
wait-no-control 1148 timeout=60
expect-text 1004 "$jp_image_win"
select 1001 "~(Disk 2)"
click 1009
box-expect Message "Data will be recovered in the F drive ." fail-on=Error
box-answer Message Yes
wait-text 1015 "Writing is completed." timeout=300 fail-on=Error
box-answer Message OK
click 1002
wait-no-control 1004 timeout=60
EOF
    wait_app "$app_pid" 60 || return 1
    [[ $app_status -eq 0 ]] || fail "Brellow.exe ended with status $app_status after Exit"
    cmp -s "$work/card2.bin" "$jp_image" || fail "card 2 differs from $jp_image (cmp $(cmp "$work/card2.bin" "$jp_image" 2>&1))"
}

# Two files dropped on the window: the first one's name is taken, and the
# backup replaces that file after asking.
step_japanese_backup_dropped() {
    [[ -f $jp_image ]] || { fail "no image to drop"; return 1; }
    make_card "$work/card1.bin" $small  # new bytes: only this backup can match them
    start_app "$card1" "$card2" MODE=ALL
    drive <<EOF || return 1
$choose_sd
drop 1004 "$jp_image_win" "$work_win\\card.img"
expect-text 1004 "$jp_image_win"
check 1020 0
select 1001 "~(Disk 1)"
click 1000
box-expect Message "Specified file already exists.\nDo you overwrite?" fail-on=Error
box-answer Message Yes
wait-text 1015 "Reading is completed." timeout=300 fail-on=Error
box-answer Message OK
click 1002
wait-no-control 1004 timeout=60
EOF
    wait_app "$app_pid" 60 || return 1
    [[ $app_status -eq 0 ]] || fail "Brellow.exe ended with status $app_status after Exit"
    cmp -s "$jp_image" "$work/card1.bin" || fail "$jp_image differs from card 1 (cmp $(cmp "$jp_image" "$work/card1.bin" 2>&1))"
}

# cli LOCALE ARG...: the command line in that locale; its status in $cli_status.
cli() {
    local locale=$1
    shift
    LC_ALL=$locale LANG=$locale "$wine" "$app" "$@" </dev/null >>"$work/app.log" 2>&1
    cli_status=$?
}

# The command line's arguments arrive whole under a Japanese code page (932)
# and under a Western one (1252) alike.
step_japanese_command_line() {
    if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
        fail "the locale ja_JP.UTF-8 is missing (tools/install-deps.sh)"
        return 1
    fi
    local dir="コマンド" file="イメージ.img"
    local image="$work/$dir/$file" image_win="$work_win\\$dir\\$file"
    mkdir -p "$work/$dir"
    make_card "$work/card1.bin" $small
    cli ja_JP.UTF-8 "$card1" --disk=1 "--backup=$image_win" MODE=ALL
    [[ $cli_status -eq 0 ]] || { fail "the backup ended with status $cli_status"; return 1; }
    [[ $(ls "$work/$dir") == "$file"$'\n'"$file.json"$'\n'"$file.sha256" ]] ||
        fail "the folder $dir holds '$(ls "$work/$dir")', not $file, $file.json and $file.sha256"
    (cd "$work/$dir" && sha256sum --quiet -c "$file.sha256") ||
        fail "sha256sum -c does not accept $file.sha256"
    cmp -s "$image" "$work/card1.bin" || fail "$image differs from card 1"
    make_card "$work/card2.bin" $small
    cli C.UTF-8 "$card2" --disk=2 "--recover=$image_win" --yes MODE=ALL
    [[ $cli_status -eq 0 ]] || { fail "the recovery ended with status $cli_status"; return 1; }
    cmp -s "$work/card2.bin" "$image" || fail "card 2 differs from $image"
}

step_exit_during_backup() {
    # A card that reads 4 MiB a second: the backup is still running after two
    # answers on any machine, and the image needs little free space.
    local big=$((1024 * mib))
    truncate -s "$big" "$work/big.bin"
    start_app "$(vcard big.bin $big E 1),rate=$((4 * mib))" MODE=ALL
    drive <<EOF || return 1
$choose_sd
settext 1004 "$work_win\\big.img"
expect-check 1020 1
select 1001 "~(Disk 1)"
click 1000
wait-progress 1007 1 timeout=120 fail-on=Error
click 1002
box-expect Message "Backupping the data now.\nDo you stop backupping?"
box-answer Message No
getprogress 1007
EOF
    local before
    before=$(cat "$work/driver.txt")
    # The answer No lets the backup go on: the bar moves further.
    drive <<EOF || return 1
no-box Message
wait-progress 1007 $((before + 1)) timeout=120 fail-on=Error
click 1002
box-expect Message "Backupping the data now.\nDo you stop backupping?"
box-answer Message Yes
wait-no-control 1004 timeout=120
EOF
    wait_app "$app_pid" 120 || return 1
    [[ ! -e $work/big.img ]] || fail "the partial image $work/big.img was left behind"
}

step_second_start() {
    start_app "$card1" MODE=ALL
    local first=$app_pid
    drive <<EOF || return 1
wait-control 1024 timeout=120
count-windows "$title" 1
EOF
    start_app "$card1" MODE=ALL
    local second=$app_pid
    wait_app "$second" 120 || { fail "the second start did not end while the first runs"; return 1; }
    alive "$first" || { fail "the first instance ended when the second started"; return 1; }
    drive <<EOF || return 1
count-windows "$title" 1
wait-control 1024
click 1025
wait-gone "$title" timeout=60
EOF
    wait_app "$first" 60
}

step_japanese() {
    if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
        fail "the locale ja_JP.UTF-8 is missing (tools/install-deps.sh: locales, localedef -i ja_JP -f UTF-8 ja_JP.UTF-8)"
        return 1
    fi
    local expected
    expected=$(sed -n '/{127,/{n;p}' "$repo/res/string_table.cpp" | sed -e 's/^ *"//' -e 's/"},$//')
    [[ -n $expected ]] || { fail "text 127 not found in res/string_table.cpp"; return 1; }
    LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 start_app "$card1" MODE=ALL
    drive <<EOF || return 1
wait-control 1024 timeout=120
expect-check 1024 1
click 1023
wait-control 1027 timeout=60
gettext 1027
EOF
    local shown
    shown=$(cat "$work/driver.txt")
    [[ $shown == "$expected" ]] || fail "the attention text is not the Japanese text 127: got '$shown'"
    drive <<EOF || return 1
click 1028
wait-control 1004 timeout=60
click 1002
wait-gone "$title" timeout=60
EOF
    wait_app "$app_pid" 60
}

# --help prints the switches on standard output and ends with status 0.
step_help() {
    "$wine" "$app" --help </dev/null >"$work/help.out" 2>>"$work/app.log"
    local status=$?
    [[ $status -eq 0 ]] || fail "Brellow.exe --help ended with status $status"
    grep -qF -- "--backup=IMAGE" "$work/help.out" ||
        fail "Brellow.exe --help printed no switches: '$(head -c 300 "$work/help.out")'"
}

# A gzip of the image, checked whole on the window's thread and then written.
step_gzip_recovery() {
    [[ -f $work/card.img ]] || { fail "no image from the backup step to recover"; return 1; }
    gzip -1 -c "$work/card.img" >"$work/card.img.gz"
    make_card "$work/card2.bin" $small
    recover_onto_card2 card.img.gz
}

# Exit while a long gzip (64 joined members of 64 MiB of zeros) is checked:
# the window answers, Yes stops the pass and ends the program, and the card
# keeps its bytes.
step_exit_during_check() {
    local member=$work/zeros.gz i
    head -c $((64 * mib)) /dev/zero | gzip -1 >"$member"
    : >"$work/long.img.gz"
    for i in $(seq 64); do cat "$member" >>"$work/long.img.gz"; done
    make_card "$work/card2.bin" $small
    cp "$work/card2.bin" "$work/card2.before"
    start_app "$card1" "$card2" MODE=ALL
    drive <<EOF || return 1
$choose_sd
settext 1004 "$work_win\\long.img.gz"
select 1001 "~(Disk 2)"
click 1009
wait-text 1015 "Checking the image..." timeout=120 fail-on=Error
click 1002
box-expect Message "Recovering the data now.\nDo you stop recovering?" timeout=60
box-answer Message Yes
wait-no-control 1004 timeout=120
EOF
    wait_app "$app_pid" 60 || return 1
    [[ $app_status -eq 0 ]] || fail "Brellow.exe ended with status $app_status after Exit"
    cmp -s "$work/card2.bin" "$work/card2.before" || fail "card 2 changed (cmp $(cmp "$work/card2.bin" "$work/card2.before" 2>&1))"
}

# ----------------------------------------------------------------- run ----

passed=0
failed=0
run_step() {
    local name=$1 pid
    [[ $selected_steps == "  " || $selected_steps == *" ${2#step_} "* ]] || return 0
    failure=
    app_pids=()
    if "$2" && [[ -z $failure ]]; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name: ${failure:-failed}"
        failed=$((failed + 1))
        # A failed step may leave its window up: the next one starts afresh.
        for pid in "${app_pids[@]}"; do
            alive "$pid" && kill -9 "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        done
        if [[ -s $work/app.log ]]; then sed 's/^/  Brellow.exe: /' "$work/app.log"; fi
    fi
    : >"$work/app.log"
}

run_step "backup of disk 1 through the window" step_backup
run_step "recovery of the image onto disk 2" step_recovery
run_step "recovery of a gzip of the image, checked first" step_gzip_recovery
run_step "Exit while a gzip is checked: Yes stops the pass, the card untouched" step_exit_during_check
run_step "backup to a Japanese folder and file name, typed" step_japanese_backup_typed
run_step "recovery from the Japanese name, browsed" step_japanese_recovery_browsed
run_step "backup to the Japanese name, dropped" step_japanese_backup_dropped
run_step "command line with Japanese names under code pages 932 and 1252" step_japanese_command_line
run_step "Exit during a backup: No goes on, Yes ends and deletes the image" step_exit_during_backup
run_step "a second start brings the first window forward and ends" step_second_start
run_step "Japanese texts under a Japanese locale" step_japanese
run_step "--help prints the switches" step_help

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
