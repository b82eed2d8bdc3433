#!/usr/bin/env bash
# The real program's window on an X display (Xvfb), played with xdotool as a
# user plays it: after each kind of end (a backup completed, a recovery
# completed, a refusal, a backup stopped) Exit ends the program with status 0,
# not with a crash on the way out. Controls are clicked at their template
# rectangles, scaled to the window's size; boxes are answered from the
# keyboard.
set -euo pipefail
brellow=${1:?usage: window_exit_test.sh PATH_TO_BRELLOW}
brellow=$(realpath "$brellow")
here=$(dirname "${BASH_SOURCE[0]}")
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (tools/install-deps.sh installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
running=
xvfb_pid=
cleanup() {
  [[ -n $running ]] && kill "$running" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/checks.sh"
trap 'echo "FAILED: the window did not do what line $LINENO waits for"' ERR
source "$here/../../tools/xvfb.sh"
start_xvfb 170
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

# Two virtual cards; the first has something to copy at its start and end.
truncate -s 64M "$work/card1.bin" "$work/card2.bin"
head -c 1M /dev/urandom | dd of="$work/card1.bin" conv=notrunc status=none
head -c 1M /dev/urandom | dd of="$work/card1.bin" bs=1M seek=63 conv=notrunc status=none
# A card that reads 16 MiB a second: its backup is still running when Exit is
# pressed, and its image needs little free space.
truncate -s 1G "$work/big.bin"
cards=(--vcard="file=$work/card1.bin,letter=E,disk=1" --vcard="file=$work/card2.bin,letter=F,disk=2")

# Waits for a visible window with this exact title; prints its id. A wait is
# bounded so a hung window fails the case instead of the whole run.
window() {  # window TITLE [TEMPLATE_HEIGHT]: the one laid out from that template
  local id
  for _ in $(seq 600); do
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      [[ -z ${2:-} ]] && { echo "$id"; return 0; }
      eval "$(xdotool getwindowgeometry --shell "$id")"
      # The main dialog is 282 x 202 units, the card-type dialog 282 x 129.
      ((HEIGHT * 282 / WIDTH > ($2 - 20) && HEIGHT * 282 / WIDTH < ($2 + 20))) && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
# Clicks the centre of a control given by its template rectangle.
click() {  # click WINDOW TEMPLATE_W TEMPLATE_H X Y W H
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + ($4 + $6 / 2) * WIDTH / $2)) $((Y + ($5 + $7 / 2) * HEIGHT / $3)) click 1
}
main_click() { click "$(window 'Halvex Backup & Recovery' 202)" 282 202 "$@"; }
# The main dialog's controls, as the template places them.
file_name=(61 10 190 12)
drive_list=(61 27 81 12)
compress=(191 30 81 10)
backup=(5 141 70 35)
recovery=(106 141 70 35)
exit_button=(207 141 70 35)
# Answers a message box from the keyboard: Return takes its default button
# (OK, or Yes of Yes/No); alt+n is No.
answer() {  # answer CAPTION KEY
  local box
  box=$(window "$1") || return 1
  xdotool windowfocus --sync "$box" key "$2"
  for _ in $(seq 600); do xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0; sleep 0.1; done
  return 1
}

# Starts the program; the card-type dialog is answered with an SD card, so no
# attention notice follows.
start() {  # start NAME SWITCHES...
  export XDG_SESSION_ID="brellow-window-exit-$$-$1"
  (cd "$work" && exec "$brellow" "${@:2}" MODE=ALL) >"$work/$1-said.txt" 2>&1 &
  running=$!
  local select
  select=$(window 'Halvex Backup & Recovery' 129)
  click "$select" 282 129 159 28 100 40   # SD Card
  click "$select" 282 129 18 88 115 26    # OK
  window 'Halvex Backup & Recovery' 202 >/dev/null
}
type_file_name() {
  main_click "${file_name[@]}"
  xdotool key ctrl+a
  xdotool type --delay 2 "$1"
}
# Presses Exit and waits for the program's end; its status in $status.
exit_program() {  # exit_program [ANSWER_KEY]: the stop question's answer
  main_click "${exit_button[@]}"
  [[ -z ${1:-} ]] || answer Message "$1"
  finish
}
finish() {  # a program that does not end is killed: status 124
  for _ in $(seq 600); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
  kill "$running" 2>/dev/null && echo "the program did not end; killed"
  set +e
  wait "$running"
  status=$?
  set -e
  running=
  (exit "$status") || echo "exit status $status"
}

# A compressed backup (the window's default) of card 1, completed.
start backup "${cards[@]}"
type_file_name "$work/a.img"
main_click "${backup[@]}"
answer Message Return   # "Quit the application, and eject the drive ..."
exit_program
check "after a completed backup Exit ends with status 0" test "$status" = 0
check "the backup was made" test -s "$work/a.img"

# That image recovered onto card 2, completed.
start recovery "${cards[@]}"
type_file_name "$work/a.img"
main_click "${drive_list[@]}"
xdotool key Down Return         # the second row, card F
main_click "${recovery[@]}"
answer Message Return   # "Data will be recovered in the <card file> drive ." Yes
answer Message Return   # "Quit the application, and eject the drive ..."
exit_program
check "after a completed recovery Exit ends with status 0" test "$status" = 0
check "the recovery wrote card 2 from the image" cmp "$work/card1.bin" "$work/card2.bin"

# A recovery from an image that is not there: refused with an error box.
start refusal "${cards[@]}"
type_file_name "$work/missing.img"
main_click "${recovery[@]}"
answer Error Return
exit_program
check "after a refusal Exit ends with status 0" test "$status" = 0
check "the refused recovery left card 2 alone" cmp "$work/card1.bin" "$work/card2.bin"

# A backup stopped: Exit asks, Yes stops it and ends the program.
start stop --vcard="file=$work/big.bin,letter=E,disk=1,rate=16777216"
type_file_name "$work/stopped.img"
main_click "${compress[@]}"     # off: a raw backup, as slow as the disk
main_click "${backup[@]}"
running_backup() { compgen -G "$work/stopped.img*" >/dev/null; }
for _ in $(seq 600); do running_backup && break; sleep 0.1; done
check "the big backup is under way" running_backup
exit_program Return     # "Backupping the data now. Do you stop backupping?" Yes
check "after a stopped backup Exit ends with status 0" test "$status" = 0
check "the stopped backup left no file" test -z "$(compgen -G "$work/stopped.img*" || true)"

report_checks
